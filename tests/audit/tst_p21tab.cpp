// The import/export tab: choosing the folders (stored in the audit settings, the row made when missing), the
// status of the ten files, and what the start buttons hand to the jobs.
#include "audit/auditdb.h"
#include "audit/p21datensatz.h"
#include "audit/p21einstellungen.h"
#include "audit/p21tab.h"
#include "platform/ansi.h"
#include "platform/database.h"
#include "platform/query.h"
#include "scripted.h"
#include "testdb.h"

#include <QCheckBox>
#include <QDateEdit>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QTest>

#include <memory>

using namespace audit;

namespace {

// Connection name shared by the audit database under test, the row counter and the settings
// readers, so they all see the same data.
const QString A = QStringLiteral("p21tab_test");

// Counts settings rows straight from the table rather than through the tab, which lets a test tell
// "stored" from "only shown in the field".
int zeilen()
{
    Query q(A);
    q.open(QStringLiteral("SELECT COUNT(*) FROM v5_auditeinstellungen"));
    return q.field(0).toInt();
}

} // namespace

// Each test runs once per backend row from the global data and builds its own temporary folder,
// database and tab, so no test relies on another's state.
class TestP21Tab : public QObject {
    Q_OBJECT
private slots:
    void initTestCase_data()
    {
        testdb::addBackendColumn();
        testdb::addBackendRows();
    }
    // Runs after every test run, also a failed one, once the test's locals are gone; the name A is
    // then free for the next backend.
    void cleanup() { db::close(A); }

    void folderChoiceAndFileStatus()
    {
        QFETCH_GLOBAL(QString, backend);
        QTemporaryDir dir;
        TESTDB_FRESH(backend, dir, location);
        AuditDatabase database([location] { return location; }, A);
        P21Tab tab(database);
        // Without a settings row the import field still starts with this text, while the export
        // field starts empty.
        QCOMPARE(tab.txt_EcatEinstellungenImportpfad->text(), QStringLiteral("16.05.2006"));
        QCOMPARE(tab.txt_EcatEinstellungenExportPfad->text(), QString());
        QVERIFY(tab.chk_AuditExportErweitertesDatenformat->isChecked());
        QCOMPARE(tab.lbl_eCatEinstellungenAusbildung->text(), QStringLiteral("fehlt"));

        const QString ordner = dir.filePath(QStringLiteral("daten"));
        QDir().mkpath(ordner);
        // The mixed spelling makes the status lookup ignore case, even on a case-sensitive file
        // system. Opening for writing leaves empty files, so presence alone has to give
        // "vorhanden" here.
        for (const char *name : {"fall.csv", "Ausbildung.csv", "ICD.CSV"})
            QVERIFY(QFile(QDir(ordner).filePath(QLatin1String(name))).open(QIODevice::WriteOnly));

        ScriptedAnswerer answers;
        // The answer must be queued before the click, because the click opens the dialog. A dialog
        // without a queued answer counts as cancelled, which the export step below uses.
        answers.answerFile(ordner);
        tab.findChild<QPushButton *>(QStringLiteral("btn_EcatEinstellungenImportpfad"))->click();
        QCOMPARE(tab.txt_EcatEinstellungenImportpfad->text(), ordner + QLatin1Char('/'));
        QStringList vorhanden;
        // Going through all status labels, not just the three expected, also catches a file
        // wrongly reported as present. The names are sorted because the order of the child search
        // is not alphabetical.
        for (QLabel *l : tab.findChildren<QLabel *>())
            if (l->objectName().startsWith(QLatin1String("lbl_eCatEinstellungen")) &&
                l->text() == QLatin1String("vorhanden"))
                vorhanden << l->objectName();
        vorhanden.sort();
        QCOMPARE(vorhanden, QStringList({"lbl_eCatEinstellungenAusbildung", "lbl_eCatEinstellungenFall",
                                         "lbl_eCatEinstellungenICD"}));
        QCOMPARE(tab.lbl_eCatEinstellungenOPS->text(), QStringLiteral("fehlt"));
        // The settings table had no row: one is made and holds the folder.
        QCOMPARE(zeilen(), 1);
        // A fresh settings object reads the value back from the database, independent of the tab's
        // field.
        QCOMPARE(P21Einstellungen(A).importpfad(), ordner + QLatin1Char('/'));

        // The same folder again changes nothing and stores nothing.
        db::exec(A, QStringLiteral("DELETE FROM v5_auditeinstellungen"));
        // The folder now equals the field's text including the trailing slash. With the row
        // deleted beforehand, a needless save would show as a count of 1 instead of 0.
        answers.answerFile(ordner + QLatin1Char('/'));
        tab.btn_EcatEinstellungenImportpfad->click();
        QCOMPARE(zeilen(), 0);
        // Cancelling the folder dialog changes nothing either.
        tab.btn_EcatEinstellungenExportpfad->click();
        QCOMPARE(tab.txt_EcatEinstellungenExportPfad->text(), QString());

        answers.answerFile(ordner);
        tab.btn_EcatEinstellungenExportpfad->click();
        QCOMPARE(P21Einstellungen(A).exportpfad(), ordner + QLatin1Char('/'));
        // The export choice also has to make the row, since the import part left the table empty.
        QCOMPARE(zeilen(), 1);
        QVERIFY(answers.messages.isEmpty());
    }

