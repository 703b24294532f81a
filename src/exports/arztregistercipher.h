#pragma once
// The cipher of the physician-register files: Blowfish keyed with the SHA-1 digest of the register passphrase,
// 8-bit cipher feedback from the key's encryption of a zero block, one stream over the whole file. The register
// carries on from line to line, so a file is deciphered from its first line on, in file order, and written by an
// encipherer that keeps one stream in the same order.
//
// Deciphering does not wait for the feedback register: the register of every byte is the eight cipher bytes before
// it, all known up front, so a large file is deciphered in parallel pieces.
#include <QByteArray>
#include <QString>

#include <array>
#include <cstdint>
#include <memory>

class ArztregisterCipher {
public:
    // The passphrase of the register files.
    static QString passphrase();

    explicit ArztregisterCipher(const QString &passphrase = ArztregisterCipher::passphrase());
    ~ArztregisterCipher();
    ArztregisterCipher(const ArztregisterCipher &) = delete;
    ArztregisterCipher &operator=(const ArztregisterCipher &) = delete;

    // Both continue the stream of the calls before them (each direction keeps its own register).
    QByteArray encipher(const QByteArray &plain);
    QByteArray decipher(const QByteArray &cipherText);
    // In place, for the import's one buffer of all lines.
    void decipherInPlace(char *data, qsizetype size);

    // Deciphers in place on worker threads, piece after piece from the start, while the caller goes on; the
    // caller reads a byte only after waitFor has said it is plain. The stream continues after the data as with
    // decipher. The data must stay until the object is gone (its end waits for the workers).
    class Deciphering {
    public:
        virtual ~Deciphering() = default;
        // Returns once every byte before end is plain.
        virtual void waitFor(qsizetype end) = 0;
    };
    std::unique_ptr<Deciphering> decipherInBackground(char *data, qsizetype size);

    // Starts both directions afresh, as a new file does.
    void reset();

    struct Key;

private:
    std::unique_ptr<Key> m_key;
    std::array<uint8_t, 8> m_initial{};
    std::array<uint8_t, 8> m_encRegister{};
    std::array<uint8_t, 8> m_decRegister{};
};
