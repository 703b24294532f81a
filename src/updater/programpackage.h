#pragma once
// Program packages: ZIP archives whose program files are written over the program folder. A running program
// file cannot be overwritten in place, so each is written under a temporary name and renamed over the old one.
#include <QString>
#include <QStringList>

namespace upd {

// The members a program package may replace: quendal, updater, quendalmsg, quendal.version and shared
// libraries (*.so, *.so.N); names compare without regard to case, folders inside the archive are dropped.
bool isProgramMember(const QString &name);
// Installs the matching members into folder; returns their names. Throws UpdateError.
QStringList installProgramPackage(const QString &zipPath, const QString &folder);
// "6.0.12.3" -> "6.00.12", "10.1.0.0" -> "10.01.00".
QString formatFileVersion(const QString &fileVersion);
// The version of the main program from quendal.version beside it; throws UpdateError when it is missing.
QString installedProgramVersion(const QString &folder);

} // namespace upd
