/*
 * Turns a catalogue year, a key or a search term into SQL and bound values, runs the searches and
 * the first lists, and keeps the catalogue's search history. A Katalogjahr comes from aus() and
 * supplies the year tables' names to the statement builders. getQuery hands its statement to the
 * caller to run, while ICDOPSSuche takes the two statements of suchStatements and passes their
 * rows on one by one. Values are bound by position, so each must be appended in the order of its
 * question mark. The methods share just the connection and the LIKE test set at construction, so
 * calls need no order among themselves.
 */
#include "catalogue/katalogsuche.h"

#include "platform/database.h"
#include "platform/dialect.h"
#include "platform/query.h"
#include "platform/rowreader.h"

#include <QRegularExpression>

#include <algorithm>

// ---------------------------------------------------------------------------------------------------------------
// Version years

QList<int> Katalogjahr::installiert(const QString &connection)
{
    // The match ignores case because databases differ in how they report table names, so
    // v5_IcdKodes2012 and v5_icdkodes2012 both yield 2012. The anchors reject names with anything
    // after the four digits.
    static const QRegularExpression name(QStringLiteral("^v5_icdkodes(\\d{4})$"),
                                         QRegularExpression::CaseInsensitiveOption);
    QList<int> out;
    for (const QString &t : Dialect(connection).tables()) {
        const QRegularExpressionMatch m = name.match(t);
        // Names differing only in case would give the same year twice, so a year already collected
        // is skipped.
        if (m.hasMatch() && !out.contains(m.captured(1).toInt()))
            out << m.captured(1).toInt();
    }
    std::sort(out.begin(), out.end(), std::greater<int>());
    return out;
}

// The constructor is private, so this check is the way for a caller to get a year object. The
// table list is read anew on each call, and a year without an ICD key table gives nullopt.
std::optional<Katalogjahr> Katalogjahr::aus(const QString &connection, int jahr)
{
    if (!installiert(connection).contains(jahr))
        return std::nullopt;
    return Katalogjahr(jahr);
}

// Pads to four digits because installiert() accepts exactly four and toInt drops leading zeros;
// the padding restores the digits of the table name.
QString Katalogjahr::text() const
{
    return QString::number(m_jahr).rightJustified(4, QLatin1Char('0'));
}

QString Katalogjahr::vorjahrText() const
{
    return QString::number(m_jahr - 1).rightJustified(4, QLatin1Char('0'));
}

// Installation was checked for the ICD key table alone. Another table of the same year may still
// be absent, and a statement naming it then fails when it runs.
QString Katalogjahr::tabelle(const QString &basis) const
{
    return basis + text();
}

// ---------------------------------------------------------------------------------------------------------------
// Statements

Tumod_ICDOPSSuche::Tumod_ICDOPSSuche(const QString &connection) : m_connection(connection)
{
    const Dialect d(connection);
    m_postgres = d.isPostgres();
    // The dialect is captured by copy because the stored function outlives the local variable.
    m_like = [d](const QString &column, const QString &pattern, QVariantList &values) {
        return d.likeCI(column, pattern, values);
    };
}

// The supplied test must append one value for each placeholder it writes, in the same order, since
// the statements append further values after it.
Tumod_ICDOPSSuche::Tumod_ICDOPSSuche(const QString &connection, LikeFn like)
    : m_connection(connection), m_like(std::move(like))
{
    m_postgres = Dialect(connection).isPostgres();
}

