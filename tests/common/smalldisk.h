#pragma once
// A small file system of its own (tmpfs) for tests of a full disk and of a folder that cannot be written: mounted
// on a temporary folder, filled up to a given free space, made read-only, unmounted when the object goes. Mounting
// needs the right to (root in the test container); where it is missing, mounted() is false and the test skips.
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QStorageInfo>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <sys/mount.h>

namespace smalldisk {

class SmallDisk {
public:
    explicit SmallDisk(qint64 bytes)
    {
        const QByteArray where = QFile::encodeName(m_dir.path());
        const QByteArray options = "size=" + QByteArray::number(bytes);
        m_mounted = ::mount("tmpfs", where.constData(), "tmpfs", 0, options.constData()) == 0;
    }
    ~SmallDisk()
    {
        if (m_mounted)
            ::umount2(QFile::encodeName(m_dir.path()).constData(), MNT_DETACH);
    }
    SmallDisk(const SmallDisk &) = delete;
    SmallDisk &operator=(const SmallDisk &) = delete;

    bool mounted() const { return m_mounted; }
    QString path() const { return m_dir.path(); }
    QString filePath(const QString &name) const { return m_dir.filePath(name); }

    // Writes a filler file so that at most `free` bytes stay available.
    void fillUpTo(qint64 free)
    {
        QFile filler(m_dir.filePath(QStringLiteral("fuellung")));
        filler.open(QIODevice::WriteOnly | QIODevice::Append);
        const QByteArray block(4096, 'x');
        while (QStorageInfo(m_dir.path()).bytesAvailable() > free) {
            const qint64 want = std::min<qint64>(block.size(), QStorageInfo(m_dir.path()).bytesAvailable() - free);
            if (filler.write(block.constData(), want) <= 0 || !filler.flush())
                break;
        }
    }
    // Every file on the disk but the filler, hidden ones among them, with its path below the disk, sorted.
    QStringList files() const
    {
        QStringList out;
        QDirIterator it(m_dir.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString f = QDir(m_dir.path()).relativeFilePath(it.next());
            if (f != QLatin1String("fuellung"))
                out << f;
        }
        out.sort();
        return out;
    }
    void readOnly()
    {
        ::mount("tmpfs", QFile::encodeName(m_dir.path()).constData(), "tmpfs", MS_REMOUNT | MS_RDONLY, nullptr);
    }

private:
    QTemporaryDir m_dir;
    bool m_mounted = false;
};

} // namespace smalldisk

// Declares `disk`, a small file system of `bytes`, or skips the test where none can be mounted.
#define SMALL_DISK(disk, bytes)                                                                                        \
    smalldisk::SmallDisk disk(bytes);                                                                                  \
    if (!disk.mounted())                                                                                               \
        QSKIP("a small file system cannot be mounted here (needs root)");
