// The address page on a small fixture directory, driven as a user would: categories, search, history and the
// details of a cost bearer, on SQLite and PostgreSQL.
#include "app/coreschema.h"
#include "app/deencrypt.h"
#include "app/maindata.h"
#include "app/nodebuilders.h"
#include "directory/adressenfilter.h"
#include "directory/adressenpage.h"
#include "directory/dircodes.h"
#include "directory/ownsite.h"
#include "fixture.h"
#include "platform/database.h"
#include "platform/dialect.h"
#include "platform/query.h"
#include "platform/virtualtree.h"
#include "scripted.h"
#include "testdb.h"
#include "waitfor.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDate>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <memory>

namespace {

// Reads the root rows in the order the tree holds them and joins the cells of each with "|", so
// that one string list states a whole expected table. Rows hidden by the result filter are
// included. An empty cell leaves nothing between two bars: columns {0, 1, 2, 3} of a link with
// neither a partner name nor a kind give "199999999|||Nur maschinenlesbarer Beleg".
QStringList rows(VirtualTree *t, const QList<int> &columns)
{
    QStringList out;
    for (int r = 0; r < t->rootNodeCount(); ++r) {
        QStringList cells;
        for (int c : columns)
            cells << t->cellText(t->rootChild(r), c);
        out << cells.join(QLatin1Char('|'));
    }
    return out;
}

// The text of the label that names a value: the one whose buddy it is.
QString captionOf(QWidget *value)
{
    // A misspelt object name makes findChild return null. The marker text turns that into a
    // readable mismatch in the caller's comparison instead of a crash.
    if (!value)
        return QStringLiteral("(no such control)");
    // findChildren searches the whole subtree of the value's parent, so the caption may sit in a
    // nested container, but not outside that parent. A value that is no label's buddy yields an
    // empty string, which fails against an expected caption.
    for (QLabel *l : value->parentWidget()->findChildren<QLabel *>())
        if (l->buddy() == value)
            return l->text();
    return {};
}

// Takes the list by value, so the caller's copy keeps its order. It is used where the order of the
// rows is not part of the expectation; duplicates survive, so an IK listed once instead of twice
// still fails.
QStringList sorted(QStringList l)
{
    l.sort();
    return l;
}

// Counts the rows a statement returns on the main connection. Values are bound rather than pasted
// into the text, which lets the own-site test pass an IK containing both quote characters.
int count(const QString &sql, const QVariantList &values = {})
{
    return Dialect(conn::Main).countRows(sql, values);
}

// One opened database together with the page working on it. The page is built from `main` and
// `de`, so these are declared before it: members are destroyed in reverse order, and the things
// the page uses outlive it. `dir` stands before them as well, so the temporary directory goes
// after the destructor body has closed the database.
struct Env {
    QString backend;
    QTemporaryDir dir;
    MainFields main;
    std::unique_ptr<Tumod_DeEncrypt> de;
    std::unique_ptr<AdressenPage> page;
    ~Env()
    {
        // The page has to go while the connection is still open, and closing comes before the
        // members are destroyed. In the opposite order the page would be torn down on a closed
        // connection.
        page.reset();
        appdb::closeMain();
    }
};

} // namespace

// Each private slot is a test, and Qt Test runs it once per row of the slot with the same name and
// the suffix "_data", or once if there is none. The tests share the environment in m_env, so one
// that changes tables or options either puts them back or drops the environment at its end. Tests
// that need an untouched start ask page() for a fresh one. The helpers above the slots drive the
// page through its own controls, so that its handlers run as they do for a user.
class TestAdressenPage : public QObject {
    Q_OBJECT

    std::unique_ptr<Env> m_env;

    // The fixture database of the backend, opened once and kept for the rows that follow; `fresh` starts over.
    AdressenPage *page(const QString &backend, bool fresh = false)
    {
        // Reuse saves filling the directory again for each row, at the price that the category,
        // search options, history and site fields carry over from the test before. A change of
        // engine gives a new environment even without `fresh`.
        if (m_env && m_env->backend == backend && !fresh)
            return m_env->page.get();
        // The old environment must be gone before the new database is opened: its destructor
        // closes the main connection, and if it ran later it would close the one just opened under
        // the same name.
        m_env.reset();
        auto env = std::make_unique<Env>();
        env->backend = backend;
        const std::optional<DatabaseLocation> loc = testdb::freshOrSkip(backend, env->dir);
        // No location means the engine is skipped for this row. m_env is empty by now, so the next
        // row starts anew, and the callers return at once when they receive a null page.
        if (!loc)
            return nullptr;
        appdb::openMain(*loc, QStringLiteral("6.00.01"));
        fixture::fill(conn::Main);
        // The site the tests run as: state "05", district "38", provider type "12". The expected
        // lists of links in the details depend on these four values, so changing one here changes
        // which links show up there.
        env->main.LokalIK = QStringLiteral("260000001");
        env->main.LokalBundesland = QStringLiteral("05");
        env->main.LokalKVBezirk = QStringLiteral("38");
        env->main.LokalLeistungserbringerArt = QStringLiteral("12");
        env->de = std::make_unique<Tumod_DeEncrypt>(env->main);
        env->page = std::make_unique<AdressenPage>(env->main, *env->de);
        env->page->resize(1200, 800);
        env->page->show();
        // Moving the unique_ptr hands over the pointer and leaves the Env where it is, so the
        // references the page took to `main` and `de` stay valid.
        m_env = std::move(env);
        return m_env->page.get();
    }

    // Selects a category as the user does, passing through another one so the handler runs.
    void choose(AdressenPage *p, Kategorie k)
    {
        // setChecked(true) on a radio that is already checked emits no signal, so nothing would be
        // loaded. The detour goes through KBV, or through the hospitals when KBV itself is wanted.
        // For the category already shown this means two loads and a real category change, which
        // also drops the sort arrow of the list.
        if (p->kategorie() == k)
            p->kategorieRadio(k == Kategorie::KBV ? Kategorie::KH : Kategorie::KBV)->setChecked(true);
        p->kategorieRadio(k)->setChecked(true);
    }

    // One character per box: insurance cards, main cost bearers, logical and physical receiving
    // offices, branch offices. "10101" ticks the first, third and fifth. The mask needs at least
    // five characters, as each is read by its index. The boxes keep their state on the shared
    // page, which is why tests that change them end with "11111".
    void setKinds(AdressenPage *p, const QString &mask)
    {
        p->chk_SucheVersichertenkarten->setChecked(mask[0] == QLatin1Char('1'));
        p->chk_SucheHauptkostentraeger->setChecked(mask[1] == QLatin1Char('1'));
        p->chk_SuchelogischeDatenannahmestellen->setChecked(mask[2] == QLatin1Char('1'));
        p->chk_SuchephysischseDatenannahmestellen->setChecked(mask[3] == QLatin1Char('1'));
        p->chk_SucheGeschaeftsstellen->setChecked(mask[4] == QLatin1Char('1'));
    }

    // Fills in the form and presses the button, the path a user takes, including the input checks
    // and the history entry. It overloads the test slot search(), which Qt Test calls without
    // arguments; a call with a page, a category and a term can mean this one alone.
    void search(AdressenPage *p, Kategorie k, const QString &term, bool oder = false, const QString &kinds = "11111",
                bool nurVerband = false, const QString &verband = QString())
    {
        // The category comes first because its handler reloads the list and shows or hides boxes;
        // the options set afterwards are the ones the search sees.
        choose(p, k);
        setKinds(p, kinds);
        p->box_AdressSucheVerknuepfung->setCurrentIndex(oder ? 1 : 0);
        p->chk_SucheNurVerband->setChecked(nurVerband);
        // findText returns -1 for a text the box does not hold, and setting index -1 clears the
        // selection. A Verband left over from an earlier search is thus taken back.
        p->box_SucheNurVerband->setCurrentIndex(p->box_SucheNurVerband->findText(verband));
        p->txt_Suchenach->setText(term);
        QTest::mouseClick(p->btn_AdressenFinden, Qt::LeftButton);
    }

    // Finds a listed row by the IK in column 0. A branch office is listed under the IK of its
    // head, so AOK can stand there twice; the short name tells the two apart. Without a short name
    // the first match counts. The result is null when nothing matches, and a test that goes on to
    // focus the row should check for that first.
    VNode *rowOf(AdressenPage *p, const QString &fik, const QString &kurzname = QString())
    {
        for (int r = 0; r < p->tree_Adressen->rootNodeCount(); ++r) {
            VNode *n = p->tree_Adressen->rootChild(r);
            if (p->tree_Adressen->cellText(n, 0) == fik &&
                (kurzname.isEmpty() || p->tree_Adressen->cellText(n, 1) == kurzname))
                return n;
        }
        return nullptr;
    }

private slots:
    // Runs after the last test and closes the window and the connection that the last reused
    // environment still holds.
    void cleanupTestCase() { m_env.reset(); }

    // ---- code texts -------------------------------------------------------------------------------------------

    void kindTexts_data()
    {
        // The code is a sum of bits, and the text lists the names of the bits set, from the lowest
        // up. 6 is 2 + 4, the main cost bearer and the logical receiving office. 72 is 8 + 64, the
        // physical receiving office and the closed institution. 511 sets all nine bits from 1 to
        // 256, so that row pins every name and their order, and 256 alone is the last of them.
        QTest::addColumn<QString>("erw");
        QTest::addColumn<QString>("text");
        QTest::newRow("0") << "0"
                           << "z.Z. keine Funktion im Datenaustausch";
        QTest::newRow("6") << "6"
                           << "Hauptkostenträger, logische Datenannahmestelle";
        QTest::newRow("72") << "72"
                            << "physische Datenannahmestelle, Geschlossene Einrichtung";
        QTest::newRow("511") << "511"
                             << "IK der Versichertenkarte, Hauptkostenträger, logische Datenannahmestelle, "
                                "physische Datenannahmestelle, Papierannahmestelle, Geschäftsstelle, Geschlossene "
                                "Einrichtung, Bezirks-/Regionaldirektion, Sonstige Einrichtung";
        QTest::newRow("256") << "256"
                             << "Sonstige Einrichtung";
        // The import stores an empty field as NULL: no bit set, no function.
        QTest::newRow("empty") << ""
                               << "z.Z. keine Funktion im Datenaustausch";
        // Blanks count as an empty field and so as "no function", while a text that is no number
        // gives no text at all. The two must not be mixed up, since the first makes a statement
        // about the institution.
        QTest::newRow("blank") << " "
                               << "z.Z. keine Funktion im Datenaustausch";
        QTest::newRow("no number") << "x1"
                                   << "";
    }
    void kindTexts()
    {
        QFETCH(QString, erw);
        QFETCH(QString, text);
        QCOMPARE(dircodes::institutionsartText(erw), text);
    }

    void codeTexts_data()
    {
        // The converters are called while the table is built, and the body merely compares. That
        // way functions with different numbers of arguments share one test, and the row name says
        // which of them failed.
        QTest::addColumn<QString>("got");
        QTest::addColumn<QString>("want");
        // A bare number gets the word "Postfach " put before it. A value that already begins with
        // "Postfach" or with "PO", in either case, stays as it is, so the word does not appear
        // twice.
        QTest::newRow("postfach number") << dircodes::postfachText("4711") << "Postfach 4711";
        QTest::newRow("postfach word") << dircodes::postfachText("Postfach 5") << "Postfach 5";
        QTest::newRow("postfach PO") << dircodes::postfachText("PO Box 3") << "PO Box 3";
        QTest::newRow("postfach po") << dircodes::postfachText("po 7") << "po 7";
        QTest::newRow("postfach empty") << dircodes::postfachText("") << "";
        // A rate has its blanks trimmed and its decimal point turned into a comma, and the number
        // of places is kept: " 14.90" becomes "14,90", not "14,9". Text that is no single decimal
        // number, such as "1.2.3", passes through unchanged.
        QTest::newRow("rate decimal point") << dircodes::beitragssatzText("15.5") << "15,5";
        QTest::newRow("rate two places") << dircodes::beitragssatzText(" 14.90") << "14,90";
        QTest::newRow("rate whole") << dircodes::beitragssatzText("14") << "14";
        QTest::newRow("rate German already") << dircodes::beitragssatzText("15,5") << "15,5";
        QTest::newRow("rate text") << dircodes::beitragssatzText("1.2.3") << "1.2.3";
        QTest::newRow("rate empty") << dircodes::beitragssatzText("") << "";
        QTest::newRow("protocol 14") << dircodes::protokollText("14") << "FTAM IP(RFC-1006) ISDN)";
        // A code without an entry in its table gives an empty text and no error. The detail lists
        // rely on this: oddCodesDoNotStopTheDetails expects the rest of such a row to be shown all
        // the same.
        QTest::newRow("protocol 8") << dircodes::protokollText("8") << "";
        QTest::newRow("days 2") << dircodes::tageText("2") << "nur Wergtags";
        QTest::newRow("days x") << dircodes::tageText("x") << "";
        QTest::newRow("medium 9") << dircodes::mediumText("9") << "Alle Datenträger";
        QTest::newRow("medium 8") << dircodes::mediumText("8") << "";
        QTest::newRow("link 13") << dircodes::verknuepfungsartText("13") << "Institutionskennzeichen für DTA";
        QTest::newRow("link 7") << dircodes::verknuepfungsartText("07") << "";
        // A code of one digit is looked up like its two-digit form: "1" gives the main cost
        // bearer.
        QTest::newRow("link 1 digit") << dircodes::verknuepfungsartText("1") << "Hauptkostenträger";
        // Three values decide here: the kind of data, the way of transmission and the section,
        // where "4" stands for §301, "5" for §302 and "6" for §105. With "07" the transmission "9"
        // selects the wording for data media.
        QTest::newRow("data 07 uem 9") << dircodes::datenartText("07", "9", "4")
                                       << "Digitalisierte Daten per elektr. Datenträger";
        QTest::newRow("data 08 uem 8 §302")
            << dircodes::datenartText("08", "8", "5") << "Digitalisierte Daten nach §302";
        // The same code can mean something in one section and nothing in another: "28" is empty
        // for §301 and has a text for §302 in the next row.
        QTest::newRow("data 28 §301") << dircodes::datenartText("28", "", "4") << "";
        QTest::newRow("data 28 §302") << dircodes::datenartText("28", "", "5")
                                      << "Gruppenschl. für Rechn., Verordn. u. Kostenvoran.";
        QTest::newRow("data 29 §105") << dircodes::datenartText("29", "", "6")
                                      << "maschinenl. Belege einschl. d. Urbelege";
        QTest::newRow("data 27") << dircodes::datenartText("27", "", "3") << "Kostenvoranschläge (Papier)";
        QTest::newRow("data 25") << dircodes::datenartText("25", "", "3") << "";
    }
    void codeTexts()
    {
        QFETCH(QString, got);
        QFETCH(QString, want);
        QCOMPARE(got, want);
    }

    // ---- own-site link condition -------------------------------------------------------------------------------

