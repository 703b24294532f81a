// HTTP GET against a real local server: strings, files with progress, errors, time-out, proxy authentication.
#include "httpserver.h"
#include "platform/http.h"
#include "smalldisk.h"
#include "waitfor.h"

#include <QElapsedTimer>
#include <QFile>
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
            client.getToFile(QUrl(server.base() + QStringLiteral("/v50/a.php")), dir.filePath(QStringLiteral("a")), 2)
                .ok);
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
        const HttpResult r = toFile ? client.getToFile(url, file, 1000) : client.get(url);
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
        const HttpResult r = client.getToFile(QUrl(server.base() + QStringLiteral("/p.zip")),
                                              dir.filePath(QStringLiteral("p.zip")), 300000);
        QVERIFY(r.ok);
        QCOMPARE(r.bytes, 300000);
        QCOMPARE(QFileInfo(dir.filePath(QStringLiteral("p.zip"))).size(), 300000);
        QCOMPARE(progress.FBytes, 300000);
        QCOMPARE(barValue, 300000);
        QCOMPARE(r.fileName, QStringLiteral("../../demo.zip")); // callers take the base name
        // A failed download leaves no file.
        const HttpResult missing =
            client.getToFile(QUrl(server.base() + QStringLiteral("/none")), dir.filePath(QStringLiteral("n")), 100);
        QVERIFY(!missing.ok);
        QVERIFY(!QFileInfo::exists(dir.filePath(QStringLiteral("n"))));
    }
    // A broken or hostile server sends more than is allowed: an answer read into memory stops past its bound, a
    // download one byte past the size it was announced with, while the bytes arrive; nothing of it is kept.
    void boundedAnswers_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<bool>("toFile");
        QTest::addColumn<QString>("error");
        const QString longer = QStringLiteral("Die Antwort des Servers ist länger als erlaubt (mehr als 4 MB).");
        const QString more =
            QStringLiteral("Der Server sendet mehr Daten, als für die Datei angekündigt waren (100000 Bytes).");
        QTest::newRow("answer without end") << "endless" << false << longer;
        QTest::newRow("answer announced too long") << "announced" << false << longer;
        QTest::newRow("answer one byte too long") << "onebyte" << false << longer;
        QTest::newRow("download without end") << "endless" << true << more;
        QTest::newRow("download announced too long") << "announced" << true << more;
        QTest::newRow("download one byte too long") << "onebyte" << true << more;
    }
    void boundedAnswers()
    {
        QFETCH(QString, how);
        QFETCH(bool, toFile);
        QFETCH(QString, error);
        const qint64 bound = toFile ? 100000 : HttpClient::kMaxAnswerBytes;
        TestHttpServer server;
        TestHttpServer::Reply r;
        if (how == QLatin1String("endless")) {
            r.endless = true;
            r.contentLength = -2;
        } else if (how == QLatin1String("announced")) {
            r.endless = true;
            r.contentLength = 10LL * 1024 * 1024 * 1024;
        } else {
            r.body = QByteArray(bound + 1, 'x');
        }
        server.route(QStringLiteral("/x"), r);
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("paket.zip"));
        HttpClient client;
        client.setTimeout(20000);
        const QUrl url(server.base() + QStringLiteral("/x"));
        const HttpResult res = toFile ? client.getToFile(url, file, bound) : client.get(url);
        QVERIFY(!res.ok);
        QVERIFY(res.tooLarge);
        QVERIFY(!res.timedOut);
        QCOMPARE(res.error, error);
        QVERIFY(res.body.isEmpty());
        QVERIFY(!QFileInfo::exists(file));
        // Stopped while the bytes arrived: the server got no further than the client's buffers allow.
        QVERIFY2(server.bodyBytesSent.value(QStringLiteral("/x")) <
                     bound + 256 * 1024 + TestHttpServer::kernelBuffers(),
                 qPrintable(QString::number(server.bodyBytesSent.value(QStringLiteral("/x")))));
        // Exactly the size announced is a complete download.
        if (toFile) {
            server.route(QStringLiteral("/genau"), QByteArray(bound, 'x'));
            const HttpResult exact = client.getToFile(QUrl(server.base() + QStringLiteral("/genau")), file, bound);
            QVERIFY2(exact.ok, qPrintable(exact.error));
            QCOMPARE(QFileInfo(file).size(), bound);
        }
    }

    // A download onto a full disk stops at the first write the disk refuses, says that the disk is full and leaves
    // no file: the rest of its size is not read only to be thrown away. On a disk with room the same download is
    // complete.
    void downloadOntoAFullDisk()
    {
        SMALL_DISK(disk, 1024 * 1024);
        const qint64 size = 64LL * 1024 * 1024;
        TestHttpServer server;
        TestHttpServer::Reply r;
        r.endless = true;
        r.contentLength = size;
        server.route(QStringLiteral("/paket.zip"), r);
        const QUrl url(server.base() + QStringLiteral("/paket.zip"));
        HttpClient client;
        client.setTimeout(20000);
        const QString file = disk.filePath(QStringLiteral("paket.zip"));
        const HttpResult res = client.getToFile(url, file, size);
        QVERIFY(!res.ok);
        QVERIFY(!res.timedOut);
        QVERIFY2(res.bytes < 1024 * 1024 + 512 * 1024, qPrintable(QString::number(res.bytes)));
        QCOMPARE(res.error, QStringLiteral("Die heruntergeladene Datei kann nicht geschrieben werden: Auf dem "
                                           "Datenträger ist kein Platz mehr frei."));
        QVERIFY(!QFileInfo::exists(file));
        QVERIFY2(server.bodyBytesSent.value(QStringLiteral("/paket.zip")) <
                     1024 * 1024 + 512 * 1024 + TestHttpServer::kernelBuffers(),
                 qPrintable(QString::number(server.bodyBytesSent.value(QStringLiteral("/paket.zip")))));
        QTemporaryDir roomy;
        const HttpResult whole = client.getToFile(url, roomy.filePath(QStringLiteral("paket.zip")), size);
        QVERIFY2(whole.ok, qPrintable(whole.error));
        QCOMPARE(QFileInfo(roomy.filePath(QStringLiteral("paket.zip"))).size(), size);
    }

    // A server that drips a byte now and then never falls silent long enough for the time-out: the request ends at
    // its overall deadline all the same.
    void deadline_data()
    {
        QTest::addColumn<bool>("toFile");
        QTest::newRow("answer") << false;
        QTest::newRow("download") << true;
    }
    void deadline()
    {
        QFETCH(bool, toFile);
        TestHttpServer server;
        TestHttpServer::Reply drip;
        drip.dripMs = 100;
        drip.endless = true;
        drip.contentLength = 1000000;
        server.route(QStringLiteral("/tropf"), drip);
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("f"));
        HttpClient client;
        client.setTimeout(5000);
        client.setDeadline(1500);
        QElapsedTimer t;
        t.start();
        const QUrl url(server.base() + QStringLiteral("/tropf"));
        const HttpResult r = toFile ? client.getToFile(url, file, 1000000) : client.get(url);
        QVERIFY(!r.ok);
        QVERIFY(r.timedOut);
        QVERIFY(r.bytes > 0); // it did drip
        QCOMPARE(r.error,
                 QStringLiteral("Der Server hat nicht rechtzeitig geantwortet (nach 2 Sekunden abgebrochen)."));
        QVERIFY2(t.elapsed() < 60000, qPrintable(QString::number(t.elapsed())));
        QVERIFY(!QFileInfo::exists(file));
        // The deadlines themselves: an answer two minutes, a download five minutes and its size at 16 KiB/s.
        QCOMPARE(HttpClient::kAnswerDeadlineMs, 120000);
        QCOMPARE(HttpClient::downloadDeadlineMs(0), 300000);
        QCOMPARE(HttpClient::downloadDeadlineMs(160 * 1024 * 1024), 300000 + 10240 * 1000);
    }

    // Only web addresses: "file:" and other schemes are not read, neither given nor reached by a redirect; a caller
    // may keep redirects to one server.
    void onlyWebAddresses()
    {
        QTemporaryDir dir;
        const QString secret = dir.filePath(QStringLiteral("geheim.txt"));
        QFile f(secret);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("geheim");
        f.close();
        const QString target = dir.filePath(QStringLiteral("kopie"));
        HttpClient client;
        for (const QUrl &url : {QUrl::fromLocalFile(secret), QUrl(QStringLiteral("qrc:/data/statements.sql")),
                                QUrl(QStringLiteral("ftp://127.0.0.1/x")), QUrl(QStringLiteral("data:,geheim"))}) {
            const HttpResult r = client.get(url);
            QVERIFY(!r.ok);
            QVERIFY(r.body.isEmpty());
            QCOMPARE(r.error,
                     QStringLiteral("Die Adresse ist keine Internetadresse: nur http und https werden abgerufen."));
            QVERIFY(!client.getToFile(url, target, 100).ok);
            QVERIFY(!QFileInfo::exists(target));
        }

        TestHttpServer server, other;
        other.route(QStringLiteral("/bild.png"), QByteArray("fremd"));
        server.route(QStringLiteral("/bild.png"), QByteArray("eigen"));
        TestHttpServer::Reply away;
        away.status = 302;
        away.location = (other.base() + QStringLiteral("/bild.png")).toUtf8();
        server.route(QStringLiteral("/weg.png"), away);
        TestHttpServer::Reply home;
        home.status = 302;
        home.location = "/bild.png";
        server.route(QStringLiteral("/hier.png"), home);
        TestHttpServer::Reply toFile;
        toFile.status = 302;
        toFile.location = QUrl::fromLocalFile(secret).toEncoded();
        server.route(QStringLiteral("/datei.png"), toFile);
        const QUrl page(server.base() + QStringLiteral("/news2.htm"));
        const auto sameHost = [page](const QUrl &u) { return u.port() == page.port() && u.host() == page.host(); };
        const HttpResult within = client.get(QUrl(server.base() + QStringLiteral("/hier.png")), sameHost);
        QVERIFY2(within.ok, qPrintable(within.error));
        QCOMPARE(within.body, QByteArray("eigen"));
        const HttpResult elsewhere = client.get(QUrl(server.base() + QStringLiteral("/weg.png")), sameHost);
        QVERIFY(!elsewhere.ok);
        QCOMPARE(elsewhere.error, QStringLiteral("Der Server leitet die Anfrage nicht zulässig weiter."));
        QVERIFY(other.requests.isEmpty());
        // Without a check of its own a redirect may go to another web server, never to a file.
        QCOMPARE(client.get(QUrl(server.base() + QStringLiteral("/weg.png"))).body, QByteArray("fremd"));
        for (const auto &check : {HttpClient::RedirectCheck(), HttpClient::RedirectCheck(sameHost)}) {
            const HttpResult file = client.get(QUrl(server.base() + QStringLiteral("/datei.png")), check);
            QVERIFY(!file.ok);
            QVERIFY(!file.body.contains("geheim"));
        }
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
