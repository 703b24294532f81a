// The automatic HL7 import as quendal wires it: the hidden settings panel on the tab "Import/Export", the main
// window's timer t_HL7Update, and its tick running the jobs "HL7Import" (on a worker), "WartenAufHL7Import" (on the
// job window's timer t_HL7Abbruch) and "Fallauswahlaktualisieren" in the job window.
#include "../app/quendalrun.h"
#include "audit/auditdb.h"
#include "audit/auditpage.h"
#include "audit/hl7panel.h"
#include "audit/p21tab.h"
#include "platform/ansi.h"
#include "platform/query.h"
#include "scripted.h"
#include "testdb.h"
#include "waitfor.h"

#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

using namespace audit;

namespace {

// Gives the first row's fields joined with '/', or a null string when the query finds no row. An
// empty field leaves nothing between two slashes, so the expected values below count slashes as
// well as text.
QString zeile(const QString &sql)
{
    Query q(conn::Audit);
    q.open(sql);
    QStringList r;
    for (int i = 0; i < q.fieldNames().size(); ++i)
        r << q.field(i);
    return q.isEmpty() ? QString() : r.join(QLatin1Char('/'));
}

// Puts one message into the sub-folder named after its event, creating the folder on first use.
// The case number goes into PID-4 and the name into PID-5. PV1 has three fields up to the ward, so
// the 41 further bars bring the date to PV1-44, the admission time. A failing QVERIFY marks the
// test as failed but leaves only this helper, so the caller runs on.
void ablegen(const QString &pfad, const QString &name, const QString &fall,
             const QString &ereignis = QStringLiteral("A01"))
{
    const QString ordner = QDir(pfad).filePath(ereignis);
    QDir().mkpath(ordner);
    QVERIFY(ansi::writeTextFile(QDir(ordner).filePath(name + QStringLiteral(".HL7")),
                                {QStringLiteral("MSH|^~\\&|KIS\rPID|||P1|%1|Müller^Jörg||19650312|M\r").arg(fall) +
                                 QStringLiteral("PV1||I|STA^ZI^BE^INN") + QString(QStringLiteral("|")).repeated(41) +
                                 QStringLiteral("20070115123000\r")}));
    // The empty .sem is written after its .HL7: wherever a .sem lies, the message beside it is
    // complete. The tests below read from the .sem whether a message is still waiting.
    QVERIFY(ansi::writeTextFile(QDir(ordner).filePath(name + QStringLiteral(".sem")), {}));
}

} // namespace

// quendal on a fresh database with the HL7 folder hl7, without its start-up (the page alone), anna logged in.
#define QUENDAL(q, hl7, answers)                                                                                       \
    QFETCH_GLOBAL(QString, backend);                                                                                   \
    QTemporaryDir dir;                                                                                                 \
    TESTDB_FRESH(backend, dir, mainLoc);                                                                               \
    quendalrun::installProgramFolder(dir.filePath(QStringLiteral("prog")), mainLoc);                                   \
    quendalrun::seedDatabase(mainLoc);                                                                                 \
    const QString hl7 = dir.filePath(QStringLiteral("hl7"));                                                           \
    QDir().mkpath(hl7);                                                                                                \
    ScriptedAnswerer answers;                                                                                          \
    Quendal q;                                                                                                         \
    q.frm_Splash.Timer2.stop();                                                                                        \
    q.frm_Main.LokalBenutzername = QStringLiteral("anna");

// Each test runs once per backend row and builds its own program or panel on a fresh database.
// Q_OBJECT stands in a .cpp here, so the generated .moc has to be included at the end of the file.
class TestHl7Wiring : public QObject {
    Q_OBJECT
private slots:
    // The global table: its column has to exist before rows are added, and the tests read it as
    // "backend" with QFETCH_GLOBAL.
    void initTestCase_data()
    {
        testdb::addBackendColumn();
        testdb::addBackendRows();
    }
    // Runs after each test and row, also after a failed one, so that the next TESTDB_FRESH does
    // not meet a connection to the previous database.
    void cleanup()
    {
        db::close(conn::Audit);
        appdb::closeMain();
    }