    void ownSite_data()
    {
        QTest::addColumn<QString>("backend");
        QTest::addColumn<QStringList>("site"); // IK, federal state, KV district, provider type
        QTest::addColumn<QStringList>("link"); // lebld, lebzk, acode, abik
        QTest::addColumn<bool>("applies");
        // The site the package's links are tested against, in the order of the members of OwnSite:
        // IK, federal state, KV district, provider type. Cases that need a site with a gap spell
        // out their own.
        const QStringList own = {"260000001", "05", "38", "12"};
        // The four link values stand in the order lebld, lebzk, acode, abik, which is also the
        // order of the arguments of ownsite::applies.
        struct Case {
            const char *name;
            QStringList site, link;
            bool applies;
        };
        // A link applies when all four of its restrictions let the site through. An empty value
        // restricts nothing, "99" does the same for state, district and type, and "00" for the
        // type as well. A provider "12" also accepts its group "10", but not a lone "1". One
        // mismatch is enough: state, district and type all fit in "reserved to other, all own",
        // yet the foreign IK rules the link out. An empty site value matches the general codes and
        // no specific one.
        const QList<Case> cases = {
            {"general", own, {"", "", "", ""}, true},
            {"state 99", own, {"99", "", "", ""}, true},
            {"own state", own, {"05", "", "", ""}, true},
            {"other state", own, {"06", "", "", ""}, false},
            {"district 99", own, {"", "99", "", ""}, true},
            {"own district", own, {"", "38", "", ""}, true},
            {"other district", own, {"", "11", "", ""}, false},
            {"type 00", own, {"", "", "00", ""}, true},
            {"type 99", own, {"", "", "99", ""}, true},
            {"own type", own, {"", "", "12", ""}, true},
            {"own group 10", own, {"", "", "10", ""}, true},
            {"other type", own, {"", "", "13", ""}, false},
            {"single digit 1", own, {"", "", "1", ""}, false},
            {"reserved to own", own, {"", "", "", "260000001"}, true},
            {"reserved to other", own, {"", "", "", "999999999"}, false},
            {"reserved to other, all own", own, {"05", "38", "12", "999999999"}, false},
            {"all own", own, {"05", "38", "12", "260000001"}, true},
            {"empty type: general", {"260000001", "05", "38", ""}, {"", "", "00", ""}, true},
            {"empty type: digit 0", {"260000001", "05", "38", ""}, {"", "", "0", ""}, true},
            {"empty type: 10", {"260000001", "05", "38", ""}, {"", "", "10", ""}, false},
            {"empty state: 99", {"260000001", "", "38", "12"}, {"99", "", "", ""}, true},
            {"empty state: 05", {"260000001", "", "38", "12"}, {"05", "", "", ""}, false},
            {"empty district: 38", {"260000001", "05", "", "12"}, {"", "38", "", ""}, false},
            {"quote in own IK", {"26\"0'1", "05", "38", "12"}, {"", "", "", "26\"0'1"}, true},
        };
        // Each case runs on both engines. The engine goes in front of the row name, which keeps
        // the names distinct and shows at once whether a failure belongs to one engine.
        for (const char *b : {"sqlite", "postgres"})
            for (const Case &c : cases)
                QTest::newRow(qPrintable(QStringLiteral("%1: %2").arg(QLatin1String(b), QLatin1String(c.name))))
                    << QString::fromLatin1(b) << c.site << c.link << c.applies;
    }
    void ownSite()
    {
        QFETCH(QString, backend);
        QFETCH(QStringList, site);
        QFETCH(QStringList, link);
        QFETCH(bool, applies);
        if (!page(backend))
            return;
        // The rule exists twice, as a function for values already read and as an SQL condition for
        // the query. Both are checked against the same expectation, so a change to one of them
        // without the other shows up here.
        const OwnSite s{site[0], site[1], site[2], site[3]};
        QCOMPARE(ownsite::applies(s, link[0], link[1], link[2], link[3]), applies);
        // A failing comparison leaves the slot at once and skips the deletion at its end. Clearing
        // the marker "OS" first keeps a leftover link from spoiling the count of the next row.
        db::exec(conn::Main, "DELETE FROM v5_institutionsverknuepfungen WHERE ik = 'OS'");
        fixture::insert(conn::Main, "v5_institutionsverknuepfungen",
                        {{"ik", "OS"}, {"lebld", link[0]}, {"lebzk", link[1]}, {"acode", link[2]}, {"abik", link[3]}});
        QVariantList values;
        // condition() returns the SQL text and puts the values to bind into `values`. The alias
        // "v" has to match the alias in the statement; the second query below has none and leaves
        // the argument out.
        const QString cond = ownsite::condition(s, values, "v");
        QCOMPARE(count("SELECT * FROM v5_institutionsverknuepfungen v WHERE v.ik = 'OS' AND " + cond, values),
                 applies ? 1 : 0);
        // A column the package left NULL counts as empty.
        db::exec(conn::Main, "UPDATE v5_institutionsverknuepfungen SET lebld = NULL WHERE ik = 'OS' AND lebld = ''");
        // The list still holds the values of the first condition. Without clearing it, the second
        // statement would be given more values than it has placeholders.
        values.clear();
        // For a case whose lebld is not empty the UPDATE matched no row, and this repeats the
        // check without an alias. For the others it shows that NULL is treated like the empty
        // string, which in SQL needs a test of its own, since a comparison with NULL is not true.
        QCOMPARE(
            count("SELECT * FROM v5_institutionsverknuepfungen WHERE ik = 'OS' AND " + ownsite::condition(s, values),
                  values),
            applies ? 1 : 0);
        db::exec(conn::Main, "DELETE FROM v5_institutionsverknuepfungen WHERE ik = 'OS'");
    }

    // ---- categories --------------------------------------------------------------------------------------------

    void categoryLayout_data()
    {
        QTest::addColumn<QString>("backend");
        QTest::addColumn<int>("kat");
        QTest::addColumn<bool>("menu");
        QTest::addColumn<QString>("heading");
        QTest::addColumn<QStringList>("captions"); // columns 0, 1, 5
        QTest::addColumn<int>("width5");
        QTest::addColumn<QList<int>>("tabs");
        QTest::addColumn<int>("openTab");
        QTest::addColumn<bool>("kindBoxes");
        QTest::addColumn<QStringList>("listed"); // column 0 of the loaded list
        const QStringList kb = {"IK", "Kurzname", "Gültig von"};
        const QList<int> kbTabs = {0, 1, 2, 6};
        // The loaded list shows each row under its own IK, so BKK and SEKTION appear here, while a
        // search shows them under the partner of their link "13". DOPPEL stands twice for its two
        // rows. The order does not matter, as the test sorts both sides.
        const QStringList s301 = {fixture::AOK,     fixture::GST07,   fixture::NEUN,   fixture::SONST, fixture::BKK,
                                  fixture::DEDUP,   fixture::DOPPEL,  fixture::DOPPEL, fixture::IKK,   fixture::QUOTE,
                                  fixture::OHNEART, fixture::SEKTION, fixture::PFAD};
        struct Row {
            const char *name;
            Kategorie k;
            bool menu;
            QString heading;
            QStringList captions;
            int w5;
            QList<int> tabs;
            int open;
            bool kinds;
            QStringList listed;
        };
        // Radio and menu entry lead to the same category but not to the same view. For the cost
        // bearers the radio opens tab 6 while the menu entry leaves tab 0 open, and for the
        // physicians the first column is called "Eind. Nr." by the radio and "Arzt-Nr." by the
        // menu. Column 5 holds a date in 80 pixels except for the physicians, whose speciality
        // gets 200.
        const QList<Row> rowsTable = {
            {"§301 radio", Kategorie::K301, false, "Adressrecherche Kostenträger für stationäre Einrichtungen", kb, 80,
             kbTabs, 6, true, s301},
            {"§301 menu", Kategorie::K301, true, "Adressrecherche Kostenträger für stationäre Einrichtungen", kb, 80,
             kbTabs, 0, true, s301},
            {"§302 radio",
             Kategorie::K302,
             false,
             "Adressrecherche Kostenträger für Heil- und Hilfsmittelabrechner",
             kb,
             80,
             kbTabs,
             6,
             true,
             {fixture::FREMD302, fixture::SEKTION}},
            {"§300 radio",
             Kategorie::K300,
             false,
             "Adressrecherche Kostenträger für Apotheken",
             kb,
             80,
             kbTabs,
             6,
             true,
             {}},
            {"§105 radio",
             Kategorie::K105,
             false,
             "Adressrecherche Kostenträger für Pflegeeinrichtungen",
             kb,
             80,
             kbTabs,
             6,
             true,
             {fixture::PFLEGE}},
            {"KBV radio",
             Kategorie::KBV,
             false,
             "Adressrecherche Kassenärztliche Bundesvereinigung",
             {"VKNR", "Kassenname", "Gültig von"},
             80,
             {0, 3},
             0,
             false,
             {"38101"}},
            {"KBV menu",
             Kategorie::KBV,
             true,
             "Adressrecherche Kassenärztliche Bundesvereinigung",
             {"VKNR", "Kassenname", "Gültig von"},
             80,
             {0, 3},
             0,
             false,
             {"38101"}},
            {"hospitals radio",
             Kategorie::KH,
             false,
             "Adressrecherche Krankenhäuser und Rehakliniken",
             kb,
             80,
             {0, 1},
             0,
             false,
             {"260500001"}},
            {"physicians radio",
             Kategorie::Arzt,
             false,
             "Adressrecherche niedergelassene Ärzte",
             {"Eind. Nr.", "Name, Vorname", "Fachgebiet"},
             200,
             {4, 5},
             4,
             false,
             {"A0001"}},
            {"physicians menu",
             Kategorie::Arzt,
             true,
             "Adressrecherche niedergelassene Ärzte",
             {"Arzt-Nr.", "Name, Vorname", "Fachgebiet"},
             200,
             {4, 5},
             4,
             false,
             {"A0001"}},
        };
        for (const char *b : {"sqlite", "postgres"})
            for (const Row &r : rowsTable)
                QTest::newRow(qPrintable(QStringLiteral("%1: %2").arg(QLatin1String(b), QString::fromUtf8(r.name))))
                    << QString::fromLatin1(b) << int(r.k) << r.menu << r.heading << r.captions << r.w5 << r.tabs
                    << r.open << r.kinds << r.listed;
    }
    void categoryLayout()
    {
        QFETCH(QString, backend);
        QFETCH(int, kat);
        QFETCH(bool, menu);
        QFETCH(QString, heading);
        QFETCH(QStringList, captions);
        QFETCH(int, width5);
        QFETCH(QList<int>, tabs);
        QFETCH(int, openTab);
        QFETCH(bool, kindBoxes);
        QFETCH(QStringList, listed);
        AdressenPage *p = page(backend);
        if (!p)
            return;
        // Created before the switch, so that a message shown on the way is recorded. The empty
        // list checked afterwards is what shows that the load went through without one.
        ScriptedAnswerer answers;
        const Kategorie k = Kategorie(kat);
        // Come from a cost-bearer category so the kind boxes and the tab "Verweise" start shown.
        choose(p, k == Kategorie::K301 ? Kategorie::K302 : Kategorie::K301);
        if (menu)
            p->MenueKategorie(k);
        else
            choose(p, k);
        QVERIFY2(answers.messages.isEmpty(), qPrintable(answers.texts().join("; ")));
        QCOMPARE(p->kategorie(), k);
        QCOMPARE(p->lbl_AdressrechercheUeberschrift->text(), heading);
        // Columns 0, 1 and 5 change their caption with the category and come from the table.
        // Columns 2 and 6 are the same for every category, the physicians included, although their
        // column 6 is hidden.
        const QStringList headers = p->tree_Adressen->treeModel()->headers();
        QCOMPARE((QStringList{headers[0], headers[1], headers[5]}), captions);
        QCOMPARE(headers[2], QStringLiteral("PLZ"));
        QCOMPARE(headers[6], QStringLiteral("Gültig bis"));
        QCOMPARE(p->tree_Adressen->columnWidth(5), width5);
        // Tabs of other categories are hidden, not removed, so a tab keeps its index: the
        // physicians' first tab is 4 whatever was shown before. Code that switches tabs by number
        // depends on this.
        QList<int> visible;
        for (int i = 0; i < p->pc_Adressen->count(); ++i)
            if (p->pc_Adressen->isTabVisible(i))
                visible << i;
        QCOMPARE(visible, tabs);
        QCOMPARE(p->pc_Adressen->currentIndex(), openTab);
        // The menu entry leaves the kind boxes as the radio's handler set them.
        QCOMPARE(!p->chk_SucheHauptkostentraeger->isHidden(), kindBoxes);
        // isHidden() asks for the widget's own flag. isVisible() would also be false when a parent
        // is not shown, and could not tell the two apart.
        QCOMPARE(!p->Label175->isHidden(), kindBoxes);
        // The result filter goes with them; the button follows the last row shown, and the panel ends below the
        // button or the filter, without the room of what is hidden.
        QCOMPARE(!p->bedSuchfilter->isHidden(), kindBoxes);
        QCOMPARE(!p->chkFilterAlleBegriffe->isHidden(), kindBoxes);
        // The widget the button has to follow: the last kind box if the kinds are shown, otherwise
        // the Verband box. One branch is cast because the operands of ?: need a common pointer
        // type.
        const QWidget *ueber =
            kindBoxes ? static_cast<QWidget *>(p->chk_SucheGeschaeftsstellen) : p->box_SucheNurVerband;
        const QWidget *unten = kindBoxes ? static_cast<QWidget *>(p->bedSuchfilter) : p->btn_AdressenFinden;
        // The layout settles with events that come after the switch, so the positions are polled
        // until the deadline instead of being read once. The lower bounds rule out an overlap, and
        // the upper bounds of 24 pixels rule out a gap left by hidden rows.
        QTRY_VERIFY_WITH_TIMEOUT(p->btn_AdressenFinden->y() > ueber->geometry().bottom() &&
                                     p->btn_AdressenFinden->y() < ueber->geometry().bottom() + 24 &&
                                     p->Panel2->height() > unten->geometry().bottom() &&
                                     p->Panel2->height() < unten->geometry().bottom() + 24,
                                 waitfor::DeadlineMs);
        // The tree exists for two of the cost-bearer sections; in the other categories the switch
        // to it must be disabled.
        QCOMPARE(p->chk_Baumstruktur->isEnabled(), k == Kategorie::K301 || k == Kategorie::K302);
        // The number of records belongs to a search. After a plain load of a category the label is
        // hidden.
        QVERIFY(p->lbl_AdressenDatensaetze->isHidden());
        QCOMPARE(sorted(rows(p->tree_Adressen, {0})), sorted(listed));
        // Each load opens an update bracket on the model and sets a wait cursor. Both must be
        // closed again by now: a model left in updating state would not show later changes, and
        // overrideCursor() is null once the last override has been taken back.
        QVERIFY(!p->tree_Adressen->treeModel()->updating());
        QCOMPARE(QApplication::overrideCursor(), nullptr);
    }

    void selectedRadioReloadsNothing_data()
    {
        // These helpers supply the column "backend" and its rows, so the test of the same name
        // runs once per row and fetches its engine from there.
        testdb::addBackendColumn();
        testdb::addBackendRows();
    }
    void selectedRadioReloadsNothing()
    {
        QFETCH(QString, backend);
        AdressenPage *p = page(backend);
        if (!p)
            return;
        // The fixture has a single institution in this section, so a count of 1 or 2 tells whether
        // the list was read again after the insertion below.
        choose(p, Kategorie::K105);
        QCOMPARE(p->tree_Adressen->rootNodeCount(), 1);
        fixture::insert(conn::Main, "v5_institutionen",
                        {{"ik", "111000099"}, {"teilprojekt", "6"}, {"kurzname", "Neu"}});
        // A click on the radio already selected runs nothing; the menu entry reloads.
        QTest::mouseClick(p->chk_AdressenKostentraegerPflege, Qt::LeftButton);
        // Still one row although the table now has two: the list was not queried again.
        QCOMPARE(p->tree_Adressen->rootNodeCount(), 1);
        // The menu handler loads even when its category is already shown, so the new row appears
        // now.
        p->KostentrgerPflege1Click();
        QCOMPARE(p->tree_Adressen->rootNodeCount(), 2);
        // The environment is reused, and other tests expect one row in this section.
        db::exec(conn::Main, "DELETE FROM v5_institutionen WHERE ik = '111000099'");
    }

