#pragma once
// The rows of a statement read one by one, forward only, values as texts: for statements of thousands of rows,
// which Query would buffer. On SQLite the rows come straight from the library, without Qt's row cache and the
// QVariant of every value.
#include "platform/database.h"

#include <QSqlQuery>
#include <QString>
#include <QVariantList>

struct sqlite3;
struct sqlite3_stmt;

class RowReader {
public:
    // Runs sql with the values bound in order, a null text as ''; throws DbError.
    RowReader(const QString &connectionName, const QString &sql, const QVariantList &values = {});
    ~RowReader();
    RowReader(const RowReader &) = delete;
    RowReader &operator=(const RowReader &) = delete;

    // Moves to the next row; false after the last one. Throws DbError.
    bool next();
    // The position of a column by its name, without regard to case; -1 when the statement has none.
    int column(const QString &name) const;
    // The current row's value; "" for NULL and for column -1.
    QString text(int column) const;
    bool isNull(int column) const;

private:
    QString m_sql;
    QSqlQuery m_q;
    sqlite3 *m_db = nullptr;
    sqlite3_stmt *m_stmt = nullptr;
    bool m_done = false;
    bool m_rows = false; // a row has been read
};
