// The start-up of quendal through its real windows on a real database: the first run with the site
// identification, the full start, the ways it ends early, the automatic online check, a pending restructuring,
// the update watcher and the run rows.
#include "app/firstlists.h"
#include "app/installation.h"
#include "app/lebenszeichen.h"
#include "app/oucheck.h"
#include "platform/virtualtree.h"
#include "platform/widgetdialogs.h"
#include "quendalrun.h"
#include "scripted.h"
#include "testdb.h"
#include "waitfor.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QMessageBox>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScopeGuard>
#include <QScreen>
#include <QTest>
#include <QThread>
#include <QToolButton>
#include <QVBoxLayout>

#include <csignal>
#include <utility>

using namespace quendalrun;

namespace {

// Identifies the site as the user does: IK, proposals accepted, facility details confirmed.
void identifyWhenAsked(Run &r)
{
    whenShown(&r.ident, [&r] {
        r.ident.txt_Institutionskennzeichen->setText(QStringLiteral("260910011"));
        whenShown(&r.details, [&r] { r.details.btn_AdressenFinden->click(); });
        r.ident.btn_AdressenFinden->click();
    });
}

QStringList menuTitles(Tfrm_Main &m)
{
    QStringList out;
    for (QAction *a : m.menuBar()->actions())
        out << a->text();
    return out;
}

} // namespace

class TestStartup : public QObject {
    Q_OBJECT
private slots:
    void cleanup()
    {
        appdb::closeMain();
        paths::setProgramFolder(QString());
    }

    void dueRule_data()
    {
        QTest::addColumn<int>("interval");
        QTest::addColumn<qint64>("secondsAgo"); // -1: no check stored yet
        QTest::addColumn<bool>("due");
        const qint64 day = 86400;
        QTest::newRow("every start") << 0 << qint64(60) << true;
        QTest::newRow("daily, 23 h") << 1 << 23 * 3600LL << false;
        QTest::newRow("daily, 1 d") << 1 << day << true;
        QTest::newRow("weekly, 6 d 23 h") << 2 << 6 * day + 23 * 3600 << false;
        QTest::newRow("weekly, 7 d") << 2 << 7 * day << true;
        QTest::newRow("weekly, none stored") << 2 << qint64(-1) << true;
        // Written by a workstation whose clock ran ahead.
        QTest::newRow("daily, 1 min ahead") << 1 << qint64(-60) << true;
        QTest::newRow("weekly, 3 d ahead") << 2 << -3 * day << true;
        QTest::newRow("no interval chosen, stored") << -1 << qint64(60) << true;
    }
    void dueRule()
    {
        QFETCH(int, interval);
        QFETCH(qint64, secondsAgo);
        QFETCH(bool, due);
        const QDateTime now(QDate(2012, 3, 10), QTime(9, 30));
        const std::optional<QDateTime> last = secondsAgo == -1 ? std::nullopt : std::optional(now.addSecs(-secondsAgo));
        QCOMPARE(splash::automaticCheckDue(interval, last, now), due);
        QCOMPARE(splash::parseDateTime(splash::dateTimeText(now)), std::optional(now));
    }

