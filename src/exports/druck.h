#pragma once
// What each print entry of the address list, the catalogue list and the institution tree hands to its report:
// the report's name, the document's title and subject, and the one statement whose rows the report shows.
// The keys of the chosen rows go into a temporary table of the connection that reads the rows, so a selection of
// any size the lists allow makes one short statement; a selection of cost bearers is printed by the rows' ids, so
// a row that shows a partner's IK prints the institution itself.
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
    // The keys of the selected rows, one list per set the statement names (auswahlIn).
    QList<QStringList> auswahl = {};
};

// "column IN (...)" over a new set of keys of the order; `zahlen`: the column holds whole numbers (row ids), and a
// key that is none names no row.
QString auswahlIn(Auftrag &auftrag, const QString &column, const QStringList &keys, bool zahlen = false);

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
