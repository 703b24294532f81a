/*
 * Gives the export tests a database to work on: the macro at the end opens it for the backend of
 * the current run and creates the tables, and the functions then write and read rows under the
 * same connection name.
 */
#pragma once
// A fresh database of either engine with quendal's own tables and the directory tables, and rows put in by name.
#include "app/coreschema.h"
#include "platform/database.h"
#include "platform/query.h"
#include "testdb.h"

#include <QStringList>
#include <QVariantMap>

namespace exportfixture {

inline void insert(const QString &connection, const QString &table, const QVariantMap &row)
{
    testdb::insertRow(connection, table, row);
}

inline void createTables(const QString &connection)
{
    coreschema::ensure(connection, QStringLiteral("6.00.01"));
    coreschema::ensureDirectoryTables(connection);
}

// Takes only the first field of each row, as text, in the order the query gives.
inline QStringList column(const QString &connection, const QString &sql, const QVariantList &values = {})
{
    Query q(connection);
    q.open(sql, values);
    QStringList out;
    for (q.first(); !q.eof(); q.next())
        out << q.field(0);
    return out;
}

inline QString one(const QString &connection, const QString &sql, const QVariantList &values = {})
{
    return column(connection, sql, values).value(0, QStringLiteral("<none>"));
}

} // namespace exportfixture

// Leaves `backend` and `location` as locals of the test, so it fits once per scope and needs the
// global data column "backend".
#define OPEN_FRESH_DATABASE(dir, connection)                                                                           \
    QFETCH_GLOBAL(QString, backend);                                                                                   \
    TESTDB_FRESH(backend, dir, location);                                                                              \
    db::open(location, connection);                                                                                    \
    exportfixture::createTables(connection);
