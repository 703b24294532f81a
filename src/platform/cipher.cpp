/*
 * Turns texts and byte arrays into Blowfish CFB-8 cipher text and back, and deciphers many bytes
 * at once for bulk work. The text functions wrap the byte functions, which both end in one routine
 * that derives the key, encrypts the zero block for the start value and wipes both afterwards. The
 * bulk route does that derivation once in a key object; a decipherer then makes its own handle
 * from that key and keeps it between calls. Each route readies libgcrypt before its first cipher
 * handle, and failures of the library surface as std::runtime_error.
 */
#include "platform/cipher.h"

#include "platform/ansi.h"

#include <QCryptographicHash>
#include <QtEndian>
#include <gcrypt.h>

#include <cstring>

#include <stdexcept>

namespace cipher {

void ensureGcrypt()
{
    // A static local is initialised by one thread while others wait. If the lambda throws, the
    // static stays uninitialised and the next call tries again.
    static const bool ready = [] {
        if (!gcry_check_version(GCRYPT_VERSION))
            throw std::runtime_error("libgcrypt version mismatch");
        // Secure memory has to be settled before initialisation is declared finished, so these two
        // calls keep this order.
        gcry_control(GCRYCTL_DISABLE_SECMEM, 0);
        gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
        return true;
    }();
    (void)ready;
}

QByteArray blowfishKey(const QString &passphrase)
{
    return QCryptographicHash::hash(ansi::encode(passphrase), QCryptographicHash::Sha1);
}

namespace {

// explicit_bzero is used because a plain memset before a buffer's release may be optimised away.
// data() detaches a shared array, so the wipe reaches the original bytes only while no other copy
// shares them.
void wipe(QByteArray &bytes)
{
    if (!bytes.isEmpty())
        explicit_bzero(bytes.data(), size_t(bytes.size()));
}

// Blowfish under the passphrase's SHA-1 digest in CFB-8 with the IV E_K(0^8).
QByteArray transform(const QByteArray &input, const QString &passphrase, bool encrypting)
{
    if (input.isEmpty())
        return {};
    ensureGcrypt();
    QByteArray key = blowfishKey(passphrase);
    QByteArray iv(8, '\0');
    QByteArray out(input.size(), '\0');

    gcry_cipher_hd_t ecb = nullptr;
    gcry_cipher_hd_t cfb = nullptr;
    // Runs on the failure path and on the normal one. The handles start as null, so it can be
    // called after any step of the setup.
    auto cleanup = [&] {
        if (ecb)
            gcry_cipher_close(ecb);
        if (cfb)
            gcry_cipher_close(cfb);
        wipe(key);
        wipe(iv);
    };
    // The chain stops at the first error, and its order matters: ECB encrypts iv in place (null
    // input means in place) before the CFB-8 handle takes it as its start value.
    if (gcry_cipher_open(&ecb, GCRY_CIPHER_BLOWFISH, GCRY_CIPHER_MODE_ECB, 0) ||
        gcry_cipher_setkey(ecb, key.constData(), size_t(key.size())) ||
        gcry_cipher_encrypt(ecb, iv.data(), size_t(iv.size()), nullptr, 0) ||
        gcry_cipher_open(&cfb, GCRY_CIPHER_BLOWFISH, GCRY_CIPHER_MODE_CFB8, 0) ||
        gcry_cipher_setkey(cfb, key.constData(), size_t(key.size())) ||
        gcry_cipher_setiv(cfb, iv.constData(), size_t(iv.size()))) {
        cleanup();
        throw std::runtime_error("Blowfish initialisation failed");
    }
    // The error is kept rather than thrown here, so that the handles are closed and the key wiped
    // first. CFB-8 needs no padding: 5 bytes in give 5 bytes out.
    const gcry_error_t err =
        encrypting ? gcry_cipher_encrypt(cfb, out.data(), size_t(out.size()), input.constData(), size_t(input.size()))
                   : gcry_cipher_decrypt(cfb, out.data(), size_t(out.size()), input.constData(), size_t(input.size()));
    cleanup();
    if (err)
        throw std::runtime_error("Blowfish failed");
    return out;
}

} // namespace

Cfb8Key::Cfb8Key(const QString &passphrase) : m_key(blowfishKey(passphrase))
{
    ensureGcrypt();
    gcry_cipher_hd_t ecb = nullptr;
    if (gcry_cipher_open(&ecb, GCRY_CIPHER_BLOWFISH, GCRY_CIPHER_MODE_ECB, 0) ||
        gcry_cipher_setkey(ecb, m_key.constData(), size_t(m_key.size())) ||
        gcry_cipher_encrypt(ecb, m_zeroBlock.data(), m_zeroBlock.size(), nullptr, 0)) {
        if (ecb)
            gcry_cipher_close(ecb);
        // The destructor does not run for an object whose constructor throws, so the key is wiped
        // by hand.
        wipe(m_key);
        throw std::runtime_error("Blowfish initialisation failed");
    }
    gcry_cipher_close(ecb);
}

Cfb8Key::~Cfb8Key()
{
    wipe(m_key);
    explicit_bzero(m_zeroBlock.data(), m_zeroBlock.size());
}

// Working memory of a decipherer, reused from call to call. Registers collect until the chunk is
// full or the call ends; targets remembers which byte each register belongs to, so those bytes
// must stay in place until flush().
struct Cfb8Decipherer::State {
    // The registers of up to Chunk bytes side by side, after the IV: block k + 1 is the register of byte k, and the
    // last one only feeds the call.
    static constexpr size_t Chunk = 2048;
    gcry_cipher_hd_t handle = nullptr;
    std::array<uint8_t, 8 * (Chunk + 1)> registers{};
    std::array<uint8_t, 8 * Chunk> out{};
    std::array<uint8_t *, Chunk> targets{};
    size_t used = 0;

