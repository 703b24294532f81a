// Takes the picture of the updater's main window with a listed update for the documentation:
// xvfb-run build/bin/updater_screenshot docs/screenshots/updater.png
#include "updaterenv.h"
#include "waitfor.h"

#include <QApplication>
#include <QTabWidget>

// Exit codes: 2 without a target path, 1 when start-up, settling or saving fails, 0 once the
// picture is written.
int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    if (argc < 2)
        return 2;
    upd::Tfrm_Main::setEndHandler([] {});
    updtest::Env env;
    DatabaseLocation location;
    location.file = env.file(QStringLiteral("Datenbank/v50.db"));
    env.setUp(location);
    // setUp has created the tables with versions 6.00.00 and 6.00.01, so this must follow it.
    // Raised to 6.00.01 and 6.00.11, both stand one step below the offered 60002 and 60012.
    db::exec(updtest::S, QStringLiteral("UPDATE v5_version SET tbversion = '6.00.01', dbversion = '6.00.11'"));
    env.server.route(QStringLiteral("/v50/news2.htm"),
                     QByteArray("<html><body><h2>Neuigkeiten</h2><p>Das Datenbankupdate 6.00.12 enth\xC3\xA4lt die "
                                "Kostentr\xC3\xA4gerdateien "
                                "des neuen Quartals und die Kataloge ICD-10-GM und OPS 2012.</p></body></html>"));
    // Replaces the empty list that setUp registered, so it has to come before startAndCheck shows
    // the window.
    env.offer(
        updtest::listRecord(QStringLiteral("Datenbankupdate"), QStringLiteral("60012"), 3526656,
                            env.server.base() + QStringLiteral("/v50/db60012.zip"), QStringLiteral("db60012.zip")) +
        updtest::listRecord(QStringLiteral("Programmupdate 6.0.2"), QStringLiteral("60002"), 18874368,
                            env.server.base() + QStringLiteral("/v50/prog60002.zip"), QStringLiteral("prog60002.zip")));
    auto w = updtest::makeWindow();
    if (!updtest::startAndCheck(*w))
        return 1;
    w->JvPageControl1->setCurrentWidget(w->TabSheet1);
    w->tree_Updateliste->setFocusedNode(w->tree_Updateliste->rootChild(0));
    // The && keeps the order: a window that does not settle is not grabbed at all.
    return waitfor::settled(w.get()) && w->grab().save(QString::fromLocal8Bit(argv[1])) ? 0 : 1;
}
