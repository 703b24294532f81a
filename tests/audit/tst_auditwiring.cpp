// The case-audit page as quendal wires it, on SQLite and PostgreSQL: hidden until its button's handler shows it, and
// its database opened where the settings say, with the login of the settings, on the first load.
#include "../app/quendalrun.h"
#include "audit/auditdb.h"
#include "audit/auditpage.h"
#include "audit/grouping.h"
#include "auditfixture.h"
#include "pgpasswort.h"
#include "platform/cipher.h"
#include "platform/settingsstore.h"
#include "scripted.h"
#include "testdb.h"
#include "waitfor.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QScopeGuard>
#include <QTest>
#include <QToolButton>

#include <csignal>

using namespace audit;

// The server that asks for a password, with the auditor's login on it; without it the test is skipped, or fails
// where PostgreSQL is required.
#define PASSWORT_SERVER(server)                                                                                        \
    PasswortServer server;                                                                                             \
    if (!server.fehler.isEmpty() && qEnvironmentVariableIsSet("QUENDAL_REQUIRE_PG"))                                   \
        QFAIL(qPrintable(server.fehler));                                                                              \
    if (!server.fehler.isEmpty())                                                                                      \
        QSKIP(qPrintable(server.fehler));                                                                              \
    auditLoginAnlegen(server);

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
        quendalrun::installProgramFolder(dir.filePath(QStringLiteral("prog")), mainLoc);
        quendalrun::seedDatabase(mainLoc);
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

    // "quendal --audit-server" points quendal at an audit database on a server that asks for a password: the login
    // is checked and stored, the password enciphered, and the page then works on that server over TCP.
    void serverWithPassword()
    {
        ohneAusnahme([this] { serverWithPasswordBody(); });
    }
    void serverFromCommandLine()
    {
        ohneAusnahme([this] { serverFromCommandLineBody(); });
    }

    // A logout ends quendal (SIGTERM) while the grouper has not answered: the wait ends, the grouper is stopped and
    // the program ends in order, without a question.
    void groupingEndsOnTerminationSignal()
    {
        QFETCH_GLOBAL(QString, backend);
        if (backend != QLatin1String("sqlite"))
            return; // the program's end is the same on both engines
        QTemporaryDir dir;
        TESTDB_FRESH(backend, dir, mainLoc);
        quendalrun::installProgramFolder(dir.filePath(QStringLiteral("prog")), mainLoc);
        quendalrun::identified(mainLoc);
        SettingsStore(conn::Main).upsert(KeyGrouper, QStringLiteral(FAKEGROUPER));
        appdb::closeMain();
        const QString pidDatei = dir.filePath(QStringLiteral("grouper.pid"));
        qputenv("FAKEGROUPER_PID", pidDatei.toLocal8Bit());
        qputenv("FAKEGROUPER_SCHLAFEN", "30000");
        qputenv("FAKEGROUPER_LOG", dir.filePath(QStringLiteral("grouper.log")).toLocal8Bit());
        const auto aufraeumen = qScopeGuard([] {
            for (const char *v : {"FAKEGROUPER_PID", "FAKEGROUPER_SCHLAFEN", "FAKEGROUPER_LOG"})
                qunsetenv(v);
        });
        ScriptedAnswerer answers; // no question may come: none is queued
        quendalrun::Run r;
        r.quendal.endInOrderOnTerminationSignals();
        r.start();
        QVERIFY(r.main.isVisible());
        auto *page = qobject_cast<AuditPage *>(r.main.pageWidget(Tfrm_Main::Page::ECat));
        QVERIFY(page);
        r.main.img_eCatClick();
        page->starteJob = [](const QString &) {};
        page->XiButton18Click(); // opens the audit database
        auditfixture::fill(conn::Audit);
        page->txt_FallauswahlFallnummer->setText(QStringLiteral("1001"));
        page->XiButton18Click();
        QCOMPARE(page->lbl_PruefungFalldatenFallnummer->text(), QStringLiteral("1001"));

        waitfor::When abmelden(
            QStringLiteral("the grouper's wait window"),
            [] {
                const QWidget *m = QApplication::activeModalWidget();
                return m && m->objectName() == QLatin1String("dlg_GrouperWarten");
            },
            [] { ::raise(SIGTERM); });
        page->XiButton25Click();
        QVERIFY2(abmelden.done(), qPrintable(abmelden.why()));
        QTRY_VERIFY_WITH_TIMEOUT(r.ended, waitfor::DeadlineMs);
        QVERIFY(!r.main.isVisible());
        QFile pid(pidDatei);
        QVERIFY(pid.open(QIODevice::ReadOnly));
        QVERIFY(::kill(pid_t(pid.readAll().toLongLong()), 0) != 0); // stopped, not left running
        for (const QString &t : answers.texts())                    // at most the hint on user management
            QVERIFY2(t.startsWith(QStringLiteral("Bitte beachten Sie")), qPrintable(t));
    }

