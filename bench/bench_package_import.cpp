// Applies the full-size package (20 000 institutions, 100 000 links, catalogues, the physician register of the
// states with a register file) with the updater's own import and loads the same rows with the engine's own loader,
// each into a fresh database with the same indexes and the planner's statistics; prints both times and their
// ratio. The register travels enciphered: its rows are written deciphered as row files for the loader's side. The
// updater runs in a process of its own each round, the loader in turn with it; both sides' counts are checked against
// the package's row files.
//
//   bench_package_import [--demo] [--without-register] [--pg postgresql://user@host:port/db] [--rounds N]
//
// Without --pg: SQLite files against the sqlite3 shell's .import. With --pg: two databases of their own on that
// server against psql's \copy. Both loaders build the search index the updater builds (on SQLite the FTS5 table, on
// the server the trigram indexes); their times without it are printed for the record.
#include "benchutil.h"
#include "demopackage.h"

#include "platform/ansi.h"
#include "platform/database.h"
#include "platform/paths.h"
#include "platform/query.h"
#include "platform/suchindex.h"
#include "updater/packageimport.h"
#include "updater/registerlines.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QTemporaryDir>
#include <QTextStream>

namespace {

QString columnType(const ColumnSpec &c, bool postgres)
{
    const QString t = c.type.toLower();
    if (t == QLatin1String("integer") || t == QLatin1String("long") || t == QLatin1String("int"))
        return QStringLiteral("INTEGER");
    if (t == QLatin1String("double") || t == QLatin1String("number") || t == QLatin1String("real"))
        return postgres ? QStringLiteral("DOUBLE PRECISION") : QStringLiteral("REAL");
    return QStringLiteral("TEXT");
}

bool isPhysicianTable(const QString &table)
{
    return table.startsWith(QLatin1String("v5_arzt"));
}

// The rows the updater takes from the register files, written deciphered as row files (every value followed by a
// tab, CR LF): per table the header columns its table description in the package has, then the state's code.
QHash<QString, QStringList> writeRegisterRows(const QString &zip, const QList<TableSpec> &specs, const QString &folder)
{
    QHash<QString, QStringList> columns;
    QHash<QString, QList<int>> used;
    for (const TableSpec &spec : specs) {
        if (!isPhysicianTable(spec.name))
            continue;
        const QStringList header = upd::PackageImport::registerColumns(spec.name);
        for (int i = 0; i < header.size(); ++i)
            for (const ColumnSpec &c : spec.columns)
                if (c.name.compare(header[i], Qt::CaseInsensitive) == 0) {
                    columns[spec.name] << header[i];
                    used[spec.name] << i;
                }
        columns[spec.name] << QStringLiteral("bundesland");
    }
    QHash<QString, QByteArray> files;
    upd::UpdatePackage package(zip);
    QList<upd::RegisterMember> members = upd::registerMembers();
    while (!members.isEmpty()) {
        const upd::RegisterMember m = members.takeLast();
        if (!package.has(m.member))
            continue;
        upd::RegisterLines lines(package.read(m.member, upd::kMaxRegisterBytes));
        upd::RegisterLines::Line line;
        upd::RegisterFields f;
        while (lines.next(line)) {
            if (!upd::splitRegisterLine(line.text, f) || !upd::isLandCode(f.land))
                continue;
            const QString table = QString::fromLatin1(f.table);
            if (!used.contains(table))
                continue;
            QByteArray &out = files[table];
            for (int i : std::as_const(used[table]))
                out += (i < f.values.size() ? f.values[i].toByteArray() : QByteArray()) + '\t';
            out += f.land.toByteArray() + "\t\r\n";
        }
    }
    for (auto it = files.cbegin(); it != files.cend(); ++it) {
        QFile file(QDir(folder).filePath(it.key()));
        if (!file.open(QIODevice::WriteOnly) || file.write(it.value()) != it.value().size())
            throw std::runtime_error("cannot write the register rows");
    }
    return columns;
}

struct Loads {
    QString sqlite;              // the sqlite3 shell's script
    QString sqlitePlain;         // the shell's without the search index, for the record
    QString postgres;            // psql's
    QString postgresPlain;       // psql's without the trigram indexes, for the record
    QHash<QString, qint64> rows; // per table loaded, the rows of its row file: the package's count
};

// The same row files loaded in one transaction with the same indexes and statistics, as the updater does.
Loads loaderScripts(const QList<TableSpec> &specs, const QHash<QString, QStringList> &registerColumns,
                    const QString &rows)
{
    Loads l;
    // CSV with tabs: the shell's ASCII mode takes a line that begins with an empty field for an empty line and drops
    // it (204 rows of v5_IcdAlphabetisch2012). The values hold no quotes, so CSV reads them as they are; the counts
    // are checked against the row files after each load.
    l.sqlite = QStringLiteral(".bail on\n.mode csv\n.separator \"\\t\" \"\\n\"\nBEGIN;\n");
    l.sqlitePlain = l.sqlite;
    l.postgres = QStringLiteral("BEGIN;\n");
    l.postgresPlain = l.postgres;
    for (const TableSpec &spec : specs) {
        const QString file = QDir(rows).filePath(spec.name);
        if (spec.name.isEmpty() || !QFileInfo::exists(file))
            continue;
        QFile f(file);
        if (!f.open(QIODevice::ReadOnly))
            throw std::runtime_error("cannot read the row file of " + spec.name.toStdString());
        l.rows.insert(spec.name, f.readAll().count('\n'));
        QStringList sqliteCols, pgCols, names;
        if (isPhysicianTable(spec.name)) {
            for (const QString &c : registerColumns.value(spec.name)) {
                sqliteCols << c + QStringLiteral(" TEXT");
                pgCols << c + QStringLiteral(" TEXT");
                names << c;
            }
        } else {
            for (const ColumnSpec &col : spec.columns)
                if (!tabledef::isAutoNumber(col.type)) {
                    sqliteCols << col.name + QLatin1Char(' ') + columnType(col, false);
                    pgCols << col.name + QLatin1Char(' ') + columnType(col, true);
                    names << col.name;
                }
        }
        // The field after the final tab: the line end's CR for the shell, empty for psql.
        sqliteCols << QStringLiteral("rest_ TEXT");
        pgCols << QStringLiteral("rest_ TEXT");
        QString sqlite =
            QStringLiteral("CREATE TABLE %1 (%2);\n").arg(spec.name, sqliteCols.join(QStringLiteral(", ")));
        sqlite += QStringLiteral(".import '%1' %2\n").arg(file, spec.name);
        QString pg = QStringLiteral("CREATE TABLE %1 (%2);\n").arg(spec.name, pgCols.join(QStringLiteral(", ")));
        pg += QStringLiteral("\\copy %1 FROM '%2' WITH (ENCODING 'WIN1252')\n").arg(spec.name, file);
        for (const auto &ix : upd::PackageImport::indexesOf(spec.name)) {
            const QString index =
                QStringLiteral("CREATE INDEX %1_%2 ON %1 (%3);\n").arg(spec.name, ix.first, ix.second);
            sqlite += index;
            pg += index;
        }
        const QString analyze = QStringLiteral("ANALYZE %1;\n").arg(spec.name); // as the updater does
        l.sqlitePlain += sqlite + analyze;
        l.postgresPlain += pg + analyze;
        // The search index as the updater builds it: on the server the trigram indexes, in the file the FTS5 table
        // of the folded columns (folded with lower(): the shell has no qfold(), which folds the same letters of
        // German text).
        QStringList searched;
        for (const QString &c : suchindex::spalten(spec.name))
            if (names.contains(c)) {
                searched << c;
                pg += QStringLiteral("CREATE INDEX %1_sx_%2 ON %1 USING gin (lower(translate(%2, 'ÄÖÜ', "
                                     "'äöü')) gin_trgm_ops);\n")
                          .arg(spec.name, c);
            }
        if (!searched.isEmpty()) {
            QStringList lowered;
            for (const QString &c : searched)
                lowered << QStringLiteral("lower(%1)").arg(c);
            const QString cols = searched.join(QStringLiteral(", "));
            sqlite += QStringLiteral("CREATE VIRTUAL TABLE %1 USING fts5(%2, content='', detail='column', "
                                     "tokenize='trigram case_sensitive 1');\n"
                                     "INSERT INTO %1 (rowid, %2) SELECT rowid, %3 FROM %4;\n")
                          .arg(suchindex::name(spec.name), cols, lowered.join(QStringLiteral(", ")), spec.name);
        }
        l.sqlite += sqlite + analyze;
        l.postgres += pg + analyze;
    }
    l.sqlite += QStringLiteral("COMMIT;\n");
    l.sqlitePlain += QStringLiteral("COMMIT;\n");
    l.postgres += QStringLiteral("COMMIT;\n");
    l.postgresPlain += QStringLiteral("COMMIT;\n");
    return l;
}

// The rows of every table of `expected` in the database at `loc`; a message per table whose count differs.
QStringList countsDiffer(const DatabaseLocation &loc, const QHash<QString, qint64> &expected, const QString &side)
{
    const QString c = QStringLiteral("count");
    db::open(loc, c);
    QStringList out;
    for (auto it = expected.cbegin(); it != expected.cend(); ++it) {
        Query q(c);
        q.open(QStringLiteral("SELECT COUNT(*) FROM %1").arg(it.key()));
        const qint64 n = q.value(0).toLongLong();
        if (n != it.value())
            out << QStringLiteral("%1: %2 has %3 rows, the package %4").arg(it.key(), side).arg(n).arg(it.value());
    }
    db::close(c);
    return out;
}

// The timed run in a process of its own: the updater's import of the package into the fresh database at `setting`
// (a file or a server address).
int applyWithUpdater(const QString &zip, const QString &setting)
{
    const QString c = QStringLiteral("bench");
    db::open(benchutil::locationOf(setting), c);
    db::exec(c, QStringLiteral("CREATE TABLE v5_version (tbversion TEXT, dbversion TEXT)"));
    db::exec(c, QStringLiteral("INSERT INTO v5_version VALUES ('', '')"));
    QElapsedTimer t;
    t.start();
    upd::PackageImport import(c, zip);
    // BENCH_TRACE=1: each step of the import with the time since its start.
    if (qEnvironmentVariableIsSet("BENCH_TRACE"))
        import.callbacks.status = [&t](const QString &s) { QTextStream(stderr) << t.elapsed() << " ms  " << s << "\n";
};
import.apply(upd::PackageImport::Versions::Database);
const qint64 ms = t.elapsed();
db::close(c);
benchutil::reportTime(ms);
return 0;
} // namespace

int run(const QTemporaryDir &dir, bool demo, bool withoutRegister, const QString &pg, int rounds)
{
    QTextStream out(stdout);
    const QString zip = dir.filePath(QStringLiteral("paket.zip"));
    const QString rows = dir.filePath(QStringLiteral("rows"));
    out << "generating the " << (demo ? "demo" : "full-size") << " package ...\n";
    out.flush();
    datagen::Options options = demo ? demopackage::demoOptions() : datagen::Options::full();
    if (withoutRegister)
        options.physicianStates.clear();
    const demopackage::Result r = demopackage::write(options, zip, rows);
    QString specsText;
    ansi::readTextFile(QDir(rows).filePath(QStringLiteral("tablespecs.v50")), specsText);
    const QList<TableSpec> specs = tabledef::parse(specsText);
    const QHash<QString, QStringList> registerColumns = writeRegisterRows(zip, specs, rows);
    out << r.rows << " rows, package " << QFileInfo(zip).size() / 1024 << " kB\n";
    const Loads loads = loaderScripts(specs, registerColumns, rows);

    out << "each round: the updater in a process of its own and " << (pg.isEmpty() ? "sqlite3 .import" : "psql \\copy")
        << ", in turn\n";
    out.flush();
    benchutil::Rounds times;
    QList<qint64> plainTimes;
    QStringList wrong;
    for (int round = 0; round < rounds; ++round) {
        qint64 importMs = 0, loaderMs = 0;
        const auto runUpdater = [&] {
            DatabaseLocation loc;
            if (pg.isEmpty()) {
                loc.file = dir.filePath(QStringLiteral("updater.db"));
                QFile::remove(loc.file);
            } else {
                loc = benchutil::freshPgDatabase(pg, QStringLiteral("quendal_bench_updater"));
            }
            importMs = benchutil::timedChild(
                {QStringLiteral("--apply"), zip, pg.isEmpty() ? loc.file : benchutil::pgUri(loc)});
            wrong << countsDiffer(loc, loads.rows, QStringLiteral("the updater"));
            if (pg.isEmpty())
                QFile::remove(loc.file);
        };
        const auto runLoader = [&] {
            if (pg.isEmpty()) {
                DatabaseLocation shellDb;
                shellDb.file = dir.filePath(QStringLiteral("sqlite3.db"));
                QFile::remove(shellDb.file);
                const benchutil::Shell sqlite = benchutil::sqlite3({shellDb.file}, loads.sqlite);
                if (!sqlite.failure().isEmpty())
                    throw std::runtime_error(sqlite.failure().toStdString());
                loaderMs = sqlite.ms;
                wrong << countsDiffer(shellDb, loads.rows, QStringLiteral("sqlite3"));
                QFile::remove(shellDb.file);
                const benchutil::Shell plain = benchutil::sqlite3({shellDb.file}, loads.sqlitePlain);
                if (!plain.failure().isEmpty())
                    throw std::runtime_error(plain.failure().toStdString());
                plainTimes << plain.ms;
                QFile::remove(shellDb.file);
                return;
            }
            const DatabaseLocation psqlDb = benchutil::freshPgDatabase(pg, QStringLiteral("quendal_bench_psql"));
            const benchutil::Shell psql = benchutil::psql(benchutil::pgUri(psqlDb), loads.postgres);
            if (!psql.started || psql.exitCode != 0)
                throw std::runtime_error("psql failed: " + psql.standardError.toStdString());
            loaderMs = psql.ms;
            wrong << countsDiffer(psqlDb, loads.rows, QStringLiteral("psql"));
            const DatabaseLocation plainDb = benchutil::freshPgDatabase(pg, QStringLiteral("quendal_bench_psql"));
            const benchutil::Shell plain = benchutil::psql(benchutil::pgUri(plainDb), loads.postgresPlain);
            plainTimes << plain.ms;
        };
        times.run(out, runUpdater, runLoader, importMs, loaderMs);
    }
    out << "\n";
    times.print(out, QStringLiteral("updater import"),
                pg.isEmpty() ? QStringLiteral("sqlite3 .import") : QStringLiteral("psql \\copy"),
                pg.isEmpty() && !withoutRegister ? QStringLiteral("2.00") : QStringLiteral("1.50"));
    out << (pg.isEmpty() ? "sqlite3 without the search index" : "psql without the trigram indexes")
        << " (for the record): median " << benchutil::median(plainTimes) << " ms, ratio of the medians "
        << benchutil::ratio(benchutil::median(times.code), benchutil::median(plainTimes)) << "\n";
    wrong.removeDuplicates();
    out << "rows: "
        << (wrong.isEmpty() ? QStringLiteral("every table on both sides as in the package")
                            : QStringLiteral("DIFFER\n  ") + wrong.join(QStringLiteral("\n  ")))
        << "\n";
    return wrong.isEmpty() ? 0 : 1;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const bool child = args.size() == 4 && args[1] == QLatin1String("--apply");
    const benchutil::CommandLine line =
        child ? benchutil::CommandLine()
              : benchutil::commandLine(
                    args, {"bench_package_import [--demo] [--without-register] [--pg postgresql://user@host:port/db] "
                           "[--rounds N]",
                           {"--pg", "--rounds"},
                           {"--demo", "--without-register"},
                           0});
    if (line.ended())
        return line.exitCode;
    const bool demo = args.contains(QStringLiteral("--demo"));
    const bool withoutRegister = args.contains(QStringLiteral("--without-register"));
    const QString pg = benchutil::pgArgument(args);
    const qsizetype r = args.indexOf(QStringLiteral("--rounds"));
    const int rounds = r >= 0 && r + 1 < args.size() ? std::max(1, args[r + 1].toInt()) : 5;
    // Caught here, so that the temporary folder with the package and both databases goes also when a step fails.
    QTemporaryDir dir;
    paths::setProgramFolder(dir.path());
    try {
        if (args.size() == 4 && args[1] == QLatin1String("--apply"))
            return applyWithUpdater(args[2], args[3]);
        return run(dir, demo, withoutRegister, pg, rounds);
    } catch (const upd::UpdateError &e) {
        QTextStream(stderr) << "bench_package_import: " << e.message() << "\n";
        return 1;
    } catch (const DbError &e) {
        QTextStream(stderr) << "bench_package_import: " << e.text() << "\n";
        return 1;
    } catch (const std::exception &e) {
        QTextStream(stderr) << "bench_package_import: " << QString::fromUtf8(e.what()) << "\n";
        return 1;
    }
}
