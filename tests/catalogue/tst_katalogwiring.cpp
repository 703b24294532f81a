// The catalogue page as the program entry wires it, on a real database with the fixture catalogue: the start-up
// fills its list and history, the menu entries "ICD Alphabetisch" and "OPS Alphabetisch" show the page in their
// view, and the systematic view asks the job window for its tree once.
#include "catalogue/katalogpage.h"
#include "katalogfixture.h"
#include "platform/virtualtree.h"
#include "quendal/quendal.h"
#include "quendalrun.h"
#include "scripted.h"
#include "testdb.h"

#include <QMenu>
#include <QMenuBar>
#include <QRadioButton>
#include <QTest>

using namespace quendalrun;

namespace {

// Matches on the object name, not the visible caption. findChildren goes down through nested
// menus, so entries in submenus are found too; the first match wins, and null means no menu holds
// the name.
QAction *menuAction(Tfrm_Main &m, const QString &name)
{
    for (QMenu *menu : m.menuBar()->findChildren<QMenu *>())
        for (QAction *a : menu->actions())
            if (a->objectName() == name)
                return a;
    return nullptr;
}

// Reads the top-level rows only, in display order; nodes below them are left out.
QStringList column(VirtualTree *t, int c)
{
    QStringList out;
    for (int r = 0; r < t->rootNodeCount(); ++r)
        out << t->cellText(t->rootChild(r), c);
    return out;
}

} // namespace

class TestKatalogWiring : public QObject {
    Q_OBJECT
private slots:
    // Runs after each data row, also after a failed one, so the next backend does not start on the
    // main connection or program folder of the last.
    void cleanup()
    {
        appdb::closeMain();
        paths::setProgramFolder(QString());
    }

    void startAndMenu_data()
    {
        testdb::addBackendColumn();
        testdb::addBackendRows();
    }
    void startAndMenu()
    {
        QFETCH(QString, backend);
        QTemporaryDir dir;
        TESTDB_FRESH(backend, dir, loc);
        installProgramFolder(dir.path(), loc);
        identified(loc);
        katalogfixture::fill(conn::Main, 2012);
        // The single history row that the check on tree_ICDOPSSuchhistory expects after the start.
        katalogfixture::insert(conn::Main, QStringLiteral("v5_suchhistory"),
                               {{"bereich", "OPSa"}, {"begriff", "kraniotomie"}, {"v2011", "nein"}, {"v2012", "ja"}});
        // All fixture rows are in place before the program objects exist, and their connection is
        // closed so that the start does not lean on it.
        appdb::closeMain();

        // Declared before the Run and therefore destroyed after it: a message shown while the Run
        // is torn down still lands here.
        ScriptedAnswerer answers;
        Run r;
        Tfrm_Main &m = r.main;
        KatalogPage *p = r.quendal.katalog;
        r.start();
        QCOMPARE(r.splash.outcome(), splash::Outcome::Running);
        QCOMPARE(m.pageWidget(Tfrm_Main::Page::ICDOps), p);
        QVERIFY(p->rbtn_ICDOPS2012->isChecked());
        // isVisibleTo asks whether the button would show if the page did, so the check does not
        // depend on the page being on screen yet.
        QVERIFY(p->rbtn_ICDOPS2012->isVisibleTo(p));
        QVERIFY(!p->rbtn_ICDOPS2011->isVisibleTo(p));
        QCOMPARE(p->tree_ICDOPS->rootNodeCount(), 8);
        QCOMPARE(column(p->tree_ICDOPS, 1).first(), QStringLiteral("Akute Bronchitis"));
        QCOMPARE(column(p->tree_ICDOPSSuchhistory, 1), QStringList{QStringLiteral("kraniotomie")});
        QVERIFY(p->tree_ICDOPS->isEnabled());

        QAction *ops = menuAction(m, QStringLiteral("OPSAlphabetisch1"));
        QVERIFY(ops);
        ops->trigger();
        QCOMPARE(m.currentPage(), Tfrm_Main::Page::ICDOps);
        QVERIFY(p->isVisible());
        QVERIFY(p->rBtn_OPSAlphabetisch->isChecked());
        QCOMPARE(p->tree_ICDOPS->rootNodeCount(), 2);
        // Something else is clicked between the two menu entries, so that the visibility check
        // below tests the second entry and not what the first one left behind.
        m.img_AdressverzeichnisClick();
        menuAction(m, QStringLiteral("ICDAlphabetisch1"))->trigger();
        QVERIFY(p->isVisible());
        QVERIFY(p->rBtn_ICDAlphabetisch->isChecked());
        // The count goes from 8 to 2 and back to 8, which shows that each entry refills the list.
        QCOMPARE(p->tree_ICDOPS->rootNodeCount(), 8);

        // The tree view runs the job window for the tree once.
        p->rBtn_OPSSystematisch->setChecked(true);
        QCOMPARE(m.Updateart, QStringLiteral("OPSBaumaktualisieren"));
        QVERIFY(m.OPS2012);
        QVERIFY(p->tree_OPS2012Baumstruktur->isVisible());
        QVERIFY(answers.messages.isEmpty());
        // No answer is queued, so a question during the close would fail the test; the flag has to
        // be set before the request.
        m.OhneRueckfragebeenden = true;
        m.requestClose();
    }
};

QTEST_MAIN(TestKatalogWiring)
#include "tst_katalogwiring.moc"
