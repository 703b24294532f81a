// The case-audit page as quendal wires it, on SQLite and PostgreSQL: hidden until its button's handler shows it, and
// its database opened where the settings say, with the login of the settings, on the first load.
#include "../app/quendalrun.h"
#include "audit/auditdb.h"
#include "audit/auditpage.h"
#include "auditfixture.h"
#include "scripted.h"
#include "testdb.h"

#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

using namespace audit;

class TestAuditWiring : public QObject {
    Q_OBJECT
private slots:
    void initTestCase_data()
    {
        testdb::addBackendColumn();
        testdb::addBackendRows();
    }
    void cleanup()
    {
        db::close(conn::Audit);
        appdb::closeMain();
    }

    void pageAndDatabase()
    {
        QFETCH_GLOBAL(QString, backend);
        QTemporaryDir dir;
        TESTDB_FRESH(backend, dir, mainLoc);
        quendaltest::installProgramFolder(dir.filePath(QStringLiteral("prog")), mainLoc);
        quendaltest::seedDatabase(mainLoc);
        DatabaseLocation auditLoc;
        if (backend == QLatin1String("postgres")) {
            QTemporaryDir other;
            bool skip = false;
            QString why;
            const DatabaseLocation second = testdb::fresh(backend, other, &skip, &why);
            QVERIFY2(!skip, qPrintable(why));
            auditLoc = second;
            // The login written into the address is not the one used.
            AuditSettings{QStringLiteral("postgresql://niemand:falsch@%1:%2/%3")
                              .arg(second.host)
                              .arg(second.port)
                              .arg(second.database),
                          second.user, second.password}
                .write(conn::Main);
        }

        ScriptedAnswerer answers;
        Quendal q;
        q.frm_Splash.Timer2.stop(); // no start-up: the page alone
        Tfrm_Main &m = q.frm_Main;
        auto *page = qobject_cast<AuditPage *>(m.pageWidget(Tfrm_Main::Page::ECat));
        QVERIFY(page);
        QVERIFY(!m.img_eCat->isVisibleTo(&m));
        QVERIFY(!m.pagePanel(Tfrm_Main::Page::ECat)->isVisibleTo(&m));
        QVERIFY(!q.auditDb->isOpen());

        m.img_eCatClick();
        QVERIFY(m.pagePanel(Tfrm_Main::Page::ECat)->isVisibleTo(&m));
        page->starteJob = [](const QString &) {}; // the job window's own run is shown by its tests
        page->XiButton18Click();
        for (const QString &t : answers.texts()) // at most the hint on user management
            QVERIFY2(t.startsWith(QStringLiteral("Bitte beachten Sie")), qPrintable(t));
        QVERIFY(q.auditDb->isOpen());
        if (backend == QLatin1String("sqlite")) {
            QVERIFY(QFile::exists(QFileInfo(mainLoc.file).absolutePath() + QStringLiteral("/audit.db")));
        } else {
            db::open(auditLoc, QStringLiteral("audit_check"));
            QVERIFY(Dialect(QStringLiteral("audit_check")).tableExists(QStringLiteral("v5_auditfall")));
            db::close(QStringLiteral("audit_check"));
        }
        QVERIFY(!Dialect(conn::Main).tableExists(QStringLiteral("v5_auditfall")));

        auditfixture::fill(conn::Audit);
        page->XiButton18Click();
        QCOMPARE(page->lbl_FallasuwahlAnzahlFallauswahl->text(), QStringLiteral("5"));
        QCOMPARE(page->lbl_PruefungFalldatenFallnummer->text(), QStringLiteral("1001"));
    }
};

QTEST_MAIN(TestAuditWiring)
#include "tst_auditwiring.moc"
