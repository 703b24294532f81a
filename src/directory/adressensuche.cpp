#include "directory/adressensuche.h"

#include "platform/database.h"
#include "platform/dialect.h"
#include "platform/query.h"
#include "platform/rowreader.h"
#include "platform/suchindex.h"

#include <QHash>
#include <QSet>

namespace adressensuche {

QString teilprojekt(Kategorie k)
{
    switch (k) {
    case Kategorie::K300:
        return QStringLiteral("3");
    case Kategorie::K301:
        return QStringLiteral("4");
    case Kategorie::K302:
        return QStringLiteral("5");
    case Kategorie::K105:
        return QStringLiteral("6");
    default:
        return {};
    }
}

bool istKostentraeger(Kategorie k)
{
    return !teilprojekt(k).isEmpty();
}

QString bereich(Kategorie k)
{
    switch (k) {
    case Kategorie::K105:
        return QStringLiteral("§105");
    case Kategorie::K300:
        return QStringLiteral("§300");
    case Kategorie::K301:
        return QStringLiteral("§301");
    case Kategorie::K302:
        return QStringLiteral("§302");
    case Kategorie::KBV:
        return QStringLiteral("KBV");
    case Kategorie::KH:
        return QStringLiteral("KH");
    case Kategorie::Arzt:
        return QStringLiteral("Arzt");
    }
    return {};
}

bool ausBereich(const QString &text, Kategorie *out)
{
    for (Kategorie k : {Kategorie::K105, Kategorie::K300, Kategorie::K301, Kategorie::K302, Kategorie::KBV,
                        Kategorie::KH, Kategorie::Arzt}) {
        if (bereich(k) == text) {
            *out = k;
            return true;
        }
    }
    return false;
}

} // namespace adressensuche

namespace {

constexpr int Chunk = 500;

QString placeholders(int n)
{
    QStringList q;
    q.reserve(n);
    for (int i = 0; i < n; ++i)
        q << QStringLiteral("?");
    return q.join(QStringLiteral(", "));
}

// The place of a row in its table: among rows of equal rank the first one read wins. On SQLite the rowid, which is
// the id where a table has one. PostgreSQL moves a row it updates (the restructuring updates institutions), so
// there a table with an id goes by it; the others are written only by the imports. "id + 0" sorts by the id
// without inviting the planner to read the whole table along its primary key instead of the few rows the trigram
// indexes name.
QString rowPlace(bool postgres, const QString &table, const QString &alias)
{
    static const QSet<QString> mitId = {QStringLiteral("v5_institutionen"),
                                        QStringLiteral("v5_institutionsverknuepfungen"),
                                        QStringLiteral("v5_institutionsgeschaeftsstellen"),
                                        QStringLiteral("v5_kbvstamm"),
                                        QStringLiteral("v5_krankenhaus"),
                                        QStringLiteral("v5_arzt")};
    const QString prefix = alias.isEmpty() ? QString() : alias + QLatin1Char('.');
    if (!postgres)
        return prefix + QStringLiteral("rowid");
    return mitId.contains(table) ? prefix + QStringLiteral("id + 0") : prefix + QStringLiteral("ctid");
}

// What a hit lacks, looked up by its ik: the first row of `table` (alias x) that meets `filter`, by `order` and
// then by the row's place in the table.
struct Nachschlag {
    QString table;
    QStringList columns; // of x
    QString filter;      // more conditions, or empty
    QVariantList filterValues;
    QString order; // or empty
    QVariantList orderValues;

