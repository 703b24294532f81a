/*
 * Builds the list rows for the target of a link, by the category it is opened in. KBV entries come
 * from a query of their own; a category that is no cost-bearer section gives an empty list;
 * otherwise the cost bearer of the IK becomes one row, and only when there is none are its branch
 * offices listed. schritt is written along the way and keeps its last value when a query throws;
 * the KBV path leaves it untouched.
 */
#include "directory/verweisziel.h"

#include "app/stmt.h"
#include "platform/query.h"

namespace verweisziel {

QList<Zeile> zeilen(const QString &connection, const Tumod_DeEncrypt &de, Kategorie k, const QString &ziel,
                    int &schritt)
{
    QList<Zeile> out;
    Query q(connection);
    auto f = [&q](const char *column) { return q.field(QLatin1String(column)); };
    if (k == Kategorie::KBV) {
        q.open(de.SQLDecrypt(stmt::VerweisKBV), {ziel});
        for (q.first(); !q.eof(); q.next())
            out << Zeile{{f("vknr"), f("kassenname"), f("plz"), f("ort"), f("strasse"), f("erstesquartal"),
                          f("letztesquartal"), f("id")}};
        return out;
    }
    if (!adressensuche::istKostentraeger(k))
        return out;
    const QString tp = adressensuche::teilprojekt(k);
    q.open(de.SQLDecrypt(stmt::VerweisInstitution) + QStringLiteral(" AND teilprojekt = ? ORDER BY id"), {ziel, tp});
    schritt = 2;
    if (!q.isEmpty()) {
        schritt = 3;
        // Takes the first row by id. Postcode, town and address stay empty when neither address
        // query below finds a row; the cost bearer is listed all the same.
        AdressenTreeData node{f("ik"), f("kurzname"), {}, {}, {}, f("gueltigab"), f("gueltigbis"), f("id")};
        Query a(connection);
        a.open(de.SQLDecrypt(stmt::VerweisAnschrift) + QLatin1Char(' ') +
                   de.SQLDecrypt(stmt::VerweisAnschriftHausanschrift),
               {node.FIK});
        schritt = 4;
        if (!a.isEmpty()) {
            node.FPLZ = a.field(QStringLiteral("plz"));
            node.FOrt = a.field(QStringLiteral("ort"));
            node.FAnschrift = a.field(QStringLiteral("strasse"));
            schritt = 5;
        } else {
            // Without a street address the first address row stands in, its post-office box in the address column.
            a.open(QStringLiteral("SELECT plz, ort, postfach FROM v5_institutionsanschrift WHERE ik = ?"), {node.FIK});
            if (!a.isEmpty()) {
                node.FPLZ = a.field(QStringLiteral("plz"));
                node.FOrt = a.field(QStringLiteral("ort"));
                node.FAnschrift = a.field(QStringLiteral("postfach"));
            }
        }
        out << Zeile{node};
        return out;
    }
    // No cost bearer of that IK in the section: its branch offices without a section and, but in §300, those of
    // the section.
    schritt = 6;
    // The bracket opened here is closed after the optional OR, so that the IK condition holds for
    // each alternative. The values follow the placeholders: ziel, then tp.
    QString sql =
        de.SQLDecrypt(stmt::VerweisGeschaeftsstelle) + QStringLiteral(" AND (teilprojekt IS NULL OR teilprojekt = ''");
    QVariantList values{ziel};
    if (k != Kategorie::K300) {
        sql += QStringLiteral(" OR teilprojekt = ?");
        values << tp;
    }
    sql += QStringLiteral(") ORDER BY id");
    q.open(sql, values);
    // 12 remains when the result is empty; the first row sets 8.
    schritt = 12;
    for (q.first(); !q.eof(); q.next()) {
        schritt = 8;
        out << Zeile{
            {f("geschaeftsik"), f("name1"), f("plz"), f("ort"), f("strasse"), QString(), f("gueltigbis"), f("id")},
            AdressenArt::Geschaeftsstelle};
    }
    return out;
}

} // namespace verweisziel
