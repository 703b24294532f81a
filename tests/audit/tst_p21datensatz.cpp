// The §21 files' layout and value conversions as pure functions: header lines byte for byte, the import's and the
// export's conversions, the splitting of a line and the running number of the per-case files.
#include "audit/auditdb.h"
#include "audit/p21datensatz.h"
#include "platform/ansi.h"

#include <QTest>

using namespace audit;
using Aus = P21Datensatz::Aus;

// Lets the enum be a column type of a test table: exportConversions_data adds a column of it and
// exportConversions fetches it. The macro has to stand at global scope, so it comes before the
// anonymous namespace.
Q_DECLARE_METATYPE(P21Datensatz::Aus)

namespace {

// Finds a field description by its column name, where nr picks among fields of the same name,
// counted from 0. icd.csv has "Lokalisation" twice, so a name alone does not tell its fields
// apart; without nr the first one is taken. The result refers into the file's own field list, and
// datei has to be the name of a known file.
const P21Datensatz::Feld &feld(const QString &datei, const QString &kopf, int nr = 0)
{
    const P21Datensatz::Datei *d = P21Datensatz::datei(datei);
    // Rises only on a field of the wanted name, because && evaluates gesehen++ after the names
    // have matched. For "Lokalisation" in icd.csv with nr 1, the first match compares 0 with 1 and
    // goes on, the second compares 1 with 1 and is returned.
    int gesehen = 0;
    for (const P21Datensatz::Feld &f : d->felder)
        if (f.kopf == kopf && gesehen++ == nr)
            return f;
    // qFatal ends the program, so no return is needed after the loop. A mistyped column name in a
    // test table therefore stops the whole run instead of failing one row.
    qFatal("no field %s in %s", qPrintable(kopf), qPrintable(datei));
}

} // namespace

