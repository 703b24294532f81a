// The main window's frame (menu from rights, page buttons, close query, file list), the about dialog and the site
// identification with its proposals, through the real windows on a real database.
#include "app/installation.h"
#include "app/login.h"
#include "platform/text.h"
#include "platform/widgetdialogs.h"
#include "platform/widgets.h"
#include "quendalrun.h"
#include "scripted.h"
#include "testdb.h"
#include "waitfor.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>
#include <QWindow>

using namespace quendalrun;

namespace {

// Reads the actions directly in the menu bar, in display order, so a comparison with an expected
// list checks order as well as presence.
QStringList menuTitles(Tfrm_Main &m)
{
    QStringList out;
    for (QAction *a : m.menuBar()->actions())
        out << a->text();
    return out;
}

// Finds the menu by its visible title and returns the texts of its entries. An unknown title, an
// action without a submenu and an empty menu all give an empty list, so a size of 0 does not tell
// these cases apart.
QStringList itemsOf(Tfrm_Main &m, const QString &title)
{
    for (QAction *a : m.menuBar()->actions())
        if (a->text() == title && a->menu()) {
            QStringList out;
            for (QAction *i : a->menu()->actions())
                out << i->text();
            return out;
        }
    return {};
}

// Copies the entries in list order, independent of which one is selected, so proposals can be
// compared as a whole.
QStringList comboItems(QComboBox *b)
{
    QStringList out;
    for (int i = 0; i < b->count(); ++i)
        out << b->itemText(i);
    return out;
}

// The main window and the two identification dialogs on a seeded database.
struct Identification {
    // Declaration order matters: members are initialised from top to bottom, the details need the
    // main window, and the identification dialog needs both. Destruction runs the other way, so
    // neither dialog outlives what it refers to.
    Tfrm_Main main;
    Tfrm_EinrichtungsInformationen details{main};
    Tfrm_Identifikation ident{main, details};
};

} // namespace

// Each slot is a test of its own, and a slot ending in _data supplies the rows for its namesake.
// The tests build their windows as locals; what they share is process-wide: the main connection
// and the program folder, both reset in cleanup().
class TestMainWindow : public QObject {
    Q_OBJECT
private slots:
    // Qt Test calls this after every test function and every data row, also after a failed check.
    // The test's local windows are already destroyed by then, so the connection is closed after
    // its users are gone.
    void cleanup()
    {
        appdb::closeMain();
        // Several tests point the program folder into a QTemporaryDir that is deleted when they
        // return; the next test must not inherit that path.
        paths::setProgramFolder(QString());
    }

    // The rights are strings, not flags. In these rows a lower-case "n" takes a menu away, while
    // an empty right, "j" and even "N" leave it in place.
    void menuFromRights_data()
    {
        QTest::addColumn<QString>("adressen");
        QTest::addColumn<QString>("icdops");
        QTest::addColumn<QString>("service");
        QTest::addColumn<QStringList>("menus");
        QTest::addColumn<int>("helpItems");
        const QString n = QStringLiteral("n"), j = QStringLiteral("j");
        QTest::newRow("no user management") << QString() << QString() << QString()
                                            << QStringList{"Datei", "Adressen", "ICD/OPS", "Servicebereich", "?"} << 3;
        QTest::newRow("all granted") << j << j << j
                                     << QStringList{"Datei", "Adressen", "ICD/OPS", "Servicebereich", "?"} << 3;
        QTest::newRow("no directory, no catalogues") << n << n << j << QStringList{"Datei", "Servicebereich", "?"} << 3;
        QTest::newRow("only catalogues") << n << j << n << QStringList{"Datei", "ICD/OPS", "?"} << 3;
        // The "?" menu itself stays when all three rights are denied, but loses its entries. One
        // granted right is enough to bring the three entries back, as the two rows above show.
        QTest::newRow("everything denied") << n << n << n << QStringList{"Datei", "?"} << 0;
        QTest::newRow("upper-case N grants")
            << QStringLiteral("N") << j << j << QStringList{"Datei", "Adressen", "ICD/OPS", "Servicebereich", "?"} << 3;
    }
    // Sets the rights directly on the window, without a login, and then builds the menu from them.
    // The rights have to be in place before Menueeintraege() reads them.
    void menuFromRights()
    {
        QFETCH(QString, adressen);
        QFETCH(QString, icdops);
        QFETCH(QString, service);
        QFETCH(QStringList, menus);
        QFETCH(int, helpItems);
        Tfrm_Main m;
        m.LokalAdressen = adressen;
        m.LokalICDOPS = icdops;
        m.LokalService = service;
        m.Menueeintraege();
        m.Menueeintraege(); // built again, not doubled
        QCOMPARE(menuTitles(m), menus);
        // Counting by object name also finds leftovers that are no longer in the menu bar but
        // still belong to the window. Such a duplicate would matter because other tests look their
        // actions up with findChild and could get the stale one.
        QCOMPARE(m.findChildren<QAction *>(QStringLiteral("Beenden1")).size(), 1);
        QCOMPARE(m.findChildren<QMenu *>(QStringLiteral("Datei1")).size(), 1);
        QCOMPARE(itemsOf(m, QStringLiteral("Datei")), QStringList{QStringLiteral("Beenden")});
        QCOMPARE(itemsOf(m, QStringLiteral("?")).size(), helpItems);
        // The directory's entries can be compared only where the row expects that menu; for a
        // denied menu itemsOf() would return an empty list.
        if (menus.contains(QStringLiteral("Adressen")))
            QCOMPARE(itemsOf(m, QStringLiteral("Adressen")),
                     (QStringList{"Kostenträger §105", "Kostenträger §300", "Kostenträger §301", "Kostenträger §302",
                                  "Kostenträger KBV", "Krankenhäuser / Reha", "Niedergelassene Ärzte"}));
    }

