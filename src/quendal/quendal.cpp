#include "quendal/quendal.h"

#include "app/schemaupkeep.h"
#include "audit/auditdb.h"
#include "audit/auditpage.h"
#include "audit/p21export.h"
#include "audit/p21import.h"
#include "audit/p21tab.h"
#include "catalogue/katalogpage.h"
#include "directory/adressenpage.h"
#include "exports/amigexport.h"
#include "exports/arzttextexport.h"
#include "exports/exporttab.h"
#include "exports/importsection.h"
#include "jobs/baumstruktur.h"
#include "jobs/neustrukturierung.h"
#include "jobs/onlineupdatetab.h"
#include "platform/paths.h"
#include "platform/updateserver.h"
#include "platform/virtualtree.h"
#include "platform/waitcursor.h"

#include "platform/termination.h"
#include <QBoxLayout>
#include <QCheckBox>
#include <QComboBox>

#include <QApplication>
#include <QDialog>
#include <QPointer>
#include <QRadioButton>
#include <QTabWidget>

Quendal::Quendal()
{
    Tfrm_Main &m = frm_Main;
    frm_Splash.setIdentification(&frm_Identifikation);
    m.setJobStarter(&frm_Updatebildschirm);
    // A job that handed over to the updater ends quendal, as the splash's closing does.
    frm_Updatebildschirm.onHandedOver = [this] { frm_Splash.close(); };
    m.setAboutDialog(&frm_About);

    // Address page and its menu entries. An entry stops the user tab's timer, selects its category (which runs
    // the category's own load when it was not selected), shows the page, then loads the entry's list.
    adressen = new AdressenPage(m, m.umod_DeEncrypt);
    m.setPageWidget(Tfrm_Main::Page::Adressen, adressen);
    adressen->BaumstrukturAnzeigen = [&m] { m.StarteJob(QStringLiteral("Baumstrukturanzeigen")); };
    QObject::connect(adressen->pc_Adressen, &QTabWidget::currentChanged, &m, [&m] { m.PageImagesAdressen(); });
    m.PageImagesAdressen();
    const struct {
        const char *handler;
        Kategorie kategorie;
        void (AdressenPage::*entry)();
    } entries[] = {
        {"Kostentrger3001Click", Kategorie::K300, &AdressenPage::Kostentrger3001Click},
        {"Kostentrger3011Click", Kategorie::K301, &AdressenPage::Kostentrger3011Click},
        {"Kostentrger3021Click", Kategorie::K302, &AdressenPage::Kostentrger3021Click},
        {"KostentrgerPflege1Click", Kategorie::K105, &AdressenPage::KostentrgerPflege1Click},
        {"KostentrgerKBV1Click", Kategorie::KBV, &AdressenPage::KostentrgerKBV1Click},
        {"KrankenhuserReha1Click", Kategorie::KH, &AdressenPage::KrankenhuserReha1Click},
        {"Niedergelassenerzte1Click", Kategorie::Arzt, &AdressenPage::Niedergelassenerzte1Click},
    };
    for (const auto &e : entries) {
        AdressenPage *page = adressen;
        m.menuHandlers.insert(QLatin1String(e.handler), [&m, page, k = e.kategorie, entry = e.entry] {
            // Refused while a search or load runs, before the radio or the page changes.
            if (page->beschaeftigt())
                return;
            m.Timer2.stop();
            page->kategorieRadio(k)->setChecked(true);
            m.img_AdressverzeichnisClick();
            (page->*entry)();
        });
    }

    // Catalogue page and its menu entries: an entry shows the page, then selects its view, whose handler runs only
    // when the view was not selected. The tree view asks the job window for the tree of the selected year.
    katalog = new KatalogPage(m);
    m.setPageWidget(Tfrm_Main::Page::ICDOps, katalog);
    katalog->BaumAktualisieren = [&m](const QString &job) { m.StarteJob(job); };
    QObject::connect(katalog->pc_ICDOPS, &QTabWidget::currentChanged, &m, [&m] { m.PageImagesICDOPS(); });
    m.PageImagesICDOPS();
    // A test may put a page of its own in place of this one: the wiring then leaves the catalogue alone.
    QPointer<KatalogPage> kat = katalog;
    m.menuHandlers.insert(QStringLiteral("ICDAlphabetisch1Click"), [&m, kat] {
        m.img_icdopsrechercheClick();
        if (kat)
            kat->ICDAlphabetisch1Click();
    });
    m.menuHandlers.insert(QStringLiteral("OPSAlphabetisch1Click"), [&m, kat] {
        m.img_icdopsrechercheClick();
        if (kat)
            kat->OPSAlphabetisch1Click();
    });

    // User-management tab: it refreshes on the main window's timer, which the hand-over and the page buttons
    // switch, and follows the service page's tab changes.
    benutzerverwaltung = new BenutzerverwaltungPage(m, m.umod_DeEncrypt, frm_Benutzerverwaltung);
    benutzerverwaltung->useTimer(&m.Timer2);
    m.setServiceTab(Tfrm_Main::ServiceTab::Benutzerverwaltung, benutzerverwaltung);
    BenutzerverwaltungPage *users = benutzerverwaltung;
    m.hooks.instanceListRefresh = [users] { users->Timer2Timer(); };
    QObject::connect(m.JvPageControl1, &QTabWidget::currentChanged, users, [users](int index) {
        users->JvPageControl1Change(index == int(Tfrm_Main::ServiceTab::Benutzerverwaltung));
    });
    m.hooks.userManagementState = [users](bool on) { users->zeigeStatus(on); };

    registerJobs();

    // Tab "Update/Import": the online update and the proxy above the automatic check the main window holds.
    onlineUpdate = new OnlineUpdateTab(conn::Main, ouState);
    onlineUpdate->attachAutomatic(m.chk_AutomatischesUpdate, m.box_Pruefintervall);
    onlineUpdate->startJob = [&m] { m.StarteJob(QStringLiteral("Serverauthentifizierung")); };
    if (auto *automatic = m.chk_AutomatischesUpdate ? m.chk_AutomatischesUpdate->parentWidget() : nullptr)
        if (auto *column =
                automatic->parentWidget() ? qobject_cast<QBoxLayout *>(automatic->parentWidget()->layout()) : nullptr)
            column->insertWidget(0, onlineUpdate);
    // Export tab and the hidden import section; the export jobs read the tab's panels when they start.
    exportTab = new ExportTab(m);
    m.setServiceTab(Tfrm_Main::ServiceTab::Export, exportTab);
    new ImportSection(m);
    ExportTab *exp = exportTab;
    frm_Updatebildschirm.registerJob(QStringLiteral("AmigExport"), [exp](job::Context &ctx) {
        return amig::AmigExport(conn::Main, exp->amigEinstellungen()).run(ctx);
    });
    frm_Updatebildschirm.registerJob(QStringLiteral("Export:Arztstammdaten"), [exp](job::Context &ctx) {
        return arzttext::exportieren(conn::Main, exp->arztOrdner(), ctx);
    });

    // Case-audit page: hidden like its button; its connection comes from the settings when first used.
    auditDb = std::make_unique<audit::AuditDatabase>([] {
        const QString folder = paths::programFolder();
        return audit::location(audit::AuditSettings::read(conn::Main), DatabaseLocation::fromIni(folder), folder);
    });
    audit = new AuditPage(m, *auditDb);
    m.setPageWidget(Tfrm_Main::Page::ECat, audit);
    audit->starteJob = [&m](const QString &name) { m.StarteJob(name); };
    audit->benutzerverwaltungAktiv = [&m] { return m.BenutzerverwaltungAktiv; };
    // Its tab "Import/Export": the P21 jobs run on a worker with a connection of their own to the audit database.
    p21 = new P21Tab(*auditDb);
    audit->JvPageControl3->addTab(p21, QStringLiteral("Import/Export"));
    p21->starteJob = [&m](const QString &name) { m.StarteJob(name); };
    p21->tabWechsel = [&m] { return m.TabChangeeCat; };
    P21Tab *tab = p21;
    frm_Updatebildschirm.registerJob(
        QStringLiteral("P21Import"),
        [tab](job::Context &ctx) {
            const P21Tab::Auftrag a = tab->auftrag();
            return audit::P21Import(a.verbindung, a.importOrdner, true).run(ctx);
        },
        Tfrm_Updatebildschirm::Thread::Worker);
    frm_Updatebildschirm.registerJob(
        QStringLiteral("AuditExport"),
        [tab](job::Context &ctx) {
            const P21Tab::Auftrag a = tab->auftrag();
            return audit::P21Export(a.verbindung, a.exportOrdner, a.auditWerte, true).run(ctx);
        },
        Tfrm_Updatebildschirm::Thread::Worker);

    // Start-up.
    m.hooks.schemaUpkeep = [] {
        const SchemaUpkeep::Result r = SchemaUpkeep(conn::Main).stufeNachVerbindung(nullptr);
        if (!r.ok)
            throw startup::Abort(r.message);
    };
    // The first list of the year by title (selecting the year radio has loaded it already; it is read again so
    // the list is the start-up's whatever the radio did).
    m.hooks.catalogueList = [kat](int) {
        if (kat)
            kat->StartListe();
    };
    AdressenPage *page = adressen;
    m.hooks.addressList = [page] { page->AdressenStartliste(); };
    // A link row whose group cannot be set now keeps its old one until the next start; the program goes on.
    m.hooks.linkGroups = [] { SchemaUpkeep(conn::Main).legruppenSetzen(); };
    m.hooks.searchHistories = [page, kat] {
        page->SuchhistoryLaden(false);
        if (kat)
            kat->SuchhistoryLaden(false);
    };
    m.hooks.ktrStatistik = [this] { frm_Updatebildschirm.KTR_Statistik(); };
    m.hooks.login = [this] { return frm_Login.ausfuehren(); };
}

