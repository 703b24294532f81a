#pragma once
// Applying a database package: the header (PaketTesten), the tables recreated from the package's specifications
// (TabellenErstellen) and filled from its row files and physician register (ImportierenAllgemein). apply() runs
// all of it and the version row in one transaction, so a package that fails leaves the database as it was.
#include "updater/package.h"

#include <QString>
#include <QStringList>

#include <functional>

namespace upd {

struct ImportCallbacks {
    std::function<void(const QString &)> status;             // the status line
    std::function<void(int position, int maximum)> progress; // the progress bar
    std::function<void()> idle;                              // lets the window repaint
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

    PackageHeader PaketTesten();
    // Checks every table name, column name and type of the package before the first table is dropped.
    void TabellenErstellen();
    void ImportierenAllgemein();

    enum class Versions { Database, DatabaseAndProgram };
    // The three steps, then dbversion (and tbversion) of v5_version, committed together.
    void apply(Versions versions);

    // The fixed indexes of a table: (index name, column) pairs; none for other tables.
    static QList<QPair<QString, QString>> indexesOf(const QString &table);
    // Header columns of the six physician tables.
    static QStringList registerColumns(const QString &table);

private:
    void status(const QString &text);
    void progress(int position, int maximum);
    void idle();
    void importRows(const QString &table);
    void importRegister();
    void createIndexes(const QString &table);
    void analyze(const QString &table);
    void log(const QString &line);

    QString m_connection;
    UpdatePackage m_package;
    QList<TableSpec> m_specs;
    QString m_logPath;
};

} // namespace upd
