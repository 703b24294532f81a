#pragma once
#include <QString>

namespace paths {

// The folder of the running program file. Tests may point it elsewhere.
QString programFolder();
void setProgramFolder(const QString &folder);

// Path rule of the settings file on Linux: "\" and "/" both separate; one leading separator is relative to
// the program folder; two leading separators or an absolute path are used as they stand.
QString resolve(const QString &value, const QString &programFolder);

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
    // SQLite: how long a statement waits for a lock another program holds before it fails.
    int busyTimeoutMs = 15000;

    // From the value of [Pfade] Datenbank: empty gives the default file below the program folder,
    // "postgresql://user:pass@host:port/db" selects a server.
    static DatabaseLocation fromSetting(const QString &value, const QString &programFolder);
    // Reads quendal.ini of the program folder.
    static DatabaseLocation fromIni(const QString &programFolder);
    QString describe() const;
};
