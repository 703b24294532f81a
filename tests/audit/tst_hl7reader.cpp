// The reader of the ADT messages: segments at any line end, fields and components, the first of repeated fields,
// escape sequences, the time stamps, the derived birth year, month and age, and messages that lack segments.
#include "audit/hl7reader.h"
#include "platform/ansi.h"

#include <QTest>

using namespace audit;

namespace {

// The moment of reading given to the reader. Ages and the limits for dates in the future are
// counted from it, so the expected values do not change with the calendar.
const QDateTime kJetzt(QDate(2007, 6, 1), QTime(12, 0));

// Fields count from the first bar: PID-3 is 12345^^^KH, PID-4 the case 4711, PID-5 the name, PID-7
// the birth, PID-8 the sex and PID-11 the address. The postcode, component 5 of the address, has
// six digits on purpose, so that the cut to five can be seen.
const QString kPid = QStringLiteral("PID|||12345^^^KH|4711|Muster^Max||19650312083000|M|||Hauptstraße 1^^Musterstadt^^"
                                    "123456^DE");

// The segments with a segment end after each, the last one's too unless ohneLetztesEnde.
QString nachricht(const QStringList &segmente, const QString &ende = QStringLiteral("\r"), bool ohneLetztesEnde = false)
{
    // MSH and EVN go in front, so a test's own first segment is the third of the message. The
    // refusal text "Das Segment 3 (PID)" further down depends on that.
    return (QStringList{QStringLiteral("MSH|^~\\&|KIS|KH|ECAT|KH|200701151230||ADT^A01|1|P|2.3"),
                        QStringLiteral("EVN|A01|200701151230")} +
            segmente)
               .join(ende) +
           (ohneLetztesEnde ? QString() : ende);
}

// Lets a data row name the member it checks as text. A name that is not in the table gives a text
// of its own instead of an empty string, so a misspelled row cannot pass where an empty value is
// expected.
QString feld(const Hl7Nachricht &n, const QString &name)
{
    const QHash<QString, QString> f = {
        {QStringLiteral("PID"), n.PID},
        {QStringLiteral("Fallnummer"), n.Fallnummer},
        {QStringLiteral("Nachname"), n.Nachname},
        {QStringLiteral("Vorname"), n.Vorname},
        {QStringLiteral("Geburtsname"), n.Geburtsname},
        {QStringLiteral("Geburtstag"), n.Geburtstag},
        {QStringLiteral("Geschlecht"), n.Geschlecht},
        {QStringLiteral("Strasse"), n.Strasse},
        {QStringLiteral("Ort"), n.Ort},
        {QStringLiteral("PLZ"), n.PLZ},
        {QStringLiteral("AlterInJahren"), n.AlterInJahren},
        {QStringLiteral("Aufnahmedatum"), n.Aufnahmedatum},
        {QStringLiteral("Entlassungsdatum"), n.Entlassungsdatum},
        {QStringLiteral("IKderKrankenkasse"), n.IKderKrankenkasse},
        {QStringLiteral("Geburtsjahr"), n.Geburtsjahr},
        {QStringLiteral("Geburtsmonat"), n.Geburtsmonat},
        {QStringLiteral("Fachbereich"), n.Fachbereich},
        {QStringLiteral("Entlassungsgrund"), n.Entlassungsgrund},
        {QStringLiteral("AltePID"), n.AltePID},
        {QStringLiteral("AlteFallnummer"), n.AlteFallnummer},
    };
    // Entries of the two lists are named segment, index from 0, member: "DG1.2.Kode" splits into
    // DG1, 2 and Kode and gives the code of the third diagnosis.
    if (name.startsWith(QLatin1String("DG1.")) || name.startsWith(QLatin1String("PR1."))) {
        const QStringList teile = name.split(QLatin1Char('.'));
        const int i = teile.at(1).toInt();
        const QString was = teile.at(2);
        if (teile.at(0) == QLatin1String("DG1")) {
            // An index past the end gives a marker text, so a row can state that an entry does not
            // exist without reading outside the list.
            if (i >= n.HL7DG1.size())
                return QStringLiteral("<none>");
            const Hl7Diagnose &d = n.HL7DG1.at(i);
            // A last part that matches none of the names gives the time, which is how
            // "DG1.0.Zeitpunkt" is answered.
            return was == QLatin1String("Kode")           ? d.Kode
                   : was == QLatin1String("Beschreibung") ? d.Beschreibung
                   : was == QLatin1String("Version")      ? d.Version
                                                          : d.Zeitpunkt;
        }
        if (i >= n.HL7PR1.size())
            return QStringLiteral("<none>");
        const Hl7Prozedur &p = n.HL7PR1.at(i);
        return was == QLatin1String("Kode")           ? p.Kode
               : was == QLatin1String("Beschreibung") ? p.Beschreibung
                                                      : p.Zeitpunkt;
    }
    return f.value(name, QStringLiteral("<unknown field>"));
}

} // namespace