    // Runs one window through a sequence of clicks in which each step starts from the page, tab
    // and timer state left by the one before. Moving or removing a step changes what the later
    // checks mean.
    void menuAndPageButtons()
    {
        Tfrm_Main m;
        int category = 0;
        // Handlers are found by a string key. The number 301 serves as proof that the action
        // reached exactly this handler, since category starts at 0.
        m.menuHandlers.insert(QStringLiteral("Kostentrger3011Click"), [&] { category = 301; });
        m.Menueeintraege();
        // The window has to be shown because isVisible() on a panel is false as long as one of its
        // ancestors is hidden.
        m.show();
        m.findChild<QAction *>(QStringLiteral("Kostentrger3011"))->trigger();
        QCOMPARE(category, 301);
        m.findChild<QAction *>(QStringLiteral("ICDAlphabetisch1"))->trigger(); // no handler installed: nothing happens
        m.findChild<QAction *>(QStringLiteral("Export1"))->trigger();
        // A menu entry selects both a page and a tab on it: Export1 leads to the service page and
        // to the tab with index 1, where Timer2 has no reason to run.
        QCOMPARE(m.currentPage(), Tfrm_Main::Page::Service);
        QCOMPARE(m.JvPageControl1->currentIndex(), 1);
        QVERIFY(!m.Timer2.isActive());
        m.findChild<QAction *>(QStringLiteral("Benutzerverwaltung1"))->trigger();
        QVERIFY(m.Timer2.isActive());
        // Leaving the service page must stop the timer even though the user-management tab remains
        // the selected tab there.
        m.img_icdopsrecherche->click();
        QVERIFY(!m.Timer2.isActive());
        QVERIFY(m.pagePanel(Tfrm_Main::Page::ICDOps)->isVisible());
        QVERIFY(!m.pagePanel(Tfrm_Main::Page::Service)->isVisible());
        // The selection marker follows the clicked button and sits two pixels above its top edge.
        QCOMPARE(m.lbl_Menuauswahl->y(), m.img_icdopsrecherche->y() - 2);
        // The service button runs the instance list's timer exactly when its tab is the user-management tab.
        m.img_Einstellungen->click();
        // The user-management tab is still the current one from before the change of page, so
        // coming back restarts the timer without another tab change.
        QVERIFY(m.Timer2.isActive());
        // This entry selects a different service tab, so the timer stops although the page stays
        // the same.
        m.findChild<QAction *>(QStringLiteral("UpdateImport1"))->trigger();
        QVERIFY(!m.Timer2.isActive());
        // The interval list is as wide as its entries, however wide the window.
        m.resize(1600, 1000);
        // Layouts react to a resize through events; without this call the width below could still
        // be the one from before.
        QCoreApplication::processEvents();
        // Twice the size hint leaves room for differences between styles but still fails if the
        // box stretches across the 1600 pixel window. The message prints the actual width.
        QVERIFY2(m.box_Pruefintervall->width() < 2 * m.box_Pruefintervall->sizeHint().width(),
                 qPrintable(QString::number(m.box_Pruefintervall->width())));
        // Counterpart to the earlier click on this button: the current tab is now the one chosen
        // by UpdateImport1, so the timer must stay off.
        m.img_Einstellungen->click();
        QVERIFY(!m.Timer2.isActive());
        // The hidden pages stay hidden.
        m.img_KostentraegerstammpruefungClick();
        // The click may not leave any of the five listed panels visible, so a page that was open
        // before has to go without the checked one taking its place.
        for (auto p : {Tfrm_Main::Page::Adressen, Tfrm_Main::Page::ICDOps, Tfrm_Main::Page::Service,
                       Tfrm_Main::Page::Kostentraegerstammpruefung, Tfrm_Main::Page::ECat})
            QVERIFY(!m.pagePanel(p)->isVisible());
        QVERIFY(!m.img_eCat->isVisible());

        // Has to exist before the two help entries are triggered, because it collects what they
        // open. The checks by index below rely on the order of the two triggers.
        ShellRecorder shell;
        m.findChild<QAction *>(QStringLiteral("Hilfe1"))->trigger();
        m.findChild<QAction *>(QStringLiteral("FehlerKorrekturwunschmelden1"))->trigger();
        QCOMPARE(shell.opened.size(), 2);
        QCOMPARE(shell.opened[0], paths::inProgramFolder(QStringLiteral("programmdokumentation.pdf")));
        QVERIFY(shell.opened[1].startsWith(QStringLiteral("mailto:")));

        // A page built elsewhere takes the place of the placeholder; the frame keeps the panel.
        auto *page = new QWidget;
        // The tab widget gets its object name and its seven tabs before the page is handed over,
        // as the real page would have them, so that setPageWidget() can set the visibility of the
        // tabs.
        auto *pc = new QTabWidget(page);
        pc->setObjectName(QStringLiteral("pc_Adressen"));
        for (int i = 0; i < 7; ++i)
            pc->addTab(new QWidget, QString::number(i));
        m.setPageWidget(Tfrm_Main::Page::Adressen, page);
        QCOMPARE(m.pageWidget(Tfrm_Main::Page::Adressen), page);
        // The page is now a child of the panel and is deleted together with the window, which is
        // why this test never deletes it.
        QCOMPARE(page->parentWidget(), m.pagePanel(Tfrm_Main::Page::Adressen));
        // With seven tabs, indexes 0, 1, 2 and 6 must be visible and 3, 4 and 5 hidden.
        for (int i = 0; i < 7; ++i)
            QCOMPARE(pc->isTabVisible(i), i < 3 || i > 5);
        m.img_Adressverzeichnis->click();
        QVERIFY(page->isVisible());
        // Numbers keep "." whatever the locale says.
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        QCOMPARE(text::number(1234.5, 2), QStringLiteral("1234.50"));
        // The default locale belongs to the whole process, so it is set back for the tests that
        // follow.
        QLocale::setDefault(QLocale::c());
    }

