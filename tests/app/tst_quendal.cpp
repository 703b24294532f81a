// quendal as the program entry wires it, on a real database: the start-up up to the main window with the address
// page, a search through that page, a login whose group denies the address page, and a schema upkeep that cannot
// add a column.
#include "catalogue/katalogpage.h"
#include "directory/adressenpage.h"
#include "exports/arztregisterimport.h"
#include "exports/druckmenues.h"
#include "exports/exporttab.h"
#include "exports/pcsexport.h"
#include "httpserver.h"
#include "jobs/onlineupdatetab.h"
#include "pdfseiten.h"
#include "platform/virtualtree.h"
#include "quendal/quendal.h"
#include "quendalrun.h"
#include "scripted.h"
#include "testdb.h"
#include "userfixture.h"
#include "waitfor.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>

using namespace quendalrun;

namespace {

// One run of the program with the real wiring; the start-up runs when the test says so.
struct Program : Quendal {
    bool ended = false;
    Program()
    {
        Tfrm_Splash::fadeStepMs = 0;
        frm_Splash.Timer2.stop();
        QObject::connect(&frm_Splash, &Tfrm_Splash::programEnded, [this] { ended = true; });
    }
    ~Program() { frm_Splash.close(); }
    void start() { frm_Splash.Timer2Timer(); }
};

void institution(const QString &ik, const QString &tp, const QString &kurzname, const QString &strasse,
                 const QString &plz, const QString &ort)
{
    db::exec(conn::Main,
             QStringLiteral("INSERT INTO v5_institutionen (ik, teilprojekt, verband, kurzname, institutionsart, "
                            "erw_institutionsart, gueltigab, gueltigbis) VALUES (?, ?, ?, ?, ?, ?, ?, ?)"),
             {ik, tp, QStringLiteral("AOK"), kurzname, QStringLiteral("02"), 6, QStringLiteral("01.01.2010"),
              QStringLiteral("31.12.2099")});
    db::exec(
        conn::Main,
        QStringLiteral("INSERT INTO v5_institutionsanschrift (ik, teilprojekt, verband, anschriftsart, strasse, plz, "
                       "ort, postfach) VALUES (?, ?, ?, ?, ?, ?, ?, ?)"),
        {ik, tp, QStringLiteral("AOK"), QStringLiteral("1"), strasse, plz, ort, QString()});
}

// A small directory, a stored address search and an identified site.
void database(const QString &folder, const DatabaseLocation &loc)
{
    installProgramFolder(folder, loc);
    identified(loc);
    institution(QStringLiteral("109000002"), QStringLiteral("6"), QStringLiteral("Pflegekasse Nord"),
                QStringLiteral("Nordweg 2"), QStringLiteral("20095"), QStringLiteral("Hamburg"));
    institution(QStringLiteral("109000001"), QStringLiteral("6"), QStringLiteral("AOK Pflegekasse Rheinland"),
                QStringLiteral("Kasernenstraße 1"), QStringLiteral("50667"), QStringLiteral("Köln"));
    institution(QStringLiteral("101000001"), QStringLiteral("4"), QStringLiteral("AOK Rheinland"),
                QStringLiteral("Kasernenstraße 1"), QStringLiteral("50667"), QStringLiteral("Köln"));
    institution(QStringLiteral("102000002"), QStringLiteral("4"), QStringLiteral("BKK Nord"),
                QStringLiteral("Nordstraße 2"), QStringLiteral("40210"), QStringLiteral("Düsseldorf"));
    for (const auto &[ik, name, ebene, tp] :
         {std::tuple("109905003", "DAV Nord", 1, "4"), std::tuple("105000005", "Unfallkasse Nord", 1, "5"),
          std::tuple("105000006", "Unfallkasse Nord Bezirk", 2, "5")})
        db::exec(conn::Main,
                 QStringLiteral("INSERT INTO v5_baumstruktur (ik, bezeichnung, ikid, ebene, teilprojekt) "
                                "VALUES (?, ?, ?, ?, ?)"),
                 {QString::fromUtf8(ik), QString::fromUtf8(name), 7, ebene, QString::fromUtf8(tp)});
    db::exec(conn::Main,
             QStringLiteral("INSERT INTO v5_suchhistory (bereich, begriff, v2011, v2012) VALUES (?, ?, ?, ?)"),
             {QStringLiteral("Kostenträger §301"), QStringLiteral("Altsuche"), QString(), QString()});
}

// One finished run of quendal, for the usage upload of the online update.
void finishedRun()
{
    db::exec(conn::Main,
             QStringLiteral("INSERT INTO v5_benutzerhistory (rechnerguid, rechnername, authentifikation, "
                            "startdatum, startzeit, endedatum, endezeit) VALUES (?, ?, ?, ?, ?, ?, ?)"),
             {QStringLiteral("{g}"), QStringLiteral("PC"), QString(), QStringLiteral("01.02.2026"),
              QStringLiteral("08:00:00"), QStringLiteral("01.02.2026"), QStringLiteral("09:00:00")});
}

// quendal.ini of the program folder names the update server beside the database.
void useUpdateServer(const QString &folder, const DatabaseLocation &loc, const QString &server)
{
    ansi::writeTextFile(QDir(folder).filePath(QStringLiteral("quendal.ini")),
                        {QStringLiteral("[Pfade]"), QStringLiteral("Datenbank=") + iniValue(loc),
                         QStringLiteral("Updateserver=") + server});
}

QStringList column(VirtualTree *tree, int col)
{
    QStringList out;
    for (int i = 0; i < tree->rootNodeCount(); ++i)
        out << tree->cellText(tree->rootChild(i), col);
    return out;
}

QStringList menuTitles(Tfrm_Main &m)
{
    QStringList out;
    for (QAction *a : m.menuBar()->actions())
        out << a->text();
    return out;
}

QAction *menuAction(Tfrm_Main &m, const QString &name)
{
    for (QMenu *menu : m.menuBar()->findChildren<QMenu *>())
        for (QAction *a : menu->actions())
            if (a->objectName() == name)
                return a;
    return nullptr;
}

// Lets another workstation's open transaction go as soon as quendal reports the failure, so that ending the
// program (which records the run) is not kept waiting.
class ReleasingAnswerer : public ScriptedAnswerer {
public:
    std::function<void()> release;
    dlg::Answer message(dlg::Kind kind, const QString &heading, const QString &text, dlg::Buttons buttons) override
    {
        if (kind == dlg::Kind::Error && release) {
            release();
            release = nullptr;
        }
        return ScriptedAnswerer::message(kind, heading, text, buttons);
    }
};

} // namespace

