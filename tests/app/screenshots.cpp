// Takes the pictures of docs/screenshots: the splash during the start-up, the site identification of a first
// run and the main window of the next start, on a fresh SQLite database with one hospital in it.
// Usage: quendal_screenshots <output folder>
#include "app/about.h"
#include "app/identifikation.h"
#include "app/maindata.h"
#include "app/coreschema.h"
#include "app/mainwindow.h"
#include "app/splash.h"
#include "app/visualstyle.h"
#include "jobs/updatebildschirm.h"
#include "platform/database.h"
#include "platform/paths.h"

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

namespace {

void seed()
{
    appdb::openMain(DatabaseLocation::fromIni(paths::programFolder()), QStringLiteral(QUENDAL_VERSION_TEXT));
    coreschema::ensureDirectoryTables(conn::Main);
    db::exec(conn::Main, QStringLiteral("INSERT INTO v5_krankenhaus (ik, kurzname, email, internet) VALUES (?, ?, ?, ?)"),
             {QStringLiteral("260910011"), QStringLiteral("Klinikum am Maschsee"), QStringLiteral("info@klinikum-maschsee.de"),
              QStringLiteral("www.klinikum-maschsee.de")});
    db::exec(conn::Main, QStringLiteral("INSERT INTO v5_krankenhausanschrift (ik, anschriftsart, strasse, plz, ort) "
                                        "VALUES (?, ?, ?, ?, ?)"),
             {QStringLiteral("260910011"), QStringLiteral("1"), QStringLiteral("Am Maschpark 12"), QStringLiteral("30169"),
              QStringLiteral("Hannover")});
    db::exec(conn::Main, QStringLiteral("INSERT INTO v5_plzkv (plz, kvnummer) VALUES (?, ?)"),
             {QStringLiteral("30169"), QStringLiteral("09")});
    appdb::closeMain();
}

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
    paths::setProgramFolder(dir.path());
    seed();
    Tfrm_Splash::fadeStepMs = 0;

    { // First run: the site identification.
        Tfrm_Main main;
        Tfrm_Splash splash(main);
        Tfrm_EinrichtungsInformationen details(main);
        Tfrm_Identifikation ident(main, details);
        splash.setIdentification(&ident);
        splash.show();
        QTimer::singleShot(300, &ident, [&] {
            ident.txt_Institutionskennzeichen->setText(QStringLiteral("260910011"));
            QCoreApplication::processEvents();
            save(&ident, out, QStringLiteral("site-identification.png"));
            QTimer::singleShot(300, &details, [&] {
                save(&details, out, QStringLiteral("facility-details.png"));
                details.btn_AdressenFinden->click();
            });
            ident.btn_AdressenFinden->click();
        });
        splash.Timer2Timer();
        appdb::closeMain();
    }

    { // Next start: the whole sequence.
        Tfrm_Main main;
        Tfrm_Splash splash(main);
        Tfrm_Updatebildschirm jobs(main);
        Tfrm_About about(splash.lbl_Programmversion, &main);
        main.setJobStarter(&jobs);
        main.setAboutDialog(&about);
        main.hooks.linkGroups = [&] {
            QCoreApplication::processEvents();
            save(&splash, out, QStringLiteral("splash.png"));
        };
        splash.show();
        splash.Timer2Timer();
        main.resize(1180, 760);
        main.showNormal();
        QCoreApplication::processEvents();
        QTimer::singleShot(400, &app, [&] {
            save(&main, out, QStringLiteral("main-window.png"));
            main.Export1Click();
            QCoreApplication::processEvents();
            save(&main, out, QStringLiteral("main-window-service.png"));
            QTimer::singleShot(200, &about, [&] {
                save(&about, out, QStringLiteral("about.png"));
                about.accept();
            });
            about.exec();
            main.OhneRueckfragebeenden = true;
            main.requestClose();
            app.quit();
        });
        app.exec();
        appdb::closeMain();
    }
    return 0;
}