    // Each case runs on both databases, because closing writes a setting and the insert and the
    // update have to work on either.
    void closeQuery_data()
    {
        QTest::addColumn<QString>("backend");
        QTest::addColumn<bool>("forced");
        QTest::addColumn<int>("answer"); // -1: not asked
        QTest::addColumn<bool>("checked");
        QTest::addColumn<bool>("closes");
        for (const char *b : {"sqlite", "postgres"}) {
            const QString backend = QLatin1String(b);
            QTest::newRow(qPrintable(backend + QStringLiteral(": forced"))) << backend << true << -1 << true << true;
            QTest::newRow(qPrintable(backend + QStringLiteral(": yes")))
                << backend << false << int(dlg::Answer::Yes) << false << true;
            QTest::newRow(qPrintable(backend + QStringLiteral(": no")))
                << backend << false << int(dlg::Answer::No) << true << false;
        }
    }
    // Closes the window up to twice to follow the stored option through its insert and its update.
    // A second round takes place only if the first close was refused, which in these rows means
    // the answer No.
    void closeQuery()
    {
        QFETCH(QString, backend);
        QFETCH(bool, forced);
        QFETCH(int, answer);
        QFETCH(bool, checked);
        QFETCH(bool, closes);
        QTemporaryDir dir;
        TESTDB_FRESH(backend, dir, loc);
        appdb::openMain(loc, QStringLiteral("6.00.01"));
        ScriptedAnswerer answers;
        // An answer is queued only when a question is expected. In the forced rows nothing is
        // queued, and the message count at the end shows that nothing was asked.
        if (answer >= 0)
            answers.answer(dlg::Answer(answer));
        Tfrm_Main m;
        bool closed = false;
        // The signal is tracked besides isVisible(), since the program's end hangs on closed and
        // not merely on a hidden window.
        connect(&m, &Tfrm_Main::closed, [&] { closed = true; });
        m.show();
        // In the "no" row, checked is true: the first round stores "1", the second flips the box
        // and stores "0". This shows that the second close really writes and does not just find
        // the old value.
        for (const QString &value : {QStringLiteral("first"), QStringLiteral("second")}) {
            // The first close inserts the row, a later one updates it.
            m.chk_AutomatischesUpdate->setChecked(value == QLatin1String("first") ? checked : !checked);
            m.OhneRueckfragebeenden = forced;
            if (value == QLatin1String("second")) {
                if (closed)
                    break;
                // The second close asks again and needs an answer of its own; the first one is
                // used up.
                answers.answer(dlg::Answer::No);
            }
            m.close();
            // The option is stored even when the user answers No and the window stays open.
            QCOMPARE(setting(QStringLiteral("OU:AUTO")), (value == QLatin1String("first") ? checked : !checked)
                                                             ? QStringLiteral("1")
                                                             : QStringLiteral("0"));
            // The key must keep a single row after both rounds, so the second write may not insert
            // another one.
            QCOMPARE(count(QStringLiteral("SELECT * FROM v5_einstellungen WHERE schluessel = 'OU:AUTO'")), 1);
        }
        QCOMPARE(closed, closes);
        QCOMPARE(m.isVisible(), !closes);
        // A forced close shows no message, Yes shows one, and No shows two because the loop closes
        // the window twice.
        QCOMPARE(answers.messages.size(), forced ? 0 : (closes ? 1 : 2));
        if (!forced)
            QCOMPARE(answers.messages[0].text, QStringLiteral("Möchten Sie die Trusvik-Quendal wirklich beenden?"));
    }

    void closeQueryWithBrokenSettings()
    {
        QTemporaryDir dir;
        TESTDB_FRESH(QStringLiteral("sqlite"), dir, loc);
        appdb::openMain(loc, QStringLiteral("6.00.01"));
        // Dropping the table makes the write of the option fail while the connection itself keeps
        // working.
        db::exec(conn::Main, QStringLiteral("DROP TABLE v5_einstellungen"));
        ScriptedAnswerer answers;
        // One Yes is queued although two messages appear: the warning comes first, and the Yes
        // must still reach the quit question.
        answers.answer(dlg::Answer::Yes);
        Tfrm_Main m;
        m.show();
        // The settings cannot be written: the user is told and can still close the program.
        QVERIFY(m.close());
        QVERIFY(!m.isVisible());
        QCOMPARE(answers.messages.size(), 2);
        QCOMPARE(answers.messages[0].kind, dlg::Kind::Warning);
        QCOMPARE(answers.messages[1].text, QStringLiteral("Möchten Sie die Trusvik-Quendal wirklich beenden?"));
    }

