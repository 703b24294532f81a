#include "updater/registerlines.h"

#include "platform/cipher.h"
#include "updater/package.h"

#include <QList>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <deque>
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
// A batch also ends at this many enciphered bytes, so that the bytes waiting for the workers stay few.
constexpr qsizetype BatchBytes = 1024 * 1024;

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
    // As read: the enciphered lines one after the other, each with its line end; gone once deciphered.
    QByteArray raw;
    std::vector<qsizetype> rawStarts; // of each line in raw
    std::vector<qint64> rawEnds;      // of each line in the file
    int firstNumber = 1;
    // Deciphered: the plain text of each line that is not blank.
    QByteArray plain;
    std::vector<qsizetype> starts; // of each line's text in plain, and its end
    std::vector<int> numbers;
    std::vector<qint64> ends;
    std::vector<bool> readable; // false for a line that is no Base64
    QString failure;            // the cipher failed
    bool done = false;          // under the mutex
};

// Ends the reading when the object goes while the file is still being read.
struct Stopped {};

} // namespace

struct RegisterLines::Batches {
    std::mutex mutex;
    std::condition_variable changed;
    // Under the mutex: the batches read so far (a deque keeps them in place as more come), how many a worker has
    // taken and how many are deciphered, whether the file is read to its end, and why the reading stopped.
    std::deque<Batch> batches;
    size_t taken = 0;
    size_t done = 0;
    bool loaded = false;
    bool stop = false;
    std::optional<UpdateError> loadFailed;
    size_t maxWaiting = 4;
    std::vector<std::thread> workers;
    std::thread loader;
    size_t current = 0; // the caller's batch
    size_t inBatch = 0; // and its line

    // The reading thread's own: the line not yet ended, the batch being filled and where the file stands.
    QByteArray pending;
    Batch building;
    int lines = 0;
    qint64 offset = 0;

    void start(Reader read)
    {
        const unsigned cores = std::max(2u, std::thread::hardware_concurrency());
        const size_t count = std::min<size_t>(4, cores - 1);
        maxWaiting = 2 * count + 2;
        for (size_t w = 0; w < count; ++w)
            workers.emplace_back([this] { work(); });
        loader = std::thread([this, read = std::move(read)] { load(read); });
    }

    void load(const Reader &read)
    {
        std::optional<UpdateError> failed;
        bool stopped = false;
        try {
            read([this](QByteArrayView piece) { take(piece); });
            if (!pending.isEmpty())
                addLine(pending);
            pending = QByteArray();
            if (!building.rawStarts.empty())
                push();
        } catch (const Stopped &) {
            stopped = true;
        } catch (const UpdateError &e) {
            failed = e;
        } catch (const std::exception &e) {
            failed = UpdateError(QStringLiteral("EInOutError"), failureText(e));
        }
        {
            std::lock_guard<std::mutex> lock(mutex);
            if (!stopped)
                loadFailed = failed;
            loaded = true;
        }
        changed.notify_all();
    }

    // A piece of the file: its complete lines into the batch, the rest kept for the next piece.
    void take(QByteArrayView piece)
    {
        const char *p = piece.data();
        const char *end = p + piece.size();
        while (p < end) {
            const char *nl = static_cast<const char *>(std::memchr(p, '\n', size_t(end - p)));
            if (!nl) {
                pending.append(p, end - p);
                break;
            }
            if (pending.isEmpty()) {
                addLine(QByteArrayView(p, nl + 1 - p));
            } else {
                pending.append(p, nl + 1 - p);
                addLine(pending);
                pending.clear();
            }
            p = nl + 1;
        }
    }

    void addLine(QByteArrayView line)
    {
        building.rawStarts.push_back(building.raw.size());
        building.raw.append(line);
        offset += line.size();
        building.rawEnds.push_back(offset);
        ++lines;
        if (building.rawStarts.size() >= size_t(BatchLines) || building.raw.size() >= BatchBytes)
            push();
    }

