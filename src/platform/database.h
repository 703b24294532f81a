#pragma once
// Opening the shared database. SQLite is the embedded default, PostgreSQL the shared server. Every value
// reaches the engines as a bound parameter; see Query.
#include "platform/paths.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <stdexcept>

struct sqlite3;
typedef struct pg_conn PGconn;
class QSqlDriver;
class QSqlError;

class DbError : public std::runtime_error {
public:
    explicit DbError(const QString &text) : std::runtime_error(text.toStdString()), m_text(text) {}
    QString text() const { return m_text; }

private:
    QString m_text;
};

namespace db {

// How open() begins the text of a location it refuses (a configured file that does not exist, a drive path, a
// malformed address); the reason and the path or address follow.
inline const QString kNoConnection = QStringLiteral("Es konnte keine Verbindung zur Datenbank hergestellt werden: ");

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
// thread); closed when it goes. Each gets a name no other connection has.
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

// The text of a failed statement; a database another program kept locked past the wait says so.
QString errorText(const QSqlError &error, const QSqlDriver *driver);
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

// Transaction guard: rolls back unless committed.
class Transaction {
public:
    // Write: a transaction that will write for sure (a package import) takes SQLite's write lock at its start and
    // so waits out another writer within the busy time-out; a deferred one that has read is refused at once when
    // it comes to write. Deferred: a transaction that may only read commits beside readers of other programs.
    enum class Lock { Deferred, Write };
    explicit Transaction(const QString &connectionName, Lock lock = Lock::Deferred);
    ~Transaction();
    void commit();

private:
    QString m_connection;
    bool m_active = false;
};

} // namespace db