    void getFilesInDirectory()
    {
        QTemporaryDir dir;
        QDir d(dir.path());
        // A directory whose name matches the pattern: it may not be listed as a file, and the
        // d.sem created inside it may not be found either.
        d.mkpath(QStringLiteral("daten/unter.sem"));
        // Each name tests one rule: b.SEM the case of the extension, the leading dot a hidden
        // file, c.txt the pattern, and datenfall.sem a name that merely starts like the directory.
        for (const char *name : {"daten/a.sem", "daten/b.SEM", "daten/.versteckt.sem", "daten/c.txt", "datenfall.sem",
                                 "daten/unter.sem/d.sem"}) {
            QFile f(d.filePath(QLatin1String(name)));
            QVERIFY(f.open(QIODevice::WriteOnly));
        }
        Tfrm_Main m;
        m.GetFilesInDirectory(d.filePath(QStringLiteral("daten")) + QLatin1Char('/'), QStringLiteral("*.sem"));
        // The comparison uses a sorted copy, so the test does not depend on the order in which the
        // file system returns the names.
        QStringList names = m.SemFiles;
        names.sort();
        QCOMPARE(names, (QStringList{".versteckt.sem", "a.sem", "b.SEM"}));
        // Without the trailing separator the last part of the path becomes the start of the names.
        m.GetFilesInDirectory(d.filePath(QStringLiteral("daten")), QStringLiteral("*.sem"));
        // Results are appended: three names from the first call plus one from this call. A caller
        // that wants a fresh list has to clear SemFiles first.
        QCOMPARE(m.SemFiles.size(), 4);
        QCOMPARE(m.SemFiles.last(), QStringLiteral("datenfall.sem"));
        // Backslashes separate as well; nothing found leaves the list as it was.
        m.GetFilesInDirectory(d.filePath(QStringLiteral("daten")).replace(QLatin1Char('/'), QLatin1Char('\\')) +
                                  QLatin1Char('\\'),
                              QStringLiteral("*.xyz"));
        QCOMPARE(m.SemFiles.size(), 4);
    }

    // The start-up's timer runs from the splash's first showing: while the other windows are still being built
    // (and one lets pending events through) nothing of the start-up may run.
    void startupWaitsForTheSplashShown()
    {
        Tfrm_Main m;
        Tfrm_Splash splash(m);
        QVERIFY(!splash.Timer2.isActive());
        // Until the start-up has run, the outcome must be distinguishable from a finished one.
        QCOMPARE(splash.outcome(), splash::Outcome::NotRun);
        splash.show();
        QVERIFY(splash.Timer2.isActive());
        QCOMPARE(splash.Timer2.interval(), 1000);
        // Stopped before the event loop can deliver a timeout, so the start-up itself does not run
        // in this test.
        splash.Timer2.stop();
        splash.hide();
    }

    // The dialog is modal, so its checks run in a callback while the call that opened it is still
    // waiting.
    void aboutDialog()
    {
        Tfrm_Main m;
        Tfrm_Splash splash(m);
        // The splash is needed here just for its version label, which the about dialog is given;
        // its start-up must not run.
        splash.Timer2.stop();
        Tfrm_About about(splash.lbl_Programmversion, &m);
        m.setAboutDialog(&about);
        m.Menueeintraege();
        // A failed check inside the lambda returns from the lambda alone. The flag, set after the
        // last check, lets the test function see that all of them were reached.
        bool checked = false;
        waitfor::Modals info;
        // Registered before the dialog is opened, because trigger() does not return until the
        // dialog has been closed.
        info.then(&about, [&] {
            QCOMPARE(about.Label3->text(), QStringLiteral("6.00.01"));
            QVERIFY(about.mem_Lizenz->isVisible());
            QVERIFY(!about.mem_AGB->isVisible());
            about.btn_AGB->click();
            QVERIFY(about.mem_AGB->isVisible());
            QVERIFY(!about.mem_Lizenz->isVisible());
            about.btn_Lizenz->click();
            QVERIFY(about.mem_Lizenz->isVisible());
            QVERIFY(!about.mem_AGB->isVisible());
            // Leaves the second pane in front on purpose; the second opening below checks that
            // this choice survives closing.
            about.btn_AGB->click();
            checked = true;
            // This button closes the dialog and thereby lets the waiting trigger() return.
            about.btn_Import->click();
        });
        m.findChild<QAction *>(QStringLiteral("Info1"))->trigger();
        QVERIFY2(info.done(), qPrintable(info.why()));
        QVERIFY(checked);
        QVERIFY(!about.isVisible());
        QCOMPARE(about.windowTitle(), QStringLiteral("Info"));
        // The pane chosen last stays in front.
        info.then(&about, [&] {
            QVERIFY(about.mem_AGB->isVisible());
            about.btn_Import->click();
        });
        // Opens the same dialog object again, this time through the method instead of the menu
        // action.
        m.Info1Click();
        QVERIFY2(info.done(), qPrintable(info.why()));
    }

