#include "directory/adressensuche.h"

#include "platform/database.h"
#include "platform/dialect.h"
#include "platform/query.h"

#include <QHash>
#include <QSet>
#include <QSqlQuery>
#include <QSqlRecord>

namespace kategorie {

QString teilprojekt(Kategorie k)
{
    switch (k) {
    case Kategorie::K300: return QStringLiteral("3");
    case Kategorie::K301: return QStringLiteral("4");
    case Kategorie::K302: return QStringLiteral("5");
    case Kategorie::K105: return QStringLiteral("6");
    default: return {};
    }
}

bool istKostentraeger(Kategorie k)
{
    return !teilprojekt(k).isEmpty();
}

QString bereich(Kategorie k)
{
    switch (k) {
    case Kategorie::K105: return QStringLiteral("§105");
    case Kategorie::K300: return QStringLiteral("§300");
    case Kategorie::K301: return QStringLiteral("§301");
    case Kategorie::K302: return QStringLiteral("§302");
    case Kategorie::KBV: return QStringLiteral("KBV");
    case Kategorie::KH: return QStringLiteral("KH");
    case Kategorie::Arzt: return QStringLiteral("Arzt");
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

} // namespace kategorie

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

// The rows of a statement as they come, columns read by position: a search reads thousands of rows, and
// buffering them or looking columns up by name per value costs more than the statements themselves.
class Rows {
public:
    Rows(const QString &connection, const QString &sql, const QVariantList &values)
        : m_q(QSqlDatabase::database(connection, false))
    {
        m_q.setForwardOnly(true);
        db::run(m_q, sql, values);
    }
    bool next() { return m_q.next(); }
    int column(const QString &name) const { return m_q.record().indexOf(name); }
    // "" for NULL and for a column the statement does not have.
    QString text(int column) const
    {
        const QVariant v = column < 0 ? QVariant() : m_q.value(column);
        return v.isNull() ? QString(QLatin1String("")) : v.toString();
    }
    int number(int column) const { return m_q.value(column).toInt(); }

private:
    QSqlQuery m_q;
};

// Reads the rows of `sqlHead` + " IN (...)" for many keys, a chunk of keys per statement.
template <class F>
void forKeys(const QString &connection, const QString &sqlHead, const QVariantList &headValues,
             const QStringList &keys, F &&perRow)
{
    for (qsizetype from = 0; from < keys.size(); from += Chunk) {
        const QStringList part = keys.mid(from, Chunk);
        QVariantList values = headValues;
        for (const QString &k : part)
            values << k;
        Rows q(connection, sqlHead + QStringLiteral(" IN (") + placeholders(int(part.size())) + QLatin1Char(')'), values);
        while (q.next())
            perRow(q);
    }
}

// The first row per key, a row of the wanted rank winning over rows of a lower one (rank 0 is best).
template <class Row>
struct FirstPerKey {
    struct Entry {
        Row row;
        int rank;
    };
    QHash<QString, Entry> rows;
    void offer(const QString &key, const Row &row, int rank)
    {
        auto it = rows.find(key);
        if (it == rows.end())
            rows.insert(key, {row, rank});
        else if (rank < it->rank)
            *it = {row, rank};
    }
    const Row *find(const QString &key) const
    {
        auto it = rows.constFind(key);
        return it == rows.constEnd() ? nullptr : &it->row;
    }
};

struct Anschrift {
    QString plz, ort, strasse;
};
struct Institution {
    QString ik, kurzname, gueltigab, gueltigbis, id;
};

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

} // namespace

Tumod_AdressenSuche::Tumod_AdressenSuche(const QString &connectionName) : m_connection(connectionName)
{
    const Dialect d(connectionName);
    m_like = [d](const QString &column, const QString &pattern, QVariantList &values) {
        return d.likeCI(column, pattern, values);
    };
}

Tumod_AdressenSuche::Tumod_AdressenSuche(const QString &connectionName, LikeFn like)
    : m_connection(connectionName), m_like(std::move(like))
{
}

bool Tumod_AdressenSuche::wortmodus(const SuchOptionen &o)
{
    return o.oder && o.begriff.trimmed().contains(QLatin1Char(' '));
}

QStringList Tumod_AdressenSuche::muster(const SuchOptionen &o)
{
    const QString t = o.begriff.trimmed();
    if (t.isEmpty())
        return {};
    if (!wortmodus(o))
        return {t};
    return t.split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

QString Tumod_AdressenSuche::bedingung(const QStringList &columns, const QStringList &words, QVariantList &values) const
{
    QStringList perWord;
    for (const QString &w : words) {
        QStringList tests;
        for (const QString &c : columns)
            tests << m_like(c, QStringLiteral("%") + w + QStringLiteral("%"), values);
        perWord << tests.join(QStringLiteral(" OR "));
    }
    return QStringLiteral("(") + perWord.join(QStringLiteral(" OR ")) + QLatin1Char(')');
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
    const QString tp = kategorie::teilprojekt(o.kategorie);
    if (!tp.isEmpty()) {
        const bool verband = o.nurVerband && !o.verband.isEmpty();
        const QString kinds = artFilter(o, QStringLiteral("i"));
        struct Pass {
            QString table;
            QString columns;
            QStringList searched;
        };
        const QList<Pass> list = {
            {QStringLiteral("v5_institutionen"), QStringLiteral("t.id, t.ik, t.kurzname, t.gueltigab, t.gueltigbis"),
             {QStringLiteral("t.ik"), QStringLiteral("t.kurzname")}},
            {QStringLiteral("v5_institutionsanschrift"),
             QStringLiteral("t.ik, t.anschriftsart, t.plz, t.ort, t.strasse, t.postfach"),
             {QStringLiteral("t.plz"), QStringLiteral("t.ort")}},
            {QStringLiteral("v5_institutionsansprechpartner"), QStringLiteral("t.ik"),
             {QStringLiteral("t.name"), QStringLiteral("t.telefon"), QStringLiteral("t.telefax"),
              QStringLiteral("t.arbeitsgebiet")}},
            {QStringLiteral("v5_institutionsname"), QStringLiteral("t.ik"),
             {QStringLiteral("t.name1"), QStringLiteral("t.name2"), QStringLiteral("t.name3"),
              QStringLiteral("t.name4")}},
        };
        for (int i = 0; i < list.size(); ++i) {
            Statement s;
            s.values << tp;
            s.sql = QStringLiteral("SELECT %1 FROM %2 t WHERE t.teilprojekt = ?").arg(list[i].columns, list[i].table);
            if (verband) {
                s.sql += QStringLiteral(" AND t.verband = ?");
                s.values << o.verband;
            }
            s.sql += QStringLiteral(" AND ") + bedingung(list[i].searched, words, s.values);
            if (i == 0) {
                s.sql += artFilter(o, QStringLiteral("t"));
            } else {
                // Only rows of an institution of this section and of an admitted kind; the association is not
                // part of this check.
                s.sql += QStringLiteral(" AND EXISTS (SELECT 1 FROM v5_institutionen i WHERE i.ik = t.ik%1"
                                        " AND i.teilprojekt = ?)")
                             .arg(kinds);
                s.values << tp;
            }
            out << s;
        }
        if (o.geschaeftsstellen) {
            Statement s;
            s.sql = QStringLiteral("SELECT g.id, g.hauptik, g.geschaeftsik, g.name1, g.plz, g.ort, g.strasse, "
                                   "g.gueltigbis FROM v5_institutionsgeschaeftsstellen g WHERE ")
                    + bedingung({QStringLiteral("g.hauptik"), QStringLiteral("g.geschaeftsik"),
                                 QStringLiteral("g.plz"), QStringLiteral("g.ort"), QStringLiteral("g.telefon"),
                                 QStringLiteral("g.fax"), QStringLiteral("g.email"), QStringLiteral("g.name1"),
                                 QStringLiteral("g.name2"), QStringLiteral("g.name3"), QStringLiteral("g.name4")},
                                words, s.values);
            if (o.nurVerband) {
                s.sql += QStringLiteral(" AND EXISTS (SELECT 1 FROM v5_institutionen i WHERE i.ik = g.hauptik");
                if (verband) {
                    s.sql += QStringLiteral(" AND i.verband = ?");
                    s.values << o.verband;
                }
                s.sql += QLatin1Char(')');
            }
            out << s;
        }
        return out;
    }
    switch (o.kategorie) {
    case Kategorie::KH: {
        const QString ohne00 = QStringLiteral(" AND NOT EXISTS (SELECT 1 FROM v5_krankenhaus x"
                                              " WHERE x.institutionsart = '00' AND x.ik = t.ik)");
        Statement p1, p2, p3;
        p1.sql = QStringLiteral("SELECT t.id, t.ik, t.kurzname, t.gueltigab, t.gueltigbis FROM v5_krankenhaus t WHERE ")
                 + bedingung({QStringLiteral("t.ik"), QStringLiteral("t.kurzname")}, words, p1.values) + ohne00;
        p2.sql = QStringLiteral("SELECT t.ik, t.anschriftsart, t.plz, t.ort, t.strasse, t.postfach "
                                "FROM v5_krankenhausanschrift t WHERE ")
                 + bedingung({QStringLiteral("t.plz"), QStringLiteral("t.ort")}, words, p2.values) + ohne00;
        p3.sql = QStringLiteral("SELECT t.ik FROM v5_krankenhausname t WHERE ")
                 + bedingung({QStringLiteral("t.name1"), QStringLiteral("t.name2"), QStringLiteral("t.name3"),
                              QStringLiteral("t.name4")},
                             words, p3.values)
                 + ohne00;
        out << p1 << p2 << p3;
        break;
    }
    case Kategorie::KBV: {
        Statement s;
        s.sql = QStringLiteral("SELECT id, vknr, kassenname, plz, ort, strasse, erstesquartal, letztesquartal "
                               "FROM v5_kbvstamm WHERE ")
                + bedingung({QStringLiteral("vknr"), QStringLiteral("kassenname"), QStringLiteral("plz"),
                             QStringLiteral("ort")},
                            words, s.values);
        out << s;
        break;
    }
    case Kategorie::Arzt: {
        // The physician search always takes the whole term as one pattern.
        Statement s;
        s.sql = QStringLiteral("SELECT * FROM v5_arzt WHERE ")
                + bedingung({QStringLiteral("enr"), QStringLiteral("fachbereich"), QStringLiteral("landkreis"),
                             QStringLiteral("nachname"), QStringLiteral("vorname"), QStringLiteral("plz"),
                             QStringLiteral("anr"), QStringLiteral("ort"), QStringLiteral("teilnahmeform")},
                            {o.begriff.trimmed()}, s.values);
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
    if (o.begriff.trimmed().isEmpty())
        return r;
    if (kategorie::istKostentraeger(o.kategorie))
        kostentraeger(o, r, tick);
    else if (o.kategorie == Kategorie::KH)
        krankenhaeuser(o, r, tick);
    else
        einfach(o, r, tick);
    return r;
}

namespace {

// Runs one pass and appends its hits; passes after the first skip an ik that is listed already.
void pass(const QString &connection, const Tumod_AdressenSuche::Statement &s, int number, QList<AdressenFinden> &hits,
          QSet<QString> &ids, const std::function<void()> &tick)
{
    Rows q(connection, s.sql, s.values);
    const int cIk = q.column(QStringLiteral("ik")), cKurzname = q.column(QStringLiteral("kurzname")),
              cAb = q.column(QStringLiteral("gueltigab")), cBis = q.column(QStringLiteral("gueltigbis")),
              cId = q.column(QStringLiteral("id")), cPlz = q.column(QStringLiteral("plz")),
              cOrt = q.column(QStringLiteral("ort")), cArt = q.column(QStringLiteral("anschriftsart")),
              cStrasse = q.column(QStringLiteral("strasse")), cPostfach = q.column(QStringLiteral("postfach"));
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
        ids.insert(ik);
        hits << h;
    }
}

AdressenTreeData nodeOf(const AdressenFinden &h, const QString &shownIk)
{
    return {shownIk, h.Kurzname, h.HausanschriftPLZ, h.HausanschriftOrt, h.HausanschriftStrasse, h.GueltigAb,
            h.GueltigBis, h.FID};
}

} // namespace

void Tumod_AdressenSuche::kostentraeger(const SuchOptionen &o, SuchErgebnis &r, const std::function<void()> &tick) const
{
    const QString tp = kategorie::teilprojekt(o.kategorie);
    const QList<Statement> all = passes(o);
    QSet<QString> ids;
    for (int i = 0; i < 4; ++i)
        pass(m_connection, all[i], i + 1, r.treffer, ids, tick);

    // Completion: a hit's address and institution come from its own section when the IK has rows in several.
    FirstPerKey<Anschrift> anschriften;
    forKeys(m_connection, QStringLiteral("SELECT ik, teilprojekt, plz, ort, strasse FROM v5_institutionsanschrift WHERE ik"),
            {}, uniqueKeys(r.treffer, {QStringLiteral("1"), QStringLiteral("3"), QStringLiteral("4")}),
            [&](const Rows &q) {
                anschriften.offer(q.text(0), {q.text(2), q.text(3), q.text(4)}, q.text(1) == tp ? 0 : 1);
            });
    if (tick)
        tick();
    FirstPerKey<Institution> institutionen;
    {
        // The row the kind check admitted wins over other rows of the section.
        const QString kinds = artFilter(o, QString());
        forKeys(m_connection,
                QStringLiteral("SELECT id, ik, teilprojekt, kurzname, gueltigab, gueltigbis, "
                               "CASE WHEN teilprojekt = ?%1 THEN 0 WHEN teilprojekt = ? THEN 1 ELSE 2 END AS vorrang "
                               "FROM v5_institutionen WHERE ik")
                    .arg(kinds),
                {tp, tp}, uniqueKeys(r.treffer, {QStringLiteral("2"), QStringLiteral("3"), QStringLiteral("4")}),
                [&](const Rows &q) {
                    institutionen.offer(q.text(1), {q.text(1), q.text(3), q.text(4), q.text(5), q.text(0)},
                                        q.number(6));
                });
    }
    if (tick)
        tick();
    // A cost bearer with a link of kind "13" of this section is listed under the IK it uses for the data exchange.
    FirstPerKey<QString> dta;
    {
        QStringList keys;
        QSet<QString> seen;
        for (const AdressenFinden &h : std::as_const(r.treffer))
            if (!seen.contains(h.ID)) {
                seen.insert(h.ID);
                keys << h.ID;
            }
        forKeys(m_connection,
                QStringLiteral("SELECT ik, vkgpartnerik FROM v5_institutionsverknuepfungen "
                               "WHERE vkgart = '13' AND teilprojekt = ? AND ik"),
                {tp}, keys, [&](const Rows &q) { dta.offer(q.text(0), q.text(1), 0); });
    }
    for (AdressenFinden &h : r.treffer) {
        if (h.InfosAus != QLatin1String("2")) {
            const Anschrift *a = anschriften.find(h.ID);
            h.HausanschriftPLZ = a ? a->plz : QString();
            h.HausanschriftOrt = a ? a->ort : QString();
            h.HausanschriftStrasse = a ? a->strasse : QString();
        }
        if (h.InfosAus != QLatin1String("1")) {
            if (const Institution *i = institutionen.find(h.ID)) {
                h.IK = i->ik;
                h.Kurzname = i->kurzname;
                h.GueltigAb = i->gueltigab;
                h.GueltigBis = i->gueltigbis;
                h.FID = i->id;
            }
        }
        const QString *partner = dta.find(h.ID);
        r.zeilen << SuchZeile{nodeOf(h, partner ? *partner : h.IK), AdressenArt::Institution};
    }

    if (all.size() > 4) {
        // Columns as listed by the statement of pass 5.
        Rows q(m_connection, all[4].sql, all[4].values);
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
            r.zeilen << SuchZeile{{t.HauptIK, t.Kurzname, t.PLZ, t.Ort, t.Anschrift, QString(), t.GueltigBis, q.text(0)},
                                  AdressenArt::Geschaeftsstelle};
        }
    }
}

void Tumod_AdressenSuche::krankenhaeuser(const SuchOptionen &o, SuchErgebnis &r, const std::function<void()> &tick) const
{
    const QList<Statement> all = passes(o);
    QSet<QString> ids;
    for (int i = 0; i < all.size(); ++i)
        pass(m_connection, all[i], i + 1, r.treffer, ids, tick);

    FirstPerKey<Anschrift> anschriften;
    forKeys(m_connection, QStringLiteral("SELECT ik, plz, ort, strasse FROM v5_krankenhausanschrift WHERE ik"), {},
            uniqueKeys(r.treffer, {QStringLiteral("1"), QStringLiteral("3")}),
            [&](const Rows &q) { anschriften.offer(q.text(0), {q.text(1), q.text(2), q.text(3)}, 0); });
    FirstPerKey<Institution> haeuser;
    forKeys(m_connection,
            QStringLiteral("SELECT id, ik, kurzname, gueltigab, gueltigbis FROM v5_krankenhaus WHERE ik"), {},
            uniqueKeys(r.treffer, {QStringLiteral("2"), QStringLiteral("3")}), [&](const Rows &q) {
                haeuser.offer(q.text(1), {q.text(1), q.text(2), q.text(3), q.text(4), q.text(0)}, 0);
            });
    for (AdressenFinden &h : r.treffer) {
        if (h.InfosAus != QLatin1String("2")) {
            if (const Anschrift *a = anschriften.find(h.ID)) {
                h.HausanschriftPLZ = a->plz;
                h.HausanschriftOrt = a->ort;
                h.HausanschriftStrasse = a->strasse;
            }
        }
        if (h.InfosAus != QLatin1String("1")) {
            if (const Institution *i = haeuser.find(h.ID)) {
                h.IK = i->ik;
                h.Kurzname = i->kurzname;
                h.GueltigAb = i->gueltigab;
                h.GueltigBis = i->gueltigbis;
                h.FID = i->id;
            }
        }
        r.zeilen << SuchZeile{nodeOf(h, h.IK), AdressenArt::Institution};
    }
}

void Tumod_AdressenSuche::einfach(const SuchOptionen &o, SuchErgebnis &r, const std::function<void()> &tick) const
{
    const QList<Statement> all = passes(o);
    if (all.isEmpty())
        return;
    Query q(m_connection);
    q.open(all[0].sql, all[0].values);
    int n = 0;
    for (q.first(); !q.eof(); q.next()) {
        if (tick && (++n & 255) == 0)
            tick();
        AdressenTreeData d;
        if (o.kategorie == Kategorie::Arzt) {
            d = {q.field(QStringLiteral("anr")),
                 q.field(QStringLiteral("nachname")) + QStringLiteral(", ") + q.field(QStringLiteral("vorname")),
                 q.field(QStringLiteral("plz")), q.field(QStringLiteral("ort")), q.field(QStringLiteral("strasse")),
                 q.field(QStringLiteral("fachbereich")), QString(), q.field(QStringLiteral("id"))};
        } else {
            d = {q.field(QStringLiteral("vknr")), q.field(QStringLiteral("kassenname")), q.field(QStringLiteral("plz")),
                 q.field(QStringLiteral("ort")), q.field(QStringLiteral("strasse")),
                 q.field(QStringLiteral("erstesquartal")), q.field(QStringLiteral("letztesquartal")),
                 q.field(QStringLiteral("id"))};
        }
        r.zeilen << SuchZeile{d, AdressenArt::Institution};
    }
}
