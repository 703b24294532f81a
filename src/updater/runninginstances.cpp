#include "updater/runninginstances.h"

#include "platform/dialect.h"
#include "platform/settingsstore.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

namespace upd {

namespace {
const QString kLaeuft = QStringLiteral("OU:Laeuft");
}

int RunningInstances::rows() const
{
    // A database no main program has opened yet has no table of them: nobody runs.
    const Dialect dialect(m_connection);
    if (!dialect.tableExists(QStringLiteral("v5_aktuellebenutzer")))
        return 0;
    return dialect.countRows(QStringLiteral("SELECT * FROM v5_aktuellebenutzer"));
}

std::optional<int> RunningInstances::count() const
{
    // A main program counts from the moment it registered, also before its watcher first added the flag (the
    // first start's site dialog, the login): a missing flag says nothing when the table has rows.
    const int n = rows();
    if (n == 0 && !SettingsStore(m_connection).exists(kLaeuft))
        return std::nullopt;
    return n;
}

void RunningInstances::requestClose() const
{
    SettingsStore(m_connection).upsert(kLaeuft, QStringLiteral("1"));
}

bool RunningInstances::waitUntilEnded(int limitMs, int pollMs, const std::function<void()> &idle) const
{
    QElapsedTimer timer;
    timer.start();
    while (true) {
        if (rows() == 0)
            return true;
        if (timer.elapsed() >= limitMs)
            return false;
        QElapsedTimer slice;
        slice.start();
        while (slice.elapsed() < pollMs) {
            if (idle)
                idle();
            QThread::msleep(20);
        }
    }
}

void RunningInstances::reset() const
{
    const SettingsStore store(m_connection);
    if (store.exists(kLaeuft))
        store.upsert(kLaeuft, QStringLiteral("0"));
}

QString stillRunningText(int n)
{
    return QStringLiteral("Es sind noch %1 Benutzer im Programm: Trusvik-Quendal hat sich dort nicht beendet, zum "
                          "Beispiel weil noch die Anmeldung oder die Standortbestimmung offen ist.\r\nDas Update "
                          "wurde nicht gestartet. Bitte beenden Sie Trusvik-Quendal an diesen Arbeitsplätzen und "
                          "starten Sie das Update erneut.")
        .arg(n);
}

} // namespace upd
