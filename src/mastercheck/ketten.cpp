// The cost-bearer chains: the hospital system's side (its links from the VIK to the main cost bearer and the
// data-acceptance offices), the directory's side of the same chains, and their comparison into one error row per
// differing link.
#include "mastercheck/steps.h"
#include "mastercheck/worktables.h"
#include "platform/query.h"

namespace pruefung {
namespace {

QString inKlammern(const QString &a, const QString &b)
{
    return a + QLatin1Char('(') + b + QLatin1Char(')');
}

// The directory's kinds are read by taking off the higher bits one after the other, so a kind above 511 counts as
// its lower bits plus what the subtractions leave; the lists and the statistics have always counted it that way.
int nachAbzug(int art, std::initializer_list<int> stufen)
{
    // Each step is taken off at most once, so the list must run from high to low. For 70 and {256,
    // 128, 64, 32, 16, 8, 4}: minus 64 is 6, minus 4 is 2. For 1030 the seven subtractions leave
    // 522, which passes a later ">=" test although the bit may not be set.
    for (int s : stufen)
        if (art >= s)
            art -= s;
    return art;
}

bool istHauptkostentraeger(int art)
{
    // Up to 511 this tests the bit of value 2: kind 6 leaves 2 and is a main cost bearer, kind 5
    // leaves 1 and is not.
    return nachAbzug(art, {256, 128, 64, 32, 16, 8, 4}) >= 2;
}

// The o-columns of one link from a row of v5_boss_stamm.
QVariantList stammWerte(const Query &s)
{
    // IK, name, street, postcode, town: the order in which the UPDATE statements below list the
    // five columns of a link. Callers add the key or the id around them.
    return {field(s, "ik"), field(s, "kname"), field(s, "anschrift"), field(s, "plz"), field(s, "ort")};
}

void modul(Step &step, const QString &text)
{
    // Heads the second and third parts inside one step, so that the log shows where each begins.
    step.line(QStringLiteral(" ##### Springe in Modul -") + text + QStringLiteral("- #####"));
}

// A lookup in v5_boss_stamm that is reused for row after row. After a successful finden() the hit
// is read from q, until the next finden() replaces it.
struct Stamm {
    explicit Stamm(const QString &connection) : q(connection) {}
    Query q;
    // The first row of key `hktr` in the sub-project.
    bool finden(const QString &hktr, const QString &teilprojekt)
    {
        q.open(QStringLiteral("SELECT * FROM v5_boss_stamm WHERE hktr = ? AND teilprojekt = ? ORDER BY id"),
               {hktr, teilprojekt});
        return !q.isEmpty();
    }
};

void imKette(Writer &w, const QString &hktr, const QString &teilprojekt)
{
    // The mark "i" means that the company already stands in a chain. hktEinfuegen() takes only
    // rows with an empty tstatus, so a marked one does not start a chain of its own. The update
    // reaches each row of this key and sub-project, not just the one finden() returned.
    w.exec(QStringLiteral("UPDATE v5_boss_stamm SET tstatus = 'i' WHERE hktr = ? AND teilprojekt = ?"),
           {hktr, teilprojekt});
}

void ketteBilden(Step &step)
{
    // Fills the hospital system's side of the existing chains in two passes: first the logical
    // office from the link table, then the physical office by way of the logical one. The second
    // pass reads ohktr and olog as the first wrote them, so the two cannot be swapped.
    Writer w(step.local());
    step.caption(QStringLiteral("Kette bilden - Log. DAV"));
    Query loop(step.local());
    loop.open(QStringLiteral("SELECT * FROM v5_ktr_kette ORDER BY id"));
    step.nextOverall();
    step.begin(loop.recordCount());
    Query link(step.local());
    for (loop.first(); !loop.eof(); loop.next()) {
        step.poll();
        const QString V = field(loop, "vhktr"), T = field(loop, "teilprojekt");
        step.line(QStringLiteral(" -> Nächster Datensatz: ") + inKlammern(V, T));
        // Key and sub-project together choose the link, so a company present in both sub-projects
        // gets the office belonging to each.
        link.open(QStringLiteral("SELECT * FROM v5_ktr_verknuepfung WHERE q_hktr = ? AND teilprojekt = ? ORDER BY id"),
                  {V, T});
        w.exec(QStringLiteral("UPDATE v5_ktr_kette SET ohktr = ?, olog = ?, olog_bezeichnung = ?, olog_anschrift = ?, "
                              "olog_plz = ?, olog_ort = ? WHERE id = ?"),
               {field(link, "z_hktr"), field(link, "z_ik"), field(link, "z_bezeichnung"), field(link, "z_anschrift"),
                field(link, "z_plz"), field(link, "z_ort"), loop.value(QStringLiteral("id"))});
        step.advance();
    }

    modul(step, QStringLiteral("Kette bilden - Phys. DAV"));
    step.caption(QStringLiteral("Kette bilden - Phys. DAV"));
    // Opened again after the first pass, so the selection sees its results; chains that got no
    // logical office are left out.
    loop.open(QStringLiteral("SELECT * FROM v5_ktr_kette WHERE olog <> '' ORDER BY id"));
    step.nextOverall();
    step.begin(loop.recordCount());
    Stamm log(step.local()), phy(step.local());
    for (loop.first(); !loop.eof(); loop.next()) {
        step.poll();
        const QString L = field(loop, "ohktr"), T = field(loop, "teilprojekt");
        step.line(QStringLiteral(" -> Nächster Datensatz: ") + inKlammern(L, T));
        // Two hops within one sub-project: if ohktr is 20 and row 20 has verweisdav 30, row 30
        // supplies phktr and the ophy columns. If either row is not found, the chain keeps its
        // physical columns as they were.
        if (log.finden(L, T)) {
            const QString P = field(log.q, "verweisdav");
            step.line(QStringLiteral(" ->   Verweis gefunden: ") + P);
            if (phy.finden(P, T)) {
                // The physical office's own reference is just logged; the chain is not followed
                // any further.
                step.line(QStringLiteral(" ->     Darunterligenden Verweis gefunden: ") + field(phy.q, "verweisdav"));
                w.exec(QStringLiteral("UPDATE v5_ktr_kette SET phktr = ?, ophy = ?, ophy_bezeichnung = ?, "
                                      "ophy_anschrift = ?, ophy_plz = ?, ophy_ort = ? WHERE id = ?"),
                       QVariantList{field(phy.q, "hktr")} + stammWerte(phy.q) +
                           QVariantList{loop.value(QStringLiteral("id"))});
                // Here the physical office gets the mark; the logical one keeps its tstatus.
                imKette(w, field(phy.q, "hktr"), T);
            }
        }
        step.advance();
    }
}

void hktEinfuegen(Step &step)
{
    // Adds chains for main cost bearers that are in none yet, then completes them in two more
    // passes, each feeding the next: the insert sets ohktr, the second pass finds the logical
    // office by it and sets phktr, the third finds the physical office by that.
    Writer w(step.local());
    step.caption(QStringLiteral("Restl. HKTs in Kette einfügen"));
    Query loop(step.local());
    // An empty tstatus excludes companies that still have a relation type as status as well as
    // those marked "i" by ketteBilden(), which therefore has to run first.
    loop.open(QStringLiteral("SELECT * FROM v5_boss_stamm WHERE teilnehmer301 = 'J' AND tstatus = '' ORDER BY id"));
    step.nextOverall();
    step.begin(loop.recordCount());
    QStringList spalten = {QStringLiteral("hhktr"),          QStringLiteral("ohkt"),
                           QStringLiteral("teilprojekt"),    QStringLiteral("ohkt_bezeichnung"),
                           QStringLiteral("ohkt_anschrift"), QStringLiteral("ohkt_plz"),
                           QStringLiteral("ohkt_ort"),       QStringLiteral("ohktr")};
    for (loop.first(); !loop.eof(); loop.next()) {
        step.poll();
        step.line(QStringLiteral(" -> Nächster Datensatz: ") +
                  inKlammern(field(loop, "hktr"), field(loop, "teilprojekt")));
        const QString text = field(loop, "institutionsart");
        // A blank kind is passed over before the conversion, which fails the step on a missing
        // kind. The progress must still advance on this way out.
        if (text.trimmed().isEmpty()) {
            step.advance();
            continue;
        }
        const int art = worktables::institutionsart(text);
        step.line(QStringLiteral(" ->    Institutionsart: ") + QString::number(art));
        if (istHauptkostentraeger(art)) {
            step.line(QStringLiteral("     -> Dies ist ein Hauptkostenträger"));
            // The new chain gets hhktr but no vhktr; the later steps tell by these columns whether
            // a chain began with a main cost bearer or a VIK. verweisdav goes into ohktr as the
            // key for the next pass.
            w.insert(QStringLiteral("v5_ktr_kette"), spalten,
                     {field(loop, "hktr"), field(loop, "ik"), field(loop, "teilprojekt"), field(loop, "kname"),
                      field(loop, "anschrift"), field(loop, "plz"), field(loop, "ort"), field(loop, "verweisdav")});
            w.exec(QStringLiteral("UPDATE v5_boss_stamm SET tstatus = 'i' WHERE id = ?"),
                   {loop.value(QStringLiteral("id"))});
        }
        step.advance();
    }

    Stamm stamm(step.local());
    modul(step, QStringLiteral("Restl. log. DAVs hinzufügen"));
    step.caption(QStringLiteral("Restl. log. DAVs hinzufügen"));
    // hhktr limits this pass to the chains inserted above. "0" is excluded along with the empty
    // key because it stands for no office.
    loop.open(QStringLiteral("SELECT * FROM v5_ktr_kette WHERE hhktr <> '' AND ohktr <> '' AND ohktr <> '0' ORDER "
                             "BY id"));
    step.nextOverall();
    step.begin(loop.recordCount());
    for (loop.first(); !loop.eof(); loop.next()) {
        step.poll();
        const QString L = field(loop, "ohktr"), T = field(loop, "teilprojekt");
        step.line(QStringLiteral(" -> Nächster Datensatz: ") + inKlammern(L, T));
        if (stamm.finden(L, T)) {
            step.line(QStringLiteral("    -> Im Stamm gefunden"));
            // The logical office's own verweisdav becomes phktr, which the following pass selects
            // by.
            w.exec(QStringLiteral("UPDATE v5_ktr_kette SET olog = ?, olog_bezeichnung = ?, olog_anschrift = ?, "
                                  "olog_plz = ?, olog_ort = ?, phktr = ? WHERE id = ?"),
                   stammWerte(stamm.q) + QVariantList{field(stamm.q, "verweisdav"), loop.value(QStringLiteral("id"))});
            imKette(w, L, T);
        }
        step.advance();
    }

    modul(step, QStringLiteral("Restl. phys. DAVs hinzufügen"));
    step.caption(QStringLiteral("Restl phys. DAVs hinzufügen"));
    // There is no condition on hhktr here, so chains completed by ketteBilden() come through as
    // well; they get the values of the same master row again.
    loop.open(QStringLiteral("SELECT * FROM v5_ktr_kette WHERE phktr <> '' AND phktr <> '0' ORDER BY id"));
    step.nextOverall();
    step.begin(loop.recordCount());
    for (loop.first(); !loop.eof(); loop.next()) {
        step.poll();
        const QString P = field(loop, "phktr"), T = field(loop, "teilprojekt");
        step.line(QStringLiteral(" -> Nächster Datensatz: ") + inKlammern(P, T));
        if (stamm.finden(P, T)) {
            step.line(QStringLiteral("    -> Im Stamm gefunden"));
            w.exec(QStringLiteral("UPDATE v5_ktr_kette SET ophy = ?, ophy_bezeichnung = ?, ophy_anschrift = ?, "
                                  "ophy_plz = ?, ophy_ort = ? WHERE id = ?"),
                   stammWerte(stamm.q) + QVariantList{loop.value(QStringLiteral("id"))});
            imKette(w, P, T);
        }
        step.advance();
    }
}

void saeuberung(Step &step)
{
    Writer w(step.local());
    // The directory's four links alone decide: one of them is enough to keep a chain, and a chain
    // with all four empty goes, however complete its o-columns are.
    w.exec(QStringLiteral("DELETE FROM v5_ktr_kette WHERE tvik = '' AND thkt = '' AND tlog = '' AND tphy = ''"), {});
}

// ---- the directory's side ----

struct Eintrag {
    // The order of the members matters: adresse() and ausKette() fill them by position.
    QString ik, name, anschrift, plz, ort;
    int art = 0; // 0 none, else the address kind found
};

// Name and address of an IK as the directory holds them.
class Verzeichnis {
public:
    // Two queries, so that the institution's row stays readable through kurzname() while addresses
    // are looked up.
    explicit Verzeichnis(const QString &connection) : m_inst(connection), m_adr(connection) {}

