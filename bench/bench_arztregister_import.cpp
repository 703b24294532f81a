// Imports the physician register of one federal state (20 000 generated physicians of NOR with their opening hours,
// specialities, services and texts) from a file enciphered as one continuing stream, with quendal's register import,
// into a database as a package leaves it: the register of three states (BAY, HES and NOR, each as many physicians,
// of another seed) with the directory indexes and the search index (in the file the FTS5 table of the searched
// columns with its triggers, on the server the trigram indexes), so the run replaces NOR's rows. Against it the sqlite3
// shell deletes NOR's rows and loads the same rows as plain text files with .import into another file made the same
// way, in one transaction. Each round makes both databases anew (outside the time) and runs the import in a process
// of its own, the shell in turn with it; prints both sides' median and best, their ratio and the import's peak
// resident size (a process of its own makes the database before). With --pg, both on that server, psql with \copy.
// With --fresh the databases hold no register before, only the indexes.
//
//   bench_arztregister_import [physicians] [--pg postgresql://user@host:port/db] [--rounds N] [--fresh]
#include "arztregisterfile.h"
#include "benchutil.h"
#include "quietcontext.h"

#include "app/coreschema.h"
#include "exports/arztregistercipher.h"
#include "exports/arztregisterimport.h"
#include "platform/database.h"
#include "platform/paths.h"
#include "platform/query.h"
#include "platform/suchindex.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QPair>
#include <QTemporaryDir>
#include <QTextStream>

namespace {

// The database as a package leaves it, in a process of its own before the timed one: the directory tables, the
// register of `beforeFile` (none when empty) and the search index.
int vorbereiten(const QString &setting, const QString &beforeFile)
{
    const QString c = QStringLiteral("bench");
    db::open(benchutil::locationOf(setting), c);
    coreschema::ensureDirectoryTables(c);
    if (!beforeFile.isEmpty()) {
        QuietContext before;
        ArztregisterImport(c).run(before, {beforeFile});
        if (!before.error.isEmpty())
            return 1;
    }
    suchindex::ergaenzen(c);
    db::close(c);
    return 0;
}

// The timed run in a process of its own: the register import of `registerFile` into the database at `setting` (a
// file or a server address). Prints the process's peak resident size.
int importieren(const QString &registerFile, const QString &setting)
{
    const QString c = QStringLiteral("bench");
    db::open(benchutil::locationOf(setting), c);
    QuietContext ctx;
    ArztregisterImport imp(c);
    QElapsedTimer t;
    t.start();
    imp.run(ctx, {registerFile});
    const qint64 ms = t.elapsed();
    db::close(c);
    if (!ctx.error.isEmpty())
        return 1;
    // VmHWM, not getrusage: the maximum that reports is kept across the exec and so holds the parent's size.
    QFile status(QStringLiteral("/proc/self/status"));
    status.open(QIODevice::ReadOnly);
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            QTextStream(stdout) << "peak " << line.mid(6).trimmed().split(' ').value(0).toLongLong() / 1024 << "\n";
    benchutil::reportTime(ms);
    return 0;
}

// The rows of plain register lines as tab-separated text files, one per table (the Land code last, as the import
// stores it), named <table><suffix>.txt in `dir`.
void writeTextFiles(const QTemporaryDir &dir, const QStringList &lines, const QString &suffix)
{
    QHash<QString, QByteArray> plain;
    for (const QString &line : lines) {
        QStringList parts = line.left(line.size() - 1).split(QLatin1Char('|'));
        const QString land = parts.takeFirst();
        const QString table = parts.takeFirst();
        plain[table] += (parts.join(QLatin1Char('\t')) + QLatin1Char('\t') + land + QLatin1Char('\n')).toUtf8();
    }
    for (const ArztregisterImport::Layout &l : ArztregisterImport::layouts()) {
        QFile f(dir.filePath(l.table + suffix + QStringLiteral(".txt")));
        f.open(QIODevice::WriteOnly);
        f.write(plain.value(l.table));
    }
}

int run(const QTemporaryDir &dir, int physicians, const QString &pg, int rounds, bool fresh)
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
    writeTextFiles(dir, lines, QString());

    // The register the databases hold before.
    QString beforeFile;
    if (!fresh) {
        datagen::Options b = o;
        b.physicianStates = {QStringLiteral("BAY"), QStringLiteral("HES"), QStringLiteral("NOR")};
        b.seed = 2;
        const QStringList before = arztregisterfile::plainLines(b);
        beforeFile = dir.filePath(QStringLiteral("vorher.v50"));
        arztregisterfile::write(before, beforeFile);
        writeTextFiles(dir, before, QStringLiteral("_vorher"));
        out << "the databases hold " << before.size() << " lines of BAY, HES and NOR before\n";
    }