class TestHl7Reader : public QObject {
    Q_OBJECT
private slots:
    // Each row reads one message and compares one of its fields, so a failure names the rule that
    // broke. The same segments come back in several rows for this reason.
    void fields_data()
    {
        QTest::addColumn<QStringList>("segmente");
        QTest::addColumn<QString>("feld");
        QTest::addColumn<QString>("erwartet");
        const QStringList pid = {kPid};
        const auto row = [](const char *name, const QStringList &s, const char *f, const QString &e) {
            QTest::newRow(name) << s << QString::fromLatin1(f) << e;
        };
        // PID-3 is kept with all its components, unlike the name and the address, which are taken
        // apart.
        row("PID-3 whole", pid, "PID", QStringLiteral("12345^^^KH"));
        row("PID-4 case", pid, "Fallnummer", QStringLiteral("4711"));
        row("family name", pid, "Nachname", QStringLiteral("Muster"));
        row("given name", pid, "Vorname", QStringLiteral("Max"));
        // The fourteen digits 19650312083000 become day, month, year and time as text, the form
        // hl7::zeitpunkt() reads back.
        row("birth converted", pid, "Geburtstag", QStringLiteral("12.03.1965 08:30:00"));
        row("sex lower-case", pid, "Geschlecht", QStringLiteral("m"));
        row("street", pid, "Strasse", QStringLiteral("Hauptstraße 1"));
        row("city", pid, "Ort", QStringLiteral("Musterstadt"));
        // The sixth digit of 123456 is dropped.
        row("postcode cut to 5", pid, "PLZ", QStringLiteral("12345"));
        row("birth year", pid, "Geburtsjahr", QStringLiteral("1965"));
        // The month stays two characters wide, with its leading zero.
        row("birth month", pid, "Geburtsmonat", QStringLiteral("03"));
        // The birthday in March 2007 has passed on 1 June, so the full 2007 - 1965 = 42 counts.
        row("age in whole years", pid, "AlterInJahren", QStringLiteral("42"));
        // Only the first ^ parts the name: everything behind it belongs to the given name,
        // separators included.
        row("given name keeps further components", {QStringLiteral("PID|||1|2|Muster^Max^Peter^Dr.")}, "Vorname",
            QStringLiteral("Max^Peter^Dr."));
        // Here no country follows, so the postcode ends with the field and not at another ^.
        row("postcode as last component", {QStringLiteral("PID|||1|2|A^B||19650312|M|||Weg 2^^Ort^^54321")}, "PLZ",
            QStringLiteral("54321"));
        // An address with no ^ at all is not taken as a street; the street stays empty.
        row("address without components", {QStringLiteral("PID|||1|2|A^B||19650312|M|||Weg 2")}, "Strasse", QString());
        // A birth date without a time is filled up with midnight. Compare the row to the minute
        // below, where the missing seconds are not filled in.
        row("date-only birth", {QStringLiteral("PID|||1|2|A^B||19650312|M")}, "Geburtstag",
            QStringLiteral("12.03.1965 00:00:00"));
        row("date-only birth: month", {QStringLiteral("PID|||1|2|A^B||19650312|M")}, "Geburtsmonat",
            QStringLiteral("03"));
        // A birth date to the year or month, as HL7 allows, is the first day of it.
        row("birth year only", {QStringLiteral("PID|||1|2|A^B||1965|M")}, "Geburtstag",
            QStringLiteral("01.01.1965 00:00:00"));
        row("birth year only: month", {QStringLiteral("PID|||1|2|A^B||1965|M")}, "Geburtsmonat", QStringLiteral("01"));
        row("birth year only: age", {QStringLiteral("PID|||1|2|A^B||1965|M")}, "AlterInJahren", QStringLiteral("42"));
        row("birth year and month", {QStringLiteral("PID|||1|2|A^B||196503|M")}, "Geburtstag",
            QStringLiteral("01.03.1965 00:00:00"));
        row("birth month and day zero", {QStringLiteral("PID|||1|2|A^B||19650000|M")}, "Geburtstag",
            QStringLiteral("01.01.1965 00:00:00"));
        row("birth day zero", {QStringLiteral("PID|||1|2|A^B||19650300|M")}, "Geburtstag",
            QStringLiteral("01.03.1965 00:00:00"));
        // Twelve digits give hour and minute, and the place of the seconds stays empty behind its
        // colon. hl7::zeitpunkt() accepts such text.
        row("birth to the minute", {QStringLiteral("PID|||1|2|A^B||196503120830|M")}, "Geburtstag",
            QStringLiteral("12.03.1965 08:30:"));
        row("birth to the minute: age", {QStringLiteral("PID|||1|2|A^B||196503120830|M")}, "AlterInJahren",
            QStringLiteral("42"));
        row("birth to the hour: age", {QStringLiteral("PID|||1|2|A^B||1965031208|M")}, "AlterInJahren",
            QStringLiteral("42"));
        // The age is the text 0 even when there is no birth date, while the birth date itself
        // stays empty. An age of 0 therefore does not tell a newborn from an unknown birth.
        row("no birth date: age 0", {QStringLiteral("PID|||1|2|A^B|||M")}, "AlterInJahren", QStringLiteral("0"));
        row("no birth date: no text", {QStringLiteral("PID|||1|2|A^B|||M")}, "Geburtstag", QString());
        // HL7's null and the common "unknown" are no birth date; "" is no sex either, not a quote character.
        row("birth date \"\"", {QStringLiteral("PID|||1|2|A^B||\"\"|M")}, "Geburtstag", QString());
        row("birth date 00000000: age 0", {QStringLiteral("PID|||1|2|A^B||00000000|M")}, "AlterInJahren",
            QStringLiteral("0"));
        row("sex \"\"", {QStringLiteral("PID|||1|2|A^B||19650312|\"\"")}, "Geschlecht", QString());
        // With PID-1 filled the case is still PID-4: fields are found by their position, not by
        // counting the filled ones.
        row("PID-1 set", {QStringLiteral("PID|1||77|88|A^B")}, "Fallnummer", QStringLiteral("88"));
        // Apostrophe and backquote each become a blank in the name fields, so O'Brien is expected
        // as "O Brien".
        row("apostrophe in family name", {QStringLiteral("PID|||1|2|O'Brien^Se`an")}, "Nachname",
            QStringLiteral("O Brien"));
        row("backquote in given name", {QStringLiteral("PID|||1|2|O'Brien^Se`an")}, "Vorname", QStringLiteral("Se an"));

        // The ward field is PV1-3; the 41 bars after it lead to PV1-44, so what a row appends is
        // the admission, a bar, and the discharge in PV1-45.
        const QString pv1 = QStringLiteral("PV1||I|STA^ZI^BE^INN^X") + QString(QStringLiteral("|")).repeated(41);
        // The first three components are left out and the rest is kept whole, with the ^ between
        // INN and X.
        row("department from component 4", {pv1 + QStringLiteral("20070115123000|20070120100000")}, "Fachbereich",
            QStringLiteral("INN^X"));
        row("admission converted", {pv1 + QStringLiteral("20070115123000|20070120100000")}, "Aufnahmedatum",
            QStringLiteral("15.01.2007 12:30:00"));
        row("discharge converted", {pv1 + QStringLiteral("20070115123000|20070120100000")}, "Entlassungsdatum",
            QStringLiteral("20.01.2007 10:00:00"));
        row("date-only admission at 00:00", {pv1 + QStringLiteral("20070115|")}, "Aufnahmedatum",
            QStringLiteral("15.01.2007 00:00:00"));
        // An empty PV1-45 and one holding two quote characters are told apart: the first was not
        // sent and gives no text, the second is the null of HL7 and gives 01.01.1900 in the next
        // row.
        row("empty discharge not sent", {pv1 + QStringLiteral("20070115|")}, "Entlassungsdatum", QString());
        row("discharge \"\" is no date", {pv1 + QStringLiteral("20070115|\"\"")}, "Entlassungsdatum",
            QStringLiteral("01.01.1900 00:00:00"));
        // The offset is cut off and not applied; 12:30 stays 12:30.
        row("time zone after the stamp", {pv1 + QStringLiteral("20070115123000+0100|")}, "Aufnahmedatum",
            QStringLiteral("15.01.2007 12:30:00"));
        // Given to the hour, as PID-7 and PR1-5 are read: the stamp as far as it goes, not the no-date value.
        row("admission to the hour", {pv1 + QStringLiteral("2007011512|2007012010")}, "Aufnahmedatum",
            QStringLiteral("15.01.2007 12::"));
        row("discharge to the hour", {pv1 + QStringLiteral("2007011512|2007012010")}, "Entlassungsdatum",
            QStringLiteral("20.01.2007 10::"));
        // The admission starts as the text 0 and keeps it when no PV1 comes. hl7::zeitpunkt()
        // turns that text into an invalid time.
        row("no PV1 keeps admission 0", pid, "Aufnahmedatum", QStringLiteral("0"));

        // PV2-3 is the reason, PV2-8 the discharge and PV2-9 the mark INV. Of the four characters
        // ABCD the last three are kept; a reason of three characters, as 019 below, is left as it
        // is.
        const QString pv2 = QStringLiteral("PV2|||ABCD|||||20070120|INV");
        row("PV2 with INV: reason shortened", {pv2}, "Entlassungsgrund", QStringLiteral("BCD"));
        // With INV the discharge of PV2-8 replaces the one from PV1-45: the 20th wins over the
        // 21st. It is kept as bare digits and not converted, so users of this field meet both
        // forms.
        row("PV2 with INV: discharge unconverted", {pv1 + QStringLiteral("20070115123000|20070121100000"), pv2},
            "Entlassungsdatum", QStringLiteral("20070120"));
        row("PV2 reason of three kept", {QStringLiteral("PV2|||019|||||20070120|INV")}, "Entlassungsgrund",
            QStringLiteral("019"));
        row("PV2 without INV changes nothing", {QStringLiteral("PV2|||ABCD|||||20070120")}, "Entlassungsgrund",
            QString());
        // The text INVASIV in the diagnosis contains INV. Looking for the mark in the whole
        // message instead of in the PV2 segment would wrongly shorten and store the reason here.
        row("INV of a later segment does not count",
            {QStringLiteral("PV2|||ABCD|||||20070120"), QStringLiteral("DG1|1|ICD10GM2007|x^y^z^I10^INVASIV")},
            "Entlassungsgrund", QString());

        // Code and text are components 4 and 5 of DG1-3, the version is DG1-2 and the time DG1-5.
        // The second and third entries end after DG1-3 and must still be read.
        const QStringList dg1 = {
            QStringLiteral("DG1|1|ICD10GM2007|x^y^z^I10.9^Essentielle Hypertonie^ICD||200701151300"),
            QStringLiteral("DG1|2|ICD10GM2007|x^y^z^E11.9^Diabetes"),
            QStringLiteral("DG1|3|ICD10GM2007|x^y^z^J18.9^Pneumonie")};
        row("DG1 code", dg1, "DG1.0.Kode", QStringLiteral("I10.9"));
        row("DG1 text", dg1, "DG1.0.Beschreibung", QStringLiteral("Essentielle Hypertonie"));
        row("DG1 time", dg1, "DG1.0.Zeitpunkt", QStringLiteral("15.01.2007 13:00:"));
        row("DG1 version", dg1, "DG1.0.Version", QStringLiteral("ICD10GM2007"));
        row("DG1 third in order", dg1, "DG1.2.Kode", QStringLiteral("J18.9"));
        row("no fourth DG1", dg1, "DG1.3.Kode", QStringLiteral("<none>"));
        // A procedure differs from a diagnosis: PR1-3 is the code as a whole, with hyphen and dot,
        // the text is a field of its own in PR1-4, and the time is PR1-5.
        const QStringList pr1 = {QStringLiteral("PR1|1|OPS301V2007|5-361.0|Bypass|20070116114500")};
        row("PR1 code whole", pr1, "PR1.0.Kode", QStringLiteral("5-361.0"));
        row("PR1 text", pr1, "PR1.0.Beschreibung", QStringLiteral("Bypass"));
        row("PR1 time", pr1, "PR1.0.Zeitpunkt", QStringLiteral("16.01.2007 11:45:00"));
        row("IN1-3", {QStringLiteral("IN1|1|AOK|101234567|AOK Rheinland")}, "IKderKrankenkasse",
            QStringLiteral("101234567"));
        row("MRG-1", {QStringLiteral("MRG|999|4700"), QStringLiteral("PV1||I")}, "AltePID", QStringLiteral("999"));
        row("MRG-2", {QStringLiteral("MRG|999|4700"), QStringLiteral("PV1||I")}, "AlteFallnummer",
            QStringLiteral("4700"));
        // The old case number is taken from the MRG segment itself, whether or not a PV1 follows.
        row("MRG-2 without PV1 after it", {QStringLiteral("MRG|999|4700|||")}, "AlteFallnummer",
            QStringLiteral("4700"));

        // The ~ parts repetitions; all after the first one is dropped, before components are
        // looked at.
        row("first repetition", {QStringLiteral("PID|||12345^^^KH~999^^^X|4711~4712")}, "PID",
            QStringLiteral("12345^^^KH"));
        row("first repetition of the case", {QStringLiteral("PID|||12345^^^KH~999^^^X|4711~4712")}, "Fallnummer",
            QStringLiteral("4711"));
        row("escaped separators", {QStringLiteral("PID|||1|2|Meier\\F\\Schulz^A\\S\\B\\T\\C\\R\\D\\E\\")}, "Vorname",
            QStringLiteral("A^B&C~D\\"));
        row("escaped field separator stays in its value", {QStringLiteral("PID|||1|2|Meier\\F\\Schulz^A")}, "Nachname",
            QStringLiteral("Meier|Schulz"));
        // The byte FC is ü in the code page, so M\XFC\ller gives Müller. The given name carries
        // the byte 80, which is the euro sign there.
        row("hex escape in the ANSI code page", {QStringLiteral("PID|||1|2|M\\XFC\\ller^J\\X80\\")}, "Nachname",
            QStringLiteral("Müller"));
        row("line break parts the words", {QStringLiteral("PID|||1|2|A^Zeile\\.br\\zwei")}, "Vorname",
            QStringLiteral("Zeile zwei"));
        row("highlighting gives nothing", {QStringLiteral("PID|||1|2|A^\\H\\fett\\N\\")}, "Vorname",
            QStringLiteral("fett"));
        // An escape the reader does not know is kept with its backslashes, so no text is lost.
        row("unknown escape stays", {QStringLiteral("PID|||1|2|A^x\\Q\\y")}, "Vorname", QStringLiteral("x\\Q\\y"));
        // The & is not a separator for this reader, so B&C stays one value.
        row("sub-components stay", {QStringLiteral("PID|||1|2|A^B&C")}, "Vorname", QStringLiteral("B&C"));
        row("only the first PID", {QStringLiteral("PID|||1|2|A^B"), QStringLiteral("PID|||3|4|C^D")}, "Fallnummer",
            QStringLiteral("2"));
    }
    void fields()
    {
        QFETCH(QStringList, segmente);
        QFETCH(QString, feld);
        QFETCH(QString, erwartet);
        const Hl7Nachricht n = hl7::lesen(nachricht(segmente), kJetzt);
        // The leading :: is needed, because the fetched variable feld hides the helper function of
        // the same name.
        QCOMPARE(::feld(n, feld), erwartet);
        // Every row in the table, including those with odd or missing dates, is a message that
        // must be accepted; those to be turned away stand in refused_data().
        QVERIFY(n.fehler.isEmpty());
    }

