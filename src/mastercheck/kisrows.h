#pragma once
// Rows of a statement on the hospital system, all fetched before the caller works on them, each field as text (a
// NULL reads as ""). Over ODBC the rows come in blocks into bound columns: fetched field by field, as the generic
// SQL layer does it, a read of many cost bearers takes several times what the database needs for it.
#include <QHash>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVector>

#include <memory>

namespace kis {

class Aufsicht;
class Rows;

// Rows of statements on the hospital system read ahead, by statement and values. A check step reads the hospital
// system (which may wait for its time limit) before it takes the write lock of the main database, and its work, a
// moment later under that lock, finds the rows here instead of asking the hospital system again.
class Vorrat {
public:
    const Rows *find(const QString &sql, const QVariantList &values) const;
    void add(const QString &sql, const QVariantList &values, const Rows &rows);

private:
    static QString key(const QString &sql, const QVariantList &values);
    QHash<QString, std::shared_ptr<const Rows>> m_rows;
};

class Rows {
public:
    // With a Vorrat, a statement read ahead is taken from it and one that was not is read and kept there.
    explicit Rows(const QString &connectionName, Vorrat *vorrat = nullptr)
        : m_connection(connectionName), m_vorrat(vorrat)
    {
    }

    // Values are bound: a number (qlonglong, int) as a number, anything else as text. Throws DbError (German for a
    // statement that ran out of the connection's time limit or was stopped by the end of the program), and
    // kis::Abgebrochen when "Abbrechen" stopped it and the user chose to end the work.
    void open(const QString &sql, const QVariantList &values = {});

    int recordCount() const { return m_count; }
    bool isEmpty() const { return m_count == 0; }
    bool eof() const { return m_pos >= m_count; }
    void first() { m_pos = 0; }
    void next() { ++m_pos; }
    void moveTo(int row) { m_pos = row; }
    QStringList fieldNames() const { return m_names; }
    // The current row's field; the column name compares without regard to case; "" past the end.
    QString field(const QString &name) const;
    QString field(int column) const;

private:
    void openOdbc(const QString &sql, const QVariantList &values, Aufsicht *aufsicht);
    void openOther(const QString &sql, const QVariantList &values, Aufsicht *aufsicht);
    void setNames(const QStringList &names);

    QString m_connection;
    Vorrat *m_vorrat = nullptr;
    QStringList m_names;
    QHash<QString, int> m_index;
    QVector<QString> m_cells; // row after row
    int m_count = 0;
    int m_pos = 0;
};

} // namespace kis
