// The catalogue page on the fixture catalogue, driven as a user would: the year, the input checks, the search
// of both alphabetical views, the details, the systematic view, the history with its re-run and deletion and
// the sorting of the list, on SQLite and PostgreSQL.
#include "app/maindata.h"
#include "app/noderecords.h"
#include "catalogue/katalogpage.h"
#include "katalogfixture.h"
#include "platform/database.h"
#include "platform/dialect.h"
#include "platform/virtualtree.h"
#include "scripted.h"
#include "testdb.h"

#include <QApplication>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTest>
#include <QTextEdit>
#include <QTimer>

#include <memory>

namespace {

// Gives the top-level rows in display order, each as its first cells joined by a bar, for example
// "A00.0|Cholera asiatica". Children are not visited, so this suits the flat lists and not the
// trees.
QStringList rows(VirtualTree *t, int columns = 2)
{
    QStringList out;
    for (int r = 0; r < t->rootNodeCount(); ++r) {
        QStringList cells;
        for (int c = 0; c < columns; ++c)
            cells << t->cellText(t->rootChild(r), c);
        out << cells.join(QLatin1Char('|'));
    }
    return out;
}

// Works on its own copy. It wraps both sides of a comparison, or the actual side alone, where a
// test checks which rows are listed but not their order.
QStringList sorted(QStringList l)
{
    l.sort();
    return l;
}

// Counts the whole table, including rows of other areas that the page's history list leaves out;
// clearHistory() depends on that difference.
int historyRows()
{
    return Dialect(conn::Main).countRows(QStringLiteral("SELECT * FROM v5_suchhistory"));
}

// What one test run needs. The members are destroyed in reverse order, so the temporary folder,
// declared first, goes last, after the destructor has closed the database that may lie in it.
struct Env {
    QTemporaryDir dir;
    MainFields main;
    std::unique_ptr<KatalogPage> page;
    QStringList jobs;
    // The page goes first, while the connection and the MainFields it was built on still exist.
    ~Env()
    {
        page.reset();
        appdb::closeMain();
    }
};

} // namespace

class TestKatalogPage : public QObject {
    Q_OBJECT

    std::unique_ptr<Env> m_env;

    // A fresh fixture database of the row's engine and the page as the start-up leaves it: the year radio of
    // 2012 shown and selected, the history loaded.
    KatalogPage *page()
    {
        QFETCH_GLOBAL(QString, backend);
        // The old environment must go before a new one is opened: both use conn::Main, and its
        // destructor closes that connection.
        m_env.reset();
        auto env = std::make_unique<Env>();
        const std::optional<DatabaseLocation> loc = testdb::freshOrSkip(backend, env->dir);
        // A null page tells the test to return at once; each caller checks for it.
        if (!loc)
            return nullptr;
        appdb::openMain(*loc, QStringLiteral("6.00.01"));
        katalogfixture::fill(conn::Main, 2012);
        katalogfixture::fill(conn::Main, 2011);
        env->page = std::make_unique<KatalogPage>(env->main);
        KatalogPage *p = env->page.get();
        Env *e = env.get();
        // The job is only noted, so no tree is built. The plain pointer stays valid when env moves
        // into m_env below, because the move hands over the pointer and leaves the Env where it
        // is.
        p->BaumAktualisieren = [e](const QString &job) { e->jobs << job; };
        p->resize(1200, 800);
        p->show();
        p->rbtn_ICDOPS2012->setVisible(true);
        p->rbtn_ICDOPS2012->setChecked(true);
        p->SuchhistoryLaden(false);
        m_env = std::move(env);
        return p;
    }

    // Runs the term exactly as given, blanks included, in whichever view and year are selected.
    void search(KatalogPage *p, const QString &term)
    {
        p->txt_ICDOPSSuchenach->setText(term);
        QTest::mouseClick(p->XiButton1, Qt::LeftButton);
    }

    // The key alone would not do: a search can list A00.0 several times with different titles. Of
    // equal rows the first is returned, and null when there is none.
    VNode *rowOf(VirtualTree *t, const QString &key, const QString &title)
    {
        for (int r = 0; r < t->rootNodeCount(); ++r) {
            VNode *n = t->rootChild(r);
            if (t->cellText(n, 0) == key && t->cellText(n, 1) == title)
                return n;
        }
        return nullptr;
    }

