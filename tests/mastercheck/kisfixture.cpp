/*
 * Builds a throwaway hospital system in an SQLite file or a PostgreSQL schema, and prepares the
 * main database that is checked against it. The constructor picks unique names, opens the writer
 * connection and fills the connection texts; create() and insert() then work through that
 * connection, and the destructor removes the schema and closes it. When PostgreSQL cannot be had,
 * the constructor does not throw but leaves a reason in m_why, so a caller has to ask ok() before
 * creating tables. writeSettings() and prepareLocal() work on a connection named by the caller,
 * and prepareLocal() has to come first because it creates the settings table.
 */
#include "kisfixture.h"

#include "app/coreschema.h"

#include "mastercheck/worktables.h"
#include "platform/database.h"
#include "platform/query.h"
#include "platform/settingsstore.h"

#include <QAtomicInt>
#include <QCoreApplication>
#include <QSqlDatabase>

namespace kisfixture {
namespace {
// Relaxed order is enough, since the counter has to give distinct numbers and nothing else.
QAtomicInt g_next;
} // namespace

Kis::Kis(const QString &engine, const QTemporaryDir &dir)
{
    // fetchAndAddRelaxed returns the old value: the first object in process 4711 gets the
    // connection kisfixture_0 and the schema kis_4711_0. The process id keeps test processes apart
    // that share one PostgreSQL server.
    const int n = g_next.fetchAndAddRelaxed(1);
    m_writer = QStringLiteral("kisfixture_%1").arg(n);
    m_schema = QStringLiteral("kis_%1_%2").arg(QCoreApplication::applicationPid()).arg(n);
    params.schema = m_schema;
    params.user = QStringLiteral("kis");
    params.password = QStringLiteral("geheim");
    if (engine == QLatin1String("sqlite")) {
        driverName = QStringLiteral("SQLite3");
        const QString file = dir.filePath(QStringLiteral("kis_%1.db").arg(n));
        params.server = file;
        DatabaseLocation loc;
        loc.file = file;
        db::open(loc, m_writer);
        m_location = loc;
        // The file is already open as the main database; attaching it again under the schema name
        // lets the schema.table names of qualified() work here as on PostgreSQL.
        db::exec(m_writer, QStringLiteral("ATTACH DATABASE '%1' AS %2").arg(file, m_schema));
    } else {
        const QString uri = qEnvironmentVariable("QUENDAL_TEST_PG");
        // Returns before m_postgres is set and before the driver names are filled, so the
        // destructor has no schema to drop.
        if (uri.isEmpty()) {
            m_why = QStringLiteral("PostgreSQL not configured (QUENDAL_TEST_PG)");
            return;
        }
        m_postgres = true;
        driverName = QStringLiteral("PostgreSQL Unicode");
        DatabaseLocation loc = DatabaseLocation::fromSetting(uri, QString());
        // Beside the database of the test server's address, named after it.
        const QString KisDatabase = loc.database + QStringLiteral("_kis");
        try {
            db::open(loc, m_writer);
            Query q(m_writer);
            // PostgreSQL has no CREATE DATABASE IF NOT EXISTS, hence the look into pg_database
            // first. Two processes can still both find nothing, which the inner catch covers.
            q.open(QStringLiteral("SELECT 1 FROM pg_database WHERE datname = ?"), {KisDatabase});
            if (q.isEmpty()) {
                try {
                    db::exec(m_writer,
                             QStringLiteral("CREATE DATABASE %1 ENCODING 'UTF8' TEMPLATE template0").arg(KisDatabase));
                } catch (const DbError &) {
                    // Another test process created it meanwhile.
                }
            }
            loc.database = KisDatabase;
            // A PostgreSQL session is bound to one database, so the writer's connection name is
            // opened again on the new one before the schema is created there.
            db::open(loc, m_writer);
            m_location = loc;
            db::exec(m_writer, QStringLiteral("CREATE SCHEMA %1").arg(m_schema));
        } catch (const DbError &e) {
            // A failed CREATE SCHEMA ends here too, not just a failed connection.
            m_why = QStringLiteral("PostgreSQL not reachable: %1").arg(e.text());
            return;
        }
        // Has the form host:port/database, whereas the SQLite branch puts the bare file path into
        // the same field.
        params.server = QStringLiteral("%1:%2/%3").arg(loc.host).arg(loc.port).arg(KisDatabase);
        params.user = loc.user;
        // The server of the tests trusts local connections: any password goes.
        params.password = loc.password.isEmpty() ? QStringLiteral("geheim") : loc.password;
    }
    drivers.oracle = driverName;
    drivers.ibmi = driverName;
}

Kis::~Kis()
{
    // CREATE SCHEMA is the last statement that can set m_why, so ok() means that the schema
    // exists. The error is swallowed because an exception leaving a destructor would end the
    // program.
    if (m_postgres && ok()) {
        try {
            db::exec(m_writer, QStringLiteral("DROP SCHEMA %1 CASCADE").arg(m_schema));
        } catch (const DbError &) {
        }
    }
    db::close(m_writer);
}

std::unique_ptr<testdb::OtherWriter> Kis::lock(const QString &table, int holdMs) const
{
    // SQLite locks the whole file, so the table name plays no part. PostgreSQL accepts LOCK TABLE
    // only inside a transaction, and ACCESS EXCLUSIVE holds up even a plain SELECT.
    if (!m_postgres)
        return std::make_unique<testdb::OtherWriter>(m_location, QStringLiteral("BEGIN EXCLUSIVE"), holdMs);
    return std::make_unique<testdb::OtherWriter>(
        m_location,
        QStringList{QStringLiteral("BEGIN"),
                    QStringLiteral("LOCK TABLE %1 IN ACCESS EXCLUSIVE MODE").arg(qualified(table))},
        holdMs);
}

QString Kis::qualified(const QString &table) const
{
    return m_schema + QLatin1Char('.') + table;
}

void Kis::create(const QString &table, const QString &columns)
{
    db::exec(m_writer, QStringLiteral("CREATE TABLE %1 (%2)").arg(qualified(table), columns));
}

void Kis::insert(const QString &table, const QString &columns, const QVariantList &values)
{
    // Three values give the marks ?,?,? and the column list has to name as many columns in the
    // same order.
    QStringList marks;
    for (qsizetype i = 0; i < values.size(); ++i)
        marks << QStringLiteral("?");
    db::exec(
        m_writer,
        QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)").arg(qualified(table), columns, marks.join(QLatin1Char(','))),
        values);
}

