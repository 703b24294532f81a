// Started by quendal when it closed itself because an update is being installed.
#include "app/visualstyle.h"

#include <QApplication>
#include <QMessageBox>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationDisplayName(QStringLiteral("Trusvik-Quendal"));
    visualstyle::set(ClearDayStyle::styleName());
    QMessageBox box(QMessageBox::Information, QStringLiteral("Trusvik-Quendal"),
                    QStringLiteral("Trusvik-Quendal wurde beendet, weil gerade ein Update installiert wird."),
                    QMessageBox::Ok);
    box.setInformativeText(
        QStringLiteral("Bitte starten Sie das Programm erneut, sobald das Update abgeschlossen ist."));
    box.setWindowFlag(Qt::WindowStaysOnTopHint);
    return box.exec() == QMessageBox::Ok ? 0 : 0;
}
