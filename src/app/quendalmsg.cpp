// Started by quendal when it closed itself: because an update is being installed, or, with "--datenbankfehler",
// because its database could no longer be reached.
#include "app/visualstyle.h"

#include <QApplication>
#include <QMessageBox>

// Picks one of two messages by the command line and waits in the box's own event loop until it is
// closed. The QApplication has to come first, because the argument list and the message box both
// depend on it.
int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationDisplayName(QStringLiteral("Trusvik-Quendal"));
    visualstyle::set(ClearDayStyle::styleName());
    // The switch must match exactly but may stand anywhere among the arguments. Without it the box
    // reports an update. Icon, text and advice all hang on this one flag, so they cannot disagree.
    const bool databaseLost = QCoreApplication::arguments().contains(QStringLiteral("--datenbankfehler"));
    QMessageBox box(databaseLost ? QMessageBox::Warning : QMessageBox::Information, QStringLiteral("Trusvik-Quendal"),
                    databaseLost ? QStringLiteral("Trusvik-Quendal wurde beendet, weil die Datenbank nicht mehr "
                                                  "erreichbar ist.")
                                 : QStringLiteral("Trusvik-Quendal wurde beendet, weil gerade ein Update installiert "
                                                  "wird."),
                    QMessageBox::Ok);
    box.setInformativeText(databaseLost ? QStringLiteral("Bitte prüfen Sie die Verbindung zum Netzwerk oder zum "
                                                         "Datenbankserver und starten Sie das Programm danach erneut.")
                                        : QStringLiteral("Bitte starten Sie das Programm erneut, sobald das Update "
                                                         "abgeschlossen ist."));
    // Set before exec, as changing the window flags hides a window that is already shown.
    box.setWindowFlag(Qt::WindowStaysOnTopHint);
    return box.exec() == QMessageBox::Ok ? 0 : 0;
}
