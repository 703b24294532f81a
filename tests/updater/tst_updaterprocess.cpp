// The programs themselves, on the embedded file and on the shared server. Main programs that are gone (ended by
// SIGKILL, crashed, their computer switched off) do not block an update: a row counts only while its program lives.
// The real quendal is started and killed, and the real updater applies a package after it; a quendal that runs
// still blocks it, and the refusal names its computer, user and start. "updater --apply" ends in order on the
// signals of a logout, a service manager or a terminal; the window does so while it waits for the update server.
#include "app/coreschema.h"
#include "app/runrecorder.h"
#include "platform/dialect.h"
#include "testdb.h"
#include "updater/runninginstances.h"
#include "updaterenv.h"
#include "waitfor.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSysInfo>
#include <QTemporaryDir>

#include <csignal>
#include <unistd.h>

using namespace upd;
using namespace updtest;

namespace {

// A program folder beside the built programs (one file system), with the programs linked into it: they read
// quendal.ini beside their own file.
struct ProgramFolder {
    QTemporaryDir dir{QCoreApplication::applicationDirPath() + QStringLiteral("/lauf-XXXXXX")};
    QString path() const { return dir.path(); }
    QString program(const QString &name) const
    {
        const QString from = QCoreApplication::applicationDirPath() + QLatin1Char('/') + name;
        const QString to = dir.filePath(name);
        if (!QFileInfo::exists(to) && ::link(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()))
            QFile::copy(from, to);
        return to;
    }
};

QProcessEnvironment offscreen()
{
    QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
    e.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    return e;
}

int rowsOf(const QString &sql)
{
    return one(sql).toInt();
}

struct Applied {
    int exitCode = -1;
    QString err;
};

Applied applyWithTheProgram(const ProgramFolder &folder, const QString &package)
{
    QProcess updater;
    updater.setProcessEnvironment(offscreen());
    updater.start(folder.program(QStringLiteral("updater")), {QStringLiteral("--apply"), package});
    Applied a;
    if (!updater.waitForFinished(180000))
        return a;
    a.exitCode = updater.exitCode();
    a.err = QString::fromUtf8(updater.readAllStandardError());
    return a;
}

// A package file `name` in the folder of one hospital name, "Alt" of version 6.00.12 or "Neu" of 6.00.15; empty
// when it cannot be written.
QString hospitalPackage(const ProgramFolder &folder, const QString &name, bool neu)
{
    const QString path = folder.dir.filePath(name);
    const bool written =
        PackageBuilder()
            .header(QStringLiteral("260000000"), neu ? QStringLiteral("6.00.15") : QStringLiteral("6.00.12"),
                    QStringLiteral("6.00.01"))
            .table(PackageBuilder::directoryTable(QStringLiteral("v5_krankenhausname")),
                   {{"260100023", neu ? "Neu" : "Alt", "", "", ""}})
            .write(path);
    return written ? path : QString();
}

} // namespace

