#include "quendal/quendal.h"

#include "app/firstlists.h"
#include "app/schemaupkeep.h"
#include "directory/adressenpage.h"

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
            m.Timer2.stop();
            page->kategorieRadio(k)->setChecked(true);
            m.img_AdressverzeichnisClick();
            (page->*entry)();
        });
    }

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

    // Start-up.
    m.hooks.schemaUpkeep = [] {
        const SchemaUpkeep::Result r = SchemaUpkeep(conn::Main).stufeNachVerbindung(nullptr);
        if (!r.ok)
            throw startup::Abort(r.message);
    };
    m.hooks.catalogueList = [&m](int year) { firstlists::catalogueList(m, year); };
    AdressenPage *page = adressen;
    m.hooks.addressList = [page] { page->AdressenStartliste(); };
    // A link row whose group cannot be set now keeps its old one until the next start; the program goes on.
    m.hooks.linkGroups = [] { SchemaUpkeep(conn::Main).legruppenSetzen(); };
    m.hooks.searchHistories = [&m, page] {
        page->SuchhistoryLaden(false);
        firstlists::catalogueSearchHistory(m);
    };
    m.hooks.ktrStatistik = [this] { frm_Updatebildschirm.KTR_Statistik(); };
    m.hooks.login = [this] { return frm_Login.ausfuehren(); };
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
    case startup::Outcome::DatabaseError:
        return 2;
    case startup::Outcome::SiteMissing:
        return 3;
    case startup::Outcome::Failed:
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
