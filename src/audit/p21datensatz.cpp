/*
 * Holds the layout of the ten §21 files as data and the conversions that work from it. alleDateien
 * builds one Datei per file, whose fields name header, column, reading rule and the two ways of
 * writing; the import and export lists are ordered copies of it. On the way in, zerlegen cuts a
 * line and einlesen turns each field into the text to be stored; on the way out, ausgeben turns a
 * stored value back into file text. kopfPruefen and kopfAbweichung compare a header line with the
 * layout. Utf8Erkennung reads raw bytes and collects signs that a file is UTF-8 instead of
 * Windows-1252.
 */
#include "audit/p21datensatz.h"

#include "audit/auditdb.h"
#include "platform/text.h"

#include <QLocale>

#include <cstring>

namespace audit {

namespace {

using Ein = P21Datensatz::Ein;
using Aus = P21Datensatz::Aus;
using Ausgabe = P21Datensatz::Ausgabe;
using Feld = P21Datensatz::Feld;
using Datei = P21Datensatz::Datei;

QString u(const char *s)
{
    // The literals contain umlauts and "§", as in "Erlösausgleich-§3-Abs-6", so they must be read
    // as UTF-8; as Latin-1 the header names would not match.
    return QString::fromUtf8(s);
}

Ausgabe aus(Aus art, const char *platzhalter = "")
{
    // The column is left empty here; feld and geprueft fill it in.
    return Ausgabe{QString(), art, u(platzhalter)};
}

// A field whose export is the same in both modes.
Feld feld(const char *kopf, const char *spalte, Ein ein, int breite, bool zahl, Ausgabe kh)
{
    Feld f;
    f.kopf = u(kopf);
    f.spalte = u(spalte);
    f.ein = ein;
    f.breite = breite;
    f.zahl = zahl;
    f.kh = kh;
    // The column must be set before the copy to aud in the next line, or the audit-values mode
    // would have none.
    f.kh.spalte = f.spalte;
    f.aud = f.kh;
    return f;
}

// A field the auditor reviews: in audit-values mode it is written from another column or in another way.
Feld geprueft(Feld f, const char *audSpalte, Ausgabe aud)
{
    f.aud = aud;
    // Without a column of its own the field keeps the hospital's. That is used together with
    // Aus::Leer, where the value is not written at all.
    f.aud.spalte = audSpalte ? u(audSpalte) : f.spalte;
    return f;
}

Feld text(const char *kopf, const char *spalte)
{
    // Stored as it stands, apart from the trimming, and written back unchanged.
    return feld(kopf, spalte, Ein::Text, 0, false, aus(Aus::Text));
}

Feld standort()
{
    // An empty field is stored as 0 and, as Aus::Text knows no placeholder, also written as 0.
    return feld("Entlassender-Standort", "entlassenderstandort", Ein::Null, 0, true, aus(Aus::Text));
}

Feld dezimalFeld(const char *kopf, const char *spalte)
{
    // "12,5" is stored as "12.5" and an empty field as 0. The export writes the point and does not
    // turn 0 back into an empty field.
    return feld(kopf, spalte, Ein::NullDezimal, 0, true, aus(Aus::Text));
}

Feld zaehler(const char *kopf, const char *spalte)
{
    // An empty field is stored as 0 and 0 is written as an empty field. A 0 that stood in the file
    // therefore comes back empty too.
    return feld(kopf, spalte, Ein::Null, 0, true, aus(Aus::TextLeer, "0"));
}

// Builds the descriptions of all ten files. The order in the list does not matter, since the
// import and the export each arrange their own.
QList<Datei> alleDateien()
{
    const QVariant version = QStringLiteral("2007");
    const QVariant leer = QString(QLatin1String(""));
    QList<Datei> out;

    Datei fall;
    fall.name = QStringLiteral("fall.csv");
    fall.tabelle = QStringLiteral("v5_auditfall");
    // The order is that of the fields in the file: header line, header check and field numbers all
    // follow from it. Where reading pads an empty field, the placeholder for writing has to be the
    // same run of zeros: an empty postcode is stored as "00000", and "00000" is written as an
    // empty field.
    fall.felder = {
        text("IK", "ik"),
        standort(),
        text("KH-internes-Kennzeichen", "khinterneskennzeichen"),
        feld("IK-der-Krankenkasse", "ikderkrankenkasse", Ein::Pad, 9, false, aus(Aus::TextLeer, "000000000")),
        feld("Geburtsjahr", "geburtsjahr", Ein::NullPad, 4, true, aus(Aus::TextLeer, "0000")),
        feld("Geburtsmonat", "geburtsmonat", Ein::NullPad, 2, true, aus(Aus::TextLeer, "00")),
        feld("Geschlecht", "geschlecht", Ein::Null, 0, false, aus(Aus::TextLeer, "0")),
        feld("PLZ", "plz", Ein::Pad, 5, false, aus(Aus::TextLeer, "00000")),
        geprueft(feld("Aufnahmedatum", "aufnahmedatum", Ein::DatumErgaenzt, 0, false, aus(Aus::Datum)),
                 "aud_aufnahmedatum", aus(Aus::AudDatum)),
        geprueft(text("Aufnahmeanlass", "aufnahmeanlass"), "aud_aufnahmeanlass", aus(Aus::Text)),
        geprueft(feld("Aufnahmegrund", "aufnahmegrund", Ein::Pad, 4, false, aus(Aus::TextLeer, "0000")), nullptr,
                 aus(Aus::Leer)),
        geprueft(zaehler("Aufnahmegewicht", "aufnahmegewicht"), "aud_aufnahmegewicht", aus(Aus::TextLeer, "0")),
        geprueft(feld("Entlassungsdatum", "entlassungsdatum", Ein::DatumErgaenzt, 0, false, aus(Aus::Datum)),
                 "aud_entlassungsdatum", aus(Aus::AudDatum)),
        geprueft(feld("Entlassungsgrund", "entlassungsgrund", Ein::Pad, 3, false, aus(Aus::TextLeer, "000")),
                 "aud_entlassungsgrund", aus(Aus::TextLeer, "000")),
        zaehler("Alter-in-Tagen-am-Aufnahmetag", "alterintagen"),
        zaehler("Alter-in-Jahren-am-Aufnahmetag", "alterinjahren"),
        zaehler("Beurlaubungstage", "tagederbeurlaubung"),
        text("Patientennummer", "patientennummer"),
        feld("Interkurrente-Dialysen", "anzahlinterkurrenterdialysen", Ein::Null, 0, true, aus(Aus::Ganzzahl)),
        geprueft(feld("Beatmungsstunden", "beatmungsstunden", Ein::Null, 0, false, aus(Aus::TextLeer, "0")),
                 "aud_beatmungsstunden", aus(Aus::TextLeer, "0")),
        feld("Behandlungsbeginn-vorstationär", "behandlungsbeginnvorstationaer", Ein::LeerDatum, 0, false,
             aus(Aus::Tag)),
        zaehler("Behandlungstage-vorstationär", "behandlungstagevorstationaer"),
        feld("Behandlungsende-nachstationär", "behandlungsendenachstationaer", Ein::LeerDatum, 0, false, aus(Aus::Tag)),
        zaehler("Behandlungstage-nachstationär", "behandlungstagenachstationaer"),
        feld("IK-Verlegungs-KH", "ikdesverlegendenkrankenhauses", Ein::Pad, 9, false, aus(Aus::TextLeer, "000000000")),
        zaehler("Belegungstage-ausserhalb-KHEntgG", "belegungstage"),
    };
    // Columns of the table for which the file has no field. The auditor's columns start with the
    // empty date, 0 or an empty text.
    fall.konstanten = {
        {QStringLiteral("importversion"), version},
        {QStringLiteral("statusnummer"), 0},
        {QStringLiteral("aud_aufnahmedatum"), leeresDatum()},
        {QStringLiteral("aud_entlassungsdatum"), leeresDatum()},
        {QStringLiteral("aud_aufnahmegewicht"), 0},
        {QStringLiteral("aud_aufnahmeanlass"), leer},
        {QStringLiteral("aud_entlassungsgrund"), leer},
        {QStringLiteral("aud_beatmungsstunden"), leer},
        {QStringLiteral("aud_bemerkung"), leer},
        {QStringLiteral("status_fall"), 0},
        {QStringLiteral("status_icd"), 0},
        {QStringLiteral("status_ops"), 0},
        {QStringLiteral("status_grouper"), 0},
        {QStringLiteral("status_medregel"), 0},
        {QStringLiteral("pruefung"), QStringLiteral("fe")},
    };
    fall.exportAbbrechbar = false;
    fall.exportGesamtSchritt = false;
    out << fall;

    Datei abrechnung;
    abrechnung.name = QStringLiteral("abrechnung.csv");
    abrechnung.tabelle = QStringLiteral("v5_auditabrechnung");
    // The agreed and billed figures are written as stored, so a 0 stays visible instead of
    // becoming an empty field.
    abrechnung.felder = {
        text("IK", "ik"),
        feld("DRG-Fälle-vereinbart", "drgvereinbart", Ein::Null, 0, true, aus(Aus::Text)),
        feld("DRG-Fälle-abgerechnet", "drgabgerechnet", Ein::Null, 0, true, aus(Aus::Text)),
        dezimalFeld("Bewertungsrelationen-vereinbart", "bewertungsrelationvereinbart"),
        dezimalFeld("Bewertungsrelationen-abgerechnet", "bewertungsrelationabgerechnet"),
        dezimalFeld("Erlösausgleich-§3-Abs-6", "erloesausgleichp3a6"),
        dezimalFeld("Erlösausgleich-§4-Abs-9", "erloesausgleichp4a9"),
    };
    abrechnung.exportAbbrechbar = false;
    out << abrechnung;

    Datei ausbildung;
    ausbildung.name = QStringLiteral("ausbildung.csv");
    ausbildung.tabelle = QStringLiteral("v5_auditausbildung");
    // The site number is padded to three digits: "7" is read as "007".
    ausbildung.felder = {
        text("IK", "ik"),
        feld("Ausbildungsstätte", "ausbildungsstaette", Ein::Pad, 3, false, aus(Aus::Text)),
        text("Ausbildungsstätten-Typ", "ausbildungsstaettentyp"),
        feld("Ausbildungsplätze-insgesamt", "ausbildungsplaetzeinsgesamt", Ein::Null, 0, false, aus(Aus::Text)),
        feld("Ausbildungsplätze-des-KH", "ausbildungsplaetzedeskrankenhauses", Ein::Null, 0, true, aus(Aus::Text)),
        feld("Ausbildungsplätze-für-andere-KH", "ausbildungsplaetzeandere", Ein::Null, 0, true, aus(Aus::Text)),
        dezimalFeld("Ausbildende", "ausbildende"),
        dezimalFeld("Auszubildende-im-eigenem-KH", "auszubildendedeskrankenhauses"),
        dezimalFeld("Azubis-J1", "auszubildendenimerstenjahr"),
        dezimalFeld("Azubis-J2", "auszubildendeimzweitenjahr"),
        dezimalFeld("Azubis-J3", "auszubildendeimdrittenjahr"),
        dezimalFeld("Auszubildende-an-anderen-KH", "auszubildendeandere"),
        dezimalFeld("Gesamtkosten", "gesamtkosten"),
        dezimalFeld("Personalkosten", "personalkosten"),
        dezimalFeld("Ausbildungsvergütungen", "ausbildungsverguetungen"),
        dezimalFeld("Personalkosten-je-VK", "personalkostenjevollkraft"),
    };
    out << ausbildung;

    Datei entgelte;
    entgelte.name = QStringLiteral("entgelte.csv");
    entgelte.tabelle = QStringLiteral("v5_auditentgelte");
    // The charge code is padded to eight digits on reading; a longer one is not cut.
    entgelte.felder = {
        text("IK", "ik"),
        standort(),
        text("KH-internes-Kennzeichen", "khinterneskennzeichen"),
        text("IK-Krankenkasse", "ikderkrankenkasse"),
        feld("Entgeltart", "entgeltart", Ein::Pad, 8, false, aus(Aus::Text)),
        dezimalFeld("Entgeltbetrag", "entgeltbetrag"),
        feld("Entgeltanzahl", "entgeltanzahl", Ein::Null, 0, true, aus(Aus::Text)),
        text("Fallzusammenführung", "fallzusammenfuehrung"),
        text("Fallzusammenführungsgrund", "fallzusammenfuehrungsgrund"),
    };
    entgelte.laufendeNummer = true;
    out << entgelte;

    Datei fab;
    fab.name = QStringLiteral("fab.csv");
    fab.tabelle = QStringLiteral("v5_auditfab");
    // A department date of eight digits is completed to midnight, as the case's dates are.
    fab.felder = {
        text("IK", "ik"),
        standort(),
        text("KH-internes-Kennzeichen", "khinterneskennzeichen"),
        text("FAB", "fachabteilung"),
        feld("FAB-Aufnahmedatum", "aufnahmedatum", Ein::DatumErgaenzt, 0, false, aus(Aus::Datum)),
        feld("FAB-Entlassungsdatum", "entlassungsdatum", Ein::DatumErgaenzt, 0, false, aus(Aus::Datum)),
    };
    fab.laufendeNummer = true;
    out << fab;

    Datei icd;
    icd.name = QStringLiteral("icd.csv");
    icd.tabelle = QStringLiteral("v5_auditicd");
    // "Lokalisation" occurs twice as a header name, so a field can be told apart only by its
    // column or its position. In audit-values mode the secondary code and its localisation are
    // written empty.
    icd.felder = {
        text("IK", "ik"),
        feld("Entlassender-Standort", "entlassenderstandort", Ein::Null, 0, true, aus(Aus::Ganzzahl)),
        text("KH-internes-Kennzeichen", "khinterneskennzeichen"),
        text("Diagnoseart", "diagnoseart"),
        text("ICD-Version", "icdversion"),
        geprueft(text("ICD-Kode", "diagnoseschluessel"), "aud_diagnoseschluessel", aus(Aus::Text)),
        text("Lokalisation", "lokalisation"),
        geprueft(text("Sekundär-Kode", "sekundaerdiagnoseschluessel"), nullptr, aus(Aus::Leer)),
        geprueft(text("Lokalisation", "sekundaerlokalisation"), nullptr, aus(Aus::Leer)),
    };
    icd.laufendeNummer = true;
    // The position of the ICD code in the list above, counted from 0. It has to move along when a
    // field is put in before it.
    icd.kodeFeld = 5;
    icd.konstanten = {
        {QStringLiteral("importversion"), version},       {QStringLiteral("pruefung"), QStringLiteral("0")},
        {QStringLiteral("aud_diagnoseschluessel"), leer}, {QStringLiteral("aud_diagnosebezeichnung"), leer},
        {QStringLiteral("aud_bemerkung"), leer},
    };
    icd.exportGesamtSchritt = false;
    out << icd;

    Datei kosten;
    kosten.name = QStringLiteral("kosten.csv");
    kosten.tabelle = QStringLiteral("v5_auditkosten");
    kosten.felder = {
        text("IK", "ik"),
        standort(),
        text("KH-internes-Kennzeichen", "khinterneskennzeichen"),
        text("Kostenstellengruppe", "kostenstellengruppe"),
        text("Kostenartengruppe", "kostenartengruppe"),
        dezimalFeld("Kostenwert", "kostenwert"),
    };
    kosten.laufendeNummer = true;
    out << kosten;

    Datei kostenmodul;
    kostenmodul.name = QStringLiteral("kostenmodul.csv");
    kostenmodul.tabelle = QStringLiteral("v5_auditkostenmodul");
    kostenmodul.felder = {
        text("IK", "ik"),
        text("Kostenstellengruppe", "kostenstellengruppe"),
        text("Kostenartengruppe", "kostenartengruppe"),
        text("Kalkulationsverfahren", "kalkulationsverfahren"),
        text("Leistungsart", "leistungsart"),
    };
    kostenmodul.importAbbrechbar = false;
    out << kostenmodul;

    Datei krankenhaus;
    krankenhaus.name = QStringLiteral("krankenhaus.csv");
    krankenhaus.tabelle = QStringLiteral("v5_auditkrankenhaus");
    krankenhaus.felder = {
        text("IK", "ik"),
        text("KH-Name", "krankenhausname"),
        text("KH-Art", "krankenhausart"),
        text("KH-Träger", "traegerschaftart"),
        text("Betten", "anzahlderbetten"),
        text("Merkmal-Zu-Abschläge", "merkmalzuschlaege"),
    };
    krankenhaus.exportAbbrechbar = false;
    out << krankenhaus;

    Datei ops;
    ops.name = QStringLiteral("ops.csv");
    ops.tabelle = QStringLiteral("v5_auditops");
    // The code is brought to its catalogue form on reading, so "547011" is stored as "5-470.11".
    // In audit-values mode the auditor's code is written in its place.
    ops.felder = {
        text("IK", "ik"),
        standort(),
        text("KH-internes-Kennzeichen", "khinterneskennzeichen"),
        text("OPS-Version", "opsversion"),
        geprueft(feld("OPS-Kode", "prozedurenschluessel", Ein::Ops, 0, false, aus(Aus::Text)),
                 "aud_prozedurenschluessel", aus(Aus::Text)),
        text("Lokalisation", "lokalisation"),
        feld("OPS-Datum", "opsdatum", Ein::LeerDatumZeit, 0, false, aus(Aus::Datum)),
        text("Belegoperateur", "belegoperateur"),
        text("Beleganästhesist", "beleganaesthesist"),
        text("Beleghebamme", "beleghebamme"),
    };
    ops.laufendeNummer = true;
    // The position of the OPS code in the list above, counted from 0: one less than in icd.csv,
    // which has the kind of diagnosis before it.
    ops.kodeFeld = 4;
    ops.konstanten = {
        {QStringLiteral("importversion"), version},
        {QStringLiteral("pruefung"), QStringLiteral("0")},
        {QStringLiteral("aud_prozedurenschluessel"), leer},
        {QStringLiteral("aud_prozedurenbezeichnung"), leer},
        {QStringLiteral("aud_bemerkung"), leer},
        {QStringLiteral("prozedurenart"), leer},
    };
    out << ops;

    for (Datei &d : out) {
        // Only files without constants of their own get the version here. A file that sets its own
        // list has to name importversion itself, as fall.csv, icd.csv and ops.csv do.
        if (d.konstanten.isEmpty())
            d.konstanten = {{QStringLiteral("importversion"), version}};
        d.importLabel = QStringLiteral("Importiere ") + d.name;
        d.exportLabel = QStringLiteral("Exportiere ") + d.name;
    }
    return out;
}

const QList<Datei> &alle()
{
    // Built on the first call and unchanged afterwards, so pointers to its entries, such as those
    // datei() returns, stay valid.
    static const QList<Datei> dateien = alleDateien();
    return dateien;
}

QList<Datei> inOrdnung(const char *const namen[10])
{
    // Copies the descriptions in the order of the names. A name that no description carries is
    // passed over silently, so a typing error would make a file disappear from the list.
    QList<Datei> out;
    for (int i = 0; i < 10; ++i)
        for (const Datei &d : alle())
            if (d.name == QLatin1String(namen[i]))
                out << d;
    return out;
}

bool nurNullen(const QString &s)
{
    // An empty text is not a run of zeros. Otherwise an empty placeholder would make ausgeben
    // write a numeric 0 as an empty field.
    if (s.isEmpty())
        return false;
    for (QChar c : s)
        if (c != QLatin1Char('0'))
            return false;
    return true;
}

bool istZahlTyp(const QVariant &v)
{
    // Texts are left out on purpose: a text "0" is a value in its own right and must not pass for
    // the placeholder "0000".
    switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
        return true;
    default:
        return false;
    }
}

QString textForm(const QVariant &v)
{
    // A database null becomes an empty text; dates and doubles get a fixed form, and other types
    // use Qt's own conversion.
    if (!v.isValid() || v.isNull())
        return QString();
    if (v.typeId() == QMetaType::QDateTime || v.typeId() == QMetaType::QDate)
        return P21Datensatz::datumText(datum(v));
    // Every digit in place: the shortest text of a double may be "1e+05", which the files' readers cannot take.
    if (v.typeId() == QMetaType::Double || v.typeId() == QMetaType::Float)
        return QString::number(v.toDouble(), 'f', QLocale::FloatingPointShortest);
    return v.toString();
}

} // namespace

