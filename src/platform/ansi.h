#pragma once
// Windows-1252, the ANSI code page of the German workstations. Qt has no codec for it without ICU,
// and Latin-1 differs in 0x80-0x9F (the euro sign, quotes and dashes live there).
#include <QByteArray>
#include <QByteArrayView>
#include <QFile>
#include <QString>
#include <QStringList>

namespace ansi {

// Characters outside the code page become '?', as the Windows conversion does.
QByteArray encode(const QString &text);
QString decode(const QByteArray &bytes);
// The same into out, whose memory is kept for the next call: a file read line by line.
void decodeInto(QByteArrayView bytes, QString &out);
// The same text appended to out as UTF-8, without a QString in between.
void appendUtf8(QByteArrayView bytes, QByteArray &out);
bool isRepresentable(const QString &text);

// Splits a text file into lines; accepts CR LF and bare LF line ends.
QStringList splitLines(const QString &text);

// Writes a text file in the ANSI code page with CR LF line ends, created anew.
class TextWriter {
public:
    explicit TextWriter(const QString &path);
    ~TextWriter();
    bool isOpen() const { return m_ok; }
    void writeLine(const QString &line);
    void write(const QString &text);
    bool close();

private:
    bool flush();
    QFile m_file;
    QByteArray m_buffer;
    bool m_ok = false;
};

bool writeTextFile(const QString &path, const QStringList &lines);
// Reads a whole text file in the ANSI code page; returns false when it cannot be opened.
bool readTextFile(const QString &path, QString &text);

} // namespace ansi