    // CSV with tabs: the shell's ASCII mode drops a line that begins with an empty field.
    const QString csv = QStringLiteral(".bail on\n.mode csv\n.separator \"\\t\" \"\\n\"\n");
    QString ddl, made = csv, script = csv + QStringLiteral("BEGIN;\n"), madePg, copies = QStringLiteral("BEGIN;\n");
    for (const ArztregisterImport::Layout &l : ArztregisterImport::layouts()) {
        QStringList cols;
        for (const QString &c : l.columns)
            cols << c + QStringLiteral(" TEXT");
        ddl += QStringLiteral("CREATE TABLE %1 (%2, bundesland TEXT);\n").arg(l.table, cols.join(QStringLiteral(", ")));
        const QString file = dir.filePath(l.table + QStringLiteral(".txt"));
        const QString before = dir.filePath(l.table + QStringLiteral("_vorher.txt"));
        if (!fresh) {
            made += QStringLiteral(".import '%1' %2\n").arg(before, l.table);
            madePg += QStringLiteral("\\copy %1 FROM '%2'\n").arg(l.table, before);
            script += QStringLiteral("DELETE FROM %1 WHERE bundesland = 'NOR';\n").arg(l.table);
            copies += QStringLiteral("DELETE FROM %1 WHERE bundesland = 'NOR';\n").arg(l.table);
        }
        script += QStringLiteral(".import '%1' %2\n").arg(file, l.table);
        copies += QStringLiteral("\\copy %1 FROM '%2'\n").arg(l.table, file);
    }
    script += QStringLiteral("COMMIT;\n");
    copies += QStringLiteral("COMMIT;\n");

    // The same indexes on both sides: those the directory tables have in quendal's database, and the search index
    // as a package leaves it: in the file the FTS5 table of the folded columns with the triggers that keep it in step
    // (folded with lower(): the shell has no qfold(), which folds the same letters of German text), on the server
    // the trigram indexes.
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
    QString sqliteIndexes = indexes, pgIndexes = QStringLiteral("CREATE EXTENSION IF NOT EXISTS pg_trgm;\n") + indexes;
    for (const ArztregisterImport::Layout &l : ArztregisterImport::layouts()) {
        const QStringList searched = suchindex::spalten(l.table);
        if (searched.isEmpty())
            continue;
        QStringList lowered, neu, alt;
        for (const QString &s : searched) {
            lowered << QStringLiteral("lower(%1)").arg(s);
            neu << QStringLiteral("lower(new.%1)").arg(s);
            alt << QStringLiteral("lower(old.%1)").arg(s);
            pgIndexes += QStringLiteral("CREATE INDEX %1_sx_%2 ON %1 USING gin (lower(translate(%2, 'ÄÖÜ', 'äöü')) "
                                        "gin_trgm_ops);\n")
                             .arg(l.table, s);
        }
        const QString n = suchindex::name(l.table), cols = searched.join(QStringLiteral(", "));
        sqliteIndexes += QStringLiteral("CREATE VIRTUAL TABLE %1 USING fts5(%2, content='', detail='column', "
                                        "tokenize='trigram case_sensitive 1');\n"
                                        "INSERT INTO %1 (rowid, %2) SELECT rowid, %6 FROM %3;\n"
                                        "CREATE TRIGGER %1_ai AFTER INSERT ON %3 BEGIN INSERT INTO %1 (rowid, %2) "
                                        "VALUES (new.rowid, %4); END;\n"
                                        "CREATE TRIGGER %1_ad AFTER DELETE ON %3 BEGIN INSERT INTO %1 (%1, rowid, %2) "
                                        "VALUES ('delete', old.rowid, %5); END;\n")
                             .arg(n, cols, l.table, neu.join(QStringLiteral(", ")), alt.join(QStringLiteral(", ")),
                                  lowered.join(QStringLiteral(", ")));
    }
    made = ddl + made + sqliteIndexes + QStringLiteral("ANALYZE;\n");
    madePg = ddl + madePg + pgIndexes + QStringLiteral("ANALYZE;\n");

