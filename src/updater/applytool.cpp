#include "updater/applytool.h"

#include "platform/database.h"
#include "platform/paths.h"
#include "updater/packageimport.h"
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
    const QString problem = packageProblem(packagePath);
    if (!problem.isEmpty()) {
        err << problem << '\n';
        return 2;
    }
    try {
        db::open(DatabaseLocation::fromIni(paths::programFolder()), connection);
    } catch (const DbError &e) {
        err << connectionFailedText(e.text()) << '\n';
        return 4;
    }
    try {
        prepareDatabase(connection, paths::programFolder());
        const std::optional<int> running = RunningInstances(connection).count();
        if (running && *running > 0) {
            err << "Update ist nicht möglich, wenn Benutzer im Programm sind.\n";
            db::close(connection);
            return 3;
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
