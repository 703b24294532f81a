/*
 * Builds a small catalogue by hand in a test database, with rows picked so that each one shows a
 * case of the search or of the details. fill() is the entry: it creates the year's missing tables
 * and then hands over to the filler of 2012 or 2011, whose rows all pass through insert(). ICD
 * keys start from the complete default row of icdKey(), and a case overrides only the columns it
 * is about. fill() looks for existing tables but not for existing rows, so it is meant to run once
 * per year and database. The page tests compare titles, row counts and codes literally, so a
 * changed or added row here changes what they must expect.
 */
#include "katalogfixture.h"

#include "app/coreschema.h"
#include "platform/database.h"
#include "platform/dialect.h"
#include "testdb.h"

#include <QStringList>

namespace katalogfixture {

// Public so that a test can also add single rows of its own, as the catalogue page test does with
// v5_suchhistory.
void insert(const QString &connection, const QString &table, const QVariantMap &row)
{
    testdb::insertRow(connection, table, row);
}

namespace {

using M = QVariantMap;

// Returns a row that fits the rest of the fixture without further changes. code is the spelling
// the list shows and norm the plain key, for example "A00.-" and "A00"; the two are equal for a
// key such as "A00.0".
QVariantMap icdKey(const QString &code, const QString &norm, int ebene, const QString &titel, const QString &kap,
                   const QString &grp)
{
    // CodeOhnePunkt is derived from norm, "A00.0" giving "A000"; remove() changes its string in
    // place, hence the copy. The five list codes, 1-001 to 5-001, are the ones fill2012() gives a
    // title, so a key finds its entry in each list unless a case overrides the code.
    M m{{"Code", code},
        {"NormCode", norm},
        {"CodeOhnePunkt", QString(norm).remove(QLatin1Char('.'))},
        {"Ebene", ebene},
        {"Titel", titel},
        {"KapNr", kap},
        {"GrVon", grp},
        {"Ort", "T"},
        {"Art", "X"},
        {"P295", "P"},
        {"p301", "P"},
        {"MortL1Code", "1-001"},
        {"MortL2Code", "2-001"},
        {"MortL3Code", "3-001"},
        {"MortL4Code", "4-001"},
        {"MorbLCode", "5-001"},
        {"SexCode", "9"},
        {"SexFehlerTyp", "9"},
        {"AltUntNeu", "9999"},
        {"AltObNeu", "9999"},
        {"AltFehlerTyp", "9"},
        {"Exot", "N"},
        {"Belegt", "J"},
        {"IfSGMeldung", "N"},
        {"IfSGLabor", "N"}};
    return m;
}

// Needs the tables of 2012 to exist, which fill() sees to.
void fill2012(const QString &c)
{
    // Appends the year to a table name: "v5_icdKapitel" becomes "v5_icdKapitel2012". The table
    // v5_ICD10v20112012 carries two years in its name and is therefore written out below.
    auto t = [](const char *base) { return QLatin1String(base) + QStringLiteral("2012"); };
    // QVariant reads a const char * as UTF-8, so the umlauts in these titles hold only while the
    // source file is stored as UTF-8.
    insert(c, t("v5_icdKapitel"), {{"KapNr", "01"}, {"KapTi", "Bestimmte infektiöse und parasitäre Krankheiten"}});
    insert(c, t("v5_icdKapitel"), {{"KapNr", "10"}, {"KapTi", "Krankheiten des Atmungssystems"}});
    insert(c, t("v5_icdGruppen"),
           {{"GrVon", "A00"}, {"GrBis", "A09"}, {"KapNr", "01"}, {"GrTi", "Infektiöse Darmkrankheiten"}});
    insert(c, t("v5_icdGruppen"),
           {{"GrVon", "J20"},
            {"GrBis", "J22"},
            {"KapNr", "10"},
            {"GrTi", "Sonstige akute Infektionen der unteren Atemwege"}});
    // One entry per list, matching the default codes of icdKey(). Lists 1 and 3 have a group table
    // as well, and their entries must name a group code inserted here (1-G01, 3-G01).
    insert(c, t("v5_icdMortL1Grp"), {{"MortL1GrpCode", "1-G01"}, {"MortL1GrpTi", "Infektionen"}});
    insert(c, t("v5_icdMortL1"),
           {{"MortL1Code", "1-001"}, {"MortL1GrpCode", "1-G01"}, {"MortL1Ti", "Cholera (Liste 1)"}});
    insert(c, t("v5_icdMortL2"), {{"MortL2Code", "2-001"}, {"MortL2Ti", "Darminfektionen (Liste 2)"}});
    insert(c, t("v5_icdMortL3Grp"), {{"MortL3GrpCode", "3-G01"}, {"MortL3GrpTi", "Infektionen (Liste 3)"}});
    insert(c, t("v5_icdMortL3"),
           {{"MortL3Code", "3-001"}, {"MortL3GrpCode", "3-G01"}, {"MortL3Ti", "Cholera (Liste 3)"}});
    insert(c, t("v5_icdMortL4"), {{"MortL4Code", "4-001"}, {"MortL4Ti", "Cholera (Liste 4)"}});
    insert(c, t("v5_icdMorbL"), {{"MorbLCode", "5-001"}, {"MorbLTi", "Cholera (Morbidität)"}});

    // The keys from here to J21 are eight rows, the number the page test expects in the start
    // list. This one is a three-character key: its Code ends in ".-" while its NormCode does not.
    M a00 = icdKey("A00.-", "A00", 3, "Cholera", "01", "A00");
    a00["Ort"] = "N";
    a00["P295"] = "V";
    a00["p301"] = "V";
    insert(c, t("v5_IcdKodes"), a00);
    // A key that departs from the defaults in its sex, age, Exot and IfSGMeldung columns. Of the
    // two age columns only AltUntNeu changes; AltObNeu is given its default value again.
    M a000 = icdKey("A00.0", "A00.0", 4, "Cholera durch Vibrio cholerae", "01", "A00");
    a000["SexCode"] = "W";
    a000["SexFehlerTyp"] = "K";
    a000["AltUntNeu"] = "t028";
    a000["AltObNeu"] = "9999";
    a000["AltFehlerTyp"] = "M";
    a000["Exot"] = "J";
    a000["IfSGMeldung"] = "J";
    insert(c, t("v5_IcdKodes"), a000);
    // The title has the word Cholera in the middle, so the search for "cholera" finds it only if
    // it matches inside a title and not just at its start. Both age columns are set here, unlike
    // in A00.0.
    M a001 = icdKey("A00.1", "A00.1", 4, "Übelkeit bei Cholera El Tor", "01", "A00");
    a001["Art"] = "S";
    a001["AltUntNeu"] = "j005";
    a001["AltObNeu"] = "j099";
    a001["AltFehlerTyp"] = "K";
    a001["SexCode"] = "M";
    a001["P295"] = "O";
    a001["p301"] = "Z";
    insert(c, t("v5_IcdKodes"), a001);
    // Its mortality-list code has no row in list 2.
    M a009 = icdKey("A00.9", "A00.9", 4, "Cholera, nicht näher bezeichnet", "01", "A00");
    a009["MortL2Code"] = "2-999";
    insert(c, t("v5_IcdKodes"), a009);
    // Here the Code carries a star that the NormCode lacks. The key is filed under chapter 01 and
    // group A00, which have rows in this fixture.
    insert(
        c, t("v5_IcdKodes"),
        icdKey("G01*", "G01", 3, "Meningitis bei anderenorts klassifizierten bakteriellen Krankheiten", "01", "A00"));
    insert(c, t("v5_IcdKodes"), icdKey("J20.-", "J20", 3, "Akute Bronchitis", "10", "J20"));
    insert(c, t("v5_IcdKodes"),
           icdKey("J20.0", "J20.0", 4, "Akute Bronchitis durch Mycoplasma pneumoniae", "10", "J20"));
    insert(c, t("v5_IcdKodes"), icdKey("J21.-", "J21", 3, "Bronchitis, akute, der Bronchiolen", "10", "J20"));

    // Each entry is key, chapter, element and title. The order counts: both "Gruppe" headings
    // (element T) of chapter 01 share the same key and chapter, so nothing but the sequence tells
    // that the note on "Tuberkulose der Lymphknoten" belongs to A15-A19 and not to A00-A09.
    const QList<QStringList> notes = {
        {"Kapitel", "01", "I", "Inkl.: Krankheiten, die allgemein als ansteckend gelten"},
        {"Kapitel", "01", "E", "Exkl.: Keimträger (Z22.-)"},
        {"Kapitel", "01", "H", "Benutze eine zusätzliche Schlüsselnummer (B95-B98)."},
        {"Gruppe", "01", "T", "Infektiöse Darmkrankheiten (A00-A09)"},
        {"Gruppe", "01", "E", "Exkl.: Darminfektionen der Neugeborenen"},
        {"Gruppe", "01", "T", "Tuberkulose (A15-A19)"},
        {"Gruppe", "01", "E", "Exkl.: Tuberkulose der Lymphknoten"},
        {"UGruppeE1", "01", "T", "Cholera, näher bezeichnet (A00-A00)"},
        {"UGruppeE1", "01", "H", "Die Erreger sind anzugeben."},
        {"UGruppeE2", "01", "T", "Typhus (A01-A01)"},
        {"UGruppeE2", "01", "I", "Inkl.: Typhus abdominalis"},
        {"A00.0", "01", "I", "Inkl.: Klassische Cholera"},
        {"A00.0", "01", "H", "Meldepflichtig nach IfSG."},
        {"A00.0", "01", "X", "Zeile ohne Reiter"},
        {"Kapitel", "10", "I", "Inkl.: Krankheiten der Atemwege"},
    };
    for (const QStringList &n : notes)
        insert(c, t("v5_Icdinfotexte"),
               {{"schluesselnummer", n[0]}, {"kapitel", n[1]}, {"element", n[2]}, {"titel", n[3]}});

    // Each entry is primary key, star key, additional key, number and title; an unused key is
    // stored as an empty string, not as NULL. I00004 has only an additional key, and the page test
    // does not expect it among the hits for "cholera". The last title holds double quotes and an
    // apostrophe, which would upset SQL or text handling that did not quote them.
    const QList<QStringList> index = {
        {"A00.0", "", "", "I00001", "Cholera durch Vibrio cholerae"},
        {"A00.0", "", "", "I00002", "Cholera asiatica"},
        {"A39.0+", "G01*", "", "I00003", "Meningokokkenmeningitis"},
        {"", "", "U69.1!", "I00004", "Cholera-Zusatzkennzeichen"},
        {"J20.0", "", "", "I00005", "Bronchitis, akute, durch Mycoplasma"},
        {"A00.9", "", "", "I00006", "Cholera \"El Tor\" nach O'Brien"},
    };
    for (const QStringList &i : index)
        insert(c, t("v5_IcdAlphabetisch"),
               {{"primaerschluessel", i[0]},
                {"sternschluessel", i[1]},
                {"zusatzschluessel", i[2]},
                {"DIMDINr", i[3]},
                {"titel", i[4]}});
    // Three old codes lead to A00.0, one for each outcome the page test expects: "A" reads
    // "automatisch überleitbar", the empty value "Nicht überleitbar", and "B" leaves the text
    // blank.
    insert(c, t("v5_IcdUMSTEIGER"), {{"Code2011", "A00.0"}, {"Code2012", "A00.0"}, {"Auto2011_2012", "A"}});
    insert(c, t("v5_IcdUMSTEIGER"), {{"Code2011", "A00.8"}, {"Code2012", "A00.0"}, {"Auto2011_2012", ""}});
    insert(c, t("v5_IcdUMSTEIGER"), {{"Code2011", "A00.7"}, {"Code2012", "A00.0"}, {"Auto2011_2012", "B"}});
    insert(c, QStringLiteral("v5_ICD10v20112012"), {{"Code2011", "A00.0"}, {"Titel2011", "Cholera klassisch"}});
    insert(c, QStringLiteral("v5_ICD10v20112012"), {{"Code2011", "A00.8"}, {"Titel2011", "Sonstige Cholera"}});
    insert(c, QStringLiteral("v5_ICD10v20112012"), {{"Code2011", "A00.7"}, {"Titel2011", "Cholera gravis"}});

    insert(c, t("v5_OpsKapitel"), {{"KapNr", "5"}, {"KapTi", "Operationen"}});
    insert(c, t("v5_OpsCodes"),
           {{"Code", "5-010"},
            {"Ort", "N"},
            {"Art", "N"},
            {"Seite", "N"},
            {"KapNr", "5"},
            {"DCode", "5-01"},
            {"Titel", "Schädeleröffnung über die Kalotte"}});
    // Seite is J here and N for 5-010, so the details of this code answer the question about the
    // side with "Ja".
    insert(c, t("v5_OpsCodes"),
           {{"Code", "5-010.0"},
            {"Ort", "T"},
            {"Art", "T"},
            {"Seite", "J"},
            {"KapNr", "5"},
            {"DCode", "5-01"},
            {"Titel", "Schädeleröffnung über die Kalotte: Kraniotomie"}});
    // Each entry is key, level, element and title. The code 5-010.0 lies in the range 5-01...5-05
    // and not in 5-06...5-07, so the details have to pick the right one of two rows of level 1.
    // The level is text: "4F" would not survive as a number.
    const QList<QStringList> lines = {
        {"5", "0", "B", "Operationen"},
        {"5-01...5-05", "1", "B", "Operationen am Nervensystem"},
        {"5-01...5-05", "1", "H", "Die Anwendung eines Navigationssystems ist gesondert zu kodieren."},
        {"5-06...5-07", "1", "B", "Operationen an endokrinen Drüsen"},
        {"5-06...5-07", "1", "H", "Hinweis der anderen Bereichsüberschrift"},
        {"5-01", "2", "B", "Inzision (Trepanation) und Exzision an Schädel"},
        {"5-01", "2", "E", "Exkl.: Operationen an Schädelknochen"},
        {"5-010", "3", "B", "Schädeleröffnung über die Kalotte"},
        {"5-010", "3", "I", "Inkl.: Kraniotomie"},
        {"5-010.0", "4", "B", "Kraniotomie (Kalotte)"},
        {"5-010.0", "4", "H", "Hinweis zur Kalotte"},
        {"5-010.00", "5", "B", "Kalotte, frontal"},
        {"5-010.x", "4F", "B", "Kraniotomie, sonstige"},
    };
    for (const QStringList &l : lines)
        insert(c, t("v5_opsinfotexte"),
               {{"schluesselnummer", l[0]}, {"ebene", l[1]}, {"element", l[2]}, {"titel", l[3]}});
    insert(c, t("v5_OpsAlphabetisch"), {{"ersterschluessel", "5-010.0"}, {"titel", "Kraniotomie, frontal"}});
    // Matches a search for "Kraniotomie" by title but has no key; the page test expects it to be
    // missing from the result.
    insert(c, t("v5_OpsAlphabetisch"), {{"ersterschluessel", ""}, {"titel", "Kraniotomie ohne Schlüssel"}});
    insert(c, t("v5_OpsAlphabetisch"), {{"ersterschluessel", "5-010.00"}, {"titel", "Trepanation"}});
}

// Gives both alphabetical views something to list in the other year. The titles marked "Fassung
// 2011" show which year a list was read from; the remaining tables of 2011 stay empty.
void fill2011(const QString &c)
{
    insert(c, QStringLiteral("v5_IcdKodes2011"), icdKey("A00.0", "A00.0", 4, "Cholera (Fassung 2011)", "01", "A00"));
    insert(
        c, QStringLiteral("v5_opsinfotexte2011"),
        {{"schluesselnummer", "5-010.0"}, {"ebene", "4"}, {"element", "B"}, {"titel", "Kraniotomie (Fassung 2011)"}});
    // The 2011 table names its columns OrtAmtl and ArtAmtl where that of 2012 has Ort and Art.
    insert(c, QStringLiteral("v5_OpsCodes2011"),
           {{"Code", "5-010.0"},
            {"OrtAmtl", "N"},
            {"ArtAmtl", "N"},
            {"Seite", "N"},
            {"KapNr", "5"},
            {"DCode", "5-01"},
            {"Titel", "Kraniotomie"}});
}

} // namespace

// year must be 2012 or 2011: another value would create the tables of that year but put the rows
// into those of 2011.
void fill(const QString &connection, int year)
{
    const Dialect d(connection);
    // A table that is already there is kept as it is, so this also works on a database that has
    // part of the schema.
    for (const TableSpec &t : coreschema::catalogueTables(year))
        if (!d.tableExists(t.name))
            d.createTable(t);
    if (year == 2012)
        fill2012(connection);
    else
        fill2011(connection);
}

} // namespace katalogfixture
