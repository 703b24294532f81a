// The printed pages as a reader sees them, on page geometry: where each row of a list and each block of a
// detailed print starts and ends against the area of the page that the report fills. Over every report of the
// demo data (the demo package applied and restructured, on both engines): nothing outside that area, no row or
// block cut by a page end (clipped at the foot of one page and drawn again at the top of the next), every page a
// list goes on to starts with its heads and a whole row, and no page ends while what follows would have fitted.
// Rows and blocks taller than a page start where the page before leaves off and are cut between their lines.
// With QUENDAL_REPORT_DIR set, the PDFs are kept there to be looked at.
#include "app/coreschema.h"
#include "demopackage.h"
#include "exports/druck.h"
#include "exports/report.h"
#include "fakejobcontext.h"
#include "jobs/neustrukturierung.h"
#include "pdfseiten.h"
#include "platform/database.h"
#include "platform/query.h"
#include "testdb.h"
#include "updater/packageimport.h"

#include <QDir>
#include <QGuiApplication>
#include <QHash>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>

using druck::Art;
using druck::Sicht;
using pdfseiten::Wort;
using pdfseiten::Zeile;

namespace {
const QString C = QStringLiteral("seiten");

// Written into dir, or kept in QUENDAL_REPORT_DIR.
QString pdfSchreiben(const QString &dir, const QString &name, const druck::Auftrag &a, const report::Daten &d)
{
    const QString keep = qEnvironmentVariable("QUENDAL_REPORT_DIR");
    const QString path = QDir(keep.isEmpty() ? dir : keep).filePath(name + QStringLiteral(".pdf"));
    report::pdf(a, d, path);
    return path;
}

// The pages of a report: the lines of the text area of each page, and what is wrong with them.
struct Seiten {
    QRectF bereich;
    QList<QList<Zeile>> zeilen;
    QStringList fehler;
    qreal zeilenhoehe = 0; // of a line of the body text