bool Tumod_ICDOPSSuche::getQuery(int idx, const QString &where, KatalogStatement &out, const Katalogjahr &jahr) const
{
    // Rejected before the dagger lookup, so a wrong idx costs no query; the switch below has no
    // default branch and relies on this range.
    if (idx < 0 || idx > 7)
        return false;
    QString key = where;
    // The lookup runs for each idx when the key holds a "+". If the index has no row for it, the
    // key becomes empty and a statement is still built with it, so the result is true all the
    // same.
    if (key.contains(QLatin1Char('+'))) {
        Query q(m_connection);
        q.open(QStringLiteral("SELECT sternschluessel FROM %1 WHERE primaerschluessel = ?")
                   .arg(jahr.tabelle(QStringLiteral("v5_IcdAlphabetisch"))),
               {key});
        key = q.isEmpty() ? QString() : q.field(QStringLiteral("sternschluessel"));
    }
    KatalogStatement s;
    switch (idx) {
    case 0:
    case 1:
    case 7: {
        // The comma joins act as inner joins: a code without a partner in even one of the joined
        // tables yields no row. kodes2 is the same table again, read for the three-character
        // class: for E10.11 the substr gives E10, whose title becomes klassentitel. The first arg
        // call fills %1 to %9 at once and leaves %10 for the second.
        s.sql = QStringLiteral(
                    "SELECT kodes.*, kap.KapTi AS KapTi, grp.GrTi, kodes2.Titel AS klassentitel, "
                    "mortl1.MortL1Ti AS MortL1Ti, mortl1.MortL1GrpCode AS MortL1GrpCode, "
                    "mortl1Grp.MortL1GrpTi AS MortL1GrpTi, mortl2.MortL2Ti AS MortL2Ti, mortl3.MortL3Ti AS MortL3Ti, "
                    "mortl3Grp.MortL3GrpTi AS MortL3GrpTi, mortl4.MortL4Ti AS MortL4Ti, morb.MorbLTi AS MorbLTi "
                    "FROM %1 kodes, %1 kodes2, %2 kap, %3 grp, %4 mortl1, %5 mortl1Grp, %6 mortl2, %7 mortl3, "
                    "%8 mortl3Grp, %9 mortl4, %10 morb "
                    "WHERE kodes.MortL1Code = mortl1.MortL1Code AND mortl1.MortL1GrpCode = mortl1Grp.MortL1GrpCode "
                    "AND kodes.MortL2Code = mortl2.MortL2Code AND kodes.MortL3Code = mortl3.MortL3Code "
                    "AND mortl3.MortL3GrpCode = mortl3Grp.MortL3GrpCode AND kodes.MortL4Code = mortl4.MortL4Code "
                    "AND kodes.MorbLCode = morb.MorbLCode AND kodes.GrVon = grp.GrVon AND kodes.KapNr = kap.KapNr "
                    "AND kodes2.CodeOhnePunkt = substr(kodes.Code, 1, 3)")
                    .arg(jahr.tabelle(QStringLiteral("v5_IcdKodes")), jahr.tabelle(QStringLiteral("v5_icdKapitel")),
                         jahr.tabelle(QStringLiteral("v5_icdGruppen")), jahr.tabelle(QStringLiteral("v5_icdMortL1")),
                         jahr.tabelle(QStringLiteral("v5_icdMortL1Grp")), jahr.tabelle(QStringLiteral("v5_icdMortL2")),
                         jahr.tabelle(QStringLiteral("v5_icdMortL3")), jahr.tabelle(QStringLiteral("v5_icdMortL3Grp")),
                         jahr.tabelle(QStringLiteral("v5_icdMortL4")))
                    .arg(jahr.tabelle(QStringLiteral("v5_icdMorbL")));
        if (idx == 0) {
            s.sql += QStringLiteral(" AND kodes.Code = ?");
            s.values << key;
        } else if (idx == 1) {
            s.sql += QStringLiteral(" AND kodes.NormCode = ?");
            s.values << key;
        } else {
            // The bracket keeps the caller's OR conditions inside the join conditions; without it,
            // an OR would let rows through that satisfy none of the joins. Values stay empty here,
            // so the caller's own values come first.
            s.sql += QStringLiteral(" AND (");
        }
        break;
    }
    case 2:
    case 3:
    case 4: {
        // In these rows schluesselnummer holds a level name instead of a code. The two subgroup
        // levels need their brackets because AND binds tighter than OR, and the chapter test would
        // otherwise apply to the second level alone.
        const QString art = idx == 2   ? QStringLiteral("schluesselnummer = 'Kapitel'")
                            : idx == 3 ? QStringLiteral("schluesselnummer = 'Gruppe'")
                                       : QStringLiteral("(schluesselnummer = 'UGruppeE1' OR "
                                                        "schluesselnummer = 'UGruppeE2')");
        s.sql = QStringLiteral("SELECT * FROM %1 WHERE %2 AND kapitel = ? ORDER BY id")
                    .arg(jahr.tabelle(QStringLiteral("v5_Icdinfotexte")), art);
        s.values << key;
        break;
    }
    case 5:
        s.sql = QStringLiteral("SELECT * FROM %1 WHERE schluesselnummer = ? ORDER BY id")
                    .arg(jahr.tabelle(QStringLiteral("v5_Icdinfotexte")));
        s.values << key;
        break;
    case 6: {
        // Column and table names carry both years. For 2012 this selects Code2011, Code2012,
        // Auto2011_2012 and Titel2011 from v5_IcdUMSTEIGER2012 and v5_ICD10v20112012, where
        // Code2012 is the key. A reader of the rows needs the same two years to name the columns.
        const QString y = jahr.text(), p = jahr.vorjahrText();
        s.sql = QStringLiteral("SELECT u.Code%1 AS Code%1, u.Code%2 AS Code%2, u.Auto%1_%2 AS Auto%1_%2, "
                               "v.Titel%1 AS Titel%1 FROM %3 u, %4 v WHERE u.Code%1 = v.Code%1 AND u.Code%2 = ?")
                    .arg(p, y, jahr.tabelle(QStringLiteral("v5_IcdUMSTEIGER")), QStringLiteral("v5_ICD10v") + p + y);
        s.values << key;
        break;
    }
    }
    // Assigned last, so an exception from the dagger lookup also leaves the caller's statement as
    // it was.
    out = s;
    return true;
}