class TestQuendal : public QObject {
    Q_OBJECT
private slots:
    void cleanup()
    {
        appdb::closeMain();
        paths::setProgramFolder(QString());
    }

    void startAndSearch_data()
    {
        testdb::addBackendColumn();
        testdb::addBackendRows();
    }
    void startAndSearch()
    {
        QFETCH(QString, backend);
        QTemporaryDir dir;
        TESTDB_FRESH(backend, dir, loc);
        database(dir.path(), loc);
        appdb::closeMain();
        ScriptedAnswerer answers;
        Program q;
        Tfrm_Main &m = q.frm_Main;
        AdressenPage *p = q.adressen;
        q.start();
        QCOMPARE(q.frm_Splash.outcome(), splash::Outcome::Running);
        QVERIFY(m.isVisible());

        // The address page is the start page, with the §105 list and the stored address searches.
        QCOMPARE(m.pageWidget(Tfrm_Main::Page::Adressen), p);
        QVERIFY(p->isVisible());
        QVERIFY(p->tree_Adressen->isVisible());
        QVERIFY(p->chk_AdressenKostentraegerPflege->isChecked());
        QCOMPARE(p->lbl_AdressrechercheUeberschrift->text(),
                 QStringLiteral("Adressrecherche Kostenträger für Pflegeeinrichtungen"));
        QCOMPARE(column(p->tree_Adressen, 1),
                 (QStringList{QStringLiteral("AOK Pflegekasse Rheinland"), QStringLiteral("Pflegekasse Nord")}));
        QCOMPARE(column(p->tree_Adressen, 3), (QStringList{QStringLiteral("Köln"), QStringLiteral("Hamburg")}));
        QCOMPARE(column(p->tree_AdressenSuchhistory, 1), QStringList{QStringLiteral("Altsuche")});
        QCOMPARE(menuTitles(m),
                 (QStringList{QStringLiteral("Datei"), QStringLiteral("Adressen"), QStringLiteral("ICD/OPS"),
                              QStringLiteral("Servicebereich"), QStringLiteral("?")}));
        // Without user management the tab says so.
        QCOMPARE(q.benutzerverwaltung->lbl_StatusBenutzerverwaltung->text(),
                 QStringLiteral("Status: Benutzerverwaltung deaktiviert"));

        // The menu entry of §301, from the service page: the page comes back with the §301 list. The splash has
        // handed over first (a second after the start), which runs the instance list's timer until a page stops it.
        QTRY_VERIFY_WITH_TIMEOUT(!q.frm_Splash.Timer1.isActive(), waitfor::DeadlineMs);
        m.UpdateImport1Click();
        QVERIFY(!p->isVisible());
        QAction *k301 = menuAction(m, QStringLiteral("Kostentrger3011"));
        QVERIFY(k301);
        k301->trigger();
        QCOMPARE(m.currentPage(), Tfrm_Main::Page::Adressen);
        QVERIFY(p->isVisible());
        QVERIFY(!m.Timer2.isActive());
        QVERIFY(p->chk_AdressenKostentraeger301->isChecked());
        QCOMPARE(column(p->tree_Adressen, 1),
                 (QStringList{QStringLiteral("AOK Rheinland"), QStringLiteral("BKK Nord")}));

        // A search as the user types it.
        QTest::keyClicks(p->txt_Suchenach, QStringLiteral("rheinland"));
        p->btn_AdressenFinden->click();
        QCOMPARE(column(p->tree_Adressen, 0), QStringList{QStringLiteral("101000001")});
        QCOMPARE(p->lbl_AdressenDatensaetze->text(), QStringLiteral("Datensätze: 1"));
        QCOMPARE(column(p->tree_AdressenSuchhistory, 1),
                 (QStringList{QStringLiteral("rheinland"), QStringLiteral("Altsuche")}));
        p->tree_Adressen->setFocusedNode(p->tree_Adressen->rootChild(0));
        QCOMPARE(p->txt_AdressenHausadresseStrasse->text(), QStringLiteral("Kasernenstraße 1"));
        // The row id stays unreadable on the selected row too: its cell is all of one colour.
        QVERIFY(p->tree_Adressen->selectionModel()->isRowSelected(0, {}));
        const QModelIndex id = p->tree_Adressen->treeModel()->indexOf(p->tree_Adressen->rootChild(0), 7);
        p->tree_Adressen->scrollTo(id);
        QCoreApplication::processEvents();
        const QRect idCell = p->tree_Adressen->visualRect(id);
        const QImage shot = p->tree_Adressen->viewport()->grab().toImage();
        QVERIFY(QRect(QPoint(), shot.size() / shot.devicePixelRatio()).contains(idCell));
        QSet<QRgb> colours;
        for (int x = idCell.left() + 1; x < idCell.right(); ++x)
            for (int y = idCell.top() + 1; y < idCell.bottom(); ++y)
                colours.insert(shot.pixel(x * shot.devicePixelRatio(), y * shot.devicePixelRatio()));
        QCOMPARE(colours.size(), 1);

        // The tree view of §302 builds the institution tree of §302 in the job window.
        p->chk_Baumstruktur->setChecked(true);
        p->chk_AdressenKostentraeger302->setChecked(true);
        QCOMPARE(m.Updateart, QStringLiteral("Baumstrukturanzeigen"));
        QCOMPARE(q.Baumstruktur_Teilprojekt, QStringLiteral("5"));
        QCOMPARE(column(p->tree_Baumstruktur, 0), QStringList{QStringLiteral("[105000005] Unfallkasse Nord")});
        QCOMPARE(p->tree_Baumstruktur->totalCount(), 2);
        QCOMPARE(column(p->tree_Baumstruktur, 1), QStringList{QString()}); // the row id is not shown
        QCOMPARE(m.BaumstrukturLabel, QStringLiteral("Baumstruktur für Kostenträger §302 (ohne Geschäftsstellen)"));
        QCOMPARE(p->lbl_AdressrechercheUeberschrift->text(), m.BaumstrukturLabel);
        QVERIFY(!q.frm_Updatebildschirm.isVisible());
        QVERIFY2(answers.messages.isEmpty(), qPrintable(answers.texts().join(QLatin1Char('|'))));
    }

