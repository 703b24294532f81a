#include "platform/termination.h"
#include "platform/widgetdialogs.h"
#include "updater/applytool.h"
#include "updater/forms.h"

#include <QApplication>

#include <cstring>

namespace {
// Run by the dynamic loader before the libraries' own initialisation (Qt's, the database clients' and theirs): a
// service manager's or a terminal's signal from here on waits for the program to take it over, instead of ending
// "--apply" without a word. Nothing of the program runs earlier, while the loader maps the libraries: a signal then
// ends it as the system does, unless its parent started it with the signals blocked.
void holdEarly(int, char **, char **)
{
    holdTerminationSignals();
}
} // namespace

__attribute__((section(".preinit_array"), used)) static void (*const g_holdEarly)(int, char **, char **) = holdEarly;

int main(int argc, char **argv)
{
    // "--apply <package>" applies a package file without windows (the first start with the demo data); it needs
    // no display.
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--apply") == 0) {
            // Before anything else: a signal that waited, or comes now, ends the run in order at its first step.
            const NotedSignals noted;
            QCoreApplication app(argc, argv);
            return upd::applyFromCommandLine(i + 1 < argc ? QString::fromLocal8Bit(argv[i + 1]) : QString());
        }
    // The window takes the signals over once it is made; until then they act as they always did.
    releaseHeldSignals();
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
