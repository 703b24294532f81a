#include "exports/arztregistercipher.h"

#include "platform/cp1252.h"

#include <QCryptographicHash>
#include <nettle/blowfish.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

struct ArztregisterCipher::Key {
    uint32_t s[4][256];
    uint32_t p[18];

    uint32_t f(uint32_t x) const
    {
        return ((s[0][x >> 24] + s[1][(x >> 16) & 0xff]) ^ s[2][(x >> 8) & 0xff]) + s[3][x & 0xff];
    }
    // The first byte of the encryption of the block (l, r), both halves big-endian.
    uint8_t firstByte(uint32_t l, uint32_t r) const
    {
        for (int i = 0; i < 16; i += 2) {
            l ^= p[i];
            r ^= f(l);
            r ^= p[i + 1];
            l ^= f(r);
        }
        return uint8_t((r ^ p[17]) >> 24);
    }
    void block(uint32_t &l, uint32_t &r) const
    {
        for (int i = 0; i < 16; i += 2) {
            l ^= p[i];
            r ^= f(l);
            r ^= p[i + 1];
            l ^= f(r);
        }
        const uint32_t outL = r ^ p[17];
        r = l ^ p[16];
        l = outL;
    }
    // Eight blocks side by side: the rounds of one block wait on each other, those of eight do not. The window of
    // block k is the eight bytes from windows + k.
    void firstBytes8(const uint8_t *windows, uint8_t *out) const
    {
        uint32_t l[8], r[8];
        for (int k = 0; k < 8; ++k) {
            uint64_t w;
            std::memcpy(&w, windows + k, 8);
            w = __builtin_bswap64(w);
            l[k] = uint32_t(w >> 32);
            r[k] = uint32_t(w);
        }
        for (int i = 0; i < 16; i += 2) {
            for (int k = 0; k < 8; ++k) {
                l[k] ^= p[i];
                r[k] ^= f(l[k]);
            }
            for (int k = 0; k < 8; ++k) {
                r[k] ^= p[i + 1];
                l[k] ^= f(r[k]);
            }
        }
        for (int k = 0; k < 8; ++k)
            out[k] = uint8_t((r[k] ^ p[17]) >> 24);
    }
};

namespace {

uint32_t be32(const uint8_t *b)
{
    return uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | b[3];
}

void putBe32(uint8_t *b, uint32_t v)
{
    b[0] = uint8_t(v >> 24);
    b[1] = uint8_t(v >> 16);
    b[2] = uint8_t(v >> 8);
    b[3] = uint8_t(v);
}

// Deciphers n bytes in place; reg holds the eight cipher bytes before the first one.
void decipherRange(const ArztregisterCipher::Key &key, const uint8_t reg[8], uint8_t *data, size_t n)
{
    constexpr size_t Chunk = 4096;
    uint8_t window[8 + Chunk];
    std::memcpy(window, reg, 8);
    uint8_t ks[8];
    for (size_t off = 0; off < n; off += Chunk) {
        const size_t m = std::min(Chunk, n - off);
        std::memcpy(window + 8, data + off, m);
        size_t j = 0;
        for (; j + 8 <= m; j += 8) {
            key.firstBytes8(window + j, ks);
            for (int k = 0; k < 8; ++k)
                data[off + j + size_t(k)] ^= ks[k];
        }
        for (; j < m; ++j)
            data[off + j] ^= key.firstByte(be32(window + j), be32(window + j + 4));
        std::memmove(window, window + m, 8);
    }
}

} // namespace

QString ArztregisterCipher::passphrase()
{
    return QStringLiteral("Qp4tLr7Xz2HvNb8Ya5M\u00FC6\u00C4kfr9\u00F6sgt\u00D641");
}

ArztregisterCipher::ArztregisterCipher(const QString &passphrase) : m_key(std::make_unique<Key>())
{
    QByteArray digest = QCryptographicHash::hash(ansi::encode(passphrase), QCryptographicHash::Sha1);
    blowfish_ctx ctx;
    blowfish_set_key(&ctx, size_t(digest.size()), reinterpret_cast<const uint8_t *>(digest.constData()));
    std::memcpy(m_key->s, ctx.s, sizeof m_key->s);
    std::memcpy(m_key->p, ctx.p, sizeof m_key->p);
    std::memset(&ctx, 0, sizeof ctx);
    std::fill(digest.begin(), digest.end(), '\0');
    uint32_t l = 0, r = 0;
    m_key->block(l, r);
    putBe32(m_initial.data(), l);
    putBe32(m_initial.data() + 4, r);
    reset();
}

