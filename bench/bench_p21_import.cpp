// Imports a generated year of a large hospital's §21 data set (60 000 cases, 300 000 diagnoses, 200 000
// procedures, with their departments and fees) with the audit's P21 import into a fresh SQLite audit database,
// in a process of its own, and loads the same files with sqlite3's .import into plain tables of their fields, in one
// transaction each; round after round, in turn; prints both sides' median and best and their ratio. With --pg the
// audit database is a database of its own on that server, and psql loads the same files with \copy into plain tables
// of their fields in another one.
//
//   bench_p21_import [cases] [--pg postgresql://user@host:port/db] [--rounds N]
//   bench_p21_import --generate folder [cases]       the files only
//   bench_p21_import --import folder database         one timed import, as a round runs it
#include "audit/auditdb.h"
#include "audit/p21datensatz.h"
#include "audit/p21import.h"
#include "benchutil.h"
#include "platform/ansi.h"
#include "platform/database.h"
#include "quietcontext.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTextStream>

using namespace audit;

namespace {

QString zweistellig(int n)
{
    return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0'));
}

QString zeitpunkt(QDate d, int stunde, int minute)
{
    return d.toString(QStringLiteral("yyyyMMdd")) + zweistellig(stunde) + zweistellig(minute);
}

struct Zahlen {
    qint64 faelle = 0, diagnosen = 0, prozeduren = 0, zeilen = 0;
};

Zahlen erzeugen(const QString &ordner, int faelle)
{
    QRandomGenerator rnd(21);
    QMap<QString, QStringList> dateien;
    for (const auto &d : P21Datensatz::importReihenfolge())
        dateien[d.name] = QStringList{d.kopfzeile()};
    const QString ik = QStringLiteral("260100023");
    dateien[QStringLiteral("krankenhaus.csv")] << ik + QStringLiteral(";Klinikum Großstadt;1;ö;1450;");
    dateien[QStringLiteral("abrechnung.csv")] << ik + QStringLiteral(";60000;59800;61234,5;60988,25;0;-12,5");
    const QStringList icd = {QStringLiteral("I10.00"), QStringLiteral("E11.90"), QStringLiteral("J18.9"),
                             QStringLiteral("K80.20"), QStringLiteral("N39.0"),  QStringLiteral("S72.01"),
                             QStringLiteral("I50.14"), QStringLiteral("C34.1")};
    const QStringList ops = {QStringLiteral("5470"),   QStringLiteral("1632"),   QStringLiteral("3200"),
                             QStringLiteral("8930"),   QStringLiteral("551101"), QStringLiteral("5-820.00"),
                             QStringLiteral("8831.0"), QStringLiteral("9401")};
    Zahlen z;
    // Five diagnoses and (on average) three to four procedures per case: 300 000 and 200 000 for 60 000 cases.
    const qint64 prozedurenZiel = qint64(faelle) * 10 / 3;
    for (int f = 0; f < faelle; ++f) {
        const QString key = QStringLiteral("K%1").arg(f + 1, 7, 10, QLatin1Char('0'));
        const QDate auf = QDate(2007, 1, 1).addDays(int(rnd.bounded(365)));
        const QDate ent = auf.addDays(1 + int(rnd.bounded(14)));
        const bool w = rnd.bounded(2) == 0;
        dateien[QStringLiteral("fall.csv")] << QStringList{ik,
                                                           QStringLiteral("0"),
                                                           key,
                                                           QStringLiteral("10%1").arg(rnd.bounded(1000000, 9999999)),
                                                           QString::number(1920 + rnd.bounded(87)),
                                                           QString::number(1 + rnd.bounded(12)),
                                                           w ? QStringLiteral("w") : QStringLiteral("m"),
                                                           QString::number(1000 + rnd.bounded(98999)),
                                                           zeitpunkt(auf, int(rnd.bounded(24)), int(rnd.bounded(60))),
                                                           QStringLiteral("E"),
                                                           QStringLiteral("0101"),
                                                           QString(),
                                                           zeitpunkt(ent, int(rnd.bounded(24)), int(rnd.bounded(60))),
                                                           QStringLiteral("011"),
                                                           QString(),
                                                           QString::number(rnd.bounded(100)),
                                                           QString(),
                                                           QStringLiteral("P%1").arg(f),
                                                           QString(),
                                                           QString(),
                                                           QString(),
                                                           QString(),
                                                           QString(),
                                                           QString(),
                                                           QString(),
                                                           QString()}
                                                   .join(QLatin1Char(';'));
        dateien[QStringLiteral("fab.csv")] << QStringList{ik,
                                                          QStringLiteral("0"),
                                                          key,
                                                          QStringLiteral("0100"),
                                                          zeitpunkt(auf, 8, 0),
                                                          zeitpunkt(ent, 10, 0)}
                                                  .join(QLatin1Char(';'));
        dateien[QStringLiteral("entgelte.csv")]
            << QStringList{ik,
                           QStringLiteral("0"),
                           key,
                           QStringLiteral("101234567"),
                           QStringLiteral("70012"),
                           QStringLiteral("%1,%2").arg(rnd.bounded(1000, 20000)).arg(rnd.bounded(10, 99)),
                           QStringLiteral("1"),
                           QString(),
                           QString()}
                   .join(QLatin1Char(';'));
        for (int i = 0; i < 5; ++i) {
            dateien[QStringLiteral("icd.csv")] << QStringList{ik,
                                                              QStringLiteral("0"),
                                                              key,
                                                              i == 0 ? QStringLiteral("HD") : QStringLiteral("ND"),
                                                              QStringLiteral("2007"),
                                                              icd.at(int(rnd.bounded(icd.size()))),
                                                              QString(),
                                                              QString(),
                                                              QString()}
                                                      .join(QLatin1Char(';'));
            ++z.diagnosen;
        }
        const qint64 sollBisHier = prozedurenZiel * (f + 1) / faelle;
        while (z.prozeduren < sollBisHier) {
            dateien[QStringLiteral("ops.csv")] << QStringList{ik,
                                                              QStringLiteral("0"),
                                                              key,
                                                              QStringLiteral("2007"),
                                                              ops.at(int(rnd.bounded(ops.size()))),
                                                              QString(),
                                                              zeitpunkt(auf, 9, 30),
                                                              QString(),
                                                              QString(),
                                                              QString()}
                                                      .join(QLatin1Char(';'));
            ++z.prozeduren;
        }
        ++z.faelle;
    }
    QDir().mkpath(ordner);
    for (auto it = dateien.cbegin(); it != dateien.cend(); ++it) {
        ansi::writeTextFile(QDir(ordner).filePath(it.key()), it.value());
        z.zeilen += it.value().size() - 1;
    }
    return z;
}

// The timed run in a process of its own: the P21 import of the files in `ordner` into a fresh audit database (a file
// or a server address), its schema made first, outside the time.
int importieren(const QString &ordner, const QString &setting)
{
    const DatabaseLocation loc = benchutil::locationOf(setting);
    const QString c = QStringLiteral("bench");
    AuditDatabase database([loc] { return loc; }, c);
    database.ensureOpen();
    QuietContext ctx;
    QElapsedTimer t;
    t.start();
    // On a connection of its own, as the job runs it on its worker.
    P21Import(c, ordner, true).run(ctx);
    const qint64 ms = t.elapsed();
    if (!ctx.error.isEmpty()) {
        QTextStream(stderr) << "import failed: " << ctx.error << "\n";
        return 1;
    }
    benchutil::reportTime(ms);
    return 0;
}

// psql's \copy of the same files into tables of their fields, in one transaction; with `indexes` also the indexes
// the audit tables keep while the import fills them (on the case key of cases and codes).
QString copies(const QString &ordner, bool indexes)
{
    QString script = QStringLiteral("BEGIN;\n");
    for (const auto &d : P21Datensatz::importReihenfolge()) {
        QStringList cols;
        for (int i = 0; i < d.felder.size(); ++i)
            cols << QStringLiteral("f%1 TEXT").arg(i + 1);
        const QString table = QStringLiteral("p21_") + d.name.section(QLatin1Char('.'), 0, 0);
        script += QStringLiteral("CREATE TABLE %1 (%2);\n").arg(table, cols.join(QStringLiteral(", ")));
        if (indexes && (table == QLatin1String("p21_fall") || table == QLatin1String("p21_icd") ||
                        table == QLatin1String("p21_ops")))
            script += QStringLiteral("CREATE INDEX ON %1 (f3);\n").arg(table);
        script += QStringLiteral("\\copy %1 FROM '%2' WITH (FORMAT csv, DELIMITER ';', HEADER true, "
                                 "ENCODING 'WIN1252')\n")
                      .arg(table, QDir(ordner).filePath(d.name));
    }
    return script + QStringLiteral("COMMIT;\n");
}

// sqlite3 .import of the same files into tables of their fields, under the connection settings quendal uses.
QString imports(const QString &ordner, const QString &file)
{
    QString script = QStringLiteral(".bail on\n");
    for (const QString &s : db::sqliteSettings(file))
        script += s + QStringLiteral(";\n");
    script += QStringLiteral(".mode csv\n.separator ;\nBEGIN;\n");
    for (const auto &d : P21Datensatz::importReihenfolge()) {
        QStringList cols;
        for (int i = 0; i < d.felder.size(); ++i)
            cols << QStringLiteral("f%1 TEXT").arg(i + 1);
        script += QStringLiteral("CREATE TABLE p21_%1 (%2);\n")
                      .arg(d.name.section(QLatin1Char('.'), 0, 0), cols.join(QStringLiteral(", ")));
        script += QStringLiteral(".import --skip 1 '%1' p21_%2\n")
                      .arg(QDir(ordner).filePath(d.name), d.name.section(QLatin1Char('.'), 0, 0));
    }
    return script + QStringLiteral("COMMIT;\n");
}

// A yardstick closer to the import's own work on SQLite: the rows the last import stored, written out as CSV by
// the shell and loaded with .import into tables laid out as the audit tables with their indexes, in one
// transaction, as often as the import ran; printed with the import's median against its median. The stored rows
// are wider than the files' fields (the audit columns, dates with their time, the running numbers) and the case
// key is indexed, so this is what the shell needs for the same result.
int storedRows(const QTemporaryDir &dir, const QString &stored, const benchutil::Rounds &times, int rounds,
               QTextStream &out)
{
    QString load = QStringLiteral(".bail on\n");
    for (const QString &s : db::sqliteSettings(stored))
        load += s + QStringLiteral(";\n");
    load += QStringLiteral(".mode csv\nBEGIN;\n");
    for (const auto &d : P21Datensatz::importReihenfolge()) {
        const QString file = dir.filePath(d.tabelle + QStringLiteral(".csv"));
        const benchutil::Shell dump = benchutil::sqlite3(
            {stored}, QStringLiteral(".mode csv\n.once '%1'\nSELECT * FROM %2;\n").arg(file, d.tabelle));
        const benchutil::Shell schema = benchutil::sqlite3({stored}, QStringLiteral(".schema %1\n").arg(d.tabelle));
        if (!dump.failure().isEmpty() || !schema.failure().isEmpty())
            throw std::runtime_error((dump.failure() + schema.failure()).toStdString());
        load += QString::fromUtf8(schema.standardOutput);
        load += QStringLiteral(".import '%1' %2\n").arg(file, d.tabelle);
    }
    load += QStringLiteral("COMMIT;\n");
    QList<qint64> ms;
    for (int round = 0; round < rounds; ++round) {
        const QString file = dir.filePath(QStringLiteral("stored.db"));
        QFile::remove(file);
        const benchutil::Shell sqlite = benchutil::sqlite3({file}, load);
        if (!sqlite.failure().isEmpty())
            throw std::runtime_error(sqlite.failure().toStdString());
        ms << sqlite.ms;
    }
    const qint64 importMedian = benchutil::median(times.code);
    out << "sqlite3, the stored rows into the audit tables' layout: median " << benchutil::median(ms)
        << " ms, ratio of the import's median " << benchutil::ratio(importMedian, benchutil::median(ms)) << "\n";
    return 0;
}

int run(const QTemporaryDir &dir, int faelle, const QString &pg, int rounds)
{
    QTextStream out(stdout);
    const QString ordner = dir.filePath(QStringLiteral("p21"));
    out << "generating " << faelle << " cases ...\n";
    out.flush();
    const Zahlen z = erzeugen(ordner, faelle);
    out << z.faelle << " cases, " << z.diagnosen << " diagnoses, " << z.prozeduren << " procedures, " << z.zeilen
        << " lines in all\n";
    out << "each round: the import in a process of its own and " << (pg.isEmpty() ? "sqlite3 .import" : "psql \\copy")
        << ", in turn\n";
    out.flush();

    benchutil::Rounds times;
    DatabaseLocation last;
    for (int round = 0; round < rounds; ++round) {
        qint64 importMs = 0, otherMs = 0;
        const auto runImport = [&] {
            last = benchutil::freshTarget(dir, QStringLiteral("audit.db"), pg, QStringLiteral("quendal_bench_audit"));
            importMs = benchutil::timedImport(ordner, last);
        };
        const auto runOther = [&] {
            if (pg.isEmpty()) {
                const QString file = dir.filePath(QStringLiteral("sqlite3.db"));
                QFile::remove(file);
                const benchutil::Shell sqlite = benchutil::sqlite3({file}, imports(ordner, file));
                if (!sqlite.failure().isEmpty())
                    throw std::runtime_error(sqlite.failure().toStdString());
                otherMs = sqlite.ms;
                return;
            }
            const DatabaseLocation psqlDb = benchutil::freshPgDatabase(pg, QStringLiteral("quendal_bench_audit_psql"));
            const benchutil::Shell psql = benchutil::psql(benchutil::pgUri(psqlDb), copies(ordner, false));
            if (!psql.started || psql.exitCode != 0)
                throw std::runtime_error("psql failed: " + psql.standardError.toStdString());
            otherMs = psql.ms;
        };
        times.run(out, runImport, runOther, importMs, otherMs);
    }
    out << "\n";
    times.print(out, QStringLiteral("P21 import"),
                pg.isEmpty() ? QStringLiteral("sqlite3 .import") : QStringLiteral("psql \\copy"),
                QStringLiteral("1.50"));
    if (pg.isEmpty())
        return storedRows(dir, last.file, times, rounds, out);

    // Two yardsticks closer to the import's own work, once each: the \copy with the indexes on the case key, and
    // the rows the last import stored, written out by psql and copied into tables laid out as the audit tables with
    // their indexes, in one transaction that is rolled back (the server's own share of the import).
    const DatabaseLocation indexed = benchutil::freshPgDatabase(pg, QStringLiteral("quendal_bench_audit_psql"));
    const benchutil::Shell withIndexes = benchutil::psql(benchutil::pgUri(indexed), copies(ordner, true));
    if (!withIndexes.started || withIndexes.exitCode != 0)
        throw std::runtime_error("psql failed: " + withIndexes.standardError.toStdString());
    QString same = QStringLiteral("BEGIN;\n");
    for (const auto &d : P21Datensatz::importReihenfolge()) {
        const QString file = dir.filePath(d.tabelle + QStringLiteral(".copy"));
        const benchutil::Shell dump =
            benchutil::psql(benchutil::pgUri(last), QStringLiteral("\\copy %1 TO '%2'\n").arg(d.tabelle, file));
        if (!dump.started || dump.exitCode != 0)
            throw std::runtime_error("psql failed: " + dump.standardError.toStdString());
        same += QStringLiteral("CREATE TABLE bench_%1 (LIKE %1 INCLUDING INDEXES);\n\\copy bench_%1 FROM '%2'\n")
                    .arg(d.tabelle, file);
    }
    const benchutil::Shell sameRows = benchutil::psql(benchutil::pgUri(last), same + QStringLiteral("ROLLBACK;\n"));
    if (!sameRows.started || sameRows.exitCode != 0)
        throw std::runtime_error("psql failed: " + sameRows.standardError.toStdString());
    const qint64 importMedian = benchutil::median(times.code);
    out << "psql, indexes:      " << withIndexes.ms << " ms, ratio of the import's median "
        << benchutil::ratio(importMedian, withIndexes.ms) << "\n";
    out << "psql, the stored rows into the audit tables' layout: " << sameRows.ms << " ms, ratio "
        << benchutil::ratio(importMedian, sameRows.ms) << "\n";
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    return benchutil::reported([&] {
        if (args.size() == 4 && args[1] == QLatin1String("--import"))
            return importieren(args[2], args[3]);
        const benchutil::CommandLine line = benchutil::commandLine(
            args, {"bench_p21_import [cases] [--pg postgresql://user@host:port/db] [--rounds N]\n"
                   "       bench_p21_import --generate folder [cases]",
                   {"--pg", "--rounds", "--generate"},
                   {},
                   1});
        if (line.ended())
            return line.exitCode;
        const int faelle = line.plain.isEmpty() ? 60000 : qMax(1, line.plain[0].toInt());
        // The files only, into a folder of one's choice: for a profiler run of "--import" by hand.
        if (const qsizetype g = args.indexOf(QStringLiteral("--generate")); g >= 0) {
            const Zahlen z = erzeugen(args[g + 1], faelle);
            QTextStream(stdout) << z.zeilen << " lines written\n";
            return 0;
        }
        const QString pg = benchutil::pgArgument(args);
        const qsizetype r = args.indexOf(QStringLiteral("--rounds"));
        const int rounds = r >= 0 && r + 1 < args.size() ? std::max(1, args[r + 1].toInt()) : 5;
        // A failure is caught outside this body, so that the temporary folder goes also when a step fails.
        QTemporaryDir dir;
        return run(dir, faelle, pg, rounds);
    });
}