    bool hatInstitution(const QString &ik)
    {
        m_inst.open(QStringLiteral("SELECT * FROM v5_institutionen WHERE ik = ? ORDER BY id"), {ik});
        return !m_inst.isEmpty();
    }
    // Belongs to the last hatInstitution() call, so that call must come first and must have
    // returned true.
    QString kurzname() const { return field(m_inst, "kurzname"); }

    // The address of kind "1" (street), "2" or "3" (box) of the first row; sortiert: the lowest kind first.
    Eintrag adresse(const QString &ik, const QString &name, bool sortiert)
    {
        // IK and name are set from the start. Without an address row, or with another kind than
        // "1" to "3", the entry goes back with these two alone and art 0, which is how alsSelbst()
        // recognises that no address was found.
        Eintrag e{ik, name, {}, {}, {}, 0};
        // Unsorted, the database decides which row comes first. Just that row is examined, so with
        // several addresses the result can depend on this flag.
        m_adr.open(sortiert
                       ? QStringLiteral("SELECT * FROM v5_institutionsanschrift WHERE ik = ? ORDER BY anschriftsart")
                       : QStringLiteral("SELECT * FROM v5_institutionsanschrift WHERE ik = ?"),
                   {ik});
        if (m_adr.isEmpty())
            return e;
        const QString art = field(m_adr, "anschriftsart");
        if (art == QLatin1String("1")) {
            e.anschrift = field(m_adr, "strasse");
            e.art = 1;
        } else if (art == QLatin1String("2") || art == QLatin1String("3")) {
            e.anschrift = field(m_adr, "postfach");
            // Kinds "2" and "3" are both reported as 2, since both take the post box in place of
            // the street.
            e.art = 2;
        } else {
            return e;
        }
        e.plz = field(m_adr, "plz");
        e.ort = field(m_adr, "ort");
        return e;
    }
    Eintrag eintrag(const QString &ik)
    {
        // An IK without an institution row gets an empty name, but its address is still looked up.
        const QString name = hatInstitution(ik) ? kurzname() : QString();
        return adresse(ik, name, true);
    }

private:
    Query m_inst;
    Query m_adr;
};

void schreiben(Writer &w, const char *glied, const Eintrag &e, const QVariant &id)
{
    // The link's name is put in for each %1: "tlog" gives tlog, tlog_bezeichnung, tlog_anschrift,
    // tlog_plz and tlog_ort. Column names cannot be bound, so `glied` must be one of the link
    // names fixed in the code; the contents are bound.
    const QString g = QLatin1String(glied);
    w.exec(QStringLiteral("UPDATE v5_ktr_kette SET %1 = ?, %1_bezeichnung = ?, %1_anschrift = ?, %1_plz = ?, "
                          "%1_ort = ? WHERE id = ?")
               .arg(g),
           {e.ik, e.name, e.anschrift, e.plz, e.ort, id});
}

Eintrag ausKette(const Query &row, const char *glied)
{
    // Reads the same five columns that schreiben() writes, so one link can be copied to another.
    // art stays 0, which does no harm because schreiben() does not use it.
    const QString g = QLatin1String(glied);
    return {row.field(g),
            row.field(g + QStringLiteral("_bezeichnung")),
            row.field(g + QStringLiteral("_anschrift")),
            row.field(g + QStringLiteral("_plz")),
            row.field(g + QStringLiteral("_ort")),
            0};
}

// VIK and HKT taken as themselves when the directory knows the IK with an address.
void alsSelbst(Step &step, const char *bedingung, const char *quelle, const char *glied, bool vik)
{
    // `bedingung` is the column that must be filled, `quelle` the one that holds the IK, `glied`
    // the link to write. For VIKs these are vhktr, ovik and tvik: the hospital system's IK is
    // confirmed by the directory and entered there.
    Writer w(step.local());
    Query loop(step.local());
    loop.open(QStringLiteral("SELECT * FROM v5_ktr_kette WHERE %1 <> '' ORDER BY id").arg(QLatin1String(bedingung)));
    step.nextOverall();
    step.begin(loop.recordCount());
    Verzeichnis v(step.local());
    const QString einzug = vik ? QStringLiteral(" ->      ") : QStringLiteral(" -> ");
    for (loop.first(); !loop.eof(); loop.next()) {
        step.poll();
        const QString ik = loop.field(QLatin1String(quelle));
        step.line(QStringLiteral(" -> Nächster Datensatz: ") + ik);
        if (v.hatInstitution(ik)) {
            step.line(QStringLiteral(" ->    Kurzname gefunden: ") + v.kurzname());
            // `vik` also decides the choice of address: the lowest kind first for VIKs, the first
            // row as delivered for main cost bearers.
            const Eintrag e = v.adresse(ik, v.kurzname(), vik);
            if (e.art == 1)
                step.line(einzug + QStringLiteral("Anschrift(1) gefunden"));
            else if (e.art == 2)
                step.line(einzug + QStringLiteral("Anschrift(2) gefunden"));
            // Without a usable address the link is not written at all, so an IK known by name
            // alone leaves the column unchanged.
            if (e.art != 0)
                schreiben(w, glied, e, loop.value(QStringLiteral("id")));
        }
        step.advance();
    }
}

void quendalVIK(Step &step)
{
    step.caption(QStringLiteral("Quendal-VIKs als 1. Glied eintragen"));
    alsSelbst(step, "vhktr", "ovik", "tvik", true);
}

void quendalHKT(Step &step)
{
    step.caption(QStringLiteral("Quendal-HKTs als 1. Glied eintragen"));
    alsSelbst(step, "hhktr", "ohkt", "thkt", false);
}

// The partner of a directory link that applies to the own institution; empty values when there is none. The log
// lines name the partner with `partnerZeile` and its address with `anschriftEinzug` in front.
Eintrag partner(Step &step, Query &link, Verzeichnis &v, const QString &ik, const QString &vkgart,
                const QString &teilprojekt, bool mitDatenart, const QString &partnerZeile,
                const QString &anschriftEinzug)
{
    // The values must stand in the order of their placeholders; the condition for the own
    // institution is attached after these three, and the data-kind filter between them binds
    // nothing.
    QVariantList werte{ik, vkgart, teilprojekt};
    QString sql =
        QStringLiteral("SELECT * FROM v5_institutionsverknuepfungen WHERE ik = ? AND vkgart = ? AND teilprojekt = ?");
    // COALESCE lets a link with a NULL data kind count like one with an empty kind.
    if (mitDatenart)
        sql += QStringLiteral(" AND COALESCE(datenart, '') IN ('', '07', '08')");
    sql += QStringLiteral(" AND ") + ownsite::condition(eigeneInstitution(step.env.input), werte);
    link.open(sql + QStringLiteral(" ORDER BY id"), werte);
    // The callers write this empty entry too, so a chain without a valid partner has its link
    // cleared.
    if (link.isEmpty())
        return {};
    const QString J = field(link, "vkgpartnerik");
    step.line(partnerZeile + J);
    // The partner's IK is kept even if the directory has neither name nor address for it. That
    // differs from alsSelbst(), which demands an address.
    const Eintrag e = v.eintrag(J);
    step.line(QStringLiteral(" ->        Kurzname: ") + e.name);
    if (e.art == 1)
        step.line(anschriftEinzug + QStringLiteral("Anschrift(1) gefunden"));
    else if (e.art == 2)
        step.line(anschriftEinzug + QStringLiteral("Anschrift(2) gefunden"));
    return e;
}

void quendalVIKHKT(Step &step)
{
    // Finds the main cost bearer for chains that begin with a VIK. It starts from tvik, so
    // quendalVIK() must have filled that column before; chains beginning with a main cost bearer
    // get thkt from quendalHKT().
    Writer w(step.local());
    step.caption(QStringLiteral("Quendal-HKTs bei VIKs"));
    Query loop(step.local());
    loop.open(QStringLiteral("SELECT * FROM v5_ktr_kette WHERE vhktr <> '' ORDER BY id"));
    step.nextOverall();
    step.begin(loop.recordCount());
    Stamm stamm(step.local());
    Verzeichnis v(step.local());
    Query link(step.local());
    for (loop.first(); !loop.eof(); loop.next()) {
        step.poll();
        const QString V = field(loop, "vhktr"), T = field(loop, "teilprojekt");
        step.line(QStringLiteral(" -> Nächster Datensatz: ") + inKlammern(V, T));
        // The kind the address test stored for the VIK; a VIK without its row or without a kind fails the step.
        const int art = worktables::institutionsart(stamm.finden(V, T) ? field(stamm.q, "institutionsart") : QString());
        step.line(QStringLiteral(" ->    Institutionsart: ") + QString::number(art));
        const QVariant id = loop.value(QStringLiteral("id"));
        if (istHauptkostentraeger(art)) {
            step.line(QStringLiteral(" ->      Dies ist ein Hauptkostenträger"));
            // A VIK that is itself a main cost bearer stands in both links: its five tvik columns
            // are copied to thkt.
            schreiben(w, "thkt", ausKette(loop, "tvik"), id);
        } else {
            step.line(QStringLiteral(" ->      Kein Hauptkostenträger"));
            // Links of kind "01" lead to the main cost bearer; no filter on the data kind applies
            // here, unlike in quendalDav().
            schreiben(w, "thkt",
                      partner(step, link, v, field(loop, "tvik"), QStringLiteral("01"), T, false,
                              QStringLiteral(" ->        PartnerIK: "), QStringLiteral(" ->        ")),
                      id);
        }
        step.advance();
    }
}

// LOG and PHY: the link itself when its institution is such an office (or closed), else the partner of the
// directory's link of that kind.
void quendalDav(Step &step, bool log)
{
    Writer w(step.local());
    step.caption(log ? QStringLiteral("Quendal - Log. DAVs ermitteln")
                     : QStringLiteral("Quendal - Phys. DAVs ermitteln"));
    Query loop(step.local());
    loop.open(QStringLiteral("SELECT * FROM v5_ktr_kette ORDER BY id"));
    step.nextOverall();
    step.begin(loop.recordCount());
    Query inst(step.local());
    Verzeichnis v(step.local());
    Query link(step.local());
    // Each link is derived from the one before: the logical office from thkt, the physical one
    // from tlog. The logical run must therefore be finished before the physical one starts.
    const char *quelle = log ? "thkt" : "tlog";
    for (loop.first(); !loop.eof(); loop.next()) {
        step.poll();
        const QString H = loop.field(QLatin1String(quelle)), T = field(loop, "teilprojekt");
        step.line(QStringLiteral(" -> Nächster Datensatz: ") + inKlammern(H, T));
        inst.open(QStringLiteral("SELECT * FROM v5_institutionen WHERE ik = ? AND teilprojekt = ? ORDER BY id"),
                  {H, T});
        // An IK that the directory does not hold in this sub-project leaves the link as it is; no
        // partner is searched.
        if (inst.isEmpty()) {
            step.advance();
            continue;
        }
        int e = worktables::institutionsart(field(inst, "erw_institutionsart"));
        step.line((log ? QStringLiteral(" ->    Institutionsart: ") : QStringLiteral(" ->   Institutionsart: ")) +
                  QString::number(e));
        // The two higher bits go first, because otherwise a kind such as 130 would pass the test
        // for 64 and count as closed.
        e = nachAbzug(e, {256, 128});
        const bool geschlossen = e >= 64;
        if (geschlossen)
            e -= 64;
        // After the higher bits are gone, value 4 marks a logical and value 8 a physical office.
        // Kind 20 leaves 4 after 16 is taken off: logical, not physical. Kind 8 leaves 0 in the
        // logical test but passes the physical one. Kind 70 is closed and is taken as itself in
        // both runs.
        const bool selbst = geschlossen || (log ? nachAbzug(e, {32, 16, 8}) >= 4 : nachAbzug(e, {32, 16}) >= 8);
        const QVariant id = loop.value(QStringLiteral("id"));
        if (selbst) {
            step.line(log ? QStringLiteral(" ->      Dies ist eine log. DAV")
                          : QStringLiteral(" ->      Dies ist eine Phys. DAV"));
            // The institution fills this link too, so the preceding link's five columns are copied
            // unchanged.
            schreiben(w, log ? "tlog" : "tphy", ausKette(loop, quelle), id);
        } else {
            step.line(log ? QStringLiteral(" ->      Keine Log. DAV") : QStringLiteral(" ->      Keine Phys. DAV"));
            // Link kind "03" leads to the logical, "02" to the physical office, here with the
            // filter on the data kind.
            schreiben(w, log ? "tlog" : "tphy",
                      partner(step, link, v, H, log ? QStringLiteral("03") : QStringLiteral("02"), T, true,
                              QStringLiteral(" ->        Partner-IK: "), QStringLiteral(" ->          ")),
                      id);
        }
        step.advance();
    }
}

// ---- status letters ----

void status(Step &step)
{
    // Compares both sides link by link and stores one letter per difference in the order H, L, P:
    // a chain that differs in main cost bearer and physical office gets "HP". An unchanged chain
    // gets an empty status, which overwrites whatever stood there.
    Writer w(step.local());
    step.caption(QStringLiteral("Status in der Verkettung setzen"));
    Query loop(step.local());
    loop.open(QStringLiteral("SELECT * FROM v5_ktr_kette ORDER BY id"));
    step.nextOverall();
    step.begin(loop.recordCount());
    for (loop.first(); !loop.eof(); loop.next()) {
        step.poll();
        QString s;
        // The IKs alone are compared; differing names or addresses do not count. A link that is
        // empty on both sides counts as equal.
        if (field(loop, "ohkt") != field(loop, "thkt"))
            s += QLatin1Char('H');
        if (field(loop, "olog") != field(loop, "tlog"))
            s += QLatin1Char('L');
        if (field(loop, "ophy") != field(loop, "tphy"))
            s += QLatin1Char('P');
        w.exec(QStringLiteral("UPDATE v5_ktr_kette SET tstatus = ? WHERE id = ?"),
               {s, loop.value(QStringLiteral("id"))});
        step.advance();
    }
}

void einFehlerProZeile(Step &step)
{
    // Splits each chain with several letters into one row per letter, the form in which a status
    // can be matched with a single error code. It needs the letters from status(); running
    // status() again afterwards would give each copy the full set of letters, and another split
    // would multiply the rows.
    Writer w(step.local());
    step.caption(QStringLiteral("Statusverarbeitung"));
    Query loop(step.local());
    loop.open(QStringLiteral("SELECT * FROM v5_ktr_kette WHERE tstatus <> '' ORDER BY id"));
    step.line(QStringLiteral(" -> Anzahl Datensätze: ") + QString::number(loop.recordCount()));
    step.nextOverall();
    step.begin(loop.recordCount());
    QStringList spalten;
    // The column list comes from the table's definition, so a column added there is copied without
    // a change here. tstatus is taken out because each copy gets its own letter.
    for (const worktables::Table &t : worktables::tables())
        if (t.name == QLatin1String("v5_ktr_kette"))
            spalten = t.columns;
    spalten.removeAll(QStringLiteral("tstatus"));
    for (loop.first(); !loop.eof(); loop.next()) {
        step.poll();
        QVariantList werte;
        for (const QString &c : spalten)
            werte << loop.field(c);
        // "HP" yields two rows equal but for tstatus, "H" and "P". The combined row is deleted
        // after its copies are written.
        for (const QChar letter : field(loop, "tstatus"))
            w.insert(QStringLiteral("v5_ktr_kette"), spalten + QStringList{QStringLiteral("tstatus")},
                     werte + QVariantList{QString(letter)});
        w.exec(QStringLiteral("DELETE FROM v5_ktr_kette WHERE id = ?"), {loop.value(QStringLiteral("id"))});
        step.advance();
    }
}

StepDef def(const char *name, const QString &module, const QString &messageModule, std::function<void(Step &)> work)
{
    // No read-ahead is given: the chain steps work on the local tables alone.
    return {QLatin1String(name), module, fehlerText(messageModule), std::move(work)};
}

} // namespace

StepDef KTR_Kette_bilden()
{
    return def("KTR_Kette_bilden", QStringLiteral("Kette bilden - Log. DAV"), QStringLiteral("Kette bilden - LOG"),
               ketteBilden);
}

StepDef KTR_Kette_HKTeinfuegen()
{
    return def("KTR_Kette_HKTeinfuegen", QStringLiteral("Restl. HKTs in Kette einfügen"),
               QStringLiteral("HKTs einfügen"), hktEinfuegen);
}

StepDef KTR_Kette_Saeuberung()
{
    // The module name is empty, and saeuberung() sets no caption of its own either.
    return def("KTR_Kette_Saeuberung", QString(), QStringLiteral("Kette säubern"), saeuberung);
}

StepDef KTR_Kette_QuendalVIK()
{
    return def("KTR_Kette_QuendalVIK", QStringLiteral("Quendal-VIKs als 1. Glied eintragen"),
               QStringLiteral("VIKs ermitteln aus Quendal"), quendalVIK);
}

StepDef KTR_Kette_QuendalHKT()
{
    return def("KTR_Kette_QuendalHKT", QStringLiteral("Quendal-HKTs als 1. Glied eintragen"),
               QStringLiteral("HKTs ermitteln aus Quendal"), quendalHKT);
}

StepDef KTR_Kette_QuendalVIKHKT()
{
    return def("KTR_Kette_QuendalVIKHKT", QStringLiteral("Quendal-HKTs bei VIKs"),
               QStringLiteral("HKTs durch VIKs ermitteln aus Quendal"), quendalVIKHKT);
}

StepDef KTR_Kette_QuendalLOG()
{
    // The same work serves both offices; true selects the logical one, and KTR_Kette_QuendalPHY()
    // passes false.
    return def("KTR_Kette_QuendalLOG", QStringLiteral("Quendal- Log. DAVs ermitteln"),
               QStringLiteral("LOG DAVs aus Quendal"), [](Step &s) { quendalDav(s, true); });
}

StepDef KTR_Kette_QuendalPHY()
{
    return def("KTR_Kette_QuendalPHY", QStringLiteral("Quendal- Phys. DAVs ermitteln"),
               QStringLiteral("PHY DAVs aus Quendal"), [](Step &s) { quendalDav(s, false); });
}

StepDef KTR_Kette_Status()
{
    return def("KTR_Kette_Status", QStringLiteral("Status in Verkettung setzen"), QStringLiteral("Status setzen"),
               status);
}

StepDef KTR_Kette_EinFehlerProZeile()
{
    return def("KTR_Kette_EinFehlerProZeile", QStringLiteral("Statusverarbeitung"),
               QStringLiteral("Statusverarbeitung"), einFehlerProZeile);
}

} // namespace pruefung
