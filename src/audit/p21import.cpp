#include "audit/p21import.h"

#include "audit/auditdb.h"
#include "audit/p21datensatz.h"
#include "audit/p21writer.h"
#include "platform/ansi.h"
#include "platform/database.h"
#include "platform/dbtext.h"
#include "platform/text.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSqlError>
#include <QSqlQuery>

#include <QScopeGuard>

#include <bit>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace audit {

// What the check of a file before the import found: where it stands, how its lines end, and for fall.csv its cases.
struct P21Vorpruefung {
    const P21Datensatz::Datei *datei = nullptr;
    QString pfad;
    qint64 groesse = 0;
    QDateTime geaendert;
    // The header ends in ";" (an empty name after the layout's): its writer closes every line with ";", so a data
    // line of one field more whose last field is empty is read as closed, not as shifted.
    bool abschluss = false;
    int zeilen = 0;             // lines, the header included
    QHash<QString, int> faelle; // fall.csv: the case keys, each with its line
};

namespace {

using Datei = P21Datensatz::Datei;
using Feld = P21Datensatz::Feld;
using Typ = P21Writer::Typ;

QString feldFehler(const Datei &d, int zeile, const Feld &f, const QString &grund)
{
    return QStringLiteral("%1, Zeile %2, Feld „%3“: %4").arg(d.name).arg(zeile).arg(f.kopf, grund);
}

QString zeilenFehler(const Datei &d, int zeile, const QString &grund)
{
    return QStringLiteral("%1, Zeile %2: %3").arg(d.name).arg(zeile).arg(grund);
}

// Reads a file once, in pieces, before anything changes: a file in UTF-8, one whose last line lacks its CR LF and
// fields (cut short, or still being written), a line with a CR that ends no line, a line longer than the limit
// (found before the file is read whole) or a header that is not the layout's refuses the whole data set.
P21Vorpruefung vorpruefen(const Datei &d, const QString &pfad)
{
    P21Vorpruefung v;
    v.datei = &d;
    v.pfad = pfad;
    QFile file(pfad);
    if (!file.open(QIODevice::ReadOnly))
        throw P21Zeilenfehler{
            QStringLiteral("%1: die Datei lässt sich nicht lesen (%2).").arg(d.name, file.errorString())};
    const QFileInfo fi(pfad);
    v.geaendert = fi.lastModified();
    const qsizetype n = d.felder.size();
    Utf8Erkennung utf8;
    QByteArray zeile; // the start of a line that goes on in the next piece
    QByteArray kopf;
    QString ersterFehler; // the first fault of a line, told once the file as a whole is found readable
    int nr = 0;
    qint64 gelesen = 0;
    const int schluessel =
        d.name == QLatin1String("fall.csv") ? d.feldIndex(QStringLiteral("khinterneskennzeichen")) : -1;
    // One line without its LF, in one pass over its bytes.
    const auto zeileFertig = [&](QByteArrayView z) {
        ++nr;
        if (z.endsWith('\r'))
            z.chop(1);
        if (nr == 1) {
            kopf = z.toByteArray();
            const qsizetype letztes = z.lastIndexOf(';');
            v.abschluss =
                z.count(';') == n && P21Datensatz::trimmen(ansi::decode(z.sliced(letztes + 1).toByteArray())).isEmpty();
            return;
        }
        if (!ersterFehler.isEmpty())
            return;
        bool leer = true, cr = false, letztesLeer = true;
        qsizetype felder = 1, von = -1, bis = -1; // the case key's bytes
        // A control character inside a value (before and after it something else than blanks and control
        // characters, which the value loses at its ends): its field and its code. DEL and the bytes Windows-1252
        // leaves undefined are control characters wherever they stand.
        qsizetype offen = -1;
        int steuerFeld = -1;
        char16_t steuerzeichen = 0;
        const qsizetype laenge = z.size();
        for (qsizetype k = 0; k < laenge; ++k) {
            // The common characters first, eight at a time: printable ASCII and ";" (the case key's bytes of
            // fall.csv are found one at a time).
            if (offen < 0 && schluessel < 0 && k + 8 <= laenge) {
                quint64 x;
                memcpy(&x, z.data() + k, 8);
                constexpr quint64 eins = 0x0101010101010101ULL, hoch = 0x8080808080808080ULL;
                const quint64 klein = (x - eins * 0x21) & ~x & hoch; // a byte below 0x21
                const quint64 oben = (x + eins * 0x01) & hoch;       // a byte of 0x7f or above
                if (!(klein | oben | (x & hoch))) {
                    // Exactly the bytes that are ";".
                    const quint64 y = x ^ (eins * ';');
                    const quint64 trenner = ~(((y & ~hoch) + ~hoch) | y | ~hoch);
                    const int anzahl = std::popcount(trenner);
                    felder += anzahl;
                    if (anzahl < 8)
                        leer = false;
                    letztesLeer = (trenner >> 63) != 0;
                    k += 7;
                    continue;
                }
            }
            const auto c = static_cast<unsigned char>(z[k]);
            if (c > 0x20 && c < 0x7f && c != ';' && offen < 0) {
                leer = false;
                letztesLeer = false;
                continue;
            }
            if (c == ';') {
                ++felder;
                letztesLeer = true;
                offen = -1;
                if (felder == schluessel + 1)
                    von = k + 1;
                else if (felder == schluessel + 2)
                    bis = k;
            } else if (c > 0x20) {
                if (steuerFeld < 0 &&
                    (offen >= 0 || c == 0x7f || c == 0x81 || c == 0x8d || c == 0x8f || c == 0x90 || c == 0x9d)) {
                    steuerFeld = int(felder - 1);
                    steuerzeichen = offen >= 0 ? static_cast<unsigned char>(z[offen]) : c;
                }
                leer = false;
                letztesLeer = false;
            } else if (c == '\r') {
                cr = true;
            } else if (c != '\t' && c != ' ' && !letztesLeer && offen < 0) {
                offen = k;
            }
        }
        if (cr) {
            // A CR that ends no line: the lines before it ended in CR alone, or a value holds one.
            const QStringList werte = ansi::decode(z.toByteArray()).split(QLatin1Char(';'));
            for (qsizetype f = 0; f < werte.size() && f < n; ++f)
                if (werte.at(f).contains(QLatin1Char('\r'))) {
                    ersterFehler = feldFehler(d, nr, d.felder.at(f),
                                              QStringLiteral("der Wert enthält das Steuerzeichen U+000d, ein CR "
                                                             "ohne LF"));
                    return;
                }
            ersterFehler = zeilenFehler(d, nr, QStringLiteral("die Zeile enthält ein CR ohne LF"));
            return;
        }
        if (leer)
            return;
        // A line of more fields than the layout has a ";" inside a value, or closes with ";". Only the header tells
        // the second: its names hold no ";". A line of one field more with an empty last one is read either way,
        // with other values; it is read as closed when the header closes, and refused when it does not.
        if (felder > n) {
            const qsizetype soll = n + (v.abschluss ? 1 : 0);
            if (felder == n + 1 && letztesLeer && !v.abschluss)
                ersterFehler = zeilenFehler(d, nr,
                                            QStringLiteral("%1 Felder statt %2: die Zeile endet auf „;“, die Kopfzeile "
                                                           "nicht; ob ein Wert ein „;“ enthält oder das letzte „;“ "
                                                           "die Zeile nur abschließt, lässt sich nicht entscheiden")
                                                .arg(felder)
                                                .arg(n));
            else if (felder > soll || !letztesLeer)
                ersterFehler = zeilenFehler(
                    d, nr,
                    (v.abschluss && letztesLeer
                         ? QStringLiteral("%1 Felder statt %2 (%3 und das „;“ am Zeilenende, wie in der Kopfzeile)")
                               .arg(felder)
                               .arg(n + 1)
                               .arg(n)
                         : QStringLiteral("%1 Felder statt %2").arg(felder).arg(n)) +
                        QStringLiteral("; ein Wert enthält vermutlich ein „;“"));
            if (!ersterFehler.isEmpty())
                return;
        }
        if (steuerFeld >= 0 && steuerFeld < n) {
            ersterFehler = feldFehler(
                d, nr, d.felder.at(steuerFeld),
                QStringLiteral("der Wert enthält das Steuerzeichen U+%1").arg(steuerzeichen, 4, 16, QLatin1Char('0')));
            return;
        }
        // A case twice in fall.csv would be stored twice, and every view of it would show the first.
        if (schluessel >= 0) {
            if (von < 0)
                von = schluessel == 0 ? 0 : z.size();
            if (bis < 0)
                bis = z.size();
            const QString fall =
                P21Datensatz::trimmen(ansi::decode(z.sliced(von, qMax<qsizetype>(0, bis - von)).toByteArray()));
            if (const auto it = v.faelle.constFind(fall); it == v.faelle.cend())
                v.faelle.insert(fall, nr);
            else
                ersterFehler = zeilenFehler(d, nr,
                                            QStringLiteral("der Fall „%1“ (KH-internes-Kennzeichen) steht schon in "
                                                           "Zeile %2")
                                                .arg(fall)
                                                .arg(it.value()));
        }
    };
    const auto zuLang = [&] {
        return P21Zeilenfehler{zeilenFehler(
            d, nr + 1, QStringLiteral("die Zeile ist länger als %1 KB").arg(P21Datensatz::kMaxZeile / 1024))};
    };
    // One buffer for every piece: a new one each time would be new memory for the system to hand out each time.
    QByteArray puffer(1 << 20, Qt::Uninitialized);
    while (true) {
        const qint64 laenge = file.read(puffer.data(), puffer.size());
        if (laenge <= 0)
            break;
        const QByteArrayView stueck(puffer.constData(), laenge);
        gelesen += stueck.size();
        utf8.weiter(stueck.constData(), stueck.size());
        if (utf8.hatBom())
            throw P21Zeilenfehler{utf8.meldung(d.name)};
        for (qsizetype von = 0; von < stueck.size();) {
            const qsizetype lf = stueck.indexOf('\n', von);
            const qsizetype bis = lf < 0 ? stueck.size() : lf;
            // Checked before the line is kept whole: a value the size of a file is refused as soon as it is seen.
            if (zeile.size() + (bis - von) > P21Datensatz::kMaxZeile + 1)
                throw zuLang();
            if (lf < 0) {
                zeile.append(stueck.constData() + von, bis - von);
                break;
            }
            // A line within the piece is looked at where it lies; one across pieces is put together first.
            if (zeile.isEmpty()) {
                zeileFertig(QByteArrayView(stueck.constData() + von, bis - von));
            } else {
                zeile.append(stueck.constData() + von, bis - von);
                zeileFertig(zeile);
                zeile.clear();
            }
            von = lf + 1;
        }
    }
    if (file.error() != QFileDevice::NoError)
        throw P21Zeilenfehler{
            QStringLiteral("%1: die Datei lässt sich nicht lesen (%2).").arg(d.name, file.errorString())};
    v.groesse = gelesen;
    if (gelesen == 0)
        throw P21Zeilenfehler{QStringLiteral("%1: die Datei ist leer; es fehlt sogar die Kopfzeile.").arg(d.name)};
    if (utf8.istUtf8())
        throw P21Zeilenfehler{utf8.meldung(d.name)};
    const auto nurCr = [&d](int zeileNr) {
        return P21Zeilenfehler{
            QStringLiteral("%1: die Zeilen enden nur auf CR statt auf CR LF (Zeile %2 enthält ein CR "
                           "ohne LF); die Datei lässt sich nicht lesen.")
                .arg(d.name)
                .arg(zeileNr)};
    };
    if (!zeile.isEmpty()) {
        if (zeile.left(zeile.size() - 1).contains('\r'))
            throw nurCr(nr + 1);
        // The last line without its CR LF, as many programs write the end of a file: complete when it holds every
        // field of the layout (a header every name). One of fewer fields was cut short, or is still being written.
        QByteArrayView letzte(zeile);
        if (letzte.endsWith('\r'))
            letzte.chop(1);
        if (!P21Datensatz::trimmen(ansi::decode(letzte.toByteArray())).isEmpty() && letzte.count(';') + 1 < n)
            throw P21Zeilenfehler{zeilenFehler(d, nr + 1,
                                               QStringLiteral("die letzte Zeile endet nicht auf CR LF und hat nicht "
                                                              "alle Felder; die Datei ist unvollständig "
                                                              "(abgeschnitten oder noch nicht fertig geschrieben)"))};
        zeileFertig(letzte);
        zeile.clear();
    }
    v.zeilen = nr;
    const QString kopfText = ansi::decode(kopf);
    if (kopfText.contains(QLatin1Char('\r')))
        throw nurCr(1);
    if (P21Datensatz::trimmen(kopfText.left(kopfText.indexOf(QLatin1Char(';'))))
            .compare(QLatin1String("IK"), Qt::CaseInsensitive) != 0)
        throw P21Zeilenfehler{
            QStringLiteral("%1: die erste Zeile ist nicht die Kopfzeile (sie beginnt nicht mit „IK“).").arg(d.name)};
    if (const QString abweichung = P21Datensatz::kopfAbweichung(d, kopfText); !abweichung.isEmpty())
        throw P21Zeilenfehler{
            QStringLiteral("%1: die Datei hat nicht den Aufbau des Formats 2007: %2.").arg(d.name, abweichung)};
    if (!ersterFehler.isEmpty())
        throw P21Zeilenfehler{ersterFehler};
    return v;
}

// A date of twelve digits YYYYMMDDhhmm, or of eight for the rules that complete it, read without its text form;
// false for anything else, which the general rule then reads (and reports when it is no date).
bool datumZiffern(P21Datensatz::Ein ein, QStringView t, QDate &tag, QTime &zeit)
{
    if (ein != P21Datensatz::Ein::DatumErgaenzt && ein != P21Datensatz::Ein::LeerDatum &&
        ein != P21Datensatz::Ein::LeerDatumZeit)
        return false;
    // An empty one of the rules that take it for the empty date.
    if (t.isEmpty() && ein != P21Datensatz::Ein::DatumErgaenzt) {
        tag = QDate(1900, 1, 1);
        zeit = QTime(0, 0);
        return true;
    }
    if (t.size() != 12 && t.size() != 8)
        return false;
    int z[12] = {};
    for (qsizetype k = 0; k < t.size(); ++k) {
        const char16_t c = t.at(k).unicode();
        if (c < u'0' || c > u'9')
            return false;
        z[k] = c - u'0';
    }
    const int jahr = z[0] * 1000 + z[1] * 100 + z[2] * 10 + z[3];
    const int monat = z[4] * 10 + z[5], t_ = z[6] * 10 + z[7];
    const int stunde = z[8] * 10 + z[9], minute = z[10] * 10 + z[11];
    if (!QDate::isValid(jahr, monat, t_) || !QTime::isValid(stunde, minute, 0))
        return false;
    tag = QDate(jahr, monat, t_);
    zeit = QTime(stunde, minute);
    return true;
}

// A whole number of up to 18 digits, with a sign; false for anything else, which the general rule reads.
bool ganzeZahl(QStringView t, qlonglong &zahl)
{
    qsizetype k = 0;
    const bool minus = !t.isEmpty() && t.at(0) == QLatin1Char('-');
    if (!t.isEmpty() && (t.at(0) == QLatin1Char('-') || t.at(0) == QLatin1Char('+')))
        k = 1;
    if (k == t.size() || t.size() - k > 18)
        return false;
    qlonglong n = 0;
    for (; k < t.size(); ++k) {
        const char16_t c = t.at(k).unicode();
        if (c < u'0' || c > u'9')
            return false;
        n = n * 10 + (c - u'0');
    }
    zahl = minus ? -n : n;
    return true;
}

// A decimal of up to 15 digits with "," or "." before its fraction, as the files write them: the digits as a whole
// number over a power of ten, which IEEE division rounds as the text's own value. False for anything else.
bool dezimalZahl(QStringView t, double &x)
{
    static constexpr double zehn[16] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                        1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
    qsizetype k = 0;
    const bool minus = !t.isEmpty() && t.at(0) == QLatin1Char('-');
    if (minus)
        k = 1;
    qlonglong n = 0;
    int ziffern = 0, nachkomma = -1;
    for (; k < t.size(); ++k) {
        const char16_t c = t.at(k).unicode();
        if (c >= u'0' && c <= u'9') {
            n = n * 10 + (c - u'0');
            if (++ziffern > 15)
                return false;
            if (nachkomma >= 0)
                ++nachkomma;
        } else if ((c == u',' || c == u'.') && nachkomma < 0) {
            nachkomma = 0;
        } else {
            return false;
        }
    }
    if (ziffern == 0)
        return false;
    x = double(n) / zehn[qMax(0, nachkomma)];
    if (minus)
        x = -x;
    return true;
}

// The rows of a run of lines as their values, converted on one thread and stored on another: per line a mark (where
// the cancel is asked), then the values of its row, if it has one, and the row's end.
class P21Stapel : public P21Writer {
public:
    void zeile(int nr) { m_e.push_back(eintrag(Art::Zeile, nr)); }
    void text(int i, QStringView s) override
    {
        const size_t von = m_text.size();
        const char16_t *p = s.utf16();
        const qsizetype n = s.size();
        // Most values are plain ASCII: told by one pass and narrowed by another, both without a branch per
        // character.
        char16_t hoch = 0;
        for (qsizetype k = 0; k < n; ++k)
            hoch |= p[k];
        if (hoch < 0x80) {
            char *ziel = m_text.mehr(size_t(n));
            for (qsizetype k = 0; k < n; ++k)
                ziel[k] = char(p[k]);
        } else {
            const QByteArray u = s.toUtf8();
            memcpy(m_text.mehr(size_t(u.size())), u.constData(), size_t(u.size()));
        }
        Eintrag e = eintrag(Art::Text, i);
        e.von = von;
        e.laenge = int(m_text.size() - von);
        m_e.push_back(e);
    }
    void utf8(int i, const char *p, int n) override { text(i, QString::fromUtf8(p, n)); }
    void ganzzahl(int i, qlonglong n) override
    {
        Eintrag e = eintrag(Art::Ganzzahl, i);
        e.n = n;
        m_e.push_back(e);
    }
    void dezimal(int i, double x) override
    {
        Eintrag e = eintrag(Art::Dezimal, i);
        e.x = x;
        m_e.push_back(e);
    }
    void datum(int i, QDate d, QTime t) override
    {
        Eintrag e = eintrag(Art::Datum, i);
        e.d = d;
        e.t = t;
        m_e.push_back(e);
    }
    void ausfuehren() override { m_e.push_back(eintrag(Art::Ende, 0)); }
    bool voll() const { return m_e.size() >= Eintraege; }
    // Empty for the next run, its memory kept: a new process would otherwise map and fault in fresh pages for
    // every run.
    void leeren()
    {
        if (m_e.capacity() < Eintraege + 256)
            m_e.reserve(Eintraege + 256);
        m_e.clear();
        m_text.clear();
        m_abgebrochen = false;
    }
    bool abgebrochen() const { return m_abgebrochen; }

