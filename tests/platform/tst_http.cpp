// HTTP GET against a real local server: strings, files with progress, errors, time-out, proxy authentication.
#include "httpserver.h"
#include "platform/http.h"
#include "waitfor.h"

#include <QTemporaryDir>
#include <QTest>

#include <optional>

class TestHttp : public QObject {
    Q_OBJECT
private slots:
    void getString()
    {
        TestHttpServer server;
        QVERIFY(server.listening());
        server.route(QStringLiteral("/v50/a.php"), QByteArray("Ja"));
        HttpClient client;
        const HttpResult r = client.get(QUrl(server.base() + QStringLiteral("/v50/a.php?ik=123&x=%C3%A4")));
        QVERIFY(r.ok);
        QCOMPARE(r.status, 200);
        QCOMPARE(r.body, QByteArray("Ja"));
        QCOMPARE(server.requests.last().target, QStringLiteral("/v50/a.php?ik=123&x=%C3%A4"));
        // The update server's scripts know the clients by these two headers.
        QCOMPARE(server.requests.last().headers.value("user-agent"),
                 QByteArray("Mozilla/3.0 (compatible; Indy Library)"));
        QCOMPARE(server.requests.last().headers.value("accept"), QByteArray("text/html, */*"));
        // A download sends them as well.
        QTemporaryDir dir;
        QVERIFY(
            client.getToFile(QUrl(server.base() + QStringLiteral("/v50/a.php")), dir.filePath(QStringLiteral("a"))).ok);
        QCOMPARE(server.requests.last().headers.value("user-agent"),
                 QByteArray("Mozilla/3.0 (compatible; Indy Library)"));
        QCOMPARE(server.requests.last().headers.value("accept"), QByteArray("text/html, */*"));
    }
    // The error says in German what went wrong, and not the request: its query carries the update server's password.
    void errors_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("error");
        QTest::newRow("not found") << 404 << "Der Server hat mit einem Fehler geantwortet (HTTP-Status 404).";
        QTest::newRow("server error") << 500 << "Der Server hat mit einem Fehler geantwortet (HTTP-Status 500).";
    }
    void errors()
    {
        QFETCH(int, status);
        QFETCH(QString, error);
        TestHttpServer server;
        server.route(QStringLiteral("/x"), QByteArray("bad"), status);
        HttpClient client;
        const HttpResult r = client.get(QUrl(server.base() + QStringLiteral("/x?passwort=geheim&ik=260100023")));
        QVERIFY(!r.ok);
        QCOMPARE(r.status, status);
        QCOMPARE(r.error, error);
    }
    void unreachable()
    {
        HttpClient client;
        client.setTimeout(3000);
        const HttpResult r = client.get(QUrl(QStringLiteral("http://127.0.0.1:1/x?passwort=geheim")));
        QVERIFY(!r.ok);
        QCOMPARE(r.status, 0);
        QCOMPARE(r.error, QStringLiteral("Der Server hat die Verbindung abgelehnt."));
    }
    void timeout()
    {
        TestHttpServer server;
        TestHttpServer::Reply slow;
        slow.body = "late";
        slow.delayMs = 2000;
        server.route(QStringLiteral("/slow"), slow);
        HttpClient client;
        client.setTimeout(300);
        const HttpResult r = client.get(QUrl(server.base() + QStringLiteral("/slow")));
        QVERIFY(!r.ok);
        QVERIFY(r.timedOut);
    }
    void cancel_data()
    {
        QTest::addColumn<bool>("toFile");
        QTest::addColumn<bool>("whileWaiting"); // false: before the request
        QTest::newRow("string, while waiting") << false << true;
        QTest::newRow("file, while waiting") << true << true;
        QTest::newRow("before the request") << false << false;
    }
    // A server that takes the request and never answers: the cancel test ends the wait long before the time-out,
    // as cancelled rather than timed out, and a download leaves no file behind.
    void cancel()
    {
        QFETCH(bool, toFile);
        QFETCH(bool, whileWaiting);
        TestHttpServer server;
        TestHttpServer::Reply silent;
        silent.delayMs = 600000;
        server.route(QStringLiteral("/silent"), silent);
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("f"));
        bool pressed = !whileWaiting;
        std::optional<waitfor::When> press;
        if (whileWaiting) // once the server holds the request
            press.emplace(
                QStringLiteral("the request"), [&server] { return !server.requests.isEmpty(); },
                [&pressed] { pressed = true; });
        HttpClient client;
        client.setTimeout(120000);
        client.setCancel([&pressed] { return pressed; });
        const QUrl url(server.base() + QStringLiteral("/silent"));
        const HttpResult r = toFile ? client.getToFile(url, file) : client.get(url);
        if (press)
            QVERIFY2(press->done(), qPrintable(press->why()));
        QVERIFY(!r.ok);
        QVERIFY(r.cancelled);
        QVERIFY(!r.timedOut);
        QVERIFY(!r.error.isEmpty());
        QCOMPARE(server.requests.size(), whileWaiting ? 1 : 0);
        QVERIFY(!QFileInfo::exists(file));
    }
    void fileWithProgress()
    {
        TestHttpServer server;
        TestHttpServer::Reply big;
        big.body = QByteArray(300000, 'x');
        big.contentDisposition = "attachment; filename=\"../../demo.zip\"";
        server.route(QStringLiteral("/p.zip"), big);
        QTemporaryDir dir;
        HttpClient client;
        int barValue = -1;
        HttpProgress progress({[] { return 1000000; }, [&barValue](int value) { barValue = value; }});
        progress.FBytes = 99;
        progress.attach(client);
        const HttpResult r =
            client.getToFile(QUrl(server.base() + QStringLiteral("/p.zip")), dir.filePath(QStringLiteral("p.zip")));
        QVERIFY(r.ok);
        QCOMPARE(r.bytes, 300000);
        QCOMPARE(QFileInfo(dir.filePath(QStringLiteral("p.zip"))).size(), 300000);
        QCOMPARE(progress.FBytes, 300000);
        QCOMPARE(barValue, 300000);
        QCOMPARE(r.fileName, QStringLiteral("../../demo.zip")); // callers take the base name
        // A failed download leaves no file.
        const HttpResult missing =
            client.getToFile(QUrl(server.base() + QStringLiteral("/none")), dir.filePath(QStringLiteral("n")));
        QVERIFY(!missing.ok);
        QVERIFY(!QFileInfo::exists(dir.filePath(QStringLiteral("n"))));
    }
    void proxyWithBasicAuth()
    {
        TestHttpServer proxy;
        TestHttpServer::Reply r;
        r.body = "via proxy";
        r.proxyAuthRequired = true;
        proxy.route(QStringLiteral("/v50/news2.htm"), r);
        HttpClient client;
        client.setProxy(
            {true, QStringLiteral("127.0.0.1"), proxy.port(), QStringLiteral("hans"), QStringLiteral("geheim")});
        const HttpResult res = client.get(QUrl(QStringLiteral("http://update.invalid/v50/news2.htm")));
        QVERIFY2(res.ok, qPrintable(res.error));
        QCOMPARE(res.body, QByteArray("via proxy"));
        QCOMPARE(proxy.requests.last().headers.value("proxy-authorization"),
                 "Basic " + QByteArray("hans:geheim").toBase64());
    }
};

QTEST_GUILESS_MAIN(TestHttp)
#include "tst_http.moc"
