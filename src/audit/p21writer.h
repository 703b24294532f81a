#pragma once
// The prepared insert of the P21 readers: one statement per table, its values bound by position for every row,
// straight on the SQLite handle where the database is SQLite. Values come as the texts the conversions give and are
// bound by the type of their column, which they must fit.
#include <QDate>
#include <QHash>
#include <QString>
#include <QStringList>
#include <QTime>
#include <QVariant>

#include <memory>
#include <vector>

namespace audit {

// A line that cannot be stored: the message names file, line and field.
struct P21Zeilenfehler {
    QString text;
};

class P21Writer {
public:
    enum class Typ { Text, Ganzzahl, Dezimal, Datum };

    // INSERT INTO tabelle (spalten) VALUES (?, ...); throws DbError.
    static std::unique_ptr<P21Writer> oeffnen(const QString &connection, const QString &tabelle,
                                              const QStringList &spalten);
    // The same for a file whose rows go in one after the other with no other statement on the connection until
    // abschliessen(): on PostgreSQL by COPY, without a round trip per row (a row the server refuses shows there).
    static std::unique_ptr<P21Writer> oeffnenAmStueck(const QString &connection, const QString &tabelle,
                                                      const QStringList &spalten);
    // The column types of an audit table, from the schema the database was created with.
    static const QHash<QString, Typ> &spaltenTypen(const QString &tabelle);
    // "DD.MM.YYYY hh:mm:ss", the text the date conversions give; false when it is no valid date-time.
    static bool datumLesen(const QString &s, QDate &d, QTime &t);

    virtual ~P21Writer() = default;
    virtual void text(int i, QStringView s) = 0;
    // The bytes at p must stay as they are until the row's ausfuehren() has returned.
    virtual void utf8(int i, const char *p, int n) = 0;
    virtual void ganzzahl(int i, qlonglong n) = 0;
    virtual void dezimal(int i, double x) = 0;
    virtual void datum(int i, QDate d, QTime t) = 0;
    virtual void ausfuehren() = 0; // throws DbError
    // After the last row; throws DbError.
    virtual void abschliessen() {}
    // After abschliessen() failed: the row the engine refused, counted from 1 in the order of ausfuehren(); 0 when
    // it does not say.
    virtual qint64 abgelehnteZeile() const { return 0; }
    // abschliessen() for the rows of a file, zeilen[k] the file's line of the (k+1)th row: a failure throws
    // P21Zeilenfehler naming the file and, where the engine says which row it refused, the line.
    void beenden(const QString &datei, const std::vector<int> &zeilen);

    // Binds a converted value by its column's type: a number for number columns, a date-time for date columns.
    // zahl: the value must be a number whatever column keeps it (dezimalZahl: one with decimals). Returns why the
    // value cannot be stored, or an empty text. An empty value is bound as an empty text, never as NULL.
    QString binden(int i, Typ typ, const QString &s, bool zahl = false, bool dezimalZahl = false);
    // A constant of the reader: an integer, a date-time or a text.
    void konstante(int i, const QVariant &v);
};

} // namespace audit
