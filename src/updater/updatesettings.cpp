/*
 * Translates between the key and value rows of the settings table, the UpdateSettings structure
 * and the proxy of the HTTP client. The password is plain in the structure and enciphered in the
 * rows, so it is converted on both ways. saveSettings stores the port as it stands; checkPort has
 * to run before it.
 */
#include "updater/updatesettings.h"

#include "platform/cipher.h"
#include "platform/settingsstore.h"
#include "platform/text.h"

namespace upd {

// Changes only the fields whose keys occur and skips unknown keys, so the caller's values serve as
// defaults. "OU:Erreich" is not among the keys read here.
void applySettingsRows(const QList<QPair<QString, QString>> &rows, UpdateSettings &s, ProxyFlagRule rule)
{
    for (const auto &row : rows) {
        const QString &key = row.first;
        const QString &v = row.second;
        if (key == QLatin1String("OU:PServer"))
            s.server = v;
        else if (key == QLatin1String("OU:PPort"))
            s.port = v;
        else if (key == QLatin1String("OU:PUser"))
            s.user = v;
        else if (key == QLatin1String("OU:PPass"))
            s.password = Decrypt_old(v);
        else if (key == QLatin1String("OU:AUTO")) {
            // The flag is the inverse of the row: "1" means search at start, so noStartSearch
            // becomes false. Any other value leaves it alone.
            if (v == QLatin1String("1"))
                s.noStartSearch = false;
            else if (v == QLatin1String("0"))
                s.noStartSearch = true;
        } else if (key == QLatin1String("OU:PAktiv")) {
            // With "ja" in lower case, LeaveOnOther keeps the current flag and ClearOnOther sets
            // it to false.
            if (v == QLatin1String("Ja"))
                s.proxyActive = true;
            else if (v == QLatin1String("Nein") || rule == ProxyFlagRule::ClearOnOther)
                s.proxyActive = false;
        }
    }
}

QString checkPort(QString &port)
{
    if (port.trimmed().isEmpty()) {
        port = QStringLiteral("0");
        return {};
    }
    const QString p = port.trimmed();
    // The length is tested before the conversion, so toInt gets at most five characters and cannot
    // overflow; "70000" passes that test and fails the limit.
    if (!text::isinteger(p) || p.size() > 5 || p.toInt() > 65535)
        return QStringLiteral("Bitte geben Sie als Port eine ganze Zahl zwischen 0 und 65535 an.");
    return {};
}

void saveSettings(const QString &connectionName, const UpdateSettings &s)
{
    const SettingsStore store(connectionName);
    store.upsert(QStringLiteral("OU:Erreich"), s.noCheck ? QStringLiteral("Ja") : QStringLiteral("Nein"));
    store.upsert(QStringLiteral("OU:AUTO"), s.noStartSearch ? QStringLiteral("0") : QStringLiteral("1"));
    store.upsert(QStringLiteral("OU:PServer"), s.server);
    store.upsert(QStringLiteral("OU:PPort"), s.port);
    store.upsert(QStringLiteral("OU:PUser"), s.user);
    store.upsert(QStringLiteral("OU:PPass"), Encrypt_old(s.password));
    store.upsert(QStringLiteral("OU:PAktiv"), s.proxyActive ? QStringLiteral("Ja") : QStringLiteral("Nein"));
}

HttpProxy proxyOf(const UpdateSettings &s)
{
    HttpProxy p;
    p.active = s.proxyActive;
    p.host = s.server.trimmed();
    const QString port = s.port.trimmed();
    // Tested again because the settings may come straight from the database, without checkPort.
    p.port = text::isinteger(port) && port.size() <= 5 ? port.toInt() : 0;
    p.user = s.user;
    p.password = s.password;
    return p;
}

} // namespace upd
