#include "platform/termination.h"
#include "platform/widgetdialogs.h"
#include "updater/applytool.h"
#include "updater/forms.h"

#include <QApplication>

#include <cstring>

int main(int argc, char **argv)
{
    // "--apply <package>" applies a package file without windows (the first start with the demo data); it needs
    // no display.
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--apply") == 0) {
            // Before anything else: a service manager's or a terminal's signal ends even the first moments in order.
            const NotedSignals noted;
            QCoreApplication app(argc, argv);
            return upd::applyFromCommandLine(i + 1 < argc ? QString::fromLocal8Bit(argv[i + 1]) : QString());
        }
    QApplication app(argc, argv);
    dlg::useWidgetDialogs();
    QApplication::setApplicationName(QStringLiteral("Trusvik-Quendal Updater"));
    upd::Tfrm_Main window(QCoreApplication::arguments());
    if (window.Beendet)
        return 1;
    window.endInOrderOnTerminationSignals();
    window.show();
    return app.exec();
}