    void lineEnds_data()
    {
        QTest::addColumn<QString>("ende");
        QTest::newRow("CR") << QStringLiteral("\r");
        QTest::newRow("CR LF") << QStringLiteral("\r\n");
        QTest::newRow("LF") << QStringLiteral("\n");
        // Here a 0x0b follows each CR and so stands before the name of the next segment. It must
        // be removed, or no segment after the first would be recognised.
        QTest::newRow("CR with frame characters") << QStringLiteral("\r\x0b");
    }
    void lineEnds()
    {
        QFETCH(QString, ende);
        // The frame of the transport: 0x0b in front, 0x1c and a line end behind. The extra line
        // end before 0x1c also makes an empty segment, which must not disturb the reading.
        const QString text = QChar(0x0b) +
                             nachricht({kPid, QStringLiteral("DG1|1|ICD10GM2007|x^y^z^I10.9^Hypertonie"),
                                        QStringLiteral("IN1|1|AOK|101234567")},
                                       ende) +
                             ende + QChar(0x1c) + ende;
        const Hl7Nachricht n = hl7::lesen(text, kJetzt);
        QVERIFY(n.hatPID);
        QCOMPARE(n.Fallnummer, QStringLiteral("4711"));
        QCOMPARE(n.PLZ, QStringLiteral("12345"));
        QCOMPARE(n.HL7DG1.size(), 1);
        QCOMPARE(n.HL7DG1.at(0).Beschreibung, QStringLiteral("Hypertonie"));
        QCOMPARE(n.IKderKrankenkasse, QStringLiteral("101234567"));
    }

