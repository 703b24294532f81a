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

} // namespace adressenfilter
