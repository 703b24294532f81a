// Imports a generated year of a large hospital's §21 data set (60 000 cases, 300 000 diagnoses, 200 000
// procedures, with their departments and fees) with the audit's P21 import into a fresh SQLite audit database,
// and loads the same files with sqlite3's .import into plain tables of their fields, in one transaction each;
// prints both times and their ratio. With --pg the audit database is a database of its own on that server, and psql
// loads the same files with \copy into plain tables of their fields in another one.
//
//   bench_p21_import [cases] [--pg postgresql://user@host:port/db]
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

int run(const QTemporaryDir &dir, int faelle, const QString &pg)
{
    QTextStream out(stdout);
    const QString ordner = dir.filePath(QStringLiteral("p21"));
    out << "generating " << faelle << " cases ...\n";
    out.flush();
    const Zahlen z = erzeugen(ordner, faelle);
    out << z.faelle << " cases, " << z.diagnosen << " diagnoses, " << z.prozeduren << " procedures, " << z.zeilen
        << " lines in all\n";
    out.flush();

    // The P21 import into a fresh audit database (its schema made first, outside the time).
    DatabaseLocation loc;
    loc.file = dir.filePath(QStringLiteral("audit.db"));
    if (!pg.isEmpty())
        loc = benchutil::freshPgDatabase(pg, QStringLiteral("quendal_bench_audit"));
    const QString c = QStringLiteral("bench");
    qint64 importMs = 0;
    {
        AuditDatabase database([loc] { return loc; }, c);
        database.ensureOpen();
        QuietContext ctx;
        QElapsedTimer t;
        t.start();
        P21Import(c, ordner).run(ctx);
        importMs = t.elapsed();
        if (!ctx.error.isEmpty()) {
            out << "import failed: " << ctx.error << "\n";
            return 1;
        }
    }

    if (!pg.isEmpty()) {
        // psql's \copy of the same files into tables of their fields, in one transaction; then the same again with
        // the indexes the audit tables keep while the import fills them (on the case key of cases and codes).
        const auto copies = [&ordner](bool indexes) {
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
        };
        qint64 psqlMs[2] = {};
        for (const bool indexes : {false, true}) {
            const DatabaseLocation other = benchutil::freshPgDatabase(pg, QStringLiteral("quendal_bench_audit_psql"));
            const benchutil::Shell psql = benchutil::psql(benchutil::pgUri(other), copies(indexes));
            if (!psql.started || psql.exitCode != 0) {
                out << "psql failed: " << QString::fromUtf8(psql.standardError) << "\n";
                return 1;
            }
            psqlMs[indexes] = psql.ms;
        }
        // The rows the import stored, written out by psql, and \copy of them into tables laid out as the audit
        // tables with their indexes, in one transaction that is rolled back: the server's own share of the import.
        QString same = QStringLiteral("BEGIN;\n");
        for (const auto &d : P21Datensatz::importReihenfolge()) {
            const QString file = dir.filePath(d.tabelle + QStringLiteral(".copy"));
            const benchutil::Shell dump =
                benchutil::psql(benchutil::pgUri(loc), QStringLiteral("\\copy %1 TO '%2'\n").arg(d.tabelle, file));
            if (!dump.started || dump.exitCode != 0) {
                out << "psql failed: " << QString::fromUtf8(dump.standardError) << "\n";
                return 1;
            }
            same += QStringLiteral("CREATE TABLE bench_%1 (LIKE %1 INCLUDING INDEXES);\n\\copy bench_%1 FROM '%2'\n")
                        .arg(d.tabelle, file);
        }
        const benchutil::Shell sameRows = benchutil::psql(benchutil::pgUri(loc), same + QStringLiteral("ROLLBACK;\n"));
        if (!sameRows.started || sameRows.exitCode != 0) {
            out << "psql failed: " << QString::fromUtf8(sameRows.standardError) << "\n";
            return 1;
        }
        benchutil::printPgImport(out, QStringLiteral("P21 import"), importMs, psqlMs[0], QStringLiteral("1.50"));
        out << "psql, indexes:   " << psqlMs[1] << " ms, ratio " << benchutil::ratio(importMs, psqlMs[1]) << "\n";
        out << "psql, the stored rows into the audit tables' layout: " << sameRows.ms << " ms, ratio "
            << benchutil::ratio(importMs, sameRows.ms) << "\n";
        return 0;
    }

    // sqlite3 .import of the same files into tables of their fields, under the connection settings quendal uses.
    QString script = QStringLiteral(".bail on\n");
    for (const QString &s : db::sqliteSettings(dir.filePath(QStringLiteral("sqlite3.db"))))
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
    script += QStringLiteral("COMMIT;\n");
    const benchutil::Shell sqlite = benchutil::sqlite3({dir.filePath(QStringLiteral("sqlite3.db"))}, script);
    if (!sqlite.failure().isEmpty()) {
        out << sqlite.failure() << "\n";
        return 1;
    }
    benchutil::printImport(out, QStringLiteral("P21 import"), importMs, sqlite.ms, QStringLiteral("1.50"));
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QString pg = benchutil::pgArgument(app.arguments());
    const int faelle = argc > 1 && !app.arguments().at(1).startsWith(QLatin1String("--"))
                           ? qMax(1, QString::fromLocal8Bit(argv[1]).toInt())
                           : 60000;
    // Caught here, so that the temporary folder goes also when a step fails.
    QTemporaryDir dir;
    try {
        return run(dir, faelle, pg);
    } catch (const DbError &e) {
        QTextStream(stderr) << e.text() << "\n";
        return 1;
    } catch (const std::exception &e) {
        QTextStream(stderr) << e.what() << "\n";
        return 1;
    }
}
