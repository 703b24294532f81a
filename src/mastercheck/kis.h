#pragma once
// The connection to the hospital information system. The code of "KTR:VSS" names the kind: the two Oracle kinds
// and the IBM i kind go through ODBC with a driver named in the settings (the vendors' drivers are installed at the
// site), "MSACC" is the embedded test copy of the hospital-system tables, an SQLite file. A connection belongs to
// the thread that opened it and is closed when its owner goes, whatever way the work ended.
#include <QString>
#include <QVariant>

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
// ("KTR:TreiberODBC"), and the file of "MSACC" (default datenbank/SAPdummy.db in the program folder).
struct Drivers {
    QString oracle = QStringLiteral("Oracle 19 ODBC driver");
    QString ibmi = QStringLiteral("IBM i Access ODBC Driver");
    QString msaccFile;

    static Drivers fromSettings(const QString &connectionName);
    QString msaccPath() const;
};

inline const QString TreiberOracleKey = QStringLiteral("KTR:TreiberOracle");
inline const QString TreiberODBCKey = QStringLiteral("KTR:TreiberODBC");
inline const QString MsaccDateiKey = QStringLiteral("KTR:MSACCDatei");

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

private:
    QString m_name;
    QString m_schema;
};

// A key or client number bound as a number when it is one, so it compares as the hospital system's numeric column
// would with the number written unquoted; anything else is bound as text.
QVariant numberOrText(const QString &value);

} // namespace kis