    // neueZeile(nr) before each line: false stops (a cancel); ende() after the values of each row.
    template <class NeueZeile, class Ende> void abspielen(P21Writer &w, NeueZeile neueZeile, Ende ende)
    {
        for (const Eintrag &e : m_e) {
            switch (e.art) {
            case Art::Zeile:
                if (!neueZeile(e.i)) {
                    m_abgebrochen = true;
                    return;
                }
                break;
            case Art::Text:
                w.utf8(e.i, m_text.data() + e.von, e.laenge);
                break;
            case Art::Ganzzahl:
                w.ganzzahl(e.i, e.n);
                break;
            case Art::Dezimal:
                w.dezimal(e.i, e.x);
                break;
            case Art::Datum:
                w.datum(e.i, e.d, e.t);
                break;
            case Art::Ende:
                ende();
                break;
            }
        }
    }

private:
    static constexpr size_t Eintraege = 16384;
    enum class Art : quint8 { Zeile, Text, Ganzzahl, Dezimal, Datum, Ende };
    struct Eintrag {
        Art art = Art::Ende;
        int i = 0; // the position, or the line number of a mark
        qlonglong n = 0;
        double x = 0;
        QDate d;
        QTime t;
        size_t von = 0;
        int laenge = 0;
    };
    static Eintrag eintrag(Art art, int i)
    {
        Eintrag e;
        e.art = art;
        e.i = i;
        return e;
    }
    std::vector<Eintrag> m_e;
    // The bytes of the values: grown as needed, never filled before they are written (a std::string would clear
    // every byte it grows by).
    class Bytes {
    public:
        char *data() { return m_p.get(); }
        size_t size() const { return m_n; }
        void clear() { m_n = 0; }
        char *mehr(size_t n)
        {
            if (m_n + n > m_kap) {
                const size_t kap = std::max(m_n + n, 2 * m_kap + 4096);
                std::unique_ptr<char[]> neu(new char[kap]);
                if (m_n)
                    memcpy(neu.get(), m_p.get(), m_n);
                m_p = std::move(neu);
                m_kap = kap;
            }
            m_n += n;
            return m_p.get() + m_n - n;
        }

