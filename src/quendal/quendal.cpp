#include "quendal/quendal.h"

#include "app/schemaupkeep.h"
#include "audit/auditdb.h"
#include "audit/auditpage.h"
#include "audit/hl7import.h"
#include "audit/hl7panel.h"
#include "audit/hl7planung.h"
#include "audit/p21export.h"
#include "audit/p21import.h"
#include "audit/p21tab.h"
#include "catalogue/katalogpage.h"
#include "directory/adressenpage.h"
#include "exports/amigexport.h"
#include "exports/arztregisterimport.h"
#include "exports/arzttextexport.h"
#include "exports/druckmenues.h"
#include "exports/exporttab.h"
#include "exports/importsection.h"
#include "exports/isd301export.h"
#include "exports/pcsexport.h"
#include "jobs/baumstruktur.h"
#include "jobs/neustrukturierung.h"
#include "jobs/onlineupdatetab.h"
#include "mastercheck/ktrpage.h"
#include "platform/database.h"
#include "platform/paths.h"
#include "platform/updateserver.h"
#include "platform/virtualtree.h"
#include "platform/waitcursor.h"

#include "platform/termination.h"
#include <QBoxLayout>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>

#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QPointer>
#include <QRadioButton>
#include <QSysInfo>
#include <QTabWidget>
#include <QTimer>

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

    // Tab "Update/Import": the online update and the proxy between the versions and the automatic check the main
    // window holds.
    onlineUpdate = new OnlineUpdateTab(conn::Main, ouState);
    onlineUpdate->attachAutomatic(m.chk_AutomatischesUpdate, m.box_Pruefintervall);
    onlineUpdate->startJob = [&m] { m.StarteJob(QStringLiteral("Serverauthentifizierung")); };
    if (auto *automatic = m.chk_AutomatischesUpdate ? m.chk_AutomatischesUpdate->parentWidget() : nullptr)
        if (auto *column =
                automatic->parentWidget() ? qobject_cast<QBoxLayout *>(automatic->parentWidget()->layout()) : nullptr)
            column->insertWidget(column->indexOf(automatic), onlineUpdate);
    // Export tab and the hidden import section; the export jobs read the tab's panels when they start.
    exportTab = new ExportTab(m);
    m.setServiceTab(Tfrm_Main::ServiceTab::Export, exportTab);
    ImportSection *import = new ImportSection(m);
    ExportTab *exp = exportTab;
    // The AMIG export on a worker with a connection of its own: a wait for another workstation's export is a
    // wait of the worker, and the end of the program can stop it.
    frm_Updatebildschirm.registerJob(QStringLiteral("AmigExport"),
                                     job::withOptions([exp] { return exp->amigEinstellungen(); },
                                                      [](job::Context &ctx, const amig::Einstellungen &einstellungen) {
                                                          db::ThreadConnection c(conn::Main);
                                                          return amig::AmigExport(c.name(), einstellungen).run(ctx);
                                                      }),
                                     Tfrm_Updatebildschirm::Thread::Worker);
    frm_Updatebildschirm.registerJob(QStringLiteral("Export:Arztstammdaten"),
                                     job::withOptions([exp] { return exp->arztOrdner(); },
                                                      [](job::Context &ctx, const QString &ordner) {
                                                          return arzttext::exportieren(conn::Main, ordner, ctx);
                                                      }));

    // Case-audit page: hidden like its button; its connection comes from the settings when first used.
    auditDb = std::make_unique<audit::AuditDatabase>([] {
        const QString folder = paths::programFolder();
        return audit::location(audit::AuditSettings::read(conn::Main), DatabaseLocation::fromIni(folder), folder);
    });
    audit = new AuditPage(m, *auditDb);
    m.setPageWidget(Tfrm_Main::Page::ECat, audit);
    audit->starteJob = [&m](const QString &name) { m.StarteJob(name); };
    audit->benutzerverwaltungAktiv = [&m] { return m.BenutzerverwaltungAktiv; };
    QObject::connect(&m, &Tfrm_Main::closed, audit, &AuditPage::offeneZumSchluss);

    // Printing from the address list and the institution tree; the catalogue list gets its menu once its page is
    // in the frame (here, or at the latest when the main window is first shown).
    druckMenues = new DruckMenues(m, adressen);
    druckMenues->attachKatalog();
    // Every print runs in the job window, on a worker with a connection of its own.
    frm_Updatebildschirm.registerJob(QStringLiteral("Drucken"), druckmenues::druckJob(),
                                     Tfrm_Updatebildschirm::Thread::Worker);
    DruckMenues *pm = druckMenues;
    QObject::connect(&m, &Tfrm_Main::shownFirstTime, pm, [pm] { pm->attachKatalog(); });
    // Its tab "Import/Export": the P21 jobs run on a worker with a connection of their own to the audit database.
    p21 = new P21Tab(*auditDb);
    audit->JvPageControl3->addTab(p21, QStringLiteral("Import/Export"));
    p21->starteJob = [&m](const QString &name) { m.StarteJob(name); };
    p21->tabWechsel = [&m] { return m.TabChangeeCat; };
    P21Tab *tab = p21;
    const auto p21Auftrag = [tab] { return tab->auftrag(); };
    frm_Updatebildschirm.registerJob(
        QStringLiteral("P21Import"),
        job::withOptions(p21Auftrag,
                         [](job::Context &ctx, const P21Tab::Auftrag &a) {
                             return audit::P21Import(a.verbindung, a.importOrdner, true).run(ctx);
                         }),
        Tfrm_Updatebildschirm::Thread::Worker);
    frm_Updatebildschirm.registerJob(
        QStringLiteral("AuditExport"),
        job::withOptions(p21Auftrag,
                         [](job::Context &ctx, const P21Tab::Auftrag &a) {
                             return audit::P21Export(a.verbindung, a.exportOrdner, a.auditWerte, true).run(ctx);
                         }),
        Tfrm_Updatebildschirm::Thread::Worker);

    // The automatic HL7 import on the same tab, hidden with its caption; the main window's timer t_HL7Update ticks
    // it once switched on. The import runs on a worker with a connection of its own; the wait polls on the job
    // window's one-second timer.
    auto *hl7Takt = new QTimer(&m);
    hl7Takt->setObjectName(QStringLiteral("t_HL7Update"));
    hl7 = new Hl7Panel(*auditDb, *hl7Takt);
    if (auto *tabLayout = qobject_cast<QBoxLayout *>(p21->layout())) {
        tabLayout->addWidget(hl7->Label223);
        tabLayout->addWidget(hl7);
    }
    hl7->starteJob = [&m](const QString &name) { m.StarteJob(name); };
    hl7->tabWechsel = [&m] { return m.TabChangeeCat; };
    hl7->benutzer = [&m] {
        // Without user management no one is logged in: the workstation stands for itself.
        return m.LokalBenutzername.isEmpty() ? QSysInfo::machineHostName() : m.LokalBenutzername;
    };
    Hl7Panel *hl7Panel = hl7;
    frm_Updatebildschirm.registerJob(QStringLiteral("HL7Import"),
                                     job::withOptions([hl7Panel] { return hl7Panel->auftrag(); },
                                                      [](job::Context &ctx, const Hl7Panel::Auftrag &a) {
                                                          audit::Hl7Import hl7Import(a.verbindung, a.pfad, true);
                                                          hl7Import.sperrBenutzer = a.benutzer;
                                                          return hl7Import.run(ctx);
                                                      }),
                                     Tfrm_Updatebildschirm::Thread::Worker);
    audit::AuditDatabase *auditDatabase = auditDb.get();
    frm_Updatebildschirm.registerJob(QStringLiteral("WartenAufHL7Import"), [this, auditDatabase](job::Context &ctx) {
        auditDatabase->ensureOpen();
        return audit::Hl7Warten(auditDatabase->connection(), frm_Updatebildschirm.t_HL7Abbruch).run(ctx);
    });
    // Back to the case-audit page; its list shows what the auditor last searched, as before the tick.
    frm_Updatebildschirm.registerJob(QStringLiteral("Fallauswahlaktualisieren"),
                                     [](job::Context &) { return job::End::Return; });

    // Start-up.
    m.hooks.schemaUpkeep = [] {
        const SchemaUpkeep::Result r = SchemaUpkeep(conn::Main).stufeNachVerbindung(nullptr);
        if (!r.ok)
            throw splash::Abort(r.message);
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
    // Master-check page (hidden; nothing shows it), its job and its statistics at start-up.
    ktr = KtrPage::install(m, frm_Updatebildschirm);
    KtrPage *ktrPage = ktr;
    frm_Updatebildschirm.ktrStatistikBody = [ktrPage](job::Context &) { ktrPage->KTR_Statistik(); };
    m.hooks.ktrStatistik = [this] { frm_Updatebildschirm.KTR_Statistik(); };
    m.hooks.login = [this] { return frm_Login.ausfuehren(); };

    // The physician-register import and the ISD301 and PCS exports, each on a worker thread with a connection of
    // its own, so the job window repaints and cancels while they read and write. Their options are the import
    // section's and the export tab's controls as they stand when the job starts, with the own site and the computer
    // of the main window.
    using Thread = Tfrm_Updatebildschirm::Thread;
    frm_Updatebildschirm.registerJob(
        QStringLiteral("Arztstammdaten"),
        job::withOptions([import] { return ArztregisterImportOptions{import->txt_Import->text()}; },
                         [](job::Context &ctx, const ArztregisterImportOptions &o) {
                             db::ThreadConnection c(conn::Main);
                             return ArztregisterImport(c.name()).run(ctx, o);
                         }),
        Thread::Worker);
    frm_Updatebildschirm.registerJob(QStringLiteral("Export:ISD301-Format"),
                                     job::withOptions(
                                         [this, exp] {
                                             Isd301ExportOptions o;
                                             o.folder = exp->txt_ExportISD301->text();
                                             o.krankenhaeuser = exp->chk_ExportISD301_KH->isChecked();
                                             o.p300 = exp->chk_ExportISD301_300->isChecked();
                                             o.p301 = exp->chk_ExportISD301_301->isChecked();
                                             o.p302 = exp->chk_ExportISD301_302->isChecked();
                                             o.site = OwnSite::from(frm_Main);
                                             return o;
                                         },
                                         [](job::Context &ctx, const Isd301ExportOptions &o) {
                                             db::ThreadConnection c(conn::Main);
                                             return Isd301Export(c.name()).run(ctx, o);
                                         }),
                                     Thread::Worker);
    frm_Updatebildschirm.registerJob(QStringLiteral("Export:PCS PatiDok-Format"),
                                     job::withOptions(
                                         [this, exp] {
                                             PcsExportOptions o;
                                             o.folder = exp->txt_ExportDatenbankpfadPCS->text();
                                             o.teilprojekt = exp->rbtn_ExportPCS302->isChecked() ? QStringLiteral("5")
                                                                                                 : QStringLiteral("4");
                                             o.site = OwnSite::from(frm_Main);
                                             o.rechnerguid = frm_Main.LokalGUID;
                                             o.rechnername = frm_Main.LokalRechnername;
                                             return o;
                                         },
                                         [](job::Context &ctx, const PcsExportOptions &o) {
                                             db::ThreadConnection c(conn::Main);
                                             return PcsExport(c.name()).run(ctx, o);
                                         }),
                                     Thread::Worker);
}

