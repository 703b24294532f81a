#pragma once
// The settings cipher: Blowfish keyed with the SHA-1 digest of a passphrase (160 bits), 8-bit cipher feedback
// starting from the key's encryption of a zero block, text in Windows-1252, cipher bytes in Base64. Every call
// starts afresh, so equal texts give equal cipher texts; stored passwords are compared in that form.
#include <QByteArray>
#include <QString>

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

} // namespace cipher

// The updater's names for the same transformation.
QString Encrypt_old(const QString &PlainText);
QString Decrypt_old(const QString &CryptText);
