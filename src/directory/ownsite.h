#pragma once
// Which links of the cost-bearer file apply to this installation. Every reader of v5_institutionsverknuepfungen
// (details, tree, exports, restructuring, master check) takes the condition from here, so the rule lives in one
// place and its values are always bound.
#include "app/mainfields.h"

#include <QString>
#include <QVariantList>

struct OwnSite {
    QString ik;
    QString bundesland;
    QString kvBezirk;
    QString leistungserbringerArt;

    static OwnSite from(const MainFields &main)
    {
        return {main.LokalIK, main.LokalBundesland, main.LokalKVBezirk, main.LokalLeistungserbringerArt};
    }
};

namespace ownsite {

// "(...)" holding the four groups over the link columns, qualified by `alias` when given ("v" gives "v.lebld");
// appends its values to `values` in the order of its placeholders. A link applies when its federal state is
// empty, "99" or the own one; its KV district empty, "99" or the own one; its provider type empty, "00", "99",
// the own code or the own code's first character followed by "0"; and it is not reserved to another provider.
QString condition(const OwnSite &site, QVariantList &values, const QString &alias = QString());

// The same rule on values already read, for code that holds a link row in memory.
bool applies(const OwnSite &site, const QString &lebld, const QString &lebzk, const QString &acode,
             const QString &abik);

} // namespace ownsite
