#pragma once
// The thirteen address searches of the benchmarks: a rare term (an IK), a common one and "Köln Bonn" with "Oder" in
// §301 and the hospitals; a rare number, a common name, a field and a town in the physician register; a rare VKNR,
// "AOK" and a town in the KBV list.
#include "directory/adressensuche.h"
#include "platform/query.h"

#include <QList>
#include <QString>

namespace addresscases {

struct Case {
    QString label;
    Kategorie kategorie;
    QString term;
    bool oder;
};

// The rare terms are the IKs of one §301 cost bearer and one hospital of the generated set (seed 1), the number of
// one physician in Bavaria and a VKNR of the KBV list (filled in by withRareVknr).
inline const QList<Case> &cases()
{
    static const QList<Case> c = {
        {QStringLiteral("§301 rare \"100947082\""), Kategorie::K301, QStringLiteral("100947082"), false},
        {QStringLiteral("§301 common \"AOK\""), Kategorie::K301, QStringLiteral("AOK"), false},
        {QStringLiteral("§301 \"Köln Bonn\" Oder"), Kategorie::K301, QStringLiteral("Köln Bonn"), true},
        {QStringLiteral("KH rare \"261530640\""), Kategorie::KH, QStringLiteral("261530640"), false},
        {QStringLiteral("KH common \"Klinik\""), Kategorie::KH, QStringLiteral("Klinik"), false},
        {QStringLiteral("KH \"Köln Bonn\" Oder"), Kategorie::KH, QStringLiteral("Köln Bonn"), true},
        {QStringLiteral("Arzt rare \"090004711\""), Kategorie::Arzt, QStringLiteral("090004711"), false},
        {QStringLiteral("Arzt common \"Müller\""), Kategorie::Arzt, QStringLiteral("Müller"), false},
        {QStringLiteral("Arzt field \"Innere\""), Kategorie::Arzt, QStringLiteral("Innere"), false},
        {QStringLiteral("Arzt town \"Köln\""), Kategorie::Arzt, QStringLiteral("Köln"), false},
        {QStringLiteral("KBV rare \"%1\""), Kategorie::KBV, QString(), false},
        {QStringLiteral("KBV common \"AOK\""), Kategorie::KBV, QStringLiteral("AOK"), false},
        {QStringLiteral("KBV town \"Berlin\""), Kategorie::KBV, QStringLiteral("Berlin"), false},
    };
    return c;
}

// The cases with the rare VKNR: one from the middle of the KBV list (in the order of its rows on SQLite, by number
// on the server, which has no row order).
inline QList<Case> casesOf(const QString &connection, bool postgres)
{
    QList<Case> list = cases();
    Query q(connection);
    q.open(postgres ? QStringLiteral("SELECT vknr FROM v5_kbvstamm ORDER BY vknr LIMIT 1 OFFSET 500")
                    : QStringLiteral("SELECT vknr FROM v5_kbvstamm ORDER BY rowid LIMIT 1 OFFSET 500"));
    for (Case &c : list)
        if (c.kategorie == Kategorie::KBV && c.term.isEmpty()) {
            c.term = q.field(QStringLiteral("vknr"));
            c.label = c.label.arg(c.term);
        }
    return list;
}

inline SuchOptionen optionsOf(const Case &c)
{
    SuchOptionen o;
    o.kategorie = c.kategorie;
    o.begriff = c.term;
    o.oder = c.oder;
    return o;
}

} // namespace addresscases
