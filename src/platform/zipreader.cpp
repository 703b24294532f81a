#include "platform/zipreader.h"

#include "platform/cp1252.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <zip.h>

namespace {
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
    if (!m_zip) {
        zip_error_t e;
        zip_error_init_with_code(&e, err);
        m_error = QString::fromLocal8Bit(zip_error_strerror(&e));
        zip_error_fini(&e);
    }
}

ZipReader::~ZipReader()
{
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
        if (name && !QByteArray(name).endsWith('/'))
            out << baseName(QString::fromUtf8(name));
    }
    return out;
}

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

bool ZipReader::read(const QString &member, QByteArray &out)
{
    out.clear();
    const long long index = find(member);
    if (index < 0) {
        m_error = QStringLiteral("%1 ist nicht im Paket enthalten.").arg(member);
        return false;
    }
    auto *z = static_cast<zip_t *>(m_zip);
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(z, zip_uint64_t(index), 0, &st) != 0) {
        m_error = QString::fromLocal8Bit(zip_strerror(z));
        return false;
    }
    const QByteArray password = ansi::encode(m_password);
    zip_file_t *f = m_password.isEmpty() ? zip_fopen_index(z, zip_uint64_t(index), 0)
                                         : zip_fopen_index_encrypted(z, zip_uint64_t(index), 0, password.constData());
    if (!f) {
        m_error = QString::fromLocal8Bit(zip_strerror(z));
        return false;
    }
    out.resize(qsizetype(st.size));
    zip_int64_t done = 0;
    while (done < zip_int64_t(st.size)) {
        const zip_int64_t got = zip_fread(f, out.data() + done, st.size - zip_uint64_t(done));
        if (got <= 0)
            break;
        done += got;
    }
    const bool ok = done == zip_int64_t(st.size);
    if (!ok)
        m_error = QString::fromLocal8Bit(zip_file_strerror(f));
    zip_fclose(f);
    if (!ok)
        out.clear();
    return ok;
}

bool ZipReader::extract(const QString &member, const QString &folder)
{
    QByteArray data;
    if (!read(member, data))
        return false;
    const long long index = find(member);
    const QString name =
        baseName(QString::fromUtf8(zip_get_name(static_cast<zip_t *>(m_zip), zip_uint64_t(index), ZIP_FL_ENC_GUESS)));
    QDir().mkpath(folder);
    QFile out(QDir(folder).filePath(name));
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) || out.write(data) != data.size()) {
        m_error = out.errorString();
        return false;
    }
    return true;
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
    m_keep.append(data);
    zip_source_t *src = zip_source_buffer(z, m_keep.last().constData(), zip_uint64_t(data.size()), 0);
    if (!src) {
        m_error = QString::fromLocal8Bit(zip_strerror(z));
        return false;
    }
    const zip_int64_t index = zip_file_add(z, member.toUtf8().constData(), src, ZIP_FL_OVERWRITE | ZIP_FL_ENC_UTF_8);
    if (index < 0) {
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