// Qt Test calls each private slot as a test. Where a slot with the same name and the ending _data
// exists, it runs first and fills a table, and the test is then run once per row. QFETCH reads a
// row's values by column name and type, so a column's name, its type and the variable in the test
// have to be changed together.
class TestP21Datensatz : public QObject {
    Q_OBJECT
private slots:
    // Every file's header as written: the names in field order joined by ";", in the ANSI code page.
    void headers_data()
    {
        QTest::addColumn<QString>("datei");
        QTest::addColumn<int>("felder");
        QTest::addColumn<QString>("kopf");
        QTest::newRow("fall") << "fall.csv" << 26
                              << "IK;Entlassender-Standort;KH-internes-Kennzeichen;IK-der-Krankenkasse;Geburtsjahr;"
                                 "Geburtsmonat;Geschlecht;PLZ;Aufnahmedatum;Aufnahmeanlass;Aufnahmegrund;"
                                 "Aufnahmegewicht;Entlassungsdatum;Entlassungsgrund;Alter-in-Tagen-am-Aufnahmetag;"
                                 "Alter-in-Jahren-am-Aufnahmetag;Beurlaubungstage;Patientennummer;"
                                 "Interkurrente-Dialysen;Beatmungsstunden;Behandlungsbeginn-vorstationär;"
                                 "Behandlungstage-vorstationär;Behandlungsende-nachstationär;"
                                 "Behandlungstage-nachstationär;IK-Verlegungs-KH;Belegungstage-ausserhalb-KHEntgG";
        QTest::newRow("abrechnung") << "abrechnung.csv" << 7
                                    << "IK;DRG-Fälle-vereinbart;DRG-Fälle-abgerechnet;Bewertungsrelationen-vereinbart;"
                                       "Bewertungsrelationen-abgerechnet;Erlösausgleich-§3-Abs-6;"
                                       "Erlösausgleich-§4-Abs-9";
        QTest::newRow("ausbildung")
            << "ausbildung.csv" << 16
            << "IK;Ausbildungsstätte;Ausbildungsstätten-Typ;Ausbildungsplätze-insgesamt;Ausbildungsplätze-des-KH;"
               "Ausbildungsplätze-für-andere-KH;Ausbildende;Auszubildende-im-eigenem-KH;Azubis-J1;Azubis-J2;"
               "Azubis-J3;Auszubildende-an-anderen-KH;Gesamtkosten;Personalkosten;Ausbildungsvergütungen;"
               "Personalkosten-je-VK";
        // The insurer's column is "IK-Krankenkasse" here but "IK-der-Krankenkasse" in fall.csv.
        // The two spellings belong to the layout and must not be made alike.
        QTest::newRow("entgelte") << "entgelte.csv" << 9
                                  << "IK;Entlassender-Standort;KH-internes-Kennzeichen;IK-Krankenkasse;Entgeltart;"
                                     "Entgeltbetrag;Entgeltanzahl;Fallzusammenführung;Fallzusammenführungsgrund";
        QTest::newRow("fab") << "fab.csv" << 6
                             << "IK;Entlassender-Standort;KH-internes-Kennzeichen;FAB;FAB-Aufnahmedatum;"
                                "FAB-Entlassungsdatum";
        // "Lokalisation" stands twice, once after the ICD code and once after the secondary code,
        // and both count towards the 9 fields. Code that looks fields up by name has to allow for
        // this.
        QTest::newRow("icd") << "icd.csv" << 9
                             << "IK;Entlassender-Standort;KH-internes-Kennzeichen;Diagnoseart;ICD-Version;ICD-Kode;"
                                "Lokalisation;Sekundär-Kode;Lokalisation";
        QTest::newRow("kosten") << "kosten.csv" << 6
                                << "IK;Entlassender-Standort;KH-internes-Kennzeichen;Kostenstellengruppe;"
                                   "Kostenartengruppe;Kostenwert";
        QTest::newRow("kostenmodul") << "kostenmodul.csv" << 5
                                     << "IK;Kostenstellengruppe;Kostenartengruppe;Kalkulationsverfahren;Leistungsart";
        QTest::newRow("krankenhaus") << "krankenhaus.csv" << 6
                                     << "IK;KH-Name;KH-Art;KH-Träger;Betten;Merkmal-Zu-Abschläge";
        QTest::newRow("ops") << "ops.csv" << 10
                             << "IK;Entlassender-Standort;KH-internes-Kennzeichen;OPS-Version;OPS-Kode;Lokalisation;"
                                "OPS-Datum;Belegoperateur;Beleganästhesist;Beleghebamme";
    }
    void headers()
    {
        QFETCH(QString, datei);
        QFETCH(int, felder);
        QFETCH(QString, kopf);
        const P21Datensatz::Datei *d = P21Datensatz::datei(datei);
        // QVERIFY leaves the test when it fails, so the lines below use the pointer only when the
        // file is known.
        QVERIFY(d);
        QCOMPARE(d->felder.size(), felder);
        QCOMPARE(d->kopfzeile(), kopf);
        // One byte per character: ä ö ü § in the code page, nothing UTF-8.
        const QByteArray bytes = ansi::encode(d->kopfzeile());
        // The size of a QString counts ä as one, while UTF-8 would need two bytes for it. The
        // header of krankenhaus.csv has two ä, so in UTF-8 it would be two bytes longer than its
        // text.
        QCOMPARE(bytes.size(), kopf.size());
        // The size alone would also fit if a character had been replaced by another single byte;
        // decoding back shows that none was lost.
        QCOMPARE(ansi::decode(bytes), kopf);
        // Asked only where the header has an ä: those of entgelte.csv, fab.csv, kosten.csv and
        // kostenmodul.csv have none.
        if (kopf.contains(QStringLiteral("ä")))
            QVERIFY(bytes.contains('\xE4'));
        // Of the headers above, abrechnung.csv is the one with a "§", so this check rests on that
        // row.
        if (kopf.contains(QStringLiteral("§")))
            QVERIFY(bytes.contains('\xA7'));
    }

    void orders()
    {
        // The names are joined to one text, so a missing, additional or misplaced file fails the
        // same comparison and the message shows the whole order.
        QStringList imp, exp;
        for (const auto &d : P21Datensatz::importReihenfolge())
            imp << d.name;
        for (const auto &d : P21Datensatz::exportReihenfolge())
            exp << d.name;
        QCOMPARE(imp.join(QLatin1Char(' ')),
                 QStringLiteral("krankenhaus.csv abrechnung.csv ausbildung.csv entgelte.csv fab.csv fall.csv icd.csv "
                                "kosten.csv kostenmodul.csv ops.csv"));
        QCOMPARE(exp.join(QLatin1Char(' ')),
                 QStringLiteral("fall.csv abrechnung.csv ausbildung.csv entgelte.csv fab.csv icd.csv kosten.csv "
                                "kostenmodul.csv krankenhaus.csv ops.csv"));
    }

