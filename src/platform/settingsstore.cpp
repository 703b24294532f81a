/*
 * Reads and writes settings with one SQL statement per step and keeps no values in memory, so each
 * read goes to the table. The lookup in read also decides, through exists, whether upsert and
 * insertIfMissing write and how.
 */
#include "platform/settingsstore.h"

#include "platform/database.h"
#include "platform/query.h"

std::optional<QString> SettingsStore::read(const QString &key) const
{
    Query q(m_connection);
    q.open(QStringLiteral("SELECT wert FROM v5_einstellungen WHERE schluessel = ?"), {key});
    // No row gives nullopt, which keeps a missing key apart from one stored with an empty value.
    if (q.isEmpty())
        return std::nullopt;
    return q.field(QStringLiteral("wert"));
}

QString SettingsStore::value(const QString &key, const QString &fallback) const
{
    // The fallback stands in for a missing row only; a stored empty text is returned as it is.
    return read(key).value_or(fallback);
}

void SettingsStore::upsert(const QString &key, const QString &value) const
{
    if (exists(key))
        db::exec(m_connection, QStringLiteral("UPDATE v5_einstellungen SET wert = ? WHERE schluessel = ?"),
                 {value, key});
    else
        db::exec(m_connection, QStringLiteral("INSERT INTO v5_einstellungen (schluessel, wert) VALUES (?, ?)"),
                 {key, value});
}

void SettingsStore::insertIfMissing(const QString &key, const QString &value) const
{
    // An existing row keeps its value, even an empty one.
    if (!exists(key))
        db::exec(m_connection, QStringLiteral("INSERT INTO v5_einstellungen (schluessel, wert) VALUES (?, ?)"),
                 {key, value});
}

void SettingsStore::remove(const QString &key) const
{
    db::exec(m_connection, QStringLiteral("DELETE FROM v5_einstellungen WHERE schluessel = ?"), {key});
}

QList<QPair<QString, QString>> SettingsStore::all() const
{
    Query q(m_connection);
    q.open(QStringLiteral("SELECT schluessel, wert FROM v5_einstellungen"));
    QList<QPair<QString, QString>> out;
    for (q.first(); !q.eof(); q.next())
        out.append({q.field(0), q.field(1)});
    return out;
}
