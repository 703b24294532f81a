#pragma once
// Brings the schema of an older database up to date at every start: columns quendal needs, catalogue tables
// of past years, and the service-group code of the link rows. Tables and columns come from the driver's lists
// and compare without regard to case; every column is added by a statement of its own.
//
// Another workstation may hold a table open. A drop that fails is skipped and tried again at the next start;
// a column that cannot be added stops the start-up, because the program reads it.
#include <QString>
#include <QStringList>

class SchemaUpkeep {
public:
    explicit SchemaUpkeep(const QString &connectionName);

    struct Result {
        bool ok = true;       // false: the start-up must end and show message
        QString message;      // why it must end
        QStringList executed; // statements that changed the schema or the data, in order
        QStringList skipped;  // statements that failed and were left for the next start, with the reason
    };

    enum class Katalogjahr { Keines, Jahr2011, Jahr2012 };

    static const QStringList &obsoleteTables();
    // Old catalogue tables the case audit looks its codes up in: never dropped.
    static const QStringList &auditCatalogueTables();
    static const QStringList &tables2011();

    // Columns of v5_arzt (physician numbers), v5_suchhistory (years in, old years out) and v5_amig.
    Result spaltenErgaenzen();
    // The newest catalogue year present: the 2012 year button wins over the 2011 one.
    Katalogjahr katalogjahr() const;
    // Drops the obsolete catalogue tables, and those of 2011 once 2012 is there.
    Result AlteKatalogtabellenLoeschen();
    // v5_arzt.praxisart.
    Result praxisartErgaenzen();
    // The substring index of the address search for each directory table that lacks it (a database of an older
    // version, or a table another program wrote anew) or whose rows another program numbered anew (VACUUM). A table another workstation holds is left for the next
    // start; the search scans it meanwhile.
    Result suchindexErgaenzen();
    // Everything of the stage right after the database has been opened, in order; stops at the first failure
    // that must end the start-up. year receives the catalogue year chosen between the steps.
    Result stufeNachVerbindung(Katalogjahr *year);
    // After the address list has been loaded: `legruppe` of the link rows from their sub-project.
    Result legruppenSetzen();

    // How long a statement of the upkeep waits for a table another workstation holds, in milliseconds: briefly,
    // then it fails instead of blocking the start; each step gives the connection its own waiting time back.
    void setLockTimeout(int ms) { m_lockTimeoutMs = ms; }

private:
    bool addMissing(Result &r, const QString &table, const QString &column, const QString &type, const QString &length);
    void dropColumnIfPresent(Result &r, const QString &table, const QString &column);
    void dropTables(Result &r, const QStringList &tables, const QStringList &present);
    QStringList presentTables() const;

    QString m_connection;
    int m_lockTimeoutMs = 1000;
};
