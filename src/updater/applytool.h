#pragma once
#include <QString>

namespace upd {

// Applies a package file to the database named by quendal.ini, without windows, as "updater --apply <file>" does
// on a first start. Refuses while main programs are running. Returns the process exit code: 0 applied, 1 the
// package failed, 2 no such file or not an update package, 3 main programs running, 4 the database cannot be opened,
// 128 + the signal's number when SIGTERM, SIGINT or SIGHUP ended it before the new tables were put in place (the
// import taken back, a line on stderr); a signal after that point lets it end with 0 and a line saying so.
int applyFromCommandLine(const QString &packagePath);

} // namespace upd
