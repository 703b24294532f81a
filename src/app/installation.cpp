/*
 * Keeps the site's two values in one section of a small ini file, which is read afresh on each
 * call and not cached. write and read share the section and key names below, so renaming one makes
 * existing files read as empty.
 */
#include "app/installation.h"

#include "platform/ansi.h"
#include "platform/inifile.h"
#include "platform/paths.h"

#include <QFile>
#include <QFileInfo>

namespace installation {
namespace {
const QString kSection = QStringLiteral("Standort");
const QString kIK = QStringLiteral("IK");
const QString kArt = QStringLiteral("Leistungserbringerart");
} // namespace

QString fileName()
{
    return paths::inProgramFolder(QStringLiteral("standort.ini"));
}

Site read()
{
    const IniFile ini = IniFile::load(fileName());
    return {ini.value(kSection, kIK).trimmed(), ini.value(kSection, kArt).trimmed()};
}

bool write(const Site &site)
{
    // Written beside and then renamed, so a crash never leaves half a file that reads as "not identified".
    const QString target = fileName();
    const QString temp = target + QStringLiteral(".neu");
    if (!ansi::writeTextFile(temp, {QLatin1Char('[') + kSection + QLatin1Char(']'), kIK + QLatin1Char('=') + site.ik,
                                    kArt + QLatin1Char('=') + site.leistungserbringerArt}))
        return false;
    // QFile::rename does not overwrite, so the old file has to go first; if it cannot be removed,
    // the rename fails and the caller gets false.
    QFile::remove(target);
    return QFile::rename(temp, target);
}

bool discard()
{
    // A file that is already missing counts as success.
    return !QFileInfo::exists(fileName()) || QFile::remove(fileName());
}

} // namespace installation
