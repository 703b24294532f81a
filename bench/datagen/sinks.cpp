/*
 * Writes generated table rows either into a database connection or into a folder of package files.
 * Both sinks expect the same calls, one table at a time: beginTable, then row for each record,
 * then endTable. The database sink puts a table's rows into one transaction and one prepared
 * INSERT. The folder sink collects encoded text in a buffer and rewrites the table specifications
 * after each table. Failed statements, commits and file writes end in exceptions.
 */
#include "datagen/datagen.h"

#include "app/coreschema.h"
#include "platform/cp1252.h"
#include "platform/database.h"
#include "platform/dialect.h"

#include <QDir>
#include <QSqlDatabase>
#include <QSqlError>

namespace datagen {

DatabaseSink::DatabaseSink(const QString &connectionName, bool dropExisting)
    : m_connection(connectionName), m_drop(dropExisting)
{
}

// A transaction still open here means that endTable did not get through its commit, so the rows of
// that table are rolled back. The query is released first, while its connection is still in use.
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
    if (!dialect.tableExists(table.name))
        dialect.createTable(table);
    QStringList columns, marks;
    for (const ColumnSpec &c : table.columns) {
        // The database fills auto-number columns itself. With columns ID (auto), A and B the
        // statement becomes "(A, B) VALUES (?, ?)" and m_columns is 2, so row expects its values
        // without ID.
        if (tablespec::isAutoNumber(c.type))
            continue;
        columns << c.name;
        marks << QStringLiteral("?");
    }
    m_table = table.name;
    m_columns = int(columns.size());
    QSqlDatabase database = QSqlDatabase::database(m_connection, false);
    if (!database.transaction())
        throw DbError(database.lastError().text());
    m_inTransaction = true;
    // Prepared once, executed per row: a statement per row would be parsed again every time.
    m_insert = std::make_unique<QSqlQuery>(database);
    const QString sql = QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                            .arg(table.name, columns.join(QStringLiteral(", ")), marks.join(QStringLiteral(", ")));
    if (!m_insert->prepare(sql))
        throw DbError(m_insert->lastError().text() + QStringLiteral("\n") + sql);
}

void DatabaseSink::row(const QStringList &values)
{
    // A list shorter than the columns is filled up with empty text; values beyond m_columns are
    // ignored.
    for (int i = 0; i < m_columns; ++i) {
        // Empty values are stored as '', never as NULL: the readers compare with "".
        const QString v = i < values.size() ? values[i] : QString();
        m_insert->bindValue(i, v.isNull() ? QStringLiteral("") : v);
    }
    if (!m_insert->exec())
        throw DbError(m_insert->lastError().text() + QStringLiteral("\n") + m_table);
    ++m_total;
}

void DatabaseSink::endTable()
{
    m_insert.reset();
    QSqlDatabase database = QSqlDatabase::database(m_connection, false);
    if (!database.commit())
        throw DbError(database.lastError().text());
    // Cleared only after a successful commit: if the commit throws, the destructor still sees the
    // open transaction and rolls it back.
    m_inTransaction = false;
    // As the package import does: the indexes come after the rows.
    coreschema::createDirectoryIndexes(m_connection, m_table);
}

PackageFolderSink::PackageFolderSink(const QString &folder) : m_folder(folder)
{
    QDir().mkpath(folder);
}

PackageFolderSink::~PackageFolderSink() = default;

void PackageFolderSink::beginTable(const TableSpec &table)
{
    // The name becomes a file name below the folder, so it is checked before a path is built from
    // it.
    if (!tablespec::isSafeIdentifier(table.name))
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
        // The last value gets a tab too: "A" and "B" become A, tab, B, tab, CR LF.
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
    // Read before close(), which can reset the error state.
    const bool ok = m_file.error() == QFileDevice::NoError;
    m_file.close();
    if (!ok)
        throw std::runtime_error("cannot write " + m_file.fileName().toStdString());
    QFile specs(QDir(m_folder).filePath(QStringLiteral("tablespecs.v50")));
    if (!specs.open(QIODevice::WriteOnly | QIODevice::Truncate) || specs.write(ansi::encode(tablespec::format(m_tables))) < 0)
        throw std::runtime_error("cannot write tablespecs.v50");
}

} // namespace datagen
