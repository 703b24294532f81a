#pragma once
// Following a link of the "Verweise" tab: the rows that replace the result list, the link's target as a KBV entry,
// as the cost bearer of the section or, when the section has none, as its branch offices.
#include "app/deencrypt.h"
#include "app/noderecords.h"
#include "directory/adressensuche.h"

#include <QList>

namespace verweisziel {

struct Zeile {
    AdressenTreeData node;
    AdressenArt art = AdressenArt::Institution;
};

// The rows for the target in the category. `schritt` follows the steps reached, so that a failure can name where
// it happened (0 to 8 or 12). Throws DbError.
QList<Zeile> zeilen(const QString &connection, const Tumod_DeEncrypt &de, Kategorie k, const QString &ziel,
                    int &schritt);

} // namespace verweisziel
