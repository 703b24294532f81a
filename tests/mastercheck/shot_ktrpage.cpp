// Shows the master-check page with the settings of a SAP system, its interface list and the statistics of a run,
// and saves a picture of it. shot_ktrpage <png>
#include "app/mainwindow.h"
#include "jobs/updatebildschirm.h"
#include "mastercheck/ktrpage.h"
#include "platform/virtualtree.h"
#include "waitfor.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    if (argc < 2)
        return 2;
    Tfrm_Main main;
    Tfrm_Updatebildschirm jobs;
    main.KTRKIS = QStringLiteral("SAP");
    main.KTRInstanz = QStringLiteral("KISPROD");
    main.KTRSchema = QStringLiteral("SAPR3");
    main.KTRAnmeldename = QStringLiteral("quendal");
    main.KTRPasswort = QStringLiteral("geheim");
    KtrPage *page = KtrPage::install(main, jobs);
    page->box_KTRKIS->setCurrentIndex(2);
    page->box_KTRKISChange();
    VirtualTree *t = page->tree_Kostentraegerstammpruefung_Verbindungsschnittstelle;
    t->setFocusedNode(t->rootChild(0));
    page->lbl_KTRLetztePruefung->setText(QStringLiteral("14.03.2012 09:41:27"));
    page->statistikAnzeigen(statistik::Counts{412, 187, 398, 181, 23, 9, 4, 2, 6, 3, 13, 4, 0, 0, 5, 1, 2, 0, 1, 0});
    main.resize(1280, 760);
    main.showPage(Tfrm_Main::Page::Kostentraegerstammpruefung);
    main.show();
    return waitfor::settled(page) && page->grab().save(QString::fromLocal8Bit(argv[1])) ? 0 : 1;
}
