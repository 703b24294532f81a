#pragma once
// The thirteen address searches of the benchmarks: a rare term (an IK), a common one and "Köln Bonn" with "Oder" in
// §301 and the hospitals; a rare number, a common name, a field and a town in the physician register; a rare VKNR,
// "AOK" and a town in the KBV list. The rare terms are keys of single rows of the data the benchmark runs on.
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

// The rare terms (empty here) are chosen from the data by rareTerm.
inline const QList<Case> &cases()
{
    static const QList<Case> c = {
        {QStringLiteral("§301 rare \"%1\""), Kategorie::K301, QString(), false},
        {QStringLiteral("§301 common \"AOK\""), Kategorie::K301, QStringLiteral("AOK"), false},
        {QStringLiteral("§301 \"Köln Bonn\" Oder"), Kategorie::K301, QStringLiteral("Köln Bonn"), true},
        {QStringLiteral("KH rare \"%1\""), Kategorie::KH, QString(), false},
        {QStringLiteral("KH common \"Klinik\""), Kategorie::KH, QStringLiteral("Klinik"), false},
        {QStringLiteral("KH \"Köln Bonn\" Oder"), Kategorie::KH, QStringLiteral("Köln Bonn"), true},
        {QStringLiteral("Arzt rare \"%1\""), Kategorie::Arzt, QString(), false},
        {QStringLiteral("Arzt common \"Müller\""), Kategorie::Arzt, QStringLiteral("Müller"), false},
        {QStringLiteral("Arzt field \"Innere\""), Kategorie::Arzt, QStringLiteral("Innere"), false},
        {QStringLiteral("Arzt town \"Köln\""), Kategorie::Arzt, QStringLiteral("Köln"), false},
        {QStringLiteral("KBV rare \"%1\""), Kategorie::KBV, QString(), false},
        {QStringLiteral("KBV common \"AOK\""), Kategorie::KBV, QStringLiteral("AOK"), false},
        {QStringLiteral("KBV town \"Berlin\""), Kategorie::KBV, QStringLiteral("Berlin"), false},
    };
    return c;
}

// The rare term of a category, taken from the data: the key in the middle of its keys in order (an IK of a §301
// cost bearer or of a hospital, the number of a physician in Bavaria, a VKNR of the KBV list). Ordered by value, so
// both engines choose the same term on the same generated data.
inline QString rareTerm(const QString &connection, Kategorie k)
{
    QString column, from;
    switch (k) {
    case Kategorie::K301:
        column = QStringLiteral("ik");
        from = QStringLiteral("v5_institutionen WHERE teilprojekt = '4'");
        break;
    case Kategorie::KH:
        column = QStringLiteral("ik");
        from = QStringLiteral("v5_krankenhaus");
        break;
    case Kategorie::Arzt:
        column = QStringLiteral("anr");
        from = QStringLiteral("v5_arzt WHERE bundesland = 'BAY'");
        break;
    default:
        column = QStringLiteral("vknr");
        from = QStringLiteral("v5_kbvstamm");
        break;
    }
    Query n(connection);
    n.open(QStringLiteral("SELECT COUNT(*) FROM %1").arg(from));
    Query q(connection);
    q.open(QStringLiteral("SELECT %1 FROM %2 ORDER BY %1 LIMIT 1 OFFSET %3")
               .arg(column, from)
               .arg(n.value(0).toInt() / 2));
    return q.field(column);
}

// The cases with their rare terms filled in.
inline QList<Case> casesOf(const QString &connection)
{
    QList<Case> list = cases();
    for (Case &c : list)
        if (c.term.isEmpty()) {
            c.term = rareTerm(connection, c.kategorie);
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
