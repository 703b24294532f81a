#pragma once
// The code rows of a case as the diagnosis and procedure review reads and writes them: the P21 rows of
// v5_auditicd and v5_auditops (listed, reviewed, added and removed), the case-table rows of v5_ecatdiagnosen and
// v5_ecatprozeduren (moved into their history and restored from it), and the catalogue texts of the codes in the
// main database. No widgets; every value is bound; a change of several rows runs in one transaction.
#include "app/noderecords.h"

#include <QList>
#include <QPair>
#include <QString>

#include <optional>

namespace audit {

enum class KodeArt { ICD, OPS };

// The review rows of a case, by running number, with the lists of the case selection.
QList<eCatPruefungDiagnosenTreeData> diagnosen(const QString &connection, const QString &key,
                                               QList<eCatFallauswahlICDTreeData> *auswahl = nullptr);
QList<eCatPruefungProzedurenTreeData> prozeduren(const QString &connection, const QString &key,
                                                 QList<eCatFallauswahlOPSTreeData> *auswahl = nullptr);

// What the auditor enters for one row.
struct KodeWerte {
    bool haupt = false; // main diagnosis "HD"/"ND", main procedure "HP"/"NP"
    QString kode, bezeichnung, bemerkung;
    QString pruefung; // only for the write-back
};

// Writes the auditor's values and the check result into the row of the case with that running number; the number
// of rows written (0 when there is none).
int kodeSchreiben(const QString &connection, KodeArt art, const QString &key, int laufendenummer, const KodeWerte &w);
// The next running number of the case's P21 rows: the highest plus 1, or 1.
int naechsteNummer(const QString &connection, KodeArt art, const QString &key);
// Adds a P21 row of the auditor's own under the next running number, with the IK of the case's row (ikFallsKeiner
// when the case has none); returns the number.
int kodeHinzufuegen(const QString &connection, KodeArt art, const QString &key, const KodeWerte &w,
                    const QString &ikFallsKeiner);
// Removes the P21 row; no history is kept. The number of rows removed.
int kodeEntfernen(const QString &connection, KodeArt art, const QString &key, int laufendenummer);

// Whether the case table holds the row (fallnummer = key) with the running number.
bool fallZeileVorhanden(const QString &connection, KodeArt art, const QString &key, int laufendenummer);
// Moves the case-table row (fallnummer = key) with the running number into the history table, marked "d" with
// the time and user; false when the case table holds no such row (nothing changes).
bool inHistorie(const QString &connection, KodeArt art, const QString &key, int laufendenummer,
                const QString &benutzer);
// Brings the first history row of the case with that hospital code back into the case table under the highest
// running number of the case table plus 1, with the time and user of now, and removes it from the history.
// Returns the new number; nothing when the history holds no such row.
std::optional<int> wiederherstellen(const QString &connection, KodeArt art, const QString &key, const QString &khKode,
                                    const QString &benutzer);

// The catalogue of the codes in the main database (v5_icdstamm2007, v5_opsstamm2007): the codes with their titles
// in the order of the codes, and the title of one code. A catalogue the database lacks has no codes and no titles.
QList<QPair<QString, QString>> katalogKodes(const QString &mainConnection, KodeArt art);
std::optional<QString> katalogTitel(const QString &mainConnection, KodeArt art, const QString &kode);
// The title of a diagnosis in the ICD catalogue of 2006 (v5_icdstamm2006), from which ">>" takes the hospital's
// code over.
std::optional<QString> icd2006Titel(const QString &mainConnection, const QString &kode);

} // namespace audit