void Kis::createBoss()
{
    // No keys and no NOT NULL, here as in the other layouts, so a test may insert partial or
    // duplicate rows.
    create(QStringLiteral("KHSKTR0"),
           QStringLiteral("KSTAT VARCHAR(1), KKNA1 VARCHAR(30), KKNA2 VARCHAR(30), KKHNR INTEGER, KKTNR VARCHAR(9), "
                          "KTART VARCHAR(2), KIKNR VARCHAR(9), KGB05 VARCHAR(2), KGB06 VARCHAR(2), KGB07 VARCHAR(2), "
                          "KSTR VARCHAR(30), KPLZ VARCHAR(5), KORT VARCHAR(30), KKNAM VARCHAR(30), KGBTT VARCHAR(2), "
                          "KGBMM VARCHAR(2), KGBJJ VARCHAR(2), KKNZ12 VARCHAR(1)"));
    create(QStringLiteral("KHSKTZ0"), QStringLiteral("KSTAT VARCHAR(1), KKHNR INTEGER, KKTNR VARCHAR(9), "
                                                     "KAZ61 VARCHAR(7), KAZ71 VARCHAR(7), KKZ12 VARCHAR(1)"));
}

void Kis::createGwi()
{
    create(QStringLiteral("GESELLSCHAFT"), QStringLiteral("PERSNR INTEGER, NAME VARCHAR(80), IK_NR VARCHAR(9)"));
    create(QStringLiteral("ADRESSE"),
           QStringLiteral("PERSNR INTEGER, STRASSE VARCHAR(80), PLZ VARCHAR(10), ORT VARCHAR(80)"));
    create(QStringLiteral("BEZIEHUNG"), QStringLiteral("PER_PERSNR INTEGER, PERSNR INTEGER, BEZIEHTYPID INTEGER"));
    create(QStringLiteral("GESELL_IDENT"), QStringLiteral("PERSNR INTEGER, G_IDENTID VARCHAR(2)"));
}