    // A last segment written without its segment end, and without its empty fields at the end, is read: the ready
    // file says the message is complete. Only a segment name cut shows a cut.
    void lastSegmentWithoutEnd_data()
    {
        QTest::addColumn<QStringList>("segmente");
        QTest::addColumn<QString>("nachspann"); // after the last segment: frame characters of the transport
        QTest::addColumn<QString>("grund");     // empty: read
        QTest::addColumn<QString>("feld");
        QTest::addColumn<QString>("erwartet");
        // The text ends with PV1-44, so the segment has no PV1-45 at all and the reader must not
        // expect one.
        const QString pv1 = QStringLiteral("PV1||I|STA^ZI^BE^INN") + QString(QStringLiteral("|")).repeated(41) +
                            QStringLiteral("20070115123000");
        const QString in1 = QStringLiteral("IN1|1|AOK|101234567");
        QTest::newRow("insurer last") << QStringList{kPid, pv1, in1} << QString() << QString() << "IKderKrankenkasse"
                                      << "101234567";
        QTest::newRow("stay last, ending at its admission")
            << QStringList{kPid, pv1} << QString() << QString() << "Aufnahmedatum"
            << "15.01.2007 12:30:00";
        QTest::newRow("in the transport's frame")
            << QStringList{kPid, pv1, in1} << QStringLiteral("\x1c\r") << QString() << "IKderKrankenkasse"
            << "101234567";
        QTest::newRow("a segment of no interest last")
            << QStringList{kPid, pv1, QStringLiteral("ZBE|1")} << QString() << QString() << "Fallnummer"
            << "4711";
        QTest::newRow("procedure with its time")
            << QStringList{kPid, QStringLiteral("PR1|1|OPS301V2007|5-361|Bypass|200701161145")} << QString()
            << QString() << "PR1.0.Zeitpunkt"
            << "16.01.2007 11:45:";
        // IN1-3 is missing altogether. That gives an empty insurer number, not an error.
        QTest::newRow("self-payer without an insurer")
            << QStringList{kPid, pv1, QStringLiteral("IN1|1|SELBSTZAHLER")} << QStringLiteral("\x1c\r") << QString()
            << "IKderKrankenkasse" << QString();
        QTest::newRow("procedure without its time")
            << QStringList{kPid, QStringLiteral("PR1|1|OPS301V2007|5-361|Bypass")} << QString() << QString()
            << "PR1.0.Kode"
            << "5-361";
        // The PID stands last and ends with the birth date, so PID-8 does not exist.
        QTest::newRow("patient without sex")
            << QStringList{pv1, QStringLiteral("PID|||12345^^^KH|4711|Muster^Max||19650312")} << QString() << QString()
            << "Geburtstag"
            << "12.03.1965 00:00:00";
        // A segment name has three characters. With only two of them and no end behind, the
        // message must have been cut off, so it is refused.
        QTest::newRow("cut in a segment name")
            << QStringList{kPid, pv1, QStringLiteral("IN")} << QString()
            << QStringLiteral("ihr letztes Segment „IN“ endet ohne Segmentende mitten im Segmentnamen") << QString()
            << QString();
    }
    void lastSegmentWithoutEnd()
    {
        QFETCH(QStringList, segmente);
        QFETCH(QString, nachspann);
        QFETCH(QString, grund);
        QFETCH(QString, feld);
        QFETCH(QString, erwartet);
        // The argument true leaves out the last segment end; the frame characters are then put
        // directly behind the last segment.
        const Hl7Nachricht n = hl7::lesen(nachricht(segmente, QStringLiteral("\r"), true) + nachspann, kJetzt);
        if (grund.isEmpty()) {
            QVERIFY2(n.fehler.isEmpty(), qPrintable(n.fehler));
            QCOMPARE(::feld(n, feld), erwartet);
        } else {
            QVERIFY2(n.fehler.contains(grund), qPrintable(n.fehler));
        }
        // The same segments with their end are read whole.
        QVERIFY(hl7::lesen(nachricht(segmente), kJetzt).fehler.isEmpty() || segmente.last().size() < 3);
    }

