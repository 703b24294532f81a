#pragma once
// The audit database: one connection of its own (ADOSQLServerConnection), an SQLite file beside the main database
// by default or a PostgreSQL server named in the settings. The connection is opened by the first handler that
// needs it; a database without the audit tables gets them then, with the reference lists of admission and
// discharge reasons.
#include "app/maindata.h"
#include "platform/paths.h"
#include "platform/tabledef.h"

#include <QDateTime>
#include <QString>
#include <QVariant>

class QTextStream;

#include <functional>

namespace audit {

// Settings keys of the connection in v5_einstellungen. "CAT:Server" empty: the SQLite file audit.db beside the
// main database; "postgresql://host:port/database": a server; anything else: an SQLite file by the path rule of the
// main database. The login is "CAT:User" and "CAT:Pass", the password kept enciphered with the settings cipher.
inline const QString KeyServer = QStringLiteral("CAT:Server");
inline const QString KeyUser = QStringLiteral("CAT:User");
inline const QString KeyPass = QStringLiteral("CAT:Pass");

struct AuditSettings {
    QString server;
    QString user;
    QString password; // plain

    // Reads the keys from the settings table of the main database; missing keys read as empty.
    static AuditSettings read(const QString &mainConnection);
    // Writes the three keys, the password enciphered.
    void write(const QString &mainConnection) const;
};

// Points the audit database at an address given as [Pfade] Datenbank of quendal.ini names the main database:
// "postgresql://user:password@host:port/database" (characters of the login other than letters and digits
// percent-encoded; an IPv6 host in brackets), a file path, or "" for the default file beside the main database. A
// server or file is connected to first, with the login (`passwort` when the address has none); only then are
// "CAT:Server" (the address without its login, as it reads back), "CAT:User" and "CAT:Pass" (enciphered) written to
// the settings of the main database. Throws DbError and writes nothing when the address is refused, cannot be
// stored so that it reads back, or the database cannot be reached. Returns the address as stored.
QString serverEinstellen(const QString &adresse, const QString &mainConnection, const QString &programFolder,
                         const QString &passwort = QString());
// "quendal --audit-server <address>": serverEinstellen() on the existing main database of quendal.ini (none is
// created), without windows; a server's password, when the address has none, is read from `eingabe` (standard
// input, without echo on a terminal, when null). Says on standard error what was stored where, or why not. The exit
// code: 0 stored, 1 the address refused or the audit database not reachable, 2 no address given, 4 the main
// database cannot be opened or is not one of quendal's.
int serverAusKommandozeile(const QStringList &arguments, QTextStream *eingabe = nullptr);

// Where the audit database is, for the settings and the main database's location.
DatabaseLocation location(const AuditSettings &settings, const DatabaseLocation &mainLocation,
                          const QString &programFolder);

// Prepares a new connection to the audit database (also one of a worker thread): on PostgreSQL the session takes
// the workstation's time zone, so date-times bound and read back keep their wall-clock time.
void verbindungEinrichten(const QString &connection);

// The connection, opened once on first use. Every handler calls ensureOpen() inside its error guard.
class AuditDatabase {
public:
    using Locator = std::function<DatabaseLocation()>;
    explicit AuditDatabase(Locator locate, const QString &connectionName = conn::Audit);
    ~AuditDatabase();
    AuditDatabase(const AuditDatabase &) = delete;
    AuditDatabase &operator=(const AuditDatabase &) = delete;

    const QString &connection() const { return m_connection; }
    // Opens the connection and creates what is missing of the schema; throws DbError. Cheap once open.
    void ensureOpen();
    // ensureOpen() for a handler: a failure is shown as "<was>" and the database's text; false then.
    bool openOrReport(const QString &was);
    bool isOpen() const { return m_open; }
    void close();

private:
    Locator m_locate;
    QString m_connection;
    bool m_open = false;
};

namespace schema {

// Every table of the audit database.
QList<TableSpec> tables();
// Creates the missing tables (with their indexes and, for the two reason tables, their reference rows).
// Returns the names of the tables created.
QStringList ensure(const QString &connection);
// The reference lists: code and text.
QList<QPair<QString, QString>> aufnahmeanlaesse();
QList<QPair<QString, QString>> entlassungsgruende();

} // namespace schema

// Date-times are always bound as QDateTime, never as text: SQLite then holds one ISO form that compares in order,
// PostgreSQL a timestamp.
// The empty date of the audit database, 01.01.1900 00:00:00.
QDateTime leeresDatum();
bool istLeeresDatum(const QDateTime &t);
// A date and time of the hospital's data: the workstation's local time, or, for a time its zone skips (the hour
// of the spring change to summer time), the same date and time in UTC. Such a value is neither lost nor moved: its
// date(), time() and text are what the hospital wrote.
QDateTime wandzeit(QDate d, QTime t);
// A date-time to bind where the database is to keep it as written, whatever zone workstation and server run in:
// its ISO text yyyy-MM-ddThh:mm:ss.zzz, which SQLite keeps as the driver writes a date-time and PostgreSQL reads
// as the timestamp it names. NULL for an invalid date-time.
QVariant wandzeitWert(const QDateTime &t);
// A stored date-time, whatever the engine returned (a date-time or ISO text); invalid for NULL.
QDateTime datum(const QVariant &v);
// The columns of an audit table for a SELECT, its date-times read back as written (datum() reads them).
QString spaltenListe(const QString &connection, const QString &table);
// "dd.MM.yyyy", followed by " hh:mm:ss" unless the time is midnight; "" for an invalid date.
QString datumText(const QDateTime &t);
// The hospital's text of a date back to a date-time; a text without time is midnight. Invalid when unreadable.
QDateTime datumAusText(const QString &text);

} // namespace audit