    // Clicks a row of the history list as the user does; the re-run runs once the click has been handled.
    void clickHistory(KatalogPage *p, int row)
    {
        // Row 0 is the top of the history, the latest entry. A failing QVERIFY leaves only this
        // helper, so the calling test goes on to its own checks.
        VNode *n = p->tree_ICDOPSSuchhistory->rootChild(row);
        QVERIFY(n);
        p->tree_ICDOPSSuchhistory->setFocusedNode(n);
        // visualRect() answers in viewport coordinates, which is why the click is sent to the
        // viewport and not to the tree.
        const QRect r = p->tree_ICDOPSSuchhistory->visualRect(p->tree_ICDOPSSuchhistory->treeModel()->indexOf(n));
        QTest::mouseClick(p->tree_ICDOPSSuchhistory->viewport(), Qt::LeftButton, {}, r.center());
        // Lets the queued re-run happen; without it the checks after the call would still see the
        // old list.
        QCoreApplication::processEvents();
    }

private slots:
    // Global data: each test below runs once per engine row and reads the engine with
    // QFETCH_GLOBAL.
    void initTestCase_data()
    {
        testdb::addBackendColumn();
        testdb::addBackendRows();
    }
    // page() clears the environment of the test before it; only the last one is left for this.
    void cleanupTestCase() { m_env.reset(); }

    void startList()
    {
        KatalogPage *p = page();
        if (!p)
            return;
        // The eight ICD keys of 2012; the entries of the alphabetical index do not count here.
        // "Akute Bronchitis" comes first although it was inserted sixth and its key J20 sorts
        // after A00, so the list follows the titles.
        QCOMPARE(p->tree_ICDOPS->rootNodeCount(), 8);
        QCOMPARE(p->tree_ICDOPS->cellText(p->tree_ICDOPS->rootChild(0), 1), QStringLiteral("Akute Bronchitis"));
        // The caption names the year before the selected one.
        QCOMPARE(p->Label43->text(), QStringLiteral("Überleitung vom Jahr 2011"));
        QCOMPARE(p->Label27->text(), QStringLiteral("DIMDI-Nr."));
        // The number of records appears only with a search.
        QVERIFY(!p->lbl_ICDOPSDatensaetze->isVisible());
        // Every field the detail readers fill has its control on the page.
        for (const QString &name : katalogdetails::feldnamen())
            QVERIFY2(p->feld(name) && p->feld(name)->objectName() == name, qPrintable(name));
        for (const QString &name : katalogdetails::listennamen())
            QVERIFY2(p->liste(name) && p->liste(name)->objectName() == name, qPrintable(name));
    }

    void noCatalogue()
    {
        // Without any catalogue year the views change but read nothing and ask for no tree.
        QFETCH_GLOBAL(QString, backend);
        // Set up by hand instead of through page(), which would fill the catalogue.
        QTemporaryDir dir;
        TESTDB_FRESH(backend, dir, loc);
        appdb::openMain(loc, QStringLiteral("6.00.01"));
        ScriptedAnswerer answers;
        MainFields main;
        QStringList jobs;
        {
            // The page lives in this inner block so that it is gone before closeMain().
            KatalogPage p(main);
            p.BaumAktualisieren = [&jobs](const QString &job) { jobs << job; };
            p.show();
            // Passes through the OPS view, the systematic ICD view and back, then asks for the
            // start list directly; none of these steps may fail for want of tables.
            p.OPSAlphabetisch1Click();
            p.rBtn_ICDSystematisch->setChecked(true);
            p.ICDAlphabetisch1Click();
            p.StartListe();
            QCOMPARE(p.tree_ICDOPS->rootNodeCount(), 0);
            QCOMPARE(p.Label2->text(), QStringLiteral("Recherche im ICD-Katalog (alphabetisch)"));
        }
        QVERIFY(jobs.isEmpty());
        // The flags stay down, as no tree was requested for either year.
        QVERIFY(!main.ICD2012 && !main.ICD2011);
        QVERIFY(answers.messages.isEmpty());
        appdb::closeMain();
    }

