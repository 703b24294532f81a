#include "platform/database.h"

#include "platform/dbtext.h"
#include "platform/tabledef.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QSet>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QStorageInfo>
#include <QUrl>
#include <QVarLengthArray>

#include <QElapsedTimer>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <libpq-fe.h>
#include <map>
#include <memory>
#include <optional>
#include <sqlite3.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace db {
namespace {

QMutex g_mutex;
QHash<QString, DatabaseLocation> g_locations;
QHash<QString, quint64> g_serials;
quint64 g_nextSerial = 0;

// What another thread may do to an open connection (interrupt it), and what its lock waits found. One per
// connection opened here, dropped before the connection closes.
struct Guard {
    bool job = false; // a ThreadConnection: interruptJobs() stops it
    std::atomic<bool> interrupted{false};
    // Read by the busy wait on the owner's thread, changed there too (LockTimeout).
    void *native = nullptr; // the driver's handle, sqlite3* or PGconn*: how an error finds its guard
    sqlite3 *sqlite = nullptr;
    PGcancel *cancel = nullptr;
    int timeoutMs = 15000;
    // SQLite: how the last wait that gave up waited. 0: none since read; 1: for a writer; 2: for readers (this
    // connection had written and waited to commit).
    std::atomic<int> gaveUp{0};
    QElapsedTimer waiting; // the owner's thread only