    void missingSegments()
    {
        // A message without a PID is no error: fehler stays empty and only hatPID tells it. A
        // caller has to check both before using the fields.
        const Hl7Nachricht n = hl7::lesen(nachricht({QStringLiteral("IN1|1|AOK|101234567")}), kJetzt);
        QVERIFY(!n.hatPID);
        QCOMPARE(n.Fallnummer, QString());
        QCOMPARE(n.AlterInJahren, QStringLiteral("0"));
        QCOMPARE(n.Aufnahmedatum, QStringLiteral("0"));
        QVERIFY(n.HL7DG1.isEmpty());
        QVERIFY(n.HL7PR1.isEmpty());
        QVERIFY(n.fehler.isEmpty());
        // An empty text can be read too and gives a message without a patient.
        QVERIFY(!hl7::lesen(QString(), kJetzt).hatPID);
    }

    // A time stamp that is none, of a length no stamp has, a date the tables cannot keep (no such day, before 1900,
    // a birth after the day of reading, a stay more than a year ahead), or a control character that an escape
    // gives, refuses the message.
    void refused_data()
    {
        QTest::addColumn<QString>("segment");
        QTest::addColumn<QString>("grund");
        // Leads up to PV1-44 as in the tables above, so each row appends admission, bar and
        // discharge.
        const QString pv1 = QStringLiteral("PV1||I|STA^ZI^BE^INN") + QString(QStringLiteral("|")).repeated(41);
        // The expected texts are looked for inside the error, so a row may give only the part that
        // matters, such as the value and the field it stands in.
        QTest::newRow("seven-digit birth date")
            << QStringLiteral("PID|||1|2|A^B||1965031|M")
            << QStringLiteral("Der Zeitstempel „1965031“ in PID-7 (Geburtsdatum) ist unvollständig: er hat 7 Ziffern");
        QTest::newRow("birth date no day has")
            << QStringLiteral("PID|||1|2|A^B||19651399|M")
            << QStringLiteral("Der Zeitstempel „19651399“ in PID-7 (Geburtsdatum) ist kein gültiges Datum");
        // The minus sign and thirteen digits make fourteen characters, the length of a complete
        // stamp. Checking the length alone would let this value through; the characters have to be
        // checked as digits too.
        QTest::newRow("birth date with a sign")
            << QStringLiteral("PID|||1|2|A^B||-1960010100000|M")
            << QStringLiteral("Der Wert „-1960010100000“ in PID-7 (Geburtsdatum) ist kein Zeitstempel");
        // A birth has no allowance for the future: any day after 1 June 2007 is refused, while
        // admission and discharge may lie up to a year ahead.
        QTest::newRow("birth after the day of reading")
            << QStringLiteral("PID|||1|2|A^B||20090601|M")
            << QStringLiteral("Das Geburtsdatum „20090601“ in PID-7 (Geburtsdatum) liegt in der Zukunft");
        // Eight digits for the day and three more: an hour and half a minute field. Ten or twelve
        // digits would be accepted.
        QTest::newRow("admission of eleven digits")
            << pv1 + QStringLiteral("20070115123|") << QStringLiteral("„20070115123“ in PV1-44 (Aufnahme)");
        QTest::newRow("admission in month 13")
            << pv1 + QStringLiteral("20071345|")
            << QStringLiteral("Der Zeitstempel „20071345“ in PV1-44 (Aufnahme) ist kein gültiges Datum");
        QTest::newRow("admission in the year 1")
            << pv1 + QStringLiteral("00010101|")
            << QStringLiteral("Der Zeitstempel „00010101“ in PV1-44 (Aufnahme) liegt vor dem Jahr 1900");
        QTest::newRow("admission in 9999")
            << pv1 + QStringLiteral("99991231235959|")
            << QStringLiteral("„99991231235959“ in PV1-44 (Aufnahme) liegt mehr als ein Jahr in der Zukunft");
        // The time of day is checked as well as the date; the day itself, 20 January 2007, is
        // valid.
        QTest::newRow("discharge at hour 25")
            << pv1 + QStringLiteral("20070115123000|20070120250000")
            << QStringLiteral("„20070120250000“ in PV1-45 (Entlassung) ist kein gültiges Datum");
        // With INV the discharge is stored as it came, without conversion, but it must still pass
        // the check for a real day.
        QTest::newRow("invoiced discharge on 31 February")
            << QStringLiteral("PV2|||019|||||20070231|INV")
            << QStringLiteral("„20070231“ in PV2-8 (Entlassung) ist kein gültiges Datum");
        QTest::newRow("three-digit procedure time")
            << QStringLiteral("PR1|1|OPS301V2007|5-361.0|Bypass|200") << QStringLiteral("„200“ in PR1-5");
        QTest::newRow("procedure in the year 1899")
            << QStringLiteral("PR1|1|OPS301V2007|5-361.0|Bypass|189912311200")
            << QStringLiteral("„189912311200“ in PR1-5 liegt vor dem Jahr 1900");
        QTest::newRow("NUL escaped") << QStringLiteral("PID|||1|2|Mus\\X00\\ter^A")
                                     << QStringLiteral("Das Segment 3 (PID) enthält im Feld PID-5 das Steuerzeichen "
                                                       "U+0000 (als Escape-Sequenz)");
        QTest::newRow("CR escaped") << QStringLiteral("PID|||1|2|A^B||19650312|M|||Weg\\X0D\\1^^Ort^^50667")
                                    << QStringLiteral("im Feld PID-11 das Steuerzeichen U+000d");
        QTest::newRow("LF escaped") << QStringLiteral("DG1|1|ICD10GM2007|x^y^z^I10^Hyper\\X0A\\tonie")
                                    << QStringLiteral("im Feld DG1-3 das Steuerzeichen U+000a");
        // One escape can hold several bytes: 4100 is the letter A followed by NUL. Each byte must
        // be checked, not only the first.
        QTest::newRow("two bytes escaped") << QStringLiteral("IN1|1|AOK|1012\\X4100\\34567")
                                           << QStringLiteral("im Feld IN1-3 das Steuerzeichen U+0000");
    }
    void refused()
    {
        QFETCH(QString, segment);
        QFETCH(QString, grund);
        const Hl7Nachricht n = hl7::lesen(nachricht({segment}), kJetzt);
        QVERIFY2(n.fehler.contains(grund), qPrintable(n.fehler));
    }