    // A field as read and the value it is stored as.
    void importConversions_data()
    {
        QTest::addColumn<QString>("datei");
        QTest::addColumn<QString>("kopf");
        QTest::addColumn<QString>("gelesen");
        QTest::addColumn<QString>("gespeichert");
        // Reads the literals as UTF-8, which the column names with umlauts need to be found by
        // feld(). The arguments follow the order of the columns added above.
        const auto row = [](const char *name, const char *datei, const char *kopf, const char *in, const char *out) {
            QTest::newRow(name) << QString::fromUtf8(datei) << QString::fromUtf8(kopf) << QString::fromUtf8(in)
                                << QString::fromUtf8(out);
        };
        // The digits are year, month, day, hour and minute; the stored text puts the day first and
        // adds the seconds as 00.
        row("date", "fall.csv", "Aufnahmedatum", "200701150830", "15.01.2007 08:30:00");
        row("date of eight digits completed", "fall.csv", "Entlassungsdatum", "20070120", "20.01.2007 00:00:00");
        // With no digits to place, the separators remain and the text is not a date. Unlike the
        // empty pre-inpatient date below, it does not become 01.01.1900, so a missing admission
        // date cannot pass for a stored one.
        row("empty admission date is no date", "fall.csv", "Aufnahmedatum", "", ".. ::00 00:00:00");
        // A field of blanks counts as empty. 01.01.1900 stands for "no date" in the columns that
        // may lack one, and the export turns it back into an empty field.
        row("empty pre-inpatient date", "fall.csv", "Behandlungsbeginn-vorstationär", " ", "01.01.1900 00:00:00");
        row("pre-inpatient date", "fall.csv", "Behandlungsende-nachstationär", "20070125", "25.01.2007 00:00:00");
        row("postcode of four digits", "fall.csv", "PLZ", "1234", "01234");
        // The order matters: padded first, "1234 " would already have five characters and end as
        // "1234" without its leading zero.
        row("postcode trimmed before padding", "fall.csv", "PLZ", "1234 ", "01234");
        row("empty postcode", "fall.csv", "PLZ", "", "00000");
        // Padding fills up to a width but does not cut, so an overlong value stays as it was read.
        row("long postcode kept", "fall.csv", "PLZ", "123456", "123456");
        // An empty code field becomes a run of zeros as wide as the field: four for the birth
        // year, two for the month, nine for the insurer, three for the discharge reason. The
        // export's placeholders have to match these widths to empty them again.
        row("empty birth year", "fall.csv", "Geburtsjahr", "", "0000");
        row("birth month of one digit", "fall.csv", "Geburtsmonat", "3", "03");
        row("empty birth month", "fall.csv", "Geburtsmonat", "", "00");
        row("empty insurer IK", "fall.csv", "IK-der-Krankenkasse", "", "000000000");
        row("empty sex", "fall.csv", "Geschlecht", "  ", "0");
        row("empty discharge reason", "fall.csv", "Entlassungsgrund", "", "000");
        row("text trimmed of blanks and control characters", "fall.csv", "IK", " \t260100023\x01", "260100023");
        row("decimal comma", "abrechnung.csv", "Bewertungsrelationen-vereinbart", "1234,567", "1234.567");
        row("empty decimal", "kosten.csv", "Kostenwert", "", "0");
        row("fee kind padded", "entgelte.csv", "Entgeltart", "7001", "00007001");
        row("training site padded", "ausbildung.csv", "Ausbildungsstätte", "1", "001");
        // The dash goes behind the first character and the point behind the fourth: 5, 31a, 12
        // gives 5-31a.12. With four characters nothing is left for the point, so 5361 becomes
        // 5-361.
        row("OPS code of six characters", "ops.csv", "OPS-Kode", "531a12", "5-31a.12");
        row("OPS code of four characters", "ops.csv", "OPS-Kode", "5361", "5-361");
        // A code that already has its dash is left alone. An export writes codes in this form, and
        // importing it again must not add a second dash.
        row("OPS code with dash kept", "ops.csv", "OPS-Kode", "5-361.0", "5-361.0");
        row("short OPS code kept", "ops.csv", "OPS-Kode", "536", "536");
        row("empty OPS date", "ops.csv", "OPS-Datum", "", "01.01.1900 00:00:00");
        row("OPS date", "ops.csv", "OPS-Datum", "200701161145", "16.01.2007 11:45:00");
        row("department date of eight digits completed", "fab.csv", "FAB-Aufnahmedatum", "20070115",
            "15.01.2007 00:00:00");
    }
    void importConversions()
    {
        QFETCH(QString, datei);
        QFETCH(QString, kopf);
        QFETCH(QString, gelesen);
        QFETCH(QString, gespeichert);
        QCOMPARE(P21Datensatz::einlesen(feld(datei, kopf), gelesen), gespeichert);
    }