// Joins one test per column with OR and appends their values in column order. The result has no
// outer brackets, so a caller that adds an AND must put them round it.
QString Tumod_ICDOPSSuche::bedingung(const QStringList &columns, const QString &pattern, QVariantList &values) const
{
    QStringList tests;
    for (const QString &c : columns)
        tests << m_like(c, pattern, values);
    return tests.join(QStringLiteral(" OR "));
}

QList<KatalogStatement> Tumod_ICDOPSSuche::suchStatements(Ansicht a, const QString &begriff,
                                                          const Katalogjahr &jahr) const
{
    // A term of blanks alone counts as empty; otherwise its pattern "%%" would match the whole
    // catalogue.
    const QString t = begriff.trimmed();
    if (t.isEmpty() || !katalogsuche::istAlphabetisch(a))
        return {};
    const QString p = QStringLiteral("%") + t + QStringLiteral("%");
    KatalogStatement codes, index;
    if (a == Ansicht::ICDAlphabetisch) {
        codes.sql =
            QStringLiteral("SELECT Code, Titel FROM %1 WHERE ").arg(jahr.tabelle(QStringLiteral("v5_IcdKodes"))) +
            bedingung({QStringLiteral("Code"), QStringLiteral("NormCode"), QStringLiteral("CodeOhnePunkt"),
                       QStringLiteral("Titel")},
                      p, codes.values);
        // The empty-key test belongs to the title alternative only.
        index.sql = QStringLiteral("SELECT primaerschluessel, sternschluessel, titel FROM %1 WHERE ")
                        .arg(jahr.tabelle(QStringLiteral("v5_IcdAlphabetisch"))) +
                    bedingung({QStringLiteral("primaerschluessel"), QStringLiteral("DIMDINr")}, p, index.values) +
                    QStringLiteral(" OR (") + m_like(QStringLiteral("titel"), p, index.values) +
                    QStringLiteral(" AND NOT primaerschluessel = ?)");
        // Its placeholder is the last in the text, so the value is appended in a statement of its
        // own. The tests above may be evaluated in either order within the concatenation, which
        // does no harm because they all receive the same pattern.
        index.values << QString();
    } else {
        // Levels 0 to 3 and the levels marked F are left out.
        codes.sql = QStringLiteral("SELECT schluesselnummer, titel FROM %1 WHERE (")
                        .arg(jahr.tabelle(QStringLiteral("v5_opsinfotexte"))) +
                    bedingung({QStringLiteral("schluesselnummer"), QStringLiteral("titel")}, p, codes.values) +
                    QStringLiteral(") AND NOT (ebene = '2' OR ebene = '3' OR ebene = '1' OR ebene = '0') "
                                   "AND NOT upper(ebene) LIKE ? ORDER BY schluesselnummer") +
                    Dialect(m_connection).byteOrder();
        // Belongs to the LIKE on ebene, which follows the bracketed column tests, and so must come
        // after their values.
        codes.values << QStringLiteral("%F%");
        index.sql = QStringLiteral("SELECT ersterschluessel, titel FROM %1 WHERE ")
                        .arg(jahr.tabelle(QStringLiteral("v5_OpsAlphabetisch"))) +
                    m_like(QStringLiteral("ersterschluessel"), p, index.values) + QStringLiteral(" OR (") +
                    m_like(QStringLiteral("titel"), p, index.values) + QStringLiteral(" AND NOT ersterschluessel = ?)");
        index.values << QString();
    }
    // ICDOPSSuche relies on this order: it treats position 1 as the index, which in the ICD case
    // has three columns instead of two.
    return {codes, index};
}

