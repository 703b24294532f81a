#pragma once
// The local work tables of the master check. A reader empties them and fills them from the hospital system, the
// tests and chain steps note their findings there, and the check page, its lists and the start-up statistics read
// what the last run left. Every column but the counter is text, never NULL, '' when nothing was written.
#include <QString>
#include <QStringList>

namespace worktables {

// Every work table with its text columns, in the order of creation.
struct Table {
    QString name;
    QStringList columns;
};
const QList<Table> &tables();

// Creates the missing work tables (and their indexes) and the three rows of v5_ktr_fehler; leaves existing ones.
void ensure(const QString &connectionName);
// True when every work table is there.
bool present(const QString &connectionName);

// The tables every reader empties at its start, in this order; the SAP reader adds v5_sap_temp.
QStringList emptiedByReaders();
void empty(const QString &connectionName, bool withSapTemp);

// "No main cost bearer" as the readers write it: SAP and GWI write nine zeros, Boss six; an empty text too.
bool ohneHauptkostentraeger(const QString &verweishkt);
// The directory's extended institution kind as a number. A text that is no whole number, an empty one too, is a
// conversion error (DbError): the step that needs the kind fails instead of taking it for 0, which gave chains and
// letters the directory does not hold.
int institutionsart(const QString &text);

} // namespace worktables