    void fehlt(const QString &text) { fehler << text; }
};

QString ort(const Zeile &z)
{
    return QStringLiteral("page %1, y %2 pt, \"%3\"").arg(z.seite).arg(z.box.top(), 0, 'f', 1).arg(z.text().left(60));
}

// Every word but the page number lies inside the text area; the page number stands below it and is right.
Seiten lesen(const QString &pdf, const QString &reportName)
{
    Seiten s;
    s.bereich = report::textbereich(report::seite(reportName));
    int anzahl = 0;
    const QList<Wort> alle = pdfseiten::woerter(pdf, &anzahl);
    QList<Wort> koerper;
    QList<qreal> hoehen;
    for (const Wort &w : alle) {
        if (w.box.top() >= s.bereich.bottom()) {
            continue;
        }
        koerper << w;
        hoehen << w.box.height();
        // The glyph box of a font may stand out a little from the line the layout gave it.
        if (!s.bereich.adjusted(-0.5, -0.5, 0.5, 0.5).contains(w.box))
            s.fehlt(QStringLiteral("\"%1\" on page %2 stands outside the text area (%3..%4 pt against %5..%6 pt)")
                        .arg(w.text)
                        .arg(w.seite)
                        .arg(w.box.top(), 0, 'f', 1)
                        .arg(w.box.bottom(), 0, 'f', 1)
                        .arg(s.bereich.top(), 0, 'f', 1)
                        .arg(s.bereich.bottom(), 0, 'f', 1));
    }
    for (int p = 1; p <= anzahl; ++p) {
        QStringList fuss;
        for (const Wort &w : alle)
            if (w.seite == p && w.box.top() >= s.bereich.bottom())
                fuss << w.text;
        if (fuss.join(QLatin1Char(' ')) != QStringLiteral("Seite %1 von %2").arg(p).arg(anzahl))
            s.fehlt(QStringLiteral("page %1 is numbered \"%2\"").arg(p).arg(fuss.join(QLatin1Char(' '))));
    }
    std::sort(hoehen.begin(), hoehen.end());
    s.zeilenhoehe = hoehen.value(hoehen.size() / 2);
    s.zeilen = pdfseiten::zeilen(koerper, anzahl);
    return s;
}

// The index of the first line of the first page below the header ("... · 12 Einträge").
int nachKopf(const QList<Zeile> &erste)
{
    for (int i = 0; i < erste.size(); ++i)
        for (const Wort &w : erste[i].woerter)
            if (w.text.startsWith(QLatin1String("Eintr")))
                return i + 1;
    return 0;
}

// The part of a row or block that stands on one page.
struct Stueck {
    int einheit = 0; // the row or block, from 0
    qreal oben = 0, unten = 0;
    bool anfang = true; // it begins on this page
};

// What both kinds of report must hold, over the parts of rows or blocks on each page:
// - a row or block goes on over a page end only when it is taller than a page (cut between its lines);
// - no page ends while the row or block that follows would have fitted on it, or, when that one is taller than a
//   page, while its first line would have fitted. `spiel`: what lies between two of them on a page.
void stueckePruefen(Seiten &s, const QList<QList<Stueck>> &stuecke, qreal platz, const QString &was)
{
    qreal spiel = 0;
    for (const QList<Stueck> &st : stuecke)
        for (qsizetype i = 1; i < st.size(); ++i)
            spiel = std::max(spiel, st[i].oben - st[i - 1].unten);
    // The room one needs beyond its lines, and what the one before leaves below its last line.
    spiel = 2 * spiel + 1;
    QHash<int, qreal> hoehe; // of each one, its parts together
    QHash<int, int> teile;
    for (const QList<Stueck> &st : stuecke)
        for (const Stueck &t : st) {
            hoehe[t.einheit] += t.unten - t.oben;
            ++teile[t.einheit];
        }
    for (int p = 0; p < stuecke.size(); ++p)
        for (const Stueck &t : stuecke[p])
            if (!t.anfang && hoehe[t.einheit] + spiel < platz)
                s.fehlt(QStringLiteral("%1 %2 goes on from page %3 to page %4, though it is %5 pt high and a page "
                                       "holds %6 pt")
                            .arg(was)
                            .arg(t.einheit + 1)
                            .arg(p)
                            .arg(p + 1)
                            .arg(hoehe[t.einheit], 0, 'f', 1)
                            .arg(platz, 0, 'f', 1));
    for (int p = 0; p + 1 < s.zeilen.size(); ++p) {
        if (s.zeilen[p].isEmpty() || stuecke[p + 1].isEmpty())
            continue;
        const qreal frei = s.bereich.bottom() - s.zeilen[p].last().box.bottom();
        const Stueck &folgt = stuecke[p + 1].first();
        // One that is not whole on the next page is taller than a page: it starts on this one.
        const bool ganz = folgt.anfang && teile[folgt.einheit] == 1;
        const qreal braucht = ganz ? folgt.unten - folgt.oben : s.zeilenhoehe;
        if (frei > braucht + spiel)
            s.fehlt(QStringLiteral("page %1 ends %2 pt above the foot of the text area, though %3 of %4 %5 (%6 pt) "
                                   "would have fitted")
                        .arg(p + 1)
                        .arg(frei, 0, 'f', 1)
                        .arg(ganz ? QStringLiteral("the whole") : QStringLiteral("the first line"))
                        .arg(was)
                        .arg(folgt.einheit + 1)
                        .arg(braucht, 0, 'f', 1));
    }
}

// A list: `schluessel` is the first column of each row in order, a value that stays on one line. A line whose
// first word stands where that column begins starts a row; the lines below it up to the next such line belong to
// it. Besides the above: every page the list goes on to starts with its heads, and each row is there once, in
// order.
void listePruefen(Seiten &s, const QStringList &schluessel)
{
    if (s.zeilen.isEmpty() || schluessel.isEmpty())
        return;
    const QSet<QString> keys(schluessel.begin(), schluessel.end());
    // Where the first column begins: the first row's key on the first page.
    qreal spalte = -1;
    const int start = nachKopf(s.zeilen[0]);
    for (int i = start; i < s.zeilen[0].size() && spalte < 0; ++i)
        if (s.zeilen[0][i].woerter.first().text == schluessel.first())
            spalte = s.zeilen[0][i].woerter.first().box.left();
    if (spalte < 0) {
        s.fehlt(QStringLiteral("the first row \"%1\" is not on the first page").arg(schluessel.first()));
        return;
    }
    auto beginntZeile = [&](const Zeile &z) {
        const Wort &w = z.woerter.first();
        return qAbs(w.box.left() - spalte) < 1.5 && keys.contains(w.text);
    };
    QList<QList<Stueck>> stuecke(s.zeilen.size());
    QStringList koepfe;
    qreal kopfhoehe = 0;
    qsizetype naechste = 0;
    for (int p = 0; p < s.zeilen.size(); ++p) {
        const QList<Zeile> &z = s.zeilen[p];
        int i = p == 0 ? start : 0;
        if (p == 0) {
            for (; i < z.size() && !beginntZeile(z[i]); ++i) {
                koepfe << z[i].text();
                kopfhoehe = z[i].box.bottom() - z[start].box.top();
            }
        } else {
            QStringList diese;
            for (; i < z.size() && diese.size() < koepfe.size(); ++i)
                diese << z[i].text();
            if (diese != koepfe)
                s.fehlt(QStringLiteral("page %1 starts with \"%2\" instead of the heads \"%3\"")
                            .arg(p + 1)
                            .arg(diese.join(QStringLiteral(" / ")).left(120), koepfe.join(QStringLiteral(" / "))));
        }
        for (; i < z.size(); ++i) {
            if (beginntZeile(z[i])) {
                const QString k = z[i].woerter.first().text;
                if (naechste >= schluessel.size() || k != schluessel[naechste])
                    s.fehlt(QStringLiteral("row \"%1\" at %2 where row %3 \"%4\" was due: a row printed twice")
                                .arg(k, ort(z[i]))
                                .arg(naechste + 1)
                                .arg(schluessel.value(naechste)));
                stuecke[p] << Stueck{int(naechste++), z[i].box.top(), z[i].box.bottom(), true};
            } else if (stuecke[p].isEmpty()) {
                stuecke[p] << Stueck{int(naechste - 1), z[i].box.top(), z[i].box.bottom(), false};
            } else {
                stuecke[p].last().unten = z[i].box.bottom();
            }
        }
    }
    if (naechste != schluessel.size())
        s.fehlt(QStringLiteral("%1 rows printed, %2 in the list").arg(naechste).arg(schluessel.size()));
    stueckePruefen(s, stuecke, s.bereich.height() - kopfhoehe, QStringLiteral("row"));
}

// A detailed print: a block is a heading (in a larger type) and the lines of its fields below it. Besides the
// above: there are as many headings as blocks.
void detailsPruefen(Seiten &s, int bloecke)
{
    if (s.zeilen.isEmpty())
        return;
    auto ueberschrift = [&](const Zeile &z) { return z.box.height() > s.zeilenhoehe * 1.12; };
    QList<QList<Stueck>> stuecke(s.zeilen.size());
    int gezaehlt = 0;
    for (int p = 0; p < s.zeilen.size(); ++p) {
        const QList<Zeile> &z = s.zeilen[p];
        const int start = p == 0 ? nachKopf(z) : 0;
        for (int i = start; i < z.size(); ++i) {
            if (ueberschrift(z[i]) && (i == start || !ueberschrift(z[i - 1])))
                stuecke[p] << Stueck{gezaehlt++, z[i].box.top(), z[i].box.bottom(), true};
            else if (stuecke[p].isEmpty())
                stuecke[p] << Stueck{gezaehlt - 1, z[i].box.top(), z[i].box.bottom(), false};
            else
                stuecke[p].last().unten = z[i].box.bottom();
        }
    }
    if (gezaehlt != bloecke)
        s.fehlt(QStringLiteral("%1 block headings printed, %2 blocks").arg(gezaehlt).arg(bloecke));
    stueckePruefen(s, stuecke, s.bereich.height(), QStringLiteral("block"));
}

// The column a list's first column shows, by report.
QString schluesselSpalte(const QString &report)
{
    if (report == QLatin1String("adressenlistearzt"))
        return QStringLiteral("anr");
    if (report == QLatin1String("adressenlistekbv"))
        return QStringLiteral("vknr");
    if (report == QLatin1String("icdliste") || report == QLatin1String("opsliste"))
        return QStringLiteral("code");
    if (report.startsWith(QLatin1String("ktr_")))
        return QStringLiteral("teilprojekt");
    return QStringLiteral("ik");
}

QStringList werte(const report::Daten &d, const QString &spalte)
{
    int c = -1;
    for (int i = 0; i < d.spalten.size() && c < 0; ++i)
        if (d.spalten[i].section(QLatin1Char('.'), -1).compare(spalte, Qt::CaseInsensitive) == 0)
            c = i;
    QStringList out;
    for (const QStringList &z : d.zeilen)
        out << z.value(c).trimmed();
    return out;
}

druck::Auftrag auftrag(const QString &report)
{
    return {report, QStringLiteral("Adressendruck"), QStringLiteral("Liste"), {}, {}};
}

// Words that wrap, n of them, each only once in the document: "w<row>x<n>".
QString woerter(int row, int n)
{
    QStringList w;
    for (int i = 0; i < n; ++i)
        w << QStringLiteral("w%1x%2").arg(row).arg(i);
    return w.join(QLatin1Char(' '));
}

// The print orders of the demo data, by a name for the test rows.
struct Bestellung {
    QString name;
    std::function<std::optional<druck::Auftrag>(const QStringList &codes)> auftrag;
};

QList<Bestellung> bestellungen()
{
    QList<Bestellung> out;
    const QList<std::pair<Kategorie, QString>> kategorien = {
        {Kategorie::K301, "§301"},      {Kategorie::K302, "§302"}, {Kategorie::K300, "§300"},
        {Kategorie::K105, "§105"},      {Kategorie::KBV, "KBV"},   {Kategorie::KH, "hospitals"},
        {Kategorie::Arzt, "physicians"}};
    for (const auto &[k, name] : kategorien)
        for (const Art art : {Art::Liste, Art::Detail})
            out << Bestellung{name + (art == Art::Liste ? QStringLiteral(" list") : QStringLiteral(" details")),
                              [k, art](const QStringList &) { return druck::adressen(k, art, false); }};
    out << Bestellung{QStringLiteral("ICD list"),
                      [](const QStringList &) {
                          return druck::katalog(Sicht::ICDAlphabetisch, 2012, Art::Liste, false);
                      }}
        << Bestellung{QStringLiteral("OPS list"),
                      [](const QStringList &) {
                          return druck::katalog(Sicht::OPSAlphabetisch, 2012, Art::Liste, false);
                      }}
        << Bestellung{QStringLiteral("ICD details"), [](const QStringList &codes) {
                          return druck::katalog(Sicht::ICDAlphabetisch, 2012, Art::Detail, true, codes);
                      }};
    return out;
}

} // namespace

