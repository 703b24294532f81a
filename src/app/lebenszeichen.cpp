#include "app/lebenszeichen.h"

#include "app/runrecorder.h"
#include "platform/database.h"

#include <QAtomicInt>

namespace {
QAtomicInt g_serial;
}

Lebenszeichen::Lebenszeichen(const QString &fromConnection, const QString &sitzung, QObject *parent)
    : QThread(parent), m_from(fromConnection), m_sitzung(sitzung)
{
}

Lebenszeichen::~Lebenszeichen()
{
    stop();
    wait();
}

void Lebenszeichen::stop()
{
    requestInterruption();
}

bool Lebenszeichen::sleep(int ms)
{
    // Short slices, so that the program's end need not wait for a whole interval.
    for (int waited = 0; waited < ms; waited += 50) {
        if (isInterruptionRequested())
            return false;
        msleep(qMin(50, ms - waited));
    }
    return !isInterruptionRequested();
}

void Lebenszeichen::run()
{
    const QString name = QStringLiteral("Lebenszeichen%1").arg(g_serial.fetchAndAddRelaxed(1));
    bool open = false;
    int wait = intervalMs;
    while (sleep(wait)) {
        // A failure is no reason to end anything: the watcher ends the program when the database is gone, and a
        // sign of life missed now and then keeps the row within its minutes.
        try {
            if (!open) {
                db::cloneOpen(m_from, name);
                open = true;
            }
            RunRecorder::lebenszeichen(name, m_sitzung);
            wait = intervalMs;
        } catch (const DbError &) {
            db::close(name);
            open = false;
            wait = qMin(retryMs, intervalMs);
        }
    }
    db::close(name);
}
