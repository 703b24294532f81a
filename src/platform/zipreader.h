#pragma once
// Password-protected ZIP archives through libzip. Passwords are given as text and used as their Windows-1252
// bytes; member names are matched without regard to case and extracted flat (folder names are dropped).
#include <QByteArray>
#include <QString>
#include <QStringList>

class ZipReader {
public:
    explicit ZipReader(const QString &archivePath);
    ~ZipReader();
    ZipReader(const ZipReader &) = delete;
    ZipReader &operator=(const ZipReader &) = delete;

    bool isOpen() const { return m_zip != nullptr; }
    // The last failure in German words (libzip's own texts are English).
    QString errorString() const { return m_error; }
    // The last failure was a password that does not decipher the member (or none given for an enciphered one).
    bool passwordRefused() const;
    void setPassword(const QString &password) { m_password = password; }

    // Member names without their folders.
    QStringList members() const;
    bool contains(const QString &member) const;
    // The member is enciphered (by any method); false when it is missing or stored as plain bytes.
    bool encrypted(const QString &member) const;
    // The size the archive states for a member, unpacked; -1 when it is missing. Only a claim: the archive may lie.
    qint64 statedSize(const QString &member) const;
    // Reads a member of at most maxBytes; false (with errorString) when it is missing, cannot be deciphered, is
    // damaged, or states or turns out to have more bytes (tooLarge()). Nothing of a stated size is allocated before
    // the bytes have arrived.
    bool read(const QString &member, QByteArray &out, qint64 maxBytes);
    // The last read refused a member for its size.
    bool tooLarge() const { return m_tooLarge; }

    // Reading one member in pieces: open it, then take pieces until readPiece returns 0 (the end, its checksum and
    // length found right) or -1 (errorString).
    bool openMember(const QString &member);
    qint64 readPiece(char *data, qint64 max);
    void closeMember();

    // Extracts a member of at most maxBytes, in pieces, into folder under its own base name; a member that fails
    // leaves no file.
    bool extract(const QString &member, const QString &folder, qint64 maxBytes);
    // The same into the file named.
    bool extractTo(const QString &member, const QString &file, qint64 maxBytes);

private:
    long long find(const QString &member) const;
    void fail(int code);
    void *m_zip = nullptr;
    void *m_file = nullptr; // the member open for reading in pieces
    qint64 m_stated = 0;
    qint64 m_done = 0;
    bool m_tooLarge = false;
    QString m_password;
    QString m_error;
    int m_code = 0;
};

class ZipWriter {
public:
    // Creates (truncates) the archive; members are enciphered with the traditional PKWARE method when a password
    // is set, the method every ZIP program can open.
    explicit ZipWriter(const QString &archivePath, const QString &password = QString());
    ~ZipWriter();
    bool add(const QString &member, const QByteArray &data);
    bool close();
    QString errorString() const { return m_error; }

private:
    void *m_zip = nullptr;
    QByteArray m_password;
    QString m_error;
    QList<QByteArray> m_keep; // libzip reads the sources at close
};