    // " ab " has four characters but only two without its blanks, so the row shows that the length
    // is taken after trimming.
    void inputChecks_data()
    {
        QTest::addColumn<QString>("term");
        QTest::addColumn<QString>("heading");
        QTest::newRow("empty") << ""
                               << "Fehlender Suchbegriff";
        QTest::newRow("blanks only") << "    "
                                     << "Fehlender Suchbegriff";
        QTest::newRow("two letters") << " ab "
                                     << "Suchwort zu kurz";
    }
    // A refused term gives one message and has no other effect: nothing enters the history and the
    // list keeps its rows.
    void inputChecks()
    {
        QFETCH(QString, term);
        QFETCH(QString, heading);
        KatalogPage *p = page();
        if (!p)
            return;
        ScriptedAnswerer answers;
        const QStringList before = rows(p->tree_ICDOPS);
        search(p, term);
        QCOMPARE(answers.messages.size(), 1);
        QCOMPARE(answers.messages[0].heading, heading);
        QCOMPARE(historyRows(), 0);
        QCOMPARE(rows(p->tree_ICDOPS), before);
        // Three letters are enough.
        search(p, QStringLiteral("abc"));
        // Still the one message from before. "abc" occurs in no title of the fixture, yet the
        // search counts as run and is stored.
        QCOMPARE(answers.messages.size(), 1);
        QCOMPARE(historyRows(), 1);
    }

