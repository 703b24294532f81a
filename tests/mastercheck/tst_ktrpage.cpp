// The check page in the program as it is wired: what the start-up puts on it (settings, interface list, the
// statistics, also on a database without work tables), the KIS box, the settings stored after a connection test
// (the password enciphered), and a check run started from the page on the job window's worker thread.
#include "exports/report.h"
#include "jobs/updatebildschirm.h"
#include "kisfixture.h"
#include "mastercheck/checklog.h"
#include "mastercheck/ktrkorrektur.h"
#include "mastercheck/ktrpage.h"
#include "mastercheck/worktables.h"
#include "platform/cipher.h"
#include "platform/query.h"
#include "platform/virtualtree.h"
#include "quendalrun.h"
#include "scripted.h"
#include "testdb.h"
#include "waitfor.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTableWidget>
#include <QTest>
#include <QThread>

#include <atomic>
#include <memory>

using namespace quendalrun;

namespace {

// The result holds statistik::Anzahl texts in label order, so a test can compare the whole
// statistics block with one expected list instead of label by label.
QStringList labelTexts(KtrPage &p)
{
    QStringList out;
    for (int i = 0; i < statistik::Anzahl; ++i)
        out << p.statistikLabel(i)->text();
    return out;
}

// Looks through the root nodes for one whose first column equals text and focuses it, which also
// sets off what the page does on a change of focus. Without a match the focus stays where it was
// and nothing is reported, so a wrong caption shows up later, in the checks that rest on the
// focus.
void focusNode(KtrPage &p, const QString &text)
{
    VirtualTree *t = p.tree_Kostentraegerstammpruefung_Verbindungsschnittstelle;
    for (int i = 0; i < t->rootNodeCount(); ++i)
        if (t->cellText(t->rootChild(i), 0) == text)
            t->setFocusedNode(t->rootChild(i));
}

// The embedded test database of the hospital system ("MSACC") with the cost bearer 12345 in NGPA, and one address
// difference of the last check for it in the main database; returns the file.
QString sapDummy(const QString &local)
{
    // hktr '12345' and o_ik 'X1' are the GPART and INSTN of the NGPA row inserted below, which
    // ties the difference to that row. The o_ columns hold the address before the correction, the
    // t_ columns the one it is to write.
    db::exec(local,
             QStringLiteral("INSERT INTO v5_ktr_adresskorrektur (hktr, o_ik, o_bezeichnung, o_anschrift, o_plz, "
                            "o_ort, t_bezeichnung, t_anschrift, t_plz, t_ort, teilprojekt) VALUES ('12345', 'X1', "
                            "'Alt', 'Alte Str', '11111', 'Altort', 'AOK Bayern', 'Carl-Wery-Str. 28', '81739', "
                            "'München', '4')"));
    // The path hangs on the program folder, so the tests call installProgramFolder before this
    // function.
    const QString file = QDir(paths::programFolder()).filePath(QStringLiteral("datenbank/SAPdummy.db"));
    // SQLite creates a missing database file but not a missing folder, so the folder has to be
    // there before the open.
    QDir().mkpath(QFileInfo(file).path());
    DatabaseLocation dummy;
    dummy.file = file;
    db::open(dummy, QStringLiteral("dummy"));
    db::exec(QStringLiteral("dummy"),
             QStringLiteral("CREATE TABLE NGPA (GPART TEXT, INSTN TEXT, NAME1 TEXT, NAM1S TEXT, NAME2 TEXT, "
                            "NAM2S TEXT, NAME3 TEXT, KNAME TEXT, REGIO TEXT, PSTLZ TEXT, ORT TEXT, ORTS TEXT, "
                            "ORT2 TEXT, STRAS TEXT, KNAMS TEXT)"));
    db::exec(QStringLiteral("dummy"),
             QStringLiteral("CREATE TABLE NC301P (DAS301 TEXT, INSTNR TEXT, NAME1 TEXT, NAME2 TEXT, STRAS "
                            "TEXT, PSTLZ TEXT, PFACH TEXT, PLZPF TEXT, ORT TEXT)"));
    // The columns not named here stay NULL. STRAS is one of them, which is why ngpaZeile gives
    // "Alt|Zusatz|" with nothing after the last bar until a correction has been written.
    db::exec(QStringLiteral("dummy"),
             QStringLiteral("INSERT INTO NGPA (GPART, INSTN, NAME1, NAME2) VALUES ('12345', 'X1', 'Alt', 'Zusatz')"));
    // Closed before the path is handed out, so that this connection no longer has the file open
    // when the page or another writer works on it.
    db::close(QStringLiteral("dummy"));
    return file;
}

// NAME1, NAME2 and STRAS of the first NGPA row of the test database.
QString ngpaZeile(const QString &file)
{
    // Stays empty when the file cannot be opened or read or the table has no row, so a failed read
    // differs from each expected value, which has two bars even when its fields are empty.
    QString out;
    {
        // The inner block ends the lives of the QSqlDatabase and the QSqlQuery before the
        // connection is removed. Qt warns that a connection is still in use if either of them
        // outlives removeDatabase.
        QSqlDatabase d = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("blick"));
        d.setDatabaseName(file);
        d.open();
        QSqlQuery q(d);
        q.exec(QStringLiteral("SELECT NAME1, NAME2, STRAS FROM NGPA"));
        if (q.next())
            out = q.value(0).toString() + "|" + q.value(1).toString() + "|" + q.value(2).toString();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("blick"));
    return out;
}

} // namespace

