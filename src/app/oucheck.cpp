#include "app/oucheck.h"

#include "platform/database.h"
#include "platform/query.h"

#include <QSqlDatabase>
#include <QSqlError>

namespace {
QAtomicInt g_serial;
}

TOUCheck::TOUCheck(const QString &fromConnection, QObject *parent) : QThread(parent), m_from(fromConnection) {}

TOUCheck::~TOUCheck()
{
    stop();
    wait();
}

void TOUCheck::stop()
{
    requestInterruption();
}

bool TOUCheck::sleepPoll()
{
    // Sleeps in short slices so a program end need not wait for a whole interval.
    for (int waited = 0; waited < pollMs; waited += 50) {
        if (isInterruptionRequested())
            return false;
        msleep(qMin(50, pollMs - waited));
    }
    return !isInterruptionRequested();
}

void TOUCheck::run()
{
    const QString name = QStringLiteral("TOUCheck%1").arg(g_serial.fetchAndAddRelaxed(1));
    Reason reason = Reason::Stopped;
    try {
        QSqlDatabase connection = db::cloneOpen(m_from, name);
        {
            Query q(name);
            q.open(QStringLiteral("SELECT * FROM v5_einstellungen WHERE schluessel = ?"),
                   {QStringLiteral("OU:Laeuft")});
            if (q.isEmpty()) {
                q.close();
                // Its own write transaction: a lone insert holding a read lock is refused at once while the
                // program commits beside it, and the watcher would then end the program.
                db::Transaction tx(name, db::Transaction::Lock::Write);
                db::exec(name, QStringLiteral("INSERT INTO v5_einstellungen (schluessel, wert) VALUES (?, ?)"),
                         {QStringLiteral("OU:Laeuft"), QStringLiteral("0")});
                tx.commit();
            }
        }
        // The connection is open only for the moment of each read, so it holds nothing between polls.
        connection.close();
        Query q(name);
        while (sleepPoll()) {
            if (!connection.open())
                throw DbError(connection.lastError().text());
            q.open(QStringLiteral("SELECT wert FROM v5_einstellungen WHERE schluessel = ?"),
                   {QStringLiteral("OU:Laeuft")});
            const QString wert = q.isEmpty() ? QString() : q.field(QStringLiteral("wert"));
            q.close();
            connection.close();
            if (wert == QLatin1String("1")) {
                reason = Reason::UpdateFlag;
                break;
            }
        }
    } catch (const DbError &e) {
        m_error = e.text();
        reason = Reason::DatabaseError;
    }
    db::close(name);
    m_reason.storeRelease(int(reason));
}