    private:
        std::unique_ptr<char[]> m_p;
        size_t m_n = 0, m_kap = 0;
    };
    Bytes m_text;
    bool m_abgebrochen = false;
};

// Hands the runs of lines from the converting thread to the storing one, a few at a time.
class P21Stapelband {
public:
    // Waits while enough runs wait; drops the run once the storing side has stopped.
    void abgeben(P21Stapel &&s)
    {
        std::unique_lock<std::mutex> l(m_m);
        m_cv.wait(l, [this] { return m_q.size() < 4 || m_halt; });
        if (m_halt)
            return;
        m_q.push_back(std::move(s));
        m_cv.notify_all();
    }
    // A run for the converting side to fill: one the storing side has played back, else a new one.
    P21Stapel leerer()
    {
        std::lock_guard<std::mutex> l(m_m);
        if (m_leer.empty())
            return P21Stapel();
        P21Stapel s = std::move(m_leer.back());
        m_leer.pop_back();
        return s;
    }
    void zurueck(P21Stapel &&s)
    {
        s.leeren();
        std::lock_guard<std::mutex> l(m_m);
        m_leer.push_back(std::move(s));
    }
    // The next run; false once the converting side has ended and every run is taken.
    bool nehmen(P21Stapel &s)
    {
        std::unique_lock<std::mutex> l(m_m);
        m_cv.wait(l, [this] { return !m_q.empty() || m_ende; });
        if (m_q.empty())
            return false;
        s = std::move(m_q.front());
        m_q.pop_front();
        m_cv.notify_all();
        return true;
    }
    void fehler(const QString &text)
    {
        std::lock_guard<std::mutex> l(m_m);
        m_fehler = text;
    }
    QString fehlertext()
    {
        std::lock_guard<std::mutex> l(m_m);
        return m_fehler;
    }
    void ende()
    {
        std::lock_guard<std::mutex> l(m_m);
        m_ende = true;
        m_cv.notify_all();
    }
    void anhalten()
    {
        std::lock_guard<std::mutex> l(m_m);
        m_halt = true;
        m_cv.notify_all();
    }
    bool angehalten()
    {
        std::lock_guard<std::mutex> l(m_m);
        return m_halt;
    }

private:
    std::mutex m_m;
    std::condition_variable m_cv;
    std::deque<P21Stapel> m_q;
    std::vector<P21Stapel> m_leer;
    QString m_fehler;
    bool m_ende = false;
    bool m_halt = false;
};

// How many pages of the file an SQLite import may keep in memory until its commit: half the machine's memory.
qint64 seitenImSpeicher(const QString &connection)
{
    qint64 seite = 4096;
    QSqlQuery q(QSqlDatabase::database(connection, false));
    if (q.exec(QStringLiteral("PRAGMA page_size")) && q.next() && q.value(0).toLongLong() > 0)
        seite = q.value(0).toLongLong();
    const long seiten = sysconf(_SC_PHYS_PAGES), groesse = sysconf(_SC_PAGESIZE);
    const qint64 speicher = seiten > 0 && groesse > 0 ? qint64(seiten) * groesse : qint64(1) << 30;
    return qMax<qint64>(1, speicher / 2 / seite);
}

} // namespace

