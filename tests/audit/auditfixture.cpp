/*
 * Writes audit cases through plain row inserts and reads whole tables back as text for comparison.
 * A case is spread over several tables that are tied together by its key: the audit row, its
 * diagnoses and procedures, and a row in v5_ecatfall. The small helpers each write one such row
 * and fill the remaining columns with constants; fill calls them with fixed values, generate with
 * values drawn from one seeded random source. The audit schema must exist on the connection before
 * either runs.
 */
#include "auditfixture.h"

#include "audit/auditdb.h"
#include "platform/database.h"
#include "testdb.h"

#include <QDateTime>
#include <QRandomGenerator>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStringList>

namespace auditfixture {

void insert(const QString &connection, const QString &table, const QVariantMap &row)
{
    testdb::insertRow(connection, table, row);
}

// Two results can be compared directly: each row becomes one line that starts with its table's
// name, and the sorted list does not depend on the order in which the engine returns rows.
QStringList allRows(const QString &connection, bool withoutIds)
{
    QStringList out;
    for (const TableSpec &t : audit::schema::tables()) {
        // Passing false keeps this call from opening the connection, so the caller must hand over
        // one that is already open.
        QSqlQuery q(QSqlDatabase::database(connection, false));
        if (!q.exec(QStringLiteral("SELECT * FROM ") + t.name)) {
            // A table that cannot be read leaves its error text as a line instead of dropping out,
            // so a table lost between two snapshots shows up as a difference.
            out << t.name + QStringLiteral(": ") + q.lastError().text();
            continue;
        }
        while (q.next()) {
            QStringList r;
            for (int i = 0; i < q.record().count(); ++i) {
                // Only a column named exactly "id" is left out; columns that refer to other rows
                // stay in the line.
                if (withoutIds && q.record().fieldName(i) == QLatin1String("id"))
                    continue;
                const QVariant v = q.value(i);
                // NULL gets a mark of its own so that it differs from empty text, and times keep
                // their milliseconds, so that a change below one second is seen too. Binary values
                // go to hex because raw bytes need not be printable.
                r << (v.isNull()                            ? QStringLiteral("<NULL>")
                      : v.typeId() == QMetaType::QDateTime  ? v.toDateTime().toString(Qt::ISODateWithMs)
                      : v.typeId() == QMetaType::QByteArray ? QString::fromLatin1(v.toByteArray().toHex())
                                                            : v.toString());
            }
            out << t.name + QLatin1Char(':') + r.join(QLatin1Char('|'));
        }
    }
    // A SELECT without ORDER BY promises no order, so without this sort two equal databases could
    // give different lists.
    out.sort();
    return out;
}

namespace {

// Without a time the result is midnight: dt(2012, 3, 6) is 06.03.2012 00:00:00.
QDateTime dt(int y, int m, int d, int h = 0, int min = 0, int s = 0)
{
    return QDateTime(QDate(y, m, d), QTime(h, min, s));
}

// The hospital's side of one v5_auditfall row. Both fill and generate set it by position in
// braces, so a field that is moved or inserted here needs the same change in each of those lists;
// two neighbouring texts swapped would still compile.
struct Fall {
    QString key;
    QString geschlecht;
    int monat, jahr;
    QDateTime aufnahme, entlassung;
    int gewicht;
    QString anlass, grund, beatmung;
    int status;
    bool alleBereiche;
};

// With gleich the audit columns repeat the hospital's values and pruefung is "ok"; without it they
// hold the empty date, 0 or empty text, and pruefung is "fe". The age is just 2012 minus the year
// of birth, so 1950 gives 62 whatever the month. alleBereiche sets all five area flags together,
// independently of the status number.
void auditFall(const QString &c, const Fall &f, bool gleich)
{
    insert(c, QStringLiteral("v5_auditfall"),
           {{QStringLiteral("ik"), QStringLiteral("261500001")},
            {QStringLiteral("entlassenderstandort"), 0},
            {QStringLiteral("khinterneskennzeichen"), f.key},
            {QStringLiteral("ikderkrankenkasse"), QStringLiteral("101000001")},
            {QStringLiteral("geburtsjahr"), f.jahr},
            {QStringLiteral("geburtsmonat"), f.monat},
            {QStringLiteral("geschlecht"), f.geschlecht},
            {QStringLiteral("plz"), QStringLiteral("50667")},
            {QStringLiteral("aufnahmedatum"), f.aufnahme},
            {QStringLiteral("aufnahmeanlass"), f.anlass},
            {QStringLiteral("aufnahmegrund"), QStringLiteral("0101")},
            {QStringLiteral("aufnahmegewicht"), f.gewicht},
            {QStringLiteral("entlassungsdatum"), f.entlassung},
            {QStringLiteral("entlassungsgrund"), f.grund},
            {QStringLiteral("alterintagen"), 0},
            {QStringLiteral("alterinjahren"), 2012 - f.jahr},
            {QStringLiteral("tagederbeurlaubung"), 0},
            {QStringLiteral("beatmungsstunden"), f.beatmung},
            {QStringLiteral("importversion"), QStringLiteral("2007")},
            {QStringLiteral("statusnummer"), f.status},
            {QStringLiteral("aud_aufnahmedatum"), gleich ? f.aufnahme : audit::leeresDatum()},
            {QStringLiteral("aud_entlassungsdatum"), gleich ? f.entlassung : audit::leeresDatum()},
            {QStringLiteral("aud_aufnahmegewicht"), gleich ? f.gewicht : 0},
            {QStringLiteral("aud_aufnahmeanlass"), gleich ? f.anlass : QString()},
            {QStringLiteral("aud_entlassungsgrund"), gleich ? f.grund : QString()},
            {QStringLiteral("aud_beatmungsstunden"), gleich ? f.beatmung : QString()},
            {QStringLiteral("aud_bemerkung"), QString()},
            {QStringLiteral("status_fall"), f.alleBereiche ? 1 : 0},
            {QStringLiteral("status_icd"), f.alleBereiche ? 1 : 0},
            {QStringLiteral("status_ops"), f.alleBereiche ? 1 : 0},
            {QStringLiteral("status_grouper"), f.alleBereiche ? 1 : 0},
            {QStringLiteral("status_medregel"), f.alleBereiche ? 1 : 0},
            {QStringLiteral("pruefung"), gleich ? QStringLiteral("ok") : QStringLiteral("fe")}});
}

// The ik and the key repeat those of auditFall, which is what ties the diagnosis to its case. The
// number is stored as given, so callers keep it unique within a case.
void icd(const QString &c, const QString &key, int nr, const QString &art, const QString &code,
         const QString &sek = QString())
{
    insert(c, QStringLiteral("v5_auditicd"),
           {{QStringLiteral("ik"), QStringLiteral("261500001")},
            {QStringLiteral("laufendenummer"), nr},
            {QStringLiteral("khinterneskennzeichen"), key},
            {QStringLiteral("diagnoseart"), art},
            {QStringLiteral("icdversion"), QStringLiteral("2012")},
            {QStringLiteral("diagnoseschluessel"), code},
            {QStringLiteral("sekundaerdiagnoseschluessel"), sek},
            {QStringLiteral("importversion"), QStringLiteral("2007")},
            {QStringLiteral("pruefung"), QStringLiteral("0")}});
}

// Tied to its case in the same way as a diagnosis; procedures have a numbering of their own that
// starts again at 1.
void ops(const QString &c, const QString &key, int nr, const QString &art, const QString &code, const QDateTime &am)
{
    insert(c, QStringLiteral("v5_auditops"),
           {{QStringLiteral("ik"), QStringLiteral("261500001")},
            {QStringLiteral("laufendenummer"), nr},
            {QStringLiteral("khinterneskennzeichen"), key},
            {QStringLiteral("opsversion"), QStringLiteral("2012")},
            {QStringLiteral("prozedurenschluessel"), code},
            {QStringLiteral("opsdatum"), am},
            {QStringLiteral("importversion"), QStringLiteral("2007")},
            {QStringLiteral("pruefung"), QStringLiteral("0")},
            {QStringLiteral("prozedurenart"), art}});
}

// The length of stay counts calendar days and ignores the time: 05.03. 00:00 to 12.03. 10:00 gives
// 7. A missing discharge, whether invalid or the empty date, gives 0 instead of a difference to a
// date that means nothing. The DRG and the cost weight go into the hospital's and the audit's
// columns alike, so the two sides start out equal.
void ecatFall(const QString &c, const QString &key, const QString &nachname, const QDateTime &aufnahme,
              const QDateTime &entlassung, const QString &fachbereich, int status, const QDateTime &geburt,
              const QString &drg = QStringLiteral("G67C"), const QString &cm = QStringLiteral("0,486"))
{
    insert(c, QStringLiteral("v5_ecatfall"),
           {{QStringLiteral("pruefung"), QStringLiteral("ok")},
            {QStringLiteral("fallnummer"), key},
            {QStringLiteral("fachbereich"), fachbereich},
            {QStringLiteral("aufnahmenummer"), QStringLiteral("A") + key},
            {QStringLiteral("nachname"), nachname},
            {QStringLiteral("vorname"), QStringLiteral("Eva")},
            {QStringLiteral("geburtsdatum"), geburt},
            {QStringLiteral("verweildauer"),
             entlassung.isValid() && !audit::istLeeresDatum(entlassung) ? int(aufnahme.daysTo(entlassung)) : 0},
            {QStringLiteral("aufnahmedatum"), aufnahme},
            {QStringLiteral("entlassungsdatum"), entlassung},
            {QStringLiteral("statusnummer"), status},
            {QStringLiteral("drg_kh"), drg},
            {QStringLiteral("drg_aud"), drg},
            {QStringLiteral("cm_kh"), cm},
            {QStringLiteral("cm_aud"), cm},
            {QStringLiteral("quelle"), QStringLiteral("p21")},
            {QStringLiteral("groupingdatum"), audit::leeresDatum()}});
}

} // namespace

void fill(const QString &c)
{
    // Stands for a date that is not known: the discharge of "1002" in both tables and the date of
    // birth of "1001" in v5_ecatfall.
    const QDateTime leer = audit::leeresDatum();
    auditFall(c,
              {QStringLiteral("1001"), QStringLiteral("w"), 3, 1950, dt(2012, 3, 5, 14, 30), dt(2012, 3, 12, 10, 0), 0,
               QStringLiteral("E"), QStringLiteral("019"), QStringLiteral("0"), 0, false},
              true);
    // The secondary diagnosis, number 2, is written before the main one, so a reader that relies
    // on the order of insertion instead of laufendenummer shows them the wrong way round.
    icd(c, QStringLiteral("1001"), 2, QStringLiteral("ND"), QStringLiteral("E11.90"));
    icd(c, QStringLiteral("1001"), 1, QStringLiteral("HD"), QStringLiteral("I21.0"), QStringLiteral("Y57.9!"));
    ops(c, QStringLiteral("1001"), 1, QStringLiteral("HP"), QStringLiteral("8-837.00"), dt(2012, 3, 5, 16, 0));
    // The areas are all marked done although the audit values are still empty, so the flags and
    // pruefung can be tested apart from each other.
    auditFall(c,
              {QStringLiteral("1002"), QStringLiteral("m"), 11, 1962, dt(2012, 3, 6), leer, 0, QStringLiteral("N"),
               QString(), QStringLiteral("12"), 1, true},
              false);
    auditFall(c,
              {QStringLiteral("1200"), QStringLiteral("m"), 1, 1940, dt(2012, 3, 7, 8, 15), dt(2012, 3, 9, 11, 0), 0,
               QStringLiteral("E"), QStringLiteral("019"), QStringLiteral("0"), 2, true},
              true);
    auditFall(c,
              {QStringLiteral("1234"), QStringLiteral("x"), 5, 1980, dt(2012, 3, 8, 9, 0), dt(2012, 3, 10, 9, 0), 0,
               QStringLiteral("E"), QStringLiteral("019"), QStringLiteral("0"), 3, false},
              true);
    // SQL that pastes this key into its text instead of binding it breaks at the quote.
    auditFall(c,
              {QStringLiteral("12'3"), QStringLiteral("w"), 7, 1990, dt(2012, 3, 9, 9, 0), dt(2012, 3, 11, 9, 0), 0,
               QStringLiteral("E"), QStringLiteral("019"), QStringLiteral("0"), 0, false},
              true);

    // The admission times differ from those in v5_auditfall while the day is the same: "1001" has
    // 14:30 there and midnight here, "1002" midnight there and 23:59:59 here. Only a comparison by
    // day matches them. "1234" and "12'3" get no row in this table.
    ecatFall(c, QStringLiteral("1001"), QStringLiteral("Müller"), dt(2012, 3, 5), dt(2012, 3, 12, 10, 0),
             QStringLiteral("INN"), 0, leer);
    ecatFall(c, QStringLiteral("1002"), QStringLiteral("O'Neill"), dt(2012, 3, 6, 23, 59, 59), leer,
             QStringLiteral("CHI"), 1, dt(1962, 11, 2));
    ecatFall(c, QStringLiteral("1200"), QStringLiteral("Schmidt"), dt(2012, 3, 7), dt(2012, 3, 9, 11, 0),
             QStringLiteral("CHI"), 2, dt(1940, 1, 15));
    ecatFall(c, QStringLiteral("2001"), QStringLiteral("Meier"), dt(2012, 4, 1, 10, 0), dt(2012, 4, 3, 12, 0),
             QStringLiteral("INN"), 0, dt(1950, 7, 21));
    // "GYN" is a department without any case, so a filter on it finds nothing.
    for (const char *f : {"CHI", "INN", "GYN"})
        insert(c, QStringLiteral("v5_ecatfachbereich"), {{QStringLiteral("abkuerzung"), QLatin1String(f)}});
}

// Every random value comes from the one generator, so an added, removed or moved draw changes all
// values drawn after it, and with them the cases a seed stands for.
int generate(const QString &c, int count, quint32 seed)
{
    QRandomGenerator rnd(seed);
    // The length of these lists matters as well as their content: pick scales its draw to the
    // length, so one more entry changes which entries a seed selects.
    const QStringList anlaesse = {QStringLiteral("E"), QStringLiteral("N"), QStringLiteral("V"), QStringLiteral("Z")};
    const QStringList gruende = {QStringLiteral("019"), QStringLiteral("011"), QStringLiteral("069"),
                                 QStringLiteral("079"), QStringLiteral("099")};
    const QStringList hd = {QStringLiteral("I21.0"),  QStringLiteral("J18.9"), QStringLiteral("K35.8"),
                            QStringLiteral("S72.01"), QStringLiteral("I63.3"), QStringLiteral("C34.1"),
                            QStringLiteral("N39.0"),  QStringLiteral("E86")};
    const QStringList nd = {QStringLiteral("E11.90"), QStringLiteral("I10.00"), QStringLiteral("N18.3"),
                            QStringLiteral("E78.0"),  QStringLiteral("Z95.1"),  QStringLiteral("I48.0")};
    const QStringList opsCodes = {QStringLiteral("8-837.00"), QStringLiteral("5-470.11"), QStringLiteral("5-820.00"),
                                  QStringLiteral("3-200"),    QStringLiteral("1-632.0"),  QStringLiteral("8-930")};
    const QStringList drgs = {QStringLiteral("F24B"), QStringLiteral("E77C"), QStringLiteral("G23C"),
                              QStringLiteral("I47B"), QStringLiteral("B70C"), QStringLiteral("L63D")};
    const QStringList namen = {QStringLiteral("Müller"),  QStringLiteral("Schmidt"), QStringLiteral("Schneider"),
                               QStringLiteral("Fischer"), QStringLiteral("Weber"),   QStringLiteral("Becker"),
                               QStringLiteral("Wagner"),  QStringLiteral("Hoffmann")};
    const QStringList fach = {QStringLiteral("CHI"), QStringLiteral("INN"), QStringLiteral("GYN"),
                              QStringLiteral("NEU"), QStringLiteral("URO")};
    // One transaction spans the departments and all cases; they are kept by the commit at the end.
    db::Transaction tx(c);
    // Three of these are also written by fill, so running both on one database inserts them a
    // second time.
    for (const QString &f : fach)
        insert(c, QStringLiteral("v5_ecatfachbereich"), {{QStringLiteral("abkuerzung"), f}});
    // The index runs from 0 to the size minus 1, so the list must not be empty.
    auto pick = [&rnd](const QStringList &l) { return l.at(int(rnd.bounded(quint32(l.size())))); };
    for (int i = 1; i <= count; ++i) {
        // Pads to six digits, 42 giving "K000042"; from a million on the key grows longer instead
        // of being cut, so keys stay unique.
        const QString key = QStringLiteral("K%1").arg(i, 6, 10, QLatin1Char('0'));
        // An hour of the first 365 days plus 0, 15, 30 or 45 minutes: the latest admission is
        // 30.12.2012 23:45.
        const QDateTime auf =
            dt(2012, 1, 1).addSecs(qint64(rnd.bounded(365u * 24u)) * 3600 + qint64(rnd.bounded(4u)) * 15 * 60);
        // One to 14 days and up to 7 hours later, so the discharge always follows the admission
        // and may fall into January 2013.
        const QDateTime ent = auf.addDays(1 + rnd.bounded(14u)).addSecs(qint64(rnd.bounded(8u)) * 3600);
        const int jahr = 1930 + int(rnd.bounded(80u));
        // About 60 percent get status 0. The second draw is made only for the rest and splits it
        // again, which gives about 24 percent status 1 and 16 percent status 2.
        const int status = int(rnd.bounded(10u)) < 6 ? 0 : int(rnd.bounded(10u)) < 6 ? 1 : 2;
        const bool gleich = rnd.bounded(3u) != 0;
        // Values in braces are evaluated from left to right, so the draws follow the order of the
        // fields. Four cases in five have no ventilation hours, the others 0 to 199.
        Fall f{key,
               rnd.bounded(2u) ? QStringLiteral("w") : QStringLiteral("m"),
               1 + int(rnd.bounded(12u)),
               jahr,
               auf,
               ent,
               jahr > 2011 ? 2500 + int(rnd.bounded(2000u)) : 0,
               pick(anlaesse),
               pick(gruende),
               rnd.bounded(5u) ? QStringLiteral("0") : QString::number(rnd.bounded(200u)),
               status,
               status > 0};
        auditFall(c, f, gleich);
        // About a third of the cases. auditFall has left their audit values empty, and this fills
        // them in with the discharge one day later and a reason drawn anew, which can turn out the
        // same. pruefung is not touched and stays "fe". The row is found by its key alone, so the
        // key must occur only once in the table.
        if (!gleich) {
            // An audit team that has started: its values differ in the weight or the discharge.
            db::exec(c,
                     QStringLiteral("UPDATE v5_auditfall SET aud_aufnahmedatum = ?, aud_entlassungsdatum = ?, "
                                    "aud_aufnahmeanlass = ?, aud_entlassungsgrund = ?, aud_beatmungsstunden = ? "
                                    "WHERE khinterneskennzeichen = ?"),
                     {f.aufnahme, f.entlassung.addDays(1), f.anlass, pick(gruende), f.beatmung, key});
        }
        // One to five diagnoses: number 1 is always the main one, and the secondary ones are drawn
        // independently, so a code can occur twice in a case.
        const int nDiag = 1 + int(rnd.bounded(5u));
        icd(c, key, 1, QStringLiteral("HD"), pick(hd));
        for (int n = 2; n <= nDiag; ++n)
            icd(c, key, n, QStringLiteral("ND"), pick(nd));
        // None to three procedures, the first as "HP" and further ones as "NP", each 0 to 47 full
        // hours after the admission.
        const int nOps = int(rnd.bounded(4u));
        for (int n = 1; n <= nOps; ++n)
            ops(c, key, n, n == 1 ? QStringLiteral("HP") : QStringLiteral("NP"), pick(opsCodes),
                auf.addSecs(qint64(rnd.bounded(48u)) * 3600));
        const QString drg = pick(drgs);
        // Admission, discharge, status and the month and year of birth are those of the audit row,
        // so both tables agree. The day of birth stops at 28 to be valid in every month. The cost
        // weight runs from 0.3 to 3.29 and is written with three decimals and a comma: a draw of
        // 125 gives "1,550".
        ecatFall(c, key, pick(namen), auf, ent, pick(fach), status, dt(jahr, f.monat, 1 + int(rnd.bounded(28u))), drg,
                 QString::number(0.3 + rnd.bounded(300u) / 100.0, 'f', 3).replace(QLatin1Char('.'), QLatin1Char(',')));
    }
    tx.commit();
    return count;
}

} // namespace auditfixture
