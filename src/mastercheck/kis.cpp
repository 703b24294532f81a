#include "mastercheck/kis.h"

#include "platform/database.h"
#include "platform/paths.h"
#include "platform/settingsstore.h"
#include "platform/text.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

#include <atomic>

namespace kis {
namespace {

enum class Family { Vendor, SQLite, PostgreSQL };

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
    if (value.contains(QLatin1Char(';')) || value.contains(QLatin1Char('{')) || value.contains(QLatin1Char('}')))
        throw DbError(QStringLiteral("Die Verbindungsdaten enthalten ein unzulässiges Zeichen („;“, „{“ oder „}“)."));
    return value;
}

QString localString(Family family, const QString &driver, const Params &p)
{
    QString s = QStringLiteral("DRIVER=") + quote(driver) + QLatin1Char(';');
    if (family == Family::SQLite)
        return s + QStringLiteral("Database=") + plain(p.server) + QLatin1Char(';');
    // host[:port]/database
    QString host = p.server, port, database;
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

void attach(const QSqlDatabase &database, const QString &file, const QString &schema)
{
    if (schema.isEmpty() || schema.compare(QLatin1String("main"), Qt::CaseInsensitive) == 0)
        return;
    QSqlQuery q(database);
    if (!q.exec(QStringLiteral("ATTACH DATABASE '%1' AS %2")
                    .arg(QString(file).replace(QLatin1Char('\''), QStringLiteral("''")), schema)))
        throw DbError(q.lastError().text());
}

} // namespace

bool isKind(const QString &code)
{
    return code == MSACC || code == OrSOrT || code == MSODBC || code == OrSMST;
}

Drivers Drivers::fromSettings(const QString &connectionName)
{
    Drivers d;
    const SettingsStore s(connectionName);
    if (const auto v = s.read(TreiberOracleKey); v && !v->trimmed().isEmpty())
        d.oracle = v->trimmed();
    if (const auto v = s.read(TreiberODBCKey); v && !v->trimmed().isEmpty())
        d.ibmi = v->trimmed();
    if (const auto v = s.read(MsaccDateiKey))
        d.msaccFile = v->trimmed();
    return d;
}

QString Drivers::msaccPath() const
{
    if (!msaccFile.isEmpty())
        return msaccFile;
    return paths::inProgramFolder(QStringLiteral("datenbank/SAPdummy.db"));
}

QString quote(const QString &value)
{
    return QLatin1Char('{') + QString(value).replace(QLatin1Char('}'), QStringLiteral("}}")) + QLatin1Char('}');
}

QString connectionString(const QString &kind, const Params &p, const Drivers &d)
{
    if (kind == OrSOrT || kind == OrSMST) {
        const Family f = familyOf(d.oracle);
        if (f != Family::Vendor)
            return localString(f, d.oracle, p);
        return QStringLiteral("DRIVER=%1;DBQ=%2;UID=%3;PWD=%4;")
            .arg(quote(d.oracle), quote(p.server), quote(p.user), quote(p.password));
    }
    if (kind == MSODBC) {
        const Family f = familyOf(d.ibmi);
        if (f != Family::Vendor)
            return localString(f, d.ibmi, p);
        // The options of the IBM i connection as the site has always used them.
        return QStringLiteral("DRIVER=%1;SYSTEM=%2;UID=%3;PWD=%4;CMT=0;DBQ=%5;")
                   .arg(quote(d.ibmi), quote(p.server), quote(p.user), quote(p.password), quote(p.schema)) +
               QStringLiteral("NAM=0;DFT=5;DSP=1;TFT=0;TSP=0;DEC=0;XDYNAMIC=1;RECBLOCK=2;BLOCKSIZE=32;SCROLLABLE=0;"
                              "TRANSLATE=0;LAZYCLOSE=1;LIBVIEW=0;REMARKS=0;CONNTYPE=0;SORTTYPE=0;PREFETCH=0;"
                              "DFTPKGLIB=QGPL;LANGUAGEID=ENU;SORTWEIGHT=0;SSL=2;SIGNON=3;MAXFIELDLEN=32;"
                              "COMPRESSION=0;ALLOWUNSCHAR=0;SEARCHPATTERN=1;MGDSN=0;");
    }
    return QString();
}

bool isSafeSchema(const QString &schema)
{
    static const QRegularExpression re(QStringLiteral("^[A-Za-z0-9_$#]{1,128}$"));
    return re.match(schema).hasMatch();
}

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

void Connection::open(const QString &kind, const Params &params, const Drivers &drivers, bool writable)
{
    close();
    const QString schema = params.schema.trimmed();
    // An unsafe schema is refused before anything is opened.
    qualified(params.schema, QString());
    static std::atomic<int> next{0};
    const QString name = QStringLiteral("ado_KTR#%1").arg(++next);
    QSqlDatabase database;
    if (kind == MSACC && writable && !QFileInfo::exists(drivers.msaccPath()))
        throw DbError(QStringLiteral("Die Datenbank „%1“ ist nicht vorhanden.").arg(drivers.msaccPath()));
    if (kind == MSACC) {
        database = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        database.setDatabaseName(drivers.msaccPath());
        // The test copy is read, never created.
        if (!writable)
            database.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
    } else if (isKind(kind)) {
        database = QSqlDatabase::addDatabase(QStringLiteral("QODBC"), name);
        database.setDatabaseName(connectionString(kind, params, drivers));
        database.setConnectOptions(QStringLiteral("SQL_ATTR_LOGIN_TIMEOUT=15"));
    } else {
        throw DbError(QStringLiteral("Unbekannte Verbindungsart „%1“.").arg(kind));
    }
    if (!database.open()) {
        const QString text = database.lastError().text();
        database = QSqlDatabase();
        QSqlDatabase::removeDatabase(name);
        throw DbError(text.isEmpty() ? QStringLiteral("Die Verbindung wurde abgelehnt.") : text);
    }
    m_name = name;
    try {
        if (kind == MSACC)
            attach(database, drivers.msaccPath(), schema);
        else if ((kind == MSODBC ? familyOf(drivers.ibmi) : familyOf(drivers.oracle)) == Family::SQLite)
            attach(database, params.server, schema);
    } catch (...) {
        database = QSqlDatabase();
        close();
        throw;
    }
    m_schema = schema;
}

void Connection::close()
{
    if (m_name.isEmpty())
        return;
    {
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

QVariant numberOrText(const QString &value)
{
    const QString t = value.trimmed();
    if (text::isinteger(t) && t.size() <= 18)
        return QVariant(t.toLongLong());
    return QVariant(t);
}

} // namespace kis
