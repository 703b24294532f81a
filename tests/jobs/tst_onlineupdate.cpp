// The online-update client against a local HTTP server: the release switch, the update check of the start-up, the
// usage upload (100 rows per update, the keys and dates of each request, a failing request), the time-out, the
// stored proxy for the start-up check, and the settings of the tab "Update/Import".
#include "app/coreschema.h"
#include "fakejobcontext.h"
#include "httpserver.h"
#include "jobs/onlineupdate.h"
#include "platform/database.h"
#include "platform/query.h"
#include "platform/settingsstore.h"
#include "testdb.h"
#include "tlsserver.h"
#include "waitfor.h"

#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QUrlQuery>

#include <memory>

using namespace onlineupdate;

namespace {

// Connection name shared by init(), cleanup(), the Client in Env, the two helpers below and the
// settings functions. Because they all use this name, a test sees in the database what the client
// has done there.
const QString C = QStringLiteral("ou");
// The three script paths serve both as routes of the test server and as the expected values of
// Env::paths(), so they are written without a query string.
const QString Erlaubt = QStringLiteral("/v50/script_updateerlaubt.php");
const QString Check = QStringLiteral("/v50/script_updatecheck.php");
const QString Log = QStringLiteral("/v50/script_onlineupdate_log.php");

// One test's client together with the server and the data it works on. The client keeps pointers
// to state and fields, and a lambda that captures this, so an Env has to stay where it was built.
// The client is declared last and is therefore destroyed first, before anything it points to.
struct Env {
    TestHttpServer server;
    State state;
    MainFields fields;
    bool shift = false;
    Client client;
    Env()
    {
        fields.LokalIK = QStringLiteral("260800001");
        fields.LokalPV = QStringLiteral("60001");
        fields.LokalDV = QStringLiteral("60009");
        // Default for the online-update job. Tests of the start-up check overwrite it, because
        // this field also decides whether a refused release is told to the user.
        fields.Updateart = QStringLiteral("Serverauthentifizierung");
        client.server = server.base();
        client.connection = C;
        client.state = &state;
        client.fields = &fields;
        // The lambda reads the flag when it is called, so a test may still change shift after the
        // Env is built.
        client.shiftHeld = [this] { return shift; };
    }
    // Cuts each recorded target at its first "?", so "/v50/script_updatecheck.php?pv=60001" counts
    // as the bare path. Repeated requests stay in the list, which lets tests check both their
    // number and their order.
    QStringList paths() const
    {
        QStringList out;
        for (const auto &r : server.requests)
            out << r.target.section(QLatin1Char('?'), 0, 0);
        return out;
    }
};

// Reads the first column of the result without checking that there is a row. It is therefore used
// with COUNT(*) and MIN(id), which give one row even for an empty table.
int scalar(const QString &sql)
{
    Query q(C);
    q.open(sql);
    return q.field(0).toInt();
}

// Adds finished runs numbered from 1. In the fresh table the ids follow the same count, and the
// tests rely on this: run 101 has id 101 and the key "{guid-101}". The computer name holds a blank
// and "&" to test the encoding of the request, and the dates are in German order to test their
// conversion. With 0 rows the table stays empty.
void history(int rows)
{
    // One transaction around the loop commits up to 250 rows together instead of one at a time.
    db::Transaction tx(C);
    for (int i = 1; i <= rows; ++i)
        db::exec(C,
                 QStringLiteral("INSERT INTO v5_benutzerhistory (rechnerguid, rechnername, authentifikation, "
                                "startdatum, startzeit, endedatum, endezeit) VALUES (?, ?, ?, ?, ?, ?, ?)"),
                 {QStringLiteral("{guid-%1}").arg(i), QStringLiteral("PC %1 & Co").arg(i), QStringLiteral("anna"),
                  QStringLiteral("03.02.2026"), QStringLiteral("08:15:00"), QStringLiteral("04.02.2026"),
                  QStringLiteral("17:30:05")});
    tx.commit();
}

} // namespace

// Qt Test calls init() and cleanup() around each data row, so every row starts with an empty
// history and its own folder. Tests can therefore expect exact ids and counts.
class TestOnlineUpdate : public QObject {
    Q_OBJECT
private slots:
    // Rows added here are global: each test function below, with its own rows, is repeated for
    // each database backend. init() fetches the chosen one as "backend".
    void initTestCase_data()
    {
        testdb::addBackendColumn();
        testdb::addBackendRows();
    }