    // Follows one session through both alphabetical views, so each step starts from what the step
    // before it left on the page.
    void searchAndDetails()
    {
        KatalogPage *p = page();
        if (!p)
            return;
        ScriptedAnswerer answers;
        // The blanks around the term and its small letters must not matter for the hits, and the
        // Return key must start the search as the button does.
        p->txt_ICDOPSSuchenach->setText(QStringLiteral("  cholera "));
        QTest::keyClick(p->txt_ICDOPSSuchenach, Qt::Key_Return);
        // Four hits come from the keys and three from the index. "Cholera durch Vibrio cholerae"
        // is in both tables and is listed twice, while "Cholera-Zusatzkennzeichen" is absent
        // because its index entry has no primary key.
        QCOMPARE(sorted(rows(p->tree_ICDOPS)),
                 sorted({"A00.-|Cholera", "A00.0|Cholera durch Vibrio cholerae", "A00.1|Übelkeit bei Cholera El Tor",
                         "A00.9|Cholera, nicht näher bezeichnet", "A00.0|Cholera durch Vibrio cholerae",
                         "A00.0|Cholera asiatica", "A00.9|Cholera \"El Tor\" nach O'Brien"}));
        QCOMPARE(p->lbl_ICDOPSDatensaetze->text(), QStringLiteral("Datensätze: 7"));
        QVERIFY(p->lbl_ICDOPSDatensaetze->isVisible());
        search(p, QStringLiteral("cholera"));
        QCOMPARE(p->Label2->text(), QStringLiteral("Recherche im ICD-Katalog (alphabetisch) (*Suchfilter aktiv)"));
        // The history keeps the term as typed, so the one with blanks and the one without are two
        // entries, the newest on top.
        QCOMPARE(rows(p->tree_ICDOPSSuchhistory, 2), (QStringList{"ICDa|cholera", "ICDa|  cholera "}));
        QVERIFY(answers.messages.isEmpty());

        // Moving the focus is what loads the details; no click is needed.
        p->tree_ICDOPS->setFocusedNode(
            rowOf(p->tree_ICDOPS, QStringLiteral("A00.0"), QStringLiteral("Cholera durch Vibrio cholerae")));
        QCOMPARE(p->feld(QStringLiteral("lbl_SystematikKapitel"))->text(), QStringLiteral("01"));
        // Two index entries lead to A00.0, so the number has to belong to the title in focus:
        // I00001, not I00002 of "Cholera asiatica".
        QCOMPARE(p->feld(QStringLiteral("lbl_ExklusivaAlphaID"))->text(), QStringLiteral("I00001"));
        QCOMPARE(p->liste(QStringLiteral("re_InklusivaCode"))->toPlainText(),
                 QStringLiteral("Inkl.: Klassische Cholera"));
        // The third column comes from the stored marks: "A" for A00.0, "B" for A00.7 and an empty
        // one for A00.8. Only the last of these reads "Nicht überleitbar".
        QCOMPARE(sorted(rows(p->tree_ICDOPSUeberleitung, 3)),
                 (QStringList{"A00.0|Cholera klassisch|automatisch überleitbar", "A00.7|Cholera gravis|",
                              "A00.8|Sonstige Cholera|Nicht überleitbar"}));
        QVERIFY(p->pc_ICDOPS->isTabVisible(4));
        QVERIFY(p->tree_ICDOPS->isEnabled());
        // Filled details do not squeeze the list: it keeps the larger part of the page's height.
        QCoreApplication::processEvents();
        // Compared after processEvents(), when the layout has taken in the filled details.
        QVERIFY2(p->tree_ICDOPS->height() > p->Panel214->height(),
                 qPrintable(QStringLiteral("%1 %2").arg(p->tree_ICDOPS->height()).arg(p->Panel214->height())));

        // The OPS view: its captions, its first codes, its search and details.
        p->rBtn_OPSAlphabetisch->setChecked(true);
        QCOMPARE(p->Label2->text(), QStringLiteral("Recherche im OPS-Katalog (alphabetisch)"));
        QCOMPARE(p->Label27->text(), QStringLiteral("Fünfsteller"));
        QVERIFY(!p->Label97->isVisible());
        QVERIFY(!p->pc_ICDOPS->isTabVisible(4));
        // Changing the view also clears the details of the ICD entry.
        QCOMPARE(p->feld(QStringLiteral("lbl_SystematikKapitel"))->text(), QString());
        // "5-010.0" stands before "5-010" because whole strings are sorted and the dot comes
        // before the bar.
        QCOMPARE(sorted(rows(p->tree_ICDOPS)), (QStringList{"5-010.0|Schädeleröffnung über die Kalotte: Kraniotomie",
                                                            "5-010|Schädeleröffnung über die Kalotte"}));
        search(p, QStringLiteral("KRANIOTOMIE"));
        // Found in capitals although the titles are in mixed case. The first hit is a heading from
        // v5_opsinfotexte2012, the second an index entry. "Kraniotomie, sonstige" of level 4F, the
        // note "Inkl.: Kraniotomie" and the index entry without a key are not listed.
        QCOMPARE(rows(p->tree_ICDOPS), (QStringList{"5-010.0|Kraniotomie (Kalotte)", "5-010.0|Kraniotomie, frontal"}));
        p->tree_ICDOPS->setFocusedNode(p->tree_ICDOPS->rootChild(0));
        // 5-010.0 has five digits and is stored with level 4, so the level is not the number of
        // digits.
        QCOMPARE(p->feld(QStringLiteral("lbl_VerwendungEbeneimBaum"))->text(), QStringLiteral("Fünfsteller"));
        QCOMPARE(p->feld(QStringLiteral("lbl_VerwendungSeitenangabeErforderlich"))->text(), QStringLiteral("Ja"));
        // The field was filled for the ICD entry before; an OPS code must leave it empty.
        QCOMPARE(p->feld(QStringLiteral("lbl_ExklusivaAlphaID"))->text(), QString());
        QCOMPARE(rows(p->tree_ICDOPSSuchhistory, 2).first(), QStringLiteral("OPSa|KRANIOTOMIE"));
    }

    void detailError()
    {
        // A failing detail read says so and leaves the list usable.
        KatalogPage *p = page();
        if (!p)
            return;
        ScriptedAnswerer answers;
        // Dropped only after the page is up, so the list is there and the failure comes while the
        // details are read. The loss does not reach other tests, as page() opens a fresh database
        // for each.
        db::exec(conn::Main, QStringLiteral("DROP TABLE v5_Icdinfotexte2012"));
        p->tree_ICDOPS->setFocusedNode(
            rowOf(p->tree_ICDOPS, QStringLiteral("A00.0"), QStringLiteral("Cholera durch Vibrio cholerae")));
        QCOMPARE(answers.messages.size(), 1);
        QVERIFY(answers.messages[0].text.startsWith(QLatin1String("Es ist ein unvorhergesehender Fehler")));
        // What was read before the error stays.
        QCOMPARE(p->feld(QStringLiteral("lbl_SystematikKapitel"))->text(), QStringLiteral("01"));
        QVERIFY(p->tree_ICDOPS->isEnabled());
    }