ArztregisterCipher::~ArztregisterCipher()
{
    std::memset(m_key.get(), 0, sizeof(Key));
}

void ArztregisterCipher::reset()
{
    m_encRegister = m_initial;
    m_decRegister = m_initial;
}

QByteArray ArztregisterCipher::encipher(const QByteArray &plain)
{
    QByteArray out(plain.size(), Qt::Uninitialized);
    uint64_t reg = 0;
    for (uint8_t b : m_encRegister)
        reg = reg << 8 | b;
    for (qsizetype i = 0; i < plain.size(); ++i) {
        const uint8_t c = uint8_t(plain[i]) ^ m_key->firstByte(uint32_t(reg >> 32), uint32_t(reg));
        out[i] = char(c);
        reg = reg << 8 | c;
    }
    for (int k = 7; k >= 0; --k, reg >>= 8)
        m_encRegister[size_t(k)] = uint8_t(reg);
    return out;
}

QByteArray ArztregisterCipher::decipher(const QByteArray &cipherText)
{
    QByteArray out = cipherText;
    decipherInPlace(out.data(), out.size());
    return out;
}

namespace {

class Background : public ArztregisterCipher::Deciphering {
public:
    Background(const ArztregisterCipher::Key &key, const std::array<uint8_t, 8> &before, uint8_t *data, size_t n)
        : m_key(key), m_data(data), m_n(n)
    {
        m_pieces = n == 0 ? 0 : (n + Piece - 1) / Piece;
        // Each piece starts from the cipher bytes before it, copied while they are still cipher bytes.
        m_regs.resize(m_pieces);
        for (size_t k = 0; k < m_pieces; ++k)
            for (size_t b = 0; b < 8; ++b) {
                const size_t at = k * Piece + b; // in the stream of the register and the data
                m_regs[k][b] = at >= 8 ? data[at - 8] : before[at];
            }
        m_done = std::make_unique<std::atomic<bool>[]>(m_pieces);
        for (size_t k = 0; k < m_pieces; ++k)
            m_done[k] = false;
        const size_t workers =
            std::min<size_t>({3, size_t(std::max(1u, std::thread::hardware_concurrency())), m_pieces});
        for (size_t w = 0; w < workers; ++w)
            m_threads.emplace_back([this] { work(); });
    }
    ~Background() override
    {
        m_next = m_pieces; // nothing new is started
        for (std::thread &t : m_threads)
            t.join();
    }
    void waitFor(qsizetype end) override
    {
        if (size_t(end) <= m_ready)
            return;
        std::unique_lock<std::mutex> lock(m_mutex);
        while (true) {
            while (m_prefix < m_pieces && m_done[m_prefix])
                ++m_prefix;
            m_ready = std::min(m_n, m_prefix * Piece);
            if (size_t(end) <= m_ready || m_prefix == m_pieces)
                return;
            m_cv.wait(lock);
        }
    }

private:
    static constexpr size_t Piece = size_t(1) << 16;
    void work()
    {
        while (true) {
            const size_t k = m_next++;
            if (k >= m_pieces)
                return;
            const size_t start = k * Piece;
            decipherRange(m_key, m_regs[k].data(), m_data + start, std::min(Piece, m_n - start));
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                m_done[k] = true;
            }
            m_cv.notify_all();
        }
    }
    const ArztregisterCipher::Key &m_key;
    uint8_t *m_data;
    size_t m_n;
    size_t m_pieces = 0;
    std::vector<std::array<uint8_t, 8>> m_regs;
    std::unique_ptr<std::atomic<bool>[]> m_done;
    std::atomic<size_t> m_next{0};
    size_t m_prefix = 0; // pieces done from the start (the caller's thread only)
    size_t m_ready = 0;  // bytes plain from the start (the caller's thread only)
    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::vector<std::thread> m_threads;
};

} // namespace

std::unique_ptr<ArztregisterCipher::Deciphering> ArztregisterCipher::decipherInBackground(char *data, qsizetype size)
{
    const size_t n = size_t(std::max<qsizetype>(0, size));
    auto *bytes = reinterpret_cast<uint8_t *>(data);
    // The register after these data: their last eight cipher bytes, taken before they are overwritten.
    std::array<uint8_t, 8> next{};
    for (size_t k = 0; k < 8; ++k)
        next[k] = k + n >= 8 ? bytes[n - 8 + k] : m_decRegister[k + n];
    auto job = std::make_unique<Background>(*m_key, m_decRegister, bytes, n);
    m_decRegister = next;
    return job;
}

void ArztregisterCipher::decipherInPlace(char *data, qsizetype size)
{
    decipherInBackground(data, size)->waitFor(size);
}
