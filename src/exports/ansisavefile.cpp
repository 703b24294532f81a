#include "exports/ansisavefile.h"

#include "platform/ansi.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QStorageInfo>

#include <cerrno>
#include <cstdio>
#include <unistd.h>

namespace {

QString nativ(const QString &path)
{
    return QDir::toNativeSeparators(path);
}

// A free name beside `path` for a second name of the file there.
QString zweiterName(const QString &path)
{
    const QFileInfo fi(path);
    return fi.absoluteDir().filePath(QStringLiteral(".%1.alt.%2")
                                         .arg(fi.fileName())
                                         .arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0')));
}

// Keeps the file at `path` under a second name as well; false with errno set when it cannot.
bool sichern(const QString &path, QString &alt)
{
    for (int versuch = 0; versuch < 16; ++versuch) {
        alt = zweiterName(path);
        // A hard link costs no space (the disk may be full); where the file system has none, a copy.
        if (::link(QFile::encodeName(path).constData(), QFile::encodeName(alt).constData()) == 0)
            return true;
        if (errno == EEXIST)
            continue;
        if (QFile::copy(path, alt))
            return true;
        QFile::remove(alt);
        errno = 0; // the copy does not tell why: the state of the disk will
        return false;
    }
    errno = EEXIST;
    return false;
}

} // namespace

AnsiSaveFile::AnsiSaveFile(const QString &path) : m_path(path)
{
    const QFileInfo fi(path);
    m_file.setFileTemplate(fi.absoluteDir().filePath(QStringLiteral(".%1.XXXXXX").arg(fi.fileName())));
    errno = 0;
    if (!m_file.open())
        throw ExportError(ansisavefile::writeFailure(path, errno));
    // A new file is readable by all, as the program that reads the folder may run under another user; a file
    // that replaces one keeps its rights.
    m_file.setPermissions(ansisavefile::rechte(path));
}

AnsiSaveFile::~AnsiSaveFile() = default;

void AnsiSaveFile::writeLine(const QString &line)
{
    m_buffer += ansi::encode(line);
    m_buffer += "\r\n";
    if (m_buffer.size() > (1 << 20))
        flush();
}

void AnsiSaveFile::flush()
{
    if (m_buffer.isEmpty())
        return;
    errno = 0;
    if (m_file.write(m_buffer) != m_buffer.size() || !m_file.flush())
        failed(errno);
    m_buffer.clear();
}

void AnsiSaveFile::failed(int osError)
{
    // Told before the temporary file goes: what it holds shows how full the disk is.
    const QString text = ansisavefile::writeFailure(m_path, osError);
    discard();
    throw ExportError(text);
}

void AnsiSaveFile::finish()
{
    if (!m_file.isOpen())
        return;
    flush();
    // A full disk may show only when the data reach it (delayed allocation, network shares).
    errno = 0;
    if (::fsync(m_file.handle()) != 0)
        failed(errno);
    m_file.close();
}

void AnsiSaveFile::commit()
{
    finish();
    if (!ansisavefile::replace(m_file.fileName(), m_path))
        failed(errno);
    m_file.setAutoRemove(false);
}

void AnsiSaveFile::discard()
{
    m_file.close();
    m_file.remove();
    m_buffer.clear();
}

AnsiSaveFile &ExportFileSet::file(const QString &path)
{
    m_files.push_back(std::make_unique<AnsiSaveFile>(path));
    return *m_files.back();
}

void ExportFileSet::commit()
{
    for (const auto &f : m_files)
        f->finish();
    struct Platz {
        AnsiSaveFile *datei;
        QString alt; // the old file's second name; empty when there was none
    };
    std::vector<Platz> plaetze;
    auto zweiteNamenWeg = [&plaetze] {
        for (const Platz &p : plaetze)
            if (!p.alt.isEmpty())
                QFile::remove(p.alt);
    };
    // Every old file gets a second name first, so that each can come back.
    for (const auto &f : m_files) {
        Platz p{f.get(), {}};
        if (QFileInfo::exists(f->path()) && !sichern(f->path(), p.alt)) {
            const int e = errno;
            zweiteNamenWeg();
            f->failed(e);
        }
        plaetze.push_back(p);
    }
    for (size_t i = 0; i < plaetze.size(); ++i) {
        if (ansisavefile::replace(plaetze[i].datei->temporaryPath(), plaetze[i].datei->path())) {
            plaetze[i].datei->m_file.setAutoRemove(false);
            continue;
        }
        const int e = errno;
        // Back to the files of the run before: the ones replaced already get theirs again, new names go.
        for (size_t j = 0; j < i; ++j) {
            if (!plaetze[j].alt.isEmpty() && ansisavefile::replace(plaetze[j].alt, plaetze[j].datei->path()))
                plaetze[j].alt.clear();
            else if (plaetze[j].alt.isEmpty())
                QFile::remove(plaetze[j].datei->path());
        }
        zweiteNamenWeg();
        plaetze[i].datei->failed(e);
    }
    zweiteNamenWeg();
    m_files.clear();
}

namespace ansisavefile {

QString filePath(const QString &folder, const QString &name)
{
    return QDir(QDir::fromNativeSeparators(folder)).filePath(name);
}

void require(const QString &folder)
{
    if (folder.trimmed().isEmpty() || !QFileInfo(QDir::fromNativeSeparators(folder)).isDir())
        throw ExportError(QStringLiteral("Das Zielverzeichnis \"%1\" existiert nicht. Bitte überprüfen Sie Ihre "
                                         "Angabe und versuchen Sie es erneut.")
                              .arg(folder));
}

QString writeFailure(const QString &path, int osError)
{
    const QString ordner = QFileInfo(path).absolutePath();
    const QStorageInfo platte(ordner);
    if (osError == ENOSPC || osError == EDQUOT ||
        (osError == 0 && platte.isValid() && platte.bytesAvailable() >= 0 && platte.bytesAvailable() < 64 * 1024))
        return QStringLiteral("Der Datenträger ist voll: Die Datei \"%1\" kann nicht geschrieben werden. Bitte "
                              "schaffen Sie Platz auf dem Datenträger und versuchen Sie es erneut.")
            .arg(nativ(path));
    if (osError == EROFS || osError == EACCES || osError == EPERM || (platte.isValid() && platte.isReadOnly()) ||
        !QFileInfo(ordner).isWritable())
        return QStringLiteral("In das Verzeichnis \"%1\" kann nicht geschrieben werden (schreibgeschützt oder ohne "
                              "Schreibrecht): Die Datei \"%2\" wurde nicht geschrieben.")
            .arg(nativ(ordner), nativ(path));
    if (osError != 0)
        return QStringLiteral("Die Datei \"%1\" kann nicht geschrieben werden (Fehler %2 des Betriebssystems).")
            .arg(nativ(path))
            .arg(osError);
    return QStringLiteral("Die Datei \"%1\" kann nicht geschrieben werden.").arg(nativ(path));
}

QFileDevice::Permissions rechte(const QString &path)
{
    // Qt gives the running user's rights as the owner's as well: root's right to write would become the owner's.
    constexpr QFileDevice::Permissions modus = QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                               QFileDevice::ExeOwner | QFileDevice::ReadGroup |
                                               QFileDevice::WriteGroup | QFileDevice::ExeGroup |
                                               QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
    if (QFileInfo::exists(path))
        return QFile::permissions(path) & modus;
    return QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther;
}

bool replace(const QString &from, const QString &to)
{
    // rename(2) replaces the target in one step: a reader sees the old file or the new one, never neither.
    return std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
}

} // namespace ansisavefile
