/*
 * Builds the SQL for each address and catalogue print as an Auftrag: report names, statement,
 * bound values and, kept apart from the statement, its ORDER BY. Selected keys are not written
 * into the SQL; auswahlIn() files them in the Auftrag as numbered sets, and the SQL refers to a
 * temporary table by set number. AuswahlTabelle has to fill that table from the same Auftrag, on
 * the same connection, before the statement runs, and must live until its rows are read, because
 * its destructor empties the table. An empty key list means no narrowing, so adressen(), katalog()
 * and baum() turn away an empty selection before building anything.
 */
#include "exports/druck.h"

#include "platform/bulkrows.h"
#include "platform/database.h"

namespace druck {
namespace {

// A table of the connection's own session: another workstation's print neither sees nor disturbs it.
const QString AuswahlName = QStringLiteral("quendal_druckauswahl");

// Narrows the statement to the selected keys, where any are selected; `verbinder` joins the condition on (" WHERE "
// or " AND "). Then the order: the selected rows as the list showed them, everything by `ordnung`.
void auswahlUndOrdnung(Auftrag &a, const QString &verbinder, const QString &column, const QStringList &keys,
                       const QString &ordnung)
{
    // Stays empty without a selection, so that the order then starts directly with `ordnung`.
    QString platz;
    if (!keys.isEmpty()) {
        // auswahlIn() has to run before auswahlPlatz(): it appends the keys as a new set, and
        // size() - 1 is then the number of exactly that set. Taken earlier, the number would point
        // at a set before it, or at -1.
        a.sql += verbinder + auswahlIn(a, column, keys);
        platz = auswahlPlatz(int(a.auswahl.size()) - 1, column) + QStringLiteral(", ");
    }
    // `ordnung` follows the place even for a selection, because several rows can share one place,
    // such as the addresses of one hospital, and need an order among themselves.
    a.ordnung = QStringLiteral(" ORDER BY ") + platz + ordnung;
}

// The cost bearers of the selection: the selected institutions by their id, and for a selected branch office its
// head office by its IK (a branch office's id would name an unrelated institution); each with the place of its row
// in the list.
struct KostentraegerAuswahl {
    // Each key list runs parallel to its list of places: ids[n] stood at row idPlaetze[n],
    // hauptIks[n] at row ikPlaetze[n]. Whoever adds a key adds its place too, or leaves the place
    // list empty, and then auswahlIn() numbers the keys by their index.
    QStringList ids;
    QList<int> idPlaetze;
    QStringList hauptIks;
    QList<int> ikPlaetze;
    bool leer() const { return ids.isEmpty() && hauptIks.isEmpty(); }
};

// Splits the rows into the two key lists but keeps their common numbering. Rows with id 7, a
// branch office and id 9 give ids 7, 9 with places 0, 2 and one head office IK with place 1, so
// the print can merge them back into the order of the list.
KostentraegerAuswahl kostentraegerAuswahl(const QList<Zeile> &zeilen)
{
    KostentraegerAuswahl out;
    for (int i = 0; i < zeilen.size(); ++i) {
        const Zeile &z = zeilen[i];
        if (z.geschaeftsstelle) {
            out.hauptIks << z.FIK;
            out.ikPlaetze << i;
        } else {
            out.ids << z.FID;
            out.idPlaetze << i;
        }
    }
    return out;
}

// The counterpart of auswahlUndOrdnung() for keys of two kinds. It appends with AND, so the
// statement in `a` must already have its WHERE. With both lists empty it adds no condition and all
// rows of the sub-project are printed.
void kostentraegerAuswahlUndOrdnung(Auftrag &a, const QString &alias, const KostentraegerAuswahl &k,
                                    const QString &ordnung)
{
    QStringList teile, plaetze;
    // Handles one kind of key: files it as its own set, then collects its condition and its place
    // expression. A kind without keys is left out altogether, so `teile` and `plaetze` hold one or
    // two entries, or none.
    const auto menge = [&](const QString &column, const QStringList &keys, bool zahlen, const QList<int> &stellen) {
        if (keys.isEmpty())
            return;
        teile << auswahlIn(a, column, keys, zahlen, stellen);
        plaetze << auswahlPlatz(int(a.auswahl.size()) - 1, column, zahlen);
    };
    // The ids come first, which decides the order inside COALESCE below: a head office that was
    // selected itself and also through a branch office is printed once, at the place of its own
    // row.
    menge(alias + QStringLiteral(".id"), k.ids, true, k.idPlaetze);
    menge(alias + QStringLiteral(".ik"), k.hauptIks, false, k.ikPlaetze);
    QString platz;
    if (!teile.isEmpty()) {
        // The brackets are needed because AND binds tighter than OR: without them an IK match
        // would escape the join conditions and the sub-project.
        a.sql += QStringLiteral(" AND (") + teile.join(QStringLiteral(" OR ")) + QLatin1Char(')');
        // A row found through one set has a NULL place in the other, and COALESCE takes the one
        // that exists. With a single set the expression stands alone, as COALESCE needs at least
        // two arguments in common databases.
        platz = (plaetze.size() == 1 ? plaetze[0]
                                     : QStringLiteral("COALESCE(%1)").arg(plaetze.join(QStringLiteral(", ")))) +
                QStringLiteral(", ");
    }
    a.ordnung = QStringLiteral(" ORDER BY ") + platz + ordnung;
}

// The FIK of each row in list order, repeats included. The callers compare it with vknr, ik or
// anr, depending on the category, so FIK must hold the key of the category that is printed.
QStringList iks(const QList<Zeile> &zeilen)
{
    QStringList out;
    for (const Zeile &z : zeilen)
        out << z.FIK;
    return out;
}

// One row per address row of each institution of the sub-project.
Auftrag kostentraegerListe(const QString &tp, const KostentraegerAuswahl &auswahl)
{
    // These are inner joins: an institution without an address row of the same ik, verband and
    // teilprojekt does not appear in the list, even if it is selected.
    Auftrag a{QStringLiteral("adressenliste"),
              QStringLiteral("Adressendruck"),
              QStringLiteral("Liste der Kostenträger"),
              QStringLiteral("SELECT * FROM v5_institutionen, v5_institutionsanschrift WHERE "
                             "v5_institutionen.ik = v5_institutionsanschrift.ik AND "
                             "v5_institutionen.verband = v5_institutionsanschrift.verband AND "
                             "v5_institutionen.teilprojekt = v5_institutionsanschrift.teilprojekt AND "
                             "v5_institutionen.teilprojekt = ?"),
              {tp}};
    // anschriftsart comes last in the order so that the addresses of one institution, which share
    // one place in the selection, stand together in a fixed sequence.
    kostentraegerAuswahlUndOrdnung(
        a, QStringLiteral("v5_institutionen"), auswahl,
        QStringLiteral("v5_institutionen.kurzname, v5_institutionen.ik, v5_institutionen.id, "
                       "v5_institutionsanschrift.anschriftsart"));
    return a;
}

// Each institution once, with its house, post-office-box and large-customer addresses, its extra names and the
// text of its kind.
Auftrag kostentraegerDetails(const QString &tp, const KostentraegerAuswahl &auswahl)
{
    // The kind of address is tested in the ON clause, not in WHERE: an institution that lacks this
    // kind keeps its row with NULL columns, where a WHERE test would drop it. The table is joined
    // three times, so each join needs its own alias, and the columns are renamed by it (ans1_plz,
    // ans2_plz, ans3_plz).
    auto anschrift = [](const char *alias, const char *art) {
        return QStringLiteral(" LEFT JOIN v5_institutionsanschrift %1 ON S.teilprojekt = %1.teilprojekt AND "
                              "S.ik = %1.ik AND S.verband = %1.verband AND %1.anschriftsart = '%2'")
            .arg(QLatin1String(alias), QLatin1String(art));
    };
    Auftrag a{QStringLiteral("adressendetails"),
              QStringLiteral("detailierter Adressendruck"),
              QStringLiteral("Kostenträgerdetails"),
              QStringLiteral("SELECT S.*, Ans1.strasse AS ans1_strasse, Ans1.plz AS ans1_plz, Ans1.ort AS ans1_ort, "
                             "Ans2.postfach AS ans2_postfach, Ans2.plz AS ans2_plz, Ans2.ort AS ans2_ort, "
                             "Ans3.plz AS ans3_plz, Ans3.ort AS ans3_ort, Name_erw.name1, Name_erw.name2, "
                             "Name_erw.name3, Name_erw.name4, Text_Instart.bezeichnung AS instart_bezeichnung "
                             "FROM v5_institutionen S") +
                  anschrift("Ans1", "1") + anschrift("Ans2", "2") + anschrift("Ans3", "3") +
                  QStringLiteral(" LEFT JOIN v5_institutionsname Name_erw ON S.teilprojekt = Name_erw.teilprojekt AND "
                                 "S.ik = Name_erw.ik AND S.verband = Name_erw.verband"
                                 " LEFT JOIN v5_instart_institutionen Text_Instart ON "
                                 "S.erw_institutionsart = Text_Instart.institutionsart WHERE S.teilprojekt = ?"),
              {tp}};
    // The alias must be the one the statement gives v5_institutionen, since the condition and the
    // place are built from it as S.id and S.ik.
    kostentraegerAuswahlUndOrdnung(a, QStringLiteral("S"), auswahl, QStringLiteral("S.kurzname, S.ik, S.id"));
    return a;
}

// Only hospitals with a house address, a name row and a kind text.
Auftrag krankenhausDetails(const QStringList &auswahlIks)
{
    // The kind '1' in WHERE keeps the other addresses of a hospital from repeating it. The
    // selection narrows this further with AND, so a selected hospital that fails one of the joins
    // is still not printed.
    Auftrag a{QStringLiteral("detailsKH"),
              QStringLiteral("Adressendruck"),
              QStringLiteral("Krankenhausdetails"),
              QStringLiteral("SELECT v5_krankenhaus.*, v5_krankenhausanschrift.strasse, v5_krankenhausanschrift.plz, "
                             "v5_krankenhausanschrift.ort, v5_krankenhausanschrift.postfach, v5_krankenhausname.name1, "
                             "v5_krankenhausname.name2, v5_krankenhausname.name3, v5_krankenhausname.name4, "
                             "v5_instart_krankenhaus.bezeichnung AS instart_bezeichnung "
                             "FROM v5_krankenhaus, v5_krankenhausanschrift, v5_krankenhausname, v5_instart_krankenhaus "
                             "WHERE v5_krankenhaus.ik = v5_krankenhausanschrift.ik AND "
                             "v5_krankenhaus.ik = v5_krankenhausname.ik AND "
                             "v5_krankenhaus.institutionsart = v5_instart_krankenhaus.institutionsart AND "
                             "v5_krankenhausanschrift.anschriftsart = '1'"),
              {}};
    auswahlUndOrdnung(a, QStringLiteral(" AND "), QStringLiteral("v5_krankenhaus.ik"), auswahlIks,
                      QStringLiteral("v5_krankenhaus.kurzname, v5_krankenhaus.ik, v5_krankenhaus.id"));
    return a;
}

// Unlike the details, this has no test of the kind of address: a hospital gets one line per
// address row, and none if it has no address.
Auftrag krankenhausListe(const QStringList &auswahlIks)
{
    Auftrag a{QStringLiteral("listeKH"),
              QStringLiteral("Adressendruck"),
              QStringLiteral("Liste der Krankenhäuser"),
              QStringLiteral("SELECT v5_krankenhaus.*, v5_krankenhausanschrift.anschriftsart, "
                             "v5_krankenhausanschrift.strasse, v5_krankenhausanschrift.plz, "
                             "v5_krankenhausanschrift.ort, v5_krankenhausanschrift.postfach "
                             "FROM v5_krankenhaus, v5_krankenhausanschrift WHERE "
                             "v5_krankenhaus.ik = v5_krankenhausanschrift.ik"),
              {}};
    auswahlUndOrdnung(a, QStringLiteral(" AND "), QStringLiteral("v5_krankenhaus.ik"), auswahlIks,
                      QStringLiteral("v5_krankenhaus.kurzname, v5_krankenhaus.ik, v5_krankenhaus.id, "
                                     "v5_krankenhausanschrift.anschriftsart"));
    return a;
}

// Every column of one table, narrowed to the selected keys; the list and the detail print differ in their report.
Auftrag stamm(Art art, const Auftrag &liste, const Auftrag &detail, const QString &table, const QString &keyColumn,
              const QStringList &keys, const QString &ordnung)
{
    // Both templates come with an empty statement, which is set here. It has no condition yet, so
    // the selection is joined on with WHERE instead of AND.
    Auftrag a = art == Art::Liste ? liste : detail;
    a.sql = QStringLiteral("SELECT * FROM ") + table;
    auswahlUndOrdnung(a, QStringLiteral(" WHERE "), keyColumn, keys, ordnung);
    return a;
}

// Both prints read the same rows in the same order; `art` decides the report and its titles.
Auftrag kbv(Art art, const QStringList &vknr)
{
    return stamm(art,
                 {QStringLiteral("adressenlistekbv"),
                  QStringLiteral("Adressendruck"),
                  QStringLiteral("Liste KBV"),
                  QString(),
                  {}},
                 {QStringLiteral("adressendetailskbv"),
                  QStringLiteral("Adressen Kostenträger"),
                  QStringLiteral("Detaildruck KBV"),
                  QString(),
                  {}},
                 QStringLiteral("v5_kbvstamm"), QStringLiteral("v5_kbvstamm.vknr"), vknr,
                 QStringLiteral("v5_kbvstamm.kassenname, v5_kbvstamm.vknr, v5_kbvstamm.id"));
}

// The keys are matched with v5_arzt.anr. If several rows carry one anr, all of them are printed at
// the same place, sorted by name and then id.
Auftrag arzt(Art art, const QStringList &anr)
{
    return stamm(art,
                 {QStringLiteral("adressenlistearzt"),
                  QStringLiteral("Adressendruck"),
                  QStringLiteral("Liste der Ärzte"),
                  QString(),
                  {}},
                 {QStringLiteral("adressendetailsarzt"),
                  QStringLiteral("Adressen Arzt"),
                  QStringLiteral("Detaildruck Arzt"),
                  QString(),
                  {}},
                 QStringLiteral("v5_arzt"), QStringLiteral("v5_arzt.anr"), anr,
                 QStringLiteral("v5_arzt.nachname, v5_arzt.vorname, v5_arzt.anr, v5_arzt.id"));
}

// The year as it ends a table name, padded to at least four digits: 2024 gives "2024", 98 gives
// "0098".
QString jahrText(int jahr)
{
    return QString::number(jahr).rightJustified(4, QLatin1Char('0'));
}

} // namespace

// Files `keys` as the next set of `a` and returns the condition that `column` is in it. Without
// `plaetze` a key's place is its index. With `zahlen`, keys that are no number are dropped and the
// rest rewritten: "7", "x", "012" become "7", "12" with places 0 and 2. If every key is dropped,
// the set is empty and matches no row, unlike an empty list in the callers, which lifts the
// condition.
QString auswahlIn(Auftrag &a, const QString &column, const QStringList &keys, bool zahlen, const QList<int> &plaetze)
{
    QStringList menge;
    QList<int> stellen;
    for (qsizetype i = 0; i < keys.size(); ++i) {
        bool zahl = false;
        const qlonglong n = keys[i].toLongLong(&zahl);
        if (zahlen && !zahl)
            continue;
        // A row id as its bare digits, as auswahlPlatz() writes the column's value.
        menge << (zahlen ? QString::number(n) : keys[i]);
        // The place follows the index in `keys`, not in `menge`, so a dropped key leaves a gap and
        // does not shift the places after it.
        stellen << int(i < plaetze.size() ? plaetze[i] : i);
    }
    // Read before the append, so it is the index the new set gets. AuswahlTabelle writes that same
    // index into the column menge, and this is what ties the statement to its keys.
    const int nummer = int(a.auswahl.size());
    a.auswahl << menge;
    a.plaetze << stellen;
    return QStringLiteral("%1 IN (SELECT %2 FROM %3 WHERE menge = %4)")
        .arg(column, zahlen ? QStringLiteral("CAST(schluessel AS INTEGER)") : QStringLiteral("schluessel"), AuswahlName)
        .arg(nummer);
}

// An SQL expression for the place of the current row in set number `menge`, NULL if its key is not
// there. MIN settles a key that was selected twice: with places 1 and 4 the row sorts at 1.
QString auswahlPlatz(int menge, const QString &column, bool zahlen)
{
    // Compared as the set holds the key, so that the table's index finds it.
    const QString wert = zahlen ? QStringLiteral("CAST(%1 AS VARCHAR(20))").arg(column) : column;
    // `zahlen` must be the same as in the auswahlIn() call that filed the set, otherwise a numeric
    // column would be compared with text keys without the cast.
    return QStringLiteral("(SELECT MIN(nr) FROM %1 WHERE menge = %2 AND schluessel = %3)")
        .arg(AuswahlName, QString::number(menge), wert);
}

// Writes the sets of `a` into the session's table. The table has one fixed name, so just one
// AuswahlTabelle may be in use per connection: a second one empties the rows that the first one's
// statement still needs.
AuswahlTabelle::AuswahlTabelle(const QString &connection, const Auftrag &a) : m_connection(connection)
{
    if (a.auswahl.isEmpty())
        return;
    // Only the session's own temporary table is written: no lock on the shared database is taken or waited for.
    db::Transaction tx(connection);
    db::exec(connection, QStringLiteral("CREATE TEMPORARY TABLE IF NOT EXISTS %1 (menge INTEGER, nr INTEGER, "
                                        "schluessel VARCHAR(255))")
                             .arg(AuswahlName));
    // The place of each printed row is looked up here, once per row.
    db::exec(connection,
             QStringLiteral("CREATE INDEX IF NOT EXISTS %1_schluessel ON %1 (menge, schluessel)").arg(AuswahlName));
    // The table outlives a print within its session, and every Auftrag numbers its sets from 0, so
    // rows left behind would mix with the new keys.
    db::exec(connection, QStringLiteral("DELETE FROM %1").arg(AuswahlName));
    m_gefuellt = true;
    db::BulkRows rows(connection, AuswahlName,
                      {QStringLiteral("menge"), QStringLiteral("nr"), QStringLiteral("schluessel")});
    for (qsizetype m = 0; m < a.auswahl.size(); ++m)
        for (qsizetype i = 0; i < a.auswahl[m].size(); ++i) {
            // Must be the plain index of the set, because the statement already contains it as its
            // number.
            rows.integer(m);
            // The index steps in where a set came without places of its own.
            rows.integer(m < a.plaetze.size() && i < a.plaetze[m].size() ? a.plaetze[m][i] : int(i));
            rows.text(a.auswahl[m][i]);
            rows.endRow();
        }
    rows.finish();
    tx.commit();
}

AuswahlTabelle::~AuswahlTabelle()
{
    if (!m_gefuellt)
        return;
    // A destructor is noexcept by default, so a DbError that left it would end the program.
    try {
        db::exec(m_connection, QStringLiteral("DELETE FROM %1").arg(AuswahlName));
    } catch (const DbError &) {
        // The next print empties it first.
    }
}

std::optional<Auftrag> adressen(Kategorie k, Art art, bool auswahl, const QList<Zeile> &zeilen)
{
    // Without this check an empty selection would reach the builders as an empty key list and
    // print the whole register.
    if (auswahl && zeilen.isEmpty())
        return std::nullopt;
    // Rows passed without `auswahl` are ignored: the empty list means everything.
    const QList<Zeile> z = auswahl ? zeilen : QList<Zeile>();
    switch (k) {
    case Kategorie::KBV:
        return kbv(art, iks(z));
    case Kategorie::KH:
        return art == Art::Liste ? krankenhausListe(iks(z)) : krankenhausDetails(iks(z));
    case Kategorie::Arzt:
        return arzt(art, iks(z));
    default:
        // The remaining categories share the institution tables and differ by the sub-project,
        // which is bound to the statement's placeholder.
        return art == Art::Liste ? kostentraegerListe(adressensuche::teilprojekt(k), kostentraegerAuswahl(z))
                                 : kostentraegerDetails(adressensuche::teilprojekt(k), kostentraegerAuswahl(z));
    }
}

std::optional<Auftrag> katalog(Sicht sicht, int jahr, Art art, bool auswahl, const QStringList &codes)
{
    // Returns nothing for the systematic view and for a selection without codes, which would
    // otherwise print the complete catalogue.
    if (sicht == Sicht::Systematisch || (auswahl && codes.isEmpty()))
        return std::nullopt;
    const QString y = jahrText(jahr);
    if (art == Art::Detail) {
        // The detail print exists just for selected codes of the alphabetical ICD view; other
        // combinations give no Auftrag.
        if (sicht != Sicht::ICDAlphabetisch || !auswahl)
            return std::nullopt;
        // The ICD detail: each key with its chapter, group, three-digit class and the titles of its lists.
        Auftrag a{QStringLiteral("icdDetail"),
                  QStringLiteral("Ausdruck ICD-Detail"),
                  QStringLiteral("ICD-Detaildruck"),
                  QStringLiteral(
                      "SELECT kodes.*, kap.KapTi AS KapTi, grp.GrTi AS GrTi, kodes2.Titel AS klassentitel, "
                      "mortl1.MortL1Ti AS MortL1Ti, mortl1.MortL1GrpCode AS MortL1GrpCode, "
                      "mortl1Grp.MortL1GrpTi AS MortL1GrpTi, mortl2.MortL2Ti AS MortL2Ti, mortl3.MortL3Ti AS MortL3Ti, "
                      "mortl3Grp.MortL3GrpTi AS MortL3GrpTi, mortl4.MortL4Ti AS MortL4Ti, morb.MorbLTi AS MorbLTi "
                      "FROM v5_IcdKodes%1 kodes, v5_IcdKodes%1 kodes2, v5_icdKapitel%1 kap, v5_icdGruppen%1 grp, "
                      "v5_icdMortL1%1 mortl1, v5_icdMortL1Grp%1 mortl1Grp, v5_icdMortL2%1 mortl2, "
                      "v5_icdMortL3%1 mortl3, v5_icdMortL3Grp%1 mortl3Grp, v5_icdMortL4%1 mortl4, v5_icdMorbL%1 morb "
                      "WHERE kodes.MortL1Code = mortl1.MortL1Code AND mortl1.MortL1GrpCode = mortl1Grp.MortL1GrpCode "
                      "AND kodes.MortL2Code = mortl2.MortL2Code AND kodes.MortL3Code = mortl3.MortL3Code "
                      "AND mortl3.MortL3GrpCode = mortl3Grp.MortL3GrpCode AND kodes.MortL4Code = mortl4.MortL4Code "
                      "AND kodes.MorbLCode = morb.MorbLCode AND kodes.GrVon = grp.GrVon AND kodes.KapNr = kap.KapNr "
                      "AND kodes2.CodeOhnePunkt = SUBSTR(kodes.Code, 1, 3) AND ")
                      .arg(y),
                  {}};
        // The text before ends in "AND ", so the condition has to follow directly. It is the first
        // set of this Auftrag and therefore number 0, as the order below assumes.
        a.sql += auswahlIn(a, QStringLiteral("kodes.Code"), codes);
        a.ordnung = QStringLiteral(" ORDER BY ") + auswahlPlatz(0, QStringLiteral("kodes.Code")) +
                    QStringLiteral(", kodes.Code");
        return a;
    }
    const bool icd = sicht == Sicht::ICDAlphabetisch;
    Auftrag a = icd ? Auftrag{QStringLiteral("icdliste"),
                              QStringLiteral("Ausdruck ICD-Liste"),
                              QStringLiteral("ICD-Liste"),
                              QString(),
                              {}}
                    : Auftrag{QStringLiteral("opsliste"),
                              QStringLiteral("Ausdruck OPS-Liste"),
                              QStringLiteral("OPS-Liste"),
                              QString(),
                              {}};
    // The year is part of the table name: ICD and 2024 read v5_IcdKodes2024. The tables of that
    // year must exist, as nothing here checks for them.
    a.sql = QStringLiteral("SELECT Code, Titel FROM %1%2")
                .arg(icd ? QLatin1String("v5_IcdKodes") : QLatin1String("v5_OpsCodes"), y);
    auswahlUndOrdnung(a, QStringLiteral(" WHERE "), QStringLiteral("Code"), auswahl ? codes : QStringList(),
                      QStringLiteral("Code ASC"));
    return a;
}

// Accepts the sub-projects "4" and "5" and no others. The selection consists of institution ids,
// so no head office is looked up by IK, and the places stay empty: ids 31 and 8 are printed in
// that order, at 0 and 1.
std::optional<Auftrag> baum(const QString &tp, Art art, bool auswahl, const QStringList &auswahlIds)
{
    if ((tp != QLatin1String("4") && tp != QLatin1String("5")) || (auswahl && auswahlIds.isEmpty()))
        return std::nullopt;
    KostentraegerAuswahl i;
    if (auswahl)
        i.ids = auswahlIds;
    return art == Art::Liste ? kostentraegerListe(tp, i) : kostentraegerDetails(tp, i);
}

} // namespace druck
