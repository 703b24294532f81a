#include "directory/kategorien.h"

#include "platform/dialect.h"
#include "platform/query.h"

namespace kategorien {

QString statement(const Tumod_DeEncrypt &de, Kategorie k, bool menue, const QString &connection)
{
    auto pair = [&](int a, int b) { return de.SQLDecrypt(a) + QLatin1Char(' ') + de.SQLDecrypt(b); };
    switch (k) {
    case Kategorie::K301: return menue ? pair(291, 292) : pair(249, 250);
    case Kategorie::K302: return menue ? pair(293, 294) : pair(251, 252);
    case Kategorie::K300: return menue ? pair(289, 290) : pair(253, 254);
    case Kategorie::K105: return menue ? pair(295, 296) : pair(255, 256);
    case Kategorie::KBV: return de.SQLDecrypt(menue ? 297 : 261);
    case Kategorie::KH: return de.SQLDecrypt(menue ? 298 : 259);
    case Kategorie::Arzt:
        // The radio lists only the first 10000 physicians; the menu entry all of them.
        return menue ? de.SQLDecrypt(299) : QStringLiteral("SELECT * FROM v5_arzt") + Dialect(connection).limit(10000);
    }
    return {};
}

QString startliste(const Tumod_DeEncrypt &de)
{
    return QStringLiteral("SELECT v5_institutionen.*, v5_institutionsanschrift.* FROM v5_institutionen LEFT JOIN "
                          "v5_institutionsanschrift ON v5_institutionen.ik = v5_institutionsanschrift.ik ")
           + de.SQLDecrypt(8);
}

AdressenTreeData zeile(const Query &q, Kategorie k)
{
    switch (k) {
    case Kategorie::KBV:
        return {q.field(QStringLiteral("vknr")), q.field(QStringLiteral("kassenname")), q.field(QStringLiteral("plz")),
                q.field(QStringLiteral("ort")), q.field(QStringLiteral("strasse")),
                q.field(QStringLiteral("erstesquartal")), q.field(QStringLiteral("letztesquartal")),
                q.field(QStringLiteral("id"))};
    case Kategorie::Arzt:
        return {q.field(QStringLiteral("anr")),
                q.field(QStringLiteral("nachname")) + QStringLiteral(", ") + q.field(QStringLiteral("vorname")),
                q.field(QStringLiteral("plz")), q.field(QStringLiteral("ort")), q.field(QStringLiteral("strasse")),
                q.field(QStringLiteral("fachbereich")), QString(), q.field(QStringLiteral("id"))};
    case Kategorie::KH:
        return {q.field(QStringLiteral("v5_krankenhaus.ik")), q.field(QStringLiteral("kurzname")),
                q.field(QStringLiteral("plz")), q.field(QStringLiteral("ort")), q.field(QStringLiteral("strasse")),
                q.field(QStringLiteral("gueltigab")), q.field(QStringLiteral("gueltigbis")),
                q.field(QStringLiteral("v5_krankenhaus.id"))};
    default:
        return {q.field(QStringLiteral("v5_institutionen.ik")), q.field(QStringLiteral("kurzname")),
                q.field(QStringLiteral("plz")), q.field(QStringLiteral("ort")), q.field(QStringLiteral("strasse")),
                q.field(QStringLiteral("gueltigab")), q.field(QStringLiteral("gueltigbis")),
                q.field(QStringLiteral("v5_institutionen.id"))};
    }
}

} // namespace kategorien
