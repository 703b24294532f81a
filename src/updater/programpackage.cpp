#include "updater/programpackage.h"

#include "platform/zipreader.h"
#include "updater/package.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <cstdio>

namespace upd {

bool isProgramMember(const QString &name)
{
    const QString n = name.toLower();
    if (n == QLatin1String("quendal") || n == QLatin1String("updater") || n == QLatin1String("quendalmsg") ||
        n == QLatin1String("quendal.version"))
        return true;
    static const QRegularExpression so(QStringLiteral("\\.so(\\.[0-9]+)*$"));
    return so.match(n).hasMatch();
}

QStringList installProgramPackage(const QString &zipPath, const QString &folder)
{
    ZipReader zip(zipPath);
    if (!zip.isOpen())
        throw UpdateError(QStringLiteral("EInOutError"),
                          QStringLiteral("Die Datei ist kein Programmpaket (%1).").arg(zip.errorString()),
                          QFileInfo(zipPath).fileName());
    zip.setPassword(packagePassword());
    QStringList installed;
    for (const QString &member : zip.members()) {
        if (!isProgramMember(member))
            continue;
        QByteArray data;
        if (!zip.read(member, data))
            throw UpdateError(QStringLiteral("EInOutError"), zip.errorString(), member);
        const QString target = QDir(folder).filePath(member);
        const QString temporary = target + QStringLiteral(".neu");
        QFile out(temporary);
        if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) || out.write(data) != data.size() || !out.flush()) {
            const QString why = out.errorString();
            out.remove();
            throw UpdateError(QStringLiteral("EInOutError"), why, member);
        }
        out.close();
        const bool program = !member.contains(QLatin1String(".version"), Qt::CaseInsensitive);
        QFile::setPermissions(temporary, program ? QFile::Permissions(0x7755) : QFile::Permissions(0x6644));
        // rename(2) replaces the target in one step, also while the old file is being executed.
        if (std::rename(QFile::encodeName(temporary).constData(), QFile::encodeName(target).constData()) != 0) {
            QFile::remove(temporary);
            throw UpdateError(QStringLiteral("EInOutError"), QStringLiteral("Die Datei kann nicht ersetzt werden."),
                              member);
        }
        installed << member;
    }
    return installed;
}

QString formatFileVersion(const QString &fileVersion)
{
    const QStringList p = fileVersion.trimmed().split(QLatin1Char('.'));
    auto two = [](const QString &s) { return s.size() == 1 ? QLatin1Char('0') + s : s; };
    return p.value(0) + QLatin1Char('.') + two(p.value(1)) + QLatin1Char('.') + two(p.value(2));
}

QString installedProgramVersion(const QString &folder)
{
    QFile f(QDir(folder).filePath(QStringLiteral("quendal.version")));
    if (!f.open(QIODevice::ReadOnly))
        throw UpdateError(QStringLiteral("EInOutError"), QStringLiteral("Die Versionsangabe des Programms fehlt."),
                          QStringLiteral("quendal.version"));
    const QString v = QString::fromLatin1(f.readLine()).trimmed();
    static const QRegularExpression re(QStringLiteral("^\\d+\\.\\d+\\.\\d+(\\.\\d+)?$"));
    if (!re.match(v).hasMatch())
        throw UpdateError(QStringLiteral("EConvertError"),
                          QStringLiteral("Die Versionsangabe \"%1\" ist ungültig.").arg(v),
                          QStringLiteral("quendal.version"));
    return formatFileVersion(v);
}

} // namespace upd