    QString orderBy(bool postgres) const
    {
        return QStringLiteral(" ORDER BY ") + (order.isEmpty() ? QString() : order + QStringLiteral(", ")) +
               rowPlace(postgres, table, QStringLiteral("x"));
    }
    QString where(const QString &ikTest) const
    {
        return filter.isEmpty() ? ikTest : ikTest + QStringLiteral(" AND ") + filter;
    }
    // The one column of the row for the statement's row t, or NULL when there is none.
    QString subquery(bool postgres, QVariantList &values) const
    {
        values << filterValues << orderValues;
        return QStringLiteral("(SELECT %1 FROM %2 x WHERE %3%4 LIMIT 1)")
            .arg(columns.value(0), table, where(QStringLiteral("x.ik = coalesce(t.ik, '')")), orderBy(postgres));
    }
    // Joins the row for the statement's row t as `alias`, NULL columns when there is none.
    QString join(bool postgres, const QString &alias, QVariantList &values) const
    {
        values << filterValues << orderValues;
        const QString w = where(QStringLiteral("x.ik = coalesce(t.ik, '')"));
        if (postgres)
            return QStringLiteral(" LEFT JOIN LATERAL (SELECT * FROM %1 x WHERE %2%3 LIMIT 1) %4 ON TRUE")
                .arg(table, w, orderBy(true), alias);
        return QStringLiteral(" LEFT JOIN %1 %4 ON %4.rowid = (SELECT x.rowid FROM %1 x WHERE %2%3 LIMIT 1)")
            .arg(table, w, orderBy(false), alias);
    }
    // The row for each of `keys`, as the texts of `columns`; a key without one is missing.
    QHash<QString, QStringList> forKeys(const QString &connection, bool postgres, const QStringList &keys) const;
};

// A cost bearer with a link of kind "13" is listed under the IK it uses for the data exchange; a link of its own
// section comes first when it has links in several.
Nachschlag partnerIk(const QString &tp)
{
    return {QStringLiteral("v5_institutionsverknuepfungen"),
            {QStringLiteral("coalesce(x.vkgpartnerik, '')")},
            QStringLiteral("x.vkgart = '13'"),
            {},
            QStringLiteral("CASE WHEN x.teilprojekt = ? THEN 0 ELSE 1 END"),
            {tp}};
}

// The house address of a cost bearer; one of its own section comes first when the IK has some in several.
Nachschlag kostentraegerAnschrift(const QString &tp)
{
    return {QStringLiteral("v5_institutionsanschrift"),
            {QStringLiteral("x.plz"), QStringLiteral("x.ort"), QStringLiteral("x.strasse")},
            QString(),
            {},
            QStringLiteral("CASE WHEN x.teilprojekt = ? THEN 0 ELSE 1 END"),
            {tp}};
}

// The institution of a cost bearer: the row the kind check admitted comes before other rows of the section, and
// they before rows of other sections. `kinds` is the kind check on x.
Nachschlag kostentraegerInstitution(const QString &tp, const QString &kinds)
{
    return {QStringLiteral("v5_institutionen"),
            {QStringLiteral("x.id"), QStringLiteral("x.kurzname"), QStringLiteral("x.gueltigab"),
             QStringLiteral("x.gueltigbis")},
            QString(),
            {},
            QStringLiteral("CASE WHEN x.teilprojekt = ?%1 THEN 0 WHEN x.teilprojekt = ? THEN 1 ELSE 2 END").arg(kinds),
            {tp, tp}};
}

Nachschlag krankenhausAnschrift()
{
    return {QStringLiteral("v5_krankenhausanschrift"),
            {QStringLiteral("x.plz"), QStringLiteral("x.ort"), QStringLiteral("x.strasse")},
            QString(),
            {},
            QString(),
            {}};
}

Nachschlag krankenhaus()
{
    return {QStringLiteral("v5_krankenhaus"),
            {QStringLiteral("x.id"), QStringLiteral("x.kurzname"), QStringLiteral("x.gueltigab"),
             QStringLiteral("x.gueltigbis")},
            QString(),
            {},
            QString(),
            {}};
}

// The house address joined as "a", read by `pass` under these names; "a_ik" is NULL when there is none.
const QString AnschriftSpalten =
    QStringLiteral(", a.ik AS a_ik, a.plz AS a_plz, a.ort AS a_ort, a.strasse AS a_strasse");

QHash<QString, QStringList> Nachschlag::forKeys(const QString &connection, bool postgres, const QStringList &keys) const
{
    QHash<QString, QStringList> out;
    // On the server the keys go as one array: one statement for any number of them, prepared once per session.
    const qsizetype chunk = postgres ? keys.size() : Chunk;
    for (qsizetype from = 0; from < keys.size(); from += chunk) {
        const QStringList part = keys.mid(from, chunk);
        QVariantList values;
        if (postgres) {
            values << QVariant(part);
        } else {
            for (const QString &k : part)
                values << k;
        }
        values << filterValues << orderValues;
        const QString ikTest = postgres
                                   ? QStringLiteral("x.ik = ANY(?)")
                                   : QStringLiteral("x.ik IN (") + placeholders(int(part.size())) + QLatin1Char(')');
        RowReader q(connection,
                    QStringLiteral("SELECT x.ik, %1 FROM %2 x WHERE %3%4")
                        .arg(columns.join(QStringLiteral(", ")), table, where(ikTest), orderBy(postgres)),
                    values);
        while (q.next()) {
            const QString key = q.text(0);
            if (out.contains(key))
                continue;
            QStringList row;
            for (int c = 1; c <= columns.size(); ++c)
                row << q.text(c);
            out.insert(key, row);
        }
    }
    return out;
}

} // namespace

