#pragma once
// The cases of the audit database as the pages read and write them: the case list by case number and by search,
// the details of one case, the audit team's case data, and the review status. No widgets; every value is bound.
// Errors rise as DbError; a multi-statement change runs in one transaction.
#include "app/noderecords.h"
#include "audit/falltransaktion.h"

#include <QDate>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include <optional>

namespace audit {

// The status text of the case lists: "0" "ungeprüft", "1" "geprüft", "2" "abrechenbar"; any other value as it is.
QString statusText(const QString &statusnummer);
// Month and year of birth as the case list shows them ("3 / 1950").
QString geburtText(const QString &monat, const QString &jahr);

// Case list from v5_auditfall: the case with this key as typed, or every case when the key is empty.
QList<eCatFallauswahlTreeData> faelleNachNummer(const QString &connection, const QString &fallnummer);

// The search of the case table v5_ecatfall.
struct Suchkriterien {
    QString begriff;                                     // as typed
    QString suchenIn = QStringLiteral("Fallnummer");     // an entry of suchenInListe()
    QString vergleichen = QStringLiteral("Ganzes Feld"); // an entry of vergleichenListe()
    bool aufnahmedatum = false;                          // the date range applies
    QDate von, bis;                                      // both days included
    QString fachbereich;                                 // empty: every department
};
QStringList suchenInListe();
QStringList vergleichenListe();
struct Statement {
    QString sql;
    QVariantList values;
};
// Throws DbError for a column or comparison not in the lists.
Statement suchStatement(const QString &connection, const Suchkriterien &k);
QList<eCatFallauswahlTreeData> suche(const QString &connection, const Suchkriterien &k);
// Department abbreviations in their order: those of the list of departments and those the cases have.
QStringList fachbereiche(const QString &connection);

// What the selection tab and the review grids show of one case.
struct FallDetails {
    bool gefunden = false;
    QString geschlecht; // "weiblich", "männlich" or ""
    QString alterInJahren, alterInTagen, aufnahmedatum, aufnahmeanlass, aufnahmegrund, aufnahmegewicht,
        entlassungsdatum, entlassungsgrund, beurlaubungstage, beatmungsstunden;
    QString bemerkung;
    eCatPruefungFalldatenTreeData falldaten;
    QList<eCatPruefungDiagnosenTreeData> diagnosen;
    QList<eCatFallauswahlICDTreeData> icd;
    QList<eCatPruefungProzedurenTreeData> prozeduren;
    QList<eCatFallauswahlOPSTreeData> ops;
};
FallDetails details(const QString &connection, const QString &key);
// The audit team's comment of the case; nothing when the case has no row.
std::optional<QString> bemerkung(const QString &connection, const QString &key);
// The case-data node of the case, as after a write.
std::optional<eCatPruefungFalldatenTreeData> falldaten(const QString &connection, const QString &key);

// The text of a reason code; nothing when the code is not in its table.
enum class Grundliste { Aufnahmeanlass, Entlassungsgrund };
std::optional<QString> bezeichnung(const QString &connection, Grundliste liste, const QString &code);
// The codes of a reason list in order.
QStringList codes(const QString &connection, Grundliste liste);

// Case-data check: "ok" when both sides agree, else "fe".
QString ergebnis(bool gleich);
// The hospital's date text against the audit team's date and time, to the second; a text without time is midnight.
bool datumGleich(const QString &krankenhausText, const QDate &datum, const QTime &zeit);
// The overall result: "ok" only when all six results read "ok".
QString gesamtergebnis(const QStringList &sechsErgebnisse);

// The audit team's values of a case's row.
struct AuditWerte {
    QDateTime aufnahme, entlassung;
    QString aufnahmegewicht; // digits; empty counts as 0
    QString aufnahmeanlass, entlassungsgrund, beatmungsstunden, bemerkung;
    QString pruefung; // as stored; a write computes it
};
// The seven values the case-data tab edits, in the order of the tab.
enum class FallWert {
    Aufnahmedatum,
    Entlassungsdatum,
    Aufnahmegewicht,
    Aufnahmeanlass,
    Entlassungsgrund,
    Beatmungsstunden,
    Bemerkung
};
// The values in which a and b differ, in the order above.
QList<FallWert> unterschiede(const AuditWerte &a, const AuditWerte &b);
// How a message names a value ("Aufnahmegewicht").
QString wertName(FallWert w);
// The values as a message names what another workstation has changed ("hat inzwischen ... geändert"): each with
// its article, the last joined by "und" ("das Aufnahmegewicht und die Bemerkung").
QString wertNamen(const QList<FallWert> &werte);
// "a", "a und b", "a, b und c".
QString aufzaehlung(const QStringList &teile);
// The audit team's values of the case as stored; nothing when the case has no row.
std::optional<AuditWerte> auditWerte(const QString &connection, const QString &key);

struct FalldatenErgebnis {
    Schreibstand stand = Schreibstand::Geschrieben;
    QList<FallWert> geaendert; // with Geaendert: the values another workstation changed meanwhile
};
// Writes the values `werte` of `neu` into the case's row, but only where the row still holds in each of them what
// it held when the editors were filled (`gelesen`): another workstation's values stay, whatever this one shows of
// them. One transaction under the case's lock; the check result `pruefung` is computed from the row as it then
// stands: "ok" when all six compared values agree. A weight that is not a whole number from 0 to 2147483647 throws
// DbError and nothing is written.
FalldatenErgebnis falldatenSchreiben(const QString &connection, const QString &key, const AuditWerte &gelesen,
                                     const AuditWerte &neu, const QList<FallWert> &werte);
// The six results of a case's row as the tab computes them and the overall result; "fe" without a row.
QString zeilenErgebnis(const QString &connection, const QString &key);

// The five check areas of a case, in the order of the tabs.
enum class Bereich { Fall, ICD, OPS, Grouper, Medregel };
inline constexpr int BereichAnzahl = 5;
QString spalte(Bereich b);
struct Bereiche {
    bool erledigt[BereichAnzahl] = {};
    bool alle() const;
};
std::optional<Bereiche> bereiche(const QString &connection, const QString &key);
// Reads the areas and, when one is open, sets the case back to "ungeprüft"; writes nothing (and takes no lock)
// when the case is "ungeprüft" already. Nothing when the case has no row.
std::optional<Bereiche> pruefungsStatus(const QString &connection, const QString &key);
// Declares one area done or open, then applies pruefungsStatus; one transaction.
std::optional<Bereiche> bereichSetzen(const QString &connection, const QString &key, Bereich b, bool erledigt);
// Sets the review status (0, 1, 2) of the case. 1 and 2 need all five areas done; a case without its row in
// v5_auditfall (one of the case tables only) has no status to set. Nothing is written unless Gesetzt.
enum class StatusErgebnis { Gesetzt, BereicheOffen, KeinFall };
StatusErgebnis statusSetzen(const QString &connection, const QString &key, int statusnummer);

} // namespace audit
