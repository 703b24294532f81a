/*
 * Listens on the loopback address, collects each connection's bytes up to the end of the request
 * header, records the request and answers it from the routes. Each connection gets one answer,
 * which goes out whole, byte by byte on a timer, or as a flood driven by what the client takes.
 * All of it hangs on socket and timer signals, so the thread must run an event loop while a client
 * waits.
 */
#include "httpserver.h"

#include <QTcpSocket>
#include <QTimer>

#include <memory>

TestHttpServer::TestHttpServer()
{
    // Port 0 lets the system pick a free port, so servers of parallel test runs do not collide;
    // port() tells which one it is.
    m_server.listen(QHostAddress::LocalHost, 0);
    connect(&m_server, &QTcpServer::newConnection, this, [this] {
        // One signal can stand for several waiting connections, so the queue is emptied.
        while (QTcpSocket *s = m_server.nextPendingConnection()) {
            // A header may arrive in pieces, so each connection gathers its own until the blank
            // line.
            auto *buffer = new QByteArray;
            connect(s, &QTcpSocket::readyRead, this, [this, s, buffer] {
                *buffer += s->readAll();
                if (!buffer->contains("\r\n\r\n"))
                    return;
                s->setProperty("request", *buffer);
                delete buffer;
                // Later bytes, such as a request body, would otherwise run this handler again on
                // the deleted buffer.
                disconnect(s, &QTcpSocket::readyRead, this, nullptr);
                serve(s);
            });
            connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
        }
    });
}

void TestHttpServer::route(const QString &path, const QByteArray &body, int status)
{
    Reply r;
    r.body = body;
    r.status = status;
    m_routes.insert(path, r);
}

void TestHttpServer::serve(QTcpSocket *socket)
{
    const QByteArray raw = socket->property("request").toByteArray();
    const QList<QByteArray> lines = raw.left(raw.indexOf("\r\n\r\n")).split('\n');
    Request req;
    // "GET /a?b=1 HTTP/1.1" gives "/a?b=1"; value() turns missing parts into an empty target.
    const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
    QString target = QString::fromLatin1(first.value(1));
    // A request through a proxy carries the absolute address.
    if (target.startsWith(QLatin1String("http://"))) {
        const QUrl url(target);
        target = url.path() + (url.hasQuery() ? QLatin1Char('?') + url.query(QUrl::FullyEncoded) : QString());
    }
    req.target = target;
    for (int i = 1; i < lines.size(); ++i) {
        // Only the first colon divides, so "Host: localhost:80" keeps its port. Trimming also
        // drops the carriage return left by the split.
        const int colon = lines[i].indexOf(':');
        if (colon > 0)
            req.headers.insert(lines[i].left(colon).trimmed().toLower(), lines[i].mid(colon + 1).trimmed());
    }
    // Appended before the status lookup below, so the first request counts as 1.
    requests.append(req);
    // Routes are found without the query: "/a?b=1" and "/a" share one.
    const QString path = target.section(QLatin1Char('?'), 0, 0);
    Reply reply;
    if (m_routes.contains(path))
        reply = m_routes.value(path);
    else
        reply.status = 404, reply.body = "not found";
    // Overrides the route's status and the 404; the proxy check after it has the last word.
    if (statusOfRequest.contains(int(requests.size())))
        reply.status = statusOfRequest.value(int(requests.size())), reply.body.clear();
    if (reply.proxyAuthRequired && !req.headers.contains("proxy-authorization"))
        reply.status = 407, reply.body.clear();
    QByteArray head = "HTTP/1.0 " + QByteArray::number(reply.status) + " X\r\n";
    // A length set by the route is sent even if it is wrong: 10 with a 5 byte body announces 10
    // and sends 5.
    if (reply.contentLength == -1 && !reply.endless && reply.dripMs == 0)
        head += "Content-Length: " + QByteArray::number(reply.body.size()) + "\r\n";
    else if (reply.contentLength >= 0)
        head += "Content-Length: " + QByteArray::number(reply.contentLength) + "\r\n";
    if (reply.status == 407)
        head += "Proxy-Authenticate: Basic realm=\"test\"\r\n";
    if (!reply.contentDisposition.isEmpty())
        head += "Content-Disposition: " + reply.contentDisposition + "\r\n";
    if (!reply.location.isEmpty())
        head += "Location: " + reply.location + "\r\n";
    head += "Connection: close\r\n\r\n";
    if (!reply.endless && reply.dripMs == 0) {
        auto send = [this, socket, path, out = head + reply.body, bodySize = reply.body.size()] {
            socket->write(out);
            bodyBytesSent[path] += bodySize;
            socket->disconnectFromHost();
        };
        // With the socket as context, a delayed answer is dropped if the socket is deleted first.
        if (reply.delayMs > 0)
            QTimer::singleShot(reply.delayMs, socket, send);
        else
            send();
        return;
    }
    // Without end or dripping: more whenever the client has taken what was sent, until it goes away.
    socket->write(head);
    const QByteArray body = reply.body.isEmpty() ? QByteArray(64 * 1024, 'x') : reply.body;
    auto position = std::make_shared<qsizetype>(0);
    if (reply.dripMs > 0) {
        auto *drip = new QTimer(socket);
        connect(drip, &QTimer::timeout, socket, [this, socket, drip, body, position, path, endless = reply.endless] {
            // A 3 byte body takes three ticks, and the fourth closes the connection or, if
            // endless, starts over.
            if (*position >= body.size()) {
                if (!endless) {
                    drip->stop();
                    socket->disconnectFromHost();
                    return;
                }
                *position = 0;
            }
            socket->write(body.mid(*position, 1));
            ++*position;
            bodyBytesSent[path] += 1;
        });
        drip->start(reply.dripMs);
        return;
    }
    // Sends nothing more while over 256 KiB are waiting, so a client that stops reading does not
    // let the buffer grow. The count is of bytes handed to the socket, not of bytes the client has
    // read.
    auto more = [this, socket, body, path] {
        if (socket->state() != QAbstractSocket::ConnectedState || socket->bytesToWrite() > 256 * 1024)
            return;
        socket->write(body);
        bodyBytesSent[path] += body.size();
    };
    connect(socket, &QTcpSocket::bytesWritten, socket, more);
    more();
}
