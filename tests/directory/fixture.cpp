/*
 * Fills a test database with a small made-up directory: institutions with addresses, names,
 * contacts and links, then branch offices, hospitals, an insurer's master record and a doctor.
 * fill() has the tables made first and then writes all rows in one transaction. The helpers each
 * shape a row for one table and hand it to insert(), as fill() does itself for the tables without
 * a helper. The rows are tied together only by the values they share, mostly the ik and the
 * section in "teilprojekt", so a changed value has to be changed in each row that refers to it.
 */
#include "fixture.h"

#include "app/coreschema.h"
#include "platform/database.h"
#include "testdb.h"

#include <QStringList>

namespace fixture {

// Values are bound, so quotes and backslashes need no escaping. A column the row does not name
// stays NULL, which is not the same as the empty texts many rows here write.
void insert(const QString &connection, const QString &table, const QVariantMap &row)
{
    testdb::insertRow(connection, table, row);
}

namespace {

// `erw` is a QVariant so that a row can hold 0 (BKK) or NULL (OHNEART), which a plain int could
// not tell apart.
void inst(const QString &c, const QString &ik, const QString &tp, const QString &verband, const QString &kurzname,
          const QString &art, const QVariant &erw, const QVariantMap &more = {})
{
    QVariantMap r{{"ik", ik},
                  {"teilprojekt", tp},
                  {"verband", verband},
                  {"kurzname", kurzname},
                  {"institutionsart", art},
                  {"erw_institutionsart", erw},
                  {"gueltigab", "01.01.2010"},
                  {"gueltigbis", "31.12.2099"},
                  {"bankbezeichnung", ""},
                  {"bankleitzahl", ""},
                  {"kontonummer", ""},
                  {"kontoinhaber", ""},
                  {"internet", ""},
                  {"email", ""}};
    // insert() replaces the value of a key that is already there, so `more` wins over the
    // defaults: for AOK "bankleitzahl" goes from "" to "37050198", while "bts_gueltigab" is added
    // and stays NULL for institutions that do not pass it.
    for (auto it = more.constBegin(); it != more.constEnd(); ++it)
        r.insert(it.key(), it.value());
    insert(c, QStringLiteral("v5_institutionen"), r);
}

void adr(const QString &c, const QString &ik, const QString &tp, const QString &verband, const QString &art,
         const QString &strasse, const QString &plz, const QString &ort, const QString &postfach = QString())
{
    insert(c, QStringLiteral("v5_institutionsanschrift"),
           {{"ik", ik},
            {"teilprojekt", tp},
            {"verband", verband},
            {"anschriftsart", art},
            {"strasse", strasse},
            {"plz", plz},
            {"ort", ort},
            {"postfach", postfach}});
}

void name(const QString &c, const QString &ik, const QString &tp, const QString &verband, const QString &n1,
          const QString &n2 = QString(), const QString &n3 = QString(), const QString &n4 = QString())
{
    insert(c, QStringLiteral("v5_institutionsname"),
           {{"ik", ik},
            {"teilprojekt", tp},
            {"verband", verband},
            {"name1", n1},
            {"name2", n2},
            {"name3", n3},
            {"name4", n4}});
}

// `tp` fills both "teilprojekt" and "legruppe", so the two never differ in rows made here. The
// conditions lebld, lebzk, acode and abik are empty unless `more` sets them.
void link(const QString &c, const QString &ik, const QString &tp, const QString &vkgart, const QString &partner,
          const QString &datenart, const QString &uemart, const QVariantMap &more = {})
{
    QVariantMap r{{"ik", ik},
                  {"teilprojekt", tp},
                  {"legruppe", tp},
                  {"verband", ""},
                  {"vkgart", vkgart},
                  {"vkgpartnerik", partner},
                  {"datenart", datenart},
                  {"uemart", uemart},
                  {"lebld", ""},
                  {"lebzk", ""},
                  {"acode", ""},
                  {"abik", ""}};
    for (auto it = more.constBegin(); it != more.constEnd(); ++it)
        r.insert(it.key(), it.value());
    insert(c, QStringLiteral("v5_institutionsverknuepfungen"), r);
}

// The contact and bank data are the same for each branch office; a test can tell them apart by ik,
// name, address and post box. `ppostfach` is a QVariant because one office has none at all (NULL).
void gst(const QString &c, const QString &hauptik, const QString &gsik, const QString &name1, const QString &plz,
         const QString &ort, const QString &strasse, const QVariant &ppostfach, const QString &tp = QStringLiteral("4"))
{
    insert(c, QStringLiteral("v5_institutionsgeschaeftsstellen"),
           {{"hauptik", hauptik},
            {"geschaeftsik", gsik},
            {"name1", name1},
            {"name2", "Geschäftsstelle"},
            {"name3", name1},
            {"name4", ""},
            {"plz", plz},
            {"ort", ort},
            {"strasse", strasse},
            {"telefon", "0221 1"},
            {"fax", "0221 2"},
            {"email", "gs@example.org"},
            {"internet", "www.example.org"},
            {"bank", "GS-Bank"},
            {"blz", "37050198"},
            {"konto", "4711"},
            {"ppostfach", ppostfach},
            {"pplz", "50600"},
            {"gueltigbis", "31.12.2030"},
            {"teilprojekt", tp}});
}

} // namespace

// Nothing is cleared first: the rows are meant for empty directory tables, and a second call would
// insert them all again.
void fill(const QString &c)
{
    coreschema::ensureDirectoryTables(c);
    // Other connections see none of the rows until the commit at the end, then all of them at
    // once.
    db::Transaction tx(c);

    inst(c, AOK, "4", "AOK", "AOK Rheinland", "02", 6,
         {{"bankbezeichnung", "Sparkasse KölnBonn"},
          {"bankleitzahl", "37050198"},
          {"kontonummer", "1234567"},
          {"kontoinhaber", "AOK Rheinland"},
          {"bts_gueltigab", "01.01.2012"},
          {"bts_allgemein", "15.5"},
          {"bts_erhoeht", "15.5"},
          {"bts_ermaessigt", "14.9"},
          {"internet", "www.aok.example"},
          {"email", "info@aok.example"}});
    // Three kinds of address for one ik: "1" with a street, "2" with a post box and no street, "3"
    // with only postcode and town. Each has a postcode of its own, which shows which one a reader
    // took.
    adr(c, AOK, "4", "AOK", "1", "Kasernenstraße 1", "50667", "Köln");
    adr(c, AOK, "4", "AOK", "2", "", "50668", "Köln", "101010");
    adr(c, AOK, "4", "AOK", "3", "", "50999", "Köln");
    name(c, AOK, "4", "AOK", "AOK Rheinland/Hamburg", "Die Gesundheitskasse", "Regionaldirektion", "");
    insert(c, "v5_institutionsansprechpartner",
           {{"ik", AOK},
            {"teilprojekt", "4"},
            {"verband", "AOK"},
            {"name", "Frau Schmitz"},
            {"arbeitsgebiet", "Krankenhausabrechnung"},
            {"telefon", "0221 100"},
            {"telefax", "0221 101"}});
    // This contact is filed under section "5", while the one above, in another table, is under
    // "4": a reader that filters by section finds only one of them.
    insert(c, "v5_institutionstelefon",
           {{"ik", AOK},
            {"teilprojekt", "5"},
            {"verband", "AOK"},
            {"ansprechpartner", "Herr Weber"},
            {"abteilung", "Zentrale"},
            {"telefon", "0221 200"},
            {"telefax", "0221 201"}});
    insert(c, "v5_institutionsdfue",
           {{"ik", AOK},
            {"teilprojekt", "4"},
            {"verband", "AOK"},
            {"uebertragungsprotokoll", 70},
            {"kommunikationskanal", "dta@aok.example"},
            {"benutzerkennung", "AOK01"},
            {"uebertragungstage", "2"},
            {"uebertragungvon", "0800"},
            {"uebertragungbis", "1700"}});
    insert(c, "v5_institutionsuebermittlungsmedium",
           {{"ik", AOK},
            {"teilprojekt", "4"},
            {"verband", "AOK"},
            {"mediumart", 1},
            {"parameter", "X.400"},
            {"zeichensatz", "I8"}});
    // Links: the same link twice with another medium, texts of kinds and data, an unknown partner, and
    // links that do not apply to the site of the tests (federal state "05", district "38", type "12").
    link(c, AOK, "4", "02", IKK, "07", "1");
    link(c, AOK, "4", "02", IKK, "07", "2");
    link(c, AOK, "4", "03", IKK, "28", "1");
    link(c, AOK, "4", "07", "199999999", "07", "5");
    link(c, AOK, "4", "01", NEUN, "08", "8");
    // The only link with all four conditions set; its state and district are those of the tests'
    // site.
    link(c, AOK, "4", "12", BKK_DTA, "21", "",
         {{"lebld", "05"}, {"lebzk", "38"}, {"acode", "10"}, {"abik", "260000001"}});
    // This link and the next two each depart in one place: state "06" instead of "05", an abik of
    // "999999999", and section "5" instead of "4".
    link(c, AOK, "4", "09", SONST, "21", "", {{"lebld", "06"}});
    link(c, AOK, "4", "09", GST07, "21", "", {{"abik", "999999999"}});
    link(c, AOK, "5", "09", DEDUP, "21", "");
    // This table holds the ik without its first two characters, so a nine-digit ik is stored with
    // seven. The vknr "38101" leads to the row in v5_kbvstamm below.
    insert(c, "v5_kbvik",
           {{"vknr", "38101"}, {"ik", AOK.mid(2)}, {"erstesquartal", "12010"}, {"letztesquartal", "42099"}});

    inst(c, BKK, "4", "BKK", "BKK Nord", "01", 0);
    adr(c, BKK, "4", "BKK", "1", "Nordstraße 2", "40210", "Düsseldorf");
    name(c, BKK, "4", "BKK", "Betriebskrankenkasse Köln Bonn");
    // A link of kind "13" of another section comes first in the table: the section's own one wins.
    link(c, BKK, "3", "13", "333333333", "", "");
    link(c, BKK, "4", "13", BKK_DTA, "", "");

    inst(c, IKK, "4", "IKK", "IKK classic", "04", 72);
    adr(c, IKK, "4", "IKK", "1", "Rheinweg 3", "53111", "Bonn");
    adr(c, IKK, "4", "IKK", "2", "", "53112", "Bonn", "Postfach 5");

    // These three are partners of AOK's links above. They have no row in v5_institutionsname, so
    // only the kurzname can be shown for them.
    inst(c, GST07, "4", "AOK", "AOK Geschäftsstelle Süd", "07", 32);
    inst(c, SONST, "4", "AOK", "AOK Sonderstelle", "05", 511);
    // Post boxes are spelled in different ways on purpose of the data: a bare "101010" at AOK,
    // "Postfach 5" at IKK and "po 7" here.
    adr(c, SONST, "4", "AOK", "2", "", "50670", "Köln", "po 7");
    inst(c, NEUN, "4", "AOK", "AOK Neunundneunzig", "99", 256);

    // "Dedup" stands in the kurzname, in name1 and in the contact's name, so a search across the
    // three tables meets the same ik in each of them.
    inst(c, DEDUP, "4", "EKK", "Dedup Kasse", "02", 2);
    name(c, DEDUP, "4", "EKK", "Dedup Kasse Langname");
    insert(c, "v5_institutionsansprechpartner",
           {{"ik", DEDUP},
            {"teilprojekt", "4"},
            {"verband", "EKK"},
            {"name", "Dedup Ansprechpartner"},
            {"arbeitsgebiet", ""},
            {"telefon", ""},
            {"telefax", ""}});
    // Two rows agree in ik, section and verband and differ only in the kurzname. A unique key over
    // those three columns would make the second insert fail.
    inst(c, DOPPEL, "4", "EKK", "Doppel Eins", "02", 2);
    inst(c, DOPPEL, "4", "EKK", "Doppel Zwei", "02", 2);

    // The §302 rows come first, so a reader that takes the first row of any section shows them.
    inst(c, SEKTION, "5", "LKK", "Fremd Sektion", "02", 2);
    adr(c, SEKTION, "5", "LKK", "1", "Falschweg 1", "99999", "Anderswo");
    inst(c, SEKTION, "4", "LKK", "Richtige Sektion", "02", 2);
    adr(c, SEKTION, "4", "LKK", "1", "Richtigweg 1", "10115", "Berlin");
    name(c, SEKTION, "4", "LKK", "Sektionstest Kasse");
    // Unlike BKK, this institution has no link of kind "13" in section "4", so "555555555" can
    // come only from a reader that ignores the section.
    link(c, SEKTION, "5", "13", "555555555", "", "");

    // Double quotes, an ampersand, apostrophes and umlauts in one name, for code that puts it into
    // SQL, markup or a quoted field.
    inst(c, QUOTE, "4", "PKV", "Kasse \"Gänsefüßchen\" & 'Apostroph'", "02", 2);
    inst(c, PFAD, "4", "PKV", "Pfad\\Kasse\\", "02", 2);

    // The only institution in section "6"; a reader limited to "4" or "5" does not find it.
    inst(c, PFLEGE, "6", "AOK", "Pflegekasse Beispiel", "02", 2);
    adr(c, PFLEGE, "6", "AOK", "1", "Pflegeweg 6", "20095", "Hamburg");

    // An empty QVariant stores NULL, so reading the column as a number must not be confused with
    // BKK's real 0.
    inst(c, OHNEART, "4", "SKT", "Ohne Art", "02", QVariant());
    // Sparse counterpart to AOK's row: the day is "x" instead of a digit and both times are empty,
    // so code that formats them cannot count on "0800".
    insert(c, "v5_institutionsdfue",
           {{"ik", OHNEART},
            {"teilprojekt", "4"},
            {"verband", "SKT"},
            {"uebertragungsprotokoll", 99},
            {"kommunikationskanal", "kanal"},
            {"benutzerkennung", "u"},
            {"uebertragungstage", "x"},
            {"uebertragungvon", ""},
            {"uebertragungbis", ""}});
    insert(c, "v5_institutionsuebermittlungsmedium",
           {{"ik", OHNEART},
            {"teilprojekt", "4"},
            {"verband", "SKT"},
            {"mediumart", QVariant()},
            {"parameter", "p"},
            {"zeichensatz", "z"}});
    link(c, OHNEART, "4", "02", IKK, "07", "1");

    // Has a row in section "5" only, where SEKTION has one in each of "4" and "5". It is also the
    // head of a branch office below.
    inst(c, FREMD302, "5", "BKK", "Fremdkasse 302", "02", 2);

    // Branch offices: of the AOK, of a §302 head, and of a head the directory does not hold.
    gst(c, AOK, "101000050", "AOK Geschäftsstelle Köln-Mitte", "50670", "Köln", "Domplatz 1", "4711");
    gst(c, FREMD302, "120000051", "Fremdstelle Nord", "20095", "Hamburg", "Alsterweg 2", "Postfach 99", "5");
    // The head "199999999" is the partner AOK's link of kind "07" names; no institution row is
    // made for it. The section falls back to the default "4".
    gst(c, "199999999", "199999951", "Waisenstelle Nord", "20095", "Hamburg", "Elbweg 3", QVariant());

    // Hospitals; kind "00" rows never appear.
    insert(c, "v5_krankenhaus",
           {{"ik", "260500001"},
            {"kurzname", "Klinikum Köln"},
            {"institutionsart", "10"},
            {"gueltigab", "01.01.2000"},
            {"gueltigbis", ""}});
    insert(c, "v5_krankenhausanschrift",
           {{"ik", "260500001"},
            {"anschriftsart", "1"},
            {"strasse", "Klinikweg 1"},
            {"plz", "50931"},
            {"ort", "Köln"},
            {"postfach", ""}});
    // Shares postcode and town with the hospital above and has "Köln" in its name, so a search by
    // any of these would find it too if the kind "00" were not left out.
    insert(c, "v5_krankenhaus",
           {{"ik", "260500002"},
            {"kurzname", "Klinik Nullkind Köln"},
            {"institutionsart", "00"},
            {"gueltigab", ""},
            {"gueltigbis", ""}});
    insert(c, "v5_krankenhausanschrift",
           {{"ik", "260500002"},
            {"anschriftsart", "1"},
            {"strasse", "Nullweg"},
            {"plz", "50931"},
            {"ort", "Köln"},
            {"postfach", ""}});
    // The only row in the hospital name table belongs to the "00" hospital: a search for
    // "Klinikum" that reads names without checking the kind would bring it up.
    insert(c, "v5_krankenhausname",
           {{"ik", "260500002"}, {"name1", "Klinikum Null"}, {"name2", ""}, {"name3", ""}, {"name4", ""}});

    // Found by the vknr "38101" that v5_kbvik maps to AOK; name, street and postcode repeat those
    // of AOK's own rows, so both ways lead to the same insurer.
    insert(c, "v5_kbvstamm",
           {{"vknr", "38101"},
            {"kassenname", "AOK Rheinland/Hamburg"},
            {"strasse", "Kasernenstraße 1"},
            {"plz", "50667"},
            {"ort", "Köln"},
            {"erstesquartal", "12010"},
            {"letztesquartal", "42099"}});
    // Town and postcode are also those of AOK's first address, so a search by either has to keep
    // doctors and insurers apart by table.
    insert(c, "v5_arzt",
           {{"enr", "E1"},
            {"anr", "A0001"},
            {"vorname", "Hans"},
            {"nachname", "Müller"},
            {"strasse", "Praxisweg 1"},
            {"plz", "50667"},
            {"ort", "Köln"},
            {"landkreis", "Köln"},
            {"bundesland", "05"},
            {"fachbereich", "Allgemeinmedizin"},
            {"teilnahmeform", "Hausarzt"},
            {"lanr", "123456701"},
            {"bsnr", "381234500"},
            {"praxisart", "Einzelpraxis"}});
    tx.commit();
}

} // namespace fixture
