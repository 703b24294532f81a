// quendal: creates every window once (Quendal wires them together) and runs the message loop. The splash window
// runs the start-up a second after the loop starts; the program ends when it closes.
#include "app/visualstyle.h"
#include "platform/widgetdialogs.h"
#include "quendal/quendal.h"

#include "audit/auditdb.h"

#include <QApplication>
#include <QTextStream>

#include <cstring>

int main(int argc, char **argv)
{
    // "--audit-server <address>" stores where the case audit's database is, without windows; it needs no display.
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--audit-server") == 0) {
            QCoreApplication app(argc, argv);
            return audit::serverAusKommandozeile(QCoreApplication::arguments().mid(i + 1));
        }
    QApplication app(argc, argv);
    dlg::useWidgetDialogs();
    if (!visualstyle::set(ClearDayStyle::styleName()))
        dlg::warning(
            QStringLiteral("Der visuelle Stil „%1“ konnte nicht gesetzt werden.").arg(ClearDayStyle::styleName()));
    QApplication::setApplicationName(QStringLiteral("Trusvik-Quendal"));
    QApplication::setApplicationDisplayName(QStringLiteral("Trusvik-Quendal"));
    // The splash window and the main window are shown and hidden in turn; the program ends with the splash.
    QApplication::setQuitOnLastWindowClosed(false);

    Quendal quendal;
    quendal.endInOrderOnTerminationSignals();
    dlg::setParentWindow(&quendal.frm_Main);
    // A start-up that failed ends with a code other than 0 and its message on standard error as well.
    StartupReport report(quendal.frm_Splash);
    QObject::connect(
        &quendal.frm_Splash, &Tfrm_Splash::programEnded, &app,
        [&report] {
            const int code = report.exitCode();
            if (code)
                QTextStream(stderr) << report.message() << Qt::endl;
            QCoreApplication::exit(code);
        },
        Qt::QueuedConnection);
    quendal.frm_Splash.show();
    return app.exec();
}