    // Maps a district number to a state and to the number of the responsible office, given as two
    // digits with a leading zero. Districts of one state can lead to different offices: 52, 57 and
    // 62 all lie in Baden-Württemberg but give 55, 60 and 62.
    void districtTables_data()
    {
        QTest::addColumn<int>("district");
        QTest::addColumn<QString>("state");
        QTest::addColumn<QString>("office");
        QTest::newRow("1") << 1 << QStringLiteral("Schleswig-Holstein") << QStringLiteral("01");
        QTest::newRow("3") << 3 << QStringLiteral("Bremen") << QStringLiteral("03");
        // Numbers without a district, here 4, 51, 74, 84, 99 and 0, must give empty strings from
        // both functions instead of a neighbour's values.
        QTest::newRow("4") << 4 << QString() << QString();
        // District 6 is a billing office that leads to 17, and 17 leads to itself, so the lookup
        // also accepts an office's own number.
        QTest::newRow("6") << 6 << QStringLiteral("Niedersachsen") << QStringLiteral("17");
        QTest::newRow("17") << 17 << QStringLiteral("Niedersachsen") << QStringLiteral("17");
        QTest::newRow("18") << 18 << QStringLiteral("Nordrhein-Westfalen") << QStringLiteral("20");
        QTest::newRow("21") << 21 << QStringLiteral("Nordrhein-Westfalen") << QStringLiteral("38");
        QTest::newRow("46") << 46 << QStringLiteral("Hessen") << QStringLiteral("46");
        QTest::newRow("48") << 48 << QStringLiteral("Rheinland-Pfalz") << QStringLiteral("48");
        QTest::newRow("51") << 51 << QString() << QString();
        QTest::newRow("52") << 52 << QStringLiteral("Baden-Württemberg") << QStringLiteral("55");
        QTest::newRow("57") << 57 << QStringLiteral("Baden-Württemberg") << QStringLiteral("60");
        QTest::newRow("62") << 62 << QStringLiteral("Baden-Württemberg") << QStringLiteral("62");
        QTest::newRow("63") << 63 << QStringLiteral("Bayern") << QStringLiteral("71");
        QTest::newRow("72") << 72 << QStringLiteral("Berlin") << QStringLiteral("72");
        QTest::newRow("74") << 74 << QString() << QString();
        QTest::newRow("78") << 78 << QStringLiteral("Mecklenburg-Vorpommern") << QStringLiteral("78");
        QTest::newRow("83") << 83 << QStringLiteral("Brandenburg") << QStringLiteral("83");
        QTest::newRow("84") << 84 << QString() << QString();
        QTest::newRow("85") << 85 << QStringLiteral("Sachsen-Anhalt") << QStringLiteral("88");
        QTest::newRow("93") << 93 << QStringLiteral("Thüringen") << QStringLiteral("93");
        QTest::newRow("98") << 98 << QStringLiteral("Sachsen") << QStringLiteral("98");
        QTest::newRow("99") << 99 << QString() << QString();
        QTest::newRow("0") << 0 << QString() << QString();
    }
    void districtTables()
    {
        QFETCH(int, district);
        QFETCH(QString, state);
        QFETCH(QString, office);
        QCOMPARE(identifikationdaten::stateForDistrict(district), state);
        QCOMPARE(identifikationdaten::kvldstForDistrict(district), office);
    }

    void codeTables()
    {
        // The table sizes are fixed here so that an entry lost or added by accident is noticed
        // even if no other check uses it.
        QCOMPARE(identifikationdaten::providerKinds().size(), 42);
        QCOMPARE(identifikationdaten::providerCode(QStringLiteral("Heilmittel in Krankenhäusern")),
                 QStringLiteral("27"));
        QCOMPARE(identifikationdaten::providerCode(QStringLiteral("Öffentliche Anbieter")), QStringLiteral("36"));
        QCOMPARE(identifikationdaten::providerCode(QStringLiteral("apotheke")), QString()); // texts match exactly
        QCOMPARE(identifikationdaten::states().size(), 16);
        QCOMPARE(identifikationdaten::stateCode(QStringLiteral("Niedersachsen")), QStringLiteral("03"));
        QCOMPARE(identifikationdaten::stateCode(QStringLiteral("Thüringen")), QStringLiteral("16"));
        // Texts are stored with underscores in place of spaces; identificationChoices() finds the
        // telephone number in that form.
        QCOMPARE(identifikationdaten::replaceSpaces(QStringLiteral("Am Maschpark 12")),
                 QStringLiteral("Am_Maschpark_12"));
        // A leading zero does not matter, and a text that is not a number gives -1, which cannot
        // be confused with a district.
        QCOMPARE(identifikationdaten::districtNumber(QStringLiteral("09")), 9);
        QCOMPARE(identifikationdaten::districtNumber(QStringLiteral("x")), -1);
    }