    void startLoad_data()
    {
        testdb::addBackendColumn();
        testdb::addBackendRows();
    }
    void startLoad()
    {
        QFETCH(QString, backend);
        AdressenPage *p = page(backend);
        if (!p)
            return;
        // Earlier tests on the same environment leave their searches in the history, so the table
        // is emptied before the two rows of this test go in.
        db::exec(conn::Main, "DELETE FROM v5_suchhistory");
        fixture::insert(conn::Main, "v5_suchhistory",
                        {{"bereich", "§301"}, {"begriff", "AOK"}, {"v2011", ""}, {"v2012", ""}});
        // The history table is shared with the catalogue search, whose rows carry values in v2011
        // and v2012. This one must not turn up in the list of the address page.
        fixture::insert(conn::Main, "v5_suchhistory",
                        {{"bereich", "ICDa"}, {"begriff", "Grippe"}, {"v2011", "ja"}, {"v2012", "nein"}});
        // Emptying the tree first makes sure that the row found afterwards was put there by
        // StartLaden and not by an earlier load.
        p->tree_AdressenSuchhistory->clear();
        p->StartLaden();
        // The start shows the section §105, whose one row also has its house address in the
        // columns for postcode, town and street.
        QCOMPARE(rows(p->tree_Adressen, {0, 1, 2, 3, 4}),
                 QStringList{fixture::PFLEGE + "|Pflegekasse Beispiel|20095|Hamburg|Pflegeweg 6"});
        QCOMPARE(rows(p->tree_AdressenSuchhistory, {0, 1}), QStringList{"§301|AOK"});
        db::exec(conn::Main, "DELETE FROM v5_suchhistory");
    }

    // ---- search ------------------------------------------------------------------------------------------------

    void inputChecks_data()
    {
        QTest::addColumn<QString>("backend");
        QTest::addColumn<int>("kat");
        QTest::addColumn<QString>("term");
        QTest::addColumn<QString>("kinds");
        QTest::addColumn<QString>("heading");
        QTest::addColumn<QString>("text");
        // Five inputs that the page must refuse, each on both engines, with the exact heading and
        // text of its message.
        for (const char *b : {"sqlite", "postgres"}) {
            const QString be = QString::fromLatin1(b);
            QTest::newRow(qPrintable(be + ": empty")) << be << int(Kategorie::K301) << ""
                                                      << "11111"
                                                      << "Kein Suchbegriff"
                                                      << "Bitte geben Sie einen Suchbegriff ein.";
            QTest::newRow(qPrintable(be + ": blanks")) << be << int(Kategorie::K301) << "   "
                                                       << "11111"
                                                       << "Kein Suchbegriff"
                                                       << "Bitte geben Sie einen Suchbegriff ein.";
            // A term made of control characters and blanks is as empty as no term. The NUL is
            // added as a QChar, because a term converted from a plain C string would end at it.
            QTest::newRow(qPrintable(be + ": control characters only"))
                << be << int(Kategorie::K301) << QString(QChar(0)) + QStringLiteral("\x01 \t") << "11111"
                << "Kein Suchbegriff"
                << "Bitte geben Sie einen Suchbegriff ein.";
            QTest::newRow(qPrintable(be + ": no kind"))
                << be << int(Kategorie::K301) << "AOK"
                << "00000"
                << "Fehlende Parameter"
                << "Bitte wählen Sie zumindest eine Institutionsart, welche in die Suche einbezogen werden soll.";
            // The check for at least one kind applies in every category, even in KBV, where the
            // kind boxes are hidden. Code that clears the boxes while they are hidden would
            // therefore block the search.
            QTest::newRow(qPrintable(be + ": no kind in KBV"))
                << be << int(Kategorie::KBV) << "AOK"
                << "00000"
                << "Fehlende Parameter"
                << "Bitte wählen Sie zumindest eine Institutionsart, welche in die Suche einbezogen werden soll.";
        }
    }
    void inputChecks()
    {
        QFETCH(QString, backend);
        QFETCH(int, kat);
        QFETCH(QString, term);
        QFETCH(QString, kinds);
        QFETCH(QString, heading);
        QFETCH(QString, text);
        AdressenPage *p = page(backend);
        if (!p)
            return;
        ScriptedAnswerer answers;
        const int before = count("SELECT * FROM v5_suchhistory");
        choose(p, Kategorie(kat));
        // Taken after the category has been chosen, as the number of rows of the plain list. The
        // helper chooses the category once more before it searches, which loads that same list, so
        // the count holds if the refused search leaves the rows alone.
        const int listed = p->tree_Adressen->rootNodeCount();
        search(p, Kategorie(kat), term, false, kinds);
        QCOMPARE(answers.messages.size(), 1);
        QCOMPARE(answers.messages[0].heading, heading);
        QCOMPARE(answers.messages[0].text, text);
        QCOMPARE(answers.messages[0].kind, dlg::Kind::Information);
        // A refused search must leave no trace: no history entry, and below, no change to the
        // list.
        QCOMPARE(count("SELECT * FROM v5_suchhistory"), before);
        QCOMPARE(p->tree_Adressen->rootNodeCount(), listed);
        // Some rows cleared every kind box on the shared page; left that way, the next search
        // without a mask of its own would be refused.
        setKinds(p, "11111");
    }

    void search_data()
    {
        QTest::addColumn<QString>("backend");
        QTest::addColumn<int>("kat");
        QTest::addColumn<QString>("term");
        QTest::addColumn<bool>("oder");
        QTest::addColumn<QString>("kinds");
        QTest::addColumn<bool>("nurVerband");
        QTest::addColumn<QString>("verband");
        QTest::addColumn<QStringList>("listed"); // "FIK|FKurzname", any order
        using namespace fixture;
        // A branch office is listed under the IK of its head, with " (GST)" after its short name.
        // The three here belong to a §301 head, to a head in §302, and to an IK without an
        // institution of its own.
        const QString gstAok = AOK + "|AOK Geschäftsstelle Köln-Mitte (GST)";
        const QString gstFremd = FREMD302 + "|Fremdstelle Nord (GST)";
        const QString gstWaise = "199999999|Waisenstelle Nord (GST)";
        struct Case {
            const char *name;
            Kategorie k;
            QString term;
            bool oder;
            QString kinds;
            bool nv;
            QString verband;
            QStringList listed;
        };
        // Without "Oder" the term is one phrase: "Köln Bonn" finds just the row with that town.
        // With "Oder" its words are looked for separately, and the double blank between them must
        // not produce an empty word that matches everything. The kind filter judges by the
        // institution type as well: "11110" drops the types "05" and "07" along with the branch
        // offices, while "99" stays. "%" and "_" keep their meaning as SQL wildcards.
        const QList<Case> cases = {
            {"Köln Bonn keine", Kategorie::K301, "Köln Bonn", false, "11111", false, "", {BKK_DTA + "|BKK Nord"}},
            {"Köln Bonn Oder",
             Kategorie::K301,
             "Köln  Bonn",
             true,
             "11111",
             false,
             "",
             {AOK + "|AOK Rheinland", SONST + "|AOK Sonderstelle", IKK + "|IKK classic", BKK_DTA + "|BKK Nord",
              gstAok}},
            {"umlaut upper case",
             Kategorie::K301,
             "KÖLN",
             false,
             "11111",
             false,
             "",
             {AOK + "|AOK Rheinland", SONST + "|AOK Sonderstelle", BKK_DTA + "|BKK Nord", gstAok}},
            {"umlaut lower case",
             Kategorie::K301,
             "kÖln",
             false,
             "11111",
             false,
             "",
             {AOK + "|AOK Rheinland", SONST + "|AOK Sonderstelle", BKK_DTA + "|BKK Nord", gstAok}},
            {"all kinds",
             Kategorie::K301,
             "AOK",
             false,
             "11111",
             false,
             "",
             {AOK + "|AOK Rheinland", GST07 + "|AOK Geschäftsstelle Süd", SONST + "|AOK Sonderstelle",
              NEUN + "|AOK Neunundneunzig", gstAok}},
            {"without branch offices",
             Kategorie::K301,
             "AOK",
             false,
             "11110",
             false,
             "",
             {AOK + "|AOK Rheinland", NEUN + "|AOK Neunundneunzig"}},
            {"main cost bearers only",
             Kategorie::K301,
             "AOK",
             false,
             "01000",
             false,
             "",
             {AOK + "|AOK Rheinland", NEUN + "|AOK Neunundneunzig"}},
            {"insurance cards only", Kategorie::K301, "Nord", false, "10000", false, "", {BKK_DTA + "|BKK Nord"}},
            {"found twice, listed once", Kategorie::K301, "Dedup", false, "11111", false, "", {DEDUP + "|Dedup Kasse"}},
            {"two rows of one IK",
             Kategorie::K301,
             "Doppel",
             false,
             "11111",
             false,
             "",
             {DOPPEL + "|Doppel Eins", DOPPEL + "|Doppel Zwei"}},
            {"link 13 partner", Kategorie::K301, "BKK Nord", false, "11111", false, "", {BKK_DTA + "|BKK Nord"}},
            {"branch offices of any section §300",
             Kategorie::K300,
             "Nord",
             false,
             "11111",
             false,
             "",
             {gstFremd, gstWaise}},
            {"branch offices of any section §301",
             Kategorie::K301,
             "Fremdstelle",
             false,
             "11111",
             false,
             "",
             {gstFremd}},
            {"nur Verband without a choice", Kategorie::K300, "Nord", false, "11111", true, "", {gstFremd}},
            {"nur Verband BKK",
             Kategorie::K301,
             "Nord",
             false,
             "11111",
             true,
             "BKK",
             {BKK_DTA + "|BKK Nord", gstFremd}},
            {"nur Verband AOK", Kategorie::K301, "Nord", false, "11111", true, "AOK", {}},
            {"double quote",
             Kategorie::K301,
             "\"Gänsefüßchen\"",
             false,
             "11111",
             false,
             "",
             {QUOTE + "|Kasse \"Gänsefüßchen\" & 'Apostroph'"}},
            {"single quote",
             Kategorie::K301,
             "& 'apostroph'",
             false,
             "11111",
             false,
             "",
             {QUOTE + "|Kasse \"Gänsefüßchen\" & 'Apostroph'"}},
            {"percent wildcard", Kategorie::K301, "AOK%Rhein", false, "11111", false, "", {AOK + "|AOK Rheinland"}},
            {"underscore wildcard", Kategorie::K301, "B_K Nord", false, "11111", false, "", {BKK_DTA + "|BKK Nord"}},
            {"nothing found", Kategorie::K301, "Gibtesnicht", false, "11111", false, "", {}},
            // A backslash is an ordinary character on both engines, also at the end of the term.
            {"backslash", Kategorie::K301, "d\\Kasse", false, "11111", false, "", {PFAD + "|Pfad\\Kasse\\"}},
            {"backslash at the end", Kategorie::K301, "Kasse\\", false, "11111", false, "", {PFAD + "|Pfad\\Kasse\\"}},
            {"backslash before a wildcard",
             Kategorie::K301,
             "d\\%e",
             false,
             "11111",
             false,
             "",
             {PFAD + "|Pfad\\Kasse\\"}},
            // Control characters do not count: a NUL must not cut the term down to a pattern of everything.
            {"NUL before the term", Kategorie::K301, QString(QChar(0)) + "Gibtesnicht", false, "11111", false, "", {}},
            {"control characters removed",
             Kategorie::K301,
             "B\x01KK N\x7Ford",
             false,
             "11111",
             false,
             "",
             {BKK_DTA + "|BKK Nord"}},
            {"hospitals: kind 00 never", Kategorie::KH, "Köln", false, "11111", false, "", {"260500001|Klinikum Köln"}},
            {"hospitals: name of kind 00",
             Kategorie::KH,
             "Klinikum",
             false,
             "11111",
             false,
             "",
             {"260500001|Klinikum Köln"}},
            {"hospitals Oder", Kategorie::KH, "50931 Nullkind", true, "11111", false, "", {"260500001|Klinikum Köln"}},
            {"KBV", Kategorie::KBV, "hamburg 50667", true, "11111", false, "", {"38101|AOK Rheinland/Hamburg"}},
            {"physicians ignore Oder", Kategorie::Arzt, "Müller Hans", true, "11111", false, "", {}},
            {"physicians", Kategorie::Arzt, "MÜLLER", false, "11111", false, "", {"A0001|Müller, Hans"}},
        };
        // The lists in the table are the same for both engines. They differ in how they compare
        // upper and lower case, umlauts and backslashes by themselves, so the cases with "KÖLN",
        // "kÖln" and "Pfad\Kasse\" hold them to one behaviour.
        for (const char *b : {"sqlite", "postgres"})
            for (const Case &c : cases)
                QTest::newRow(qPrintable(QStringLiteral("%1: %2").arg(QLatin1String(b), QString::fromUtf8(c.name))))
                    << QString::fromLatin1(b) << int(c.k) << c.term << c.oder << c.kinds << c.nv << c.verband
                    << c.listed;
    }
    void search()
    {
        QFETCH(QString, backend);
        QFETCH(int, kat);
        QFETCH(QString, term);
        QFETCH(bool, oder);
        QFETCH(QString, kinds);
        QFETCH(bool, nurVerband);
        QFETCH(QString, verband);
        QFETCH(QStringList, listed);
        AdressenPage *p = page(backend);
        if (!p)
            return;
        ScriptedAnswerer answers;
        // With "nur Verband" and no Verband chosen, the orphaned branch office drops out of the
        // search for "Nord" in §300, where it is found without the option; the one with a §302
        // head stays. With BKK chosen that office stays too, and with AOK nothing is left.
        search(p, Kategorie(kat), term, oder, kinds, nurVerband, verband);
        QVERIFY2(answers.messages.isEmpty(), qPrintable(answers.texts().join("; ")));
        // Compared as sorted lists, duplicates included: "Dedup" is found by two passes and must
        // appear once, while "Doppel" has two rows of one IK and must appear twice.
        QCOMPARE(sorted(rows(p->tree_Adressen, {0, 1})), sorted(listed));
        // The label counts the listed rows, and a search that finds nothing shows "Datensätze: 0"
        // rather than hiding it.
        QCOMPARE(p->lbl_AdressenDatensaetze->text(), "Datensätze: " + QString::number(listed.size()));
        QVERIFY(!p->lbl_AdressenDatensaetze->isHidden());
        // The mark for an active search is appended to the heading of the category. The count of 1
        // in the next check fails if a further search appends it to a heading that already has it.
        QVERIFY(p->lbl_AdressrechercheUeberschrift->text().endsWith(" (*Suchfilter aktiv)"));
        QCOMPARE(p->lbl_AdressrechercheUeberschrift->text().count("Suchfilter"), 1);
        // The input panel is locked while a search runs, so every way out of the search, also one
        // without results, has to unlock it.
        QVERIFY(p->txt_Suchenach->isEnabled() && p->pnl_AdressenSucheIn->isEnabled());
        QCOMPARE(QApplication::overrideCursor(), nullptr);
        setKinds(p, "11111");
    }

