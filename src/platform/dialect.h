#pragma once
// What differs between SQLite and PostgreSQL, in one place. Callers write plain SQL with "?" placeholders and
// ask the dialect only for these pieces.
#include "platform/tabledef.h"

#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QVariant>

class Dialect {
public:
    explicit Dialect(const QString &connectionName);

    bool isPostgres() const { return m_postgres; }
    QString connectionName() const { return m_connection; }

    // An expression folded for comparison without regard to case, German umlauts included.
    QString fold(const QString &expr) const;
    // "<expr> LIKE ?" without regard to case; the caller binds the pattern ("%" + term + "%"). Only "%" and "_"
    // are wildcards; a backslash is an ordinary character on both engines.
    QString likeCI(const QString &expr) const;
    // The same test with its values appended to `values`, the pattern without control characters. On SQLite it
    // is one function call per row that folds the pattern once and a value only when it has other than ASCII
    // letters; the rows found are the same.
    QString likeCI(const QString &expr, const QString &pattern, QVariantList &values) const;
    // The text without control characters (NUL, tab, line breaks, DEL ...).
    static QString withoutControlCharacters(const QString &text);
    // "<expr> = ?" without regard to case.
    QString equalsCI(const QString &expr) const;
    // Appended at the end of a SELECT in place of Access's TOP n.
    QString limit(int n) const;
    // Appended to an ORDER BY of text: the order of the bytes, SQLite's, also on a server whose collation sorts by
    // a language.
    QString byteOrder() const;
    // The last key of an ORDER BY: the order the rows were stored in (SQLite's rowid, PostgreSQL's ctid, which an
    // update moves to the end), so rows equal in every other key come in one order on every run.
    QString storedOrder() const;
    // Text concatenation of two expressions.
    QString concat(const QStringList &exprs) const;
    // A date-time column as the text "dd.mm.yyyy hh:mm:ss", for comparisons with what the user typed.
    QString dateTimeText(const QString &expr) const;
    // A date-time column to read back as written: PostgreSQL's driver turns a timestamp into the workstation's
    // local time, which has no hour the zone skips in spring, so there it is read as its ISO text.
    QString dateTimeAsWritten(const QString &expr) const;

    // Catalogue, from the driver's lists; names compare without regard to case.
    QStringList tables() const;
    bool tableExists(const QString &table) const;
    QStringList columns(const QString &table) const;
    bool columnExists(const QString &table, const QString &column) const;

    // DDL from package types; names and types are checked (DbError when unsafe or unknown).
    QString sqlType(const ColumnSpec &column) const;
    QString createTableSql(const TableSpec &table) const;
    void createTable(const TableSpec &table) const;
    void dropTable(const QString &table) const;
    void addColumn(const QString &table, const ColumnSpec &column) const;
    void dropColumn(const QString &table, const QString &column) const;
    void createIndex(const QString &table, const QString &indexName, const QStringList &columns) const;
    // An index of exactly this name, and the names of the indexes there are.
    void createNamedIndex(const QString &indexName, const QString &table, const QStringList &columns) const;
    QStringList indexes() const;

    // Number of rows of a table or of a query with bound values ("SELECT COUNT(*) FROM (...)").
    int countRows(const QString &selectSql, const QVariantList &values = {}) const;

private:
    QSqlDatabase database() const { return QSqlDatabase::database(m_connection, false); }
    QString m_connection;
    bool m_postgres = false;
};