P21Import::P21Import(const QString &connection, const QString &ordner, bool eigeneVerbindung)
    : m_connection(connection), m_ordner(ordner), m_eigeneVerbindung(eigeneVerbindung)
{
}

QString P21Import::dateiPfad(const QString &ordner, const QString &name)
{
    if (ordner.trimmed().isEmpty())
        return QString();
    const QDir dir(ordner);
    if (!dir.exists())
        return QString();
    const QFileInfo direkt(dir.filePath(name));
    if (direkt.isFile())
        return direkt.filePath();
    for (const QFileInfo &fi : dir.entryInfoList(QDir::Files))
        if (fi.fileName().compare(name, Qt::CaseInsensitive) == 0)
            return fi.filePath();
    return QString();
}

job::End P21Import::run(job::Context &ctx)
{
    fehler.clear();
    gespeichert.clear();
    const auto scheitern = [this, &ctx](const QString &text) {
        fehler = text;
        ctx.error(text);
        return job::End::Return;
    };
    const auto abgebrochen = [](const QString &text) {
        return QStringLiteral("Der Import wurde abgebrochen; die Audit-Daten bleiben unverändert.\n\n%1").arg(text);
    };

    ctx.setOverallPosition(0);
    ctx.setOverallText(QString());
    ctx.setOverallMaximum(11);

    // Checked before anything changes: a wrong or empty folder leaves the tables as they are.
    if (m_ordner.trimmed().isEmpty() || !QFileInfo(m_ordner).isDir())
        return scheitern(QStringLiteral("Das Importverzeichnis „%1“ gibt es nicht. Bitte wählen Sie das "
                                        "Verzeichnis der §21-Daten aus.")
                             .arg(m_ordner));
    QList<P21Vorpruefung> dateien;
    try {
        bool fall = false;
        // The files are checked side by side; a fault is told for the first file in the order of the import.
        std::vector<std::future<P21Vorpruefung>> pruefungen;
        for (const Datei &d : P21Datensatz::importReihenfolge()) {
            const QString pfad = dateiPfad(m_ordner, d.name);
            if (pfad.isEmpty())
                continue;
            const bool istFall = d.name == QLatin1String("fall.csv");
            // An empty file of a kind the data set may leave out holds what a missing one holds: no line. The
            // cases may not be left out, and an empty fall.csv is refused below.
            if (!istFall && QFileInfo(pfad).size() == 0)
                continue;
            fall = fall || istFall;
            pruefungen.push_back(std::async(std::launch::async, [&d, pfad] { return vorpruefen(d, pfad); }));
        }
        for (auto &p : pruefungen)
            dateien << p.get();
        // An entry of a file's name that is no file (a folder named ops.csv) is no missing file: read as one, the
        // table would be emptied.
        for (const Datei &d : P21Datensatz::importReihenfolge())
            if (dateiPfad(m_ordner, d.name).isEmpty())
                for (const QFileInfo &fi : QDir(m_ordner).entryInfoList(QDir::AllEntries | QDir::System | QDir::Hidden |
                                                                        QDir::NoDotAndDotDot))
                    if (fi.fileName().compare(d.name, Qt::CaseInsensitive) == 0)
                        return scheitern(abgebrochen(
                            QStringLiteral("%1: im Importverzeichnis steht unter diesem Namen %2, keine Datei.")
                                .arg(d.name, fi.isDir() ? QStringLiteral("ein Verzeichnis")
                                                        : QStringLiteral("etwas anderes"))));
        if (dateien.isEmpty())
            return scheitern(QStringLiteral("Im Importverzeichnis „%1“ liegt keine der §21-Dateien. Die Audit-Daten "
                                            "bleiben unverändert.")
                                 .arg(m_ordner));
        // Without the cases the codes and fees would belong to none, and the cases stored would be emptied.
        if (!fall)
            return scheitern(abgebrochen(QStringLiteral("Im Importverzeichnis „%1“ fehlt die Datei fall.csv mit den "
                                                        "Fällen; ohne sie wird der Datensatz nicht eingelesen.")
                                             .arg(m_ordner)));
    } catch (const P21Zeilenfehler &e) {
        return scheitern(abgebrochen(e.text));
    }

    std::optional<db::ThreadConnection> eigene;
    if (m_eigeneVerbindung) {
        eigene.emplace(m_connection);
        verbindungEinrichten(eigene->name());
    }
    const QString c = eigene ? eigene->name() : m_connection;
    // SQLite: the rows are written once, in the order of their keys. A cache the size of the whole import (the
    // connection's 128 MiB hold all of it until the commit) is memory the system hands out a page at a time, each
    // a fault; 16 MiB keep the pages the rows are still sorted into. The connection's own size comes back after.
    // The pages the import writes are kept in memory until its commit instead of going to the file once they
    // outgrow the cache: written there, they would take the file's exclusive lock and keep every other
    // workstation's reads waiting from then to the end of the import; kept, the others read the tables as they
    // were and wait only for the commit. Up to half the machine's memory: a data set larger than that goes to the
    // file as before.
    std::optional<qint64> cache;
    if (db::sqliteHandle(QSqlDatabase::database(c, false))) {
        QSqlQuery q(QSqlDatabase::database(c, false));
        if (q.exec(QStringLiteral("PRAGMA cache_size")) && q.next())
            cache = q.value(0).toLongLong();
        q.exec(QStringLiteral("PRAGMA cache_size = -16384"));
        q.exec(QStringLiteral("PRAGMA cache_spill = %1").arg(seitenImSpeicher(c)));
    }
    const auto cacheZurueck = qScopeGuard([&] {
        if (!cache)
            return;
        QSqlQuery q(QSqlDatabase::database(c, false));
        q.exec(QStringLiteral("PRAGMA cache_spill = 1")); // back to the cache's own size
        q.exec(QStringLiteral("PRAGMA cache_size = %1").arg(*cache));
    });

    try {
        QHash<QString, int> faelle;
        qint64 groesste = 0;
        for (const P21Vorpruefung &v : std::as_const(dateien)) {
            if (v.datei->name == QLatin1String("fall.csv"))
                faelle = v.faelle;
            groesste = qMax(groesste, v.groesse);
        }
        // One buffer for the files, as large as the largest: the memory is taken from the system once.
        m_puffer.reserve(groesste + 1);
        const auto freigeben = qScopeGuard([this] { m_puffer = QByteArray(); });
        // The write lock of the ten tables at the start: a second import waits here until the first has
        // committed, and then empties what the first stored instead of adding to it (on PostgreSQL its DELETE
        // would not see the rows the first has not committed yet).
        QStringList tabellen;
        for (const Datei &d : P21Datensatz::importReihenfolge())
            tabellen << d.tabelle;
        db::Transaction tx(c, tabellen);
        for (const Datei &d : P21Datensatz::importReihenfolge())
            db::exec(c, QStringLiteral("DELETE FROM ") + d.tabelle);
        ctx.setCaption(QStringLiteral("Importiere §21-Daten"));
        int gesamt = 0;
        for (const Datei &d : P21Datensatz::importReihenfolge()) {
            if (d.name != QLatin1String("krankenhaus.csv"))
                ctx.setOverallPosition(++gesamt);
            for (qsizetype i = 0; i < dateien.size(); ++i) {
                if (dateien.at(i).datei != &d)
                    continue;
                bool abbruch = false;
                const int n = leseDatei(c, dateien.at(i), faelle, ctx, abbruch);
                if (abbruch) {
                    gespeichert.clear();
                    return job::End::Cancelled; // the transaction rolls back
                }
                gespeichert << qMakePair(d.tabelle, n);
            }
        }
        tx.commit();
    } catch (const P21Zeilenfehler &e) {
        gespeichert.clear();
        return scheitern(abgebrochen(e.text));
    } catch (const DbError &e) {
        gespeichert.clear();
        const QString verloren = dbtext::verbindungVerloren(e.text(), c);
        return scheitern(abgebrochen(verloren.isEmpty() ? dbtext::satz(e.text()) : verloren));
    }
    ctx.setOverallPosition(11);
    ctx.info(QStringLiteral("Import der §21-Daten erfolgreich!"));
    return job::End::Return;
}