    void dateFunctions()
    {
        // datumEin places the digits and nothing more: without a time, the hour and minute stay
        // empty and leave "::00". datumErgaenzt in the next line gives the same digits a full time
        // of 00:00:00.
        QCOMPARE(P21Datensatz::datumEin(QStringLiteral("20070115")), QStringLiteral("15.01.2007 ::00"));
        QCOMPARE(P21Datensatz::datumErgaenzt(QStringLiteral("20070115")), QStringLiteral("15.01.2007 00:00:00"));
        // The way back drops the seconds. A text without a time gives eight digits instead of
        // twelve, and an empty text stays empty.
        QCOMPARE(P21Datensatz::datumAusText(QStringLiteral("15.01.2007 08:30:00")), QStringLiteral("200701150830"));
        QCOMPARE(P21Datensatz::datumAusText(QStringLiteral("15.01.2007")), QStringLiteral("20070115"));
        QCOMPARE(P21Datensatz::datumAusText(QString()), QString());
    }

    // A column's value and the field the export writes.
    void exportConversions_data()
    {
        QTest::addColumn<P21Datensatz::Aus>("art");
        QTest::addColumn<QString>("platzhalter");
        // A QVariant, because the result depends on the type the database hands over: the rows
        // below pass date-times, texts, integers, decimals and null.
        QTest::addColumn<QVariant>("wert");
        QTest::addColumn<QString>("feld");
        const QDateTime aufnahme(QDate(2007, 1, 15), QTime(8, 30));
        const QDateTime mitternacht(QDate(2007, 1, 15), QTime(0, 0));
        QTest::newRow("date-time") << Aus::Datum << "" << QVariant(aufnahme) << "200701150830";
        // Aus::Datum writes twelve digits even at midnight. A date read as 20070305 is therefore
        // exported as 200703050000, not as it came in.
        QTest::newRow("date-time at midnight has its time")
            << Aus::Datum << "" << QVariant(mitternacht) << "200701150000";
        // SQLite has no date type, so a date-time can arrive as ISO text and has to give the same
        // field as a QDateTime.
        QTest::newRow("date-time as SQLite text")
            << Aus::Datum << "" << QVariant("2007-01-15T08:30:00.000") << "200701150830";
        QTest::newRow("null date") << Aus::Datum << "" << QVariant() << "";
        // The same value as in the midnight row above: Aus::Tag writes the day alone, eight digits
        // instead of twelve.
        QTest::newRow("pre-inpatient date") << Aus::Tag << "" << QVariant(mitternacht) << "20070115";
        QTest::newRow("empty pre-inpatient date") << Aus::Tag << "" << QVariant(leeresDatum()) << "";
        QTest::newRow("auditor date") << Aus::AudDatum << "" << QVariant(aufnahme) << "200701150830";
        // An auditor's date not yet filled in holds the empty date. It is written as an empty
        // field, so that 190001010000 does not appear in the file.
        QTest::newRow("auditor date still empty") << Aus::AudDatum << "" << QVariant(leeresDatum()) << "";
        QTest::newRow("zero run emptied") << Aus::TextLeer << "000000000" << QVariant("000000000") << "";
        QTest::newRow("other IK kept") << Aus::TextLeer << "000000000" << QVariant("260100023") << "260100023";
        // A number column gives back 0, not "0000", and still has to count as the placeholder;
        // otherwise the empty birth year would be exported as 0.
        QTest::newRow("birth year 0 from a number column") << Aus::TextLeer << "0000" << QVariant(qlonglong(0)) << "";
        QTest::newRow("birth year") << Aus::TextLeer << "0000" << QVariant(qlonglong(1950)) << "1950";
        QTest::newRow("zero weight emptied") << Aus::TextLeer << "0" << QVariant(0) << "";
        // A text is emptied when it is the placeholder itself. "00" is not "000", so it is taken
        // for a real value and kept.
        QTest::newRow("zero run of another width kept") << Aus::TextLeer << "000" << QVariant("00") << "00";
        QTest::newRow("integer 0 written") << Aus::Ganzzahl << "" << QVariant(qlonglong(0)) << "0";
        // Null differs by kind: Aus::Ganzzahl writes 0, while Aus::Text in the row "null text"
        // below leaves the field empty.
        QTest::newRow("integer of null written 0") << Aus::Ganzzahl << "" << QVariant() << "0";
        QTest::newRow("decimal") << Aus::Text << "" << QVariant(1234.567) << "1234.567";
        QTest::newRow("whole decimal") << Aus::Text << "" << QVariant(12.0) << "12";
        // A round amount is written in full, never as "1e+05".
        QTest::newRow("round amount") << Aus::Text << "" << QVariant(100000.0) << "100000";
        QTest::newRow("round million") << Aus::Text << "" << QVariant(1000000.0) << "1000000";
        QTest::newRow("small decimal") << Aus::Text << "" << QVariant(0.0001) << "0.0001";
        QTest::newRow("negative amount") << Aus::Text << "" << QVariant(-500000.0) << "-500000";
        QTest::newRow("text") << Aus::Text << "" << QVariant("Müller") << "Müller";
        QTest::newRow("null text") << Aus::Text << "" << QVariant() << "";
        // Aus::Leer ignores the value, here a diagnosis code, and leaves the field empty whatever
        // the column holds.
        QTest::newRow("always empty") << Aus::Leer << "" << QVariant("A01.0") << "";
    }
    void exportConversions()
    {
        QFETCH(P21Datensatz::Aus, art);
        QFETCH(QString, platzhalter);
        QFETCH(QVariant, wert);
        QFETCH(QString, feld);
        // The value is handed over directly, so the first member of the description stays empty
        // here.
        QCOMPARE(P21Datensatz::ausgeben(P21Datensatz::Ausgabe{QString(), art, platzhalter}, wert), feld);
    }

