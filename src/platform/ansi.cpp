/*
 * Converts between Qt's UTF-16 text and Windows-1252 bytes and reads and writes whole text files
 * in that code page. One table for 0x80 to 0x9F serves both directions; outside that range byte
 * and character have the same number. TextWriter collects encoded bytes and remembers the first
 * failure, so asking for the result of close() is enough.
 */
#include "platform/ansi.h"

#include <QFile>
#include <QHash>

namespace ansi {
namespace {

// 0x80-0x9F of Windows-1252; 0 marks the five unassigned positions.
constexpr char16_t kHigh[32] = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
                                0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
                                0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

int toByte(char16_t c)
{
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF))
        return c;
    // The position in the table gives the byte: the euro sign 0x20AC stands at 0 and becomes 0x80.
    for (int i = 0; i < 32; ++i)
        if (kHigh[i] && kHigh[i] == c)
            return 0x80 + i;
    // The unassigned positions round-trip as their C1 control characters.
    if (c >= 0x80 && c < 0xA0 && kHigh[c - 0x80] == 0)
        return c;
    return -1;
}

} // namespace

QByteArray encode(const QString &text)
{
    QByteArray out;
    out.reserve(text.size());
    // Works per UTF-16 unit, so a character beyond the basic plane, stored as two units, becomes
    // two question marks.
    for (QChar ch : text) {
        const int b = toByte(ch.unicode());
        out.append(b < 0 ? '?' : char(b));
    }
    return out;
}

QString decode(const QByteArray &bytes)
{
    QString out;
    decodeInto(bytes, out);
    return out;
}

void decodeInto(QByteArrayView bytes, QString &out)
{
    // One character per byte, written in place: files of tens of megabytes are read this way.
    out.resize(bytes.size());
    char16_t *to = reinterpret_cast<char16_t *>(out.data());
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        *to++ = b >= 0x80 && b < 0xA0 && kHigh[b - 0x80] ? kHigh[b - 0x80] : char16_t(b);
    }
}

void appendUtf8(QByteArrayView bytes, QByteArray &out)
{
    for (char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        const char16_t u = b >= 0x80 && b < 0xA0 && kHigh[b - 0x80] ? kHigh[b - 0x80] : char16_t(b);
        // The character decides the length: 0xE4 becomes the two bytes C3 A4, while byte 0x80, the
        // euro sign 0x20AC, becomes the three bytes E2 82 AC. The table holds nothing that needs
        // four.
        if (u < 0x80) {
            out.append(char(u));
        } else if (u < 0x800) {
            out.append(char(0xC0 | (u >> 6)));
            out.append(char(0x80 | (u & 0x3F)));
        } else {
            out.append(char(0xE0 | (u >> 12)));
            out.append(char(0x80 | ((u >> 6) & 0x3F)));
            out.append(char(0x80 | (u & 0x3F)));
        }
    }
}

bool isRepresentable(const QString &text)
{
    for (QChar ch : text)
        if (toByte(ch.unicode()) < 0)
            return false;
    return true;
}

QStringList splitLines(const QString &text)
{
    QString t = text;
    t.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    QStringList lines = t.split(QLatin1Char('\n'));
    // A line end closes a line and does not open another: "a\r\n" is one line, and an empty text
    // gives no lines.
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    // Catches a CR the replacement left over, as in "a\r\r\n" or at the very end of the text.
    for (QString &l : lines)
        if (l.endsWith(QLatin1Char('\r')))
            l.chop(1);
    return lines;
}

TextWriter::TextWriter(const QString &path) : m_file(path)
{
    m_ok = m_file.open(QIODevice::WriteOnly | QIODevice::Truncate);
}

TextWriter::~TextWriter()
{
    close();
}

void TextWriter::writeLine(const QString &line)
{
    m_buffer += encode(line);
    m_buffer += "\r\n";
    // Memory stays near 1 MB for files written by line; write() does not check the size, so its
    // text waits for the next writeLine() or close().
    if (m_buffer.size() > (1 << 20))
        flush();
}

void TextWriter::write(const QString &text)
{
    m_buffer += encode(text);
}

bool TextWriter::flush()
{
    if (m_ok && !m_buffer.isEmpty())
        m_ok = m_file.write(m_buffer) == m_buffer.size();
    // Emptied after a failure as well: m_ok then stays false and nothing further is written.
    m_buffer.clear();
    return m_ok;
}

bool TextWriter::close()
{
    // A second call, such as the one from the destructor, only returns the stored result. After a
    // failed open that is false.
    if (!m_file.isOpen())
        return m_ok;
    flush();
    // A small file sits in QFile's own buffer until here: a full disk shows only now.
    m_ok = m_file.flush() && m_ok;
    m_file.close();
    m_ok = m_ok && m_file.error() == QFileDevice::NoError;
    return m_ok;
}

bool writeTextFile(const QString &path, const QStringList &lines)
{
    TextWriter w(path);
    if (!w.isOpen())
        return false;
    for (const QString &l : lines)
        w.writeLine(l);
    return w.close();
}

bool readTextFile(const QString &path, QString &text)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    text = decode(f.readAll());
    return true;
}

} // namespace ansi
