#pragma once
// Databases for tests: a fresh SQLite file, and a fresh database on the PostgreSQL server that the test command
// starts (QUENDAL_TEST_PG = postgresql://user@host:port/postgres). Without that server a PostgreSQL row skips.
#include "platform/paths.h"

#include <QProcess>
#include <QSemaphore>
#include <QString>
#include <QTemporaryDir>
#include <QTest>
#include <QVariantMap>

#include <atomic>
#include <memory>
#include <optional>
#include <thread>

namespace testdb {

// Adds the column "backend" with one row per engine: "sqlite" and "postgres".
void addBackendColumn();
void addBackendRows(const char *prefix = "");
// A location of a new, empty database; QSKIP when the engine cannot be had. Call via the macro.
DatabaseLocation fresh(const QString &backend, QTemporaryDir &dir, bool *skip, QString *why);
// For fixtures that cannot return from the test function: the location, or none once the row has been skipped
// (failed when QUENDAL_REQUIRE_PG asks for PostgreSQL); the fixture then returns at once.
std::optional<DatabaseLocation> freshOrSkip(const QString &backend, QTemporaryDir &dir);
bool postgresConfigured();
// The database as quendal.ini's [Pfade] Datenbank names it: a file with two leading separators, so that it is used as
// it stands, or a server address with the user and password.
QString iniValue(const DatabaseLocation &loc);
// Inserts one row with bound values; columns not named stay NULL.
void insertRow(const QString &connection, const QString &table, const QVariantMap &row);
// The rows of a statement, each one's fields joined with "|".
QStringList rowTexts(const QString &connection, const QString &sql, const QVariantList &values = {});

// Another program writing to an SQLite database: a connection on a thread of its own that runs `begin`
// ("BEGIN IMMEDIATE" holds the write lock, "BEGIN EXCLUSIVE" keeps readers out as well) and commits after
// holdMs or when the object goes, whichever comes first. The constructor returns once the lock is held.
// With several statements (another session on PostgreSQL: "BEGIN", "LOCK TABLE t IN ACCESS EXCLUSIVE MODE") they
// run in order.
class OtherWriter {
public:
    OtherWriter(const DatabaseLocation &location, const QString &begin, int holdMs);
    OtherWriter(const DatabaseLocation &location, const QStringList &begin, int holdMs);
    ~OtherWriter();
    OtherWriter(const OtherWriter &) = delete;
    OtherWriter &operator=(const OtherWriter &) = delete;
    // Whether the lock is still held: a wait that ended while it is, was ended by something else than the lock.
    bool holding() const { return m_holding; }

private:
    std::atomic<bool> m_holding{false};
    std::thread m_thread;
    QSemaphore m_locked;
    QSemaphore m_release;
};

// Another program reading an SQLite database, as an export on another workstation does: the sqlite3 shell in a read
// transaction (SQLite's locks are the process's: a connection of the test itself would be no other program). Once
// started() it holds its read lock until finish() or until it goes; started() is false when the shell is not
// installed or did not come to read.
class ReadingProgram {
public:
    explicit ReadingProgram(const DatabaseLocation &location);
    ~ReadingProgram();
    ReadingProgram(const ReadingProgram &) = delete;
    ReadingProgram &operator=(const ReadingProgram &) = delete;
    bool started() const { return m_started; }
    // Ends its transaction; returns once the shell has said that it has.
    bool finish();

private:
    // Sends statements and waits until the shell has printed `mark`, which the last of them selects.
    bool say(const QByteArray &statements, const QByteArray &mark);
    std::unique_ptr<QProcess> m_shell;
    QByteArray m_output;
    bool m_started = false;
    bool m_finished = false;
};

} // namespace testdb

// Declares `location` for the current backend row, skipping when PostgreSQL is not there.
#define TESTDB_FRESH(backend, dir, location)                                                                           \
    bool skip_ = false;                                                                                                \
    QString why_;                                                                                                      \
    const DatabaseLocation location = testdb::fresh(backend, dir, &skip_, &why_);                                      \
    if (skip_ && qEnvironmentVariableIsSet("QUENDAL_REQUIRE_PG"))                                                      \
        QFAIL(qPrintable(why_));                                                                                       \
    if (skip_)                                                                                                         \
        QSKIP(qPrintable(why_));
