/*
 * Turns the choices of the check page into a database connection: a hospital system gives its
 * interface nodes, a node gives the connection kind, and the kind is what the connection test
 * opens. Storing the settings is a separate step that runs no test itself, so a caller that wants
 * only working settings stored has to test first. Nothing is kept between calls.
 */
#include "mastercheck/ktreinstellungen.h"

#include "platform/cipher.h"
#include "platform/database.h"
#include "platform/settingsstore.h"

namespace ktreinstellungen {

QStringList knoten(const QString &kis, bool withAccess)
{
    if (kis == QLatin1String("BOSS"))
        return {KnotenODBC};
    if (kis == QLatin1String("GWI"))
        return {KnotenOracle, KnotenOracleMS};
    if (kis == QLatin1String("SAP"))
        return withAccess ? QStringList{KnotenOracle, KnotenOracleMS, KnotenAccess}
                          : QStringList{KnotenOracle, KnotenOracleMS};
    return {};
}

QString verbindungsart(const QString &k)
{
    if (k == KnotenODBC)
        return kis::MSODBC;
    if (k == KnotenOracle)
        return kis::OrSOrT;
    if (k == KnotenOracleMS)
        return kis::OrSMST;
    return QString();
}

void speichern(const QString &connectionName, const Werte &w)
{
    // All keys or none: a connection stored half new would pair one server's name with another's password.
    db::Transaction tx(connectionName, db::Transaction::Lock::Write);
    const SettingsStore s(connectionName);
    s.upsert(QStringLiteral("KTR:VSS"), w.vss);
    s.upsert(QStringLiteral("KTR:DBName"), w.dbName);
    s.upsert(QStringLiteral("KTR:DBSch"), w.dbSch);
    s.upsert(QStringLiteral("KTR:User"), w.user);
    s.upsert(QStringLiteral("KTR:Pass"), cipher::encrypt(w.pass));
    s.upsert(QStringLiteral("KTR:KIS"), w.kis);
    // The keys count from 1 and the array from 0: mandanten[0] goes to "KTR:Mand1", mandanten[3]
    // to "KTR:Mand4".
    for (int i = 0; i < 4; ++i)
        s.upsert(QStringLiteral("KTR:Mand%1").arg(i + 1), w.mandanten[i]);
    s.upsert(QStringLiteral("KTR:Global"), w.global ? QStringLiteral("Ja") : QStringLiteral("Nein"));
    tx.commit();
}

QString verbindungTesten(const QString &kind, const kis::Params &params, const kis::Drivers &drivers)
{
    // A kind that cannot be tested gives a text as well, so an empty result keeps its one meaning:
    // a connection was really opened.
    if (!kis::isKind(kind) || kind == kis::MSACC)
        return QStringLiteral("Keine Verbindung getestet.");
    try {
        kis::Connection c;
        c.open(kind, params, drivers);
        return QString();
    } catch (const DbError &e) {
        return e.text();
    }
}

} // namespace ktreinstellungen