    // Covers the tree views: when a tree is requested, which widgets show, and how a node leads to
    // its details.
    void systematicView()
    {
        KatalogPage *p = page();
        if (!p)
            return;
        p->rBtn_ICDSystematisch->setChecked(true);
        // Selecting the view asks for the tree through the callback, which here only notes the job
        // name.
        QCOMPARE(m_env->jobs, QStringList{"ICDBaumaktualisieren"});
        QVERIFY(m_env->main.ICD2012);
        QVERIFY(p->tree_ICD2012Baumstruktur->isVisible());
        QVERIFY(!p->tree_ICDOPS->isVisible());
        QVERIFY(!p->Panel15->isVisible());
        // The tree is requested once per run.
        p->rBtn_ICDAlphabetisch->setChecked(true);
        p->rBtn_ICDSystematisch->setChecked(true);
        QCOMPARE(m_env->jobs.size(), 1);
        p->rBtn_OPSSystematisch->setChecked(true);
        // Each catalogue has its own request; that of ICD is not repeated when OPS follows.
        QCOMPARE(m_env->jobs, (QStringList{"ICDBaumaktualisieren", "OPSBaumaktualisieren"}));
        QVERIFY(p->tree_OPS2012Baumstruktur->isVisible());
        QVERIFY(!p->tree_ICD2012Baumstruktur->isVisible());
        QVERIFY(!p->Panel15->isVisible());

        // A node of a tree shows the details of its key: ICD by NormCode, OPS by its key.
        VirtualTree *ops = p->tree_OPS2012Baumstruktur;
        // The trees are empty because no job ran, so the nodes are put in by hand. Their text has
        // the form "[key]   title", and the key is what stands between the brackets.
        VNode *kap = ops->addNode(nullptr, ICDBaumstrukturTreeData{QStringLiteral("[5]   Operationen")});
        VNode *fuenf = ops->addNode(kap, ICDBaumstrukturTreeData{QStringLiteral("[5-010.0]   Kraniotomie (Kalotte)")});
        ops->expandAll();
        ops->setFocusedNode(fuenf);
        QCOMPARE(p->feld(QStringLiteral("lbl_SystematikOPSSchluessel"))->text(), QStringLiteral("5-010.0"));
        // Of the two ranges of level 1 the one that contains 5-010.0 is shown.
        QCOMPARE(p->feld(QStringLiteral("lbl_SystematikGruppe"))->text(), QStringLiteral("5-01...5-05"));
        p->rBtn_ICDSystematisch->setChecked(true);
        VirtualTree *icd = p->tree_ICD2012Baumstruktur;
        icd->addNode(nullptr, ICDBaumstrukturTreeData{QStringLiteral("[01]   Bestimmte infektiöse Krankheiten")});
        icd->addNode(nullptr, ICDBaumstrukturTreeData{QStringLiteral("[A00.0]   Cholera durch Vibrio cholerae")});
        icd->setFocusedNode(icd->rootChild(1));
        QCOMPARE(p->feld(QStringLiteral("lbl_SystematikSchluessel"))->text(), QStringLiteral("A00.0"));
        QCOMPARE(p->feld(QStringLiteral("lbl_InklusivaAlphaID"))->text(), QStringLiteral("I00001"));
        // A chapter node finds no key: the panel stays empty.
        icd->setFocusedNode(icd->rootChild(0));
        // "01" is a chapter number and no NormCode, so the values of A00.0 must give way to empty
        // fields.
        QCOMPARE(p->feld(QStringLiteral("lbl_SystematikSchluessel"))->text(), QString());
    }

