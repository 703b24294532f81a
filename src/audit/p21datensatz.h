#pragma once
// The §21 case data set as ten semicolon-separated files: their names, header lines, fields and the columns of the
// audit tables they come from and go to, with the value conversions of both directions as pure functions. The
// export and the import (P21Export, P21Import) only walk these tables.
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

namespace audit {

class P21Datensatz {
public:
    // The longest line the import reads; a longer one (a value the size of a file) stops it.
    static constexpr int kMaxZeile = 64 * 1024;

    // How the import turns a field as read into the value stored.
    enum class Ein {
        Text,          // as read
        Null,          // empty becomes "0"
        Pad,           // left-padded with "0" to the width; empty gives zeros
        NullPad,       // "0" for empty, then padded
        Datum,         // YYYYMMDDhhmm -> DD.MM.YYYY hh:mm:00
        DatumErgaenzt, // as Datum; eight digits are completed to midnight
        LeerDatum,     // empty becomes the empty date, then DatumErgaenzt
        LeerDatumZeit, // empty becomes the empty date, then Datum (eight digits completed as well)
        NullDezimal,   // "0" for empty, then "," -> "."
        Ops,           // the procedure catalogue's form of a code without "-"
    };
    // How the export writes a column.
    enum class Aus {
        Text,     // the text form
        TextLeer, // empty when the text form is the placeholder (a zero run)
        Ganzzahl, // the integer value, "0" included
        Datum,    // YYYYMMDDhhmm
        Tag,      // YYYYMMDD; empty for the empty date
        AudDatum, // YYYYMMDDhhmm; empty for the empty date
        Leer,     // always empty
    };

    struct Ausgabe {
        QString spalte;
        Aus art = Aus::Text;
        QString platzhalter;
    };

    struct Feld {
        QString kopf;   // header name
        QString spalte; // column of the audit table
        Ein ein = Ein::Text;
        int breite = 0;    // width of Pad / NullPad
        bool zahl = false; // stored as a number: the value must be one
        Ausgabe kh;        // export, hospital values
        Ausgabe aud;       // export, audit values (the same unless the auditor reviews the field)
    };

    struct Datei {
        QString name;    // fall.csv
        QString tabelle; // v5_auditfall
        QList<Feld> felder;
        bool laufendeNummer = false;
        int kodeFeld = -1;                          // a line whose field here is empty is not stored
        QList<QPair<QString, QVariant>> konstanten; // further columns the import sets
        QString importLabel;
        QString exportLabel; // empty: the step text stays
        bool exportAbbrechbar = true;
        bool exportGesamtSchritt = true;
        bool importAbbrechbar = true;

        QString kopfzeile() const;
        int feldIndex(const QString &spalte) const;
    };

    // The ten files in the order of the import.
    static const QList<Datei> &importReihenfolge();
    // The ten files in the order of the export.
    static const QList<Datei> &exportReihenfolge();
    static const Datei *datei(const QString &name);

    // Conversions, import direction. trimmen removes leading and trailing blanks and control characters.
    static QString trimmen(const QString &s);
    static QStringView trimmen(QStringView s);
    static QString pad(const QString &s, int breite);
    static QString datumEin(const QString &s);
    static QString datumErgaenzt(const QString &s);
    static QString dezimal(const QString &s);
    static QString opsKode(const QString &s);
    // The whole rule of a field: the value as it is stored (still text; see wert()).
    static QString einlesen(const Feld &f, QStringView feld);

    // Conversions, export direction. A date-time's text form DD.MM.YYYY hh:mm:ss cut into YYYYMMDDhhmm; a text
    // without time part gives YYYYMMDD.
    static QString datumAusText(const QString &text);
    static QString ausgeben(const Ausgabe &a, const QVariant &v);

    // The header check of the import folder: the first line of a file, its names separated by ";" (an empty text
    // after the last ";" is no name), against the header names of the file's layout, without regard to letter case
    // (the systems that write the files spell them as they like). Keine: the line has no
    // name; Inhalt: a name differs; Anzahl: their number differs. Where both hold, abrechnung.csv and ops.csv tell
    // Inhalt and the other files Anzahl.
    enum class Kopf { Keine, Passt, Inhalt, Anzahl };
    static Kopf kopfPruefen(const Datei &d, const QString &ersteZeile);
    // The same comparison for the import: empty when the header is the layout's, else why not, naming the first
    // name that is not the layout's (a file of another layout, a column more as in newer data-set years).
    static QString kopfAbweichung(const Datei &d, const QString &ersteZeile);

    // Splits a data line into exactly n fields; missing trailing fields are empty. gefunden is the number of fields
    // the line has.
    static QStringList zerlegen(const QString &zeile, int n, int *gefunden = nullptr);
    // The same without copies: the fields as views of the line; returns the number of fields the line has.
    static int zerlegen(QStringView zeile, int n, QList<QStringView> &felder);

    // The text of a date-time column as this system writes it: DD.MM.YYYY hh:mm:ss.
    static QString datumText(const QDateTime &t);
};

// Whether bytes are UTF-8 rather than Windows-1252: a byte-order mark, or valid UTF-8 with evidence that
// Windows-1252 text does not give. A Windows-1252 text with lower-case umlauts is no valid UTF-8 (an "ü" is one byte
// 0xFC); but a capital umlaut or "ß" followed by a sign of 0x80 to 0xBF ("ß" and a non-breaking space, "–", "“",
// "§", "°", "²") is a valid pair of UTF-8, decoding to U+0100 to U+07FF. Such pairs alone are read as Windows-1252.
// Evidence of UTF-8 is a character of U+0080 to U+00FF (German letters and signs, which Windows-1252 would write
// as "Ã" or "Â" and a sign), one above U+07FF, two characters of two bytes or more in a row (a word of another
// script), or a byte Windows-1252 does not define. Fed in pieces, as a file is read.
class Utf8Erkennung {
public:
    void weiter(const char *p, qsizetype n);
    // After the last piece.
    bool istUtf8() const { return m_bom || (m_hoch && m_gueltig && m_offen == 0 && m_beleg); }
    bool hatBom() const { return m_bom; }
    // The text of a refusal: "<was> ist in UTF-8 geschrieben, erwartet wird Windows-1252", naming the mark.
    QString meldung(const QString &was) const;

private:
    qint64 m_gelesen = 0;
    unsigned char m_anfang[3] = {};
    int m_offen = 0;  // continuation bytes the current character still needs
    int m_laenge = 0; // bytes of the current character
    char32_t m_zeichen = 0;
    qint64 m_endeLetztes = -2; // where the last character of two bytes or more ended
    bool m_hoch = false, m_gueltig = true, m_bom = false, m_beleg = false;
};

// Running number of the per-case files: counts consecutive lines of one case from 1.
class P21Laufnummer {
public:
    int naechste(QStringView schluessel)
    {
        if (m_vorher.isEmpty() || schluessel != m_vorher) {
            m_n = 1;
            m_vorher = schluessel.toString();
        } else {
            ++m_n;
        }
        return m_n;
    }

private:
    QString m_vorher;
    int m_n = 0;
};

} // namespace audit
