#pragma once
// The code rows of a case as the diagnosis and procedure review reads and writes them: the P21 rows of
// v5_auditicd and v5_auditops (listed, reviewed, added and removed), the case-table rows of v5_ecatdiagnosen and
// v5_ecatprozeduren (moved into their history and restored from it), and the catalogue texts of the codes in the
// main database. No widgets; every value is bound; a change of several rows runs in one transaction.
#include "app/noderecords.h"
#include "audit/falltransaktion.h"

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

// What a P21 row holds of the auditor's values, as stored.
struct KodeStand {
    QString art; // "HD"/"ND" or "HP"/"NP"
    QString kode, bezeichnung, bemerkung, pruefung;
};
enum class KodeFeld { Art, Kode, Bezeichnung, Bemerkung, Pruefung };
QList<KodeFeld> unterschiede(const KodeStand &a, const KodeStand &b);
// The values as a message names what another workstation has changed: each with its article, the last joined by
// "und" ("den Kode und die Bemerkung").
QString feldNamen(KodeArt art, const QList<KodeFeld> &felder);

// A P21 row of a case is its running number and the hospital's code: a P21 file whose rows of one case are not
// together numbers some of them twice.
struct KodeZeile {
    QString key;
    int nummer = 0;
    QString khKode;
};
// The auditor's values of the row; nothing when the row is gone. Throws DbError when several rows are the row.
std::optional<KodeStand> kodeStand(const QString &connection, KodeArt art, const KodeZeile &z);
struct KodeSchreibErgebnis {
    Schreibstand stand = Schreibstand::Geschrieben;
    QList<KodeFeld> geaendert; // with Geaendert: the values another workstation changed meanwhile
};
// Writes the values `felder` of `neu` (those the auditor changed) into the row, but only where the row still holds
// in each of them what it held when the editors were filled (`gelesen`); one transaction under the case's lock.
// Weg, with nothing written, also when the row went between the read and the write.
KodeSchreibErgebnis kodeSchreiben(const QString &connection, KodeArt art, const KodeZeile &z, const KodeStand &gelesen,
                                  const KodeStand &neu, const QList<KodeFeld> &felder);
// The next running number of the case's P21 rows: the highest plus 1, or 1.
int naechsteNummer(const QString &connection, KodeArt art, const QString &key);
// Adds a P21 row of the auditor's own under the next running number, with the IK of the case's row (ikFallsKeiner
// when the case has none); returns the number. Under the case's lock: two workstations adding to one case get
// two numbers; a P21 import running meanwhile is waited for, so the number follows the import's.
int kodeHinzufuegen(const QString &connection, KodeArt art, const QString &key, const KodeWerte &w,
                    const QString &ikFallsKeiner);
// Removes the P21 row under the case's lock; no history is kept. The number of rows removed (0 when it is gone
// already).
int kodeEntfernen(const QString &connection, KodeArt art, const KodeZeile &z);

// The case-table row (fallnummer = key) with the hospital code that the Delete key moves: the one with the running
// number `nummer` when it has the code, else the lowest-numbered one with it. Its running number; nothing when no
// row of the case has the code.
std::optional<int> fallZeileMitKode(const QString &connection, KodeArt art, const QString &key, const QString &khKode,
                                    int nummer);
// Moves that row into the history table, marked "d" with the time and user. Its running number; nothing when the
// case table holds no such row (nothing changes).
std::optional<int> inHistorie(const QString &connection, KodeArt art, const QString &key, const QString &khKode,
                              int nummer, const QString &benutzer);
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