    void searchCompletesFromItsSection_data()
    {
        testdb::addBackendColumn();
        testdb::addBackendRows();
    }
    void searchCompletesFromItsSection()
    {
        QFETCH(QString, backend);
        AdressenPage *p = page(backend);
        if (!p)
            return;
        // Found by its name (pass 4) in §301; the IK also has §302 rows, which come first in the tables.
        // Its only link of kind "13" belongs to §302: without one of §301 that one gives the shown key.
        search(p, Kategorie::K301, "Sektionstest");
        // The shown key 555555555 comes from the link, while short name, postcode, town and street
        // come from the §301 row. Completing from the first row of the IK without regard to the
        // section would show the §302 data.
        QCOMPARE(rows(p->tree_Adressen, {0, 1, 2, 3, 4}),
                 QStringList{"555555555|Richtige Sektion|10115|Berlin|Richtigweg 1"});
        // Pass order: found by short name first, so the §301 row's own data, not the address pass's.
        search(p, Kategorie::K301, "Richtige");
        QCOMPARE(rows(p->tree_Adressen, {0, 1, 2}), QStringList{"555555555|Richtige Sektion|10115"});
        // A pass-2 hit shows the address that found it: the post-office box for kind "2".
        search(p, Kategorie::K301, "50670");
        // The hit by the postcode of the post-office box shows that box in the address column and
        // not the street, so the user sees why the row was found.
        QVERIFY(rows(p->tree_Adressen, {0, 4}).contains(fixture::SONST + "|Postfach po 7"));
    }

    void noSecondListWhileOneRuns_data()
    {
        testdb::addBackendColumn();
        testdb::addBackendRows();
    }
    void noSecondListWhileOneRuns()
    {
        QFETCH(QString, backend);
        // A fresh environment, since 600 extra KBV rows would upset the other tests. It is dropped
        // again at the end.
        AdressenPage *p = page(backend, true);
        if (!p)
            return;
        ScriptedAnswerer answers;
        {
            // One transaction for all rows; otherwise each insertion would be committed by itself.
            // The block ends it before the search begins.
            db::Transaction tx(conn::Main);
            for (int i = 0; i < 600; ++i)
                fixture::insert(
                    conn::Main, "v5_kbvstamm",
                    {{"vknr", QString::number(50000 + i)}, {"kassenname", QString("Massenkasse %1").arg(i)}});
            tx.commit();
        }
        choose(p, Kategorie::KBV);
        p->txt_Suchenach->setText("Massenkasse");
        // Read after the category change and before the search, so the difference at the end
        // counts this search and whatever the interruptions might have added.
        const int historyBefore = count("SELECT * FROM v5_suchhistory");
        // While the search keeps the window alive, the menu entry of a category, Enter, the radio of another
        // category, a history row and the button arrive.
        int tried = 0;
        // The handlers are called directly, not by clicks. While the search runs the controls are
        // locked and would swallow a click, and the point here is that each handler itself turns
        // back when the page is busy.
        const QList<std::function<void()>> interruptions = {
            [p] { p->KostentrgerKBV1Click(); }, [p] { p->txt_SuchenachKeyPress(); },
            [p] { p->chk_AdressenKostentraeger301Click(); }, [p] { p->tree_AdressenSuchhistoryClick(); },
            [p] { p->btn_AdressenFindenClick(); }};
        // The timer of 0 ms fires when events are next processed, which is inside the search
        // started below. Capturing locals by reference is fine, because that call returns before
        // they go out of scope. QVERIFY in the lambda leaves just the lambda.
        QTimer::singleShot(0, p, [&] {
            for (const auto &interrupt : interruptions) {
                QVERIFY(p->beschaeftigt());
                interrupt();
                ++tried;
            }
        });
        p->btn_AdressenFindenClick();
        // Shows that the interruptions did arrive, and all of them. If the search processed no
        // events, the count would be 0 and the checks below would say nothing.
        QCOMPARE(tried, interruptions.size());
        // The 600 inserted rows match; the fixture's own KBV entry does not. Had one of the
        // interruptions loaded a category, the number or the heading would differ.
        QCOMPARE(p->tree_Adressen->rootNodeCount(), 600);
        QCOMPARE(p->lbl_AdressenDatensaetze->text(), QStringLiteral("Datensätze: 600"));
        QCOMPARE(p->lbl_AdressrechercheUeberschrift->text(),
                 QStringLiteral("Adressrecherche Kassenärztliche Bundesvereinigung (*Suchfilter aktiv)"));
        // One entry for the one search. The button handler among the interruptions would have
        // added a second.
        QCOMPARE(count("SELECT * FROM v5_suchhistory"), historyBefore + 1);
        QVERIFY(!p->beschaeftigt());
        QVERIFY(p->pnl_AdressenSucheIn->isEnabled() && p->Panel2->isEnabled());
        // Once it has ended, the menu entry lists the whole category.
        p->KostentrgerKBV1Click();
        // The 600 rows and the entry of the fixture: the same menu handler that was refused before
        // does its work now that the page is free.
        QCOMPARE(p->tree_Adressen->rootNodeCount(), 601);
        QVERIFY2(answers.messages.isEmpty(), qPrintable(answers.texts().join("; ")));
        m_env.reset();
    }

    // ---- history -----------------------------------------------------------------------------------------------

    void historyRows_data()
    {
        testdb::addBackendColumn();
        testdb::addBackendRows();
    }
    void historyRows()
    {
        QFETCH(QString, backend);
        AdressenPage *p = page(backend);
        if (!p)
            return;
        ScriptedAnswerer answers;
        db::exec(conn::Main, "DELETE FROM v5_suchhistory");
        fixture::insert(conn::Main, "v5_suchhistory",
                        {{"bereich", "ICDa"}, {"begriff", "Grippe"}, {"v2011", "ja"}, {"v2012", "nein"}});
        // Two more rows than the list shows, written in ascending order, so "alt 21" is the newest
        // of them. The search that follows takes the first place, which leaves 19 places for "alt
        // 21" down to "alt 3".
        for (int i = 0; i < 22; ++i)
            fixture::insert(conn::Main, "v5_suchhistory",
                            {{"bereich", "§302"},
                             {"begriff", QString("alt %1").arg(i)},
                             {"vkg", "keine"},
                             {"v2011", ""},
                             {"v2012", ""}});
        // The blanks around the term, the mask and the Verband are chosen so that no option has
        // its usual value; each of them has to travel into the stored row and back.
        search(p, Kategorie::K301, "  Nord ", true, "10101", true, "BKK");
        Query q(conn::Main);
        q.open("SELECT * FROM v5_suchhistory ORDER BY id DESC");
        QStringList got;
        for (const char *c :
             {"bereich", "begriff", "vkg", "vik", "hkt", "log", "phy", "ges", "nv", "verband", "v2011", "v2012"})
            got << q.field(QString::fromLatin1(c));
        // The term is stored as typed, blanks included. The mask "10101" becomes ja, nein, ja,
        // nein, ja in the order vik, hkt, log, phy, ges. v2011 and v2012 stay empty strings for an
        // address search.
        QCOMPARE(got, (QStringList{"§301", "  Nord ", "Oder", "ja", "nein", "ja", "nein", "ja", "ja", "BKK", "", ""}));
        // The list: the 20 newest address rows, newest first.
        QCOMPARE(p->tree_AdressenSuchhistory->rootNodeCount(), 20);
        QCOMPARE(p->tree_AdressenSuchhistory->cellText(p->tree_AdressenSuchhistory->rootChild(0), 1),
                 QStringLiteral("  Nord "));
        QCOMPARE(p->tree_AdressenSuchhistory->cellText(p->tree_AdressenSuchhistory->rootChild(1), 1),
                 QStringLiteral("alt 21"));
        QCOMPARE(p->tree_AdressenSuchhistory->cellText(p->tree_AdressenSuchhistory->rootChild(19), 1),
                 QStringLiteral("alt 3"));

        // Re-run: another category and other options first; the row brings its own back and adds no row.
        search(p, Kategorie::KH, "Köln", false, "11111", false, "");
        QCOMPARE(p->tree_AdressenSuchhistory->cellText(p->tree_AdressenSuchhistory->rootChild(0), 1),
                 QStringLiteral("Köln"));
        const int rowsBefore = count("SELECT * FROM v5_suchhistory");
        // The search for "Köln" has moved the row under test from place 0 to place 1.
        p->tree_AdressenSuchhistory->setFocusedNode(p->tree_AdressenSuchhistory->rootChild(1));
        p->tree_AdressenSuchhistoryClick();
        // A re-run writes no entry, otherwise each click in the history would push an older row
        // out of the 20.
        QCOMPARE(count("SELECT * FROM v5_suchhistory"), rowsBefore);
        QCOMPARE(p->kategorie(), Kategorie::K301);
        QCOMPARE(p->txt_Suchenach->text(), QStringLiteral("  Nord "));
        QCOMPARE(p->box_AdressSucheVerknuepfung->currentText(), QStringLiteral("Oder"));
        QVERIFY(p->chk_SucheVersichertenkarten->isChecked() && !p->chk_SucheHauptkostentraeger->isChecked());
        QVERIFY(p->chk_SucheNurVerband->isChecked());
        QCOMPARE(p->box_SucheNurVerband->currentText(), QStringLiteral("BKK"));
        // The restored options decide this result: with cards and branch offices ticked and BKK as
        // the Verband, "Nord" gives one institution and one branch office. The options of the
        // hospital search before would give another list.
        QCOMPARE(sorted(rows(p->tree_Adressen, {0, 1})),
                 sorted({fixture::BKK_DTA + "|BKK Nord", fixture::FREMD302 + "|Fremdstelle Nord (GST)"}));
        QCOMPARE(p->pc_Adressen->currentIndex(), 6);
        // The flag marks a re-run in progress. Were it left set, the category radios would not
        // load any more, which the switch to §105 below confirms.
        QVERIFY(!m_env->main.Suchhistory);
        QVERIFY(p->tree_Adressen->isEnabled() && p->tree_AdressenSuchhistory->isEnabled());
        // The category radios work again after the re-run.
        choose(p, Kategorie::K105);
        QCOMPARE(rows(p->tree_Adressen, {0}), QStringList{fixture::PFLEGE});

        // A row stored without a Verband re-runs without one, whatever the box shows now.
        fixture::insert(conn::Main, "v5_suchhistory",
                        {{"bereich", "§301"},
                         {"begriff", "Nord"},
                         {"vkg", "keine"},
                         {"vik", "ja"},
                         {"hkt", "ja"},
                         {"log", "ja"},
                         {"phy", "ja"},
                         {"ges", "ja"},
                         {"nv", "ja"},
                         {"verband", ""},
                         {"v2011", ""},
                         {"v2012", ""}});
        // The row was written straight to the table, so the list has to be read again before it
        // can be clicked.
        p->SuchhistoryLaden(true);
        // Puts a Verband into the box, so that index -1 afterwards is the work of the re-run and
        // not what the box showed anyway.
        p->box_SucheNurVerband->setCurrentIndex(p->box_SucheNurVerband->findText("AOK"));
        p->tree_AdressenSuchhistory->setFocusedNode(p->tree_AdressenSuchhistory->rootChild(0));
        // visualRect() gives the cell in coordinates of the viewport, which is why the click goes
        // to the viewport and not to the tree itself. This part uses a real click where the one
        // above called the handler.
        const QRect first = p->tree_AdressenSuchhistory->visualRect(
            p->tree_AdressenSuchhistory->treeModel()->indexOf(p->tree_AdressenSuchhistory->rootChild(0), 1));
        QTest::mouseClick(p->tree_AdressenSuchhistory->viewport(), Qt::LeftButton, {}, first.center());
        // The effect of the click may come with later events, so both the cleared box and the
        // result are waited for.
        QTRY_COMPARE_WITH_TIMEOUT(p->box_SucheNurVerband->currentIndex(), -1, waitfor::DeadlineMs);
        QTRY_COMPARE_WITH_TIMEOUT(
            sorted(rows(p->tree_Adressen, {0, 1})),
            sorted({fixture::BKK_DTA + "|BKK Nord", fixture::FREMD302 + "|Fremdstelle Nord (GST)"}),
            waitfor::DeadlineMs);

        // "[x]" deletes the address rows and leaves the catalogue rows.
        QTest::mouseClick(p->Label178, Qt::LeftButton);
        QCOMPARE(p->tree_AdressenSuchhistory->rootNodeCount(), 0);
        // The one row left is the catalogue search inserted at the start, as the next check
        // confirms; the address rows are deleted from the table and not just from the view.
        QCOMPARE(count("SELECT * FROM v5_suchhistory"), 1);
        QCOMPARE(count("SELECT * FROM v5_suchhistory WHERE bereich = 'ICDa'"), 1);
        QVERIFY2(answers.messages.isEmpty(), qPrintable(answers.texts().join("; ")));
        // Puts the options back to what other tests on this environment start from.
        setKinds(p, "11111");
        p->chk_SucheNurVerband->setChecked(false);
    }

    void historyRerunTakesItsLayout_data()
    {
        QTest::addColumn<QString>("backend");
        QTest::addColumn<int>("kat");
        QTest::addColumn<int>("before"); // the category shown when the row is clicked
        QTest::addColumn<QString>("term");
        QTest::addColumn<QString>("firstCaption");
        // Each case pairs a stored category with a different one on display at the time of the
        // click, so that captions, tabs and kind boxes all have something to change.
        for (const char *b : {"sqlite", "postgres"}) {
            const QString be = QString::fromLatin1(b);
            QTest::newRow(qPrintable(be + ": KBV after §301"))
                << be << int(Kategorie::KBV) << int(Kategorie::K301) << "Hamburg"
                << "VKNR";
            QTest::newRow(qPrintable(be + ": hospitals after §301"))
                << be << int(Kategorie::KH) << int(Kategorie::K301) << "Köln"
                << "IK";
            QTest::newRow(qPrintable(be + ": physicians after KBV"))
                << be << int(Kategorie::Arzt) << int(Kategorie::KBV) << "Müller"
                << "Eind. Nr.";
            QTest::newRow(qPrintable(be + ": §301 after physicians"))
                << be << int(Kategorie::K301) << int(Kategorie::Arzt) << "Nord"
                << "IK";
        }
    }
    void historyRerunTakesItsLayout()
    {
        QFETCH(QString, backend);
        QFETCH(int, kat);
        QFETCH(int, before);
        QFETCH(QString, term);
        QFETCH(QString, firstCaption);
        AdressenPage *p = page(backend);
        if (!p)
            return;
        ScriptedAnswerer answers;
        // Gathers what a category changes on the page into one list: the heading, the three
        // varying captions, the visibility of each tab, the open tab and whether the kind boxes
        // are shown. Two layouts can then be compared in one step.
        const auto layout = [p] {
            QStringList out{p->lbl_AdressrechercheUeberschrift->text()};
            const QStringList h = p->tree_Adressen->treeModel()->headers();
            out << h[0] << h[1] << h[5];
            for (int i = 0; i < p->pc_Adressen->count(); ++i)
                out << QString::number(p->pc_Adressen->isTabVisible(i));
            out << QString::number(p->pc_Adressen->currentIndex())
                << QString::number(!p->chk_SucheVersichertenkarten->isHidden());
            return out;
        };
        // What the category's radio shows, and the search it leaves in the history.
        search(p, Kategorie(kat), term);
        // The reference is what the page itself shows after a search by the radio, so this test
        // needs no second table of headings and tabs. The literal caption below guards against
        // both sides being wrong in the same way.
        QStringList want = layout();
        search(p, Kategorie(before), "Köln");
        // If the two categories looked alike, the comparison after the re-run would pass even if
        // the re-run changed nothing.
        QVERIFY(layout() != want);
        // The newest search is at place 0, so the one to repeat must stand at place 1. Checking
        // the term first separates a fault in the history from one in the layout.
        QCOMPARE(p->tree_AdressenSuchhistory->cellText(p->tree_AdressenSuchhistory->rootChild(1), 1), term);
        p->tree_AdressenSuchhistory->setFocusedNode(p->tree_AdressenSuchhistory->rootChild(1));
        p->tree_AdressenSuchhistoryClick();
        QCOMPARE(p->kategorie(), Kategorie(kat));
        QCOMPARE(layout(), want);
        // For the physicians this is the radio's caption "Eind. Nr.", not the "Arzt-Nr." that the
        // menu entry shows.
        QCOMPARE(p->tree_Adressen->treeModel()->headers().value(0), firstCaption);
        QVERIFY(p->lbl_AdressrechercheUeberschrift->text().endsWith(" (*Suchfilter aktiv)"));
        QVERIFY2(answers.messages.isEmpty(), qPrintable(answers.texts().join("; ")));
    }

