// The service page's export tab and the hidden import section, on the main window without a database: panels
// by the chosen kind, the folder chooser, the start button following the chosen kind's folder, the job each kind
// starts, and what the AMIG job reads from its panel.
#include "app/jobstarter.h"
#include "app/mainwindow.h"
#include "app/noderecords.h"
#include "exports/exporttab.h"
#include "exports/importsection.h"
#include "platform/virtualtree.h"
#include "scripted.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Stands in for the real job runner: a start only notes the job's name, in call order, and runs
// nothing. The tests read `started` to see which job a click led to, or that it led to none.
class RecordingStarter : public JobStarter {
public:
    QStringList started;
    void showModal(const QString &name) override { started << name; }
    // Reports success before returning, so whatever the caller does at the end of a job has
    // already run when the button's click() returns, and the tests need no event loop or waiting.
    // `finished` is called unconditionally and must therefore hold a function.
    void showNonModal(const QString &name, std::function<void(bool)> finished) override
    {
        started << name;
        finished(true);
    }
    bool busy() const override { return false; }
};

// The order matters: Tab() adds the root nodes in this order and choose() uses the position here
// as the node's index, so "ISD301-Format" at position 2 is rootChild(2).
const QStringList kinds{QStringLiteral("Amig-Format"), QStringLiteral("Arztstammdaten"),
                        QStringLiteral("ISD301-Format"), QStringLiteral("PCS PatiDok-Format")};

struct Tab {
    Tfrm_Main main;
    RecordingStarter jobs;
    ExportTab *tab;
    ImportSection *import;
    // The nodes are added through the main window's trees but picked later through
    // `tab->tree_Export` and `importListe()`, so the tests rely on both ways leading to the same
    // trees.
    Tab()
    {
        main.setJobStarter(&jobs);
        tab = new ExportTab(main);
        main.setServiceTab(Tfrm_Main::ServiceTab::Export, tab);
        import = new ImportSection(main);
        for (const QString &k : kinds)
            Tfrm_Main::AddExportStructure(main.tree_Export, nullptr, {k});
        // importSection() picks these by position: 0 is "Arztstammdaten", 1 is
        // "Datenaktualisierung".
        for (const char *k : {"Arztstammdaten", "Datenaktualisierung"})
            Tfrm_Main::AddImportStructure(main.tree_Import, nullptr, {QLatin1String(k)});
        main.JvPageControl1->setCurrentIndex(1);
    }
    // Focuses the node as a user's selection would; an empty `kind` focuses nothing. The name has
    // to be one from `kinds`, since indexOf gives -1 for any other.
    void choose(const QString &kind)
    {
        tab->tree_Export->setFocusedNode(kind.isEmpty() ? nullptr
                                                        : tab->tree_Export->rootChild(int(kinds.indexOf(kind))));
    }
    // Asks isHidden() and not isVisible(): the window is never shown here, so isVisible() would be
    // false for every panel. The names come out in the fixed order of the list below, whatever was
    // chosen before.
    QStringList visiblePanels() const
    {
        QStringList out;
        for (QWidget *p :
             {tab->pnl_ExportAmig, tab->pnl_ExportArztstammdaten, tab->pnl_ExportISD301, tab->pnl_ExportPatidok})
            if (!p->isHidden())
                out << p->objectName();
        return out;
    }
};

} // namespace

// Each test that needs the window builds its own Tab, so no chosen kind, folder or recorded job
// carries over from one test to the next.
class TestExportTab : public QObject {
    Q_OBJECT
private slots:
    void designState()
    {
        Tab t;
        QVERIFY(!t.tab->btn_ExportStarten->isEnabled());
        QCOMPARE(t.visiblePanels(), QStringList());
        QVERIFY(t.tab->chk_ExportAmig105->isChecked());
        QVERIFY(t.tab->chk_AmigAOK->isChecked() && t.tab->chk_AmigUVT->isChecked());
        QVERIFY(!t.tab->chk_AmigSKT->isChecked() && !t.tab->chk_AmigSee->isChecked());
        QVERIFY(t.tab->chk_AmigSee->isHidden());
        QVERIFY(!t.tab->chk_ExportISD301_105->isEnabled() && !t.tab->chk_ExportISD301_105->isChecked());
        QVERIFY(t.tab->rbtn_ExportPCS301->isChecked());
        // The controls are found by their names, as the jobs of other subsystems find them.
        for (const char *name : {"txt_ExportISD301", "chk_ExportISD301_KH", "txt_ExportDatenbankpfadPCS",
                                 "rbtn_ExportPCS302", "btn_ExportStarten", "txt_Import", "btn_Import"})
            QVERIFY2(t.main.findChild<QWidget *>(QLatin1String(name)), name);
        // The import section stays hidden.
        QVERIFY(t.main.control<QGroupBox>(QStringLiteral("pnl_Import"))->isHidden());
        // The PCS panel names the file the export writes.
        QStringList pcsTexts;
        for (const QLabel *l : t.tab->pnl_ExportPatidok->findChildren<QLabel *>())
            if (l->text().contains(QLatin1String("quendal_pcs")))
                pcsTexts << l->text();
        // Ends the test unless exactly one label matches, which also keeps the index in the next
        // line within range.
        QCOMPARE(pcsTexts.size(), 1);
        QVERIFY2(pcsTexts[0].contains(QLatin1String("den Namen quendal_pcs.db.")), qPrintable(pcsTexts[0]));
    }