QString P21Datensatz::Datei::kopfzeile() const
{
    QStringList k;
    for (const Feld &f : felder)
        k << f.kopf;
    // Without a semicolon at the end; kopfPruefen accepts a header with one as well.
    return k.join(QLatin1Char(';'));
}

int P21Datensatz::Datei::feldIndex(const QString &spalte) const
{
    // Searches by column because header names may repeat within a file. The comparison is exact,
    // upper and lower case included, and an unknown column gives -1.
    for (int i = 0; i < felder.size(); ++i)
        if (felder.at(i).spalte == spalte)
            return i;
    return -1;
}

const QList<Datei> &P21Datensatz::importReihenfolge()
{
    // The hospital file comes first and fall.csv before the files of the codes. The array has to
    // hold exactly ten names, as inOrdnung reads that many.
    static const char *const namen[10] = {"krankenhaus.csv", "abrechnung.csv", "ausbildung.csv", "entgelte.csv",
                                          "fab.csv",         "fall.csv",       "icd.csv",        "kosten.csv",
                                          "kostenmodul.csv", "ops.csv"};
    static const QList<Datei> l = inOrdnung(namen);
    return l;
}

const QList<Datei> &P21Datensatz::exportReihenfolge()
{
    // The cases come first here; the other nine follow in alphabetical order.
    static const char *const namen[10] = {"fall.csv",        "abrechnung.csv", "ausbildung.csv", "entgelte.csv",
                                          "fab.csv",         "icd.csv",        "kosten.csv",     "kostenmodul.csv",
                                          "krankenhaus.csv", "ops.csv"};
    static const QList<Datei> l = inOrdnung(namen);
    return l;
}