    void menuEntryWhileSearching_data()
    {
        testdb::addBackendColumn();
        testdb::addBackendRows();
    }
    void menuEntryWhileSearching()
    {
        QFETCH(QString, backend);
        QTemporaryDir dir;
        TESTDB_FRESH(backend, dir, loc);
        database(dir.path(), loc);
        {
            db::Transaction tx(conn::Main);
            for (int i = 0; i < 300; ++i)
                institution(QStringLiteral("1030%1").arg(i, 5, 10, QLatin1Char('0')), QStringLiteral("4"),
                            QStringLiteral("Massenkasse %1").arg(i), QStringLiteral("Weg 1"), QStringLiteral("10115"),
                            QStringLiteral("Berlin"));
            tx.commit();
        }
        appdb::closeMain();
        ScriptedAnswerer answers;
        Program q;
        Tfrm_Main &m = q.frm_Main;
        AdressenPage *p = q.adressen;
        q.start();
        QVERIFY(m.isVisible());
        p->chk_AdressenKostentraeger301->setChecked(true);
        p->txt_Suchenach->setText(QStringLiteral("Massenkasse"));
        // The §105 entry of the menu, used while the search keeps the window alive, is refused as a whole: the
        // radio, the page and the list stay the search's.
        bool tried = false;
        QTimer::singleShot(0, &m, [&] {
            tried = true;
            menuAction(m, QStringLiteral("KostentrgerPflege1"))->trigger();
        });
        p->btn_AdressenFinden->click();
        QVERIFY(tried);
        QVERIFY(p->chk_AdressenKostentraeger301->isChecked());
        QCOMPARE(p->tree_Adressen->rootNodeCount(), 300);
        QCOMPARE(p->lbl_AdressenDatensaetze->text(), QStringLiteral("Datensätze: 300"));
        // Afterwards the entry works.
        menuAction(m, QStringLiteral("KostentrgerPflege1"))->trigger();
        QVERIFY(p->chk_AdressenKostentraegerPflege->isChecked());
        QCOMPARE(p->tree_Adressen->rootNodeCount(), 2);
        QVERIFY2(answers.messages.isEmpty(), qPrintable(answers.texts().join(QLatin1Char('|'))));
    }
    // The register import and the ISD301 and PCS exports as the wiring runs them: in the job window, on a worker
    // thread with a connection of their own, with the controls as the user left them and the own site of the main
    // window.
    void importAndExportJobs_data()
    {
        testdb::addBackendColumn();
        testdb::addBackendRows();
    }
    void importAndExportJobs()
    {
        QFETCH(QString, backend);
        QTemporaryDir dir;
        TESTDB_FRESH(backend, dir, loc);
        database(dir.path(), loc);
        db::exec(conn::Main,
                 QStringLiteral("INSERT INTO v5_institutionsverknuepfungen (ik, teilprojekt, vkgart, vkgpartnerik, "
                                "lebld, lebzk, acode, abik) VALUES (?, ?, ?, ?, ?, ?, ?, ?)"),
                 {QStringLiteral("101000001"), QStringLiteral("4"), QStringLiteral("01"), QStringLiteral("102000002"),
                  QStringLiteral("03"), QString(), QString(), QString()});
        db::exec(conn::Main, QStringLiteral("UPDATE v5_krankenhaus SET institutionsart = '01'"));
        appdb::closeMain();
        ScriptedAnswerer answers;
        Program q;
        Tfrm_Main &m = q.frm_Main;
        q.start();
        QCOMPARE(q.frm_Splash.outcome(), splash::Outcome::Running);

        const QString file = dir.filePath(QStringLiteral("nor.v50"));
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(ArztregisterImport::encipherLines(
            {QStringLiteral("NOR|v5_arzt|E1|Allgemeinmedizin|Köln|Müller|Eva|||||Köln^"),
             QStringLiteral("NOR|v5_arztleistungen|1|Hausbesuche^")}));
        f.close();
        m.control<QLineEdit>(QStringLiteral("txt_Import"))->setText(file);
        m.StarteJob(QStringLiteral("Arztstammdaten"));
        QCOMPARE(q.frm_Updatebildschirm.lastEnd, job::End::Return);
        Query arzt(conn::Main);
        arzt.open(QStringLiteral("SELECT nachname FROM v5_arzt WHERE bundesland = 'NOR'"));
        QCOMPARE(arzt.field(0), QStringLiteral("Müller"));

        const QString out = dir.filePath(QStringLiteral("isd"));
        QDir().mkpath(out);
        ExportTab *tab = q.exportTab;
        tab->txt_ExportISD301->setText(out);
        tab->chk_ExportISD301_KH->setChecked(false);
        tab->chk_ExportISD301_300->setChecked(false);
        tab->chk_ExportISD301_302->setChecked(false);
        m.StarteJob(QStringLiteral("Export:ISD301-Format"));
        QFile chains(QDir(out).filePath(QStringLiteral("301/KTRIS301.DAT")));
        QVERIFY(chains.open(QIODevice::ReadOnly));
        QVERIFY(chains.readAll().startsWith("101000001 102000002 ")); // the link of the own federal state

        PcsExport::createTemplate(paths::inProgramFolder(PcsExport::templateName()));
        tab->txt_ExportDatenbankpfadPCS->setText(out);
        m.StarteJob(QStringLiteral("Export:PCS PatiDok-Format"));
        QVERIFY(PcsExport::isTemplate(QDir(out).filePath(PcsExport::fileName())));

        QCOMPARE(answers.texts(), (QStringList{QStringLiteral("Import der Arztstammdaten erfolgreich!"),
                                               QStringLiteral("Der Exportvorgang wurde erfolgreich abgeschlossen!"),
                                               QStringLiteral("Der Exportvorgang wurde erfolgreich abgeschlossen!")}));

        // An emptied folder field is no folder: the export says so instead of writing where the run before did.
        answers.messages.clear();
        tab->txt_ExportDatenbankpfadPCS->clear();
        m.StarteJob(QStringLiteral("Export:PCS PatiDok-Format"));
        QCOMPARE(answers.texts(), QStringList{QStringLiteral("Das Verzeichnis „“ existiert nicht. Bitte überprüfen "
                                                             "Sie Ihre Angabe und versuchen Sie es erneut.")});
    }