    ~Guard()
    {
        if (cancel)
            PQfreeCancel(cancel);
    }
};
QHash<QString, std::shared_ptr<Guard>> g_guards;
std::atomic<quint64> g_sqliteWaitsBegun{0};
std::map<quint64, std::function<void()>> g_hooks;
quint64 g_nextHook = 0;

sqlite3 *sqliteOf(const QSqlDriver *driver)
{
    const QVariant handle = driver ? driver->handle() : QVariant();
    if (!handle.isValid() || qstrcmp(handle.typeName(), "sqlite3*") != 0)
        return nullptr;
    return *static_cast<sqlite3 *const *>(handle.data());
}

std::shared_ptr<Guard> guardOf(const QSqlDriver *driver)
{
    const QVariant handle = driver ? driver->handle() : QVariant();
    if (!handle.isValid())
        return {};
    void *native = *static_cast<void *const *>(handle.data());
    QMutexLocker lock(&g_mutex);
    for (const std::shared_ptr<Guard> &g : std::as_const(g_guards))
        if (g->native == native)
            return g;
    return {};
}

// SQLite's wait for a lock, in place of its own: it gives up when interrupted, and notes what it waited for. A
// connection that has written waits at its commit for the readers of other programs to finish; any other wait
// is for a writer.
int sqliteBusyWait(void *data, int count)
{
    auto *g = static_cast<Guard *>(data);
    if (count == 0) {
        g->waiting.start();
        ++g_sqliteWaitsBegun;
    }
    const qint64 waited = g->waiting.elapsed();
    if (g->interrupted || waited >= g->timeoutMs) {
        g->gaveUp = sqlite3_txn_state(g->sqlite, nullptr) == SQLITE_TXN_WRITE ? 2 : 1;
        return 0;
    }
    static const int steps[] = {1, 2, 5, 10, 15, 20, 25, 25, 25, 50};
    const int step = count < int(std::size(steps)) ? steps[count] : 50;
    sqlite3_sleep(int(std::min<qint64>(step, g->timeoutMs - waited)));
    return 1;
}

void interruptLocked(Guard &g)
{
    g.interrupted = true;
    if (g.sqlite)
        sqlite3_interrupt(g.sqlite);
    if (g.cancel) {
        char reason[256];
        PQcancel(g.cancel, reason, int(sizeof reason));
    }
}

QString lockedByWriter()
{
    return QStringLiteral("Die Datenbank ist gesperrt: ein anderes Programm schreibt gerade in sie. Bitte versuchen "
                          "Sie es später noch einmal.");
}

QString lockedByReaders()
{
    return QStringLiteral("Die Datenbank ist gesperrt: ein anderes Programm liest gerade aus ihr, und solange kann "
                          "nichts in sie geschrieben werden. Bitte versuchen Sie es später noch einmal.");
}

QString lockedOnServer()
{
    return QStringLiteral("Die Datenbank ist gesperrt: ein anderes Programm arbeitet gerade mit denselben Daten. "
                          "Bitte versuchen Sie es später noch einmal.");
}

QString interruptedText()
{
    return QStringLiteral("Die Arbeit in der Datenbank wurde abgebrochen.");
}

// SQLSTATEs: lock_not_available (the lock time-out), deadlock_detected, query_canceled.
DbError::Kind postgresKind(const QString &sqlState)
{
    if (sqlState == QLatin1String("55P03") || sqlState == QLatin1String("40P01"))
        return DbError::Kind::Locked;
    if (sqlState == QLatin1String("57014"))
        return DbError::Kind::Interrupted;
    return DbError::Kind::Other;
}

// SQLITE_BUSY and SQLITE_LOCKED (with their extended codes): another program held the database past the wait, or
// the wait was interrupted; SQLITE_INTERRUPT.
DbError::Kind sqliteKind(const Guard *g, int code)
{
    const int primary = code & 0xff;
    if (primary == SQLITE_INTERRUPT || ((primary == SQLITE_BUSY || primary == SQLITE_LOCKED) && g && g->interrupted))
        return DbError::Kind::Interrupted;
    if (primary == SQLITE_BUSY || primary == SQLITE_LOCKED)
        return DbError::Kind::Locked;
    return DbError::Kind::Other;
}

QString sqliteLockText(Guard *g, sqlite3 *handle)
{
    const int how = g ? g->gaveUp.exchange(0) : 0;
    if (how == 2)
        return lockedByReaders();
    if (how == 1)
        return lockedByWriter();
    // Refused without a wait: a connection that holds the write lock is refused only by readers.
    return handle && sqlite3_txn_state(handle, nullptr) == SQLITE_TXN_WRITE ? lockedByReaders() : lockedByWriter();
}

// Lower case over all of Unicode, so "KÖLN" and "köln" compare equal; SQLite's own lower() folds ASCII only.
QByteArray foldedByQt(const char *text, int len)
{
    return QString::fromUtf8(text, len).toLower().toUtf8();
}

// The same for text of ASCII and Latin-1 characters only, the bulk of the directory, without leaving UTF-8:
// À to Þ (but ×) lower to à to þ, every other of them stays. False, with `out` undefined, for any other text.
// `out` ends with a 0 byte after `len` bytes.
template <class Buffer> bool foldLatin1(const char *text, int len, Buffer &out)
{
    out.resize(len + 1);
    const auto *s = reinterpret_cast<const unsigned char *>(text);
    for (int i = 0; i < len; ++i) {
        unsigned char c = s[i];
        if (c < 0x80) {
            out[i] = char(c >= 'A' && c <= 'Z' ? c + 32 : c);
            continue;
        }
        if ((c != 0xC2 && c != 0xC3) || i + 1 >= len || (s[i + 1] & 0xC0) != 0x80)
            return false;
        unsigned char d = s[i + 1];
        if (c == 0xC3 && d <= 0x9E && d != 0x97)
            d += 0x20;
        out[i] = char(c);
        out[i + 1] = char(d);
        ++i;
    }
    out[len] = 0;
    return true;
}

QByteArray folded(const char *text, int len)
{
    QByteArray out;
    if (foldLatin1(text, len, out)) {
        out.chop(1);
        return out;
    }
    return foldedByQt(text, len);
}

void sqliteFold(sqlite3_context *ctx, int argc, sqlite3_value **argv)
{
    if (argc != 1 || sqlite3_value_type(argv[0]) == SQLITE_NULL) {
        sqlite3_result_null(ctx);
        return;
    }
    const auto *text = reinterpret_cast<const char *>(sqlite3_value_text(argv[0]));
    const QByteArray out = folded(text, sqlite3_value_bytes(argv[0]));
    sqlite3_result_text(ctx, out.constData(), int(out.size()), SQLITE_TRANSIENT);
}

// Whether UTF-8 text holds a character beyond Latin-1: a lead byte from 0xC4 on. Eight bytes at a time, as most
// values are ASCII or nearly so.
bool beyondLatin1(const unsigned char *bytes, int len)
{
    int i = 0;
    for (; i + 8 <= len; i += 8) {
        quint64 word;
        memcpy(&word, bytes + i, 8);
        if (!(word & 0x8080808080808080ULL))
            continue;
        for (int k = 0; k < 8; ++k)
            if (bytes[i + k] >= 0xC4)
                return true;
    }
    for (; i < len; ++i)
        if (bytes[i] >= 0xC4)
            return true;
    return false;
}

// The folded pattern of a statement, and whether it holds ASCII characters only.
struct FoldedPattern {
    QByteArray text;
    bool ascii = true;
};

void deleteFolded(void *p)
{
    delete static_cast<FoldedPattern *>(p);
}

// qlike(value, pattern) is qfold(value) LIKE qfold(pattern) in one call per row, the pattern folded once per
// statement and the value without allocating: a search compares several columns of every row.
void sqliteLike(sqlite3_context *ctx, int argc, sqlite3_value **argv)
{
    if (argc != 2 || sqlite3_value_type(argv[0]) == SQLITE_NULL || sqlite3_value_type(argv[1]) == SQLITE_NULL) {
        sqlite3_result_null(ctx);
        return;
    }
    FoldedPattern fresh;
    const auto *pattern = static_cast<const FoldedPattern *>(sqlite3_get_auxdata(ctx, 1));
    if (!pattern) {
        const auto *p = reinterpret_cast<const char *>(sqlite3_value_text(argv[1]));
        fresh.text = folded(p ? p : "", sqlite3_value_bytes(argv[1]));
        for (const char c : std::as_const(fresh.text))
            fresh.ascii = fresh.ascii && (static_cast<unsigned char>(c) < 0x80);
        pattern = &fresh;
        // SQLite keeps it while the pattern stays the same, or deletes it at once.
        sqlite3_set_auxdata(ctx, 1, new FoldedPattern(fresh), deleteFolded);
    }
    const auto *text = reinterpret_cast<const char *>(sqlite3_value_text(argv[0]));
    int len = sqlite3_value_bytes(argv[0]);
    if (!text) {
        text = "";
        len = 0;
    }
    const auto *bytes = reinterpret_cast<const unsigned char *>(text);
    const char *value = text;
    QVarLengthArray<char, 512> buffer;
    QByteArray byQt;
    if (pattern->ascii) {
        // LIKE ignores the case of ASCII letters itself, and a Latin-1 letter, folded or not, never meets an ASCII
        // pattern character: only a character beyond Latin-1 (lead byte from 0xC4 on), which Qt may fold to
        // ASCII, needs the folded copy.
        if (beyondLatin1(bytes, len)) {
            byQt = foldedByQt(text, len);
            value = byQt.constData();
        }
    } else {
        // LIKE ignores the case of ASCII letters itself: such a value needs no folded copy.
        int i = 0;
        while (i < len && bytes[i] < 0x80)
            ++i;
        if (i < len) {
            if (foldLatin1(text, len, buffer)) {
                value = buffer.constData();
            } else {
                byQt = foldedByQt(text, len);
                value = byQt.constData();
            }
        }
    }
    sqlite3_result_int(ctx, sqlite3_strlike(pattern->text.constData(), value, 0) == 0 ? 1 : 0);
}

// An empty file is an empty SQLite database.
void createEmptyFile(const QString &file)
{
    QDir().mkpath(QFileInfo(file).absolutePath());
    QFile f(file);
    if (!f.open(QIODevice::WriteOnly | QIODevice::NewOnly) && !QFileInfo(file).isFile())
        throw DbError(kNoConnection +
                      QStringLiteral("die Datei „%1“ kann nicht angelegt werden (%2).").arg(file, f.errorString()));
}

QString sqliteUri(const QString &file)
{
    return QUrl::fromLocalFile(QFileInfo(file).absoluteFilePath()).toString(QUrl::FullyEncoded) +
           QStringLiteral("?mode=rw");
}

void registerSqliteFunctions(const QSqlDatabase &database)
{
    sqlite3 *h = sqliteHandle(database);
    if (!h)
        return;
    sqlite3_create_function(h, "qfold", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr, sqliteFold, nullptr, nullptr);
    sqlite3_create_function(h, "qlike", 2, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr, sqliteLike, nullptr, nullptr);
}

} // namespace