const Datei *P21Datensatz::datei(const QString &name)
{
    // Upper and lower case do not matter, so "FALL.CSV" is found too. An unknown name gives a null
    // pointer, which the caller has to check.
    for (const Datei &d : alle())
        if (d.name.compare(name, Qt::CaseInsensitive) == 0)
            return &d;
    return nullptr;
}

QStringView P21Datensatz::trimmen(QStringView s)
{
    // The result is a view into the caller's characters, valid only as long as those live. The
    // text before the colons is the namespace; the function text() above is not considered there.
    return text::stripped(s);
}

QString P21Datensatz::trimmen(const QString &s)
{
    // The explicit QStringView selects the other overload; passing s itself would call this
    // function again without end.
    return trimmen(QStringView(s)).toString();
}

QString P21Datensatz::pad(const QString &s, int breite)
{
    // "123" with width 5 becomes "00123". A longer text is returned whole and not cut.
    if (s.size() >= breite)
        return s;
    return QString(breite - s.size(), QLatin1Char('0')) + s;
}

QString P21Datensatz::datumEin(const QString &s)
{
    // Rearranges by position: "202301150830" becomes "15.01.2023 08:30:00". Nothing checks for
    // digits, and missing places stay empty, so "20230115" gives "15.01.2023 ::00"; datumErgaenzt
    // relies on that shorter result.
    const QStringView v(s);
    QString r;
    r.reserve(19);
    r.append(v.mid(6, 2)).append(QLatin1Char('.')).append(v.mid(4, 2)).append(QLatin1Char('.'));
    r.append(v.mid(0, 4)).append(QLatin1Char(' ')).append(v.mid(8, 2)).append(QLatin1Char(':'));
    r.append(v.mid(10, 2)).append(QLatin1String(":00"));
    return r;
}

