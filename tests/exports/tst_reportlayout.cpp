// The reports as the PDF shows them, read back with pdftotext: the values of the cells, the texts of the codes and
// spans, the header line, list rows and detail blocks that never start on one page and end on the next, list heads
// that stay apart, and a PDF that the disk has no room for. Rows are made here; which rows a statement gives is
// tst_druck's. With QUENDAL_REPORT_DIR set, the PDFs are kept there to be looked at.
#include "exports/ansisavefile.h"
#include "exports/druck.h"
#include "exports/report.h"
#include "pdfseiten.h"
#include "smalldisk.h"

#include <QDate>
#include <QDir>
#include <QGuiApplication>
#include <QRectF>
#include <QTemporaryDir>
#include <QTest>

namespace {

using pdfseiten::seiten;
using pdfseiten::woerter;
using pdfseiten::Wort;

// Written into dir, or kept in QUENDAL_REPORT_DIR to be looked at.
QString pdf(const QString &dir, const druck::Auftrag &a, const report::Daten &d)
{
    const QString keep = qEnvironmentVariable("QUENDAL_REPORT_DIR");
    const QString name = QStringLiteral("%1-%2.pdf")
                             .arg(QString::fromLatin1(QTest::currentTestFunction()), a.report)
                             .replace(QLatin1Char(' '), QLatin1Char('_'));
    const QString path = QDir(keep.isEmpty() ? dir : keep).filePath(name);
    report::pdf(a, d, path);
    return path;
}

druck::Auftrag auftrag(const QString &report)
{
    return {report, QStringLiteral("Adressendruck"), QStringLiteral("Liste"), {}, {}};
}

// A long text of n words between two markers that are single words, so the markers of one row can be found on
// the page whatever the wrapping.
QString lang(int row, int words)
{
    static const QStringList fuell = {"Datenannahmestelle",
                                      "mit",
                                      "Entschlüsselungsbefugnis",
                                      "für",
                                      "Freiburg",
                                      "im",
                                      "Breisgau",
                                      "und",
                                      "Umgebung"};
    QStringList w{QStringLiteral("Anfang%1").arg(row, 3, 10, QLatin1Char('0'))};
    for (int i = 0; i < words; ++i)
        w << fuell[(row + i) % fuell.size()];
    w << QStringLiteral("Ende%1").arg(row, 3, 10, QLatin1Char('0'));
    return w.join(QLatin1Char(' '));
}

} // namespace

class TestReportLayout : public QObject {
    Q_OBJECT
private slots:
    void init()
    {
        if (!pdfseiten::da())
            QSKIP("pdftotext (poppler-utils) is not installed");
    }

