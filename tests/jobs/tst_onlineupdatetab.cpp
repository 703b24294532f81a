// The online-update part of the tab "Update/Import": the button checks the proxy fields before it stores anything,
// stores them, gives the client its proxy or takes it away, and runs the job while update.v50 exists; the automatic
// check's box and interval store their keys.
#include "app/coreschema.h"
#include "jobs/onlineupdatetab.h"
#include "platform/database.h"
#include "platform/paths.h"
#include "platform/settingsstore.h"
#include "scripted.h"
#include "testdb.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QFocusEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStandardPaths>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QTemporaryDir>
#include <QTest>

using namespace onlineupdate;

namespace {
const QString C = QStringLiteral("outab");
}

// Works the tab through its own widgets, as a user would. A ScriptedAnswerer collects the messages
// that would otherwise wait for a click, and startJob is replaced by a lambda, so no server is
// needed.
class TestOnlineUpdateTab : public QObject {
    Q_OBJECT
private slots:
    // Moves the standard locations to test folders, so that markerElsewhere() does not write into
    // the user's real data folder.
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    void init()
    {
        m_dir.reset(new QTemporaryDir);
        TESTDB_FRESH(QStringLiteral("sqlite"), *m_dir, location);
        db::open(location, C);
        coreschema::ensure(C, QStringLiteral("6.00.01"));
        // The marker file is created in the program folder, so this points to the temporary
        // folder, where button() looks for it.
        paths::setProgramFolder(m_dir->path());
    }
    void cleanup()
    {
        db::close(C);
        // The program folder is a global setting; it is reset so that it does not name a folder
        // that is about to be deleted.
        paths::setProgramFolder(QString());
    }

