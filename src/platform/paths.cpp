#include "platform/paths.h"

#include "platform/database.h"
#include "platform/inifile.h"

#include <QCoreApplication>
#include <QDir>
#include <QRegularExpression>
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
    if (isDrivePath(v))
        return QDir::cleanPath(v);
    // A bare relative path: below the program folder, as the programs' working folder usually is on Windows;
    // the working folder of the process is anybody's guess.
    return QDir::cleanPath(programFolder + QLatin1Char('/') + v);
}

bool isDrivePath(const QString &value)
{
    return value.size() >= 2 && value[1] == QLatin1Char(':') && value[0].isLetter() && value[0].unicode() < 128 &&
           (value.size() == 2 || value[2] == QLatin1Char('\\') || value[2] == QLatin1Char('/'));
}

QString inProgramFolder(const QString &name)
{
    return QDir::cleanPath(programFolder() + QLatin1Char('/') + name);
}

} // namespace paths

namespace {

// The value as it may be shown: the password replaced by "***". As typed, the user and the password may hold "@"
// and the password "/" as well, so no character after the login tells where it ends but its last "@": everything
// between the user's ":" and the last "@" of the value is hidden. The user ends at its first ":" (a user holds
// none); a login without one has no password. A database name with an "@" only hides more than the password.
//
// A password may also be given as a parameter of the address ("?password=..." or "&sslpassword=..."): its value is
// hidden up to the next parameter (an "&" followed by a name and "="), or to the end, first, so that an "@" in it
// tells nothing about the login.
QString withoutPassword(const QString &given)
{
    static const QRegularExpression scheme(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]*://"));
    const QRegularExpressionMatch m = scheme.match(given);
    if (!m.hasMatch())
        return given;
    static const QRegularExpression parameter(QStringLiteral("([?&][A-Za-z_]*password=).*?(?=&[A-Za-z_]+=|$)"),
                                              QRegularExpression::CaseInsensitiveOption |
                                                  QRegularExpression::DotMatchesEverythingOption);
    QString value = given;
    value.replace(parameter, QStringLiteral("\\1***"));
    const qsizetype login = m.capturedEnd();
    const qsizetype at = value.lastIndexOf(QLatin1Char('@'));
    if (at < login)
        return value;
    const qsizetype doppelpunkt = value.indexOf(QLatin1Char(':'), login);
    if (doppelpunkt < 0 || doppelpunkt > at)
        return value;
    return value.left(doppelpunkt + 1) + QStringLiteral("***") + value.mid(at);
}

} // namespace

DatabaseLocation DatabaseLocation::fromSetting(const QString &value, const QString &programFolder)
{
    DatabaseLocation loc;
    const QString v = value.trimmed();
    loc.setting = withoutPassword(v);
    if (v.startsWith(QLatin1String("postgresql://"), Qt::CaseInsensitive)) {
        const QUrl url(v, QUrl::StrictMode);
        loc.kind = PostgreSQL;
        loc.host = url.host();
        loc.port = url.port(5432);
        loc.user = url.userName();
        loc.password = url.password();
        loc.database = url.path().mid(1);
        // A value that does not parse must not quietly become a server of its own choosing.
        const bool wellFormed = url.isValid() && !loc.host.isEmpty() && url.path().startsWith(QLatin1Char('/')) &&
                                !loc.database.isEmpty() && !loc.database.contains(QLatin1Char('/')) &&
                                !url.hasQuery() && !url.hasFragment() && loc.port > 0 && loc.port < 65536;
        if (!wellFormed)
            loc.refused = db::kNoConnection + QStringLiteral("„%1“ ist keine gültige Datenbankadresse "
                                                             "(postgresql://benutzer:passwort@rechner:port/datenbank).")
                                                  .arg(loc.setting);
        return loc;
    }
    loc.kind = SQLite;
    if (v.isEmpty()) {
        loc.file = QDir::cleanPath(programFolder + QStringLiteral("/Datenbank/v50.db"));
        return loc;
    }
    loc.file = paths::resolve(v, programFolder);
    loc.mayCreate = false;
    if (paths::isDrivePath(v))
        loc.refused = db::kNoConnection + QStringLiteral("„%1“ ist ein "
                                                         "Laufwerkspfad, den es auf diesem System nicht gibt.")
                                              .arg(v);
    return loc;
}

DatabaseLocation DatabaseLocation::fromIni(const QString &programFolder)
{
    const QString path = programFolder + QStringLiteral("/quendal.ini");
    const IniFile ini = IniFile::load(path);
    // A file that cannot be read, or is no settings file at all, taken for empty would name the default file, and a
    // new database would stand in for the configured one.
    const QString datei = QDir::toNativeSeparators(path);
    QString grund;
    if (ini.unreadable())
        grund = QStringLiteral("Die Datei „%1“ lässt sich nicht lesen.").arg(datei);
    else if (!ini.damage().isEmpty())
        grund = QStringLiteral("Die Datei „%1“ ist beschädigt (%2).").arg(datei, ini.damage());
    if (!grund.isEmpty()) {
        DatabaseLocation loc;
        loc.setting = datei;
        loc.refused = db::kNoConnection + grund;
        return loc;
    }
    return fromSetting(ini.value(QStringLiteral("Pfade"), QStringLiteral("Datenbank")), programFolder);
}

QString DatabaseLocation::describe() const
{
    if (!refused.isEmpty())
        return setting;
    if (kind == SQLite)
        return file;
    // An IPv6 address in brackets, as the address is written.
    const QString h = host.contains(QLatin1Char(':')) ? QLatin1Char('[') + host + QLatin1Char(']') : host;
    return QStringLiteral("postgresql://%1@%2:%3/%4").arg(user, h).arg(port).arg(database);
}