    void startButtons()
    {
        QFETCH_GLOBAL(QString, backend);
        QTemporaryDir dir;
        TESTDB_FRESH(backend, dir, location);
        AuditDatabase database([location] { return location; }, A);
        P21Tab tab(database);
        QStringList jobs;
        // Replaces the real start with a recorder, so no job runs. A failed comparison in here
        // leaves only the lambda; the test is marked failed but goes on.
        tab.starteJob = [&jobs, &tab](const QString &name) {
            jobs << name;
            QCOMPARE(tab.auftrag().verbindung, A);
        };
        tab.findChild<QPushButton *>(QStringLiteral("btn_EcatEinstellungenImportStarten"))->click();
        // The job gets the field's text as it stands, even when it is not a folder.
        QCOMPARE(tab.auftrag().importOrdner, QStringLiteral("16.05.2006"));
        tab.chk_AuditExportErweitertesDatenformat->setChecked(false);
        tab.findChild<QPushButton *>(QStringLiteral("btn_EcatEinstellungenExportStarten"))->click();
        QCOMPARE(jobs, QStringList({"P21Import", "AuditExport"}));
        QCOMPARE(tab.auftrag().auditWerte, false);
        QCOMPARE(tab.auftrag().exportOrdner, QString());
        QVERIFY(database.isOpen());
    }

    // The header check marks a file whose first line is not its layout's header; a matching file keeps its status.
    void headerCheck()
    {
        QFETCH_GLOBAL(QString, backend);
        QTemporaryDir dir;
        TESTDB_FRESH(backend, dir, location);
        AuditDatabase database([location] { return location; }, A);
        P21Tab tab(database);
        const QString ordner = dir.filePath(QStringLiteral("daten"));
        QDir().mkpath(ordner);
        const QString fall = P21Datensatz::datei(QStringLiteral("fall.csv"))->kopfzeile();
        const QString ops = P21Datensatz::datei(QStringLiteral("ops.csv"))->kopfzeile();
        // The second line does not fit the layout, yet the file keeps "vorhanden": only the header
        // line counts.
        QVERIFY(ansi::writeTextFile(QDir(ordner).filePath(QStringLiteral("fall.csv")), {fall, "1;2"}));
        // Renaming one column keeps the number of columns, so this case must give "Inhalt", not
        // "Anzahl". The copy is needed because replace() changes the string in place.
        QVERIFY(ansi::writeTextFile(QDir(ordner).filePath(QStringLiteral("OPS.csv")),
                                    {QString(ops).replace(QStringLiteral("OPS-Datum"), QStringLiteral("Datum"))}));
        // Two columns are too few for this layout, which is reported as "Anzahl".
        QVERIFY(ansi::writeTextFile(QDir(ordner).filePath(QStringLiteral("fab.csv")),
                                    {QStringLiteral("IK;Entlassender-Standort")}));
        // Setting the text directly bypasses the folder dialog, so the path has no trailing slash
        // and the check must be called by hand.
        tab.txt_EcatEinstellungenImportpfad->setText(ordner);
        tab.P21Spalten();
        QCOMPARE(tab.lbl_eCatEinstellungenFall->text(), QStringLiteral("vorhanden"));
        QCOMPARE(tab.lbl_eCatEinstellungenOPS->text(), QStringLiteral("Inhalt"));
        QCOMPARE(tab.lbl_eCatEinstellungenOPS->styleSheet(), QStringLiteral("color: maroon"));
        QCOMPARE(tab.lbl_eCatEinstellungenFAB->text(), QStringLiteral("Anzahl"));
        QCOMPARE(tab.lbl_eCatEinstellungenICD->text(), QStringLiteral("fehlt"));
    }

