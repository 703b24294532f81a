#pragma once
// Rows of v5_suchhistory written and read by the address page. Catalogue rows carry "ja"/"nein" in v2011/v2012,
// address rows leave both empty.
#include "directory/adressensuche.h"

#include <QList>
#include <QString>
#include <optional>

struct SuchhistoryZeile {
    QString id;
    QString bereich;
    QString begriff;
    QString vkg;
    QString vik, hkt, log, phy, ges, nv;
    QString verband;
};

namespace suchhistory {

// The row an address search writes: area, the term as typed, "keine"/"Oder", "ja"/"nein" per box, the Verband.
SuchhistoryZeile zeileAus(const SuchOptionen &o);
void schreiben(const QString &connection, const SuchhistoryZeile &z);
// The 20 newest address rows, newest first. `nachSuche` selects by v2012 (after a search), otherwise by v2011
// (at program start); for the rows the program writes both give the same rows.
QList<SuchhistoryZeile> adressListe(const QString &connection, bool nachSuche = true);
std::optional<SuchhistoryZeile> lesen(const QString &connection, const QString &id);
// The options a stored row re-runs with; a stored empty Verband stays empty.
SuchOptionen optionenAus(const SuchhistoryZeile &z, Kategorie kategorie);
// Deletes every row that is not a catalogue row.
void adressenLoeschen(const QString &connection);

} // namespace suchhistory
