#pragma once
// The filter over the rows a result list already holds: no database, exact letter case, on the short name, IK,
// postcode, town and address of a row.
#include "app/noderecords.h"

#include <QStringList>

namespace adressenfilter {

// 0: every term must occur in the row ("alle" checked); 1: one term suffices.
enum SearchType { AlleBegriffe = 0, EinBegriff = 1 };

// The terms of a filter text: split at blanks and control characters (runs count once, no empty term); a term
// opened by a double quote runs to the next one and keeps its blanks, two double quotes inside stand for one.
QStringList begriffe(const QString &text);

// Whether a row passes the filter. Without any term: true for AlleBegriffe, false for EinBegriff.
bool adressDataIncludesSearchValue(const AdressenTreeData &data, const QString &text, int searchType);

// The list's sort order of two rows by a column (0 to 6): text compared with only A to Z folded (umlauts after Z).
// The validity columns 5 and 6 sort their dates ("01.12.2007") and the KBV's quarters ("12012", quarter then
// year) in time: an empty cell first, then the dates, then any other text (the physicians' speciality). The row id
// and no column leave the rows equal.
int compareNodes(const AdressenTreeData &a, const AdressenTreeData &b, int column);

} // namespace adressenfilter
