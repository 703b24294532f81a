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
#include <QTextFrame>
#include <QTextTable>
#include <QTimer>

#include <csignal>
#include <sys/syscall.h>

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
        // The server answers with an error: that is said with its status, not blamed on a firewall.
        for (const int error : {404, 500})
            QTest::newRow(qPrintable(QStringLiteral("switch fails with %1").arg(error)))
                << QByteArray("") << error << false << false
                << QStringLiteral("Der Update-Server hat mit einem Fehler geantwortet (HTTP-Status %1). Bitte "
                                  "versuchen Sie es später noch einmal oder wenden Sie sich an den Support.")
                       .arg(error);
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
        QTest::addColumn<QList<int>>("answers"); // 1 Yes, 2 No, in the order asked
        QTest::addColumn<bool>("goOn");
        QTest::addColumn<QString>("flagAfter");
        QTest::addColumn<int>("rowsAfter");
        const QList<int> none, yes{1}, no{2}, yesNo{1, 2}, yesYes{1, 1};
        QTest::newRow("no flag row, nobody") << "" << 0 << none << true << "<none>" << 0;
        // Registered main programs whose watcher has not added the flag yet (the first start's site dialog).
        QTest::newRow("no flag row, three users, Yes, then No") << "" << 3 << yesNo << false << "1" << 3;
        QTest::newRow("no flag row, three users, No") << "" << 3 << no << false << "<none>" << 3;
        QTest::newRow("flag row, nobody") << "0" << 0 << none << true << "0" << 0;
        QTest::newRow("three users, No") << "0" << 3 << no << false << "0" << 3;
        // Nobody ends within the limit (a quendal in its site dialog or login has no watcher yet, or the computer
        // is gone): the update goes on only when the user says so for the workstations named.
        QTest::newRow("three users, Yes, then No") << "0" << 3 << yesNo << false << "1" << 3;
        QTest::newRow("three users, Yes, then Yes") << "0" << 3 << yesYes << true << "1" << 0;
    }
    void runningInstances()
    {
        QFETCH(QString, flag);
        QFETCH(int, users);
        QFETCH(QList<int>, answers);
        QFETCH(bool, goOn);
        QFETCH(QString, flagAfter);
        QFETCH(int, rowsAfter);
        Env env;
        TESTDB_FRESH(QStringLiteral("sqlite"), env.dir, location);
        env.setUp(location);
        if (!flag.isEmpty())
            setSetting(QStringLiteral("OU:Laeuft"), flag);
        addUsers(users);
        for (int a : answers)
            env.answers.answer(a == 1 ? dlg::Answer::Yes : dlg::Answer::No);
        auto w = makeWindow({QStringLiteral("updater"), QStringLiteral("-proxy")});
        QCOMPARE(w->checkQuendalUser(), goOn);
        QCOMPARE(setting(QStringLiteral("OU:Laeuft")), flagAfter);
        QCOMPARE(one(QStringLiteral("SELECT COUNT(*) FROM v5_aktuellebenutzer")).toInt(), rowsAfter);
        QCOMPARE(env.answers.pendingAnswers(), 0);
        if (answers.isEmpty()) {
            QVERIFY(env.answers.messages.isEmpty());
            return;
        }
        QCOMPARE(env.answers.messages[0].kind, dlg::Kind::Warning);
        QCOMPARE(env.answers.messages[0].buttons, dlg::Buttons::YesNo);
        QCOMPARE(env.answers.messages[0].text,
                 QStringLiteral(
                     "Es sind noch 3 Benutzer im Programm.\r\nAnwendung jetzt schließen und mit Update fortfahren?"));
        if (answers == QList<int>{2}) {
            QCOMPARE(env.answers.texts().last(),
                     QStringLiteral("Update ist nicht möglich, wenn Benutzer im Programm sind."));
            QCOMPARE(env.answers.messages.size(), 2);
            return;
        }
        // After the wait: the workstations still counted, by name, and whether to go on without them.
        QCOMPARE(env.answers.messages[1].kind, dlg::Kind::Warning);
        QCOMPARE(env.answers.messages[1].buttons, dlg::Buttons::YesNo);
        QCOMPARE(env.answers.messages[1].text,
                 QStringLiteral("Es sind noch 3 Benutzer im Programm: Trusvik-Quendal hat sich an diesen "
                                "Arbeitsplätzen nicht beendet:\r\n\r\nPC0 (gestartet am 01.02.2024 um 08:00:00)\r\n"
                                "PC1 (gestartet am 01.02.2024 um 08:00:01)\r\nPC2 (gestartet am 01.02.2024 um "
                                "08:00:02)\r\n\r\nDort ist zum Beispiel noch die Anmeldung oder die "
                                "Standortbestimmung offen. Ist der Rechner ausgeschaltet oder das Programm abgestürzt, "
                                "kann das Update ohne diese Arbeitsplätze fortgesetzt werden.\r\n\r\nUpdate ohne "
                                "diese Arbeitsplätze fortsetzen?"));
        if (goOn) {
            QCOMPARE(env.answers.messages.size(), 2);
        } else {
            QCOMPARE(env.answers.messages.size(), 3);
            QCOMPARE(env.answers.messages[2].kind, dlg::Kind::Information);
            QCOMPARE(env.answers.messages[2].text,
                     QStringLiteral("Update ist nicht möglich, wenn Benutzer im Programm sind.\r\nTrusvik-Quendal "
                                    "läuft noch an diesen Arbeitsplätzen:\r\nPC0 (gestartet am 01.02.2024 um "
                                    "08:00:00)\r\nPC1 (gestartet am 01.02.2024 um 08:00:01)\r\nPC2 (gestartet am "
                                    "01.02.2024 um 08:00:02)"));
        }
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

    // A broken or hostile update server: answers without end, a server that drips a byte now and then, addresses
    // that are no web addresses. Each is refused in German within its bounds; nothing lands in Downloads.
    void hostileServer_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<QStringList>("messages");
        QTest::addColumn<int>("listed");
        const QString list = QStringLiteral("Die Liste der Updates konnte nicht vom Update-Server abgerufen werden: ");
        const QString update = QStringLiteral("Bei der Aktualisierung ist folgender Fehler aufgetreten: \n\r\n\r"
                                              "EHTTPError\n\r");
        const QString support = QStringLiteral("\n\r\n\r\n\rBitte wenden Sie sich an den Support.");
        QTest::newRow("list without end")
            << "list endless"
            << QStringList{list + QStringLiteral("Die Antwort des Servers ist länger als erlaubt (mehr als 4 MB).")}
            << 0;
        QTest::newRow("list drips") << "list drips"
                                    << QStringList{list + QStringLiteral("Der Server hat nicht rechtzeitig geantwortet "
                                                                         "(nach 2 Sekunden abgebrochen).")}
                                    << 0;
        QTest::newRow("release switch without end")
            << "release endless"
            << QStringList{QStringLiteral("Die Antwort des Update-Servers ist nicht zu verwenden: Die Antwort des "
                                          "Servers ist länger als erlaubt (mehr als 4 MB).")}
            << 0;
        // The server answers: it is reachable, only its page is not shown.
        QTest::newRow("news page without end") << "news endless" << QStringList() << 1;
        QTest::newRow("download without end")
            << "download endless"
            << QStringList{update +
                           QStringLiteral("Der Download von <base>/v50/db.zip ist fehlgeschlagen: Der Server "
                                          "sendet mehr Daten, als für die Datei angekündigt waren (1000 "
                                          "Bytes).") +
                           support}
            << 1;
        QTest::newRow("download drips")
            << "download drips"
            << QStringList{update +
                           QStringLiteral("Der Download von <base>/v50/db.zip ist fehlgeschlagen: Der Server "
                                          "hat nicht rechtzeitig geantwortet (nach 2 Sekunden "
                                          "abgebrochen).") +
                           support}
            << 1;
        QTest::newRow("download from a local file")
            << "download file"
            << QStringList{update +
                           QStringLiteral("Der Update-Server nennt für db.zip keine gültige Internetadresse "
                                          "(nur http und https werden abgerufen).") +
                           support}
            << 1;
    }
    void hostileServer()
    {
        QFETCH(QString, how);
        QFETCH(QStringList, messages);
        QFETCH(int, listed);
        Env env;
        TESTDB_FRESH(QStringLiteral("sqlite"), env.dir, location);
        env.setUp(location);
        TestHttpServer::Reply endless;
        endless.endless = true;
        endless.contentLength = -2;
        TestHttpServer::Reply drips;
        drips.dripMs = 100;
        drips.endless = true;
        drips.contentLength = 1000;
        // A file of the workstation that only its owner may read.
        const QString secret = env.file(QStringLiteral("geheim.zip"));
        {
            QFile f(secret);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(QByteArray(1000, 'g'));
            f.close();
            QFile::setPermissions(secret, QFile::ReadOwner | QFile::WriteOwner);
        }
        QString path = env.server.base() + QStringLiteral("/v50/db.zip");
        if (how == QLatin1String("download endless"))
            env.server.route(QStringLiteral("/v50/db.zip"), endless);
        else if (how == QLatin1String("download drips"))
            env.server.route(QStringLiteral("/v50/db.zip"), drips);
        else if (how == QLatin1String("download file"))
            path = QUrl::fromLocalFile(secret).toString();
        env.offer(listRecord(QStringLiteral("Datenbankupdate"), QStringLiteral("60013"), 1000, path,
                             QStringLiteral("db.zip")));
        if (how == QLatin1String("list endless"))
            env.server.route(QStringLiteral("/v50/script_onlineupdate_Liste2.php"), endless);
        else if (how == QLatin1String("list drips"))
            env.server.route(QStringLiteral("/v50/script_onlineupdate_Liste2.php"), drips);
        else if (how == QLatin1String("release endless"))
            env.server.route(QStringLiteral("/v50/script_updateerlaubt.php"), endless);
        else if (how == QLatin1String("news endless"))
            env.server.route(QStringLiteral("/v50/news2.htm"), endless);
        auto w = makeWindow();
        // A dripping answer ends at the overall deadline, shortened here; an endless one must end at its size bound,
        // however slowly a busy machine reads its megabytes, so it keeps the program's deadline.
        if (how.endsWith(QLatin1String("drips"))) {
            w->frm_ProgressFenster->AntwortDeadlineMs = 1500;
            w->frm_ProgressFenster->DownloadDeadlineMs = 1500;
        }
        QVERIFY(startAndCheck(*w));
        QCOMPARE(w->tree_Updateliste->rootNodeCount(), listed);
        if (how.startsWith(QLatin1String("download"))) {
            QVERIFY(env.answers.messages.isEmpty());
            QTest::mouseClick(w->btn_OnlineupdateStarten, Qt::LeftButton);
            QVERIFY(!w->frm_ProgressFenster->isVisible());
        } else {
            QCOMPARE(w->lbl_OnlineserverErreichbar->text(), QStringLiteral("Ja"));
        }
        for (QString &m : messages)
            m.replace(QStringLiteral("<base>"), env.server.base());
        QCOMPARE(env.answers.texts(), messages);
        if (how == QLatin1String("news endless"))
            QVERIFY(w->web_Neuigkeiten->toPlainText().isEmpty());
        // Nothing arrived in Downloads, the local file least of all, and the database is as it was.
        QCOMPARE(QDir(env.file(QStringLiteral("Downloads"))).entryList(QDir::Files), QStringList());
        QCOMPARE(one(QStringLiteral("SELECT dbversion FROM v5_version")), QStringLiteral("6.00.00"));
        // The endless answers were stopped while they came, a few megabytes in: no more than the 4 MB bound and
        // what the kernel holds on the way.
        for (auto it = env.server.bodyBytesSent.cbegin(); it != env.server.bodyBytesSent.cend(); ++it)
            QVERIFY2(it.value() < 4 * 1024 * 1024 + 256 * 1024 + TestHttpServer::kernelBuffers(),
                     qPrintable(it.key() + QLatin1Char(' ') + QString::number(it.value())));
    }

    // A request that waits for a silent server ends at "Abbrechen", or when the progress window is asked to close:
    // the check without a message, a download with a word that it was cancelled; nothing is left in Downloads.
    void cancelWaitingRequest_data()
    {
        QTest::addColumn<QString>("what");
        QTest::addColumn<bool>("button"); // false: the window is closed instead
        QTest::newRow("the list, Abbrechen") << "list" << true;
        QTest::newRow("the list, close") << "list" << false;
        QTest::newRow("a download, Abbrechen") << "download" << true;
    }
    void cancelWaitingRequest()
    {
        QFETCH(QString, what);
        QFETCH(bool, button);
        Env env;
        TESTDB_FRESH(QStringLiteral("sqlite"), env.dir, location);
        env.setUp(location);
        TestHttpServer::Reply silent;
        silent.delayMs = 600000;
        env.offer(listRecord(QStringLiteral("Datenbankupdate"), QStringLiteral("60013"), 1000,
                             env.server.base() + QStringLiteral("/v50/db.zip"), QStringLiteral("db.zip")));
        if (what == QLatin1String("list"))
            env.server.route(QStringLiteral("/v50/script_onlineupdate_Liste2.php"), silent);
        else
            env.server.route(QStringLiteral("/v50/db.zip"), silent);
        auto w = makeWindow();
        Tfrm_ProgressFenster *p = w->frm_ProgressFenster;
        bool seen = false;
        int heightWhileWaiting = 0;
        QTimer watch;
        watch.setInterval(20);
        connect(&watch, &QTimer::timeout, [&] {
            if (seen || !p->isVisible() || !p->btn_Abbrechen->isVisible())
                return;
            if (what == QLatin1String("list") && !p->Label1->text().startsWith(QLatin1String("Empfange")))
                return;
            seen = true;
            heightWhileWaiting = p->height();
            if (button)
                QTest::mouseClick(p->btn_Abbrechen, Qt::LeftButton);
            else
                p->close();
        });
        watch.start();
        QElapsedTimer t;
        t.start();
        if (what == QLatin1String("list")) {
            QVERIFY(startAndCheck(*w));
        } else {
            w->ProgressAktion = QStringLiteral("Download");
            w->Updateliste = {{QStringLiteral("Datenbankupdate"), env.server.base() + QStringLiteral("/v50/db.zip"),
                               QStringLiteral("db.zip"), QStringLiteral("1000"), QStringLiteral("DU")}};
            w->UpdateVorhanden = true;
            QTimer::singleShot(0, w.get(), [&] { w->btn_OnlineupdateStartenClick(); });
            QTRY_VERIFY_WITH_TIMEOUT(seen, waitfor::DeadlineMs);
            QTRY_VERIFY_WITH_TIMEOUT(!p->isVisible(), waitfor::DeadlineMs);
        }
        QVERIFY(seen);
        QVERIFY2(t.elapsed() < waitfor::DeadlineMs, qPrintable(QString::number(t.elapsed())));
        // The button showed, and the window grew by it: the picture's title is not cut.
        QVERIFY(heightWhileWaiting > 136);
        QVERIFY(!p->btn_Abbrechen->isVisible());
        QCOMPARE(env.answers.texts(),
                 what == QLatin1String("list")
                     ? QStringList()
                     : QStringList{QStringLiteral("Der Download wurde abgebrochen. Updates, die vorher vollständig "
                                                  "eingespielt wurden, bleiben erhalten.")});
        QCOMPARE(QDir(env.file(QStringLiteral("Downloads"))).entryList(QDir::Files), QStringList());
    }

    // A package applied by hand while another program reads the SQLite file (an export on another workstation): the
    // progress window says that the update waits and offers "Abbrechen", which ends the update while the reader
    // still reads, the database as it was. Once the reader has finished, the same package goes in.
    void abbrechenWhileAnotherProgramReads()
    {
        Env env;
        TESTDB_FRESH(QStringLiteral("sqlite"), env.dir, location);
        env.setUp(location);
        const QString pkg = env.file(QStringLiteral("paket.zip"));
        QVERIFY(PackageBuilder()
                    .header(QStringLiteral("260000000"), QStringLiteral("6.00.15"), QStringLiteral("6.00.01"))
                    .table(PackageBuilder::directoryTable(QStringLiteral("v5_krankenhausname")),
                           {{"260100023", "Neu", "", "", ""}})
                    .write(pkg));
        testdb::ReadingProgram reader(location);
        if (!reader.started())
            QSKIP("the sqlite3 shell is not installed");
        auto w = makeWindow({QStringLiteral("updater"), QStringLiteral("-proxy")});
        w->show();
        w->txt_Datei->setText(pkg);
        Tfrm_ProgressFenster *p = w->frm_ProgressFenster;
        QString status;
        QImage picture;
        const waitfor::When offered(
            QStringLiteral("\"Abbrechen\" while the update waits for the reader"),
            [&] { return p->isVisible() && p->btn_Abbrechen->isVisible() && p->btn_Abbrechen->isEnabled(); },
            [&] {
                status = p->Label1->text();
                picture = p->grab().toImage();
                QTest::mouseClick(p->btn_Abbrechen, Qt::LeftButton);
            });
        QTest::mouseClick(w->btn_ManuellesUpdateStarten, Qt::LeftButton);
        QVERIFY2(offered.done(), qPrintable(offered.why()));
        QCOMPARE(status, QStringLiteral("Warte, bis andere Programme die Datenbank freigeben..."));
        // The window painted itself while it waited, grown by the button.
        QVERIFY(picture.height() > 136);
        QCOMPARE(env.answers.texts(),
                 QStringList{QStringLiteral("Das Update wurde abgebrochen. Die Datenbank ist unverändert.")});
        QCOMPARE(one(QStringLiteral("SELECT dbversion FROM v5_version")), QStringLiteral("6.00.00"));
        QVERIFY(!Dialect(S).tableExists(QStringLiteral("v5_krankenhausname")));

        QVERIFY(reader.finish());
        env.answers.messages.clear();
        QTest::mouseClick(w->btn_ManuellesUpdateStarten, Qt::LeftButton);
        QCOMPARE(env.answers.texts(), QStringList{QStringLiteral("Aktualisierung erfolgreich beendet!")});
        QCOMPARE(one(QStringLiteral("SELECT name1 FROM v5_krankenhausname")), QStringLiteral("Neu"));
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
        // A picture that redirects to another server is not fetched from there.
        TestHttpServer elsewhere;
        elsewhere.route(QStringLiteral("/fremd.png"), png);
        TestHttpServer::Reply away;
        away.status = 302;
        away.location = (elsewhere.base() + QStringLiteral("/fremd.png")).toUtf8();
        env.server.route(QStringLiteral("/v50/umweg.png"), away);
        env.server.route(
            QStringLiteral("/v50/news2.htm"),
            QByteArray("<html><head><link rel=\"stylesheet\" type=\"text/css\" href=\"news.css\"></head><body>"
                       "<h1>Neu</h1><img src=\"bilder/logo.png\"><img src=\"/v50/bilder/logo.png\">"
                       "<img src=\"http://elsewhere.invalid/x.png\"><img src=\"file:///etc/hostname\">"
                       "<img src=\"umweg.png\"></body></html>"));
        auto w = makeWindow();
        QVERIFY(startAndCheck(*w));
        QVERIFY(elsewhere.requests.isEmpty());
        QVERIFY(w->web_Neuigkeiten->document()
                    ->resource(QTextDocument::ImageResource, QUrl(QStringLiteral("umweg.png")))
                    .isNull());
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

    // Whatever the news page holds, the check ends and the window stays usable: a page whose layout would cost
    // more than its bound (a small page of many nested tables, which Qt would lay out for hours; a very long one) is
    // shown as its text; an ordinary page with a few tables keeps them. The pages are painted as the tab shows them.
    void newsPageWithinBound_data()
    {
        QTest::addColumn<QByteArray>("page");
        QTest::addColumn<bool>("asHtml");
        QByteArray nested = "<html><body>";
        for (int i = 0; i < 24; ++i)
            nested += "<table border=1><tr><td>";
        nested += "<b>Wichtige Hinweise</b> zum Update &amp; mehr";
        for (int i = 0; i < 24; ++i)
            nested += "</td></tr></table>";
        nested += "</body></html>";
        QTest::newRow("24 nested tables, 1 KB") << nested << false;
        QByteArray tables = "<html><body><table><tr><td><table><tr><td>Links</td><td><table><tr><td><b>Wichtige "
                            "Hinweise</b> zum Update &amp; mehr</td></tr></table></td></tr></table></td></tr></table>";
        for (int i = 0; i < 50; ++i)
            tables += "<p>Absatz " + QByteArray::number(i) + "</p>";
        tables += "</body></html>";
        QTest::newRow("three nested tables") << tables << true;
        QByteArray longPage = "<html><body><h1>Wichtige Hinweise zum Update &amp; mehr</h1>";
        for (int i = 0; i < 30000; ++i)
            longPage += "<p>Absatz " + QByteArray::number(i) + "</p>";
        longPage += "</body></html>";
        QTest::newRow("30 000 paragraphs") << longPage << false;
        // Each row's cell starts right of the columns the cells above hold: a grid of 60 rows and 30 000 columns,
        // which Qt would lay out for minutes.
        QByteArray spans = "<html><body><p><b>Wichtige Hinweise</b> zum Update &amp; mehr</p><table border=1>";
        for (int i = 0; i < 60; ++i)
            spans += "<tr><td rowspan=500 colspan=500>x</td></tr>";
        spans += "</table></body></html>";
        QTest::newRow("60 rows of cells spanning 500 rows and columns, 2.6 KB") << spans << false;
        const QByteArray spanning = "<html><body><table border=1><tr><th colspan=\"2\"><b>Wichtige Hinweise</b> zum "
                                    "Update &amp; mehr</th></tr><tr><td rowspan=2>Bayern</td><td>Ärzte</td></tr>"
                                    "<tr><td>Kliniken</td></tr></table></body></html>";
        QTest::newRow("a table with row and column spans") << spanning << true;
    }
    void newsPageWithinBound()
    {
        QFETCH(QByteArray, page);
        QFETCH(bool, asHtml);
        Env env;
        TESTDB_FRESH(QStringLiteral("sqlite"), env.dir, location);
        env.setUp(location);
        env.server.route(QStringLiteral("/v50/news2.htm"), page);
        auto w = makeWindow();
        QVERIFY(startAndCheck(*w));
        QVERIFY(w->web_Neuigkeiten->isVisible());
        QVERIFY(!w->web_Neuigkeiten->grab().isNull());
        QVERIFY2(w->web_Neuigkeiten->toPlainText().contains(QStringLiteral("Wichtige Hinweise zum Update & mehr")),
                 qPrintable(w->web_Neuigkeiten->toPlainText().left(200)));
        // Laid out as the page's markup has it: its tables and bold type; as its text: neither.
        QTextDocument *doc = w->web_Neuigkeiten->document();
        bool table = false;
        for (QTextFrame *f : doc->rootFrame()->childFrames())
            table = table || qobject_cast<QTextTable *>(f);
        bool bold = false;
        for (QTextBlock b = doc->begin(); b.isValid() && !bold; b = b.next())
            for (auto it = b.begin(); !it.atEnd() && !bold; ++it)
                bold = it.fragment().charFormat().fontWeight() >= QFont::Bold;
        QCOMPARE(bold, asHtml);
        QCOMPARE(table, asHtml && page.contains("<table"));
        // The list is fetched after the page: the check went on to its end.
        QVERIFY(env.targets().contains(QStringLiteral("/v50/script_updateerlaubt.php?passwort=Tq8vKe2W")));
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

    // A program package that is refused (here one anybody could have packed) changes no program file and does not
    // stay in Downloads.
    void refusedProgramPackage()
    {
        Env env;
        TESTDB_FRESH(QStringLiteral("sqlite"), env.dir, location);
        env.setUp(location);
        QFile old(env.file(QStringLiteral("quendal")));
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("alt");
        old.close();
        const QString progZip = env.file(QStringLiteral("src-prog.zip"));
        {
            ZipWriter z(progZip);
            z.add(QStringLiteral("quendal"), "fremdes Programm");
            QVERIFY(z.close());
        }
        const QByteArray prog = readAll(progZip);
        env.offer(listRecord(QStringLiteral("Programmupdate"), QStringLiteral("60012"), prog.size(),
                             env.serve(QStringLiteral("prog.zip"), prog), QStringLiteral("prog.zip")));
        auto w = makeWindow();
        QVERIFY(startAndCheck(*w));
        QTest::mouseClick(w->btn_OnlineupdateStarten, Qt::LeftButton);
        QCOMPARE(env.answers.messages.size(), 1);
        QCOMPARE(env.answers.messages[0].kind, dlg::Kind::Error);
        QVERIFY2(
            env.answers.messages[0].text.contains(QStringLiteral(
                "Die Datei ist kein Updatepaket: quendal ist nicht mit dem Kennwort der Updatepakete verschlüsselt.")),
            qPrintable(env.answers.messages[0].text));
        QCOMPARE(readAll(env.file(QStringLiteral("quendal"))), QByteArray("alt"));
        QCOMPARE(QDir(env.file(QStringLiteral("Downloads"))).entryList(QDir::Files), QStringList());
        QVERIFY(w->UpdateVorhanden);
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
                 QStringLiteral("Die Datei „notiz.txt“ ist kein Updatepaket.\nDie Datei ist kein ZIP-Archiv oder "
                                "unvollständig."));
        QCOMPARE(one(QStringLiteral("SELECT dbversion FROM v5_version")), QStringLiteral("6.00.00"));

        const QString pkg = env.file(QStringLiteral("update.zip"));
        QVERIFY(PackageBuilder()
                    .header(QStringLiteral("260000000"), QStringLiteral("6.00.15"), QStringLiteral("6.00.05"))
                    .table(PackageBuilder::directoryTable(QStringLiteral("v5_krankenhausname")),
                           {{"1", "Hand", "", "", ""}})
                    .write(pkg));
        // The "..." button asks for the package in a chooser named after the program, packages offered first.
        env.answers.answerFile(pkg);
        QTest::mouseClick(w->btn_Datei, Qt::LeftButton);
        QCOMPARE(w->txt_Datei->text(), pkg);
        QCOMPARE(env.answers.fileRequests.size(), 1);
        QCOMPARE(env.answers.fileRequests[0].caption, QStringLiteral("Updatepaket öffnen — Trusvik-Quendal Updater"));
        QVERIFY2(env.answers.fileRequests[0].filter.startsWith(QLatin1String("Updatepakete (*.zip);;")),
                 qPrintable(env.answers.fileRequests[0].filter));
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
                              << "Die Datei „datei.zip“ ist kein Updatepaket.\nDie Datei ist kein ZIP-Archiv oder "
                                 "unvollständig.";
        QTest::newRow("other password")
            << "password"
            << "Die Datei „datei.zip“ ist kein Updatepaket.\nSie lässt sich mit dem Kennwort der Updatepakete "
               "nicht öffnen.";
        // The cipher checks a password against one byte per member: a package of another password whose header
        // member passes that check is still told by the members that refuse it, not as damaged.
        QTest::newRow("other password passing the header's check")
            << "password passing"
            << "Die Datei „datei.zip“ ist kein Updatepaket.\nSie lässt sich mit dem Kennwort der Updatepakete "
               "nicht öffnen.";
        // A few bytes whose header claims three gigabytes: told as damaged, the window stays.
        QTest::newRow("header claims 3 GB")
            << "claim"
            << "Die Datei „datei.zip“ ist beschädigt: id.v50 ist größer als erlaubt (mehr als 4 MB).";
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
        } else if (kind == QLatin1String("claim")) {
            QVERIFY(PackageBuilder()
                        .table(PackageBuilder::directoryTable(QStringLiteral("v5_krankenhausname")),
                               {{"1", "Eins", "", "", ""}})
                        .writeClaiming(file, {{QStringLiteral("id.v50"), 3ULL << 30}}));
        } else {
            // Written again (the cipher's header is random) until the header member passes the check, when asked.
            const bool passing = kind == QLatin1String("password passing");
            bool written = false;
            for (int attempt = 0; attempt < 20000 && !written; ++attempt) {
                const QString other = QStringLiteral("anders");
                QVERIFY(PackageBuilder()
                            .table(PackageBuilder::directoryTable(QStringLiteral("v5_krankenhausname")),
                                   {{"1", "Eins", "", "", ""}})
                            .write(file, &other));
                ZipReader zip(file);
                zip.setPassword(upd::packagePassword());
                written = passing == zip.openMember(QStringLiteral("id.v50"));
            }
            QVERIFY(written);
        }
        auto w = makeWindow({QStringLiteral("updater"), QStringLiteral("-proxy")});
        w->show();
        w->txt_Datei->setText(file);
        QTest::mouseClick(w->btn_ManuellesUpdateStarten, Qt::LeftButton);
        QCOMPARE(env.answers.texts(), QStringList{expected});
        QCOMPARE(env.answers.messages[0].kind, dlg::Kind::Warning);
        QVERIFY(w->isVisible());
        QCOMPARE(setting(QStringLiteral("OU:Laeuft")), QStringLiteral("0"));
        QCOMPARE(one(QStringLiteral("SELECT dbversion FROM v5_version")), QStringLiteral("6.00.00"));
        // "updater --apply" refuses the file the same way.
        db::exec(S, QStringLiteral("DELETE FROM v5_aktuellebenutzer"));
        QCOMPARE(applyFromCommandLine(file), 2);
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
        // The release switch takes the request and does not answer: the request ends at once, without a box.
        QTest::newRow("SIGTERM, waiting for the server") << int(SIGTERM) << "request";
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
        TestHttpServer::Reply silent;
        silent.delayMs = 600000;
        env.server.route(QStringLiteral("/v50/script_updateerlaubt.php"), silent);
        const bool request = when == QLatin1String("request");
        auto w = makeWindow(request ? QStringList{QStringLiteral("updater")}
                                    : QStringList{QStringLiteral("updater"), QStringLiteral("-proxy")});
        w->endInOrderOnTerminationSignals();
        QTimer trigger;
        trigger.setInterval(10);
        QElapsedTimer sent;
        if (request) {
            connect(&trigger, &QTimer::timeout, [&] {
                if (w->frm_ProgressFenster->btn_Abbrechen->isVisible() &&
                    w->frm_ProgressFenster->Label1->text() == QStringLiteral("Überprüfe Berechtigung")) {
                    trigger.stop();
                    sent.start();
                    ::raise(signalNumber);
                }
            });
            trigger.start();
        }
        w->show();
        if (request) {
            QTRY_VERIFY_WITH_TIMEOUT(sent.isValid(), waitfor::DeadlineMs);
        } else if (when == QLatin1String("idle")) {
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
        if (request)
            QVERIFY2(sent.elapsed() < waitfor::DeadlineMs, qPrintable(QString::number(sent.elapsed())));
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
        // The window is shown and waits for the user: the main thread sleeps in its event loop's poll.
        const auto waitsForTheUser = [&] {
            QFile call(QStringLiteral("/proc/%1/syscall").arg(updater.processId()));
            if (!call.open(QIODevice::ReadOnly))
                return false;
            const QByteArray number = call.readAll().split(' ').value(0);
            return number == QByteArray::number(SYS_poll) || number == QByteArray::number(SYS_ppoll);
        };
        QTRY_VERIFY_WITH_TIMEOUT(handles() && waitsForTheUser(), waitfor::DeadlineMs);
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
                                      << "Die Datei „/proc/keine/v50.db“ existiert nicht.";
        QTest::newRow("bare relative") << "Daten/v50.db"
                                       << "Die Datei „<dir>/Daten/v50.db“ existiert nicht.";
        QTest::newRow("drive path") << "D:\\Daten\\v50.db"
                                    << "„D:\\Daten\\v50.db“ ist ein Laufwerkspfad, den es auf diesem System nicht "
                                       "gibt.";
        // libpq's English text, and Qt's "QPSQL: Unable to connect", stay out; so does the password.
        QTest::newRow("server unreachable") << "postgresql://quendal:geheim@127.0.0.1:1/v50"
                                            << "Der Datenbankserver 127.0.0.1 (Port 1) ist nicht erreichbar. Bitte "
                                               "prüfen Sie, ob er läuft und ob das Netzwerk verbunden ist.";
        // A damaged quendal.ini is no settings file without a database: the default file would stand in for the
        // configured one.
        QTest::newRow("settings file of binary bytes") << "<binary>"
                                                       << "Die Datei „<dir>/quendal.ini“ ist beschädigt (sie enthält "
                                                          "keinen Text).";
        QTest::newRow("settings file without a section") << "<no section>"
                                                         << "Die Datei „<dir>/quendal.ini“ ist beschädigt (sie "
                                                            "enthält keinen Abschnitt wie [Pfade]).";
    }
    void databaseMissing()
    {
        QFETCH(QString, value);
        QFETCH(QString, reason);
        Env env;
        TESTDB_FRESH(QStringLiteral("sqlite"), env.dir, location);
        env.setUp(location);
        writeIni(env.folder(), value, env.server.base());
        if (value.startsWith(QLatin1Char('<'))) {
            QFile ini(env.file(QStringLiteral("quendal.ini")));
            QVERIFY(ini.open(QIODevice::WriteOnly | QIODevice::Truncate));
            QByteArray bytes;
            for (int i = 0; i < 10240; ++i)
                bytes += char((i * 37 + i / 7) & 0xFF);
            ini.write(value == QLatin1String("<binary>") ? bytes : QByteArray("Datenbank=Daten/v50.db\r\n"));
        }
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