QString P21Datensatz::datumErgaenzt(const QString &s)
{
    const QString r = datumEin(s);
    // A full result has 19 characters. Anything shorter lost part of its time, and the time is
    // then set to midnight: "20230115" becomes "15.01.2023 00:00:00". So does "2023011508", whose
    // hour without minutes is dropped.
    if (r.size() < 19)
        return r.left(10) + QStringLiteral(" 00:00:00");
    return r;
}

QString P21Datensatz::dezimal(const QString &s)
{
    QString r = s;
    r.replace(QLatin1Char(','), QLatin1Char('.'));
    return r;
}

QString P21Datensatz::opsKode(const QString &s)
{
    // A code with a hyphen is taken to be in catalogue form already, and one under four characters
    // is too short to divide. Both are returned unchanged.
    if (s.contains(QLatin1Char('-')) || s.size() < 4)
        return s;
    // The hyphen goes after the first character and the point after the fourth: "5470" becomes
    // "5-470" and "547011" becomes "5-470.11".
    QString r = s.left(1) + QLatin1Char('-') + s.mid(1, 3);
    if (s.size() > 4)
        r += QLatin1Char('.') + s.mid(4);
    return r;
}

// Turns a raw field into the text that is stored, by the rule of its Feld. Nothing is rejected
// here; a value that does not fit its column is passed on as it is.
QString P21Datensatz::einlesen(const Feld &f, QStringView feld)
{
    const QStringView t = trimmen(feld);
    // Refers to t, which outlives the lambda; it supplies the 0 for an empty field in three of the
    // rules.
    const auto nullWert = [&t] { return t.isEmpty() ? QStringLiteral("0") : t.toString(); };
    switch (f.ein) {
    case Ein::Text:
        return t.toString();
    case Ein::Null:
        return nullWert();
    case Ein::Pad:
        // Trimmed first: a postcode with a blank after it still gets its leading zero.
        return pad(t.toString(), f.breite);
    case Ein::NullPad:
        return pad(nullWert(), f.breite);
    case Ein::Datum:
        return datumEin(t.toString());
    case Ein::DatumErgaenzt:
        return datumErgaenzt(t.toString());
    case Ein::LeerDatum:
    case Ein::LeerDatumZeit:
        // An empty date is replaced before the conversion and stored as 01.01.1900 00:00:00, which
        // the writing rules Tag and AudDatum turn back into an empty field.
        return datumErgaenzt(t.isEmpty() ? QStringLiteral("190001010000") : t.toString());
    case Ein::NullDezimal:
        return dezimal(nullWert());
    case Ein::Ops:
        return opsKode(t.toString());
    }
    return t.toString();
}

