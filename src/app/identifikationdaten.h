#pragma once
// What the site identification proposes and stores, without a window: the federal state and the KV state office
// of a KV district number, the codes of the provider kinds and federal states, and the KV table's groups of a
// KV and its billing offices.
#include <QList>
#include <QString>
#include <QStringList>

namespace identifikationdaten {

// Federal state proposed for a KV district number; empty when the number names none.
QString stateForDistrict(int district);
// KV state-office code of a KV district number; empty when the number names none.
QString kvldstForDistrict(int district);
// The district number as a whole number; -1 when the text is none.
int districtNumber(const QString &text);

QStringList providerKinds();               // sorted as the list shows them
QString providerCode(const QString &kind); // two digits; empty when unknown
QStringList states();                      // sorted
QString stateCode(const QString &state);   // two digits; empty when unknown

struct KvRow {
    int id = 0;
    QString kvbezeichnung;
    QString kvldst;  // non-empty: a KV, its district number
    QString kvabrst; // a billing office's district number
};

// A district number of a billing office: its KV, that KV's offices up to the one found, and the one found.
struct OfficeProposal {
    QString kv;
    QStringList offices;
    QString selected;
};
OfficeProposal proposeForBillingOffice(const QList<KvRow> &rows, const QString &kvnummer);
// The offices of a KV in table order; a KV without offices offers its own name.
QStringList officesOfKv(const QList<KvRow> &rows, const QString &kv);

// Content of the KV table of a new database: every KV of the state-office table, each followed by its billing
// offices (the further district numbers of its range).
QList<KvRow> kvTableContent();

// Blanks of the facility details are stored as "_".
QString replaceSpaces(const QString &aText);

} // namespace identifikationdaten
