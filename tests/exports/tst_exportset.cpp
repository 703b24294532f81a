// The files of one export that take their names together (ExportFileSet), killed at every step of doing so: the
// next run that writes there finds the set whole (the run before's or the killed run's, never a mix) and no hidden
// file left, and its own set takes the names. Also what a killed run left of its temporary files.
#include "exports/ansisavefile.h"
#include "smalldisk.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr gid_t SharedGroup = 61000;

const QStringList setFiles = {QStringLiteral("zentrale_phys.csv"), QStringLiteral("zentrale_hkt.csv"),
                              QStringLiteral("filiale.csv"), QStringLiteral("301/KTANS.DAT")};

struct Ended {
    QProcess::ExitStatus status;
    int code;
    QString out;
};

// The kill program writing into `folder`; with `workingFolder` the folder is given relative to that one.
Ended runKill(const QString &folder, const QString &version, int step, bool renamesFail = false,
              const QString &workingFolder = QString())
{
    QProcess p;
    if (!workingFolder.isEmpty())
        p.setWorkingDirectory(workingFolder);
    QStringList args{folder, version, QString::number(step)};
    if (renamesFail)
        args << QStringLiteral("renames-fail");
    p.start(QStringLiteral(EXPORTSET_KILL), args);
    p.waitForFinished(120000);
    return {p.exitStatus(), p.exitCode(),
            QString::fromLocal8Bit(p.readAllStandardOutput() + p.readAllStandardError()).trimmed()};
}

// The kill program run as `user` of the group that shares the export folder (files made there are the group's to
// write), as another user of the machine or of the share exports.
Ended runKillAs(uid_t user, const QString &folder, const QString &version, int step)
{
    QProcess p;
    p.setChildProcessModifier([user] {
        const gid_t group = SharedGroup;
        if (::setgroups(1, &group) != 0 || ::setgid(group) != 0 || ::setuid(user) != 0)
            ::_exit(99);
        ::umask(002);
    });
    p.start(QStringLiteral(EXPORTSET_KILL), {folder, version, QString::number(step)});
    p.waitForFinished(120000);
    return {p.exitStatus(), p.exitCode(),
            QString::fromLocal8Bit(p.readAllStandardOutput() + p.readAllStandardError()).trimmed()};
}

// Every file below `folder` with its contents, hidden ones too.
QStringList contents(const QString &folder)
{
    QStringList out;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString p = it.next();
        QFile f(p);
        out << QDir(folder).relativeFilePath(p) + QLatin1Char('=') +
                   QString::fromLatin1(f.open(QIODevice::ReadOnly) ? f.readAll().toHex() : QByteArray("?"));
    }
    out.sort();
    return out;
}

// The version every file of the set holds; "" when no file is there, "mixed" when they differ or some are missing.
QString setVersion(const QString &folder)
{
    QStringList versions;
    for (const QString &n : setFiles) {
        QFile f(QDir(folder).filePath(n));
        versions << (f.open(QIODevice::ReadOnly) ? QString::fromLatin1(f.readLine()).section(QLatin1Char(';'), 0, 0)
                                                 : QString());
    }
    versions.removeDuplicates();
    return versions.size() == 1 ? versions.first() : QStringLiteral("mixed");
}

QStringList hiddenFiles(const QString &folder)
{
    QStringList out;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString p = it.next();
        if (QFileInfo(p).fileName().startsWith(QLatin1Char('.')))
            out << QDir(folder).relativeFilePath(p);
    }
    return out;
}

} // namespace

