#include "httpserver.h"

#include <QTcpSocket>
#include <QTimer>

TestHttpServer::TestHttpServer()
{
    m_server.listen(QHostAddress::LocalHost, 0);
    connect(&m_server, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket *s = m_server.nextPendingConnection()) {
            auto *buffer = new QByteArray;
            connect(s, &QTcpSocket::readyRead, this, [this, s, buffer] {
                *buffer += s->readAll();
                if (!buffer->contains("\r\n\r\n"))
                    return;
                s->setProperty("request", *buffer);
                delete buffer;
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
    const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
    QString target = QString::fromLatin1(first.value(1));
    // A request through a proxy carries the absolute address.
    if (target.startsWith(QLatin1String("http://"))) {
        const QUrl url(target);
        target = url.path() + (url.hasQuery() ? QLatin1Char('?') + url.query(QUrl::FullyEncoded) : QString());
    }
    req.target = target;
    for (int i = 1; i < lines.size(); ++i) {
        const int colon = lines[i].indexOf(':');
        if (colon > 0)
            req.headers.insert(lines[i].left(colon).trimmed().toLower(), lines[i].mid(colon + 1).trimmed());
    }
    requests.append(req);
    const QString path = target.section(QLatin1Char('?'), 0, 0);
    Reply reply;
    if (m_routes.contains(path))
        reply = m_routes.value(path);
    else
        reply.status = 404, reply.body = "not found";
    if (statusOfRequest.contains(int(requests.size())))
        reply.status = statusOfRequest.value(int(requests.size())), reply.body.clear();
    if (reply.proxyAuthRequired && !req.headers.contains("proxy-authorization"))
        reply.status = 407, reply.body.clear();
    QByteArray out = "HTTP/1.0 " + QByteArray::number(reply.status) + " X\r\n";
    out += "Content-Length: " + QByteArray::number(reply.body.size()) + "\r\n";
    if (reply.status == 407)
        out += "Proxy-Authenticate: Basic realm=\"test\"\r\n";
    if (!reply.contentDisposition.isEmpty())
        out += "Content-Disposition: " + reply.contentDisposition + "\r\n";
    out += "Connection: close\r\n\r\n" + reply.body;
    auto send = [socket, out] {
        socket->write(out);
        socket->disconnectFromHost();
    };
    if (reply.delayMs > 0)
        QTimer::singleShot(reply.delayMs, socket, send);
    else
        send();
}