    // One program goes through all stages, and each stage starts from the state the last one left:
    // the folder chosen, the interval set, the import switched on and off. Moving or removing a
    // stage changes what the later ones find.
    void panelTimerAndJobs()
    {
        QUENDAL(q, hl7, answers);
        auto *page = qobject_cast<AuditPage *>(q.frm_Main.pageWidget(Tfrm_Main::Page::ECat));
        QVERIFY(page);
        P21Tab *tab = page->findChild<P21Tab *>(QStringLiteral("TabSheet28"));
        QVERIFY(tab);
        auto *panel = tab->findChild<Hl7Panel *>(QStringLiteral("Panel252"));
        QVERIFY(panel);
        // isVisible() would be false as long as the tab itself is not shown. isVisibleTo() tells
        // whether the panel would appear with its tab, so it proves that the panel itself is
        // hidden.
        QVERIFY(!panel->isVisibleTo(tab));
        QVERIFY(!tab->findChild<QLabel *>(QStringLiteral("Label223"))->isVisibleTo(tab));
        auto *timer = q.frm_Main.findChild<QTimer *>(QStringLiteral("t_HL7Update"));
        QVERIFY(timer);
        QVERIFY(!timer->isActive());
        // The import has to run on the worker: on the main thread it would block the window for as
        // long as messages are read.
        QVERIFY(q.frm_Updatebildschirm.row(QStringLiteral("HL7Import"))->onWorker);
        for (const char *job : {"HL7Import", "WartenAufHL7Import", "Fallauswahlaktualisieren"})
            QVERIFY(q.frm_Updatebildschirm.hasBody(QLatin1String(job)));

        // The answer is laid down before the click, because the click opens the file dialog and
        // needs it at once.
        answers.answerFile(hl7);
        panel->btn_EcatEinstellungenImportpfadHL7->click();
        QCOMPARE(panel->txt_EcatEinstellungenImportpfadHL7->text(), hl7 + QLatin1Char('/'));
        // The stored path ends with the slash the panel added and zeile() puts another one between
        // the fields, hence the two slashes before "deaktiviert".
        QCOMPARE(zeile(QStringLiteral("SELECT hl7_importpfad, hl7_importstatus FROM v5_ecateinstellungen")),
                 hl7 + QStringLiteral("//deaktiviert"));

        auto *intervall = panel->txt_eCatEinstellungenImportHL7Intervall;
        auto *schalter = panel->btn_eCatEinstellungenImportHL7Aktivieren;
        // Typed keys: digits and backspace reach the box, letters, signs and blanks do not.
        intervall->clear();
        QTest::keyClicks(intervall, QStringLiteral("1a-2 x"));
        QCOMPARE(intervall->text(), QStringLiteral("12"));
        // Backspace takes the 2 from "12", and the keys 4 and 5 then make the remaining 1 into
        // "145".
        QTest::keyClick(intervall, Qt::Key_Backspace);
        QTest::keyClicks(intervall, QStringLiteral("45"));
        QCOMPARE(intervall->text(), QStringLiteral("145"));
        // setText() does not pass through the key handling, so these values reach the switch as
        // they are. "00" and "000" show that the number counts and not a comparison with the text
        // "0"; the empty box is treated like zero.
        for (const char *null : {"", "0", "00", "000"}) {
            intervall->setText(QLatin1String(null));
            schalter->click();
            QCOMPARE(answers.texts().last(), QStringLiteral("Der Updateintervall muss größer als 0 Minuten sein!"));
            QVERIFY(!timer->isActive());
        }
        intervall->setText(QStringLiteral("5"));
        schalter->click();
        QVERIFY(timer->isActive());
        // Minutes become milliseconds: 5 * 60 * 1000 = 300000.
        QCOMPARE(timer->interval(), 300000);
        // The button names what the next click does, not the present state: "Deaktivieren" stands
        // for an import that is on.
        QCOMPARE(schalter->text(), QStringLiteral("Deaktivieren"));
        QCOMPARE(zeile(QStringLiteral("SELECT hl7_updateintervall, hl7_importstatus FROM v5_ecateinstellungen")),
                 QStringLiteral("5/aktiviert"));
        schalter->click();
        QVERIFY(!timer->isActive());
        QCOMPARE(schalter->text(), QStringLiteral("Aktivieren"));
        QCOMPARE(zeile(QStringLiteral("SELECT hl7_importstatus FROM v5_ecateinstellungen")),
                 QStringLiteral("deaktiviert"));
        // A new folder while the import is on switches it off.
        schalter->click();
        QVERIFY(timer->isActive());
        // Not while the main window switches to the case-audit page: then the edits' changes store nothing.
        q.frm_Main.TabChangeeCat = true;
        // Both texts really change here, so both edits send their change signals; it is the flag
        // TabChangeeCat that keeps them from storing anything or switching the import off.
        panel->txt_EcatEinstellungenImportpfadHL7->setText(QStringLiteral("/anderswo/"));
        intervall->setText(QStringLiteral("7"));
        q.frm_Main.TabChangeeCat = false;
        QVERIFY(timer->isActive());
        QCOMPARE(schalter->text(), QStringLiteral("Deaktivieren"));
        // The boxes now show "/anderswo/" and 7, while the table still holds the old folder, 5
        // minutes and "aktiviert".
        QCOMPARE(zeile(QStringLiteral("SELECT hl7_importpfad, hl7_updateintervall, hl7_importstatus FROM "
                                      "v5_ecateinstellungen")),
                 hl7 + QStringLiteral("//5/aktiviert"));
        // The box still holds "/anderswo/", so this is a change. Setting the text a QLineEdit
        // already has sends no textChanged, and the import would stay on.
        panel->txt_EcatEinstellungenImportpfadHL7->setText(hl7);
        QVERIFY(!timer->isActive());
        QCOMPARE(schalter->text(), QStringLiteral("Aktivieren"));
        QCOMPARE(zeile(QStringLiteral("SELECT hl7_importstatus FROM v5_ecateinstellungen")),
                 QStringLiteral("deaktiviert"));

        // A tick with the lock free imports, releases the lock and goes on ticking.
        schalter->click();
        ablegen(hl7, QStringLiteral("m1"), QStringLiteral("4711"));
        // The spy notes each finished job from here on, in order, with the job's name as the first
        // argument.
        QSignalSpy jobs(&q.frm_Updatebildschirm, &Tfrm_Updatebildschirm::jobFinished);
        // The timer ticks at once; the tick's last job sets the next tick an hour away, so just one runs.
        QObject::connect(&q.frm_Updatebildschirm, &Tfrm_Updatebildschirm::jobFinished, timer,
                         [timer](const QString &j) {
                             if (j == QLatin1String("Fallauswahlaktualisieren"))
                                 timer->setInterval(3600000);
                         });
        // A new interval on a running QTimer restarts it, so the tick comes after a millisecond
        // instead of after the minutes set in the panel.
        timer->setInterval(1);
        // The macro keeps the event loop turning, without which neither the timer nor the worker's
        // result would arrive. It waits for exactly two jobs: a second tick slipping in would push
        // the count past 2 and fail the test.
        QTRY_COMPARE_WITH_TIMEOUT(jobs.size(), 2, waitfor::DeadlineMs);
        QCOMPARE(jobs.at(0).at(0).toString(), QStringLiteral("HL7Import"));
        QCOMPARE(jobs.at(1).at(0).toString(), QStringLiteral("Fallauswahlaktualisieren"));
        QCOMPARE(zeile(QStringLiteral("SELECT fallnummer, nachname, vorname, quelle FROM v5_ecatfall")),
                 QStringLiteral("4711/Müller/Jörg/hl7"));
        // Releasing the lock sets hl7_importlaeuft back to "nein" but leaves the user's name, so
        // "anna" still tells who imported last.
        QCOMPARE(zeile(QStringLiteral("SELECT hl7_importlaeuft, hl7_importbenutzer FROM v5_ecateinstellungen")),
                 QStringLiteral("nein/anna"));
        // The message ends up below history in a folder of its event, so A01/m1.HL7 becomes
        // history/A01/m1.HL7.
        QVERIFY(QFileInfo::exists(QDir(hl7).filePath(QStringLiteral("history/A01/m1.HL7"))));
        QVERIFY(timer->isActive());

        // Another workstation holds the lock: the tick waits (here on a fast job-window timer) and imports nothing.
        db::exec(conn::Audit,
                 QStringLiteral("UPDATE v5_ecateinstellungen SET hl7_importlaeuft = 'ja', hl7_importbenutzer = 'bert', "
                                "hl7_importseit = ?"),
                 {QDateTime::currentDateTime()});
        ablegen(hl7, QStringLiteral("m2"), QStringLiteral("4712"));
        q.frm_Updatebildschirm.t_HL7Abbruch.setInterval(2);
        // The spy starts again at zero, so the jobs of this tick are again numbers 0 and 1. The
        // connection made above still holds and sets the interval back to an hour once more.
        jobs.clear();
        timer->setInterval(1);
        QTRY_COMPARE_WITH_TIMEOUT(jobs.size(), 2, waitfor::DeadlineMs);
        // With the lock taken, the waiting job stands in the place of "HL7Import"; the tick still
        // ends with a second job.
        QCOMPARE(jobs.at(0).at(0).toString(), QStringLiteral("WartenAufHL7Import"));
        QVERIFY(!q.frm_Updatebildschirm.t_HL7Abbruch.isActive());
        // The .sem still lies in A01, so the message waits for a later run.
        QVERIFY(QFileInfo::exists(QDir(hl7).filePath(QStringLiteral("A01/m2.sem"))));
        // The lock still carries the other user's name: the tick that waited did not take it over.
        QCOMPARE(zeile(QStringLiteral("SELECT hl7_importbenutzer FROM v5_ecateinstellungen")), QStringLiteral("bert"));
        QVERIFY(timer->isActive());
    }