Tumod_AdressenSuche::Tumod_AdressenSuche(const QString &connectionName) : m_connection(connectionName)
{
    const Dialect d(connectionName);
    m_postgres = d.isPostgres();
    m_index = true;
    m_like = [d](const QString &column, const QString &pattern, QVariantList &values) {
        return d.likeCI(column, pattern, values);
    };
}

Tumod_AdressenSuche::Tumod_AdressenSuche(const QString &connectionName, LikeFn like)
    : m_connection(connectionName), m_like(std::move(like))
{
    m_postgres = Dialect(connectionName).isPostgres();
}

QString Tumod_AdressenSuche::begriff(const SuchOptionen &o)
{
    return Dialect::withoutControlCharacters(o.begriff).trimmed();
}

bool Tumod_AdressenSuche::wortmodus(const SuchOptionen &o)
{
    return o.oder && begriff(o).contains(QLatin1Char(' '));
}

QStringList Tumod_AdressenSuche::muster(const SuchOptionen &o)
{
    const QString t = begriff(o);
    if (t.isEmpty())
        return {};
    if (!wortmodus(o))
        return {t};
    return t.split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

QString Tumod_AdressenSuche::bedingung(const QString &table, const QString &alias, const QStringList &words,
                                       QVariantList &values) const
{
    const QStringList columns = suchindex::spalten(table);
    const QString prefix = alias.isEmpty() ? QString() : alias + QLatin1Char('.');
    QString vorfilter;
    if (m_index && !m_postgres) {
        // PostgreSQL finds its trigram indexes on the folded columns itself; SQLite is told the rows.
        QStringList patterns;
        for (const QString &w : words)
            patterns << QStringLiteral("%") + w + QStringLiteral("%");
        const QString query = suchindex::abfrage(columns, patterns);
        if (!query.isEmpty() && suchindex::vorhanden(m_connection, table)) {
            vorfilter = QStringLiteral("%1rowid IN (SELECT rowid FROM %2 WHERE %2 MATCH ?) AND ")
                            .arg(prefix, suchindex::name(table));
            values << query;
        }
    }
    QStringList perWord;
    for (const QString &w : words) {
        QStringList tests;
        for (const QString &c : columns)
            tests << m_like(prefix + c, QStringLiteral("%") + w + QStringLiteral("%"), values);
        perWord << tests.join(QStringLiteral(" OR "));
    }
    return QStringLiteral("(") + vorfilter + QStringLiteral("(") + perWord.join(QStringLiteral(" OR ")) +
           QStringLiteral("))");
}

bool Tumod_AdressenSuche::trigrammfaehig(const SuchOptionen &o) const
{
    if (!m_postgres || !m_index)
        return false;
    // The physician search takes the whole term as one pattern.
    QStringList patterns;
    for (const QString &w : o.kategorie == Kategorie::Arzt ? QStringList{begriff(o)} : muster(o))
        patterns << QStringLiteral("%") + w + QStringLiteral("%");
    return !patterns.isEmpty() && !suchindex::abfrage({QStringLiteral("x")}, patterns).isEmpty();
}

// The rows of a pass in their order in the table, whether the index or the scan found them.
QString Tumod_AdressenSuche::reihenfolge(const QString &table, const QString &alias) const
{
    return QStringLiteral(" ORDER BY ") + rowPlace(m_postgres, table, alias);
}

// The test of the section. On the server not on the bare column: its b-tree would lead the planner to read every
// row of the section and test the term on each, where the trigram indexes name the few rows that hold it.
QString Tumod_AdressenSuche::abschnitt(const QString &alias) const
{
    return m_postgres ? QStringLiteral("coalesce(%1.teilprojekt, '') = ?").arg(alias)
                      : QStringLiteral("%1.teilprojekt = ?").arg(alias);
}

QString Tumod_AdressenSuche::artFilter(const SuchOptionen &o, const QString &alias) const
{
    if (o.versichertenkarten && o.hauptkostentraeger && o.logischeDAS && o.physischeDAS && o.geschaeftsstellen)
        return {};
    QStringList arten;
    if (o.versichertenkarten)
        arten << QStringLiteral("'01'");
    if (o.hauptkostentraeger)
        arten << QStringLiteral("'02'");
    if (o.logischeDAS)
        arten << QStringLiteral("'04'");
    if (o.physischeDAS)
        arten << QStringLiteral("'03'");
    if (o.geschaeftsstellen)
        arten << QStringLiteral("'07'") << QStringLiteral("'08'");
    arten << QStringLiteral("'99'");
    return QStringLiteral(" AND %1institutionsart IN (%2)")
        .arg(alias.isEmpty() ? QString() : alias + QLatin1Char('.'), arten.join(QStringLiteral(", ")));
}

QList<Tumod_AdressenSuche::Statement> Tumod_AdressenSuche::passes(const SuchOptionen &o) const
{
    const QStringList words = muster(o);
    QList<Statement> out;
    if (words.isEmpty())
        return out;
    const QString tp = adressensuche::teilprojekt(o.kategorie);
    if (!tp.isEmpty()) {
        const bool verband = o.nurVerband && !o.verband.isEmpty();
        const QString kinds = artFilter(o, QStringLiteral("i"));
        struct Pass {
            QString table;
            QString columns;
        };
        const QList<Pass> list = {
            {QStringLiteral("v5_institutionen"), QStringLiteral("t.id, t.ik, t.kurzname, t.gueltigab, t.gueltigbis")},
            {QStringLiteral("v5_institutionsanschrift"),
             QStringLiteral("t.ik, t.anschriftsart, t.plz, t.ort, t.strasse, t.postfach")},
            {QStringLiteral("v5_institutionsansprechpartner"), QStringLiteral("t.ik")},
            {QStringLiteral("v5_institutionsname"), QStringLiteral("t.ik")},
        };
        for (int i = 0; i < list.size(); ++i) {
            Statement s;
            s.sql = QStringLiteral("SELECT ") + list[i].columns;
            QString joins;
            if (i == 0) {
                // Every row of pass 1 is listed, so it reads the partner IK and the house address of its hits
                // itself; the later passes find mostly institutions listed already and complete their few hits
                // afterwards.
                s.sql += QStringLiteral(", ") + partnerIk(tp).subquery(m_postgres, s.values) +
                         QStringLiteral(" AS dta") + AnschriftSpalten;
                joins = kostentraegerAnschrift(tp).join(m_postgres, QStringLiteral("a"), s.values);
            }
            s.sql += QStringLiteral(" FROM %1 t%2 WHERE %3").arg(list[i].table, joins, abschnitt(QStringLiteral("t")));
            s.values << tp;
            if (verband) {
                s.sql += QStringLiteral(" AND t.verband = ?");
                s.values << o.verband;
            }
            s.sql += QStringLiteral(" AND ") + bedingung(list[i].table, QStringLiteral("t"), words, s.values);
            if (i == 0) {
                s.sql += artFilter(o, QStringLiteral("t"));
            } else {
                // Only rows of an institution of this section and of an admitted kind; the association is not
                // part of this check. On the server asked per hit by its IK: as EXISTS the planner may read every
                // institution of the table to join the few hits.
                s.sql += (m_postgres ? QStringLiteral(" AND (SELECT 1 FROM v5_institutionen i WHERE i.ik = t.ik%1 AND "
                                                      "%2 LIMIT 1) IS NOT NULL")
                                     : QStringLiteral(" AND EXISTS (SELECT 1 FROM v5_institutionen i WHERE i.ik = "
                                                      "t.ik%1 AND %2)"))
                             .arg(kinds, abschnitt(QStringLiteral("i")));
                s.values << tp;
            }
            s.sql += reihenfolge(list[i].table, QStringLiteral("t"));
            out << s;
        }
        if (o.geschaeftsstellen) {
            Statement s;
            s.sql = QStringLiteral("SELECT g.id, g.hauptik, g.geschaeftsik, g.name1, g.plz, g.ort, g.strasse, "
                                   "g.gueltigbis FROM v5_institutionsgeschaeftsstellen g WHERE ") +
                    bedingung(QStringLiteral("v5_institutionsgeschaeftsstellen"), QStringLiteral("g"), words, s.values);
            if (o.nurVerband) {
                s.sql += QStringLiteral(" AND EXISTS (SELECT 1 FROM v5_institutionen i WHERE i.ik = g.hauptik");
                if (verband) {
                    s.sql += QStringLiteral(" AND i.verband = ?");
                    s.values << o.verband;
                }
                s.sql += QLatin1Char(')');
            }
            s.sql += reihenfolge(QStringLiteral("v5_institutionsgeschaeftsstellen"), QStringLiteral("g"));
            out << s;
        }
        return out;
    }
    switch (o.kategorie) {
    case Kategorie::KH: {
        // No hospital of kind "00". On the server asked per hit by its IK: as NOT EXISTS the planner reads every
        // hospital once to find the few of that kind.
        const QString ohne00 = m_postgres ? QStringLiteral(" AND (SELECT 1 FROM v5_krankenhaus x WHERE x.ik = t.ik"
                                                           " AND x.institutionsart = '00' LIMIT 1) IS NULL")
                                          : QStringLiteral(" AND NOT EXISTS (SELECT 1 FROM v5_krankenhaus x"
                                                           " WHERE x.institutionsart = '00' AND x.ik = t.ik)");
        Statement p1, p2, p3;
        // Pass 1 reads the house address of its hits itself, as with the cost bearers.
        p1.sql = QStringLiteral("SELECT t.id, t.ik, t.kurzname, t.gueltigab, t.gueltigbis") + AnschriftSpalten +
                 QStringLiteral(" FROM v5_krankenhaus t") +
                 krankenhausAnschrift().join(m_postgres, QStringLiteral("a"), p1.values) + QStringLiteral(" WHERE ") +
                 bedingung(QStringLiteral("v5_krankenhaus"), QStringLiteral("t"), words, p1.values) + ohne00 +
                 reihenfolge(QStringLiteral("v5_krankenhaus"), QStringLiteral("t"));
        p2.sql = QStringLiteral("SELECT t.ik, t.anschriftsart, t.plz, t.ort, t.strasse, t.postfach "
                                "FROM v5_krankenhausanschrift t WHERE ") +
                 bedingung(QStringLiteral("v5_krankenhausanschrift"), QStringLiteral("t"), words, p2.values) + ohne00 +
                 reihenfolge(QStringLiteral("v5_krankenhausanschrift"), QStringLiteral("t"));
        p3.sql = QStringLiteral("SELECT t.ik FROM v5_krankenhausname t WHERE ") +
                 bedingung(QStringLiteral("v5_krankenhausname"), QStringLiteral("t"), words, p3.values) + ohne00 +
                 reihenfolge(QStringLiteral("v5_krankenhausname"), QStringLiteral("t"));
        out << p1 << p2 << p3;
        break;
    }
    case Kategorie::KBV: {
        Statement s;
        s.sql = QStringLiteral("SELECT id, vknr, kassenname, plz, ort, strasse, erstesquartal, letztesquartal "
                               "FROM v5_kbvstamm WHERE ") +
                bedingung(QStringLiteral("v5_kbvstamm"), QString(), words, s.values) +
                reihenfolge(QStringLiteral("v5_kbvstamm"), QString());
        out << s;
        break;
    }
    case Kategorie::Arzt: {
        // The physician search always takes the whole term as one pattern.
        Statement s;
        s.sql =
            QStringLiteral("SELECT id, anr, nachname, vorname, plz, ort, strasse, fachbereich FROM v5_arzt WHERE ") +
            bedingung(QStringLiteral("v5_arzt"), QString(), {begriff(o)}, s.values) +
            reihenfolge(QStringLiteral("v5_arzt"), QString());
        out << s;
        break;
    }
    default:
        break;
    }
    return out;
}

SuchErgebnis Tumod_AdressenSuche::AdressenSuche(const SuchOptionen &o, const std::function<void()> &tick) const
{
    SuchErgebnis r;
    if (begriff(o).isEmpty())
        return r;
    // The setting travels with each statement of the search: no round trip of its own.
    const RowReader::IndexPlans plan(m_connection, trigrammfaehig(o));
    if (adressensuche::istKostentraeger(o.kategorie))
        kostentraeger(o, r, tick);
    else if (o.kategorie == Kategorie::KH)
        krankenhaeuser(o, r, tick);
    else
        einfach(o, r, tick);
    return r;
}

namespace {

// Runs one pass and appends its hits with the IK each is listed under; passes after the first skip an ik that
// is listed already. A hit takes what its pass looked up: the house address and the partner IK.
void pass(const QString &connection, const Tumod_AdressenSuche::Statement &s, int number, QList<AdressenFinden> &hits,
          QStringList &shownIks, QSet<QString> &ids, const std::function<void()> &tick)
{
    RowReader q(connection, s.sql, s.values);
    const int cIk = q.column(QStringLiteral("ik")), cKurzname = q.column(QStringLiteral("kurzname")),
              cAb = q.column(QStringLiteral("gueltigab")), cBis = q.column(QStringLiteral("gueltigbis")),
              cId = q.column(QStringLiteral("id")), cPlz = q.column(QStringLiteral("plz")),
              cOrt = q.column(QStringLiteral("ort")), cArt = q.column(QStringLiteral("anschriftsart")),
              cStrasse = q.column(QStringLiteral("strasse")), cPostfach = q.column(QStringLiteral("postfach")),
              cDta = q.column(QStringLiteral("dta")), cAIk = q.column(QStringLiteral("a_ik")),
              cAPlz = q.column(QStringLiteral("a_plz")), cAOrt = q.column(QStringLiteral("a_ort")),
              cAStrasse = q.column(QStringLiteral("a_strasse"));
    const QString infosAus = QString::number(number);
    int n = 0;
    while (q.next()) {
        if (tick && (++n & 255) == 0)
            tick();
        const QString ik = q.text(cIk);
        if (number > 1 && ids.contains(ik))
            continue;
        AdressenFinden h;
        h.ID = ik;
        h.InfosAus = infosAus;
        if (number == 1) {
            h.IK = ik;
            h.Kurzname = q.text(cKurzname);
            h.GueltigAb = q.text(cAb);
            h.GueltigBis = q.text(cBis);
            h.FID = q.text(cId);
        } else if (number == 2) {
            h.HausanschriftPLZ = q.text(cPlz);
            h.HausanschriftOrt = q.text(cOrt);
            const QString art = q.text(cArt);
            if (art == QLatin1String("1"))
                h.HausanschriftStrasse = q.text(cStrasse);
            else if (art == QLatin1String("2"))
                h.HausanschriftStrasse = QStringLiteral("Postfach ") + q.text(cPostfach);
        }
        if (cAIk >= 0 && !q.isNull(cAIk)) {
            h.HausanschriftPLZ = q.text(cAPlz);
            h.HausanschriftOrt = q.text(cAOrt);
            h.HausanschriftStrasse = q.text(cAStrasse);
        }
        shownIks << (cDta >= 0 && !q.isNull(cDta) ? q.text(cDta) : h.IK);
        ids.insert(ik);
        hits << std::move(h);
    }
}

AdressenTreeData nodeOf(const AdressenFinden &h, const QString &shownIk)
{
    return {shownIk,      h.Kurzname, h.HausanschriftPLZ, h.HausanschriftOrt, h.HausanschriftStrasse, h.GueltigAb,
            h.GueltigBis, h.FID};
}

QStringList uniqueKeys(const QList<AdressenFinden> &hits, const QSet<QString> &passes)
{
    QStringList keys;
    QSet<QString> seen;
    for (const AdressenFinden &h : hits)
        if (passes.contains(h.InfosAus) && !seen.contains(h.ID)) {
            seen.insert(h.ID);
            keys << h.ID;
        }
    return keys;
}

void setAnschrift(AdressenFinden &h, const QHash<QString, QStringList> &anschriften)
{
    const auto a = anschriften.constFind(h.ID);
    h.HausanschriftPLZ = a == anschriften.constEnd() ? QString() : a->at(0);
    h.HausanschriftOrt = a == anschriften.constEnd() ? QString() : a->at(1);
    h.HausanschriftStrasse = a == anschriften.constEnd() ? QString() : a->at(2);
}

void setInstitution(AdressenFinden &h, const QHash<QString, QStringList> &institutionen)
{
    const auto i = institutionen.constFind(h.ID);
    if (i == institutionen.constEnd())
        return;
    h.IK = h.ID;
    h.FID = i->at(0);
    h.Kurzname = i->at(1);
    h.GueltigAb = i->at(2);
    h.GueltigBis = i->at(3);
}

} // namespace

void Tumod_AdressenSuche::kostentraeger(const SuchOptionen &o, SuchErgebnis &r, const std::function<void()> &tick) const
{
    const QString tp = adressensuche::teilprojekt(o.kategorie);
    const QList<Statement> all = passes(o);
    QSet<QString> ids;
    QStringList shownIks;
    for (int i = 0; i < 4; ++i)
        pass(m_connection, all[i], i + 1, r.treffer, shownIks, ids, tick);

    // The hits of the later passes: an address and an institution from their own section when the IK has rows
    // in several, and the partner IK.
    const QStringList later = uniqueKeys(r.treffer, {QStringLiteral("2"), QStringLiteral("3"), QStringLiteral("4")});
    const auto anschriften = kostentraegerAnschrift(tp).forKeys(
        m_connection, m_postgres, uniqueKeys(r.treffer, {QStringLiteral("3"), QStringLiteral("4")}));
    const auto institutionen =
        kostentraegerInstitution(tp, artFilter(o, QStringLiteral("x"))).forKeys(m_connection, m_postgres, later);
    const auto partner = partnerIk(tp).forKeys(m_connection, m_postgres, later);
    if (tick)
        tick();
    r.zeilen.reserve(r.treffer.size());
    for (qsizetype i = 0; i < r.treffer.size(); ++i) {
        AdressenFinden &h = r.treffer[i];
        if (h.InfosAus != QLatin1String("1")) {
            if (h.InfosAus != QLatin1String("2"))
                setAnschrift(h, anschriften);
            setInstitution(h, institutionen);
            const auto p = partner.constFind(h.ID);
            shownIks[i] = p == partner.constEnd() ? h.IK : p->at(0);
        }
        r.zeilen << SuchZeile{nodeOf(h, shownIks[i]), AdressenArt::Institution};
    }

    if (all.size() > 4) {
        // Columns as listed by the statement of pass 5.
        RowReader q(m_connection, all[4].sql, all[4].values);
        while (q.next()) {
            TrusvikIK t;
            t.HauptIK = q.text(1);
            t.GSIK = q.text(2);
            t.Kurzname = q.text(3) + QStringLiteral(" (GST)");
            t.PLZ = q.text(4);
            t.Ort = q.text(5);
            t.Anschrift = q.text(6);
            t.GueltigBis = q.text(7);
            r.trusvikIKs << t;
            r.zeilen << SuchZeile{
                {t.HauptIK, t.Kurzname, t.PLZ, t.Ort, t.Anschrift, QString(), t.GueltigBis, q.text(0)},
                AdressenArt::Geschaeftsstelle};
        }
    }
}

void Tumod_AdressenSuche::krankenhaeuser(const SuchOptionen &o, SuchErgebnis &r,
                                         const std::function<void()> &tick) const
{
    const QList<Statement> all = passes(o);
    QSet<QString> ids;
    QStringList shownIks;
    for (int i = 0; i < all.size(); ++i)
        pass(m_connection, all[i], i + 1, r.treffer, shownIks, ids, tick);

    const auto anschriften =
        krankenhausAnschrift().forKeys(m_connection, m_postgres, uniqueKeys(r.treffer, {QStringLiteral("3")}));
    const auto haeuser = krankenhaus().forKeys(m_connection, m_postgres,
                                               uniqueKeys(r.treffer, {QStringLiteral("2"), QStringLiteral("3")}));
    r.zeilen.reserve(r.treffer.size());
    for (AdressenFinden &h : r.treffer) {
        if (h.InfosAus == QLatin1String("3") && anschriften.contains(h.ID))
            setAnschrift(h, anschriften);
        if (h.InfosAus != QLatin1String("1"))
            setInstitution(h, haeuser);
        r.zeilen << SuchZeile{nodeOf(h, h.IK), AdressenArt::Institution};
    }
}

void Tumod_AdressenSuche::einfach(const SuchOptionen &o, SuchErgebnis &r, const std::function<void()> &tick) const
{
    const QList<Statement> all = passes(o);
    if (all.isEmpty())
        return;
    // Columns as listed by the statements of KBV and physicians; thousands of rows for a common name.
    RowReader q(m_connection, all[0].sql, all[0].values);
    const bool arzt = o.kategorie == Kategorie::Arzt;
    int n = 0;
    while (q.next()) {
        if (tick && (++n & 255) == 0)
            tick();
        AdressenTreeData d;
        if (arzt)
            d = {q.text(1), q.text(2) + QStringLiteral(", ") + q.text(3),
                 q.text(4), q.text(5),
                 q.text(6), q.text(7),
                 QString(), q.text(0)};
        else
            d = {q.text(1), q.text(2), q.text(3), q.text(4), q.text(5), q.text(6), q.text(7), q.text(0)};
        r.zeilen << SuchZeile{d, AdressenArt::Institution};
    }
}
