#include "exports/arztregistercipher.h"

#include "platform/cp1252.h"

#include <QCryptographicHash>
#include <nettle/blowfish.h>

#include <algorithm>
#include <cstring>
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
    // Four blocks side by side: the rounds of one block wait on each other, those of four do not.
    void firstBytes4(const uint8_t *windows, uint8_t *out) const
    {
        uint32_t l[4], r[4];
        for (int k = 0; k < 4; ++k) {
            const uint8_t *w = windows + k;
            l[k] = uint32_t(w[0]) << 24 | uint32_t(w[1]) << 16 | uint32_t(w[2]) << 8 | w[3];
            r[k] = uint32_t(w[4]) << 24 | uint32_t(w[5]) << 16 | uint32_t(w[6]) << 8 | w[7];
        }
        for (int i = 0; i < 16; i += 2) {
            for (int k = 0; k < 4; ++k) {
                l[k] ^= p[i];
                r[k] ^= f(l[k]);
            }
            for (int k = 0; k < 4; ++k) {
                r[k] ^= p[i + 1];
                l[k] ^= f(r[k]);
            }
        }
        for (int k = 0; k < 4; ++k)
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
    uint8_t ks[4];
    for (size_t off = 0; off < n; off += Chunk) {
        const size_t m = std::min(Chunk, n - off);
        std::memcpy(window + 8, data + off, m);
        size_t j = 0;
        for (; j + 4 <= m; j += 4) {
            key.firstBytes4(window + j, ks);
            data[off + j] ^= ks[0];
            data[off + j + 1] ^= ks[1];
            data[off + j + 2] ^= ks[2];
            data[off + j + 3] ^= ks[3];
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

void ArztregisterCipher::encryptBlock(uint8_t block[8]) const
{
    uint32_t l = be32(block), r = be32(block + 4);
    m_key->block(l, r);
    putBe32(block, l);
    putBe32(block + 4, r);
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

void ArztregisterCipher::decipherInPlace(char *data, qsizetype size)
{
    if (size <= 0)
        return;
    auto *bytes = reinterpret_cast<uint8_t *>(data);
    const size_t n = size_t(size);
    // The register after this call: the last eight cipher bytes, taken before they are overwritten.
    std::array<uint8_t, 8> next{};
    for (size_t k = 0; k < 8; ++k)
        next[k] = k + n >= 8 ? bytes[n - 8 + k] : m_decRegister[k + n];

    const size_t workers = std::min<size_t>(3, std::max(1u, std::thread::hardware_concurrency()));
    const size_t pieces = n < (size_t(1) << 18) ? 1 : workers;
    const size_t per = (n + pieces - 1) / pieces;
    // Each piece starts from the cipher bytes before it, copied while they are still cipher bytes.
    std::vector<std::array<uint8_t, 8>> regs(pieces);
    for (size_t k = 0; k < pieces; ++k) {
        const size_t start = k * per;
        for (size_t b = 0; b < 8; ++b)
            regs[k][b] = start + b >= 8 ? bytes[start + b - 8] : m_decRegister[start + b];
    }
    std::vector<std::thread> threads;
    for (size_t k = 1; k < pieces; ++k) {
        const size_t start = k * per;
        const size_t len = std::min(per, n - std::min(n, start));
        if (len > 0)
            threads.emplace_back(decipherRange, std::cref(*m_key), regs[k].data(), bytes + start, len);
    }
    decipherRange(*m_key, regs[0].data(), bytes, std::min(per, n));
    for (std::thread &t : threads)
        t.join();
    m_decRegister = next;
}
