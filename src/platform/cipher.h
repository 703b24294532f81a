#pragma once
// The settings cipher: Blowfish keyed with the SHA-1 digest of a passphrase (160 bits), 8-bit cipher feedback
// starting from the key's encryption of a zero block, text in Windows-1252, cipher bytes in Base64. Every call
// starts afresh, so equal texts give equal cipher texts; stored passwords are compared in that form.
#include <QByteArray>
#include <QString>

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace cipher {

// The passphrase shared by the statement store, the settings and user passwords of both programs.
QString settingsPassphrase();

QByteArray encryptBytes(const QByteArray &plain, const QString &passphrase);
QByteArray decryptBytes(const QByteArray &cipherText, const QString &passphrase);

QString encrypt(const QString &plain, const QString &passphrase = settingsPassphrase());
// A text that is not Base64 deciphers to unreadable characters, without error.
QString decrypt(const QString &cipherBase64, const QString &passphrase = settingsPassphrase());

// For the other users of libgcrypt's Blowfish: libgcrypt made ready once per process (throws when it cannot be),
// and the key of a passphrase, the SHA-1 digest of its Windows-1252 text.
void ensureGcrypt();
QByteArray blowfishKey(const QString &passphrase);

// Blowfish CFB-8 under the key of one passphrase, set up once: the digest and the key's encryption of the zero
// block, where the settings cipher and every line of a register file in an update package start.
class Cfb8Key {
public:
    explicit Cfb8Key(const QString &passphrase);
    ~Cfb8Key();
    Cfb8Key(const Cfb8Key &) = delete;
    Cfb8Key &operator=(const Cfb8Key &) = delete;
    const QByteArray &key() const { return m_key; }
    const std::array<uint8_t, 8> &zeroBlock() const { return m_zeroBlock; }

private:
    QByteArray m_key;
    std::array<uint8_t, 8> m_zeroBlock{};
};

// Deciphers CFB-8 without waiting for the feedback: the register of every byte is the eight cipher bytes before it,
// all known up front. 64-bit CFB deciphering of blocks w1 ... wm from the IV w0 gives wj ^ E(wj-1), so the registers
// of many bytes laid out side by side go through one libgcrypt call, which runs several blocks at a time. A handle
// keeps the state of its mode: one object per thread, its key schedule made once.
class Cfb8Decipherer {
public:
    explicit Cfb8Decipherer(const Cfb8Key &key);
    ~Cfb8Decipherer();
    Cfb8Decipherer(const Cfb8Decipherer &) = delete;
    Cfb8Decipherer &operator=(const Cfb8Decipherer &) = delete;

    // One piece of cipher text, deciphered in place; `before` holds the eight cipher bytes before its first (the
    // zero block's encryption at the start of a text).
    struct Piece {
        uint8_t *data;
        size_t size;
        const uint8_t *before;
    };
    void decipher(const Piece *pieces, size_t count);
    void decipher(uint8_t *data, size_t size, const uint8_t before[8]);

private:
    struct State;
    std::unique_ptr<State> m_state;
};

} // namespace cipher

// The updater's names for the same transformation.
QString Encrypt_old(const QString &PlainText);
QString Decrypt_old(const QString &CryptText);
