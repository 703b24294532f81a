#include "updater/programpackage.h"

#include "platform/zipreader.h"
#include "updater/package.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>
#include <cstdio>
#include <unistd.h>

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

namespace {

// One member on its way into the program folder: written beside its target first, the old file kept under a
// second name while the others follow.
struct Platz {
    QString member;
    QString target;
    QString neu;
    QString alt;
    bool hatteAlt = false; // a file of that name was there before
    bool altGesichert = false;
};

bool umbenennen(const QString &from, const QString &to)
{
    // rename(2) replaces the target in one step, also while the old file is being executed.
    return std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
}

// A second name for the old file: a hard link costs nothing; where the file system has none, a copy.
bool sichern(const QString &target, const QString &alt)
{
    QFile::remove(alt);
    return ::link(QFile::encodeName(target).constData(), QFile::encodeName(alt).constData()) == 0 ||
           QFile::copy(target, alt);
}

} // namespace

QStringList installProgramPackage(const QString &zipPath, const QString &folder)
{
    ZipReader zip(zipPath);
    if (!zip.isOpen())
        throw UpdateError(QStringLiteral("EInOutError"),
                          QStringLiteral("Die Datei ist kein Programmpaket (%1).").arg(zip.errorString()),
                          QFileInfo(zipPath).fileName());
    zip.setPassword(packagePassword());
    // The package goes in whole or not at all: the program must never start beside a library or version file of
    // another release. Every member is written first; only then do they replace the old files.
    QList<Platz> plaetze;
    const auto neueWeg = [&plaetze] {
        for (const Platz &p : std::as_const(plaetze))
            QFile::remove(p.neu);
    };
    try {
        for (const QString &member : zip.members()) {
            if (!isProgramMember(member))
                continue;
            Platz p;
            p.member = member;
            p.target = QDir(folder).filePath(member);
            p.neu = p.target + QStringLiteral(".neu");
            p.alt = p.target + QStringLiteral(".alt");
            requireEnciphered(zip, member);
            // In pieces straight to disk, and no larger than a program file may be, whatever the archive claims.
            if (!zip.extractTo(member, p.neu, kMaxProgramFileBytes))
                throw UpdateError(QStringLiteral("EInOutError"),
                                  zip.tooLarge() ? QStringLiteral("Das Paket ist beschädigt: %1").arg(zip.errorString())
                                                 : zip.errorString(),
                                  member);
            // A name twice in the package (its folders are dropped) goes in once.
            if (std::none_of(plaetze.cbegin(), plaetze.cend(), [&p](const Platz &q) { return q.target == p.target; }))
                plaetze << p;
            const bool program = !member.contains(QLatin1String(".version"), Qt::CaseInsensitive);
            QFile::setPermissions(p.neu, program ? QFile::Permissions(0x7755) : QFile::Permissions(0x6644));
        }
    } catch (...) {
        neueWeg();
        throw;
    }

    for (qsizetype i = 0; i < plaetze.size(); ++i) {
        Platz &p = plaetze[i];
        p.hatteAlt = QFileInfo::exists(p.target);
        p.altGesichert = p.hatteAlt && sichern(p.target, p.alt);
        // An old file that cannot be kept is not replaced either: there would be no way back to it.
        if ((p.hatteAlt && !p.altGesichert) || !umbenennen(p.neu, p.target)) {
            // Back to the old files: the ones replaced already get theirs again, new names go.
            for (qsizetype j = 0; j < i; ++j) {
                const Platz &q = plaetze[j];
                if (q.altGesichert)
                    umbenennen(q.alt, q.target);
                else if (!q.hatteAlt)
                    QFile::remove(q.target);
            }
            QFile::remove(p.alt);
            neueWeg();
            throw UpdateError(QStringLiteral("EInOutError"), QStringLiteral("Die Datei kann nicht ersetzt werden."),
                              p.member);
        }
    }
    QStringList installed;
    for (const Platz &p : std::as_const(plaetze)) {
        if (p.altGesichert)
            QFile::remove(p.alt);
        installed << p.member;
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
                          QStringLiteral("Die Versionsangabe „%1“ ist ungültig.").arg(v),
                          QStringLiteral("quendal.version"));
    return formatFileVersion(v);
}

} // namespace upd