class TestReportPages : public QObject {
    Q_OBJECT
    QTemporaryDir m_paket;
    QString m_zip;
    // The demo database of each engine, made once: the demo package applied and restructured.
    QHash<QString, DatabaseLocation> m_demo;
    QList<std::shared_ptr<QTemporaryDir>> m_ordner;

    // Opens C on the demo database of the engine; false when the engine cannot be had (the row is skipped then).
    bool demo(const QString &backend)
    {
        if (!m_demo.contains(backend)) {
            auto ordner = std::make_shared<QTemporaryDir>();
            const std::optional<DatabaseLocation> location = testdb::freshOrSkip(backend, *ordner);
            if (!location)
                return false;
            m_ordner << ordner;
            db::open(*location, C);
            coreschema::ensure(C, QStringLiteral("6.00.01"));
            upd::PackageImport(C, m_zip).apply(upd::PackageImport::Versions::Database);
            FakeJobContext ctx;
            neustrukturierung::Job restructure{C, neustrukturierung::Site{QStringLiteral("08"), QStringLiteral("52"),
                                                                          QStringLiteral("31"), QString()}};
            if (restructure(ctx) != job::End::Return)
                qFatal("the demo data cannot be restructured");
            m_demo.insert(backend, *location);
            return true;
        }
        db::open(m_demo.value(backend), C);
        return true;
    }

private slots:
    void initTestCase()
    {
        if (!pdfseiten::da())
            QSKIP("pdftotext (poppler-utils) is not installed");
        m_zip = m_paket.filePath(QStringLiteral("demo.zip"));
        demopackage::write(demopackage::demoOptions(), m_zip);
    }
    void cleanup() { db::close(C); }