void Quendal::registerJobs()
{
    Tfrm_Main &m = frm_Main;
    Tfrm_Updatebildschirm &w = frm_Updatebildschirm;

    // The restructuring runs beside the usable main window, on a worker with a connection of its own.
    w.registerJob(
        QStringLiteral("Neustrukturierung"),
        [site = std::function<neustrukturierung::Site()>([&m] {
             return neustrukturierung::Site{m.LokalBundesland, m.LokalKVBezirk, m.LokalLeistungserbringerArt,
                                            m.LokalIK};
         })](job::Context &ctx) {
            neustrukturierung::Job job{conn::Main, site(), true};
            return job(ctx);
        },
        Tfrm_Updatebildschirm::Thread::Worker);

    const auto client = [this, &m] {
        onlineupdate::Client c;
        c.server = updateserver::base(paths::programFolder());
        c.connection = conn::Main;
        c.state = &ouState;
        c.fields = &m;
        c.storedProxy = [] { return onlineupdate::httpProxy(onlineupdate::readProxy(conn::Main)); };
        return c;
    };
    w.registerJob(QStringLiteral("AutomatischePruefung"),
                  [client](job::Context &ctx) { return client().automatischePruefung(ctx); });
    w.registerJob(QStringLiteral("Serverauthentifizierung"), [client](job::Context &ctx) {
        WaitCursor wait;
        return client().serverauthentifizierung(ctx);
    });

    AdressenPage *page = adressen;
    w.registerJob(QStringLiteral("Baumstrukturanzeigen"), [this, page](job::Context &ctx) {
        baumstruktur::InstitutionJob job;
        job.connection = conn::Main;
        job.teilprojekt = [page] {
            return page->kategorie() == Kategorie::K302 ? QStringLiteral("5") : QStringLiteral("4");
        };
        job.tree = page->tree_Baumstruktur->treeModel();
        job.Baumstruktur_Teilprojekt = &Baumstruktur_Teilprojekt;
        return job(ctx);
    });

    // The catalogue page's year radios and trees, found by their names once the page is there.
    const auto year = [&m] {
        for (int y : {2012, 2011})
            if (auto *r = m.control<QRadioButton>(QStringLiteral("rbtn_ICDOPS%1").arg(y)); r && r->isChecked())
                return y;
        return 0;
    };
    const auto tree = [&m](const char *kind) {
        return [&m, kind](int y) -> VirtualTreeModel * {
            auto *t = m.control<VirtualTree>(QStringLiteral("tree_%1%2Baumstruktur").arg(QLatin1String(kind)).arg(y));
            return t ? t->treeModel() : nullptr;
        };
    };
    w.registerJob(QStringLiteral("OPSBaumaktualisieren"), baumstruktur::OpsJob{conn::Main, year, tree("OPS")});
    w.registerJob(QStringLiteral("ICDBaumaktualisieren"), baumstruktur::IcdJob{conn::Main, year, tree("ICD")});
}

Quendal::~Quendal() = default;

void Quendal::endInOrder()
{
    frm_Main.OhneRueckfragebeenden = true;
    frm_Main.requestClose();
    // The splash records the run and ends the program; closing it also ends a start-up that has not shown the main
    // window yet, and a close whose question is still open.
    frm_Splash.close();
    // What waits for an answer (the site dialog, a question) gives up, so the code below it can return.
    for (int open = 0; open < 16; ++open) {
        auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget());
        if (!dialog)
            break;
        dialog->done(QDialog::Rejected);
    }
}

void Quendal::endInOrderOnTerminationSignals()
{
    if (m_terminationSignals)
        return;
    m_terminationSignals = std::make_unique<TerminationSignals>();
    QObject::connect(m_terminationSignals.get(), &TerminationSignals::received, &frm_Main, [this] { endInOrder(); });
}
