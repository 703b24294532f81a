#pragma once
// Synthetic directory and catalogue data: cost bearers of the four sub-projects with their companion tables and
// links, the KBV list, hospitals, physicians of chosen federal states and the ICD/OPS catalogue of one version
// year. Everything follows from the seed, so benchmarks and tests see the same data on every run.
#include "platform/paths.h"
#include "platform/tabledef.h"

#include <QFile>
#include <QList>
#include <QSqlQuery>
#include <QString>
#include <QStringList>
#include <QTextStream>

#include <memory>

namespace datagen {

struct Options {
    int institutions = 20000; // rows of v5_institutionen, over the sub-projects "3" to "6"
    int links = 100000;       // rows of v5_institutionsverknuepfungen
    int hospitals = 2000;
    int icd = 16000;             // rows of the ICD key table (three-, four- and five-digit keys)
    int ops = 35000;             // rows of the OPS code table
    QStringList physicianStates; // three-letter state codes ("NOR", "BAY", ...)
    int physiciansPerState = 0;
    int year = 2012;
    quint32 seed = 1;

    static Options full();
    static Options demo();
};

// Receives the tables one after the other: the spec (identity columns included), then the rows with the values
// of the other columns in spec order.
class Sink {
public:
    virtual ~Sink() = default;
    virtual void beginTable(const TableSpec &table) = 0;
    virtual void row(const QStringList &valuesWithoutIdentityColumns) = 0;
    virtual void endTable() = 0;
};

void generate(const Options &options, Sink &sink);

// Check digit of an IK from its first eight digits: digits 3 to 8 weighted 2,1,2,1,2,1, the digit sums of the
// products added, modulo 10. -1 when the text is not eight digits.
int ikCheckDigit(const QString &firstEightDigits);
// A name shortened to at most `max` characters at the end of a word, as a register shortens it; only a first
// word longer than that is cut within.
QString kuerzen(const QString &text, int max);
bool isValidIk(const QString &ik);

// The plain physician-register line of a row of a physician table ("BAY|v5_arzt|v1|...|vn^"): the values in the
// register's column order, the state taken from the row's bundesland. Empty for other tables.
QString registerLine(const TableSpec &table, const QStringList &valuesWithoutIdentityColumns);

// Writes into a database: creates missing tables (dropping existing ones first when asked), inserts each table's
// rows in one transaction through one prepared statement of several rows, then creates the indexes of the package
// import and gathers the planner's statistics.
class DatabaseSink : public Sink {
public:
    explicit DatabaseSink(const QString &connectionName, bool dropExisting = true);
    ~DatabaseSink() override;
    void beginTable(const TableSpec &table) override;
    void row(const QStringList &values) override;
    void endTable() override;
    qint64 rowsWritten() const { return m_total; }

private:
    std::unique_ptr<QSqlQuery> prepareInsert(int rows) const;
    void flush(QSqlQuery &q);

    QString m_connection;
    bool m_drop;
    QString m_table;
    QStringList m_names;
    int m_columns = 0;
    int m_batchRows = 1;
    bool m_created = false;
    QList<QStringList> m_pending;
    std::unique_ptr<QSqlQuery> m_insert;
    bool m_inTransaction = false;
    qint64 m_total = 0;
};

// Opens the database of a benchmark and fills it with the full-size data unless it holds the directory already
// (a file from an earlier run is reused); says which on out. Throws DbError.
void openFilled(const DatabaseLocation &location, const QString &connectionName, QTextStream &out);

// Writes the folder of an update package: tablespecs.v50 (rewritten after every table, so it always lists the
// tables written so far) and one row file per table, named like the table; Windows-1252, each value followed by
// a tab, CR LF.
class PackageFolderSink : public Sink {
public:
    explicit PackageFolderSink(const QString &folder);
    ~PackageFolderSink() override;
    void beginTable(const TableSpec &table) override;
    void row(const QStringList &values) override;
    void endTable() override;

private:
    QString m_folder;
    QList<TableSpec> m_tables;
    QFile m_file;
    QByteArray m_buffer;
};

} // namespace datagen
