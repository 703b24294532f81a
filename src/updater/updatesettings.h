#pragma once
// The update and proxy settings of the settings tab, as rows of v5_einstellungen shared with the main program.
#include "platform/http.h"

#include <QList>
#include <QPair>
#include <QString>

namespace upd {

struct UpdateSettings {
    QString server;             // txt_Server
    QString port;               // txt_Port
    QString user;               // txt_Benutzer
    QString password;           // txt_Passwort, plain
    bool proxyActive = false;   // chk_Proxyaktivieren
    bool noStartSearch = false; // chk_quendelKeinUpdatestart: the inverse of "OU:AUTO"
    bool noCheck = false;       // chk_KeinePruefung: "OU:Erreich"
};

// At start-up an "OU:PAktiv" other than "Ja"/"Nein" leaves the box; the check clears it for any value but "Ja".
enum class ProxyFlagRule { LeaveOnOther, ClearOnOther };
// Applies the rows in order (the last row of a key wins); the password is deciphered.
void applySettingsRows(const QList<QPair<QString, QString>> &rows, UpdateSettings &s, ProxyFlagRule rule);

// An empty port becomes "0"; anything but a whole number from 0 to 65535 is refused with the message to show.
QString checkPort(QString &port);
// Stores the seven keys in their order: "OU:Erreich", "OU:AUTO", "OU:PServer", "OU:PPort", "OU:PUser",
// "OU:PPass" (enciphered), "OU:PAktiv".
void saveSettings(const QString &connectionName, const UpdateSettings &s);
// The proxy of the HTTP client; a port that is empty or not a number is 0.
HttpProxy proxyOf(const UpdateSettings &s);

} // namespace upd