    void init()
    {
        QFETCH_GLOBAL(QString, backend);
        // The folder has to exist before the next line, which is given the folder for the new
        // database.
        m_dir.reset(new QTemporaryDir);
        // The macro brings location into this scope; db::open() needs it right after. The schema
        // comes last because it is created through the open connection.
        TESTDB_FRESH(backend, *m_dir, location);
        db::open(location, C);
        coreschema::ensure(C, QStringLiteral("6.00.01"));
    }
    // Qt Test calls this even after a failed check, so the name is free again when the next init()
    // opens it.
    void cleanup() { db::close(C); }

    // Only an answer that is exactly "0" once blanks and line ends are removed refuses the update:
    // " 0\r\n" refuses, while "00", "false" and an empty body release it. Held Shift overrides the
    // refusal. The last row is refused too, but without a message because of its job kind.
    void releaseSwitch_data()
    {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<bool>("shift");
        QTest::addColumn<QString>("job");
        QTest::addColumn<bool>("released");
        QTest::addColumn<bool>("warned");
        QTest::newRow("0 with blanks and line end")
            << QByteArray(" 0\r\n") << false << "Serverauthentifizierung" << false << true;
        QTest::newRow("00") << QByteArray("00") << false << "Serverauthentifizierung" << true << false;
        QTest::newRow("false") << QByteArray("false") << false << "Serverauthentifizierung" << true << false;
        QTest::newRow("empty") << QByteArray() << false << "Serverauthentifizierung" << true << false;
        QTest::newRow("0, Shift held") << QByteArray("0") << true << "Serverauthentifizierung" << true << false;
        QTest::newRow("0, start-up check") << QByteArray("0") << false << "AutomatischePruefung" << false << false;
    }

    // The online-update job hands over when the server releases updates; a refusal is told (but in the start-up
    // check) and ends the job.
    void releaseSwitch()
    {
        QFETCH(QByteArray, answer);
        QFETCH(bool, shift);
        QFETCH(QString, job);
        QFETCH(bool, released);
        QFETCH(bool, warned);
        Env e;
        e.server.route(Erlaubt, answer);
        e.shift = shift;
        e.fields.Updateart = job;
        e.state.KeineFreigabe = true; // left over from an earlier job: cleared before the check
        FakeJobContext ctx;
        QCOMPARE(e.client.serverauthentifizierung(ctx), released ? job::End::HandOver : job::End::Return);
        QCOMPARE(e.state.KeineFreigabe, !released);
        // A refusal is a valid answer and no error, so this flag stays false here; unreachable()
        // expects it to be true after a failed request.
        QVERIFY(!e.state.FehlerInOU);
        QCOMPARE(e.state.Shiftgedrueckt, shift);
        QCOMPARE(ctx.messageTexts(), warned ? QStringList{keineFreigabeText()} : QStringList());
        // The history is empty here, so no upload comes before the release check. The whole target
        // is compared, query included.
        QCOMPARE(e.server.requests.last().target, Erlaubt + QStringLiteral("?passwort=Tq8vKe2W"));
        QCOMPARE(ctx.caption, QStringLiteral("aktuelle Updater-Version wird gesucht..."));
        QCOMPARE(ctx.stepTexts.first(), QStringLiteral("Updatevorbereitung"));
        // Step text and position are checked only for a job that goes on, since a refused one ends
        // before them.
        if (released) {
            QCOMPARE(ctx.stepText, QStringLiteral("Prüfe Berechtigungen"));
            QCOMPARE(ctx.overallPosition, 5);
        }
    }

    // The end is passed as int, a type that test columns know without registration. The number of
    // requests shows how far the check went: a blank offer stops after the first, and any other
    // offer leads to a second one asking for the release.
    void updateCheck_data()
    {
        QTest::addColumn<QByteArray>("offer");
        QTest::addColumn<QByteArray>("release");
        QTest::addColumn<int>("end");
        QTest::addColumn<QStringList>("messages");
        QTest::addColumn<int>("requests");
        QTest::newRow("nothing offered") << QByteArray(" \r\n") << QByteArray("1") << int(job::End::Return)
                                         << QStringList() << 1;
        QTest::newRow("offered and released") << QByteArray("6.00.02") << QByteArray("1") << int(job::End::HandOver)
                                              << QStringList{neuesUpdateText()} << 2;
        QTest::newRow("offered, refused: silent")
            << QByteArray("6.00.02") << QByteArray("0") << int(job::End::Return) << QStringList() << 2;
    }