private:
    // A database error thrown on a loaded machine names itself in the log instead of aborting the whole run.
    template <typename F> static void ohneAusnahme(F body)
    {
        try {
            body();
        } catch (const std::exception &e) {
            QFAIL(e.what());
        }
    }

    // The auditor's login "pruefer", with a password full of characters an address must escape, owns "audit".
    static void auditLoginAnlegen(const PasswortServer &server)
    {
        const QString admin = QStringLiteral("passwort_admin");
        db::open(server.admin, admin);
        db::exec(admin, QStringLiteral("CREATE ROLE pruefer LOGIN PASSWORD 'Geh''eim ä@:/'"));
        db::exec(admin, QStringLiteral("CREATE DATABASE audit OWNER pruefer ENCODING 'UTF8' TEMPLATE template0"));
        db::close(admin);
    }

    void serverWithPasswordBody()
    {
        QFETCH_GLOBAL(QString, backend);
        QTemporaryDir dir;
        TESTDB_FRESH(backend, dir, mainLoc);
        PASSWORT_SERVER(server);
        quendalrun::installProgramFolder(dir.filePath(QStringLiteral("prog")), mainLoc);
        quendalrun::seedDatabase(mainLoc);
        const QString port = QString::number(server.admin.port);
        const QString adresse = QStringLiteral("postgresql://pruefer:%1@127.0.0.1:%2/%3");
        const QString richtig = QStringLiteral("Geh%27eim%20%C3%A4%40%3A%2F");

        // A wrong password, or a database that is not there, is refused and stores nothing.
        QCOMPARE(serverAusKommandozeile({adresse.arg(QStringLiteral("falsch"), port, QStringLiteral("audit"))}), 1);
        QCOMPARE(serverAusKommandozeile({adresse.arg(richtig, port, QStringLiteral("keine"))}), 1);
        QCOMPARE(serverAusKommandozeile({}), 2);
        QCOMPARE(AuditSettings::read(conn::Main).server, QString());

        QCOMPARE(serverAusKommandozeile({adresse.arg(richtig, port, QStringLiteral("audit"))}), 0);
        const SettingsStore settings(conn::Main);
        QCOMPARE(settings.value(KeyServer), QStringLiteral("postgresql://127.0.0.1:%1/audit").arg(server.admin.port));
        QCOMPARE(settings.value(KeyUser), QStringLiteral("pruefer"));
        QVERIFY(!settings.value(KeyPass).contains(QLatin1String("eim")));
        QCOMPARE(cipher::decrypt(settings.value(KeyPass)), QStringLiteral("Geh'eim ä@:/"));

        ScriptedAnswerer answers;
        Quendal q;
        q.frm_Splash.Timer2.stop();
        auto *page = qobject_cast<AuditPage *>(q.frm_Main.pageWidget(Tfrm_Main::Page::ECat));
        QVERIFY(page);
        page->starteJob = [](const QString &) {};
        page->XiButton18Click();
        QVERIFY2(q.auditDb->isOpen(), qPrintable(answers.texts().join(QLatin1Char('\n'))));
        auditfixture::fill(conn::Audit);
        page->XiButton18Click();
        QCOMPARE(page->lbl_FallasuwahlAnzahlFallauswahl->text(), QStringLiteral("5"));
        // The tables are the login's own, made over TCP with its password.
        QCOMPARE(testdb::rowTexts(conn::Audit, QStringLiteral("SELECT tableowner, current_user, "
                                                              "inet_server_addr() IS NOT NULL FROM pg_tables "
                                                              "WHERE tablename = 'v5_auditfall'")),
                 QStringList{"pruefer|pruefer|true"});
        db::close(conn::Audit);

        // Back to the file beside the main database.
        QCOMPARE(serverAusKommandozeile({QString()}), 0);
        QCOMPARE(AuditSettings::read(conn::Main).server, QString());
        QCOMPARE(SettingsStore(conn::Main).value(KeyPass), QString());
    }

    // "quendal --audit-server" as an administrator runs it: no quendal.ini and no database, nothing is made; the
    // password the address leaves out is read from standard input, so neither the process list nor the shell's
    // history holds it; an IPv6 server is stored so that quendal opens it again; the main database written is named;
    // a password holding a plain "@" is shown in no part.
    void serverFromCommandLineBody()
    {
        QFETCH_GLOBAL(QString, backend);
        if (backend != QLatin1String("sqlite"))
            return; // the main database is a file; the audit server is PostgreSQL in both rows
        PASSWORT_SERVER(server);

        QTemporaryDir dir;
        const QString prog = dir.filePath(QStringLiteral("prog"));
        QVERIFY(QDir().mkpath(prog));
        QVERIFY(QFile::copy(QStringLiteral(QUENDAL_BIN), prog + QStringLiteral("/quendal")));
        QString err;
        auto lauf = [&](const QStringList &args, const QByteArray &eingabe) {
            QProcess p;
            p.start(prog + QStringLiteral("/quendal"), QStringList{QStringLiteral("--audit-server")} + args);
            if (!p.waitForStarted(60000))
                return -1;
            p.write(eingabe);
            p.closeWriteChannel();
            if (!p.waitForFinished(180000)) {
                p.kill();
                p.waitForFinished();
                return -2;
            }
            err = QString::fromUtf8(p.readAllStandardError());
            return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -3;
        };
        const QString port = QString::number(server.admin.port);
        const QString ohnePasswort = QStringLiteral("postgresql://pruefer@[::1]:%1/audit").arg(port);

        // Without quendal.ini the default file: not there, so nothing is made or written.
        QCOMPARE(lauf({ohnePasswort}, "Geh'eim ä@:/\n"), 4);
        QVERIFY2(err.contains(prog + QStringLiteral("/Datenbank/v50.db")), qPrintable(err));
        QVERIFY(!QFileInfo::exists(prog + QStringLiteral("/Datenbank")));

        DatabaseLocation mainLoc;
        mainLoc.file = dir.filePath(QStringLiteral("Daten/v50.db"));
        quendalrun::installProgramFolder(prog, mainLoc);
        quendalrun::seedDatabase(mainLoc);
        appdb::closeMain();

        QCOMPARE(lauf({}, QByteArray()), 2);
        // A password with a plain "@" does not parse; the message shows none of it.
        QCOMPARE(lauf({QStringLiteral("postgresql://pruefer:Geh'eim@ä@[::1]:%1/audit").arg(port)}, QByteArray()), 1);
        QVERIFY2(err.contains(QStringLiteral("postgresql://pruefer:***@[::1]:%1/audit").arg(port)), qPrintable(err));
        QVERIFY2(!err.contains(QStringLiteral("Geh'")) && !err.contains(QStringLiteral("ä@")), qPrintable(err));
        // A user name with "@", and a password with "/" in an address without a database: the same.
        QCOMPARE(lauf({QStringLiteral("postgresql://pruefer@klinik:Geheim42@[::1]:%1/audit").arg(port)}, QByteArray()),
                 1);
        QVERIFY2(err.contains(QStringLiteral("postgresql://pruefer@klinik:***@[::1]:%1/audit").arg(port)),
                 qPrintable(err));
        QVERIFY2(!err.contains(QStringLiteral("Geheim42")), qPrintable(err));
        QCOMPARE(lauf({QStringLiteral("postgresql://pruefer:Geh/eim42@[::1]:%1").arg(port)}, QByteArray()), 1);
        QVERIFY2(!err.contains(QStringLiteral("eim42")), qPrintable(err));
        // A wrong password typed: refused, nothing stored.
        QCOMPARE(lauf({ohnePasswort}, "falsch\n"), 1);

        QCOMPARE(lauf({ohnePasswort}, "Geh'eim ä@:/\n"), 0);
        QVERIFY2(err.startsWith(QStringLiteral("Passwort für %1: ").arg(ohnePasswort)), qPrintable(err));
        QVERIFY2(err.contains(QStringLiteral("(gespeichert in %1)").arg(mainLoc.file)), qPrintable(err));
        QVERIFY2(!err.contains(QStringLiteral("Geh'")) && !err.contains(QStringLiteral("eim ä")), qPrintable(err));
        db::open(mainLoc, conn::Main);
        const AuditSettings gespeichert = AuditSettings::read(conn::Main);
        QCOMPARE(gespeichert.server, QStringLiteral("postgresql://[::1]:%1/audit").arg(port));
        QCOMPARE(gespeichert.user, QStringLiteral("pruefer"));
        QCOMPARE(gespeichert.password, QStringLiteral("Geh'eim ä@:/"));
        // What is stored opens again, over IPv6.
        const QString pruefen = QStringLiteral("audit_check");
        db::open(location(gespeichert, mainLoc, prog), pruefen);
        QCOMPARE(testdb::rowTexts(pruefen, QStringLiteral("SELECT host(inet_server_addr())")), QStringList{"::1"});
        db::close(pruefen);
        db::close(conn::Main);
    }
};

QTEST_MAIN(TestAuditWiring)
#include "tst_auditwiring.moc"
