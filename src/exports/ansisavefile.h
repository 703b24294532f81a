#pragma once
// A text file of an export: Windows-1252, CR LF after every line, written under a temporary name in the target
// folder and put in place only once it is complete, so a reader never sees half a file and a failed or cancelled
// run leaves the file of the run before untouched.
#include <QSaveFile>
#include <QString>

#include <stdexcept>

// An export that cannot go on: its text is shown to the user by the job window.
class ExportError : public std::runtime_error {
public:
    explicit ExportError(const QString &text) : std::runtime_error(text.toStdString()) {}
};

class AnsiSaveFile {
public:
    // Opens the temporary file beside `path`; throws ExportError when the folder cannot be written.
    explicit AnsiSaveFile(const QString &path);
    void writeLine(const QString &line);
    // Puts the file in place; throws ExportError when writing or renaming failed.
    void commit();
    // Drops what was written; the file of the run before stays.
    void discard() { m_file.cancelWriting(); }

private:
    QSaveFile m_file;
    QByteArray m_buffer;
    void flush();
};

namespace exportfolder {

// The file `name` inside `folder`, whether or not the folder text ends with a separator.
QString filePath(const QString &folder, const QString &name);
// Throws ExportError with a message for the user unless `folder` names an existing folder.
void require(const QString &folder);

} // namespace exportfolder
