// Imports the physician register of one federal state (20 000 generated physicians with their opening hours,
// specialities, services and texts) from a file enciphered as one continuing stream, with quendal's register import,
// and loads the same rows as plain text files with sqlite3's .import, each into a fresh SQLite file with the same
// indexes, in one transaction; prints both times and their ratio. With --pg, the import into a database of its own
// on that server against psql's \copy of the same files into another one with the same indexes.
//
//   bench_arztregister_import [physicians] [--pg postgresql://user@host:port/db]
#include "arztregisterfile.h"
#include "benchutil.h"
#include "quietcontext.h"

#include "app/coreschema.h"
#include "exports/arztregistercipher.h"
#include "exports/arztregisterimport.h"
#include "platform/database.h"
#include "platform/paths.h"
#include "platform/query.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QPair>
#include <QTemporaryDir>
#include <QTextStream>

namespace {

qint64 best(const QList<qint64> &times)
{
    return *std::min_element(times.begin(), times.end());
}

int run(const QTemporaryDir &dir, int physicians, const QString &pg)
{
    QTextStream out(stdout);
    datagen::Options o;
    o.physicianStates = {QStringLiteral("NOR")};
    o.physiciansPerState = physicians;
    out << "generating " << physicians << " physicians of NOR ...\n";
    out.flush();
    const QStringList lines = arztregisterfile::plainLines(o);
    const QString registerFile = dir.filePath(QStringLiteral("nor.v50"));
    arztregisterfile::write(lines, registerFile);
    out << lines.size() << " lines, register file " << QFileInfo(registerFile).size() / 1024 << " kB\n";

    // The same rows as plain text, one tab-separated file per table (the Land code last, as the import stores it).
    QHash<QString, QByteArray> plain;
    for (const QString &line : lines) {
        QStringList parts = line.left(line.size() - 1).split(QLatin1Char('|'));
        const QString land = parts.takeFirst();
        const QString table = parts.takeFirst();
        plain[table] += (parts.join(QLatin1Char('\t')) + QLatin1Char('\t') + land + QLatin1Char('\n')).toUtf8();
    }
    QString script = QStringLiteral(".bail on\n.mode ascii\n.separator \"\\t\" \"\\n\"\nBEGIN;\n");
    QString ddl;
    for (const ArztregisterImport::Layout &l : ArztregisterImport::layouts()) {
        const QString file = dir.filePath(l.table + QStringLiteral(".txt"));
        QFile f(file);
        f.open(QIODevice::WriteOnly);
        f.write(plain.value(l.table));
        f.close();
        QStringList cols;
        for (const QString &c : l.columns)
            cols << c + QStringLiteral(" TEXT");
        ddl += QStringLiteral("CREATE TABLE %1 (%2, bundesland TEXT);\n").arg(l.table, cols.join(QStringLiteral(", ")));
        script += QStringLiteral(".import '%1' %2\n").arg(file, l.table);
    }
    script += QStringLiteral("COMMIT;\n");
    QString copies = QStringLiteral("BEGIN;\n");
    for (const ArztregisterImport::Layout &l : ArztregisterImport::layouts())
        copies += QStringLiteral("\\copy %1 FROM '%2'\n").arg(l.table, dir.filePath(l.table + QStringLiteral(".txt")));
    copies += QStringLiteral("COMMIT;\n");

    // The same indexes on both sides.
    const QString c = QStringLiteral("bench");
    QList<qint64> importTimes, sqliteTimes;
    int rows = 0, sqliteRows = 0;
    // The indexes the directory tables have in quendal's database.
    QString indexes;
    const QList<QPair<QString, QStringList>> indexed = {
        {QStringLiteral("v5_arzt"), {"enr", "anr", "bundesland"}},
        {QStringLiteral("v5_arztfachgebiete"), {"anr", "bundesland"}},
        {QStringLiteral("v5_arztleistungen"), {"anr", "bundesland"}},
        {QStringLiteral("v5_arztoeffnungszeiten"), {"anr", "bundesland"}},
        {QStringLiteral("v5_arztfachgebietestamm"), {"abkuerzung", "bundesland"}},
        {QStringLiteral("v5_arzttexte"), {"enr", "bundesland"}}};
    for (const auto &[table, columns] : indexed)
        for (int k = 0; k < columns.size(); ++k)
            indexes += QStringLiteral("CREATE INDEX %1_ix%2 ON %1 (%3);\n").arg(table).arg(k).arg(columns[k]);
    const QString counted = QStringLiteral(
        "SELECT (SELECT COUNT(*) FROM v5_arzt) + (SELECT COUNT(*) FROM v5_arztoeffnungszeiten) + (SELECT COUNT(*) "
        "FROM v5_arztfachgebiete) + (SELECT COUNT(*) FROM v5_arztfachgebietestamm) + (SELECT COUNT(*) FROM "
        "v5_arztleistungen) + (SELECT COUNT(*) FROM v5_arzttexte)");
    for (int round = 0; round < 3; ++round) {
        const DatabaseLocation loc = [&] {
            if (!pg.isEmpty())
                return benchutil::freshPgDatabase(pg, QStringLiteral("quendal_bench_register"));
            DatabaseLocation l;
            l.file = dir.filePath(QStringLiteral("quendal%1.db").arg(round));
            return l;
        }();
        db::open(loc, c);
        coreschema::ensureDirectoryTables(c);
        QuietContext ctx;
        ArztregisterImport imp(c);
        QElapsedTimer t;
        t.start();
        imp.run(ctx, {registerFile});
        importTimes << t.elapsed();
        rows = imp.rowsInserted;
        db::close(c);

        if (!pg.isEmpty()) {
            const DatabaseLocation other =
                benchutil::freshPgDatabase(pg, QStringLiteral("quendal_bench_register_psql"));
            const benchutil::Shell made = benchutil::psql(benchutil::pgUri(other), ddl + indexes);
            const benchutil::Shell psql = benchutil::psql(benchutil::pgUri(other), copies);
            if (!made.started || made.exitCode != 0 || psql.exitCode != 0) {
                out << "psql failed: " << QString::fromUtf8(made.standardError + psql.standardError) << "\n";
                return 1;
            }
            sqliteTimes << psql.ms;
            db::open(other, c);
            Query q(c);
            q.open(counted);
            sqliteRows = q.value(0).toInt();
            db::close(c);
            continue;
        }
        const QString shellDb = dir.filePath(QStringLiteral("sqlite3_%1.db").arg(round));
        if (!benchutil::sqlite3({shellDb}, ddl + indexes).started) {
            out << "sqlite3 is not installed\n";
            return 1;
        }
        const benchutil::Shell sqlite = benchutil::sqlite3({shellDb}, script);
        sqliteTimes << sqlite.ms;
        if (!sqlite.failure().isEmpty()) {
            out << sqlite.failure() << "\n";
            return 1;
        }
        const benchutil::Shell count = benchutil::sqlite3({shellDb, counted});
        sqliteRows = count.standardOutput.trimmed().toInt();
    }

    // The deciphering alone, for the record.
    QFile f(registerFile);
    f.open(QIODevice::ReadOnly);
    QByteArray bytes;
    for (const QByteArray &line : f.readAll().split('\n'))
        bytes += QByteArray::fromBase64(line.trimmed());
    QElapsedTimer t;
    t.start();
    ArztregisterCipher().decipherInPlace(bytes.data(), bytes.size());
    const qint64 decipherMs = t.elapsed();

    auto list = [](const QList<qint64> &v) {
        QStringList s;
        for (qint64 x : v)
            s << QString::number(x);
        return s.join(QStringLiteral(" / "));
    };
    const QString other = pg.isEmpty() ? QStringLiteral("sqlite3 .import:  ") : QStringLiteral("psql \\copy:      ");
    out << "rows: import " << rows << ", " << (pg.isEmpty() ? "sqlite3 " : "psql ") << sqliteRows << "\n";
    out << "register import:  " << best(importTimes) << " ms (rounds " << list(importTimes) << "; deciphering "
        << decipherMs << " ms of it)\n";
    out << other << best(sqliteTimes) << " ms (rounds " << list(sqliteTimes) << ")\n";
    out << "ratio:            " << benchutil::ratio(best(importTimes), best(sqliteTimes))
        << (pg.isEmpty() ? " (target: within 2.00)\n" : " (target: within 1.50)\n");
    return rows == sqliteRows ? 0 : 1;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QString pg = benchutil::pgArgument(app.arguments());
    const int physicians = app.arguments().size() > 1 && !app.arguments().at(1).startsWith(QLatin1String("--"))
                               ? app.arguments().at(1).toInt()
                               : 20000;
    QTemporaryDir dir;
    paths::setProgramFolder(dir.path());
    try {
        return run(dir, physicians > 0 ? physicians : 20000, pg);
    } catch (const std::exception &e) {
        QTextStream(stderr) << "bench_arztregister_import: " << QString::fromUtf8(e.what()) << "\n";
        return 1;
    }
}