void Quendal::registerJobs()
{
    Tfrm_Main &m = frm_Main;
    Tfrm_Updatebildschirm &w = frm_Updatebildschirm;

    // The restructuring runs beside the usable main window, on a worker with a connection of its own; its option is
    // the own site of the main window.
    w.registerJob(QStringLiteral("Neustrukturierung"),
                  job::withOptions(
                      [&m] {
                          return neustrukturierung::Site{m.LokalBundesland, m.LokalKVBezirk,
                                                         m.LokalLeistungserbringerArt, m.LokalIK};
                      },
                      [](job::Context &ctx, const neustrukturierung::Site &site) {
                          neustrukturierung::Job restructuring{conn::Main, site, true};
                          return restructuring(ctx);
                      }),
                  Tfrm_Updatebildschirm::Thread::Worker);

    const auto client = [this, &m, &w] {
        onlineupdate::Client c;
        c.cancelled = [&w] { return w.cancelPressed(); };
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
    // A job in the job window is cancelled as "Abbrechen" would cancel it (nothing half-written) and hands over
    // to nothing; the program ends once its window has closed, not while the job still writes. Questions over
    // the job window give up so the job can see it is to stop.
    if (frm_Updatebildschirm.endProgram()) {
        for (int open = 0; open < 16; ++open) {
            auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget());
            if (!dialog || dialog == &frm_Updatebildschirm)
                break;
            dialog->done(QDialog::Rejected);
        }
        QTimer::singleShot(100, &frm_Main, [this] { endInOrder(); });
        return;
    }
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

StartupReport::StartupReport(const Tfrm_Splash &splash)
    : m_splash(splash), m_next(dlg::active()), m_previous(dlg::setBackend(this))
{
}

StartupReport::~StartupReport()
{
    dlg::setBackend(m_previous);
}

int StartupReport::exitCode() const
{
    switch (m_splash.outcome()) {
    case splash::Outcome::DatabaseError:
        return 2;
    case splash::Outcome::SiteMissing:
        return 3;
    case splash::Outcome::Failed:
        return 1;
    default:
        return 0;
    }
}

dlg::Answer StartupReport::message(dlg::Kind kind, const QString &heading, const QString &text, dlg::Buttons buttons)
{
    // The start-up notes how it ends before it tells the user: the first error or warning after that is its
    // message (a later one, about recording the run at the close, is not).
    if (m_message.isEmpty() && (kind == dlg::Kind::Error || kind == dlg::Kind::Warning) && exitCode() != 0)
        m_message = heading.isEmpty() ? text : heading + QLatin1Char('\n') + text;
    return m_next->message(kind, heading, text, buttons);
}

QString StartupReport::openFileName(const QString &caption, const QString &dir, const QString &filter)
{
    return m_next->openFileName(caption, dir, filter);
}

QString StartupReport::saveFileName(const QString &caption, const QString &dir, const QString &filter)
{
    return m_next->saveFileName(caption, dir, filter);
}

QString StartupReport::directory(const QString &caption, const QString &dir)
{
    return m_next->directory(caption, dir);
}
