#pragma once
// The address correction: the directory's name and address of chosen cost bearers written into the SAP tables
// ngpa and nc301p of the hospital system, each correction logged in v5_ktr_adresskorrekturRollback so that a
// correction run can be undone. A run is one unit on the hospital system; its roll-back rows are there whenever
// the hospital system holds its change (see ausfuehren).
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

// The updates of a row: the directory's values for a correction (ngpa and nc301p), the former ones for an undo
// (the fields logged in kis_vorher, for the tables the correction found a row in; without them the o_ columns).
// `schema` prefixes the table names; an unsafe one is refused (DbError).
QList<Anweisung> kisAnweisungen(const QString &schema, const Zeile &zeile, bool rueckgaengig);

// The time of a correction run: its start with the seconds set to 0.
QDateTime korrekturzeit(const QDateTime &start);
// A stored correction time ("2026-12-12 10:41:00") as the user reads it: "12.12.2026 10:41:00".
QString zeitAnzeige(const QString &gespeichert);
// The times of the logged correction runs, oldest first.
QList<QDateTime> korrekturzeiten(const QString &local);
// The times of runs none of whose rows the hospital system confirmed (the program ended before its commit): their
// correction was not carried out, and undoing them writes back what the hospital system holds anyway.
QList<QDateTime> nichtAusgefuehrt(const QString &local);
// What the roll-back list shows for a row's mark: "nicht ausgeführt" for an unconfirmed one, else nothing.
QString status(const QString &ausstehend);
// The roll-back rows of one run.
QList<Zeile> rollbackZeilen(const QString &local, const QDateTime &zeit);
// The rows of the address list's statement.
QList<Zeile> zeilen(const QString &local, const QString &sql, const QVariantList &values);

// Corrects (or undoes) the rows on the open hospital-system connection. Every row must be found in ngpa or nc301p
// and every roll-back row to be deleted must be there; otherwise, or on any error, the hospital system is left as
// it was and DbError says why. A correction commits its roll-back rows (marked in `ausstehend` until the hospital
// system has committed) before the hospital system's updates; an undo deletes its rows after the hospital system
// has committed. Either way a change of the hospital system always has the rows that undo it.
void ausfuehren(const QString &local, kis::Connection &kis, const QString &schema, const QList<Zeile> &zeilen,
                bool rueckgaengig, const QDateTime &zeit);

} // namespace korrektur