sqlite3 *sqliteHandle(const QSqlDatabase &database)
{
    return sqliteOf(database.driver());
}

PGconn *postgresHandle(const QSqlDatabase &database)
{
    const QSqlDriver *driver = database.driver();
    const QVariant handle = driver ? driver->handle() : QVariant();
    // Qt names the type after libpq's structure; its documentation after the typedef.
    if (!handle.isValid() ||
        (qstrcmp(handle.typeName(), "pg_conn*") != 0 && qstrcmp(handle.typeName(), "PGconn*") != 0))
        return nullptr;
    return *static_cast<PGconn *const *>(handle.data());
}

QSqlDatabase open(const DatabaseLocation &location, const QString &connectionName)
{
    if (QSqlDatabase::contains(connectionName)) {
        {
            QMutexLocker lock(&g_mutex);
            g_guards.remove(connectionName);
        }
        QSqlDatabase::database(connectionName, false).close();
        QSqlDatabase::removeDatabase(connectionName);
    }
    if (!location.refused.isEmpty())
        throw DbError(location.refused);
    // Only the embedded default may come into being, and only here: a configured path that does not exist is a
    // mistake in quendal.ini, not a new empty database.
    if (location.kind == DatabaseLocation::SQLite && !QFileInfo(location.file).isFile()) {
        if (!location.mayCreate)
            throw DbError(kNoConnection + QStringLiteral("die Datei „%1“ existiert nicht.").arg(location.file));
        createEmptyFile(location.file);
    }
    QSqlDatabase database;
    if (location.kind == DatabaseLocation::SQLite) {
        database = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connectionName);
        // SQLite would create the file whenever the connection is opened again and finds it gone (moved, a share
        // that dropped): the next start would take that empty file for the database. Opened by its URI with
        // mode=rw, a file that has gone is an error of the connection instead.
        database.setDatabaseName(sqliteUri(location.file));
        // Several workstations may share the file, possibly on a network share: wait for locks, keep the
        // rollback journal (WAL needs shared memory that network file systems do not give).
        database.setConnectOptions(
            QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1;QSQLITE_OPEN_URI").arg(location.busyTimeoutMs));
    } else {
        database = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), connectionName);
        database.setHostName(location.host);
        database.setPort(location.port);
        database.setUserName(location.user);
        database.setPassword(location.password);
        database.setDatabaseName(location.database);
        database.setConnectOptions(QStringLiteral("connect_timeout=10"));
    }
    if (!database.open()) {
        // In German, naming the server or the file: the engines' own texts are English (libpq's as well).
        const QString text = dbtext::verbindung(location, database.lastError());
        database = QSqlDatabase();
        QSqlDatabase::removeDatabase(connectionName);
        throw DbError(text);
    }
    auto guard = std::make_shared<Guard>();
    guard->timeoutMs = std::max(0, location.busyTimeoutMs);
    if (location.kind == DatabaseLocation::SQLite) {
        registerSqliteFunctions(database);
        QSqlQuery q(database);
        for (const QString &setting : sqliteSettings(location.file))
            q.exec(setting);
        guard->sqlite = sqliteHandle(database);
        guard->native = guard->sqlite;
        if (guard->sqlite)
            sqlite3_busy_handler(guard->sqlite, sqliteBusyWait, guard.get());
    } else {
        QSqlQuery q(database);
        q.exec(QStringLiteral("SET client_min_messages TO WARNING"));
        // The same bound as SQLite's busy wait: a lock held by another session is waited for, not for ever.
        q.exec(QStringLiteral("SET lock_timeout = %1").arg(std::max(1, guard->timeoutMs)));
        // A workstation that vanishes (power, network) must not keep its session's claims, locks and open
        // transaction for the hours of the system's TCP keepalive: the server asks a silent client after a minute
        // and gives it up after three unanswered questions 20 s apart, or once what it sent has gone unanswered
        // for two minutes. Over a local socket the server ignores them.
        for (const char *setting : {"tcp_keepalives_idle = 60", "tcp_keepalives_interval = 20",
                                    "tcp_keepalives_count = 3", "tcp_user_timeout = 120000"})
            q.exec(QStringLiteral("SET ") + QLatin1String(setting));
        const QVariant handle = database.driver()->handle();
        if (handle.isValid()) {
            auto *conn = *static_cast<PGconn *const *>(handle.data());
            guard->native = conn;
            guard->cancel = conn ? PQgetCancel(conn) : nullptr;
        }
    }
    QMutexLocker lock(&g_mutex);
    g_locations.insert(connectionName, location);
    g_serials.insert(connectionName, ++g_nextSerial);
    g_guards.insert(connectionName, guard);
    return database;
}

