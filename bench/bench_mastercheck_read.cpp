// Times the read of a hospital system's cost bearers over the PostgreSQL ODBC driver, as the Boss reader reads
// them (the §301 statement of KHSKTR0 for one client, every field of every row taken as text), against the same
// query in psql. Prints both times, their ratio and whether the ODBC read stays within twice the psql time; then
// the whole reader step (the rows written into the work tables of a local SQLite database), for information.
//
//   bench_mastercheck_read <postgresql-uri> [database] [rows]
//
// The database (default kis_bench) is created on that server when missing; the schema "boss" in it is filled anew.
#include "benchutil.h"
#include "mastercheck/kis.h"
#include "mastercheck/kisrows.h"
#include "mastercheck/pruefung.h"
#include "mastercheck/steps.h"
#include "mastercheck/worktables.h"
#include "platform/database.h"
#include "platform/paths.h"
#include "platform/query.h"
#include "quietcontext.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTextStream>

#include <algorithm>

namespace {

// Measured rounds per side, after one unmeasured round that warms up both.
constexpr int Runs = 5;
// Largest quotient of ODBC time to psql time that still counts as within the target; equality
// passes, so 180 ms against 90 ms is reported as "within 2x". The verdict is only printed and does
// not change the exit code.
constexpr double TargetRatio = 2.0;

// Ends in an open comparison that each caller completes: odbcRead appends a placeholder and binds
// the client, psqlRead appends the literal 1. Both sides therefore select the same rows. The 18
// columns listed here must match the field loop in odbcRead.
const QString Statement = QStringLiteral(
    "SELECT KSTAT, KKNA1, KKNA2, KKHNR, KKTNR, KTART, KIKNR, KGB05, KGB06, KGB07, KSTR, KPLZ, KORT, KKNAM, KGBTT, "
    "KGBMM, KGBJJ, KKNZ12 FROM boss.KHSKTR0 WHERE KKHNR = ");

void fill(const DatabaseLocation &admin, const QString &database, int rows)
{
    db::open(admin, QStringLiteral("admin"));
    Query q(QStringLiteral("admin"));
    q.open(QStringLiteral("SELECT 1 FROM pg_database WHERE datname = ?"), {database});
    // PostgreSQL has no IF NOT EXISTS for CREATE DATABASE, so the catalogue is asked first.
    // Copying template0 allows UTF8 even where the server's default template uses another
    // encoding.
    if (q.isEmpty())
        db::exec(QStringLiteral("admin"),
                 QStringLiteral("CREATE DATABASE %1 ENCODING 'UTF8' TEMPLATE template0").arg(database));
    db::close(QStringLiteral("admin"));
    // A PostgreSQL connection is bound to one database, so the tables need a second connection to
    // the database just looked up or created.
    DatabaseLocation loc = admin;
    loc.database = database;
    db::open(loc, QStringLiteral("fill"));
    const QString c = QStringLiteral("fill");
    // CASCADE takes the tables of an earlier run along with the schema, so the row count depends
    // on this run's argument alone.
    db::exec(c, QStringLiteral("DROP SCHEMA IF EXISTS boss CASCADE"));
    db::exec(c, QStringLiteral("CREATE SCHEMA boss"));
    db::exec(c, QStringLiteral("CREATE TABLE boss.KHSKTR0 (KSTAT VARCHAR(1), KKNA1 VARCHAR(30), KKNA2 VARCHAR(30), "
                               "KKHNR INTEGER, KKTNR VARCHAR(9), KTART VARCHAR(2), KIKNR VARCHAR(9), KGB05 VARCHAR(2), "
                               "KGB06 VARCHAR(2), KGB07 VARCHAR(2), KSTR VARCHAR(30), KPLZ VARCHAR(5), "
                               "KORT VARCHAR(30), KKNAM VARCHAR(30), KGBTT VARCHAR(2), KGBMM VARCHAR(2), "
                               "KGBJJ VARCHAR(2), KKNZ12 VARCHAR(1))"));
    // Stays empty: the insert below fills KHSKTR0 only, and the timed statement does not read this
    // table.
    db::exec(c, QStringLiteral("CREATE TABLE boss.KHSKTZ0 (KSTAT VARCHAR(1), KKHNR INTEGER, KKTNR VARCHAR(9), "
                               "KAZ61 VARCHAR(7), KAZ71 VARCHAR(7), KKZ12 VARCHAR(1))"));
    // The server generates the rows itself, so no row data travels from here. Every row gets
    // client 1, which makes the timed WHERE return the whole table. For i = 10 the row has KSTAT
    // 'L', KKTNR '10', KIKNR '100000010', KPLZ '00010', KGBTT '11' and KGBMM '11'. The modulo 28
    // keeps the day valid in every month, and the umlauts make the text more than plain ASCII.
    db::exec(c, QStringLiteral("INSERT INTO boss.KHSKTR0 SELECT CASE WHEN i % 10 = 0 THEN 'L' ELSE '' END, "
                               "'Krankenkasse ' || i, 'Geschäftsstelle ' || (i % 97), 1, i::text, '01', "
                               "(100000000 + i)::text, '', '', '', 'Hauptstraße ' || (i % 300), "
                               "lpad((i % 99999)::text, 5, '0'), 'Ort ' || (i % 500), 'KK ' || i, "
                               "(i % 28 + 1)::text, (i % 12 + 1)::text, '12', 'J' "
                               "FROM generate_series(1, %1) AS i")
                    .arg(rows));
    db::close(c);
}

// Returns milliseconds for connecting, querying and reading all fields. The clock starts before
// the connection is opened because psqlRead's time also contains a connect.
double odbcRead(const kis::Params &p, const kis::Drivers &d, int *rowsRead)
{
    QElapsedTimer t;
    t.start();
    kis::Connection c;
    c.open(kis::MSODBC, p, d);
    const qint64 connected = t.nsecsElapsed();
    kis::Rows q(c.name());
    q.open(Statement + QStringLiteral("?"), {kis::numberOrText(QStringLiteral("1"))});
    const qint64 fetched = t.nsecsElapsed();
    int n = 0;
    qsizetype chars = 0;
    // Takes every field as trimmed text, so the cost of fetching and converting each value is part
    // of the measured time.
    for (q.first(); !q.eof(); q.next(), ++n)
        for (int i = 0; i < 18; ++i)
            chars += q.field(i).trimmed().size();
    *rowsRead = n;
    if (qEnvironmentVariableIsSet("BENCH_SPLIT"))
        QTextStream(stdout) << "  connect " << connected / 1000000 << " ms, query and fetch "
                            << (fetched - connected) / 1000000 << " ms, fields "
                            << (t.nsecsElapsed() - fetched) / 1000000 << " ms\n";
    // Every field was read; the sum keeps the reads from being dropped.
    return chars >= 0 ? double(t.nsecsElapsed()) / 1e6 : 0.0;
}

// Returns the milliseconds from starting the psql process to its end, so process start, login,
// query and output formatting all count.
double psqlRead(const DatabaseLocation &loc, const QString &database)
{
    QProcess p;
    // Unaligned, rows-only output spares psql the padding of columns, and writing to /dev/null
    // keeps terminal or pipe speed out of the time.
    QStringList args = {QStringLiteral("-h"),           loc.host,
                        QStringLiteral("-p"),           QString::number(loc.port),
                        QStringLiteral("-U"),           loc.user,
                        QStringLiteral("-d"),           database,
                        QStringLiteral("-A"),           QStringLiteral("-t"),
                        QStringLiteral("-q"),           QStringLiteral("-o"),
                        QStringLiteral("/dev/null"),    QStringLiteral("-c"),
                        Statement + QStringLiteral("1")};
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // psql has no option that takes a password, so it goes through the environment of the child
    // process only.
    if (!loc.password.isEmpty())
        env.insert(QStringLiteral("PGPASSWORD"), loc.password);
    p.setProcessEnvironment(env);
    QElapsedTimer t;
    t.start();
    p.start(QStringLiteral("psql"), args);
    // -1 lifts QProcess's default limit of 30 seconds, which a large row count could exceed.
    p.waitForFinished(-1);
    const double ms = double(t.nsecsElapsed()) / 1e6;
    if (p.exitCode() != 0)
        QTextStream(stderr) << p.readAllStandardError();
    return ms;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    const QStringList args = app.arguments();
    const char *usage = "bench_mastercheck_read <postgresql-uri> [database] [rows]";
    const benchutil::CommandLine line = benchutil::commandLine(args, {usage, {}, {}, 3});
    if (line.ended())
        return line.exitCode;
    if (line.plain.isEmpty())
        return toolusage::print(usage, false);
    const DatabaseLocation admin = DatabaseLocation::fromSetting(args[1], QString());
    const QString database = args.size() > 2 ? args[2] : QStringLiteral("kis_bench");
    const int rows = args.size() > 3 ? args[3].toInt() : 50000;
    try {
        QElapsedTimer t;
        t.start();
        fill(admin, database, rows);
        out << "filled " << rows << " cost bearers in " << t.elapsed() << " ms\n";

        kis::Drivers d;
        d.ibmi = QStringLiteral("PostgreSQL Unicode");
        // The address has the form host:port/database, for example localhost:5432/kis_bench. An
        // empty password is replaced by "x", so the parameters never carry an empty one.
        const kis::Params p{QStringLiteral("%1:%2/%3").arg(admin.host).arg(admin.port).arg(database),
                            QStringLiteral("boss"), admin.user,
                            admin.password.isEmpty() ? QStringLiteral("x") : admin.password};
        int n = 0;
        // The results are discarded; the first access pays for loading the driver and filling the
        // server's cache.
        odbcRead(p, d, &n); // warm-up of both sides
        psqlRead(admin, database);
        QList<double> odbc, psql;
        // The two sides alternate, so a slow phase of the machine burdens both rather than one.
        for (int i = 0; i < Runs; ++i) {
            odbc << odbcRead(p, d, &n);
            psql << psqlRead(admin, database);
        }
        // Other load can only lengthen a run, so the shortest time is the least disturbed figure
        // for each side.
        const double bestOdbc = *std::min_element(odbc.begin(), odbc.end());
        const double bestPsql = *std::min_element(psql.begin(), psql.end());
        const double ratio = bestOdbc / bestPsql;
        out << QStringLiteral("rows %1  odbc %2 ms  psql %3 ms  ratio %4  %5\n")
                   .arg(n)
                   .arg(bestOdbc, 0, 'f', 1)
                   .arg(bestPsql, 0, 'f', 1)
                   .arg(ratio, 0, 'f', 2)
                   .arg(ratio <= TargetRatio ? QStringLiteral("within 2x") : QStringLiteral("OVER 2x"));

        // The whole reader step into a local SQLite database, for information.
        QTemporaryDir dir;
        paths::setProgramFolder(dir.path());
        DatabaseLocation local;
        local.file = dir.filePath(QStringLiteral("v50.db"));
        db::open(local, QStringLiteral("local"));
        worktables::ensure(QStringLiteral("local"));
        QuietContext ctx(false);
        pruefung::RunInput in;
        // The client that fill gives every generated row.
        in.mandanten[0] = QStringLiteral("1");
        kis::Connection c;
        c.open(kis::MSODBC, p, d);
        pruefung::Env env(ctx, QStringLiteral("local"), c, in);
        // Restarted here so that creating the work tables and opening the ODBC connection stay out
        // of the step's time.
        t.restart();
        pruefung::runStep(env, pruefung::Boss_Auslesen());
        const qint64 stepMs = t.elapsed();
        Query q(QStringLiteral("local"));
        q.open(QStringLiteral("SELECT COUNT(*) FROM v5_boss_stamm"));
        // The count is printed even when the step sets KTRFehler; the suffix then marks it as the
        // result of a failed step.
        out << QStringLiteral("reader step Boss_Auslesen: %1 ms, %2 rows in v5_boss_stamm%3\n")
                   .arg(stepMs)
                   .arg(q.field(0), env.KTRFehler ? QStringLiteral(" (failed)") : QString());
    } catch (const DbError &e) {
        // A database error from the fill, the reads or the reader step ends the run here with exit
        // code 1.
        out << "error: " << e.text() << "\n";
        return 1;
    }
    return 0;
}