    void updateCheck()
    {
        QFETCH(QByteArray, offer);
        QFETCH(QByteArray, release);
        QFETCH(int, end);
        QFETCH(QStringList, messages);
        QFETCH(int, requests);
        Env e;
        e.fields.Updateart = QStringLiteral("AutomatischePruefung");
        e.server.route(Check, offer);
        e.server.route(Erlaubt, release);
        // Set as if an earlier job had failed: the check still has to ask the server and give the
        // results in the table.
        e.state.FehlerInOU = true;
        FakeJobContext ctx;
        QCOMPARE(int(e.client.automatischePruefung(ctx)), end);
        QCOMPARE(ctx.messageTexts(), messages);
        QCOMPARE(e.server.requests.size(), requests);
        // The values of pv and dv come from LokalPV and LokalDV in Env. Comparing the full string
        // also fixes the order of the parameters.
        QCOMPARE(e.server.requests.first().target, Check + QStringLiteral("?passwort=Tq8vKe2W&pv=60001&dv=60009"));
        QCOMPARE(ctx.caption, QStringLiteral("Prüfen auf neue Updates..."));
    }

    // A failed request says what happened: no server in quendal.ini (and nothing asked), the server's error status,
    // an answer that cannot be used, a certificate that is not trusted, or no answer at all; only the last may be the
    // firewall's or the proxy's doing.
    void unreachable_data()
    {
        // This key selects the branch in unreachable(): a status number, a word, or "tls:"
        // followed by the host name for the certificate.
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("message");
        QTest::newRow("HTTP error 500") << "500"
                                        << "Der Update-Server hat mit einem Fehler geantwortet (HTTP-Status 500). "
                                           "Bitte versuchen Sie es später noch einmal oder wenden Sie sich an den "
                                           "Support.";
        QTest::newRow("HTTP error 404") << "404"
                                        << "Der Update-Server hat mit einem Fehler geantwortet (HTTP-Status 404). "
                                           "Bitte versuchen Sie es später noch einmal oder wenden Sie sich an den "
                                           "Support.";
        QTest::newRow("time-out") << "timeout" << keineVerbindungText();
        QTest::newRow("nobody listening") << "closed" << keineVerbindungText();
        // An https server whose certificate is not trusted was reached: the certificate is named, not a firewall.
        const QString zertifikat = QStringLiteral("Das Zertifikat des Update-Servers wurde nicht anerkannt (%1). Es "
                                                  "wurde deshalb keine sichere Verbindung hergestellt. Bitte lassen "
                                                  "Sie das Zertifikat des Servers und die Adresse des Update-Servers "
                                                  "in der quendal.ini prüfen.");
        QTest::newRow("certificate self-signed")
            << "tls:127.0.0.1" << zertifikat.arg(QStringLiteral("es ist selbst signiert"));
        // Two reasons apply here; they are joined with "; ", the wrong host name before the
        // self-signature.
        QTest::newRow("certificate self-signed, for another host")
            << "tls:updates.example.org"
            << zertifikat.arg(QStringLiteral("es ist für einen anderen Servernamen ausgestellt; es ist selbst "
                                             "signiert"));
        QTest::newRow("no server") << "none"
                                   << "In der Datei quendal.ini ist kein Update-Server eingetragen ([Pfade] "
                                      "Updateserver). Das Online-Update ist deshalb nicht möglich.";
        // A broken server's body without end: read up to its bound, then refused like a failed request.
        QTest::newRow("answer without end")
            << "endless"
            << "Die Antwort des Update-Servers ist nicht zu verwenden: Die Antwort des Servers ist länger als erlaubt "
               "(mehr als 4 MB).";
    }

