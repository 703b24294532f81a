#include "updater/applytool.h"

#include "platform/database.h"
#include "platform/paths.h"
#include "platform/termination.h"
#include "updater/packageimport.h"
#include "updater/runninginstances.h"
#include "updater/updaterun.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QTextStream>

#include <csignal>
#include <optional>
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
    // A logout, a service manager or Ctrl+C ends the import in order: taken back whole, its staged tables gone.
    std::optional<TerminationSignals> watcher;
    int signalled = 0;
    try {
        watcher.emplace();
        QObject::connect(&*watcher, &TerminationSignals::received, [&signalled](int number) {
            if (!signalled)
                signalled = number;
        });
    } catch (const std::exception &) {
        // A window of this process watches the signals already and ends what runs itself.
    }
    try {
        prepareDatabase(connection, paths::programFolder());
        const QList<RunningInstance> running = RunningInstances(connection).alive();
        if (!running.isEmpty()) {
            err << refusedText(running).replace(QStringLiteral("\r\n"), QStringLiteral("\n")) << '\n';
            db::close(connection);
            return 3;
        }
        PackageImport import(connection, packagePath);
        import.callbacks.idle = [&signalled] { QCoreApplication::processEvents();
        if (signalled)
            throw Signalled();
    };
    import.apply(PackageImport::Versions::Database);
    if (QFileInfo(packagePath).fileName().contains(QLatin1String("demo.zip"), Qt::CaseInsensitive))
        requestRestructure(connection);
    err << "Aktualisierung erfolgreich beendet!\n";
}
catch (const Signalled &)
{
    err << QStringLiteral("Das Update wurde abgebrochen, weil der Updater beendet wurde (Signal %1). Die "
                          "Datenbank ist unverändert.\n")
               .arg(signalName(signalled));
    db::close(connection);
    return 128 + signalled;
}
catch (const std::exception &e)
{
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
} // namespace upd

} // namespace upd
