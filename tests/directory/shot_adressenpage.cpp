// Shows the address page after a search, with the details of a cost bearer, and saves a picture of it.
// shot_adressenpage <png> [database file [arzt|baum]]: without a database file (or with "") the fixture directory is
// used; "arzt" shows the first physician's details, "baum" the institution tree of §301 with a node's details.
#include "app/deencrypt.h"
#include "app/maindata.h"
#include "directory/adressenpage.h"
#include "fakejobcontext.h"
#include "fixture.h"
#include "jobs/baumstruktur.h"
#include "platform/paths.h"
#include "platform/virtualtree.h"
#include "waitfor.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>

// Two of the modes, "arzt" and "baum", take their own branch and return from it; with no mode or
// an unknown one, control falls through to the search for "AOK" in §301. The exit code is 2 when
// the picture path is missing, and 1 when the page does not settle or the picture cannot be
// written.
int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    if (argc < 2)
        return 2;
    QTemporaryDir dir;
    DatabaseLocation loc;
    loc.kind = DatabaseLocation::SQLite;
    // argv[2] is read after the argument count has been checked, since || stops at its first true
    // operand. An empty argument counts as no database, so a mode can be given together with the
    // fixture, as in: shot.png "" baum.
    const bool fixtureOnly = argc <= 2 || !*argv[2];
    loc.file = fixtureOnly ? dir.filePath(QStringLiteral("v50.db")) : QString::fromLocal8Bit(argv[2]);
    appdb::openMain(loc, QStringLiteral("6.00.01"));
    if (fixtureOnly)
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
    const QString mode = argc > 3 ? QString::fromLocal8Bit(argv[3]) : QString();
    if (mode == QLatin1String("arzt")) {
        page.chk_AdressenAerzte->setChecked(true);
        if (page.tree_Adressen->rootNodeCount() > 0)
            page.tree_Adressen->setFocusedNode(page.tree_Adressen->rootChild(0));
        page.pc_Adressen->setCurrentIndex(4);
        // The && order matters: a page that has not settled is not grabbed, and the run ends with
        // 1 instead of leaving a half-laid-out picture.
        const bool ok = waitfor::settled(&page) && page.grab().save(QString::fromLocal8Bit(argv[1]));
        appdb::closeMain();
        return ok ? 0 : 1;
    }
    if (mode == QLatin1String("baum")) {
        QString teilprojekt;
        // Must be set before chk_Baumstruktur is checked below, because that switch calls it. The
        // job runs to its end inside the call, so its local context suffices, while teilprojekt
        // lives outside the lambda since the job keeps a pointer to it.
        page.BaumstrukturAnzeigen = [&] {
            FakeJobContext ctx;
            baumstruktur::InstitutionJob job;
            job.connection = conn::Main;
            job.teilprojekt = [] { return QStringLiteral("4"); };
            job.tree = page.tree_Baumstruktur->treeModel();
            job.Baumstruktur_Teilprojekt = &teilprojekt;
            job(ctx);
        };
        page.chk_AdressenKostentraeger301->setChecked(true);
        page.chk_Baumstruktur->setChecked(true);
        if (page.tree_Baumstruktur->rootNodeCount() > 0) {
            VNode *root = page.tree_Baumstruktur->rootChild(0);
            page.tree_Baumstruktur->expandAll();
            // A root without children is focused itself, so front() is not called on an empty
            // container.
            page.tree_Baumstruktur->setFocusedNode(root->children.empty() ? root : root->children.front().get());
        }
        page.pc_Adressen->setCurrentIndex(0);
        const bool ok = waitfor::settled(&page) && page.grab().save(QString::fromLocal8Bit(argv[1]));
        appdb::closeMain();
        return ok ? 0 : 1;
    }
    page.chk_AdressenKostentraeger301->setChecked(true);
    page.txt_Suchenach->setText(QStringLiteral("AOK"));
    QTest::mouseClick(page.btn_AdressenFinden, Qt::LeftButton);
    // The search lists several rows with "AOK" in them, so the cost bearer is picked by its short
    // name in column 1, and the first match wins. Without a match the picture shows the list with
    // no row focused.
    for (int r = 0; r < page.tree_Adressen->rootNodeCount(); ++r) {
        VNode *n = page.tree_Adressen->rootChild(r);
        if (page.tree_Adressen->cellText(n, 1).startsWith(QLatin1String("AOK Rheinland"))) {
            page.tree_Adressen->setFocusedNode(n);
            break;
        }
    }
    page.pc_Adressen->setCurrentIndex(0);
    const bool ok = waitfor::settled(&page) && page.grab().save(QString::fromLocal8Bit(argv[1]));
    appdb::closeMain();
    return ok ? 0 : 1;
}
