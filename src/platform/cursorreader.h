#pragma once
// The rows of a statement of any size, forward only, values as texts, in memory bounded by a block of rows, for
// work that goes through a whole table or more (a print of the physician register). It reads inside the
// caller's transaction, which must be open (db::Transaction; Lock::Snapshot keeps every block of one state).
// On SQLite the rows are stepped on the library's handle (RowReader); on PostgreSQL a cursor of the transaction
// is fetched block by block, where RowReader would take every row of the result at once.
#include "platform/rowreader.h"

#include <QString>
#include <QVariantList>

#include <memory>

typedef struct pg_result PGresult;

class CursorReader {
public:
    // Runs sql with the values bound in order (a null text as ''); throws DbError, also when no transaction is
    // open on a PostgreSQL connection.
    CursorReader(const QString &connectionName, const QString &sql, const QVariantList &values = {},
                 int blockRows = 1000);
    // Closes the cursor; the transaction stays open.
    ~CursorReader();
    CursorReader(const CursorReader &) = delete;
    CursorReader &operator=(const CursorReader &) = delete;

    // Moves to the next row; false after the last one. Throws DbError.
    bool next();
    // The position of the first column of that name, without regard to case; -1 when the statement has none.
    int column(const QString &name) const;
    // The current row's value; "" for NULL and for column -1.
    QString text(int column) const;

private:
    void fetch();

    QString m_connection;
    QString m_sql;
    std::unique_ptr<RowReader> m_rows; // SQLite
    QByteArray m_cursor;               // PostgreSQL
    QByteArray m_fetch;
    PGresult *m_block = nullptr;
    int m_blockRows = 1;
    int m_row = -1;
    bool m_last = false; // the block read was the last
};
