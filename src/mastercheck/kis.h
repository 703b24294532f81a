#pragma once
// The connection to the hospital information system. The code of "KTR:VSS" names the kind: the two Oracle kinds
// and the IBM i kind go through ODBC with a driver named in the settings (the vendors' drivers are installed at the
// site), "MSACC" is the embedded test copy of the hospital-system tables, an SQLite file. A connection belongs to
// the thread that opened it and is closed when its owner goes, whatever way the work ended.
#include <QString>
#include <QVariant>

class QSqlQuery;
class DbError;

#include <functional>
#include <memory>

namespace kis {

inline const QString MSACC = QStringLiteral("MSACC");
inline const QString OrSOrT = QStringLiteral("OrSOrT");
inline const QString MSODBC = QStringLiteral("MSODBC");
inline const QString OrSMST = QStringLiteral("OrSMST");

// One of the four codes, compared exactly.
bool isKind(const QString &code);

// The texts of the check page: database path or instance (P), schema or library (S), login name (U), password (W).
struct Params {
    QString server, schema, user, password;
};

// What the site installed: the ODBC driver of the Oracle kinds ("KTR:TreiberOracle"), of the IBM i kind
// ("KTR:TreiberODBC"), and the file of "MSACC" (default datenbank/SAPdummy.db in the program folder); and how long a
// statement on the hospital system may take ("KTR:Zeitlimit", seconds).
struct Drivers {
    QString oracle = QStringLiteral("Oracle 19 ODBC driver");
    QString ibmi = QStringLiteral("IBM i Access ODBC Driver");
    QString msaccFile;
    int zeitlimit = 60;

    static Drivers fromSettings(const QString &connectionName);
    QString msaccPath() const;
};

inline const QString TreiberOracleKey = QStringLiteral("KTR:TreiberOracle");
inline const QString TreiberODBCKey = QStringLiteral("KTR:TreiberODBC");
inline const QString MsaccDateiKey = QStringLiteral("KTR:MSACCDatei");
inline const QString ZeitlimitKey = QStringLiteral("KTR:Zeitlimit");

// Thrown by a statement on the hospital system that "Abbrechen" stopped, when the user then chose to end the work.
struct Abgebrochen {};

class Aufsicht;

// A value quoted for an ODBC connection string: in braces, a closing brace doubled.
QString quote(const QString &value);
// The ODBC connection string of a kind; empty for "MSACC". Drivers that take no braces (SQLite, PostgreSQL, used
// for local copies) get plain values, and a value with ";", "{" or "}" is refused there (DbError).
QString connectionString(const QString &kind, const Params &params, const Drivers &drivers);

// [A-Za-z0-9_$#], at most 128 characters: a schema name that can stand in a statement.
bool isSafeSchema(const QString &schema);
// "S.NAME" with the trimmed schema S, or NAME alone without one. Every statement on the hospital system names its
// tables through here: a schema that is not safe is refused (DbError), whoever passes it.
QString qualified(const QString &schema, const QString &name);

// What a job tells the user when Connection::open failed: the busy system as it stands (no fault of the settings),
// the settings for any other failure, nothing when the program ends.
QString oeffnenFehler(const DbError &error);

class Connection {
public:
    Connection() = default;
    ~Connection();
    Connection(const Connection &) = delete;
    Connection &operator=(const Connection &) = delete;

    // Opens the kind's connection on the calling thread; DbError when it cannot be had or the schema is unusable.
    // The check only reads; the address correction writes, also into the embedded test copy.
    void open(const QString &kind, const Params &params, const Drivers &drivers, bool writable = false);
    void close();
    bool isOpen() const { return !m_name.isEmpty(); }
    QString name() const { return m_name; }
    // "S.NAME", or NAME alone without a schema.
    QString table(const QString &name) const;

    // Every statement on the hospital system may take the time limit at most (a table locked there must not hold
    // the run for ever) and is stopped when the program ends. A run in the job window also names whether
    // "Abbrechen" was pressed (asked from another thread while a statement waits) and what then happens (asked on
    // the connection's thread after the press stopped the statement: true ends the work with kis::Abgebrochen,
    // false runs the statement again). Named before open(), it reaches the wait for an SQLite file another program
    // holds as well, which open() waits for within the time limit (then DbError::Kind::Locked, saying the system
    // is busy).
    void setAbbrechen(std::function<bool()> gedrueckt, std::function<bool()> beenden);

private:
    void abbrechenWeitergeben();

    std::function<bool()> m_gedrueckt, m_beenden;
    QString m_name;
    QString m_schema;
    std::shared_ptr<Aufsicht> m_aufsicht;
};

// What watches the statements of one connection (see Connection::setAbbrechen): each driver call runs as a Lauf.
// A thread of its own stops a call when "Abbrechen" is pressed, when the program ends (db::interruptJobs) and, for
// drivers that do not keep the time limit themselves, when it is over.
class Aufsicht {
public:
    enum class Grund { Keiner, Zeitlimit, Abbrechen, Programmende };
    explicit Aufsicht(int zeitlimitSekunden);
    ~Aufsicht();
    Aufsicht(const Aufsicht &) = delete;
    Aufsicht &operator=(const Aufsicht &) = delete;

    int zeitlimit() const { return m_zeitlimit; }
    // The supervision of the connection named so; null for none.
    static std::shared_ptr<Aufsicht> von(const QString &connectionName);

    // One driver call on an ODBC statement handle, or on the SQLite handle of the test copy.
    class Lauf {
    public:
        Lauf(Aufsicht *aufsicht, void *odbcStatement, void *sqlite);
        ~Lauf();
        Lauf(const Lauf &) = delete;
        Lauf &operator=(const Lauf &) = delete;
        // Why the call was stopped; Keiner when it was not.
        Grund grund() const;

    private:
        Aufsicht *m_aufsicht;
    };

    // Thrown for a call that "Abbrechen" stopped; the caller asks beenden() and runs the statement again or ends.
    struct Angehalten {};
    // The error of a failed call: Angehalten after "Abbrechen", a German DbError when the program ends or the call
    // ran out of time (stopped here, or given up by the driver: SQLSTATE HYT00, HYT01 or the server's 57014, a
    // busy SQLite file), else the driver's text and the statement.
    [[noreturn]] void fehler(Grund grund, const QString &sqlState, const QString &text, const QString &sql) const;
    // After "Abbrechen" stopped a statement, on the connection's thread: true ends the work.
    bool beenden() const;

private:
    friend class Connection;
    void watch();

    int m_zeitlimit;
    struct State;
    std::unique_ptr<State> m_state;
};

// Runs the statement prepared on `q` (a query of the hospital-system connection `connectionName`) under the
// connection's supervision, with its values bound; DbError when it fails, in German when it was stopped or ran out
// of time.
void exec(QSqlQuery &q, const QString &connectionName, const QString &sql);
// The SQLSTATE of the first diagnostic record of an ODBC statement handle; empty when there is none.
QString sqlState(void *odbcStatement);

// A key or client number bound as a number when it is one, so it compares as the hospital system's numeric column
// would with the number written unquoted; anything else is bound as text.
QVariant numberOrText(const QString &value);

} // namespace kis
