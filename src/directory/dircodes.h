#pragma once
// Display texts of the codes of the cost-bearer file, as the detail views show them. The texts are those of the
// directory's own documentation, odd spellings included; a code without a text gives the empty string.
#include <QString>

namespace dircodes {

// Text of `uebertragungsprotokoll`; the column is a whole number, anything else has no text.
QString protokollText(const QString &code);
// Text of `uebertragungstage` ("1", "2", "3").
QString tageText(const QString &code);
// Text of `mediumart` (1 to 7, 9).
QString mediumText(const QString &code);
// Text of a link's `vkgart` ("01", "02", ...), shown as "als".
QString verknuepfungsartText(const QString &vkgart);
// Text of a link's `datenart`, shown as "in Form von"; some kinds depend on `uemart` or on the section digit
// ("3" to "6").
QString datenartText(const QString &datenart, const QString &uemart, const QString &teilprojekt);
// The functions of `erw_institutionsart` in words, from "IK der Versichertenkarte" upwards; 0 means no function.
QString institutionsartText(int erwInstitutionsart);
// The same for the column's text; empty (NULL) counts as 0, a value that is no whole number has no text.
QString institutionsartText(const QString &erwInstitutionsart);
// A post-office box as shown: stored words beginning with "po" (any case) stay, a bare number gets "Postfach ".
QString postfachText(const QString &postfach);
// A contribution rate in German form: the file's "15.5" shows as "15,5"; anything that is not such a number stays
// as delivered.
QString beitragssatzText(const QString &satz);

} // namespace dircodes