// Qt Test runs the private slots as tests, and a slot ending in _data supplies the rows of its
// namesake. The tests share one pattern: prepare the main database and the program folder, close
// the database, script the answers, start the program with Run, then work on the page's controls
// and compare controls, messages and stored values.
class TestKtrPage : public QObject {
    Q_OBJECT
private slots:
    // These are global rows: each test function runs once for each backend, and one with rows of
    // its own runs for each combination, so the two rows of startup run twice on two backends.
    // Tests read the value with QFETCH_GLOBAL.
    void initTestCase_data()
    {
        testdb::addBackendColumn();
        testdb::addBackendRows();
    }
    // Runs after each test row, also after one that a failed check left early. The default locale,
    // the main connection and the program folder are process-wide, so what one row set would
    // otherwise reach the next. The row's Run is a local of the test and already gone by now.
    void cleanup()
    {
        QLocale::setDefault(QLocale::system());
        appdb::closeMain();
        paths::setProgramFolder(QString());
    }

    void startup_data()
    {
        QTest::addColumn<bool>("workTables");
        QTest::newRow("new database: the work tables come with it, counts 0 and empty lists") << false;
        QTest::newRow("work tables of the last run") << true;
    }
    void startup()
    {
        QFETCH_GLOBAL(QString, backend);
        QFETCH(bool, workTables);
        QTemporaryDir dir;
        TESTDB_FRESH(backend, dir, loc);
        installProgramFolder(dir.filePath(QStringLiteral("bin")), loc);
        identified(loc);
        // The settings are stored before the program starts, because the page fills its fields
        // from them during start-up.
        const SettingsStore s(conn::Main);
        s.upsert(QStringLiteral("KTR:KIS"), QStringLiteral("SAP"));
        s.upsert(QStringLiteral("KTR:DBName"), QStringLiteral("KIS01"));
        // Stored enciphered, while the field is expected to show "geheim" again: the page has to
        // decipher the value when it loads it.
        s.upsert(QStringLiteral("KTR:Pass"), cipher::encrypt(QStringLiteral("geheim")));
        s.upsert(QStringLiteral("KTR:PRUE"), QStringLiteral("02.03.2012 10:11:12"));
        // One row in v5_boss_stamm is enough to tell a real count from a default: it must turn up
        // as "1" in label 1 and in the log line for §302. The log is created here because start-up
        // adds its statistics to an existing log and does not begin one.
        if (workTables) {
            worktables::ensure(conn::Main);
            db::exec(conn::Main, QStringLiteral("INSERT INTO v5_boss_stamm (teilprojekt) VALUES ('5')"));
            checklog::Log log(checklog::ktrLogPath());
            QVERIFY(log.create({QStringLiteral("letzter Lauf")}));
        }
        // Closed so that the start-up opens the main database by itself, as it does in the
        // program, instead of finding the connection of the preparation.
        appdb::closeMain();
        // In place before the start, so that a message shown during start-up is collected too. The
        // last check of this test wants that list empty.
        ScriptedAnswerer answers;
        Run r;
        r.start();
        // Comes before the page is touched: if the start-up did not get through, QCOMPARE leaves
        // the test here, before r.quendal.ktr is dereferenced.
        QCOMPARE(r.splash.outcome(), splash::Outcome::Running);
        KtrPage &p = *r.quendal.ktr;
        // The page is not on show yet, so the values checked below were put there by the start-up
        // and not by opening the page.
        QVERIFY(!r.main.pagePanel(Tfrm_Main::Page::Kostentraegerstammpruefung)->isVisible());
        // Looking the box up by name in the main window must lead to the same object as the page's
        // member, not to a second box.
        QCOMPARE(r.main.control<QComboBox>(QStringLiteral("box_KTRKIS")), p.box_KTRKIS);
        QCOMPARE(p.box_KTRKIS->currentText(), QStringLiteral("SAP"));
        QCOMPARE(p.txt_KTRDatenbankpfad->text(), QStringLiteral("KIS01"));
        QCOMPARE(p.txt_KTRAnmeldepasswort->text(), QStringLiteral("geheim"));
        QCOMPARE(p.lbl_KTRLetztePruefung->text(), QStringLiteral("02.03.2012 10:11:12"));
        QCOMPARE(p.tree_Kostentraegerstammpruefung_Verbindungsschnittstelle->rootNodeCount(), 3);
        QCOMPARE(p.Label134->text(), QStringLiteral("Datenbank-Instanz:"));
        // Without work tables from a former run the expected list is "0" throughout. With them,
        // index 1 becomes "1" for the single row inserted above.
        QStringList expected(statistik::Anzahl, QStringLiteral("0"));
        if (workTables)
            expected[1] = QStringLiteral("1");
        QCOMPARE(labelTexts(p), expected);
        // Printed before any run, every list is there and empty.
        const fehlerlisten::Auswahl alle{true, true, true, true, true};
        // Runs for both data rows. In the one that started without work tables, these reads
        // succeed because the start-up created the tables.
        for (fehlerlisten::Liste l : {fehlerlisten::Liste::Verkettung, fehlerlisten::Liste::IKunbekannt,
                                      fehlerlisten::Liste::KeinZiel, fehlerlisten::Liste::Adressfehler}) {
            QString warnung;
            // All five choices are set in alle, so there is no missing choice to warn about and
            // the result is dereferenced directly.
            QVERIFY(report::lesen(conn::Main, *fehlerlisten::auftrag(l, alle, &warnung)).zeilen.isEmpty());
        }
        if (workTables) {
            QString text;
            QVERIFY(ansi::readTextFile(checklog::ktrLogPath(), text));
            QVERIFY(text.contains(QStringLiteral(" -> §302 Insgesamt: 1\r\n")));
        } else {
            // The start-up found no log and must not have made one just to write its statistics.
            QVERIFY(!QFile::exists(checklog::ktrLogPath()));
        }
        QVERIFY(answers.messages.isEmpty());
    }