bool localFileSystem(const QString &file)
{
    // Only types known to be local: a share that goes away under a mapped file ends the program with SIGBUS
    // instead of an I/O error. FUSE and the network file systems are left out on purpose.
    static const QSet<QByteArray> local = {"ext2",  "ext3", "ext4",     "xfs",     "btrfs", "f2fs",
                                           "tmpfs", "zfs",  "bcachefs", "overlay", "jfs",   "reiserfs"};
    QFileInfo info(file);
    while (!info.exists() && !info.isRoot() && info.absolutePath() != info.absoluteFilePath())
        info = QFileInfo(info.absolutePath());
    const QStorageInfo storage(info.absoluteFilePath());
    return storage.isValid() && local.contains(storage.fileSystemType());
}

QStringList sqliteSettings(const QString &file)
{
    // A page cache of up to 128 MiB instead of SQLite's 2 MiB holds the directory tables a search reads, the
    // physician register of the whole country and its search index included; pages are taken only as they are
    // read.
    QStringList settings = {QStringLiteral("PRAGMA foreign_keys = OFF"), QStringLiteral("PRAGMA cache_size = -131072")};
    // On a local disk SQLite reads the pages straight from the mapped file: the first search over the register
    // no longer copies tens of megabytes into the cache.
    settings << (localFileSystem(file) ? QStringLiteral("PRAGMA mmap_size = 1073741824")
                                       : QStringLiteral("PRAGMA mmap_size = 0"));
    return settings;
}

quint64 openSerial(const QString &connectionName)
{
    QMutexLocker lock(&g_mutex);
    return g_serials.value(connectionName);
}

QSqlDatabase cloneOpen(const QString &fromConnection, const QString &connectionName)
{
    DatabaseLocation location;
    {
        QMutexLocker lock(&g_mutex);
        if (!g_locations.contains(fromConnection))
            throw DbError(QStringLiteral("Keine Datenbankverbindung „%1“.").arg(fromConnection));
        location = g_locations.value(fromConnection);
    }
    // The database is there already: a file that has gone since is a failure, not a new database.
    location.mayCreate = false;
    return open(location, connectionName);
}