    // The menu entries choose a view: choosing the current one must not throw away a result,
    // choosing another one starts that view afresh.
    void menuEntry()
    {
        KatalogPage *p = page();
        if (!p)
            return;
        search(p, QStringLiteral("bronchitis"));
        const QStringList found = rows(p->tree_ICDOPS);
        // The view is selected already: the list stays.
        p->ICDAlphabetisch1Click();
        QCOMPARE(rows(p->tree_ICDOPS), found);
        p->OPSAlphabetisch1Click();
        QVERIFY(p->rBtn_OPSAlphabetisch->isChecked());
        // The two OPS codes of the start list, not a search for "bronchitis" carried over.
        QCOMPARE(p->tree_ICDOPS->rootNodeCount(), 2);
    }

    // While a search fills a long list the window stays alive: the menu's view entries, the button and a history
    // row arrive then and are refused, so no second list mixes into the one being filled.
    void noSecondListWhileOneFills()
    {
        KatalogPage *p = page();
        if (!p)
            return;
        {
            // Puts the 600 inserts into one transaction instead of one each. The list must be long
            // enough for the page to handle events while it is filling.
            db::Transaction tx(conn::Main);
            for (int i = 0; i < 600; ++i)
                testdb::insertRow(conn::Main, QStringLiteral("v5_OpsAlphabetisch2012"),
                                  {{"ersterschluessel", QStringLiteral("5-999.%1").arg(i)},
                                   {"titel", QStringLiteral("Massenschnitt %1").arg(i)}});
            tx.commit();
        }
        // Run in the ICD view, so the history holds a row of the other view for the timer to try.
        search(p, QStringLiteral("Kraniotomie"));
        p->rBtn_OPSAlphabetisch->setChecked(true);
        // Counts the rows shown in the history list; the name hides the function that counts the
        // table.
        const int historyRows = p->tree_ICDOPSSuchhistory->rootNodeCount();
        int tried = 0;
        // A zero timer fires when events are next handled. Nothing before the search starts does
        // that, so the attempts fall into the filling of the list. They cover the three ways to a
        // second list: a view entry of the menu, the search button and a history row.
        QTimer::singleShot(0, p, [&] {
            p->ICDAlphabetisch1Click();
            QTest::mouseClick(p->XiButton1, Qt::LeftButton);
            if (p->tree_ICDOPSSuchhistory->rootNodeCount() > 0) {
                p->tree_ICDOPSSuchhistory->setFocusedNode(p->tree_ICDOPSSuchhistory->rootChild(0));
                p->tree_ICDOPSSuchhistoryClick();
            }
            tried = 1;
        });
        p->txt_ICDOPSSuchenach->setText(QStringLiteral("Massenschnitt"));
        p->ICDOPSSucheStarten();
        // Checked straight after the search returns: if the timer had not fired during it, tried
        // would still be 0 and the test would prove nothing.
        QCOMPARE(tried, 1);
        QVERIFY(p->rBtn_OPSAlphabetisch->isChecked());
        // Exactly the 600 rows of this search: no row of another list got in, and none was lost.
        QCOMPARE(p->tree_ICDOPS->rootNodeCount(), 600);
        // One more row, from this search; the refused attempts stored nothing.
        QCOMPARE(p->tree_ICDOPSSuchhistory->rootNodeCount(), historyRows + 1);
        db::exec(conn::Main, QStringLiteral("DELETE FROM v5_OpsAlphabetisch2012 WHERE titel LIKE 'Massenschnitt%'"));
    }

