#pragma once
// Opening documents and addresses, starting programs, silent file operations and the key state. Starts and
// opens go through a backend so tests can record them instead of acting.
#include <QString>
#include <QStringList>

namespace shell {

class Backend {
public:
    virtual ~Backend() = default;
    // A file, a web address or a "mailto:" address, with the desktop's handler.
    virtual bool open(const QString &target) = 0;
    // Starts a program without waiting.
    virtual bool start(const QString &program, const QStringList &arguments) = 0;
    // True while the key (Windows virtual-key code) is held down.
    virtual bool keyDown(int virtualKey) = 0;
};

Backend *setBackend(Backend *backend);

bool openDocument(const QString &target);
bool ExecuteFile(const QString &program, const QStringList &arguments = {});
bool KeyPressed(int Key);

// Deletes a file or a folder with its contents, without asking; false when something stays.
bool DeleteFileEx(const QString &path);
// Copies a file; with ARenameCheck an existing target stays and the copy takes a free name beside it, which
// copiedTo receives when given.
bool CopyFileEx(const QString &ASource, const QString &ADest, bool ARenameCheck, QString *copiedTo = nullptr);
// CopyFileEx with ARenameCheck for a file that is about to be deleted where it lies: on the same file system the
// copy is a second name of the file (a hard link) instead of a copy of its bytes; elsewhere a copy.
bool ArchiveFile(const QString &ASource, const QString &ADest, QString *copiedTo = nullptr);
// ADest when no file has that name, else the first free "X - Kopie.ext", "X - Kopie (2).ext" ... beside it: the
// name a second file of one name takes in an archive.
QString FreeName(const QString &ADest);
// A second name of the file (a hard link), or a copy where the target lies on another file system.
bool LinkOrCopy(const QString &ASource, const QString &ATarget);

constexpr int VK_SHIFT = 16, VK_CONTROL = 17, VK_MENU = 18, VK_LSHIFT = 160, VK_RSHIFT = 161, VK_LCONTROL = 162,
              VK_RCONTROL = 163;

} // namespace shell