    // The two modes differ only in the fields the auditor reviews.
    void auditMode()
    {
        // Each field describes its output twice, kh for the hospital's values and aud for the
        // auditor's. A field is listed when the column or the kind of output differs; a difference
        // in the placeholder alone would not show up here.
        QStringList anders;
        for (const auto &d : P21Datensatz::exportReihenfolge())
            for (const auto &f : d.felder)
                if (f.aud.spalte != f.kh.spalte || f.aud.art != f.kh.art)
                    anders << d.name + QLatin1Char(':') + f.kopf;
        // The list is in export and field order. "icd.csv:Lokalisation" appears once although the
        // file has two such fields, and its place after "Sekundär-Kode" shows that it is the
        // second one.
        QCOMPARE(anders, QStringList({"fall.csv:Aufnahmedatum", "fall.csv:Aufnahmeanlass", "fall.csv:Aufnahmegrund",
                                      "fall.csv:Aufnahmegewicht", "fall.csv:Entlassungsdatum",
                                      "fall.csv:Entlassungsgrund", "fall.csv:Beatmungsstunden", "icd.csv:ICD-Kode",
                                      "icd.csv:Sekundär-Kode", "icd.csv:Lokalisation", "ops.csv:OPS-Kode"}));
    }

    void split_data()
    {
        QTest::addColumn<QString>("zeile");
        QTest::addColumn<int>("n");
        QTest::addColumn<QStringList>("felder");
        // The number of fields the line really has, before it is cut or filled up to n. Without it
        // a caller could not tell a line of the wrong length, since the list has n entries either
        // way.
        QTest::addColumn<int>("gefunden");
        QTest::newRow("exact") << "a;b;c" << 3 << QStringList{"a", "b", "c"} << 3;
        QTest::newRow("missing trailing fields empty") << "a;b" << 4 << QStringList{"a", "b", "", ""} << 2;
        QTest::newRow("more fields cut") << "a;b;c;d" << 2 << QStringList{"a", "b"} << 4;
        // Three separators make four fields, so the one behind the last ";" counts although it is
        // empty.
        QTest::newRow("empty fields kept") << ";;x;" << 4 << QStringList{"", "", "x", ""} << 4;
        // An empty line has one empty field, not none.
        QTest::newRow("empty line") << "" << 2 << QStringList{"", ""} << 1;
    }
    void split()
    {
        QFETCH(QString, zeile);
        QFETCH(int, n);
        QFETCH(QStringList, felder);
        QFETCH(int, gefunden);
        // Starts at a value no line can give, so a count that was not set fails the comparison
        // below.
        int g = -1;
        QCOMPARE(P21Datensatz::zerlegen(zeile, n, &g), felder);
        QCOMPARE(g, gefunden);
    }

