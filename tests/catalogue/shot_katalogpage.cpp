// Shows the catalogue page in the main window on the demo catalogue (the generator's demo set, as the demo
// package brings it) after a search, with the details of one entry, and saves a picture of it.
// shot_katalogpage <png> [tab index]
#include "app/mainwindow.h"
#include "app/visualstyle.h"
#include "catalogue/katalogpage.h"
#include "datagen/datagen.h"
#include "platform/paths.h"
#include "platform/virtualtree.h"
#include "waitfor.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>

// Exit codes: 2 without a file name, 1 when the window did not settle or the picture could not be
// saved, 0 otherwise.
int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    visualstyle::set(ClearDayStyle::styleName());
    if (argc < 2)
        return 2;
    QTemporaryDir dir;
    DatabaseLocation loc;
    loc.kind = DatabaseLocation::SQLite;
    loc.file = dir.filePath(QStringLiteral("v50.db"));
    appdb::openMain(loc, QStringLiteral("6.00.01"));
    {
        // The block ends the sink's life before the window is built on its data.
        datagen::DatabaseSink sink(conn::Main);
        datagen::generate(datagen::Options::demo(), sink);
    }

    Tfrm_Main main;
    auto *page = new KatalogPage(main);
    main.setPageWidget(Tfrm_Main::Page::ICDOps, page);
    main.Menueeintraege();
    main.Panel8->setVisible(true);
    main.resize(1400, 900);
    main.show();
    main.img_icdopsrechercheClick();
    page->rbtn_ICDOPS2012->setVisible(true);
    page->rbtn_ICDOPS2012->setChecked(true);
    page->SuchhistoryLaden(false);
    // The first two terms run in the OPS view and the last in the ICD view, so the picture shows
    // ICD hits beside a history of both views.
    for (const char *term : {"Resektion", "am Kniegelenk", "chronisch"}) {
        if (QByteArray(term) == "chronisch")
            page->rBtn_ICDAlphabetisch->setChecked(true);
        else
            page->rBtn_OPSAlphabetisch->setChecked(true);
        page->txt_ICDOPSSuchenach->setText(QLatin1String(term));
        QTest::mouseClick(page->XiButton1, Qt::LeftButton);
    }
    VirtualTree *list = page->tree_ICDOPS;
    for (int r = 0; r < list->rootNodeCount(); ++r) {
        VNode *n = list->rootChild(r);
        // Takes the first key of five characters without a hyphen: "A00.0" fits, "A00.-" and "J20"
        // do not. Without such a row nothing is focused.
        if (list->cellText(n, 0).size() == 5 && !list->cellText(n, 0).contains(QLatin1Char('-'))) {
            list->setFocusedNode(n);
            break;
        }
    }
    // Tab 3 is the default; an argument that is not a number gives tab 0.
    page->pc_ICDOPS->setCurrentIndex(argc > 2 ? QString::fromLocal8Bit(argv[2]).toInt() : 3);
    main.PageImagesICDOPS();
    // The picture is taken only once the window has settled.
    const bool ok = waitfor::settled(&main) && main.grab().save(QString::fromLocal8Bit(argv[1]));
    appdb::closeMain();
    return ok ? 0 : 1;
}
