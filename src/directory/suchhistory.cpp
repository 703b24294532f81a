/*
 * Keeps the address page's past searches in v5_suchhistory and turns a stored row back into search
 * options. zeileAus() makes a row from the options, schreiben() inserts it, adressListe() and
 * lesen() read rows back, and optionenAus() reverses zeileAus() except for the area, which the
 * caller supplies as a category. The functions share no state but the table, and both readers
 * build their rows through ausQuery().
 */
#include "directory/suchhistory.h"

#include "platform/database.h"
#include "platform/dialect.h"
#include "platform/query.h"

namespace suchhistory {
namespace {

QString jaNein(bool b)
{
    return b ? QStringLiteral("ja") : QStringLiteral("nein");
}

// Needs the query to stand on a row; the fields are taken by name, so SELECT * may return them in
// any order.
SuchhistoryZeile ausQuery(const Query &q)
{
    SuchhistoryZeile z;
    z.id = q.field(QStringLiteral("id"));
    z.bereich = q.field(QStringLiteral("bereich"));
    z.begriff = q.field(QStringLiteral("begriff"));
    z.vkg = q.field(QStringLiteral("vkg"));
    z.vik = q.field(QStringLiteral("vik"));
    z.hkt = q.field(QStringLiteral("hkt"));
    z.log = q.field(QStringLiteral("log"));
    z.phy = q.field(QStringLiteral("phy"));
    z.ges = q.field(QStringLiteral("ges"));
    z.nv = q.field(QStringLiteral("nv"));
    z.verband = q.field(QStringLiteral("verband"));
    return z;
}

} // namespace

SuchhistoryZeile zeileAus(const SuchOptionen &o)
{
    SuchhistoryZeile z;
    z.bereich = adressensuche::bereich(o.kategorie);
    z.begriff = o.begriff;
    z.vkg = o.oder ? QStringLiteral("Oder") : QStringLiteral("keine");
    z.vik = jaNein(o.versichertenkarten);
    z.hkt = jaNein(o.hauptkostentraeger);
    z.log = jaNein(o.logischeDAS);
    z.phy = jaNein(o.physischeDAS);
    z.ges = jaNein(o.geschaeftsstellen);
    z.nv = jaNein(o.nurVerband);
    z.verband = o.verband;
    return z;
}

void schreiben(const QString &connection, const SuchhistoryZeile &z)
{
    // z.id is not written. The two '' literals fill v2011 and v2012, the columns adressListe()
    // compares with ''; a NULL there would keep the row out of the list.
    db::exec(connection,
             QStringLiteral("INSERT INTO v5_suchhistory (bereich, begriff, vkg, vik, hkt, log, phy, ges, nv, verband, "
                            "v2011, v2012) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, '', '')"),
             {z.bereich, z.begriff, z.vkg, z.vik, z.hkt, z.log, z.phy, z.ges, z.nv, z.verband});
}

QList<SuchhistoryZeile> adressListe(const QString &connection, bool nachSuche)
{
    const Dialect d(connection);
    Query q(connection);
    q.open(QStringLiteral("SELECT * FROM v5_suchhistory WHERE %1 = '' ORDER BY id DESC")
               .arg(nachSuche ? QStringLiteral("v2012") : QStringLiteral("v2011")) +
           d.limit(20));
    QList<SuchhistoryZeile> out;
    for (q.first(); !q.eof(); q.next())
        out << ausQuery(q);
    return out;
}

std::optional<SuchhistoryZeile> lesen(const QString &connection, const QString &id)
{
    bool ok = false;
    // The id is parsed before the query, so an empty or non-numeric one gives nothing without
    // touching the table.
    const qlonglong n = id.toLongLong(&ok);
    if (!ok)
        return std::nullopt;
    Query q(connection);
    q.open(QStringLiteral("SELECT * FROM v5_suchhistory WHERE id = ?"), {n});
    if (q.isEmpty())
        return std::nullopt;
    return ausQuery(q);
}

SuchOptionen optionenAus(const SuchhistoryZeile &z, Kategorie kategorie)
{
    SuchOptionen o;
    o.kategorie = kategorie;
    o.begriff = z.begriff;
    // Everything but "keine" counts as Oder, an empty field included, while the boxes below are on
    // just for an exact "ja".
    o.oder = z.vkg != QLatin1String("keine");
    o.versichertenkarten = z.vik == QLatin1String("ja");
    o.hauptkostentraeger = z.hkt == QLatin1String("ja");
    o.logischeDAS = z.log == QLatin1String("ja");
    o.physischeDAS = z.phy == QLatin1String("ja");
    o.geschaeftsstellen = z.ges == QLatin1String("ja");
    o.nurVerband = z.nv == QLatin1String("ja");
    o.verband = z.verband;
    return o;
}

void adressenLoeschen(const QString &connection)
{
    db::exec(connection, QStringLiteral("DELETE FROM v5_suchhistory WHERE NOT (bereich = 'ICDa' OR bereich = 'OPSa')"));
}

} // namespace suchhistory