    // The header check of the import folder: which first line passes, and what a differing one is called.
    void headerCheck_data()
    {
        QTest::addColumn<QString>("datei");
        QTest::addColumn<QString>("zeile");
        // Held as int, since the enum Kopf is not declared as a metatype here; the rows and the
        // test both cast to it.
        QTest::addColumn<int>("kopf");
        // Gives the correct header as a copy, which the rows then change in one place, so each row
        // tests a single fault.
        const auto kopf = [](const char *d) { return P21Datensatz::datei(QLatin1String(d))->kopfzeile(); };
        using K = P21Datensatz::Kopf;
        QTest::newRow("the header") << "fall.csv" << kopf("fall.csv") << int(K::Passt);
        QTest::newRow("the header ending in a separator") << "icd.csv" << kopf("icd.csv") + ";" << int(K::Passt);
        QTest::newRow("blanks around the names")
            << "kosten.csv" << kopf("kosten.csv").replace(";", " ; ") << int(K::Passt);
        QTest::newRow("a name missing") << "fab.csv"
                                        << "IK;Entlassender-Standort;KH-internes-Kennzeichen;FAB" << int(K::Anzahl);
        // A closing ";" alone passes, as in the icd.csv row above; a name behind it is one too
        // many.
        QTest::newRow("a name more") << "kostenmodul.csv" << kopf("kostenmodul.csv") + ";Extra" << int(K::Anzahl);
        QTest::newRow("another name") << "krankenhaus.csv" << kopf("krankenhaus.csv").replace("Betten", "Bett")
                                      << int(K::Inhalt);
        // The last name is compared too: a wrong one would otherwise pass.
        QTest::newRow("another last name")
            << "kostenmodul.csv" << kopf("kostenmodul.csv").replace("Leistungsart", "Art") << int(K::Inhalt);
        // With both the number and the names wrong, the answer depends on the file: abrechnung.csv
        // and ops.csv report the content, fall.csv further below reports the number.
        QTest::newRow("both in the billing file") << "abrechnung.csv"
                                                  << "IK;Fälle" << int(K::Inhalt);
        QTest::newRow("both in the procedure file") << "ops.csv"
                                                    << "IK;Version" << int(K::Inhalt);
        QTest::newRow("both in another file") << "fall.csv"
                                              << "IK;Standort" << int(K::Anzahl);
        // Six values, as many as kosten.csv has names, so the count fits and only comparing the
        // names shows that the header is missing.
        QTest::newRow("a data line") << "kosten.csv"
                                     << "260100023;0;1001;1;2;12,5" << int(K::Inhalt);
        // An empty first line has its own result and is not reported as a wrong number of names.
        QTest::newRow("no name") << "fall.csv"
                                 << "" << int(K::Keine);
    }
    void headerCheck()
    {
        QFETCH(QString, datei);
        QFETCH(QString, zeile);
        QFETCH(int, kopf);
        QCOMPARE(int(P21Datensatz::kopfPruefen(*P21Datensatz::datei(datei), zeile)), kopf);
    }

    void runningNumber_data()
    {
        QTest::addColumn<QStringList>("schluessel");
        QTest::addColumn<QList<int>>("nummern");
        QTest::newRow("one case, then another") << QStringList{"A", "A", "A", "B"} << QList<int>{1, 2, 3, 1};
        // The number depends on the key just before, not on all keys seen: the B in between makes
        // the last A start at 1 again. Rows of one case can therefore share a number when its
        // lines are apart.
        QTest::newRow("a case not consecutive starts again")
            << QStringList{"A", "A", "B", "A"} << QList<int>{1, 2, 1, 1};
        // Empty keys do not form a case, so two in a row both get 1 instead of 1 and 2.
        QTest::newRow("empty keys get 1") << QStringList{"", "", "A"} << QList<int>{1, 1, 1};
    }
    void runningNumber()
    {
        QFETCH(QStringList, schluessel);
        QFETCH(QList<int>, nummern);
        // One counter for the whole row: it carries the last key and number from call to call, so
        // the keys have to be passed in line order.
        P21Laufnummer l;
        QList<int> out;
        for (const QString &k : schluessel)
            out << l.naechste(k);
        QCOMPARE(out, nummern);
    }

