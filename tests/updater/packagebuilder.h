#pragma once
// Builds real update packages for tests and tools: password-protected ZIP archives with id.v50, tablespecs.v50,
// row files and enciphered physician-register files, exactly as the update server ships them.
#include "platform/tabledef.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

class PackageBuilder {
public:
    PackageBuilder &header(const QString &ik, const QString &dbVersion, const QString &tbVersion);
    PackageBuilder &withoutHeader();
    // A table line and column line in tablespecs.v50 and, unless rows is null, the row file.
    PackageBuilder &table(const TableSpec &spec, const QList<QStringList> &rows);
    PackageBuilder &tableWithoutRowFile(const TableSpec &spec);
    // A raw member (a row file written by hand, a broken table description).
    PackageBuilder &member(const QString &name, const QByteArray &data);
    PackageBuilder &rawTablespecs(const QByteArray &text);
    // "Arztstammdaten_<Land>.v50" with the plain lines enciphered one by one.
    PackageBuilder &registerFile(const QString &land, const QStringList &plainLines);

    // A package as another program wrote it (the demo-package tool, the server), deciphered member by member, to be
    // changed and enciphered again with the package password by write().
    static PackageBuilder fromPackage(const QString &path);
    QByteArray memberData(const QString &name) const;
    PackageBuilder &withoutMember(const QString &name);
    // The table left out of tablespecs.v50 (its row file stays, unread).
    PackageBuilder &withoutTable(const QString &name);

    // Writes the archive with the package password (or another one).
    bool write(const QString &path, const QString *password = nullptr) const;
    // Writes the archive by hand, as a hostile server would: the members stored without packing (enciphered with
    // the package password by the traditional method), and those named in claims stating that unpacked size in the
    // archive's directory (beyond 4 GB by a ZIP64 field) while holding only their real bytes.
    bool writeClaiming(const QString &path, const QHash<QString, quint64> &claims) const;

    // One row line: every value followed by a tab, CR LF at the end.
    static QByteArray rowLine(const QStringList &values);
    // The table description of a physician or directory table as shipped, from the directory schema in the repository.
    static TableSpec directoryTable(const QString &name);

private:
    bool m_header = true;
    QString m_ik = QStringLiteral("260000000");
    QString m_dbVersion = QStringLiteral("6.00.12");
    QString m_tbVersion = QStringLiteral("6.00.01");
    QList<TableSpec> m_specs;
    QByteArray m_rawSpecs;
    bool m_useRawSpecs = false;
    QList<QPair<QString, QByteArray>> m_members;
};

namespace updtest {
// The few tables of a new database that the updater reads and writes (the main program creates them on its
// first start): v5_einstellungen, v5_version with one row, v5_aktuellebenutzer (with the columns that tell whether a
// row's program is alive).
void createCoreTables(const QString &connectionName, const QString &dbVersion = QStringLiteral("6.00.00"),
                      const QString &tbVersion = QStringLiteral("6.00.01"));
// Every table with its rows and every index name, in a stable order: two equal snapshots mean an unchanged
// database.
QStringList snapshot(const QString &connectionName);
// Index names of a table, lower case, sorted.
QStringList indexNames(const QString &connectionName, const QString &table);
} // namespace updtest
