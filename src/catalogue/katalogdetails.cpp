/*
 * Collects what is shown for one ICD or OPS key: labelled texts go into d.felder, note lines into
 * d.listen and, for ICD, transition rows into d.ueberleitung. ICDDetails takes one main row for
 * most labels and then runs further numbered statements from Tumod_ICDOPSSuche, while OPSDetails
 * writes its own SQL on the tables of the year and derives the parent keys by cutting the key.
 * Both build their target names from the same patterns as feldnamen() and listennamen(), so a
 * renamed label has to change in both places. OPSDetails reads back fields it has set before, so
 * the order of its steps matters.
 */
#include "catalogue/katalogdetails.h"

#include "platform/database.h"
#include "platform/query.h"

namespace katalogdetails {
namespace {

// These words are parts of the field and list names, so they must stay identical to the ones
// tabDes() returns; otherwise zeile() would fill lists that listennamen() does not name.
const QStringList &tabs()
{
    static const QStringList t = {QStringLiteral("Exklusiva"), QStringLiteral("Inklusiva"), QStringLiteral("Hinweise")};
    return t;
}

// The tab a note line belongs to by its element; empty for lines no tab shows.
QString tabDes(const QString &element)
{
    if (element == QLatin1String("E"))
        return QStringLiteral("Exklusiva");
    if (element == QLatin1String("I"))
        return QStringLiteral("Inklusiva");
    if (element == QLatin1String("H"))
        return QStringLiteral("Hinweise");
    return {};
}

// Appends the line to the list of its tab at the level ("Kapitel", "Gruppe", "Untergruppe", "Code").
void zeile(KatalogDetail &d, const QString &element, const QString &ebene, const QString &text)
{
    // Element "E" at level "Kapitel" lands in "re_ExklusivaKapitel". Title elements such as "T" or
    // "B" have no tab and are dropped here, so callers may pass lines on without filtering them
    // first.
    const QString tab = tabDes(element);
    if (!tab.isEmpty())
        d.listen[QStringLiteral("re_") + tab + ebene] << text;
}

// Writes the same value once per tab: the %1 in muster is replaced by the tab name, so
// "lbl_%1AlphaID" sets "lbl_ExklusivaAlphaID" and its two counterparts. An earlier value is
// overwritten.
void alleTabs(KatalogDetail &d, const QString &muster, const QString &wert)
{
    for (const QString &t : tabs())
        d.felder[muster.arg(t)] = wert;
}

// Values other than "J" and "N" give an empty text, so a raw code from the table never reaches a
// label.
QString jaNein(const QString &v)
{
    if (v == QLatin1String("J"))
        return QStringLiteral("Ja");
    if (v == QLatin1String("N"))
        return QStringLiteral("Nein");
    return {};
}

// The usage texts both usage columns share.
QString verwendung(const QString &v)
{
    // "P" is not handled here because the two columns word it differently; icdWerte() tests for it
    // before calling this. Passed on to here, it would give an empty text.
    if (v == QLatin1String("O"))
        return QStringLiteral("nur als Sternschlüsselnummer zugelassen");
    if (v == QLatin1String("Z"))
        return QStringLiteral("nur als Ausrufezeichenschlüsselnummer zugelassen");
    if (v == QLatin1String("V"))
        return QStringLiteral("nicht zur Verschlüsselung zugelassen");
    return {};
}

// Needs q to stand on the row of the key. Level, place and formation are set only for known codes
// and otherwise leave d as it was; the fields after them are always assigned, with an empty text
// for an unknown code.
void icdWerte(KatalogDetail &d, const Query &q)
{
    bool ok = false;
    const int ebene = q.value(QStringLiteral("Ebene")).toString().trimmed().toInt(&ok);
    // The range check keeps the index inside the list of three names: level 3 is index 0, level 4
    // index 1 ("Viersteller") and level 5 index 2. Other levels and texts that are no number set
    // nothing.
    if (ok && ebene >= 3 && ebene <= 5)
        d.felder[QStringLiteral("lbl_VerwendungEbeneimBaum")] = QStringList{
            QStringLiteral("Dreisteller"), QStringLiteral("Viersteller"), QStringLiteral("Fünfsteller")}[ebene - 3];
    const QString ort = q.field(QStringLiteral("Ort"));
    if (ort == QLatin1String("T"))
        d.felder[QStringLiteral("lbl_VerwendungKlassifikationsOrt")] =
            QStringLiteral("terminale Schlüsselnummer (kodierbarer Endpunkt)");
    else if (ort == QLatin1String("N"))
        d.felder[QStringLiteral("lbl_VerwendungKlassifikationsOrt")] =
            QStringLiteral("nichtterminale Schlüsselnummer (kein kodierbarer Endpunkt)");
    const QString art = q.field(QStringLiteral("Art"));
    if (art == QLatin1String("X"))
        d.felder[QStringLiteral("lbl_VerwendungBildung")] = QStringLiteral("explizit aufgeführt (präkombiniert)");
    else if (art == QLatin1String("S"))
        d.felder[QStringLiteral("lbl_VerwendungBildung")] = QStringLiteral("per Subklassifikation (postkombiniert)");
    const QString p295 = q.field(QStringLiteral("P295")), p301 = q.field(QStringLiteral("p301"));
    d.felder[QStringLiteral("lbl_VerwendungAmbulanteVerwendung")] =
        p295 == QLatin1String("P") ? QStringLiteral("zur Primärverschlüsselung zugelassene Schlüsselnummer")
                                   : verwendung(p295);
    d.felder[QStringLiteral("lbl_VerwendungStationaereVerwendung")] =
        p301 == QLatin1String("P") ? QStringLiteral("zur Primärverschlüsselung zugelassen") : verwendung(p301);
    d.felder[QStringLiteral("lbl_WeitereInformationenInhaltbelegt")] = jaNein(q.field(QStringLiteral("Belegt")));
    d.felder[QStringLiteral("lbl_WeitereInformationenMeldepflichtig")] = jaNein(q.field(QStringLiteral("IfSGMeldung")));
    d.felder[QStringLiteral("lbl_WeitereInformationenEuropaselten")] = jaNein(q.field(QStringLiteral("Exot")));
    d.felder[QStringLiteral("lbl_WeitereInformationenEBM")] = jaNein(q.field(QStringLiteral("IfSGLabor")));
    d.felder[QStringLiteral("lbl_UNtereAltersgrenze")] = alterText(q.field(QStringLiteral("AltUntNeu")));
    d.felder[QStringLiteral("lbl_ObereAltersgrenze")] = alterText(q.field(QStringLiteral("AltObNeu")));
    d.felder[QStringLiteral("lbl_AltersFehler")] = fehlerartText(q.field(QStringLiteral("AltFehlerTyp")));
    d.felder[QStringLiteral("lbl_Geschlechtsbezug")] = geschlechtText(q.field(QStringLiteral("SexCode")));
    d.felder[QStringLiteral("lbl_Geschlechtsfehler")] = fehlerartText(q.field(QStringLiteral("SexFehlerTyp")));
}

// Group or subgroup lines: a title line naming the group's first key opens the lines that belong to it, any
// other title line closes them.
void gruppenZeilen(const QString &connection, const KatalogStatement &s, const QString &gruppe, const QString &ebene,
                   KatalogDetail &d)
{
    Query q(connection);
    q.open(s.sql, s.values);
    // The state carries over from row to row, so the result depends on the order the statement
    // delivers. Only a "T" line with an opening bracket switches it: for gruppe "A00" a title with
    // "(A00-A09)" opens and a following one with "(A15-A19)" closes. Lines before the first such
    // title are skipped.
    bool dabei = false;
    for (q.first(); !q.eof(); q.next()) {
        const QString titel = q.field(QStringLiteral("titel"));
        const QString element = q.field(QStringLiteral("element"));
        if (titel.contains(QLatin1Char('(')) && element == QLatin1String("T"))
            dabei = titel.contains(gruppe);
        // The opening title itself passes through here as well, but zeile() drops it, since
        // element "T" belongs to no tab.
        if (dabei)
            zeile(d, element, ebene, titel);
    }
}

} // namespace

// The unit comes from the first letter, which stays in the text: "j18" becomes "j18 Jahr(e)" and
// "t28" becomes "t28 Tag(e)". The comparison is case-sensitive, and any value of another form
// gives an empty text.
QString alterText(const QString &v)
{
    if (v == QLatin1String("9999"))
        return QStringLiteral("irrelevant");
    if (v.startsWith(QLatin1Char('j')))
        return v + QStringLiteral(" Jahr(e)");
    if (v.startsWith(QLatin1Char('t')))
        return v + QStringLiteral(" Tag(e)");
    return {};
}

// Serves both the age and the sex error type, which share these codes.
QString fehlerartText(const QString &v)
{
    if (v == QLatin1String("9"))
        return QStringLiteral("irrelevant");
    if (v == QLatin1String("K"))
        return QStringLiteral("Kann-Fehler");
    if (v == QLatin1String("M"))
        return QStringLiteral("Muss-Fehler");
    return {};
}

// "M" means male here but a mandatory error in fehlerartText(), so the two functions cannot stand
// in for each other.
QString geschlechtText(const QString &v)
{
    if (v == QLatin1String("9"))
        return QStringLiteral("kein Geschlechtsbezug");
    if (v == QLatin1String("W"))
        return QStringLiteral("weiblich");
    if (v == QLatin1String("M"))
        return QStringLiteral("männlich");
    return {};
}

// Has to cover each label that ICDDetails() and OPSDetails() write: a field added there needs its
// name here too, or whoever goes by this list will miss it.
QStringList feldnamen()
{
    QStringList out;
    for (const QString &t : tabs())
        out << QStringLiteral("lbl_%1DetailangabenSchluessel").arg(t)
            << QStringLiteral("lbl_%1DetailangabenBezeichnung").arg(t) << QStringLiteral("lbl_%1AlphaID").arg(t);
    // The same six row names, in the same order, as zeilen in OPSDetails(); each has a key field
    // and a field with "Bezeichnung" appended.
    for (const char *row : {"Kapitel", "Gruppe", "Dreisteller", "Schluessel", "OPSSchluessel", "Sechssteller"})
        out << QStringLiteral("lbl_Systematik%1").arg(QLatin1String(row))
            << QStringLiteral("lbl_Systematik%1Bezeichnung").arg(QLatin1String(row));
    for (const char *n : {"EbeneimBaum", "KlassifikationsOrt", "StationaereVerwendung", "Bildung",
                          "AmbulanteVerwendung", "AmtlicherOPS", "SeitenangabeErforderlich"})
        out << QStringLiteral("lbl_Verwendung%1").arg(QLatin1String(n));
    for (int i = 1; i <= 4; ++i)
        out << QStringLiteral("lbl_Mortalitaetsliste%1Schluessel").arg(i)
            << QStringLiteral("lbl_Mortalitaetsliste%1Bezeichnung").arg(i);
    out << QStringLiteral("lbl_MorbiditaetslisteSchluessel") << QStringLiteral("lbl_MorbiditaetslisteBezeichnung")
        << QStringLiteral("lbl_WeitereInformationenInhaltbelegt")
        << QStringLiteral("lbl_WeitereInformationenMeldepflichtig")
        << QStringLiteral("lbl_WeitereInformationenEuropaselten") << QStringLiteral("lbl_WeitereInformationenEBM")
        << QStringLiteral("lbl_UNtereAltersgrenze") << QStringLiteral("lbl_ObereAltersgrenze")
        << QStringLiteral("lbl_AltersFehler") << QStringLiteral("lbl_Geschlechtsbezug")
        << QStringLiteral("lbl_Geschlechtsfehler");
    return out;
}

// Three tabs times four levels, twelve names such as "re_HinweiseCode", put together the same way
// as in zeile(). The levels must match the texts passed to it as ebene.
QStringList listennamen()
{
    QStringList out;
    for (const QString &t : tabs())
        for (const char *e : {"Kapitel", "Gruppe", "Untergruppe", "Code"})
            out << QStringLiteral("re_%1%2").arg(t, QLatin1String(e));
    return out;
}

// Splits a tree entry: "[A00.0] Titel" gives the key "A00.0" and the title "Titel". Both pointers
// must be valid, as both are always written. Without a leading bracket the key is empty, but the
// title is still taken from after the first blank.
void baumText(const QString &text, QString *schluessel, QString *titel)
{
    // Minus one when there is no closing bracket, which the test for zu > 0 turns into an empty
    // key. In "[A00.0]" it is 6, so mid(1, 5) takes exactly the text between the brackets.
    const int zu = text.indexOf(QLatin1Char(']'));
    *schluessel = text.startsWith(QLatin1Char('[')) && zu > 0 ? text.mid(1, zu - 1) : QString();
    // The tree writes blanks between key and title; the title starts after them.
    const int blank = text.indexOf(QLatin1Char(' '));
    *titel = blank < 0 ? QString() : text.mid(blank + 1).trimmed();
}

// When the main statement finds no row, d stays untouched. The note lists and ueberleitung are
// appended to and never cleared here, so a d that already holds another key would end up with the
// lines of both.
void ICDDetails(const Tumod_ICDOPSSuche &suche, const QString &connection, const Katalogjahr &jahr,
                const QString &schluessel, const QString &titel, bool ausBaum, KatalogDetail &d)
{
    // One statement object for the whole function: each getQuery() call fills it anew, so it has
    // to be opened before the next call.
    KatalogStatement s;
    suche.getQuery(ausBaum ? 1 : 0, schluessel, s, jahr);
    Query q(connection);
    q.open(s.sql, s.values);
    if (q.isEmpty())
        return;
    const QString code = q.field(QStringLiteral("Code"));
    alleTabs(d, QStringLiteral("lbl_%1DetailangabenSchluessel"), code);
    alleTabs(d, QStringLiteral("lbl_%1DetailangabenBezeichnung"), q.field(QStringLiteral("Titel")));
    d.felder[QStringLiteral("lbl_SystematikSchluessel")] = code;
    d.felder[QStringLiteral("lbl_SystematikSchluesselBezeichnung")] = q.field(QStringLiteral("Titel"));
    // Both are kept because the later steps need them: the chapter is the parameter of statements
    // 2 to 4, and the group picks the matching lines in gruppenZeilen().
    const QString kapitel = q.field(QStringLiteral("KapNr")), gruppe = q.field(QStringLiteral("GrVon"));
    d.felder[QStringLiteral("lbl_SystematikKapitel")] = kapitel;
    d.felder[QStringLiteral("lbl_SystematikKapitelBezeichnung")] = q.field(QStringLiteral("KapTi"));
    d.felder[QStringLiteral("lbl_SystematikGruppe")] = gruppe;
    d.felder[QStringLiteral("lbl_SystematikGruppeBezeichnung")] = q.field(QStringLiteral("GrTi"));
    // The first three characters of the key, so "A00.1" gives "A00".
    d.felder[QStringLiteral("lbl_SystematikDreisteller")] = code.left(3);
    d.felder[QStringLiteral("lbl_SystematikDreistellerBezeichnung")] = q.field(QStringLiteral("klassentitel"));
    for (int i = 1; i <= 4; ++i) {
        d.felder[QStringLiteral("lbl_Mortalitaetsliste%1Schluessel").arg(i)] =
            q.field(QStringLiteral("MortL%1Code").arg(i));
        d.felder[QStringLiteral("lbl_Mortalitaetsliste%1Bezeichnung").arg(i)] =
            q.field(QStringLiteral("MortL%1Ti").arg(i));
    }
    d.felder[QStringLiteral("lbl_MorbiditaetslisteSchluessel")] = q.field(QStringLiteral("MorbLCode"));
    d.felder[QStringLiteral("lbl_MorbiditaetslisteBezeichnung")] = q.field(QStringLiteral("MorbLTi"));
    icdWerte(d, q);

    Query z(connection);
    suche.getQuery(2, kapitel, s, jahr);
    z.open(s.sql, s.values);
    for (z.first(); !z.eof(); z.next())
        zeile(d, z.field(QStringLiteral("element")), QStringLiteral("Kapitel"), z.field(QStringLiteral("titel")));
    // Statements 3 and 4 are given the chapter, not the group; narrowing the lines down to the one
    // group is left to gruppenZeilen().
    suche.getQuery(3, kapitel, s, jahr);
    gruppenZeilen(connection, s, gruppe, QStringLiteral("Gruppe"), d);
    suche.getQuery(4, kapitel, s, jahr);
    gruppenZeilen(connection, s, gruppe, QStringLiteral("Untergruppe"), d);
    suche.getQuery(5, code, s, jahr);
    z.open(s.sql, s.values);
    for (z.first(); !z.eof(); z.next())
        zeile(d, z.field(QStringLiteral("element")), QStringLiteral("Code"), z.field(QStringLiteral("titel")));

    suche.getQuery(6, schluessel, s, jahr);
    z.open(s.sql, s.values);
    // The column names carry the years: with "2023" as the previous year's text and "2024" as this
    // year's they are "Code2023", "Titel2023" and "Auto2023_2024".
    const QString alt = QStringLiteral("Code") + jahr.vorjahrText(),
                  altTitel = QStringLiteral("Titel") + jahr.vorjahrText(),
                  auto_ = QStringLiteral("Auto%1_%2").arg(jahr.vorjahrText(), jahr.text());
    for (z.first(); !z.eof(); z.next())
        d.ueberleitung << ICDOPSUeberleitungsTreeData{z.field(alt), z.field(altTitel), z.field(auto_)};

    // The table name depends on the year and cannot be bound as a parameter, so it is put into the
    // SQL text; key and title are bound. The key is looked for as primary key first, and as
    // additional key only if that finds nothing.
    const QString alphabetisch = jahr.tabelle(QStringLiteral("v5_IcdAlphabetisch"));
    z.open(QStringLiteral("SELECT DIMDINr FROM %1 WHERE primaerschluessel = ? AND titel = ?").arg(alphabetisch),
           {schluessel, titel});
    if (z.isEmpty())
        z.open(QStringLiteral("SELECT DIMDINr FROM %1 WHERE zusatzschluessel = ? AND titel = ?").arg(alphabetisch),
               {schluessel, titel.trimmed()});
    if (!z.isEmpty()) {
        // Only the first hit is used, even when several entries share key and title.
        const QString nr = z.field(QStringLiteral("DIMDINr"));
        alleTabs(d, QStringLiteral("lbl_%1AlphaID"), nr);
        d.felder[QStringLiteral("lbl_SystematikOPSSchluessel")] = nr;
    }
}

// A key without any rows leaves the level at -1 and the title empty: key and chapter are still
// filled, but no row is assigned by level. As in ICDDetails(), lists are only appended to, and d
// is not cleared.
void OPSDetails(const QString &connection, const Katalogjahr &jahr, const QString &K, KatalogDetail &d)
{
    const QString infotexte = jahr.tabelle(QStringLiteral("v5_opsinfotexte"));
    Query q(connection);
    q.open(QStringLiteral("SELECT * FROM %1 WHERE schluesselnummer = ? ORDER BY id").arg(infotexte), {K});
    static const QStringList ebenen = {QStringLiteral("Kapitel"),     QStringLiteral("Bereichsüberschrift"),
                                       QStringLiteral("Dreisteller"), QStringLiteral("Viersteller"),
                                       QStringLiteral("Fünfsteller"), QStringLiteral("Sechssteller")};
    // Parallel to ebenen, both indexed by the level from 0 to 5. Level 3 is therefore called
    // "Viersteller" but fills the row "Schluessel", and level 4 fills "OPSSchluessel".
    static const QStringList zeilen = {QStringLiteral("Kapitel"),       QStringLiteral("Gruppe"),
                                       QStringLiteral("Dreisteller"),   QStringLiteral("Schluessel"),
                                       QStringLiteral("OPSSchluessel"), QStringLiteral("Sechssteller")};
    int ebene = -1;
    QString T;
    for (q.first(); !q.eof(); q.next()) {
        // The level is taken from the first row alone. Anything that is no number from 0 to 5
        // becomes -1, which keeps the lookups in ebenen and zeilen within their bounds.
        if (q.recNo() == 0) {
            bool ok = false;
            const int e = q.field(QStringLiteral("ebene")).trimmed().toInt(&ok);
            ebene = ok && e >= 0 && e <= 5 ? e : -1;
        }
        // The titles of all rows of the key are joined, each with a blank in front: "a" and "b"
        // give " a b", so a non-empty T starts with a blank.
        T += QLatin1Char(' ') + q.field(QStringLiteral("titel"));
    }
    if (ebene >= 0)
        d.felder[QStringLiteral("lbl_VerwendungEbeneimBaum")] = ebenen[ebene];
    alleTabs(d, QStringLiteral("lbl_%1DetailangabenSchluessel"), K);
    alleTabs(d, QStringLiteral("lbl_%1DetailangabenBezeichnung"), T);
    const auto f = [&d](const QString &zeile) { return QStringLiteral("lbl_Systematik") + zeile; };
    if (ebene >= 0) {
        // The key's own row. The rows of its parents are derived further down by cutting the key.
        d.felder[f(zeilen[ebene])] = K;
        d.felder[f(zeilen[ebene]) + QStringLiteral("Bezeichnung")] = T;
    }
    // A chapter has nothing above it, and its own row is already complete.
    if (ebene == 0)
        return;
    // The parent keys are prefixes of fixed length. For "5-010.00" at level 5 they are "5" for the
    // chapter, "5-01" with 4 characters, "5-010" with 5 and "5-010.0" with 7. Each cut is made
    // only when the key lies below that level, so the key's own row is not overwritten.
    d.felder[f(QStringLiteral("Kapitel"))] = K.left(1);
    if (ebene >= 3)
        d.felder[f(QStringLiteral("Dreisteller"))] = K.left(4);
    if (ebene >= 4)
        d.felder[f(QStringLiteral("Schluessel"))] = K.left(5);
    if (ebene == 5)
        d.felder[f(QStringLiteral("OPSSchluessel"))] = K.left(7);

    if (ebene >= 3) {
        // Up to 2011 place and formation are read from the columns ending in "Amtl", from 2012 on
        // from those without the ending.
        const bool amtlich = jahr.jahr() <= 2011;
        Query c(connection);
        c.open(QStringLiteral("SELECT * FROM %1 WHERE Code = ?").arg(jahr.tabelle(QStringLiteral("v5_OpsCodes"))), {K});
        if (!c.isEmpty()) {
            const QString ort = c.field(amtlich ? QStringLiteral("OrtAmtl") : QStringLiteral("Ort"));
            const QString art = c.field(amtlich ? QStringLiteral("ArtAmtl") : QStringLiteral("Art"));
            const QString seite = c.field(QStringLiteral("Seite"));
            if (ort == QLatin1String("T"))
                d.felder[QStringLiteral("lbl_VerwendungKlassifikationsOrt")] =
                    QStringLiteral("term. Schlüsselnummer (kodierb. Endpunkt)");
            else if (ort == QLatin1String("N"))
                d.felder[QStringLiteral("lbl_VerwendungKlassifikationsOrt")] =
                    QStringLiteral("nichtterm. Schlüsselnummer (kein kodierb. Endpunkt)");
            // "T" and "N" stand for something else here than in ort just above, so the two codes
            // must not be mixed up. An unknown code clears the field.
            const QString bildung = art == QLatin1String("T") ? QStringLiteral("generiert (postkombiniert unterteilt)")
                                    : art == QLatin1String("N")
                                        ? QStringLiteral("nicht generiert (präkombiniert unterteilt)")
                                        : QString();
            d.felder[QStringLiteral("lbl_VerwendungBildung")] = bildung;
            d.felder[QStringLiteral("lbl_VerwendungAmbulanteVerwendung")] = bildung;
            d.felder[QStringLiteral("lbl_VerwendungSeitenangabeErforderlich")] =
                seite == QLatin1String("N")   ? QStringLiteral("Nein")
                : seite == QLatin1String("J") ? QStringLiteral("Ja")
                                              : QString();
        }
    }

    Query z(connection);
    // Reads the chapter key back from d, so this has to come after the cuts above.
    z.open(QStringLiteral("SELECT * FROM %1 WHERE schluesselnummer = ? AND ebene = '0'").arg(infotexte),
           {d.feld(f(QStringLiteral("Kapitel")))});
    if (!z.isEmpty())
        d.felder[f(QStringLiteral("KapitelBezeichnung"))] = z.field(QStringLiteral("titel"));

    // The area heading whose key range holds the three-digit key.
    const QString kapitel = d.feld(f(QStringLiteral("Kapitel")));
    // The two digits after the hyphen: "5-03" gives "03". The range test below compares them as
    // text, which orders correctly because both sides have two digits.
    const QString dd = d.feld(f(QStringLiteral("Dreisteller"))).mid(2, 2);
    // The "%1%" among the values is a LIKE pattern, not a placeholder for arg(): it is bound as it
    // stands and finds level 1 even with other characters around the digit. The first pattern
    // keeps only keys written as a range with three dots.
    z.open(QStringLiteral("SELECT * FROM %1 WHERE schluesselnummer LIKE ? AND ebene LIKE ? ORDER BY id").arg(infotexte),
           {QStringLiteral("%...%"), QStringLiteral("%1%")});
    for (z.first(); !z.eof(); z.next()) {
        const QString s = z.field(QStringLiteral("schluesselnummer"));
        // In "5-01...5-05" the lower end "01" is at position 2 and the upper end "05" at position
        // 9. For "5-03" neither comparison excludes the range, and the chapter "5" agrees, so it
        // is kept; "5-06" would be skipped. The chapter has to be compared separately because the
        // digits repeat in each chapter.
        if (s.mid(2, 2) > dd || s.mid(9, 2) < dd || s.left(1) != kapitel)
            continue;
        const QString element = z.field(QStringLiteral("element"));
        // Element "B" is the heading itself and fills the group row; the other lines go to the
        // tabs, where zeile() sorts them by element.
        if (element == QLatin1String("B")) {
            d.felder[f(QStringLiteral("Gruppe"))] = s.trimmed();
            d.felder[f(QStringLiteral("GruppeBezeichnung"))] = z.field(QStringLiteral("titel")).trimmed();
        } else {
            zeile(d, element, QStringLiteral("Gruppe"), z.field(QStringLiteral("titel")));
        }
    }
    if (ebene == 1)
        return;

    z.open(QStringLiteral("SELECT * FROM %1 WHERE schluesselnummer = ? AND ebene LIKE ? ORDER BY id").arg(infotexte),
           {d.feld(f(QStringLiteral("Dreisteller"))), QStringLiteral("%2%")});
    for (z.first(); !z.eof(); z.next()) {
        const QString element = z.field(QStringLiteral("element"));
        // Assigned, not appended: for a key of level 2 this replaces the joined titles set above
        // with the heading alone.
        if (element == QLatin1String("B"))
            d.felder[f(QStringLiteral("DreistellerBezeichnung"))] = z.field(QStringLiteral("titel")).trimmed();
        else
            zeile(d, element, QStringLiteral("Untergruppe"), z.field(QStringLiteral("titel")));
    }
    if (ebene == 2)
        return;

    // The key's own row already holds all its lines as its title; its title lines are not appended again.
    const struct {
        int ebene;
        const char *zeile;
        const char *muster;
    } tiefer[] = {{3, "Schluessel", "%3%"}, {4, "OPSSchluessel", "%4%"}, {5, "Sechssteller", "%5%"}};
    // Goes from the outer level to the inner one, so the notes of the parents come before those of
    // the key in the shared "Code" lists. For "5-010.00" the loop reads "5-010", "5-010.0" and
    // then the key itself.
    for (const auto &t : tiefer) {
        const QString name = f(QLatin1String(t.zeile));
        z.open(
            QStringLiteral("SELECT * FROM %1 WHERE schluesselnummer = ? AND ebene LIKE ? ORDER BY id").arg(infotexte),
            {d.feld(name), QLatin1String(t.muster)});
        for (z.first(); !z.eof(); z.next()) {
            const QString element = z.field(QStringLiteral("element"));
            if (element == QLatin1String("B")) {
                // Parents collect their title here piece by piece, each with a blank in front. The
                // key's own level is left out because its field already holds T, and appending
                // would show the title twice.
                if (t.ebene != ebene)
                    d.felder[name + QStringLiteral("Bezeichnung")] +=
                        QLatin1Char(' ') + z.field(QStringLiteral("titel")).trimmed();
            } else {
                zeile(d, element, QStringLiteral("Code"), z.field(QStringLiteral("titel")));
            }
        }
    }
}

} // namespace katalogdetails
