#pragma once
// What the check page stores and tests without its widgets: the connection interfaces offered per hospital system,
// the eleven "KTR:" settings written after a successful connection test (the password enciphered), and the test.
#include "mastercheck/kis.h"

#include <QString>
#include <QStringList>

namespace ktreinstellungen {

inline const QString KnotenODBC = QStringLiteral("Microsoft ODBC-Treiber");
inline const QString KnotenOracle = QStringLiteral("Oracle-Server über Oracle-Treiber");
inline const QString KnotenOracleMS = QStringLiteral("Oracle-Server über Microsoft-Treiber");
inline const QString KnotenAccess = QStringLiteral("Eingebettete Access Datenbank (experimentell)");

// The interface nodes of a hospital system ("BOSS", "GWI", "SAP"); withAccess adds the embedded test database
// for SAP, as the start-up builds the list.
QStringList knoten(const QString &kis, bool withAccess);
// The connection kind of a node; empty for the embedded test database and any other text.
QString verbindungsart(const QString &knoten);

struct Werte {
    QString vss, dbName, dbSch, user, pass, kis;
    QString mandanten[4];
    bool global = false;
};

// Writes "KTR:VSS" .. "KTR:Global" in their order, one row per key; "KTR:Pass" enciphered.
void speichern(const QString &connectionName, const Werte &werte);

// Opens and closes the connection of a node's kind; the error text of the attempt, empty on success.
QString verbindungTesten(const QString &kind, const kis::Params &params, const kis::Drivers &drivers);

} // namespace ktreinstellungen