    void identificationProposals_data()
    {
        QTest::addColumn<QString>("backend");
        QTest::addColumn<QString>("kvnummer");
        QTest::addColumn<QString>("state");
        QTest::addColumn<QString>("kv");
        QTest::addColumn<QStringList>("offices");
        QTest::addColumn<QString>("office");
        for (const char *b : {"sqlite", "postgres"}) {
            const QString backend = QLatin1String(b);
            // The district is the KV's own number, so the single office offered bears the KV's
            // name and is selected.
            QTest::newRow(qPrintable(backend + QStringLiteral(": district of a KV")))
                << backend << QStringLiteral("17") << QStringLiteral("Niedersachsen")
                << QStringLiteral("KV Niedersachsen") << QStringList{QStringLiteral("KV Niedersachsen")}
                << QStringLiteral("KV Niedersachsen");
            // The offices offered run up to the district itself: 09 gives 06, 07, 08 and 09, with
            // the last one selected.
            QTest::newRow(qPrintable(backend + QStringLiteral(": district of a billing office")))
                << backend << QStringLiteral("09") << QStringLiteral("Niedersachsen")
                << QStringLiteral("KV Niedersachsen")
                << QStringList{"KV Niedersachsen, Bezirksstelle 06", "KV Niedersachsen, Bezirksstelle 07",
                               "KV Niedersachsen, Bezirksstelle 08", "KV Niedersachsen, Bezirksstelle 09"}
                << QStringLiteral("KV Niedersachsen, Bezirksstelle 09");
            // Nordbaden's offices lie on both sides of its own number 55.
            QTest::newRow(qPrintable(backend + QStringLiteral(": billing office 56")))
                << backend << QStringLiteral("56") << QStringLiteral("Baden-Württemberg")
                << QStringLiteral("KV Nordbaden")
                << QStringList{"KV Nordbaden, Bezirksstelle 52", "KV Nordbaden, Bezirksstelle 53",
                               "KV Nordbaden, Bezirksstelle 54", "KV Nordbaden, Bezirksstelle 56"}
                << QStringLiteral("KV Nordbaden, Bezirksstelle 56");
            // The facility is still found, but without a district there is nothing to propose; the
            // boxes are enabled all the same so that the user can choose.
            QTest::newRow(qPrintable(backend + QStringLiteral(": postcode without district")))
                << backend << QString() << QString() << QString() << QStringList{} << QString();
        }
    }
    void identificationProposals()
    {
        QFETCH(QString, backend);
        QFETCH(QString, kvnummer);
        QFETCH(QString, state);
        QFETCH(QString, kv);
        QFETCH(QStringList, offices);
        QFETCH(QString, office);
        QTemporaryDir dir;
        TESTDB_FRESH(backend, dir, loc);
        seedDatabase(loc);
        // Without a WHERE clause every postcode gets the row's district, so the result does not
        // depend on which postcode the seeded facility has.
        db::exec(conn::Main, QStringLiteral("UPDATE v5_plzkv SET kvnummer = ?"), {kvnummer});
        Identification w;
        auto &d = w.ident;
        QVERIFY(!d.box_ArtdesLeistungserbringers->isEnabled());
        // Eight digits are one too few: the lookup must wait for the ninth, which the next
        // assignment adds.
        d.txt_Institutionskennzeichen->setText(QStringLiteral("26091001"));
        QVERIFY(d.lbl_Bezeichnung->text().isEmpty());
        d.txt_Institutionskennzeichen->setText(QStringLiteral("260910011"));
        QCOMPARE(d.lbl_Bezeichnung->text(), QStringLiteral("Klinikum am Maschsee"));
        QCOMPARE(d.box_Bundesland->currentText(), state);
        QCOMPARE(d.box_KassenaerztlicheVereinigung->currentText(), kv);
        // The full list of 23 is offered in every row, even when no KV is proposed.
        QCOMPARE(d.box_KassenaerztlicheVereinigung->count(), 23);
        QCOMPARE(comboItems(d.box_Abrechnungsstelle), offices);
        QCOMPARE(d.box_Abrechnungsstelle->currentText(), office);
        QCOMPARE(d.box_ArtdesLeistungserbringers->currentText(), QStringLiteral("Heilmittel in Krankenhäusern"));
        for (QComboBox *b : {d.box_Bundesland, d.box_KassenaerztlicheVereinigung, d.box_Abrechnungsstelle,
                             d.box_ArtdesLeistungserbringers})
            QVERIFY(b->isEnabled());
        // The district is also left in the main window, as the database holds it, with its leading
        // zero or empty.
        QCOMPARE(w.main.LokalKVBezirk, kvnummer);
        // Deleting one digit returns to the empty state.
        d.txt_Institutionskennzeichen->setText(QStringLiteral("26091001"));
        QVERIFY(d.lbl_Bezeichnung->text().isEmpty());
        // The offices depend on the facility found, so the list has to be emptied, not merely
        // disabled.
        QCOMPARE(d.box_Abrechnungsstelle->count(), 0);
        QVERIFY(!d.box_KassenaerztlicheVereinigung->isEnabled());
        QCOMPARE(d.box_ArtdesLeistungserbringers->currentIndex(), -1);
    }

