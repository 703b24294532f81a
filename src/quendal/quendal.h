#pragma once
// The windows of one run of quendal, each created once, and the wiring that puts the subsystems into the main
// window: the pages and their menu entries, the service page's tabs, the start-up's hooks (login, schema upkeep,
// first lists) and the bodies of the job window's jobs. The program entry creates one Quendal and starts its splash
// window; tests do the same with a program folder of their own.
//
// Every job that needs something of the windows (a folder typed on the export tab, the own site, the computer's
// identifier) takes it in its options step, which the job window runs on its own thread when the job starts; the
// body, also one on a worker thread, gets those options as a plain value and reads no widget and no field of
// frm_Main.
#include "app/about.h"
#include "app/benutzerverwaltung.h"
#include "app/identifikation.h"
#include "app/login.h"
#include "app/mainwindow.h"
#include "app/splash.h"
#include "jobs/onlineupdate.h"
#include "jobs/updatebildschirm.h"
#include "platform/dialogs.h"

#include <memory>

class AdressenPage;
class OnlineUpdateTab;
class ExportTab;
class TerminationSignals;
class KatalogPage;
class KtrPage;
class AuditPage;
class P21Tab;
class Hl7Panel;
namespace audit {
class AuditDatabase;
}
class DruckMenues;

struct Quendal {
    Quendal();
    ~Quendal();
    Quendal(const Quendal &) = delete;
    // The jobs of the online update, the restructuring and the trees (the others are registered with their pages).
    void registerJobs();
    Quendal &operator=(const Quendal &) = delete;

    // Ends the program as the main window's close does, without the close question: the run is recorded and its
    // running-instance row goes, also while the start-up is still running.
    void endInOrder();
    // From now on SIGTERM, SIGHUP and SIGINT (a session logging out, a terminal closing) end the program in order.
    void endInOrderOnTerminationSignals();

    // The case audit's own database, opened by the first of its handlers that needs it; outlives the pages.
    std::unique_ptr<audit::AuditDatabase> auditDb;
    Tfrm_Main frm_Main;
    Tfrm_Splash frm_Splash{frm_Main};
    Tfrm_EinrichtungsInformationen frm_EinrichtungsInformationen{frm_Main};
    Tfrm_Identifikation frm_Identifikation{frm_Main, frm_EinrichtungsInformationen};
    Tfrm_Updatebildschirm frm_Updatebildschirm;
    Tfrm_About frm_About{frm_Splash.lbl_Programmversion, &frm_Main};
    Tfrm_Benutzerverwaltung frm_Benutzerverwaltung{frm_Main, frm_Main.umod_DeEncrypt, &frm_Main};
    // Shown while the main window is still hidden: centred on the screen, not on the main window.
    Tfrm_Login frm_Login{frm_Main, frm_Main.umod_DeEncrypt};

    // Pages in the main window's frame (owned by it).
    AdressenPage *adressen = nullptr;
    KatalogPage *katalog = nullptr;
    BenutzerverwaltungPage *benutzerverwaltung = nullptr;
    OnlineUpdateTab *onlineUpdate = nullptr;

    // State the job window's bodies keep for the whole run: the online-update client's flags and proxy, the
    // sub-project of the last institution tree.
    onlineupdate::State ouState;
    QString Baumstruktur_Teilprojekt;
    ExportTab *exportTab = nullptr;
    KtrPage *ktr = nullptr;

    AuditPage *audit = nullptr;
    P21Tab *p21 = nullptr;
    Hl7Panel *hl7 = nullptr;

    DruckMenues *druckMenues = nullptr;

private:
    std::unique_ptr<TerminationSignals> m_terminationSignals;
};

// The end of a start-up that failed, for an administrator's script and a terminal as well as for the user: the
// message that ended it (also written to standard error by the program entry) and an exit code that is not 0.
// Passes every message on to the dialogs that were active when it was made, and puts them back when it goes.
class StartupReport : public dlg::Backend {
public:
    explicit StartupReport(const Tfrm_Splash &splash);
    ~StartupReport() override;
    StartupReport(const StartupReport &) = delete;
    StartupReport &operator=(const StartupReport &) = delete;

    // 0 for a run that started (or ended by the user's or the updater's choice); 2 the database could not be
    // opened, 3 the own site is missing from the database, 1 any other failure of the start-up.
    int exitCode() const;
    // The message that ended the start-up; empty when it did not fail.
    QString message() const { return exitCode() ? m_message : QString(); }

    dlg::Answer message(dlg::Kind kind, const QString &heading, const QString &text, dlg::Buttons buttons) override;
    QString openFileName(const QString &caption, const QString &dir, const QString &filter) override;
    QString saveFileName(const QString &caption, const QString &dir, const QString &filter) override;
    QString directory(const QString &caption, const QString &dir) override;

private:
    const Tfrm_Splash &m_splash;
    dlg::Backend *m_next;
    dlg::Backend *m_previous;
    QString m_message;
};
