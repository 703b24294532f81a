/*
 * Opens connections to the hospital system through Qt, either as an SQLite file or over ODBC, and
 * runs statements on them that a cancel button, the program's end or a time limit can stop.
 * Connection::open checks the schema, waits for a locked SQLite file, connects under a fresh name
 * and registers an Aufsicht for that name in a shared table. exec() looks the Aufsicht up there,
 * and its watcher thread cancels the running driver call when there is a reason to. The reason
 * recorded then decides which exception the caller gets, or whether the statement is run again.
 * Connection::close undoes these steps.
 */
#include "mastercheck/kis.h"

#include "platform/database.h"
#include "platform/paths.h"
#include "platform/settingsstore.h"
#include "platform/text.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlResult>
#include <QThread>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <sql.h>
#include <sqlext.h>
#include <sqlite3.h>
#include <thread>

namespace kis {
namespace {

// Guards the table below, which maps a connection name to its Aufsicht. open() inserts, close()
// removes, and a lookup hands out a shared pointer, so an Aufsicht outlives its entry while a
// statement still uses it.
QMutex g_aufsichtenMutex;
QHash<QString, std::shared_ptr<Aufsicht>> g_aufsichten;

// Decides how a connection string is written: Vendor drivers take values in braces, the other two
// take them bare.
enum class Family { Vendor, SQLite, PostgreSQL };

// Goes by a part of the driver's name in any case, so "SQLite3 ODBC Driver" gives SQLite. A name
// that matches neither, even an empty one, counts as Vendor.
Family familyOf(const QString &driver)
{
    if (driver.contains(QLatin1String("sqlite"), Qt::CaseInsensitive))
        return Family::SQLite;
    if (driver.contains(QLatin1String("postgres"), Qt::CaseInsensitive))
        return Family::PostgreSQL;
    return Family::Vendor;
}

// These drivers keep braces as part of the value: a value that would need them cannot be passed safely.
QString plain(const QString &value)
{
    // A bare semicolon would end the value, and what follows it would be read as a further key of
    // the connection string.
    if (value.contains(QLatin1Char(';')) || value.contains(QLatin1Char('{')) || value.contains(QLatin1Char('}')))
        throw DbError(QStringLiteral("Die Verbindungsdaten enthalten ein unzulässiges Zeichen („;“, „{“ oder „}“)."));
    return value;
}

// For SQLite the server field is the path of the file, and user and password are not used. For
// PostgreSQL it is taken apart: "kis1:5433/klinik" becomes Server=kis1;Port=5433;Database=klinik,
// and a missing port or database leaves its key out.
QString localString(Family family, const QString &driver, const Params &p, int zeitlimitMs)
{
    QString s = QStringLiteral("DRIVER=") + quote(driver) + QLatin1Char(';');
    // The SQLite driver stops no wait for a lock (neither the time limit nor a cancel reach it): its own wait is
    // the time limit.
    if (family == Family::SQLite)
        return s + QStringLiteral("Database=") + plain(p.server) + QStringLiteral(";Timeout=%1;").arg(zeitlimitMs);
    // host[:port]/database
    QString host = p.server, port, database;
    // The database is cut off before the port is looked for, so a colon in the database name is
    // not taken for the port's.
    const int slash = host.indexOf(QLatin1Char('/'));
    if (slash >= 0) {
        database = host.mid(slash + 1);
        host = host.left(slash);
    }
    const int colon = host.lastIndexOf(QLatin1Char(':'));
    if (colon >= 0) {
        port = host.mid(colon + 1);
        host = host.left(colon);
    }
    s += QStringLiteral("Server=") + plain(host) + QLatin1Char(';');
    if (!port.isEmpty())
        s += QStringLiteral("Port=") + plain(port) + QLatin1Char(';');
    if (!database.isEmpty())
        s += QStringLiteral("Database=") + plain(database) + QLatin1Char(';');
    // No communication log, whatever the driver's installation says: it would be written for every statement.
    return s + QStringLiteral("UID=") + plain(p.user) + QStringLiteral(";PWD=") + plain(p.password) +
           QStringLiteral(";CommLog=0;Debug=0;");
}

DbError belegt(int sekunden);

// The schema as a name of the file, as the hospital system's statements name their tables; throws DbError.
void attach(const QSqlDatabase &database, const QString &file, const QString &schema, int zeitlimit)
{
    // SQLite itself calls the opened file "main", and without a schema the tables are named
    // without a prefix, so neither case needs a second name.
    if (schema.isEmpty() || schema.compare(QLatin1String("main"), Qt::CaseInsensitive) == 0)
        return;
    // The schema goes into the statement bare, so it must have passed qualified() before, as
    // open() sees to. The file name is a literal with its apostrophes doubled: O'Neil.db becomes
    // 'O''Neil.db'.
    QSqlQuery q(database);
    if (!q.exec(QStringLiteral("ATTACH DATABASE '%1' AS %2")
                    .arg(QString(file).replace(QLatin1Char('\''), QStringLiteral("''")), schema))) {
        const QString text = q.lastError().text();
        if (text.contains(QLatin1String("database is locked")))
            throw belegt(zeitlimit);
        throw DbError(text);
    }
}

} // namespace

bool isKind(const QString &code)
{
    return code == MSACC || code == OrSOrT || code == MSODBC || code == OrSMST;
}

// A driver name that is missing or blank keeps the default of the struct. So does a time limit
// that is no positive number, since toInt() gives 0 for a text such as "abc".
Drivers Drivers::fromSettings(const QString &connectionName)
{
    Drivers d;
    const SettingsStore s(connectionName);
    if (const auto v = s.read(TreiberOracleKey); v && !v->trimmed().isEmpty())
        d.oracle = v->trimmed();
    if (const auto v = s.read(TreiberODBCKey); v && !v->trimmed().isEmpty())
        d.ibmi = v->trimmed();
    // A blank entry is taken over too, because msaccPath() reads an empty name as the file in the
    // program folder.
    if (const auto v = s.read(MsaccDateiKey))
        d.msaccFile = v->trimmed();
    if (const auto v = s.read(ZeitlimitKey); v && v->trimmed().toInt() > 0)
        d.zeitlimit = v->trimmed().toInt();
    return d;
}

QString Drivers::msaccPath() const
{
    if (!msaccFile.isEmpty())
        return msaccFile;
    return paths::inProgramFolder(QStringLiteral("datenbank/SAPdummy.db"));
}

// Within braces only the closing one has to be doubled: a}b;c becomes {a}}b;c}, and the semicolon
// stays part of the value.
QString quote(const QString &value)
{
    return QLatin1Char('{') + QString(value).replace(QLatin1Char('}'), QStringLiteral("}}")) + QLatin1Char('}');
}

namespace {

// The connection string with the SQLite driver's wait for a lock in milliseconds.
QString verbindungstext(const QString &kind, const Params &p, const Drivers &d, int wartenMs)
{
    // Both kinds share the one configured driver. If that is an SQLite or PostgreSQL driver, the
    // string is built in its syntax instead of the vendor's.
    if (kind == OrSOrT || kind == OrSMST) {
        const Family f = familyOf(d.oracle);
        if (f != Family::Vendor)
            return localString(f, d.oracle, p, wartenMs);
        return QStringLiteral("DRIVER=%1;DBQ=%2;UID=%3;PWD=%4;")
            .arg(quote(d.oracle), quote(p.server), quote(p.user), quote(p.password));
    }
    if (kind == MSODBC) {
        const Family f = familyOf(d.ibmi);
        if (f != Family::Vendor)
            return localString(f, d.ibmi, p, wartenMs);
        // The options of the IBM i connection as the site has always used them.
        return QStringLiteral("DRIVER=%1;SYSTEM=%2;UID=%3;PWD=%4;CMT=0;DBQ=%5;")
                   .arg(quote(d.ibmi), quote(p.server), quote(p.user), quote(p.password), quote(p.schema)) +
               QStringLiteral("NAM=0;DFT=5;DSP=1;TFT=0;TSP=0;DEC=0;XDYNAMIC=1;RECBLOCK=2;BLOCKSIZE=32;SCROLLABLE=0;"
                              "TRANSLATE=0;LAZYCLOSE=1;LIBVIEW=0;REMARKS=0;CONNTYPE=0;SORTTYPE=0;PREFETCH=0;"
                              "DFTPKGLIB=QGPL;LANGUAGEID=ENU;SORTWEIGHT=0;SSL=2;SIGNON=3;MAXFIELDLEN=32;"
                              "COMPRESSION=0;ALLOWUNSCHAR=0;SEARCHPATTERN=1;MGDSN=0;");
    }
    // MSACC ends up here as well: open() reaches its file through QSQLITE and needs no connection
    // string.
    return QString();
}

// A kind other than MSACC and MSODBC is judged by the Oracle driver, even an unknown one, so
// open() asks isKind() first.
Family familyOf(const QString &kind, const Drivers &drivers)
{
    if (kind == MSACC)
        return Family::SQLite;
    return familyOf(kind == MSODBC ? drivers.ibmi : drivers.oracle);
}

// The wait for a lock of the SQLite driver ends only by its time (neither "Abbrechen" nor the end of the program
// reach it), and it waits once more for every statement the driver and the ODBC layer run as they connect. So the
// file is waited for here first, where both reach the wait, until no other program holds it to write its commit.
enum class Datei { Lesbar, NichtZuOeffnen, Belegt };
// Tries a small read every 50 ms until it is no longer refused for a lock. The first try comes
// before the look at the deadline, so a free file is found even when no time is left. An error
// other than a lock also ends the wait as Lesbar, and the driver then meets it as it opens the
// file.
Datei warten(const QString &file, const QDeadlineTimer &frist, const std::atomic<bool> &programmende,
             const std::function<bool()> &gedrueckt, const std::function<bool()> &beenden)
{
    sqlite3 *h = nullptr;
    // A file that cannot be opened is the driver's to name.
    if (sqlite3_open_v2(QFile::encodeName(file).constData(), &h, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        // SQLite usually hands out a handle even when opening fails, and it has to be closed;
        // closing a null handle does nothing.
        sqlite3_close(h);
        return Datei::NichtZuOeffnen;
    }
    // Closes the handle on the exceptions below as well as on the returns.
    const std::unique_ptr<sqlite3, int (*)(sqlite3 *)> schliessen(h, sqlite3_close);
    for (;;) {
        // The mask reduces an extended result code to its primary one: SQLITE_BUSY_RECOVERY is
        // 261, and 261 & 0xff is 5, SQLITE_BUSY. This handle has no busy timeout, so the call
        // returns at once and the loop keeps control of the waiting.
        const int rc = sqlite3_exec(h, "SELECT COUNT(*) FROM sqlite_master", nullptr, nullptr, nullptr) & 0xff;
        if (rc != SQLITE_BUSY && rc != SQLITE_LOCKED)
            return Datei::Lesbar;
        // Looked at before the button, so that no question is asked while the program is ending.
        if (programmende)
            throw DbError(QStringLiteral("Die Verbindung zum Krankenhausinformationssystem wurde abgebrochen."),
                          DbError::Kind::Interrupted);
        // "Nein" goes on waiting, within the same time limit.
        if (gedrueckt && gedrueckt() && (!beenden || beenden()))
            throw Abgebrochen{};
        if (frist.hasExpired())
            return Datei::Belegt;
        QThread::msleep(50);
    }
}

// Kind::Locked matters here: oeffnenFehler() passes on the text of such an error and replaces that
// of Kind::Other with a general one.
DbError belegt(int sekunden)
{
    return DbError(
        QStringLiteral("Das Krankenhausinformationssystem ist belegt: ein anderes Programm schreibt gerade in "
                       "seine Datenbank, die sich nicht innerhalb von %1 Sekunden öffnen ließ. Bitte "
                       "versuchen Sie es später noch einmal.")
            .arg(sekunden),
        DbError::Kind::Locked);
}

} // namespace

// Grants the whole time limit as the lock wait, in milliseconds: 30 seconds give Timeout=30000 for
// an SQLite driver. The strings of the other drivers do not carry it.
QString connectionString(const QString &kind, const Params &p, const Drivers &d)
{
    return verbindungstext(kind, p, d, d.zeitlimit * 1000);
}

// Schema names are put into SQL text without quoting, so only these characters pass. A dot, a
// blank or a quote is refused, and so is an empty name, which qualified() handles beforehand.
bool isSafeSchema(const QString &schema)
{
    static const QRegularExpression re(QStringLiteral("^[A-Za-z0-9_$#]{1,128}$"));
    return re.match(schema).hasMatch();
}

// An interrupted opening gives an empty text instead of a message.
QString oeffnenFehler(const DbError &error)
{
    switch (error.kind()) {
    case DbError::Kind::Locked:
        return error.text();
    case DbError::Kind::Other:
        return QStringLiteral("Es konnte keine Verbindung hergestellt werden! Überprüfen Sie bitte Ihre Einstellungen");
    case DbError::Kind::Interrupted:
        break;
    }
    return QString();
}

// "KIS" and "FALL" give "KIS.FALL"; a blank schema gives "FALL" alone. open() calls this with an
// empty name merely for the exception.
QString qualified(const QString &schema, const QString &name)
{
    const QString s = schema.trimmed();
    if (s.isEmpty())
        return name;
    if (!isSafeSchema(s))
        throw DbError(QStringLiteral("Das Datenbank-Schema „%1“ ist ungültig.").arg(schema));
    return s + QLatin1Char('.') + name;
}

Connection::~Connection()
{
    close();
}

// The old connection is closed first, so it is gone even if the new one fails. Until the database
// is open m_name stays empty, and a failure up to then leaves close() nothing to undo.
void Connection::open(const QString &kind, const Params &params, const Drivers &drivers, bool writable)
{
    close();
    const QString schema = params.schema.trimmed();
    // An unsafe schema is refused before anything is opened.
    qualified(params.schema, QString());
    // Qt replaces a connection when its name is added again, so each opening takes a new number.
    // The counter is atomic so that openings on different threads do not share one.
    static std::atomic<int> next{0};
    const QString name = QStringLiteral("ado_KTR#%1").arg(++next);
    QSqlDatabase database;
    // Opened for writing, SQLite would create a missing file as an empty database.
    if (kind == MSACC && writable && !QFileInfo::exists(drivers.msaccPath()))
        throw DbError(QStringLiteral("Die Datenbank „%1“ ist nicht vorhanden.").arg(drivers.msaccPath()));
    const int zeitlimit = std::max(1, drivers.zeitlimit);
    // True for MSACC and also for an ODBC kind whose configured driver is an SQLite one; both work
    // on a local file and can meet its lock.
    const bool sqlite = isKind(kind) && familyOf(kind, drivers) == Family::SQLite;
    const QString file = kind == MSACC ? drivers.msaccPath() : params.server;
    // The driver's wait as it connects: what is left of the time limit, should another program take the file
    // again meanwhile.
    int wartenMs = zeitlimit * 1000;
    if (sqlite) {
        const QDeadlineTimer frist(qint64(zeitlimit) * 1000);
        std::atomic<bool> programmende{false};
        // Declared after the flag it sets, so it is destroyed before the flag, and its callback
        // has no dangling reference.
        const db::InterruptHook hook([&programmende] { programmende = true; });
        if (warten(file, frist, programmende, m_gedrueckt, m_beenden) == Datei::Belegt)
            throw belegt(zeitlimit);
        // With a limit of 30 seconds and 12 spent waiting, 18000 ms are left for the driver. The
        // lower bound of 100 ms still gives it a short wait when the time is nearly used up.
        wartenMs = int(std::max<qint64>(100, frist.remainingTime()));
    }
    if (kind == MSACC) {
        database = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        database.setDatabaseName(drivers.msaccPath());
        // The test copy is read, never created.
        database.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(wartenMs) +
                                   (writable ? QString() : QStringLiteral(";QSQLITE_OPEN_READONLY")));
    } else if (isKind(kind)) {
        database = QSqlDatabase::addDatabase(QStringLiteral("QODBC"), name);
        database.setDatabaseName(verbindungstext(kind, params, drivers, wartenMs));
        // Logging in has its own limit of 15 seconds, independent of the configured one for
        // statements.
        database.setConnectOptions(QStringLiteral("SQL_ATTR_LOGIN_TIMEOUT=15"));
    } else {
        throw DbError(QStringLiteral("Unbekannte Verbindungsart „%1“.").arg(kind));
    }
    if (!database.open()) {
        const QString text = database.lastError().text();
        // The error text is read before this point because the object is given up here.
        // removeDatabase() requires that no QSqlDatabase still refers to the connection.
        database = QSqlDatabase();
        QSqlDatabase::removeDatabase(name);
        if (sqlite && text.contains(QLatin1String("database is locked")))
            throw belegt(zeitlimit);
        throw DbError(text.isEmpty() ? QStringLiteral("Die Verbindung wurde abgelehnt.") : text);
    }
    // From here on close() can undo everything, which the catch block below relies on.
    m_name = name;
    // Starts the watcher thread. Callbacks set before the opening are handed over next, and once
    // registered the Aufsicht can be found by exec().
    m_aufsicht = std::make_shared<Aufsicht>(drivers.zeitlimit);
    abbrechenWeitergeben();
    {
        QMutexLocker lock(&g_aufsichtenMutex);
        g_aufsichten.insert(m_name, m_aufsicht);
    }
    try {
        if (sqlite) {
            attach(database, file, schema, zeitlimit);
            // A statement waits for a lock held elsewhere the whole time limit, as every other statement on the
            // hospital system does.
            QSqlQuery q(database);
            // Replaces the shortened wait used for connecting: the 18000 ms of the example go back
            // to 30000.
            if (!q.exec(QStringLiteral("PRAGMA busy_timeout = %1").arg(zeitlimit * 1000)))
                throw DbError(q.lastError().text());
        }
    } catch (...) {
        // Our own reference has to go before close() removes the connection. The queries of the
        // try block are already destroyed by then.
        database = QSqlDatabase();
        close();
        throw;
    }
    m_schema = schema;
}

// Does nothing without an open connection, so it may be called repeatedly. The Aufsicht goes
// before the database; dropping it joins the watcher thread, unless an exec() still running holds
// a share.
void Connection::close()
{
    if (m_name.isEmpty())
        return;
    {
        QMutexLocker lock(&g_aufsichtenMutex);
        g_aufsichten.remove(m_name);
    }
    m_aufsicht.reset();
    {
        // The block ends the life of this copy before removeDatabase(). The false keeps Qt from
        // opening the connection anew just to close it.
        QSqlDatabase database = QSqlDatabase::database(m_name, false);
        database.close();
    }
    QSqlDatabase::removeDatabase(m_name);
    m_name.clear();
}

QString Connection::table(const QString &name) const
{
    return qualified(m_schema, name);
}

// Shared by the thread that runs a statement, the watcher thread and the program end hook. The
// mutex guards the callbacks, the stop flag and the data of the current call.
struct Aufsicht::State {
    std::mutex mutex;
    std::condition_variable changed;
    bool stop = false;
    // gedrueckt is called on the watcher thread with the mutex held, so it must be quick and must
    // not call setAbbrechen(), which would lock the same mutex again. beenden is called without
    // the mutex and may take its time.
    std::function<bool()> gedrueckt, beenden;
    // The call that runs now: its handle, since when, and why it was stopped.
    void *odbc = nullptr;
    void *sqlite = nullptr;
    bool running = false;
    QElapsedTimer since;
    Grund grund = Grund::Keiner;
    std::optional<db::InterruptHook> hook;
    std::thread thread;

