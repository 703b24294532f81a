#pragma once
#include <QString>

namespace upd {

// Applies a package file to the database named by quendal.ini, without windows, as "updater --apply <file>" does
// on a first start. Refuses while main programs are running. Returns the process exit code.
int applyFromCommandLine(const QString &packagePath);

} // namespace upd
