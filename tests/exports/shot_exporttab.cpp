// Shows the service page's export tab with the AMIG panel and a chosen folder, and saves a picture of it.
// shot_exporttab <png>
#include "app/mainwindow.h"
#include "app/noderecords.h"
#include "exports/exporttab.h"
#include "platform/virtualtree.h"
#include "waitfor.h"

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QTabWidget>
#include <QTemporaryDir>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    if (argc < 2)
        return 2;
    QTemporaryDir dir;
    Tfrm_Main main;
    auto *tab = new ExportTab(main);
    main.setServiceTab(Tfrm_Main::ServiceTab::Export, tab);
    for (const char *k : {"Amig-Format", "Arztstammdaten", "ISD301-Format", "PCS PatiDok-Format"})
        Tfrm_Main::AddExportStructure(main.tree_Export, nullptr, {QLatin1String(k)});
    main.resize(1280, 820);
    main.showPage(Tfrm_Main::Page::Service);
    main.JvPageControl1->setCurrentIndex(1);
    main.show();
    tab->tree_Export->setFocusedNode(tab->tree_Export->rootChild(0));
    tab->txt_ExportAmig->setText(dir.path() + QLatin1Char('/'));
    return waitfor::settled(&main) && main.grab().save(QString::fromLocal8Bit(argv[1])) ? 0 : 1;
}