    // Every report of the demo data, on each engine.
    void demoData_data()
    {
        QTest::addColumn<QString>("backend");
        QTest::addColumn<int>("bestellung");
        for (const char *backend : {"sqlite", "postgres"})
            for (int i = 0; i < bestellungen().size(); ++i)
                QTest::addRow("%s: %s", backend, qPrintable(bestellungen()[i].name))
                    << QString::fromLatin1(backend) << i;
    }
    void demoData()
    {
        QFETCH(QString, backend);
        QFETCH(int, bestellung);
        if (!demo(backend))
            return;
        // Keys of the catalogue for its detailed print, which prints a selection only.
        Query q(C);
        q.open(QStringLiteral("SELECT Code FROM v5_IcdKodes2012 ORDER BY Code"));
        QStringList codes;
        for (q.first(); !q.eof() && codes.size() < 300; q.next())
            codes << q.field(0);
        QCOMPARE(codes.size(), 300);

        const druck::Auftrag a = *bestellungen()[bestellung].auftrag(codes);
        const report::Daten d = report::lesen(C, a);
        QVERIFY(!d.zeilen.isEmpty());
        QTemporaryDir dir;
        const QString pdf =
            pdfSchreiben(dir.path(), QStringLiteral("%1-%2-%3").arg(backend).arg(bestellung).arg(a.report), a, d);
        Seiten s = lesen(pdf, a.report);
        const bool liste =
            !a.report.contains(QLatin1String("detail"), Qt::CaseInsensitive) && a.report != QLatin1String("detailsKH");
        if (liste)
            listePruefen(s, werte(d, schluesselSpalte(a.report)));
        else
            detailsPruefen(s, int(d.zeilen.size()));
        qInfo("%s: %d rows on %d pages", qPrintable(a.report), int(d.zeilen.size()), int(s.zeilen.size()));
        QVERIFY2(s.fehler.isEmpty(), qPrintable(QStringLiteral("%1 faults, the first:\n  ").arg(s.fehler.size()) +
                                                s.fehler.mid(0, 12).join(QStringLiteral("\n  "))));
    }

