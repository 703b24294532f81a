#include "updater/registerlines.h"

#include "platform/cipher.h"
#include "updater/package.h"

#include <QList>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <stdexcept>
#include <thread>
#include <vector>

namespace upd {
namespace {

constexpr int BatchLines = 2048;

const cipher::Cfb8Key &registerKey()
{
    static const cipher::Cfb8Key key(registerPassphrase());
    return key;
}

// What the user reads when the deciphering fails: the library's words are English.
QString failureText(const std::exception &e)
{
    if (dynamic_cast<const std::bad_alloc *>(&e))
        return QStringLiteral("Der Arbeitsspeicher reicht für diesen Vorgang nicht aus.");
    return QStringLiteral("Das Arztregister kann nicht entschlüsselt werden.");
}

bool isAsciiSpace(char c)
{
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// What QString::trimmed takes off a Windows-1252 text: the ASCII blanks and line breaks and the no-break space.
bool isSpace(char c)
{
    return isAsciiSpace(c) || static_cast<unsigned char>(c) == 0xA0;
}

struct Batch {
    QByteArray plain;
    std::vector<qsizetype> starts; // of each line's text in plain, and its end
    std::vector<int> numbers;
    int badLine = 0;   // the first line that is no Base64
    QString failure;   // the cipher failed
    bool done = false; // under the mutex
};

} // namespace

struct RegisterLines::Batches {
    QByteArray raw;
    std::vector<qsizetype> lineStarts; // of every line, and the end after the last
    std::vector<Batch> batches;
    std::mutex mutex;
    std::condition_variable ready;
    std::atomic<size_t> next{0};
    std::atomic<bool> stop{false};
    std::vector<std::thread> threads;
    size_t current = 0; // the caller's batch
    size_t inBatch = 0; // and its line
    // The file's own reading, when it is done on a thread of its own.
    std::thread loader;
    bool loaded = false; // under the mutex
    std::optional<UpdateError> loadFailed;

    // Splits the file into lines and starts the workers.
    void start(QByteArray member)
    {
        raw = std::move(member);
        // The lines as split at every line feed: a file that ends with one has an empty last line.
        lineStarts.push_back(0);
        const char *p = raw.constData();
        const char *end = p + raw.size();
        for (const char *q = p; (q = static_cast<const char *>(std::memchr(q, '\n', size_t(end - q)))); ++q)
            lineStarts.push_back(q + 1 - p);
        lineStarts.push_back(raw.size() + 1);
        batches = std::vector<Batch>(size_t((lines() + BatchLines - 1) / BatchLines));
        const unsigned cores = std::max(2u, std::thread::hardware_concurrency());
        const size_t workers = std::min<size_t>({4, cores - 1, batches.size()});
        for (size_t w = 0; w < workers; ++w)
            threads.emplace_back([this] { work(); });
    }
    void waitLoaded()
    {
        if (loader.joinable()) {
            std::unique_lock<std::mutex> lock(mutex);
            ready.wait(lock, [this] { return loaded; });
        }
        if (loadFailed)
            throw *loadFailed;
    }

    int lines() const { return int(lineStarts.size()) - 1; }

    void work()
    {
        std::unique_ptr<cipher::Cfb8Decipherer> decipherer;
        QString failure;
        try {
            decipherer = std::make_unique<cipher::Cfb8Decipherer>(registerKey());
        } catch (const std::exception &e) {
            failure = failureText(e);
        }
        std::vector<cipher::Cfb8Decipherer::Piece> pieces;
        while (!stop) {
            const size_t b = next++;
            if (b >= batches.size())
                return;
            Batch &batch = batches[b];
            try {
                if (!failure.isEmpty())
                    throw std::runtime_error(failure.toStdString());
                decipher(batch, int(b) * BatchLines, *decipherer, pieces);
            } catch (const std::exception &e) {
                batch.failure = failureText(e);
            }
            {
                std::lock_guard<std::mutex> lock(mutex);
                batch.done = true;
            }
            ready.notify_all();
        }
    }

