// The tools' command lines: asked for help or given an argument they do not know, they print their usage and
// write nothing, neither a file named after the argument nor anything else in the working folder.
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

class TestToolUsage : public QObject {
    Q_OBJECT
private slots:
    void usage_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("exitCode");
        const QString demo = QStringLiteral(DEMOPACKAGE), pcs = QStringLiteral(PCSTEMPLATE),
                      arzt = QStringLiteral(ARZTREGISTER), gen = QStringLiteral(DATAGEN);
        QTest::newRow("demopackage --help") << demo << QStringList{"--help"} << 0;
        QTest::newRow("demopackage -h") << demo << QStringList{"-h"} << 0;
        QTest::newRow("demopackage --full --help") << demo << QStringList{"--full", "--help"} << 0;
        QTest::newRow("demopackage unknown option") << demo << QStringList{"--demo"} << 2;
        QTest::newRow("demopackage two files") << demo << QStringList{"a.zip", "b.zip"} << 2;
        QTest::newRow("pcstemplate --help") << pcs << QStringList{"--help"} << 0;
        QTest::newRow("pcstemplate unknown option") << pcs << QStringList{"-x"} << 2;
        QTest::newRow("pcstemplate none") << pcs << QStringList{} << 2;
        QTest::newRow("arztregister --help") << arzt << QStringList{"--help"} << 0;
        QTest::newRow("arztregister single dash") << arzt << QStringList{"--state", "NOR", "-o"} << 2;
        QTest::newRow("datagen --help") << gen << QStringList{"--help"} << 0;
        QTest::newRow("datagen unknown option") << gen << QStringList{"--db", "x.db", "--fast"} << 2;
    }

    // Help goes to standard output and succeeds; a wrong command line goes to standard error and fails.
    void usage()
    {
        QFETCH(QString, program);
        QFETCH(QStringList, args);
        QFETCH(int, exitCode);
        QTemporaryDir dir;
        QProcess p;
        p.setWorkingDirectory(dir.path());
        p.start(program, args);
        QVERIFY(p.waitForFinished(60000));
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        QCOMPARE(p.exitCode(), exitCode);
        const QByteArray out = p.readAllStandardOutput(), err = p.readAllStandardError();
        QVERIFY2((exitCode == 0 ? out : err).startsWith("usage: "), (out + err).constData());
        QVERIFY((exitCode == 0 ? err : out).isEmpty());
        QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList());
    }
};

QTEST_GUILESS_MAIN(TestToolUsage)
#include "tst_toolusage.moc"
