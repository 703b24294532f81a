/*
 * Supplies the SQL that loads a whole category and maps its rows to list rows. The texts come
 * mostly from numbered stored statements, some completed here with a condition. statement() and
 * zeile() have to be given the same category, because the column names looked up depend on the
 * table the statement reads.
 */
#include "directory/kategorien.h"

#include "app/stmt.h"
#include "platform/dialect.h"
#include "platform/query.h"

namespace kategorien {

QString statement(const Tumod_DeEncrypt &de, Kategorie k, bool menue, const QString &connection)
{
    // The blank keeps the last word of the statement and the first of its condition apart.
    auto pair = [&](int a, int b) { return de.SQLDecrypt(a) + QLatin1Char(' ') + de.SQLDecrypt(b); };
    switch (k) {
    case Kategorie::K301:
        return menue ? pair(stmt::Menue301, stmt::Menue301Bedingung)
                     : pair(stmt::Kategorie301, stmt::Kategorie301Bedingung);
    case Kategorie::K302:
        return menue ? pair(stmt::Menue302, stmt::Menue302Bedingung)
                     : pair(stmt::Kategorie302, stmt::Kategorie302Bedingung);
    case Kategorie::K300:
        return menue ? pair(stmt::Menue300, stmt::Menue300Bedingung)
                     : pair(stmt::Kategorie300, stmt::Kategorie300Bedingung);
    case Kategorie::K105:
        return menue ? pair(stmt::Menue105, stmt::Menue105Bedingung)
                     : pair(stmt::Kategorie105, stmt::Kategorie105Bedingung);
    case Kategorie::KBV:
        return de.SQLDecrypt(menue ? stmt::MenueKBV : stmt::KategorieKBV);
    case Kategorie::KH:
        return de.SQLDecrypt(menue ? stmt::MenueKH : stmt::KategorieKH);
    case Kategorie::Arzt:
        // The radio lists only the first 10000 physicians; the menu entry all of them.
        return menue ? de.SQLDecrypt(stmt::MenueArzt)
                     : QStringLiteral("SELECT * FROM v5_arzt") + Dialect(connection).limit(10000);
    }
    return {};
}

QString startliste(const Tumod_DeEncrypt &de)
{
    // The LEFT JOIN keeps institutions that have no address row. Both tables have an ik column,
    // which is why zeile() asks for it with the table name.
    return QStringLiteral("SELECT v5_institutionen.*, v5_institutionsanschrift.* FROM v5_institutionen LEFT JOIN "
                          "v5_institutionsanschrift ON v5_institutionen.ik = v5_institutionsanschrift.ik ") +
           de.SQLDecrypt(stmt::StartlisteBedingung);
}

AdressenTreeData zeile(const Query &q, Kategorie k)
{
    // The address columns are named alike in every table; key, name, validity and id are not (none: left empty).
    auto felder = [&q](const char *ik, const char *name, const char *von, const char *bis,
                       const char *id) -> AdressenTreeData {
        // A null name yields an empty text instead of a request for a column without a name.
        auto f = [&q](const char *column) { return column ? q.field(QString::fromLatin1(column)) : QString(); };
        return {f(ik), f(name), f("plz"), f("ort"), f("strasse"), f(von), f(bis), f(id)};
    };
    switch (k) {
    case Kategorie::KBV:
        return felder("vknr", "kassenname", "erstesquartal", "letztesquartal", "id");
    case Kategorie::Arzt: {
        // fachbereich goes into the slot that otherwise takes the start of validity; the name is
        // put together below as "nachname, vorname".
        AdressenTreeData z = felder("anr", nullptr, "fachbereich", nullptr, "id");
        z.FKurzname = q.field(QStringLiteral("nachname")) + QStringLiteral(", ") + q.field(QStringLiteral("vorname"));
        return z;
    }
    case Kategorie::KH:
        return felder("v5_krankenhaus.ik", "kurzname", "gueltigab", "gueltigbis", "v5_krankenhaus.id");
    // The § categories share the columns of v5_institutionen, which startliste() selects as well.
    default:
        return felder("v5_institutionen.ik", "kurzname", "gueltigab", "gueltigbis", "v5_institutionen.id");
    }
}

} // namespace kategorien