    void unreachable()
    {
        QFETCH(QString, how);
        QFETCH(QString, message);
        // With two runs waiting, the online update has an upload to try before its release check.
        // Still, the test below expects one message, not one for each failed step.
        history(2);
        Env e;
        TestHttpServer::Reply slow;
        slow.body = "1";
        // Ten times the 300 ms time-out set below, so the client gives up well before the answer
        // is due.
        slow.delayMs = 3000;
        std::unique_ptr<TestTlsServer> tls;
        if (how == QLatin1String("500") || how == QLatin1String("404")) {
            // The key is itself the status, so "404" makes all three scripts answer with 404.
            e.server.route(Check, "x", how.toInt());
            e.server.route(Erlaubt, "x", how.toInt());
            e.server.route(Log, "x", how.toInt());
        } else if (how == QLatin1String("timeout")) {
            e.server.route(Check, slow);
            e.server.route(Erlaubt, slow);
            e.server.route(Log, slow);
            e.client.timeoutMs = 300;
        } else if (how == QLatin1String("closed")) {
            // A port nobody listens on: the connection is refused.
            QTcpServer probe;
            // Without a port number, listen() takes a free port from the system. The number has to
            // be read before close(), after which serverPort() gives 0.
            QVERIFY(probe.listen(QHostAddress::LocalHost));
            const quint16 port = probe.serverPort();
            probe.close();
            e.client.server = QStringLiteral("http://127.0.0.1:%1").arg(port);
        } else if (how.startsWith(QLatin1String("tls:"))) {
            tls = std::make_unique<TestTlsServer>(how.mid(4));
            // Where the TLS server cannot be started, the row is skipped with the reason given
            // instead of failing.
            if (!tls->ready())
                QSKIP(qPrintable(tls->why()));
            e.client.server = tls->base();
        } else if (how == QLatin1String("endless")) {
            TestHttpServer::Reply endless;
            endless.endless = true;
            endless.contentLength = -2;
            e.server.route(Check, endless);
            e.server.route(Erlaubt, endless);
        } else {
            e.client.server.clear();
        }
        FakeJobContext check;
        e.fields.Updateart = QStringLiteral("AutomatischePruefung");
        // Both jobs run against the same broken server and have to report the same text. The
        // start-up check is silent about a refusal, but not about a failed request.
        QCOMPARE(e.client.automatischePruefung(check), job::End::Return);
        QCOMPARE(check.messageTexts(), QStringList{message});
        QCOMPARE(check.messages.first().kind, job::MessageKind::Error);

        FakeJobContext online;
        e.fields.Updateart = QStringLiteral("Serverauthentifizierung");
        QCOMPARE(e.client.serverauthentifizierung(online), job::End::Return);
        QVERIFY(e.state.FehlerInOU);
        QCOMPARE(online.messageTexts(), QStringList{message});
        // The list is not cleared between the two jobs, so this covers both: without an address,
        // neither of them sent anything.
        if (how == QLatin1String("none"))
            QVERIFY(e.server.requests.isEmpty());
        // A connection must have arrived; otherwise the certificate message would not come from a
        // real handshake.
        if (tls)
            QVERIFY(tls->connections > 0);
        // Nothing reached the server: the finished runs stay for the next upload.
        QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM v5_benutzerhistory")), 2);
    }

    // A server that takes the requests and does not answer: the upload's first request times out, and the release
    // check fails at once, told once, instead of waiting out a second time-out.
    void silentServerCostsOneTimeOut()
    {
        history(3);
        Env e;
        TestHttpServer::Reply silent;
        // Far longer than the 300 ms time-out, so no answer can arrive during this job.
        silent.delayMs = 60000;
        e.server.route(Log, silent);
        e.server.route(Erlaubt, silent);
        e.client.timeoutMs = 300;
        FakeJobContext ctx;
        QCOMPARE(e.client.serverauthentifizierung(ctx), job::End::Return);
        QVERIFY(e.state.FehlerInOU);
        QCOMPARE(ctx.messageTexts(), QStringList{keineVerbindungText()});
        // One upload request for three rows: the upload stops at its first time-out, and the
        // release check ends without reaching the server, so its path is missing here.
        QCOMPARE(e.paths(), QStringList{Log});
        QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM v5_benutzerhistory")), 3);

        // The next job asks the server again.
        e.server.route(Erlaubt, "1");
        e.server.route(Log, "ok");
        // Client and state are the same objects as before. Whatever made the release check fail at
        // once must not outlast the job, or this one would fail too.
        FakeJobContext again;
        QCOMPARE(e.client.serverauthentifizierung(again), job::End::HandOver);
        QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM v5_benutzerhistory")), 0);
    }

