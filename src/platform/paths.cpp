#include "platform/paths.h"

#include "platform/inifile.h"

#include <QCoreApplication>
#include <QDir>
#include <QUrl>

namespace paths {
namespace {
QString g_programFolder;
}

QString programFolder()
{
    if (!g_programFolder.isEmpty())
        return g_programFolder;
    return QCoreApplication::applicationDirPath();
}

void setProgramFolder(const QString &folder)
{
    g_programFolder = folder;
}

QString resolve(const QString &value, const QString &programFolder)
{
    QString v = value;
    v.replace(QLatin1Char('\\'), QLatin1Char('/'));
    // Two leading separators name a share (or, on Linux, an absolute path written "//var/...").
    if (v.startsWith(QLatin1String("//")))
        return QDir::cleanPath(v.mid(1));
    if (v.startsWith(QLatin1Char('/')))
        return QDir::cleanPath(programFolder + v);
    return QDir::cleanPath(v);
}

QString inProgramFolder(const QString &name)
{
    return QDir::cleanPath(programFolder() + QLatin1Char('/') + name);
}

} // namespace paths

DatabaseLocation DatabaseLocation::fromSetting(const QString &value, const QString &programFolder)
{
    DatabaseLocation loc;
    const QString v = value.trimmed();
    if (v.startsWith(QLatin1String("postgresql://"), Qt::CaseInsensitive)) {
        const QUrl url(v);
        loc.kind = PostgreSQL;
        loc.host = url.host().isEmpty() ? QStringLiteral("127.0.0.1") : url.host();
        loc.port = url.port(5432);
        loc.user = url.userName();
        loc.password = url.password();
        loc.database = url.path().mid(1);
        return loc;
    }
    loc.kind = SQLite;
    loc.file = v.isEmpty() ? QDir::cleanPath(programFolder + QStringLiteral("/Datenbank/v50.db"))
                           : paths::resolve(v, programFolder);
    return loc;
}

DatabaseLocation DatabaseLocation::fromIni(const QString &programFolder)
{
    const IniFile ini = IniFile::load(programFolder + QStringLiteral("/quendal.ini"));
    return fromSetting(ini.value(QStringLiteral("Pfade"), QStringLiteral("Datenbank")), programFolder);
}

QString DatabaseLocation::describe() const
{
    if (kind == SQLite)
        return file;
    return QStringLiteral("postgresql://%1@%2:%3/%4").arg(user, host).arg(port).arg(database);
}
