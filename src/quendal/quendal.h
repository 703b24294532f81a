#pragma once
// The windows of one run of quendal, each created once, and the wiring that puts the subsystems into the main
// window: the address page and its menu entries, the user-management tab, the login, the schema upkeep and the
// first lists of the start-up. The program entry creates one Quendal and starts its splash window; tests do the
// same with a program folder of their own.
#include "app/about.h"
#include "app/benutzerverwaltung.h"
#include "app/identifikation.h"
#include "app/login.h"
#include "app/mainwindow.h"
#include "app/splash.h"
#include "jobs/updatebildschirm.h"

class AdressenPage;
class ExportTab;
class PrintMenus;

struct Quendal {
    Quendal();
    Quendal(const Quendal &) = delete;
    Quendal &operator=(const Quendal &) = delete;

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
    BenutzerverwaltungPage *benutzerverwaltung = nullptr;
    ExportTab *exportTab = nullptr;
    PrintMenus *printMenus = nullptr;
};