    // Lists of one more row after another, so that the end of the list falls on every part of a page once: the
    // list's last row comes whole, never with its last line alone on a page of its own under the heads. The
    // master check's lists among them.
    void listsEndWhole_data()
    {
        QTest::addColumn<QString>("report");
        QTest::addColumn<QString>("langeSpalte");
        QTest::addColumn<int>("von");
        QTest::addColumn<int>("bis");
        // The catalogue's list upright, the master check's across: every list is made the same way.
        for (const auto &[r, spalte] :
             {std::pair{"icdliste", "Titel"}, std::pair{"ktr_adresseFehlerhaft", "o_bezeichnung"}})
            for (const auto &[von, bis] : {std::pair{40, 60}, std::pair{61, 80}})
                QTest::addRow("%s, %d to %d rows", r, von, bis)
                    << QString::fromLatin1(r) << QString::fromLatin1(spalte) << von << bis;
    }
    void listsEndWhole()
    {
        QFETCH(QString, report);
        QFETCH(QString, langeSpalte);
        QFETCH(int, von);
        QFETCH(int, bis);
        const QString schluessel = schluesselSpalte(report);
        QTemporaryDir dir;
        QStringList fehler;
        for (int n = von; n <= bis; ++n) {
            report::Daten d{{schluessel, langeSpalte}, {}};
            for (int r = 0; r < n; ++r)
                d.zeilen << QStringList{report.startsWith(QLatin1String("ktr_"))
                                            ? QStringLiteral("4")
                                            : QStringLiteral("K%1").arg(r, 4, 10, QLatin1Char('0')),
                                        woerter(r, r % 7 == 3 ? 12 : 1)};
            Seiten s =
                lesen(pdfSchreiben(dir.path(), QStringLiteral("%1-%2").arg(report).arg(n), auftrag(report), d), report);
            listePruefen(s, werte(d, schluessel));
            for (const QString &f : std::as_const(s.fehler))
                fehler << QStringLiteral("%1 rows: %2").arg(n).arg(f);
        }
        QVERIFY2(fehler.isEmpty(), qPrintable(QStringLiteral("%1 faults, the first: ").arg(fehler.size()) +
                                              fehler.mid(0, 8).join(QStringLiteral("\n  "))));
    }

