#pragma once
// A text file of an export: Windows-1252, CR LF after every line, written under a temporary name in the target
// folder and put in place only once it is complete, so a reader never sees half a file and a failed or cancelled
// run leaves the file of the run before untouched. The files of one run that a reader takes as one export (the
// AMIG files, the ISD301 files) form an ExportFileSet: they take their names all together or not at all.
//
// A run that ends without cleaning up (a crash, a kill, a power cut) leaves hidden files in the folder: its
// temporary files ".NAME.XXXXXX", and while a set takes its names the set's record ".quendal-dateisatz.XXXXXX"
// and the second names ".NAME.alt.XXXXXXXX" of the files it replaces. The next run that writes there (its
// AnsiSaveFile) puts back the set of the run before when the crashed one had put only part of its set in place,
// and removes the rest; files that a running program holds (on any workstation) are left alone.
#include <QFileDevice>
#include <QString>
#include <QStringList>
#include <QTemporaryFile>

#include <memory>
#include <stdexcept>
#include <vector>

namespace ansisavefile {
class InUse;
}

// An export that cannot go on: its text is shown to the user by the job window.
class ExportError : public std::runtime_error {
public:
    explicit ExportError(const QString &text) : std::runtime_error(text.toStdString()) {}
};

class AnsiSaveFile {
public:
    // Opens the temporary file beside `path`; throws ExportError when the folder cannot be written.
    explicit AnsiSaveFile(const QString &path);
    ~AnsiSaveFile();
    AnsiSaveFile(const AnsiSaveFile &) = delete;
    AnsiSaveFile &operator=(const AnsiSaveFile &) = delete;

    void writeLine(const QString &line);
    // Completes the file and puts it in place at once; throws ExportError when writing or renaming failed.
    void commit();
    // Drops what was written; the file of the run before stays.
    void discard();

    // Completes the file under its temporary name (for a set); throws ExportError.
    void finish();
    // Where the file goes, made absolute.
    const QString &path() const { return m_path; }
    QString temporaryPath() const { return m_file.fileName(); }

private:
    friend class ExportFileSet;
    void flush();
    // Drops the file and throws the reason for the user.
    [[noreturn]] void failed(int osError);
    QString m_path;
    QTemporaryFile m_file;
    QByteArray m_buffer;
    std::unique_ptr<ansisavefile::InUse> m_inUse;
};

// The files of one export run. Each is written beside its target; commit() puts all of them in place, and when
// one cannot be, the files replaced before it get their old contents back. A set that is not committed (a
// failure, a cancel) removes its temporary files and leaves every file of the run before as it was.
class ExportFileSet {
public:
    ExportFileSet() = default;
    ExportFileSet(const ExportFileSet &) = delete;
    ExportFileSet &operator=(const ExportFileSet &) = delete;

    // A new file of the set, written to `path` on commit; throws ExportError when it cannot be opened.
    AnsiSaveFile &file(const QString &path);
    // Throws ExportError naming the file that could not be put in place; nothing of the set is then in place. When
    // an old file cannot take its name back either, or a crash comes on the way, a record stays from which the next
    // run puts back the whole set of the run before.
    void commit();

    // Puts right what sets that ended mid-way left in `folder`: each set whose record no running program holds
    // gets the files of the run before back (or keeps its new ones, when all of them had taken their names), and
    // its record, temporary files and second names go. Throws ExportError when that cannot be done.
    static void repair(const QString &folder);

private:
    std::vector<std::unique_ptr<AnsiSaveFile>> m_files;
};

namespace ansisavefile {

// A file marked as in use by this program while the object lives (an advisory lock of the whole file, which every
// workstation on the share sees): the clean-up of leftovers leaves it alone.
class InUse {
public:
    explicit InUse(const QString &path);
    ~InUse();
    InUse(const InUse &) = delete;
    InUse &operator=(const InUse &) = delete;

private:
    int m_fd = -1;
};

// The file `name` inside `folder`, whether or not the folder text ends with a separator.
QString filePath(const QString &folder, const QString &name);
// Throws ExportError with a message for the user unless `folder` names an existing folder.
void require(const QString &folder);
// Why `path` could not be written, in words for the user and naming the file: a full disk, a folder that cannot
// be written, or else the system's error number. osError is the errno of the failed call, 0 when not known.
QString writeFailure(const QString &path, int osError = 0);
// Puts `from` in the place of `to` in one step (the old file goes); false with errno set when it cannot.
bool replace(const QString &from, const QString &to);
// Whether a running program holds `path` (InUse).
bool inUse(const QString &path);
// What runs that ended without cleaning up left beside `path`: the sets of its folder and the folder above are
// repaired (ExportFileSet::repair), then the temporary files of this name (".NAME.XXXXXX", each with the files
// named as it is followed by one of `companions`, such as SQLite's "-journal") and second names of this name
// that nobody holds go. Throws ExportError naming what cannot be removed.
void removeLeftovers(const QString &path, const QStringList &companions = {});
// The rights a file written to `path` gets: those of the file there (only its mode bits: what the user running
// the export may do is no part of them), else read and write for the owner and reading for everyone.
QFileDevice::Permissions rechte(const QString &path);

} // namespace ansisavefile
