/*
 * Fetches stored statements over the statement connection and passes the one shared settings field
 * through the cipher, so callers put their value into TempInhalt first and read the result back
 * from it.
 */
#include "app/deencrypt.h"

#include "app/maindata.h"
#include "platform/cipher.h"
#include "platform/statementstore.h"

void Tumod_DeEncrypt::SQLDecrypt(const QString &nummer, QString &result) const
{
    result = statementstore::decrypt(conn::Statements, nummer);
}

QString Tumod_DeEncrypt::SQLDecrypt(const QString &nummer) const
{
    QString result;
    SQLDecrypt(nummer, result);
    return result;
}

void Tumod_DeEncrypt::SettingsEncrypt()
{
    m_main.TempInhalt = cipher::encrypt(m_main.TempInhalt);
}

void Tumod_DeEncrypt::SettingsDecrypt()
{
    m_main.TempInhalt = cipher::decrypt(m_main.TempInhalt);
}