    void historyRerun()
    {
        KatalogPage *p = page();
        if (!p)
            return;
        ScriptedAnswerer answers;
        // OPS is searched first and ICD second, so the ICD view is current and the OPS entry is
        // row 1 of the history.
        p->rBtn_OPSAlphabetisch->setChecked(true);
        search(p, QStringLiteral("kraniotomie"));
        p->rBtn_ICDAlphabetisch->setChecked(true);
        search(p, QStringLiteral("bronchitis"));
        const int stored = historyRows();
        // Re-running the OPS row from the ICD view switches the view and lists only the result.
        QCOMPARE(rows(p->tree_ICDOPSSuchhistory, 2).at(1), QStringLiteral("OPSa|kraniotomie"));
        clickHistory(p, 1);
        QVERIFY(p->rBtn_OPSAlphabetisch->isChecked());
        QCOMPARE(rows(p->tree_ICDOPS), (QStringList{"5-010.0|Kraniotomie (Kalotte)", "5-010.0|Kraniotomie, frontal"}));
        QCOMPARE(p->txt_ICDOPSSuchenach->text(), QStringLiteral("kraniotomie"));
        // A re-run is not stored as a new search.
        QCOMPARE(historyRows(), stored);
        // The flag must be down again after a re-run, and the test asks for this after one that
        // worked, one that was refused and one that failed. The same goes for the enabled lists.
        QVERIFY(!m_env->main.Suchhistory);
        QVERIFY(p->tree_ICDOPS->isEnabled() && p->tree_ICDOPSSuchhistory->isEnabled());

        // A row of the other year switches the year.
        katalogfixture::insert(conn::Main, QStringLiteral("v5_suchhistory"),
                               {{"bereich", "ICDa"}, {"begriff", "cholera"}, {"v2011", "ja"}, {"v2012", "nein"}});
        // The row was written straight into the table, so the page learns of it only by loading
        // the history again. As the newest it becomes row 0; its "ja" for v2011 and "nein" for
        // v2012 decide the year.
        p->SuchhistoryLaden(false);
        clickHistory(p, 0);
        QVERIFY(p->rbtn_ICDOPS2011->isChecked());
        QVERIFY(p->rBtn_ICDAlphabetisch->isChecked());
        QCOMPARE(p->Label43->text(), QStringLiteral("Überleitung vom Jahr 2010"));
        // The only ICD key of 2011, which proves that the list was read from that year's table.
        QCOMPARE(rows(p->tree_ICDOPS), QStringList{"A00.0|Cholera (Fassung 2011)"});
        QVERIFY(answers.messages.isEmpty());

        // Once that year's catalogue is gone, its row cannot run again: the page says so and keeps its year.
        p->rbtn_ICDOPS2012->setChecked(true);
        // The table goes while the page is on 2012, so its absence has to be noticed when the row
        // of 2011 is clicked.
        db::exec(conn::Main, QStringLiteral("DROP TABLE v5_IcdKodes2011"));
        const QStringList listed = rows(p->tree_ICDOPS);
        // Row 0 is still the entry of 2011: running it again did not change its place.
        clickHistory(p, 0);
        QCOMPARE(answers.messages.size(), 1);
        QVERIFY(answers.messages[0].text.contains(QLatin1String("2011")));
        QVERIFY(p->rbtn_ICDOPS2012->isChecked());
        // The refusal comes before the list is cleared, so the entries of 2012 are still shown.
        QCOMPARE(rows(p->tree_ICDOPS), listed);
        QVERIFY(!m_env->main.Suchhistory);
        QVERIFY(p->tree_ICDOPS->isEnabled() && p->tree_ICDOPSSuchhistory->isEnabled());

        // A failing search of a re-run restores the year in force before and leaves the page usable.
        db::exec(conn::Main, QStringLiteral("DROP TABLE v5_OpsAlphabetisch2012"));
        // The OPS entry is now row 2 instead of row 1, because the added entry of 2011 stands
        // above it.
        p->SuchhistoryLaden(true);
        QCOMPARE(rows(p->tree_ICDOPSSuchhistory, 2).at(2), QStringLiteral("OPSa|kraniotomie"));
        clickHistory(p, 2);
        // The count runs on from the refusal above, so the failing search has added one message.
        QCOMPARE(answers.messages.size(), 2);
        QVERIFY(p->rbtn_ICDOPS2012->isChecked());
        // The heading comes from v5_opsinfotexte2012, which still exists; the search fails
        // afterwards on the dropped index table, which would have given "Kraniotomie, frontal".
        QCOMPARE(rows(p->tree_ICDOPS), (QStringList{"5-010.0|Kraniotomie (Kalotte)"})); // read before the error
        QVERIFY(!m_env->main.Suchhistory);
        QVERIFY(p->tree_ICDOPS->isEnabled() && p->tree_ICDOPSSuchhistory->isEnabled());
        QVERIFY(p->Panel15->isEnabled());
    }

