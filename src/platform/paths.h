#pragma once
#include <QString>

namespace paths {

// The folder of the running program file. Tests may point it elsewhere.
QString programFolder();
void setProgramFolder(const QString &folder);

// Path rule of the settings file on Linux: "\" and "/" both separate; one leading separator, or none (a bare
// relative path), is relative to the program folder; two leading separators are used as they stand. A drive path
// ("D:\Daten\v50.db") stands as written and names nothing on this platform.
QString resolve(const QString &value, const QString &programFolder);
// "C:\..." or "C:/...": a Windows drive path.
bool isDrivePath(const QString &value);

// Joins the program folder with a relative name.
QString inProgramFolder(const QString &name);

} // namespace paths

struct DatabaseLocation {
    enum Kind { SQLite, PostgreSQL };
    Kind kind = SQLite;
    QString file; // SQLite
    QString host; // PostgreSQL
    int port = 5432;
    QString user;
    QString password;
    QString database;
    // How long a statement waits for a lock another program or workstation holds before it fails (SQLite's busy
    // wait, PostgreSQL's lock_timeout).
    int busyTimeoutMs = 15000;
    // SQLite: a missing file is created (the embedded default only); a configured one must exist.
    bool mayCreate = true;
    // A value that names no usable database (a malformed address, a drive path): why, for the connection
    // message; the value itself (its password hidden) in `setting`.
    QString refused;
    QString setting;

    // From the value of [Pfade] Datenbank: empty gives the default file below the program folder (created on the
    // first start), "postgresql://user:pass@host:port/db" selects a server, anything else names an existing file.
    static DatabaseLocation fromSetting(const QString &value, const QString &programFolder);
    // Reads quendal.ini of the program folder.
    static DatabaseLocation fromIni(const QString &programFolder);
    QString describe() const;
};
