// The exports as the program runs them: "Export starten" on the export tab, the job in the job window, the files
// in the chosen folder and the message at the end, on both engines. A failing AMIG export is reported as an
// error and not as a success.
#include "app/coreschema.h"
#include "app/maindata.h"
#include "app/noderecords.h"
#include "directory/adressenpage.h"
#include "exports/druckmenues.h"
#include "exports/druckvorschau.h"
#include "exports/exporttab.h"
#include "platform/database.h"
#include "platform/query.h"
#include "platform/virtualtree.h"
#include "platform/widgets.h"
#include "quendal/quendal.h"
#include "scripted.h"
#include "testdb.h"
#include "waitfor.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Needs conn::Main to be open already, so each test calls appdb::openMain first. The institution
// is stored without an id of its own; printToPdf looks the id up again by the ik 111111111.
void fill()
{
    coreschema::ensureDirectoryTables(conn::Main);
    db::exec(conn::Main, QStringLiteral("INSERT INTO v5_arzt (enr, anr, nachname) VALUES (?, ?, ?)"),
             {QStringLiteral("E1"), QStringLiteral("A1"), QStringLiteral("Müller")});
    db::exec(conn::Main,
             QStringLiteral("INSERT INTO v5_institutionen (ik, teilprojekt, verband, kurzname, hkt, log, phy, gsl) "
                            "VALUES (?, ?, ?, ?, ?, ?, ?, ?)"),
             {QStringLiteral("111111111"), QStringLiteral("6"), QStringLiteral("AOK"), QStringLiteral("Pflegekasse"),
              QStringLiteral("j"), QStringLiteral("n"), QStringLiteral("j"), QStringLiteral("n")});
}

// Focuses the top-level row whose first column equals kind, which is the row the start button then
// works on. A kind that is not in the tree leaves the focus where it was, so a misspelt name would
// run the export chosen before. With two equal rows the last one wins.
void choose(ExportTab *tab, const QString &kind)
{
    for (int r = 0; r < tab->tree_Export->rootNodeCount(); ++r)
        if (tab->tree_Export->cellText(tab->tree_Export->rootChild(r), 0) == kind)
            tab->tree_Export->setFocusedNode(tab->tree_Export->rootChild(r));
}

} // namespace

class TestExportJobs : public QObject {
    Q_OBJECT
private slots:
    // Global data: every test function runs once for each backend row and reads it with
    // QFETCH_GLOBAL.
    void initTestCase_data()
    {
        testdb::addBackendColumn();
        testdb::addBackendRows();
    }
    // Runs after each test function and each backend, also when a failed check returned early, so
    // the next openMain does not meet a main database that is still open.
    void cleanup() { appdb::closeMain(); }