    // The files come in Windows-1252; the euro sign and the typographic quotes lie where Latin-1 has none.
    void windows1252()
    {
        // The literal is broken after \x9f and \xdf because an e follows. It is a hex digit, so
        // C++ would read it as part of the escape.
        const QByteArray bytes = "MSH|^~\\&|KIS\rPID|||1|2|M\xfc\x9f"
                                 "er^J\xf6rg \x80\x84x\x93||19650312|M|||Gro\xdf"
                                 "e Str. 1^^K\xf6ln^^50667\r";
        // The bytes are decoded first, since the reader works on text. Read as Latin-1, 0x80,
        // 0x84, 0x93 and 0x9f would become control characters instead of €, the quotes and Ÿ.
        const Hl7Nachricht n = hl7::lesen(ansi::decode(bytes), kJetzt);
        QCOMPARE(n.Nachname, QStringLiteral("MüŸer"));
        QCOMPARE(n.Vorname, QStringLiteral("Jörg €„x“"));
        QCOMPARE(n.Strasse, QStringLiteral("Große Str. 1"));
        QCOMPARE(n.Ort, QStringLiteral("Köln"));
    }

    void age_data()
    {
        QTest::addColumn<QString>("geburt");
        QTest::addColumn<QString>("alter");
        // Born on 2 June, read on 1 June: the birthday is still one day away, so the difference of
        // 42 years counts as 41.
        QTest::newRow("day before the birthday") << QStringLiteral("19650602") << QStringLiteral("41");
        QTest::newRow("years ago to the day") << QStringLiteral("19650530") << QStringLiteral("42");
        QTest::newRow("born today") << QStringLiteral("20070601") << QStringLiteral("0");
        // The year 1900 itself is allowed, the refusal begins before it. 2007 - 1900 gives 107, so
        // three-digit ages must fit.
        QTest::newRow("born in 1900") << QStringLiteral("19000101") << QStringLiteral("107");
    }
    void age()
    {
        QFETCH(QString, geburt);
        QFETCH(QString, alter);
        // The segment ends with PID-7, so the age must not depend on any later field.
        QCOMPARE(hl7::lesen(nachricht({QStringLiteral("PID|||1|2|A^B||") + geburt}), kJetzt).AlterInJahren, alter);
    }