    // A row of a list and a block of a detailed print taller than a page, between short ones: it starts on the page
    // where the one before it ends, its lines go on over the pages each once and whole, and the pages it fills are
    // full.
    void tallRowsStartWhereThePageLeavesOff_data()
    {
        QTest::addColumn<QString>("report");
        QTest::addColumn<QStringList>("spalten");
        QTest::newRow("list") << "adressenliste" << QStringList{"ik", "kurzname"};
        QTest::newRow("list of the master check") << "ktr_keinZiel" << QStringList{"teilprojekt", "q_bezeichnung"};
        QTest::newRow("detailed print") << "adressendetails" << QStringList{"ik", "name1"};
    }
    void tallRowsStartWhereThePageLeavesOff()
    {
        QFETCH(QString, report);
        QFETCH(QStringList, spalten);
        report::Daten d{spalten, {}};
        for (int r = 0; r < 7; ++r)
            d.zeilen << QStringList{report.startsWith(QLatin1String("ktr_"))
                                        ? QStringLiteral("4")
                                        : QStringLiteral("10100%1").arg(r, 4, 10, QLatin1Char('0')),
                                    woerter(r, r == 3 ? 1500 : 4)};
        QTemporaryDir dir;
        const QString pdf = pdfSchreiben(dir.path(), QStringLiteral("lang-") + report, auftrag(report), d);
        Seiten s = lesen(pdf, report);
        if (report.contains(QLatin1String("detail")))
            detailsPruefen(s, int(d.zeilen.size()));
        else
            listePruefen(s, werte(d, spalten[0]));
        QVERIFY2(s.fehler.isEmpty(), qPrintable(s.fehler.mid(0, 6).join(QLatin1Char('\n'))));
        // Each word of the tall one once, in reading order, over at least two pages, the first of them the page
        // that holds the rows before it.
        QList<Wort> teile;
        for (const Wort &w : pdfseiten::woerter(pdf))
            if (w.text.startsWith(QLatin1String("w3x")))
                teile << w;
        QCOMPARE(teile.size(), 1500);
        std::stable_sort(teile.begin(), teile.end(), [](const Wort &a, const Wort &b) {
            return a.seite != b.seite ? a.seite < b.seite : a.box.bottom() < b.box.bottom() - 1;
        });
        QList<int> seiten;
        for (int i = 0; i < teile.size(); ++i) {
            QCOMPARE(teile[i].text.mid(3).toInt(), i);
            if (!seiten.contains(teile[i].seite))
                seiten << teile[i].seite;
        }
        QVERIFY2(seiten.size() >= 2, qPrintable(QString::number(seiten.size())));
        for (const Wort &w : pdfseiten::woerter(pdf))
            if (w.text == QLatin1String("w2x0"))
                QCOMPARE(w.seite, seiten.first());
    }
};

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    TestReportPages t;
    return QTest::qExec(&t, argc, argv);
}

#include "tst_reportpages.moc"