    void runFromTab()
    {
        QFETCH_GLOBAL(QString, backend);
        QTemporaryDir dir;
        TESTDB_FRESH(backend, dir, location);
        appdb::openMain(location, QStringLiteral("6.00.01"));
        fill();
        // Declared before the program's windows and therefore destroyed after them; it collects
        // the message boxes that the checks below read.
        ScriptedAnswerer answers;
        Quendal q;
        // The windows without the start-up, which would open the database of a program folder.
        q.frm_Splash.Timer2.stop();
        // The rows are added by hand, and choose() finds them by exactly these texts.
        for (const char *k : {"Amig-Format", "Arztstammdaten", "ISD301-Format", "PCS PatiDok-Format"})
            Tfrm_Main::AddExportStructure(q.frm_Main.tree_Export, nullptr, {QLatin1String(k)});
        ExportTab *tab = q.exportTab;
        QVERIFY(q.frm_Main.findChild<ExportTab *>());
        // The two kinds follow different naming: the AMIG job has a name of its own, the
        // physicians' job is "Export:" plus the text of its row. The lastJob checks below expect
        // the same names.
        QVERIFY(q.frm_Updatebildschirm.hasBody(QStringLiteral("AmigExport")));
        QVERIFY(q.frm_Updatebildschirm.hasBody(QStringLiteral("Export:Arztstammdaten")));

        // Each export gets its own empty folder, so the file counts below include nothing from the
        // other one.
        const QString arzt = dir.filePath(QStringLiteral("arzt"));
        QDir().mkpath(arzt);
        choose(tab, QStringLiteral("Arztstammdaten"));
        tab->txt_ExportArztstammdaten->setText(arzt);
        // Nothing waits after the click: the job name, the message and the files are checked at
        // once, which holds only if the click returns after the job has ended.
        tab->btn_ExportStarten->click();
        QCOMPARE(q.frm_Updatebildschirm.lastJob, QStringLiteral("Export:Arztstammdaten"));
        QCOMPARE(answers.texts(),
                 QStringList{QStringLiteral("Der Export der Arztstammdaten ist erfolgreich abgeschlossen.")});
        QCOMPARE(QDir(arzt).entryList(QDir::Files).size(), 5);

        const QString amig = dir.filePath(QStringLiteral("amig"));
        QDir().mkpath(amig);
        choose(tab, QStringLiteral("Amig-Format"));
        tab->txt_ExportAmig->setText(amig);
        tab->btn_ExportStarten->click();
        QCOMPARE(q.frm_Updatebildschirm.lastJob, QStringLiteral("AmigExport"));
        // Only the last text is compared, because the message of the physicians' export is still
        // in the list.
        QCOMPARE(answers.texts().last(), QStringLiteral("Export erfolgreich!"));
        QCOMPARE(QDir(amig).entryList(QDir::Files).size(), 4);
        QVERIFY(QFile::exists(QDir(amig).filePath(QStringLiteral("zentrale_phys.csv"))));

        // filiale.csv cannot be written: the error is shown and no success follows.
        QVERIFY(QFile::remove(QDir(amig).filePath(QStringLiteral("filiale.csv"))));
        // A folder in the place of the file makes opening it for writing fail whatever rights the
        // user has. The file of the first run had to go first, as mkpath cannot create a folder
        // where a file of that name exists.
        QVERIFY(QDir().mkpath(QDir(amig).filePath(QStringLiteral("filiale.csv"))));
        // Emptied so that the count covers this run alone: a success message after the error would
        // make it 2. The chosen row and the target folder are still those of the run before.
        answers.messages.clear();
        tab->btn_ExportStarten->click();
        QCOMPARE(answers.messages.size(), 1);
        QCOMPARE(answers.messages[0].kind, dlg::Kind::Error);
        QVERIFY2(answers.messages[0].text.contains(QLatin1String("filiale.csv")), qPrintable(answers.messages[0].text));
    }

