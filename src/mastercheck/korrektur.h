#pragma once
// The address correction: the directory's name and address of chosen cost bearers written into the SAP tables
// ngpa and nc301p of the hospital system, each correction logged in v5_ktr_adresskorrekturRollback so that a
// correction run can be undone. A run is one unit on the hospital system; its roll-back rows are there whenever
// the hospital system holds its change (see ausfuehren).
#include "mastercheck/kis.h"
#include "platform/jobcontext.h"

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
// The mark of a roll-back row (`ausstehend`): empty once the hospital system has committed the correction; the
// run's own mark while that is not confirmed (the program ended between the hospital system's commit and clearing
// the mark, or before that commit); NichtAusgefuehrt once the hospital system was found to hold the former values.
inline const QString NichtAusgefuehrt = QStringLiteral("-");
// The times of runs the hospital system was found not to have taken: undoing them writes back what it holds anyway.
QList<QDateTime> nichtAusgefuehrt(const QString &local);
// The times of runs with rows whose correction is not confirmed yet, and whether there are any.
QList<QDateTime> nichtBestaetigt(const QString &local);
bool offen(const QString &local);
// What the roll-back list shows for a row's mark: "nicht ausgeführt", "nicht bestätigt" or nothing.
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
// With a job context, "Abbrechen" is asked about before every row (kis::Abgebrochen when the user ends the work,
// leaving both sides as they were) and the step bar counts the rows.
void ausfuehren(const QString &local, kis::Connection &kis, const QString &schema, const QList<Zeile> &zeilen,
                bool rueckgaengig, const QDateTime &zeit, job::Context *ctx = nullptr);

// Settles the marks of the corrections not confirmed yet by what the hospital system holds now: its fields as the
// correction wrote them confirm it (the mark is cleared), its fields as they were before show it was not carried
// out (NichtAusgefuehrt); a row changed since in another way keeps its mark. Reads the hospital system first and
// then writes the marks in one short transaction. Returns how many rows stay unconfirmed.
int abgleichen(const QString &local, kis::Connection &kis, const QString &schema, job::Context *ctx = nullptr);

// The job "KTRKorrektur" of the correction dialog: on the thread it runs on, it opens the hospital system named by
// "KTR:VSS" for writing with the texts of the check page, then corrects, undoes or settles the unconfirmed
// corrections; a statement that waits in the hospital system ends with its time limit and "Abbrechen" reaches it.
// Its messages go through the job context; whether it was carried out comes back in the Ergebnis.
inline const QString KTRKorrektur = QStringLiteral("KTRKorrektur");
struct Auftrag {
    enum class Art { Korrigieren, Rueckgaengig, Abgleichen };
    Art art = Art::Korrigieren;
    kis::Params params;
    QString schema;
    QList<Zeile> zeilen;
    QDateTime zeit;
};
struct Ergebnis {
    bool ausgefuehrt = false;
};
job::End durchfuehren(job::Context &ctx, const Auftrag &auftrag, const QString &local, Ergebnis &ergebnis);

} // namespace korrektur