    void restructuringAfterUpdate_data()
    {
        testdb::addBackendColumn();
        testdb::addBackendRows();
    }
    // An update asked for the restructuring: the start-up runs it beside the usable main window, the roles land in
    // the directory, and the flag goes once the job has returned.
    void restructuringAfterUpdate()
    {
        QFETCH(QString, backend);
        QTemporaryDir dir;
        TESTDB_FRESH(backend, dir, loc);
        database(dir.path(), loc);
        db::exec(conn::Main,
                 QStringLiteral("INSERT INTO v5_institutionsverknuepfungen (ik, vkgart, vkgpartnerik, datenart, "
                                "teilprojekt, verband) VALUES (?, ?, ?, ?, ?, ?)"),
                 {QStringLiteral("101000001"), QStringLiteral("01"), QStringLiteral("101000001"), QString(),
                  QStringLiteral("4"), QStringLiteral("AOK")});
        SettingsStore(conn::Main).upsert(QStringLiteral("OU:KNEU"), QStringLiteral("1"));
        SettingsStore(conn::Main).upsert(QStringLiteral("OU:PServer"), QStringLiteral("proxy.example"));
        SettingsStore(conn::Main).upsert(QStringLiteral("OU:INTER"), QStringLiteral("2"));
        appdb::closeMain();
        ScriptedAnswerer answers;
        Program q;
        q.start();
        QCOMPARE(q.frm_Splash.outcome(), splash::Outcome::Running);
        QVERIFY(q.frm_Main.isVisible());
        // The tab "Update/Import" carries the online update, its proxy fields filled by the start-up.
        QVERIFY(q.frm_Main.control<QPushButton>(QStringLiteral("btn_Onlineupdatestarten")));
        QCOMPARE(q.frm_Main.control<QLineEdit>(QStringLiteral("txt_OUServer"))->text(),
                 QStringLiteral("proxy.example"));
        QCOMPARE(q.frm_Main.box_Pruefintervall->currentIndex(), 2);
        // Another interval chosen is stored, and the next start reads it back.
        q.frm_Main.box_Pruefintervall->setCurrentIndex(1);
        emit q.frm_Main.box_Pruefintervall->activated(1);
        QCOMPARE(setting(QStringLiteral("OU:INTER")), QStringLiteral("1"));
        QTRY_VERIFY_WITH_TIMEOUT(!q.frm_Updatebildschirm.busy(), waitfor::DeadlineMs);
        QVERIFY(q.frm_Updatebildschirm.ranBody);
        QCOMPARE(q.frm_Updatebildschirm.lastJob, QStringLiteral("Neustrukturierung"));
        QCOMPARE(count(QStringLiteral("SELECT * FROM v5_einstellungen WHERE schluessel = 'OU:KNEU'")), 0);
        QCOMPARE(count(QStringLiteral("SELECT * FROM v5_institutionen WHERE ik = '101000001' AND "
                                      "erw_institutionsart = 15 AND vik = 'j' AND phy = 'j' AND gsl = 'n'")),
                 1);
        QCOMPARE(count(QStringLiteral("SELECT * FROM v5_institutionen WHERE erw_institutionsart = 0")), 3);
        QVERIFY2(answers.messages.isEmpty(), qPrintable(answers.texts().join(QLatin1Char('|'))));
    }

    // The catalogue trees fill the catalogue page's tree of the year its year radio chooses.
    void catalogueTrees()
    {
        QTemporaryDir dir;
        TESTDB_FRESH(QStringLiteral("sqlite"), dir, loc);
        database(dir.path(), loc);
        const Dialect d(conn::Main);
        for (const TableSpec &t : coreschema::catalogueTables(2012))
            if (t.name.startsWith(QLatin1String("v5_Ops"), Qt::CaseInsensitive) ||
                t.name.startsWith(QLatin1String("v5_Icd"), Qt::CaseInsensitive))
                d.createTable(t);
        db::exec(conn::Main,
                 QStringLiteral("INSERT INTO v5_OpsKapitel2012 (KapNr, KapTi) VALUES ('5', 'Operationen')"));
        db::exec(conn::Main, QStringLiteral("INSERT INTO v5_OpsCodes2012 (KapNr, DCode, Titel, Code) VALUES "
                                            "('5', '5-01', 'Inzision', '5-010')"));
        ScriptedAnswerer answers;
        Program q;
        q.katalog->rbtn_ICDOPS2012->setChecked(true);
        VirtualTree *tree = q.katalog->tree_OPS2012Baumstruktur;
        QVERIFY(q.frm_Main.StarteJob(QStringLiteral("OPSBaumaktualisieren")));
        QCOMPARE(column(tree, 0), QStringList{QStringLiteral("[5]   Operationen")});
        QCOMPARE(tree->totalCount(), 3);
        QVERIFY(answers.messages.isEmpty());
    }

