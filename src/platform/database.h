#pragma once
// Opening the shared database. SQLite is the embedded default, PostgreSQL the shared server. Every value
// reaches the engines as a bound parameter; see Query.
#include "platform/paths.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <functional>
#include <stdexcept>

struct sqlite3;
typedef struct pg_conn PGconn;
class QSqlDriver;
class QSqlError;

class DbError : public std::runtime_error {
public:
    // What went wrong, as far as a caller acts on it.
    enum class Kind {
        Other,
        // Another program or workstation held a lock past the lock time-out; the text says so, without the
        // statement.
        Locked,
        // The statement was stopped from outside (db::interruptJobs, a cancel); the text says so.
        Interrupted,
    };
    explicit DbError(const QString &text, Kind kind = Kind::Other)
        : std::runtime_error(text.toStdString()), m_text(text), m_kind(kind)
    {
    }
    QString text() const { return m_text; }
    Kind kind() const { return m_kind; }

private:
    QString m_text;
    Kind m_kind;
};

namespace db {

// How open() begins the text of a location it refuses (a configured file that does not exist, a drive path, a
// malformed address); the reason and the path or address follow.
inline const QString kNoConnection = QStringLiteral("Es konnte keine Verbindung zur Datenbank hergestellt werden: ");

// Waiting for locks. Several workstations share the database: a statement that needs a lock another program holds
// waits for it, but never longer than the location's lock time-out (busyTimeoutMs, about 15 s; SQLite's busy wait,
// PostgreSQL's lock_timeout), and then fails with DbError::Kind::Locked and a German text that says whether the
// other program writes or (SQLite, for a commit) reads. The statement is not part of that text.

// How many waits for another program's lock the SQLite connections of this program have begun since it started:
// the one sign that a connection has come to wait (SQLite waits inside the library, where no other connection can
// see it; PostgreSQL shows waiting sessions in pg_stat_activity).
quint64 sqliteLockWaitsBegun();
// The lock time-out of an open connection, in milliseconds.
int lockTimeout(const QString &connectionName);
// The lock time-out of an open connection changed for a while (a step that must not hold up the start waits only
// briefly): the time-out before comes back when the object goes. On SQLite it is this program's own wait, which
// "PRAGMA busy_timeout" neither shows nor may change.
class LockTimeout {
public:
    LockTimeout(const QString &connectionName, int ms);
    ~LockTimeout();
    LockTimeout(const LockTimeout &) = delete;
    LockTimeout &operator=(const LockTimeout &) = delete;

private:
    QString m_connection;
    int m_previous;
};

// Opens (or reopens) the named connection; throws DbError when the database cannot be opened.
// A missing SQLite file is created with its folder where the location allows it (the embedded default), here and
// nowhere else: the connection opened again later (QSqlDatabase::open) fails on a file that has gone.
QSqlDatabase open(const DatabaseLocation &location, const QString &connectionName);
// The statements `open` runs on every new SQLite connection to `file`, for tools that must work under the same
// conditions (the sqlite3 shell of the benchmarks). The file is read through a memory map only where it lies on a
// local file system.
QStringList sqliteSettings(const QString &file);
bool localFileSystem(const QString &file);
// Opens a connection of its own to the same database as an open one (the watcher thread, the statement store).
QSqlDatabase cloneOpen(const QString &fromConnection, const QString &connectionName);
void close(const QString &connectionName);
// A number that changes whenever the named connection is opened anew, 0 while it is not open: what a cache of a
// connection's state is keyed by.
quint64 openSerial(const QString &connectionName);

// A connection of its own to the database of an open one, for the thread that creates it (a job body on a worker
// thread); closed when it goes. Each gets a name no other connection has. interruptJobs() reaches it.
class ThreadConnection {
public:
    explicit ThreadConnection(const QString &fromConnection);
    ~ThreadConnection();
    ThreadConnection(const ThreadConnection &) = delete;
    ThreadConnection &operator=(const ThreadConnection &) = delete;
    const QString &name() const { return m_name; }

private:
    QString m_name;
};
// The SQLite library's own handle of an open connection, for the work Qt's driver does slowly or not at all (our
// functions, statements stepped without Qt's row cache); null on other engines.
sqlite3 *sqliteHandle(const QSqlDatabase &database);
// libpq's connection of an open PostgreSQL connection, for what Qt's driver sends in several round trips (COPY,
// statements prepared once per session); null on other engines.
PGconn *postgresHandle(const QSqlDatabase &database);

// Stops what the job threads wait for in their databases, from any thread: the statement each ThreadConnection
// runs or waits in fails at once (DbError::Kind::Interrupted), and on SQLite so does every later wait for a lock on
// it until it closes; every InterruptHook runs. For the end of the program, which must not wait for a job that
// waits for another workstation's lock. Called again, it stops what has begun to wait since.
void interruptJobs();

// Something else a job may wait in (a statement on another system), stopped by interruptJobs() while the hook
// lives. The function runs on the thread that calls interruptJobs(), under a lock: it must not block for long nor
// open or close connections.
class InterruptHook {
public:
    explicit InterruptHook(std::function<void()> interrupt);
    ~InterruptHook();
    InterruptHook(const InterruptHook &) = delete;
    InterruptHook &operator=(const InterruptHook &) = delete;

private:
    quint64 m_id;
};

// The text of a failed statement; a database another program kept locked past the wait says so, and so does a
// statement that was interrupted.
QString errorText(const QSqlError &error, const QSqlDriver *driver);
DbError::Kind errorKind(const QSqlError &error, const QSqlDriver *driver);
// The error to throw for a failed statement: errorText, then the statement, unless the failure is a lock or an
// interruption (whose text is meant for the user as it stands).
DbError failure(const QSqlError &error, const QSqlDriver *driver, const QString &sql);
// The same from PostgreSQL's SQLSTATE and message, for work done on libpq itself (COPY).
DbError postgresFailure(const QString &sqlState, const QString &message, const QString &sql);
// The statement as libpq takes it: its "?" marks numbered "$1", "$2", ...; marks inside quotes stay as they are.
QByteArray postgresNumbered(const QString &sql, qsizetype *count);
// The same from SQLite's result code and message, for work done on the SQLite handle itself.
DbError sqliteFailure(sqlite3 *handle, int code, const QString &message, const QString &sql);
// To be called when next() of a query has returned false: throws DbError when the rows ended in an error (a
// statement failing at a later row, fetched one by one) rather than at their end.
void rowsEnded(const QSqlQuery &q, const QString &sql);
// Runs sql on q with the values bound in order; a null text binds as ''. Throws DbError.
void run(QSqlQuery &q, const QString &sql, const QVariantList &values);
// Runs q, prepared with sql before (also for an earlier run), with the values bound in order; a null text binds as
// ''. A statement run again and again this way is prepared once: on PostgreSQL one round trip per run instead of
// three. Throws DbError.
void runPrepared(QSqlQuery &q, const QString &sql, const QVariantList &values);
// Runs one statement with bound values; throws DbError.
void exec(const QString &connectionName, const QString &sql, const QVariantList &values = {});

// Waiting for another program's lock in steps of the caller's own instead of inside the database library (SQLite),
// whose wait would keep a window from repainting and its "Abbrechen" and a logout's signal unanswered until it ends.
// The wait lasts at most the connection's lock time-out, as the library's would.
struct LockWait {
    // When a wait begins (true) and when it ends (false), e.g. to show "Abbrechen" meanwhile; must not throw.
    std::function<void(bool waiting)> waiting;
    // Between the steps of a wait, several times a second: lets a window repaint, and ends the wait by throwing (a
    // cancel, a signal); the transaction is left open then and rolls back when it goes.
    std::function<void()> between;
};

// Transaction guard: rolls back unless committed.
class Transaction {
public:
    // Write: a transaction that will write for sure (a package import) takes SQLite's write lock at its start and
    // so waits out another writer within the busy time-out; a deferred one that has read is refused at once when
    // it comes to write. Deferred: a transaction that may only read commits beside readers of other programs.
    // Snapshot: a transaction that only reads, and reads every table as it was at its first statement, whatever
    // other workstations commit meanwhile: SQLite's deferred transaction is one already (its read lock keeps the
    // writers out until it ends); PostgreSQL's must be REPEATABLE READ, as READ COMMITTED sees each statement's
    // own state.
    enum class Lock { Deferred, Write, Snapshot };
    explicit Transaction(const QString &connectionName, Lock lock = Lock::Deferred);
    // For work that empties and fills shared tables (an import that replaces a state's rows, an export's work
    // table): the write lock of `tables` is taken at the start, so the same work started at the same time on
    // another workstation waits, within the lock time-out, until this one has committed and then works on its
    // result: two runs at once end as one after the other, not mixed. SQLite has one lock for the whole file
    // (BEGIN IMMEDIATE); PostgreSQL locks the tables in EXCLUSIVE mode, which lets readers go on. Throws DbError
    // (Kind::Locked after the time-out). With `reads` Snapshot the transaction also reads every other table as it
    // was once the lock was granted (work that fills its table from the directory); SQLite's write lock gives that
    // already.
    Transaction(const QString &connectionName, const QStringList &tables, Lock reads = Lock::Write);
    // The same, waiting for another writer in the caller's steps (SQLite's write lock).
    Transaction(const QString &connectionName, Lock lock, const LockWait &wait);
    ~Transaction();
    void commit();
    // A commit on SQLite waits until the readers of other programs have finished. Done by the library, that wait
    // keeps every new reader out until the commit is through, however long an export on another workstation reads.
    // Here the commit is tried only once no other program reads, asked of the file's locks without taking one;
    // meanwhile readers come and go, and the caller's steps run. Throws DbError (Kind::Locked: readers past the
    // lock time-out) or what the steps throw.
    void commit(const LockWait &wait);

private:
    Transaction(const QString &connectionName, bool write, bool snapshot, const LockWait *wait = nullptr);
    QString m_connection;
    bool m_active = false;
};

// One kind of work claimed on the whole database for as long as the object lives, for work that empties and fills
// shared tables over many transactions (the master check's steps): the same claim asked for by another program, on
// this workstation or another, is not granted. It ends with the program however that ends (a session lock on
// PostgreSQL, the lock of a file beside an SQLite database), so a crashed workstation leaves none behind.
class Claim {
public:
    // Throws DbError when the database cannot be asked, or (SQLite) the lock file beside it can be neither opened
    // nor made: that is never taken for granted, as another user's run may hold it.
    Claim(const QString &connectionName, const QString &work);
    ~Claim();
    Claim(const Claim &) = delete;
    Claim &operator=(const Claim &) = delete;
    // False when another program holds the same claim.
    bool granted() const { return m_granted; }

private:
    QString m_connection;
    QString m_key;
    int m_fd = -1;
    bool m_granted = false;
};

} // namespace db
