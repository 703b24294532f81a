// The updater's windows offscreen, against a real local update server and real databases: the start-up check,
// the settings tab, closing running main programs, downloading and applying offered updates, and package files
// applied by hand.
#include "platform/cipher.h"
#include "platform/dialect.h"
#include "platform/zipreader.h"
#include "testdb.h"
#include "updater/applytool.h"
#include "updater/package.h"
#include "updaterenv.h"
#include "waitfor.h"

#include <QBuffer>
#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QTabWidget>
#include <QTextBrowser>
#include <QTextCursor>
#include <QTextDocument>
#include <QTimer>

#include <csignal>

using namespace upd;
using namespace updtest;

namespace {
QString cell(VirtualTree *tree, int row, int column)
{
    return tree->cellText(tree->rootChild(row), column);
}
} // namespace

class TestUpdaterWindow : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        Tfrm_Main::setEndHandler([] {});
    }

    void startupCheckListsUpdates_data()
    {
        testdb::addBackendColumn();
        testdb::addBackendRows();
    }
    void startupCheckListsUpdates()
    {
        QFETCH(QString, backend);
        Env env;
        TESTDB_FRESH(backend, env.dir, location);
        env.setUp(location);
        db::exec(S, QStringLiteral("CREATE TABLE v5_benutzerik (ik TEXT)"));
        db::exec(S, QStringLiteral("INSERT INTO v5_benutzerik (ik) VALUES ('2601&0023')"));
        env.offer(listRecord(QStringLiteral("Datenbankupdate"), QStringLiteral("60012"), 2048,
                             QStringLiteral("http://x/db.zip"), QStringLiteral("db.zip")) +
                  listRecord(QStringLiteral("Programmupdate 6.0.13"), QStringLiteral("60013"), 1023,
                             QStringLiteral("http://x/prog.zip"), QStringLiteral("prog.zip")));
        auto w = makeWindow();
        QVERIFY(startAndCheck(*w));

        QCOMPARE(w->lbl_OnlineserverErreichbar->text(), QStringLiteral("Ja"));
        QVERIFY(w->btn_OnlineupdateStarten->isEnabled());
        QCOMPARE(w->lbl_Programmversion->text(), QStringLiteral("6.00.01"));
        QCOMPARE(w->lbl_Datenbankversion->text(), QStringLiteral("6.00.00"));
        QVERIFY(w->web_Neuigkeiten->toPlainText().contains(QStringLiteral("Neuigkeiten zum Update")));
        QCOMPARE(w->tree_Updateliste->rootNodeCount(), 2);
        QCOMPARE(cell(w->tree_Updateliste, 0, 0), QStringLiteral("Datenbankupdate"));
        QCOMPARE(cell(w->tree_Updateliste, 0, 1), QStringLiteral("60012"));
        QCOMPARE(cell(w->tree_Updateliste, 0, 2), QStringLiteral("2 kb"));
        QCOMPARE(cell(w->tree_Updateliste, 1, 2), QStringLiteral("0 kb"));
        QCOMPARE(cell(w->tree_Updateliste, 1, 3), QString());
        QCOMPARE(w->Updateliste.size(), 2);
        QCOMPARE(w->Updateliste[0].Art, QStringLiteral("DU"));
        QCOMPARE(w->Updateliste[1].Art, QStringLiteral("PU"));
        QCOMPARE(w->Datenbankversion, QStringLiteral("6.00.12"));
        QVERIFY(w->UpdateVorhanden);
        QCOMPARE(w->JvPageControl1->currentWidget(), w->TabSheet4);
        QCOMPARE(env.targets(),
                 (QStringList{
                     "/v50/news2.htm", "/v50/script_updateerlaubt.php?passwort=Tq8vKe2W",
                     "/v50/script_onlineupdate_Liste2.php?passwort=Tq8vKe2W&pv=6.00.01&dv=6.00.00&ik=2601%260023"}));
        QVERIFY(env.answers.messages.isEmpty());
    }

    void noCheckAtStart()
    {
        Env env;
        TESTDB_FRESH(QStringLiteral("sqlite"), env.dir, location);
        env.setUp(location);
        setSetting(QStringLiteral("OU:Erreich"), QStringLiteral("Ja"));
        env.offer(listRecord(QStringLiteral("Datenbankupdate"), QStringLiteral("60012"), 10,
                             QStringLiteral("http://x/db.zip"), QStringLiteral("db.zip")));
        auto w = makeWindow();
        QVERIFY(startAndCheck(*w));
        QVERIFY(env.server.requests.isEmpty());
        QCOMPARE(w->lbl_OnlineserverErreichbar->text(), QStringLiteral("Nein"));
        QVERIFY(w->lbl_OnlineserverErreichbar->styleSheet().contains(QStringLiteral("red")));
        QVERIFY(w->chk_KeinePruefung->isChecked());
        QVERIFY(!w->btn_OnlineupdateStarten->isEnabled());
        QCOMPARE(w->lbl_Programmversion->text(), QString());

        // "Erneut prüfen" checks fully, without regard to the setting.
        QTest::mouseClick(w->btn_ErneutPruefen, Qt::LeftButton);
        QCOMPARE(w->lbl_OnlineserverErreichbar->text(), QStringLiteral("Ja"));
        QCOMPARE(w->tree_Updateliste->rootNodeCount(), 1);
        QCOMPARE(env.server.requests.size(), 3);
    }

    void unreachableServer_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("none configured") << QStringLiteral("none");
        QTest::newRow("closed port") << QStringLiteral("closed");
        QTest::newRow("no answer in time") << QStringLiteral("slow");
    }
    void unreachableServer()
    {
        QFETCH(QString, how);
        Env env;
        TESTDB_FRESH(QStringLiteral("sqlite"), env.dir, location);
        env.setUp(location, how != QLatin1String("none"));
        if (how == QLatin1String("closed"))
            writeIni(env.folder(), iniValue(location), QStringLiteral("127.0.0.1:1"));
        if (how == QLatin1String("slow")) {
            TestHttpServer::Reply slow;
            slow.body = "spät";
            slow.delayMs = 3000;
            env.server.route(QStringLiteral("/v50/news2.htm"), slow);
        }
        auto w = makeWindow();
        w->frm_ProgressFenster->ErreichbarkeitTimeoutMs = 200;
        QSignalSpy finished(w->frm_ProgressFenster, &QDialog::finished);
        QVERIFY(startAndCheck(*w));
        QCOMPARE(w->lbl_OnlineserverErreichbar->text(), QStringLiteral("Nein"));
        QVERIFY(!w->btn_OnlineupdateStarten->isEnabled());
        // The connecting picture showed its title whole.
        const auto *title = w->frm_ProgressFenster->findChild<QLabel *>(QStringLiteral("Image1"));
        QVERIFY(title);
        QVERIFY2(title->width() >= title->sizeHint().width(),
                 qPrintable(QStringLiteral("%1 < %2").arg(title->width()).arg(title->sizeHint().width())));
        if (how == QLatin1String("slow"))
            QCOMPARE(env.targets(), (QStringList{"/v50/news2.htm", "/v50/news2.htm", "/v50/news2.htm"}));
        // No second run turns the answer into "Ja" behind the user's back.
        QTest::qWait(1500);
        QCOMPARE(finished.count(), 1);
        QCOMPARE(w->lbl_OnlineserverErreichbar->text(), QStringLiteral("Nein"));
        for (const auto &r : env.server.requests)
            QVERIFY(!r.target.contains(QStringLiteral("script_")));
    }

    void releaseSwitch_data()
    {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("shift");
        QTest::addColumn<bool>("listed");
        QTest::addColumn<QString>("message");
        QTest::newRow("released") << QByteArray("1") << 200 << false << true << QString();
        QTest::newRow("locked") << QByteArray("\r\n0\r\n") << 200 << false << false << QString();
        QTest::newRow("locked, Shift held") << QByteArray("0") << 200 << true << true << QString();
        QTest::newRow("switch fails")
            << QByteArray("") << 500 << false << false
            << QStringLiteral(
                   "Es konnte keine Verbindung zum Update-Server hergestellt werden. Möglicherweise wird die "
                   "Software durch Ihre Firewall oder Ihren Proxy-Server geblockt.");
    }
    void releaseSwitch()
    {
        QFETCH(QByteArray, answer);
        QFETCH(int, status);
        QFETCH(bool, shift);
        QFETCH(bool, listed);
        QFETCH(QString, message);
        Env env;
        TESTDB_FRESH(QStringLiteral("sqlite"), env.dir, location);
        env.setUp(location);
        env.server.route(QStringLiteral("/v50/script_updateerlaubt.php"), answer, status);
        env.offer(listRecord(QStringLiteral("Datenbankupdate"), QStringLiteral("60012"), 10,
                             QStringLiteral("http://x/db.zip"), QStringLiteral("db.zip")));
        if (shift)
            env.shell.keysDown.insert(shell::VK_LSHIFT);
        auto w = makeWindow();
        QVERIFY(startAndCheck(*w));
        QCOMPARE(w->tree_Updateliste->rootNodeCount(), listed ? 1 : 0);
        QCOMPARE(env.server.requests.size(), listed ? 3 : 2);
        QCOMPARE(env.answers.texts(), message.isEmpty() ? QStringList() : QStringList{message});
    }

    void laterAnswers()
    {
        Env env;
        TESTDB_FRESH(QStringLiteral("sqlite"), env.dir, location);
        env.setUp(location);
        env.offer(listRecord(QStringLiteral("Datenbankupdate"), QStringLiteral("60012"), 10,
                             QStringLiteral("http://x/db.zip"), QStringLiteral("db.zip")) +
                  listRecord(QStringLiteral("Programm"), QStringLiteral("60013"), 10, QStringLiteral("http://x/p.zip"),
                             QStringLiteral("p.zip")));
        auto w = makeWindow();
        QVERIFY(startAndCheck(*w));
        QCOMPARE(w->tree_Updateliste->rootNodeCount(), 2);

        // The list script's database is down: list and tree stay, without a message.
        env.offer(QStringLiteral("Konnte keine Verbindung zur Datenbank herstellen"));
        QTest::mouseClick(w->btn_ErneutPruefen, Qt::LeftButton);
        QCOMPARE(w->tree_Updateliste->rootNodeCount(), 2);
        QVERIFY(env.answers.messages.isEmpty());

        // The list request fails: a message, the window closes, the list stays.
        env.server.route(QStringLiteral("/v50/script_onlineupdate_Liste2.php"), QByteArray("weg"), 404);
        QSignalSpy finished(w->frm_ProgressFenster, &QDialog::finished);
        QTest::mouseClick(w->btn_ErneutPruefen, Qt::LeftButton);
        QCOMPARE(finished.count(), 1);
        QVERIFY(!w->frm_ProgressFenster->isVisible());
        QCOMPARE(env.answers.messages.size(), 1);
        QCOMPARE(env.answers.messages[0].kind, dlg::Kind::Error);
        QCOMPARE(w->tree_Updateliste->rootNodeCount(), 2);
        QVERIFY(w->UpdateVorhanden);

        // A malformed answer: a message, the list stays.
        env.offer(QStringLiteral("NEW;TITL:x;VERS:1;SIZE:viel;PATH:p;FILE:f;END;"));
        QTest::mouseClick(w->btn_ErneutPruefen, Qt::LeftButton);
        QCOMPARE(env.answers.messages.size(), 2);
        QCOMPARE(w->tree_Updateliste->rootNodeCount(), 2);

        // Nothing offered any more: the list empties and nothing counts as available.
        env.offer(QString());
        QTest::mouseClick(w->btn_ErneutPruefen, Qt::LeftButton);
        QCOMPARE(w->tree_Updateliste->rootNodeCount(), 0);
        QVERIFY(w->Updateliste.isEmpty());
        QVERIFY(!w->UpdateVorhanden);

        // Starting the online update then closes nobody's program.
        setSetting(QStringLiteral("OU:Laeuft"), QStringLiteral("0"));
        addUsers(3);
        QTest::mouseClick(w->btn_OnlineupdateStarten, Qt::LeftButton);
        QCOMPARE(env.answers.texts().last(), QStringLiteral("Es sind keine Updates verfügbar."));
        QCOMPARE(env.answers.pendingAnswers(), 0);
        QCOMPARE(setting(QStringLiteral("OU:Laeuft")), QStringLiteral("0"));
    }

    void proxy()
    {
        // The update server's host cannot be resolved; the test server answers as the proxy.
        Env env;
        TESTDB_FRESH(QStringLiteral("sqlite"), env.dir, location);
        env.setUp(location);
        writeIni(env.folder(), iniValue(location), QStringLiteral("http://updates.invalid"));
        setSetting(QStringLiteral("OU:PServer"), QStringLiteral("127.0.0.1"));
        setSetting(QStringLiteral("OU:PPort"), QString::number(env.server.port()));
        setSetting(QStringLiteral("OU:PAktiv"), QStringLiteral("Ja"));
        auto w = makeWindow();
        QVERIFY(startAndCheck(*w));
        QCOMPARE(w->lbl_OnlineserverErreichbar->text(), QStringLiteral("Ja"));
        QVERIFY(w->chk_Proxyaktivieren->isChecked());
        QCOMPARE(env.server.requests.size(), 3);
    }

    void proxySwitch_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("settingsTab");
        QTest::newRow("capitals, third") << QStringList{"updater", "a", "b", "-PROXY"} << true;
        QTest::newRow("slash") << QStringList{"updater", "/proxy"} << false;
        QTest::newRow("no hyphen") << QStringList{"updater", "proxy"} << false;
    }
    void proxySwitch()
    {
        QFETCH(QStringList, arguments);
        QFETCH(bool, settingsTab);
        Env env;
        TESTDB_FRESH(QStringLiteral("sqlite"), env.dir, location);
        env.setUp(location);
        auto w = makeWindow(arguments);
        QCOMPARE(w->StartProxy, settingsTab);
        QSignalSpy finished(w->frm_ProgressFenster, &QDialog::finished);
        w->show();
        if (settingsTab) {
            QTRY_COMPARE_WITH_TIMEOUT(w->JvPageControl1->currentWidget(), w->TabSheet3, waitfor::DeadlineMs);
            QCOMPARE(finished.count(), 0);
            QVERIFY(env.server.requests.isEmpty());
            QCOMPARE(w->lbl_Datenbankversion->text(), QString());
        } else {
            QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, waitfor::DeadlineMs);
            QVERIFY(!env.server.requests.isEmpty());
        }
    }

    void settingsLoad_data()
    {
        testdb::addBackendColumn();
        testdb::addBackendRows();
    }
    void settingsLoad()
    {
        QFETCH(QString, backend);
        Env env;
        TESTDB_FRESH(backend, env.dir, location);
        env.setUp(location);
        setSetting(QStringLiteral("OU:PServer"), QStringLiteral("proxy.klinik.local"));
        setSetting(QStringLiteral("OU:PPort"), QStringLiteral("3128"));
        setSetting(QStringLiteral("OU:PUser"), QStringLiteral("meier"));
        setSetting(QStringLiteral("OU:PPass"), Encrypt_old(QStringLiteral("Geheim-ä")));
        setSetting(QStringLiteral("OU:PAktiv"), QStringLiteral("ja"));
        setSetting(QStringLiteral("OU:AUTO"), QStringLiteral("0"));
        auto w = makeWindow({QStringLiteral("updater"), QStringLiteral("-proxy")});
        QCOMPARE(w->txt_Server->text(), QStringLiteral("proxy.klinik.local"));
        QCOMPARE(w->txt_Port->text(), QStringLiteral("3128"));
        QCOMPARE(w->txt_Benutzer->text(), QStringLiteral("meier"));
        QCOMPARE(w->txt_Passwort->text(), QStringLiteral("Geheim-ä"));
        QCOMPARE(w->txt_Passwort->echoMode(), QLineEdit::Password);
        QCOMPARE(w->txt_Passwort->displayText(), QStringLiteral("********")); // "*" whatever the style draws
        QVERIFY(!w->chk_Proxyaktivieren->isChecked());                        // "ja" is not "Ja"
        QVERIFY(w->chk_quendelKeinUpdatestart->isChecked());
        QVERIFY(!QSqlDatabase::database(kConnection, false).isOpen()); // the connection is not held
    }

    void settingsSave_data()
    {
        testdb::addBackendColumn();
        testdb::addBackendRows();
    }
    void settingsSave()
    {
        QFETCH(QString, backend);
        Env env;
        TESTDB_FRESH(backend, env.dir, location);
        env.setUp(location);
        auto w = makeWindow({QStringLiteral("updater"), QStringLiteral("-proxy")});
        w->show();

        // A port that is not a whole number is refused before anything is stored.
        w->txt_Port->setText(QStringLiteral("80 80"));
        QTest::mouseClick(w->btn_EinstellungenSpeichern, Qt::LeftButton);
        QCOMPARE(env.answers.messages.size(), 1);
        QCOMPARE(env.answers.messages[0].kind, dlg::Kind::Warning);
        QCOMPARE(one(QStringLiteral("SELECT COUNT(*) FROM v5_einstellungen")), QStringLiteral("0"));

        w->txt_Port->clear();
        w->txt_Server->setText(QStringLiteral("proxy"));
        w->txt_Passwort->setText(QStringLiteral("pw"));
        w->chk_quendelKeinUpdatestart->setChecked(true);
        w->chk_KeinePruefung->setChecked(true);
        QTest::mouseClick(w->btn_EinstellungenSpeichern, Qt::LeftButton);
        QCOMPARE(env.answers.texts().last(), QStringLiteral("Einstellungen erfolgreich gespeichert!"));
        QCOMPARE(w->txt_Port->text(), QStringLiteral("0"));
        QCOMPARE(setting(QStringLiteral("OU:PPort")), QStringLiteral("0"));
        QCOMPARE(setting(QStringLiteral("OU:AUTO")), QStringLiteral("0"));
        QCOMPARE(setting(QStringLiteral("OU:Erreich")), QStringLiteral("Ja"));
        QCOMPARE(setting(QStringLiteral("OU:PAktiv")), QStringLiteral("Nein"));
        QCOMPARE(setting(QStringLiteral("OU:PPass")), Encrypt_old(QStringLiteral("pw")));
        QCOMPARE(Decrypt_old(setting(QStringLiteral("OU:PPass"))), QStringLiteral("pw"));

        // Saving again updates: one row per key; an empty password stores an empty value.
        w->txt_Passwort->clear();
        w->chk_quendelKeinUpdatestart->setChecked(false);
        QTest::mouseClick(w->btn_EinstellungenSpeichern, Qt::LeftButton);
        QCOMPARE(one(QStringLiteral("SELECT COUNT(*) FROM v5_einstellungen")), QStringLiteral("7"));
        QCOMPARE(setting(QStringLiteral("OU:PPass")), QString());
        QCOMPARE(setting(QStringLiteral("OU:AUTO")), QStringLiteral("1"));
    }

    void runningInstances_data()
    {
        QTest::addColumn<QString>("flag"); // "" = no row
        QTest::addColumn<int>("users");
        QTest::addColumn<int>("answer"); // 0 none expected, 1 Yes, 2 No
        QTest::addColumn<bool>("goOn");
        QTest::addColumn<QString>("flagAfter");
        QTest::newRow("no flag row, nobody") << "" << 0 << 0 << true << "<none>";
        // Registered main programs whose watcher has not added the flag yet (the first start's site dialog).
        QTest::newRow("no flag row, three users, Yes") << "" << 3 << 1 << false << "1";
        QTest::newRow("no flag row, three users, No") << "" << 3 << 2 << false << "<none>";
        QTest::newRow("flag row, nobody") << "0" << 0 << 0 << true << "0";
        QTest::newRow("three users, No") << "0" << 3 << 2 << false << "0";
        // Nobody ends within the limit (a quendal in its site dialog or login has no watcher yet): no update.
        QTest::newRow("three users, Yes") << "0" << 3 << 1 << false << "1";
    }
    void runningInstances()
    {
        QFETCH(QString, flag);
        QFETCH(int, users);
        QFETCH(int, answer);
        QFETCH(bool, goOn);
        QFETCH(QString, flagAfter);
        Env env;
        TESTDB_FRESH(QStringLiteral("sqlite"), env.dir, location);
        env.setUp(location);
        if (!flag.isEmpty())
            setSetting(QStringLiteral("OU:Laeuft"), flag);
        addUsers(users);
        if (answer)
            env.answers.answer(answer == 1 ? dlg::Answer::Yes : dlg::Answer::No);
        auto w = makeWindow({QStringLiteral("updater"), QStringLiteral("-proxy")});
        QCOMPARE(w->checkQuendalUser(), goOn);
        QCOMPARE(setting(QStringLiteral("OU:Laeuft")), flagAfter);
        QCOMPARE(env.answers.pendingAnswers(), 0);
        if (answer) {
            QCOMPARE(env.answers.messages[0].kind, dlg::Kind::Warning);
            QCOMPARE(env.answers.messages[0].buttons, dlg::Buttons::YesNo);
            QCOMPARE(
                env.answers.messages[0].text,
                QStringLiteral(
                    "Es sind noch 3 Benutzer im Programm.\r\nAnwendung jetzt schließen und mit Update fortfahren?"));
        }
        if (answer == 2)
            QCOMPARE(env.answers.texts().last(),
                     QStringLiteral("Update ist nicht möglich, wenn Benutzer im Programm sind."));
        if (answer == 1) {
            QCOMPARE(env.answers.messages.size(), 2);
            QCOMPARE(env.answers.messages[1].kind, dlg::Kind::Warning);
            QCOMPARE(env.answers.messages[1].text,
                     QStringLiteral("Es sind noch 3 Benutzer im Programm: Trusvik-Quendal hat sich dort nicht "
                                    "beendet, zum Beispiel weil noch die Anmeldung oder die Standortbestimmung offen "
                                    "ist.\r\nDas Update wurde nicht gestartet. Bitte beenden Sie Trusvik-Quendal an "
                                    "diesen Arbeitsplätzen und starten Sie das Update erneut."));
        }
        if (!answer)
            QVERIFY(env.answers.messages.isEmpty());
    }

    // A failing check (here the version table is gone) has updated nothing: the message says the check failed.
    void checkFailureIsWordedAsCheck()
    {
        Env env;
        TESTDB_FRESH(QStringLiteral("sqlite"), env.dir, location);
        env.setUp(location);
        auto w = makeWindow();
        db::exec(S, QStringLiteral("DROP TABLE v5_version"));
        QVERIFY(startAndCheck(*w));
        QCOMPARE(env.answers.texts().size(), 1);
        const QString text = env.answers.texts().first();
        QVERIFY2(text.startsWith(QStringLiteral("Bei der Prüfung auf Updates ist folgender Fehler aufgetreten: "
                                                "\n\r\n\rEDatabaseError\n\r")),
                 qPrintable(text));
        QVERIFY(!text.contains(QStringLiteral("Aktualisierung")));
        QCOMPARE(env.answers.messages.first().kind, dlg::Kind::Error);
    }

    // A list request that the server answers with an error is told in German, without the request and its query
    // (the update password, the site's IK).
    void listRequestFails()
    {
        Env env;
        TESTDB_FRESH(QStringLiteral("sqlite"), env.dir, location);
        env.setUp(location);
        env.server.statusOfRequest.insert(3, 500); // news page, release switch, list
        auto w = makeWindow();
        QVERIFY(startAndCheck(*w));
        QCOMPARE(env.answers.texts(),
                 QStringList{QStringLiteral("Die Liste der Updates konnte nicht vom Update-Server abgerufen werden: "
                                            "Der Server hat mit einem Fehler geantwortet (HTTP-Status 500).")});
    }

    // The news page's pictures and style sheet come from the update server, relative to the page; a picture on
    // another host or in a local file is not fetched.
    void newsPictures()
    {
        Env env;
        TESTDB_FRESH(QStringLiteral("sqlite"), env.dir, location);
        env.setUp(location);
        QImage picture(4, 3, QImage::Format_RGB32);
        picture.fill(Qt::red);
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        picture.save(&buffer, "PNG");
        env.serve(QStringLiteral("bilder/logo.png"), png);
        env.serve(QStringLiteral("news.css"), "h1 { color: #008000; }");
        env.server.route(
            QStringLiteral("/v50/news2.htm"),
            QByteArray("<html><head><link rel=\"stylesheet\" type=\"text/css\" href=\"news.css\"></head><body>"
                       "<h1>Neu</h1><img src=\"bilder/logo.png\"><img src=\"/v50/bilder/logo.png\">"
                       "<img src=\"http://elsewhere.invalid/x.png\"><img src=\"file:///etc/hostname\">"
                       "</body></html>"));
        auto w = makeWindow();
        QVERIFY(startAndCheck(*w));
        const QStringList targets = env.targets();
        QCOMPARE(targets.count(QStringLiteral("/v50/bilder/logo.png")), 1); // fetched once for both references
        QCOMPARE(targets.count(QStringLiteral("/v50/news.css")), 1);
        QTextDocument *doc = w->web_Neuigkeiten->document();
        const QVariant shown = doc->resource(QTextDocument::ImageResource, QUrl(QStringLiteral("bilder/logo.png")));
        QCOMPARE(QImage::fromData(shown.toByteArray()).size(), QSize(4, 3));
        QVERIFY(doc->resource(QTextDocument::ImageResource, QUrl(QStringLiteral("file:///etc/hostname"))).isNull());
        QVERIFY(doc->resource(QTextDocument::ImageResource, QUrl(QStringLiteral("http://elsewhere.invalid/x.png")))
                    .isNull());
        // The heading has the colour of the page's style sheet.
        QTextCursor c(doc);
        c.movePosition(QTextCursor::NextCharacter);
        QCOMPARE(c.charFormat().foreground().color(), QColor(0, 128, 0));
    }

    // Links of the news page lead to web pages only, relative ones resolved against the page's address.
    void newsLinks_data()
    {
        QTest::addColumn<QString>("link");
        QTest::addColumn<QString>("opened"); // "" = nothing opened; "@" stands for the server's address
        QTest::newRow("relative") << "info/neu.htm"
                                  << "@/v50/info/neu.htm";
        QTest::newRow("absolute path") << "/hilfe.htm"
                                       << "@/hilfe.htm";
        QTest::newRow("web page") << "https://www.example.org/a?b=1"
                                  << "https://www.example.org/a?b=1";
        QTest::newRow("local file") << "file:///etc/passwd"
                                    << "";
        QTest::newRow("script") << "javascript:alert(1)"
                                << "";
        QTest::newRow("mail") << "mailto:support@example.org"
                              << "";
        QTest::newRow("other scheme") << "ftp://example.org/x"
                                      << "";
    }
    void newsLinks()
    {
        QFETCH(QString, link);
        QFETCH(QString, opened);
        Env env;
        TESTDB_FRESH(QStringLiteral("sqlite"), env.dir, location);
        env.setUp(location);
        auto w = makeWindow();
        QVERIFY(startAndCheck(*w));
        emit w->web_Neuigkeiten->anchorClicked(QUrl(link));
        opened.replace(QLatin1Char('@'), env.server.base());
        QCOMPARE(env.shell.opened, opened.isEmpty() ? QStringList() : QStringList{opened});
    }

    void waitsForRunningPrograms()
    {
        Env env;
        TESTDB_FRESH(QStringLiteral("sqlite"), env.dir, location);
        env.setUp(location);
        setSetting(QStringLiteral("OU:Laeuft"), QStringLiteral("0"));
        addUsers(2);
        env.answers.answer(dlg::Answer::Yes);
        auto w = makeWindow({QStringLiteral("updater"), QStringLiteral("-proxy")});
        w->WarteGrenzeMs = waitfor::DeadlineMs;
        w->btn_OnlineupdateStarten->setEnabled(true);
        // While the updater waits, the window takes clicks: none of them starts a second run.
        QList<bool> enabledWhileWaiting;
        const waitfor::When meanwhile(
            QStringLiteral("the wait for the running programs"), [&env] { return !env.answers.messages.isEmpty(); },
            [&] {
                for (QPushButton *b :
                     {w->btn_ErneutPruefen, w->btn_OnlineupdateStarten, w->btn_ManuellesUpdateStarten}) {
                    enabledWhileWaiting << b->isEnabled();
                    QTest::mouseClick(b, Qt::LeftButton);
                }
                w->btn_ManuellesUpdateStartenClick();
                w->btn_OnlineupdateStartenClick();
                // Then the main programs see the flag and remove their rows as they end.
                db::exec(S, QStringLiteral("DELETE FROM v5_aktuellebenutzer"));
            });
        QElapsedTimer t;
        t.start();
        QVERIFY(w->checkQuendalUser());
        QVERIFY2(meanwhile.done(), qPrintable(meanwhile.why()));
        QVERIFY(t.elapsed() < w->WarteGrenzeMs);
        QCOMPARE(setting(QStringLiteral("OU:Laeuft")), QStringLiteral("1"));
        QCOMPARE(enabledWhileWaiting, (QList<bool>{false, false, false}));
        QCOMPARE(env.answers.messages.size(), 1); // the one question, nothing nested
        QVERIFY(w->btn_ErneutPruefen->isEnabled());
        QVERIFY(w->btn_OnlineupdateStarten->isEnabled());
        QVERIFY(w->btn_ManuellesUpdateStarten->isEnabled());
    }

    void download_data()
    {
        QTest::addColumn<QString>("backend");
        QTest::addColumn<QString>("dbName");
        QTest::addColumn<QString>("kneu");
        QTest::newRow("sqlite demo.zip") << "sqlite"
                                         << "demo.zip"
                                         << "1";
        QTest::newRow("sqlite Demo.zip") << "sqlite"
                                         << "Demo.zip"
                                         << "<none>";
        QTest::newRow("postgres demo.zip") << "postgres"
                                           << "demo.zip"
                                           << "1";
    }
    void download()
    {
        QFETCH(QString, backend);
        QFETCH(QString, dbName);
        QFETCH(QString, kneu);
        Env env;
        TESTDB_FRESH(backend, env.dir, location);
        env.setUp(location);
        QFile old(env.file(QStringLiteral("quendal")));
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("alt");
        old.close();

        const QString progZip = env.file(QStringLiteral("src-prog.zip"));
        {
            ZipWriter z(progZip, packagePassword());
            z.add(QStringLiteral("quendal"), "neues Programm");
            z.add(QStringLiteral("quendal.version"), "6.0.12.3\r\n");
            QVERIFY(z.close());
        }
        const QString dbZip = env.file(QStringLiteral("src-db.zip"));
        QVERIFY(PackageBuilder()
                    .header(QStringLiteral("260000000"), QStringLiteral("6.00.13"), QStringLiteral("6.00.12"))
                    .table(PackageBuilder::directoryTable(QStringLiteral("v5_krankenhausname")),
                           {{"260100023", "Klinikum", "", "", ""}})
                    .write(dbZip));
        const QByteArray prog = readAll(progZip);
        const QByteArray dbPkg = readAll(dbZip);
        // Program update first, then the database update, whose file name from the server tries to climb out.
        env.offer(listRecord(QStringLiteral("Programmupdate"), QStringLiteral("60012"), prog.size(),
                             env.serve(QStringLiteral("prog.zip"), prog), QStringLiteral("prog.zip")) +
                  listRecord(QStringLiteral("Datenbankupdate"), QStringLiteral("60013"), dbPkg.size(),
                             env.serve(dbName, dbPkg), QStringLiteral("../../") + dbName));
        auto w = makeWindow();
        QVERIFY(startAndCheck(*w));
        QCOMPARE(w->tree_Updateliste->rootNodeCount(), 2);
        QTest::mouseClick(w->btn_OnlineupdateStarten, Qt::LeftButton);

        QCOMPARE(env.answers.texts(), QStringList{QStringLiteral("Aktualisierung erfolgreich beendet!")});
        QCOMPARE(readAll(env.file(QStringLiteral("quendal"))), QByteArray("neues Programm"));
        QCOMPARE(one(QStringLiteral("SELECT tbversion FROM v5_version")), QStringLiteral("6.00.12"));
        QCOMPARE(one(QStringLiteral("SELECT dbversion FROM v5_version")), QStringLiteral("6.00.13"));
        QCOMPARE(one(QStringLiteral("SELECT name1 FROM v5_krankenhausname")), QStringLiteral("Klinikum"));
        QCOMPARE(w->txt_Datei->text(), QDir(env.file(QStringLiteral("Downloads"))).filePath(dbName));
        QVERIFY(!QFileInfo::exists(env.file(QStringLiteral("Downloads/prog.zip"))));
        QVERIFY(!QFileInfo::exists(env.file(QStringLiteral("Downloads/")) + dbName));
        QCOMPARE(setting(QStringLiteral("OU:KNEU")), kneu);
        QCOMPARE(w->tree_Updateliste->rootNodeCount(), 0);
        QVERIFY(!w->UpdateVorhanden);
        QVERIFY(!w->frm_ProgressFenster->JvSpecialProgress1->isVisible());
    }

    void downloadFails_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("expected");
        QTest::newRow("404 in the second entry") << "404"
                                                 << "EHTTPError";
        QTest::newRow("shorter than SIZE") << "short"
                                           << "EInOutError\n\rDie Datei wurde unvollständig übertragen";
    }
    void downloadFails()
    {
        QFETCH(QString, fault);
        QFETCH(QString, expected);
        Env env;
        TESTDB_FRESH(QStringLiteral("sqlite"), env.dir, location);
        env.setUp(location);
        const QString first = env.file(QStringLiteral("a.zip"));
        QVERIFY(PackageBuilder()
                    .header(QStringLiteral("260000000"), QStringLiteral("6.00.13"), QStringLiteral("6.00.01"))
                    .table(PackageBuilder::directoryTable(QStringLiteral("v5_krankenhausname")),
                           {{"1", "Eins", "", "", ""}})
                    .write(first));
        const QString second = env.file(QStringLiteral("b.zip"));
        QVERIFY(PackageBuilder()
                    .header(QStringLiteral("260000000"), QStringLiteral("6.00.14"), QStringLiteral("6.00.01"))
                    .table(PackageBuilder::directoryTable(QStringLiteral("v5_kbvsuchnamen")), {{"01234", "Kiel"}})
                    .write(second));
        const QByteArray a = readAll(first);
        const QByteArray b = readAll(second);
        QString secondPath = env.serve(QStringLiteral("b.zip"), b);
        qint64 secondSize = b.size();
        if (fault == QLatin1String("404"))
            secondPath = env.server.base() + QStringLiteral("/v50/fehlt.zip");
        else
            secondSize += 100;
        env.offer(listRecord(QStringLiteral("Datenbankupdate"), QStringLiteral("60013"), a.size(),
                             env.serve(QStringLiteral("a.zip"), a), QStringLiteral("a.zip")) +
                  listRecord(QStringLiteral("Datenbankupdate"), QStringLiteral("60014"), secondSize, secondPath,
                             QStringLiteral("b.zip")));
        auto w = makeWindow();
        QVERIFY(startAndCheck(*w));
        QTest::mouseClick(w->btn_OnlineupdateStarten, Qt::LeftButton);

        QCOMPARE(env.answers.messages.size(), 1);
        const QString text = env.answers.messages[0].text;
        QCOMPARE(env.answers.messages[0].kind, dlg::Kind::Error);
        QVERIFY2(text.startsWith(QStringLiteral("Bei der Aktualisierung ist folgender Fehler aufgetreten: \n\r\n\r")),
                 qPrintable(text));
        QVERIFY2(text.contains(expected), qPrintable(text));
        QVERIFY(text.endsWith(QStringLiteral("\n\r\n\r\n\rBitte wenden Sie sich an den Support.")));
        if (fault == QLatin1String("short"))
            QVERIFY(text.contains(QStringLiteral(" - b.zip")));
        else
            QVERIFY2(text.contains(QStringLiteral("fehlt.zip ist fehlgeschlagen: Der Server hat mit einem Fehler "
                                                  "geantwortet (HTTP-Status 404).")),
                     qPrintable(text));
        // The first entry is applied, the second is not; the list stays for another try.
        QCOMPARE(one(QStringLiteral("SELECT dbversion FROM v5_version")), QStringLiteral("6.00.13"));
        QCOMPARE(one(QStringLiteral("SELECT name1 FROM v5_krankenhausname")), QStringLiteral("Eins"));
        QCOMPARE(one(QStringLiteral("SELECT COUNT(*) FROM v5_einstellungen WHERE schluessel = 'OU:KNEU'")),
                 QStringLiteral("0"));
        QVERIFY(w->UpdateVorhanden);
        QCOMPARE(w->tree_Updateliste->rootNodeCount(), 2);
        QVERIFY(!QFileInfo::exists(env.file(QStringLiteral("Downloads/a.zip"))));
    }

    void manualUpdate_data()
    {
        testdb::addBackendColumn();
        testdb::addBackendRows();
    }
    void manualUpdate()
    {
        QFETCH(QString, backend);
        Env env;
        TESTDB_FRESH(backend, env.dir, location);
        env.setUp(location);
        auto w = makeWindow({QStringLiteral("updater"), QStringLiteral("-proxy")});
        w->show();

        w->txt_Datei->setText(QStringLiteral("   "));
        QTest::mouseClick(w->btn_ManuellesUpdateStarten, Qt::LeftButton);
        w->txt_Datei->setText(env.file(QStringLiteral("fehlt.zip")));
        QTest::mouseClick(w->btn_ManuellesUpdateStarten, Qt::LeftButton);
        QCOMPARE(env.answers.texts(),
                 (QStringList{"Es wurde keine Datei angegeben.", "Die von Ihnen angegebene Datei existiert nicht."}));
        QCOMPARE(env.answers.messages[0].kind, dlg::Kind::Warning);

        // A file that is not a package.
        const QString text = env.file(QStringLiteral("notiz.txt"));
        QFile t(text);
        QVERIFY(t.open(QIODevice::WriteOnly));
        t.write("Notiz");
        t.close();
        w->txt_Datei->setText(text);
        QTest::mouseClick(w->btn_ManuellesUpdateStarten, Qt::LeftButton);
        QCOMPARE(env.answers.messages.size(), 3);
        QCOMPARE(env.answers.messages[2].kind, dlg::Kind::Warning);
        QCOMPARE(env.answers.messages[2].text,
                 QStringLiteral("Die Datei \"notiz.txt\" ist kein Updatepaket.\nDie Datei ist kein ZIP-Archiv oder "
                                "unvollständig."));
        QCOMPARE(one(QStringLiteral("SELECT dbversion FROM v5_version")), QStringLiteral("6.00.00"));

        const QString pkg = env.file(QStringLiteral("update.zip"));
        QVERIFY(PackageBuilder()
                    .header(QStringLiteral("260000000"), QStringLiteral("6.00.15"), QStringLiteral("6.00.05"))
                    .table(PackageBuilder::directoryTable(QStringLiteral("v5_krankenhausname")),
                           {{"1", "Hand", "", "", ""}})
                    .write(pkg));
        w->txt_Datei->setText(pkg);
        w->UpdateVorhanden = true;
        QTest::mouseClick(w->btn_ManuellesUpdateStarten, Qt::LeftButton);
        QCOMPARE(env.answers.texts().last(), QStringLiteral("Aktualisierung erfolgreich beendet!"));
        QCOMPARE(one(QStringLiteral("SELECT dbversion FROM v5_version")), QStringLiteral("6.00.15"));
        QCOMPARE(one(QStringLiteral("SELECT tbversion FROM v5_version")), QStringLiteral("6.00.05"));
        QCOMPARE(w->Datenbankversion, QStringLiteral("6.00.15"));
        QVERIFY(!w->UpdateVorhanden);
        QVERIFY(QFileInfo::exists(pkg)); // a package applied by hand stays where it is
        QCOMPARE(setting(QStringLiteral("OU:KNEU")), QStringLiteral("<none>"));
    }

    // A file that is no package is told before the running main programs are asked to close: no question, the flag
    // stays, nothing is applied.
    void notAPackageIsToldFirst_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("expected");
        QTest::newRow("text") << "text"
                              << "Die Datei \"datei.zip\" ist kein Updatepaket.\nDie Datei ist kein ZIP-Archiv oder "
                                 "unvollständig.";
        QTest::newRow("other password")
            << "password"
            << "Die Datei \"datei.zip\" ist kein Updatepaket.\nSie lässt sich mit dem Kennwort der Updatepakete "
               "nicht öffnen.";
    }
    void notAPackageIsToldFirst()
    {
        QFETCH(QString, kind);
        QFETCH(QString, expected);
        Env env;
        TESTDB_FRESH(QStringLiteral("sqlite"), env.dir, location);
        env.setUp(location);
        setSetting(QStringLiteral("OU:Laeuft"), QStringLiteral("0"));
        addUsers(2);
        const QString file = env.file(QStringLiteral("datei.zip"));
        if (kind == QLatin1String("text")) {
            QFile f(file);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("Notiz");
        } else {
            const QString other = QStringLiteral("anders");
            QVERIFY(PackageBuilder()
                        .table(PackageBuilder::directoryTable(QStringLiteral("v5_krankenhausname")),
                               {{"1", "Eins", "", "", ""}})
                        .write(file, &other));
        }
        auto w = makeWindow({QStringLiteral("updater"), QStringLiteral("-proxy")});
        w->show();
        w->txt_Datei->setText(file);
        QTest::mouseClick(w->btn_ManuellesUpdateStarten, Qt::LeftButton);
        QCOMPARE(env.answers.texts(), QStringList{expected});
        QCOMPARE(env.answers.messages[0].kind, dlg::Kind::Warning);
        QCOMPARE(setting(QStringLiteral("OU:Laeuft")), QStringLiteral("0"));
        QCOMPARE(one(QStringLiteral("SELECT dbversion FROM v5_version")), QStringLiteral("6.00.00"));
    }

    // A new site: the window applies the first package to a database without any table, on the embedded file and
    // on the shared server, after a start-up check that finds nothing to complain about.
    void firstPackageOnAnEmptyDatabase_data()
    {
        testdb::addBackendColumn();
        testdb::addBackendRows();
    }
    void firstPackageOnAnEmptyDatabase()
    {
        QFETCH(QString, backend);
        Env env;
        TESTDB_FRESH(backend, env.dir, location);
        env.setUp(location, true, false);
        const QString pkg = env.file(QStringLiteral("erstes.zip"));
        QVERIFY(PackageBuilder()
                    .header(QStringLiteral("260000000"), QStringLiteral("6.00.12"), QStringLiteral("6.00.01"))
                    .table(PackageBuilder::directoryTable(QStringLiteral("v5_krankenhausname")),
                           {{"260100023", "Klinikum", "", "", ""}})
                    .write(pkg));
        auto w = makeWindow();
        QVERIFY(startAndCheck(*w));
        QCOMPARE(env.answers.texts(), QStringList());
        QCOMPARE(w->lbl_OnlineserverErreichbar->text(), QStringLiteral("Ja"));
        w->txt_Datei->setText(pkg);
        QTest::mouseClick(w->btn_ManuellesUpdateStarten, Qt::LeftButton);
        QCOMPARE(env.answers.texts(), QStringList{QStringLiteral("Aktualisierung erfolgreich beendet!")});
        QCOMPARE(one(QStringLiteral("SELECT dbversion FROM v5_version")), QStringLiteral("6.00.12"));
        QCOMPARE(one(QStringLiteral("SELECT COUNT(*) FROM v5_version")), QStringLiteral("1"));
        QCOMPARE(one(QStringLiteral("SELECT name1 FROM v5_krankenhausname")), QStringLiteral("Klinikum"));
        // Closing writes no flag that no main program asked for.
        w->close();
        QCOMPARE(setting(QStringLiteral("OU:Laeuft")), QStringLiteral("<none>"));
    }

    void closingResetsTheFlag_data()
    {
        QTest::addColumn<QString>("flag");
        QTest::addColumn<QString>("after");
        QTest::newRow("flag set") << "1"
                                  << "0";
        QTest::newRow("no flag row") << ""
                                     << "<none>";
    }
    void closingResetsTheFlag()
    {
        QFETCH(QString, flag);
        QFETCH(QString, after);
        Env env;
        TESTDB_FRESH(QStringLiteral("sqlite"), env.dir, location);
        env.setUp(location);
        if (!flag.isEmpty())
            setSetting(QStringLiteral("OU:Laeuft"), flag);
        auto w = makeWindow({QStringLiteral("updater"), QStringLiteral("-proxy")});
        w->show();
        w->Beenden1->trigger();
        QVERIFY(!w->isVisible());
        QCOMPARE(setting(QStringLiteral("OU:Laeuft")), after);
    }

    // A logout (SIGTERM, SIGHUP) or a terminal (SIGINT) ends the updater in order: the flag that closes every main
    // program goes back to "0", a wait or an import under way stops (the import taken back), nothing more is asked.
    void terminationSignalEndsInOrder_data()
    {
        QTest::addColumn<int>("signalNumber");
        QTest::addColumn<QString>("when");
        QTest::newRow("SIGTERM, idle") << int(SIGTERM) << "idle";
        QTest::newRow("SIGHUP, idle") << int(SIGHUP) << "idle";
        QTest::newRow("SIGINT, idle") << int(SIGINT) << "idle";
        QTest::newRow("SIGTERM, waiting for the main programs") << int(SIGTERM) << "waiting";
        QTest::newRow("SIGTERM, applying a package") << int(SIGTERM) << "applying";
    }
    void terminationSignalEndsInOrder()
    {
        QFETCH(int, signalNumber);
        QFETCH(QString, when);
        Env env;
        TESTDB_FRESH(QStringLiteral("sqlite"), env.dir, location);
        env.setUp(location);
        setSetting(QStringLiteral("OU:Laeuft"), QStringLiteral("1")); // "Ja" to the question of an earlier run
        const QString pkg = env.file(QStringLiteral("gross.zip"));
        QList<QStringList> rows;
        for (int i = 0; i < 20000; ++i)
            rows << QStringList{QString::number(260100000 + i), QStringLiteral("Klinik %1").arg(i), "", "", ""};
        QVERIFY(PackageBuilder()
                    .header(QStringLiteral("260000000"), QStringLiteral("6.00.15"), QStringLiteral("6.00.05"))
                    .table(PackageBuilder::directoryTable(QStringLiteral("v5_krankenhausname")), rows)
                    .write(pkg));
        auto w = makeWindow({QStringLiteral("updater"), QStringLiteral("-proxy")});
        w->endInOrderOnTerminationSignals();
        w->show();
        QTimer trigger;
        trigger.setInterval(10);
        if (when == QLatin1String("idle")) {
            ::raise(signalNumber);
        } else {
            if (when == QLatin1String("waiting")) {
                addUsers(2); // they never end
                env.answers.answer(dlg::Answer::Yes);
                w->WarteGrenzeMs = 60000;
                connect(&trigger, &QTimer::timeout, [&] {
                    if (!w->btn_ManuellesUpdateStarten->isEnabled()) {
                        trigger.stop();
                        ::raise(signalNumber);
                    }
                });
            } else {
                connect(&trigger, &QTimer::timeout, [&] {
                    if (w->frm_ProgressFenster->Label1->text().startsWith(QLatin1String("Schreibe"))) {
                        trigger.stop();
                        ::raise(signalNumber);
                    }
                });
            }
            trigger.start();
            w->txt_Datei->setText(pkg);
            QElapsedTimer t;
            t.start();
            QTest::mouseClick(w->btn_ManuellesUpdateStarten, Qt::LeftButton);
            QVERIFY(t.elapsed() < waitfor::DeadlineMs);
        }
        QTRY_VERIFY_WITH_TIMEOUT(!w->isVisible(), waitfor::DeadlineMs);
        QCOMPARE(setting(QStringLiteral("OU:Laeuft")), QStringLiteral("0"));
        QCOMPARE(one(QStringLiteral("SELECT dbversion FROM v5_version")), QStringLiteral("6.00.00"));
        QVERIFY(!Dialect(S).tableExists(QStringLiteral("v5_krankenhausname")));
        // Only the question asked before the signal; no error, no refusal, no success.
        QCOMPARE(env.answers.messages.size(), when == QLatin1String("waiting") ? 1 : 0);
    }

    // The same for the program itself, ended by a real signal as a logout sends it.
    void terminationSignalEndsTheProcess_data()
    {
        QTest::addColumn<int>("signalNumber");
        QTest::newRow("SIGTERM") << int(SIGTERM);
        QTest::newRow("SIGHUP") << int(SIGHUP);
        QTest::newRow("SIGINT") << int(SIGINT);
    }
    void terminationSignalEndsTheProcess()
    {
        QFETCH(int, signalNumber);
        QTemporaryDir dir;
        TESTDB_FRESH(QStringLiteral("sqlite"), dir, location);
        // The updater reads quendal.ini beside its own file: a copy in a folder of its own.
        const QString program = dir.filePath(QStringLiteral("updater"));
        QVERIFY(QFile::copy(QCoreApplication::applicationDirPath() + QStringLiteral("/updater"), program));
        writeIni(dir.path(), iniValue(location), QString());
        db::open(location, S);
        createCoreTables(S);
        setSetting(QStringLiteral("OU:Laeuft"), QStringLiteral("1"));
        QProcess updater;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        updater.setProcessEnvironment(environment);
        updater.start(program, {QStringLiteral("-proxy")});
        QVERIFY(updater.waitForStarted());
        // Signalled once it handles the signal (a window on the screen, as at a logout).
        const auto handles = [&] {
            QFile status(QStringLiteral("/proc/%1/status").arg(updater.processId()));
            if (!status.open(QIODevice::ReadOnly))
                return false;
            for (const QByteArray &line : status.readAll().split('\n'))
                if (line.startsWith("SigCgt:"))
                    return ((line.mid(7).trimmed().toULongLong(nullptr, 16) >> (signalNumber - 1)) & 1) != 0;
            return false;
        };
        QTRY_VERIFY_WITH_TIMEOUT(handles(), waitfor::DeadlineMs);
        QTest::qWait(300); // the window is shown
        ::kill(pid_t(updater.processId()), signalNumber);
        QVERIFY(updater.waitForFinished(20000));
        QCOMPARE(updater.exitStatus(), QProcess::NormalExit);
        QCOMPARE(updater.exitCode(), 0);
        QCOMPARE(setting(QStringLiteral("OU:Laeuft")), QStringLiteral("0"));
        db::close(S);
    }

    // A configured database that is not there is not created: the message names the path, and the updater ends.
    void databaseMissing_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("reason");
        QTest::newRow("missing file") << "//proc/keine/v50.db"
                                      << "Die Datei \"/proc/keine/v50.db\" existiert nicht.";
        QTest::newRow("bare relative") << "Daten/v50.db"
                                       << "Die Datei \"<dir>/Daten/v50.db\" existiert nicht.";
        QTest::newRow("drive path") << "D:\\Daten\\v50.db"
                                    << "\"D:\\Daten\\v50.db\" ist ein Laufwerkspfad, den es auf diesem System nicht "
                                       "gibt.";
    }
    void databaseMissing()
    {
        QFETCH(QString, value);
        QFETCH(QString, reason);
        Env env;
        TESTDB_FRESH(QStringLiteral("sqlite"), env.dir, location);
        env.setUp(location);
        writeIni(env.folder(), value, env.server.base());
        reason.replace(QStringLiteral("<dir>"), env.folder());
        const QStringList before = QDir(env.folder()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
        auto w = makeWindow();
        QVERIFY(w->Beendet);
        QCOMPARE(env.answers.texts(),
                 QStringList{
                     QStringLiteral("Es konnte keine Verbindung zur Datenbank hergestellt werden. Stellen Sie sicher, "
                                    "dass der Pfad in der quendal.ini richtig angegeben ist. Der Updater wird nun "
                                    "beendet.\n\n") +
                     reason});
        // "updater --apply" neither.
        QTemporaryDir elsewhere;
        const QString pkg = elsewhere.filePath(QStringLiteral("paket.zip"));
        QVERIFY(PackageBuilder()
                    .table(PackageBuilder::directoryTable(QStringLiteral("v5_krankenhausname")),
                           {{"1", "Eins", "", "", ""}})
                    .write(pkg));
        QCOMPARE(upd::applyFromCommandLine(pkg), 4);
        QCOMPARE(QDir(env.folder()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), before);
    }
};

QTEST_MAIN(TestUpdaterWindow)
#include "tst_updaterwindow.moc"
