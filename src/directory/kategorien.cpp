#include "directory/kategorien.h"

#include "app/statements.h"
#include "platform/dialect.h"
#include "platform/query.h"

namespace kategorien {

QString statement(const Tumod_DeEncrypt &de, Kategorie k, bool menue, const QString &connection)
{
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
    return QStringLiteral("SELECT v5_institutionen.*, v5_institutionsanschrift.* FROM v5_institutionen LEFT JOIN "
                          "v5_institutionsanschrift ON v5_institutionen.ik = v5_institutionsanschrift.ik ") +
           de.SQLDecrypt(stmt::StartlisteBedingung);
}

AdressenTreeData zeile(const Query &q, Kategorie k)
{
    switch (k) {
    case Kategorie::KBV:
        return {q.field(QStringLiteral("vknr")),
                q.field(QStringLiteral("kassenname")),
                q.field(QStringLiteral("plz")),
                q.field(QStringLiteral("ort")),
                q.field(QStringLiteral("strasse")),
                q.field(QStringLiteral("erstesquartal")),
                q.field(QStringLiteral("letztesquartal")),
                q.field(QStringLiteral("id"))};
    case Kategorie::Arzt:
        return {q.field(QStringLiteral("anr")),
                q.field(QStringLiteral("nachname")) + QStringLiteral(", ") + q.field(QStringLiteral("vorname")),
                q.field(QStringLiteral("plz")),
                q.field(QStringLiteral("ort")),
                q.field(QStringLiteral("strasse")),
                q.field(QStringLiteral("fachbereich")),
                QString(),
                q.field(QStringLiteral("id"))};
    case Kategorie::KH:
        return {q.field(QStringLiteral("v5_krankenhaus.ik")),
                q.field(QStringLiteral("kurzname")),
                q.field(QStringLiteral("plz")),
                q.field(QStringLiteral("ort")),
                q.field(QStringLiteral("strasse")),
                q.field(QStringLiteral("gueltigab")),
                q.field(QStringLiteral("gueltigbis")),
                q.field(QStringLiteral("v5_krankenhaus.id"))};
    default:
        return {q.field(QStringLiteral("v5_institutionen.ik")),
                q.field(QStringLiteral("kurzname")),
                q.field(QStringLiteral("plz")),
                q.field(QStringLiteral("ort")),
                q.field(QStringLiteral("strasse")),
                q.field(QStringLiteral("gueltigab")),
                q.field(QStringLiteral("gueltigbis")),
                q.field(QStringLiteral("v5_institutionen.id"))};
    }
}

} // namespace kategorien
