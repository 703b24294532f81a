// The import/export tab as quendal wires it: a tab of the case-audit page whose buttons run the jobs "P21Import" and
// "AuditExport" in the job window, on a worker thread with a connection of their own to the audit database.
#include "../app/quendalrun.h"
#include "audit/auditdb.h"
#include "audit/auditpage.h"
#include "audit/p21datensatz.h"
#include "audit/p21tab.h"
#include "platform/ansi.h"
#include "platform/query.h"
#include "scripted.h"
#include "testdb.h"

#include <QCheckBox>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>

using namespace audit;

// The import runs first and the export after it in the same test, because the exported line is
// checked against the case that was just imported. The leading fields of the CSV rows, the
// expected row count and the exported line belong together and have to be changed together.
class TestP21Wiring : public QObject {
    Q_OBJECT
private slots:
    void initTestCase_data()
    {
        testdb::addBackendColumn();
        testdb::addBackendRows();
    }
    // Qt Test calls this after each run of the test, even when a check ended it early, so no
    // connection stays open into the next engine's run.
    void cleanup()
    {
        db::close(conn::Audit);
        appdb::closeMain();
    }

    void importAndExportJobs()
    {
        QFETCH_GLOBAL(QString, backend);
        QTemporaryDir dir;
        TESTDB_FRESH(backend, dir, mainLoc);
        quendalrun::installProgramFolder(dir.filePath(QStringLiteral("prog")), mainLoc);
        quendalrun::seedDatabase(mainLoc);

        const QString ein = dir.filePath(QStringLiteral("ein"));
        QDir().mkpath(ein);
        // QVERIFY returns from the lambda only: a failed write is recorded as a failure, but the
        // test itself runs on. The heading line comes from the record description of the same file
        // name, so callers pass data rows alone.
        const auto datei = [&ein](const char *name, const QStringList &zeilen) {
            QVERIFY(ansi::writeTextFile(QDir(ein).filePath(QLatin1String(name)),
                                        QStringList{P21Datensatz::datei(QLatin1String(name))->kopfzeile()} + zeilen));
        };
        datei("fall.csv", {QStringLiteral("260100023;0;1001;101234567;1950;3;w;1234;200701150830;E;0101;;"
                                          "200701251000;011;;56;;P-77;0;;20070110;2;;;;")});
        datei("icd.csv", {QStringLiteral("260100023;0;1001;HD;2007;A01.0;;;"),
                          QStringLiteral("260100023;0;1001;ND;2007;B02.1;;;")});

        // Declared before the program so that it is destroyed after it.
        ScriptedAnswerer answers;
        Quendal q;
        q.frm_Splash.Timer2.stop(); // no start-up: the page alone
        auto *page = qobject_cast<AuditPage *>(q.frm_Main.pageWidget(Tfrm_Main::Page::ECat));
        QVERIFY(page);
        P21Tab *tab = page->findChild<P21Tab *>(QStringLiteral("TabSheet28"));
        QVERIFY(tab);
        QCOMPARE(page->JvPageControl3->tabText(page->JvPageControl3->indexOf(tab)), QStringLiteral("Import/Export"));
        for (const char *job : {"P21Import", "AuditExport"}) {
            QVERIFY(q.frm_Updatebildschirm.hasBody(QLatin1String(job)));
            QVERIFY(q.frm_Updatebildschirm.row(QLatin1String(job))->onWorker);
        }

        tab->txt_EcatEinstellungenImportpfad->setText(ein + QLatin1Char('/'));
        // No wait follows the click, so the checks below rely on click() returning after the job
        // has ended and its message has been answered.
        tab->findChild<QPushButton *>(QStringLiteral("btn_EcatEinstellungenImportStarten"))->click();
        QCOMPARE(q.frm_Main.Updateart, QStringLiteral("P21Import"));
        QVERIFY2(answers.texts().contains(QStringLiteral("Import der §21-Daten erfolgreich!")),
                 qPrintable(answers.texts().join(QLatin1Char('|'))));
        Query rows(conn::Audit);
        rows.open(QStringLiteral("SELECT COUNT(*) FROM v5_auditicd"));
        // icd.csv held a heading and two data lines; the heading must not become a row.
        QCOMPARE(rows.field(0), QStringLiteral("2"));

        const QString aus = dir.filePath(QStringLiteral("aus"));
        QDir().mkpath(aus);
        tab->txt_EcatEinstellungenExportPfad->setText(aus + QLatin1Char('/'));
        tab->chk_AuditExportErweitertesDatenformat->setChecked(false);
        tab->findChild<QPushButton *>(QStringLiteral("btn_EcatEinstellungenExportStarten"))->click();
        QVERIFY(answers.texts().contains(QStringLiteral("Export erfolgreich!")));
        QFile icd(QDir(aus).filePath(QStringLiteral("icd.csv")));
        QVERIFY(icd.open(QIODevice::ReadOnly));
        // The file is opened without QIODevice::Text, so the CRLF ending is compared as written.
        // The expected line is the second imported one, field for field.
        QVERIFY(icd.readAll().contains("260100023;0;1001;ND;2007;B02.1;;;\r\n"));
        // Two files went in, but the export writes its whole set of ten.
        QCOMPARE(QDir(aus).entryList(QDir::Files).size(), 10);
    }
};

QTEST_MAIN(TestP21Wiring)
#include "tst_p21wiring.moc"