    // A cell that holds one value prints it unchanged (ICD keys end in "-"); only what a template puts between
    // values goes with an empty value; codes print as the page shows them; the header line keeps the date and
    // the count apart.
    void cellsAndFields_data()
    {
        QTest::addColumn<QString>("report");
        QTest::addColumn<QStringList>("spalten");
        QTest::addColumn<QStringList>("zeile");
        QTest::addColumn<QStringList>("erwartet");
        QTest::addColumn<QStringList>("nicht");
        const QString heute = QDate::currentDate().toString(QStringLiteral("dd.MM.yyyy"));
        QTest::newRow("ICD keys ending in a dash")
            << "icdliste" << QStringList{"Code", "Titel"} << QStringList{"A00.-", "Cholera"}
            << QStringList{"A00.- Cholera", heute + " · 1 Eintrag"} << QStringList{"A00. Cholera"};
        QTest::newRow("five-character key and a dash")
            << "icdliste" << QStringList{"Code", "Titel"} << QStringList{"A00.0-", "- Cholera, -"}
            << QStringList{"A00.0- - Cholera, -"} << QStringList{"A00.0 "};
        QTest::newRow("address without street")
            << "adressendetails"
            << QStringList{"kurzname", "ik", "ans1_strasse", "ans1_plz", "ans1_ort", "bankleitzahl", "kontonummer"}
            << QStringList{"AOK Nord-", "101000001", "", "10115", "Berlin", "37050198", "1234567"}
            << QStringList{"AOK Nord- (IK 101000001)", "Hausanschrift: 10115 Berlin",
                           "Bankverbindung: BLZ 37050198, Konto 1234567"}
            << QStringList{"Hausanschrift: ,", "Bankverbindung: ,"};
        // A span with one side empty says which side it is: an end date never reads as a start.
        QTest::newRow("valid until only") << "adressendetails" << QStringList{"kurzname", "gueltigab", "gueltigbis"}
                                          << QStringList{"BKK Alt", "", "31.12.2011"}
                                          << QStringList{"Gültig: bis 31.12.2011"} << QStringList{"Gültig: 31.12.2011"};
        QTest::newRow("valid from only") << "detailsKH" << QStringList{"kurzname", "gueltigab", "gueltigbis"}
                                         << QStringList{"Klinik", "01.05.2000", ""}
                                         << QStringList{"Gültig: ab 01.05.2000"} << QStringList{"Gültig: 01.05.2000"};
        QTest::newRow("valid from and until")
            << "adressendetails" << QStringList{"kurzname", "gueltigab", "gueltigbis"}
            << QStringList{"BKK", "01.05.2000", "31.12.2011"} << QStringList{"Gültig: 01.05.2000 – 31.12.2011"}
            << QStringList{"ab ", "bis "};
        QTest::newRow("last quarter only")
            << "adressenlistekbv" << QStringList{"vknr", "erstesquartal", "letztesquartal"}
            << QStringList{"38101", "", "42011"} << QStringList{"38101 bis 42011"} << QStringList{"38101 42011"};
        QTest::newRow("first quarter only")
            << "adressenlistekbv" << QStringList{"vknr", "erstesquartal", "letztesquartal"}
            << QStringList{"38101", "12010", ""} << QStringList{"38101 ab 12010"} << QStringList{"38101 12010"};
        QTest::newRow("name without title")
            << "adressenlistearzt" << QStringList{"anr", "vorname", "nachname", "ort"}
            << QStringList{"A1", "Anna", "Müller-", "Köln"} << QStringList{"A1 Anna Müller- Köln"} << QStringList{};
        QTest::newRow("ICD detail without sex and age")
            << "icdDetail" << QStringList{"Code",         "Titel",        "SexCode",    "AltUntNeu", "AltObNeu",
                                          "AltFehlerTyp", "SexFehlerTyp", "MortL1Code", "MortL1Ti"}
            << QStringList{"A00.0", "Cholera", "9", "9999", "9999", "9", "9", "1-001", "Cholera"}
            << QStringList{"Geschlechtsbezug: kein Geschlechtsbezug", "Untere Altersgrenze: irrelevant",
                           "Obere Altersgrenze: irrelevant", "Mortalitätsliste 1: 1-001 Cholera",
                           "Art des Altersfehlers: irrelevant"}
            << QStringList{"Todesursachenliste", "9999", "Geschlecht: 9"};
        QTest::newRow("ICD detail with sex and age")
            << "icdDetail" << QStringList{"Code", "Titel", "SexCode", "AltUntNeu", "AltObNeu", "SexFehlerTyp"}
            << QStringList{"N40", "Prostatahyperplasie", "M", "j018", "9999", "M"}
            << QStringList{"Geschlechtsbezug: männlich", "Untere Altersgrenze: j018 Jahr(e)",
                           "Art des Geschlechtsfehlers: Muss-Fehler"}
            << QStringList{};
    }
    void cellsAndFields()
    {
        QFETCH(QString, report);
        QFETCH(QStringList, spalten);
        QFETCH(QStringList, zeile);
        QFETCH(QStringList, erwartet);
        QFETCH(QStringList, nicht);
        QTemporaryDir dir;
        const QStringList s = seiten(pdf(dir.path(), auftrag(report), {spalten, {zeile}}));
        QCOMPARE(s.size(), 1);
        const QString text = s[0].simplified();
        for (const QString &e : erwartet)
            QVERIFY2(text.contains(e), qPrintable(e + QStringLiteral("\n in: ") + text));
        for (const QString &n : nicht)
            QVERIFY2(!text.contains(n), qPrintable(n + QStringLiteral("\n in: ") + text));
    }

