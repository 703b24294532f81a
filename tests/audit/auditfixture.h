#pragma once
// Audit cases for tests and pictures: a few hand-made cases that show the rules of the case list, the search, the
// case-data check and the review status, and a generator of many plausible cases.
#include <QString>
#include <QStringList>
#include <QVariantMap>

namespace auditfixture {

// Inserts one row with bound values; columns not named keep their defaults.
void insert(const QString &connection, const QString &table, const QVariantMap &row);

// The hand-made cases (the audit schema must exist):
//   "1001"  woman, 3/1950, admitted 05.03.2012 14:30:00, all audit values equal to the hospital's (pruefung "ok"),
//           two diagnoses stored out of order, one procedure; status 0, areas open; in v5_ecatfall admitted
//           05.03.2012 00:00:00, department "INN", name "Müller"
//   "1002"  man, admitted at midnight 06.03.2012, not discharged; status 1, all areas done; ecat admitted
//           06.03.2012 23:59:59, department "CHI", name "O'Neill"
//   "1200"  status 2, all areas done; ecat admitted 07.03.2012 00:00:00, "CHI"
//   "1234"  status 3 (no known status)
//   "12'3"  a key with a quote, status 0
//   "2001"  only in v5_ecatfall (no audit row), born 21.07.1950, "INN"
void fill(const QString &connection);

// Every row of every table of the audit database, every column as the engine keeps it (binary values in hex,
// and without the running ids of the history tables where withoutIds): equal before and after means a run changed
// nothing at all.
QStringList allRows(const QString &connection, bool withoutIds = false);

// Generated cases "K000001" ... with codes, case-table rows and departments, the same for the same seed.
// Returns the number of cases written.
int generate(const QString &connection, int count, quint32 seed = 1);

} // namespace auditfixture
