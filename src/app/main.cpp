// quendal: creates every window once, wires what the start-up calls into the subsystems, and runs the message
// loop. The splash window runs the start-up a second after the loop starts; the program ends when it closes.
#include "app/about.h"
#include "app/firstlists.h"
#include "app/identifikation.h"
#include "app/mainwindow.h"
#include "app/splash.h"
#include "app/visualstyle.h"
#include "jobs/updatebildschirm.h"
#include "platform/dialogs.h"

#include <QApplication>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    if (!visualstyle::set(ClearDayStyle::styleName()))
        dlg::warning(QStringLiteral("Der visuelle Stil \"%1\" konnte nicht gesetzt werden.").arg(ClearDayStyle::styleName()));
    QApplication::setApplicationName(QStringLiteral("Trusvik-Quendal"));
    QApplication::setApplicationDisplayName(QStringLiteral("Trusvik-Quendal"));
    // The splash window and the main window are shown and hidden in turn; the program ends with the splash.
    QApplication::setQuitOnLastWindowClosed(false);

    Tfrm_Main frm_Main;
    Tfrm_Splash frm_Splash(frm_Main);
    Tfrm_EinrichtungsInformationen frm_EinrichtungsInformationen(frm_Main);
    Tfrm_Identifikation frm_Identifikation(frm_Main, frm_EinrichtungsInformationen);
    Tfrm_Updatebildschirm frm_Updatebildschirm(frm_Main);
    Tfrm_About frm_About(frm_Splash.lbl_Programmversion, &frm_Main);
    dlg::setParentWindow(&frm_Main);

    frm_Splash.setIdentification(&frm_Identifikation);
    frm_Main.setJobStarter(&frm_Updatebildschirm);
    frm_Main.setAboutDialog(&frm_About);

    // Hooks of the start-up. The subsystems' pages, login and schema upkeep are installed here as they are
    // built; a hook left empty does nothing.
    firstlists::install(frm_Main);
    frm_Main.hooks.ktrStatistik = [&frm_Updatebildschirm] { frm_Updatebildschirm.KTR_Statistik(); };

    QObject::connect(&frm_Splash, &Tfrm_Splash::programEnded, &app, [] { QCoreApplication::exit(0); },
                     Qt::QueuedConnection);
    frm_Splash.show();
    return app.exec();
}
