#pragma once
// Tables that come with a new database. The directory and catalogue tables arrive with the update packages;
// everything else is created here when the database has none of it.
#include "platform/tabledef.h"

#include <QList>

namespace coreschema {

QList<TableSpec> tables();
// Creates every table of tables() that is missing and the stored statements; the one row of v5_version only in
// a database that had no tables.
// Returns true when the database had no tables at all.
bool ensure(const QString &connectionName, const QString &programVersion);
// The directory tables in the form the update packages create them (id columns auto-numbered).
QList<TableSpec> directoryTables();
// Creates the missing directory tables with their indexes; for a database no package has filled yet.
void ensureDirectoryTables(const QString &connectionName);
// The indexes the package import creates for a directory table (none for other tables).
void createDirectoryIndexes(const QString &connectionName, const QString &table);
// The catalogue tables of one version year (ICD-10-GM and OPS), in the form the update packages create them:
// names and year columns carry the year, and the previous year where a table maps the old keys.
QList<TableSpec> catalogueTables(int year);

// The statement texts of the statement file, keyed by number.
QMap<int, QString> statementTexts();

} // namespace coreschema