QString P21Datensatz::datumAusText(const QString &text)
{
    // The way back from datumEin, again by position: "15.01.2023 08:30:00" becomes "202301150830",
    // without the seconds. A text without a time gives just the eight digits, and an empty one
    // stays empty.
    return text.mid(6, 4) + text.mid(3, 2) + text.mid(0, 2) + text.mid(11, 2) + text.mid(14, 2);
}

QString P21Datensatz::datumText(const QDateTime &t)
{
    if (!t.isValid())
        return QString();
    // datumAusText takes the parts from fixed positions, so this format cannot change without it.
    return t.toString(QStringLiteral("dd.MM.yyyy hh:mm:ss"));
}

// Turns a stored value into the text of a field. Which Ausgabe is passed, kh or aud, decides
// between the hospital's and the auditor's version.
QString P21Datensatz::ausgeben(const Ausgabe &a, const QVariant &v)
{
    switch (a.art) {
    case Aus::Text:
        return textForm(v);
    case Aus::TextLeer: {
        const QString t = textForm(v);
        // Compared as text first, which covers text columns. A birth month kept as a number reads
        // "0" and not "00", so the test below is needed as well.
        if (t == a.platzhalter)
            return QString();
        // A zero run read back from a number column is the number 0.
        if (nurNullen(a.platzhalter) && istZahlTyp(v) && v.toDouble() == 0)
            return QString();
        return t;
    }
    case Aus::Ganzzahl:
        // A null is written as 0, and so is a text that is no whole number, because toLongLong
        // gives 0 for it.
        return QString::number(v.isNull() ? 0 : v.toLongLong());
    case Aus::Datum:
        // An invalid date passes through both conversions as an empty text and leaves the field
        // empty.
        return datumAusText(datumText(datum(v)));
    case Aus::Tag: {
        const QDateTime t = datum(v);
        // Only the day is compared, so the empty date is recognised whatever time it carries.
        if (!t.isValid() || t.date() == QDate(1900, 1, 1))
            return QString();
        // Formatted without a time, so the result has eight digits: 15.01.2023 becomes "20230115".
        return datumAusText(t.toString(QStringLiteral("dd.MM.yyyy")));
    }
    case Aus::AudDatum: {
        const QDateTime t = datum(v);
        // An auditor's date that was not entered holds the empty date from the import and is
        // written as an empty field.
        if (!t.isValid() || istLeeresDatum(t))
            return QString();
        return datumAusText(datumText(t));
    }
    case Aus::Leer:
        return QString();
    }
    return QString();
}

