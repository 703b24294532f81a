#include "app/oucheck.h"

#include "platform/database.h"
#include "platform/query.h"

#include <optional>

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
    bool flagThere = false;
    // The first look comes at once, each later one after an interval.
    for (bool first = true; first || sleepPoll(); first = false) {
        try {
            // A connection of its own for the moment of each look, so it holds nothing between polls; opened anew,
            // it finds a file that has gone.
            db::cloneOpen(m_from, name);
            std::optional<db::LockTimeout> wait;
            if (lockWaitMs > 0)
                wait.emplace(name, lockWaitMs);
            if (!flagThere) {
                addFlag(name);
                flagThere = true;
            }
            Query q(name);
            q.open(QStringLiteral("SELECT wert FROM v5_einstellungen WHERE schluessel = ?"),
                   {QStringLiteral("OU:Laeuft")});
            const QString wert = q.isEmpty() ? QString() : q.field(QStringLiteral("wert"));
            q.close();
            wait.reset();
            db::close(name);
            if (wert == QLatin1String("1")) {
                reason = Reason::UpdateFlag;
                break;
            }
        } catch (const DbError &e) {
            db::close(name);
            // Another workstation or program held the database past the lock time-out (a long commit over a slow
            // share, a backup): it is busy, not lost, and the next poll looks again.
            if (e.kind() == DbError::Kind::Locked) {
                m_lockedPolls.fetchAndAddRelaxed(1);
                continue;
            }
            m_error = e.text();
            reason = Reason::DatabaseError;
            break;
        }
    }
    db::close(name);
    m_reason.storeRelease(int(reason));
}

void TOUCheck::addFlag(const QString &connectionName)
{
    Query q(connectionName);
    q.open(QStringLiteral("SELECT * FROM v5_einstellungen WHERE schluessel = ?"), {QStringLiteral("OU:Laeuft")});
    if (!q.isEmpty())
        return;
    q.close();
    // Its own write transaction: a lone insert holding a read lock is refused at once while the program commits
    // beside it, and the watcher would then end the program.
    db::Transaction tx(connectionName, db::Transaction::Lock::Write);
    db::exec(connectionName, QStringLiteral("INSERT INTO v5_einstellungen (schluessel, wert) VALUES (?, ?)"),
             {QStringLiteral("OU:Laeuft"), QStringLiteral("0")});
    tx.commit();
}
