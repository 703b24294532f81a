#pragma once
// The shared query component of a form (ADOQuery1, ADOQuery2, ...): close, set the statement, open or
// execute. The result of an open is buffered, so the caller can ask for the record count, move through the
// rows and read fields by column name (a missing or NULL value reads as ""). Errors rise as DbError.
#include "platform/database.h"

#include <QHash>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVector>

class Query {
public:
    explicit Query(const QString &connectionName = QString()) : m_connection(connectionName) {}

    void setConnection(const QString &connectionName) { m_connection = connectionName; }
    QString connectionName() const { return m_connection; }
    QSqlDatabase database() const { return QSqlDatabase::database(m_connection, false); }

    void open(const QString &sql, const QVariantList &values = {});
    void exec(const QString &sql, const QVariantList &values = {});
    void close();

    bool isOpen() const { return m_open; }
    int recordCount() const { return int(m_rows.size()); }
    bool isEmpty() const { return m_rows.isEmpty(); }
    bool eof() const { return m_pos >= m_rows.size(); }
    void first() { m_pos = 0; }
    void next() { ++m_pos; }
    int recNo() const { return int(m_pos); }
    void moveTo(int row) { m_pos = row; }
    int rowsAffected() const { return m_rowsAffected; }

    QStringList fieldNames() const { return m_names; }
    bool hasField(const QString &name) const;
    // Current row; column names compare without regard to case, "table.column" also matches "column".
    QString field(const QString &name) const;
    QVariant value(const QString &name) const;
    QVariant value(int column) const;
    QString field(int column) const;
    bool isNull(const QString &name) const;

private:
    int columnIndex(const QString &name) const;

    QString m_connection;
    QStringList m_names;
    QHash<QString, int> m_index;
    QVector<QVector<QVariant>> m_rows;
    qsizetype m_pos = 0;
    bool m_open = false;
    int m_rowsAffected = 0;
};

// A field of the current row of `rows` (a Query, or any row source with `field(QString)`) whose column a literal
// names.
template <class Rows> QString field(const Rows &rows, const char *column)
{
    return rows.field(QLatin1String(column));
}
