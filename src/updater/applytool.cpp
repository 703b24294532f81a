#include "updater/applytool.h"

#include "platform/database.h"
#include "platform/paths.h"
#include "platform/termination.h"
#include "updater/packageimport.h"
#include "updater/runninginstances.h"
#include "updater/updaterun.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QScopeGuard>
#include <QTextStream>

#include <csignal>
#include <stdexcept>

namespace upd {

namespace {
// Thrown at the import's next step once a termination signal came.
struct Signalled : std::runtime_error {
    Signalled() : std::runtime_error("signal") {}
};

QString signalName(int number)
{
    switch (number) {
    case SIGTERM:
        return QStringLiteral("SIGTERM");
    case SIGINT:
        return QStringLiteral("SIGINT");
    case SIGHUP:
        return QStringLiteral("SIGHUP");
    default:
        return QString::number(number);
    }
}
} // namespace

int applyFromCommandLine(const QString &packagePath)
{
    // A logout, a service manager or Ctrl+C ends the run in order from its first step: before the point where the
    // new tables are put in place, everything is taken back (the staged tables dropped); after it, the update is
    // complete and is said to be.
    const NotedSignals noted;
    QTextStream err(stderr);
    const QString connection = QStringLiteral("ADOConnection1");
    const auto ended = [&err](int number) {
        err << QStringLiteral("Das Update wurde abgebrochen, weil der Updater beendet wurde (Signal %1). Die "
                              "Datenbank ist unverändert.\n")
                   .arg(signalName(number));
        return 128 + number;
    };
    if (packagePath.isEmpty() || !QFileInfo(packagePath).isFile()) {
        err << "Die von Ihnen angegebene Datei existiert nicht.\n";
        return 2;
    }
    const QString problem = packageProblem(packagePath);
    if (!problem.isEmpty()) {
        err << problem << '\n';
        return 2;
    }
    if (noted.first())
        return ended(noted.first());
    try {
        db::open(DatabaseLocation::fromIni(paths::programFolder()), connection);
    } catch (const DbError &e) {
        err << connectionFailedText(e.text()) << '\n';
        return 4;
    }
    const auto closed = qScopeGuard([&connection] { db::close(connection); });
    if (noted.first())
        return ended(noted.first());
    try {
        prepareDatabase(connection, paths::programFolder());
        const QList<RunningInstance> running = RunningInstances(connection).alive();
        if (!running.isEmpty()) {
            err << refusedText(running).replace(QStringLiteral("\r\n"), QStringLiteral("\n")) << '\n';
            return 3;
        }
        PackageImport import(connection, packagePath);
        import.callbacks.idle = [&noted] { QCoreApplication::processEvents();
        if (noted.first())
            throw Signalled();
    };
    if (noted.first())
        throw Signalled();
    import.apply(PackageImport::Versions::Database);
    if (QFileInfo(packagePath).fileName().contains(QLatin1String("demo.zip"), Qt::CaseInsensitive))
        requestRestructure(connection);
    err << "Aktualisierung erfolgreich beendet!\n";
    // Too late to take anything back: the update is in place whole.
    if (noted.first())
        err << QStringLiteral("Das Signal %1 kam, als das Update schon eingespielt wurde; es ist vollständig "
                              "eingespielt.\n")
                   .arg(signalName(noted.first()));
}
catch (const Signalled &)
{
    return ended(noted.first());
}
catch (const std::exception &e)
{
    // A signal that came while the update failed: the update is taken back all the same, and the signal is answered.
    if (noted.first())
        return ended(noted.first());
    const FailureInfo f = failureOf(e);
    err << "Bei der Aktualisierung ist folgender Fehler aufgetreten: " << f.className << ": " << f.message;
    if (!f.fileName.isEmpty())
        err << " - " << f.fileName;
    err << '\n';
    return 1;
}
return 0;
} // namespace upd

} // namespace upd
