// Shows the address page after a search, with the details of a cost bearer, and saves a picture of it.
// shot_adressenpage <png> [database file]: without a database file the fixture directory is used.
#include "app/deencrypt.h"
#include "app/maindata.h"
#include "directory/adressenpage.h"
#include "fixture.h"
#include "platform/paths.h"
#include "platform/virtualtree.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    if (argc < 2)
        return 2;
    QTemporaryDir dir;
    DatabaseLocation loc;
    loc.kind = DatabaseLocation::SQLite;
    loc.file = argc > 2 ? QString::fromLocal8Bit(argv[2]) : dir.filePath(QStringLiteral("v50.db"));
    appdb::openMain(loc, QStringLiteral("6.00.01"));
    if (argc <= 2)
        fixture::fill(conn::Main);

    MainFields main;
    main.LokalIK = QStringLiteral("260000001");
    main.LokalBundesland = QStringLiteral("05");
    main.LokalKVBezirk = QStringLiteral("38");
    main.LokalLeistungserbringerArt = QStringLiteral("12");
    Tumod_DeEncrypt de(main);
    AdressenPage page(main, de);
    page.setWindowTitle(QStringLiteral("Trusvik-Quendal"));
    page.resize(1280, 820);
    page.show();
    page.StartLaden();
    page.chk_AdressenKostentraeger301->setChecked(true);
    page.txt_Suchenach->setText(QStringLiteral("AOK"));
    QTest::mouseClick(page.btn_AdressenFinden, Qt::LeftButton);
    for (int r = 0; r < page.tree_Adressen->rootNodeCount(); ++r) {
        VNode *n = page.tree_Adressen->rootChild(r);
        if (page.tree_Adressen->cellText(n, 1).startsWith(QLatin1String("AOK Rheinland"))) {
            page.tree_Adressen->setFocusedNode(n);
            break;
        }
    }
    page.pc_Adressen->setCurrentIndex(0);
    QTest::qWait(300);
    const bool ok = page.grab().save(QString::fromLocal8Bit(argv[1]));
    appdb::closeMain();
    return ok ? 0 : 1;
}