    // The head counts the entries as the job window counts them: thousands set apart by a point.
    void headCount_data()
    {
        QTest::addColumn<int>("rows");
        QTest::addColumn<QString>("count");
        QTest::newRow("one") << 1 << "1 Eintrag";
        QTest::newRow("hundreds") << 999 << "999 Einträge";
        QTest::newRow("thousands") << 1000 << "1.000 Einträge";
    }
    void headCount()
    {
        QFETCH(int, rows);
        QFETCH(QString, count);
        report::Daten d{{"Code", "Titel"}, {}};
        for (int r = 0; r < rows; ++r)
            d.zeilen << QStringList{QStringLiteral("A%1").arg(r), QStringLiteral("Cholera")};
        QTemporaryDir dir;
        const QString head =
            QStringLiteral("%1 · %2").arg(QDate::currentDate().toString(QStringLiteral("dd.MM.yyyy")), count);
        const QString first = seiten(pdf(dir.path(), auftrag(QStringLiteral("icdliste")), d)).value(0).simplified();
        QVERIFY2(first.contains(head + QLatin1Char(' ')) || first.endsWith(head), qPrintable(first.left(400)));
    }

    // A disk that fills up while the PDF is written: the file of the run before stays as it was, nothing else is
    // left, and the error says in German that the disk is full.
    void fullDiskKeepsThePreviousPdf()
    {
        SMALL_DISK(disk, 512 * 1024);
        const QString path = disk.filePath(QStringLiteral("liste.pdf"));
        {
            QFile old(path);
            QVERIFY(old.open(QIODevice::WriteOnly));
            old.write("%PDF-alt");
        }
        report::Daten d{{"Code", "Titel"}, {}};
        for (int r = 0; r < 400; ++r)
            d.zeilen << QStringList{QStringLiteral("A%1").arg(r), lang(r, 20)};
        const druck::Auftrag a = auftrag(QStringLiteral("icdliste"));
        report::Druck druck(a, report::Zeilen::aus(a, d));
        disk.fillUpTo(16 * 1024);
        try {
            report::pdf(druck, path);
            QFAIL("the PDF was reported as written");
        } catch (const ExportError &e) {
            QVERIFY2(QString::fromUtf8(e.what()).startsWith(QStringLiteral("Der Datenträger ist voll")), e.what());
        }
        QFile old(path);
        QVERIFY(old.open(QIODevice::ReadOnly));
        QCOMPARE(old.readAll(), QByteArray("%PDF-alt"));
        QCOMPARE(disk.files(), QStringList{QStringLiteral("liste.pdf")});
    }

    // No row of a list starts on one page and ends on the next: 40 rows of one to five lines each, and every page
    // the list goes on to starts with its heads. The master check's four lists are among them.
    void listRowsStayWhole_data()
    {
        QTest::addColumn<QString>("report");
        QTest::addColumn<QString>("langeSpalte");
        QTest::addColumn<QString>("kopf");
        QTest::newRow("cost bearers") << "adressenliste"
                                      << "kurzname"
                                      << "Kurzname";
        QTest::newRow("hospitals") << "listeKH"
                                   << "ort"
                                   << "Ort";
        QTest::newRow("physicians") << "adressenlistearzt"
                                    << "fachbereich"
                                    << "Fachbereich";
        QTest::newRow("ICD") << "icdliste"
                             << "Titel"
                             << "Titel";
        QTest::newRow("chain errors") << "ktr_Kette"
                                      << "bezeichnung"
                                      << "Fehler";
        QTest::newRow("unknown IK") << "ktr_IKunbekannt"
                                    << "q_bezeichnung"
                                    << "Bezeichnung";
        QTest::newRow("no target") << "ktr_keinZiel"
                                   << "q_bezeichnung"
                                   << "Bezeichnung";
        QTest::newRow("wrong address") << "ktr_adresseFehlerhaft"
                                       << "o_bezeichnung"
                                       << "Bezeichnung KIS";
    }
    void listRowsStayWhole()
    {
        QFETCH(QString, report);
        QFETCH(QString, langeSpalte);
        QFETCH(QString, kopf);
        report::Daten d{{langeSpalte}, {}};
        const int rows = report.startsWith(QLatin1String("icd")) ? 90 : 40;
        for (int r = 0; r < rows; ++r)
            d.zeilen << QStringList{lang(r, (r * 7) % 24)};
        QTemporaryDir dir;
        const QStringList s = seiten(pdf(dir.path(), auftrag(report), d));
        QVERIFY2(s.size() >= 2, qPrintable(QString::number(s.size())));
        for (int r = 0; r < rows; ++r) {
            const QString anfang = QStringLiteral("Anfang%1").arg(r, 3, 10, QLatin1Char('0'));
            const QString ende = QStringLiteral("Ende%1").arg(r, 3, 10, QLatin1Char('0'));
            QList<int> wo;
            for (int p = 0; p < s.size(); ++p)
                if (s[p].contains(anfang))
                    wo << p;
            QCOMPARE(wo.size(), 1);
            QVERIFY2(s[wo[0]].contains(ende),
                     qPrintable(QStringLiteral("row %1 starts on page %2 and ends elsewhere").arg(r).arg(wo[0] + 1)));
        }
        for (const QString &seite : s)
            QVERIFY2(seite.contains(kopf), qPrintable(seite.left(300)));
    }

