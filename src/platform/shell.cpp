#include "platform/shell.h"

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QProcess>
#include <QUrl>

#include <unistd.h>

namespace shell {
namespace {

class RealBackend : public Backend {
public:
    bool open(const QString &target) override
    {
        const QUrl url =
            target.contains(QLatin1String("://")) || target.startsWith(QLatin1String("mailto:"), Qt::CaseInsensitive)
                ? QUrl(target)
                : QUrl::fromLocalFile(target);
        return QDesktopServices::openUrl(url);
    }
    bool start(const QString &program, const QStringList &arguments) override
    {
        return QProcess::startDetached(program, arguments, QFileInfo(program).absolutePath());
    }
    bool keyDown(int virtualKey) override
    {
        // Qt tells only the modifier state, not which side: either Shift counts for the left one.
        const Qt::KeyboardModifiers mods = QGuiApplication::queryKeyboardModifiers();
        switch (virtualKey) {
        case VK_SHIFT:
        case VK_LSHIFT:
        case VK_RSHIFT:
            return mods & Qt::ShiftModifier;
        case VK_CONTROL:
        case VK_LCONTROL:
        case VK_RCONTROL:
            return mods & Qt::ControlModifier;
        case VK_MENU:
            return mods & Qt::AltModifier;
        default:
            return false;
        }
    }
};

Backend *g_backend = nullptr;

Backend *current()
{
    static RealBackend real;
    return g_backend ? g_backend : &real;
}

} // namespace

Backend *setBackend(Backend *backend)
{
    Backend *previous = g_backend;
    g_backend = backend;
    return previous;
}

bool openDocument(const QString &target)
{
    return current()->open(target);
}

bool ExecuteFile(const QString &program, const QStringList &arguments)
{
    return current()->start(program, arguments);
}

bool KeyPressed(int Key)
{
    return current()->keyDown(Key);
}

bool DeleteFileEx(const QString &path)
{
    const QFileInfo fi(path);
    if (fi.isDir() && !fi.isSymLink())
        return QDir(path).removeRecursively();
    return QFile::remove(path);
}

namespace {

// Where a copy of ASource goes: ADest, or with ARenameCheck a free name beside an existing ADest (which stays);
// empty when ASource is no file or ADest cannot be replaced. The folder is made.
QString copyTarget(const QString &ASource, const QString &ADest, bool ARenameCheck)
{
    if (!QFileInfo(ASource).isFile())
        return QString();
    QString target = ADest;
    if (QFileInfo::exists(target)) {
        if (!ARenameCheck) {
            if (!QFile::remove(target))
                return QString();
        } else {
            target = FreeName(ADest);
        }
    }
    QDir().mkpath(QFileInfo(target).absolutePath());
    return target;
}

} // namespace

bool CopyFileEx(const QString &ASource, const QString &ADest, bool ARenameCheck, QString *copiedTo)
{
    const QString target = copyTarget(ASource, ADest, ARenameCheck);
    if (target.isEmpty() || !QFile::copy(ASource, target))
        return false;
    if (copiedTo)
        *copiedTo = target;
    return true;
}

bool ArchiveFile(const QString &ASource, const QString &ADest, QString *copiedTo)
{
    const QString target = copyTarget(ASource, ADest, true);
    if (target.isEmpty())
        return false;
    if (!LinkOrCopy(ASource, target))
        return false;
    if (copiedTo)
        *copiedTo = target;
    return true;
}

QString FreeName(const QString &ADest)
{
    if (!QFileInfo::exists(ADest))
        return ADest;
    const QFileInfo fi(ADest);
    const QString suffix = fi.completeSuffix().isEmpty() ? QString() : QLatin1Char('.') + fi.completeSuffix();
    for (int n = 1;; ++n) {
        const QString name = n == 1 ? QStringLiteral("%1 - Kopie%2").arg(fi.baseName(), suffix)
                                    : QStringLiteral("%1 - Kopie (%2)%3").arg(fi.baseName()).arg(n).arg(suffix);
        const QString target = fi.absoluteDir().filePath(name);
        if (!QFileInfo::exists(target))
            return target;
    }
}

bool LinkOrCopy(const QString &ASource, const QString &ATarget)
{
    // A link neither reads nor writes the bytes, nor waits for them to reach the disk as Qt's copy does; a file
    // system without links, or another one, gets the copy.
    return ::link(QFile::encodeName(ASource).constData(), QFile::encodeName(ATarget).constData()) == 0 ||
           QFile::copy(ASource, ATarget);
}

} // namespace shell