ThreadConnection::ThreadConnection(const QString &fromConnection)
{
    static std::atomic<int> next{0};
    m_name = QStringLiteral("%1#%2").arg(fromConnection).arg(++next);
    cloneOpen(fromConnection, m_name);
    QMutexLocker lock(&g_mutex);
    if (const auto g = g_guards.value(m_name))
        g->job = true;
}

ThreadConnection::~ThreadConnection()
{
    close(m_name);
}

void close(const QString &connectionName)
{
    if (!QSqlDatabase::contains(connectionName))
        return;
    {
        // Nobody interrupts a connection that is closing.
        QMutexLocker lock(&g_mutex);
        g_guards.remove(connectionName);
    }
    {
        QSqlDatabase database = QSqlDatabase::database(connectionName, false);
        database.close();
    }
    QSqlDatabase::removeDatabase(connectionName);
    QMutexLocker lock(&g_mutex);
    g_locations.remove(connectionName);
    g_serials.remove(connectionName);
}

namespace {
void setLockTimeout(const QString &connectionName, int ms)
{
    std::shared_ptr<Guard> g;
    {
        QMutexLocker lock(&g_mutex);
        g = g_guards.value(connectionName);
    }
    if (!g)
        return;
    g->timeoutMs = std::max(0, ms);
    if (!g->sqlite) {
        QSqlQuery q(QSqlDatabase::database(connectionName, false));
        q.exec(QStringLiteral("SET lock_timeout = %1").arg(std::max(1, g->timeoutMs)));
    }
}
} // namespace

quint64 sqliteLockWaitsBegun()
{
    return g_sqliteWaitsBegun;
}

int lockTimeout(const QString &connectionName)
{
    QMutexLocker lock(&g_mutex);
    const std::shared_ptr<Guard> g = g_guards.value(connectionName);
    return g ? g->timeoutMs : 0;
}

LockTimeout::LockTimeout(const QString &connectionName, int ms)
    : m_connection(connectionName), m_previous(lockTimeout(connectionName))
{
    setLockTimeout(m_connection, ms);
}

LockTimeout::~LockTimeout()
{
    setLockTimeout(m_connection, m_previous);
}

void interruptJobs()
{
    QMutexLocker lock(&g_mutex);
    for (const std::shared_ptr<Guard> &g : std::as_const(g_guards))
        if (g->job)
            interruptLocked(*g);
    for (const auto &[id, hook] : g_hooks)
        hook();
}

InterruptHook::InterruptHook(std::function<void()> interrupt)
{
    QMutexLocker lock(&g_mutex);
    m_id = ++g_nextHook;
    g_hooks.emplace(m_id, std::move(interrupt));
}

InterruptHook::~InterruptHook()
{
    QMutexLocker lock(&g_mutex);
    g_hooks.erase(m_id);
}

DbError::Kind errorKind(const QSqlError &error, const QSqlDriver *driver)
{
    if (!error.isValid() || !driver)
        return DbError::Kind::Other;
    if (driver->dbmsType() == QSqlDriver::PostgreSQL)
        return postgresKind(error.nativeErrorCode());
    if (driver->dbmsType() != QSqlDriver::SQLite)
        return DbError::Kind::Other;
    bool ok = false;
    const int code = error.nativeErrorCode().toInt(&ok);
    return ok ? sqliteKind(guardOf(driver).get(), code) : DbError::Kind::Other;
}

QString errorText(const QSqlError &error, const QSqlDriver *driver)
{
    // The libraries' own texts ("database is locked Unable to fetch row", "canceling statement due to lock
    // timeout") say nothing more to the user.
    switch (errorKind(error, driver)) {
    case DbError::Kind::Interrupted:
        return interruptedText();
    case DbError::Kind::Locked:
        if (driver->dbmsType() == QSqlDriver::PostgreSQL)
            return lockedOnServer();
        return sqliteLockText(guardOf(driver).get(), sqliteOf(driver));
    case DbError::Kind::Other:
        break;
    }
    return error.text();
}

DbError failure(const QSqlError &error, const QSqlDriver *driver, const QString &sql)
{
    const DbError::Kind kind = errorKind(error, driver);
    const QString text = errorText(error, driver);
    if (kind != DbError::Kind::Other || sql.isEmpty())
        return DbError(text, kind);
    return DbError(text + QStringLiteral("\n") + sql, kind);
}

DbError postgresFailure(const QString &sqlState, const QString &message, const QString &sql)
{
    switch (postgresKind(sqlState)) {
    case DbError::Kind::Locked:
        return DbError(lockedOnServer(), DbError::Kind::Locked);
    case DbError::Kind::Interrupted:
        return DbError(interruptedText(), DbError::Kind::Interrupted);
    case DbError::Kind::Other:
        break;
    }
    return DbError(sql.isEmpty() ? message : message + QStringLiteral("\n") + sql);
}

