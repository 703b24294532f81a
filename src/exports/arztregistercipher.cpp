#include "exports/arztregistercipher.h"

#include "platform/cipher.h"

#include <gcrypt.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

namespace {

// The encipherer's libgcrypt Blowfish handle under the register key; the decipherers are the platform's.
class Blowfish {
public:
    Blowfish(const QByteArray &key, int mode)
    {
        cipher::ensureGcrypt();
        if (gcry_cipher_open(&m_handle, GCRY_CIPHER_BLOWFISH, mode, 0) ||
            gcry_cipher_setkey(m_handle, key.constData(), size_t(key.size()))) {
            if (m_handle)
                gcry_cipher_close(m_handle);
            throw std::runtime_error("Blowfish initialisation failed");
        }
    }
    ~Blowfish() { gcry_cipher_close(m_handle); } // wipes the key schedule
    Blowfish(const Blowfish &) = delete;
    Blowfish &operator=(const Blowfish &) = delete;

    void encrypt(uint8_t *out, const uint8_t *in, size_t n)
    {
        if (gcry_cipher_encrypt(m_handle, out, n, in, n))
            throw std::runtime_error("Blowfish failed");
    }
    void setIv(const uint8_t iv[8])
    {
        if (gcry_cipher_setiv(m_handle, iv, 8))
            throw std::runtime_error("Blowfish failed");
    }

private:
    gcry_cipher_hd_t m_handle = nullptr;
};

} // namespace

struct ArztregisterCipher::Key {
    explicit Key(const QString &passphrase) : schedule(passphrase), cfb8(schedule.key(), GCRY_CIPHER_MODE_CFB8) {}
    cipher::Cfb8Key schedule; // for the deciphering workers
    Blowfish cfb8;            // the encipherer's
};

QString ArztregisterCipher::passphrase()
{
    return QStringLiteral("Qp4tLr7Xz2HvNb8Ya5M\u00FC6\u00C4kfr9\u00F6sgt\u00D641");
}

ArztregisterCipher::ArztregisterCipher(const QString &passphrase)
{
    m_key = std::make_unique<Key>(passphrase);
    m_initial = m_key->schedule.zeroBlock();
    reset();
}

ArztregisterCipher::~ArztregisterCipher() = default;

void ArztregisterCipher::reset()
{
    m_encRegister = m_initial;
    m_decRegister = m_initial;
}

QByteArray ArztregisterCipher::encipher(const QByteArray &plain)
{
    const size_t n = size_t(plain.size());
    QByteArray out(plain.size(), Qt::Uninitialized);
    if (n == 0)
        return out;
    auto *c = reinterpret_cast<uint8_t *>(out.data());
    m_key->cfb8.setIv(m_encRegister.data());
    m_key->cfb8.encrypt(c, reinterpret_cast<const uint8_t *>(plain.constData()), n);
    // The register after these bytes: the last eight cipher bytes of the stream.
    std::array<uint8_t, 8> next{};
    for (size_t k = 0; k < 8; ++k)
        next[k] = k + n >= 8 ? c[n - 8 + k] : m_encRegister[k + n];
    m_encRegister = next;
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
    Background(const cipher::Cfb8Key &key, const std::array<uint8_t, 8> &before, uint8_t *data, size_t n)
        : m_data(data), m_n(n)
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
        // The handles are made here, so a failing libgcrypt throws to the caller and not on a worker.
        for (size_t w = 0; w < workers; ++w)
            m_handles.push_back(std::make_unique<cipher::Cfb8Decipherer>(key));
        for (size_t w = 0; w < workers; ++w)
            m_threads.emplace_back([this, w] { work(*m_handles[w]); });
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
    void work(cipher::Cfb8Decipherer &decipherer)
    {
        while (true) {
            const size_t k = m_next++;
            if (k >= m_pieces)
                return;
            const size_t start = k * Piece;
            decipherer.decipher(m_data + start, std::min(Piece, m_n - start), m_regs[k].data());
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                m_done[k] = true;
            }
            m_cv.notify_all();
        }
    }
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
    std::vector<std::unique_ptr<cipher::Cfb8Decipherer>> m_handles;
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
    auto job = std::make_unique<Background>(m_key->schedule, m_decRegister, bytes, n);
    m_decRegister = next;
    return job;
}

void ArztregisterCipher::decipherInPlace(char *data, qsizetype size)
{
    decipherInBackground(data, size)->waitFor(size);
}