    void kisBox()
    {
        QFETCH_GLOBAL(QString, backend);
        QTemporaryDir dir;
        TESTDB_FRESH(backend, dir, loc);
        installProgramFolder(dir.filePath(QStringLiteral("bin")), loc);
        identified(loc);
        const SettingsStore s(conn::Main);
        // Settings of one kind of hospital system. The steps below leave that kind and return to
        // it, to see that its values show while it is chosen and come back from the store
        // afterwards.
        s.upsert(QStringLiteral("KTR:KIS"), QStringLiteral("BOSS"));
        s.upsert(QStringLiteral("KTR:DBSch"), QStringLiteral("BIBL"));
        s.upsert(QStringLiteral("KTR:Mand1"), QStringLiteral("07"));
        s.upsert(QStringLiteral("KTR:Global"), QStringLiteral("Ja"));
        appdb::closeMain();
        ScriptedAnswerer answers;
        Run r;
        r.start();
        KtrPage &p = *r.quendal.ktr;
        QCOMPARE(p.Label134->text(), QStringLiteral("Datenbank-IP:"));
        // The handler is called by hand after the index is set, so the check does not depend on
        // which signal of the box it is connected to.
        p.box_KTRKIS->setCurrentIndex(1);
        p.box_KTRKISChange();
        QCOMPARE(p.txt_KTRDatenbankschema->text(), QString());
        QCOMPARE(p.txt_KTRMandanten->text(), QString());
        QVERIFY(!p.chk_KTRWeitereMandanten->isChecked());
        // Asks isHidden and not isVisible: the page itself is not on show, and isVisible is false
        // for a child of an invisible parent whether or not the child was hidden. isHidden tells
        // whether the field itself was hidden.
        QVERIFY(p.txt_KTRMandanten->isHidden());
        QCOMPARE(p.Label136->text(), QStringLiteral("Datenbank-Schema:"));
        // Focus on the Microsoft driver of Oracle leaves the captions.
        p.Label134->setText(QStringLiteral("x"));
        focusNode(p, QStringLiteral("Oracle-Server über Microsoft-Treiber"));
        QCOMPARE(p.Label134->text(), QStringLiteral("x"));
        // The "x" written above serves as a marker. It survived the first focus because no handler
        // wrote the label; the Oracle driver replaces it with the caption, which shows that the
        // focus handler does run.
        focusNode(p, QStringLiteral("Oracle-Server über Oracle-Treiber"));
        QCOMPARE(p.Label134->text(), QStringLiteral("Datenbank-Instanz:"));
        // Back to the stored kind. "BIBL", "07" and the ticked box return, so leaving the kind
        // emptied the fields but did not write the empty values to the store.
        p.box_KTRKIS->setCurrentIndex(0);
        p.box_KTRKISChange();
        QCOMPARE(p.txt_KTRDatenbankschema->text(), QStringLiteral("BIBL"));
        QCOMPARE(p.txt_KTRMandanten->text(), QStringLiteral("07"));
        QVERIFY(p.chk_KTRWeitereMandanten->isChecked());
        // The new kind fills the interface tree anew, with two nodes here, and none of them has
        // the focus. The click below relies on that.
        p.box_KTRKIS->setCurrentIndex(2);
        p.box_KTRKISChange();
        QCOMPARE(p.tree_Kostentraegerstammpruefung_Verbindungsschnittstelle->rootNodeCount(), 2);
        // Without a focused interface the test warns and stores nothing.
        p.XiButton11->click();
        QCOMPARE(answers.texts(), QStringList{"Bitte wählen Sie eine Verbindungsschnittstelle!"});
    }