    void decipher(Batch &batch, int first, cipher::Cfb8Decipherer &decipherer,
                  std::vector<cipher::Cfb8Decipherer::Piece> &pieces)
    {
        const int last = std::min(lines(), first + BatchLines);
        batch.plain.reserve(lineStarts[size_t(last)] - lineStarts[size_t(first)]);
        for (int k = first; k < last; ++k) {
            const char *p = raw.constData() + lineStarts[size_t(k)];
            const char *end = raw.constData() + lineStarts[size_t(k) + 1] - 1;
            while (p < end && isAsciiSpace(*p))
                ++p;
            while (end > p && isAsciiSpace(end[-1]))
                --end;
            if (p == end)
                continue;
            const auto decoded = QByteArray::fromBase64Encoding(QByteArray::fromRawData(p, end - p),
                                                                QByteArray::AbortOnBase64DecodingErrors);
            if (!decoded) {
                batch.badLine = k + 1;
                break;
            }
            batch.starts.push_back(batch.plain.size());
            batch.numbers.push_back(k + 1);
            batch.plain.append(*decoded);
        }
        batch.starts.push_back(batch.plain.size());
        pieces.clear();
        auto *data = reinterpret_cast<uint8_t *>(batch.plain.data());
        for (size_t i = 0; i + 1 < batch.starts.size(); ++i)
            pieces.push_back({data + batch.starts[i], size_t(batch.starts[i + 1] - batch.starts[i]),
                              registerKey().zeroBlock().data()});
        decipherer.decipher(pieces.data(), pieces.size());
    }
};

RegisterLines::RegisterLines(QByteArray member) : m_batches(std::make_unique<Batches>())
{
    registerKey(); // made here, so that a failing libgcrypt throws to the caller
    m_batches->start(std::move(member));
}

RegisterLines::RegisterLines(std::function<QByteArray()> load) : m_batches(std::make_unique<Batches>())
{
    registerKey();
    Batches &b = *m_batches;
    b.loader = std::thread([&b, load = std::move(load)] {
        QByteArray member;
        std::optional<UpdateError> failed;
        try {
            member = load();
        } catch (const UpdateError &e) {
            failed = e;
        } catch (const std::exception &e) {
            failed = UpdateError(QStringLiteral("EInOutError"), failureText(e));
        }
        if (!failed)
            b.start(std::move(member));
        {
            std::lock_guard<std::mutex> lock(b.mutex);
            b.loadFailed = failed;
            b.loaded = true;
        }
        b.ready.notify_all();
    });
}

RegisterLines::~RegisterLines()
{
    if (m_batches->loader.joinable())
        m_batches->loader.join();
    m_batches->stop = true;
    for (std::thread &t : m_batches->threads)
        t.join();
}

int RegisterLines::count() const
{
    m_batches->waitLoaded();
    return m_batches->lines();
}

bool RegisterLines::next(Line &line)
{
    Batches &b = *m_batches;
    b.waitLoaded();
    while (b.current < b.batches.size()) {
        Batch &batch = b.batches[b.current];
        if (b.inBatch == 0) {
            std::unique_lock<std::mutex> lock(b.mutex);
            b.ready.wait(lock, [&] { return batch.done; });
        }
        if (!batch.failure.isEmpty())
            throw UpdateError(QStringLiteral("EConvertError"), batch.failure);
        if (b.inBatch + 1 < batch.starts.size()) {
            const qsizetype start = batch.starts[b.inBatch];
            line.number = batch.numbers[b.inBatch];
            line.text = QByteArrayView(batch.plain.constData() + start, batch.starts[b.inBatch + 1] - start);
            ++b.inBatch;
            return true;
        }
        if (batch.badLine)
            throw UpdateError(
                QStringLiteral("EConvertError"),
                QStringLiteral("Eine Zeile des Arztregisters ist nicht lesbar. (Zeile %1)").arg(batch.badLine));
        ++b.current;
        b.inBatch = 0;
    }
    return false;
}

bool splitRegisterLine(QByteArrayView plain, RegisterFields &out)
{
    const qsizetype first = plain.indexOf('|');
    if (first < 0)
        return false;
    const qsizetype second = plain.sliced(first + 1).indexOf('|');
    if (second < 0)
        return false;
    out.land = plain.first(first);
    out.table = plain.sliced(first + 1, second);
    QByteArrayView rest = plain.sliced(first + 1 + second + 1);
    const qsizetype caret = rest.indexOf('^');
    if (caret >= 0)
        rest.truncate(caret);
    out.values.clear();
    while (true) {
        const qsizetype bar = rest.indexOf('|');
        QByteArrayView v = bar < 0 ? rest : rest.first(bar);
        while (!v.isEmpty() && isSpace(v.front()))
            v = v.sliced(1);
        while (!v.isEmpty() && isSpace(v.back()))
            v.chop(1);
        out.values << v;
        if (bar < 0)
            break;
        rest = rest.sliced(bar + 1);
    }
    return true;
}

} // namespace upd