    // The job names don't follow one pattern: three are "Export:" plus the kind, while
    // "Amig-Format" starts "AmigExport".
    void panelFollowsKind_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QStringList>("panels");
        QTest::addColumn<QString>("job");
        QTest::newRow("amig") << "Amig-Format" << QStringList{"pnl_ExportAmig"} << "AmigExport";
        QTest::newRow("arzt") << "Arztstammdaten" << QStringList{"pnl_ExportArztstammdaten"} << "Export:Arztstammdaten";
        QTest::newRow("isd") << "ISD301-Format" << QStringList{"pnl_ExportISD301"} << "Export:ISD301-Format";
        QTest::newRow("pcs") << "PCS PatiDok-Format" << QStringList{"pnl_ExportPatidok"} << "Export:PCS PatiDok-Format";
    }
    // Each kind shows only its panel; a chosen folder enables the start, which runs the kind's job; focusing
    // nothing hides every panel again.
    void panelFollowsKind()
    {
        QFETCH(QString, kind);
        QFETCH(QStringList, panels);
        QFETCH(QString, job);
        QTemporaryDir dir;
        Tab t;
        ScriptedAnswerer answers;
        t.choose(kind);
        QCOMPARE(t.visiblePanels(), panels);
        QVERIFY(!t.tab->btn_ExportStarten->isEnabled());
        // The answer has to be in place before the click, because the chooser is asked for and
        // answered within click().
        answers.answerFile(dir.path());
        // Reaches the chooser button through the parent of the kind's folder field, so one line
        // serves all four kinds. It depends on that button being the first QPushButton found below
        // that parent.
        t.tab->ordnerFeld(kind)->parentWidget()->findChild<QPushButton *>()->click();
        // A folder from the chooser gets a trailing slash, whereas folderField() shows a typed one
        // staying without.
        QCOMPARE(t.tab->ordnerFeld(kind)->text(), dir.path() + QLatin1Char('/'));
        QVERIFY(t.tab->btn_ExportStarten->isEnabled());
        t.tab->btn_ExportStarten->click();
        QCOMPARE(t.jobs.started, QStringList{job});
        QCOMPARE(t.main.Updateart, job);
        // After the job the panel, the folder and the button keep their state.
        QCOMPARE(t.visiblePanels(), panels);
        QVERIFY(t.tab->btn_ExportStarten->isEnabled());
        t.choose(QString());
        QCOMPARE(t.visiblePanels(), QStringList());
        QVERIFY(answers.messages.isEmpty());
    }

    // A cancelled chooser changes nothing; a typed folder is used as typed and counts once it exists.
    void folderField()
    {
        QTemporaryDir dir;
        Tab t;
        ScriptedAnswerer answers;
        t.choose(QStringLiteral("Arztstammdaten"));
        // An empty file name is how a cancelled chooser is played.
        answers.answerFile(QString());
        t.tab->btn_ExportArztstammdaten->click();
        QCOMPARE(t.tab->txt_ExportArztstammdaten->text(), QString());
        const QString target = dir.filePath(QStringLiteral("neu"));
        // keyClicks changes the text one character at a time, so the button has to follow every
        // change; what counts here is the full path ending in "neu", which doesn't exist.
        QTest::keyClicks(t.tab->txt_ExportArztstammdaten, target);
        QVERIFY(!t.tab->btn_ExportStarten->isEnabled());
        // Created before the last key is typed, because creating a folder changes no text: the "x"
        // turns "neu" into "neux", and that change finds the folder present.
        QDir().mkpath(target + QStringLiteral("x"));
        QTest::keyClicks(t.tab->txt_ExportArztstammdaten, QStringLiteral("x"));
        QVERIFY(t.tab->btn_ExportStarten->isEnabled());
        QCOMPARE(t.tab->arztOrdner(), target + QStringLiteral("x"));
    }

    // The one start button belongs to the chosen kind: another kind's folder does not start an export whose own
    // folder is empty, and a folder removed after it was chosen is caught at the start.
    void startChecksChosenKind()
    {
        QTemporaryDir dir;
        Tab t;
        ScriptedAnswerer answers;
        t.choose(QStringLiteral("ISD301-Format"));
        t.tab->txt_ExportISD301->setText(dir.path());
        QVERIFY(t.tab->btn_ExportStarten->isEnabled());
        t.choose(QStringLiteral("PCS PatiDok-Format"));
        QVERIFY(!t.tab->btn_ExportStarten->isEnabled());
        // Calls the handler directly, since click() on a disabled button does nothing. The handler
        // has to refuse by itself, with one error message and no job.
        t.tab->btn_ExportStartenClick();
        QCOMPARE(t.jobs.started, QStringList());
        QCOMPARE(answers.messages.size(), 1);
        QCOMPARE(answers.messages[0].kind, dlg::Kind::Error);

        const QString gone = dir.filePath(QStringLiteral("weg"));
        QDir().mkpath(gone);
        t.choose(QStringLiteral("Amig-Format"));
        t.tab->txt_ExportAmig->setText(gone);
        QVERIFY(t.tab->btn_ExportStarten->isEnabled());
        // Removing the folder doesn't touch the field, so the button is still enabled for the
        // click; the start then checks again, reports the second message and disables the button.
        QDir().rmdir(gone);
        t.tab->btn_ExportStarten->click();
        QCOMPARE(t.jobs.started, QStringList());
        QVERIFY(!t.tab->btn_ExportStarten->isEnabled());
        QCOMPARE(answers.messages.size(), 2);

        t.choose(QString());
        t.tab->btn_ExportStartenClick();
        QCOMPARE(answers.messages.last().text, QStringLiteral("Wählen Sie bitte die Art des Exportes aus!"));
        QCOMPARE(t.jobs.started, QStringList());
    }

    // `ohneVerbaende` lists the boxes that are not checked, in alphabetical order: at first "see"
    // and "skt"; after AOK and VDAK are cleared and SKT is set, "aok", "see" and "vda".
    // `teilprojekt` goes from "6" to "5" with the 302 choice.
    void amigSettings()
    {
        Tab t;
        t.main.LokalIK = QStringLiteral("260000000");
        t.main.LokalBundesland = QStringLiteral("05");
        t.tab->txt_ExportAmig->setText(QStringLiteral("/tmp/x/"));
        amig::Einstellungen e = t.tab->amigEinstellungen();
        QCOMPARE(e.teilprojekt, QStringLiteral("6"));
        QCOMPARE(e.ohneVerbaende, (QStringList{"see", "skt"}));
        QVERIFY(e.auchLogischeUndPhysische);
        QCOMPARE(e.site.ik, QStringLiteral("260000000"));
        QCOMPARE(e.site.bundesland, QStringLiteral("05"));
        t.tab->chk_ExportAmig302->setChecked(true);
        t.tab->chk_AmigAOK->setChecked(false);
        t.tab->chk_AmigVDAK->setChecked(false);
        t.tab->chk_AmigSKT->setChecked(true);
        t.tab->chk_AmigAuchLogischeUndPhysischeDatenannahmestellen->setChecked(false);
        // Read again, because the earlier result doesn't follow later changes to the controls.
        e = t.tab->amigEinstellungen();
        QCOMPARE(e.teilprojekt, QStringLiteral("5"));
        QCOMPARE(e.ohneVerbaende, (QStringList{"aok", "see", "vda"}));
        QVERIFY(!e.auchLogischeUndPhysische);
        QCOMPARE(e.ordner, QStringLiteral("/tmp/x/"));
    }

    void importSection()
    {
        QTemporaryDir dir;
        Tab t;
        ScriptedAnswerer answers;
        // Without a chosen kind neither the chooser nor the import does anything but say so.
        t.import->btn_ImportDatei->click();
        t.import->btn_Import->click();
        // A single message is expected for both clicks together.
        QCOMPARE(answers.texts(), QStringList{QStringLiteral("Wählen Sie bitte die Art des Importes aus!")});
        t.import->importListe()->setFocusedNode(t.import->importListe()->rootChild(0));
        // The chooser's answer goes into the field even though no such file exists; only the
        // import click checks for it.
        answers.answerFile(dir.filePath(QStringLiteral("fehlt.txt")));
        t.import->btn_ImportDatei->click();
        QCOMPARE(t.import->txt_Import->text(), dir.filePath(QStringLiteral("fehlt.txt")));
        t.import->btn_Import->click();
        QVERIFY(answers.texts().last().startsWith(QLatin1String("Die von Ihnen angegebene Datei existiert nicht.")));
        // An empty file is enough, as the start asks for existence and the recording starter never
        // reads it.
        QFile f(dir.filePath(QStringLiteral("arzt.txt")));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.close();
        t.import->txt_Import->setText(f.fileName());
        t.import->btn_Import->click();
        QCOMPARE(t.jobs.started, QStringList{QStringLiteral("Arztstammdaten")});
        t.import->importListe()->setFocusedNode(t.import->importListe()->rootChild(1));
        t.import->btn_Import->click();
        // Still one job: with the second kind chosen, the import click starts nothing, although
        // the file exists.
        QCOMPARE(t.jobs.started.size(), 1);
    }
};

// Widgets need a QApplication, which this macro creates; QTEST_GUILESS_MAIN would give only a
// QCoreApplication.
QTEST_MAIN(TestExportTab)
#include "tst_exporttab.moc"