    // The §301 tree as its job builds it, printed from its menu: "Auswahl" > "Liste" prints the one institution
    // clicked, "Auswahl" > "Detailliert" the two chosen with the Ctrl key, each as a PDF whose page shows them and
    // no other institution of the tree.
    void treePrintsTheChosenNodes_data()
    {
        testdb::addBackendColumn();
        testdb::addBackendRows();
    }
    void treePrintsTheChosenNodes()
    {
        if (!pdfseiten::da())
            QSKIP("pdftotext (poppler-utils) is not installed");
        QFETCH(QString, backend);
        QTemporaryDir dir;
        TESTDB_FRESH(backend, dir, loc);
        database(dir.path(), loc);
        institution(QStringLiteral("109905003"), QStringLiteral("4"), QStringLiteral("DAV Nord"),
                    QStringLiteral("Datenweg 3"), QStringLiteral("20095"), QStringLiteral("Hamburg"));
        // The data-acceptance office with the two cost bearers below it, each node naming its institution's row.
        db::exec(conn::Main, QStringLiteral("DELETE FROM v5_baumstruktur"));
        for (const auto &[ik, name, ebene] :
             {std::tuple("109905003", "DAV Nord", 1), std::tuple("101000001", "AOK Rheinland", 2),
              std::tuple("102000002", "BKK Nord", 2)}) {
            Query id(conn::Main);
            id.open(QStringLiteral("SELECT id FROM v5_institutionen WHERE ik = ? AND teilprojekt = '4'"),
                    {QString::fromUtf8(ik)});
            QVERIFY(!id.eof());
            db::exec(conn::Main,
                     QStringLiteral("INSERT INTO v5_baumstruktur (ik, bezeichnung, ikid, ebene, teilprojekt) "
                                    "VALUES (?, ?, ?, ?, '4')"),
                     {QString::fromUtf8(ik), QString::fromUtf8(name), id.field(QStringLiteral("id")).toInt(), ebene});
        }
        appdb::closeMain();
        ScriptedAnswerer answers;
        Program q;
        AdressenPage *p = q.adressen;
        q.start();
        QVERIFY(q.frm_Main.isVisible());
        p->chk_AdressenKostentraeger301->setChecked(true);
        p->chk_Baumstruktur->setChecked(true);
        VirtualTree *t = p->tree_Baumstruktur;
        QVERIFY(t->isVisible());
        QCOMPARE(t->totalCount(), 3);
        t->expandAll();
        VNode *dav = t->rootChild(0);
        QCOMPARE(dav->children.size(), size_t(2));
        const auto click = [t](VNode *node, Qt::KeyboardModifiers keys) {
            const QRect r = t->visualRect(t->treeModel()->indexOf(node, 0));
            QVERIFY(!r.isEmpty());
            QTest::mouseClick(t->viewport(), Qt::LeftButton, keys, r.center());
        };
        const auto drucken = [&](const char *handler, const QString &pdf) {
            QAction *entry = nullptr;
            for (QAction *a : q.druckMenues->pm_Baum->findChildren<QAction *>())
                if (a->objectName() == QLatin1String(handler))
                    entry = a;
            QVERIFY(entry);
            answers.answerFile(pdf);
            waitfor::Modals optionen;
            optionen.then<QDialog>(QStringLiteral("frm_Druckoptionen"), [](QDialog *setup) {
                setup->findChild<QRadioButton *>(QStringLiteral("rBtn_Datei"))->setChecked(true);
                setup->accept();
            });
            entry->trigger();
            QVERIFY2(optionen.done(), qPrintable(optionen.why()));
            QCOMPARE(q.frm_Updatebildschirm.lastJob, QStringLiteral("Drucken"));
        };
        const QString liste = dir.filePath(QStringLiteral("liste.pdf"));
        const QString details = dir.filePath(QStringLiteral("details.pdf"));

        click(dav->children[0].get(), Qt::NoModifier);
        QCOMPARE(t->selectionModel()->selectedRows().size(), 1);
        drucken("DruckListeAuswahlBaumClick", liste);
        if (QTest::currentTestFailed())
            return;
        int seiten = 0;
        const QList<pdfseiten::Wort> woerter = pdfseiten::woerter(liste, &seiten);
        QCOMPARE(seiten, 1);
        const QList<QList<pdfseiten::Zeile>> zeilen = pdfseiten::zeilen(woerter, seiten);
        QStringList text;
        for (const pdfseiten::Zeile &z : zeilen[0])
            text << z.text();
        // One row of the list: key, name and town on one line.
        QVERIFY2(std::any_of(zeilen[0].cbegin(), zeilen[0].cend(),
                             [](const pdfseiten::Zeile &z) {
                                 const QString l = z.text();
                                 return l.startsWith(QLatin1String("101000001 ")) &&
                                        l.contains(QLatin1String("AOK Rheinland")) &&
                                        l.contains(QStringLiteral("Köln"));
                             }),
                 qPrintable(text.join(QLatin1Char('\n'))));
        const QString seite = text.join(QLatin1Char(' '));
        QVERIFY2(seite.contains(QStringLiteral("1 Eintrag")), qPrintable(seite));
        for (const char *anderer : {"102000002", "BKK Nord", "109905003"})
            QVERIFY2(!seite.contains(QLatin1String(anderer)), anderer);

        click(dav->children[1].get(), Qt::ControlModifier);
        QCOMPARE(t->selectionModel()->selectedRows().size(), 2);
        drucken("DruckDetailAuswahlBaumClick", details);
        if (QTest::currentTestFailed())
            return;
        const QStringList s = pdfseiten::seiten(details);
        QCOMPARE(s.size(), 1);
        const QString detail = s[0].simplified();
        for (const char *gewaehlt :
             {"AOK Rheinland (IK 101000001)", "BKK Nord (IK 102000002)", "detailierter Adressendruck", "2 Einträge"})
            QVERIFY2(detail.contains(QString::fromUtf8(gewaehlt)), qPrintable(detail));
        QVERIFY2(!detail.contains(QLatin1String("109905003")), qPrintable(detail));
        QVERIFY2(answers.messages.isEmpty(), qPrintable(answers.texts().join(QLatin1Char('|'))));
    }

