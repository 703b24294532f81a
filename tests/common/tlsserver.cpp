/*
 * Makes a throwaway key and self-signed certificate with the openssl program, loads both into the
 * server's TLS configuration and listens on the loopback address. Each step needs the one before
 * it; the first that fails leaves its reason in m_why and the server does not listen, so ready()
 * stays false.
 */
#include "tlsserver.h"

#include <QFile>
#include <QHostAddress>
#include <QProcess>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslSocket>

TestTlsServer::TestTlsServer(const QString &host)
{
    if (!QSslSocket::supportsSsl()) {
        m_why = QStringLiteral("no TLS backend");
        return;
    }
    const QString key = m_dir.filePath(QStringLiteral("schluessel.pem"));
    const QString cert = m_dir.filePath(QStringLiteral("zertifikat.pem"));
    const bool ip = !QHostAddress(host).isNull();
    QProcess openssl;
    openssl.start(QStringLiteral("openssl"),
                  {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"),
                   QStringLiteral("rsa:2048"), QStringLiteral("-nodes"), QStringLiteral("-days"), QStringLiteral("2"),
                   QStringLiteral("-subj"), QStringLiteral("/CN=") + host, QStringLiteral("-addext"),
                   QStringLiteral("subjectAltName=") + (ip ? QStringLiteral("IP:") : QStringLiteral("DNS:")) + host,
                   QStringLiteral("-keyout"), key, QStringLiteral("-out"), cert});
    // A program that cannot be started ends up here too; stderr is then empty and errorString()
    // names the cause.
    if (!openssl.waitForFinished(60000) || openssl.exitStatus() != QProcess::NormalExit || openssl.exitCode() != 0) {
        m_why = QStringLiteral("the openssl program could not make a certificate: ") +
                QString::fromLocal8Bit(openssl.readAllStandardError()) + openssl.errorString();
        return;
    }
    QFile k(key), c(cert);
    if (!k.open(QIODevice::ReadOnly) || !c.open(QIODevice::ReadOnly)) {
        m_why = QStringLiteral("the certificate's files cannot be read");
        return;
    }
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    config.setPrivateKey(QSslKey(k.readAll(), QSsl::Rsa));
    config.setLocalCertificate(QSslCertificate(c.readAll()));
    m_server.setSslConfiguration(config);
    // Counted when the handshake starts, so a client that then refuses the certificate counts as
    // well.
    QObject::connect(&m_server, &QSslServer::startedEncryptionHandshake, &m_server, [this] { ++connections; });
    // Port 0 lets the system pick a free one; base() reads it back.
    if (!m_server.listen(QHostAddress::LocalHost, 0))
        m_why = m_server.errorString();
}