    // The audit feature switch and the base rate: one row per key in the main database's settings, inserted by
    // the first change and updated by the next.
    void auditSettings()
    {
        QFETCH_GLOBAL(QString, backend);
        QTemporaryDir dir;
        TESTDB_FRESH(backend, dir, location);
        AuditDatabase database([location] { return location; }, A);
        db::open(location, QStringLiteral("p21tab_main"));
        // cleanup() closes only A, so this second connection needs its own guard, which also works
        // when a comparison returns early. Declared before the tab, it closes the connection after
        // the tab is destroyed.
        const auto schliessen = qScopeGuard([] { db::close(QStringLiteral("p21tab_main")); });
        db::exec(QStringLiteral("p21tab_main"),
                 QStringLiteral("CREATE TABLE v5_einstellungen (schluessel text, wert text)"));
        P21Tab tab(database);
        tab.hauptVerbindung = QStringLiteral("p21tab_main");
        // The tab is never shown, so isVisible() would be false for every child; isHidden() asks
        // for the widget's own state. click() and setText() still work on hidden widgets.
        for (QWidget *w : std::initializer_list<QWidget *>{
                 tab.dt_EcatEinstellungenAuditVon, tab.dt_EcatEinstellungenAuditBis, tab.txt_EcatEinstellungenBaserate,
                 tab.btn_ServiceECatBaserate, tab.chk_ServiceeCatFunktionAktivieren})
            QVERIFY(w->isHidden());
        ScriptedAnswerer answers;
        // Returns every row for the key, so a second insert instead of an update would show as a
        // two-element list.
        const auto werte = [](const QString &schluessel) {
            Query q(QStringLiteral("p21tab_main"));
            q.open(QStringLiteral("SELECT wert FROM v5_einstellungen WHERE schluessel = ?"), {schluessel});
            QStringList out;
            for (q.first(); !q.eof(); q.next())
                out << q.field(0);
            return out;
        };
        tab.chk_ServiceeCatFunktionAktivieren->click();
        QCOMPARE(werte(QStringLiteral("CAT:AKT")), QStringList{"1"});
        tab.chk_ServiceeCatFunktionAktivieren->click();
        QCOMPARE(werte(QStringLiteral("CAT:AKT")), QStringList{"0"});

        tab.txt_EcatEinstellungenBaserate->setText(QStringLiteral("2950,10"));
        tab.btn_ServiceECatBaserate->click();
        // The surrounding blanks must be gone in the stored value, and the point is kept as typed.
        // The single result also proves that the first rate was overwritten.
        tab.txt_EcatEinstellungenBaserate->setText(QStringLiteral(" 3010.55 "));
        tab.btn_ServiceECatBaserate->click();
        QCOMPARE(werte(QStringLiteral("CAT:BASE")), QStringList{"3010.55"});
        // Two messages for two saved rates: the checkbox clicks before them store silently.
        QCOMPARE(answers.messages.size(), 2);
        QCOMPARE(answers.messages.at(1).text, QStringLiteral("Änderung gespeichert!"));
    }
};

// Supplies main() with the application object that the widgets need. The moc include after it is
// required because the Q_OBJECT class is defined in this source file.
QTEST_MAIN(TestP21Tab)
#include "tst_p21tab.moc"
