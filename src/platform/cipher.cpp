#include "platform/cipher.h"

#include "platform/ansi.h"

#include <QCryptographicHash>
#include <gcrypt.h>

#include <cstring>

#include <stdexcept>

namespace cipher {

void ensureGcrypt()
{
    static const bool ready = [] {
        if (!gcry_check_version(GCRYPT_VERSION))
            throw std::runtime_error("libgcrypt version mismatch");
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
    auto cleanup = [&] {
        if (ecb)
            gcry_cipher_close(ecb);
        if (cfb)
            gcry_cipher_close(cfb);
        wipe(key);
        wipe(iv);
    };
    if (gcry_cipher_open(&ecb, GCRY_CIPHER_BLOWFISH, GCRY_CIPHER_MODE_ECB, 0) ||
        gcry_cipher_setkey(ecb, key.constData(), size_t(key.size())) ||
        gcry_cipher_encrypt(ecb, iv.data(), size_t(iv.size()), nullptr, 0) ||
        gcry_cipher_open(&cfb, GCRY_CIPHER_BLOWFISH, GCRY_CIPHER_MODE_CFB8, 0) ||
        gcry_cipher_setkey(cfb, key.constData(), size_t(key.size())) ||
        gcry_cipher_setiv(cfb, iv.constData(), size_t(iv.size()))) {
        cleanup();
        throw std::runtime_error("Blowfish initialisation failed");
    }
    const gcry_error_t err =
        encrypting ? gcry_cipher_encrypt(cfb, out.data(), size_t(out.size()), input.constData(), size_t(input.size()))
                   : gcry_cipher_decrypt(cfb, out.data(), size_t(out.size()), input.constData(), size_t(input.size()));
    cleanup();
    if (err)
        throw std::runtime_error("Blowfish failed");
    return out;
}

} // namespace

QString settingsPassphrase()
{
    return QStringLiteral("Hw5TnaRep472J8QXvbz9mku61\u00D6p7LsYd3W");
}

QByteArray encryptBytes(const QByteArray &plain, const QString &passphrase)
{
    return transform(plain, passphrase, true);
}

QByteArray decryptBytes(const QByteArray &cipherText, const QString &passphrase)
{
    return transform(cipherText, passphrase, false);
}

QString encrypt(const QString &plain, const QString &passphrase)
{
    if (plain.isEmpty())
        return QLatin1String("");
    return QString::fromLatin1(encryptBytes(ansi::encode(plain), passphrase).toBase64());
}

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
