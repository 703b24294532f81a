#pragma once
// The statement store and the settings cipher of quendal.
#include "app/mainfields.h"

#include <QString>

class Tumod_DeEncrypt {
public:
    explicit Tumod_DeEncrypt(MainFields &main) : m_main(main) {}

    // Plain text of stored statement nummer, read on the store's own connection; DbError when missing.
    void SQLDecrypt(const QString &nummer, QString &result) const;
    QString SQLDecrypt(const QString &nummer) const;
    QString SQLDecrypt(int nummer) const { return SQLDecrypt(QString::number(nummer)); }

    // Encipher or decipher MainFields::TempInhalt in place.
    void SettingsEncrypt();
    void SettingsDecrypt();

private:
    MainFields &m_main;
};
