#pragma once
// Synchronous HTTP GET on a local event loop, as the update checks and downloads need it: into a string or a
// file, with a time-out, an optional proxy with basic authentication and progress callbacks.
#include <QByteArray>
#include <QString>
#include <QUrl>
#include <functional>

struct HttpProxy {
    bool active = false;
    QString host;
    int port = 0;
    QString user;
    QString password;
};

struct HttpResult {
    bool ok = false; // 2xx and completely received
    int status = 0;  // HTTP status, 0 when no answer came
    bool timedOut = false;
    bool cancelled = false; // the cancel test said so before the answer was complete
    QString error;          // empty when ok
    QByteArray body;        // getString only
    qint64 bytes = 0;
    QString fileName; // from Content-Disposition, when the server sent one
};

class HttpClient {
public:
    void setProxy(const HttpProxy &proxy) { m_proxy = proxy; }
    void setTimeout(int milliseconds) { m_timeout = milliseconds; }
    // Called once at the start of a transfer, then with the bytes received so far.
    void setWorkBegin(std::function<void()> f) { m_workBegin = std::move(f); }
    void setWork(std::function<void(qint64 received, qint64 total)> f) { m_work = std::move(f); }
    // Asked several times a second while a request waits; true ends the wait at once. With it set, the wait also
    // takes the user's input, so that the button the test reads can be pressed.
    void setCancel(std::function<bool()> f) { m_cancel = std::move(f); }

    HttpResult get(const QUrl &url);
    HttpResult getToFile(const QUrl &url, const QString &path);

private:
    HttpResult run(const QUrl &url, const QString *path);

    HttpProxy m_proxy;
    int m_timeout = 30000;
    std::function<void()> m_workBegin;
    std::function<void(qint64, qint64)> m_work;
    std::function<bool()> m_cancel;
};

// The progress members of the job and progress windows: a byte counter and a step bar that follows it.
class HttpProgress {
public:
    // The bar the byte count goes to, told by its owner: its maximum, and setting its position.
    struct Bar {
        std::function<int()> maximum;
        std::function<void(int)> setValue;
    };
    explicit HttpProgress(Bar bar = {}) : m_bar(std::move(bar)) {}
    void setBar(Bar bar) { m_bar = std::move(bar); }
    void IdHTTP1WorkBegin();
    void IdHTTP1Work(qint64 AWorkCount);
    qint32 FBytes = 0;
    // Connects both operations to a client.
    void attach(HttpClient &client);

private:
    Bar m_bar;
};
