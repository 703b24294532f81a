#pragma once
// What each print entry of the address list, the catalogue list and the institution tree hands to its report:
// the report's name, the document's title and subject, and the one statement whose rows the report shows.
// Values of the chosen rows are bound; a selection of cost bearers is printed by the rows' ids, so a row that
// shows a partner's IK prints the institution itself.
#include "directory/adressensuche.h"

#include <QList>
#include <QString>
#include <QVariantList>

#include <optional>

namespace druck {

struct Auftrag {
    QString report;
    QString title;
    QString subject;
    QString sql;
    QVariantList values;
};

// The row of the address list a selection is made of.
struct Zeile {
    QString FIK;
    QString FID;
    // A branch office listed by a cost-bearer search: its FID is no institution's, FIK is its head office's IK.
    bool geschaeftsstelle = false;
};

enum class Art { Liste, Detail };
// The catalogue page's view: the systematic views print nothing.
enum class Sicht { ICDAlphabetisch, OPSAlphabetisch, Systematisch };

// Address results: "Alles" with an empty selection, "Auswahl" with the selected rows (none: nothing to print).
std::optional<Auftrag> adressen(Kategorie k, Art art, bool auswahl, const QList<Zeile> &zeilen = {});
// Catalogue results of a year; codes are the selected rows' keys.
std::optional<Auftrag> katalog(Sicht sicht, int jahr, Art art, bool auswahl, const QStringList &codes = {});
// Institution tree of §301 ("4") or §302 ("5"); ids are the selected nodes' institution ids.
std::optional<Auftrag> baum(const QString &teilprojekt, Art art, bool auswahl, const QStringList &ids = {});

} // namespace druck
