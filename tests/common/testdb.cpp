/*
 * Gives each test a database of its own, as a new SQLite file path or a newly created PostgreSQL
 * database, with helpers to write and read rows. Two helpers play other users of the same
 * database: a thread that holds a transaction open and a sqlite3 process that keeps a read going.
 * Both constructors wait until the other side has started or failed, so the test can go straight
 * on to the conflict.
 */
#include "testdb.h"

#include "platform/database.h"
#include "platform/query.h"

#include <QAtomicInt>
#include <QCoreApplication>
#include <QDateTime>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QUrl>

#include <atomic>

namespace testdb {
namespace {
QAtomicInt g_counter;

// Test databases are named after the process that made them; those of processes that have ended are dropped by
// the next test process, so a server that outlives the test runs does not fill its disk.
void dropDatabasesOfEndedRuns(const QString &admin)
{
    // Set before the query runs, so the clean-up is tried once per process even if it fails.
    static bool done = false;
    if (done)
        return;
    done = true;
    QStringList ended;
    {
        QSqlQuery q(QSqlDatabase::database(admin));
        // The backslash makes the underscore literal; in LIKE a bare one matches any character.
        if (!q.exec(QStringLiteral("SELECT datname FROM pg_database WHERE datname LIKE 'qt\\_%'")))
            return;
        while (q.next()) {
            const QString name = q.value(0).toString();
            bool ok = false;
            // "qt_4711_0_52345" gives 4711. Names without a number there are left alone, as are
            // those whose process still has an entry in /proc.
            const qint64 pid = name.section(QLatin1Char('_'), 1, 1).toLongLong(&ok);
            if (ok && pid != QCoreApplication::applicationPid() &&
                !QFileInfo::exists(QStringLiteral("/proc/%1").arg(pid)))
                ended << name;
        }
    }
    // Runs after the listing query is gone. FORCE ends sessions still connected, and a drop that
    // fails does not stop the others.
    for (const QString &name : std::as_const(ended))
        QSqlQuery(QSqlDatabase::database(admin))
            .exec(QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(name));
}

} // namespace

void insertRow(const QString &connection, const QString &table, const QVariantMap &row)
{
    QStringList cols, marks;
    QVariantList values;
    // Columns and values are gathered in one pass, so they stay in step: a=1 and b=2 become "(a,b)
    // VALUES (?,?)".
    for (auto it = row.constBegin(); it != row.constEnd(); ++it) {
        cols << it.key();
        marks << QStringLiteral("?");
        values << it.value();
    }
    db::exec(connection,
             QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                 .arg(table, cols.join(QLatin1Char(',')), marks.join(QLatin1Char(','))),
             values);
}

// One text per row with the fields joined by "|", such as "1|abc"; no rows give an empty list.
QStringList rowTexts(const QString &connection, const QString &sql, const QVariantList &values)
{
    Query q(connection);
    q.open(sql, values);
    QStringList out;
    for (q.first(); !q.eof(); q.next()) {
        QStringList f;
        for (int i = 0; i < q.fieldNames().size(); ++i)
            f << q.field(i);
        out << f.join(QLatin1Char('|'));
    }
    return out;
}

std::optional<DatabaseLocation> freshOrSkip(const QString &backend, QTemporaryDir &dir)
{
    bool skip = false;
    QString why;
    const DatabaseLocation loc = fresh(backend, dir, &skip, &why);
    if (!skip)
        return loc;
    // Where the variable is set, a missing server fails the test, so a run meant to cover
    // PostgreSQL cannot pass by skipping. Both calls only record the result; the caller has to
    // return on nullopt.
    if (qEnvironmentVariableIsSet("QUENDAL_REQUIRE_PG"))
        QTest::qFail(qPrintable(why), __FILE__, __LINE__);
    else
        QTest::qSkip(qPrintable(why), __FILE__, __LINE__);
    return std::nullopt;
}

bool postgresConfigured()
{
    return !qEnvironmentVariableIsEmpty("QUENDAL_TEST_PG");
}

void addBackendColumn()
{
    QTest::addColumn<QString>("backend");
}

// The prefix changes only the row's name, so one test can add the pair several times under
// different names.
void addBackendRows(const char *prefix)
{
    QTest::newRow(qPrintable(QStringLiteral("%1sqlite").arg(QLatin1String(prefix)))) << QStringLiteral("sqlite");
    QTest::newRow(qPrintable(QStringLiteral("%1postgres").arg(QLatin1String(prefix)))) << QStringLiteral("postgres");
}

DatabaseLocation fresh(const QString &backend, QTemporaryDir &dir, bool *skip, QString *why)
{
    *skip = false;
    if (backend == QLatin1String("sqlite")) {
        DatabaseLocation loc;
        loc.kind = DatabaseLocation::SQLite;
        // Only the path is chosen here; no file is created yet.
        loc.file = dir.filePath(QStringLiteral("Datenbank/v50_%1.db").arg(g_counter.fetchAndAddRelaxed(1)));
        return loc;
    }
    const QString uri = qEnvironmentVariable("QUENDAL_TEST_PG");
    if (uri.isEmpty()) {
        *skip = true;
        *why = QStringLiteral("PostgreSQL not configured (QUENDAL_TEST_PG)");
        return {};
    }
    DatabaseLocation admin = DatabaseLocation::fromSetting(uri, QString());
    // The process number must stay the second part, because dropDatabasesOfEndedRuns reads it from
    // there. The counter separates databases within a run, and the time helps when a process
    // number comes round again.
    const QString name = QStringLiteral("qt_%1_%2_%3")
                             .arg(QCoreApplication::applicationPid())
                             .arg(g_counter.fetchAndAddRelaxed(1))
                             .arg(QDateTime::currentMSecsSinceEpoch() % 100000);
    try {
        db::open(admin, QStringLiteral("testdb_admin"));
        dropDatabasesOfEndedRuns(QStringLiteral("testdb_admin"));
        // template0 accepts an encoding that differs from the server's default template.
        db::exec(QStringLiteral("testdb_admin"),
                 QStringLiteral("CREATE DATABASE %1 ENCODING 'UTF8' TEMPLATE template0").arg(name));
        db::close(QStringLiteral("testdb_admin"));
    } catch (const DbError &e) {
        // Closed on failure too, since the next call opens a connection under the same name.
        db::close(QStringLiteral("testdb_admin"));
        *skip = true;
        *why = QStringLiteral("PostgreSQL not reachable: %1").arg(e.text());
        return {};
    }
    // Same server and login as the admin connection, now pointing at the new database.
    admin.database = name;
    return admin;
}

OtherWriter::OtherWriter(const DatabaseLocation &location, const QString &begin, int holdMs)
    : OtherWriter(location, QStringList{begin}, holdMs)
{
}

OtherWriter::OtherWriter(const DatabaseLocation &location, const QStringList &begin, int holdMs)
{
    m_thread = std::thread([this, location, begin, holdMs] {
        // Several writers can live at once, and each needs a connection name of its own.
        static std::atomic<int> serial{0};
        const QString name = QStringLiteral("testdb_other_writer_%1").arg(++serial);
        try {
            db::open(location, name);
            for (const QString &statement : begin)
                db::exec(name, statement);
        } catch (const DbError &) {
            db::close(name);
            // Released on failure as well, or the constructor would wait for ever.
            m_locked.release();
            return;
        }
        // Set before the release, so the flag already holds when the constructor returns.
        m_holding = true;
        m_locked.release();
        // Holds the transaction until the destructor releases it or holdMs has passed, whichever
        // comes first.
        m_release.tryAcquire(1, holdMs);
        // An exception leaving the thread would end the whole test program.
        try {
            db::exec(name, QStringLiteral("COMMIT"));
        } catch (const DbError &) {
        }
        m_holding = false;
        db::close(name);
    });
    m_locked.acquire();
}

OtherWriter::~OtherWriter()
{
    // Released before the join, so the destructor waits for the commit and not for the rest of
    // holdMs.
    m_release.release();
    m_thread.join();
}

ReadingProgram::ReadingProgram(const DatabaseLocation &location) : m_shell(std::make_unique<QProcess>())
{
    m_shell->start(QStringLiteral("sqlite3"), {location.file});
    if (!m_shell->waitForStarted())
        return;
    // In SQLite a plain BEGIN takes no lock; the first SELECT starts the read. The last one prints
    // the mark that shows the read has happened.
    m_started = say("BEGIN;\nSELECT COUNT(*) FROM sqlite_master;\nSELECT 'liest';\n", "liest");
}

ReadingProgram::~ReadingProgram()
{
    if (m_shell->state() == QProcess::NotRunning)
        return;
    // End of input makes the shell quit, which also ends a transaction still open.
    m_shell->closeWriteChannel();
    if (!m_shell->waitForFinished())
        m_shell->kill();
}

bool ReadingProgram::finish()
{
    // Commits once; after a success further calls only repeat the result.
    if (!m_finished)
        m_finished = say("COMMIT;\nSELECT 'beendet';\n", "beendet");
    return m_finished;
}

bool ReadingProgram::say(const QByteArray &statements, const QByteArray &mark)
{
    // Output is kept across calls, so a mark split over two reads is still found, but each call
    // needs a mark not printed before. The wait also ends when the shell dies, hence the second
    // look for the mark.
    m_shell->write(statements);
    return QTest::qWaitFor(
               [&] {
                   m_shell->waitForReadyRead(20);
                   m_output += m_shell->readAllStandardOutput();
                   return m_output.contains(mark) || m_shell->state() == QProcess::NotRunning;
               },
               60000) &&
           m_output.contains(mark);
}

QString iniValue(const DatabaseLocation &loc)
{
    if (loc.kind == DatabaseLocation::SQLite)
        return QLatin1Char('/') + loc.file;
    QUrl url;
    url.setScheme(QStringLiteral("postgresql"));
    url.setHost(loc.host);
    url.setPort(loc.port);
    url.setUserName(loc.user);
    url.setPassword(loc.password);
    url.setPath(QLatin1Char('/') + loc.database);
    return url.toString();
}

} // namespace testdb
