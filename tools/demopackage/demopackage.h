#pragma once
// Writes the generated directory and catalogue as an update package: id.v50, tablespecs.v50, a row file per
// table, and the physician tables as enciphered register files of their states.
#include "datagen/datagen.h"

#include <QString>

namespace demopackage {

struct Result {
    QString hospitalIk; // the first hospital of the package, for the site identification
    qint64 rows = 0;
};

// Writes the package to zipPath; folder, when given, also receives the plain row files (for comparisons).
Result write(const datagen::Options &options, const QString &zipPath, const QString &rowFolder = QString());

// The demo: the demo options with physicians of two states that have register files (Bayern, Hessen).
datagen::Options demoOptions();

} // namespace demopackage