// Reads the statements one after the other and does not merge them, so a key found in both tables
// is handed over twice. An empty term or a systematic view gives no statements and returns 0.
int Tumod_ICDOPSSuche::ICDOPSSuche(Ansicht a, const QString &begriff, const Katalogjahr &jahr,
                                   const std::function<void(ICDTreeData &&)> &zeile,
                                   const std::function<void()> &tick) const
{
    const QList<KatalogStatement> s = suchStatements(a, begriff, jahr);
    int n = 0, zeilen = 0;
    for (int i = 0; i < s.size(); ++i) {
        RowReader q(m_connection, s[i].sql, s[i].values);
        const bool icdIndex = a == Ansicht::ICDAlphabetisch && i == 1;
        while (q.next()) {
            // The counter runs on across both statements and fires at rows 256, 512 and so on: 600
            // rows give two calls. Without a tick it is not advanced, which is why zeilen counts
            // the rows separately.
            if (tick && (++n & 255) == 0)
                tick();
            ICDTreeData d;
            if (icdIndex) {
                // A dagger entry is listed under its star key.
                const QString primaer = q.text(0);
                d.FSchluesselnummerohne1 = primaer.contains(QLatin1Char('+')) ? q.text(1) : primaer;
                d.FKlassentitel = q.text(2);
            } else {
                d.FSchluesselnummerohne1 = q.text(0);
                d.FKlassentitel = q.text(1);
            }
            zeile(std::move(d));
            ++zeilen;
        }
    }
    return zeilen;
}

// Collects the rows in a local list, so unlike with the callback form, a failing second statement
// loses the rows of the first.
QList<ICDTreeData> Tumod_ICDOPSSuche::ICDOPSSuche(Ansicht a, const QString &begriff, const Katalogjahr &jahr) const
{
    QList<ICDTreeData> out;
    ICDOPSSuche(a, begriff, jahr, [&out](ICDTreeData &&d) { out << std::move(d); });
    return out;
}

