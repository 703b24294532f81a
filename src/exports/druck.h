#pragma once
// What each print entry of the address list, the catalogue list and the institution tree hands to its report:
// the report's name, the document's title and subject, and the one statement whose rows the report shows.
// The keys of the chosen rows go into a temporary table of the connection that reads the rows, so a selection of
// any size the lists allow makes one short statement; a selection of cost bearers is printed by the rows' ids, so
// a row that shows a partner's IK prints the institution itself. A print keeps the order of the page: the chosen
// rows come in the order the list shows them, everything in the order the page lists its category in.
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
    // " ORDER BY ..." read after sql; apart from it so that counting the rows does not sort them.
    QString ordnung = {};
    // The keys of the selected rows, one list per set the statement names (auswahlIn).
    QList<QStringList> auswahl = {};
    // Beside each key of auswahl, the place of its row in the list it was chosen from.
    QList<QList<int>> plaetze = {};
};

// "column IN (...)" over a new set of keys of the order; `zahlen`: the column holds whole numbers (row ids), and a
// key that is none names no row. `plaetze`: where each key's row stands in the list, by default the keys' order.
QString auswahlIn(Auftrag &auftrag, const QString &column, const QStringList &keys, bool zahlen = false,
                  const QList<int> &plaetze = {});
// The place in the list of the row whose column holds a key of the set `menge` (the first place of that key); to
// order the rows of a print by.
QString auswahlPlatz(int menge, const QString &column, bool zahlen = false);

// The sets of the order in the temporary table of the connection while the object lives; nothing to do for an
// order without a selection. Throws DbError.
class AuswahlTabelle {
public:
    AuswahlTabelle(const QString &connection, const Auftrag &auftrag);
    ~AuswahlTabelle();
    AuswahlTabelle(const AuswahlTabelle &) = delete;
    AuswahlTabelle &operator=(const AuswahlTabelle &) = delete;

private:
    QString m_connection;
    bool m_gefuellt = false;
};

// The row of the address list a selection is made of; a selection lists them in the order the list shows them.
struct Zeile {
    QString FIK;
    QString FID;
    // A branch office listed by a cost-bearer search: its FID is no institution's, FIK is its head office's IK.
    bool geschaeftsstelle = false;
};

enum class Art { Liste, Detail };
// The catalogue page's view: the systematic views print nothing.
enum class Sicht { ICDAlphabetisch, OPSAlphabetisch, Systematisch };

// Address results: "Alles" with an empty selection, "Auswahl" with the selected rows in the list's order (none:
// nothing to print).
std::optional<Auftrag> adressen(Kategorie k, Art art, bool auswahl, const QList<Zeile> &zeilen = {});
// Catalogue results of a year; codes are the selected rows' keys, in the list's order.
std::optional<Auftrag> katalog(Sicht sicht, int jahr, Art art, bool auswahl, const QStringList &codes = {});
// Institution tree of §301 ("4") or §302 ("5"); ids are the selected nodes' institution ids, in the tree's order.
std::optional<Auftrag> baum(const QString &teilprojekt, Art art, bool auswahl, const QStringList &ids = {});

} // namespace druck