    // A block of a detailed print stays on one page with its heading.
    void detailBlocksStayWhole()
    {
        report::Daten d{{"kurzname", "ik", "name1", "ans1_strasse", "email"}, {}};
        for (int r = 0; r < 30; ++r)
            d.zeilen << QStringList{QStringLiteral("Anfang%1").arg(r, 3, 10, QLatin1Char('0')),
                                    QStringLiteral("1010%1").arg(r, 5, 10, QLatin1Char('0')), lang(r, (r * 5) % 30),
                                    QStringLiteral("Hauptstraße %1").arg(r),
                                    QStringLiteral("Ende%1").arg(r, 3, 10, QLatin1Char('0'))};
        QTemporaryDir dir;
        const QStringList s = seiten(pdf(dir.path(), auftrag(QStringLiteral("adressendetails")), d));
        QVERIFY(s.size() >= 2);
        for (int r = 0; r < 30; ++r) {
            const QString anfang = QStringLiteral("Anfang%1 (IK").arg(r, 3, 10, QLatin1Char('0'));
            const QString ende = QStringLiteral("E-Mail: Ende%1").arg(r, 3, 10, QLatin1Char('0'));
            int seite = -1;
            for (int p = 0; p < s.size(); ++p)
                if (s[p].simplified().contains(anfang))
                    seite = p;
            QVERIFY2(seite >= 0 && s[seite].simplified().contains(ende), qPrintable(QString::number(r)));
        }
    }

