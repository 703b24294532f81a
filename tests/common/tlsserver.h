#pragma once
// An https server on 127.0.0.1 for tests whose certificate the client does not trust: made for the test by the
// openssl program, self-signed, for a host name of the test's choosing. It takes connections and offers its
// certificate; a client that refuses it never gets as far as a request. It runs on the test's thread; the client's
// local event loop serves it.
#include <QSslServer>
#include <QString>
#include <QTemporaryDir>

class TestTlsServer {
public:
    // A certificate for `host` (an IP address or a DNS name). ready() tells whether it was made and is listened
    // with; why() why not.
    explicit TestTlsServer(const QString &host = QStringLiteral("127.0.0.1"));
    bool ready() const { return m_server.isListening(); }
    QString why() const { return m_why; }
    QString base() const { return QStringLiteral("https://127.0.0.1:%1").arg(m_server.serverPort()); }
    // Connections that were made (and offered the certificate).
    int connections = 0;

private:
    QTemporaryDir m_dir;
    QSslServer m_server;
    QString m_why;
};
