#include "audit/hl7reader.h"

#include "audit/auditdb.h"
#include "platform/ansi.h"
#include "platform/text.h"

#include <QRegularExpression>

#include <cmath>
#include <optional>

namespace audit::hl7 {

namespace {

// One segment cut into its fields; field n counts from 1 after the tag. A value whose escapes resolve to a control
// character (\X00\, \X0D\ ...) is remembered: the raw segment shows none.
class Segment {
public:
    explicit Segment(const QString &text) : m_felder(text.split(QLatin1Char('|'))) {}

    // The first repetition of field n, escapes not yet resolved.
    QString roh(int n) const { return m_felder.value(n).section(QLatin1Char('~'), 0, 0); }
    QString feld(int n) const { return geprueft(n, entschluesseln(ohneNull(roh(n)))); }
    // Component k (from 1) of field n.
    QString komponente(int n, int k) const
    {
        return nullKomponente(n, k) ? QString()
                                    : geprueft(n, entschluesseln(roh(n).section(QLatin1Char('^'), k - 1, k - 1)));
    }
    // Field n from its component k to the end of the field.
    QString abKomponente(int n, int k) const
    {
        return geprueft(n, entschluesseln(ohneNull(roh(n).section(QLatin1Char('^'), k - 1))));
    }
    // Whether field n, or its component k, is HL7's null "": sent, and empty.
    bool nullFeld(int n) const { return istNull(roh(n)); }
    bool nullKomponente(int n, int k) const
    {
        return nullFeld(n) || istNull(roh(n).section(QLatin1Char('^'), k - 1, k - 1));
    }

