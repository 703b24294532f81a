#pragma once
// The substring index of the directory columns the address search reads. On SQLite it is an FTS5 table with the
// trigram tokenizer per directory table ("<table>_suchindex"), holding the folded text (qfold) of those columns
// under the table's rowid and kept in step by triggers on the table, so every writer that opens the database
// through db::open updates it in its own statement. On PostgreSQL it is a pg_trgm GIN index per column over the
// folded expression the search compares (Dialect::fold), which the server keeps in step itself.
//
// The index only narrows the rows a search tests: the search still compares every candidate with the folding
// LIKE, so the rows found are those of the scan.
#include <QString>
#include <QStringList>
#include <QVariantList>

namespace suchindex {

// The directory tables the search reads, and their searched columns (empty for any other table).
const QStringList &tabellen();
QStringList spalten(const QString &table);

// The FTS5 table of a directory table on SQLite.
QString name(const QString &table);

// Builds the index of a table anew from its rows, in the transaction the connection may have open; nothing for a
// table that is not searched or lacks a searched column (false). To be called after a writer has filled a table
// it created, or when the index may be missing. Throws DbError.
// With `on`: the index of table's searched columns built on the table `on`, which is to take table's place (an
// update builds its tables under other names and puts them in place at its end; see umbenennen).
bool aktualisieren(const QString &connection, const QString &table, const QString &on = QString());

// After the table `from`, whose index aktualisieren built, was renamed to `to`: the index takes the names of `to`'s
// (on SQLite the FTS5 table and its triggers, on PostgreSQL the trigram indexes). An index `to` had before is
// dropped. Throws DbError.
void umbenennen(const QString &connection, const QString &from, const QString &to);

// Drops the index of a table about to be replaced by one without it (SQLite; the table's triggers go with the
// table itself, and on PostgreSQL the indexes too). Throws DbError.
void entfernen(const QString &connection, const QString &table);

// True when the table has its index and, on SQLite, the triggers that keep it in step; a table dropped and
// created again loses its triggers, and the search then scans until the index is built again.
bool vorhanden(const QString &connection, const QString &table);

// False when the rows the SQLite index holds are no longer the table's: a VACUUM by another program numbers the
// rows of a table without an INTEGER PRIMARY KEY (and without indexes) anew when some were deleted. Compares the number of rows and the
// highest rowid; always true on PostgreSQL.
bool stimmig(const QString &connection, const QString &table);

// Builds the index of every directory table present that lacks it or whose index is not stimmig; returns those
// tables. Throws DbError.
QStringList ergaenzen(const QString &connection);

// The index kept in bulk, for a writer that replaces many rows of a table inside its transaction (the register
// import): through the triggers the index takes each row's entries in a statement of their own, many times slower
// than the entries of all rows in one. While the object lives the table's triggers are off; the rows about to be
// deleted leave the index with herausnehmen, the rows inserted enter it with aufnehmen, each chosen by a condition on
// the table; fertig puts the triggers back. Without fertig the transaction must roll back, which brings them back as
// well. Nothing on PostgreSQL, whose server keeps its indexes itself, nor for a table without its index. Throws
// DbError.
class Stapel {
public:
    Stapel(const QString &connection, const QString &table);
    Stapel(const Stapel &) = delete;
    Stapel &operator=(const Stapel &) = delete;
    void herausnehmen(const QString &condition, const QVariantList &values);
    void aufnehmen(const QString &condition, const QVariantList &values);
    void fertig();

private:
    QString m_connection;
    QString m_table;
    QStringList m_columns; // empty: nothing to keep
    bool m_neuBauen = false;
};

// The parts of a LIKE pattern between its wildcards ("%" and "_") of three or more characters, folded.
QStringList fragmente(const QString &pattern);

// The FTS5 query matching every row in which one of `columns` may hold one of the patterns: each trigram
// of each of a pattern's fragments in one of the columns. Empty when a pattern has no fragment the index can look up; the search then
// scans.
QString abfrage(const QStringList &columns, const QStringList &patterns);

} // namespace suchindex
