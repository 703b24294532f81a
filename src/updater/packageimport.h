#pragma once
// Applying a database package: the header (PaketTesten), the tables recreated from the package's specifications
// (TabellenErstellen) and filled from its row files and physician register (ImportierenAllgemein). The new tables
// are built under other names ("upd_<table>") while the workstations go on searching the old ones, and put in
// their places in one short last step together with the version row; a package that fails anywhere leaves the
// database as it was.
#include "platform/database.h"
#include "updater/package.h"
#include "updater/registerlines.h"

#include <QString>
#include <QStringList>

#include <deque>
#include <functional>
#include <memory>
#include <optional>

namespace upd {

struct ImportCallbacks {
    std::function<void(const QString &)> status;             // the status line
    std::function<void(int position, int maximum)> progress; // the progress bar
    std::function<void()> idle;                              // lets the window repaint
    // While the import waits for another program's lock (true, then false): the window offers "Abbrechen", and
    // idle ends the wait by throwing. Must not throw.
    std::function<void(bool waiting)> waiting;
};

// Folder of the updater's logs: log/ in the program folder, or the user's data folder when that is not writable.
QString logFolder();

class PackageImport {
public:
    PackageImport(const QString &connectionName, const QString &packagePath);

    ImportCallbacks callbacks;

    QStringList Tabellenliste;
    QList<arr_Felderliste> Felderliste;
    QString DBVersion;
    QString TBVersion;

    // The name a table of the package is built under until it is put in place.
    static QString staged(const QString &table);

    PackageHeader PaketTesten();
    // Checks every table name, column name and type of the package before the first table is created.
    void TabellenErstellen();
    void ImportierenAllgemein();

    enum class Versions { Database, DatabaseAndProgram };
    // The three steps; then the tables put in place and dbversion (and tbversion) of v5_version written, committed
    // together. On SQLite the steps before commit one by one, so the file is never locked for long; their tables
    // are dropped again when a later step fails.
    void apply(Versions versions);

    // The status while the import waits for another program's lock; the log gets it too.
    static QString waitingText();

    // The fixed indexes of a table: (index name, column) pairs; none for other tables.
    static QList<QPair<QString, QString>> indexesOf(const QString &table);
    // Header columns of the six physician tables.
    static QStringList registerColumns(const QString &table);

private:
    void status(const QString &text);
    void progress(int position, int maximum);
    void idle();
    // How the import's transactions wait for other programs: in steps of idle.
    db::LockWait lockWait();
    qint64 importRows(const QString &table);
    void importRegister();
    // Refuses a package that would empty a state of the physician register: one whose rows the tables hold and
    // whose register file the package lacks.
    void requireEveryState();
    // Starts reading and deciphering the next register files, two ahead of the one being imported.
    void readRegisterAhead();
    void createIndexes(const QString &table);
    void analyze(const QString &table);
    void log(const QString &line);
    void logFailure(const QString &text);
    // The table rows go into: the staged one of a table of the package. The tables the package does not list are
    // not written.
    QString target(const QString &table);
    // SQLite: counts the rows written since the last commit and commits and goes on in a new transaction when
    // they are many, or always with -1.
    void checkpoint(qint64 rows);
    void putInPlace(Versions versions);
    void renameCompanions(const QString &table);
    void dropStaged();

    QString m_connection;
    UpdatePackage m_package;
    QList<TableSpec> m_specs;
    QString m_logPath;
    std::optional<db::Transaction> m_transaction;
    bool m_postgres = false;
    qint64 m_uncommitted = 0;
    QStringList m_indexed;                 // tables whose search index was built on the staged table
    QList<RegisterMember> m_registerOrder; // register files not yet read
    std::deque<std::pair<RegisterMember, std::unique_ptr<RegisterLines>>> m_registerAhead;
};

} // namespace upd
