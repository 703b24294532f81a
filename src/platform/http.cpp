#include "platform/http.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QTimer>

namespace {

// In German and without the address: Qt's texts are English and name the whole request, the update server's query
// with its password and the site's IK included.
QString failureText(QNetworkReply::NetworkError error, int status)
{
    if (status >= 400)
        return QStringLiteral("Der Server hat mit einem Fehler geantwortet (HTTP-Status %1).").arg(status);
    switch (error) {
    case QNetworkReply::ConnectionRefusedError:
        return QStringLiteral("Der Server hat die Verbindung abgelehnt.");
    case QNetworkReply::RemoteHostClosedError:
        return QStringLiteral("Der Server hat die Verbindung vorzeitig beendet.");
    case QNetworkReply::HostNotFoundError:
        return QStringLiteral("Der Server wurde nicht gefunden.");
    case QNetworkReply::SslHandshakeFailedError:
        return QStringLiteral("Die sichere Verbindung zum Server kam nicht zustande.");
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::BackgroundRequestNotAllowedError:
        return QStringLiteral("Das Netzwerk ist nicht verfügbar.");
    case QNetworkReply::ProxyConnectionRefusedError:
    case QNetworkReply::ProxyConnectionClosedError:
    case QNetworkReply::ProxyNotFoundError:
    case QNetworkReply::ProxyTimeoutError:
        return QStringLiteral("Der Proxyserver ist nicht erreichbar.");
    case QNetworkReply::ProxyAuthenticationRequiredError:
        return QStringLiteral("Der Proxyserver hat die Anmeldung abgelehnt (Benutzer oder Passwort).");
    case QNetworkReply::AuthenticationRequiredError:
        return QStringLiteral("Der Server verlangt eine Anmeldung.");
    case QNetworkReply::ContentNotFoundError:
        return QStringLiteral("Die Datei wurde auf dem Server nicht gefunden.");
    case QNetworkReply::TooManyRedirectsError:
    case QNetworkReply::InsecureRedirectError:
        return QStringLiteral("Der Server leitet die Anfrage nicht zulässig weiter.");
    case QNetworkReply::ProtocolUnknownError:
    case QNetworkReply::ProtocolInvalidOperationError:
        return QStringLiteral("Die Adresse des Servers ist ungültig.");
    default:
        return QStringLiteral("Die Verbindung zum Server ist fehlgeschlagen (Fehler %1).").arg(int(error));
    }
}

} // namespace

HttpResult HttpClient::get(const QUrl &url)
{
    return run(url, nullptr);
}

HttpResult HttpClient::getToFile(const QUrl &url, const QString &path)
{
    return run(url, &path);
}

HttpResult HttpClient::run(const QUrl &url, const QString *path)
{
    HttpResult result;
    if (m_cancel && m_cancel()) {
        result.cancelled = true;
        result.error = QStringLiteral("Abgebrochen");
        return result;
    }
    QNetworkAccessManager manager;
    if (m_proxy.active && !m_proxy.host.isEmpty()) {
        manager.setProxy(QNetworkProxy(QNetworkProxy::HttpProxy, m_proxy.host, quint16(m_proxy.port), m_proxy.user,
                                       m_proxy.password));
    } else {
        manager.setProxy(QNetworkProxy(QNetworkProxy::NoProxy));
    }
    QFile file;
    if (path) {
        file.setFileName(*path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            result.error = QStringLiteral("Die Datei %1 kann nicht geschrieben werden.").arg(*path);
            return result;
        }
    }
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setTransferTimeout(m_timeout);
    // The update server's scripts know their clients by these two headers.
    request.setHeader(QNetworkRequest::UserAgentHeader, QStringLiteral("Mozilla/3.0 (compatible; Indy Library)"));
    request.setRawHeader("Accept", "text/html, */*");
    if (m_workBegin)
        m_workBegin();
    QNetworkReply *reply = manager.get(request);
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    bool timedOut = false;
    bool writeFailed = false;
    QObject::connect(&timer, &QTimer::timeout, &loop, [&] {
        timedOut = true;
        reply->abort();
    });
    QObject::connect(reply, &QNetworkReply::readyRead, &loop, [&] {
        const QByteArray chunk = reply->readAll();
        result.bytes += chunk.size();
        if (path) {
            if (file.write(chunk) != chunk.size())
                writeFailed = true;
        } else {
            result.body += chunk;
        }
        timer.start(m_timeout); // the time-out counts silence, not the length of a large download
    });
    QObject::connect(reply, &QNetworkReply::downloadProgress, &loop, [&](qint64 received, qint64 total) {
        if (m_work)
            m_work(received, total);
    });
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QTimer cancelPoll;
    bool cancelled = false;
    if (m_cancel) {
        QObject::connect(&cancelPoll, &QTimer::timeout, &loop, [&] {
            if (!cancelled && m_cancel()) {
                cancelled = true;
                reply->abort();
            }
        });
        cancelPoll.start(50);
    }
    timer.start(m_timeout);
    loop.exec(m_cancel ? QEventLoop::AllEvents : QEventLoop::ExcludeUserInputEvents);
    timer.stop();
    cancelPoll.stop();

    const QByteArray rest = reply->readAll();
    result.bytes += rest.size();
    if (path)
        writeFailed |= file.write(rest) != rest.size();
    else
        result.body += rest;
    result.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    result.cancelled = cancelled;
    result.timedOut = !cancelled && (timedOut || reply->error() == QNetworkReply::OperationCanceledError);
    const QString disposition = QString::fromLatin1(reply->rawHeader("Content-Disposition"));
    static const QRegularExpression fileNameRe(QStringLiteral("filename=\"?([^\";]+)\"?"));
    const auto m = fileNameRe.match(disposition);
    if (m.hasMatch())
        result.fileName = m.captured(1).trimmed();
    if (reply->error() != QNetworkReply::NoError) {
        result.error = cancelled         ? QStringLiteral("Abgebrochen")
                       : result.timedOut ? QStringLiteral("Zeitüberschreitung")
                                         : failureText(reply->error(), result.status);
    } else if (writeFailed) {
        result.error = QStringLiteral("Schreibfehler");
    } else if (result.status < 200 || result.status >= 300) {
        result.error = QStringLiteral("HTTP %1").arg(result.status);
    } else {
        result.ok = true;
    }
    reply->deleteLater();
    if (path) {
        // The last bytes reach the disk only now; a download they do not complete has failed.
        if (result.ok && !file.flush()) {
            result.ok = false;
            result.error = QStringLiteral("Schreibfehler");
        }
        file.close();
        if (!result.ok)
            file.remove();
    }
    return result;
}

void HttpProgress::IdHTTP1WorkBegin()
{
    FBytes = 0;
}

void HttpProgress::IdHTTP1Work(qint64 AWorkCount)
{
    FBytes = qint32(AWorkCount);
    if (m_bar.setValue) {
        const int maximum = m_bar.maximum();
        m_bar.setValue(AWorkCount > maximum ? maximum : int(AWorkCount));
    }
    QCoreApplication::processEvents();
}

void HttpProgress::attach(HttpClient &client)
{
    client.setWorkBegin([this] { IdHTTP1WorkBegin(); });
    client.setWork([this](qint64 received, qint64) { IdHTTP1Work(received); });
}
