#pragma once
// Physician-register files for tests, the demo and the benchmark: the plain lines of generated physicians of chosen
// federal states, enciphered with one continuing stream as the register import reads them.
#include "datagen/datagen.h"

#include <QString>
#include <QStringList>

namespace arztregisterfile {

// The plain lines ("NOR|v5_arzt|...^") of the physicians the options generate, table after table; nothing else of
// the directory is generated.
QStringList plainLines(const datagen::Options &options);

// Writes the register file: one Base64 line per plain line, CR LF. freshPerLine starts every line afresh, as the
// register files of the update packages are written (the import skips all but their first line).
void write(const QStringList &plainLines, const QString &path, bool freshPerLine = false);

} // namespace arztregisterfile