class TestExportSet : public QObject {
    Q_OBJECT
private slots:
    // A set killed at each step of taking its names, over a set of the run before and into an empty folder, the
    // folder given as it stands or relative to the working folder: the next run that writes there repairs first
    // (given the folder absolutely), so the folder holds one whole set and nothing hidden, and then its own set
    // takes the names.
    void killedSetIsRepairedByTheNextRun_data()
    {
        QTest::addColumn<bool>("setBefore");
        QTest::addColumn<bool>("relative");
        QTest::newRow("over the set of the run before") << true << false;
        QTest::newRow("first set in the folder") << false << false;
        QTest::newRow("relative folder, over the set of the run before") << true << true;
    }
    void killedSetIsRepairedByTheNextRun()
    {
        QFETCH(bool, setBefore);
        QFETCH(bool, relative);
        // The kill program's run into `dir`'s folder "n5", given as the program is told it.
        const auto run = [relative](const QTemporaryDir &dir, const QString &version, int step) {
            return relative ? runKill(QStringLiteral("n5"), version, step, false, dir.path())
                            : runKill(dir.filePath(QStringLiteral("n5")), version, step);
        };
        int steps = 0;
        {
            QTemporaryDir dir;
            if (setBefore)
                QCOMPARE(run(dir, QStringLiteral("v1"), 0).code, 0);
            const Ended counted = run(dir, QStringLiteral("v2"), 0);
            QCOMPARE(counted.code, 0);
            steps = counted.out.toInt();
            QVERIFY2(steps >= 4, qPrintable(counted.out));
        }
        const QString before = setBefore ? QStringLiteral("v1") : QString();
        QStringList outcomes;
        for (int step = 1; step <= steps; ++step) {
            QTemporaryDir dir;
            const QString folder = dir.filePath(QStringLiteral("n5"));
            if (setBefore)
                QCOMPARE(run(dir, QStringLiteral("v1"), 0).code, 0);
            const Ended killed = run(dir, QStringLiteral("v2"), step);
            QCOMPARE(killed.status, QProcess::CrashExit);
            // What the next run does before it writes a file of the set.
            for (const QString &n : setFiles)
                ansisavefile::removeLeftovers(QDir(folder).filePath(n));
            const QString found = setVersion(folder);
            QVERIFY2(found == before || found == QLatin1String("v2"),
                     qPrintable(QStringLiteral("killed at step %1 of %2: %3").arg(step).arg(steps).arg(found)));
            QVERIFY2(hiddenFiles(dir.path()).isEmpty(),
                     qPrintable(QStringLiteral("killed at step %1: %2")
                                    .arg(step)
                                    .arg(hiddenFiles(dir.path()).join(QLatin1Char(' ')))));
            outcomes << found;
            // The next run's own set takes the names.
            QCOMPARE(run(dir, QStringLiteral("v3"), 0).code, 0);
            QCOMPARE(setVersion(folder), QStringLiteral("v3"));
            QCOMPARE(hiddenFiles(dir.path()), QStringList());
        }
        // Killed before its last file took its name, the run before's set comes back; killed after, the new one
        // stays.
        QCOMPARE(outcomes.first(), before);
        QCOMPARE(outcomes.last(), QStringLiteral("v2"));
    }

    // Two Unix users who export into one folder (of their group): the set of the first, killed at each step of
    // taking its names, is put right by the next export of the second, which then takes the names with its own; the
    // folder holds one whole set and nothing hidden. A record that the second may not read (an older program made
    // it for its owner alone) makes the second's export refuse in German with nothing changed, not succeed over a
    // mixed set; the first user's next export puts it right.
    void killedSetOfAnotherUser_data()
    {
        QTest::addColumn<bool>("recordForItsOwnerAlone");
        QTest::newRow("record of this program") << false;
        QTest::newRow("record only its owner may read") << true;
    }
    void killedSetOfAnotherUser()
    {
        QFETCH(bool, recordForItsOwnerAlone);
        if (::geteuid() != 0)
            QSKIP("only root can act as two users");
        const uid_t first = 61001, second = 61002;
        // The folder of the export, writable by the group; the temporary folder above only to be passed.
        const auto sharedFolder = [](const QTemporaryDir &dir) {
            const QString folder = dir.filePath(QStringLiteral("n5"));
            const QByteArray f = QFile::encodeName(folder);
            return ::chmod(QFile::encodeName(dir.path()).constData(), 0755) == 0 && QDir().mkdir(folder) &&
                           ::chown(f.constData(), 0, SharedGroup) == 0 && ::chmod(f.constData(), 02775) == 0
                       ? folder
                       : QString();
        };
        int steps = 0;
        {
            QTemporaryDir dir;
            const QString folder = sharedFolder(dir);
            QVERIFY(!folder.isEmpty());
            QCOMPARE(runKillAs(first, folder, QStringLiteral("v1"), 0).code, 0);
            const Ended counted = runKillAs(first, folder, QStringLiteral("v2"), 0);
            QVERIFY2(counted.code == 0, qPrintable(counted.out));
            steps = counted.out.toInt();
            QVERIFY2(steps >= 4, qPrintable(counted.out));
        }
        int refused = 0;
        for (int step = 1; step <= steps; ++step) {
            QTemporaryDir dir;
            const QString folder = sharedFolder(dir);
            QVERIFY(!folder.isEmpty());
            QCOMPARE(runKillAs(first, folder, QStringLiteral("v1"), 0).code, 0);
            QCOMPARE(runKillAs(first, folder, QStringLiteral("v2"), step).status, QProcess::CrashExit);
            const QString where = QStringLiteral("killed at step %1 of %2: ").arg(step).arg(steps);
            const QStringList records =
                QDir(folder).entryList({QStringLiteral(".quendal-dateisatz.*")}, QDir::Files | QDir::Hidden);
            if (recordForItsOwnerAlone && !records.isEmpty()) {
                for (const QString &r : records)
                    QCOMPARE(::chmod(QFile::encodeName(QDir(folder).filePath(r)).constData(), 0600), 0);
                const QStringList before = contents(folder);
                const Ended second_ = runKillAs(second, folder, QStringLiteral("v3"), 0);
                QCOMPARE(second_.status, QProcess::NormalExit);
                QVERIFY2(second_.code == 1, qPrintable(where + second_.out));
                QCOMPARE(second_.out,
                         QStringLiteral("Ein Export in das Verzeichnis „%1“ wurde unterbrochen oder läuft noch unter "
                                        "einem anderen Benutzer: Seine Aufzeichnung „%2“ lässt sich mit Ihren Rechten "
                                        "nicht lesen, deshalb ist nicht festzustellen, welche Dateien "
                                        "zusammengehören. Der Export wurde nicht begonnen, die Dateien im Verzeichnis "
                                        "bleiben unverändert. Bitte versuchen Sie es später erneut; bleibt die "
                                        "Meldung, lassen Sie den Benutzer, dessen Export unterbrochen wurde, erneut "
                                        "in dieses Verzeichnis exportieren oder die Rechte der Datei prüfen.")
                             .arg(folder, QDir(folder).filePath(records.first())));
                QCOMPARE(contents(folder), before);
                ++refused;
                // The first user's next export puts the set right and takes the names.
                QCOMPARE(runKillAs(first, folder, QStringLiteral("v3"), 0).code, 0);
            } else {
                const Ended second_ = runKillAs(second, folder, QStringLiteral("v3"), 0);
                QVERIFY2(second_.code == 0, qPrintable(where + second_.out));
            }
            QVERIFY2(setVersion(folder) == QLatin1String("v3"), qPrintable(where + setVersion(folder)));
            QVERIFY2(hiddenFiles(dir.path()).isEmpty(),
                     qPrintable(where + hiddenFiles(dir.path()).join(QLatin1Char(' '))));
        }
        if (recordForItsOwnerAlone)
            QVERIFY(refused > 0);
    }