    void timeStamps_data()
    {
        // hl7::zeitpunkt() has to read both forms a message can hold: the converted text with dots
        // and colons, and the bare digits left by a PV2 with INV. What it cannot read gives an
        // invalid QDateTime.
        QTest::addColumn<QString>("text");
        QTest::addColumn<QDateTime>("zeit");
        QTest::newRow("reader's text") << QStringLiteral("15.01.2007 12:30:00")
                                       << QDateTime(QDate(2007, 1, 15), QTime(12, 30));
        QTest::newRow("bare date digits") << QStringLiteral("20070120") << QDateTime(QDate(2007, 1, 20), QTime(0, 0));
        QTest::newRow("digits with minutes")
            << QStringLiteral("200701201015") << QDateTime(QDate(2007, 1, 20), QTime(10, 15));
        // Missing seconds count as zero, and so do missing minutes and hours in the rows below.
        QTest::newRow("reader's text to the minute")
            << QStringLiteral("15.01.2007 12:30:") << QDateTime(QDate(2007, 1, 15), QTime(12, 30));
        QTest::newRow("reader's text to the hour")
            << QStringLiteral("15.01.2007 12::") << QDateTime(QDate(2007, 1, 15), QTime(12, 0));
        QTest::newRow("reader's text of a bare date")
            << QStringLiteral("16.01.2007 ::") << QDateTime(QDate(2007, 1, 16), QTime(0, 0));
        QTest::newRow("digits to the hour")
            << QStringLiteral("2007012010") << QDateTime(QDate(2007, 1, 20), QTime(10, 0));
        // As in the reader, the offset is ignored and the time is taken as it is written.
        QTest::newRow("digits with time zone")
            << QStringLiteral("20070120101500+0100") << QDateTime(QDate(2007, 1, 20), QTime(10, 15));
        // Parts may be missing only from the end. Minutes without an hour make the whole text
        // invalid, not a time at 00:30.
        QTest::newRow("minutes without hour") << QStringLiteral("15.01.2007 :30:") << QDateTime();
        QTest::newRow("no such day") << QStringLiteral("31.02.2007 ::") << QDateTime();
        // This is the value Aufnahmedatum holds when the message had no PV1, so it must come out
        // as no time and not as some early date.
        QTest::newRow("no date") << QStringLiteral("0") << QDateTime();
        QTest::newRow("empty pieces") << QStringLiteral(".. ::") << QDateTime();
    }
    void timeStamps()
    {
        QFETCH(QString, text);
        QFETCH(QDateTime, zeit);
        QCOMPARE(hl7::zeitpunkt(text), zeit);
    }
};

QTEST_GUILESS_MAIN(TestHl7Reader)
#include "tst_hl7reader.moc"
