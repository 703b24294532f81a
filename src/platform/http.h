#pragma once
// Synchronous HTTP GET on a local event loop, as the update checks and downloads need it: into a string or a
// file, with a time-out, an optional proxy with basic authentication and progress callbacks. Whatever a server
// sends is bounded: an answer read into memory by its length and the request by an overall deadline, a download
// by the size it was announced with; only http and https addresses are fetched.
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
    bool tooLarge = false;  // more arrived than the request allows; stopped there
    // The server's certificate was not accepted, so no secure connection came about: why, in German ("es ist
    // selbst signiert"); empty otherwise.
    QString certificateProblem;
    QString error;   // empty when ok
    QByteArray body; // getString only
    qint64 bytes = 0;
    QString fileName; // from Content-Disposition, when the server sent one
};

class HttpClient {
public:
    // An answer read into memory (a script's answer, the update list, the news page and its pictures) may have this
    // many bytes; the request as a whole may take this long, however steadily the server drips.
    static constexpr qint64 kMaxAnswerBytes = 4 * 1024 * 1024;
    static constexpr int kAnswerDeadlineMs = 120000;
    // A download may take this long to start, plus the time its size needs at the slowest rate allowed.
    static constexpr int kDownloadStartMs = 300000;
    static constexpr qint64 kDownloadMinBytesPerSecond = 16 * 1024;
    static qint64 downloadDeadlineMs(qint64 size);

    void setProxy(const HttpProxy &proxy) { m_proxy = proxy; }
    // The time-out of silence: it starts again with every piece that arrives.
    void setTimeout(int milliseconds) { m_timeout = milliseconds; }
    // Overrides the overall deadline of get() and getToFile() (tests); 0 goes back to the bounds above.
    void setDeadline(qint64 milliseconds) { m_deadline = milliseconds; }
    // Called once at the start of a transfer, then with the bytes received so far.
    void setWorkBegin(std::function<void()> f) { m_workBegin = std::move(f); }
    void setWork(std::function<void(qint64 received, qint64 total)> f) { m_work = std::move(f); }
    // Asked several times a second while a request waits; true ends the wait at once. With it set, the wait also
    // takes the user's input, so that the button the test reads can be pressed.
    void setCancel(std::function<bool()> f) { m_cancel = std::move(f); }
    // Told true when a request starts waiting and false when it has ended (a window shows its cancel button).
    void setWaiting(std::function<void(bool)> f) { m_waiting = std::move(f); }

    // Which address a redirect may lead to; by default any http or https address.
    using RedirectCheck = std::function<bool(const QUrl &)>;
    // An answer of at most kMaxAnswerBytes.
    HttpResult get(const QUrl &url, const RedirectCheck &redirectAllowed = {});
    // A download announced with `size` bytes: stopped as soon as a byte more arrives, and the file removed.
    HttpResult getToFile(const QUrl &url, const QString &path, qint64 size);

private:
    HttpResult run(const QUrl &url, const QString *path, qint64 maxBytes, qint64 deadline,
                   const RedirectCheck &redirectAllowed);

    HttpProxy m_proxy;
    int m_timeout = 30000;
    qint64 m_deadline = 0;
    std::function<void(bool)> m_waiting;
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