    // Goes the whole way from the proposals through the user's changes to the stored rows. It
    // chooses a state and a KV that do not belong together, so each stored value shows which box
    // it came from.
    void identificationChoices()
    {
        QTemporaryDir dir;
        TESTDB_FRESH(QStringLiteral("sqlite"), dir, loc);
        paths::setProgramFolder(dir.path());
        seedDatabase(loc);
        // Stands for the details of an earlier identification; 'alt' marks the row so its survival
        // and later replacement can be seen.
        db::exec(conn::Main, QStringLiteral("INSERT INTO v5_informationen (ik, bezeichnung) VALUES ('1', 'alt')"));
        Identification w;
        auto &d = w.ident;
        d.show();
        d.txt_Institutionskennzeichen->setText(QStringLiteral("260910011"));
        // The user changes the proposals; keys that change nothing keep the choices.
        d.box_ArtdesLeistungserbringers->setCurrentIndex(
            d.box_ArtdesLeistungserbringers->findText(QStringLiteral("Apotheke")));
        d.box_Bundesland->setCurrentIndex(d.box_Bundesland->findText(QStringLiteral("Bremen")));
        d.txt_Institutionskennzeichen->setFocus();
        QTest::keyClick(d.txt_Institutionskennzeichen, Qt::Key_Left);
        // Moves the cursor behind the ninth digit, so the 5 typed next would be a tenth one and
        // not an insertion elsewhere.
        QTest::keyClick(d.txt_Institutionskennzeichen, Qt::Key_End);
        QTest::keyClick(d.txt_Institutionskennzeichen, Qt::Key_5); // a tenth digit is refused
        // A lookup repeated on these keys would bring back the proposals and overwrite both
        // choices.
        QCOMPARE(d.box_ArtdesLeistungserbringers->currentText(), QStringLiteral("Apotheke"));
        QCOMPARE(d.box_Bundesland->currentText(), QStringLiteral("Bremen"));
        // Another KV lists all its offices and selects none; a KV without offices offers its own name.
        d.box_KassenaerztlicheVereinigung->setCurrentIndex(
            d.box_KassenaerztlicheVereinigung->findText(QStringLiteral("KV Hessen")));
        QCOMPARE(d.box_Abrechnungsstelle->count(), 7);
        QCOMPARE(d.box_Abrechnungsstelle->currentIndex(), -1);
        d.box_KassenaerztlicheVereinigung->setCurrentIndex(
            d.box_KassenaerztlicheVereinigung->findText(QStringLiteral("KV Berlin")));
        QCOMPARE(comboItems(d.box_Abrechnungsstelle), QStringList{QStringLiteral("KV Berlin")});
        // OK does nothing while no office is chosen.
        d.btn_AdressenFinden->click();
        QVERIFY(d.isVisible());
        d.box_KassenaerztlicheVereinigung->setCurrentIndex(
            d.box_KassenaerztlicheVereinigung->findText(QStringLiteral("KV Hessen")));
        d.box_Abrechnungsstelle->setCurrentIndex(
            d.box_Abrechnungsstelle->findText(QStringLiteral("KV Hessen, Bezirksstelle 41")));
        // Cancelling the facility details is impossible; the old details stay until they are confirmed.
        bool detailsShown = false;
        waitfor::Modals details;
        // Prepared before OK is clicked, since that click opens the details as a modal dialog and
        // waits for it.
        details.then(&w.details, [&] {
            detailsShown = w.details.isVisible();
            // While the details are open the old row must still exist; it is replaced when they
            // are confirmed.
            QCOMPARE(count(QStringLiteral("SELECT * FROM v5_informationen WHERE bezeichnung = 'alt'")), 1);
            // The details show the changed choices, such as Apotheke and Bremen, and not the
            // original proposals.
            QCOMPARE(w.details.txt_Institutionskennzeichen->text(), QStringLiteral("260910011"));
            QCOMPARE(w.details.txt_PLZ->text(), QStringLiteral("30169"));
            QCOMPARE(w.details.txt_Art->text(), QStringLiteral("Apotheke"));
            QCOMPARE(w.details.txt_Bundesland->text(), QStringLiteral("Bremen"));
            QCOMPARE(w.details.txt_Abrechnungsstelle->text(), QStringLiteral("KV Hessen, Bezirksstelle 41"));
            QVERIFY(w.details.txt_Telefon->text().isEmpty());
            w.details.txt_Telefon->setText(QStringLiteral("0511 123 45"));
            w.details.btn_AdressenFinden->click();
        });
        d.btn_AdressenFinden->click();
        QVERIFY2(details.done(), qPrintable(details.why()));
        QVERIFY(detailsShown);
        QVERIFY(!d.isVisible());
        // The state code follows the chosen state, the district the chosen office.
        QCOMPARE(
            count(QStringLiteral(
                      "SELECT * FROM v5_benutzerik WHERE ik = ? AND bundesland = ? AND kvnummer = ? AND kvldst = ?"),
                  {QStringLiteral("260910011"), QStringLiteral("04"), QStringLiteral("41"), QStringLiteral("46")}),
            1);
        QCOMPARE(w.main.LokalIK, QStringLiteral("260910011"));
        QCOMPARE(w.main.LokalLeistungserbringerArt, QStringLiteral("11"));
        // The code 11 for Apotheke must be in the stored installation data as well as in the main
        // window's field.
        QCOMPARE(installation::read().leistungserbringerArt, QStringLiteral("11"));
        // One row left means the new details took the place of the 'alt' row instead of joining
        // it.
        QCOMPARE(count(QStringLiteral("SELECT * FROM v5_informationen")), 1);
        // Entered as "0511 123 45" and "KV Hessen", stored with underscores.
        QCOMPARE(count(QStringLiteral("SELECT * FROM v5_informationen WHERE telefon = ? AND kv = ?"),
                       {QStringLiteral("0511_123_45"), QStringLiteral("KV_Hessen")}),
                 1);
    }