    // A site whose interface engine also writes events the import does not read (A31, all day) is told of their
    // folder by one box while the program runs, not at every tick.
    void unreadFolderToldOnce()
    {
        QUENDAL(q, hl7, answers);
        auto *panel = q.frm_Main.findChild<Hl7Panel *>(QStringLiteral("Panel252"));
        QVERIFY(panel);
        auto *timer = q.frm_Main.findChild<QTimer *>(QStringLiteral("t_HL7Update"));
        QVERIFY(timer);
        // The folder is set before the switch is clicked, because changing it while the import is
        // on would switch the import off again.
        panel->txt_EcatEinstellungenImportpfadHL7->setText(hl7);
        panel->txt_eCatEinstellungenImportHL7Intervall->setText(QStringLiteral("5"));
        panel->btn_eCatEinstellungenImportHL7Aktivieren->click();
        QVERIFY(timer->isActive());
        QSignalSpy jobs(&q.frm_Updatebildschirm, &Tfrm_Updatebildschirm::jobFinished);
        QObject::connect(&q.frm_Updatebildschirm, &Tfrm_Updatebildschirm::jobFinished, timer,
                         [timer](const QString &j) {
                             if (j == QLatin1String("Fallauswahlaktualisieren"))
                                 timer->setInterval(3600000);
                         });
        // Holds the answerer by reference, so each call counts the boxes shown up to that moment.
        const auto kaesten = [&answers] {
            int n = 0;
            for (const ShownMessage &m : answers.messages)
                n += m.text.contains(QLatin1String("Verzeichnis A31 wird nicht gelesen")) ? 1 : 0;
            return n;
        };
        // Three automatic runs, each finding a new A31 message beside an admission it applies.
        for (int lauf = 1; lauf <= 3; ++lauf) {
            ablegen(hl7, QStringLiteral("a31-%1").arg(lauf), QStringLiteral("4711"), QStringLiteral("A31"));
            // The number is padded to two digits, which gives the cases 4701, 4702 and 4703. None
            // of them is the 4711 of the A31 messages.
            ablegen(hl7, QStringLiteral("m%1").arg(lauf), QStringLiteral("47%1").arg(lauf, 2, 10, QLatin1Char('0')));
            // The end of the previous run set the interval to an hour, so each round has to
            // shorten it again.
            timer->setInterval(1);
            // The spy is not cleared between the rounds, so the count to wait for grows: 2, 4, 6.
            QTRY_COMPARE_WITH_TIMEOUT(jobs.size(), 2 * lauf, waitfor::DeadlineMs);
            QVERIFY(!QFileInfo::exists(QDir(hl7).filePath(QStringLiteral("A01/m%1.sem").arg(lauf))));
        }
        // Three admissions make three cases; 4711, named only in A31 messages, is not stored.
        QCOMPARE(zeile(QStringLiteral("SELECT COUNT(*) FROM v5_ecatfall")), QStringLiteral("3"));
        QCOMPARE(kaesten(), 1);
        for (const ShownMessage &kasten : std::as_const(answers.messages))
            if (kasten.text.contains(QLatin1String("A31"))) {
                QCOMPARE(kasten.kind, dlg::Kind::Warning);
                // The count of 1 dates the box to the first run, when a single A31 message lay
                // there; a box from the third run would have found three.
                QVERIFY2(kasten.text.endsWith(QLatin1String("Verzeichnis A31 wird nicht gelesen: 1 Nachricht")),
                         qPrintable(kasten.text));
            }
        // Three messages of two files each, .HL7 and .sem: the import has neither moved nor
        // deleted anything in the folder it does not read.
        QCOMPARE(QDir(QDir(hl7).filePath(QStringLiteral("A31"))).entryList(QDir::Files).size(), 6);
    }

