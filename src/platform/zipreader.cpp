/*
 * Reads and writes ZIP archives through libzip. On the reading side a name is first turned into an
 * entry index; one member at a time is then opened, handed out in pieces that are counted against
 * its stated size, and closed. Reading into memory and extracting to a file are both loops over
 * those pieces, with a limit applied to the stated size and again to the bytes that arrive.
 * Starting either one closes a member that was still being read in pieces. The writing side only
 * gathers members; the archive reaches the disk when it is closed.
 */
#include "platform/zipreader.h"

#include "platform/ansi.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <zip.h>

#include <limits>

namespace {

// libzip's texts are English and would end up inside German messages.
QString zipErrorText(int code)
{
    // Codes that mean the same to the user share one text; the default keeps the number, so that
    // other failures can still be told apart.
    switch (code) {
    case ZIP_ER_NOZIP:
        return QStringLiteral("Die Datei ist kein ZIP-Archiv oder unvollständig.");
    case ZIP_ER_INCONS:
    case ZIP_ER_EOF:
        return QStringLiteral("Das ZIP-Archiv ist beschädigt oder unvollständig.");
    case ZIP_ER_WRONGPASSWD:
        return QStringLiteral("Das Kennwort ist falsch.");
    case ZIP_ER_NOPASSWD:
        return QStringLiteral("Der Inhalt ist verschlüsselt, aber es wurde kein Kennwort angegeben.");
    case ZIP_ER_CRC:
    case ZIP_ER_ZLIB:
    case ZIP_ER_COMPRESSED_DATA:
        return QStringLiteral("Der gepackte Inhalt ist beschädigt.");
    case ZIP_ER_COMPNOTSUPP:
        return QStringLiteral("Das Packverfahren wird nicht unterstützt.");
    case ZIP_ER_ENCRNOTSUPP:
        return QStringLiteral("Das Verschlüsselungsverfahren wird nicht unterstützt.");
    case ZIP_ER_MULTIDISK:
        return QStringLiteral("Mehrteilige ZIP-Archive werden nicht unterstützt.");
    case ZIP_ER_OPEN:
    case ZIP_ER_NOENT:
        return QStringLiteral("Die Datei kann nicht geöffnet werden.");
    case ZIP_ER_READ:
    case ZIP_ER_SEEK:
    case ZIP_ER_TELL:
        return QStringLiteral("Die Datei kann nicht gelesen werden.");
    case ZIP_ER_MEMORY:
        return QStringLiteral("Der Arbeitsspeicher reicht nicht aus.");
    default:
        return QStringLiteral("Das ZIP-Archiv kann nicht gelesen werden (Fehler %1).").arg(code);
    }
}

// Backslashes count as separators too: "a\b/c.txt" gives "c.txt". Without a separator lastIndexOf
// returns -1 and mid(0) keeps the whole name.
QString baseName(const QString &name)
{
    QString n = name;
    n.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return n.mid(n.lastIndexOf(QLatin1Char('/')) + 1);
}
} // namespace

ZipReader::ZipReader(const QString &archivePath)
{
    int err = 0;
    m_zip = zip_open(QFile::encodeName(archivePath).constData(), ZIP_RDONLY, &err);
    if (!m_zip)
        fail(err);
}

bool ZipReader::passwordRefused() const
{
    // A later success does not reset m_code, so the answer counts only when a call has just
    // failed.
    return m_code == ZIP_ER_NOPASSWD || m_code == ZIP_ER_WRONGPASSWD;
}

void ZipReader::fail(int code)
{
    m_code = code;
    m_error = zipErrorText(code);
}

ZipReader::~ZipReader()
{
    // The member's handle belongs to the archive and goes first. Discarding suffices, as a reader
    // has no changes to write.
    closeMember();
    if (m_zip)
        zip_discard(static_cast<zip_t *>(m_zip));
}

QStringList ZipReader::members() const
{
    QStringList out;
    if (!m_zip)
        return out;
    auto *z = static_cast<zip_t *>(m_zip);
    const zip_int64_t n = zip_get_num_entries(z, 0);
    for (zip_int64_t i = 0; i < n; ++i) {
        const char *name = zip_get_name(z, zip_uint64_t(i), ZIP_FL_ENC_GUESS);
        // An entry ending in "/" is a folder and is left out. Files of the same name in different
        // folders each appear, so the list can hold duplicates.
        if (name && !QByteArray(name).endsWith('/'))
            out << baseName(QString::fromUtf8(name));
    }
    return out;
}

