#pragma once
// What belongs to this installation and not to the shared database: the own institution code and the provider
// type chosen when the site was identified. Kept in standort.ini beside quendal.ini (which quendal never writes).
#include <QString>

namespace installation {

struct Site {
    QString ik;
    QString leistungserbringerArt;
};

QString fileName(); // standort.ini in the program folder

// Both values empty when the file is missing: the site has not been identified yet.
Site read();
// Replaces the file; false when it could not be written.
bool write(const Site &site);
// Forgets the own site, so the next start identifies it again.
bool discard();

} // namespace installation