    // A set whose renames fail from some step on (a share that went away while the set took its names), so that the
    // files it replaced cannot take their names back either: the run fails in German, and the old contents are not
    // lost with the second names: the next run that writes there finds the whole set of the run before.
    void failedRenamesKeepTheRunBefore_data()
    {
        QTest::addColumn<bool>("setBefore");
        QTest::newRow("over the set of the run before") << true;
        QTest::newRow("first set in the folder") << false;
    }
    void failedRenamesKeepTheRunBefore()
    {
        QFETCH(bool, setBefore);
        int steps = 0;
        {
            QTemporaryDir dir;
            if (setBefore)
                QCOMPARE(runKill(dir.path(), QStringLiteral("v1"), 0).code, 0);
            steps = runKill(dir.path(), QStringLiteral("v2"), 0).out.toInt();
            QVERIFY(steps >= 4);
        }
        const QString before = setBefore ? QStringLiteral("v1") : QString();
        int failed = 0;
        for (int step = 1; step <= steps; ++step) {
            QTemporaryDir dir;
            if (setBefore)
                QCOMPARE(runKill(dir.path(), QStringLiteral("v1"), 0).code, 0);
            const Ended run = runKill(dir.path(), QStringLiteral("v2"), step, true);
            QCOMPARE(run.status, QProcess::NormalExit);
            const QString where = QStringLiteral("renames failing from step %1 of %2: ").arg(step).arg(steps);
            if (run.code == 0) {
                // Every rename of the set had been done before that step.
                QCOMPARE(setVersion(dir.path()), QStringLiteral("v2"));
                continue;
            }
            ++failed;
            QCOMPARE(run.code, 1);
            QVERIFY2(run.out.contains(QStringLiteral("kann nicht geschrieben werden")), qPrintable(where + run.out));
            for (const QString &n : setFiles)
                ansisavefile::removeLeftovers(QDir(dir.path()).filePath(n));
            QVERIFY2(setVersion(dir.path()) == before, qPrintable(where + setVersion(dir.path())));
            QVERIFY2(hiddenFiles(dir.path()).isEmpty(),
                     qPrintable(where + hiddenFiles(dir.path()).join(QLatin1Char(' '))));
            QCOMPARE(runKill(dir.path(), QStringLiteral("v3"), 0).code, 0);
            QCOMPARE(setVersion(dir.path()), QStringLiteral("v3"));
        }
        QVERIFY(failed >= 4);
    }

