#include "datagen/datagen.h"

#include "app/coreschema.h"
#include "platform/ansi.h"
#include "platform/database.h"
#include "platform/dialect.h"
#include "platform/suchindex.h"

#include <QDir>
#include <QElapsedTimer>
#include <QSqlDatabase>
#include <QSqlError>

namespace datagen {

DatabaseSink::DatabaseSink(const QString &connectionName, bool dropExisting)
    : m_connection(connectionName), m_drop(dropExisting)
{
}

DatabaseSink::~DatabaseSink()
{
    m_insert.reset();
    if (m_inTransaction)
        QSqlDatabase::database(m_connection, false).rollback();
}

void DatabaseSink::beginTable(const TableSpec &table)
{
    const Dialect dialect(m_connection);
    if (m_drop && dialect.tableExists(table.name))
        dialect.dropTable(table.name);
    m_created = !dialect.tableExists(table.name);
    if (m_created)
        dialect.createTable(table);
    m_table = table.name;
    m_names.clear();
    for (const ColumnSpec &c : table.columns)
        if (!tabledef::isAutoNumber(c.type))
            m_names << c.name;
    m_columns = int(m_names.size());
    // Several rows per statement, within the older SQLite limit of 999 bound values: a round trip per row
    // makes PostgreSQL ten times slower.
    m_batchRows = std::max(1, 900 / std::max(1, m_columns));
    m_pending.clear();
    QSqlDatabase database = QSqlDatabase::database(m_connection, false);
    if (!database.transaction())
        throw DbError(database.lastError().text());
    m_inTransaction = true;
    // Prepared once, executed per batch: a statement per row would be parsed again every time.
    m_insert = prepareInsert(m_batchRows);
}

std::unique_ptr<QSqlQuery> DatabaseSink::prepareInsert(int rows) const
{
    QStringList marks;
    for (int i = 0; i < m_columns; ++i)
        marks << QStringLiteral("?");
    const QString tuple = QLatin1Char('(') + marks.join(QStringLiteral(", ")) + QLatin1Char(')');
    QStringList tuples;
    for (int r = 0; r < rows; ++r)
        tuples << tuple;
    auto q = std::make_unique<QSqlQuery>(QSqlDatabase::database(m_connection, false));
    const QString sql = QStringLiteral("INSERT INTO %1 (%2) VALUES %3")
                            .arg(m_table, m_names.join(QStringLiteral(", ")), tuples.join(QStringLiteral(", ")));
    if (!q->prepare(sql))
        throw DbError(q->lastError().text() + QStringLiteral("\n") + m_table);
    return q;
}

void DatabaseSink::flush(QSqlQuery &q)
{
    int k = 0;
    for (const QStringList &values : std::as_const(m_pending)) {
        for (int i = 0; i < m_columns; ++i) {
            // Empty values are stored as '', never as NULL: the readers compare with "".
            const QString v = i < values.size() ? values[i] : QString();
            q.bindValue(k++, v.isNull() ? QStringLiteral("") : v);
        }
    }
    if (!q.exec())
        throw DbError(q.lastError().text() + QStringLiteral("\n") + m_table);
    m_total += m_pending.size();
    m_pending.clear();
}

void DatabaseSink::row(const QStringList &values)
{
    m_pending << values;
    if (m_pending.size() == m_batchRows)
        flush(*m_insert);
}

void DatabaseSink::endTable()
{
    if (!m_pending.isEmpty()) {
        const auto rest = prepareInsert(int(m_pending.size()));
        flush(*rest);
    }
    m_insert.reset();
    QSqlDatabase database = QSqlDatabase::database(m_connection, false);
    if (!database.commit())
        throw DbError(database.lastError().text());
    m_inTransaction = false;
    // As the package import does: the indexes come after the rows (an existing table keeps its own).
    if (m_created)
        coreschema::createDirectoryIndexes(m_connection, m_table);
    // The substring index of the address search; a table kept from before keeps it in step by itself.
    if (m_created || !suchindex::vorhanden(m_connection, m_table))
        suchindex::aktualisieren(m_connection, m_table);
    // Without statistics SQLite joins the address table through its sub-project index (four distinct values)
    // instead of the IK index, and the house-address join of 20 000 rows takes seconds instead of milliseconds.
    db::exec(m_connection, QStringLiteral("ANALYZE %1").arg(m_table));
}

void openFilled(const DatabaseLocation &location, const QString &connectionName, QTextStream &out)
{
    db::open(location, connectionName);
    if (Dialect(connectionName).tableExists(QStringLiteral("v5_institutionen"))) {
        out << "generator: skipped, using " << location.describe() << "\n";
        QElapsedTimer timer;
        timer.start();
        const QStringList built = suchindex::ergaenzen(connectionName);
        if (!built.isEmpty())
            out << "search index built in " << timer.elapsed() << " ms for " << built.join(QStringLiteral(", "))
                << "\n";
    } else {
        QElapsedTimer timer;
        timer.start();
        DatabaseSink sink(connectionName);
        generate(Options::full(), sink);
        out << "generator: " << sink.rowsWritten() << " rows in " << timer.elapsed() << " ms into "
            << location.describe() << "\n";
    }
    out.flush();
}

PackageFolderSink::PackageFolderSink(const QString &folder) : m_folder(folder)
{
    QDir().mkpath(folder);
}

PackageFolderSink::~PackageFolderSink() = default;

void PackageFolderSink::beginTable(const TableSpec &table)
{
    if (!tabledef::isSafeIdentifier(table.name))
        throw std::runtime_error("unsafe table name " + table.name.toStdString());
    m_tables << table;
    m_file.setFileName(QDir(m_folder).filePath(table.name));
    if (!m_file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw std::runtime_error("cannot write " + m_file.fileName().toStdString());
    m_buffer.clear();
}

void PackageFolderSink::row(const QStringList &values)
{
    QString line;
    for (QString v : values) {
        // The row format has no quoting: a tab or line break would shift the columns, a double quote breaks the
        // import's staging line.
        v.replace(QLatin1Char('\t'), QLatin1Char(' ')).replace(QLatin1Char('\r'), QLatin1Char(' '));
        v.replace(QLatin1Char('\n'), QLatin1Char(' ')).remove(QLatin1Char('"'));
        line += v + QLatin1Char('\t');
    }
    line += QLatin1String("\r\n");
    m_buffer += ansi::encode(line);
    if (m_buffer.size() > (1 << 20)) {
        m_file.write(m_buffer);
        m_buffer.clear();
    }
}

void PackageFolderSink::endTable()
{
    m_file.write(m_buffer);
    m_buffer.clear();
    const bool ok = m_file.error() == QFileDevice::NoError;
    m_file.close();
    if (!ok)
        throw std::runtime_error("cannot write " + m_file.fileName().toStdString());
    QFile specs(QDir(m_folder).filePath(QStringLiteral("tablespecs.v50")));
    if (!specs.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        specs.write(ansi::encode(tabledef::format(m_tables))) < 0)
        throw std::runtime_error("cannot write tablespecs.v50");
}

} // namespace datagen
