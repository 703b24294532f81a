#include "app/maindata.h"
#include "platform/database.h"
#include "platform/dialogs.h"
#include "platform/paths.h"

#include <QApplication>
#include <QLabel>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationDisplayName(QStringLiteral("Trusvik-Quendal"));
    const DatabaseLocation location = DatabaseLocation::fromIni(paths::programFolder());
    try {
        appdb::openMain(location, QStringLiteral(QUENDAL_VERSION_TEXT));
    } catch (const DbError &e) {
        dlg::error(QStringLiteral("Die Datenbank konnte nicht geöffnet werden:\n%1\n\n%2").arg(location.describe(), e.text()));
        return 1;
    }
    QLabel window(QStringLiteral("Trusvik-Quendal\n%1").arg(location.describe()));
    window.setMinimumSize(480, 200);
    window.setAlignment(Qt::AlignCenter);
    window.show();
    return app.exec();
}