// Index of the first entry whose base name matches, or -1. With "A/Data.txt" and "B/data.TXT" in
// the archive, "data.txt" finds the first. The wanted name is compared as given, so asking for
// "A/Data.txt" finds nothing.
long long ZipReader::find(const QString &member) const
{
    if (!m_zip)
        return -1;
    auto *z = static_cast<zip_t *>(m_zip);
    const zip_int64_t n = zip_get_num_entries(z, 0);
    for (zip_int64_t i = 0; i < n; ++i) {
        const char *name = zip_get_name(z, zip_uint64_t(i), ZIP_FL_ENC_GUESS);
        if (name && baseName(QString::fromUtf8(name)).compare(member, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

bool ZipReader::contains(const QString &member) const
{
    return find(member) >= 0;
}

bool ZipReader::encrypted(const QString &member) const
{
    const long long index = find(member);
    if (index < 0)
        return false;
    zip_stat_t st;
    zip_stat_init(&st);
    // libzip marks in `valid` which fields it filled in; the method means nothing without its
    // flag.
    return zip_stat_index(static_cast<zip_t *>(m_zip), zip_uint64_t(index), 0, &st) == 0 &&
           (st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method != ZIP_EM_NONE;
}

qint64 ZipReader::statedSize(const QString &member) const
{
    const long long index = find(member);
    if (index < 0)
        return -1;
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(static_cast<zip_t *>(m_zip), zip_uint64_t(index), 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE))
        return -1;
    // libzip's size is unsigned. A value beyond qint64 is capped, as a plain cast would make it
    // negative and callers would take it for a failure.
    return st.size > zip_uint64_t(std::numeric_limits<qint64>::max()) ? std::numeric_limits<qint64>::max()
                                                                      : qint64(st.size);
}

bool ZipReader::openMember(const QString &member)
{
    closeMember();
    m_tooLarge = false;
    const long long index = find(member);
    if (index < 0) {
        m_code = ZIP_ER_NOENT;
        m_error = QStringLiteral("%1 ist nicht im Paket enthalten.").arg(member);
        return false;
    }
    auto *z = static_cast<zip_t *>(m_zip);
    m_stated = statedSize(member);
    // The member was found above, so a negative size means that libzip could not state one, and
    // readPiece would have nothing to count against.
    if (m_stated < 0) {
        fail(zip_error_code_zip(zip_get_error(z)));
        return false;
    }
    const QByteArray password = ansi::encode(m_password);
    // Without a password an enciphered member fails here with ZIP_ER_NOPASSWD, which
    // passwordRefused then reports.
    zip_file_t *f = m_password.isEmpty() ? zip_fopen_index(z, zip_uint64_t(index), 0)
                                         : zip_fopen_index_encrypted(z, zip_uint64_t(index), 0, password.constData());
    if (!f) {
        fail(zip_error_code_zip(zip_get_error(z)));
        return false;
    }
    m_file = f;
    m_done = 0;
    return true;
}

qint64 ZipReader::readPiece(char *data, qint64 max)
{
    auto *f = static_cast<zip_file_t *>(m_file);
    if (!f || max <= 0)
        return -1;
    const zip_int64_t got = zip_fread(f, data, zip_uint64_t(max));
    if (got < 0) {
        const int code = zip_error_code_zip(zip_file_get_error(f));
        // Should libzip name no error for the failed read, it counts as damaged content instead of
        // showing an error number of 0.
        fail(code != ZIP_ER_OK ? code : ZIP_ER_COMPRESSED_DATA);
        return -1;
    }
    m_done += got;
    // libzip compares the checksum only when a read reaches the end of the member: a damaged member whose garbage
    // happens to inflate to the stated size passes only that far. Content longer or shorter than its stated size is
    // damaged content too.
    if (m_done > m_stated || (got == 0 && m_done != m_stated)) {
        // With a stated size of 10, pieces of 6 and 6 fail at the second one (12 > 10), while 6
        // and then the end fail because 6 is not 10.
        fail(ZIP_ER_COMPRESSED_DATA);
        return -1;
    }
    return got;
}

void ZipReader::closeMember()
{
    if (m_file)
        zip_fclose(static_cast<zip_file_t *>(m_file));
    // Cleared so that a second close does nothing and readPiece refuses to go on.
    m_file = nullptr;
}

bool ZipReader::read(const QString &member, QByteArray &out, qint64 maxBytes)
{
    out.clear();
    if (!openMember(member))
        return false;
    bool ok = true;
    if (m_stated > maxBytes) {
        m_tooLarge = true;
        ok = false;
    }
    // The buffer grows with the bytes that really come, never to a size the archive merely claims.
    while (ok) {
        const qsizetype at = out.size();
        // The extra byte keeps the request above 0, which readPiece would refuse. With a limit of
        // 10 and a member of 10 bytes, the first request is for 11; once all 10 are there, a
        // request for 1 returns 0 and so confirms the end.
        const qint64 want = qMin<qint64>(qMax<qint64>(0, maxBytes - at) + 1, 1024 * 1024);
        out.resize(at + qsizetype(want));
        const qint64 got = readPiece(out.data() + at, want);
        if (got < 0) {
            ok = false;
            break;
        }
        // Cuts the buffer back to what came, so that its size is again the offset for the next
        // piece.
        out.resize(at + qsizetype(got));
        if (out.size() > maxBytes) {
            m_tooLarge = true;
            ok = false;
        }
        if (got == 0)
            break;
    }
    closeMember();
    if (m_tooLarge)
        m_error =
            QStringLiteral("%1 ist größer als erlaubt (mehr als %2 MB).").arg(member).arg(maxBytes / (1024 * 1024));
    // The caller gets the whole member or nothing, never the part read before a failure.
    if (!ok)
        out.clear();
    return ok;
}

bool ZipReader::extract(const QString &member, const QString &folder, qint64 maxBytes)
{
    const long long index = find(member);
    if (index < 0) {
        m_code = ZIP_ER_NOENT;
        m_error = QStringLiteral("%1 ist nicht im Paket enthalten.").arg(member);
        return false;
    }
    // The file takes its name from the archive, not from the request: asking for "data.txt" may
    // create "Data.TXT". If the folder cannot be made, opening the file in extractTo reports it.
    const QString name =
        baseName(QString::fromUtf8(zip_get_name(static_cast<zip_t *>(m_zip), zip_uint64_t(index), ZIP_FL_ENC_GUESS)));
    QDir().mkpath(folder);
    return extractTo(member, QDir(folder).filePath(name), maxBytes);
}

bool ZipReader::extractTo(const QString &member, const QString &file, qint64 maxBytes)
{
    if (!openMember(member))
        return false;
    QFile out(file);
    bool ok = m_stated <= maxBytes;
    m_tooLarge = !ok;
    // Opened only after the member could be opened and its stated size fits, so a refusal up to
    // here leaves an existing file untouched.
    if (ok && !out.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        m_error = QStringLiteral("Die Datei „%1“ kann nicht geschrieben werden.").arg(file);
        closeMember();
        return false;
    }
    QByteArray piece(1024 * 1024, Qt::Uninitialized);
    qint64 written = 0;
    while (ok) {
        const qint64 got = readPiece(piece.data(), piece.size());
        if (got <= 0) {
            // 0 is the end with length and checksum found right; -1 is a failure whose text
            // readPiece has already set.
            ok = got == 0;
            break;
        }
        written += got;
        if (written > maxBytes) {
            m_tooLarge = true;
            ok = false;
        } else if (out.write(piece.constData(), got) != got) {
            m_error = QStringLiteral("Die Datei „%1“ kann nicht geschrieben werden.").arg(file);
            ok = false;
        }
    }
    closeMember();
    if (m_tooLarge)
        m_error =
            QStringLiteral("%1 ist größer als erlaubt (mehr als %2 MB).").arg(member).arg(maxBytes / (1024 * 1024));
    // QFile buffers its writes, so a full disk may show only here.
    if (ok && !out.flush()) {
        m_error = QStringLiteral("Die Datei „%1“ kann nicht geschrieben werden.").arg(file);
        ok = false;
    }
    // The file is open only if this call truncated it; after a failure the partial content is
    // removed.
    if (out.isOpen()) {
        out.close();
        if (!ok)
            out.remove();
    }
    return ok;
}

ZipWriter::ZipWriter(const QString &archivePath, const QString &password) : m_password(ansi::encode(password))
{
    int err = 0;
    m_zip = zip_open(QFile::encodeName(archivePath).constData(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    if (!m_zip)
        m_error = QStringLiteral("ZIP-Datei kann nicht angelegt werden (%1)").arg(err);
}

ZipWriter::~ZipWriter()
{
    if (m_zip)
        zip_discard(static_cast<zip_t *>(m_zip));
}

bool ZipWriter::add(const QString &member, const QByteArray &data)
{
    if (!m_zip)
        return false;
    auto *z = static_cast<zip_t *>(m_zip);
    // The source made below points into these bytes without copying them, and libzip reads them in
    // close. m_keep holds them until then; when the list grows, the byte arrays move but their
    // contents stay in place.
    m_keep.append(data);
    zip_source_t *src = zip_source_buffer(z, m_keep.last().constData(), zip_uint64_t(data.size()), 0);
    if (!src) {
        m_error = QString::fromLocal8Bit(zip_strerror(z));
        return false;
    }
    const zip_int64_t index = zip_file_add(z, member.toUtf8().constData(), src, ZIP_FL_OVERWRITE | ZIP_FL_ENC_UTF_8);
    if (index < 0) {
        // libzip takes over the source only when adding succeeds; after a failure it must be freed
        // here.
        zip_source_free(src);
        m_error = QString::fromLocal8Bit(zip_strerror(z));
        return false;
    }
    if (!m_password.isEmpty() &&
        zip_file_set_encryption(z, zip_uint64_t(index), ZIP_EM_TRAD_PKWARE, m_password.constData()) != 0) {
        m_error = QString::fromLocal8Bit(zip_strerror(z));
        return false;
    }
    return true;
}

bool ZipWriter::close()
{
    if (!m_zip)
        return false;
    auto *z = static_cast<zip_t *>(m_zip);
    // On success zip_close frees the archive itself. On failure the handle stays ours: its error
    // text is fetched first, then it is discarded. Either way m_zip becomes null, so the
    // destructor does not free it again and later calls return false.
    if (zip_close(z) != 0) {
        m_error = QString::fromLocal8Bit(zip_strerror(z));
        zip_discard(z);
        m_zip = nullptr;
        return false;
    }
    m_zip = nullptr;
    m_keep.clear();
    return true;
}