    // The history table also holds entries of other areas. The page may show and delete only those
    // of the catalogue.
    void clearHistory()
    {
        KatalogPage *p = page();
        if (!p)
            return;
        katalogfixture::insert(conn::Main, QStringLiteral("v5_suchhistory"),
                               {{"bereich", "§301"}, {"begriff", "AOK"}, {"v2011", ""}, {"v2012", ""}});
        search(p, QStringLiteral("cholera"));
        // The table holds two rows by now, but the one with the area "§301" is not listed.
        QCOMPARE(p->tree_ICDOPSSuchhistory->rootNodeCount(), 1);
        QTest::mouseClick(p->Label409, Qt::LeftButton);
        QCOMPARE(p->tree_ICDOPSSuchhistory->rootNodeCount(), 0);
        // The row that is left is the one of the other area.
        QCOMPARE(historyRows(), 1);
    }

    // Follows the sort arrow through three header clicks with a new search in between; each click
    // turns the direction round, whichever column it hits.
    void sorting()
    {
        KatalogPage *p = page();
        if (!p)
            return;
        search(p, QStringLiteral("bronchitis"));
        p->tree_ICDOPS->setFocusedNode(p->tree_ICDOPS->rootChild(0));
        // Read from the list instead of being fixed, since the order before the first sort does
        // not matter here.
        const QString key = p->tree_ICDOPS->cellText(p->tree_ICDOPS->rootChild(0), 0);
        QCOMPARE(p->feld(QStringLiteral("lbl_SystematikSchluessel"))->text(), key);
        QHeaderView *h = p->tree_ICDOPS->header();
        // Aims five pixels into the title column. The first click sorts ascending.
        QTest::mouseClick(h->viewport(), Qt::LeftButton, {}, QPoint(h->sectionViewportPosition(1) + 5, 5));
        const QStringList asc = rows(p->tree_ICDOPS);
        // Sorted by title across keys and index entries: "der Bronchiolen" comes before "durch
        // Mycoplasma", so J21.- stands between the two rows of J20.0.
        QCOMPARE(asc, (QStringList{"J20.-|Akute Bronchitis", "J20.0|Akute Bronchitis durch Mycoplasma pneumoniae",
                                   "J21.-|Bronchitis, akute, der Bronchiolen",
                                   "J20.0|Bronchitis, akute, durch Mycoplasma"}));
        // The focused entry and its details stay.
        QCOMPARE(p->tree_ICDOPS->cellText(p->tree_ICDOPS->focusedNode(), 0), key);
        QCOMPARE(p->feld(QStringLiteral("lbl_SystematikSchluessel"))->text(), key);
        // The next click, on any column, sorts descending.
        QTest::mouseClick(h->viewport(), Qt::LeftButton, {}, QPoint(h->sectionViewportPosition(0) + 5, 5));
        QCOMPARE(rows(p->tree_ICDOPS).first(), QStringLiteral("J21.-|Bronchitis, akute, der Bronchiolen"));
        // J20.- sorts below J20.0 and therefore ends up last in descending order.
        QCOMPARE(rows(p->tree_ICDOPS).last(), QStringLiteral("J20.-|Akute Bronchitis"));
        // Only the keys are compared, because two rows share J20.0 and sorting by key does not
        // settle which of them comes first.
        const auto keys = [p] {
            QStringList out;
            for (int r = 0; r < p->tree_ICDOPS->rootNodeCount(); ++r)
                out << p->tree_ICDOPS->cellText(p->tree_ICDOPS->rootChild(r), 0);
            return out;
        };
        const QStringList descending = keys();

        // A new search keeps the order the arrow shows, instead of listing its rows as it found them.
        search(p, QStringLiteral("bronchitis"));
        QVERIFY(h->isSortIndicatorShown());
        QCOMPARE(h->sortIndicatorSection(), 0);
        QCOMPARE(h->sortIndicatorOrder(), Qt::DescendingOrder);
        QCOMPARE(keys(), descending);
        // And the next click goes on from there.
        QTest::mouseClick(h->viewport(), Qt::LeftButton, {}, QPoint(h->sectionViewportPosition(1) + 5, 5));
        // After a descending sort the click turns to ascending, now by title, which gives the same
        // list as the first click.
        QCOMPARE(rows(p->tree_ICDOPS), asc);
    }
};

QTEST_MAIN(TestKatalogPage)
#include "tst_katalogpage.moc"
