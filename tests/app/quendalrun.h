#pragma once
// One run of quendal for tests: the windows as the program creates and wires them, a program folder whose
// quendal.ini names the test database, and a few helpers to seed and read that database.
#include "app/coreschema.h"
#include "app/installation.h"
#include "app/maindata.h"
#include "platform/ansi.h"
#include "platform/database.h"
#include "platform/dialect.h"
#include "platform/paths.h"
#include "platform/query.h"
#include "platform/settingsstore.h"
#include "quendal/quendal.h"
#include "testdb.h"

#include <QDir>
#include <QTimer>

namespace quendalrun {

using testdb::iniValue;

// A program folder with quendal.ini naming the database; the test's program folder from now on.
inline void installProgramFolder(const QString &folder, const DatabaseLocation &loc,
                                 const QString &updateServer = QString())
{
    QDir().mkpath(folder);
    QStringList ini{QStringLiteral("[Pfade]"), QStringLiteral("Datenbank=") + iniValue(loc)};
    if (!updateServer.isEmpty())
        ini << QStringLiteral("Updateserver=") + updateServer;
    ansi::writeTextFile(folder + QStringLiteral("/quendal.ini"), ini);
    paths::setProgramFolder(folder);
}

// Creates the tables of a new database and the directory tables, with one hospital in Hannover (KV district 09).
inline void seedDatabase(const DatabaseLocation &loc)
{
    appdb::openMain(loc, QStringLiteral("6.00.01"));
    coreschema::ensureDirectoryTables(conn::Main);
    db::exec(conn::Main,
             QStringLiteral("INSERT INTO v5_krankenhaus (ik, kurzname, email, internet) VALUES (?, ?, ?, ?)"),
             {QStringLiteral("260910011"), QStringLiteral("Klinikum am Maschsee "), QStringLiteral("info@maschsee.de"),
              QStringLiteral("www.maschsee.de")});
    db::exec(conn::Main,
             QStringLiteral("INSERT INTO v5_krankenhausanschrift (ik, anschriftsart, strasse, plz, ort) "
                            "VALUES (?, ?, ?, ?, ?)"),
             {QStringLiteral("260910011"), QStringLiteral("1"), QStringLiteral("Am Maschpark 12"),
              QStringLiteral("30169"), QStringLiteral("Hannover")});
    db::exec(conn::Main, QStringLiteral("INSERT INTO v5_plzkv (plz, kvnummer) VALUES (?, ?)"),
             {QStringLiteral("30169"), QStringLiteral("09")});
}

// The seeded database with the hospital's site identified and recorded, ready for a full start.
inline void identified(const DatabaseLocation &loc)
{
    seedDatabase(loc);
    db::exec(conn::Main,
             QStringLiteral("INSERT INTO v5_benutzerik (ik, bundesland, kvnummer, kvldst, neustrukturierung) "
                            "VALUES (?, ?, ?, ?, ?)"),
             {QStringLiteral("260910011"), QStringLiteral("03"), QStringLiteral("09"), QStringLiteral("17"),
              QStringLiteral("nein")});
    installation::write({QStringLiteral("260910011"), QStringLiteral("27")});
}

inline int count(const QString &sql, const QVariantList &values = {})
{
    return Dialect(conn::Main).countRows(sql, values);
}

inline QString setting(const QString &key)
{
    return SettingsStore(conn::Main).value(key);
}

// Runs fn as soon as the window is shown (the start-up processes events long before its dialogs open).
inline void whenShown(QWidget *w, std::function<void()> fn)
{
    auto *t = new QTimer(w);
    t->setInterval(20);
    QObject::connect(t, &QTimer::timeout, w, [t, w, fn] {
        if (!w->isVisible())
            return;
        t->stop();
        t->deleteLater();
        fn();
    });
    t->start();
}

// The start-up runs when the test says so (start), without the splash's fading.
struct Run {
    Quendal quendal;
    Tfrm_Main &main = quendal.frm_Main;
    Tfrm_Splash &splash = quendal.frm_Splash;
    Tfrm_EinrichtungsInformationen &details = quendal.frm_EinrichtungsInformationen;
    Tfrm_Identifikation &ident = quendal.frm_Identifikation;
    Tfrm_Updatebildschirm &jobs = quendal.frm_Updatebildschirm;
    Tfrm_About &about = quendal.frm_About;
    bool ended = false;

    Run()
    {
        Tfrm_Splash::fadeStepMs = 0;
        splash.Timer2.stop();
        QObject::connect(&splash, &Tfrm_Splash::programEnded, [this] { ended = true; });
    }
    ~Run() { splash.close(); }

    void start() { splash.Timer2Timer(); }
};

} // namespace quendalrun
