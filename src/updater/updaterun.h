#pragma once
// Applying offered updates and package files: downloads into the Downloads folder, database packages through
// PackageImport, program packages over the program folder, and the version row.
#include "platform/http.h"
#include "updater/packageimport.h"
#include "updater/updatecheck.h"

#include <QString>

#include <functional>
#include <stdexcept>

namespace upd {

// A request that was waiting was stopped: by the user's "Abbrechen" or because the updater ends. Nothing to report.
struct Cancelled : std::runtime_error {
    Cancelled() : std::runtime_error("Abgebrochen") {}
};

// What the error dialog shows of a failure.
struct FailureInfo {
    QString className;
    QString message;
    QString fileName; // named after " - " for input/output errors
    QString stack;    // the recorded call stack; none is recorded here
};
FailureInfo failureOf(const std::exception &e);
// "Bei der Aktualisierung ist folgender Fehler aufgetreten: " ... "Bitte wenden Sie sich an den Support."
QString downloadErrorText(const FailureInfo &f);
QString manualErrorText(const FailureInfo &f);
// "Bei der Prüfung auf Updates ist folgender Fehler aufgetreten: " ...: the start-up check failed, nothing was
// updated.
QString checkErrorText(const FailureInfo &f);

// "Es konnte keine Verbindung zur Datenbank hergestellt werden. ... Der Updater wird nun beendet." and the
// reason (which names the path or address).
QString connectionFailedText(const QString &error);

// A database without tables (a new site, the first package) gets v5_einstellungen and v5_version with one row,
// as the updater needs them; the main program creates the rest at its first start. Throws DbError.
void prepareDatabase(const QString &connectionName, const QString &programFolder);

// After the demo package: "OU:KNEU" = "1" makes the main program restructure the directory at its next start.
void requestRestructure(const QString &connectionName);

class UpdateApplier {
public:
    UpdateApplier(const QString &connectionName, const QString &programFolder, HttpClient &http);

    ImportCallbacks callbacks;
    // Called with the downloaded database package before it is applied (the main window's txt_Datei).
    std::function<void(const QString &)> packageChosen;

    // The Downloads folder of the program folder, created when missing.
    QString downloadsFolder() const;
    // The local name of an offered file: its base name only, inside the Downloads folder.
    QString localFileFor(const QString &datei) const;

    // One offered update: download, check the length, "OU:KNEU" for the demo package, apply, delete.
    void applyEntry(const arr_Updateliste &entry);
    // A package file chosen by hand; dbversion and tbversion from its header. Returns the versions applied.
    PackageHeader applyManual(const QString &packagePath);

    QString DBVersion;
    QString TBVersion;
    QString currentFile; // the file being worked on, for the error dialog

private:
    QString m_connection;
    QString m_programFolder;
    HttpClient &m_http;
};

} // namespace upd
