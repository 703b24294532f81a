#pragma once
// The error lists of the last check run: which rows of the work tables each list shows, chosen by the ticked
// sub-projects (and, for the chain errors, the ticked kinds of link), as print orders for the report renderer.
#include "exports/druck.h"

#include <QString>

#include <optional>

namespace fehlerlisten {

enum class Liste { Verkettung, IKunbekannt, KeinZiel, Adressfehler };

// The ticks of the statistics panel.
struct Auswahl {
    bool p301 = false, p302 = false;
    bool hkt = false, log = false, phy = false;
};

// The list's order; without one, `warnung` holds what the user is told (no sub-project, no kind of link).
std::optional<druck::Auftrag> auftrag(Liste liste, const Auswahl &auswahl, QString *warnung);

// The statement of the chain errors as the correction lists them, with its values.
std::optional<druck::Auftrag> verkettung(const Auswahl &auswahl, QString *warnung);

inline const QString Titel = QStringLiteral("KTR Fehlerprotokoll");

} // namespace fehlerlisten