    // A tick that cannot reach the audit database says so and leaves the import switched off, its button too.
    void tickWithoutDatabase()
    {
        QFETCH_GLOBAL(QString, backend);
        QTemporaryDir dir;
        TESTDB_FRESH(backend, dir, location);
        bool erreichbar = true;
        // The location comes from a function that looks at erreichbar when it is called, so the
        // test can make the database unreachable later without building a new AuditDatabase.
        AuditDatabase database(
            [&] {
                DatabaseLocation l = location;
                if (!erreichbar)
                    l.refused = QStringLiteral("nicht erreichbar");
                return l;
            },
            QStringLiteral("hl7panel_test"));
        ScriptedAnswerer answers;
        QTimer timer;
        // The panel works on the database and the timer it is given, without a main window. Both
        // are declared before it and so outlive it.
        Hl7Panel panel(database, timer);
        QStringList jobs;
        // Instead of starting jobs this notes their names, so an empty list proves that the tick
        // started none.
        panel.starteJob = [&](const QString &job) { jobs << job; };
        panel.txt_eCatEinstellungenImportHL7Intervall->setText(QStringLiteral("5"));
        panel.btn_eCatEinstellungenImportHL7Aktivieren->click();
        QVERIFY(timer.isActive());
        // The flag changes only the answer of the location function. The connection opened so far
        // has to be closed as well, or the tick could go on using it.
        database.close();
        erreichbar = false;
        // The tick is called directly; the timer would take five minutes to fire.
        panel.t_HL7UpdateTimer();
        QVERIFY(jobs.isEmpty());
        // Only the start of the text is compared, which leaves room for a reason after it.
        QVERIFY(answers.texts().last().startsWith(QStringLiteral("Der HL7-Import konnte nicht ausgeführt werden.")));
        QVERIFY(!timer.isActive());
        QCOMPARE(panel.btn_eCatEinstellungenImportHL7Aktivieren->text(), QStringLiteral("Aktivieren"));
    }
};

// The panel and the main window are widgets, so this test needs the full QApplication that
// QTEST_MAIN sets up.
QTEST_MAIN(TestHl7Wiring)
#include "tst_hl7wiring.moc"
