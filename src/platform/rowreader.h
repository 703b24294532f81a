#pragma once
// The rows of a statement read one by one, forward only, values as texts: for statements of thousands of rows,
// which Query would buffer. On SQLite the rows come straight from the library, without Qt's row cache and the
// QVariant of every value. On PostgreSQL a statement is prepared once per connection and kept for the session: each
// run is one round trip to the server (Qt's driver sends PREPARE, EXECUTE and DEALLOCATE), and its rows come whole
// with it. A list of texts binds as an array (for "= ANY(?)").
#include "platform/database.h"

#include <QSqlQuery>
#include <QString>
#include <QVariantList>

struct sqlite3;
struct sqlite3_stmt;
typedef struct pg_result PGresult;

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

    // PostgreSQL: while one lives, the statements read on its connection reach every table through the rows an
    // index's condition names (bitmap scans; no sequential scan, nor a walk along a whole b-tree): for a search whose
    // trigram indexes name the rows, where the planner, which takes the folding of a value for free, would read a
    // small table or a whole section instead; and in the server process alone, as starting parallel workers costs
    // more than reading the few thousand rows. Such a statement is planned once per session, for any term. The
    // settings go to the server with each statement, in its round trip, and lapse with it: no other statement of
    // the connection runs under them. Nothing on SQLite.
    class IndexPlans {
    public:
        IndexPlans(const QString &connectionName, bool on);
        ~IndexPlans();
        IndexPlans(const IndexPlans &) = delete;
        IndexPlans &operator=(const IndexPlans &) = delete;

    private:
        quint64 m_session = 0;
    };

private:
    void readFromServer(PGconn *conn, const QString &connectionName, const QVariantList &values);

    QString m_sql;
    PGresult *m_result = nullptr;
    int m_row = -1;
    QSqlQuery m_q;
    sqlite3 *m_db = nullptr;
    sqlite3_stmt *m_stmt = nullptr;
    bool m_done = false;
    bool m_rows = false; // a row has been read
};
