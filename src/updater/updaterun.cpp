/*
 * Carries out updates: applyEntry downloads an offered file and applies it, applyManual applies a
 * package already on disk. Database packages go through PackageImport, program packages through
 * installProgramPackage, and both paths leave the resulting versions and the current file name in
 * public fields for the caller. Failures leave as exceptions; failureOf turns them into a
 * FailureInfo, from which the text functions build the dialog texts. prepareDatabase belongs
 * before an update, because the version row is updated here and not inserted.
 */
#include "updater/updaterun.h"

#include "platform/database.h"
#include "platform/dbtext.h"
#include "platform/dialect.h"
#include "platform/settingsstore.h"
#include "updater/programpackage.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

#include <new>

namespace upd {

// Picks the dialog's class name and message by the exception's dynamic type. A file name is passed
// on only for input/output errors. Cancelled is none of the named types and would end up as the
// unexpected error at the bottom, so a caller has to catch it separately beforehand.
FailureInfo failureOf(const std::exception &e)
{
    if (const auto *u = dynamic_cast<const UpdateError *>(&e))
        return {u->className(), u->message(), u->isInOut() ? u->fileName() : QString(), QString()};
    if (const auto *d = dynamic_cast<const DbError *>(&e))
        return {QStringLiteral("EDatabaseError"), dbtext::satz(d->text()), QString(), QString()};
    // What a library's exception says is English and meant for developers: the user reads German.
    if (dynamic_cast<const std::bad_alloc *>(&e))
        return {QStringLiteral("EOutOfMemory"),
                QStringLiteral("Der Arbeitsspeicher reicht für diesen Vorgang nicht aus."), QString(), QString()};
    return {QStringLiteral("Exception"), QStringLiteral("Ein unerwarteter Fehler ist aufgetreten."), QString(),
            QString()};
}

namespace {
const QString kBreak = QStringLiteral("\n\r");

// Only "EInOutError" gets the file name appended, for example "Die Datei wurde unvollständig
// übertragen (10 von 20 Bytes). - paket.zip".
QString messagePart(const FailureInfo &f)
{
    QString m = f.message;
    if (f.className == QLatin1String("EInOutError"))
        m += QStringLiteral(" - ") + f.fileName;
    return m;
}
} // namespace

QString downloadErrorText(const FailureInfo &f)
{
    return QStringLiteral("Bei der Aktualisierung ist folgender Fehler aufgetreten: ") + kBreak + kBreak + f.className +
           kBreak + messagePart(f) + kBreak + kBreak + kBreak + QStringLiteral("Bitte wenden Sie sich an den Support.");
}

// Differs from downloadErrorText only by the stack between the first two breaks; since failureOf
// leaves the stack empty, both give the same text for its results.
QString manualErrorText(const FailureInfo &f)
{
    return QStringLiteral("Bei der Aktualisierung ist folgender Fehler aufgetreten: ") + kBreak + f.stack + kBreak +
           f.className + kBreak + messagePart(f) + kBreak + kBreak + kBreak +
           QStringLiteral("Bitte wenden Sie sich an den Support.");
}

QString checkErrorText(const FailureInfo &f)
{
    return QStringLiteral("Bei der Prüfung auf Updates ist folgender Fehler aufgetreten: ") + kBreak + kBreak +
           f.className + kBreak + messagePart(f) + kBreak + kBreak + kBreak +
           QStringLiteral("Bitte wenden Sie sich an den Support.");
}

QString connectionFailedText(const QString &error)
{
    // The reason once, not the first sentence twice.
    QString reason = error.startsWith(db::kNoConnection) ? error.mid(db::kNoConnection.size()) : error;
    // An error that consists of the known first sentence alone leaves no reason, and an empty
    // string has no first character to change.
    if (!reason.isEmpty())
        reason[0] = reason[0].toUpper();
    return QStringLiteral("Es konnte keine Verbindung zur Datenbank hergestellt werden. Stellen Sie sicher, dass der "
                          "Pfad in der quendal.ini richtig angegeben ist. Der Updater wird nun beendet.\n\n") +
           reason;
}

// Can be called again without effect: each table is created only when missing, and a row is
// inserted only when v5_version is empty. The tables must come first, as the count reads
// v5_version.
void prepareDatabase(const QString &connectionName, const QString &programFolder)
{
    const Dialect dialect(connectionName);
    // A database that no program has opened yet gets the two tables the updater writes to; the main program adds
    // the rest at its first start.
    if (!dialect.tableExists(QStringLiteral("v5_einstellungen")))
        db::exec(connectionName, QStringLiteral("CREATE TABLE v5_einstellungen (schluessel TEXT, wert TEXT)"));
    if (!dialect.tableExists(QStringLiteral("v5_version")))
        db::exec(connectionName, QStringLiteral("CREATE TABLE v5_version (tbversion TEXT, dbversion TEXT)"));
    // The package writes its versions into the row; without one they would go nowhere.
    if (dialect.countRows(QStringLiteral("SELECT * FROM v5_version")) == 0) {
        QString programVersion;
        // A folder whose program version cannot be read is no obstacle: on an UpdateError the
        // version stays empty and the row is inserted all the same. Other exceptions pass through.
        try {
            programVersion = installedProgramVersion(programFolder);
        } catch (const UpdateError &) {
        }
        db::exec(connectionName, QStringLiteral("INSERT INTO v5_version (tbversion, dbversion) VALUES (?, '')"),
                 {programVersion});
    }
}

void requestRestructure(const QString &connectionName)
{
    // The old entry is removed before the insert because v5_einstellungen, as prepareDatabase
    // creates it, has no unique key that would stop a second row for the same key.
    SettingsStore(connectionName).remove(QStringLiteral("OU:KNEU"));
    db::exec(connectionName, QStringLiteral("INSERT INTO v5_einstellungen (schluessel, wert) VALUES (?, ?)"),
             {QStringLiteral("OU:KNEU"), QStringLiteral("1")});
}

// The HTTP client is kept by reference, so it must outlive the applier.
UpdateApplier::UpdateApplier(const QString &connectionName, const QString &programFolder, HttpClient &http)
    : m_connection(connectionName), m_programFolder(programFolder), m_http(http)
{
}

QString UpdateApplier::downloadsFolder() const
{
    const QString folder = QDir(m_programFolder).filePath(QStringLiteral("Downloads"));
    QDir().mkpath(folder);
    return folder;
}

// Backslashes become slashes first, so that both kinds of path are cut alike: "v50\pakete\neu.zip"
// gives "neu.zip". A name without a slash stays whole, since lastIndexOf returns -1 and the cut
// starts at 0. An empty name, "." or ".." names no file and is refused.
QString UpdateApplier::localFileFor(const QString &datei) const
{
    QString name = datei;
    name.replace(QLatin1Char('\\'), QLatin1Char('/'));
    name = name.mid(name.lastIndexOf(QLatin1Char('/')) + 1).trimmed();
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        throw UpdateError(QStringLiteral("EInOutError"), QStringLiteral("Der Server nennt keinen gültigen Dateinamen."),
                          datei);
    return QDir(downloadsFolder()).filePath(name);
}

// Works through one entry in a fixed order: check address and name, download, compare the length,
// apply, delete. Any failure is thrown, and the steps after it do not run.
void UpdateApplier::applyEntry(const arr_Updateliste &entry)
{
    const qint64 expected = entry.Groesse.toLongLong();
    // The callback takes an int, so a size above INT_MAX is capped for display; the length check
    // below uses the full 64-bit value.
    if (callbacks.progress)
        callbacks.progress(0, int(qMin<qint64>(expected, INT_MAX)));
    if (callbacks.status)
        callbacks.status(QStringLiteral("Download: ") + entry.Datei);
    if (callbacks.idle)
        callbacks.idle();

    // The server names the address: only a web address is fetched, never a local file or another protocol.
    const QUrl address(entry.Pfad);
    if (!isWebAddress(address))
        throw UpdateError(QStringLiteral("EHTTPError"),
                          QStringLiteral("Der Update-Server nennt für %1 keine gültige Internetadresse (nur http und "
                                         "https werden abgerufen).")
                              .arg(entry.Datei));
    const QString local = localFileFor(entry.Datei);
    // Set before the download starts, so that the error dialog can name the file if a later step
    // fails.
    currentFile = QFileInfo(local).fileName();
    const HttpResult r = m_http.getToFile(address, local, expected);
    // Tested before "ok", so that a stopped request is raised as Cancelled and not reported as a
    // failed download.
    if (r.cancelled)
        throw Cancelled();
    // The address in the message is shown without its query and login part.
    if (!r.ok)
        throw UpdateError(QStringLiteral("EHTTPError"),
                          QStringLiteral("Der Download von %1 ist fehlgeschlagen: %2")
                              .arg(address.adjusted(QUrl::RemoveQuery | QUrl::RemoveUserInfo).toString(), r.error));
    // The length must match the list's SIZE to the byte. With 1000 expected and 999 received, the
    // partial file is deleted before the error is thrown, so it is not left behind as if it were a
    // package.
    if (r.bytes != expected) {
        QFile::remove(local);
        throw UpdateError(
            QStringLiteral("EInOutError"),
            QStringLiteral("Die Datei wurde unvollständig übertragen (%1 von %2 Bytes).").arg(r.bytes).arg(expected),
            currentFile);
    }
    if (entry.Pfad.contains(QLatin1String("demo.zip")))
        requestRestructure(m_connection);
    if (entry.Art == QLatin1String("DU")) {
        if (packageChosen)
            packageChosen(local);
        PackageImport import(m_connection, local);
        import.callbacks = callbacks;
        import.apply(PackageImport::Versions::Database);
        // The versions are read only after apply has returned; if it throws, both fields keep
        // their former values.
        DBVersion = import.DBVersion;
        TBVersion = import.TBVersion;
        QFile::remove(local);
    } else {
        // A package that is refused is of no further use: it does not stay in Downloads.
        try {
            installProgramPackage(local, m_programFolder);
        } catch (...) {
            // Catches everything just to delete the file, then rethrows the same exception, so the
            // caller still sees the original type.
            QFile::remove(local);
            throw;
        }
        QFile::remove(local);
        // Read back from the program folder after the installation, so tbversion records what is
        // installed there and not what the list announced. DBVersion stays as it was.
        TBVersion = installedProgramVersion(m_programFolder);
        // Without a WHERE clause this sets every row, and it changes nothing in an empty table;
        // prepareDatabase provides the row.
        db::exec(m_connection, QStringLiteral("UPDATE v5_version SET tbversion = ?"), {TBVersion});
    }
}

// Works on the user's own file, so nothing is downloaded and the package is not deleted
// afterwards. The first field of the returned header stays empty; only the two versions are
// filled.
PackageHeader UpdateApplier::applyManual(const QString &packagePath)
{
    currentFile = QFileInfo(packagePath).fileName();
    PackageImport import(m_connection, packagePath);
    import.callbacks = callbacks;
    import.apply(PackageImport::Versions::DatabaseAndProgram);
    DBVersion = import.DBVersion;
    TBVersion = import.TBVersion;
    return PackageHeader{QString(), DBVersion, TBVersion};
}

} // namespace upd