namespace {

// A header name of a file against the layout's: "ik" and "Ik" name the field "IK" too.
bool kopfName(const QString &name, const QString &layout)
{
    // Both names are expected to be trimmed already; blanks are not ignored here.
    return name.compare(layout, Qt::CaseInsensitive) == 0;
}

} // namespace

P21Datensatz::Kopf P21Datensatz::kopfPruefen(const Datei &d, const QString &ersteZeile)
{
    QStringList namen = ersteZeile.split(QLatin1Char(';'));
    // Takes off one empty name after a closing semicolon; a second one stays and counts as a name.
    // split returns at least one part, so last() is allowed even for an empty line.
    if (trimmen(namen.last()).isEmpty())
        namen.removeLast();
    // Happens with an empty first line: its single empty part was just removed.
    if (namen.isEmpty())
        return Kopf::Keine;
    bool inhalt = false;
    // Compares as many names as both sides have; surplus or missing ones show up only in the count
    // below.
    for (qsizetype k = 0; k < namen.size() && k < d.felder.size(); ++k)
        if (!kopfName(trimmen(namen.at(k)), d.felder.at(k).kopf))
            inhalt = true;
    const bool anzahl = namen.size() != d.felder.size();
    // If names and count both differ, only one of the two can be reported: the names for
    // abrechnung.csv and ops.csv, the count for the others.
    if (inhalt && anzahl)
        return d.name == QLatin1String("abrechnung.csv") || d.name == QLatin1String("ops.csv") ? Kopf::Inhalt
                                                                                               : Kopf::Anzahl;
    return inhalt ? Kopf::Inhalt : anzahl ? Kopf::Anzahl : Kopf::Passt;
}