    // The order of the steps matters: a failing connection test has to leave the store as it was,
    // two good ones fill it, the run uses the same connection, and the last store is refused by a
    // trigger that fires on the rows the earlier ones left.
    void settingsAndRun()
    {
        QFETCH_GLOBAL(QString, backend);
        QTemporaryDir dir;
        TESTDB_FRESH(backend, dir, loc);
        installProgramFolder(dir.filePath(QStringLiteral("bin")), loc);
        identified(loc);
        kisfixture::Kis kis(backend, dir);
        QVERIFY2(kis.ok(), qPrintable(kis.why()));
        kis.createGwi();
        // The three rows share PERSNR 1 and make up a single cost bearer. The "1" expected in the
        // statistics labels 0 and 2 after the run rests on them, so a further row here may change
        // those counts.
        kis.insert(QStringLiteral("GESELLSCHAFT"), QStringLiteral("PERSNR, NAME, IK_NR"), {1, "AOK", "101000001"});
        kis.insert(QStringLiteral("GESELL_IDENT"), QStringLiteral("PERSNR, G_IDENTID"), {1, "40"});
        kis.insert(QStringLiteral("BEZIEHUNG"), QStringLiteral("PER_PERSNR, PERSNR, BEZIEHTYPID"), {1, 1, 4});
        // The site's driver for the Oracle kinds; no connection kind stored yet.
        kisfixture::writeSettings(conn::Main, QStringLiteral("keine"), kis);
        // Leaves two keys beginning with "KTR:" in the table. That is the count the failing test
        // must find unchanged, and the two are part of the 13 counted later.
        db::exec(conn::Main, QStringLiteral("DELETE FROM v5_einstellungen WHERE schluessel = 'KTR:VSS'"));
        appdb::closeMain();
        ScriptedAnswerer answers;
        Run r;
        r.start();
        KtrPage &p = *r.quendal.ktr;
        p.box_KTRKIS->setCurrentIndex(1);
        p.box_KTRKISChange();
        // The fields are filled after box_KTRKISChange, because the handler sets fields anew for
        // the chosen kind and would overwrite what was typed before.
        p.txt_KTRDatenbankpfad->setText(kis.params.server);
        p.txt_KTRDatenbankschema->setText(kis.params.schema);
        p.txt_KTRAnmeldename->setText(kis.params.user);
        p.txt_KTRAnmeldepasswort->setText(kis.params.password);

        // A failing test shows the driver's message and stores nothing.
        const QString server = kis.params.server;
        // The suffix spoils an otherwise working server value, so the connection test fails in the
        // driver and not in a check of the page. The good value is put back before the next click.
        p.txt_KTRDatenbankpfad->setText(server + QStringLiteral(";x"));
        focusNode(p, QStringLiteral("Oracle-Server über Microsoft-Treiber"));
        p.XiButton11->click();
        QCOMPARE(answers.messages.size(), 1);
        QCOMPARE(answers.messages[0].kind, dlg::Kind::Error);
        // Still the two keys from the preparation: neither the start-up nor the failed test has
        // added one.
        QCOMPARE(count(QStringLiteral("SELECT * FROM v5_einstellungen WHERE schluessel LIKE 'KTR:%'")), 2);

        p.txt_KTRDatenbankpfad->setText(server);
        // Clicked twice on purpose. The second store has to update the rows of the first; if it
        // inserted them again, the count below would be 2 + 11 + 11 = 24 instead of 13.
        for (int i = 0; i < 2; ++i)
            p.XiButton11->click();
        QCOMPARE(answers.texts().last(),
                 QStringLiteral("Verbindung konnte erfolgreich getestet werden. Einstellungen wurden gespeichert!"));
        // The node focused before the failing test still has the focus, and its key is what gets
        // stored.
        QCOMPARE(setting(QStringLiteral("KTR:VSS")), QStringLiteral("OrSMST"));
        QCOMPARE(setting(QStringLiteral("KTR:KIS")), QStringLiteral("GWI"));
        QCOMPARE(setting(QStringLiteral("KTR:Global")), QStringLiteral("Nein"));
        // Compared after deciphering, and on the next line in its raw form, so that a password
        // stored in plain text would fail the test.
        QCOMPARE(cipher::decrypt(setting(QStringLiteral("KTR:Pass"))), kis.params.password);
        QVERIFY(setting(QStringLiteral("KTR:Pass")) != kis.params.password);
        // Eleven keys once each, beside the two driver keys.
        QCOMPARE(count(QStringLiteral("SELECT * FROM v5_einstellungen WHERE schluessel LIKE 'KTR:%'")), 13);

        // The run from the page, on the job window's worker thread.
        answers.messages.clear();
        // The click comes back when the job is over, which is why the message, the labels and the
        // hidden job window can be checked straight away without waiting.
        p.XiButton787->click();
        QCOMPARE(answers.texts(), QStringList{"Die Kostenträgerstamm-Prüfung wurde ordnungsgemäß durchgeführt."});
        QCOMPARE(p.Trkktr, 1);
        // The label must show the very time the run stored, so it is compared with the setting and
        // not with a clock.
        QCOMPARE(p.lbl_KTRLetztePruefung->text(), setting(QStringLiteral("KTR:PRUE")));
        QCOMPARE(p.statistikLabel(0)->text(), QStringLiteral("1"));
        QCOMPARE(p.statistikLabel(2)->text(), QStringLiteral("1"));
        QVERIFY(!r.jobs.isVisible());

        // The database refuses one of the keys: a message instead of an exception out of the handler, and the
        // keys stored before stay as they were, none half new.
        if (backend == QLatin1String("sqlite")) {
            // The trigger fires on UPDATE, which the next store meets because the earlier clicks
            // left a row for each key. RAISE(ABORT) takes back the refused statement alone and
            // leaves an open transaction standing, so keys written before it vanish only if the
            // page rolls back.
            db::exec(conn::Main, QStringLiteral("CREATE TRIGGER kein_pass BEFORE UPDATE ON v5_einstellungen WHEN "
                                                "NEW.schluessel = 'KTR:Pass' BEGIN SELECT RAISE(ABORT, 'gesperrt'); "
                                                "END"));
        } else {
            // PostgreSQL wants a trigger's code in a function. RETURN NEW lets the other keys
            // through; returning NULL from a BEFORE trigger would silently drop their updates, and
            // the store would not fail on the password as intended.
            db::exec(conn::Main, QStringLiteral("CREATE FUNCTION kein_pass() RETURNS trigger AS $$ BEGIN IF "
                                                "NEW.schluessel = 'KTR:Pass' THEN RAISE EXCEPTION 'gesperrt'; END "
                                                "IF; RETURN NEW; END $$ LANGUAGE plpgsql"));
            db::exec(conn::Main, QStringLiteral("CREATE TRIGGER kein_pass BEFORE UPDATE ON v5_einstellungen FOR "
                                                "EACH ROW EXECUTE FUNCTION kein_pass()"));
        }
        answers.messages.clear();
        // A changed value that the connection test still accepts, so the click gets as far as
        // storing. It also makes a half-written store visible.
        p.txt_KTRDatenbankschema->setText(QStringLiteral("anderes"));
        p.XiButton11->click();
        QCOMPARE(answers.messages.size(), 1);
        QCOMPARE(answers.messages[0].kind, dlg::Kind::Error);
        QVERIFY2(answers.messages[0].text.contains(QLatin1String("gesperrt")), qPrintable(answers.messages[0].text));
        // "anderes" here would mean that the schema was kept although the password was refused.
        QCOMPARE(setting(QStringLiteral("KTR:DBSch")), kis.params.schema);
    }