QList<ICDTreeData> Tumod_ICDOPSSuche::ersteCodes(bool icd, const Katalogjahr &jahr, bool nachTitel) const
{
    const Dialect d(m_connection);
    // The limit has to follow the sort clause. With nachTitel the 1000 rows are the first by
    // title; without it, the database decides which rows come first.
    const QString sql = QStringLiteral("SELECT Code, Titel FROM %1")
                            .arg(jahr.tabelle(icd ? QStringLiteral("v5_IcdKodes") : QStringLiteral("v5_OpsCodes"))) +
                        (nachTitel ? QStringLiteral(" ORDER BY Titel") + d.byteOrder() : QString()) + d.limit(1000);
    RowReader q(m_connection, sql);
    QList<ICDTreeData> out;
    while (q.next())
        out << ICDTreeData{q.text(0), q.text(1)};
    return out;
}

// ---------------------------------------------------------------------------------------------------------------
// Search history

void Tumod_ICDOPSSuche::historieSchreiben(Ansicht a, const QString &begriff, int jahr) const
{
    const QString bereich = katalogsuche::istICD(a) ? QStringLiteral("ICDa") : QStringLiteral("OPSa");
    const auto jaNein = [](bool b) { return b ? QStringLiteral("ja") : QStringLiteral("nein"); };
    // The year is kept as two flags: 2012 writes "nein" and "ja", any year other than 2011 and
    // 2012 writes "nein" twice. Neither flag is left empty, so both forms of historie() find the
    // row.
    db::exec(m_connection,
             QStringLiteral("INSERT INTO v5_suchhistory (bereich, begriff, vkg, vik, hkt, log, phy, ges, nv, verband, "
                            "v2011, v2012) VALUES (?, ?, '', '', '', '', '', '', '', '', ?, ?)"),
             {bereich, begriff, jaNein(jahr == 2011), jaNein(jahr == 2012)});
}

namespace {
// Reads the row the query stands on, so the caller must make sure there is one. Fields are fetched
// by name, which keeps SELECT * independent of the column order.
KatalogHistorieZeile zeileAus(const Query &q)
{
    return {q.field(QStringLiteral("id")), q.field(QStringLiteral("bereich")), q.field(QStringLiteral("begriff")),
            q.field(QStringLiteral("v2011")), q.field(QStringLiteral("v2012"))};
}
} // namespace

QList<KatalogHistorieZeile> Tumod_ICDOPSSuche::historie(bool nachSuche) const
{
    Query q(m_connection);
    // Rows are chosen by a filled year column, not by bereich; "nein" counts as filled, so
    // searches of the other year appear too.
    q.open(QStringLiteral("SELECT * FROM v5_suchhistory WHERE %1 <> '' ORDER BY id DESC")
               .arg(nachSuche ? QStringLiteral("v2012") : QStringLiteral("v2011")) +
           Dialect(m_connection).limit(20));
    QList<KatalogHistorieZeile> out;
    for (q.first(); !q.eof(); q.next())
        out << zeileAus(q);
    return out;
}

std::optional<KatalogHistorieZeile> Tumod_ICDOPSSuche::historieLesen(const QString &id) const
{
    bool ok = false;
    // The id travels as text and is bound as a number. Text that is not a whole number, including
    // an empty one, gives nullopt without a query.
    const qlonglong n = id.toLongLong(&ok);
    if (!ok)
        return std::nullopt;
    Query q(m_connection);
    q.open(QStringLiteral("SELECT * FROM v5_suchhistory WHERE id = ?"), {n});
    // The row may have been deleted since the list was shown, and zeileAus needs a current row.
    if (q.isEmpty())
        return std::nullopt;
    return zeileAus(q);
}

void Tumod_ICDOPSSuche::historieLoeschen() const
{
    // Selects by bereich, so history rows with another mark stay in the table.
    db::exec(m_connection, QStringLiteral("DELETE FROM v5_suchhistory WHERE bereich = 'ICDa' OR bereich = 'OPSa'"));
}
