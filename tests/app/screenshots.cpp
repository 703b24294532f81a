// Takes the pictures of docs/screenshots: the splash during the start-up, the site identification of a first
// run and the main window of the next start, on a fresh SQLite database with one hospital in it.
// Usage: quendal_screenshots <output folder>
#include "app/visualstyle.h"
#include "quendalrun.h"
#include "waitfor.h"

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>

using namespace quendalrun;

namespace {

// Renders the widget itself into a pixmap, so windows lying over it do not show in the picture.
// The image format follows from the suffix of name, which must therefore be one Qt can write, such
// as ".png".
void save(QWidget *w, const QString &folder, const QString &name)
{
    w->grab().save(QDir(folder).filePath(name));
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    visualstyle::set(ClearDayStyle::styleName());
    const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(".");
    QDir().mkpath(out);
    QTemporaryDir dir;
    // The program folder has to be set before the next line, because fromIni reads the database
    // location from there. The temporary folder is deleted when main returns.
    paths::setProgramFolder(dir.path());
    seedDatabase(DatabaseLocation::fromIni(paths::programFolder()));
    appdb::closeMain();

    { // First run: the site identification.
        Run r;
        Tfrm_Splash &splash = r.splash;
        Tfrm_EinrichtungsInformationen &details = r.details;
        Tfrm_Identifikation &ident = r.ident;
        splash.show();
        waitfor::Modals first;
        // The steps are registered before start(), as the dialogs come up while it runs; done()
        // right after it tells whether both were reached.
        first
            .then(&ident,
                  [&] {
                      ident.txt_Institutionskennzeichen->setText(QStringLiteral("260910011"));
                      waitfor::settled(&ident);
                      save(&ident, out, QStringLiteral("site-identification.png"));
                      ident.btn_AdressenFinden->click();
                  })
            .then(&details, [&] {
                waitfor::settled(&details);
                save(&details, out, QStringLiteral("facility-details.png"));
                // This click ends the second step; if either dialog never came, why() names the
                // reason and the program returns 1.
                details.btn_AdressenFinden->click();
            });
        r.start();
        appdb::closeMain();
        if (!first.done()) {
            qCritical("%s", qPrintable(first.why()));
            return 1;
        }
    }

    { // Next start: the whole sequence.
        // A second Run on the same database, built after the block above has destroyed the first
        // one with its windows.
        Run r;
        Tfrm_Main &main = r.main;
        Tfrm_Splash &splash = r.splash;
        Tfrm_About &about = r.about;
        // Called from within start(), while the splash is still up; pending events are handled
        // first so that its latest state is in the picture.
        main.hooks.linkGroups = [&] {
            QCoreApplication::processEvents();
            save(&splash, out, QStringLiteral("splash.png"));
        };
        splash.show();
        r.start();
        main.resize(1180, 760);
        main.showNormal();
        if (!waitfor::settled(&main))
            return 1;
        save(&main, out, QStringLiteral("main-window.png"));
        main.Export1Click();
        QCoreApplication::processEvents();
        save(&main, out, QStringLiteral("main-window-service.png"));
        main.UpdateImport1Click();
        QCoreApplication::processEvents();
        save(&main, out, QStringLiteral("main-window-online-update.png"));
        waitfor::Modals info;
        // exec() below blocks until the dialog closes, so the step that takes the picture and
        // accepts must be waiting beforehand.
        info.then(&about, [&] {
            waitfor::settled(&about);
            save(&about, out, QStringLiteral("about.png"));
            about.accept();
        });
        about.exec();
        main.OhneRueckfragebeenden = true;
        main.requestClose();
        appdb::closeMain();
    }
    return 0;
}