    // A step of later work registered on the page runs in the chain; "Abbrechen" of the job window reaches it on
    // the worker thread, and "Ja" ends the run without the success message.
    void cancelThroughTheJobWindow_data()
    {
        QTest::addColumn<bool>("yes");
        QTest::newRow("Ja") << true;
        QTest::newRow("Nein") << false;
    }
    void cancelThroughTheJobWindow()
    {
        QFETCH_GLOBAL(QString, backend);
        QFETCH(bool, yes);
        QTemporaryDir dir;
        TESTDB_FRESH(backend, dir, loc);
        installProgramFolder(dir.filePath(QStringLiteral("bin")), loc);
        identified(loc);
        kisfixture::Kis kis(backend, dir);
        QVERIFY2(kis.ok(), qPrintable(kis.why()));
        kis.createGwi();
        kisfixture::writeSettings(conn::Main, kis::OrSOrT, kis);
        // A known date from before the run. After "Ja" it must stand unchanged in the store and on
        // the label, as a cancelled run does not count as a check.
        SettingsStore(conn::Main).upsert(QStringLiteral("KTR:PRUE"), QStringLiteral("01.01.2012 10:00:00"));
        appdb::closeMain();
        ScriptedAnswerer answers;
        answers.answer(yes ? dlg::Answer::Yes : dlg::Answer::No);
        Run r;
        r.start();
        KtrPage &p = *r.quendal.ktr;
        // Atomic because the step counts on the worker thread while the other lambdas read the
        // counter outside it. The lambdas hold references to these locals, which is sound because
        // the click on XiButton787 does not return before the run has ended.
        std::atomic<int> polls = 0;
        // -1 stands for "not asked yet" and keeps the step's loop going. The first value from 0
        // upwards is the number of polls finished when the cancel question came up.
        std::atomic<int> pollsBeimFragen = -1;
        answers.meanwhile = [&] { pollsBeimFragen = polls.load(); };
        // The title given here is the one the log must show later in its "Springe in Modul" line,
        // so the two texts have to be changed together.
        p.steps.add({QStringLiteral("KTR_Adressen_testen"), QStringLiteral("Adressen testen"),
                     pruefung::fehlerText(QStringLiteral("Adressen testen")), [&](pruefung::Step &step) {
                         // Rows until the user has answered the cancel question (the poll that comes after the
                         // press waits for the answer).
                         const QDeadlineTimer frist(waitfor::DeadlineMs);
                         // The deadline lets the step end by itself if the button is never
                         // pressed. The test then fails at cancel.done() with a reason instead of
                         // hanging.
                         while (pollsBeimFragen < 0 && !frist.hasExpired()) {
                             step.poll();
                             // Counted after poll returns, so a poll that waits for the answer is
                             // not in the number yet. If the question comes after 7 finished
                             // polls, "Ja" ends the step inside the eighth and polls stays 7,
                             // while "Nein" lets it return and polls becomes 8.
                             ++polls;
                             QThread::msleep(2);
                         }
                     }});
        p.box_KTRKIS->setCurrentIndex(1);
        p.txt_KTRDatenbankpfad->setText(kis.params.server);
        p.txt_KTRDatenbankschema->setText(kis.params.schema);
        p.txt_KTRAnmeldename->setText(kis.params.user);
        p.txt_KTRAnmeldepasswort->setText(kis.params.password);
        // "Abbrechen" while the step reads its rows.
        const waitfor::When cancel(
            QStringLiteral("the step's first row"), [&] { return polls > 0 && r.jobs.isVisible(); },
            [&r] { r.jobs.XiButton14->click(); });
        p.XiButton787->click();
        QVERIFY2(cancel.done(), qPrintable(cancel.why()));
        QVERIFY(!r.jobs.isVisible());
        QCOMPARE(answers.texts().first(), job::cancelQuestion());
        if (yes) {
            // The poll that waited for the answer ended the step.
            QCOMPARE(polls.load(), pollsBeimFragen.load());
            // The question is the single message: a cancelled run reports neither success nor an
            // error.
            QCOMPARE(answers.texts().size(), 1);
            QCOMPARE(setting(QStringLiteral("KTR:PRUE")), QStringLiteral("01.01.2012 10:00:00"));
            QCOMPARE(p.lbl_KTRLetztePruefung->text(), QStringLiteral("01.01.2012 10:00:00"));
        } else {
            // It went on, and the step came to its end.
            QCOMPARE(polls.load(), pollsBeimFragen + 1);
            QCOMPARE(answers.texts().last(),
                     QStringLiteral("Die Kostenträgerstamm-Prüfung wurde ordnungsgemäß durchgeführt."));
            QCOMPARE(p.lbl_KTRLetztePruefung->text(), setting(QStringLiteral("KTR:PRUE")));
        }
        QString log;
        QVERIFY(ansi::readTextFile(checklog::ktrLogPath(), log));
        QVERIFY(log.contains(QStringLiteral(" ##### Springe in Modul -Adressen testen- #####")));
        // The step's heading is logged either way, but the closing line belongs to a run that came
        // to its end, so it has to be missing after "Ja".
        QCOMPARE(log.contains(QStringLiteral("* Prüflauf beendet: ")), !yes);
    }
    // The list and correction buttons: the warnings of missing choices, and an address correction written into
    // the embedded test database and undone from the dialog.
    void fehlerlistenUndKorrektur()
    {
        QFETCH_GLOBAL(QString, backend);
        QTemporaryDir dir;
        TESTDB_FRESH(backend, dir, loc);
        installProgramFolder(dir.filePath(QStringLiteral("bin")), loc);
        identified(loc);
        const SettingsStore s(conn::Main);
        s.upsert(QStringLiteral("KTR:KIS"), QStringLiteral("SAP"));
        s.upsert(QStringLiteral("KTR:VSS"), kis::MSACC);
        // Has to come before sapDummy, which inserts into one of the work tables.
        worktables::ensure(conn::Main);
        const QString file = sapDummy(conn::Main);
        auto ngpa = [&file] { return ngpaZeile(file); };
        appdb::closeMain();
        ScriptedAnswerer answers;
        Run r;
        r.start();
        KtrPage &p = *r.quendal.ktr;

        // Clears the choices first, so the warnings below do not depend on how the boxes stand
        // after start-up.
        for (QCheckBox *c : {p.chk_KTR301, p.chk_KTR302, p.chk_KTRHKT, p.chk_KTRLOG, p.chk_KTRPHY})
            c->setChecked(false);
        p.XiButton15->click();
        QCOMPARE(answers.messages.last().text, QStringLiteral("Bitte wählen Sie entweder §301 und/oder §302 aus."));
        // With one section chosen the first warning no longer applies, and the next button gets as
        // far as asking for the kinds of linking errors.
        p.chk_KTR301->setChecked(true);
        p.XiButton8->click();
        QCOMPARE(answers.messages.last().text,
                 QStringLiteral("Bitte wählen Sie mindestens eine Art von Verkettungsfehlern aus!"));
        // Takes away any focus the stored interface may have brought, so that the button meets the
        // case without a choice.
        p.tree_Kostentraegerstammpruefung_Verbindungsschnittstelle->setFocusedNode(nullptr);
        p.XiButton10->click();
        QCOMPARE(answers.messages.last().heading, QStringLiteral("Keine Verbindungsschnittstelle ausgewählt"));

        // Dates in German whatever the language of the environment.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        Tfrm_ktrKorrektur &d = *p.frm_ktrKorrektur;
        QString warnung;
        QCOMPARE(d.windowTitle(), QStringLiteral("KTR Korrektur"));
        const auto a = fehlerlisten::auftrag(fehlerlisten::Liste::Adressfehler, p.auswahl(), &warnung);
        // Mode and list are set before FormShow, which fills the grid and the date list from them.
        d.CorrectionMode = korrektur::CorrectionMode::Adressen;
        d.setListe(a->sql, a->values);
        d.FormShow();
        // The single entry is the one that stands for no logged run. Each logged run adds an entry
        // after it, which is why the steps below choose index 1.
        QCOMPARE(d.cmbDatAuswahl->count(), 1);
        QCOMPARE(d.DBGrid1->rowCount(), 1);
        // Pressed without a selected row first: the dialog must ask for one and not take the only
        // row by itself.
        d.XiButton1Click();
        QCOMPARE(answers.messages.last().heading, QStringLiteral("Kein Datensatz ausgewählt"));
        d.DBGrid1->selectRow(0);
        d.XiButton1Click();
        QCOMPARE(answers.messages.last().heading, QStringLiteral("Korrektur abgeschlossen"));
        // NAME2 is empty now: the correction replaces the whole name and does not leave the old
        // "Zusatz" behind "AOK Bayern".
        QCOMPARE(ngpa(), QStringLiteral("AOK Bayern||Carl-Wery-Str. 28"));

        // The logged run in the date list; choosing it turns the button into the undo.
        d.FormShow();
        QCOMPARE(d.cmbDatAuswahl->count(), 2);
        // Fits a text such as "02.03.2012 10:11". Under the US locale set above, a date formatted
        // by the default locale would not match.
        const QRegularExpression minute(QStringLiteral("^\\d\\d\\.\\d\\d\\.\\d{4} \\d\\d:\\d\\d$"));
        QVERIFY2(minute.match(d.cmbDatAuswahl->itemText(1)).hasMatch(), qPrintable(d.cmbDatAuswahl->itemText(1)));
        d.cmbDatAuswahl->setCurrentIndex(1);
        d.cmbDatAuswahlChange();
        QCOMPARE(d.XiButton1->text(), QStringLiteral("Änderungen rückgängig machen"));
        QCOMPARE(d.DBGrid1->rowCount(), 1);
        // The grid shows what the user corrected and when, not what the correction keeps for itself.
        QStringList koepfe;
        // Lower case because the backends differ in how they report column names: PostgreSQL folds
        // unquoted names to lower case, SQLite does not.
        for (int c = 0; c < d.DBGrid1->columnCount(); ++c)
            koepfe << d.DBGrid1->horizontalHeaderItem(c)->text().toLower();
        QVERIFY2(!koepfe.contains(QLatin1String("kis_vorher")) && !koepfe.contains(QLatin1String("ausstehend")),
                 qPrintable(koepfe.join(QLatin1Char(','))));
        // The list shows minutes and the grid seconds, so an entry ending in 10:11 must appear as
        // 10:11:00 in the row.
        QCOMPARE(d.DBGrid1->item(0, int(koepfe.indexOf(QLatin1String("chgdat"))))->text(),
                 d.cmbDatAuswahl->itemText(1) + QStringLiteral(":00"));
        QVERIFY2(koepfe.contains(QLatin1String("status")), qPrintable(koepfe.join(QLatin1Char(','))));
        QCOMPARE(d.DBGrid1->item(0, int(koepfe.indexOf(QLatin1String("status"))))->text(), QString());

        // A run whose program ended after the hospital system's commit but before its mark was cleared: the
        // hospital system holds the correction, so the dialog asks it (a job of the job window) and shows the run
        // as done, not as "nicht ausgeführt".
        const QString minuteText = d.cmbDatAuswahl->itemText(1);
        const QString status = QStringLiteral("status");
        db::exec(conn::Main, QStringLiteral("UPDATE v5_ktr_adresskorrekturRollback SET ausstehend = 'lauf-1'"));
        d.FormShow();
        QCOMPARE(d.cmbDatAuswahl->itemText(1), minuteText);
        QCOMPARE(r.jobs.lastJob, korrektur::KTRKorrektur);
        d.cmbDatAuswahl->setCurrentIndex(1);
        d.cmbDatAuswahlChange();
        QCOMPARE(d.DBGrid1->item(0, int(koepfe.indexOf(status)))->text(), QString());
        // One that ended before the hospital system's commit: it still holds the former values, and the run says
        // that this correction was not carried out.
        {
            QSqlDatabase k = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("zurueck"));
            k.setDatabaseName(file);
            QVERIFY(k.open());
            QSqlQuery q(k);
            // Gives the row back the values sapDummy inserted, NULLs included, past the dialog and
            // its log. To the dialog this looks like a hospital system in which the correction
            // never arrived.
            QVERIFY(q.exec(QStringLiteral("UPDATE NGPA SET NAME1 = 'Alt', NAM1S = NULL, NAME2 = 'Zusatz', NAM2S = "
                                          "NULL, NAME3 = NULL, KNAME = NULL, REGIO = NULL, PSTLZ = NULL, ORT = NULL, "
                                          "ORTS = NULL, ORT2 = NULL, STRAS = NULL, KNAMS = NULL")));
        }
        QSqlDatabase::removeDatabase(QStringLiteral("zurueck"));
        db::exec(conn::Main, QStringLiteral("UPDATE v5_ktr_adresskorrekturRollback SET ausstehend = 'lauf-2'"));
        d.FormShow();
        QCOMPARE(d.cmbDatAuswahl->itemText(1), minuteText + QStringLiteral(" (nicht ausgeführt)"));
        d.cmbDatAuswahl->setCurrentIndex(1);
        d.cmbDatAuswahlChange();
        QCOMPARE(d.DBGrid1->item(0, int(koepfe.indexOf(status)))->text(), QStringLiteral("nicht ausgeführt"));
        // Without a hospital system to ask, the run is shown as not confirmed.
        db::exec(conn::Main, QStringLiteral("UPDATE v5_ktr_adresskorrekturRollback SET ausstehend = 'lauf-3'"));
        // Changed while the program runs: the dialog goes by the stored interface each time it is
        // shown, so the next FormShow has nothing to ask.
        s.upsert(QStringLiteral("KTR:VSS"), QStringLiteral("keine"));
        d.FormShow();
        QCOMPARE(d.cmbDatAuswahl->itemText(1), minuteText + QStringLiteral(" (nicht bestätigt)"));
        d.cmbDatAuswahl->setCurrentIndex(1);
        d.cmbDatAuswahlChange();
        QCOMPARE(d.DBGrid1->item(0, int(koepfe.indexOf(status)))->text(), QStringLiteral("nicht bestätigt"));
        s.upsert(QStringLiteral("KTR:VSS"), kis::MSACC);
        // An empty mark means a run that is no longer pending. With the interface restored as
        // well, the dialog offers the run for undoing again.
        db::exec(conn::Main, QStringLiteral("UPDATE v5_ktr_adresskorrekturRollback SET ausstehend = ''"));
        d.FormShow();
        d.cmbDatAuswahl->setCurrentIndex(1);
        d.cmbDatAuswahlChange();
        d.DBGrid1->selectRow(0);
        d.XiButton1Click();
        QCOMPARE(answers.messages.last().heading, QStringLiteral("Korrektur abgeschlossen"));
        QCOMPARE(ngpa(), QStringLiteral("Alt|Zusatz|"));
        Query q(conn::Main);
        // The undo removes the row it was logged with, so the same run cannot be taken back twice.
        q.open(QStringLiteral("SELECT COUNT(*) FROM v5_ktr_adresskorrekturRollback"));
        QCOMPARE(q.field(0), QStringLiteral("0"));