    // Both numbers have the full nine digits, so the lookup runs but finds no facility. The prefix
    // 99 gets a label of its own, yet is no more accepted than an unknown number.
    void identificationWithoutIK_data()
    {
        QTest::addColumn<QString>("ik");
        QTest::addColumn<QString>("shown");
        QTest::newRow("unknown IK") << QStringLiteral("123456789") << QString();
        QTest::newRow("IK beginning with 99") << QStringLiteral("991234567") << QStringLiteral("Einrichtung ohne IK");
    }
    void identificationWithoutIK()
    {
        QFETCH(QString, ik);
        QFETCH(QString, shown);
        QTemporaryDir dir;
        TESTDB_FRESH(QStringLiteral("sqlite"), dir, loc);
        paths::setProgramFolder(dir.path());
        seedDatabase(loc);
        Identification w;
        w.ident.show();
        w.ident.txt_Institutionskennzeichen->setText(ik);
        QCOMPARE(w.ident.lbl_Bezeichnung->text(), shown);
        for (QComboBox *b : {w.ident.box_Bundesland, w.ident.box_KassenaerztlicheVereinigung,
                             w.ident.box_Abrechnungsstelle, w.ident.box_ArtdesLeistungserbringers})
            QVERIFY(!b->isEnabled());
        // OK must neither close the dialog nor write a row while no facility has been identified.
        w.ident.btn_AdressenFinden->click();
        QVERIFY(w.ident.isVisible());
        QCOMPARE(count(QStringLiteral("SELECT * FROM v5_benutzerik")), 0);
    }

    void identificationCancelled()
    {
        QTemporaryDir dir;
        TESTDB_FRESH(QStringLiteral("sqlite"), dir, loc);
        paths::setProgramFolder(dir.path());
        seedDatabase(loc);
        db::exec(conn::Main, QStringLiteral("INSERT INTO v5_informationen (ik, bezeichnung) VALUES ('1', 'alt')"));
        ScriptedAnswerer answers; // no quit question
        Identification w;
        bool closed = false;
        connect(&w.main, &Tfrm_Main::closed, [&] { closed = true; });
        waitfor::Modals ident;
        ident.then(&w.ident, [&] {
            // A valid number is entered first, so cancelling has found data and proposals to
            // discard.
            w.ident.txt_Institutionskennzeichen->setText(QStringLiteral("260910011"));
            w.ident.XiButton1->click();
        });
        // Blocks until the callback above has clicked the cancel button.
        w.ident.exec();
        QVERIFY2(ident.done(), qPrintable(ident.why()));
        QVERIFY(closed);
        // Cancelling ends the program through the same flag that closeQuery() uses for its forced
        // rows, which is why no question appears.
        QVERIFY(w.main.OhneRueckfragebeenden);
        QVERIFY(answers.messages.isEmpty());
        // Nothing may be left behind: the old details stay, no user row is added and the
        // installation data hold no number.
        QCOMPARE(count(QStringLiteral("SELECT * FROM v5_informationen WHERE bezeichnung = 'alt'")), 1);
        QCOMPARE(count(QStringLiteral("SELECT * FROM v5_benutzerik")), 0);
        QVERIFY(installation::read().ik.isEmpty());
    }

    // The small forms keep the size they open with, their title's room included: the window manager is told a size
    // it cannot change, so it draws no resize handle along their bottom and no maximise button.
    void formsKeepTheirSize_data()
    {
        QTest::addColumn<QString>("form");
        QTest::newRow("Identifikation") << QStringLiteral("frm_Identifikation");
        QTest::newRow("Details") << QStringLiteral("frm_EinrichtungsInformationen");
        QTest::newRow("Login") << QStringLiteral("frm_Login");
    }
    void formsKeepTheirSize()
    {
        QFETCH(QString, form);
        QTemporaryDir dir;
        TESTDB_FRESH(QStringLiteral("sqlite"), dir, loc);
        paths::setProgramFolder(dir.path());
        seedDatabase(loc);
        ScriptedAnswerer answers;
        dlg::useWidgetDialogs();
        // Qt can append the display name to window titles, which makes them longer; the form has
        // to be wide enough for the result.
        QApplication::setApplicationDisplayName(QStringLiteral("Trusvik-Quendal"));
        Identification w;
        Tfrm_Login login(w.main, w.main.umod_DeEncrypt);
        // All three forms are built for each row and one is picked by object name. The casts give
        // the branches a common type. An unknown name would end at the login form, which the next
        // check catches.
        QDialog *d = form == w.ident.objectName()     ? static_cast<QDialog *>(&w.ident)
                     : form == w.details.objectName() ? static_cast<QDialog *>(&w.details)
                                                      : &login;
        QCOMPARE(d->objectName(), form);
        d->show();
        // The native window and the limits given to it can be relied on only once the window has
        // been exposed.
        QVERIFY(QTest::qWaitForWindowExposed(d));
        QVERIFY(d->windowHandle());
        // Equal minimum and maximum sizes, read from the native window rather than the widget, are
        // what the window manager goes by.
        QCOMPARE(d->windowHandle()->minimumSize(), d->size());
        QCOMPARE(d->windowHandle()->maximumSize(), d->size());
        QVERIFY2(d->width() >= widgets::titleWidth(d),
                 qPrintable(QStringLiteral("%1 < %2").arg(d->width()).arg(widgets::titleWidth(d))));
        d->hide();
        QVERIFY(answers.messages.isEmpty());
    }
};

// Creates the application object and runs all slots. The .moc include is needed because the class
// with Q_OBJECT is defined in a source file and not in a header.
QTEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