QString P21Datensatz::kopfAbweichung(const Datei &d, const QString &ersteZeile)
{
    // Trims the header as kopfPruefen does, so that the text fits its verdict. It names the first
    // difference only: a wrong name before a surplus one, a surplus one before a missing one. An
    // empty result means that the header fits.
    QStringList namen = ersteZeile.split(QLatin1Char(';'));
    if (trimmen(namen.last()).isEmpty())
        namen.removeLast();
    const qsizetype n = d.felder.size();
    for (qsizetype k = 0; k < namen.size() && k < n; ++k) {
        const QString name = trimmen(namen.at(k));
        if (!kopfName(name, d.felder.at(k).kopf))
            return QStringLiteral("der %1. Name der Kopfzeile ist „%2“, im Format 2007 steht dort „%3“")
                .arg(k + 1)
                .arg(name, d.felder.at(k).kopf);
    }
    if (namen.size() > n)
        return QStringLiteral("die Kopfzeile hat %1 Namen statt %2; der %3. Name „%4“ gehört nicht zum Format 2007")
            .arg(namen.size())
            .arg(n)
            .arg(n + 1)
            .arg(trimmen(namen.at(n)));
    if (namen.size() < n)
        return QStringLiteral("die Kopfzeile hat %1 Namen statt %2; es fehlt der Name „%3“")
            .arg(namen.size())
            .arg(n)
            .arg(d.felder.at(namen.size()).kopf);
    return QString();
}