class TestUpdaterProcess : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        Tfrm_Main::setEndHandler([] {});
    }

    // Which rows count: on SQLite those whose sign of life is younger than five minutes, on PostgreSQL those whose
    // session exists; a row that tells neither (an older program's) counts.
    void rowsThatCount_data()
    {
        testdb::addBackendColumn();
        testdb::addBackendRows();
    }
    void rowsThatCount()
    {
        QFETCH(QString, backend);
        Env env;
        TESTDB_FRESH(backend, env.dir, location);
        env.setUp(location);
        const bool postgres = Dialect(S).isPostgres();
        const QDateTime now = QDateTime::currentDateTimeUtc();
        const auto row = [](const QString &computer, const QString &sitzung, const QDateTime &beat) {
            db::exec(S,
                     QStringLiteral("INSERT INTO v5_aktuellebenutzer (rechnerguid, benutzername, rechnername, "
                                    "startdatum, startzeit, sitzung, lebenszeichen) VALUES ('', ?, ?, ?, ?, ?, ?)"),
                     {QStringLiteral("meier"), computer, QStringLiteral("01.02.2024"), QStringLiteral("08:15:00"),
                      sitzung, beat.isValid() ? RunRecorder::lebenszeichenText(beat) : QString()});
        };
        // A session of its own, named as a running quendal names its own.
        const QString live = QStringLiteral("Trusvik-Quendal lebt");
        const QString lebende = QStringLiteral("lebende");
        if (postgres) {
            db::open(location, lebende);
            db::exec(lebende, QStringLiteral("SELECT set_config('application_name', ?, false)"), {live});
        }
        row(QStringLiteral("PC-ALT"), QString(), QDateTime());
        if (postgres) {
            row(QStringLiteral("PC-LEBT"), live, now.addSecs(-3600));
            row(QStringLiteral("PC-WEG"), QStringLiteral("Trusvik-Quendal weg"), now);
        } else {
            row(QStringLiteral("PC-LEBT"), QStringLiteral("a"), now.addSecs(-60));
            row(QStringLiteral("PC-VORAUS"), QStringLiteral("b"), now.addSecs(120)); // its clock is ahead
            row(QStringLiteral("PC-WEG"), QStringLiteral("c"), now.addSecs(-RunningInstances::kStaleAfterSeconds));
        }
        QStringList computers;
        for (const RunningInstance &r : RunningInstances(S).alive(now))
            computers << r.computer;
        QCOMPARE(computers,
                 postgres ? QStringList({"PC-ALT", "PC-LEBT"}) : QStringList({"PC-ALT", "PC-LEBT", "PC-VORAUS"}));
        QCOMPARE(instanceLines(RunningInstances(S).alive(now).mid(0, 1)),
                 QStringLiteral("PC-ALT (Benutzer meier, gestartet am 01.02.2024 um 08:15:00)"));
        // A refusal for a program counted by its time stamp (perhaps one that crashed) says when it stops counting;
        // a session the server tells, or a row that tells nothing, needs no such word.
        const QString afterCrash = QStringLiteral("Ein Programm, das ohne Abmeldung beendet wurde (abgestürzt oder der "
                                                  "Rechner ausgeschaltet), zählt fünf Minuten nach seinem letzten "
                                                  "Lebenszeichen nicht mehr");
        QCOMPARE(refusedText(RunningInstances(S).alive(now)).contains(afterCrash), !postgres);
        QVERIFY(!refusedText(RunningInstances(S).alive(now).mid(0, 1)).contains(afterCrash));
        // The session ends: its row counts no more.
        if (postgres) {
            db::close(lebende);
            QTRY_COMPARE_WITH_TIMEOUT(RunningInstances(S).alive(now).size(), 1, waitfor::DeadlineMs);
        }
    }

    // The real quendal, started on the database and ended by SIGKILL: its row stays, but no longer keeps
    // "updater --apply" nor the window's update from the package. While it ran, both refused and named it.
    void killedMainProgramDoesNotBlock_data()
    {
        QTest::addColumn<QString>("backend");
        QTest::addColumn<bool>("window");
        QTest::newRow("sqlite, updater --apply") << "sqlite" << false;
        QTest::newRow("sqlite, window") << "sqlite" << true;
        QTest::newRow("postgres, updater --apply") << "postgres" << false;
        QTest::newRow("postgres, window") << "postgres" << true;
    }
    void killedMainProgramDoesNotBlock()
    {
        QFETCH(QString, backend);
        QFETCH(bool, window);
        ScriptedAnswerer answers;
        ProgramFolder folder;
        QVERIFY(folder.dir.isValid());
        TESTDB_FRESH(backend, folder.dir, location);
        writeIni(folder.path(), iniValue(location), QString());
        paths::setProgramFolder(folder.path());
        db::open(location, S);
        const auto closeS = qScopeGuard([] { db::close(S); });
        // A database as a site has it: the main program's tables and the directory, no site chosen yet; the
        // main program then waits in its site dialog.
        coreschema::ensure(S, QStringLiteral("6.00.01"));
        coreschema::ensureDirectoryTables(S);
        setSetting(QStringLiteral("OU:Laeuft"), QStringLiteral("0"));
        const QString package = folder.dir.filePath(QStringLiteral("paket.zip"));
        QVERIFY(PackageBuilder()
                    .header(QStringLiteral("260000000"), QStringLiteral("6.00.15"), QStringLiteral("6.00.01"))
                    .table(PackageBuilder::directoryTable(QStringLiteral("v5_krankenhausname")),
                           {{"260100023", "Klinikum", "", "", ""}})
                    .write(package));

        QProcess quendal;
        quendal.setProcessEnvironment(offscreen());
        quendal.start(folder.program(QStringLiteral("quendal")));
        QVERIFY(quendal.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(
            rowsOf(QStringLiteral("SELECT COUNT(*) FROM v5_aktuellebenutzer WHERE sitzung <> ''")) == 1, 60000);
        const QString computer = QSysInfo::machineHostName();

        // While it runs it blocks, and is named.
        if (window) {
            answers.answer(dlg::Answer::No);
            auto w = makeWindow({QStringLiteral("updater"), QStringLiteral("-proxy")});
            w->show();
            w->txt_Datei->setText(package);
            QTest::mouseClick(w->btn_ManuellesUpdateStarten, Qt::LeftButton);
            QCOMPARE(
                answers.texts().value(0),
                QStringLiteral(
                    "Es ist noch 1 Benutzer im Programm.\r\nAnwendung jetzt schließen und mit Update fortfahren?"));
            QCOMPARE(answers.texts().value(1),
                     QStringLiteral("Update ist nicht möglich, wenn Benutzer im Programm sind."));
            answers.messages.clear();
        } else {
            const Applied refused = applyWithTheProgram(folder, package);
            QCOMPARE(refused.exitCode, 3);
            // One workstation, named as one.
            QVERIFY2(refused.err.startsWith(QStringLiteral("Update ist nicht möglich, wenn Benutzer im Programm "
                                                           "sind.\nTrusvik-Quendal läuft noch an diesem "
                                                           "Arbeitsplatz:\n") +
                                            computer + QStringLiteral(" (gestartet am ")),
                     qPrintable(refused.err));
        }
        QCOMPARE(one(QStringLiteral("SELECT dbversion FROM v5_version")), QStringLiteral("6.00.00"));

        ::kill(pid_t(quendal.processId()), SIGKILL);
        QVERIFY(quendal.waitForFinished(20000));
        // Its row stays behind, as after a crash or a power cut.
        QCOMPARE(rowsOf(QStringLiteral("SELECT COUNT(*) FROM v5_aktuellebenutzer")), 1);
        if (Dialect(S).isPostgres()) {
            // The server ends the session with the program.
            QTRY_VERIFY_WITH_TIMEOUT(RunningInstances(S).alive().isEmpty(), waitfor::DeadlineMs);
        } else {
            // Its last sign of life is fresh: it counts for a few minutes more. Six minutes later it does not.
            QCOMPARE(RunningInstances(S).alive().size(), 1);
            db::exec(S, QStringLiteral("UPDATE v5_aktuellebenutzer SET lebenszeichen = ?"),
                     {RunRecorder::lebenszeichenText(QDateTime::currentDateTimeUtc().addSecs(-360))});
        }

        if (window) {
            auto w = makeWindow({QStringLiteral("updater"), QStringLiteral("-proxy")});
            w->show();
            w->txt_Datei->setText(package);
            QTest::mouseClick(w->btn_ManuellesUpdateStarten, Qt::LeftButton);
            QCOMPARE(answers.texts(), QStringList{QStringLiteral("Aktualisierung erfolgreich beendet!")});
            w->close();
        } else {
            const Applied applied = applyWithTheProgram(folder, package);
            QVERIFY2(applied.exitCode == 0, qPrintable(applied.err));
        }
        QCOMPARE(one(QStringLiteral("SELECT dbversion FROM v5_version")), QStringLiteral("6.00.15"));
        QCOMPARE(one(QStringLiteral("SELECT name1 FROM v5_krankenhausname")), QStringLiteral("Klinikum"));
    }

    // "updater --apply" ended by a signal while it imports: the import is taken back whole, its staged tables are
    // gone, a German line says so on standard error, and the exit code is 128 + the signal's number.
    void applyEndsInOrderOnSignals_data()
    {
        QTest::addColumn<QString>("backend");
        QTest::addColumn<int>("signalNumber");
        for (const char *backend : {"sqlite", "postgres"}) {
            QTest::newRow(qPrintable(QStringLiteral("%1, SIGTERM").arg(QLatin1String(backend))))
                << QString::fromLatin1(backend) << int(SIGTERM);
            QTest::newRow(qPrintable(QStringLiteral("%1, SIGINT").arg(QLatin1String(backend))))
                << QString::fromLatin1(backend) << int(SIGINT);
            QTest::newRow(qPrintable(QStringLiteral("%1, SIGHUP").arg(QLatin1String(backend))))
                << QString::fromLatin1(backend) << int(SIGHUP);
        }
    }
    void applyEndsInOrderOnSignals()
    {
        QFETCH(QString, backend);
        QFETCH(int, signalNumber);
        ProgramFolder folder;
        TESTDB_FRESH(backend, folder.dir, location);
        writeIni(folder.path(), iniValue(location), QString());
        db::open(location, S);
        const auto closeS = qScopeGuard([] { db::close(S); });
        createCoreTables(S);
        const bool postgres = Dialect(S).isPostgres();
        // The tables as an earlier package left them.
        const QString old = folder.dir.filePath(QStringLiteral("alt.zip"));
        QVERIFY(PackageBuilder()
                    .header(QStringLiteral("260000000"), QStringLiteral("6.00.12"), QStringLiteral("6.00.01"))
                    .table(PackageBuilder::directoryTable(QStringLiteral("v5_krankenhausname")),
                           {{"260100023", "Alt", "", "", ""}})
                    .write(old));
        QCOMPARE(applyWithTheProgram(folder, old).exitCode, 0);
        const QStringList before = snapshot(S);
        // On SQLite the first table is committed on its own after a quarter of a million rows: its staged table is
        // on disk while the second is written. On the server everything waits for the tables in use at the end.
        QList<QStringList> many;
        for (int i = 0; i < 260000; ++i)
            many << QStringList{QString::number(i)};
        const QString package = folder.dir.filePath(QStringLiteral("neu.zip"));
        QVERIFY(PackageBuilder()
                    .header(QStringLiteral("260000000"), QStringLiteral("6.00.15"), QStringLiteral("6.00.01"))
                    .table(tabledef::make(QStringLiteral("v5_eins"), {{"a", "varchar", "10"}}), many)
                    .table(tabledef::make(QStringLiteral("v5_zwei"), {{"a", "varchar", "10"}}), many + many)
                    .table(PackageBuilder::directoryTable(QStringLiteral("v5_krankenhausname")),
                           {{"260100023", "Neu", "", "", ""}})
                    .write(package));
        const QString reader = QStringLiteral("reader");
        if (postgres) {
            db::open(location, reader);
            db::exec(reader, QStringLiteral("BEGIN"));
            db::exec(reader, QStringLiteral("LOCK TABLE v5_krankenhausname IN ACCESS SHARE MODE"));
        }
        const auto closeReader = qScopeGuard([&] { db::close(reader); });

        QProcess updater;
        updater.setProcessEnvironment(offscreen());
        updater.start(folder.program(QStringLiteral("updater")), {QStringLiteral("--apply"), package});
        QVERIFY(updater.waitForStarted());
        const auto importing = [&] {
            // The updater waits for the table the reader holds (other tests may wait on other databases).
            if (postgres)
                return rowsOf(QStringLiteral("SELECT COUNT(*) FROM pg_locks l JOIN pg_stat_activity a ON a.pid = "
                                             "l.pid WHERE NOT l.granted AND a.datname = current_database()")) > 0;
            for (const QString &t : Dialect(S).tables())
                if (t.startsWith(QLatin1String("upd_")))
                    return true;
            return false;
        };
        QTRY_VERIFY_WITH_TIMEOUT(importing() || updater.state() == QProcess::NotRunning, 120000);
        QCOMPARE(updater.state(), QProcess::Running);
        QElapsedTimer since;
        since.start();
        ::kill(pid_t(updater.processId()), signalNumber);
        QVERIFY(updater.waitForFinished(60000));
        QVERIFY2(since.elapsed() < waitfor::DeadlineMs, qPrintable(QString::number(since.elapsed())));
        QCOMPARE(updater.exitStatus(), QProcess::NormalExit);
        QCOMPARE(updater.exitCode(), 128 + signalNumber);
        const QString err = QString::fromUtf8(updater.readAllStandardError());
        QVERIFY2(err.contains(QStringLiteral("Das Update wurde abgebrochen, weil der Updater beendet wurde")) &&
                     err.contains(QStringLiteral("Die Datenbank ist unverändert.")),
                 qPrintable(err));
        db::close(reader);
        QCOMPARE(snapshot(S), before);
        QCOMPARE(one(QStringLiteral("SELECT dbversion FROM v5_version")), QStringLiteral("6.00.12"));
    }

    // The server ends the session of "updater --apply" while it waits to put the new tables in place (an
    // administrator, a restart of the server): standard error holds the German line and nothing else, no warning of
    // the database driver above it; the database is unchanged.
    void applyToldLostConnectionAlone()
    {
        ProgramFolder folder;
        TESTDB_FRESH(QStringLiteral("postgres"), folder.dir, location);
        writeIni(folder.path(), iniValue(location), QString());
        db::open(location, S);
        const auto closeS = qScopeGuard([] { db::close(S); });
        createCoreTables(S);
        const QString old = hospitalPackage(folder, QStringLiteral("alt.zip"), false);
        QCOMPARE(applyWithTheProgram(folder, old).exitCode, 0);
        const QStringList before = snapshot(S);
        const QString package = hospitalPackage(folder, QStringLiteral("neu.zip"), true);
        QVERIFY(!package.isEmpty());
        // A search of another workstation holds the table the update replaces.
        const QString reader = QStringLiteral("reader");
        db::open(location, reader);
        const auto closeReader = qScopeGuard([&] { db::close(reader); });
        db::exec(reader, QStringLiteral("BEGIN"));
        db::exec(reader, QStringLiteral("LOCK TABLE v5_krankenhausname IN ACCESS SHARE MODE"));
        Query readerSession(reader);
        readerSession.open(QStringLiteral("SELECT pg_backend_pid()"));
        const int held = readerSession.field(0).toInt();

        QProcess updater;
        updater.setProcessEnvironment(offscreen());
        updater.start(folder.program(QStringLiteral("updater")), {QStringLiteral("--apply"), package});
        QVERIFY(updater.waitForStarted());
        // The sessions of this database but the test's own and the reader's: the updater's.
        const QString others = QStringLiteral("FROM pg_stat_activity WHERE datname = current_database() AND pid <> "
                                              "pg_backend_pid() AND pid <> %1")
                                   .arg(held);
        const auto waiting = [&] {
            return rowsOf(QStringLiteral("SELECT COUNT(*) FROM pg_locks l JOIN pg_stat_activity a ON a.pid = l.pid "
                                         "WHERE NOT l.granted AND a.datname = current_database()")) > 0;
        };
        QTRY_VERIFY_WITH_TIMEOUT(waiting() || updater.state() == QProcess::NotRunning, 120000);
        QCOMPARE(updater.state(), QProcess::Running);
        db::exec(S, QStringLiteral("SELECT pg_terminate_backend(pid) ") + others);
        QVERIFY(updater.waitForFinished(60000));
        const QString err = QString::fromUtf8(updater.readAllStandardError());
        QCOMPARE(err, QStringLiteral("Bei der Aktualisierung ist folgender Fehler aufgetreten: EDatabaseError: Die "
                                     "Verbindung zum Datenbankserver ist abgebrochen: der Server hat die Sitzung "
                                     "beendet oder ist nicht mehr erreichbar.\n"));
        QCOMPARE(updater.exitCode(), 1);
        db::close(reader);
        QCOMPARE(snapshot(S), before);
    }

    // A signal in the first moments, before the package is checked and the database opened, ends the run in order as
    // well: the German line, 128 + the signal's number, nothing changed. The signal is sent while the program
    // starts, held back by the mask it inherits until the program lets it through: so it arrives at the first moment
    // the program can notice it, however fast or slow the machine starts programs. Or it comes while the program's
    // libraries are initialised, before its main function runs (sent from a library loaded before them), from a
    // parent that holds nothing back.
    void applyEndsInOrderOnEarlySignals_data()
    {
        QTest::addColumn<QString>("backend");
        QTest::addColumn<int>("signalNumber");
        QTest::addColumn<bool>("whileLibrariesStart");
        QTest::newRow("sqlite, SIGTERM") << "sqlite" << int(SIGTERM) << false;
        QTest::newRow("sqlite, SIGHUP") << "sqlite" << int(SIGHUP) << false;
        QTest::newRow("postgres, SIGTERM") << "postgres" << int(SIGTERM) << false;
        QTest::newRow("sqlite, SIGTERM while the libraries start") << "sqlite" << int(SIGTERM) << true;
        QTest::newRow("sqlite, SIGINT while the libraries start") << "sqlite" << int(SIGINT) << true;
    }
    void applyEndsInOrderOnEarlySignals()
    {
        QFETCH(QString, backend);
        QFETCH(int, signalNumber);
        QFETCH(bool, whileLibrariesStart);
        ProgramFolder folder;
        TESTDB_FRESH(backend, folder.dir, location);
        writeIni(folder.path(), iniValue(location), QString());
        db::open(location, S);
        const auto closeS = qScopeGuard([] { db::close(S); });
        createCoreTables(S);
        const QStringList before = snapshot(S);
        const QString package = hospitalPackage(folder, QStringLiteral("neu.zip"), true);
        QVERIFY(!package.isEmpty());
        QProcess updater;
        QProcessEnvironment env = offscreen();
        if (whileLibrariesStart) {
            env.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(FRUEHES_SIGNAL));
            env.insert(QStringLiteral("QUENDAL_FRUEHES_SIGNAL"), QString::number(signalNumber));
            // The sanitizers' library is then not the first one loaded, which it would refuse.
            env.insert(QStringLiteral("ASAN_OPTIONS"),
                       env.value(QStringLiteral("ASAN_OPTIONS")) + QStringLiteral(":verify_asan_link_order=0"));
        } else {
            updater.setChildProcessModifier([signalNumber] {
                sigset_t held;
                sigemptyset(&held);
                sigaddset(&held, signalNumber);
                ::sigprocmask(SIG_BLOCK, &held, nullptr);
            });
        }
        updater.setProcessEnvironment(env);
        updater.start(folder.program(QStringLiteral("updater")), {QStringLiteral("--apply"), package});
        QVERIFY(updater.waitForStarted());
        if (!whileLibrariesStart)
            ::kill(pid_t(updater.processId()), signalNumber);
        QVERIFY(updater.waitForFinished(60000));
        QCOMPARE(updater.exitStatus(), QProcess::NormalExit);
        const QString err = QString::fromUtf8(updater.readAllStandardError());
        QVERIFY2(updater.exitCode() == 128 + signalNumber, qPrintable(err));
        QVERIFY2(err.contains(QStringLiteral("Das Update wurde abgebrochen, weil der Updater beendet wurde")) &&
                     err.contains(QStringLiteral("Die Datenbank ist unverändert.")),
                 qPrintable(err));
        QCOMPARE(snapshot(S), before);
    }

    // A signal after the rows and indexes are in, before the new tables take the old ones' places (here while the
    // updater waits for a reader of the SQLite file to let its work be committed), still takes everything back.
    void applyEndsInOrderAfterTheImport()
    {
        ProgramFolder folder;
        TESTDB_FRESH(QStringLiteral("sqlite"), folder.dir, location);
        writeIni(folder.path(), iniValue(location), QString());
        db::open(location, S);
        const auto closeS = qScopeGuard([] { db::close(S); });
        createCoreTables(S);
        // The tables as an earlier package left them.
        const QString old = folder.dir.filePath(QStringLiteral("alt.zip"));
        QVERIFY(PackageBuilder()
                    .header(QStringLiteral("260000000"), QStringLiteral("6.00.12"), QStringLiteral("6.00.01"))
                    .table(PackageBuilder::directoryTable(QStringLiteral("v5_krankenhausname")),
                           {{"260100023", "Alt", "", "", ""}})
                    .write(old));
        QCOMPARE(applyWithTheProgram(folder, old).exitCode, 0);
        const QStringList before = snapshot(S);
        const QString package = folder.dir.filePath(QStringLiteral("neu.zip"));
        QVERIFY(PackageBuilder()
                    .header(QStringLiteral("260000000"), QStringLiteral("6.00.15"), QStringLiteral("6.00.01"))
                    .table(PackageBuilder::directoryTable(QStringLiteral("v5_krankenhausname")),
                           {{"260100023", "Neu", "", "", ""}})
                    .write(package));
        // Another workstation reads (a program of its own: SQLite's locks are the process's): the updater's work is
        // done in memory, and its commit waits for the reader.
        QProcess reader;
        reader.start(QStringLiteral("sqlite3"), {location.file});
        if (!reader.waitForStarted())
            QSKIP("the sqlite3 shell is not installed");
        const auto endReader = qScopeGuard([&] {
            reader.closeWriteChannel();
            reader.waitForFinished();
        });
        // The shell waits for a lock as quendal does (a probe below may hold one for a moment), and says when its
        // read has been answered: from then on its transaction holds the file's read lock.
        reader.write(".timeout 60000\nBEGIN;\nSELECT dbversion FROM v5_version;\nSELECT 'gelesen';\n");
        QByteArray said;
        QTRY_VERIFY2_WITH_TIMEOUT((said += reader.readAllStandardOutput()).contains("gelesen"),
                                  qPrintable(QString::fromLocal8Bit(said + reader.readAllStandardError())),
                                  waitfor::DeadlineMs);
        // Whether a statement of a connection that does not wait fails for a lock: the reader's keeps a writer out.
        DatabaseLocation quick = location;
        quick.busyTimeoutMs = 0;
        const QString probe = QStringLiteral("probe");
        const auto locked = [&](const QString &sql) {
            db::open(quick, probe);
            const auto closeProbe = qScopeGuard([&] { db::close(probe); });
            try {
                db::exec(probe, sql);
            } catch (const DbError &) {
                return true;
            }
            if (sql.startsWith(QLatin1String("BEGIN")))
                db::exec(probe, QStringLiteral("ROLLBACK"));
            return false;
        };
        QVERIFY(locked(QStringLiteral("BEGIN EXCLUSIVE")));
        // The updater's log says when it waits.
        const auto waiting = [&] {
            return readAll(folder.dir.filePath(QStringLiteral("log/crashlog.txt")))
                .contains(PackageImport::waitingText().toLatin1());
        };
        QProcess updater;
        updater.setProcessEnvironment(offscreen());
        updater.start(folder.program(QStringLiteral("updater")), {QStringLiteral("--apply"), package});
        QVERIFY(updater.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(waiting() || updater.state() == QProcess::NotRunning, waitfor::DeadlineMs);
        QVERIFY2(updater.state() == QProcess::Running, updater.readAllStandardError().constData());
        // Meanwhile the other workstations read as ever, even one that does not wait at all.
        QVERIFY(!locked(QStringLiteral("SELECT COUNT(*) FROM v5_version")));
        // The signal is answered while the reader still reads.
        ::kill(pid_t(updater.processId()), SIGTERM);
        QVERIFY(updater.waitForFinished(60000));
        const QString err = QString::fromUtf8(updater.readAllStandardError());
        QVERIFY2(updater.exitCode() == 128 + SIGTERM, qPrintable(err));
        QVERIFY2(err.contains(QStringLiteral("Das Update wurde abgebrochen, weil der Updater beendet wurde (Signal "
                                             "SIGTERM). Die Datenbank ist unverändert.")),
                 qPrintable(err));
        QCOMPARE(snapshot(S), before);
        QVERIFY(locked(QStringLiteral("BEGIN EXCLUSIVE")));
    }

    // The window ended by SIGTERM while it waits for the update server's release switch: no box, an end within
    // seconds, the flag set back.
    void windowEndsWhileWaitingForTheServer()
    {
        ProgramFolder folder;
        TESTDB_FRESH(QStringLiteral("sqlite"), folder.dir, location);
        TestHttpServer server;
        server.route(QStringLiteral("/v50/news2.htm"), QByteArray("<html><body>Neu</body></html>"));
        TestHttpServer::Reply silent;
        silent.delayMs = 600000;
        server.route(QStringLiteral("/v50/script_updateerlaubt.php"), silent);
        writeIni(folder.path(), iniValue(location), server.base());
        db::open(location, S);
        const auto closeS = qScopeGuard([] { db::close(S); });
        createCoreTables(S);
        setSetting(QStringLiteral("OU:Laeuft"), QStringLiteral("1"));
        QProcess updater;
        updater.setProcessEnvironment(offscreen());
        updater.start(folder.program(QStringLiteral("updater")));
        QVERIFY(updater.waitForStarted());
        const auto asked = [&] {
            for (const auto &r : server.requests)
                if (r.target.startsWith(QLatin1String("/v50/script_updateerlaubt.php")))
                    return true;
            return false;
        };
        QTRY_VERIFY_WITH_TIMEOUT(asked(), 60000);
        QElapsedTimer since;
        since.start();
        ::kill(pid_t(updater.processId()), SIGTERM);
        // No box keeps it: it has ended within seconds, long before the request's own time-out.
        QTRY_VERIFY_WITH_TIMEOUT(updater.state() == QProcess::NotRunning, waitfor::DeadlineMs);
        QVERIFY2(since.elapsed() < waitfor::DeadlineMs, qPrintable(QString::number(since.elapsed())));
        QCOMPARE(updater.exitStatus(), QProcess::NormalExit);
        QCOMPARE(setting(QStringLiteral("OU:Laeuft")), QStringLiteral("0"));
    }
};

QTEST_MAIN(TestUpdaterProcess)
#include "tst_updaterprocess.moc"