int P21Import::leseDatei(const QString &connection, const P21Vorpruefung &v, const QHash<QString, int> &faelle,
                         job::Context &ctx, bool &abgebrochen)
{
    const bool abschluss = v.abschluss;
    const Datei &d = *v.datei;
    ctx.setStepPosition(0);
    ctx.setStepText(d.importLabel);

    QFile file(v.pfad);
    if (!file.open(QIODevice::ReadOnly))
        throw P21Zeilenfehler{
            QStringLiteral("%1: die Datei lässt sich nicht lesen (%2).").arg(d.name, file.errorString())};
    // The whole file's bytes, in the buffer of the run; its lines are decoded one at a time by the converting
    // thread below. Lines end in CR LF (a bare LF is taken too); the header is the first. The file must be the one
    // checked: a file that has grown or changed since is still being written.
    m_puffer.resize(v.groesse + 1);
    qint64 gelesen = 0;
    for (qint64 n = 1; n > 0 && gelesen < m_puffer.size(); gelesen += n)
        n = qMax<qint64>(0, file.read(m_puffer.data() + gelesen, m_puffer.size() - gelesen));
    const bool fehlerfrei = file.error() == QFileDevice::NoError;
    file.close();
    m_puffer.resize(gelesen);
    const QByteArray &bytes = m_puffer;
    const QFileInfo jetzt(v.pfad);
    if (!fehlerfrei || bytes.size() != v.groesse || jetzt.size() != v.groesse || jetzt.lastModified() != v.geaendert)
        throw P21Zeilenfehler{QStringLiteral("%1: die Datei hat sich während des Imports verändert; vermutlich wird "
                                             "sie noch geschrieben. Bitte starten Sie den Import, wenn sie fertig ist.")
                                  .arg(d.name)};
    const int datenzeilen = qMax(0, v.zeilen - 1);
    ctx.setStepMaximum(datenzeilen);

    // One prepared insert for the whole file: the fields, the running number, the constants.
    const QHash<QString, Typ> &typen = P21Writer::spaltenTypen(d.tabelle);
    QStringList spalten;
    QList<Typ> feldTypen;
    for (const Feld &f : d.felder) {
        spalten << f.spalte;
        feldTypen << typen.value(f.spalte, Typ::Text);
    }
    if (d.laufendeNummer)
        spalten << QStringLiteral("laufendenummer");
    for (const auto &k : d.konstanten)
        spalten << k.first;
    const std::unique_ptr<P21Writer> insert = P21Writer::oeffnenAmStueck(connection, d.tabelle, spalten);

    // The constants stay bound from row to row.
    for (int k = 0; k < d.konstanten.size(); ++k)
        insert->konstante(int(d.felder.size()) + (d.laufendeNummer ? 1 : 0) + k, d.konstanten.at(k).second);

    const int schluessel = d.feldIndex(QStringLiteral("khinterneskennzeichen"));
    const bool proFall = schluessel >= 0 && d.name != QLatin1String("fall.csv");
    const QDate fruehestens(1900, 1, 1), spaetestens = QDate::currentDate().addYears(1);
    const int n = int(d.felder.size());
    P21Laufnummer laufnummer;
    QList<QStringView> felder;
    felder.reserve(n + 1);
    QString aufgefuellt; // kept for every padded value
    QString letzterFall; // the case of the line before, found in fall.csv
    // One line into the values of its row (none for a line that is not stored), ended by w.ausfuehren().
    const auto umsetzen = [&](int zeilenNr, QStringView zeile, P21Writer &w) {
        // An empty line is no record.
        if (P21Datensatz::trimmen(zeile).isEmpty())
            return;
        const int gefunden = P21Datensatz::zerlegen(zeile, n, felder);
        // More fields than the layout: a ";" inside a value has shifted the line.
        if (gefunden > n && !(abschluss && gefunden == n + 1))
            throw P21Zeilenfehler{
                QStringLiteral("%1, Zeile %2: %3 Felder statt %4; ein Wert enthält vermutlich ein „;“.")
                    .arg(d.name)
                    .arg(zeilenNr)
                    .arg(gefunden)
                    .arg(n)};
        // Control characters inside a value were refused by the check of the file.
        // The case key is a text field: trimmed, as read.
        const QStringView key = schluessel >= 0 ? P21Datensatz::trimmen(felder.at(schluessel)) : QStringView();
        const int nummer = d.laufendeNummer ? laufnummer.naechste(key) : 0;
        // A code line without a code is not stored; it has its running number all the same.
        if (d.kodeFeld >= 0 && P21Datensatz::trimmen(felder.at(d.kodeFeld)).isEmpty())
            return;
        // A row of a case that fall.csv does not hold would belong to no case (a fall.csv cut at a line end).
        if (proFall && key != letzterFall && !faelle.contains(key.toString()))
            throw P21Zeilenfehler{zeilenFehler(
                d, zeilenNr,
                QStringLiteral("der Fall „%1“ (KH-internes-Kennzeichen) steht nicht in fall.csv").arg(key.toString()))};
        if (proFall && key != letzterFall)
            letzterFall = key.toString();
        int k = 0;
        for (int f = 0; f < n; ++f) {
            const Feld &feld = d.felder.at(f);
            const Typ typ = feldTypen.at(f);
            // The common fields straight from the line: a text as it is, a whole number from its digits.
            if (feld.ein == P21Datensatz::Ein::Text && typ == Typ::Text && !feld.zahl) {
                w.text(k++, P21Datensatz::trimmen(felder.at(f)));
                continue;
            }
            if (typ == Typ::Text && !feld.zahl &&
                (feld.ein == P21Datensatz::Ein::Pad || feld.ein == P21Datensatz::Ein::NullPad ||
                 feld.ein == P21Datensatz::Ein::Null)) {
                QStringView t = P21Datensatz::trimmen(felder.at(f));
                if (t.isEmpty() && feld.ein != P21Datensatz::Ein::Pad)
                    t = u"0";
                if (feld.ein == P21Datensatz::Ein::Null || t.size() >= feld.breite) {
                    w.text(k++, t);
                } else {
                    aufgefuellt.fill(QLatin1Char('0'), feld.breite - t.size());
                    aufgefuellt.append(t);
                    w.text(k++, aufgefuellt);
                }
                continue;
            }
            if ((feld.ein == P21Datensatz::Ein::Null || feld.ein == P21Datensatz::Ein::NullPad) &&
                typ == Typ::Ganzzahl) {
                const QStringView t = P21Datensatz::trimmen(felder.at(f));
                qlonglong zahl = 0;
                if (t.isEmpty() || ganzeZahl(t, zahl)) {
                    w.ganzzahl(k++, zahl);
                    continue;
                }
            }
            if (feld.ein == P21Datensatz::Ein::NullDezimal && typ == Typ::Dezimal) {
                const QStringView t = P21Datensatz::trimmen(felder.at(f));
                double x = 0;
                if (t.isEmpty() || dezimalZahl(t, x)) {
                    w.dezimal(k++, x);
                    continue;
                }
            }
            // An OPS code without "-" in the catalogue's form, made in the buffer kept from row to row.
            if (feld.ein == P21Datensatz::Ein::Ops && typ == Typ::Text) {
                const QStringView t = P21Datensatz::trimmen(felder.at(f));
                if (t.size() < 4 || t.contains(QLatin1Char('-'))) {
                    w.text(k++, t);
                } else {
                    aufgefuellt.resize(0);
                    aufgefuellt.append(t.first(1)).append(QLatin1Char('-')).append(t.sliced(1, 3));
                    if (t.size() > 4)
                        aufgefuellt.append(QLatin1Char('.')).append(t.sliced(4));
                    w.text(k++, aufgefuellt);
                }
                continue;
            }
            if (typ == Typ::Datum) {
                QDate tag;
                QTime zeit;
                const QStringView t = P21Datensatz::trimmen(felder.at(f));
                if (!datumZiffern(feld.ein, t, tag, zeit) &&
                    !P21Writer::datumLesen(P21Datensatz::einlesen(feld, felder.at(f)), tag, zeit))
                    throw P21Zeilenfehler{
                        feldFehler(d, zeilenNr, feld, QStringLiteral("kein gültiges Datum (JJJJMMTThhmm)"))};
                // A date that exists but no stay has ("00010101", "99991231"): stored, it would be taken for one.
                if (tag < fruehestens)
                    throw P21Zeilenfehler{feldFehler(d, zeilenNr, feld,
                                                     QStringLiteral("„%1“ liegt vor dem Jahr 1900").arg(t.toString()))};
                if (tag > spaetestens)
                    throw P21Zeilenfehler{
                        feldFehler(d, zeilenNr, feld,
                                   QStringLiteral("„%1“ liegt mehr als ein Jahr in der Zukunft").arg(t.toString()))};
                w.datum(k++, tag, zeit);
                continue;
            }
            const QString grund = w.binden(k++, typ, P21Datensatz::einlesen(feld, felder.at(f)), feld.zahl,
                                           feld.ein == P21Datensatz::Ein::NullDezimal);
            if (!grund.isEmpty())
                throw P21Zeilenfehler{feldFehler(d, zeilenNr, feld, grund)};
        }
        if (d.laufendeNummer)
            w.ganzzahl(k++, nummer);
        w.ausfuehren();
    };

    // The lines are converted on a thread of their own while this one stores the rows of the lines before.
    P21Stapelband band;
    std::thread umsetzer([&] {
        try {
            P21Stapel stapel = band.leerer();
            stapel.leeren();
            QString zeile; // its memory kept from line to line
            int nr = 0;
            for (qsizetype von = 0; von < bytes.size() && !band.angehalten();) {
                qsizetype bis = bytes.indexOf('\n', von);
                const qsizetype naechste = bis < 0 ? bytes.size() : bis + 1;
                if (bis < 0)
                    bis = bytes.size();
                if (bis > von && bytes.at(bis - 1) == '\r')
                    --bis;
                const qsizetype anfang = von;
                von = naechste;
                if (++nr == 1)
                    continue; // the header, checked before
                ansi::decodeInto(QByteArrayView(bytes).sliced(anfang, bis - anfang), zeile);
                stapel.zeile(nr);
                umsetzen(nr, zeile, stapel);
                if (stapel.voll()) {
                    band.abgeben(std::move(stapel));
                    stapel = band.leerer();
                    stapel.leeren();
                }
            }
            band.abgeben(std::move(stapel));
        } catch (const P21Zeilenfehler &e) {
            band.fehler(e.text);
        } catch (const std::exception &e) {
            band.fehler(QString::fromUtf8(e.what()));
        }
        band.ende();
    });
    // Whatever way this function is left, the converting thread stops and is joined.
    const auto anhalten = qScopeGuard([&] {
        band.anhalten();
        umsetzer.join();
    });

    int gespeichertZeilen = 0;
    int position = 0;
    std::vector<int> gesendet; // the line of each row stored
    gesendet.reserve(size_t(datenzeilen));
    P21Stapel stapel;
    while (band.nehmen(stapel)) {
        int zeilenNr = 0;
        stapel.abspielen(
            *insert,
            [&](int nr) {
                zeilenNr = nr;
                if ((++position & 255) == 0)
                    ctx.setStepPosition(position);
                return !(d.importAbbrechbar && ctx.cancelRequested());
            },
            [&] {
                try {
                    insert->ausfuehren();
                } catch (const DbError &e) {
                    // A lost connection is no fault of the line the server was reading.
                    const QString verloren = dbtext::verbindungVerloren(e.text(), connection);
                    if (!verloren.isEmpty())
                        throw P21Zeilenfehler{verloren};
                    throw P21Zeilenfehler{
                        QStringLiteral("%1, Zeile %2: %3").arg(d.name).arg(zeilenNr).arg(dbtext::satz(e.text()))};
                }
                gesendet.push_back(zeilenNr);
                ++gespeichertZeilen;
            });
        if (stapel.abgebrochen()) {
            abgebrochen = true;
            return gespeichertZeilen;
        }
        band.zurueck(std::move(stapel));
    }
    if (!band.fehlertext().isNull())
        throw P21Zeilenfehler{band.fehlertext()};
    insert->beenden(d.name, gesendet);
    ctx.setStepPosition(datenzeilen);
    return gespeichertZeilen;
}

} // namespace audit
