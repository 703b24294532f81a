// The update server's address from quendal.ini and the encoding of query values.
#include "platform/updateserver.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

// Checks how the server's address is read from an ini file and how a request URL is put together.
// Each data row becomes a quendal.ini in a temporary directory of its own, whose path is all that
// base() is given, so no row can influence the next.
class TestUpdateServer : public QObject {
    Q_OBJECT
private slots:
    void base_data()
    {
        QTest::addColumn<QByteArray>("ini");
        QTest::addColumn<QString>("expected");
        QTest::newRow("none") << QByteArray("[Pfade]\r\nDatenbank=\\Datenbank\\v50.db\r\n") << QString();
        QTest::newRow("no file") << QByteArray() << QString();
        // The slash at the end of the configured address is expected to be gone.
        QTest::newRow("full") << QByteArray("[Pfade]\r\nUpdateserver=http://upd.example.org/\r\n")
                              << QStringLiteral("http://upd.example.org");
        QTest::newRow("host and port") << QByteArray("[pfade]\nupdateserver = 127.0.0.1:8080\n")
                                       << QStringLiteral("http://127.0.0.1:8080");
    }
    void base()
    {
        QFETCH(QByteArray, ini);
        QFETCH(QString, expected);
        QTemporaryDir dir;
        if (!ini.isEmpty()) {
            // The file is closed at the end of this block, so its content is on disk before base()
            // reads it.
            QFile f(dir.filePath(QStringLiteral("quendal.ini")));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(ini);
        }
        QCOMPARE(updateserver::base(dir.path()), expected);
    }
    void queryValuesAreEncoded()
    {
        const QUrl u = updateserver::url(QStringLiteral("http://h:1"), QStringLiteral("/v50/x.php"),
                                         {{QStringLiteral("passwort"), QStringLiteral("a&b=c")},
                                          {QStringLiteral("pv"), QStringLiteral("6.00 01+#")},
                                          {QStringLiteral("ik"), QStringLiteral("Ä")}});
        QCOMPARE(u.toString(QUrl::FullyEncoded),
                 QStringLiteral("http://h:1/v50/x.php?passwort=a%26b%3Dc&pv=6.00%2001%2B%23&ik=%C3%84"));
        QVERIFY(!updateserver::url(QString(), QStringLiteral("/v50/x.php")).isValid());
    }
};

QTEST_GUILESS_MAIN(TestUpdateServer)
#include "tst_updateserver.moc"
