/*
 * Turns the error texts of SQLite and PostgreSQL into German sentences by searching them for known
 * fragments. A failed open goes through verbindung. A failed statement goes through satz, which
 * tries a lost connection first, then a failure of the database itself, then mistakes in the
 * statement or its values. ausfall runs the first two of these steps, so both share one idea of an
 * outage. The first matching test decides, so the order of the tests is part of the logic.
 */
#include "platform/dbtext.h"

#include "platform/database.h"

#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <QStringList>

namespace dbtext {
namespace {

// The fragments are read as Latin-1 and compared without regard to case, so they are best kept to
// plain ASCII.
bool hasAny(const QString &text, std::initializer_list<const char *> parts)
{
    for (const char *p : parts)
        if (text.contains(QLatin1String(p), Qt::CaseInsensitive))
            return true;
    return false;
}

// The program's own texts are German; the engines' are not.
bool german(const QString &text)
{
    // An umlaut counts anywhere, but the listed words count only at the very start of the text,
    // since "^" without the multiline option does not match after a line break. The closing \b
    // asks for a whole word: "Die Datei" matches, "Diesel" does not.
    static const QRegularExpression re(QStringLiteral("[äöüÄÖÜß]|^(Die|Der|Das|Es|Ein|Eine|Kein|Keine|Bitte|Zeile|Im|"
                                                      "In|Tabelle|Spalte|Ungültig\\w*|Unbekannt\\w*)\\b"));
    return re.match(text).hasMatch();
}

// The lines before the statement that a failed statement's text ends with.
QString withoutStatement(const QString &text)
{
    // The keyword must be the first word of its line; one inside a sentence does not cut the text.
    static const QRegularExpression statement(
        QStringLiteral("^\\s*(SELECT|INSERT|UPDATE|DELETE|CREATE|DROP|ALTER|BEGIN|COMMIT|ROLLBACK|SAVEPOINT|RELEASE|"
                       "PRAGMA|ANALYZE|WITH|LOCK|SET|COPY|VACUUM|REINDEX)\\b"),
        QRegularExpression::CaseInsensitiveOption);
    QStringList kept;
    // Stopping at the first statement line also drops its continuation lines, which need not begin
    // with a keyword: of "Unbekannter Spaltentyp", "SELECT a", "FROM b" on three lines only the
    // first stays. A text that begins with the statement leaves an empty string.
    for (const QString &line : text.split(QLatin1Char('\n'))) {
        if (statement.match(line).hasMatch())
            break;
        kept << line;
    }
    return kept.join(QLatin1Char('\n')).trimmed();
}

} // namespace

QString verbindung(const DatabaseLocation &location, const QSqlError &error)
{
    const QString engine = error.text();
    // Both outcomes in this branch return, so everything below deals with a server only.
    if (location.kind == DatabaseLocation::SQLite) {
        // These words mean that the file's content was rejected; any other failure is put down to
        // reaching the file.
        if (hasAny(engine, {"not a database", "malformed", "encrypted"}))
            return db::kNoConnection + QStringLiteral("die Datei „%1“ ist keine lesbare Datenbank.").arg(location.file);
        return db::kNoConnection +
               QStringLiteral("die Datei „%1“ kann nicht geöffnet werden (fehlen Rechte oder ist das Laufwerk nicht "
                              "verbunden?).")
                   .arg(location.file);
    }
    const QString server = QStringLiteral("%1 (Port %2)").arg(location.host).arg(location.port);
    // "does not exist" alone would not tell a missing role from a missing database, so the quoted
    // object's kind must match too: role "anna" does not exist ends here, database "lager" does
    // not exist goes on to the next test.
    if (hasAny(engine, {"password authentication failed", "no password supplied", "authentication failed",
                        "password is required"}) ||
        (engine.contains(QLatin1String("role \"")) && engine.contains(QLatin1String("does not exist"))))
        return db::kNoConnection + QStringLiteral("der Datenbankserver %1 hat die Anmeldung als „%2“ abgelehnt "
                                                  "(Benutzer oder Passwort falsch).")
                                       .arg(server, location.user);
    // Both fragments are needed here as well: the pg_hba.conf refusal below also names the
    // database in quotes, but lacks "does not exist". The two-argument arg fills both markers in
    // one pass, so a "%2" within the database's name stays as it is.
    if (engine.contains(QLatin1String("database \"")) && engine.contains(QLatin1String("does not exist")))
        return db::kNoConnection + QStringLiteral("die Datenbank „%1“ gibt es auf dem Datenbankserver %2 nicht.")
                                       .arg(location.database, server);
    if (hasAny(engine, {"pg_hba.conf"}))
        return db::kNoConnection +
               QStringLiteral("der Datenbankserver %1 lässt die Anmeldung von diesem Arbeitsplatz aus nicht zu.")
                   .arg(server);
    if (hasAny(engine, {"too many clients", "remaining connection slots"}))
        return db::kNoConnection +
               QStringLiteral("der Datenbankserver %1 nimmt keine weiteren Verbindungen an.").arg(server);
    // The server answers but takes no sessions yet or any more, a state that can pass by itself;
    // hence the request to try again.
    if (hasAny(engine,
               {"the database system is starting up", "the database system is shutting down", "in recovery mode"}))
        return db::kNoConnection +
               QStringLiteral("der Datenbankserver %1 startet gerade oder wird beendet. Bitte versuchen Sie es in "
                              "einigen Minuten noch einmal.")
                   .arg(server);
    if (hasAny(engine, {"could not translate host name", "Name or service not known", "nodename nor servname"}))
        return db::kNoConnection + QStringLiteral("den Datenbankserver %1 gibt es im Netzwerk nicht.").arg(server);
    // Whatever was not recognised above ends here, a refused connection or a timeout included.
    return db::kNoConnection +
           QStringLiteral("der Datenbankserver %1 ist nicht erreichbar. Bitte prüfen Sie, ob er läuft und ob das "
                          "Netzwerk verbunden ist.")
               .arg(server);
}

// Looks for two independent signs, the state of the driver and the words of the error; either is
// enough. The "false" in the lookup keeps Qt from reopening a closed connection, which would hide
// the very loss being asked about.
QString verbindungVerloren(const QString &dbErrorText, const QString &connectionName)
{
    // A server connection whose socket is closed is no longer open to its driver.
    const QSqlDatabase database =
        connectionName.isEmpty() ? QSqlDatabase() : QSqlDatabase::database(connectionName, false);
    // isValid comes first because an empty or unknown name gives a database object without a
    // usable driver. With such a name only the text decides.
    const bool closed =
        database.isValid() && database.driver()->dbmsType() == QSqlDriver::PostgreSQL && !database.isOpen();
    // A FATAL or PANIC error always ends the session (57P01 "terminating connection" among them); the server writes
    // the severity so in every language. The rest are libpq's words for a failed connection (class 08).
    static const QRegularExpression severity(QStringLiteral("(^|\\n)\\s*(FATAL|PANIC):"));
    // The severity must be in capitals at the start of a line, so the same word in the middle of a
    // message is no match.
    if (closed || severity.match(dbErrorText).hasMatch() ||
        hasAny(dbErrorText,
               {"server closed the connection", "no connection to the server", "terminating connection",
                "could not send data to server", "could not receive data from server", "connection to server",
                "SSL connection has been closed", "SSL SYSCALL error", "lost synchronization with server",
                "connection not open", "Connection reset by peer", "Broken pipe"}))
        return QStringLiteral("Die Verbindung zum Datenbankserver ist abgebrochen: der Server hat die Sitzung beendet "
                              "oder ist nicht mehr erreichbar.");
    return {};
}

namespace {

// The sentence for a failure of the database itself rather than of what a statement asked: its connection, its
// disk, its file, the rights of the login, a lock or a cancel. Empty for any other failure.
QString ausfallSatz(const QString &t)
{
    // Callers take an empty result to mean that the statement, not the database, was at fault, so
    // a fragment added to this function also changes what ausfall reports.
    if (hasAny(t, {"Unable to connect", "unable to open database file", "disk I/O error", "no such file",
                   "Driver not loaded", "Database not open"}))
        return QStringLiteral(
            "Die Verbindung zur Datenbank ist unterbrochen: die Datenbank ist nicht mehr erreichbar.");
    if (hasAny(t, {"database or disk is full", "No space left on device", "could not extend file", "disk full"}))
        return QStringLiteral("Auf dem Datenträger der Datenbank ist kein Platz mehr frei.");
    // SQLite says so as well of a file that was moved or deleted while open.
    if (hasAny(t, {"readonly database"}))
        return QStringLiteral("Die Datenbankdatei kann nicht beschrieben werden: sie ist schreibgeschützt, verschoben "
                              "oder nicht mehr erreichbar.");
    // The hyphen matters: SQLite's "attempt to write a readonly database" was taken by the test
    // before, while PostgreSQL's "cannot execute INSERT in a read-only transaction" arrives here.
    if (hasAny(t, {"read-only", "permission denied", "must be owner", "insufficient privilege"}))
        return QStringLiteral("Die Datenbank darf mit dieser Anmeldung nicht geändert werden (fehlende Rechte).");
    if (hasAny(t, {"malformed", "not a database", "corrupt"}))
        return QStringLiteral("Die Datenbankdatei ist beschädigt.");
    // Must stay ahead of the next test: "canceling statement due to lock timeout" contains
    // fragments of both and is to be reported as a lock, whereas "canceling statement due to
    // statement timeout" passes on.
    if (hasAny(t, {"lock timeout", "deadlock", "database is locked", "database table is locked"}))
        return QStringLiteral("Die Datenbank ist gesperrt: ein anderer Arbeitsplatz arbeitet gerade mit ihr. Bitte "
                              "versuchen Sie es später noch einmal.");
    if (hasAny(t, {"canceling statement", "statement timeout", "interrupted"}))
        return QStringLiteral("Die Datenbank hat den Vorgang abgebrochen, weil er zu lange dauerte.");
    return {};
}

} // namespace

bool ausfall(const QString &dbErrorText, const QString &connectionName)
{
    // "UNIQUE constraint failed: t.a" matches neither function and gives false, so work may go on
    // with its next piece.
    return !verbindungVerloren(dbErrorText, connectionName).isEmpty() || !ausfallSatz(dbErrorText).isEmpty();
}

QString satz(const QString &dbErrorText)
{
    const QString t = dbErrorText;
    // No connection name is passed, so a loss is recognised here by its words alone.
    if (const QString verloren = verbindungVerloren(t); !verloren.isEmpty())
        return verloren;
    if (const QString s = ausfallSatz(t); !s.isEmpty())
        return s;
    if (hasAny(t, {"duplicate column", "specified more than once"}))
        return QStringLiteral("Eine Spalte ist doppelt angegeben.");
    if (hasAny(t, {"already exists"}))
        return QStringLiteral("Eine Tabelle oder ein Index dieses Namens ist schon vorhanden.");
    // Covers both engines' wording: SQLite's "NOT NULL constraint failed: t.a" and PostgreSQL's
    // "null value in column ... violates not-null constraint" give the same sentence.
    if (hasAny(t, {"UNIQUE constraint", "duplicate key", "NOT NULL constraint", "violates", "constraint failed"}))
        return QStringLiteral("Ein Wert verstößt gegen eine Regel der Datenbank (doppelt oder fehlend).");
    if (hasAny(t,
               {"invalid input syntax", "value too long", "out of range", "datatype mismatch", "invalid input value"}))
        return QStringLiteral("Ein Wert passt nicht zu seiner Spalte.");
    if (hasAny(t, {"no such table", "no such column", "does not exist", "has no column"}))
        return QStringLiteral("Eine benötigte Tabelle oder Spalte fehlt in der Datenbank.");
    if (hasAny(t, {"syntax error", "near \""}))
        return QStringLiteral("Die Datenbank hat einen Befehl nicht verstanden.");
    // The statement is cut off before the language test, so umlauts in its values cannot make an
    // English error pass for German. Dialect's "Unbekannter Spaltentyp" has no umlaut and is
    // recognised by its first word.
    const QString own = withoutStatement(t);
    if (german(own))
        return own;
    // Also the answer for an empty text or one that held nothing but the statement.
    return QStringLiteral("Die Datenbank hat den Vorgang mit einem Fehler abgelehnt.");
}

} // namespace dbtext