    // The number of rows decides which request comes first. With 2 rows the online update begins
    // with the upload; with 0 it goes straight to the release check. The start-up check asks its
    // own script first.
    void cancelWhileWaiting_data()
    {
        QTest::addColumn<QString>("job");
        QTest::addColumn<int>("rows");
        QTest::addColumn<QString>("silentScript");
        QTest::newRow("upload") << "Serverauthentifizierung" << 2 << Log;
        QTest::newRow("release check") << "Serverauthentifizierung" << 0 << Erlaubt;
        QTest::newRow("start-up check") << "AutomatischePruefung" << 0 << Check;
    }

    // "Abbrechen" while the server keeps silent ends the job at once, as cancelled, with no message and no further
    // request; the rows the upload did not send stay.
    void cancelWhileWaiting()
    {
        QFETCH(QString, job);
        QFETCH(int, rows);
        QFETCH(QString, silentScript);
        history(rows);
        Env e;
        // All scripts get a normal answer first; then the route of the silent one is replaced. A
        // job that wrongly went on would thus get its answers and show up in the list of paths.
        e.server.route(Log, "ok");
        e.server.route(Erlaubt, "1");
        e.server.route(Check, "6.00.02");
        TestHttpServer::Reply silent;
        silent.delayMs = 60000;
        e.server.route(silentScript, silent);
        // As long as the server's silence, so that a time-out cannot be what ends the wait early.
        e.client.timeoutMs = 60000;
        bool pressed = false;
        // Waits until the request has arrived at the server and only then sets the flag, so the
        // cancel falls into the wait for the answer and not before the request.
        const waitfor::When press(
            QStringLiteral("the request to %1").arg(silentScript), [&e] { return !e.server.requests.isEmpty(); },
            [&pressed] { pressed = true; });
        // The client learns of the cancel only by calling this function, so it has to do so while
        // it waits.
        e.client.cancelled = [&pressed] { return pressed; };
        e.fields.Updateart = job;
        FakeJobContext ctx;
        const job::End end = job == QLatin1String("AutomatischePruefung") ? e.client.automatischePruefung(ctx)
                                                                          : e.client.serverauthentifizierung(ctx);
        // Checked first, so that a press that never took place is reported with its own reason and
        // not as a wrong end of the job.
        QVERIFY2(press.done(), qPrintable(press.why()));
        QCOMPARE(end, job::End::Cancelled);
        QVERIFY2(ctx.messages.isEmpty(), qPrintable(ctx.messageTexts().join('|')));
        QCOMPARE(e.paths(), QStringList{silentScript});
        // No answer came, so no row counts as sent: 2 remain in the upload row of the table, and 0
        // in the others, which began with none.
        QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM v5_benutzerhistory")), rows);
    }