QByteArray postgresNumbered(const QString &sql, qsizetype *count)
{
    QString out;
    out.reserve(sql.size() + 16);
    qsizetype n = 0;
    QChar quote;
    for (const QChar ch : sql) {
        if (!quote.isNull()) {
            if (ch == quote)
                quote = QChar();
            out += ch;
        } else if (ch == QLatin1Char('\'') || ch == QLatin1Char('"')) {
            quote = ch;
            out += ch;
        } else if (ch == QLatin1Char('?')) {
            out += QLatin1Char('$') + QString::number(++n);
        } else {
            out += ch;
        }
    }
    *count = n;
    return out.toUtf8();
}

DbError sqliteFailure(sqlite3 *handle, int code, const QString &message, const QString &sql)
{
    std::shared_ptr<Guard> g;
    {
        QMutexLocker lock(&g_mutex);
        for (const std::shared_ptr<Guard> &candidate : std::as_const(g_guards))
            if (handle && candidate->native == handle)
                g = candidate;
    }
    switch (sqliteKind(g.get(), code)) {
    case DbError::Kind::Locked:
        return DbError(sqliteLockText(g.get(), handle), DbError::Kind::Locked);
    case DbError::Kind::Interrupted:
        return DbError(interruptedText(), DbError::Kind::Interrupted);
    case DbError::Kind::Other:
        break;
    }
    return DbError(sql.isEmpty() ? message : message + QStringLiteral("\n") + sql);
}

void run(QSqlQuery &q, const QString &sql, const QVariantList &values)
{
    // A connection that is not open (a server session that was ended, a connection closed) is not asked: the driver
    // would only print its warning above the user's message. Told in the driver's words.
    if (!q.driver() || !q.driver()->isOpen())
        throw DbError(QStringLiteral("Database not open\n") + sql);
    // Without values the statement runs unprepared: PostgreSQL cannot prepare DDL.
    if (values.isEmpty()) {
        if (!q.exec(sql))
            throw failure(q.lastError(), q.driver(), sql);
        return;
    }
    if (!q.prepare(sql))
        throw failure(q.lastError(), q.driver(), sql);
    runPrepared(q, sql, values);
}

void runPrepared(QSqlQuery &q, const QString &sql, const QVariantList &values)
{
    for (qsizetype i = 0; i < values.size(); ++i) {
        const QVariant &v = values[i];
        // A null QString would bind as NULL; the tables hold '' where the program compares with "".
        if (v.typeId() == QMetaType::QString && v.toString().isNull())
            q.bindValue(int(i), QVariant(QStringLiteral("")));
        else
            q.bindValue(int(i), v);
    }
    if (!q.exec())
        throw failure(q.lastError(), q.driver(), sql);
}

void rowsEnded(const QSqlQuery &q, const QString &sql)
{
    if (q.lastError().isValid())
        throw failure(q.lastError(), q.driver(), sql);
}

void exec(const QString &connectionName, const QString &sql, const QVariantList &values)
{
    QSqlQuery q(QSqlDatabase::database(connectionName, false));
    run(q, sql, values);
}

namespace {

// A wait in the caller's steps: `waiting` is told once the first step comes and again when the wait ends.
class Steps {
public:
    explicit Steps(const LockWait &wait) : m_wait(wait) { m_since.start(); }
    ~Steps()
    {
        if (m_started && m_wait.waiting)
            m_wait.waiting(false);
    }
    Steps(const Steps &) = delete;
    Steps &operator=(const Steps &) = delete;
    qint64 elapsed() const { return m_since.elapsed(); }
    void step()
    {
        if (!m_started) {
            m_started = true;
            if (m_wait.waiting)
                m_wait.waiting(true);
        }
        sqlite3_sleep(kStepMs);
        if (m_wait.between)
            m_wait.between();
    }
    static constexpr int kStepMs = 40;

private:
    const LockWait &m_wait;
    QElapsedTimer m_since;
    bool m_started = false;
};

// Whether another program holds a read lock on the SQLite file, asked of the file's POSIX locks without taking one:
// SQLite's readers lock the 510 bytes two past its lock byte at 1 GiB to read; this program's own locks are not
// reported, another workstation's come through the network file system's lock service. False when it cannot be
// told: the commit then waits as the library does.
bool otherProgramsRead(sqlite3 *handle)
{
    const char *file = sqlite3_db_filename(handle, "main");
    struct stat st = {};
    if (!file || !*file || ::stat(file, &st) != 0)
        return false;
    // One descriptor per file, never closed: closing any descriptor of a file ends every lock this program holds on
    // it, SQLite's included.
    static QMutex mutex;
    static std::map<std::pair<dev_t, ino_t>, int> descriptors;
    int fd = -1;
    {
        QMutexLocker lock(&mutex);
        const auto key = std::make_pair(st.st_dev, st.st_ino);
        const auto it = descriptors.find(key);
        if (it != descriptors.end()) {
            fd = it->second;
        } else {
            fd = ::open(file, O_RDONLY | O_CLOEXEC);
            if (fd < 0)
                return false;
            descriptors.emplace(key, fd);
        }
    }
    struct flock probe = {};
    probe.l_type = F_WRLCK;
    probe.l_whence = SEEK_SET;
    probe.l_start = 0x40000000 + 2;
    probe.l_len = 510;
    return ::fcntl(fd, F_GETLK, &probe) == 0 && probe.l_type != F_UNLCK;
}

} // namespace

