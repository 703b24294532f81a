/*
 * Fetches an http or https address into memory or into a file and reports the outcome with a
 * German error text. HttpClient's get and getToFile only choose the target, the byte bound and the
 * deadline; run does the work for both. It waits in a local event loop, which the reply's finished
 * signal ends, while handlers take the data, keep the bound and watch the timers. A handler that
 * stops the transfer sets its flag and aborts the reply; after the loop the flags are ranked to
 * give one error. HttpProgress hooks into the client's work callbacks and moves a progress bar.
 */
#include "platform/http.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSslError>
#include <QStorageInfo>
#include <QTimer>

#include <cerrno>
#include <limits>

namespace {

// In German and without the address: Qt's texts are English and name the whole request, the update server's query
// with its password and the site's IK included.
QString failureText(QNetworkReply::NetworkError error, int status)
{
    // The status goes before Qt's error code: a 404 is reported as HTTP status 404, whatever code
    // came with it.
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
        // The number keeps the errors without a text of their own apart.
        return QStringLiteral("Die Verbindung zum Server ist fehlgeschlagen (Fehler %1).").arg(int(error));
    }
}

// Why a certificate was not accepted, in German; the errors of one handshake joined.
QString certificateText(const QList<QSslError> &errors)
{
    QStringList why;
    for (const QSslError &e : errors) {
        QString text;
        switch (e.error()) {
        case QSslError::SelfSignedCertificate:
        case QSslError::SelfSignedCertificateInChain:
            text = QStringLiteral("es ist selbst signiert");
            break;
        case QSslError::UnableToGetIssuerCertificate:
        case QSslError::UnableToGetLocalIssuerCertificate:
        case QSslError::UnableToVerifyFirstCertificate:
        case QSslError::CertificateUntrusted:
        case QSslError::InvalidCaCertificate:
        case QSslError::CertificateRejected:
            text = QStringLiteral("es stammt von keiner vertrauenswürdigen Zertifizierungsstelle");
            break;
        case QSslError::CertificateExpired:
            text = QStringLiteral("es ist abgelaufen");
            break;
        case QSslError::CertificateNotYetValid:
            text = QStringLiteral("es ist noch nicht gültig");
            break;
        case QSslError::HostNameMismatch:
            text = QStringLiteral("es ist für einen anderen Servernamen ausgestellt");
            break;
        case QSslError::CertificateRevoked:
            text = QStringLiteral("es wurde widerrufen");
            break;
        default:
            text = QStringLiteral("Prüffehler %1").arg(int(e.error()));
            break;
        }
        // Several codes share one sentence, and one handshake often reports more than one of them:
        // a missing local issuer and an unverifiable first certificate give the reason once.
        if (!why.contains(text))
            why << text;
    }
    return why.join(QStringLiteral("; "));
}

// Only web addresses are fetched: a server's answer must not make the program read a local file ("file:"),
// another protocol or a resource compiled into the program.
bool webAddress(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    // An address without a host is refused even when its scheme is right.
    return url.isValid() && !url.host().isEmpty() &&
           (scheme == QLatin1String("http") || scheme == QLatin1String("https"));
}

// Rounds down to whole megabytes: 1572864 bytes give "1".
QString megabytes(qint64 bytes)
{
    return QString::number(bytes / (1024 * 1024));
}

} // namespace

// The time allowed for a download grows with its size: a fixed start, plus one second for every
// kDownloadMinBytesPerSecond bytes. Three times that many bytes add 3000 ms; a size of zero or
// below leaves the start alone.
qint64 HttpClient::downloadDeadlineMs(qint64 size)
{
    // Sizes beyond a terabyte are no package; the bound keeps the sum within range.
    const qint64 bounded = qBound<qint64>(0, size, qint64(1) << 40);
    return kDownloadStartMs + bounded / kDownloadMinBytesPerSecond * 1000;
}

// Keeps the answer in memory, up to kMaxAnswerBytes. A deadline set on the client goes before the
// default one. An empty redirectAllowed leaves redirects to Qt's own policy.
HttpResult HttpClient::get(const QUrl &url, const RedirectCheck &redirectAllowed)
{
    return run(url, nullptr, kMaxAnswerBytes, m_deadline > 0 ? m_deadline : kAnswerDeadlineMs, redirectAllowed);
}

// Writes the body to path. The size is an upper bound as well as the measure for the deadline: one
// byte more fails the download, while the number of bytes that came is left in result.bytes for
// the caller to compare. A negative size counts as 0, so that any content is too much.
HttpResult HttpClient::getToFile(const QUrl &url, const QString &path, qint64 size)
{
    const qint64 bound = qMax<qint64>(0, size);
    return run(url, &path, bound, m_deadline > 0 ? m_deadline : downloadDeadlineMs(bound), {});
}

