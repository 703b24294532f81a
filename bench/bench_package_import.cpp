// Applies the full-size package (20 000 institutions, 100 000 links, catalogues) with the updater's own import
// and loads the same row files with sqlite3's .import, each into a fresh SQLite file with the same indexes and
// the planner's statistics; prints both times and their ratio. Usage: bench_package_import [--demo]
// [--without-register] (the full package without the physician register, which the shell cannot load)
#include "benchutil.h"
#include "demopackage.h"

#include "platform/ansi.h"
#include "platform/database.h"
#include "platform/paths.h"
#include "updater/packageimport.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTextStream>

namespace {

QString sqliteType(const ColumnSpec &c)
{
    const QString t = c.type.toLower();
    if (t == QLatin1String("integer") || t == QLatin1String("long") || t == QLatin1String("int"))
        return QStringLiteral("INTEGER");
    if (t == QLatin1String("double") || t == QLatin1String("number") || t == QLatin1String("real"))
        return QStringLiteral("REAL");
    return QStringLiteral("TEXT");
}

int run(const QTemporaryDir &dir, bool demo, bool withoutRegister)
{
    QTextStream out(stdout);
    const QString zip = dir.filePath(QStringLiteral("paket.zip"));
    const QString rows = dir.filePath(QStringLiteral("rows"));
    out << "generating the " << (demo ? "demo" : "full-size") << " package ...\n";
    out.flush();
    datagen::Options options = demo ? demopackage::demoOptions() : datagen::Options::full();
    // The physician register travels enciphered and has no row files: the shell cannot load it.
    if (withoutRegister)
        options.physicianStates.clear();
    const demopackage::Result r = demopackage::write(options, zip, rows);
    out << r.rows << " rows, package " << QFileInfo(zip).size() / 1024 << " kB\n";

    // The updater.
    DatabaseLocation loc;
    loc.file = dir.filePath(QStringLiteral("updater.db"));
    const QString c = QStringLiteral("bench");
    QElapsedTimer t;
    qint64 updaterMs = 0;
    try {
        db::open(loc, c);
        db::exec(c, QStringLiteral("CREATE TABLE v5_version (tbversion TEXT, dbversion TEXT)"));
        db::exec(c, QStringLiteral("INSERT INTO v5_version VALUES ('', '')"));
        t.start();
        upd::PackageImport import(c, zip);
        import.apply(upd::PackageImport::Versions::Database);
        updaterMs = t.elapsed();
    } catch (...) {
        db::close(c);
        throw;
    }
    db::close(c);

    // sqlite3 .import of the same row files, with the same indexes, in one transaction.
    QString specsText;
    ansi::readTextFile(QDir(rows).filePath(QStringLiteral("tablespecs.v50")), specsText);
    QString script = QStringLiteral(".bail on\n.mode ascii\n.separator \"\\t\" \"\\n\"\nBEGIN;\n");
    for (const TableSpec &spec : tablespec::parse(specsText)) {
        if (spec.name.isEmpty() || !QFileInfo::exists(QDir(rows).filePath(spec.name)))
            continue;
        QStringList cols;
        for (const ColumnSpec &col : spec.columns)
            if (!tablespec::isAutoNumber(col.type))
                cols << col.name + QLatin1Char(' ') + sqliteType(col);
        cols << QStringLiteral("rest_ TEXT"); // the field after the final tab: the line end's CR
        script += QStringLiteral("CREATE TABLE %1 (%2);\n").arg(spec.name, cols.join(QStringLiteral(", ")));
        script += QStringLiteral(".import '%1' %2\n").arg(QDir(rows).filePath(spec.name), spec.name);
        for (const auto &ix : upd::PackageImport::indexesOf(spec.name))
            script += QStringLiteral("CREATE INDEX %1_%2 ON %1 (%3);\n").arg(spec.name, ix.first, ix.second);
        script += QStringLiteral("ANALYZE %1;\n").arg(spec.name); // as the updater does after each table
    }
    script += QStringLiteral("COMMIT;\n");
    const benchutil::Shell sqlite = benchutil::sqlite3({dir.filePath(QStringLiteral("sqlite3.db"))}, script);
    if (!sqlite.failure().isEmpty()) {
        out << sqlite.failure() << "\n";
        return 1;
    }
    benchutil::printImport(out, QStringLiteral("updater import"), updaterMs, sqlite.ms, QStringLiteral("1.50"));
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const bool demo = app.arguments().contains(QStringLiteral("--demo"));
    const bool withoutRegister = app.arguments().contains(QStringLiteral("--without-register"));
    // Caught here, so that the temporary folder with the package and both databases goes also when a step fails.
    QTemporaryDir dir;
    paths::setProgramFolder(dir.path());
    try {
        return run(dir, demo, withoutRegister);
    } catch (const std::exception &e) {
        QTextStream(stderr) << "bench_package_import: " << QString::fromUtf8(e.what()) << "\n";
        return 1;
    }
}
