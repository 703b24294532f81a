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
    // Reads a member; false (with errorString) when it is missing or cannot be deciphered.
    bool read(const QString &member, QByteArray &out);
    // Extracts a member into folder under its own base name.
    bool extract(const QString &member, const QString &folder);

private:
    long long find(const QString &member) const;
    void fail(int code);
    void *m_zip = nullptr;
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