Transaction::Transaction(const QString &connectionName, Lock lock)
    : Transaction(connectionName, lock == Lock::Write, lock == Lock::Snapshot)
{
}

Transaction::Transaction(const QString &connectionName, Lock lock, const LockWait &wait)
    : Transaction(connectionName, lock == Lock::Write, lock == Lock::Snapshot, &wait)
{
}

Transaction::Transaction(const QString &connectionName, bool write, bool snapshot, const LockWait *wait)
    : m_connection(connectionName)
{
    QSqlDatabase database = QSqlDatabase::database(connectionName, false);
    if (write && sqliteHandle(database)) {
        // Another writer is waited for in short tries, the caller's steps between them.
        const int timeout = wait ? lockTimeout(connectionName) : 0;
        std::optional<Steps> steps;
        if (wait)
            steps.emplace(*wait);
        for (;;) {
            std::optional<LockTimeout> brief;
            if (wait)
                brief.emplace(connectionName, int(std::clamp<qint64>(timeout - steps->elapsed(), 0, 50)));
            QSqlQuery q(database);
            if (q.exec(QStringLiteral("BEGIN IMMEDIATE")))
                break;
            const DbError e = failure(q.lastError(), database.driver(), QString());
            if (!wait || e.kind() != DbError::Kind::Locked || steps->elapsed() >= timeout)
                throw e;
            brief.reset();
            steps->step();
        }
    } else if (!database.transaction()) {
        throw failure(database.lastError(), database.driver(), QString());
    }
    if (snapshot && database.driverName() == QLatin1String("QPSQL")) {
        // Only allowed before the transaction's first statement.
        QSqlQuery q(database);
        if (!q.exec(QStringLiteral("SET TRANSACTION ISOLATION LEVEL REPEATABLE READ"))) {
            const DbError e = failure(q.lastError(), database.driver(), QString());
            if (database.isOpen())
                database.rollback();
            throw e;
        }
    }
    m_active = true;
}

Transaction::Transaction(const QString &connectionName, const QStringList &tables, Lock reads)
    : Transaction(connectionName, true, reads == Lock::Snapshot)
{
    QSqlDatabase database = QSqlDatabase::database(connectionName, false);
    if (sqliteHandle(database) || tables.isEmpty())
        return;
    for (const QString &t : tables)
        if (!tabledef::isSafeIdentifier(t))
            throw DbError(QStringLiteral("Ungültiger Name: „%1“").arg(t));
    // EXCLUSIVE: the one mode that no writer shares and every reader does. Waited for within lock_timeout. A
    // snapshot is taken by the first statement after the lock, not by the lock: a run that waited reads what the one
    // before it committed.
    QSqlQuery q(database);
    if (!q.exec(QStringLiteral("LOCK TABLE %1 IN EXCLUSIVE MODE").arg(tables.join(QStringLiteral(", ")))))
        throw failure(q.lastError(), database.driver(), QString());
}

Transaction::~Transaction()
{
    if (!m_active)
        return;
    // A session the server has ended (or a connection lost on the way) took its transaction with it; the driver,
    // asked to roll back, would only print its warning above the user's message.
    QSqlDatabase database = QSqlDatabase::database(m_connection, false);
    if (database.isOpen())
        database.rollback();
}

void Transaction::commit(const LockWait &wait)
{
    QSqlDatabase database = QSqlDatabase::database(m_connection, false);
    sqlite3 *handle = sqliteHandle(database);
    if (!handle) {
        commit();
        return;
    }
    const int timeout = lockTimeout(m_connection);
    Steps steps(wait);
    for (;;) {
        if (!otherProgramsRead(handle)) {
            // A reader that began a moment ago is waited for briefly: new ones wait for that moment, no longer.
            const LockTimeout brief(m_connection, int(std::clamp<qint64>(timeout - steps.elapsed(), 0, 250)));
            QSqlQuery q(database);
            if (q.exec(QStringLiteral("COMMIT"))) {
                m_active = false;
                return;
            }
            const DbError e = failure(q.lastError(), database.driver(), QString());
            if (e.kind() != DbError::Kind::Locked)
                throw e;
        }
        if (steps.elapsed() >= timeout)
            throw DbError(lockedByReaders(), DbError::Kind::Locked);
        steps.step();
    }
}