    // "Online-Update starten" with a server that releases online updates: the finished runs are sent, the updater
    // starts and quendal ends; the marker file is gone afterwards.
    void onlineUpdateHandsOver()
    {
        QTemporaryDir dir;
        TESTDB_FRESH(QStringLiteral("sqlite"), dir, loc);
        database(dir.path(), loc);
        finishedRun();
        TestHttpServer server;
        server.route(QStringLiteral("/v50/script_updateerlaubt.php"), "1");
        server.route(QStringLiteral("/v50/script_onlineupdate_log.php"), "ok");
        useUpdateServer(dir.path(), loc, server.base());
        appdb::closeMain();
        ScriptedAnswerer answers;
        ShellRecorder shell;
        Program q;
        q.start();
        QVERIFY(q.frm_Main.isVisible());
        // The tab shows the versions the start-up read above the online update and the proxy.
        auto *tab = q.frm_Main.findChild<QWidget *>(QStringLiteral("TabSheet7"));
        QVERIFY(tab && tab->isAncestorOf(q.frm_Main.lbl_Programmversion) &&
                tab->isAncestorOf(q.frm_Main.lbl_Datenbankversion) && tab->isAncestorOf(q.onlineUpdate));
        QWidget *info = q.frm_Main.lbl_Programmversion->parentWidget();
        QLayout *column = info->parentWidget()->layout();
        QVERIFY(column->indexOf(info) < column->indexOf(q.onlineUpdate));
        QVERIFY(q.frm_Main.lbl_Programmversion->text() != QStringLiteral("-"));
        q.onlineUpdate->btn_Onlineupdatestarten->click();
        QVERIFY2(shell.starts.size() == 1, qPrintable(QStringLiteral("%1 starts, %2 requests, messages: %3")
                                                          .arg(shell.starts.size())
                                                          .arg(server.requests.size())
                                                          .arg(answers.texts().join(QLatin1Char('|')))));
        QCOMPARE(shell.starts[0].program, paths::inProgramFolder(QStringLiteral("updater")));
        QVERIFY(q.ended);
        QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("update.v50"))));
        QCOMPARE(server.requests.size(), 2);
        QVERIFY(server.requests[0].target.startsWith(QStringLiteral("/v50/script_onlineupdate_log.php?")));
        QCOMPARE(server.requests[1].target, QStringLiteral("/v50/script_updateerlaubt.php?passwort=Tq8vKe2W"));
        QVERIFY2(answers.messages.isEmpty(), qPrintable(answers.texts().join(QLatin1Char('|'))));
    }

    void onlineUpdateCancelledWhileServerSilent_data()
    {
        QTest::addColumn<bool>("closeBox");
        QTest::newRow("Abbrechen") << false;
        QTest::newRow("close box of the frame") << true;
    }

    // "Online-Update starten" against a server that takes the request and never answers: "Abbrechen" in the job
    // window, or its close box, ends the wait at once, without an error box; quendal stays and the unsent run stays
    // for the next time.
    void onlineUpdateCancelledWhileServerSilent()
    {
        QFETCH(bool, closeBox);
        QTemporaryDir dir;
        TESTDB_FRESH(QStringLiteral("sqlite"), dir, loc);
        database(dir.path(), loc);
        finishedRun();
        TestHttpServer server;
        TestHttpServer::Reply silent;
        silent.delayMs = 600000;
        server.route(QStringLiteral("/v50/script_onlineupdate_log.php"), silent);
        server.route(QStringLiteral("/v50/script_updateerlaubt.php"), silent);
        useUpdateServer(dir.path(), loc, server.base());
        appdb::closeMain();
        ScriptedAnswerer answers;
        ShellRecorder shell;
        Program q;
        q.start();
        QVERIFY(q.frm_Main.isVisible());
        Tfrm_Updatebildschirm &w = q.frm_Updatebildschirm;
        // Pressed once the request is on its way and the window waits for the answer.
        const waitfor::When press(
            QStringLiteral("the request with the job window open"),
            [&] { return !server.requests.isEmpty() && w.isVisible(); },
            [&] {
                if (closeBox)
                    w.close();
                else
                    w.XiButton14->click();
            });
        q.onlineUpdate->btn_Onlineupdatestarten->click();
        QVERIFY2(press.done(), qPrintable(press.why()));
        QVERIFY(!w.isVisible());
        QCOMPARE(w.lastEnd, job::End::Cancelled);
        QVERIFY2(answers.messages.isEmpty(), qPrintable(answers.texts().join(QLatin1Char('|'))));
        QVERIFY(shell.starts.isEmpty());
        QVERIFY(!q.ended);
        QCOMPARE(server.requests.size(), 1);
        QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("update.v50"))));
        Query rest(conn::Main);
        rest.open(QStringLiteral("SELECT COUNT(*) FROM v5_benutzerhistory"));
        QCOMPARE(rest.field(0).toInt(), 1);
    }

    void loginDeniesAddressPage_data()
    {
        testdb::addBackendColumn();
        testdb::addBackendRows();
    }
    void loginDeniesAddressPage()
    {
        QFETCH(QString, backend);
        QTemporaryDir dir;
        TESTDB_FRESH(backend, dir, loc);
        database(dir.path(), loc);
        SettingsStore(conn::Main).upsert(QStringLiteral("BV:Aktiv"), QStringLiteral("1"));
        const QString gruppe =
            userfixture::gruppe(QStringLiteral("schreibstube"), QStringLiteral("n"), QStringLiteral("j"),
                                QStringLiteral("j"), QStringLiteral("j"), QStringLiteral("n"));
        userfixture::benutzer(QStringLiteral("meier"), QStringLiteral("geheim"), gruppe, QStringLiteral("j"));
        appdb::closeMain();
        ScriptedAnswerer answers;
        Program q;
        Tfrm_Main &m = q.frm_Main;
        // A wrong password first, then the right one, typed into the real dialog.
        int attempts = 0;
        whenShown(&q.frm_Login, [&] {
            auto attempt = [&](const QString &password) {
                ++attempts;
                q.frm_Login.txt_Benutzername->setText(QStringLiteral("Meier"));
                q.frm_Login.txt_Passwort->setText(password);
                q.frm_Login.btn_OK->click();
            };
            attempt(QStringLiteral("falsch"));
            attempt(QStringLiteral("geheim"));
        });
        q.start();
        QCOMPARE(attempts, 2);
        QCOMPARE(answers.texts(), QStringList{QStringLiteral("Die von Ihnen eingegebenen Daten sind falsch.")});
        QCOMPARE(q.frm_Splash.outcome(), splash::Outcome::Running);
        QVERIFY(q.frm_Splash.Loginkorrekt);
        QVERIFY(m.isVisible());
        QCOMPARE(m.LokalBenutzername, QStringLiteral("Meier"));

        // The group denies the directory: no address page, no page button, no menu entries.
        QVERIFY(!m.pagePanel(Tfrm_Main::Page::Adressen)->isVisible());
        QVERIFY(!q.adressen->tree_Adressen->isVisible());
        QVERIFY(!q.adressen->btn_AdressenFinden->isVisible());
        QVERIFY(!m.img_Adressverzeichnis->isVisible());
        QVERIFY(m.img_icdopsrecherche->isVisible());
        QVERIFY(m.img_Einstellungen->isVisible());
        QCOMPARE(menuTitles(m), (QStringList{QStringLiteral("Datei"), QStringLiteral("ICD/OPS"),
                                             QStringLiteral("Servicebereich"), QStringLiteral("?")}));
        QVERIFY(!menuAction(m, QStringLiteral("Kostentrger3011")));
        QCOMPARE(count(QStringLiteral("SELECT * FROM v5_aktuellebenutzer WHERE rechnername = ? AND benutzername = ?"),
                       {m.LokalRechnername, QStringLiteral("Meier")}),
                 1);

        // The user tab knows user management is on, and the hand-over's first refresh fills its lists.
        BenutzerverwaltungPage *users = q.benutzerverwaltung;
        QCOMPARE(users->lbl_StatusBenutzerverwaltung->text(), QStringLiteral("Status: Benutzerverwaltung aktiviert"));
        QCOMPARE(users->btn_benutzerverwaltungaktivieren->text(), QStringLiteral("Benutzerverwaltung deaktivieren"));
        QTRY_COMPARE_WITH_TIMEOUT(users->tree_Benutzer->rootNodeCount(), 1, waitfor::DeadlineMs);
        QCOMPARE(users->tree_Benutzergruppen->rootNodeCount(), 1);
        QCOMPARE(users->tree_AngemeldeteBenutzer->rootNodeCount(), 1);
        QVERIFY(!m.ErsteMal);
        QVERIFY(!m.Timer2.isActive()); // the user tab is not the active tab

        // The menu entry opens the tab; its timer then refreshes the running instances.
        QAction *tab = menuAction(m, QStringLiteral("Benutzerverwaltung1"));
        QVERIFY(tab);
        tab->trigger();
        QCOMPARE(m.currentPage(), Tfrm_Main::Page::Service);
        QVERIFY(users->isVisible());
        QVERIFY(users->tabAktiv());
        QVERIFY(m.Timer2.isActive());
        db::exec(conn::Main,
                 QStringLiteral("INSERT INTO v5_aktuellebenutzer (benutzername, rechnername, startdatum, startzeit) "
                                "VALUES (?, ?, ?, ?)"),
                 {QStringLiteral("schulz"), QStringLiteral("station-2"), QStringLiteral("01.02.2012"),
                  QStringLiteral("08:00:00")});
        QTRY_COMPARE_WITH_TIMEOUT(users->tree_AngemeldeteBenutzer->rootNodeCount(), 2, waitfor::DeadlineMs);
        m.img_icdopsrecherche->click();
        QVERIFY(!m.Timer2.isActive());
        QCOMPARE(answers.messages.size(), 1);
    }

    void schemaUpkeepFailure_data()
    {
        testdb::addBackendColumn();
        testdb::addBackendRows();
    }
    void schemaUpkeepFailure()
    {
        QFETCH(QString, backend);
        QTemporaryDir dir;
        TESTDB_FRESH(backend, dir, loc);
        database(dir.path(), loc);
        // An old AMIG table that another workstation holds open: its new column cannot be added.
        Dialect(conn::Main)
            .createTable({QStringLiteral("v5_amig"),
                          {{QStringLiteral("kurzbezeichnung"), QStringLiteral("varchar"), QStringLiteral("255")}}});
        const QString holder = QStringLiteral("other workstation");
        db::cloneOpen(conn::Main, holder);
        appdb::closeMain();
        {
            QSqlDatabase other = QSqlDatabase::database(holder);
            QVERIFY(other.transaction());
            QSqlQuery hold(other);
            QVERIFY(hold.exec(QStringLiteral("SELECT * FROM v5_amig")));
            while (hold.next()) {}
        }
        ReleasingAnswerer answers;
        answers.release = [holder] { QSqlDatabase::database(holder).commit(); };
        {
            Program q;
            StartupReport report(q.frm_Splash);
            q.start();
            QCOMPARE(q.frm_Splash.outcome(), splash::Outcome::Failed);
            QCOMPARE(report.exitCode(), 1);
            QCOMPARE(report.message(), answers.messages.value(0).text);
            QVERIFY(q.ended);
            QVERIFY(!q.frm_Main.isVisible());
            QVERIFY(q.frm_Main.menuBar()->actions().isEmpty());
            // The upkeep's own message, as it stands.
            QCOMPARE(answers.messages.size(), 1);
            QCOMPARE(answers.messages[0].kind, dlg::Kind::Error);
            const QString text = answers.messages[0].text;
            QVERIFY2(text.startsWith(QStringLiteral("Die Spalte „physkurzbezeichnung105“ konnte der Tabelle „v5_amig“ "
                                                    "nicht hinzugefügt werden.")),
                     qPrintable(text));
        }
        db::close(holder);
        // The run was recorded; the next start adds the column and goes on.
        QVERIFY(!Dialect(conn::Main).columnExists(QStringLiteral("v5_amig"), QStringLiteral("physkurzbezeichnung105")));
        QCOMPARE(count(QStringLiteral("SELECT * FROM v5_benutzerhistory")), 1);
        appdb::closeMain();
        Program again;
        StartupReport report(again.frm_Splash);
        again.start();
        QCOMPARE(again.frm_Splash.outcome(), splash::Outcome::Running);
        QCOMPARE(report.exitCode(), 0);
        QCOMPARE(report.message(), QString());
        QVERIFY(Dialect(conn::Main).columnExists(QStringLiteral("v5_amig"), QStringLiteral("physkurzbezeichnung105")));
        QCOMPARE(answers.messages.size(), 1);
    }

    // Every password field of the program shows "*" for each character (the style alone would draw "●").
    void passwordFieldsShowStars()
    {
        Program q;
        QStringList names;
        for (QWidget *w : QApplication::allWidgets()) {
            auto *e = qobject_cast<QLineEdit *>(w);
            if (!e || e->echoMode() != QLineEdit::Password)
                continue;
            names << e->objectName();
            e->setText(QStringLiteral("Geheim"));
            QCOMPARE(e->displayText(), QStringLiteral("******"));
        }
        names.sort();
        names.removeDuplicates();
        QCOMPARE(names,
                 (QStringList{QStringLiteral("txt_BenutzerbearbeitenPasswort"),
                              QStringLiteral("txt_KTRAnmeldepasswort"), QStringLiteral("txt_NeuerBenutzerPasswort"),
                              QStringLiteral("txt_OUPasswort"), QStringLiteral("txt_Passwort")}));
    }

    // A new database that no update package has filled yet (a fresh folder, or a new database on the server):
    // quendal says that the directory is not installed and how to install it, and ends in order.
    void directoryNotInstalled_data()
    {
        testdb::addBackendColumn();
        testdb::addBackendRows();
    }
    void directoryNotInstalled()
    {
        QFETCH(QString, backend);
        QTemporaryDir dir;
        TESTDB_FRESH(backend, dir, server);
        // The embedded database: a folder with the program only, no quendal.ini, no database yet.
        DatabaseLocation loc = DatabaseLocation::fromSetting(QString(), dir.path());
        if (backend == QLatin1String("sqlite"))
            paths::setProgramFolder(dir.path());
        else
            installProgramFolder(dir.path(), loc = server);
        // The splash stays on top of every window: the message must not open beneath it.
        struct Answers : ScriptedAnswerer {
            QWidget *splash = nullptr;
            bool splashShown = false;
            dlg::Answer message(dlg::Kind kind, const QString &heading, const QString &text,
                                dlg::Buttons buttons) override
            {
                splashShown = splashShown || (splash && splash->isVisible());
                return ScriptedAnswerer::message(kind, heading, text, buttons);
            }
        } answers;
        for (int start = 1; start <= 2; ++start) {
            Program q;
            StartupReport report(q.frm_Splash);
            answers.splash = &q.frm_Splash;
            q.frm_Splash.show();
            q.frm_Splash.Timer2.stop();
            q.start();
            answers.splash = nullptr;
            QVERIFY(!answers.splashShown);
            QCOMPARE(q.frm_Splash.outcome(), splash::Outcome::Failed);
            QVERIFY(q.ended);
            QVERIFY(!q.frm_Main.isVisible());
            QCOMPARE(answers.texts().size(), 1);
            const QString text = answers.texts()[0];
            QVERIFY2(text.startsWith(QStringLiteral("Das Adressverzeichnis ist in der Datenbank ") + loc.describe() +
                                     QStringLiteral(" noch nicht installiert.")),
                     qPrintable(text));
            QVERIFY2(text.contains(QStringLiteral("Updater (Programm „updater“ im Programmordner)")) &&
                         text.contains(QStringLiteral("Update-Paket")),
                     qPrintable(text));
            QCOMPARE(answers.messages[0].kind, dlg::Kind::Error);
            QCOMPARE(report.exitCode(), 1);
            QCOMPARE(report.message(), answers.texts().value(0));
            // Ended in order: the run is recorded, no running instance is left.
            QCOMPARE(count(QStringLiteral("SELECT * FROM v5_benutzerhistory")), start);
            QCOMPARE(count(QStringLiteral("SELECT * FROM v5_aktuellebenutzer")), 0);
            answers.messages.clear();
            appdb::closeMain();
        }
    }

    // A database named in quendal.ini that is not there, or an address that does not parse: the start-up ends
    // with the connection message naming it, creates nothing, and reports a failed start (exit code, message
    // for standard error).
    void databaseNotThere_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("named");
        QTest::newRow("missing file") << "\\Daten\\v50.db"
                                      << "<dir>/Daten/v50.db";
        QTest::newRow("drive path") << "D:\\Daten\\v50.db"
                                    << "D:\\Daten\\v50.db";
        QTest::newRow("malformed address") << "postgresql://q:geheim@db.local:54x2/quendal"
                                           << "postgresql://q:***@db.local:54x2/quendal";
        // A quendal.ini of binary bytes is no settings file without a database.
        QTest::newRow("damaged settings file") << "<binary>"
                                               << "<dir>/quendal.ini";
    }
    void databaseNotThere()
    {
        QFETCH(QString, value);
        QFETCH(QString, named);
        QTemporaryDir dir;
        named.replace(QStringLiteral("<dir>"), dir.path());
        if (value == QLatin1String("<binary>")) {
            QFile ini(dir.filePath(QStringLiteral("quendal.ini")));
            QVERIFY(ini.open(QIODevice::WriteOnly));
            QByteArray bytes;
            for (int i = 0; i < 10240; ++i)
                bytes += char((i * 37 + i / 7) & 0xFF);
            ini.write(bytes);
        } else {
            QVERIFY(ansi::writeTextFile(dir.filePath(QStringLiteral("quendal.ini")),
                                        {QStringLiteral("[Pfade]"), QStringLiteral("Datenbank=") + value}));
        }
        paths::setProgramFolder(dir.path());
        const QString cwd = QDir::currentPath();
        QDir::setCurrent(dir.path());
        ScriptedAnswerer answers;
        {
            Program q;
            StartupReport report(q.frm_Splash);
            q.start();
            QCOMPARE(q.frm_Splash.outcome(), splash::Outcome::DatabaseError);
            QVERIFY(q.ended);
            QCOMPARE(answers.texts().size(), 1);
            QVERIFY2(answers.texts().value(0).startsWith(QStringLiteral(
                         "Ein Datenbankfehler ist aufgetreten.\n\rDbError\n\rEs konnte keine Verbindung zur "
                         "Datenbank hergestellt werden: ")),
                     qPrintable(answers.texts().value(0)));
            QVERIFY2(answers.texts().value(0).contains(QStringLiteral("„") + named + QStringLiteral("“")),
                     qPrintable(answers.texts().value(0)));
            QVERIFY(!answers.texts().value(0).contains(QStringLiteral("geheim")));
            QCOMPARE(report.exitCode(), 2);
            QCOMPARE(report.message(), answers.texts().value(0));
        }
        QDir::setCurrent(cwd);
        // Nothing was created: no database below the program folder or the working folder.
        QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
                 QStringList{QStringLiteral("quendal.ini")});
    }
};

QTEST_MAIN(TestQuendal)
#include "tst_quendal.moc"
