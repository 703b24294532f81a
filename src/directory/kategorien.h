#pragma once
// Whole-category loads of the address page: which stored statement lists a category and how its rows become
// list rows.
#include "app/deencrypt.h"
#include "app/noderecords.h"
#include "directory/adressensuche.h"

class Query;

namespace kategorien {

// The statement that lists the whole category: the radio's (`menue` false) or the menu entry's.
QString statement(const Tumod_DeEncrypt &de, Kategorie k, bool menue, const QString &connection);
// The list of the program start: every §105 institution with its house address.
QString startliste(const Tumod_DeEncrypt &de);
// A row of those statements as a list row.
AdressenTreeData zeile(const Query &q, Kategorie k);

} // namespace kategorien