void Transaction::commit()
{
    QSqlDatabase database = QSqlDatabase::database(m_connection, false);
    if (sqliteHandle(database)) {
        // Run here, not by the driver, so that the error keeps SQLite's code (a lock held by another program).
        QSqlQuery q(database);
        if (!q.exec(QStringLiteral("COMMIT")))
            throw failure(q.lastError(), database.driver(), QString());
    } else if (!database.commit()) {
        throw failure(database.lastError(), database.driver(), QString());
    }
    m_active = false;
}

namespace {

// The lock file of a claim beside the SQLite file `database`, open on a descriptor flock can lock: every user of the
// database must be able to open it, or two users would both think the work theirs. flock needs no more than a
// descriptor to read, so a file another user made that this one may not write is opened to read; a new file gets
// the database's group and its rights to read and write, so that every user who may use the database may open it.
// -1 with errno when it can be neither opened nor made.
int claimFile(const char *database, const QByteArray &path)
{
    int fd = ::open(path.constData(), O_RDWR | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT) {
        struct stat db = {};
        const bool known = ::stat(database, &db) == 0;
        const mode_t mode = known ? ((db.st_mode & 0666) | 0444) : 0666;
        fd = ::open(path.constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (fd >= 0 && known) {
            // Best effort: a user outside the database's group keeps the file in his own, which the rights of the
            // others still let every user read.
            [[maybe_unused]] const int grouped = ::fchown(fd, uid_t(-1), db.st_gid);
            // The creation mask may have taken some of the rights.
            [[maybe_unused]] const int rights = ::fchmod(fd, mode);
        } else if (fd < 0 && errno == EEXIST) {
            fd = ::open(path.constData(), O_RDWR | O_CLOEXEC);
        }
    }
    if (fd < 0 && (errno == EACCES || errno == EPERM || errno == EROFS)) {
        // access() sets errno of its own when the file is not there (a folder the user may not write, where the
        // file could not be made): the refusal of the write is what counts then.
        const int refused = errno;
        if (::access(path.constData(), F_OK) == 0) {
            fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
            if (fd < 0 && errno == ENOENT) // gone meanwhile: what kept it from being written counts
                errno = refused;
        } else {
            errno = refused;
        }
    }
    return fd;
}

DbError claimFailure(const QByteArray &path, int osError, const char *what)
{
    const QString file = QString::fromLocal8Bit(path);
    if (osError == EACCES || osError == EPERM || osError == EROFS)
        return DbError(QStringLiteral("Die Sperrdatei „%1“ kann nicht %2 werden (keine Berechtigung). Solange kann "
                                      "die Arbeit nicht sicher begonnen werden; bitte lassen Sie die Rechte am Ordner "
                                      "der Datenbank prüfen.")
                           .arg(file, QString::fromUtf8(what)));
    return DbError(QStringLiteral("Die Sperrdatei „%1“ kann nicht %2 werden (Fehler %3 des Betriebssystems). Solange "
                                  "kann die Arbeit nicht sicher begonnen werden.")
                       .arg(file, QString::fromUtf8(what))
                       .arg(osError));
}

} // namespace

Claim::Claim(const QString &connectionName, const QString &work)
    : m_connection(connectionName), m_key(QStringLiteral("quendal:") + work)
{
    const QSqlDatabase database = QSqlDatabase::database(connectionName, false);
    if (sqlite3 *handle = sqliteHandle(database)) {
        const char *file = sqlite3_db_filename(handle, "main");
        if (!file || !*file) { // a database in memory is this program's alone
            m_granted = true;
            return;
        }
        const QByteArray path = QByteArray(file) + '-' + work.toUtf8();
        // A lock file that cannot be had grants nothing: another user's run may hold it.
        m_fd = claimFile(file, path);
        if (m_fd < 0)
            throw claimFailure(path, errno, "geöffnet");
        if (::flock(m_fd, LOCK_EX | LOCK_NB) == 0) {
            m_granted = true;
            return;
        }
        const int osError = errno;
        ::close(m_fd);
        m_fd = -1;
        if (osError != EWOULDBLOCK)
            throw claimFailure(path, osError, "gesperrt");
        return;
    }
    QSqlQuery q(database);
    run(q, QStringLiteral("SELECT pg_try_advisory_lock(hashtext(?))"), {m_key});
    m_granted = q.next() && q.value(0).toBool();
}

Claim::~Claim()
{
    if (m_fd >= 0) {
        ::close(m_fd);
    } else if (m_granted) {
        QSqlDatabase database = QSqlDatabase::database(m_connection, false);
        if (database.isOpen() && !sqliteHandle(database)) {
            QSqlQuery q(database);
            q.prepare(QStringLiteral("SELECT pg_advisory_unlock(hashtext(?))"));
            q.addBindValue(m_key);
            q.exec(); // a connection that has gone has ended the session's lock with it
        }
    }
}

} // namespace db