    // A set that an older program cut short in a folder given relative to its working folder: its record named the
    // files as given ("n5/zentrale_phys.csv"), not relative to the folder. The next run that writes there puts back
    // the whole set of the run before, whichever way the folder is given.
    void recordOfAnOlderProgramIsRepaired()
    {
        QTemporaryDir dir;
        const QDir n5(dir.filePath(QStringLiteral("n5")));
        QVERIFY(n5.mkpath(QStringLiteral("301")));
        const auto put = [&n5](const QString &name, const QByteArray &content) {
            QFile f(n5.filePath(name));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(content);
        };
        // Killed after the first file took its name: the second still has its temporary file.
        put(QStringLiteral("zentrale_phys.csv"), "v2");
        put(QStringLiteral(".zentrale_phys.csv.alt.0000000a"), "v1");
        put(QStringLiteral("301/KTANS.DAT"), "v1");
        put(QStringLiteral("301/.KTANS.DAT.alt.0000000b"), "v1");
        put(QStringLiteral("301/.KTANS.DAT.Abc123"), "v2");
        put(QStringLiteral(".quendal-dateisatz.Xyz789"),
            "quendal-dateisatz 1\n"
            "n5/zentrale_phys.csv\t.zentrale_phys.csv.Qwe456\t.zentrale_phys.csv.alt.0000000a\n"
            "n5/301/KTANS.DAT\t301/.KTANS.DAT.Abc123\t301/.KTANS.DAT.alt.0000000b\n"
            "ende\n");
        ansisavefile::removeLeftovers(n5.filePath(QStringLiteral("zentrale_phys.csv")));
        for (const QString &n : {QStringLiteral("zentrale_phys.csv"), QStringLiteral("301/KTANS.DAT")}) {
            QFile f(n5.filePath(n));
            QVERIFY(f.open(QIODevice::ReadOnly));
            QCOMPARE(f.readAll(), QByteArray("v1"));
        }
        QCOMPARE(hiddenFiles(dir.path()), QStringList());
    }

    // A disk that fills up as the set's record is written: the run fails naming the folder of the export, not the
    // hidden record, and leaves the files of the run before and nothing of its own.
    void fullDiskAtTheRecordNamesTheFolder()
    {
        SMALL_DISK(disk, 1024 * 1024);
        QCOMPARE(runKill(disk.path(), QStringLiteral("v1"), 0).code, 0);
        const QStringList before = disk.files();
        QString error;
        try {
            ExportFileSet set;
            for (const QString &n : setFiles) {
                AnsiSaveFile &f = set.file(disk.filePath(n));
                f.writeLine(QStringLiteral("v2;") + n);
                f.finish();
            }
            disk.fillUpTo(0);
            set.commit();
        } catch (const ExportError &e) {
            error = QString::fromStdString(e.what());
        }
        QCOMPARE(error, QStringLiteral("Der Datenträger ist voll: Der Export in das Verzeichnis „%1“ kann nicht "
                                       "abgeschlossen werden, die Dateien der vorigen Ausgabe bleiben unverändert. "
                                       "Bitte schaffen Sie Platz auf dem Datenträger und versuchen Sie es erneut.")
                            .arg(disk.path()));
        QCOMPARE(setVersion(disk.path()), QStringLiteral("v1"));
        QCOMPARE(disk.files(), before);
    }

    // A temporary file that a killed run left is removed by the next run that writes the same file; one that a
    // running export holds is not.
    void leftTemporaryFilesGoUnlessHeld()
    {
        QTemporaryDir dir;
        const QString target = dir.filePath(QStringLiteral("quendal_pcs.db"));
        for (const QString &n :
             {QStringLiteral(".quendal_pcs.db.AbC123"), QStringLiteral(".quendal_pcs.db.AbC123-journal"),
              QStringLiteral(".quendal_pcs.db.Xyz789-journal"), QStringLiteral(".quendal_pcs.db.Held01"),
              QStringLiteral(".anderes.db.AbC123"), QStringLiteral("quendal_pcs.db.AbC123")}) {
            QFile f(dir.filePath(n));
            QVERIFY(f.open(QIODevice::WriteOnly));
        }
        ansisavefile::InUse held(dir.filePath(QStringLiteral(".quendal_pcs.db.Held01")));
        ansisavefile::removeLeftovers(target, {QStringLiteral("-journal")});
        QStringList left = QDir(dir.path()).entryList(QDir::Files | QDir::Hidden);
        left.sort();
        QCOMPARE(left, (QStringList{QStringLiteral(".anderes.db.AbC123"), QStringLiteral(".quendal_pcs.db.Held01"),
                                    QStringLiteral("quendal_pcs.db.AbC123")}));
    }
};

QTEST_GUILESS_MAIN(TestExportSet)
#include "tst_exportset.moc"
