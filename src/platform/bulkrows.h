#pragma once
// Many rows into one table without a round trip per row, inside the transaction the connection holds open. On
// SQLite one prepared statement stepped on the library's handle; on PostgreSQL COPY ... FROM STDIN through libpq on
// the driver's own connection, the rows sent in blocks and checked by the server at the end. A row the engine
// refuses fails the statement (DbError), and the caller's transaction then rolls the whole import back.
#include <QByteArray>
#include <QByteArrayView>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <memory>

namespace db {

class BulkRows {
public:
    // Throws DbError when the statement cannot be begun (a table or column that is not there).
    BulkRows(const QString &connection, const QString &table, const QStringList &columns);
    // Unfinished, the rows sent so far are taken back: the server ends the COPY with an error.
    ~BulkRows();
    BulkRows(const BulkRows &) = delete;
    BulkRows &operator=(const BulkRows &) = delete;

    // The values of a row in column order, then endRow(). The bytes given stay in place until endRow().
    void null();
    void text(const QString &value);
    void utf8(QByteArrayView value);
    // Windows-1252 bytes, as the row files and registers carry them.
    void ansi(QByteArrayView value);
    void integer(qint64 value);
    void real(double value);
    void boolean(bool value);
    // The wall-clock time as it stands, "yyyy-MM-dd hh:mm:ss"; a time zone is not taken into account.
    void dateTime(const QDateTime &value);
    void endRow();
    // Sends what is left and waits for the engine's verdict; throws DbError.
    void finish();

    qint64 rows() const { return m_rows; }
    // After finish() failed: the row the engine refused, counted from 1 in the order sent; 0 when it does not say.
    qint64 refusedRow() const;

    class Engine;

private:
    std::unique_ptr<Engine> m_engine;
    qint64 m_rows = 0;
};

} // namespace db
