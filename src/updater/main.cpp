#include "updater/applytool.h"
#include "updater/forms.h"

#include <QApplication>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Trusvik-Quendal Updater"));
    QApplication::setApplicationDisplayName(QStringLiteral("Trusvik-Quendal Updater"));
    const QStringList arguments = QCoreApplication::arguments();
    // "--apply <package>" applies a package file without windows (first start with the demo data).
    const int apply = int(arguments.indexOf(QStringLiteral("--apply")));
    if (apply > 0)
        return upd::applyFromCommandLine(arguments.value(apply + 1));
    upd::Tfrm_Main window(arguments);
    if (window.Beendet)
        return 1;
    window.show();
    return app.exec();
}
