#include "audit/p21import.h"

#include "audit/auditdb.h"
#include "audit/p21datensatz.h"
#include "audit/p21writer.h"
#include "platform/ansi.h"
#include "platform/database.h"
#include "platform/text.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSqlError>
#include <QSqlQuery>

#include <QScopeGuard>

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace audit {

namespace {

using Datei = P21Datensatz::Datei;
using Feld = P21Datensatz::Feld;
using Typ = P21Writer::Typ;

QString feldFehler(const Datei &d, int zeile, const Feld &f, const QString &grund)
{
    return QStringLiteral("%1, Zeile %2, Feld \"%3\": %4").arg(d.name).arg(zeile).arg(f.kopf, grund);
}

// Whether every data line ends in ";": one empty field more than the layout has, a common variant of the files.
// Only when all lines have that form is the field read as a terminator; in a file of plain lines an extra field,
// empty or not, means a ";" inside a value.
bool endetMitSemikolon(const QList<QStringView> &zeilen, int n)
{
    bool eine = false;
    for (qsizetype i = 1; i < zeilen.size(); ++i) {
        const QStringView z = zeilen.at(i);
        if (P21Datensatz::trimmen(z).isEmpty())
            continue;
        const qsizetype letztes = z.lastIndexOf(QLatin1Char(';'));
        if (z.count(QLatin1Char(';')) != n || !P21Datensatz::trimmen(z.mid(letztes + 1)).isEmpty())
            return false;
        eine = true;
    }
    return eine;
}

// A date of twelve digits YYYYMMDDhhmm, or of eight for the rules that complete it, bound without its text form;
// false for anything else, which the general rule then reads (and reports when it is no date).
bool datumDirekt(P21Writer &w, int i, P21Datensatz::Ein ein, QStringView t)
{
    if (ein != P21Datensatz::Ein::DatumErgaenzt && ein != P21Datensatz::Ein::LeerDatum &&
        ein != P21Datensatz::Ein::LeerDatumZeit)
        return false;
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
    const int monat = z[4] * 10 + z[5], tag = z[6] * 10 + z[7];
    const int stunde = z[8] * 10 + z[9], minute = z[10] * 10 + z[11];
    if (!QDate::isValid(jahr, monat, tag) || !QTime::isValid(stunde, minute, 0))
        return false;
    w.datum(i, QDate(jahr, monat, tag), QTime(stunde, minute));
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
        const QChar *p = s.data();
        for (qsizetype k = 0; k < s.size(); ++k) {
            if (p[k].unicode() >= 0x80) {
                m_text.resize(von);
                const QByteArray u = s.toUtf8();
                m_text.append(u.constData(), size_t(u.size()));
                break;
            }
            m_text.push_back(char(p[k].unicode()));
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
    std::string m_text;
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

    ctx.setOverallPosition(0);
    ctx.setOverallText(QString());
    ctx.setOverallMaximum(11);

    // Checked before anything changes: a wrong or empty folder leaves the tables as they are.
    if (m_ordner.trimmed().isEmpty() || !QFileInfo(m_ordner).isDir())
        return scheitern(QStringLiteral("Das Importverzeichnis \"%1\" gibt es nicht. Bitte wählen Sie das "
                                        "Verzeichnis der §21-Daten aus.")
                             .arg(m_ordner));
    QList<QPair<const Datei *, QString>> dateien;
    for (const Datei &d : P21Datensatz::importReihenfolge()) {
        const QString pfad = dateiPfad(m_ordner, d.name);
        if (!pfad.isEmpty())
            dateien << qMakePair(&d, pfad);
    }
    if (dateien.isEmpty())
        return scheitern(QStringLiteral("Im Importverzeichnis \"%1\" liegt keine der §21-Dateien. Die Audit-Daten "
                                        "bleiben unverändert.")
                             .arg(m_ordner));

    std::optional<db::ThreadConnection> eigene;
    if (m_eigeneVerbindung) {
        eigene.emplace(m_connection);
        verbindungEinrichten(eigene->name());
    }
    const QString c = eigene ? eigene->name() : m_connection;

    try {
        db::Transaction tx(c);
        for (const Datei &d : P21Datensatz::importReihenfolge())
            db::exec(c, QStringLiteral("DELETE FROM ") + d.tabelle);
        ctx.setCaption(QStringLiteral("Importiere §21-Daten"));
        int gesamt = 0;
        for (const Datei &d : P21Datensatz::importReihenfolge()) {
            if (d.name != QLatin1String("krankenhaus.csv"))
                ctx.setOverallPosition(++gesamt);
            QString pfad;
            for (const auto &p : std::as_const(dateien))
                if (p.first->name == d.name)
                    pfad = p.second;
            if (pfad.isEmpty())
                continue;
            bool abgebrochen = false;
            const int n = leseDatei(c, pfad, d.name, ctx, abgebrochen);
            if (abgebrochen) {
                gespeichert.clear();
                return job::End::Cancelled; // the transaction rolls back
            }
            gespeichert << qMakePair(d.tabelle, n);
        }
        tx.commit();
    } catch (const P21Zeilenfehler &e) {
        gespeichert.clear();
        return scheitern(
            QStringLiteral("Der Import wurde abgebrochen; die Audit-Daten bleiben unverändert.\n\n%1").arg(e.text));
    } catch (const DbError &e) {
        gespeichert.clear();
        return scheitern(
            QStringLiteral("Der Import wurde abgebrochen; die Audit-Daten bleiben unverändert.\n\n%1").arg(e.text()));
    }
    ctx.setOverallPosition(11);
    ctx.info(QStringLiteral("Import der §21-Daten erfolgreich!"));
    return job::End::Return;
}

int P21Import::leseDatei(const QString &connection, const QString &pfad, const QString &name, job::Context &ctx,
                         bool &abgebrochen)
{
    const Datei &d = *P21Datensatz::datei(name);
    ctx.setStepPosition(0);
    ctx.setStepText(d.importLabel);

    QFile file(pfad);
    if (!file.open(QIODevice::ReadOnly))
        throw P21Zeilenfehler{
            QStringLiteral("%1: die Datei lässt sich nicht lesen (%2).").arg(d.name, file.errorString())};
    // One text for the whole file, the lines views of it. Lines end in CR LF (a bare LF is taken too); the header
    // is the first.
    const QString inhalt = ansi::decode(file.readAll());
    file.close();
    // Only a file of lines that begins with its header is read: an empty one, one whose lines end in CR alone (one
    // long line) or one that begins with data would otherwise empty its table and be reported a success.
    if (inhalt.isEmpty())
        throw P21Zeilenfehler{QStringLiteral("%1: die Datei ist leer; es fehlt sogar die Kopfzeile.").arg(d.name)};
    if (inhalt.contains(QLatin1Char('\r')) && !inhalt.contains(QLatin1Char('\n')))
        throw P21Zeilenfehler{
            QStringLiteral("%1: die Zeilen enden nur auf CR statt auf CR LF; die Datei lässt sich nicht lesen.")
                .arg(d.name)};
    QList<QStringView> zeilen;
    zeilen.reserve(inhalt.count(QLatin1Char('\n')) + 1);
    for (qsizetype von = 0; von < inhalt.size();) {
        qsizetype bis = inhalt.indexOf(QLatin1Char('\n'), von);
        const qsizetype naechste = bis < 0 ? inhalt.size() : bis + 1;
        if (bis < 0)
            bis = inhalt.size();
        if (bis > von && inhalt.at(bis - 1) == QLatin1Char('\r'))
            --bis;
        if (bis - von > P21Datensatz::kMaxZeile)
            throw P21Zeilenfehler{QStringLiteral("%1, Zeile %2: die Zeile ist länger als %3 KB.")
                                      .arg(d.name)
                                      .arg(zeilen.size() + 1)
                                      .arg(P21Datensatz::kMaxZeile / 1024)};
        zeilen << QStringView(inhalt).mid(von, bis - von);
        von = naechste;
    }
    if (P21Datensatz::trimmen(zeilen.first().left(zeilen.first().indexOf(QLatin1Char(';'))))
            .compare(QLatin1String("IK"), Qt::CaseInsensitive) != 0)
        throw P21Zeilenfehler{
            QStringLiteral("%1: die erste Zeile ist nicht die Kopfzeile (sie beginnt nicht mit \"IK\").").arg(d.name)};
    const int datenzeilen = qMax(0, int(zeilen.size()) - 1);
    ctx.setStepMaximum(datenzeilen);
    const int kopfFelder = int(zeilen.first().count(QLatin1Char(';'))) + 1;
    const bool abschluss = endetMitSemikolon(zeilen, int(d.felder.size()));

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
    const int n = int(d.felder.size());
    P21Laufnummer laufnummer;
    QList<QStringView> felder;
    felder.reserve(n + 1);
    QString aufgefuellt; // kept for every padded value
    // One line into the values of its row (none for a line that is not stored), ended by w.ausfuehren().
    const auto umsetzen = [&](int i, P21Writer &w) {
        const int zeilenNr = i + 1;
        const QStringView zeile = zeilen.at(i);
        // An empty line is no record.
        if (P21Datensatz::trimmen(zeile).isEmpty())
            return;
        const int gefunden = P21Datensatz::zerlegen(zeile, n, felder);
        // More fields than the layout and the file's own header: a ";" inside a value has shifted the line.
        if (gefunden > n && gefunden > kopfFelder && !(abschluss && gefunden == n + 1))
            throw P21Zeilenfehler{
                QStringLiteral("%1, Zeile %2: %3 Felder statt %4; ein Wert enthält vermutlich ein \";\".")
                    .arg(d.name)
                    .arg(zeilenNr)
                    .arg(gefunden)
                    .arg(n)};
        for (int f = 0; f < n; ++f)
            if (const qsizetype k = text::controlCharacter(P21Datensatz::trimmen(felder.at(f))); k >= 0)
                throw P21Zeilenfehler{
                    feldFehler(d, zeilenNr, d.felder.at(f),
                               QStringLiteral("der Wert enthält das Steuerzeichen U+%1")
                                   .arg(P21Datensatz::trimmen(felder.at(f)).at(k).unicode(), 4, 16, QLatin1Char('0')))};
        QString key;
        if (schluessel >= 0)
            key = P21Datensatz::einlesen(d.felder.at(schluessel), felder.at(schluessel));
        const int nummer = d.laufendeNummer ? laufnummer.naechste(key) : 0;
        // A code line without a code is not stored; it has its running number all the same.
        if (d.kodeFeld >= 0 && P21Datensatz::trimmen(felder.at(d.kodeFeld)).isEmpty())
            return;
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
                bool ok = true;
                const qlonglong zahl = t.isEmpty() ? 0 : t.toLongLong(&ok);
                if (ok) {
                    w.ganzzahl(k++, zahl);
                    continue;
                }
            }
            if (typ == Typ::Datum && datumDirekt(w, k, feld.ein, P21Datensatz::trimmen(felder.at(f)))) {
                ++k;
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
            for (int i = 1; i < zeilen.size() && !band.angehalten(); ++i) {
                stapel.zeile(i + 1);
                umsetzen(i, stapel);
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
                    throw P21Zeilenfehler{QStringLiteral("%1, Zeile %2: %3").arg(d.name).arg(zeilenNr).arg(e.text())};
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