    // Hands the batch to the workers once few enough wait for them.
    void push()
    {
        const int next = lines + 1;
        {
            std::unique_lock<std::mutex> lock(mutex);
            changed.wait(lock, [this] { return stop || batches.size() - done < maxWaiting; });
            if (stop)
                throw Stopped();
            batches.push_back(std::move(building));
        }
        changed.notify_all();
        building = Batch();
        building.firstNumber = next;
    }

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
        while (true) {
            Batch *batch = nullptr;
            {
                std::unique_lock<std::mutex> lock(mutex);
                changed.wait(lock, [this] { return stop || taken < batches.size() || loaded; });
                if (stop || taken >= batches.size())
                    return;
                batch = &batches[taken++];
            }
            try {
                if (!failure.isEmpty())
                    throw std::runtime_error(failure.toStdString());
                decipher(*batch, *decipherer, pieces);
            } catch (const std::exception &e) {
                batch->failure = failureText(e);
            }
            batch->raw = QByteArray();
            batch->rawStarts = {};
            batch->rawEnds = {};
            {
                std::lock_guard<std::mutex> lock(mutex);
                batch->done = true;
                ++done;
            }
            changed.notify_all();
        }
    }

    static void decipher(Batch &batch, cipher::Cfb8Decipherer &decipherer,
                         std::vector<cipher::Cfb8Decipherer::Piece> &pieces)
    {
        batch.plain.reserve(batch.raw.size() / 4 * 3 + 3);
        const qsizetype lineCount = qsizetype(batch.rawStarts.size());
        for (qsizetype k = 0; k < lineCount; ++k) {
            const char *p = batch.raw.constData() + batch.rawStarts[size_t(k)];
            const char *end =
                batch.raw.constData() + (k + 1 < lineCount ? batch.rawStarts[size_t(k) + 1] : batch.raw.size());
            while (p < end && isAsciiSpace(*p))
                ++p;
            while (end > p && isAsciiSpace(end[-1]))
                --end;
            if (p == end)
                continue;
            const auto decoded = QByteArray::fromBase64Encoding(QByteArray::fromRawData(p, end - p),
                                                                QByteArray::AbortOnBase64DecodingErrors);
            batch.starts.push_back(batch.plain.size());
            batch.numbers.push_back(batch.firstNumber + int(k));
            batch.ends.push_back(batch.rawEnds[size_t(k)]);
            batch.readable.push_back(bool(decoded));
            if (decoded)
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

RegisterLines::RegisterLines(Reader read) : m_batches(std::make_unique<Batches>())
{
    registerKey(); // made here, so that a failing libgcrypt throws to the caller
    m_batches->start(std::move(read));
}

RegisterLines::RegisterLines(QByteArray member)
    : RegisterLines(
          Reader([member = std::move(member)](const std::function<void(QByteArrayView)> &take) { take(member); }))
{
}

RegisterLines::~RegisterLines()
{
    Batches &b = *m_batches;
    {
        std::lock_guard<std::mutex> lock(b.mutex);
        b.stop = true;
    }
    b.changed.notify_all();
    if (b.loader.joinable())
        b.loader.join();
    for (std::thread &t : b.workers)
        t.join();
}

bool RegisterLines::next(Line &line)
{
    Batches &b = *m_batches;
    while (true) {
        Batch *batch = nullptr;
        {
            std::unique_lock<std::mutex> lock(b.mutex);
            b.changed.wait(lock, [&b] {
                return (b.current < b.batches.size() && b.batches[b.current].done) ||
                       (b.loaded && b.current >= b.batches.size());
            });
            if (b.current >= b.batches.size()) {
                if (b.loadFailed)
                    throw *b.loadFailed;
                return false;
            }
            batch = &b.batches[b.current];
        }
        if (!batch->failure.isEmpty())
            throw UpdateError(QStringLiteral("EConvertError"), batch->failure);
        if (b.inBatch + 1 < batch->starts.size()) {
            const qsizetype start = batch->starts[b.inBatch];
            line.number = batch->numbers[b.inBatch];
            line.end = batch->ends[b.inBatch];
            line.text = QByteArrayView(batch->plain.constData() + start, batch->starts[b.inBatch + 1] - start);
            line.readable = batch->readable[b.inBatch];
            ++b.inBatch;
            return true;
        }
        ++b.current;
        b.inBatch = 0;
    }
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
