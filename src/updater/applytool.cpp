#include "updater/applytool.h"

#include "platform/database.h"
#include "platform/dialect.h"
#include "platform/paths.h"
#include "updater/packageimport.h"
#include "updater/programpackage.h"
#include "updater/runninginstances.h"
#include "updater/updaterun.h"

#include <QFileInfo>
#include <QTextStream>

namespace upd {

int applyFromCommandLine(const QString &packagePath)
{
    QTextStream err(stderr);
    const QString connection = QStringLiteral("ADOConnection1");
    if (packagePath.isEmpty() || !QFileInfo(packagePath).isFile()) {
        err << "Die von Ihnen angegebene Datei existiert nicht.\n";
        return 2;
    }
    try {
        db::open(DatabaseLocation::fromIni(paths::programFolder()), connection);
    } catch (const DbError &e) {
        err << connectionFailedText(e.text()) << '\n';
        return 4;
    }
    try {
        const Dialect dialect(connection);
        // A database that no program has opened yet gets the two tables the updater writes to; the main program
        // adds the rest at its first start.
        if (!dialect.tableExists(QStringLiteral("v5_einstellungen")))
            db::exec(connection, QStringLiteral("CREATE TABLE v5_einstellungen (schluessel TEXT, wert TEXT)"));
        if (!dialect.tableExists(QStringLiteral("v5_version")))
            db::exec(connection, QStringLiteral("CREATE TABLE v5_version (tbversion TEXT, dbversion TEXT)"));
        if (dialect.tableExists(QStringLiteral("v5_aktuellebenutzer"))) {
            const std::optional<int> running = RunningInstances(connection).count();
            if (running && *running > 0) {
                err << "Update ist nicht möglich, wenn Benutzer im Programm sind.\n";
                db::close(connection);
                return 3;
            }
        }
        if (dialect.countRows(QStringLiteral("SELECT * FROM v5_version")) == 0) {
            QString programVersion;
            try {
                programVersion = installedProgramVersion(paths::programFolder());
            } catch (const UpdateError &) {
            }
            db::exec(connection, QStringLiteral("INSERT INTO v5_version (tbversion, dbversion) VALUES (?, '')"),
                     {programVersion});
        }
        PackageImport import(connection, packagePath);
        import.apply(PackageImport::Versions::Database);
        if (QFileInfo(packagePath).fileName().contains(QLatin1String("demo.zip"), Qt::CaseInsensitive))
            requestRestructure(connection);
        err << "Aktualisierung erfolgreich beendet!\n";
    } catch (const std::exception &e) {
        const FailureInfo f = failureOf(e);
        err << "Bei der Aktualisierung ist folgender Fehler aufgetreten: " << f.className << ": " << f.message;
        if (!f.fileName.isEmpty())
            err << " - " << f.fileName;
        err << '\n';
        db::close(connection);
        return 1;
    }
    db::close(connection);
    return 0;
}

} // namespace upd