    // Windows-1252 text whose bytes happen to be valid UTF-8 (a capital umlaut or "ß" and a sign of 0x80 to 0xBF) is
    // Windows-1252; UTF-8 is told by what Windows-1252 text does not give. Also fed byte by byte, as pieces end
    // anywhere.
    void utf8Evidence_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("utf8");
        QTest::newRow("ASCII only") << QByteArray("Muster;4711;") << false;
        // DF A0 is a well-formed UTF-8 pair, so validity alone would decide wrongly. The literal
        // is split because a hex escape takes in every hex digit that follows, and the "1" would
        // become part of it.
        QTest::newRow("ß and a non-breaking space") << QByteArray("Stra\xdf\xa0"
                                                                  "1")
                                                    << false;
        QTest::newRow("ß and a dash") << QByteArray("Gro\xdf\x96Klein") << false;
        QTest::newRow("ß and an opening quote") << QByteArray("Gro\xdf\x93") << false;
        QTest::newRow("ß and a paragraph sign") << QByteArray("Gro\xdf\xa7 5") << false;
        QTest::newRow("ß and a degree sign") << QByteArray("Gro\xdf\xb0") << false;
        QTest::newRow("ß and a square sign") << QByteArray("Gro\xdf\xb2") << false;
        // Three well-formed pairs, each a capital umlaut and a sign. Their number does not add up
        // to evidence.
        QTest::newRow("capital umlauts and signs, apart") << QByteArray("\xc4\xa7 x \xd6\xb0 y \xdc\x96") << false;
        // FC cannot begin a character in UTF-8, so this text is ruled out by its form.
        QTest::newRow("lower-case umlaut") << QByteArray("M\xfcller") << false;
        QTest::newRow("German letters") << QByteArray("M\xc3\xbcller") << true;
        QTest::newRow("ß in UTF-8") << QByteArray("Stra\xc3\x9f"
                                                  "e")
                                    << true;
        QTest::newRow("non-breaking space in UTF-8") << QByteArray("1\xc2\xa0kg") << true;
        QTest::newRow("euro sign") << QByteArray("5 \xe2\x82\xac") << true;
        QTest::newRow("a Cyrillic word") << QByteArray("\xd0\x98\xd0\xb2\xd0\xb0\xd0\xbd") << true;
        // C5 81 is one letter in UTF-8, while 81 has no character in Windows-1252; that makes the
        // pair evidence.
        QTest::newRow("a byte Windows-1252 leaves undefined") << QByteArray("\xc5\x81ukasz") << true;
        // E0 80 AF has the shape of a three-byte character, but UTF-8 forbids writing a character
        // longer than needed, so it does not count.
        QTest::newRow("overlong form") << QByteArray("\xe0\x80\xaf") << false;
    }
    void utf8Evidence()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, utf8);
        // Behind some ASCII, so the check eight bytes at a time runs up to them.
        const QByteArray text = QByteArray("IK;KH-Name;KH-Art\r\n") + bytes + "\r\n";
        Utf8Erkennung ganz;
        ganz.weiter(text.constData(), text.size());
        QCOMPARE(ganz.istUtf8(), utf8);
        // A second, fresh detector, because the first keeps what it has seen. Fed one byte per
        // call, it has to remember an unfinished character between calls, or C3 and BC would never
        // be seen as a pair.
        Utf8Erkennung stueckweise;
        for (const char c : text)
            stueckweise.weiter(&c, 1);
        QCOMPARE(stueckweise.istUtf8(), utf8);
    }
};

// The GUILESS variant runs the tests without a GUI application, so no display is needed. The moc
// file is included below because the class with Q_OBJECT is defined in a .cpp file and not in a
// header.
QTEST_GUILESS_MAIN(TestP21Datensatz)
#include "tst_p21datensatz.moc"