    // 250 finished runs: one online update sends the 100 oldest, one request each with its keys in order, and
    // deletes them; the next sends the next 100.
    void upload()
    {
        history(250);
        Env e;
        e.server.route(Erlaubt, "1");
        e.server.route(Log, "ok");
        FakeJobContext ctx;
        QCOMPARE(e.client.serverauthentifizierung(ctx), job::End::HandOver);
        QCOMPARE(e.paths().count(Log), 100);
        // The release check follows the upload, so it is the last request of the job.
        QCOMPARE(e.paths().last(), Erlaubt);
        QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM v5_benutzerhistory")), 150);
        // Together with the count this shows which rows went: 250 - 100 = 150 remain, and the
        // smallest id of 101 means that 1 to 100 were deleted.
        QCOMPARE(scalar(QStringLiteral("SELECT MIN(id) FROM v5_benutzerhistory")), 101);
        QCOMPARE(ctx.stepTexts.value(1), QStringLiteral("Entferne Einträge"));
        // The progress runs over the 100 rows of this job, not over all 250.
        QCOMPARE(ctx.stepMaximum, 100);

        const QString first = e.server.requests.first().target;
        QCOMPARE(first.section(QLatin1Char('?'), 0, 0), Log);
        // QUrlQuery keeps the parameters in the order of the string, so the comparison of the keys
        // also checks their order.
        const QUrlQuery q(first.section(QLatin1Char('?'), 1));
        QStringList keys;
        for (const auto &kv : q.queryItems())
            keys << kv.first;
        QCOMPARE(keys, (QStringList{"passwort", "a", "b", "c", "d", "e", "f", "g", "h", "i", "j"}));
        // Values are percent-encoded: "&" and the blank of the computer name stay inside the value.
        QVERIFY(first.contains(QStringLiteral("&b=PC%201%20%26%20Co&")));
        QCOMPARE(q.queryItemValue("a"), QStringLiteral("{guid-1}"));
        // FullyDecoded gives the plain text with no escapes left, so it can be compared with the
        // name that history() stored.
        QCOMPARE(q.queryItemValue("b", QUrl::FullyDecoded), QStringLiteral("PC 1 & Co"));
        QCOMPARE(q.queryItemValue("c"), QStringLiteral("260800001"));
        QCOMPARE(q.queryItemValue("d"), QStringLiteral("anna"));
        // Keys without a value are sent all the same, here "e" and below "j"; the list of keys
        // above would show a gap otherwise.
        QCOMPARE(q.queryItemValue("e"), QString(""));
        // Stored as "03.02.2026": the date is turned into year-month-day for the request, while
        // the times go out unchanged.
        QCOMPARE(q.queryItemValue("f"), QStringLiteral("2026-02-03"));
        QCOMPARE(q.queryItemValue("g", QUrl::FullyDecoded), QStringLiteral("08:15:00"));
        QCOMPARE(q.queryItemValue("h"), QStringLiteral("2026-02-04"));
        QCOMPARE(q.queryItemValue("i", QUrl::FullyDecoded), QStringLiteral("17:30:05"));
        QCOMPARE(q.queryItemValue("j"), QString(""));

        // Emptied so that count() and first() below see only the requests of the second job.
        e.server.requests.clear();
        FakeJobContext again;
        e.client.serverauthentifizierung(again);
        QCOMPARE(e.paths().count(Log), 100);
        QCOMPARE(QUrlQuery(e.server.requests.first().target.section(QLatin1Char('?'), 1)).queryItemValue("a"),
                 QStringLiteral("{guid-101}"));
        QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM v5_benutzerhistory")), 50);
    }

    // The third request fails: the two rows sent go, the rest stays, and the online update goes on.
    void uploadFailsAtThird()
    {
        history(5);
        Env e;
        e.server.route(Erlaubt, "1");
        e.server.route(Log, "ok");
        // Requests are counted from 1, and the uploads come first, so number 3 is the upload of
        // the third row.
        e.server.statusOfRequest.insert(3, 500);
        FakeJobContext ctx;
        QCOMPARE(e.client.serverauthentifizierung(ctx), job::End::HandOver);
        // Rows 4 and 5 are not tried after the error, yet the release check still follows. An
        // error status in the upload does not block it, unlike the time-out in
        // silentServerCostsOneTimeOut().
        QCOMPARE(e.paths(), (QStringList{Log, Log, Log, Erlaubt}));
        QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM v5_benutzerhistory")), 3);
        // The smallest id is 3, so the row whose request failed is kept as well and can be sent by
        // a later job.
        QCOMPARE(scalar(QStringLiteral("SELECT MIN(id) FROM v5_benutzerhistory")), 3);
        QVERIFY(ctx.messages.isEmpty());
    }

    // Before the service page applied a proxy in this run, the start-up check goes through the stored one.
    void startupCheckUsesStoredProxy()
    {
        Env e;
        // An empty body means that nothing is offered, so the job ends after one request and
        // without a message.
        e.server.route(Check, QByteArray());
        ProxyFields f;
        f.aktiv = true;
        f.server = QStringLiteral("127.0.0.1");
        // The test server plays the proxy: its own port is stored as the proxy's port.
        f.port = QString::number(e.server.port());
        f.user = QStringLiteral("proxyuser");
        f.password = QStringLiteral("geheim \"1\"");
        storeProxy(C, f);
        // Names under ".invalid" never resolve, so a request can reach the test server only by way
        // of the proxy.
        e.client.server = QStringLiteral("http://updates.quendal.invalid");
        // The settings are read when the client calls this, not when it is assigned.
        e.client.storedProxy = [] { return httpProxy(readProxy(C)); };
        FakeJobContext ctx;
        QCOMPARE(e.client.automatischePruefung(ctx), job::End::Return);
        QVERIFY(ctx.messages.isEmpty());
        QCOMPARE(e.server.requests.size(), 1);
        // The client puts the stored proxy into the shared state, with the password readable
        // again, quotation marks included.
        QVERIFY(e.state.proxy.active);
        QCOMPARE(e.state.proxy.password, f.password);
    }

