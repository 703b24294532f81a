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
#ifdef BENCH_FOLDER
        // Before anything is generated: "--help" taken for a database file became a file of that name.
        for (const char *bench :
             {"bench_address_search", "bench_arztregister_import", "bench_catalogue_search", "bench_druck",
              "bench_hl7_import", "bench_mastercheck_read", "bench_oversized_files", "bench_p21_freeze",
              "bench_p21_import", "bench_package_import", "bench_register_memory", "bench_restructuring",
              "bench_tree_load", "bench_update_under_load"}) {
            const QString program = QStringLiteral(BENCH_FOLDER "/") + QLatin1String(bench);
            QTest::addRow("%s --help", bench) << program << QStringList{"--help"} << 0;
            QTest::addRow("%s unknown option", bench) << program << QStringList{"--no-such-option"} << 2;
        }
        const QString druck = QStringLiteral(BENCH_FOLDER "/bench_druck");
        QTest::newRow("bench_druck option without its value") << druck << QStringList{"--sizes"} << 2;
        QTest::newRow("bench_druck two files") << druck << QStringList{"a.db", "b.db"} << 2;
        QTest::newRow("bench_druck help after a file") << druck << QStringList{"a.db", "-h"} << 0;
#endif
    }

    // Help goes to standard output and succeeds; a wrong command line goes to standard error and fails.
    void usage()
    {
        QFETCH(QString, program);
        QFETCH(QStringList, args);
        QFETCH(int, exitCode);
        QTemporaryDir dir, runtime;
        QProcess p;
        p.setWorkingDirectory(dir.path());
        // The programs with windows (two benchmarks) start without a display and without Qt's notes on the session.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
        p.setProcessEnvironment(env);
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
