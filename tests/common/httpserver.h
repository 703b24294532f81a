#pragma once
// A small HTTP/1.0 server on 127.0.0.1 for tests: fixed answers per path, a record of every request. It runs on
// the test's thread; the client's local event loop serves it.
#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QTcpServer>
#include <QUrl>

class TestHttpServer : public QObject {
    Q_OBJECT
public:
    struct Reply {
        int status = 200;
        QByteArray body;
        QByteArray contentDisposition;
        int delayMs = 0; // wait before answering (time-out tests)
        bool proxyAuthRequired = false;
        QByteArray location; // sent as "Location" (a redirect with status 301 to 308)
        // A broken or hostile server: the body repeated without end, or sent one byte every dripMs (repeated
        // without end as well when endless is set), until the client gives up.
        bool endless = false;
        int dripMs = 0;
        // The "Content-Length" sent: -1 the body's own, -2 none (the answer ends when the connection closes).
        qint64 contentLength = -1;
    };

    TestHttpServer();
    bool listening() const { return m_server.isListening(); }
    quint16 port() const { return m_server.serverPort(); }
    QString base() const { return QStringLiteral("http://127.0.0.1:%1").arg(port()); }

    void route(const QString &path, const Reply &reply) { m_routes.insert(path, reply); }
    void route(const QString &path, const QByteArray &body, int status = 200);

    // Request lines as received: the full target (path and query) and the headers, lower-case names.
    struct Request {
        QString target;
        QHash<QByteArray, QByteArray> headers;
    };
    QList<Request> requests;
    // The n-th request (1 = the first) answers with this status and an empty body, whatever its path.
    QHash<int, int> statusOfRequest;
    // Bytes of body written per path, for the hostile answers: how far a client let the server go.
    QHash<QString, qint64> bodyBytesSent;

private:
    void serve(class QTcpSocket *socket);
    QTcpServer m_server;
    QHash<QString, Reply> m_routes;
};