    // The proxy fields are as wide as what they hold, and the tab says beside them that only "Online-Update
    // starten" stores them.
    void proxyFields()
    {
        State state;
        OnlineUpdateTab tab(C, state);
        tab.resize(1500, 300);
        tab.show();
        // Lets the pending show and layout events run; before that the widths and positions
        // measured below are not final.
        QCoreApplication::processEvents();
        // Gives the width that the style leaves for the text inside the frame. initFrom() does not
        // fill in the frame's line width, so it is set by hand before the style is asked.
        const auto room = [](QLineEdit *e) {
            QStyleOptionFrame o;
            o.initFrom(e);
            o.lineWidth = e->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &o, e);
            return e->style()->subElementRect(QStyle::SE_LineEditContents, &o, e).width();
        };
        QVERIFY2(room(tab.txt_OUPort) >= tab.txt_OUPort->fontMetrics().horizontalAdvance(QStringLiteral("65535")) + 4,
                 qPrintable(QString::number(room(tab.txt_OUPort))));
        // The upper bound: the field has to fit five digits but must not stretch across the wide
        // tab.
        QVERIFY2(tab.txt_OUPort->width() <=
                     4 * tab.txt_OUPort->fontMetrics().horizontalAdvance(QStringLiteral("65535")),
                 qPrintable(QString::number(tab.txt_OUPort->width())));
        QVERIFY(room(tab.txt_OUServer) >=
                tab.txt_OUServer->fontMetrics().horizontalAdvance(QStringLiteral("proxy.krankenhaus-beispiel.de")));
        QVERIFY(tab.txt_OUServer->width() < 600);
        const auto *hint = tab.findChild<QLabel *>(QStringLiteral("lbl_ProxyHinweis"));
        QVERIFY(hint);
        QVERIFY(hint->isVisible());
        QVERIFY2(hint->text().contains(QStringLiteral("erst mit „Online-Update starten“ gespeichert")),
                 qPrintable(hint->text()));
        // Beside the fields, not below the tab.
        QVERIFY(hint->mapTo(&tab, QPoint(0, 0)).x() >
                tab.txt_OUServer->mapTo(&tab, QPoint(tab.txt_OUServer->width(), 0)).x());
    }

    // A ticked proxy without server or port is told and switched off: "Nein" is stored and the
    // client gets no proxy. That does not stop the job, which runs in every row of this table.
    void button_data()
    {
        QTest::addColumn<bool>("aktiv");
        QTest::addColumn<QString>("server");
        QTest::addColumn<QString>("port");
        QTest::addColumn<QString>("stored");     // "OU:PAktiv"
        QTest::addColumn<bool>("proxyInClient"); // the client goes through the proxy
        QTest::addColumn<QStringList>("messages");
        QTest::newRow("all fields") << true << "proxy.example"
                                    << "3128"
                                    << "Ja" << true << QStringList();
        QTest::newRow("port empty") << true << "proxy.example"
                                    << ""
                                    << "Nein" << false << QStringList{proxyUnvollstaendigText()};
        QTest::newRow("server empty") << true << ""
                                      << "3128"
                                      << "Nein" << false << QStringList{proxyUnvollstaendigText()};
        QTest::newRow("off") << false << "proxy.example"
                             << "3128"
                             << "Nein" << false << QStringList();
    }

    void button()
    {
        QFETCH(bool, aktiv);
        QFETCH(QString, server);
        QFETCH(QString, port);
        QFETCH(QString, stored);
        QFETCH(bool, proxyInClient);
        QFETCH(QStringList, messages);
        ScriptedAnswerer answers;
        State state;
        // A proxy given earlier in the run: switched off, it must not stay in use.
        state.proxy.active = true;
        state.proxy.host = QStringLiteral("old.proxy");
        OnlineUpdateTab tab(C, state);
        tab.chk_Proxyaktivieren->setChecked(aktiv);
        tab.txt_OUServer->setText(server);
        tab.txt_OUPort->setText(port);
        tab.txt_OUBenutzername->setText(QStringLiteral("anna"));
        tab.txt_OUPasswort->setText(QStringLiteral("geheim"));
        const QString marker = m_dir->filePath(QStringLiteral("update.v50"));
        int runs = 0;
        bool markerDuringJob = false;
        // Replaces the real job and looks for the marker while the job would be running; after the
        // click it has to be gone again.
        tab.startJob = [&] {
            ++runs;
            markerDuringJob = QFile::exists(marker);
        };
        // Makes sure that no marker is there beforehand, or the check inside the job would prove
        // nothing.
        QVERIFY(!QFile::exists(marker));
        // click() calls the handler directly, so the whole run is over when it returns.
        tab.btn_Onlineupdatestarten->click();
        QCOMPARE(runs, 1);
        QVERIFY(markerDuringJob);
        QVERIFY(!QFile::exists(marker));
        QCOMPARE(answers.texts(), messages);
        // For an incomplete proxy the tab also clears the box, so that the screen agrees with the
        // stored "Nein".
        QCOMPARE(tab.chk_Proxyaktivieren->isChecked(), stored == QLatin1String("Ja"));
        const SettingsStore s(C);
        QCOMPARE(s.value(QStringLiteral("OU:PAktiv")), stored);
        // Server and port are stored as typed even when one of them is missing, so the user's
        // entry is not lost.
        QCOMPARE(s.value(QStringLiteral("OU:PServer")), server);
        QCOMPARE(s.value(QStringLiteral("OU:PPort")), port);
        QCOMPARE(s.value(QStringLiteral("OU:PUser")), QStringLiteral("anna"));
        QVERIFY(s.value(QStringLiteral("OU:PPass")) != QStringLiteral("geheim"));
        QCOMPARE(s.value(QStringLiteral("OU:PCrypt")), QStringLiteral("1"));
        // In the rows without a usable proxy this also shows that "old.proxy" from above is no
        // longer active.
        QCOMPARE(state.proxy.active, proxyInClient);
        if (proxyInClient) {
            QCOMPARE(state.proxy.host, server);
            QCOMPARE(state.proxy.port, port.toInt());
            QCOMPARE(state.proxy.user, QStringLiteral("anna"));
            QCOMPARE(state.proxy.password, QStringLiteral("geheim"));
        }
    }

    // A port that is not a number is told before anything is stored, and no job runs.
    void portNotANumber()
    {
        ScriptedAnswerer answers;
        State state;
        OnlineUpdateTab tab(C, state);
        tab.chk_Proxyaktivieren->setChecked(true);
        tab.txt_OUServer->setText(QStringLiteral("proxy.example"));
        tab.txt_OUPort->setText(QStringLiteral("80a"));
        int runs = 0;
        tab.startJob = [&] { ++runs; };
        tab.btn_Onlineupdatestarten->click();
        QCOMPARE(runs, 0);
        QCOMPARE(answers.messages.size(), 1);
        QCOMPARE(answers.messages[0].kind, dlg::Kind::Error);
        // The keys must not exist at all, since the database is new; an empty value would already
        // mean that something was stored.
        QVERIFY(!SettingsStore(C).exists(QStringLiteral("OU:PServer")));
        QVERIFY(!SettingsStore(C).exists(QStringLiteral("OU:PAktiv")));
        // The state must not count a proxy as applied when the fields were refused.
        QVERIFY(!state.proxyApplied);
    }

    // The program folder cannot be written: the marker goes to the user's data folder.
    void markerElsewhere()
    {
        // A plain file takes the place of the program folder. Nothing can be created beneath a
        // file, whatever rights the user running the test has.
        QFile blocker(m_dir->filePath(QStringLiteral("datei")));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        paths::setProgramFolder(blocker.fileName());
        const QString marker = OnlineUpdateTab::createMarker();
        QVERIFY(!marker.isEmpty());
        QVERIFY(marker.startsWith(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)));
        QVERIFY(QFile::exists(marker));
        // The data folder lies outside the temporary folder, so the marker has to be removed by
        // hand.
        QFile::remove(marker);
    }

    void automaticCheck()
    {
        ScriptedAnswerer answers;
        State state;
        OnlineUpdateTab tab(C, state);
        QCheckBox automatic;
        QComboBox interval;
        interval.addItems(
            {QStringLiteral("Bei jedem Programmstart"), QStringLiteral("Täglich"), QStringLiteral("Wöchentlich")});
        // The box and the list are not part of the tab; this call connects them, so that their
        // events store the settings.
        tab.attachAutomatic(&automatic, &interval);
        const SettingsStore s(C);

        automatic.setChecked(true);
        QVERIFY(!s.exists(QStringLiteral("OU:AUTO"))); // ticking alone stores nothing
        QFocusEvent out(QEvent::FocusOut);
        // The event is sent directly, because no window is shown here that could gain or lose the
        // focus.
        QCoreApplication::sendEvent(&automatic, &out);
        QCOMPARE(s.value(QStringLiteral("OU:AUTO")), QStringLiteral("1"));

        automatic.setChecked(false);
        interval.setCurrentIndex(1);
        // setCurrentIndex() does not emit activated(), which stands for a choice by the user, so
        // the signal is emitted by hand. It stores both keys: the box cleared above as 0 and the
        // interval as 1.
        emit interval.activated(1);
        QCOMPARE(s.value(QStringLiteral("OU:AUTO")), QStringLiteral("0"));
        QCOMPARE(s.value(QStringLiteral("OU:INTER")), QStringLiteral("1"));
        QVERIFY(answers.messages.isEmpty());
    }

private:
    std::unique_ptr<QTemporaryDir> m_dir;
};

// Widgets need a QApplication, which this macro creates when the widgets module is in use.
QTEST_MAIN(TestOnlineUpdateTab)
#include "tst_onlineupdatetab.moc"