    void wrongDatabasePath_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("reason"); // how the message ends; "" for any German reason
        QTest::newRow("a folder") << QStringLiteral("/Datenbank") << QString();
        QTest::newRow("below a file") << QStringLiteral("/quendal.ini/v50.db") << QString();
        // Nothing listens there: libpq's English words and the login stay out of the message.
        QTest::newRow("server unreachable")
            << QStringLiteral("postgresql://quendal:geheim@127.0.0.1:1/v50")
            << QStringLiteral("Es konnte keine Verbindung zur Datenbank hergestellt werden: der Datenbankserver "
                              "127.0.0.1 (Port 1) ist nicht erreichbar. Bitte prüfen Sie, ob er läuft und ob das "
                              "Netzwerk verbunden ist.");
    }
    void wrongDatabasePath()
    {
        QFETCH(QString, value);
        QFETCH(QString, reason);
        QTemporaryDir dir;
        QDir().mkpath(dir.filePath(QStringLiteral("Datenbank")));
        ansi::writeTextFile(dir.filePath(QStringLiteral("quendal.ini")),
                            {QStringLiteral("[Pfade]"), QStringLiteral("Datenbank=") + value});
        paths::setProgramFolder(dir.path());
        ScriptedAnswerer answers;
        Run r;
        r.start();
        QCOMPARE(r.splash.outcome(), splash::Outcome::DatabaseError);
        QVERIFY(r.splash.Datenbankfehler);
        QVERIFY(r.ended);
        QVERIFY(!r.main.isVisible());
        QCOMPARE(r.splash.lbl_Status->text(), QStringLiteral("Verbinde mit Datenbank"));
        QCOMPARE(answers.messages.size(), 1);
        const QString text = answers.messages[0].text;
        QVERIFY(text.startsWith(QStringLiteral("Ein Datenbankfehler ist aufgetreten.\n\rDbError\n\r")));
        if (!reason.isEmpty())
            QCOMPARE(text.mid(text.lastIndexOf(QLatin1Char('\r')) + 1), reason);
        for (const char *english : {"QPSQL", "could not", "connect", "geheim"})
            QVERIFY2(!text.contains(QLatin1String(english)), qPrintable(text));
        QVERIFY(!r.splash.ThreadOUCheck);
        QVERIFY(!r.splash.runs());
    }

    void firstRunThenFullStart_data()
    {
        testdb::addBackendColumn();
        testdb::addBackendRows();
    }
    void firstRunThenFullStart()
    {
        QFETCH(QString, backend);
        QTemporaryDir dir;
        TESTDB_FRESH(backend, dir, loc);
        installProgramFolder(dir.filePath(QStringLiteral("bin")), loc);
        seedDatabase(loc);
        appdb::closeMain();
        ScriptedAnswerer answers;
        {
            Run r;
            identifyWhenAsked(r);
            r.start();
            QCOMPARE(r.splash.outcome(), splash::Outcome::FirstRun);
            QVERIFY(r.ended);
            QVERIFY(r.main.menuBar()->actions().isEmpty());
        }
        QCOMPARE(installation::read().ik, QStringLiteral("260910011"));
        QCOMPARE(installation::read().leistungserbringerArt, QStringLiteral("27"));
        QCOMPARE(count(QStringLiteral("SELECT * FROM v5_benutzerik WHERE ik = ? AND bundesland = ? AND kvnummer = ? "
                                      "AND kvldst = ? AND neustrukturierung = ?"),
                       {QStringLiteral("260910011"), QStringLiteral("03"), QStringLiteral("09"), QStringLiteral("17"),
                        QStringLiteral("nein")}),
                 1);
        QCOMPARE(count(QStringLiteral("SELECT * FROM v5_informationen WHERE strasse = ? AND bezeichnung = ?"),
                       {QStringLiteral("Am_Maschpark_12"), QStringLiteral("Klinikum_am_Maschsee")}),
                 1);
        QCOMPARE(count(QStringLiteral("SELECT * FROM v5_benutzerhistory")), 1);
        QCOMPARE(count(QStringLiteral("SELECT * FROM v5_aktuellebenutzer")), 0);
        appdb::closeMain();

        Run r;
        // The size the window is shown with is the size it keeps where no window manager maximises it.
        struct Shown : QObject {
            QRect geometry;
            bool eventFilter(QObject *o, QEvent *e) override
            {
                if (e->type() == QEvent::Show && geometry.isNull())
                    geometry = static_cast<QWidget *>(o)->geometry();
                return false;
            }
        } shown;
        r.main.installEventFilter(&shown);
        r.start();
        QCOMPARE(r.splash.outcome(), splash::Outcome::Running);
        QVERIFY(r.main.isVisible());
        QVERIFY(r.main.isMaximized());
        // It covers the screen's room (a screen narrower than the window's least width leaves it wider).
        const QRect room = r.main.screen()->availableGeometry();
        QCOMPARE(shown.geometry.topLeft(), room.topLeft());
        QCOMPARE(shown.geometry.size(), room.size().expandedTo(r.main.minimumSize()));
        QVERIFY(r.main.Panel8->isVisible());
        QVERIFY(r.main.pagePanel(Tfrm_Main::Page::Adressen)->isVisible());
        QVERIFY(!r.main.pagePanel(Tfrm_Main::Page::Kostentraegerstammpruefung)->isVisible());
        QCOMPARE(r.splash.pb_Status->value(), 120);
        QCOMPARE(r.splash.lbl_Status->text(), QStringLiteral("bereit"));
        QCOMPARE(r.splash.alpha(), 0);
        QCOMPARE(r.main.LokalIK, QStringLiteral("260910011"));
        QCOMPARE(r.main.LokalBundesland, QStringLiteral("03"));
        QCOMPARE(r.main.LokalKVBezirk, QStringLiteral("09"));
        // The provider type chosen at the identification is still known in later runs.
        QCOMPARE(r.main.LokalLeistungserbringerArt, QStringLiteral("27"));
        QCOMPARE(r.main.LokalPV, QStringLiteral("60001"));
        QCOMPARE(r.main.lbl_Programmversion->text(), QStringLiteral("6.00.01"));
        QCOMPARE(menuTitles(r.main),
                 (QStringList{QStringLiteral("Datei"), QStringLiteral("Adressen"), QStringLiteral("ICD/OPS"),
                              QStringLiteral("Servicebereich"), QStringLiteral("?")}));
        QCOMPARE(r.main.tree_Import->rootNodeCount(), 2);
        QVERIFY(r.main.control<QWidget>(QStringLiteral("pnl_Import"))->isHidden()); // filled, but shown by nothing
        QCOMPARE(r.main.tree_Export->cellText(r.main.tree_Export->rootChild(3), 0),
                 QStringLiteral("PCS PatiDok-Format"));
        QCOMPARE(r.main.tree_Kostentraegerstammpruefung_Verbindungsschnittstelle->rootNodeCount(), 1);
        QCOMPARE(count(QStringLiteral("SELECT * FROM v5_aktuellebenutzer WHERE rechnername = ? AND benutzername = ''"),
                       {r.main.LokalRechnername}),
                 1);
        // The hand-over to the main window hides the splash and starts the instance list's timer.
        QTRY_VERIFY_WITH_TIMEOUT(r.main.ErsteMal, waitfor::DeadlineMs);
        QVERIFY(!r.splash.isVisible());
        QVERIFY(r.main.Timer2.isActive());
        QVERIFY(answers.messages.isEmpty());
    }

    void catalogueYears_data()
    {
        QTest::addColumn<QStringList>("tables");
        QTest::addColumn<int>("year");
        QTest::newRow("none") << QStringList{} << 0;
        QTest::newRow("2011") << QStringList{QStringLiteral("v5_IcdKodes2011")} << 2011;
        QTest::newRow("both") << QStringList{QStringLiteral("v5_IcdKodes2011"), QStringLiteral("v5_IcdKodes2012")}
                              << 2012;
    }
    void catalogueYears()
    {
        QFETCH(QStringList, tables);
        QFETCH(int, year);
        QTemporaryDir dir;
        TESTDB_FRESH(QStringLiteral("sqlite"), dir, loc);
        installProgramFolder(dir.path(), loc);
        identified(loc);
        for (const QString &t : tables)
            Dialect(conn::Main)
                .createTable({t,
                              {{QStringLiteral("code"), QStringLiteral("varchar"), QStringLiteral("10")},
                               {QStringLiteral("titel"), QStringLiteral("varchar"), QStringLiteral("255")}}});
        appdb::closeMain();
        Run r;
        // The catalogue page as its subsystem builds it: year buttons, list and panels by their names.
        auto *page = new QWidget;
        auto *l = new QVBoxLayout(page);
        for (const char *name : {"rbtn_ICDOPS2011", "rbtn_ICDOPS2012"}) {
            auto *b = new QRadioButton(QLatin1String(name));
            b->setObjectName(QLatin1String(name));
            b->setVisible(false);
            l->addWidget(b);
        }
        for (const char *name : {"Panel12", "Panel210", "Panel15", "Panel214", "tree_ICDOPS"}) {
            auto *w = new QWidget;
            w->setObjectName(QLatin1String(name));
            l->addWidget(w);
        }
        r.main.setPageWidget(Tfrm_Main::Page::ICDOps, page);
        // The page it replaces goes now, so only this page's controls carry the names.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        int listedYear = -1;
        int barAtAddressList = -1;
        r.main.hooks.schemaUpkeep = [] {
            if (Dialect(conn::Main).tableExists(QStringLiteral("v5_IcdKodes2012")))
                Dialect(conn::Main).dropTable(QStringLiteral("v5_IcdKodes2011"));
        };
        r.main.hooks.catalogueList = [&](int y) { listedYear = y; };
        r.main.hooks.addressList = [&] { barAtAddressList = r.splash.pb_Status->value(); };
        r.start();
        QCOMPARE(r.splash.outcome(), splash::Outcome::Running);
        QCOMPARE(r.main.catalogueYear, year);
        QCOMPARE(listedYear, year ? year : -1);
        QCOMPARE(barAtAddressList, 30); // the catalogue stage advances the bar with or without a catalogue
        auto *r11 = page->findChild<QRadioButton *>(QStringLiteral("rbtn_ICDOPS2011"));
        auto *r12 = page->findChild<QRadioButton *>(QStringLiteral("rbtn_ICDOPS2012"));
        QCOMPARE(r11->isVisibleTo(page), year == 2011);
        QCOMPARE(r11->isChecked(), year == 2011);
        QCOMPARE(r12->isVisibleTo(page), year == 2012);
        QCOMPARE(r12->isChecked(), year == 2012);
        QCOMPARE(page->findChild<QWidget *>(QStringLiteral("tree_ICDOPS"))->isEnabled(), year != 0);
        QCOMPARE(page->findChild<QWidget *>(QStringLiteral("Panel214"))->isEnabled(), year != 0);
        QCOMPARE(Dialect(conn::Main).tableExists(QStringLiteral("v5_IcdKodes2011")), year == 2011);
    }

    void firstLists_data()
    {
        testdb::addBackendColumn();
        testdb::addBackendRows();
    }
    void firstLists()
    {
        // The catalogue page's first lists; the address page's come from the page itself (tst_quendal).
        QFETCH(QString, backend);
        QTemporaryDir dir;
        TESTDB_FRESH(backend, dir, loc);
        installProgramFolder(dir.path(), loc);
        identified(loc);
        for (int i = 1; i <= 25; ++i)
            db::exec(conn::Main,
                     QStringLiteral("INSERT INTO v5_suchhistory (bereich, begriff, v2011) VALUES (?, ?, ?)"),
                     {QStringLiteral("ICDa"), QStringLiteral("Diabetes %1").arg(i), QStringLiteral("2012")});
        db::exec(conn::Main, QStringLiteral("INSERT INTO v5_suchhistory (bereich, begriff, v2011) VALUES (?, ?, ?)"),
                 {QStringLiteral("Kostenträger §301"), QStringLiteral("AOK"), QString()});
        Dialect(conn::Main)
            .createTable({QStringLiteral("v5_IcdKodes2012"),
                          {{QStringLiteral("code"), QStringLiteral("varchar"), QStringLiteral("10")},
                           {QStringLiteral("titel"), QStringLiteral("varchar"), QStringLiteral("255")}}});
        for (const char *t : {"Zystitis", "Angina pectoris"})
            db::exec(conn::Main, QStringLiteral("INSERT INTO v5_IcdKodes2012 (code, titel) VALUES (?, ?)"),
                     {QStringLiteral("X%1").arg(qstrlen(t)), QLatin1String(t)});
        appdb::closeMain();
        Run r;
        r.main.hooks.catalogueList = [&r](int year) { firstlists::catalogueList(r.main, year); };
        r.main.hooks.searchHistories = [&r] { firstlists::catalogueSearchHistory(r.main); };
        auto *cat = new QWidget;
        auto *cl = new QVBoxLayout(cat);
        for (const char *name : {"tree_ICDOPS", "tree_ICDOPSSuchhistory"}) {
            auto *t = new VirtualTree;
            t->setObjectName(QLatin1String(name));
            cl->addWidget(t);
        }
        r.main.setPageWidget(Tfrm_Main::Page::ICDOps, cat);
        r.start();
        QCOMPARE(r.splash.outcome(), splash::Outcome::Running);
        auto *icdHist = r.main.control<VirtualTree>(QStringLiteral("tree_ICDOPSSuchhistory"));
        QCOMPARE(icdHist->rootNodeCount(), 20);
        QCOMPARE(VirtualTree::nodeData<ICDOPSSuchhistoryTreeData>(icdHist->rootChild(0))->FBegriff,
                 QStringLiteral("Diabetes 25"));
        auto *icd = r.main.control<VirtualTree>(QStringLiteral("tree_ICDOPS"));
        QCOMPARE(icd->rootNodeCount(), 2);
        QCOMPARE(VirtualTree::nodeData<ICDTreeData>(icd->rootChild(0))->FKlassentitel,
                 QStringLiteral("Angina pectoris"));
    }

    void catalogueSearchHistoryFailingRead()
    {
        // The list keeps working after a read that fails: it is not left inside its update bracket.
        QTemporaryDir dir;
        TESTDB_FRESH(QStringLiteral("sqlite"), dir, loc);
        appdb::openMain(loc, QStringLiteral("6.00.01"));
        db::exec(conn::Main, QStringLiteral("DROP TABLE v5_suchhistory"));
        Tfrm_Main m;
        auto *cat = new QWidget;
        auto *tree = new VirtualTree(cat);
        tree->setObjectName(QStringLiteral("tree_ICDOPSSuchhistory"));
        m.setPageWidget(Tfrm_Main::Page::ICDOps, cat);
        QVERIFY_THROWS_EXCEPTION(DbError, firstlists::catalogueSearchHistory(m));
        QVERIFY(!tree->treeModel()->updating());
        appdb::closeMain();
    }

    void userManagement_data()
    {
        QTest::addColumn<QString>("bvAktiv"); // null: no row
        QTest::addColumn<bool>("loginOk");
        QTest::addColumn<bool>("loginShown");
        QTest::addColumn<int>("outcome");
        QTest::newRow("missing") << QString() << true << false << int(splash::Outcome::Running);
        QTest::newRow("0") << QStringLiteral("0") << true << false << int(splash::Outcome::Running);
        QTest::newRow("1, logged in") << QStringLiteral("1") << true << true << int(splash::Outcome::Running);
        QTest::newRow("1, no valid login") << QStringLiteral("1") << false << true << int(splash::Outcome::LoginFailed);
    }
    void userManagement()
    {
        QFETCH(QString, bvAktiv);
        QFETCH(bool, loginOk);
        QFETCH(bool, loginShown);
        QFETCH(int, outcome);
        QTemporaryDir dir;
        TESTDB_FRESH(QStringLiteral("sqlite"), dir, loc);
        installProgramFolder(dir.path(), loc);
        identified(loc);
        if (!bvAktiv.isNull())
            SettingsStore(conn::Main).upsert(QStringLiteral("BV:Aktiv"), bvAktiv);
        appdb::closeMain();
        ScriptedAnswerer answers; // the failed login ends without the quit question: none is queued
        Run r;
        QList<bool> states; // what the user-management tab was told
        r.main.hooks.userManagementState = [&states](bool on) { states << on; };
        bool shown = false;
        bool splashHidden = false;
        r.main.hooks.login = [&] {
            shown = true;
            splashHidden = !r.splash.isVisible();
            r.main.LokalBenutzername = QStringLiteral("mueller");
            return loginOk;
        };
        r.splash.show();
        r.start();
        QCOMPARE(int(r.splash.outcome()), outcome);
        QCOMPARE(shown, loginShown);
        QCOMPARE(splashHidden, loginShown);
        QCOMPARE(r.ended, !loginOk);
        QCOMPARE(r.main.isVisible(), loginOk);
        if (loginOk) {
            QCOMPARE(count(QStringLiteral("SELECT * FROM v5_aktuellebenutzer WHERE benutzername = ?"),
                           {loginShown ? QStringLiteral("mueller") : QString()}),
                     1);
            QCOMPARE(states, loginShown ? QList<bool>{true} : QList<bool>{});
        } else {
            QCOMPARE(count(QStringLiteral("SELECT * FROM v5_aktuellebenutzer")), 0);
            QCOMPARE(count(QStringLiteral("SELECT * FROM v5_benutzerhistory")), 1);
            QCOMPARE(setting(QStringLiteral("OU:AUTO")), QStringLiteral("0"));
        }
        QVERIFY(answers.messages.isEmpty());
    }

    void rightsAtStart()
    {
        QTemporaryDir dir;
        TESTDB_FRESH(QStringLiteral("sqlite"), dir, loc);
        installProgramFolder(dir.path(), loc);
        identified(loc);
        SettingsStore(conn::Main).upsert(QStringLiteral("BV:Aktiv"), QStringLiteral("1"));
        appdb::closeMain();
        Run r;
        r.main.hooks.login = [&] {
            r.main.LokalAdressen = QStringLiteral("n");
            r.main.LokalICDOPS = QStringLiteral("j");
            return true;
        };
        r.start();
        QVERIFY(r.main.isVisible());
        QVERIFY(!r.main.pagePanel(Tfrm_Main::Page::Adressen)->isVisible());
        QVERIFY(!r.main.img_Adressverzeichnis->isVisible());
        QVERIFY(r.main.img_icdopsrecherche->isVisible());
        QVERIFY(!menuTitles(r.main).contains(QStringLiteral("Adressen")));
    }

    void automaticCheck_data()
    {
        QTest::addColumn<int>("interval");
        QTest::addColumn<qint64>("secondsAgo"); // -1: no OU:PRUE row
        QTest::addColumn<bool>("runs");
        const qint64 day = 86400;
        QTest::newRow("weekly, 6 d 23 h") << 2 << 6 * day + 23 * 3600 << false;
        QTest::newRow("weekly, 7 d") << 2 << 7 * day + 60 << true;
        QTest::newRow("weekly, no row yet") << 2 << qint64(-1) << true;
        QTest::newRow("daily, 2 h") << 1 << 7200LL << false;
        QTest::newRow("weekly, 3 d ahead") << 2 << -3 * day << true;
        QTest::newRow("every start") << 0 << qint64(60) << true;
    }
    void automaticCheck()
    {
        QFETCH(int, interval);
        QFETCH(qint64, secondsAgo);
        QFETCH(bool, runs);
        QTemporaryDir dir;
        TESTDB_FRESH(QStringLiteral("sqlite"), dir, loc);
        installProgramFolder(dir.path(), loc, QStringLiteral("http://127.0.0.1:9"));
        identified(loc);
        SettingsStore s(conn::Main);
        s.upsert(QStringLiteral("OU:AUTO"), QStringLiteral("1"));
        s.upsert(QStringLiteral("OU:INTER"), QString::number(interval));
        const QString before =
            secondsAgo != -1 ? splash::dateTimeText(QDateTime::currentDateTime().addSecs(-secondsAgo)) : QString();
        if (secondsAgo != -1)
            s.upsert(QStringLiteral("OU:PRUE"), before);
        appdb::closeMain();
        Run r;
        int jobRuns = 0;
        QString storedDuringJob;
        bool mainShownDuringJob = true;
        r.jobs.registerJob(QStringLiteral("AutomatischePruefung"), [&](job::Context &) {
            ++jobRuns;
            storedDuringJob = setting(QStringLiteral("OU:PRUE"));
            mainShownDuringJob = r.main.isVisible();
            return job::End::Return;
        });
        r.start();
        QCOMPARE(r.splash.outcome(), splash::Outcome::Running);
        QCOMPARE(jobRuns, runs ? 1 : 0);
        QVERIFY(r.main.isVisible());
        if (runs) {
            // The time is recorded before the job runs, and the main window comes only after it.
            QVERIFY(splash::parseDateTime(storedDuringJob).has_value());
            QVERIFY(storedDuringJob != before);
            QVERIFY(!mainShownDuringJob);
            QCOMPARE(count(QStringLiteral("SELECT * FROM v5_einstellungen WHERE schluessel = 'OU:PRUE'")), 1);
        } else {
            QCOMPARE(setting(QStringLiteral("OU:PRUE")), before);
        }
    }

    // Ticked without [Pfade] Updateserver: the first due start says so, later ones are silent, and none of them
    // runs the check; once a server is named, the check runs again.
    void automaticCheckWithoutServer()
    {
        QTemporaryDir dir;
        TESTDB_FRESH(QStringLiteral("sqlite"), dir, loc);
        installProgramFolder(dir.path(), loc);
        identified(loc);
        SettingsStore(conn::Main).upsert(QStringLiteral("OU:AUTO"), QStringLiteral("1"));
        SettingsStore(conn::Main).upsert(QStringLiteral("OU:INTER"), QStringLiteral("0"));
        appdb::closeMain();
        const auto start = [] {
            Run r;
            int jobRuns = 0;
            r.jobs.registerJob(QStringLiteral("AutomatischePruefung"), [&jobRuns](job::Context &) {
                ++jobRuns;
                return job::End::Return;
            });
            r.start();
            [&] { QCOMPARE(r.splash.outcome(), splash::Outcome::Running); }();
            return jobRuns;
        };
        {
            ScriptedAnswerer answers;
            QCOMPARE(start(), 0);
            QCOMPARE(answers.texts(), QStringList{splash::ohneUpdateserverText()});
            QCOMPARE(answers.messages[0].kind, dlg::Kind::Information);
            QVERIFY(splash::ohneUpdateserverText().contains(QLatin1String("[Pfade] Updateserver")));
        }
        {
            ScriptedAnswerer answers;
            QCOMPARE(start(), 0);
            QVERIFY2(answers.messages.isEmpty(), qPrintable(answers.texts().join(u'\n')));
        }
        installProgramFolder(dir.path(), loc, QStringLiteral("http://127.0.0.1:9"));
        {
            ScriptedAnswerer answers;
            QCOMPARE(start(), 1);
            QVERIFY(answers.messages.isEmpty());
        }
    }

    void automaticCheckHandsOver()
    {
        QTemporaryDir dir;
        TESTDB_FRESH(QStringLiteral("sqlite"), dir, loc);
        installProgramFolder(dir.path(), loc, QStringLiteral("http://127.0.0.1:9"));
        identified(loc);
        SettingsStore(conn::Main).upsert(QStringLiteral("OU:AUTO"), QStringLiteral("1"));
        SettingsStore(conn::Main).upsert(QStringLiteral("OU:KNEU"), QStringLiteral("1"));
        appdb::closeMain();
        ShellRecorder shell;
        Run r;
        r.jobs.registerJob(QStringLiteral("AutomatischePruefung"), [](job::Context &) { return job::End::HandOver; });
        r.start();
        QCOMPARE(r.splash.outcome(), splash::Outcome::HandedOver);
        QVERIFY(r.ended);
        QVERIFY(!r.main.isVisible());
        QCOMPARE(shell.starts.size(), 1);
        QCOMPARE(shell.starts[0].program, paths::inProgramFolder(QStringLiteral("updater")));
        QVERIFY(shell.starts[0].arguments.isEmpty());
        // No later stage ran: the restructuring is still pending, the run is recorded.
        QCOMPARE(setting(QStringLiteral("OU:KNEU")), QStringLiteral("1"));
        QCOMPARE(count(QStringLiteral("SELECT * FROM v5_benutzerhistory")), 1);
        QCOMPARE(count(QStringLiteral("SELECT * FROM v5_aktuellebenutzer")), 0);
    }

    void restructuringPending()
    {
        QTemporaryDir dir;
        TESTDB_FRESH(QStringLiteral("sqlite"), dir, loc);
        installProgramFolder(dir.path(), loc);
        identified(loc);
        SettingsStore(conn::Main).upsert(QStringLiteral("OU:KNEU"), QStringLiteral("1"));
        appdb::closeMain();
        ScriptedAnswerer answers;
        Run r;
        bool mainShown = false;
        bool modal = true;
        QString flagDuringJob;
        bool secondJobStarted = true;
        r.jobs.registerJob(QStringLiteral("Neustrukturierung"), [&](job::Context &) {
            mainShown = r.main.isVisible();
            modal = r.jobs.isModal();
            flagDuringJob = setting(QStringLiteral("OU:KNEU"));
            secondJobStarted = r.main.StarteJob(QStringLiteral("KTRPruefung"));
            return job::End::Return;
        });
        r.start();
        QCOMPARE(r.splash.outcome(), splash::Outcome::Running);
        QVERIFY(r.jobs.isVisible());
        QVERIFY(r.jobs.busy());
        QCOMPARE(setting(QStringLiteral("OU:KNEU")), QStringLiteral("1"));
        QTRY_VERIFY_WITH_TIMEOUT(!r.jobs.busy(), waitfor::DeadlineMs);
        QVERIFY(mainShown);
        QVERIFY(!modal);
        // Deleted only after the job has returned.
        QCOMPARE(flagDuringJob, QStringLiteral("1"));
        QCOMPARE(count(QStringLiteral("SELECT * FROM v5_einstellungen WHERE schluessel = 'OU:KNEU'")), 0);
        QVERIFY(!r.jobs.isVisible());
        QVERIFY(r.main.isVisible());
        // A modal job asked for meanwhile is refused with a message.
        QVERIFY(!secondJobStarted);
        QCOMPARE(answers.messages.size(), 1);
        QVERIFY(answers.messages[0].text.contains(QStringLiteral("Neustrukturierung")));
    }

    // A restructuring ended by an error or a cancel took its changes back: it stays pending for the next start.
    void failedRestructuringStaysPending_data()
    {
        QTest::addColumn<bool>("throws");
        QTest::newRow("error") << true;
        QTest::newRow("cancelled") << false;
    }
    void failedRestructuringStaysPending()
    {
        QFETCH(bool, throws);
        QTemporaryDir dir;
        TESTDB_FRESH(QStringLiteral("sqlite"), dir, loc);
        installProgramFolder(dir.path(), loc);
        identified(loc);
        SettingsStore(conn::Main).upsert(QStringLiteral("OU:KNEU"), QStringLiteral("1"));
        appdb::closeMain();
        ScriptedAnswerer answers;
        Run r;
        r.jobs.registerJob(QStringLiteral("Neustrukturierung"), [throws](job::Context &) {
            if (throws)
                throw DbError(QStringLiteral("Die Datenbank ist gesperrt"));
            return job::End::Cancelled;
        });
        r.start();
        QCOMPARE(r.splash.outcome(), splash::Outcome::Running);
        QTRY_VERIFY_WITH_TIMEOUT(!r.jobs.busy(), waitfor::DeadlineMs);
        QCOMPARE(setting(QStringLiteral("OU:KNEU")), QStringLiteral("1"));
        QVERIFY(r.main.isVisible());
    }

    void siteRowMissing()
    {
        QTemporaryDir dir;
        TESTDB_FRESH(QStringLiteral("sqlite"), dir, loc);
        installProgramFolder(dir.path(), loc);
        seedDatabase(loc);
        installation::write({QStringLiteral("260910011"), QStringLiteral("27")});
        appdb::closeMain();
        ScriptedAnswerer answers;
        Run r;
        r.start();
        QCOMPARE(r.splash.outcome(), splash::Outcome::SiteMissing);
        QVERIFY(r.ended);
        QVERIFY(!r.main.isVisible());
        QCOMPARE(answers.messages.size(), 1);
        QCOMPARE(answers.messages[0].kind, dlg::Kind::Warning);
        QVERIFY(answers.messages[0].text.contains(QStringLiteral("260910011")));
        // The next start identifies the site again.
        QVERIFY(installation::read().ik.isEmpty());
        QCOMPARE(count(QStringLiteral("SELECT * FROM v5_aktuellebenutzer")), 0);
    }

    void errorInUnguardedStage_data()
    {
        QTest::addColumn<bool>("database");
        QTest::newRow("database error") << true;
        QTest::newRow("other error") << false;
    }
    void errorInUnguardedStage()
    {
        QFETCH(bool, database);
        QTemporaryDir dir;
        TESTDB_FRESH(QStringLiteral("sqlite"), dir, loc);
        installProgramFolder(dir.path(), loc);
        identified(loc);
        SettingsStore(conn::Main).upsert(QStringLiteral("OU:AUTO"), QStringLiteral("1"));
        appdb::closeMain();
        ScriptedAnswerer answers;
        Run r;
        r.main.hooks.addressList = [database] {
            if (database)
                db::exec(conn::Main, QStringLiteral("SELECT * FROM v5_gibtesnicht"));
            throw std::runtime_error("kaputt");
        };
        r.start();
        QCOMPARE(r.splash.outcome(), splash::Outcome::Failed);
        QVERIFY(r.ended);
        QVERIFY(!r.splash.isVisible());
        QVERIFY(!r.main.isVisible());
        QCOMPARE(answers.messages.size(), 1);
        QCOMPARE(answers.messages[0].kind, dlg::Kind::Error);
        QVERIFY(answers.messages[0].text.startsWith(
            database
                ? QStringLiteral("Ein Datenbankfehler ist aufgetreten.\n\rDbError\n\r")
                : QStringLiteral("Beim Programmstart ist ein Fehler aufgetreten.\n\rstd::runtime_error\n\rkaputt")));
        // Ended in order: the run is recorded and its running-instance row is gone.
        QCOMPARE(count(QStringLiteral("SELECT * FROM v5_benutzerhistory")), 1);
        QCOMPARE(count(QStringLiteral("SELECT * FROM v5_aktuellebenutzer")), 0);
        // The settings were never read: the check box's default does not overwrite the stored choice.
        QCOMPARE(setting(QStringLiteral("OU:AUTO")), QStringLiteral("1"));
    }

    void watcher_data()
    {
        testdb::addBackendColumn();
        testdb::addBackendRows();
    }
    void watcher()
    {
        QFETCH(QString, backend);
        QTemporaryDir dir;
        TESTDB_FRESH(backend, dir, loc);
        installProgramFolder(dir.path(), loc);
        identified(loc);
        appdb::closeMain();
        TOUCheck::pollMs = 300;
        ShellRecorder shell;
        ScriptedAnswerer answers;
        Run r;
        r.start();
        QVERIFY(r.main.isVisible());
        // Missing at the first start: the watcher adds the flag with "0".
        QTRY_COMPARE_WITH_TIMEOUT(setting(QStringLiteral("OU:Laeuft")), QStringLiteral("0"), waitfor::DeadlineMs);
        // Only the exact text "1" ends it.
        SettingsStore(conn::Main).upsert(QStringLiteral("OU:Laeuft"), QStringLiteral("1 "));
        QTest::qWait(900);
        QVERIFY(!r.ended);
        SettingsStore(conn::Main).upsert(QStringLiteral("OU:Laeuft"), QStringLiteral("1"));
        QTRY_VERIFY_WITH_TIMEOUT(r.ended, waitfor::DeadlineMs);
        QVERIFY(!r.main.isVisible());
        QCOMPARE(shell.starts.size(), 1);
        QCOMPARE(shell.starts[0].program, paths::inProgramFolder(QStringLiteral("quendalmsg")));
        QCOMPARE(shell.starts[0].arguments, QStringList()); // the notice of an update
        QVERIFY(answers.messages.isEmpty());                // closed without asking
        QCOMPARE(count(QStringLiteral("SELECT * FROM v5_benutzerhistory")), 1);
        QCOMPARE(count(QStringLiteral("SELECT * FROM v5_aktuellebenutzer")), 0);
        TOUCheck::pollMs = 1500;
    }

    void watcherWinsOverTheCloseQuestion_data()
    {
        QTest::addColumn<int>("answer");
        QTest::newRow("Nein") << int(dlg::Answer::No);
        QTest::newRow("Ja") << int(dlg::Answer::Yes);
    }
    void watcherWinsOverTheCloseQuestion()
    {
        QFETCH(int, answer);
        QTemporaryDir dir;
        TESTDB_FRESH(QStringLiteral("sqlite"), dir, loc);
        installProgramFolder(dir.path(), loc);
        identified(loc);
        appdb::closeMain();
        ShellRecorder shell;
        ScriptedAnswerer answers;
        Run r;
        r.start();
        QVERIFY(r.main.isVisible());
        // The user closes the window; while the question is open the updater asks every quendal to close.
        ScriptedAnswerer asked;
        asked.answer(dlg::Answer(answer));
        asked.meanwhile = [&r] { r.splash.ThreadExit(); };
        r.main.close();
        QCOMPARE(asked.texts(), QStringList{QStringLiteral("Möchten Sie die Trusvik-Quendal wirklich beenden?")});
        QTRY_VERIFY_WITH_TIMEOUT(r.ended, waitfor::DeadlineMs);
        QVERIFY(!r.main.isVisible());
        QCOMPARE(shell.starts.size(), 1);
        QCOMPARE(shell.starts[0].program, paths::inProgramFolder(QStringLiteral("quendalmsg")));
        QCOMPARE(count(QStringLiteral("SELECT * FROM v5_benutzerhistory")), 1);
        QCOMPARE(count(QStringLiteral("SELECT * FROM v5_aktuellebenutzer")), 0);
    }

    // The same with the program's real message box: nothing answers the question, the watcher's close takes it
    // away. A safety answer after some seconds only keeps a failing run from hanging.
    void watcherEndsTheRealCloseQuestion()
    {
        QTemporaryDir dir;
        TESTDB_FRESH(QStringLiteral("sqlite"), dir, loc);
        installProgramFolder(dir.path(), loc);
        identified(loc);
        appdb::closeMain();
        TOUCheck::pollMs = 300;
        ShellRecorder shell;
        dlg::useWidgetDialogs();
        const auto restore = qScopeGuard([] {
            dlg::setProgramBackend(nullptr);
            dlg::setParentWindow(nullptr);
            TOUCheck::pollMs = 1500;
        });
        Run r;
        dlg::setParentWindow(&r.main);
        r.start();
        QVERIFY(r.main.isVisible());
        QTRY_COMPARE_WITH_TIMEOUT(setting(QStringLiteral("OU:Laeuft")), QStringLiteral("0"), waitfor::DeadlineMs);
        QPointer<QMessageBox> question;
        QString questionText;
        bool answeredByTest = false;
        QTimer watch;
        watch.setInterval(20);
        connect(&watch, &QTimer::timeout, [&] {
            if (question || questionText.size())
                return;
            if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
                question = box;
                questionText = box->text();
                // The updater asks every quendal of the site to close.
                SettingsStore(conn::Main).upsert(QStringLiteral("OU:Laeuft"), QStringLiteral("1"));
            }
        });
        watch.start();
        QTimer::singleShot(waitfor::DeadlineMs, &watch, [&] {
            if (!question)
                return;
            answeredByTest = true;
            for (QAbstractButton *b : question->buttons())
                if (b->text() == QLatin1String("Nein"))
                    b->click();
        });
        r.main.close();
        QCOMPARE(questionText, QStringLiteral("Möchten Sie die Trusvik-Quendal wirklich beenden?"));
        QVERIFY(!answeredByTest);
        QTRY_VERIFY_WITH_TIMEOUT(r.ended, waitfor::DeadlineMs);
        QVERIFY(!r.main.isVisible());
        QVERIFY(!question || !question->isVisible());
        QCOMPARE(shell.starts.size(), 1);
        QCOMPARE(shell.starts[0].program, paths::inProgramFolder(QStringLiteral("quendalmsg")));
        QCOMPARE(count(QStringLiteral("SELECT * FROM v5_benutzerhistory")), 1);
        QCOMPARE(count(QStringLiteral("SELECT * FROM v5_aktuellebenutzer")), 0);
    }

    void terminationSignalEndsInOrder_data()
    {
        QTest::addColumn<int>("signalNumber");
        QTest::addColumn<bool>("started"); // false: the signal comes while the site dialog of the first run is open
        QTest::newRow("SIGTERM") << int(SIGTERM) << true;
        QTest::newRow("SIGHUP") << int(SIGHUP) << true;
        QTest::newRow("SIGINT") << int(SIGINT) << true;
        QTest::newRow("SIGTERM in the site dialog") << int(SIGTERM) << false;
    }
    void terminationSignalEndsInOrder()
    {
        QFETCH(int, signalNumber);
        QFETCH(bool, started);
        QTemporaryDir dir;
        TESTDB_FRESH(QStringLiteral("sqlite"), dir, loc);
        installProgramFolder(dir.path(), loc);
        if (started) {
            identified(loc);
            SettingsStore(conn::Main).upsert(QStringLiteral("OU:AUTO"), QStringLiteral("1"));
        } else {
            seedDatabase(loc);
        }
        appdb::closeMain();
        ScriptedAnswerer answers; // no question may come: none is queued
        Run r;
        r.quendal.endInOrderOnTerminationSignals();
        if (started) {
            r.start();
            QVERIFY(r.main.isVisible());
            ::raise(signalNumber);
        } else {
            whenShown(&r.ident, [signalNumber] { ::raise(signalNumber); });
            r.start();
        }
        QTRY_VERIFY_WITH_TIMEOUT(r.ended, waitfor::DeadlineMs);
        QVERIFY(!r.main.isVisible());
        // The close question never comes (the automatic update check of the start-up may report its server).
        for (const ShownMessage &shown : answers.messages)
            QVERIFY2(!shown.text.contains(QLatin1String("wirklich beenden")), qPrintable(shown.text));
        QCOMPARE(count(QStringLiteral("SELECT * FROM v5_benutzerhistory")), 1);
        QCOMPARE(count(QStringLiteral("SELECT * FROM v5_aktuellebenutzer")), 0);
        if (started)
            QCOMPARE(setting(QStringLiteral("OU:AUTO")), QStringLiteral("1"));
        else
            QVERIFY(installation::read().ik.isEmpty());
    }

    // A termination signal while a job runs in the job window: the job is cancelled at its next record, without a
    // question, and the program ends in order once its window has closed, instead of after the whole job.
    void terminationSignalDuringAJob()
    {
        QTemporaryDir dir;
        TESTDB_FRESH(QStringLiteral("sqlite"), dir, loc);
        installProgramFolder(dir.path(), loc);
        identified(loc);
        appdb::closeMain();
        ScriptedAnswerer answers; // no question may come: none is queued
        Run r;
        r.quendal.endInOrderOnTerminationSignals();
        r.start();
        QVERIFY(r.main.isVisible());
        const int all = 5000;
        int records = 0;
        r.jobs.registerJob(QStringLiteral("Export:Arztstammdaten"), [&](job::Context &ctx) {
            for (int i = 0; i < all; ++i) {
                if (ctx.cancelRequested())
                    return job::End::Cancelled;
                ++records;
                if (i == 3)
                    ::raise(SIGTERM);
                QThread::msleep(1);
            }
            return job::End::Return;
        });
        r.main.StarteJob(QStringLiteral("Export:Arztstammdaten"));
        QTRY_VERIFY_WITH_TIMEOUT(r.ended, waitfor::DeadlineMs);
        QVERIFY2(records < all, qPrintable(QString::number(records)));
        QCOMPARE(r.jobs.lastEnd, job::End::Cancelled);
        for (const ShownMessage &shown : answers.messages)
            QVERIFY2(!shown.text.contains(QLatin1String("wirklich")), qPrintable(shown.text));
        QCOMPARE(count(QStringLiteral("SELECT * FROM v5_aktuellebenutzer")), 0);
    }

    // The running row tells the updater that its program lives: on SQLite by a time stamp the program renews, on
    // PostgreSQL by the program's server session, which bears the row's name.
    void runningRowTellsThatItLives_data()
    {
        testdb::addBackendColumn();
        testdb::addBackendRows();
    }
    void runningRowTellsThatItLives()
    {
        QFETCH(QString, backend);
        QTemporaryDir dir;
        TESTDB_FRESH(backend, dir, loc);
        installProgramFolder(dir.path(), loc);
        identified(loc);
        appdb::closeMain();
        Lebenszeichen::intervalMs = 200;
        const auto restore = qScopeGuard([] { Lebenszeichen::intervalMs = 60000; });
        ShellRecorder shell;
        ScriptedAnswerer answers;
        {
            Run r;
            r.start();
            QVERIFY(r.main.isVisible());
            Query q(conn::Main);
            q.open(QStringLiteral("SELECT sitzung, lebenszeichen FROM v5_aktuellebenutzer"));
            QCOMPARE(q.recordCount(), 1);
            const QString sitzung = q.field(QStringLiteral("sitzung"));
            QVERIFY(sitzung.startsWith(QStringLiteral("Trusvik-Quendal ")));
            const QDateTime beat = QDateTime::fromString(q.field(QStringLiteral("lebenszeichen")), Qt::ISODate);
            QVERIFY(qAbs(beat.secsTo(QDateTime::currentDateTimeUtc())) < 120);
            if (backend == QLatin1String("postgres")) {
                QCOMPARE(count(QStringLiteral("SELECT * FROM pg_stat_activity WHERE application_name = ?"), {sitzung}),
                         1);
            } else {
                // Minutes old, as if the program had stopped: it renews the stamp again.
                const QString old = RunRecorder::lebenszeichenText(QDateTime::currentDateTimeUtc().addSecs(-600));
                db::exec(conn::Main, QStringLiteral("UPDATE v5_aktuellebenutzer SET lebenszeichen = ?"), {old});
                QTRY_VERIFY_WITH_TIMEOUT(count(QStringLiteral("SELECT * FROM v5_aktuellebenutzer WHERE "
                                                              "sitzung = ? AND lebenszeichen <> ?"),
                                               {sitzung, old}) == 1,
                                         waitfor::DeadlineMs);
            }
            r.main.OhneRueckfragebeenden = true;
            r.main.close();
            QTRY_VERIFY_WITH_TIMEOUT(r.ended, waitfor::DeadlineMs);
        }
        QCOMPARE(count(QStringLiteral("SELECT * FROM v5_aktuellebenutzer")), 0);
        QVERIFY(answers.messages.isEmpty());
    }

    // Several users on one computer (a terminal server): a start clears the rows that runs there left behind, by
    // the rule the updater counts running programs by, never the row of a program that still runs.
    void otherRunOnTheComputer_data()
    {
        QTest::addColumn<QString>("backend");
        QTest::addColumn<bool>("alive");
        for (const char *backend : {"sqlite", "postgres"}) {
            QTest::newRow(qPrintable(QStringLiteral("%1, running").arg(QLatin1String(backend))))
                << QString::fromLatin1(backend) << true;
            QTest::newRow(qPrintable(QStringLiteral("%1, gone").arg(QLatin1String(backend))))
                << QString::fromLatin1(backend) << false;
        }
    }
    void otherRunOnTheComputer()
    {
        QFETCH(QString, backend);
        QFETCH(bool, alive);
        QTemporaryDir dir;
        TESTDB_FRESH(backend, dir, loc);
        installProgramFolder(dir.path(), loc);
        identified(loc);
        // The other user's program: on the server its session, which bears the row's name while it lives.
        const QString other = QStringLiteral("Trusvik-Quendal 5b7e0c2a-7d41-4f0e-9a53-2c8e61f4d9b0");
        const QString session = QStringLiteral("AndererBenutzer");
        const auto closeSession = qScopeGuard([&session] { db::close(session); });
        if (alive && backend == QLatin1String("postgres")) {
            db::cloneOpen(conn::Main, session);
            db::exec(session, QStringLiteral("SELECT set_config('application_name', ?, false)"), {other});
        }
        const QDateTime beat = QDateTime::currentDateTimeUtc().addSecs(alive ? -30 : -600);
        testdb::insertRow(conn::Main, QStringLiteral("v5_aktuellebenutzer"),
                          {{QStringLiteral("rechnerguid"), QString()},
                           {QStringLiteral("benutzername"), QStringLiteral("meier")},
                           {QStringLiteral("rechnername"), Tfrm_Splash::GetComputerName()},
                           {QStringLiteral("startdatum"), RunRecorder::dateText(QDateTime::currentDateTime())},
                           {QStringLiteral("startzeit"), QStringLiteral("07:45:00")},
                           {QStringLiteral("sitzung"), other},
                           {QStringLiteral("lebenszeichen"), RunRecorder::lebenszeichenText(beat)}});
        appdb::closeMain();
        ShellRecorder shell;
        ScriptedAnswerer answers;
        {
            Run r;
            r.start();
            QVERIFY(r.main.isVisible());
            QCOMPARE(count(QStringLiteral("SELECT * FROM v5_aktuellebenutzer WHERE sitzung = ?"), {other}),
                     alive ? 1 : 0);
            QCOMPARE(count(QStringLiteral("SELECT * FROM v5_aktuellebenutzer")), alive ? 2 : 1);
            r.main.OhneRueckfragebeenden = true;
            r.main.close();
            QTRY_VERIFY_WITH_TIMEOUT(r.ended, waitfor::DeadlineMs);
        }
        // The end takes its own row only.
        QCOMPARE(count(QStringLiteral("SELECT * FROM v5_aktuellebenutzer")), alive ? 1 : 0);
        QCOMPARE(count(QStringLiteral("SELECT * FROM v5_aktuellebenutzer WHERE sitzung = ? AND benutzername = ?"),
                       {other, QStringLiteral("meier")}),
                 alive ? 1 : 0);
        QVERIFY(answers.messages.isEmpty());
    }

    void watcherOnDatabaseError_data()
    {
        QTest::addColumn<bool>("fileGone"); // false: the settings table is gone
        QTest::addColumn<bool>("folderGone");
        QTest::addColumn<bool>("closedFirst"); // the user closes the program before the watcher looks again
        QTest::newRow("table gone") << false << false << false;
        // Moved away, or on a share that dropped: the watcher's next connection finds nothing and creates nothing.
        QTest::newRow("file gone") << true << false << false;
        // The share's folder is gone: the end cannot record the run either; the notice has said why already.
        QTest::newRow("folder gone") << true << true << false;
        // Closed before the watcher noticed: what the end could not write is told in German, without statements.
        QTest::newRow("folder gone, closed first") << true << true << true;
    }
    void watcherOnDatabaseError()
    {
        QFETCH(bool, fileGone);
        QFETCH(bool, folderGone);
        QFETCH(bool, closedFirst);
        QTemporaryDir dir;
        TESTDB_FRESH(QStringLiteral("sqlite"), dir, loc);
        installProgramFolder(dir.path(), loc);
        identified(loc);
        appdb::closeMain();
        TOUCheck::pollMs = 300;
        ShellRecorder shell;
        ScriptedAnswerer answers;
        {
            Run r;
            r.start();
            QTRY_COMPARE_WITH_TIMEOUT(setting(QStringLiteral("OU:Laeuft")), QStringLiteral("0"), waitfor::DeadlineMs);
            const QString folder = QFileInfo(loc.file).absolutePath();
            if (folderGone)
                QVERIFY(QDir().rename(folder, folder + QStringLiteral(".weg")));
            else if (fileGone)
                QVERIFY(QFile::rename(loc.file, loc.file + QStringLiteral(".weg")));
            else
                db::exec(conn::Main, QStringLiteral("ALTER TABLE v5_einstellungen RENAME TO v5_einstellungen_weg"));
            if (closedFirst) {
                r.splash.ThreadOUCheck->stop();
                r.main.OhneRueckfragebeenden = true;
                r.main.close();
                QTRY_VERIFY_WITH_TIMEOUT(r.ended, waitfor::DeadlineMs);
                QCOMPARE(shell.starts.size(), 0);
                const QString lost = QStringLiteral("Die Datenbankdatei kann nicht beschrieben werden: sie ist "
                                                    "schreibgeschützt, verschoben oder nicht mehr erreichbar.");
                QCOMPARE(answers.texts(),
                         (QStringList{QStringLiteral("Die Einstellung für das automatische Update konnte nicht "
                                                     "gespeichert werden.\n\n") +
                                          lost,
                                      QStringLiteral("Das Programmende konnte nicht in der Datenbank vermerkt "
                                                     "werden.\n\n") +
                                          lost}));
                TOUCheck::pollMs = 1500;
                return;
            }
            QTRY_VERIFY_WITH_TIMEOUT(r.ended, waitfor::DeadlineMs);
            QCOMPARE(r.splash.ThreadOUCheck->reason(), TOUCheck::Reason::DatabaseError);
            QCOMPARE(shell.starts.size(), 1);
            QCOMPARE(shell.starts[0].program, paths::inProgramFolder(QStringLiteral("quendalmsg")));
            // The notice says that the database was lost, not that an update is being installed.
            QCOMPARE(shell.starts[0].arguments, QStringList{QStringLiteral("--datenbankfehler")});
            // The notice has said it: the end's failures to write to the database are not told again.
            QCOMPARE(answers.texts(), QStringList());
            TOUCheck::pollMs = 1500;
        }
        if (!fileGone || folderGone)
            return;
        QVERIFY(!QFileInfo::exists(loc.file));
        // The next start names the path instead of taking an empty new file for the database.
        appdb::closeMain();
        Run next;
        next.start();
        QCOMPARE(next.splash.outcome(), splash::Outcome::DatabaseError);
        QVERIFY2(answers.texts().last().contains(loc.file), qPrintable(answers.texts().last()));
        QVERIFY(!QFileInfo::exists(loc.file));
    }

    // A database another program keeps locked past the wait (a big import's commit over a slow share, a backup) is
    // busy, not lost: the watcher looks again at its next poll and the program goes on.
    void watcherWhileLockedElsewhere_data()
    {
        testdb::addBackendColumn();
        testdb::addBackendRows();
    }
    void watcherWhileLockedElsewhere()
    {
        QFETCH(QString, backend);
        QTemporaryDir dir;
        TESTDB_FRESH(backend, dir, loc);
        installProgramFolder(dir.path(), loc);
        identified(loc);
        appdb::closeMain();
        TOUCheck::pollMs = 300;
        TOUCheck::lockWaitMs = 200;
        const auto restore = qScopeGuard([] {
            TOUCheck::pollMs = 1500;
            TOUCheck::lockWaitMs = 0;
        });
        ShellRecorder shell;
        ScriptedAnswerer answers;
        Run r;
        r.start();
        QVERIFY(r.main.isVisible());
        QTRY_COMPARE_WITH_TIMEOUT(setting(QStringLiteral("OU:Laeuft")), QStringLiteral("0"), waitfor::DeadlineMs);
        // The user works in the address directory once the start has handed over: the list of logged-in users,
        // which reads the database every half second, is not shown there.
        QTRY_VERIFY_WITH_TIMEOUT(!r.splash.Timer1.isActive() && r.splash.isHidden(), waitfor::DeadlineMs);
        r.main.img_Adressverzeichnis->click();
        QVERIFY(!r.main.Timer2.isActive());
        {
            const QString other = QStringLiteral("AndererArbeitsplatz");
            db::cloneOpen(conn::Main, other);
            const auto closeOther = qScopeGuard([&other] { db::close(other); });
            if (backend == QLatin1String("postgres")) {
                // What a restore or a change of the table takes: not even a reader shares it.
                db::exec(other, QStringLiteral("BEGIN"));
                db::exec(other, QStringLiteral("LOCK TABLE v5_einstellungen IN ACCESS EXCLUSIVE MODE"));
            } else {
                db::exec(other, QStringLiteral("BEGIN EXCLUSIVE"));
            }
            // A poll given up on the lock leaves the program running; that the watcher looks on shows below. On SQLite
            // a poll first waits out the database's own lock time-out while it opens, which a loaded machine
            // stretches: the bound allows for it.
            QTRY_VERIFY_WITH_TIMEOUT(r.splash.ThreadOUCheck->lockedPolls() >= 1 || r.ended, 2 * waitfor::DeadlineMs);
            QVERIFY2(!r.ended, qPrintable(r.splash.ThreadOUCheck->errorText()));
            db::exec(other, QStringLiteral("ROLLBACK"));
        }
        QVERIFY(r.main.isVisible());
        QCOMPARE(shell.starts.size(), 0);
        QVERIFY2(answers.texts().isEmpty(), qPrintable(answers.texts().join(QLatin1Char('|'))));
        // Still watching: the updater's request ends the program, with the notice of an update.
        SettingsStore(conn::Main).upsert(QStringLiteral("OU:Laeuft"), QStringLiteral("1"));
        QTRY_VERIFY_WITH_TIMEOUT(r.ended, waitfor::DeadlineMs);
        QCOMPARE(r.splash.ThreadOUCheck->reason(), TOUCheck::Reason::UpdateFlag);
        QCOMPARE(shell.starts.size(), 1);
        QCOMPARE(shell.starts[0].arguments, QStringList());
    }

    void runsOfTwoInstancesOnOneComputer_data()
    {
        testdb::addBackendColumn();
        testdb::addBackendRows();
    }
    void runsOfTwoInstancesOnOneComputer()
    {
        QFETCH(QString, backend);
        QTemporaryDir dir;
        TESTDB_FRESH(backend, dir, loc);
        appdb::openMain(loc, QStringLiteral("6.00.01"));
        MainFields a, b;
        a.LokalRechnername = b.LokalRechnername = QStringLiteral("STATION-3");
        Tumod_DeEncrypt deA(a), deB(b);
        RunRecorder runA(a, deA, conn::Main), runB(b, deB, conn::Main);
        const QDateTime t0(QDate(2012, 5, 4), QTime(8, 5, 9));
        // A run that crashed earlier left its row behind; the next start on the computer clears it.
        db::exec(conn::Main,
                 QStringLiteral("INSERT INTO v5_aktuellebenutzer (rechnerguid, benutzername, rechnername, "
                                "startdatum, startzeit) VALUES ('', '', ?, '01.05.2012', '07:00:00')"),
                 {a.LokalRechnername});
        runA.start(t0);
        QCOMPARE(a.LokalStartDatum, QStringLiteral("04.05.2012"));
        QCOMPARE(a.LokalStartZeit, QStringLiteral("08:05:09"));
        QCOMPARE(count(QStringLiteral("SELECT * FROM v5_aktuellebenutzer")), 1);
        b.LokalBenutzername = QStringLiteral("schmidt");
        runB.start(t0.addSecs(30));
        runB.rewrite(true);
        a.LokalBenutzername = QStringLiteral("mueller");
        runA.rewrite(true); // rewrites only its own row
        QCOMPARE(count(QStringLiteral("SELECT * FROM v5_aktuellebenutzer")), 2);
        runA.finish(t0.addSecs(3600));
        // The second run's row survives the first one's end.
        QCOMPARE(count(QStringLiteral("SELECT * FROM v5_aktuellebenutzer WHERE benutzername = ? AND startzeit = ?"),
                       {QStringLiteral("schmidt"), QStringLiteral("08:05:39")}),
                 1);
        QCOMPARE(count(QStringLiteral("SELECT * FROM v5_aktuellebenutzer")), 1);
        QCOMPARE(
            count(QStringLiteral("SELECT * FROM v5_benutzerhistory WHERE rechnername = ? AND authentifikation = '' "
                                 "AND startdatum = '04.05.2012' AND startzeit = '08:05:09' "
                                 "AND endedatum = '04.05.2012' AND endezeit = '09:05:09'"),
                  {QStringLiteral("STATION-3")}),
            1);
        runB.finish(t0.addSecs(7200));
        QCOMPARE(count(QStringLiteral("SELECT * FROM v5_aktuellebenutzer")), 0);
        QCOMPARE(count(QStringLiteral("SELECT * FROM v5_benutzerhistory")), 2);
    }
};

QTEST_MAIN(TestStartup)
#include "tst_startup.moc"
