#pragma once
// A small ICD-10-GM and OPS catalogue built to show each case of the catalogue search and details: the 2012 set
// in full, and a few rows of 2011 for the year switch.
#include <QString>
#include <QVariantMap>

namespace katalogfixture {

// Inserts one row with bound values; columns not named stay NULL.
void insert(const QString &connection, const QString &table, const QVariantMap &row);
// Creates the catalogue tables of the year and fills them (2012: the full fixture; 2011: a few rows).
void fill(const QString &connection, int year);

} // namespace katalogfixture