// Takes the bytes of a file in pieces of any size. An unfinished character and the position are
// kept in members, so a character split between two calls is still read correctly. At the end of
// the data an unfinished character leaves m_offen above 0; nothing in here judges that.
void Utf8Erkennung::weiter(const char *p, qsizetype n)
{
    for (qsizetype i = 0; i < n; ++i) {
        // Once a byte is no UTF-8, the rest cannot make it so (the mark is in the first three bytes).
        if (!m_gueltig && m_gelesen >= 3)
            return;
        // Plain ASCII eight bytes at a time.
        if (m_offen == 0 && m_gelesen >= 3) {
            while (i + 8 <= n) {
                quint64 acht;
                // Copied instead of read through a cast pointer, because p + i need not be aligned
                // for eight bytes.
                memcpy(&acht, p + i, 8);
                // The mask has the top bit of each byte. If one is set, the block holds a byte
                // that is not ASCII and is examined byte by byte.
                if (acht & 0x8080808080808080ULL)
                    break;
                i += 8;
                // The position has to move along, since the test for adjoining characters further
                // down compares positions.
                m_gelesen += 8;
            }
            if (i >= n)
                return;
        }
        const auto b = static_cast<unsigned char>(p[i]);
        // The first three bytes are kept even if they are no valid UTF-8, and the third one
        // settles whether the mark is there.
        if (m_gelesen < 3) {
            m_anfang[m_gelesen] = b;
            if (m_gelesen == 2)
                m_bom = m_anfang[0] == 0xEF && m_anfang[1] == 0xBB && m_anfang[2] == 0xBF;
        }
        // From here on m_gelesen is the position behind the current byte.
        ++m_gelesen;
        if (b < 0x80) {
            // An ASCII byte inside a character breaks it off, which UTF-8 does not allow.
            if (m_offen)
                m_gueltig = false;
            m_offen = 0;
            continue;
        }
        // Remembers that the data is not plain ASCII; pure ASCII reads the same in both encodings.
        m_hoch = true;
        if (!m_gueltig)
            continue;
        if (m_offen) {
            // A continuation byte has the form 10xxxxxx.
            if ((b & 0xC0) != 0x80) {
                m_gueltig = false;
                continue;
            }
            // Bytes Windows-1252 leaves undefined; in UTF-8 they are continuation bytes like any other.
            if (b == 0x81 || b == 0x8D || b == 0x8F || b == 0x90 || b == 0x9D)
                m_beleg = true;
            // Each continuation byte adds six bits. For "ä", C3 A4, the lead byte leaves 3, and 3
            // shifted by six bits plus 0x24 gives 0xE4.
            m_zeichen = (m_zeichen << 6) | (b & 0x3F);
            if (--m_offen > 0)
                continue;
            // The shortest form only, and no surrogate: anything else is no UTF-8 a program writes.
            static constexpr char32_t kleinstes[5] = {0, 0, 0x80, 0x800, 0x10000};
            if (m_zeichen < kleinstes[m_laenge] || m_zeichen > 0x10FFFF ||
                (m_zeichen >= 0xD800 && m_zeichen <= 0xDFFF)) {
                m_gueltig = false;
                continue;
            }
            const qint64 anfang = m_gelesen - m_laenge;
            // Notes characters that speak for UTF-8: up to U+00FF, beyond U+07FF, or directly
            // after another multi-byte character. A lone one in between is not enough: C5 93 is
            // U+0153 in UTF-8, but also a letter followed by a quotation mark in Windows-1252.
            if (m_zeichen <= 0xFF || m_zeichen > 0x7FF || anfang == m_endeLetztes)
                m_beleg = true;
            m_endeLetztes = m_gelesen;
        } else if (b >= 0xC2 && b <= 0xDF) {
            // m_offen counts the bytes still to come, m_laenge the whole character. The range
            // starts at C2, because C0 and C1 could only begin a longer form of an ASCII
            // character.
            m_offen = 1;
            m_laenge = 2;
            m_zeichen = b & 0x1F;
        } else if (b >= 0xE0 && b <= 0xEF) {
            m_offen = 2;
            m_laenge = 3;
            m_zeichen = b & 0x0F;
        } else if (b >= 0xF0 && b <= 0xF4) {
            // The range ends at F4, as higher lead bytes would lie beyond U+10FFFF.
            m_offen = 3;
            m_laenge = 4;
            m_zeichen = b & 0x07;
        } else {
            m_gueltig = false; // a lone continuation byte or one no UTF-8 text has
        }
    }
}

QString Utf8Erkennung::meldung(const QString &was) const
{
    // The mark is reported separately because it can be named exactly. The text passed in opens
    // the sentence, so it should name the file.
    if (m_bom)
        return QStringLiteral(
                   "%1 beginnt mit der Byte-Order-Mark von UTF-8 (EF BB BF): die Datei ist in UTF-8 "
                   "geschrieben, erwartet wird Windows-1252. Bitte speichern Sie sie in Windows-1252 (ANSI).")
            .arg(was);
    return QStringLiteral("%1 ist in UTF-8 geschrieben, erwartet wird Windows-1252. Bitte speichern Sie die Datei in "
                          "Windows-1252 (ANSI).")
        .arg(was);
}

QStringList P21Datensatz::zerlegen(const QString &zeile, int n, int *gefunden)
{
    // Quotation marks have no special meaning: a semicolon divides wherever it stands.
    QStringList teile = zeile.split(QLatin1Char(';'));
    // The count is taken before cutting and filling up, so the caller can still see that a line
    // was too long or too short. "a;b;c;" with n = 3 reports 4 and returns three fields.
    if (gefunden)
        *gefunden = int(teile.size());
    if (teile.size() > n)
        teile.resize(n);
    while (teile.size() < n)
        teile << QString();
    return teile;
}

int P21Datensatz::zerlegen(QStringView zeile, int n, QList<QStringView> &felder)
{
    // One pass over the characters: a line has a few dozen fields, each a search of its own would cost more than
    // the field.
    felder.resize(n);
    QStringView *feld = felder.data();
    const char16_t *p = zeile.utf16();
    const qsizetype laenge = zeile.size();
    int gefunden = 0;
    qsizetype von = 0;
    // Runs one step past the last character, so that the end of the line closes the last field.
    // The length is tested first and p is not read there. An empty line counts as one empty field.
    for (qsizetype i = 0; i <= laenge; ++i) {
        if (i < laenge && p[i] != u';')
            continue;
        // Fields beyond n are counted but not stored, as in the other overload.
        if (gefunden < n)
            feld[gefunden] = zeile.sliced(von, i - von);
        ++gefunden;
        von = i + 1;
    }
    // Clears what an earlier, longer line may have left in a reused list; those views could point
    // to characters that are gone.
    for (int k = gefunden; k < n; ++k)
        feld[k] = QStringView();
    return gefunden;
}

} // namespace audit