        // The list still shows the row just undone: undoing it again changes nothing and says so, not "erfolgreich".
        d.XiButton1Click();
        QCOMPARE(answers.messages.last().kind, dlg::Kind::Error);
        QCOMPARE(ngpa(), QStringLiteral("Alt|Zusatz|"));
    }

    // The correction runs as a job of the job window: while the hospital system is held by another program the
    // window stays responsive and shows the job, and "Abbrechen" reaches the wait at once. "Ja" ends it with
    // nothing written on either side; "Nein" waits on, and the correction goes through once the hospital system is
    // free.
    void korrekturAlsJob_data()
    {
        QTest::addColumn<bool>("yes");
        QTest::newRow("Ja") << true;
        QTest::newRow("Nein") << false;
    }
    void korrekturAlsJob()
    {
        QFETCH_GLOBAL(QString, backend);
        QFETCH(bool, yes);
        QTemporaryDir dir;
        TESTDB_FRESH(backend, dir, loc);
        installProgramFolder(dir.filePath(QStringLiteral("bin")), loc);
        identified(loc);
        const SettingsStore s(conn::Main);
        s.upsert(QStringLiteral("KTR:KIS"), QStringLiteral("SAP"));
        s.upsert(QStringLiteral("KTR:VSS"), kis::MSACC);
        s.upsert(kis::ZeitlimitKey, QStringLiteral("5"));
        worktables::ensure(conn::Main);
        const QString file = sapDummy(conn::Main);
        appdb::closeMain();
        ScriptedAnswerer answers;
        answers.answer(yes ? dlg::Answer::Yes : dlg::Answer::No);
        Run r;
        r.start();
        KtrPage &p = *r.quendal.ktr;
        Tfrm_ktrKorrektur &d = *p.frm_ktrKorrektur;
        QString warnung;
        const auto a = fehlerlisten::auftrag(fehlerlisten::Liste::Adressfehler, p.auswahl(), &warnung);
        d.CorrectionMode = korrektur::CorrectionMode::Adressen;
        d.setListe(a->sql, a->values);
        d.FormShow();
        d.DBGrid1->selectRow(0);

        DatabaseLocation dummy;
        dummy.file = file;
        // Another connection holds the SQLite file exclusively, so the correction has to wait for
        // it. It sits in a unique_ptr because the lambda below must be able to let go of it in the
        // middle of the job.
        auto held = std::make_unique<testdb::OtherWriter>(dummy, QStringLiteral("BEGIN EXCLUSIVE"), 60000);
        bool heldAtQuestion = false;
        // Runs while the cancel question is open and first notes whether the file was still held.
        // For "Nein" it then frees the file, so the waiting correction can go on. For "Ja" it
        // keeps the file held, so that the job ends through the answer and not because the wait
        // was over.
        answers.meanwhile = [&] {
            heldAtQuestion = held && held->holding();
            if (!yes)
                held.reset();
        };
        // Prepared before the click on the correction button, which does not return until the job
        // has ended. The title check makes sure that the press meets the correction's job and no
        // other one.
        const waitfor::When cancel(
            QStringLiteral("the correction's job"),
            [&r] { return r.jobs.isVisible() && r.jobs.windowTitle() == QStringLiteral("Adressen korrigieren..."); },
            [&r] { r.jobs.XiButton14->click(); });
        d.XiButton1Click();
        QVERIFY2(cancel.done(), qPrintable(cancel.why()));
        QCOMPARE(r.jobs.lastJob, korrektur::KTRKorrektur);
        QVERIFY(!r.jobs.isVisible());
        QCOMPARE(answers.texts().first(), job::cancelQuestion());
        // Shows that the question came up during the wait and not after the other program had let
        // go.
        QVERIFY(heldAtQuestion);
        // The file must be free before ngpaZeile reads it, or the read would fail and give an
        // empty text. After "Nein" the pointer is empty already and reset does nothing.
        held.reset();
        Query q(conn::Main);
        q.open(QStringLiteral("SELECT COUNT(*) FROM v5_ktr_adresskorrekturRollback"));
        if (yes) {
            QCOMPARE(answers.texts().size(), 1);
            QCOMPARE(ngpaZeile(file), QStringLiteral("Alt|Zusatz|"));
            // No logged row either: a cancelled correction must not leave a run in the date list
            // that could be undone.
            QCOMPARE(q.field(0), QStringLiteral("0"));
        } else {
            QCOMPARE(answers.messages.last().heading, QStringLiteral("Korrektur abgeschlossen"));
            QCOMPARE(ngpaZeile(file), QStringLiteral("AOK Bayern||Carl-Wery-Str. 28"));
            // The one logged row is what the dialog would later offer for undoing.
            QCOMPARE(q.field(0), QStringLiteral("1"));
        }
    }
};

// Supplies main with an application object for the widgets and runs the class. The moc file has to
// be included below because the Q_OBJECT class is declared in this source file and not in a
// header.
QTEST_MAIN(TestKtrPage)
#include "tst_ktrpage.moc"