    const QString counted = QStringLiteral(
        "SELECT (SELECT COUNT(*) FROM v5_arzt) + (SELECT COUNT(*) FROM v5_arztoeffnungszeiten) + (SELECT COUNT(*) "
        "FROM v5_arztfachgebiete) + (SELECT COUNT(*) FROM v5_arztfachgebietestamm) + (SELECT COUNT(*) FROM "
        "v5_arztleistungen) + (SELECT COUNT(*) FROM v5_arzttexte)");
    const QString c = QStringLiteral("bench");
    int rows = 0, otherRows = 0;
    benchutil::Rounds times;
    QList<qint64> peaksMb;
    for (int round = 0; round < rounds; ++round) {
        qint64 importMs = 0, otherMs = 0;
        const auto runImport = [&] {
            const DatabaseLocation loc =
                benchutil::freshTarget(dir, QStringLiteral("quendal.db"), pg, QStringLiteral("quendal_bench_register"));
            const QString setting = pg.isEmpty() ? loc.file : benchutil::pgUri(loc);
            QProcess prepare;
            prepare.setProcessChannelMode(QProcess::ForwardedChannels);
            prepare.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--prepare"), setting, beforeFile});
            if (!prepare.waitForFinished(-1) || prepare.exitStatus() != QProcess::NormalExit || prepare.exitCode() != 0)
                throw std::runtime_error("the database could not be prepared");
            QList<QByteArray> printed;
            importMs = benchutil::timedChild({QStringLiteral("--import"), registerFile, setting}, &printed);
            for (const QByteArray &line : std::as_const(printed))
                if (line.startsWith("peak "))
                    peaksMb << line.mid(5).toLongLong();
            db::open(loc, c);
            Query q(c);
            q.open(counted);
            rows = q.value(0).toInt();
            db::close(c);
        };
        const auto runOther = [&] {
            if (!pg.isEmpty()) {
                const DatabaseLocation other =
                    benchutil::freshPgDatabase(pg, QStringLiteral("quendal_bench_register_psql"));
                const benchutil::Shell prepared = benchutil::psql(benchutil::pgUri(other), madePg);
                const benchutil::Shell psql = benchutil::psql(benchutil::pgUri(other), copies);
                if (!prepared.started || prepared.exitCode != 0 || psql.exitCode != 0)
                    throw std::runtime_error("psql failed: " +
                                             (prepared.standardError + psql.standardError).toStdString());
                otherMs = psql.ms;
                db::open(other, c);
                Query q(c);
                q.open(counted);
                otherRows = q.value(0).toInt();
                db::close(c);
                return;
            }
            const QString shellDb = dir.filePath(QStringLiteral("sqlite3.db"));
            QFile::remove(shellDb);
            const benchutil::Shell prepared = benchutil::sqlite3({shellDb}, made);
            if (!prepared.started)
                throw std::runtime_error("sqlite3 is not installed");
            if (!prepared.failure().isEmpty())
                throw std::runtime_error(prepared.failure().toStdString());
            const benchutil::Shell sqlite = benchutil::sqlite3({shellDb}, script);
            if (!sqlite.failure().isEmpty())
                throw std::runtime_error(sqlite.failure().toStdString());
            otherMs = sqlite.ms;
            const benchutil::Shell count = benchutil::sqlite3({shellDb, counted});
            otherRows = count.standardOutput.trimmed().toInt();
        };
        times.run(out, runImport, runOther, importMs, otherMs);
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

    out << "\nrows: import " << rows << ", " << (pg.isEmpty() ? "sqlite3 " : "psql ") << otherRows << "\n";
    out << "deciphering alone: " << decipherMs << " ms (it runs behind the inserts)\n";
    out << "import's peak resident size: "
        << (peaksMb.isEmpty() ? 0 : *std::max_element(peaksMb.begin(), peaksMb.end())) << " MB (register file "
        << QFileInfo(registerFile).size() / (1024 * 1024) << " MB)\n";
    times.print(out, QStringLiteral("register import"),
                pg.isEmpty() ? QStringLiteral("sqlite3 .import") : QStringLiteral("psql \\copy"),
                pg.isEmpty() ? QStringLiteral("2.00") : QStringLiteral("1.50"));
    return rows == otherRows ? 0 : 1;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const bool child = (args.size() >= 3 && args[1] == QLatin1String("--prepare")) ||
                       (args.size() == 4 && args[1] == QLatin1String("--import"));
    const benchutil::CommandLine line =
        child ? benchutil::CommandLine()
              : benchutil::commandLine(
                    args, {"bench_arztregister_import [physicians] [--pg postgresql://user@host:port/db] [--rounds N] "
                           "[--fresh]",
                           {"--pg", "--rounds"},
                           {"--fresh"},
                           1});
    if (line.ended())
        return line.exitCode;
    const QString pg = benchutil::pgArgument(args);
    const int physicians = line.plain.isEmpty() ? 20000 : line.plain[0].toInt();
    const qsizetype r = args.indexOf(QStringLiteral("--rounds"));
    const int rounds = r >= 0 && r + 1 < args.size() ? std::max(1, args[r + 1].toInt()) : 5;
    QTemporaryDir dir;
    paths::setProgramFolder(dir.path());
    try {
        if (args.size() >= 3 && args[1] == QLatin1String("--prepare"))
            return vorbereiten(args[2], args.value(3));
        if (args.size() == 4 && args[1] == QLatin1String("--import"))
            return importieren(args[2], args[3]);
        return run(dir, physicians > 0 ? physicians : 20000, pg, rounds, args.contains(QStringLiteral("--fresh")));
    } catch (const DbError &e) {
        QTextStream(stderr) << "bench_arztregister_import: " << e.text() << "\n";
        return 1;
    } catch (const std::exception &e) {
        QTextStream(stderr) << "bench_arztregister_import: " << QString::fromUtf8(e.what()) << "\n";
        return 1;
    }
}
