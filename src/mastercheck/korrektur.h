#pragma once
// The address correction: the directory's name and address of chosen cost bearers written into the SAP tables
// ngpa and nc301p of the hospital system, each correction logged in v5_ktr_adresskorrekturRollback so that a
// correction run can be undone. A correction run is one unit: its hospital-system updates and its roll-back rows
// are written together or not at all.
#include "mastercheck/kis.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QVariantList>

namespace korrektur {

enum class CorrectionMode { Adressen = 0, AdressenEAP6 = 1, Verkettung = 2, VerkettungEAP6 = 3 };

// Search form of a text as SAP keeps it: no blanks, "/", "(" or ")", the small umlauts and ß spelled out, a to z
// in capitals.
QString Suchform(const QString &text);

// A row of v5_ktr_adresskorrektur, or of the roll-back table (then with its id, time and former fields).
struct Zeile {
    QVariant id;
    QString hktr, o_ik, o_bezeichnung, o_anschrift, o_plz, o_ort, t_bezeichnung, t_anschrift, t_plz, t_ort, teilprojekt,
        kis_vorher;
};

// One statement on the hospital system, its values bound.
struct Anweisung {
    QString table; // "ngpa" or "nc301p"
    QString sql;
    QVariantList values;
};

// The two updates of a row: the directory's values for a correction, the former ones for an undo (the fields
// logged in kis_vorher where the row has them, else the o_ columns). `schema` prefixes the table names.
QList<Anweisung> kisAnweisungen(const QString &schema, const Zeile &zeile, bool rueckgaengig);

// The time of a correction run: its start with the seconds set to 0.
QDateTime korrekturzeit(const QDateTime &start);
// The times of the logged correction runs, oldest first.
QList<QDateTime> korrekturzeiten(const QString &local);
// The roll-back rows of one run.
QList<Zeile> rollbackZeilen(const QString &local, const QDateTime &zeit);
// The rows of the address list's statement.
QList<Zeile> zeilen(const QString &local, const QString &sql, const QVariantList &values);

// Corrects (or undoes) the rows on the open hospital-system connection. Every ngpa update must change a row and
// every roll-back row to be deleted must be there; otherwise, or on any error, nothing is kept on either side and
// DbError says why.
void ausfuehren(const QString &local, kis::Connection &kis, const QString &schema, const QList<Zeile> &zeilen,
                bool rueckgaengig, const QDateTime &zeit);

} // namespace korrektur