    // A re-run from the history leaves the focus in the list but no row focused, so the details stay empty
    // as after any search.
    void rerunFocusesNoRow_data()
    {
        testdb::addBackendColumn();
        testdb::addBackendRows();
    }
    void rerunFocusesNoRow()
    {
        QFETCH(QString, backend);
        AdressenPage *p = page(backend, true);
        if (!p)
            return;
        ScriptedAnswerer answers;
        // A widget has the keyboard focus only in an active window, so without this wait the check
        // with hasFocus() would depend on the desktop.
        p->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(p));
        search(p, Kategorie::K301, "Nord");
        QVERIFY(p->tree_Adressen->rootNodeCount() > 0);
        p->tree_AdressenSuchhistory->setFocusedNode(p->tree_AdressenSuchhistory->rootChild(0));
        p->tree_AdressenSuchhistoryClick();
        QVERIFY(p->tree_Adressen->rootNodeCount() > 0);
        QVERIFY(p->tree_Adressen->hasFocus());
        // The focus of the list and its focused row are separate things. Taking the focus can make
        // a view pick a current row by itself, and that would load details nobody asked for.
        QCOMPARE(p->tree_Adressen->focusedNode(), nullptr);
        QCOMPARE(p->txt_AdressenBezeichnung->text(), QString());
        QVERIFY2(answers.messages.isEmpty(), qPrintable(answers.texts().join("; ")));
    }

    void failingRerunLeavesRadiosAlive_data()
    {
        testdb::addBackendColumn();
        testdb::addBackendRows();
    }
    void failingRerunLeavesRadiosAlive()
    {
        QFETCH(QString, backend);
        // Needs its own environment because tables are dropped on the way and not restored.
        AdressenPage *p = page(backend, true);
        if (!p)
            return;
        ScriptedAnswerer answers;
        search(p, Kategorie::K301, "Nord");
        // The search reads this table while the plain load of a category does without it. The
        // re-run therefore fails after it has locked the page and set its flag, which is the state
        // to be cleaned up.
        db::exec(conn::Main, "DROP TABLE v5_institutionsname");
        p->tree_AdressenSuchhistory->setFocusedNode(p->tree_AdressenSuchhistory->rootChild(0));
        p->tree_AdressenSuchhistoryClick();
        // A single message for a single failure, even though the re-run passes through a category
        // change and a search.
        QCOMPARE(answers.messages.size(), 1);
        QCOMPARE(answers.messages[0].kind, dlg::Kind::Error);
        // From here on each check is for one thing the re-run switches at its start and has to
        // undo when it fails: the flag, the two lists, the input panels, the update bracket and
        // the wait cursor.
        QVERIFY(!m_env->main.Suchhistory);
        QVERIFY(p->tree_Adressen->isEnabled() && p->tree_AdressenSuchhistory->isEnabled());
        QVERIFY(p->pnl_AdressenSucheIn->isEnabled() && p->Panel2->isEnabled());
        QVERIFY(!p->tree_Adressen->treeModel()->updating());
        QCOMPARE(QApplication::overrideCursor(), nullptr);
        choose(p, Kategorie::K105);
        QCOMPARE(rows(p->tree_Adressen, {0}), QStringList{fixture::PFLEGE});
        // A failing search started by the button ends the same way.
        search(p, Kategorie::K301, "Nord");
        // The second message in total. Choosing the category went through, and the search failed
        // on the missing table.
        QCOMPARE(answers.messages.size(), 2);
        QVERIFY(p->txt_Suchenach->isEnabled());
        QCOMPARE(QApplication::overrideCursor(), nullptr);
        // A failing category load leaves no hour-glass and no open update bracket behind.
        db::exec(conn::Main, "DROP TABLE v5_kbvstamm");
        choose(p, Kategorie::KBV);
        // This time the load of the category itself fails, which is a different path from the
        // search and has its own clean-up.
        QCOMPARE(answers.messages.size(), 3);
        QCOMPARE(answers.messages[2].kind, dlg::Kind::Error);
        QCOMPARE(QApplication::overrideCursor(), nullptr);
        QVERIFY(!p->tree_Adressen->treeModel()->updating());
        QVERIFY(p->pnl_AdressenSucheIn->isEnabled() && p->Panel2->isEnabled());
        // The page must be able to leave the category that failed and load another one.
        choose(p, Kategorie::K105);
        QCOMPARE(rows(p->tree_Adressen, {0}), QStringList{fixture::PFLEGE});
        m_env.reset();
    }

    // ---- details -----------------------------------------------------------------------------------------------

    void costBearerDetails_data()
    {
        testdb::addBackendColumn();
        testdb::addBackendRows();
    }
    void costBearerDetails()
    {
        QFETCH(QString, backend);
        AdressenPage *p = page(backend);
        if (!p)
            return;
        ScriptedAnswerer answers;
        // The search for "Rheinland" is the way to the row; rowOf picks it by IK and short name in
        // case other rows were found too.
        search(p, Kategorie::K301, "Rheinland");
        VNode *aok = rowOf(p, fixture::AOK, "AOK Rheinland");
        QVERIFY(aok);
        // Focusing the row loads the details; no further call is needed. The checks below read the
        // fields that this one step fills.
        p->tree_Adressen->setFocusedNode(aok);
        QVERIFY2(answers.messages.isEmpty(), qPrintable(answers.texts().join("; ")));
        // The parts of the name are put one after the other, each followed by a blank, so the text
        // ends in one. The blank is part of the expectation.
        QCOMPARE(p->txt_AdressenBezeichnung->text(),
                 QStringLiteral("AOK Rheinland/Hamburg Die Gesundheitskasse Regionaldirektion "));
        // A name longer than its field shows its start.
        QCOMPARE(p->txt_AdressenBezeichnung->cursorPosition(), 0);
        QCOMPARE(p->lbl_AdressenArt->text(), QStringLiteral("Hauptkostenträger, logische Datenannahmestelle"));
        QCOMPARE(p->txt_AdressenVKartenIK->text(), fixture::AOK);
        QCOMPARE(p->txt_AdressenVKNR->text(), QStringLiteral("38101"));
        QCOMPARE(p->txt_AdressenGueltigab->text(), QStringLiteral("01.01.2010"));
        QCOMPARE(p->txt_AdressenHausadresseStrasse->text(), QStringLiteral("Kasernenstraße 1"));
        QCOMPARE(p->txt_AdressenHausadresseOrt->text(), QStringLiteral("50667 Köln"));
        // The table holds a bare number here, and the field adds the word, as postfachText does
        // for "4711".
        QCOMPARE(p->txt_AdressenPostfachPostfach->text(), QStringLiteral("Postfach 101010"));
        QCOMPARE(p->txt_AdressenPostfachOrt->text(), QStringLiteral("50668 Köln"));
        QCOMPARE(p->txt_AdressenGrosskundenOrt->text(), QStringLiteral("50999 Köln"));
        QCOMPARE(p->lbl_AdressenWebAdresse->text(), QStringLiteral("www.aok.example"));
        QCOMPARE(p->lbl_BTSAllgemein->text(), QStringLiteral("15,5"));
        QCOMPARE(p->lbl_BTSErmaessigt->text(), QStringLiteral("14,9"));
        // The last bar has nothing behind it because the contacts have no e-mail address. The
        // order of the two rows is part of the expectation.
        QCOMPARE(rows(p->tree_AdressenAnsprechpartner, {0, 1, 2, 3, 4}),
                 (QStringList{"Frau Schmitz|Krankenhausabrechnung|0221 100|0221 101|",
                              "Herr Weber|Zentrale|0221 200|0221 201|"}));
        QCOMPARE(rows(p->tree_AdressenBankverbindung, {0, 1, 2, 3}),
                 QStringList{"Sparkasse KölnBonn|37050198|1234567|AOK Rheinland"});
        // The code of the days is shown as its text, whereas the two times stay as the package
        // writes them, "0800" and "1700".
        QCOMPARE(rows(p->tree_AdressenUebermittlungdurchDatenfernuebertragung, {0, 1, 2, 3, 4, 5}),
                 QStringList{"EMail|dta@aok.example|AOK01|nur Wergtags|0800|1700"});
        QCOMPARE(rows(p->tree_AdressenUebermittlungsmedien, {0, 1, 2}), QStringList{"DFÜ|X.400|I8"});
        // Links for the site (05, 38, "12", 260000001): one of two rows differing only in the medium, texts
        // of kinds and data, an unknown partner, and no link of another state, provider or section.
        QCOMPARE(rows(p->tree_Verweise, {0, 1, 2, 3}),
                 (QStringList{fixture::IKK + "|IKK classic|Physische Datenannahmestelle|Digitalisierte Daten per DFÜ",
                              fixture::IKK + "|IKK classic|Logische Datenannahmestelle|",
                              "199999999|||Nur maschinenlesbarer Beleg",
                              fixture::NEUN + "|AOK Neunundneunzig|Hauptkostenträger|Digitalisierte Daten nach §301",
                              fixture::BKK_DTA + "||Regional-/Bezirksdirektion|Rechnung (Papier)"}));

        // Another site: the link reserved to 260000001 and restricted to state "05" disappears.
        m_env->main.LokalIK = QStringLiteral("260000002");
        // Focusing the row that already has the focus would change nothing and load nothing.
        // Taking the focus away first forces the details to be read again, now for the other site.
        p->tree_Adressen->setFocusedNode(nullptr);
        p->tree_Adressen->setFocusedNode(aok);
        // One link fewer than the five above. The page looks at the site when it loads the
        // details, so a change in the main fields takes effect with the next row focused.
        QCOMPARE(p->tree_Verweise->rootNodeCount(), 4);
        // The fields belong to the shared environment, and other tests expect the links of the
        // original site.
        m_env->main.LokalIK = QStringLiteral("260000001");

        // Null contribution rates right after a cost bearer with rates leave the labels empty.
        search(p, Kategorie::K301, "Dedup");
        p->tree_Adressen->setFocusedNode(p->tree_Adressen->rootChild(0));
        // The rates of the cost bearer shown before, "15,5" and "14,9", must not stay on display
        // for one that has none.
        QCOMPARE(p->lbl_BTSAllgemein->text(), QString());
        QCOMPARE(p->lbl_AdressenArt->text(), QStringLiteral("Hauptkostenträger"));
    }

    void kindTextsOnPage_data()
    {
        QTest::addColumn<QString>("backend");
        QTest::addColumn<QString>("term");
        QTest::addColumn<QString>("ik");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("postfach");
        for (const char *b : {"sqlite", "postgres"}) {
            const QString be = QString::fromLatin1(b);
            // BKK is listed under the IK of its data partner, but the kind shown is that of its
            // own row, code 0.
            QTest::newRow(qPrintable(be + ": 0"))
                << be << "BKK Nord" << fixture::BKK_DTA << "z.Z. keine Funktion im Datenaustausch"
                << "";
            QTest::newRow(qPrintable(be + ": 6"))
                << be << "Rheinland" << fixture::AOK << "Hauptkostenträger, logische Datenannahmestelle"
                << "Postfach 101010";
            // The stored box already contains the word "Postfach" and is shown without a second
            // one; in the last case "po 7" stays as written for the same reason.
            QTest::newRow(qPrintable(be + ": 72"))
                << be << "IKK" << fixture::IKK << "physische Datenannahmestelle, Geschlossene Einrichtung"
                << "Postfach 5";
            QTest::newRow(qPrintable(be + ": 511"))
                << be << "Sonderstelle" << fixture::SONST
                << "IK der Versichertenkarte, Hauptkostenträger, logische "
                   "Datenannahmestelle, physische Datenannahmestelle, "
                   "Papierannahmestelle, Geschäftsstelle, Geschlossene Einrichtung, "
                   "Bezirks-/Regionaldirektion, Sonstige Einrichtung"
                << "po 7";
        }
    }
    void kindTextsOnPage()
    {
        QFETCH(QString, backend);
        QFETCH(QString, term);
        QFETCH(QString, ik);
        QFETCH(QString, text);
        QFETCH(QString, postfach);
        AdressenPage *p = page(backend);
        if (!p)
            return;
        ScriptedAnswerer answers;
        search(p, Kategorie::K301, term);
        // No short name is given, so the first row with the IK is taken. The check for null keeps
        // a failed search from being reported as a wrong text.
        VNode *n = rowOf(p, ik);
        QVERIFY(n);
        p->tree_Adressen->setFocusedNode(n);
        QCOMPARE(p->lbl_AdressenArt->text(), text);
        QCOMPARE(p->txt_AdressenPostfachPostfach->text(), postfach);
        QVERIFY(answers.messages.isEmpty());
        setKinds(p, "11111");
    }

    void oddCodesDoNotStopTheDetails_data()
    {
        testdb::addBackendColumn();
        testdb::addBackendRows();
    }
    void oddCodesDoNotStopTheDetails()
    {
        QFETCH(QString, backend);
        AdressenPage *p = page(backend);
        if (!p)
            return;
        ScriptedAnswerer answers;
        search(p, Kategorie::K301, "Ohne Art");
        p->tree_Adressen->setFocusedNode(p->tree_Adressen->rootChild(0));
        QVERIFY2(answers.messages.isEmpty(), qPrintable(answers.texts().join("; ")));
        // erw_institutionsart NULL counts as no function.
        QCOMPARE(p->lbl_AdressenArt->text(), QStringLiteral("z.Z. keine Funktion im Datenaustausch"));
        // Codes without a text leave their cells empty, but the row stays and still shows its
        // channel. An unknown code must not make the whole list of details fail.
        QCOMPARE(rows(p->tree_AdressenUebermittlungdurchDatenfernuebertragung, {0, 1, 3}), QStringList{"|kanal|"});
        QCOMPARE(rows(p->tree_AdressenUebermittlungsmedien, {0, 1}), QStringList{"|p"});
        // The link is listed with its partner and kind even though other codes of the institution
        // are unknown.
        QCOMPARE(rows(p->tree_Verweise, {0, 2}), QStringList{fixture::IKK + "|Physische Datenannahmestelle"});
        QVERIFY(p->tree_Adressen->isEnabled());
    }

    void branchOfficeDetails_data()
    {
        testdb::addBackendColumn();
        testdb::addBackendRows();
    }
    void branchOfficeDetails()
    {
        QFETCH(QString, backend);
        AdressenPage *p = page(backend);
        if (!p)
            return;
        ScriptedAnswerer answers;
        search(p, Kategorie::K301, "Köln-Mitte");
        // The page keeps an entry for the one listed row beside the tree. The details of a branch
        // office depend on it, as the end of this test shows.
        QCOMPARE(p->TrusvikIKs.size(), 1);
        VNode *n = p->tree_Adressen->rootChild(0);
        QCOMPARE(p->zeilenArt(n), AdressenArt::Geschaeftsstelle);
        // The branch office's id is also the id of a v5_institutionen row: its kind, not the id, decides.
        QCOMPARE(count("SELECT * FROM v5_institutionen WHERE id = ?", {p->tree_Adressen->cellText(n, 7).toInt()}), 1);
        p->tree_Adressen->setFocusedNode(n);
        QVERIFY2(answers.messages.isEmpty(), qPrintable(answers.texts().join("; ")));
        // The list shows the IK of the head, 101000001, while the details show the branch office's
        // own.
        QCOMPARE(p->txt_AdressenVKartenIK->text(), QStringLiteral("101000050"));
        QCOMPARE(p->lbl_AdressenArt->text(), QStringLiteral("Geschäftsstelle"));
        QCOMPARE(p->txt_AdressenGueltigBis->text(), QStringLiteral("31.12.2030"));
        QCOMPARE(p->txt_AdressenHausadresseOrt->text(), QStringLiteral("50670 Köln"));
        QCOMPARE(p->txt_AdressenPostfachPostfach->text(), QStringLiteral("Postfach 4711"));
        QCOMPARE(p->txt_AdressenPostfachOrt->text(), QStringLiteral("50600 Köln"));
        // The trailing blank comes from joining the parts of the name, as with the cost bearers.
        QCOMPARE(p->txt_AdressenBezeichnung->text(), QStringLiteral("Geschäftsstelle AOK Geschäftsstelle Köln-Mitte "));
        QCOMPARE(rows(p->tree_AdressenBankverbindung, {0, 1, 2, 3}), QStringList{"GS-Bank|37050198|4711|"});
        QCOMPARE(rows(p->tree_AdressenAnsprechpartner, {0, 2, 3}), QStringList{"Zentrale|0221 1|0221 2"});
        // A branch office has no links of its own to show here; instead its head appears as the
        // one link, with a kind that says so.
        QCOMPARE(rows(p->tree_Verweise, {0, 1, 2, 3}),
                 QStringList{fixture::AOK + "|AOK Rheinland|Hauptkostenträger (von GS)|"});
        // A post-office box stored as a word stays as it is.
        search(p, Kategorie::K302, "Fremdstelle");
        p->tree_Adressen->setFocusedNode(p->tree_Adressen->rootChild(0));
        QCOMPARE(p->txt_AdressenPostfachPostfach->text(), QStringLiteral("Postfach 99"));
        // A row that the last search did not list shows only the emptied panel.
        p->TrusvikIKs.clear();
        // The focus has to leave the row and come back, or the page would not load the details
        // again after the list of IKs has been emptied.
        p->tree_Adressen->setFocusedNode(nullptr);
        p->tree_Adressen->setFocusedNode(p->tree_Adressen->rootChild(0));
        QCOMPARE(p->txt_AdressenVKartenIK->text(), QString());
        QVERIFY(answers.messages.isEmpty());
    }

    // The filter hides the rows it does not match without a new query; the next load shows every row again.
    void resultFilter()
    {
        // This test has no data table and names its engine itself. A fresh environment gives an
        // empty filter box and all rows visible.
        AdressenPage *p = page(QStringLiteral("sqlite"), true);
        QVERIFY(p);
        choose(p, Kategorie::K301);
        const int all = p->tree_Adressen->rootNodeCount();
        QVERIFY(all > 3);
        // The filter hides rows and leaves them in the tree, so rootNodeCount() stays the same and
        // each row has to be asked whether it is hidden.
        auto visible = [p] {
            QStringList out;
            for (int r = 0; r < p->tree_Adressen->rootNodeCount(); ++r)
                if (!p->tree_Adressen->isNodeHidden(p->tree_Adressen->rootChild(r)))
                    out << p->tree_Adressen->cellText(p->tree_Adressen->rootChild(r), 1);
            return out;
        };
        // Typed key by key as a user would, so the filter runs after every letter and not once for
        // the whole word.
        QTest::keyClicks(p->bedSuchfilter, QStringLiteral("AOK"));
        const QStringList aok = visible();
        QVERIFY(!aok.isEmpty() && aok.size() < all);
        QCOMPARE(p->lbl_AdressenDatensaetze->text(), QString()); // the count stays the load's
        QTest::keyClicks(p->bedSuchfilter, QStringLiteral(" Rheinland"));
        // Two terms are joined by "or" until the box is ticked, so a second term can add rows but
        // not take any away. With the box ticked below, a row must contain both.
        QVERIFY(visible().size() >= aok.size()); // either term
        QTest::mouseClick(p->chkFilterAlleBegriffe, Qt::LeftButton);
        QCOMPARE(visible(), QStringList{"AOK Rheinland"}); // both terms
        // Makes the second term "Rheinlandx", which no row contains, so with both terms required
        // nothing stays visible.
        QTest::keyClicks(p->bedSuchfilter, QStringLiteral("x"));
        QVERIFY(visible().isEmpty());
        // A new load lists every row, whatever the box holds.
        choose(p, Kategorie::K301);
        QCOMPARE(visible().size(), p->tree_Adressen->rootNodeCount());
        // The text stays in the box although the load shows all rows. Typing further applies the
        // filter to the new list.
        QCOMPARE(p->bedSuchfilter->text(), QStringLiteral("AOK Rheinlandx"));
    }

    // Fields and columns get the room their content needs: the search term is shown whole, the list's spare width
    // goes to "Kurzname" and "Anschrift" instead of the hidden row id, and the physicians' wide speciality column
    // leaves no horizontal scroll bar behind.
    void roomForContent()
    {
        AdressenPage *p = page(QStringLiteral("sqlite"), true);
        QVERIFY(p);
        const QString term = QStringLiteral("AOK Nordost Hamburg");
        p->txt_Suchenach->setText(term);
        // The usable width of the input field is less than its outer width. The style is asked for
        // the contents rectangle in the same way the field asks when it paints, which keeps the
        // check valid for any style.
        QStyleOptionFrame o;
        o.initFrom(p->txt_Suchenach);
        // initFrom() fills in the general state of the widget but not the frame, so the frame
        // width has to be added before the contents rectangle is asked for.
        o.lineWidth = p->txt_Suchenach->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &o, p->txt_Suchenach);
        const int room =
            p->txt_Suchenach->style()->subElementRect(QStyle::SE_LineEditContents, &o, p->txt_Suchenach).width();
        // The four extra pixels allow for the margin a line edit keeps beside its text.
        QVERIFY2(room >= p->txt_Suchenach->fontMetrics().horizontalAdvance(term) + 4,
                 qPrintable(QStringLiteral("%1 px for %2").arg(room).arg(term)));

        VirtualTree *t = p->tree_Adressen;
        QHeaderView *h = t->header();
        // Builds the text for a failing check with the widths measured at that moment, so the
        // message shows which column took the room.
        const auto filled = [&] {
            int sum = 0;
            for (int c = 0; c < h->count(); ++c)
                sum += h->sectionSize(c);
            return QStringLiteral("%1 of %2, Kurzname %3, Anschrift %4, id %5")
                .arg(sum)
                .arg(t->viewport()->width())
                .arg(h->sectionSize(1))
                .arg(h->sectionSize(4))
                .arg(h->sectionSize(7));
        };
        const auto check = [&](const char *when) {
            // A resize or a switch of category takes effect on the columns through events, so
            // these are processed before anything is measured.
            QCoreApplication::processEvents();
            int sum = 0;
            for (int c = 0; c < h->count(); ++c)
                sum += h->sectionSize(c);
            // The columns have to fill the viewport to within one pixel, which leaves room for
            // rounding when the spare width is shared out.
            QVERIFY2(qAbs(sum - t->viewport()->width()) <= 1, qPrintable(filled() + QLatin1Char(' ') + when));
            // The column of the row id may not shrink below the header's minimum section size, so
            // the limit is 10 pixels or that minimum, whichever is larger.
            QVERIFY2(h->sectionSize(7) <= qMax(10, h->minimumSectionSize()),
                     qPrintable(filled() + QLatin1Char(' ') + when));
            QVERIFY2(h->sectionSize(1) > 180 && h->sectionSize(4) > 150,
                     qPrintable(filled() + QLatin1Char(' ') + when));
            QVERIFY2(!t->horizontalScrollBar()->isVisible(), when);
        };
        choose(p, Kategorie::K301);
        check("cost bearers");
        choose(p, Kategorie::Arzt);
        // The physicians widen column 5 to 200 pixels. Returning to the cost bearers must give
        // that width back, or the list would need a scroll bar.
        QCOMPARE(h->sectionSize(5), 200);
        choose(p, Kategorie::K301);
        check("after the physicians");
        // A wider window widens the two columns, a narrower one takes it back.
        p->resize(1500, 800);
        check("wider");
        p->resize(1200, 800);
        check("narrower again");
    }

    // A physician's speciality shows whole in the list, the longest too, by the radio and by the menu entry: the
    // column "Gültig bis", which no physician fills, gives way to it and comes back for the cost bearers.
    void specialityShownWhole()
    {
        AdressenPage *p = page(QStringLiteral("sqlite"), true);
        QVERIFY(p);
        // Two long specialities are added to the one physician of the fixture, which makes the
        // three rows expected below.
        for (const auto &[anr, fach] : {std::pair("A0002", "Frauenheilkunde und Geburtshilfe"),
                                        std::pair("A0003", "Kinder- und Jugendpsychiatrie und -psychotherapie")})
            testdb::insertRow(conn::Main, QStringLiteral("v5_arzt"),
                              {{"anr", QString::fromUtf8(anr)},
                               {"nachname", QStringLiteral("Weber")},
                               {"vorname", QStringLiteral("Eva")},
                               {"fachbereich", QString::fromUtf8(fach)}});
        VirtualTree *t = p->tree_Adressen;
        // Radio and menu entry set up the columns in separate handlers, so both ways are tried,
        // each starting from the cost bearers with the column "Gültig bis" shown.
        for (const bool menue : {false, true}) {
            choose(p, Kategorie::K301);
            if (menue)
                p->MenueKategorie(Kategorie::Arzt);
            else
                choose(p, Kategorie::Arzt);
            QVERIFY(waitfor::settled(p));
            QCOMPARE(t->rootNodeCount(), 3);
            QVERIFY(t->isColumnHidden(6));
            for (int r = 0; r < t->rootNodeCount(); ++r) {
                const QModelIndex cell = t->treeModel()->indexOf(t->rootChild(r), 5);
                const QRect shown = t->visualRect(cell);
                // Two conditions: the cell must be as wide as its text asks for, and its right
                // edge must lie within the viewport. A wide cell that is half scrolled out would
                // pass the first alone.
                QVERIFY2(shown.width() >= t->sizeHintForIndex(cell).width() && shown.right() < t->viewport()->width(),
                         qPrintable(QStringLiteral("%1: %2 px shown of %3 px")
                                        .arg(t->cellText(t->rootChild(r), 5))
                                        .arg(shown.width())
                                        .arg(t->sizeHintForIndex(cell).width())));
            }
            QVERIFY(!t->horizontalScrollBar()->isVisible());
        }
        choose(p, Kategorie::K301);
        QVERIFY(!t->isColumnHidden(6));
        // Showing the column again is not enough; it must also get back a width in which a date
        // can be read.
        QVERIFY(t->columnWidth(6) >= 87);
    }

    // One sort direction for all columns, reversed by every click.
    void headerSort()
    {
        AdressenPage *p = page(QStringLiteral("sqlite"), true);
        QVERIFY(p);
        choose(p, Kategorie::K301);
        QHeaderView *h = p->tree_Adressen->header();
        auto column = [p](int c) {
            QStringList out;
            for (int r = 0; r < p->tree_Adressen->rootNodeCount(); ++r)
                out << p->tree_Adressen->cellText(p->tree_Adressen->rootChild(r), c);
            return out;
        };
        // Compares neighbouring rows with the same function the page offers for its columns. Equal
        // neighbours are accepted in both directions; only a pair in the wrong order fails. Only
        // the short name is filled in, because column 1 is the one compared.
        auto ordered = [](const QStringList &l, bool up) {
            for (int i = 1; i < l.size(); ++i) {
                AdressenTreeData a, b;
                a.FKurzname = l[i - 1];
                b.FKurzname = l[i];
                const int c = adressenfilter::compareNodes(a, b, 1);
                if (up ? c > 0 : c < 0)
                    return false;
            }
            return true;
        };
        // A node somewhere in the middle, so that sorting is likely to move it. The pointer itself
        // is kept for the comparison, as sorting may change a node's place but must not replace
        // the node.
        VNode *focused = p->tree_Adressen->rootChild(2);
        p->tree_Adressen->setFocusedNode(focused);
        // The signal is emitted directly, which runs the sort handler without depending on where
        // the header section lies on the screen.
        emit h->sectionClicked(1);
        QVERIFY(ordered(column(1), true));
        QCOMPARE(h->sortIndicatorSection(), 1);
        QCOMPARE(h->sortIndicatorOrder(), Qt::AscendingOrder);
        QCOMPARE(p->tree_Adressen->focusedNode(), focused); // the focused row stays focused
        emit h->sectionClicked(1);
        QVERIFY(ordered(column(1), false));
        QCOMPARE(h->sortIndicatorOrder(), Qt::DescendingOrder);
        // Another column goes on with the direction after the last click.
        emit h->sectionClicked(3);
        // The third click in all, so the direction is ascending again, although this column has
        // not been sorted before.
        QStringList towns = column(3);
        QStringList up = towns;
        // Sorting a copy of the towns must leave it as it is if the list was in order. The sort is
        // stable, so towns that compare as equal keep their places and do not cause a false alarm.
        std::stable_sort(up.begin(), up.end(), [](const QString &a, const QString &b) {
            AdressenTreeData x, y;
            x.FOrt = a;
            y.FOrt = b;
            return adressenfilter::compareNodes(x, y, 3) < 0;
        });
        QCOMPARE(towns, up);
        QCOMPARE(h->sortIndicatorSection(), 3);

        // "Gültig von" descending lists the newest entries first, whatever their day and month.
        for (const char *von : {"01.12.1996", "01.11.2007", "15.10.2005"})
            fixture::insert(conn::Main, QStringLiteral("v5_institutionen"),
                            {{"ik", "109999990"},
                             {"teilprojekt", "4"},
                             {"verband", "AOK"},
                             {"kurzname", QStringLiteral("Datumskasse %1").arg(QLatin1String(von))},
                             {"institutionsart", "02"},
                             {"gueltigab", von},
                             {"gueltigbis", ""}});
        choose(p, Kategorie::K301);
        // The fourth click, hence descending. The switch of category in between has not reset the
        // direction.
        emit h->sectionClicked(5);
        QCOMPARE(h->sortIndicatorOrder(), Qt::DescendingOrder);
        QStringList von = column(5);
        // Rows without a date would turn into invalid dates below, so they are taken out before
        // the order is checked.
        von.removeAll(QString());
        QList<QDate> days;
        for (const QString &d : von)
            days << QDate::fromString(d, QStringLiteral("dd.MM.yyyy"));
        // fromString() returns an invalid date for text it cannot read, and QDate() is one too.
        // Finding none means that every date was understood and the next check compares real
        // dates.
        QVERIFY(!days.contains(QDate()));
        // Read backwards the dates must ascend, which is the same as descending from the top;
        // equal dates are allowed.
        QVERIFY2(std::is_sorted(days.rbegin(), days.rend()), qPrintable(von.join(u',')));
        QCOMPARE(von.last(), QStringLiteral("01.12.1996"));
    }

    // No column cuts its text while room stays empty beside it: the town and the short name of the list, the fax
    // number of a contact beside an empty "E-Mail", the partner of a link beside a wide "in Form von", and the
    // search history, whose internal row id is not shown.
    void columnsShowTheirContent()
    {
        AdressenPage *p = page(QStringLiteral("sqlite"), true);
        QVERIFY(p);
        ScriptedAnswerer answers;
        // Two IKs that are not among the constants of the fixture: one institution to be found and
        // one as the partner of its link, both with names long enough to need wide columns.
        const QString ik = QStringLiteral("121000301"), partner = QStringLiteral("121000302");
        fixture::insert(conn::Main, "v5_institutionen",
                        {{"ik", ik},
                         {"teilprojekt", "4"},
                         {"verband", "BKK"},
                         {"kurzname", "Betriebskrankenkasse Spaltenbreite Stahlwerke"},
                         {"institutionsart", "02"},
                         {"erw_institutionsart", 2}});
        fixture::insert(conn::Main, "v5_institutionen",
                        {{"ik", partner},
                         {"teilprojekt", "4"},
                         {"verband", "BKK"},
                         {"kurzname", "Datenannahmestelle der Betriebskrankenkassen Mönchengladbach-Rheydt"},
                         {"institutionsart", "03"},
                         {"erw_institutionsart", 8}});
        fixture::insert(conn::Main, "v5_institutionsanschrift",
                        {{"ik", ik},
                         {"teilprojekt", "4"},
                         {"verband", "BKK"},
                         {"anschriftsart", "1"},
                         {"plz", "41236"},
                         {"ort", "Mönchengladbach-Rheydt"},
                         {"strasse", "Am Markt 1"}});
        fixture::insert(conn::Main, "v5_institutionsansprechpartner",
                        {{"ik", ik},
                         {"teilprojekt", "4"},
                         {"verband", "BKK"},
                         {"name", "Zentrale"},
                         {"arbeitsgebiet", "Abrechnung"},
                         {"telefon", "02166 123456-0"},
                         {"telefax", "02166 123456-7890 (Zentrale)"}});
        // The four restrictions are empty, so the link applies to any site and shows up in the
        // details.
        fixture::insert(conn::Main, "v5_institutionsverknuepfungen",
                        {{"ik", ik},
                         {"teilprojekt", "4"},
                         {"legruppe", "4"},
                         {"verband", ""},
                         {"vkgart", "03"},
                         {"vkgpartnerik", partner},
                         {"datenart", "07"},
                         {"uemart", "1"},
                         {"lebld", ""},
                         {"lebzk", ""},
                         {"acode", ""},
                         {"abik", ""}});
        search(p, Kategorie::K301, "Spaltenbreite");
        QCOMPARE(p->tree_Adressen->rootNodeCount(), 1);
        p->tree_Adressen->setFocusedNode(p->tree_Adressen->rootChild(0));
        // Lets the column widths be settled for the new contents before they are measured.
        QCoreApplication::processEvents();

        // Every shown cell fits its column; the last shown column reaches the list's right edge.
        const auto check = [](VirtualTree *t) {
            // Collects every problem instead of stopping at the first, so one run reports all
            // columns that are too narrow.
            QStringList cut;
            QHeaderView *h = t->header();
            int sum = 0;
            for (int c = 0; c < h->count(); ++c) {
                if (h->isSectionHidden(c))
                    continue;
                sum += h->sectionSize(c);
                for (int r = 0; r < t->rootNodeCount(); ++r) {
                    const QString text = t->cellText(t->rootChild(r), c);
                    // Compares with the bare width of the text, without any cell margin, so this
                    // is the least a column must have.
                    if (h->sectionSize(c) < t->fontMetrics().horizontalAdvance(text))
                        cut << QStringLiteral("%1: \"%2\" in %3 px").arg(t->objectName(), text).arg(h->sectionSize(c));
                }
            }
            // A hidden column takes no room: the header is as long as the columns shown.
            if (h->length() != sum)
                cut << QStringLiteral("%1: header %2 px for columns of %3 px")
                           .arg(t->objectName())
                           .arg(h->length())
                           .arg(sum);
            // The main list is left out here; its filling is checked by roomForContent.
            if (t->objectName() != QLatin1String("tree_Adressen") && sum < t->viewport()->width())
                cut << QStringLiteral("%1: %2 px of %3 filled")
                           .arg(t->objectName())
                           .arg(sum)
                           .arg(t->viewport()->width());
            return cut;
        };
        QStringList cut;
        for (VirtualTree *t :
             {p->tree_Adressen, p->tree_AdressenAnsprechpartner, p->tree_Verweise, p->tree_AdressenSuchhistory})
            cut += check(t);
        // The id of a history row is internal. Hiding its column also takes it out of the sums
        // above, so nothing is reserved for it.
        if (!p->tree_AdressenSuchhistory->header()->isSectionHidden(2))
            cut << QStringLiteral("tree_AdressenSuchhistory: the row id is shown");
        QVERIFY2(cut.isEmpty(), qPrintable(cut.join(QStringLiteral("; "))));
        QCOMPARE(rows(p->tree_AdressenAnsprechpartner, {3, 4}), QStringList{"02166 123456-7890 (Zentrale)|"});
        QCOMPARE(rows(p->tree_Verweise, {1}),
                 QStringList{"Datenannahmestelle der Betriebskrankenkassen Mönchengladbach-Rheydt"});
        QVERIFY2(answers.messages.isEmpty(), qPrintable(answers.texts().join("; ")));
        m_env.reset();
    }

    // The arrow of a sorted column stays after a new search, and so does the order it shows: the new rows come in
    // that order, not in the order the search found them.
    void newSearchKeepsTheOrder_data() { testdb::addBackendColumn(), testdb::addBackendRows(); }
    void newSearchKeepsTheOrder()
    {
        QFETCH(QString, backend);
        AdressenPage *p = page(backend, true);
        if (!p)
            return;
        ScriptedAnswerer answers;
        int n = 0;
        // The towns are inserted out of alphabetical order, so the order found and the order
        // sorted differ and each can be recognised.
        for (const char *ort : {"Mainz", "Aachen", "Zwickau", "Bonn"}) {
            const QString ik = QStringLiteral("12100010%1").arg(++n);
            fixture::insert(conn::Main, "v5_institutionen",
                            {{"ik", ik},
                             {"teilprojekt", "4"},
                             {"verband", "EKK"},
                             {"kurzname", QStringLiteral("Sortierkasse %1").arg(QLatin1String(ort))},
                             {"institutionsart", "02"},
                             {"erw_institutionsart", 2}});
            fixture::insert(conn::Main, "v5_institutionsanschrift",
                            {{"ik", ik},
                             {"teilprojekt", "4"},
                             {"verband", "EKK"},
                             {"anschriftsart", "1"},
                             {"plz", "99990"},
                             {"ort", ort},
                             {"strasse", "Ordnungsweg 1"}});
        }
        search(p, Kategorie::K301, "Sortierkasse");
        const QStringList found = rows(p->tree_Adressen, {3});
        QCOMPARE(found, (QStringList{"Mainz", "Aachen", "Zwickau", "Bonn"}));
        QHeaderView *h = p->tree_Adressen->header();
        // The point lies five pixels inside the section for the town. sectionViewportPosition()
        // takes scrolling into account, and the click therefore goes to the header's viewport.
        QTest::mouseClick(h->viewport(), Qt::LeftButton, {}, QPoint(h->sectionViewportPosition(3) + 5, 5));
        QCOMPARE(rows(p->tree_Adressen, {3}), (QStringList{"Aachen", "Bonn", "Mainz", "Zwickau"}));

        // A new search as the user starts it, in the category shown.
        const auto findAgain = [p](const QString &term) {
            // The helper search() cannot be used here: for the category already shown it passes
            // through another one, and that takes the sort arrow away. This sets just the term and
            // presses the button.
            p->txt_Suchenach->setText(term);
            QTest::mouseClick(p->btn_AdressenFinden, Qt::LeftButton);
        };
        // The same search again, and then a narrower one: still by town, ascending, with the arrow saying so.
        for (const char *term : {"Sortierkasse", "Sortierkasse "}) {
            findAgain(QLatin1String(term));
            QVERIFY(h->isSortIndicatorShown());
            QCOMPARE(h->sortIndicatorSection(), 3);
            QCOMPARE(h->sortIndicatorOrder(), Qt::AscendingOrder);
            QCOMPARE(rows(p->tree_Adressen, {3}), (QStringList{"Aachen", "Bonn", "Mainz", "Zwickau"}));
        }
        // Descending likewise; and the next click still turns the direction.
        QTest::mouseClick(h->viewport(), Qt::LeftButton, {}, QPoint(h->sectionViewportPosition(3) + 5, 5));
        // The previous click turned the direction, and the new search has to take over the
        // descending order as well.
        findAgain(QStringLiteral("Sortierkasse"));
        QCOMPARE(h->sortIndicatorOrder(), Qt::DescendingOrder);
        QCOMPARE(rows(p->tree_Adressen, {3}), (QStringList{"Zwickau", "Mainz", "Bonn", "Aachen"}));
        QTest::mouseClick(h->viewport(), Qt::LeftButton, {}, QPoint(h->sectionViewportPosition(1) + 5, 5));
        // The direction before was descending, so this click on another column gives ascending.
        // The short names end in the towns, which is why the towns can be used to check the order
        // by short name.
        QCOMPARE(h->sortIndicatorOrder(), Qt::AscendingOrder);
        QCOMPARE(rows(p->tree_Adressen, {3}), (QStringList{"Aachen", "Bonn", "Mainz", "Zwickau"}));

        // Another category takes the arrow away, and its rows come as the database gives them.
        choose(p, Kategorie::K302);
        QVERIFY(!h->isSortIndicatorShown());
        search(p, Kategorie::K301, "Sortierkasse");
        // The same order as before the first click, although the category is the same again: the
        // sorting was given up by the change of category and not merely hidden.
        QCOMPARE(rows(p->tree_Adressen, {3}), found);
        QVERIFY2(answers.messages.isEmpty(), qPrintable(answers.texts().join("; ")));
        m_env.reset();
    }

    // The tree view of §301 and §302 hides the search panel and the other radios and runs the tree job; the list
    // view brings them back with the rows loaded before.
    void treeViewSwitch()
    {
        AdressenPage *p = page(QStringLiteral("sqlite"), true);
        QVERIFY(p);
        // The real job is replaced by a counter, so the test can tell how often the page asks for
        // the tree without building one.
        int jobs = 0;
        p->BaumstrukturAnzeigen = [&jobs] { ++jobs; };
        choose(p, Kategorie::K301);
        const int rows301 = p->tree_Adressen->rootNodeCount();
        QVERIFY(p->chk_Baumstruktur->isEnabled());
        p->chk_Baumstruktur->setChecked(true);
        QCOMPARE(jobs, 1);
        QVERIFY(p->Panel2->isHidden());
        QVERIFY(!p->tree_Baumstruktur->isHidden());
        QVERIFY(p->tree_Adressen->isHidden());
        for (QRadioButton *r : {p->chk_AdressenKostentraeger300, p->chk_AdressenKostentraegerPflege,
                                p->chk_AdressenKostentraegerKBV, p->chk_AdressenKrankenhaeuser, p->chk_AdressenAerzte})
            QVERIFY(!r->isEnabled());
        QCOMPARE(p->lbl_AdressrechercheUeberschrift->text(),
                 QStringLiteral("Baumstruktur für Kostenträger §301 (ohne Geschäftsstellen)"));
        p->chk_AdressenKostentraeger302->setChecked(true);
        // With the tree on display, changing the section asks for the tree again instead of
        // loading the list.
        QCOMPARE(jobs, 2);
        QCOMPARE(p->lbl_AdressrechercheUeberschrift->text(),
                 QStringLiteral("Baumstruktur für Kostenträger §302 (ohne Geschäftsstellen)"));
        p->chk_Adresssuche->setChecked(true);
        QCOMPARE(p->lbl_AdressrechercheUeberschrift->text(),
                 QStringLiteral("Adressrecherche Kostenträger für Heil- und Hilfsmittelabrechner"));
        QCOMPARE(p->tree_Adressen->rootNodeCount(), rows301); // not reloaded
        QVERIFY(!p->Panel2->isHidden());
        QVERIFY(p->chk_AdressenAerzte->isEnabled());

        // A menu entry used while the tree is shown loads the list it shows.
        p->chk_Baumstruktur->setChecked(true);
        // The menu entry has to leave the tree view by itself: it switches back to the address
        // search, shows the list again and selects the radio of its category.
        p->MenueKategorie(Kategorie::KBV);
        QVERIFY(p->chk_Adresssuche->isChecked());
        QVERIFY(!p->tree_Adressen->isHidden());
        QVERIFY(p->chk_AdressenKostentraegerKBV->isChecked());
    }

    // A node of the institution tree shows the details of its institution.
    void treeNodeDetails()
    {
        AdressenPage *p = page(QStringLiteral("sqlite"), true);
        QVERIFY(p);
        ScriptedAnswerer answers;
        choose(p, Kategorie::K301);
        Query q(conn::Main);
        // The section is part of the query because an IK can have rows in several sections, and
        // the id must be that of the §301 row.
        q.open(QStringLiteral("SELECT id FROM v5_institutionen WHERE ik = ? AND teilprojekt = '4'"), {fixture::AOK});
        const QString id = q.field(QStringLiteral("id"));
        // The node is added by hand in the form the tree uses: the IK in square brackets before
        // the name, and the id of the row as the second value. No tree job is needed.
        VNode *n = NodeBuilders::AddBaumstrukturStructure(p->tree_Baumstruktur, nullptr,
                                                          {QStringLiteral("[") + fixture::AOK + "] AOK Rheinland", id});
        p->tree_Baumstruktur->setFocusedNode(n);
        QCOMPARE(p->txt_AdressenVKartenIK->text(), fixture::AOK);
        QCOMPARE(p->txt_AdressenHausadresseOrt->text(), QStringLiteral("50667 Köln"));
        QVERIFY(p->tree_Verweise->rootNodeCount() > 0);
        // A node whose row is gone leaves the panel emptied, without a message.
        VNode *gone = NodeBuilders::AddBaumstrukturStructure(p->tree_Baumstruktur, nullptr,
                                                             {QStringLiteral("[999999999] Fort"), QStringLiteral("x")});
        // The id "x" belongs to no row. The IK field still shows 999999999, as it is taken from
        // the brackets in the node's text, while the address stays empty.
        p->tree_Baumstruktur->setFocusedNode(gone);
        QCOMPARE(p->txt_AdressenVKartenIK->text(), QStringLiteral("999999999"));
        QCOMPARE(p->txt_AdressenHausadresseOrt->text(), QString());
        QVERIFY(answers.messages.isEmpty());
    }

    // Following a link replaces the list with its target and shows the tab "Verweise".
    void followLink()
    {
        AdressenPage *p = page(QStringLiteral("sqlite"), true);
        QVERIFY(p);
        ScriptedAnswerer answers;
        choose(p, Kategorie::K301);
        VNode *aok = rowOf(p, fixture::AOK, QStringLiteral("AOK Rheinland"));
        QVERIFY(aok);
        p->tree_Adressen->setFocusedNode(aok);
        // Two links of AOK lead to this partner. The loop has no break, so the last of them is
        // kept; either one leads to the same target.
        VNode *toIkk = nullptr;
        for (int r = 0; r < p->tree_Verweise->rootNodeCount(); ++r)
            if (p->tree_Verweise->cellText(p->tree_Verweise->rootChild(r), 0) == fixture::IKK)
                toIkk = p->tree_Verweise->rootChild(r);
        QVERIFY(toIkk);
        p->tree_Verweise->setFocusedNode(toIkk);
        // Leaves the tab "Verweise" first, so that finding it open after the double click is the
        // work of the page.
        p->pc_Adressen->setCurrentIndex(0);
        p->tree_VerweiseDblClick();
        QCOMPARE(rows(p->tree_Adressen, {0, 1}), QStringList{fixture::IKK + "|IKK classic"});
        // Following a link shows the number of records as a search does, unlike the plain load of
        // a category.
        QCOMPARE(p->lbl_AdressenDatensaetze->text(), QStringLiteral("Datensätze: 1"));
        QCOMPARE(p->pc_Adressen->currentIndex(), 6);
        // The new row's details are shown.
        QCOMPARE(p->txt_AdressenVKartenIK->text(), fixture::IKK);
        // An empty link list: nothing happens.
        p->tree_Verweise->clear();
        // With the list empty there is no focused link to follow. The handler must return without
        // touching the list, which still holds its one row.
        p->tree_VerweiseDblClick();
        QCOMPARE(p->tree_Adressen->rootNodeCount(), 1);
        QVERIFY2(answers.messages.isEmpty(), qPrintable(answers.texts().join("; ")));
    }

    // The targets a link can have on the page: a branch office, with its details on focus; an IK found nowhere, which empties the list; a failing read, which says at which step it failed.
    void followLinkTargets()
    {
        AdressenPage *p = page(QStringLiteral("sqlite"), true);
        QVERIFY(p);
        ScriptedAnswerer answers;
        // Neither link fills lebld, lebzk, acode or abik. These stay NULL, which counts as no
        // restriction, so both links show up for the site of the test.
        for (const char *target : {"199999951", "888888888"})
            fixture::insert(conn::Main, QStringLiteral("v5_institutionsverknuepfungen"),
                            {{"ik", fixture::AOK},
                             {"teilprojekt", "4"},
                             {"legruppe", "4"},
                             {"vkgart", "07"},
                             {"vkgpartnerik", target},
                             {"datenart", "07"},
                             {"uemart", "5"}});
        // Starts from the category each time, because following a link replaces the list and AOK
        // is then no longer in it.
        const auto follow = [&](const QString &target) {
            choose(p, Kategorie::K301);
            p->tree_Adressen->setFocusedNode(rowOf(p, fixture::AOK, QStringLiteral("AOK Rheinland")));
            VNode *link = nullptr;
            for (int r = 0; r < p->tree_Verweise->rootNodeCount(); ++r)
                if (p->tree_Verweise->cellText(p->tree_Verweise->rootChild(r), 0) == target)
                    link = p->tree_Verweise->rootChild(r);
            // In a lambda this leaves the lambda and not the test. The comparisons after the call
            // would then fail too, but the first message names the missing target.
            QVERIFY2(link, qPrintable(target));
            p->tree_Verweise->setFocusedNode(link);
            p->pc_Adressen->setCurrentIndex(0);
            p->tree_VerweiseDblClick();
            QCOMPARE(p->pc_Adressen->currentIndex(), 6);
        };

        follow(QStringLiteral("199999951"));
        // A branch office reached by its own IK is listed under it and without " (GST)", unlike
        // the result of a search, which shows the IK of the head.
        QCOMPARE(rows(p->tree_Adressen, {0, 1}), QStringList{"199999951|Waisenstelle Nord"});
        QCOMPARE(p->lbl_AdressenDatensaetze->text(), QStringLiteral("Datensätze: 1"));
        QCOMPARE(p->txt_AdressenVKartenIK->text(), QStringLiteral("199999951"));
        QCOMPARE(p->txt_AdressenHausadresseStrasse->text(), QStringLiteral("Elbweg 3"));

        follow(QStringLiteral("888888888"));
        // The old rows must not stay when the target is unknown; list, links and details are all
        // emptied, and no message appears.
        QCOMPARE(p->tree_Adressen->rootNodeCount(), 0);
        QCOMPARE(p->lbl_AdressenDatensaetze->text(), QStringLiteral("Datensätze: 0"));
        QCOMPARE(p->tree_Verweise->rootNodeCount(), 0);
        QCOMPARE(p->txt_AdressenVKartenIK->text(), QString());
        QVERIFY2(answers.messages.isEmpty(), qPrintable(answers.texts().join("; ")));

        // Renaming the table makes the read fail while its contents are kept. It is renamed back
        // right after, before any check can leave the test.
        db::exec(conn::Main, QStringLiteral("ALTER TABLE v5_institutionsgeschaeftsstellen RENAME TO weg"));
        follow(QStringLiteral("199999951"));
        db::exec(conn::Main, QStringLiteral("ALTER TABLE weg RENAME TO v5_institutionsgeschaeftsstellen"));
        QCOMPARE(answers.messages.size(), 1);
        QVERIFY(answers.texts().first().startsWith(QStringLiteral("Es ist ein unvorhergesehender Fehler")));
        // The message ends in the number of the step at which the read failed, and it is enough
        // here that a digit is there. The text for failed details in the next test has none.
        QVERIFY(answers.texts().first().back().isDigit());
        m_env.reset();
    }

    // Details that cannot be read: the message, and the list usable again with the focus.
    void detailsFailure()
    {
        AdressenPage *p = page(QStringLiteral("sqlite"), true);
        QVERIFY(p);
        ScriptedAnswerer answers;
        choose(p, Kategorie::K301);
        db::exec(conn::Main, QStringLiteral("ALTER TABLE v5_institutionsanschrift RENAME TO weg"));
        // The table is missing for this one step. The category was loaded before, so the failure
        // happens while the details are read.
        p->tree_Adressen->setFocusedNode(rowOf(p, fixture::AOK, QStringLiteral("AOK Rheinland")));
        db::exec(conn::Main, QStringLiteral("ALTER TABLE weg RENAME TO v5_institutionsanschrift"));
        QCOMPARE(answers.texts(), QStringList{"Es ist ein unvorhergesehender Fehler aufgetreten.\r\nBitte setzen sie "
                                              "sich mit unserem Kundensupport in Verbindung!"});
        // The list is locked while details are loaded; after a failure it must be usable again, or
        // the user could not choose another row.
        QVERIFY(p->tree_Adressen->isEnabled());
        m_env.reset();
    }

    // Web and mail labels open only what they should; the contact menu copies one field.
    void webMailAndClipboard()
    {
        AdressenPage *p = page(QStringLiteral("sqlite"), true);
        QVERIFY(p);
        // Records what would be opened while it is in scope, so no browser or mail program is
        // started.
        ShellRecorder shell;
        p->lbl_AdressenWebAdresse->setText(QStringLiteral("www.aok.example"));
        QTest::mouseClick(p->lbl_AdressenWebAdresse, Qt::LeftButton);
        p->lbl_AdressenWebAdresse->setText(QStringLiteral("https://kasse.example/x"));
        p->lbl_AdressenWebAdresseClick();
        // An absolute path, a file address, a script address and an empty text: none of them may
        // reach the shell, since the text of the label comes from the imported data.
        for (const char *refused : {"/etc/passwd", "file:///etc/passwd", "javascript:alert(1)", ""}) {
            p->lbl_AdressenWebAdresse->setText(QString::fromUtf8(refused));
            p->lbl_AdressenWebAdresseClick();
        }
        p->lbl_AdressenMailadresse->setText(QStringLiteral("info@aok.example"));
        p->lbl_AdressenMailadresseClick();
        p->lbl_AdressenMailadresse->setText(QString());
        p->lbl_AdressenMailadresseClick();
        QCOMPARE(shell.opened,
                 (QStringList{"http://www.aok.example", "https://kasse.example/x", "mailto:info@aok.example"}));

        choose(p, Kategorie::K301);
        p->tree_Adressen->setFocusedNode(rowOf(p, fixture::AOK, QStringLiteral("AOK Rheinland")));
        QVERIFY(p->tree_AdressenAnsprechpartner->rootNodeCount() > 0);
        VNode *contact = p->tree_AdressenAnsprechpartner->rootChild(0);
        p->tree_AdressenAnsprechpartner->setFocusedNode(contact);
        // Each entry of "Kopieren" takes its own field of the focused contact; one without a value empties the
        // clipboard rather than leaving the field copied before.
        QCOMPARE(p->tree_AdressenAnsprechpartner->cellText(contact, 0), QStringLiteral("Frau Schmitz"));
        const QList<std::pair<QAction *, QString>> entries = {{p->Ansprechpartner1, "Frau Schmitz"},
                                                              {p->Abteilung1, "Krankenhausabrechnung"},
                                                              {p->elefon1, "0221 100"},
                                                              {p->Fax1, "0221 101"},
                                                              {p->EMail1, ""}};
        for (const auto &[entry, expected] : entries) {
            // The preset text makes the difference visible between an entry that empties the
            // clipboard and one that does nothing, which matters for the contact without an e-mail
            // address.
            QGuiApplication::clipboard()->setText(QStringLiteral("vorher"));
            entry->trigger();
            QCOMPARE(QGuiApplication::clipboard()->text(), expected);
        }
        // Over a label with an address the pointer becomes the hand that says it can be clicked; over an empty one
        // it stays the arrow.
        for (QLabel *label : {p->lbl_AdressenWebAdresse, p->lbl_AdressenMailadresse}) {
            for (const QString &text : {QStringLiteral("info@aok.example"), QString()}) {
                label->setText(text);
                // The event is built by hand, so the test does not depend on where the real
                // pointer is. sendEvent() delivers it before returning and does not take
                // ownership, so it may live on the stack.
                QMouseEvent move(QEvent::MouseMove, QPointF(2, 2), label->mapToGlobal(QPointF(2, 2)), Qt::NoButton,
                                 Qt::NoButton, Qt::NoModifier);
                QCoreApplication::sendEvent(label, &move);
                // The cursor follows the text at the time of the move: the same label is tried
                // with an address and then empty, and must go back to the arrow.
                QCOMPARE(label->cursor().shape(), text.isEmpty() ? Qt::ArrowCursor : Qt::PointingHandCursor);
            }
        }
    }

    // The details of a physician, a KBV entry and hospitals with and without their address and name rows, on the
    // page of each category.
    void otherCategoryDetails_data() { testdb::addBackendColumn(), testdb::addBackendRows(); }
    void otherCategoryDetails()
    {
        QFETCH(QString, backend);
        AdressenPage *p = page(backend, true);
        if (!p)
            return;
        ScriptedAnswerer answers;
        choose(p, Kategorie::Arzt);
        p->tree_Adressen->setFocusedNode(rowOf(p, QStringLiteral("A0001")));
        // These labels are looked up by object name, so the names set on the page are part of what
        // this test fixes.
        QCOMPARE(p->findChild<QLabel *>(QStringLiteral("lbl_ArztName"))->text(), QStringLiteral("Hans Müller"));
        QCOMPARE(p->findChild<QLabel *>(QStringLiteral("lbl_ArztTeilnahmeform"))->text(), QStringLiteral("Hausarzt"));
        // Every value of the physician stands beside its caption, the numbers of the practice included.
        const QHash<QString, QString> values = {{QStringLiteral("lbl_ArztANR"), QStringLiteral("Eindeutige Nr.:")},
                                                {QStringLiteral("lbl_ArztHausarzt"), QStringLiteral("Haus-/Facharzt:")},
                                                {QStringLiteral("lbl_LANR"), QStringLiteral("LANR:")},
                                                {QStringLiteral("lbl_BSNR"), QStringLiteral("BSNR:")},
                                                {QStringLiteral("lbl_NBSNR1"), QStringLiteral("NBSNR 1:")},
                                                {QStringLiteral("lbl_NBSNR3"), QStringLiteral("NBSNR 3:")},
                                                {QStringLiteral("lblArztPraxisArtText"), QStringLiteral("Praxisart:")}};
        // Checks the buddy of each label and not its place on the page, so the layout may change
        // as long as each caption stays tied to its value.
        for (auto it = values.begin(); it != values.end(); ++it)
            QCOMPARE(captionOf(p->findChild<QLabel *>(it.key())), it.value());
        QCOMPARE(p->findChild<QLabel *>(QStringLiteral("lbl_LANR"))->text(), QStringLiteral("123456701"));
        QCOMPARE(p->findChild<QLabel *>(QStringLiteral("lblArztPraxisArtText"))->text(),
                 QStringLiteral("Einzelpraxis"));

        choose(p, Kategorie::KBV);
        // The KBV entries are keyed by their VKNR, which stands in column 0 where other categories
        // have the IK.
        p->tree_Adressen->setFocusedNode(rowOf(p, QStringLiteral("38101")));
        QCOMPARE(p->txt_AdressenBezeichnung->text(), QStringLiteral("AOK Rheinland/Hamburg"));
        QCOMPARE(p->txt_AdressenGueltigab->text(), QStringLiteral("12010"));

        choose(p, Kategorie::KH);
        // Without a name row the hospital still shows its own row and its address.
        p->tree_Adressen->setFocusedNode(rowOf(p, QStringLiteral("260500001")));
        QCOMPARE(p->txt_AdressenVKartenIK->text(), QStringLiteral("260500001"));
        QCOMPARE(p->txt_AdressenHausadresseStrasse->text(), QStringLiteral("Klinikweg 1"));
        // The field that shows the functions of a cost bearer shows the type of the hospital in
        // this category.
        QCOMPARE(p->lbl_AdressenArt->text(), QStringLiteral("Krankenhaus nach § 107 (1) SGB V"));
        QVERIFY2(answers.messages.isEmpty(), qPrintable(answers.texts().join("; ")));
    }

    // The restructuring updates institutions, and PostgreSQL moves a row it updates: the lists keep the order of
    // the rows as they were written, and an IK with two rows in the section still shows its first one.
    void orderOutlivesUpdates_data() { testdb::addBackendColumn(), testdb::addBackendRows(); }
    void orderOutlivesUpdates()
    {
        QFETCH(QString, backend);
        AdressenPage *p = page(backend, true);
        if (!p)
            return;
        ScriptedAnswerer answers;
        const QString ik = QStringLiteral("121000021");
        // Two rows of one IK in the same section, told apart by their short names and written in
        // the order the lists have to keep.
        for (const char *kurz : {"Reihe Eins", "Reihe Zwei"})
            fixture::insert(conn::Main, "v5_institutionen",
                            {{"ik", ik},
                             {"teilprojekt", "4"},
                             {"verband", "EKK"},
                             {"kurzname", kurz},
                             {"institutionsart", "02"},
                             {"erw_institutionsart", 2}});
        fixture::insert(conn::Main, "v5_institutionsanschrift",
                        {{"ik", ik},
                         {"teilprojekt", "4"},
                         {"verband", "EKK"},
                         {"anschriftsart", "1"},
                         {"plz", "99998"},
                         {"ort", "Reihenstadt"},
                         {"strasse", "Reihenweg 1"}});
        // The update touches the first row and a column these checks do not look at. PostgreSQL
        // writes a new version of the row, so a query without an explicit order could now return
        // "Reihe Zwei" first.
        db::exec(conn::Main, QStringLiteral("UPDATE v5_institutionen SET vik = 'j' WHERE kurzname = 'Reihe Eins'"));
        search(p, Kategorie::K301, "Reihe ");
        QCOMPARE(rows(p->tree_Adressen, {1}), (QStringList{"Reihe Eins", "Reihe Zwei"}));
        // Found by its address: completed from the first row of the IK.
        search(p, Kategorie::K301, "Reihenstadt");
        // The address belongs to the IK and not to one of its rows, so the hit is listed once,
        // with the short name of the row written first.
        QCOMPARE(rows(p->tree_Adressen, {0, 1}), QStringList{ik + "|Reihe Eins"});
        QVERIFY2(answers.messages.isEmpty(), qPrintable(answers.texts().join("; ")));
        // The other tests expect the fixture as it was.
        m_env.reset();
    }
};

// Supplies main() with a QApplication, which the widgets need. The moc file is included below
// because the class with Q_OBJECT is declared in this source file and not in a header.
QTEST_MAIN(TestAdressenPage)
#include "tst_adressenpage.moc"