    void settings()
    {
        ProxyFields f;
        f.aktiv = true;
        f.server = QStringLiteral("proxy.example");
        f.port = QStringLiteral("3128");
        f.user = QStringLiteral("anna");
        f.password = QStringLiteral("pa\"ss");
        storeProxy(C, f);
        f.aktiv = false;
        // The second call with the same keys has to replace the values: the count below stays at
        // 1, and "OU:PAktiv" changes to "Nein".
        storeProxy(C, f);
        const SettingsStore s(C);
        QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM v5_einstellungen WHERE schluessel = 'OU:PCrypt'")), 1);
        QCOMPARE(s.value(QStringLiteral("OU:PCrypt")), QStringLiteral("1"));
        QCOMPARE(s.value(QStringLiteral("OU:PAktiv")), QStringLiteral("Nein"));
        QCOMPARE(s.value(QStringLiteral("OU:PServer")), QStringLiteral("proxy.example"));
        QCOMPARE(s.value(QStringLiteral("OU:PPort")), QStringLiteral("3128"));
        QCOMPARE(s.value(QStringLiteral("OU:PUser")), QStringLiteral("anna"));
        // The password is not stored as typed; readProxy() has to turn the stored form back into
        // the original text.
        QVERIFY(s.value(QStringLiteral("OU:PPass")) != f.password);
        const ProxyFields back = readProxy(C);
        QCOMPARE(back.password, f.password);
        QVERIFY(!back.aktiv);
        // Server and port are still filled in, but with the switch off the client gets no active
        // proxy.
        QVERIFY(!httpProxy(back).active);

        storeInterval(C, true, 2);
        QCOMPARE(s.value(QStringLiteral("OU:AUTO")), QStringLiteral("1"));
        QCOMPARE(s.value(QStringLiteral("OU:INTER")), QStringLiteral("2"));
        // Writes only the switch: "OU:AUTO" goes from 1 to 0, and the interval keeps the 2 stored
        // above.
        storeAutomatic(C, false);
        QCOMPARE(s.value(QStringLiteral("OU:AUTO")), QStringLiteral("0"));
        QCOMPARE(s.value(QStringLiteral("OU:INTER")), QStringLiteral("2"));
    }

    // A port has to be a whole number from 1 to 65535, so "80a", "70000" and "0" are refused. With
    // the proxy switched off the port is not checked, and even "80a" passes.
    void proxyPort_data()
    {
        QTest::addColumn<bool>("aktiv");
        QTest::addColumn<QString>("port");
        QTest::addColumn<bool>("usable");
        QTest::newRow("number") << true << "8080" << true;
        QTest::newRow("letters") << true << "80a" << false;
        QTest::newRow("too large") << true << "70000" << false;
        QTest::newRow("zero") << true << "0" << false;
        QTest::newRow("off, letters") << false << "80a" << true;
    }

    void proxyPort()
    {
        QFETCH(bool, aktiv);
        QFETCH(QString, port);
        QFETCH(bool, usable);
        ProxyFields f;
        f.aktiv = aktiv;
        f.server = QStringLiteral("proxy");
        f.port = port;
        // proxyFehler() returns the text of the error; an empty text means that the fields can be
        // used.
        QCOMPARE(proxyFehler(f).isEmpty(), usable);
    }

    void uploadDates() { QCOMPARE(uploadDate(QStringLiteral("24.12.2025")), QStringLiteral("2025-12-24")); }

private:
    // Replaced by each init(), after cleanup() has closed the database inside the old folder; the
    // last folder goes with the test object.
    std::unique_ptr<QTemporaryDir> m_dir;
};

// Gives the tests an event loop without a GUI; the network needs the loop, and no widgets are used
// here.
QTEST_GUILESS_MAIN(TestOnlineUpdate)
#include "tst_onlineupdate.moc"