    // The caller holds the mutex. The first reason stays, and later ones are ignored until the
    // next call starts. As Lauf clears the handles under the same mutex, a cancel cannot reach a
    // call that has already signed off.
    void stopLocked(Grund why)
    {
        if (!running || grund != Grund::Keiner)
            return;
        grund = why;
        if (odbc)
            SQLCancel(static_cast<SQLHSTMT>(odbc));
        if (sqlite)
            sqlite3_interrupt(static_cast<sqlite3 *>(sqlite));
    }
};

// May be called before open(), which passes the callbacks on, or while a connection is open, where
// they take effect at once.
void Connection::setAbbrechen(std::function<bool()> gedrueckt, std::function<bool()> beenden)
{
    m_gedrueckt = std::move(gedrueckt);
    m_beenden = std::move(beenden);
    abbrechenWeitergeben();
}

void Connection::abbrechenWeitergeben()
{
    if (!m_aufsicht)
        return;
    std::lock_guard<std::mutex> lock(m_aufsicht->m_state->mutex);
    m_aufsicht->m_state->gedrueckt = m_gedrueckt;
    m_aufsicht->m_state->beenden = m_beenden;
}

// The thread starts last, when the limit, the state and the hook it works beside are in place.
// Hook and thread hold plain pointers, so the destructor has to end both before the state goes.
Aufsicht::Aufsicht(int zeitlimitSekunden) : m_zeitlimit(std::max(1, zeitlimitSekunden)), m_state(new State)
{
    State *st = m_state.get();
    st->hook.emplace([st] {
        std::lock_guard<std::mutex> lock(st->mutex);
        st->stopLocked(Grund::Programmende);
    });
    st->thread = std::thread([this] { watch(); });
}

Aufsicht::~Aufsicht()
{
    {
        std::lock_guard<std::mutex> lock(m_state->mutex);
        m_state->stop = true;
    }
    m_state->changed.notify_all();
    m_state->thread.join();
    // Removed without holding the mutex, because the hook's callback locks it.
    m_state->hook.reset();
}

// Gives a null pointer for a name that is not registered, which exec() and Lauf both accept.
std::shared_ptr<Aufsicht> Aufsicht::von(const QString &connectionName)
{
    QMutexLocker lock(&g_aufsichtenMutex);
    return g_aufsichten.value(connectionName);
}

// Wakes about every 100 ms. The mutex is free while it waits, so calls can sign on and off; an
// early wake-up just means one more check.
void Aufsicht::watch()
{
    State &st = *m_state;
    std::unique_lock<std::mutex> lock(st.mutex);
    while (!st.stop) {
        st.changed.wait_for(lock, std::chrono::milliseconds(100));
        if (!st.running || st.grund != Grund::Keiner)
            continue;
        // The button takes precedence over the time limit. The limit allows two seconds of grace:
        // with 30 seconds, a call is stopped at the first check after 32000 ms.
        if (st.gedrueckt && st.gedrueckt())
            st.stopLocked(Grund::Abbrechen);
        // A driver that keeps the time limit has given up by now; one that does not is stopped here.
        else if (st.since.elapsed() > qint64(m_zeitlimit) * 1000 + 2000)
            st.stopLocked(Grund::Zeitlimit);
    }
}

// Marks one driver call as running for as long as the object lives. Clearing the reason and
// restarting the clock gives a repeated statement its full time again. Without an Aufsicht it does
// nothing.
Aufsicht::Lauf::Lauf(Aufsicht *aufsicht, void *odbcStatement, void *sqlite) : m_aufsicht(aufsicht)
{
    if (!m_aufsicht)
        return;
    State &st = *m_aufsicht->m_state;
    std::lock_guard<std::mutex> lock(st.mutex);
    st.odbc = odbcStatement;
    st.sqlite = sqlite;
    st.running = true;
    st.grund = Grund::Keiner;
    st.since.start();
}

Aufsicht::Lauf::~Lauf()
{
    if (!m_aufsicht)
        return;
    State &st = *m_aufsicht->m_state;
    std::lock_guard<std::mutex> lock(st.mutex);
    st.running = false;
    st.odbc = st.sqlite = nullptr;
}

Aufsicht::Grund Aufsicht::Lauf::grund() const
{
    if (!m_aufsicht)
        return Grund::Keiner;
    State &st = *m_aufsicht->m_state;
    std::lock_guard<std::mutex> lock(st.mutex);
    return st.grund;
}

// Does not return: each path throws. A press of the button becomes Angehalten, which exec()
// catches to ask the user, while the other errors go on to its caller.
void Aufsicht::fehler(Grund grund, const QString &sqlState, const QString &text, const QString &sql) const
{
    switch (grund) {
    case Grund::Abbrechen:
        throw Angehalten{};
    case Grund::Programmende:
        throw DbError(QStringLiteral("Die Abfrage im Krankenhausinformationssystem wurde abgebrochen."),
                      DbError::Kind::Interrupted);
    case Grund::Zeitlimit:
    case Grund::Keiner:
        break;
    }
    // HYT00 and HYT01 are ODBC's timeout states, and 57014 reports a cancelled statement. A cancel
    // by button or program end has left through the switch above, so 57014 is treated as a timeout
    // here.
    const bool zeit = grund == Grund::Zeitlimit || sqlState == QLatin1String("HYT00") ||
                      sqlState == QLatin1String("HYT01") || sqlState == QLatin1String("57014") ||
                      text.contains(QLatin1String("database is locked"));
    if (zeit)
        throw DbError(QStringLiteral("Das Krankenhausinformationssystem hat nicht innerhalb von %1 Sekunden "
                                     "geantwortet (vermutlich bearbeitet dort ein anderes Programm dieselbe "
                                     "Tabelle). Bitte versuchen Sie es später noch einmal.")
                          .arg(m_zeitlimit),
                      DbError::Kind::Locked);
    throw DbError(text + QStringLiteral("\n") + sql);
}

// The callback is copied under the mutex and called after its release, since an open question
// would otherwise hold up the watcher and the hook. Without a callback the answer is yes.
bool Aufsicht::beenden() const
{
    std::function<bool()> frage;
    {
        std::lock_guard<std::mutex> lock(m_state->mutex);
        frage = m_state->beenden;
    }
    return !frage || frage();
}

QString sqlState(void *statement)
{
    SQLWCHAR state[6] = {};
    SQLWCHAR text[8];
    SQLINTEGER native = 0;
    SQLSMALLINT length = 0;
    // Only the state is wanted. A message too long for the small buffer is cut off with
    // SQL_SUCCESS_WITH_INFO, which SQL_SUCCEEDED accepts too.
    if (!SQL_SUCCEEDED(SQLGetDiagRecW(SQL_HANDLE_STMT, static_cast<SQLHSTMT>(statement), 1, state, &native, text,
                                      SQLSMALLINT(std::size(text)), &length)))
        return QString();
    return QString::fromUtf16(reinterpret_cast<const char16_t *>(state), 5);
}

// The query must already be prepared on the named connection; sql serves only as text for errors.
// The loop ends by success or an exception, and it runs the statement again from the start when
// the user declines to stop.
void exec(QSqlQuery &q, const QString &connectionName, const QString &sql)
{
    const std::shared_ptr<Aufsicht> aufsicht = Aufsicht::von(connectionName);
    for (;;) {
        void *odbc = nullptr;
        void *lite = nullptr;
        const bool isOdbc = QSqlDatabase::database(connectionName, false).driverName() == QLatin1String("QODBC");
        if (isOdbc) {
            // The variant contains the statement handle itself, so data() points to the handle and
            // has to be dereferenced once.
            const QVariant handle = q.result() ? q.result()->handle() : QVariant();
            if (handle.isValid())
                odbc = *static_cast<void *const *>(handle.data());
            // Asks the driver to keep the limit, in seconds. The result is ignored because the
            // watcher stops a driver that does not keep it.
            if (odbc && aufsicht)
                SQLSetStmtAttr(static_cast<SQLHSTMT>(odbc), SQL_ATTR_QUERY_TIMEOUT,
                               reinterpret_cast<SQLPOINTER>(SQLULEN(aufsicht->zeitlimit())), 0);
        } else {
            // This handle belongs to the connection, so an interrupt reaches whatever statements
            // are running on it.
            lite = db::sqliteHandle(QSqlDatabase::database(connectionName, false));
        }
        Aufsicht::Grund grund = Aufsicht::Grund::Keiner;
        bool ok = false;
        {
            // The block ends the run before the user is asked, so time spent on the question does
            // not count against the limit. A statement that finishes despite a late cancel still
            // counts as done.
            Aufsicht::Lauf lauf(aufsicht.get(), odbc, lite);
            ok = q.exec();
            grund = lauf.grund();
        }
        if (ok)
            return;
        if (!aufsicht)
            throw DbError(q.lastError().text() + QStringLiteral("\n") + sql);
        try {
            aufsicht->fehler(grund, odbc ? sqlState(odbc) : QString(), q.lastError().text(), sql);
        } catch (const Aufsicht::Angehalten &) {
            if (aufsicht->beenden())
                throw Abgebrochen{};
        }
    }
}

QVariant numberOrText(const QString &value)
{
    // A 64-bit number holds any 18 digits, but not every 19-digit one, as its maximum is
    // 9223372036854775807. Longer values stay text, trimmed like the rest; a sign counts towards
    // the 18.
    const QString t = value.trimmed();
    if (text::isinteger(t) && t.size() <= 18)
        return QVariant(t.toLongLong());
    return QVariant(t);
}

} // namespace kis
