#pragma once
// The reader of the hospital system's ADT messages (HL7 version 2): the fields of PID, PV1, PV2, DG1, PR1, IN1 and
// MRG that the case tables take, the time stamps as the German date-time text of the case tables, and birth year,
// birth month and age. A pure function of the message text; nothing else of the message is looked at.
//
// Segments end at CR, CR LF or LF. The field separator is always "|" and the component separator "^", whatever
// MSH declares: the hospital systems that write these files use the defaults, and the values of the case tables
// are cut along them. Of a repeated field ("~") the first repetition counts. Escape sequences (\F\, \S\, \T\,
// \R\, \E\, and \Xhh..\ in the ANSI code page) are resolved in each value after it has been cut, so an escaped
// separator stays part of its value; a line break or skip (\.br\, \.sp\, \.ce\, \.sk\) gives a blank between
// the words it parts (the values are kept on one line), the other formatting escapes (\H\, \N\ ...) give nothing,
// an unknown one stays as written. Sub-components ("&") stay in the text. HL7's null "" reads as an empty value.
#include <QDateTime>
#include <QList>
#include <QString>

namespace audit {

struct Hl7Diagnose {
    QString LaufendeNummer, Version, Kodesystem, Kode, Beschreibung, Zeitpunkt, DiagnoseArt;
};

struct Hl7Prozedur {
    QString LaufendeNummer, Version, Kodesystem, Kode, Beschreibung, Zeitpunkt;
};

struct Hl7Nachricht {
    QString PID, Fallnummer, Nachname, Vorname, Geburtsname, Geburtstag, Geschlecht, Strasse, Ort, PLZ, Land;
    QString AlterInJahren = QStringLiteral("0");
    QString Aufnahmedatum = QStringLiteral("0");
    QString Entlassungsdatum, IKderKrankenkasse, Geburtsjahr, Geburtsmonat, Fachbereich, Entlassungsgrund;
    QString AltePID, AlteFallnummer;
    QList<Hl7Diagnose> HL7DG1;
    QList<Hl7Prozedur> HL7PR1;

    bool hatPID = false, hatPV1 = false, hatMRG = false;
    // The values of a stored case that the message sends; an update of the case changes only these. A field left
    // empty is not sent and keeps what is stored; HL7's null "" is sent and clears it (no date, no value), as does
    // the birth date 00000000 ("unknown"). geburt stands for the birth date with the age, year and month.
    struct Gesendet {
        bool geburt = false, geschlecht = false, plz = false, aufnahme = false, entlassung = false, grund = false,
             ik = false;
    } gesendet;
    // A message that cannot be applied (the text says why): a time stamp the tables keep that is no date, before
    // 1900, a birth after the day it is read or a stay more than a year ahead; a time stamp of a length no stamp
    // has; a segment too long, a control character inside a value (also one an escape gives), a second message in
    // the file; a last segment without its segment end that stops inside its name. A time stamp to the year or
    // month only is read as the first day of it, one to the day only as its 00:00.
    QString fehler;
};

namespace hl7 {

// The longest segment a message may have: longer ones, as a control character inside a value, refuse the message.
constexpr int kMaxSegment = 64 * 1024;
// The largest message file: a larger one is refused before it is read.
constexpr int kMaxNachricht = 1024 * 1024;

// Reads one message; jetzt is the moment the age is counted to and the dates are checked against.
Hl7Nachricht lesen(const QString &text, const QDateTime &jetzt);

// The segments of a message, without empty ones.
QStringList segmente(const QString &text);
// Resolves the escape sequences of one value.
QString entschluesseln(const QString &wert);
// YYYYMMDDHHMMSS as "DD.MM.YYYY HH:MM:SS"; missing digits give empty pieces ("15.01.2007 ::" for a bare date).
QString zeitText(const QString &ziffern);
// The date-time of a text of the reader ("DD.MM.YYYY HH:MM:SS", the time's pieces empty from where the stamp ends)
// or of a stamp's digits (YYYYMMDD[HH[MM[SS]]], a fraction or time zone after them ignored); invalid otherwise.
QDateTime zeitpunkt(const QString &text);
// The same as the wall clock's date and time, without the workstation's zone; false when it is none.
bool zeitTeile(const QString &text, QDate &tag, QTime &zeit);

} // namespace hl7

} // namespace audit
