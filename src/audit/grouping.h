#pragma once
// Grouping of a case, once with the hospital's coding and once with the audit team's, through the DRG grouper
// (platform/grouper.h): the values of a column from the case tables, the checks before the grouper is called, the
// calls in the grouper's order, and the texts the grouping tab shows. No widgets; every value is bound.
#include "platform/grouper.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <optional>

namespace audit {

inline const QString kKeineHauptdiagnose =
    QStringLiteral("Dieser Fall besitzt keine Hauptdiagnose und kann dementsprechend auch nicht verarbeitet werden.");
inline const QString kKeineHauptoperation =
    QStringLiteral("Dieser Fall besitzt keine Hauptoperation und kann dementsprechend auch nicht verarbeitet werden.");
inline const QString kGrouperNichtErreichbar =
    QStringLiteral("Der Grouper scheint nicht erreichbar zu sein. Überprüfen Sie, ob ein Zugriff auf den Grouper von "
                   "diesem Arbeitsplatz aus möglich ist");
// Settings key of v5_einstellungen naming the grouper program; empty: no grouper.
inline const QString KeyGrouper = QStringLiteral("CAT:Grouper");
inline const QString KeyBaserate = QStringLiteral("CAT:BASE");

struct GroupingProzedur {
    QString art, kode, datum; // datum: the date without its time
};

// One column of a case (hospital or audit team) as the case tables v5_ecatfall, v5_ecatdiagnosen and
// v5_ecatprozeduren hold it; dates as text ("dd.MM.yyyy", with " hh:mm:ss" unless midnight).
struct GroupingSpalte {
    QString aufnahmeanlass, entlassungsgrund, aufnahmedatum, entlassungsdatum, beatmungsstunden, aufnahmegewicht;
    QString tageausserhalb;                   // days outside the remuneration act; "0" when none
    QList<QPair<QString, QString>> diagnosen; // kind ("HD", "ND"), code; main diagnoses first
    QList<GroupingProzedur> prozeduren;       // main procedures first
};
// Nothing when the case table has no row of the case.
std::optional<GroupingSpalte> groupingSpalte(const QString &connection, const QString &key, bool audit);

// The coding must begin with its main diagnosis and, when it has procedures, with its main procedure.
enum class Hauptpruefung { Ok, KeineHauptdiagnose, KeineHauptoperation };
Hauptpruefung hauptPruefen(const GroupingSpalte &s);
int anzahlNebendiagnosen(const GroupingSpalte &s);
// The codes joined by ";".
QString diagnoseText(const GroupingSpalte &s);
QString prozedurText(const GroupingSpalte &s);

// Length of stay in days: discharge - admission - leave days - days outside; nothing when a date or a number does
// not read.
std::optional<int> verweildauer(const QString &aufnahme, const QString &entlassung, const QString &beurlaubung,
                                const QString &ausserhalb);
// The label text of a length of stay: "1" for a stay within one day, the number when positive, "" when negative.
QString verweildauerText(int vwd);
// The grouper version of the admission year (2004 to 2007); "" for another year.
QString drgVersion(const QString &aufnahmedatum);
// "keine CC" ... "äußerst schwere CC" for 0 to 4; "" for anything else.
QString pcclText(const QString &pccl);
// A number with up to four decimals and the separator given.
QString zahlText(double wert, QChar trenner = QLatin1Char('.'));
// Audit revenue - hospital revenue; both texts get "." for ",". Nothing when one is not a number.
std::optional<QString> erloesDifferenz(QString &krankenhaus, QString &audit);

struct GroupingAufruf {
    QString version; // "" sets none
    QString baseRate, aufnGrund;
    QStringList datumAlter; // the eleven values of SetDatumAlter
    QStringList vwdSameDay; // the four values of SetVwdSameDay
    QStringList diagnosen;
    QList<QPair<QString, QString>> prozeduren; // code, date
    int interaktiv = 0;
};
struct GroupingErgebnis {
    QString mdc, mdcName, drg, drgName, pccl, mvd, costWt, gst, zeAnzahl, zeBetrag, drgErloes, pcclBezeichnung;
};
// The general values of the case, as the case selection shows them.
struct GroupingAllgemein {
    QString geschlecht; // first character of the sex
    QString alterJahr, alterTag, beurlaubung;
    QString geburtsdatum; // month and year of birth as the case list shows them
};
// The general values of a case that only the case tables hold (every case of the HL7 import), from its row of
// v5_ecatfall, as the case selection shows them for a case of the P21 tables: the first character of the sex ("w"
// for a woman, also where the row has HL7's "f"; "m"; "" for anything else), the ages ("0" days when none), the
// leave days, the birth date ("dd.MM.yyyy", "" for none) and the admission weight. Nothing without the row.
struct FallAllgemein {
    GroupingAllgemein allgemein;
    QString aufnahmegewicht;
};
std::optional<FallAllgemein> fallAllgemein(const QString &connection, const QString &key);
// The calls of one column: weight as handed on (the hospital column makes an empty one "0"); leave days and days
// outside must be numbers. Nothing when they are not.
std::optional<GroupingAufruf> aufrufBauen(const GroupingSpalte &s, const GroupingAllgemein &a, const QString &baseRate,
                                          const QString &gewicht, int interaktiv);
// Drives the grouper in its order and reads its results; throws grouper::GrouperFehler.
GroupingErgebnis gruppieren(grouper::Grouper &g, const GroupingAufruf &a);

} // namespace audit
