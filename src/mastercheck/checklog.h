#pragma once
// The text logs of the master check in the program folder, in the ANSI code page with CR LF line ends:
// trusvik_ktr.log, written anew by every run that connected and appended to by its steps, and trusvik_ktrsap.log
// of the SAP reader. The log is opened for each step and closed again on every way out of it.
#include <QDateTime>
#include <QFile>
#include <QString>
#include <QStringList>

namespace checklog {

QString ktrLogPath();
QString sapLogPath();

// The current time as the steps' lines begin: "HH:mm:ss" padded with blanks and cut to 15 characters.
QString stamp(const QTime &time = QTime::currentTime());
// Date and time as the header, the closing block, the label and "KTR:PRUE" show them.
QString dateTime(const QDateTime &when = QDateTime::currentDateTime());

QStringList header(const QDateTime &when, const QString &ik, const QString &programVersion, const QString &dbVersion);
QStringList closing(const QDateTime &when);

class Log {
public:
    explicit Log(const QString &path) : m_file(path) {}
    ~Log() { close(); }
    Log(const Log &) = delete;
    Log &operator=(const Log &) = delete;

    QString path() const { return m_file.fileName(); }
    bool exists() const { return QFile::exists(m_file.fileName()); }
    // Deletes the file and writes these lines into a new one; DbError-free: false when it cannot be written.
    bool create(const QStringList &lines);
    // Opens for appending; false when the file cannot be opened.
    bool open();
    bool isOpen() const { return m_file.isOpen(); }
    // A line with the time stamp in front; nothing when the log is closed.
    void line(const QString &text);
    void raw(const QString &text);
    void close();

private:
    QFile m_file;
};

} // namespace checklog
