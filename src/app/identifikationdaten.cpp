/*
 * Answers the questions of the site identification from fixed tables and from KV rows handed in by
 * the caller, and keeps no state between calls. Text becomes a number in districtNumber, and that
 * number picks a state and a KV code from inclusive ranges. The two office functions work on a
 * flat row list in which position carries the grouping: a KV row is followed by its own offices up
 * to the next KV row. kvTableContent produces this order, and rows passed in must keep it. A
 * lookup that finds nothing gives an empty result, not an error.
 */
#include "app/identifikationdaten.h"

#include <QCollator>
#include <QLocale>
#include <algorithm>

namespace identifikationdaten {
namespace {

struct Range {
    int from, to;
    const char *value;
};

// Both ends of a range count, and the first range that fits wins. Numbers in a gap, such as 51 or
// 84, and the -1 of districtNumber fall through to the empty string.
QString lookup(const Range *ranges, int count, int n)
{
    for (int i = 0; i < count; ++i)
        if (n >= ranges[i].from && n <= ranges[i].to)
            return QString::fromUtf8(ranges[i].value);
    return QString();
}

const Range kStates[] = {
    {1, 1, "Schleswig-Holstein"},
    {2, 2, "Hamburg"},
    {3, 3, "Bremen"},
    {6, 17, "Niedersachsen"},
    {18, 38, "Nordrhein-Westfalen"},
    {39, 46, "Hessen"},
    {47, 50, "Rheinland-Pfalz"},
    {52, 62, "Baden-Württemberg"},
    {63, 71, "Bayern"},
    {72, 72, "Berlin"},
    {73, 73, "Saarland"},
    {78, 78, "Mecklenburg-Vorpommern"},
    {79, 83, "Brandenburg"},
    {85, 88, "Sachsen-Anhalt"},
    {89, 93, "Thüringen"},
    {94, 98, "Sachsen"},
};

// Cut finer than kStates where a state has several KVs: 19 and 30 both lie in Nordrhein-Westfalen
// but give "20" and "38".
const Range kOffices[] = {
    {1, 1, "01"},   {2, 2, "02"},   {3, 3, "03"},   {6, 17, "17"},  {18, 20, "20"}, {21, 38, "38"},
    {39, 46, "46"}, {47, 47, "47"}, {48, 48, "48"}, {49, 49, "49"}, {50, 50, "50"}, {52, 56, "55"},
    {57, 60, "60"}, {61, 61, "61"}, {62, 62, "62"}, {63, 71, "71"}, {72, 72, "72"}, {73, 73, "73"},
    {78, 78, "78"}, {79, 83, "83"}, {85, 88, "88"}, {89, 93, "93"}, {94, 98, "98"},
};

// Row order is display order, because providerKinds copies it without sorting; a new kind has to
// be inserted at its alphabetical place, ignoring case.
const char *const kProviders[][2] = {
    {"Ambulantes Rehazentrum", "67"},
    {"Anerkannte Sozialstation", "31"},
    {"Apotheke", "11"},
    {"Arbeiter-Samariter-Bund (ASB)", "43"},
    {"Augenarzt", "13"},
    {"Augenoptiker", "12"},
    {"Betriebshilfe", "60"},
    {"Deutsches Rotes Kreuz (DRK)", "42"},
    {"Ergotherapeut", "26"},
    {"Freigemeinnütziger Anbieter", "33"},
    {"Gemeinnütziger Anbieter", "35"},
    {"Hebamme/Entbindungspfleger", "50"},
    {"Heilmittel in Krankenhäusern", "27"},
    {"Heilmittel in Kurbetrieben", "28"},
    {"Hörgeräteakustiker", "14"},
    {"Johanniter-Unfall-Hilfe (JUH)", "44"},
    {"Krankengymnast/Psychotherapeut", "22"},
    {"Kuratorium für Heimdialyse (KfH)", "56"},
    {"LE von Präventions- und Gesundheitsförd.maßnahme", "66"},
    {"Leistungserbr. von Flugrettungs- und Transportl.", "47"},
    {"Logopäde/Atem-,Sprech-,Stimmlehrer/Sprachtherapeut", "23"},
    {"Malteser-Hilfsdienst (MHD)", "45"},
    {"Masseur/Medizinischer Badebetrieb", "21"},
    {"nicht anerkannte Sozialstation", "32"},
    {"Öffentliche Anbieter", "36"},
    {"Öffentlicher Träger (z.B. Feuerwehr)", "41"},
    {"Orthopäde", "17"},
    {"Orthopädiemechaniker, Bandagist", "15"},
    {"Orthopädieschuhmacher", "16"},
    {"Patienten-Heimversorgung (PHV)", "57"},
    {"privatgewerbliche Anbieter", "34"},
    {"Sanitätshaus", "18"},
    {"Sonst. LE, d. nicht unter Ziffer 1 bis 7 fallen", "65"},
    {"Sonst. Leistungserbr. v. bodengeb. Transportl.", "46"},
    {"Sonst. Leistungserbr. v. Krankentransportl.", "49"},
    {"Sonst. Leistungserbr. v. nichtarztl. Dialysesachl.", "55"},
    {"Sonstige Pflegedienste", "39"},
    {"Sonstige therapeutische Heilperson", "29"},
    {"Sonstiger Hilfsmittellieferant", "19"},
    {"Sonstiger Sprachtherapeut", "25"},
    {"Sozialpädiatrische Zentren", "68"},
    {"Sprachheilpädagoge/Dipl. Pädagoge", "24"},
};

// The names are spelled exactly as in kStates, so a proposed state can be passed on to stateCode:
// district 65 gives Bayern, and Bayern gives "09".
const char *const kStateCodes[][2] = {
    {"Baden-Württemberg", "08"},
    {"Bayern", "09"},
    {"Berlin", "11"},
    {"Brandenburg", "12"},
    {"Bremen", "04"},
    {"Hamburg", "02"},
    {"Hessen", "06"},
    {"Mecklenburg-Vorpommern", "13"},
    {"Niedersachsen", "03"},
    {"Nordrhein-Westfalen", "05"},
    {"Rheinland-Pfalz", "07"},
    {"Saarland", "10"},
    {"Sachsen", "14"},
    {"Sachsen-Anhalt", "15"},
    {"Schleswig-Holstein", "01"},
    {"Thüringen", "16"},
};

struct Kv {
    int code;
    const char *name;
    int firstOffice, lastOffice; // 0: no offices of its own; the KV's own number in between is no office
};

// Each code together with its office range covers the same numbers as one kOffices entry, so the
// two tables have to change together: 83 with 79 to 82 here is {79, 83} there.
const Kv kKvs[] = {
    {1, "KV Schleswig-Holstein", 0, 0},
    {2, "KV Hamburg", 0, 0},
    {3, "KV Bremen", 0, 0},
    {17, "KV Niedersachsen", 6, 16},
    {20, "KV Westfalen-Lippe", 18, 19},
    {38, "KV Nordrhein", 21, 37},
    {46, "KV Hessen", 39, 45},
    {47, "KV Koblenz", 0, 0},
    {48, "KV Rheinhessen", 0, 0},
    {49, "KV Pfalz", 0, 0},
    {50, "KV Trier", 0, 0},
    {55, "KV Nordbaden", 52, 56},
    {60, "KV Südbaden", 57, 59},
    {61, "KV Nordwürttemberg", 0, 0},
    {62, "KV Südwürttemberg", 0, 0},
    {71, "KV Bayerns", 63, 70},
    {72, "KV Berlin", 0, 0},
    {73, "KV Saarland", 0, 0},
    {78, "KV Mecklenburg-Vorpommern", 0, 0},
    {83, "KV Brandenburg", 79, 82},
    {88, "KV Sachsen-Anhalt", 85, 87},
    {93, "KV Thüringen", 89, 92},
    {98, "KV Sachsen", 94, 97},
};

QString two(int n)
{
    return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0'));
}

} // namespace

QString stateForDistrict(int district)
{
    return lookup(kStates, int(std::size(kStates)), district);
}

QString kvldstForDistrict(int district)
{
    return lookup(kOffices, int(std::size(kOffices)), district);
}

int districtNumber(const QString &text)
{
    bool ok = false;
    // Read in base 10, so a leading zero does no harm: "07" gives 7.
    const int n = text.trimmed().toInt(&ok);
    return ok ? n : -1;
}

QStringList providerKinds()
{
    QStringList out;
    for (const auto &p : kProviders)
        out << QString::fromUtf8(p[0]);
    return out;
}

QString providerCode(const QString &kind)
{
    for (const auto &p : kProviders)
        if (kind == QString::fromUtf8(p[0]))
            return QString::fromLatin1(p[1]);
    return QString();
}

QStringList states()
{
    QStringList out;
    for (const auto &s : kStateCodes)
        out << QString::fromUtf8(s[0]);
    return out;
}

QString stateCode(const QString &state)
{
    for (const auto &s : kStateCodes)
        if (state == QString::fromUtf8(s[0]))
            return QString::fromLatin1(s[1]);
    return QString();
}

// Finds the office row, climbs to its KV and lists that KV's offices from the top. With the rows
// of kvTableContent, "08" gives KV Niedersachsen, its offices 06, 07 and 08, and 08 as the
// selected one; "17" gives an empty proposal, because there a KV's own number stands in kvldst
// only.
OfficeProposal proposeForBillingOffice(const QList<KvRow> &rows, const QString &kvnummer)
{
    OfficeProposal p;
    int found = -1;
    // Numbers are compared as text, so "8" does not find "08". KV rows carry an empty kvabrst, so
    // an empty kvnummer would match one of them without the isEmpty test.
    for (int i = 0; i < rows.size(); ++i)
        if (!kvnummer.isEmpty() && rows[i].kvabrst == kvnummer) {
            found = i;
            break;
        }
    if (found < 0)
        return p;
    // An office row has no reference to its KV; the nearest row above with a kvldst is the one it
    // belongs to.
    for (int i = found; i >= 0; --i)
        if (!rows[i].kvldst.isEmpty()) {
            p.kv = rows[i].kvbezeichnung;
            break;
        }
    if (p.kv.isEmpty())
        return p;
    int start = -1;
    for (int i = 0; i < rows.size(); ++i)
        if (rows[i].kvbezeichnung == p.kv) {
            start = i;
            break;
        }
    // An empty kvabrst marks the next KV row and ends the group. The office found is recognised by
    // its id, and the offices after it are left out.
    for (int i = start + 1; i < rows.size() && !rows[i].kvabrst.isEmpty(); ++i) {
        p.offices << rows[i].kvbezeichnung;
        if (rows[i].id == rows[found].id) {
            p.selected = rows[i].kvbezeichnung;
            break;
        }
    }
    return p;
}

QStringList officesOfKv(const QList<KvRow> &rows, const QString &kv)
{
    QStringList out;
    for (int i = 0; i < rows.size(); ++i) {
        if (rows[i].kvbezeichnung != kv)
            continue;
        // The bounds test must come first, or rows[i + 1] would be read past the end when the KV
        // is the last row.
        if (i + 1 >= rows.size() || !rows[i + 1].kvldst.isEmpty())
            return {kv};
        // Takes at most 1000 rows, even if no further KV row follows.
        for (int k = i + 1; k < rows.size() && k <= i + 1000 && rows[k].kvldst.isEmpty(); ++k)
            out << rows[k].kvbezeichnung;
        return out;
    }
    // No row bears this name, so the list is empty, unlike the one-entry list of a KV without
    // offices.
    return out;
}

QList<KvRow> kvTableContent()
{
    QList<KvRow> out;
    int id = 1;
    for (const Kv &kv : kKvs) {
        const QString name = QString::fromUtf8(kv.name);
        out.append({id++, name, two(kv.code), QString()});
        if (kv.firstOffice == 0)
            continue;
        // The KV's own number can lie inside the range: 55 with 52 to 56 yields the offices 52,
        // 53, 54 and 56.
        for (int n = kv.firstOffice; n <= kv.lastOffice; ++n)
            if (n != kv.code)
                out.append({id++, QStringLiteral("%1, Bezirksstelle %2").arg(name, two(n)), QString(), two(n)});
    }
    return out;
}

QString replaceSpaces(const QString &aText)
{
    QString s = aText;
    s.replace(QLatin1Char(' '), QLatin1Char('_'));
    return s;
}

} // namespace identifikationdaten