    ~State()
    {
        if (handle)
            gcry_cipher_close(handle); // wipes the key schedule
        explicit_bzero(registers.data(), registers.size());
        explicit_bzero(out.data(), out.size());
    }
    // Deciphers the bytes whose registers are laid out: with the register after the last as the call's last block,
    // E(register k) is out k ^ register k + 1, and the keystream byte its first byte.
    void flush()
    {
        if (used == 0)
            return;
        // This block's value cancels out in the XOR below. With used = 3, block 0 is the IV,
        // blocks 1 to 3 are the input, and block 3 is the cleared one; the extra block in the
        // array leaves room for it at a full chunk.
        std::memset(registers.data() + 8 * used, 0, 8);
        if (gcry_cipher_setiv(handle, registers.data(), 8) ||
            gcry_cipher_decrypt(handle, out.data(), 8 * used, registers.data() + 8, 8 * used))
            throw std::runtime_error("Blowfish failed");
        // XOR with the following register removes it from the CFB output and leaves E(register k),
        // whose first byte turns the cipher byte into plain text where it lies.
        for (size_t k = 0; k < used; ++k)
            *targets[k] ^= uint8_t(out[8 * k] ^ registers[8 * (k + 1)]);
        used = 0;
    }
};

// The state is already owned by m_state when the setup throws, so its destructor closes a handle
// that was opened. The mode is 64-bit CFB, not CFB-8, as flush() lays out whole blocks.
Cfb8Decipherer::Cfb8Decipherer(const Cfb8Key &key) : m_state(std::make_unique<State>())
{
    ensureGcrypt();
    if (gcry_cipher_open(&m_state->handle, GCRY_CIPHER_BLOWFISH, GCRY_CIPHER_MODE_CFB, 0) ||
        gcry_cipher_setkey(m_state->handle, key.key().constData(), size_t(key.key().size())))
        throw std::runtime_error("Blowfish initialisation failed");
}

// Defined here because unique_ptr needs the complete State to delete it.
Cfb8Decipherer::~Cfb8Decipherer() = default;

// Pieces may come from different texts and share a chunk, since each byte carries its own
// register. A piece's `before` is read only when its turn comes, so it must not point into an
// earlier piece of the same call, which a flush may already have deciphered.
void Cfb8Decipherer::decipher(const Piece *pieces, size_t count)
{
    State &s = *m_state;
    for (size_t p = 0; p < count; ++p) {
        const Piece &piece = pieces[p];
        // The register of the next byte, its oldest byte highest; shifted on from the cipher bytes before they are
        // overwritten.
        uint64_t reg = 0;
        // Bytes 01 to 08 give 0x0102030405060708; a following cipher byte AA then makes the next
        // register 0x02030405060708AA.
        for (size_t b = 0; b < 8; ++b)
            reg = reg << 8 | piece.before[b];
        for (size_t j = 0; j < piece.size; ++j) {
            // A full chunk must go out first: targets has no further slot. The flush changes only
            // earlier bytes, so piece.data[j] is still cipher text when it is shifted in.
            if (s.used == State::Chunk)
                s.flush();
            qToBigEndian(reg, s.registers.data() + 8 * s.used);
            reg = reg << 8 | piece.data[j];
            s.targets[s.used++] = piece.data + j;
        }
    }
    // Deciphers the remainder, so that no pointer into the caller's data is kept after the call.
    s.flush();
}

void Cfb8Decipherer::decipher(uint8_t *data, size_t size, const uint8_t before[8])
{
    const Piece piece{data, size, before};
    decipher(&piece, 1);
}

QString settingsPassphrase()
{
    return QStringLiteral("Hw5TnaRep472J8QXvbz9mku61\u00D6p7LsYd3W");
}

QByteArray encryptBytes(const QByteArray &plain, const QString &passphrase)
{
    return transform(plain, passphrase, true);
}

// CFB runs the block cipher forwards in both directions; only the source of the feedback differs,
// so the same key and start value serve here.
QByteArray decryptBytes(const QByteArray &cipherText, const QString &passphrase)
{
    return transform(cipherText, passphrase, false);
}

// An empty text stays an empty, non-null string and never reaches the cipher.
QString encrypt(const QString &plain, const QString &passphrase)
{
    if (plain.isEmpty())
        return QLatin1String("");
    return QString::fromLatin1(encryptBytes(ansi::encode(plain), passphrase).toBase64());
}

// Undoes encrypt() in reverse order: Base64, cipher, then the character set.
QString decrypt(const QString &cipherBase64, const QString &passphrase)
{
    if (cipherBase64.isEmpty())
        return QLatin1String("");
    const QByteArray bytes = QByteArray::fromBase64(cipherBase64.toLatin1());
    return ansi::decode(decryptBytes(bytes, passphrase));
}

} // namespace cipher

QString Encrypt_old(const QString &PlainText)
{
    return cipher::encrypt(PlainText);
}

QString Decrypt_old(const QString &CryptText)
{
    return cipher::decrypt(CryptText);
}
