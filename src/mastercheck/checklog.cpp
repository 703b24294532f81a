/*
 * Formats the texts of the master check's logs and writes them to disk. The free functions return
 * strings; Log holds the file handle. create() replaces the file and closes it again, open()
 * reopens it for appending, and line() passes its stamped text to raw(), where encoding and line
 * end are added.
 */
#include "mastercheck/checklog.h"

#include "platform/ansi.h"
#include "platform/paths.h"
#include "platform/shell.h"

namespace checklog {

QString ktrLogPath()
{
    return paths::inProgramFolder(QStringLiteral("trusvik_ktr.log"));
}

QString sapLogPath()
{
    return paths::inProgramFolder(QStringLiteral("trusvik_ktrsap.log"));
}

QString stamp(const QTime &time)
{
    // "14:05:09" has 8 characters and gets 7 blanks, so the text after it starts at column 16.
    return time.toString(QStringLiteral("HH:mm:ss")).leftJustified(15, QLatin1Char(' '), true);
}

QString dateTime(const QDateTime &when)
{
    return when.toString(QStringLiteral("dd.MM.yyyy HH:mm:ss"));
}

QStringList header(const QDateTime &when, const QString &ik, const QString &programVersion, const QString &dbVersion)
{
    const QString stars(46, QLatin1Char('*'));
    return {stars,
            QStringLiteral("* Kostenträgerstammprüfung der Trusvik-Quendal"),
            QStringLiteral("* Zeitpunkt: ") + dateTime(when),
            QStringLiteral("* Institutionskennzeichen: ") + ik,
            QStringLiteral("* Programmversion: ") + programVersion,
            QStringLiteral("* Datenbankversion: ") + dbVersion,
            stars};
}

QStringList closing(const QDateTime &when)
{
    const QString stars(46, QLatin1Char('*'));
    return {stars, QStringLiteral("* Prüflauf beendet: ") + dateTime(when), stars};
}

bool Log::create(const QStringList &lines)
{
    // QFile refuses to open a file that is already open, so a handle still held must go first.
    close();
    if (exists())
        shell::DeleteFileEx(m_file.fileName());
    if (!m_file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    for (const QString &l : lines)
        raw(l);
    // raw() drops the result of write(), so the error state is asked instead, before close() can
    // reset it.
    const bool ok = m_file.error() == QFileDevice::NoError;
    close();
    return ok;
}

bool Log::open()
{
    if (m_file.isOpen())
        return true;
    return m_file.open(QIODevice::WriteOnly | QIODevice::Append);
}

void Log::line(const QString &text)
{
    raw(stamp() + text);
}

void Log::raw(const QString &text)
{
    if (m_file.isOpen())
        m_file.write(ansi::encode(text + QStringLiteral("\r\n")));
}

void Log::close()
{
    if (m_file.isOpen())
        m_file.close();
}

} // namespace checklog