// Does the whole request and returns when it is over. The checks at the top return before the
// waiting callback is told and before anything is sent. Without a path the body is collected in
// the result.
HttpResult HttpClient::run(const QUrl &url, const QString *path, qint64 maxBytes, qint64 deadline,
                           const RedirectCheck &redirectAllowed)
{
    HttpResult result;
    // Asked before anything else, so that a request already cancelled neither touches the network
    // nor empties the file.
    if (m_cancel && m_cancel()) {
        result.cancelled = true;
        result.error = QStringLiteral("Die Anfrage wurde abgebrochen.");
        return result;
    }
    // Checked before the file is opened: a refused address leaves an existing file at the path as
    // it was.
    if (!webAddress(url)) {
        result.error = QStringLiteral("Die Adresse ist keine Internetadresse: nur http und https werden abgerufen.");
        return result;
    }
    QNetworkAccessManager manager;
    if (m_proxy.active && !m_proxy.host.isEmpty()) {
        manager.setProxy(QNetworkProxy(QNetworkProxy::HttpProxy, m_proxy.host, quint16(m_proxy.port), m_proxy.user,
                                       m_proxy.password));
    } else {
        // Set explicitly, since a manager without a proxy of its own would use the application's.
        manager.setProxy(QNetworkProxy(QNetworkProxy::NoProxy));
    }
    QFile file;
    if (path) {
        file.setFileName(*path);
        // Unbuffered: a write the disk refuses fails at once, not at a later flush.
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered)) {
            result.error = QStringLiteral("Die Datei %1 kann nicht geschrieben werden.").arg(*path);
            return result;
        }
    }
    if (m_waiting)
        m_waiting(true);
    // Takes back the waiting state on every way out from here on, so that each true is followed by
    // a false.
    const auto waited = qScopeGuard([this] {
        if (m_waiting)
            m_waiting(false);
    });
    QNetworkRequest request(url);
    // A redirect keeps to web addresses and never goes from https back to http; a caller may narrow it further
    // (the news page's pictures stay on its own server).
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, redirectAllowed
                                                                       ? QNetworkRequest::UserVerifiedRedirectPolicy
                                                                       : QNetworkRequest::NoLessSafeRedirectPolicy);
    // Qt's own time-out aborts the reply with OperationCanceledError and sets none of the flags
    // below; the evaluation after the loop takes this into account.
    request.setTransferTimeout(m_timeout);
    // The update server's scripts know their clients by these two headers.
    request.setHeader(QNetworkRequest::UserAgentHeader, QStringLiteral("Mozilla/3.0 (compatible; Indy Library)"));
    request.setRawHeader("Accept", "text/html, */*");
    // Told before the request goes out, so that a counter is reset before the first progress
    // arrives.
    if (m_workBegin)
        m_workBegin();
    QNetworkReply *reply = manager.get(request);
    // Qt keeps no more than this unread; what arrives is taken at once below.
    reply->setReadBufferSize(256 * 1024);
    // The loop is also the context object of the connections, which end with it. The manager is
    // declared earlier and so destroyed later: when it deletes the reply, no handler is left that
    // could touch the locals captured by reference.
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    // Runs once over the whole transfer and is not restarted by data, so a server that keeps
    // sending a few bytes is still cut off.
    QTimer overall;
    overall.setSingleShot(true);
    // Each reason for an abort gets its flag, because the reply itself would only say that the
    // operation was cancelled.
    bool timedOut = false;
    bool deadlinePassed = false;
    bool writeFailed = false;
    bool diskFull = false;
    bool redirectRefused = false;
    // The first write that fails ends the transfer: the rest would only be read to be thrown away.
    const auto wrote = [&](const QByteArray &chunk) {
        // Cleared first, so that an error left by an earlier call is not taken for the reason of
        // this one.
        errno = 0;
        if (file.write(chunk) == chunk.size())
            return true;
        const int why = errno;
        writeFailed = true;
        // errno may not name the reason, so the free space is compared with the chunk as a second
        // sign of a full disk.
        diskFull = why == ENOSPC || why == EDQUOT ||
                   QStorageInfo(QFileInfo(file.fileName()).absolutePath()).bytesAvailable() < chunk.size();
        return false;
    };
    QObject::connect(&timer, &QTimer::timeout, &loop, [&] {
        timedOut = true;
        reply->abort();
    });
    QObject::connect(&overall, &QTimer::timeout, &loop, [&] {
        deadlinePassed = true;
        reply->abort();
    });
    // Under the user-verified policy Qt follows a redirect only after the reply's redirectAllowed
    // signal is emitted. The caller's check comes last and sees web addresses only.
    if (redirectAllowed) {
        QObject::connect(reply, &QNetworkReply::redirected, &loop, [&](const QUrl &target) {
            const QUrl from = reply->url();
            const bool lessSafe = from.scheme().toLower() == QLatin1String("https") &&
                                  target.scheme().toLower() != QLatin1String("https");
            if (webAddress(target) && !lessSafe && redirectAllowed(target)) {
                emit reply->redirectAllowed();
            } else {
                redirectRefused = true;
                reply->abort();
            }
        });
    }
    // Not ignored: the handshake fails. Noted to tell the user that the certificate was the reason.
    QString certificateProblem;
    QObject::connect(reply, &QNetworkReply::sslErrors, &loop,
                     [&](const QList<QSslError> &errors) { certificateProblem = certificateText(errors); });
    // An announced length beyond the bound is refused before its first byte.
    QObject::connect(reply, &QNetworkReply::metaDataChanged, &loop, [&] {
        // An answer may come without a length; then the count in the readyRead handler keeps the
        // bound. The flag is set before the abort, so that handlers run by it see the reason.
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        if (length.isValid() && length.toLongLong() > maxBytes && !result.tooLarge) {
            result.tooLarge = true;
            reply->abort();
        }
    });
    QObject::connect(reply, &QNetworkReply::readyRead, &loop, [&] {
        if (result.tooLarge)
            return;
        const QByteArray chunk = reply->readAll();
        // One byte past the bound ends the transfer: nothing more is kept, written or waited for.
        if (result.bytes + chunk.size() > maxBytes) {
            // Counted although the chunk is dropped: with a bound of 1000, 900 bytes taken and a
            // chunk of 200, result.bytes ends at 1100 and the 200 bytes are not kept.
            result.bytes += chunk.size();
            result.tooLarge = true;
            reply->abort();
            return;
        }
        result.bytes += chunk.size();
        if (path) {
            if (!wrote(chunk))
                reply->abort();
        } else {
            result.body += chunk;
        }
        timer.start(m_timeout); // the time-out counts silence, not the length of a large download
    });
    QObject::connect(reply, &QNetworkReply::downloadProgress, &loop, [&](qint64 received, qint64 total) {
        // The count is capped at the bound, so a bar scaled to the expected size is not overrun.
        // The total is -1 when the server announced no length.
        if (m_work && !result.tooLarge)
            m_work(qMin(received, maxBytes), total);
    });
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QTimer cancelPoll;
    bool cancelled = false;
    if (m_cancel) {
        // The callback is polled, since it cannot wake the loop itself. Once it has said true it
        // is not asked again.
        QObject::connect(&cancelPoll, &QTimer::timeout, &loop, [&] {
            if (!cancelled && m_cancel()) {
                cancelled = true;
                reply->abort();
            }
        });
        cancelPoll.start(50);
    }
    timer.start(m_timeout);
    // QTimer takes an int: a deadline of 3000000000 ms is cut to 2147483647, and one of zero or
    // below becomes 1 ms.
    overall.start(int(qBound<qint64>(1, deadline, qint64(std::numeric_limits<int>::max()))));
    // A reply that has already finished sends no further signal to end the loop. User input is let
    // through only when there is a cancel callback, as the user must then be able to cancel;
    // otherwise it is held back, so that no click starts another action during the wait.
    if (!reply->isFinished())
        loop.exec(m_cancel ? QEventLoop::AllEvents : QEventLoop::ExcludeUserInputEvents);
    timer.stop();
    overall.stop();
    cancelPoll.stop();

    // Data may be left that no readyRead announced; it is held to the same bound. An aborted reply
    // is closed and has nothing more to read.
    if (!result.tooLarge && !writeFailed && reply->isOpen()) {
        const QByteArray rest = reply->readAll();
        if (result.bytes + rest.size() > maxBytes) {
            result.tooLarge = true;
        } else {
            result.bytes += rest.size();
            if (path)
                wrote(rest);
            else
                result.body += rest;
        }
    }
    // Without an HTTP answer the attribute is empty and the status becomes 0, which the checks
    // below do not take for success.
    result.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    result.cancelled = cancelled;
    // The other reasons abort the reply too and would leave the same error code, so they are ruled
    // out first. What remains of OperationCanceledError is Qt's transfer time-out. A passed
    // deadline counts as timed out as well.
    result.timedOut = !cancelled && !result.tooLarge && !redirectRefused && !writeFailed &&
                      (timedOut || deadlinePassed || reply->error() == QNetworkReply::OperationCanceledError);
    const QString disposition = QString::fromLatin1(reply->rawHeader("Content-Disposition"));
    // Takes the name with or without quotes, up to the next quote or semicolon: attachment;
    // filename="a b.zip" gives a b.zip. The name is only reported; the file is written to the
    // caller's path.
    static const QRegularExpression fileNameRe(QStringLiteral("filename=\"?([^\";]+)\"?"));
    const auto m = fileNameRe.match(disposition);
    if (m.hasMatch())
        result.fileName = m.captured(1).trimmed();
    // The order matters: several flags can be set at once, and the first that matches gives the
    // text. The program's own reasons stand before the reply's error code, which after an abort
    // would hide them.
    if (cancelled) {
        result.error = QStringLiteral("Die Anfrage wurde abgebrochen.");
    } else if (writeFailed) {
        result.error = diskFull ? QStringLiteral("Die heruntergeladene Datei kann nicht geschrieben werden: Auf dem "
                                                 "Datenträger ist kein Platz mehr frei.")
                                : QStringLiteral("Die heruntergeladene Datei kann nicht geschrieben werden.");
    } else if (result.tooLarge) {
        // An answer cut off at the bound is not handed out in part.
        result.body.clear();
        result.error = path ? QStringLiteral("Der Server sendet mehr Daten, als für die Datei angekündigt waren "
                                             "(%1 Bytes).")
                                  .arg(maxBytes)
                            : QStringLiteral("Die Antwort des Servers ist länger als erlaubt (mehr als %1 MB).")
                                  .arg(megabytes(maxBytes));
    } else if (redirectRefused) {
        result.error = QStringLiteral("Der Server leitet die Anfrage nicht zulässig weiter.");
    } else if (deadlinePassed) {
        // Rounded up to whole seconds: a deadline of 1500 ms is reported as 2.
        result.error = QStringLiteral("Der Server hat nicht rechtzeitig geantwortet (nach %1 Sekunden abgebrochen).")
                           .arg((deadline + 999) / 1000);
    } else if (result.timedOut) {
        result.error = QStringLiteral("Der Server antwortet nicht (Zeitüberschreitung).");
    } else if (reply->error() == QNetworkReply::SslHandshakeFailedError && !certificateProblem.isEmpty()) {
        // Certificate errors count only when the handshake failed; the field lets a caller tell
        // this failure from others without reading the text.
        result.certificateProblem = certificateProblem;
        result.error = QStringLiteral("Das Zertifikat des Servers wurde nicht anerkannt (%1).").arg(certificateProblem);
    } else if (reply->error() != QNetworkReply::NoError) {
        result.error = failureText(reply->error(), result.status);
    } else if (result.status < 200 || result.status >= 300) {
        // Qt sees no error in some answers outside 200 to 299, such as a 304; they are no success
        // here.
        result.error = QStringLiteral("Der Server hat unerwartet geantwortet (HTTP-Status %1).").arg(result.status);
    } else {
        // The one place where a result becomes good; for a file, the flush below can still take it
        // back.
        result.ok = true;
    }
    // The manager is the reply's parent and deletes it on return if no event loop has done so by
    // then.
    reply->deleteLater();
    if (path) {
        // The last bytes reach the disk only now; a download they do not complete has failed.
        if (result.ok && !file.flush()) {
            result.ok = false;
            result.error = QStringLiteral("Die heruntergeladene Datei kann nicht geschrieben werden.");
        }
        // Closed before it is removed, as some systems do not delete an open file. After a failure
        // nothing is left at the path, not even a file that was there before, since opening had
        // emptied it.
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

// Gets the bytes received so far, not the size of the last chunk, so the bar is set and not
// advanced.
void HttpProgress::IdHTTP1Work(qint64 AWorkCount)
{
    FBytes = qint32(AWorkCount);
    if (m_bar.setValue) {
        // A bar with setValue needs maximum as well. The comparison is made in 64 bits before the
        // value is narrowed: a count of 5000 with a maximum of 1000 sets 1000.
        const int maximum = m_bar.maximum();
        m_bar.setValue(AWorkCount > maximum ? maximum : int(AWorkCount));
    }
    // Lets the bar repaint during the transfer. Other waiting events are handled inside this call
    // too, so the transfer's own handlers can run again before it returns.
    QCoreApplication::processEvents();
}

// Both callbacks hold this object's address, so it must live as long as the client may call them.
// The announced total is ignored: the bar's own maximum sets the scale.
void HttpProgress::attach(HttpClient &client)
{
    client.setWorkBegin([this] { IdHTTP1WorkBegin(); });
    client.setWork([this](qint64 received, qint64) { IdHTTP1Work(received); });
}
