#pragma once
// Hospital systems for the tests, written by our own fixtures and read through real ODBC drivers: on the SQLite
// engine an SQLite file read through the SQLite ODBC driver, its schema attached by name; on the PostgreSQL engine a
// schema of the database <test database>_kis read through the PostgreSQL ODBC driver. The main database of the same engine
// holds the settings and the work tables.
#include "mastercheck/kis.h"
#include "testdb.h"

#include <QString>
#include <QTemporaryDir>
#include <QVariantList>

#include <memory>

namespace kisfixture {

class Kis {
public:
    // engine "sqlite" or "postgres"; `why` is set when the engine cannot be had.
    Kis(const QString &engine, const QTemporaryDir &dir);
    ~Kis();
    Kis(const Kis &) = delete;
    Kis &operator=(const Kis &) = delete;

    bool ok() const { return m_why.isEmpty(); }
    QString why() const { return m_why; }

    // The page's texts for a run against this system, and the driver names the settings give.
    kis::Params params;
    kis::Drivers drivers;
    QString driverName;

    // DDL and rows through our own connection, table names without schema.
    void create(const QString &table, const QString &columns);
    void insert(const QString &table, const QString &columns, const QVariantList &values);
    // Another session of the hospital system holding `table` so that nobody reads or writes it (on SQLite the
    // whole file), for `holdMs` or until the object goes.
    std::unique_ptr<testdb::OtherWriter> lock(const QString &table, int holdMs) const;
    // Where the fixture's hospital system lies (the SQLite file, or the PostgreSQL database of its schema).
    DatabaseLocation location() const { return m_location; }
    // The tables of each hospital system, empty.
    void createBoss();
    void createGwi();
    void createSap();
    // The newer SAP layout: partners in nbup, but020 and adrc, cost bearers in NINS with BUT050; nc301ktr and
    // NC301P as in the classic one.
    void createSapEap6();

private:
    QString qualified(const QString &table) const;
    // nc301ktr and NC301P, the same in both SAP layouts.
    void createSap301();
    QString m_writer;
    QString m_schema;
    DatabaseLocation m_location;
    bool m_postgres = false;
    QString m_why;
};

// The settings the run reads: the connection kind and the driver names of the fixture.
void writeSettings(const QString &local, const QString &vss, const Kis &k);
// A main database of the test engine with v5_einstellungen, the work tables and the (empty) directory tables.
void prepareLocal(const QString &local);

} // namespace kisfixture