    // The first field whose value holds a control character, and the character; 0 when none.
    int steuerFeld() const { return m_steuerFeld; }
    char16_t steuerzeichen() const { return m_steuerzeichen; }

private:
    static bool istNull(const QString &wert) { return wert == QLatin1String("\"\""); }
    static QString ohneNull(const QString &wert) { return istNull(wert) ? QString() : wert; }
    QString geprueft(int n, const QString &wert) const
    {
        if (m_steuerFeld == 0)
            if (const qsizetype k = text::controlCharacter(wert); k >= 0) {
                m_steuerFeld = n;
                m_steuerzeichen = wert.at(k).unicode();
            }
        return wert;
    }
    QStringList m_felder;
    mutable int m_steuerFeld = 0;
    mutable char16_t m_steuerzeichen = 0;
};

QString tag(const QString &segment)
{
    return segment.left(4);
}

// The digits a time stamp begins with (a time zone or fraction after them is not used).
QString ziffern(const QString &ts)
{
    int n = 0;
    while (n < ts.size() && ts.at(n).unicode() >= u'0' && ts.at(n).unicode() <= u'9')
        ++n;
    return ts.left(n);
}

// A time stamp has a four-digit year and then two digits for each further part it gives (YYYY[MM[DD[HH[MM[SS]]]]]);
// a stamp of another length ("1965031") is cut or mistyped, and what it means cannot be told.
bool stempelLaengeGueltig(const QString &ziffern)
{
    const qsizetype n = ziffern.size();
    return n == 0 || (n >= 4 && n <= 14 && n % 2 == 0);
}

// What a time stamp the case tables keep must be: a date that exists, not before 1900 (the tables' "no date"), a
// birth not after the day the message is read, a stay or procedure not more than a year ahead. A stamp of digits
// that is none of these ("20071345", "00010101", "99991231235959") would be stored as "no date" or as an absurd
// one without a word. Empty when the stamp is sound; else why not.
enum class Stempel { Geburt, Zeitpunkt };
QString stempelFehler(const QString &feld, const QString &name, Stempel art, const QDateTime &jetzt)
{
    const QString roh = feld.trimmed();
    if (roh.isEmpty())
        return QString();
    const QString nicht = QStringLiteral(" Die Nachricht wird nicht übernommen.");
    static const QRegularExpression form(QStringLiteral("^(\\d+)(?:\\.\\d+)?(?:[+-]\\d{4})?$"));
    const QRegularExpressionMatch m = form.match(roh);
    if (!m.hasMatch())
        return QStringLiteral("Der Wert „%1“ in %2 ist kein Zeitstempel (JJJJMMTThhmmss).").arg(roh, name) + nicht;
    const QString z = m.captured(1);
    if (!stempelLaengeGueltig(z))
        return QStringLiteral("Der Zeitstempel „%1“ in %2 ist unvollständig: er hat %3 Ziffern, ein Zeitstempel hat "
                              "4, 6, 8, 10, 12 oder 14 (JJJJMMTThhmmss).")
                   .arg(feld, name)
                   .arg(z.size()) +
               nicht;
    const auto teil = [&z](int von, int leer) { return z.size() > von ? z.mid(von, 2).toInt() : leer; };
    const int jahr = z.left(4).toInt();
    int monat = teil(4, 1), tag = teil(6, 1);
    // A birth date to the year or month only is written with zeros there (19650000).
    if (art == Stempel::Geburt) {
        monat = monat == 0 ? 1 : monat;
        tag = tag == 0 ? 1 : tag;
    }
    const QDate d(jahr, monat, tag);
    if (!d.isValid() || !QTime::isValid(teil(8, 0), teil(10, 0), teil(12, 0)))
        return QStringLiteral("Der Zeitstempel „%1“ in %2 ist kein gültiges Datum.").arg(roh, name) + nicht;
    if (jahr < 1900)
        return QStringLiteral("Der Zeitstempel „%1“ in %2 liegt vor dem Jahr 1900.").arg(roh, name) + nicht;
    if (art == Stempel::Geburt && d > jetzt.date())
        return QStringLiteral("Das Geburtsdatum „%1“ in %2 liegt in der Zukunft.").arg(roh, name) + nicht;
    if (art == Stempel::Zeitpunkt && d > jetzt.date().addYears(1))
        return QStringLiteral("Der Zeitstempel „%1“ in %2 liegt mehr als ein Jahr in der Zukunft.").arg(roh, name) +
               nicht;
    return QString();
}

// Whether the last segment ends with a segment end. The frame of the transport around a message (a vertical tab
// before it, a file separator and a CR after it) is no segment end.
bool mitSegmentende(const QString &text)
{
    qsizetype n = text.size();
    const auto rahmen = [](QChar c) {
        return c == QChar(0x1c) || c == QChar(0x0b) || c == QLatin1Char('\r') || c == QLatin1Char('\n');
    };
    while (n > 0 && rahmen(text.at(n - 1)))
        --n;
    return n < text.size() && (text.at(n) == QLatin1Char('\r') || text.at(n) == QLatin1Char('\n'));
}

// A time stamp given to the year or month only (1965, 196503) is read as the first day of that year or month; so is
// a birth date written with zeros there (the common 19650000 or 19650300).
QString ergaenzt(QString d, Stempel art)
{
    if (d.size() == 4)
        d += QStringLiteral("0101");
    else if (d.size() == 6)
        d += QStringLiteral("01");
    if (art == Stempel::Geburt && d.size() >= 8) {
        if (d.mid(4, 2) == QLatin1String("00"))
            d.replace(4, 2, QStringLiteral("01"));
        if (d.mid(6, 2) == QLatin1String("00"))
            d.replace(6, 2, QStringLiteral("01"));
    }
    return d;
}

QString ohneSteuerzeichen(const QString &s)
{
    return text::stripped(s);
}

// The birth date "unknown" as many systems write it: zeros only, in a length a time stamp has.
bool unbekanntesDatum(const QString &wert)
{
    const QString w = ohneSteuerzeichen(wert);
    return !w.isEmpty() && w.count(QLatin1Char('0')) == w.size() && stempelLaengeGueltig(w);
}

const QString kKeinDatum = QStringLiteral("01.01.1900 00:00:00");

} // namespace

QStringList segmente(const QString &text)
{
    QStringList out;
    static const QRegularExpression ende(QStringLiteral("\r\n|\r|\n"));
    for (const QString &s : text.split(ende)) {
        // Frame characters of the transport (vertical tab, file separator) and blanks before a segment.
        const QString t = ohneSteuerzeichen(s);
        if (!t.isEmpty())
            out << t;
    }
    return out;
}

QString entschluesseln(const QString &wert)
{
    if (!wert.contains(QLatin1Char('\\')))
        return wert;
    QString out;
    out.reserve(wert.size());
    for (qsizetype i = 0; i < wert.size(); ++i) {
        const QChar c = wert.at(i);
        const qsizetype zu = c == QLatin1Char('\\') ? wert.indexOf(QLatin1Char('\\'), i + 1) : -1;
        if (zu < 0) {
            out += c;
            continue;
        }
        const QString e = wert.mid(i + 1, zu - i - 1);
        if (e == QLatin1String("F"))
            out += QLatin1Char('|');
        else if (e == QLatin1String("S"))
            out += QLatin1Char('^');
        else if (e == QLatin1String("T"))
            out += QLatin1Char('&');
        else if (e == QLatin1String("R"))
            out += QLatin1Char('~');
        else if (e == QLatin1String("E"))
            out += QLatin1Char('\\');
        else if (e.startsWith(QLatin1Char('X')) && e.size() > 1 && (e.size() - 1) % 2 == 0 &&
                 QRegularExpression(QStringLiteral("^[0-9A-Fa-f]+$")).match(e.mid(1)).hasMatch())
            out += ansi::decode(QByteArray::fromHex(e.mid(1).toLatin1()));
        else if (e == QLatin1String(".br") || e.startsWith(QLatin1String(".sp")) || e == QLatin1String(".ce") ||
                 e.startsWith(QLatin1String(".sk"))) {
            // A new line (or a skip) parts the words before and after it: one blank between them, none where a
            // blank is already, at the start or at the end of the value.
            if (!out.isEmpty() && !out.endsWith(QLatin1Char(' ')) && zu + 1 < wert.size() &&
                wert.at(zu + 1) != QLatin1Char(' '))
                out += QLatin1Char(' ');
        } else if (e == QLatin1String("H") || e == QLatin1String("N") || e.startsWith(QLatin1Char('.')) ||
                   e.startsWith(QLatin1Char('C')) || e.startsWith(QLatin1Char('M')) || e.startsWith(QLatin1Char('Z')))
            ; // formatting and character-set escapes carry no text of the value
        else {
            out += c;
            continue;
        }
        i = zu;
    }
    return out;
}

QString zeitText(const QString &d)
{
    return d.mid(6, 2) + QLatin1Char('.') + d.mid(4, 2) + QLatin1Char('.') + d.mid(0, 4) + QLatin1Char(' ') +
           d.mid(8, 2) + QLatin1Char(':') + d.mid(10, 2) + QLatin1Char(':') + d.mid(12, 2);
}

bool zeitTeile(const QString &text, QDate &tag, QTime &zeit)
{
    QString s = text.trimmed();
    // Bare digits as the message gives them (YYYYMMDD[HH[MM[SS]]]); a fraction or time zone after them is not used.
    static const QRegularExpression stempel(QStringLiteral("^(\\d{8,14})([.+-].*)?$"));
    if (const QRegularExpressionMatch m = stempel.match(s); m.hasMatch())
        s = zeitText(m.captured(1));
    // The reader's text; a stamp given to the day, hour or minute only leaves the pieces after that empty.
    static const QRegularExpression text_(
        QStringLiteral("^(\\d\\d)\\.(\\d\\d)\\.(\\d{4}) (\\d\\d)?:(\\d\\d)?:(\\d\\d)?$"));
    if (const QRegularExpressionMatch m = text_.match(s); m.hasMatch()) {
        const bool ohneStunde = m.captured(4).isEmpty(), ohneMinute = m.captured(5).isEmpty();
        if ((ohneStunde && !ohneMinute) || (ohneMinute && !m.captured(6).isEmpty()))
            return false;
        tag = QDate(m.captured(3).toInt(), m.captured(2).toInt(), m.captured(1).toInt());
        zeit = QTime(m.captured(4).toInt(), m.captured(5).toInt(), m.captured(6).toInt());
        return tag.isValid() && zeit.isValid();
    }
    const QDateTime t = datumAusText(s);
    tag = t.date();
    zeit = t.time();
    return t.isValid();
}

QDateTime zeitpunkt(const QString &text)
{
    QDate tag;
    QTime zeit;
    return zeitTeile(text, tag, zeit) ? wandzeit(tag, zeit) : QDateTime();
}

Hl7Nachricht lesen(const QString &text, const QDateTime &jetzt)
{
    Hl7Nachricht n;
    bool pv2 = false, in1 = false;
    QString zeitFehler; // the first time stamp that is none, or none the tables can keep
    // A stamp the tables keep (Stempel) is checked as a date; DG1-5, which no table keeps, only for its length.
    const auto zeit = [&zeitFehler, &jetzt](const QString &feld, const QString &name,
                                            std::optional<Stempel> art = Stempel::Zeitpunkt) {
        const QString z = ziffern(ohneSteuerzeichen(feld));
        if (zeitFehler.isEmpty()) {
            if (art)
                zeitFehler = stempelFehler(feld, name, *art, jetzt);
            else if (!stempelLaengeGueltig(z))
                zeitFehler = stempelFehler(z, name, Stempel::Zeitpunkt, jetzt);
        }
        return zeitText(stempelLaengeGueltig(z) ? ergaenzt(z, art.value_or(Stempel::Zeitpunkt)) : z);
    };
    // A time stamp of the case: not sent when empty (the stored one stays), no date when HL7's null "".
    const auto stempel = [&zeit](const Segment &f, int feld, const QString &name, QString &wert, bool &gesendet) {
        if (f.nullKomponente(feld, 1)) {
            wert = kKeinDatum;
            gesendet = true;
        } else if (!ohneSteuerzeichen(f.komponente(feld, 1)).isEmpty()) {
            wert = zeit(f.komponente(feld, 1), name);
            gesendet = true;
        }
    };
    // A value of the case: not sent when empty, cleared when HL7's null "".
    const auto gesendet = [](bool null, const QString &wert) { return null || !ohneSteuerzeichen(wert).isEmpty(); };
    const QStringList alle = segmente(text);
    int nr = 0, kopf = 0;
    for (const QString &s : alle) {
        const QString t = tag(s);
        ++nr;
        // A value the size of a file, or with a control character inside, is nothing a case table should hold.
        if (s.size() > kMaxSegment) {
            n.fehler = QStringLiteral("Das Segment %1 (%2) ist länger als %3 KB; die Nachricht wird nicht übernommen.")
                           .arg(nr)
                           .arg(s.left(3))
                           .arg(kMaxSegment / 1024);
            return n;
        }
        if (const qsizetype k = text::controlCharacter(s); k >= 0) {
            n.fehler = QStringLiteral("Das Segment %1 (%2) enthält das Steuerzeichen U+%3; die Nachricht wird nicht "
                                      "übernommen.")
                           .arg(nr)
                           .arg(s.left(3))
                           .arg(s.at(k).unicode(), 4, 16, QLatin1Char('0'));
            return n;
        }
        // A second message in the file would lend its codes to the first one's case.
        if (t == QLatin1String("MSH|") && ++kopf > 1) {
            n.fehler = QStringLiteral("Die Datei enthält mehr als eine Nachricht (Segment %1); sie wird nicht "
                                      "übernommen.")
                           .arg(nr);
            return n;
        }
        // The ready file says the message is complete, whether its last segment ends with a segment end or not,
        // and a segment leaves off its empty fields at its end (IN1|1|SELBSTZAHLER). Only a last segment that stops
        // in its name is surely cut.
        if (nr == alle.size() && !mitSegmentende(text)) {
            static const QRegularExpression name(QStringLiteral("^[A-Z][A-Z0-9]{2}\\|"));
            if (!name.match(s).hasMatch()) {
                n.fehler = QStringLiteral("Die Nachricht ist abgeschnitten: ihr letztes Segment „%1“ endet ohne "
                                          "Segmentende mitten im Segmentnamen. Sie wird nicht übernommen.")
                               .arg(s);
                return n;
            }
        }
        const Segment f(s);
        if (t == QLatin1String("PID|") && !n.hatPID) {
            n.hatPID = true;
            n.PID = f.feld(3);
            n.Fallnummer = f.feld(4);
            n.Nachname = f.komponente(5, 1);
            n.Vorname = f.abKomponente(5, 2);
            n.Geburtsname = f.feld(6);
            const QString geburt = f.komponente(7, 1);
            n.gesendet.geburt = gesendet(f.nullKomponente(7, 1), geburt);
            if (!f.nullKomponente(7, 1) && !unbekanntesDatum(geburt))
                n.Geburtstag = zeit(geburt, QStringLiteral("PID-7 (Geburtsdatum)"), Stempel::Geburt);
            n.Geschlecht = ohneSteuerzeichen(f.feld(8)).left(1).toLower();
            n.gesendet.geschlecht = gesendet(f.nullFeld(8), n.Geschlecht);
            // An address without components is not one the system can cut: street, city and postcode stay empty.
            if (f.roh(11).contains(QLatin1Char('^'))) {
                n.Strasse = f.komponente(11, 1);
                n.Ort = f.komponente(11, 3);
                n.PLZ = f.komponente(11, 5).left(5);
            }
            n.gesendet.plz = gesendet(f.nullKomponente(11, 5), n.PLZ);
        } else if (t == QLatin1String("PV1|") && !n.hatPV1) {
            n.hatPV1 = true;
            n.Fachbereich = f.abKomponente(3, 4);
            stempel(f, 44, QStringLiteral("PV1-44 (Aufnahme)"), n.Aufnahmedatum, n.gesendet.aufnahme);
            stempel(f, 45, QStringLiteral("PV1-45 (Entlassung)"), n.Entlassungsdatum, n.gesendet.entlassung);
        } else if (t == QLatin1String("PV2|") && !pv2) {
            pv2 = true;
            // Only a PV2 that marks the stay as invoiced (INV) brings the discharge data.
            if (s.indexOf(QLatin1String("INV")) >= 15) {
                if (gesendet(f.nullFeld(3), f.feld(3))) {
                    n.Entlassungsgrund = f.feld(3);
                    n.gesendet.grund = true;
                }
                // Kept as the message writes it.
                if (f.nullKomponente(8, 1)) {
                    n.Entlassungsdatum = kKeinDatum;
                    n.gesendet.entlassung = true;
                } else if (!ohneSteuerzeichen(f.komponente(8, 1)).isEmpty()) {
                    n.Entlassungsdatum = f.komponente(8, 1);
                    zeit(n.Entlassungsdatum, QStringLiteral("PV2-8 (Entlassung)"));
                    n.gesendet.entlassung = true;
                }
            }
        } else if (t == QLatin1String("DG1|")) {
            Hl7Diagnose d;
            d.LaufendeNummer = f.feld(1);
            d.Version = f.feld(2);
            d.Kode = f.komponente(3, 4);
            d.Beschreibung = f.komponente(3, 5);
            d.Zeitpunkt = zeit(f.komponente(5, 1), QStringLiteral("DG1-5"), std::nullopt);
            n.HL7DG1 << d;
        } else if (t == QLatin1String("PR1|")) {
            Hl7Prozedur p;
            p.LaufendeNummer = f.feld(1);
            p.Version = f.feld(2);
            p.Kode = f.feld(3);
            p.Beschreibung = f.feld(4);
            p.Zeitpunkt = zeit(f.komponente(5, 1), QStringLiteral("PR1-5"));
            n.HL7PR1 << p;
        } else if (t == QLatin1String("IN1|") && !in1) {
            in1 = true;
            n.IKderKrankenkasse = f.feld(3);
            n.gesendet.ik = gesendet(f.nullFeld(3), n.IKderKrankenkasse);
        } else if (t == QLatin1String("MRG|") && !n.hatMRG) {
            n.hatMRG = true;
            n.AltePID = f.feld(1);
            n.AlteFallnummer = f.feld(2);
        }
        // Checked after the escapes are resolved: \X00\ is a NUL as much as the byte is.
        if (f.steuerFeld() > 0) {
            n.fehler = QStringLiteral("Das Segment %1 (%2) enthält im Feld %2-%3 das Steuerzeichen U+%4 (als "
                                      "Escape-Sequenz); die Nachricht wird nicht übernommen.")
                           .arg(nr)
                           .arg(s.left(3))
                           .arg(f.steuerFeld())
                           .arg(f.steuerzeichen(), 4, 16, QLatin1Char('0'));
            return n;
        }
        if (!zeitFehler.isEmpty()) {
            n.fehler = zeitFehler;
            return n;
        }
    }

    // Birth date: a bare date is midnight; one without any digits is no birth date (age 0).
    if (n.Geburtstag.endsWith(QLatin1String(" ::")))
        n.Geburtstag.replace(n.Geburtstag.size() - 3, 3, QStringLiteral(" 00:00:00"));
    if (n.Geburtstag.startsWith(QLatin1String(".. ")))
        n.Geburtstag.clear();
    if (!ohneSteuerzeichen(n.Geburtstag).isEmpty()) {
        QDate tag;
        QTime uhrzeit;
        n.Geburtsjahr = n.Geburtstag.mid(6, 4);
        n.Geburtsmonat = n.Geburtstag.mid(3, 2);
        if (!zeitTeile(n.Geburtstag, tag, uhrzeit))
            n.fehler = QStringLiteral("Das Geburtsdatum „%1“ ist kein gültiges Datum.").arg(n.Geburtstag);
        else // counted on the wall clock: a birth in the hour the zone skips is no hour off
            n.AlterInJahren = QString::number(qint64(std::floor(
                double(qAbs(QDateTime(tag, uhrzeit, Qt::UTC).msecsTo(QDateTime(jetzt.date(), jetzt.time(), Qt::UTC)))) /
                (365.25 * 86400000.0))));
    }
    // An admission or discharge given to the day only is that day at 00:00, as every other stamp is read as far as
    // it goes.
    for (QString *d : {&n.Entlassungsdatum, &n.Aufnahmedatum})
        if (d->endsWith(QLatin1String(" ::")))
            d->replace(d->size() - 3, 3, QStringLiteral(" 00:00:00"));
    if (n.Entlassungsgrund.size() > 3)
        n.Entlassungsgrund = n.Entlassungsgrund.mid(1);
    for (QString *name : {&n.Vorname, &n.Nachname})
        name->replace(QLatin1Char('\''), QLatin1Char(' '));
    for (QString *name : {&n.Vorname, &n.Nachname})
        name->replace(QLatin1Char('`'), QLatin1Char(' '));
    return n;
}

} // namespace audit::hl7
