#pragma once
// Two runs of one job at once, as on two workstations sharing the database: the first is held in the middle of its
// work until the second has come to wait for it, then both go on. What the database saw of the second run's wait:
// PostgreSQL shows a session that waits for a lock (asked on a connection of its own, outside any transaction, as
// the statistics of a transaction stay as they were at its start); SQLite waits inside the library, which counts
// the waits this program's connections begin.
#include "fakejobcontext.h"
#include "platform/database.h"
#include "platform/dialect.h"

#include <QDeadlineTimer>
#include <QThread>

#include <atomic>
#include <functional>
#include <limits>
#include <thread>

namespace tworuns {

inline bool sessionWaitsForALock(const DatabaseLocation &location)
{
    if (location.kind != DatabaseLocation::PostgreSQL)
        return false;
    static std::atomic<int> serial{0};
    const QString name = QStringLiteral("tworuns_watch_%1").arg(++serial);
    db::open(location, name);
    const int waiting = Dialect(name).countRows(QStringLiteral(
        "SELECT pid FROM pg_stat_activity WHERE wait_event_type = 'Lock' AND datname = current_database()"));
    db::close(name);
    return waiting > 0;
}

// The job context of the first run: at its `holdAt`-th cancel test it waits until `release()` is true, or a minute
// has passed (then the second run did not come to wait at all: the two ran one beside the other).
struct HeldContext : FakeJobContext {
    int holdAt = 2;
    std::function<bool()> release;
    std::atomic<bool> held{false};
    bool cancelRequested() override
    {
        if (cancelAsks + 1 == holdAt) {
            held = true;
            const QDeadlineTimer deadline(60000);
            while (!release() && !deadline.hasExpired())
                QThread::msleep(20);
        }
        return FakeJobContext::cancelRequested();
    }
};

// The context of the second run: notes that it has begun (its caption is its first report).
struct SecondContext : FakeJobContext {
    std::atomic<bool> begun{false};
    void setCaption(const QString &text) override
    {
        begun = true;
        FakeJobContext::setCaption(text);
    }
};

// Runs `first` and, once it is held, `second`, each on a thread of its own with a connection of its own to the
// database of `connection` (the test's); returns when both have ended. An error a run throws is its text in
// `errors`.
inline void run(const QString &connection, const DatabaseLocation &location,
                const std::function<void(const QString &, HeldContext &)> &first,
                const std::function<void(const QString &, SecondContext &)> &second, HeldContext &firstContext,
                SecondContext &secondContext, QStringList &errors)
{
    std::atomic<bool> secondEnded{false};
    // The SQLite waits begun before the second run started; none counts until it has.
    std::atomic<quint64> waitsBefore{std::numeric_limits<quint64>::max()};
    firstContext.release = [&] {
        if (secondEnded)
            return true;
        if (location.kind == DatabaseLocation::PostgreSQL)
            return sessionWaitsForALock(location);
        return secondContext.begun && db::sqliteLockWaitsBegun() > waitsBefore;
    };
    QString firstError, secondError;
    std::thread a([&] {
        try {
            db::ThreadConnection c(connection);
            first(c.name(), firstContext);
        } catch (const std::exception &e) {
            firstError = QString::fromUtf8(e.what());
        }
    });
    const QDeadlineTimer deadline(60000);
    while (!firstContext.held && !deadline.hasExpired())
        QThread::msleep(5);
    waitsBefore = db::sqliteLockWaitsBegun();
    std::thread b([&] {
        try {
            db::ThreadConnection c(connection);
            second(c.name(), secondContext);
        } catch (const std::exception &e) {
            secondError = QString::fromUtf8(e.what());
        }
        secondEnded = true;
    });
    a.join();
    b.join();
    for (const QString &e : {firstError, secondError})
        if (!e.isEmpty())
            errors << e;
}

} // namespace tworuns