void Kis::createSap()
{
    create(QStringLiteral("NGPA"), QStringLiteral("NAME1 VARCHAR(80), GPART VARCHAR(10), INSTN VARCHAR(12), "
                                                  "STRAS VARCHAR(80), PSTLZ VARCHAR(10), ORT VARCHAR(80), "
                                                  "SPVON VARCHAR(8), SPBIS VARCHAR(8)"));
    create(QStringLiteral("NKTR"), QStringLiteral("KOSTR VARCHAR(12), KKSNR VARCHAR(12), ZENTR VARCHAR(10)"));
    // Both SAP layouts create these two tables, so createSap() and createSapEap6() cannot both run
    // on one object: the second CREATE TABLE would fail.
    createSap301();
}

void Kis::createSap301()
{
    // KOSTR is a number here but text in NKTR; PostgreSQL does not compare the two without a
    // conversion.
    create(QStringLiteral("nc301ktr"), QStringLiteral("KOSTR BIGINT, EDIPROC VARCHAR(4), DAS301 VARCHAR(10)"));
    create(QStringLiteral("NC301P"), QStringLiteral("DAS301 VARCHAR(10), NAME1 VARCHAR(80), STRAS VARCHAR(80), "
                                                    "PSTLZ VARCHAR(10), ORT VARCHAR(80), INSTNR VARCHAR(10), "
                                                    "DDAS301 VARCHAR(10)"));
}

void Kis::createSapEap6()
{
    create(QStringLiteral("nbup"), QStringLiteral("PARTNER VARCHAR(10), GPART VARCHAR(10), INSTN_IND VARCHAR(12), "
                                                  "BLK_DAT_FRM VARCHAR(8), BLK_DAT_TO VARCHAR(8)"));
    create(QStringLiteral("but020"), QStringLiteral("PARTNER VARCHAR(10), ADDRNUMBER VARCHAR(10)"));
    create(QStringLiteral("adrc"), QStringLiteral("ADDRNUMBER VARCHAR(10), NAME1 VARCHAR(80), STREET VARCHAR(80), "
                                                  "HOUSE_NUM1 VARCHAR(20), POST_CODE1 VARCHAR(20), CITY1 VARCHAR(80)"));
    create(QStringLiteral("NINS"), QStringLiteral("PARTNER VARCHAR(12), HINS_NUM VARCHAR(12)"));
    create(QStringLiteral("BUT050"), QStringLiteral("PARTNER1 VARCHAR(12), PARTNER2 VARCHAR(10), RELTYP VARCHAR(6)"));
    createSap301();
}

void writeSettings(const QString &local, const QString &vss, const Kis &k)
{
    const SettingsStore s(local);
    s.upsert(QStringLiteral("KTR:VSS"), vss);
    // Both keys get the same driver, so the run reads the fixture whichever of the two it looks
    // up.
    s.upsert(kis::TreiberOracleKey, k.driverName);
    s.upsert(kis::TreiberODBCKey, k.driverName);
}

void prepareLocal(const QString &local)
{
    db::exec(local, QStringLiteral("CREATE TABLE v5_einstellungen (schluessel VARCHAR(255), wert VARCHAR(255))"));
    worktables::ensure(local);
    // The tests and chains read the directory; empty, it knows no IK.
    coreschema::ensureDirectoryTables(local);
}

} // namespace kisfixture
