#include "exports/ansisavefile.h"

#include "platform/cp1252.h"

#include <QDir>
#include <QFileInfo>

AnsiSaveFile::AnsiSaveFile(const QString &path) : m_file(path)
{
    if (!m_file.open(QIODevice::WriteOnly))
        throw ExportError(QStringLiteral("Die Datei \"%1\" kann nicht geschrieben werden.\n%2")
                              .arg(QDir::toNativeSeparators(path), m_file.errorString()));
}

void AnsiSaveFile::writeLine(const QString &line)
{
    m_buffer += ansi::encode(line);
    m_buffer += "\r\n";
    if (m_buffer.size() > (1 << 20))
        flush();
}

void AnsiSaveFile::flush()
{
    if (!m_buffer.isEmpty() && m_file.write(m_buffer) != m_buffer.size()) {
        const QString why = m_file.errorString();
        m_file.cancelWriting();
        throw ExportError(QStringLiteral("Die Datei \"%1\" kann nicht geschrieben werden.\n%2")
                              .arg(QDir::toNativeSeparators(m_file.fileName()), why));
    }
    m_buffer.clear();
}

void AnsiSaveFile::commit()
{
    flush();
    if (!m_file.commit())
        throw ExportError(QStringLiteral("Die Datei \"%1\" kann nicht geschrieben werden.\n%2")
                              .arg(QDir::toNativeSeparators(m_file.fileName()), m_file.errorString()));
}

namespace exportfolder {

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

} // namespace exportfolder
