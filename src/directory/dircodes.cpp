/*
 * Stateless lookups turn short codes, passed as text, into German display texts. Two private
 * helpers settle how a code is compared: number() for tables and switches keyed by integer,
 * twoDigits() for tables keyed by two-character strings. A code without an entry gives an empty
 * string rather than an error, so a caller can tell "no text" only by testing for emptiness. The
 * two functions at the end differ, as they reshape a free-form value and hand back unchanged what
 * they need not touch. The lookup tables are function-local statics, built on first use and only
 * read afterwards.
 */
#include "directory/dircodes.h"

#include <QRegularExpression>

#include <QHash>

namespace dircodes {
namespace {

// Leading zeros and blanks do not change a numeric code: "07" and "7" are the same medium.
bool number(const QString &code, int *out)
{
    bool ok = false;
    const int n = code.trimmed().toInt(&ok);
    // The output is written only on success, so a caller's initial value survives an empty or
    // non-numeric code. The callers here still test the result, because a code of "0" also
    // converts and leaves 0.
    if (ok)
        *out = n;
    return ok;
}

// Brings a code to the form of the string-keyed tables: "7" and " 7 " become "07", while "12"
// stays as it is. Only a single character is padded. An empty code stays empty and "007" keeps its
// three characters, so neither finds an entry, whereas number() would read "007" as 7.
QString twoDigits(const QString &code)
{
    const QString t = code.trimmed();
    return t.size() == 1 ? QLatin1Char('0') + t : t;
}

} // namespace

QString protokollText(const QString &code)
{
    static const QHash<int, QString> texts = {
        {1, QStringLiteral("X400 X.25 Standleitung")},
        {2, QStringLiteral("X400 X.25 ISDN")},
        {3, QStringLiteral("X400 X.25 Telefonmodem")},
        {4, QStringLiteral("Fremdnetz")},
        {5, QStringLiteral("IP(RFC-1006) PPP Standleitung")},
        {6, QStringLiteral("IP(RFC-1006) PPP ISDN")},
        {7, QStringLiteral("IP(RFC-1006) PPP Telefonmodem")},
        {10, QStringLiteral("FTAM X.25 Standleitung")},
        {11, QStringLiteral("FTAM X.25 ISDN")},
        {12, QStringLiteral("FTAM X.25 Telefonmodem")},
        {13, QStringLiteral("FTAM IP(RFC-1006) Standleitung")},
        {14, QStringLiteral("FTAM IP(RFC-1006) ISDN)")},
        {15, QStringLiteral("FTAM IP(RFC-1006) Telefonmodem")},
        {20, QStringLiteral("FTP TCP/IP PPP Standleitung")},
        {21, QStringLiteral("FTP TCP/IP PPP ISDN")},
        {22, QStringLiteral("FTP TCP/IP PPP Telefonmodem")},
        {30, QStringLiteral("X-(Y-, Z-)Modem ISDN")},
        {31, QStringLiteral("X-(Y-, Z-)Modem Telefonmodem")},
        {40, QStringLiteral("SMTP TCP/IP PPP Standleitung")},
        {41, QStringLiteral("SMTP TCP/IP PPP ISDN")},
        {42, QStringLiteral("SMTP TCP/IP PPP Telefonmodem")},
        {43, QStringLiteral("SMTP Fremdnetze")},
        {50, QStringLiteral("OFTP ISDN")},
        {51, QStringLiteral("OFTP X.25 Standleitung")},
        {60, QStringLiteral("IBM Netview FTP SNA(LU6.2) X.25 Standleitung")},
        {61, QStringLiteral("IBM Netview DM SNA(LU6.2) X.25 Standleitung")},
        {62, QStringLiteral("FT BS2000 Transdata X.25 Datex-P")},
        {63, QStringLiteral("FT BS2000 Transdata Standleitung")},
        {64, QStringLiteral("FT BS2000 Transdata ISDN")},
        {65, QStringLiteral("FT BS2000 Transdata Telefonmodem")},
        {70, QStringLiteral("EMail")},
        {71, QStringLiteral("Internet")},
    };
    int n = 0;
    // value() yields a null string for a number without an entry, such as 8, and does not insert
    // into the table as operator[] on a non-const hash would.
    return number(code, &n) ? texts.value(n) : QString();
}

QString tageText(const QString &code)
{
    int n = 0;
    if (!number(code, &n))
        return {};
    switch (n) {
    case 1:
        return QStringLiteral("an allen Tagen");
    case 2:
        return QStringLiteral("nur Wergtags");
    case 3:
        return QStringLiteral("nur an Arbeitst.");
    default:
        return {};
    }
}

QString mediumText(const QString &code)
{
    int n = 0;
    if (!number(code, &n))
        return {};
    // The numbers run parallel to the uemart switch in datenartText, which words the same media
    // differently. A medium added here needs its counterpart there. 8 has no text in either.
    switch (n) {
    case 1:
        return QStringLiteral("DFÜ");
    case 2:
        return QStringLiteral("Magnetband");
    case 3:
        return QStringLiteral("Magnetbandkassette");
    case 4:
        return QStringLiteral("Diskette");
    case 5:
        return QStringLiteral("Maschinenlesbarer Beleg");
    case 6:
        return QStringLiteral("Nicht maschinenlesbarer Beleg");
    case 7:
        return QStringLiteral("CD-ROM");
    case 9:
        return QStringLiteral("Alle Datenträger");
    default:
        return {};
    }
}

QString verknuepfungsartText(const QString &vkgart)
{
    static const QHash<QString, QString> texts = {
        {QStringLiteral("01"), QStringLiteral("Hauptkostenträger")},
        {QStringLiteral("02"), QStringLiteral("Physische Datenannahmestelle")},
        {QStringLiteral("03"), QStringLiteral("Logische Datenannahmestelle")},
        {QStringLiteral("04"), QStringLiteral("Folgekostenträger")},
        {QStringLiteral("09"), QStringLiteral("Papierstelle")},
        {QStringLiteral("12"), QStringLiteral("Regional-/Bezirksdirektion")},
        {QStringLiteral("13"), QStringLiteral("Institutionskennzeichen für DTA")},
    };
    // The keys are strings, so the padding is what lets "1" find "01".
    return texts.value(twoDigits(vkgart));
}

// The kind of data alone decides the text for most codes. The kinds 07, 08, 28 and 29 depend on
// further arguments and are absent from the table, so they must be handled before the final
// lookup.
QString datenartText(const QString &datenart, const QString &uemart, const QString &teilprojekt)
{
    static const QHash<QString, QString> texts = {
        {QStringLiteral("01"), QStringLiteral("Rechnung digitalisiert")},
        {QStringLiteral("02"), QStringLiteral("Abrechnungsdaten")},
        {QStringLiteral("03"), QStringLiteral("Statistik-/Budgetdaten")},
        {QStringLiteral("04"), QStringLiteral("Leistungspflichtprüfung")},
        {QStringLiteral("05"), QStringLiteral("RSA-Daten")},
        {QStringLiteral("06"), QStringLiteral("Image-Daten")},
        {QStringLiteral("09"), QStringLiteral("Einweisungsscheine")},
        {QStringLiteral("10"), QStringLiteral("Medizin. Begründungen (Papier)")},
        {QStringLiteral("11"), QStringLiteral("Durchgef. Reha-Maßnahm. (Papier)")},
        {QStringLiteral("12"), QStringLiteral("alle Daten (Papier)")},
        {QStringLiteral("21"), QStringLiteral("Rechnung (Papier)")},
        {QStringLiteral("22"), QStringLiteral("AU-Bescheinigung")},
        {QStringLiteral("23"), QStringLiteral("Vordrucke (Papier)")},
        {QStringLiteral("24"), QStringLiteral("maschinenlesbare Belege")},
        {QStringLiteral("26"), QStringLiteral("Verordnungen (Papier)")},
        {QStringLiteral("27"), QStringLiteral("Kostenvoranschläge (Papier)")},
    };
    const QString art = twoDigits(datenart);
    const QString tp = teilprojekt.trimmed();
    // For these two kinds the medium wins over the section. Kind "7" with uemart "4" gives the
    // text for Diskette whatever the section is; with an empty uemart and section "3" it gives the
    // text for §300.
    if (art == QLatin1String("07") || art == QLatin1String("08")) {
        int m = 0;
        if (number(uemart, &m)) {
            switch (m) {
            case 1:
                return QStringLiteral("Digitalisierte Daten per DFÜ");
            case 2:
                return QStringLiteral("Digitalisierte Daten per Magnetband");
            case 3:
                return QStringLiteral("Digitalisierte Daten per Magnetbandkassette");
            case 4:
                return QStringLiteral("Digitalisierte Daten per Diskette");
            case 5:
                return QStringLiteral("Nur maschinenlesbarer Beleg");
            case 6:
                return QStringLiteral("Nur nicht maschinenlesbarer Beleg");
            case 7:
                return QStringLiteral("Digitalisierte Daten per CD-ROM");
            case 9:
                return QStringLiteral("Digitalisierte Daten per elektr. Datenträger");
            default:
                // An unlisted medium such as 8 leaves the switch without a text and is treated
                // like a missing one: the section below decides.
                break;
            }
        }
        if (tp == QLatin1String("3"))
            return QStringLiteral("Digitalisierte Daten nach §300");
        if (tp == QLatin1String("4"))
            return QStringLiteral("Digitalisierte Daten nach §301");
        if (tp == QLatin1String("5"))
            return QStringLiteral("Digitalisierte Daten nach §302");
        if (tp == QLatin1String("6"))
            return QStringLiteral("Digitalisierte Daten nach §105");
        return {};
    }
    // The medium plays no part for 28 and 29. Only sections 5 and 6 have a wording, and any other
    // section gives an empty string.
    if (art == QLatin1String("28")) {
        if (tp == QLatin1String("5"))
            return QStringLiteral("Gruppenschl. für Rechn., Verordn. u. Kostenvoran.");
        if (tp == QLatin1String("6"))
            return QStringLiteral("Urbelege zu einer digitalen Abrechnung");
        return {};
    }
    if (art == QLatin1String("29")) {
        if (tp == QLatin1String("5"))
            return QStringLiteral("Gruppenschl. für masch. Belege, Verordn. u. Kostenvoran.");
        if (tp == QLatin1String("6"))
            return QStringLiteral("maschinenl. Belege einschl. d. Urbelege");
        return {};
    }
    return texts.value(art);
}

// Splits a sum of powers of two into its parts and joins their names. For 7 the loop takes 4, then
// 2, then 1, and the result reads "IK der Versichertenkarte, Hauptkostenträger, logische
// Datenannahmestelle".
QString institutionsartText(int n)
{
    if (n == 0)
        return QStringLiteral("z.Z. keine Funktion im Datenaustausch");
    // The order from heaviest to lightest is required: the loop compares and subtracts instead of
    // testing bits, so a light weight placed first would be taken out of a value that does not
    // contain it. Each name carries its own separator.
    static const struct {
        int weight;
        const char *text;
    } parts[] = {
        {256, "Sonstige Einrichtung, "},      {128, "Bezirks-/Regionaldirektion, "},
        {64, "Geschlossene Einrichtung, "},   {32, "Geschäftsstelle, "},
        {16, "Papierannahmestelle, "},        {8, "physische Datenannahmestelle, "},
        {4, "logische Datenannahmestelle, "}, {2, "Hauptkostenträger, "},
        {1, "IK der Versichertenkarte, "},
    };
    QString label;
    for (const auto &p : parts) {
        if (n >= p.weight) {
            // Prepending turns the descending walk into a list that starts with the lightest
            // weight.
            label = QString::fromUtf8(p.text) + label;
            n -= p.weight;
        }
    }
    // Removes the separator left after the last name. A negative number matches no weight, so the
    // label is still empty here and nothing is cut.
    if (label.endsWith(QLatin1String(", ")))
        label.chop(2);
    return label;
}

QString institutionsartText(const QString &erwInstitutionsart)
{
    // The import stores an empty field as NULL: no bit is set.
    if (erwInstitutionsart.trimmed().isEmpty())
        return institutionsartText(0);
    int n = 0;
    // Text that is not a number gives an empty string, unlike an empty field, which gets the
    // wording for 0.
    return number(erwInstitutionsart, &n) ? institutionsartText(n) : QString();
}

QString postfachText(const QString &postfach)
{
    if (postfach.isEmpty())
        return {};
    // A value that already begins with "po" in any letter case, such as "Postfach 12" or "PO Box
    // 12", is kept so that the word is not doubled. A bare "1234" becomes "Postfach 1234".
    if (postfach.left(2).toLower() == QLatin1String("po"))
        return postfach;
    return QStringLiteral("Postfach ") + postfach;
}

// Shows a decimal rate with a comma: " 14.6 " becomes "14,6". Anything else, such as "14", "14,6"
// or a remark in words, comes back exactly as passed, blanks included.
QString beitragssatzText(const QString &satz)
{
    // Digits are required on both sides of exactly one point, so the replacement below can change
    // only the decimal point and never the points of a date or a sentence.
    static const QRegularExpression zahl(QStringLiteral("^\\s*\\d+\\.\\d+\\s*$"));
    if (!zahl.match(satz).hasMatch())
        return satz;
    return satz.trimmed().replace(QLatin1Char('.'), QLatin1Char(','));
}

} // namespace dircodes