    // The heads of every list stay whole and apart: no head word is split, and between two heads lies clearly
    // more than the blank between the words of one head ("HKT Quendal" and "LOG KIS" must not read "HKT Quendal
    // LOG KIS"). The first column holds the one row, "4".
    void headsStayApart_data()
    {
        QTest::addColumn<QString>("report");
        QTest::addColumn<QString>("ersteSpalte");
        QTest::addColumn<QStringList>("koepfe");
        QTest::newRow("cost bearers") << "adressenliste"
                                      << "ik" << QStringList{"IK",  "Verband", "Kurzname",  "Straße",    "Postfach",
                                                             "PLZ", "Ort",     "Gültig ab", "Gültig bis"};
        QTest::newRow("KBV") << "adressenlistekbv"
                             << "vknr"
                             << QStringList{"VKNR", "Kassenname", "Straße", "PLZ", "Ort", "Postfach", "Quartale"};
        QTest::newRow("hospitals") << "listeKH"
                                   << "ik" << QStringList{"IK",  "Kurzname", "Straße",    "Postfach",
                                                          "PLZ", "Ort",      "Gültig ab", "Gültig bis"};
        QTest::newRow("physicians") << "adressenlistearzt"
                                    << "anr" << QStringList{"Arztnummer", "Name", "Fachbereich", "Straße",
                                                            "PLZ",        "Ort",  "Telefon"};
        QTest::newRow("ICD") << "icdliste"
                             << "Code" << QStringList{"Code", "Titel"};
        QTest::newRow("OPS") << "opsliste"
                             << "Code" << QStringList{"Code", "Titel"};
        QTest::newRow("chain errors") << "ktr_Kette"
                                      << "teilprojekt"
                                      << QStringList{"TP",      "Fehler",      "VIK",     "Bezeichnung",
                                                     "HKT KIS", "HKT Quendal", "LOG KIS", "LOG Quendal",
                                                     "PHY KIS", "PHY Quendal"};
        QTest::newRow("unknown IK") << "ktr_IKunbekannt"
                                    << "teilprojekt" << QStringList{"TP",        "KIS-Schlüssel", "IK",  "Bezeichnung",
                                                                    "Anschrift", "PLZ",           "Ort", "Status"};
        QTest::newRow("no target") << "ktr_keinZiel"
                                   << "teilprojekt" << QStringList{"TP",  "KIS-Schlüssel",  "IK",      "Bezeichnung",
                                                                   "Ort", "Ziel-Schlüssel", "Ziel-IK", "Status"};
        QTest::newRow("wrong address") << "ktr_adresseFehlerhaft"
                                       << "teilprojekt"
                                       << QStringList{"TP",
                                                      "KIS-Schlüssel",
                                                      "IK",
                                                      "Bezeichnung KIS",
                                                      "Anschrift KIS",
                                                      "PLZ/Ort KIS",
                                                      "Kurzname Quendal",
                                                      "Anschrift Quendal",
                                                      "PLZ/Ort Quendal"};
    }
    void headsStayApart()
    {
        QFETCH(QString, report);
        QFETCH(QString, ersteSpalte);
        QFETCH(QStringList, koepfe);
        QTemporaryDir dir;
        const QList<Wort> alle = woerter(pdf(dir.path(), auftrag(report), {{ersteSpalte}, {{"4"}}}));
        // The words of the heads: on the first page, below the header line and above the first row.
        qreal oben = 0, unten = 0;
        for (const Wort &w : alle) {
            if (w.seite == 1 && w.text.startsWith(QLatin1String("Eintr")))
                oben = w.box.bottom();
            if (w.seite == 1 && w.text == QLatin1String("4") && oben > 0 && unten == 0)
                unten = w.box.top();
        }
        QVERIFY(oben > 0 && unten > oben);
        QList<Wort> kopfWorte;
        for (const Wort &w : alle)
            if (w.seite == 1 && w.box.top() >= oben && w.box.bottom() <= unten)
                kopfWorte << w;
        std::sort(kopfWorte.begin(), kopfWorte.end(), [](const Wort &a, const Wort &b) {
            return a.box.left() != b.box.left() ? a.box.left() < b.box.left() : a.box.top() < b.box.top();
        });
        // Taken in order from left to right, the words make up the heads one after the other.
        QString gelesen;
        QList<QRectF> spannen;
        qreal wortabstand = 1e9;
        qsizetype w = 0;
        for (const QString &k : koepfe) {
            QRectF spanne;
            QRectF vorige;
            for (const QString &teil : k.split(QLatin1Char(' '))) {
                QVERIFY2(w < kopfWorte.size(), qPrintable(k));
                const Wort &wort = kopfWorte[w++];
                QCOMPARE(wort.text, teil);
                if (!vorige.isNull() && qAbs(wort.box.top() - vorige.top()) < 1)
                    wortabstand = std::min(wortabstand, wort.box.left() - vorige.right());
                vorige = wort.box;
                spanne = spanne.isNull() ? wort.box : spanne.united(wort.box);
            }
            spannen << spanne;
        }
        QCOMPARE(w, kopfWorte.size());
        if (wortabstand > 1e8)
            wortabstand = 3; // no head of two words on one line: the blank of the 9-point font
        for (qsizetype i = 1; i < spannen.size(); ++i)
            QVERIFY2(spannen[i].left() - spannen[i - 1].right() >= 2 * wortabstand,
                     qPrintable(QStringLiteral("\"%1\" and \"%2\" are %3 pt apart, the words of a head %4 pt")
                                    .arg(koepfe[i - 1], koepfe[i])
                                    .arg(spannen[i].left() - spannen[i - 1].right())
                                    .arg(wortabstand)));
    }
};

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    TestReportLayout t;
    return QTest::qExec(&t, argc, argv);
}

#include "tst_reportlayout.moc"
