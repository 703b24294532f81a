/*
 * Answers whether a link row applies to this site in two forms, SQL text with bound values and a
 * check on strings in memory, which must change together so that both judge a row alike.
 */
#include "directory/ownsite.h"

namespace ownsite {

QString condition(const OwnSite &site, QVariantList &values, const QString &alias)
{
    const QString p = alias.isEmpty() ? QString() : alias + QLatin1Char('.');
    // A column the package left NULL counts as empty.
    auto col = [&](const char *name) { return QStringLiteral("COALESCE(%1%2, '')").arg(p, QLatin1String(name)); };
    // Five values for the five placeholders, in this order; the provider type takes two, so with
    // the code "35" the link codes "35" and "30" both match.
    values << site.bundesland << site.kvBezirk << site.leistungserbringerArt
           << site.leistungserbringerArt.left(1) + QLatin1Char('0') << site.ik;
    return QStringLiteral("((%1 = '' OR %1 = '99' OR %1 = ?)"
                          " AND (%2 = '' OR %2 = '99' OR %2 = ?)"
                          " AND (%3 = '' OR %3 = '00' OR %3 = '99' OR %3 = ? OR %3 = ?)"
                          " AND (%4 = '' OR %4 = ?))")
        .arg(col("lebld"), col("lebzk"), col("acode"), col("abik"));
}

bool applies(const OwnSite &site, const QString &lebld, const QString &lebzk, const QString &acode, const QString &abik)
{
    // condition() turns NULL into ''; here a null QString passes isEmpty() the same way.
    const bool bld = lebld.isEmpty() || lebld == QLatin1String("99") || lebld == site.bundesland;
    const bool bzk = lebzk.isEmpty() || lebzk == QLatin1String("99") || lebzk == site.kvBezirk;
    const bool art = acode.isEmpty() || acode == QLatin1String("00") || acode == QLatin1String("99") ||
                     acode == site.leistungserbringerArt ||
                     acode == site.leistungserbringerArt.left(1) + QLatin1Char('0');
    const bool ab = abik.isEmpty() || abik == site.ik;
    return bld && bzk && art && ab;
}

} // namespace ownsite