    // "Drucken" > "Auswahl" > "Liste" on the address list, saved as PDF through the print options.
    void printToPdf()
    {
        QFETCH_GLOBAL(QString, backend);
        QTemporaryDir dir;
        TESTDB_FRESH(backend, dir, location);
        appdb::openMain(location, QStringLiteral("6.00.01"));
        fill();
        ScriptedAnswerer answers;
        // As the program's start installs it: dialogs keep their titles whole.
        widgets::keepTitlesWhole();
        Quendal q;
        q.frm_Splash.Timer2.stop();
        QRadioButton *k105 = q.adressen->kategorieRadio(Kategorie::K105);
        {
            // With the signals blocked, checking the button only sets its state and starts no
            // handler, so the row added below stays the one at index 0. The braces end the block
            // before the test goes on.
            const QSignalBlocker quiet(k105);
            k105->setChecked(true);
        }
        // The database assigned the id on insert, so it is read back to serve as the last value of
        // the list row.
        Query id(conn::Main);
        id.open(QStringLiteral("SELECT id FROM v5_institutionen WHERE ik = ?"), {QStringLiteral("111111111")});
        VirtualTree *t = q.adressen->tree_Adressen;
        t->addNode<AdressenTreeData>(nullptr, {"111111111", "Pflegekasse", "", "", "", "", "", id.field(0)});
        t->selectionModel()->select(t->treeModel()->index(0, 0),
                                    QItemSelectionModel::Select | QItemSelectionModel::Rows);
        const QString pdf = dir.filePath(QStringLiteral("liste.pdf"));
        // Queued before the print starts, since the file name is asked for while trigger() is
        // still running.
        answers.answerFile(pdf);
        bool seen = false;
        QStringList buttons;
        waitfor::Modals options;
        // The handler runs while trigger() is blocked in the modal window. It only records values,
        // and the checks come afterwards, because a failing QVERIFY inside the lambda would leave
        // just the lambda and not the test.
        options.then<QDialog>(QStringLiteral("frm_Druckoptionen"), [&seen, &buttons](QDialog *setup) {
            seen = setup->windowTitle() == QLatin1String("Druckoptionen");
            for (const QPushButton *b : setup->findChildren<QPushButton *>())
                buttons << b->text().remove(QLatin1Char('&'));
            setup->findChild<QRadioButton *>(QStringLiteral("rBtn_Datei"))->setChecked(true);
            setup->accept();
        });
        q.druckMenues->pm_Adressen->findChild<QAction *>(QStringLiteral("Liste1Click"))->trigger();
        QVERIFY2(options.done(), qPrintable(options.why()));
        QVERIFY(seen);
        // findChildren returns the buttons in the order of the object tree, so they are sorted to
        // make the comparison independent of the layout.
        buttons.sort();
        QCOMPARE(buttons, (QStringList{QStringLiteral("Abbrechen"), QStringLiteral("OK")}));
        QVERIFY2(answers.messages.isEmpty(), qPrintable(answers.texts().join(QLatin1Char('\n'))));
        QFile f(pdf);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray bytes = f.readAll();
        QVERIFY(bytes.startsWith("%PDF-"));
        // FEFF marks the text as UTF-16BE. The literal has no closing bracket, so only the
        // beginning of the subject is compared.
        QVERIFY(bytes.contains("/Subject <FEFF004C0069007300740065"));

        // The print options as wide as their title, then the preview: its window takes most of the screen, shows
        // the pages and closes again.
        QString previewTitle, previewPages;
        QSize previewSize;
        int pageWidth = 0, roomWidth = 0;
        bool pageShown = false;
        int setupWidth = 0, setupTitle = 0;
        waitfor::Modals preview;
        // The two windows are answered in this order. The options are accepted without choosing
        // "Datei", which leads to the preview instead of a file.
        preview
            .then<QDialog>(QStringLiteral("frm_Druckoptionen"),
                           [&](QDialog *setup) {
                               setupWidth = setup->width();
                               setupTitle = widgets::titleWidth(setup);
                               setup->accept();
                           })
            .then<Druckvorschau>(QStringLiteral("frm_Druckvorschau"), [&](Druckvorschau *d) {
                previewTitle = d->windowTitle();
                previewSize = d->size();
                previewPages = d->lbl_Seiten->text();
                pageShown = !d->img_Seite->pixmap().isNull() && d->seite() == 1;
                pageWidth = d->img_Seite->width();
                // The viewport is measured and not the scroll area, whose width would include the
                // frame and a scroll bar.
                roomWidth = d->scr_Seite->viewport()->width();
                d->reject();
            });
        // The row selected for the PDF is still selected, so the same one-row list is printed
        // again, hence "von 1" below.
        q.druckMenues->Liste1Click();
        QVERIFY2(preview.done(), qPrintable(preview.why()));
        QVERIFY2(setupWidth >= setupTitle, qPrintable(QStringLiteral("%1 < %2").arg(setupWidth).arg(setupTitle)));
        QCOMPARE(previewTitle, QStringLiteral("Druckvorschau"));
        QCOMPARE(previewPages, QStringLiteral("von 1"));
        QVERIFY(pageShown);
        // "Seitenbreite", the zoom it opens with, fills the width of the window as it opened, whatever size the
        // window had while it was being laid out.
        QVERIFY2(pageWidth <= roomWidth && pageWidth >= roomWidth - 60,
                 qPrintable(QStringLiteral("page %1 px in %2 px").arg(pageWidth).arg(roomWidth)));
        // The available geometry leaves out task bars and the like. On 1920x1080 available pixels
        // the preview must measure at least 1440x810 and must not exceed the area.
        const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
        QVERIFY2(previewSize.width() >= screen.width() * 3 / 4 && previewSize.height() >= screen.height() * 3 / 4 &&
                     previewSize.width() <= screen.width() && previewSize.height() <= screen.height(),
                 qPrintable(QStringLiteral("%1x%2 on %3x%4")
                                .arg(previewSize.width())
                                .arg(previewSize.height())
                                .arg(screen.width())
                                .arg(screen.height())));
        QVERIFY(answers.messages.isEmpty());
    }
};

QTEST_MAIN(TestExportJobs)
#include "tst_exportjobs.moc"
