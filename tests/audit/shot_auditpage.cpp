// Shows the case-audit page with generated cases and saves pictures of it.
// shot_auditpage <png of the case selection> [<png of the case-data review>]
#include "app/maindata.h"
#include "audit/auditdb.h"
#include "audit/auditpage.h"
#include "auditfixture.h"
#include "platform/virtualtree.h"

#include <QApplication>
#include <QLineEdit>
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
    loc.file = dir.filePath(QStringLiteral("audit.db"));
    audit::AuditDatabase database([loc] { return loc; });
    database.ensureOpen();
    auditfixture::generate(conn::Audit, 120, 2012);

    MainFields main;
    AuditPage page(main, database);
    page.setWindowTitle(QStringLiteral("Trusvik-Quendal – Audit"));
    page.resize(1280, 820);
    page.show();
    page.XiButton18Click();
    // A case whose audit team disagrees with the hospital, so the review shows both results.
    for (int r = 0; r < page.grid_FallauswahlFallauswahl->rootNodeCount(); ++r) {
        VNode *n = page.grid_FallauswahlFallauswahl->rootChild(r);
        const QString key = page.grid_FallauswahlFallauswahl->cellText(n, 1);
        const auto f = audit::falldaten(conn::Audit, key);
        if (r > 3 && f && f->FPruefung == QLatin1String("fe") &&
            page.grid_FallauswahlFallauswahl->cellText(n, 0) == QStringLiteral("ungeprüft")) {
            page.grid_FallauswahlFallauswahl->setFocusedNode(n);
            break;
        }
    }
    page.XiButton19Click();
    page.XiButton20Click();
    page.JvPageControl3->setCurrentIndex(0);
    QTest::qWait(300);
    bool ok = page.grab().save(QString::fromLocal8Bit(argv[1]));
    if (argc > 2) {
        page.JvPageControl3->setCurrentIndex(1);
        QTest::qWait(300);
        ok = page.grab().save(QString::fromLocal8Bit(argv[2])) && ok;
    }
    return ok ? 0 : 1;
}
