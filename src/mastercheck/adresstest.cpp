// The address and link tests: the hospital system's address of each linked cost bearer against the directory's,
// and each of its links against the directory's links that apply to the own institution. The address test also
// opens one cost-bearer chain per IK of an insurance card.
#include "directory/ownsite.h"
#include "mastercheck/steps.h"
#include "mastercheck/worktables.h"
#include "platform/query.h"

namespace pruefung {
namespace {

// Names the filled columns of v5_ktr_kette in the order in which kettenzeileEinfuegen() lists its
// values. Both lists are matched by position, so a change to one needs the same change to the
// other.
QStringList ketteEinfuegenSpalten()
{
    QStringList c = {QStringLiteral("vhktr"), QStringLiteral("ovik"), QStringLiteral("teilprojekt")};
    // Each suffix is joined to "ovik", which gives ovik_bezeichnung, ovik_anschrift, ovik_plz and
    // ovik_ort.
    for (const char *p : {"_bezeichnung", "_anschrift", "_plz", "_ort"})
        c << QStringLiteral("ovik") + QLatin1String(p);
    return c;
}

} // namespace

OwnSite eigeneInstitution(const RunInput &input)
{
    // The members of OwnSite are filled by position, so this order has to follow its declaration.
    return {input.lokalIK, input.bundesland, input.kvBezirk, input.leistungserbringerArt};
}

// Cuts the box number out of an address line: "Postfach: 12 34 56" gives "123456". Without the
// word, or with nothing behind it, the result is empty. The text is lower-cased first, so a caller
// has to compare the result with lower-cased text.
QString postfachNummer(const QString &anschrift)
{
    const QString t = anschrift.toLower().trimmed();
    const qsizetype at = t.indexOf(QLatin1String("postfach"));
    if (at < 0)
        return QString();
    // What stands between the word and the number (a blank, a colon, a point) is no part of the number; a number
    // written right after the word keeps its first digit.
    QString rest = t.mid(at + 8);
    // The test for an empty rest comes first because front() needs at least one character;
    // "Postfach" alone leaves none.
    while (!rest.isEmpty() && !rest.front().isLetterOrNumber())
        rest.remove(0, 1);
    // Blanks inside the number go too, so "12 34" and "1234" give the same result.
    rest.remove(QLatin1Char(' '));
    return rest;
}

// Writes one chain row: hktr goes to vhktr, ik to ovik, and the name and address to the ovik_
// columns.
void kettenzeileEinfuegen(Writer &w, const QString &hktr, const QString &ik, const QString &teilprojekt,
                          const QString &name, const QString &anschrift, const QString &plz, const QString &ort)
{
    // The other columns take their default, the empty text.
    w.insert(QStringLiteral("v5_ktr_kette"), ketteEinfuegenSpalten(),
             {hktr, ik, teilprojekt, name, anschrift, plz, ort});
}

namespace {

// Works in two passes. The first compares every link's own address with the directory, adds D
// (differs) or C (none found) to the link's status, copies the directory's kind into v5_boss_stamm
// and writes a chain row where that kind is odd. The second, for Boss, adds the main cost bearer
// to the chain rows, so it depends on the rows written by the first.
void adressenTesten(Step &step)
{
    Writer w(step.local());
    step.caption(QStringLiteral("Adressen überprüfen"));
    Query loop(step.local());
    loop.open(QStringLiteral("SELECT * FROM v5_ktr_verknuepfung ORDER BY id"));
    step.nextOverall();
    step.begin(loop.recordCount());
    Query adr(step.local());
    Query inst(step.local());
    const QString adrSql =
        QStringLiteral("SELECT * FROM v5_institutionsanschrift WHERE ik = ? AND teilprojekt = ? AND anschriftsart = ?");
    for (loop.first(); !loop.eof(); loop.next()) {
        step.poll();
        const QString Q = field(loop, "q_ik"), H = field(loop, "q_hktr"), T = field(loop, "teilprojekt");
        // The status as it stood when the loop read it. buchstabe() appends to this copy, so a
        // second call for the same row would replace the first letter; each path below calls it at
        // most once.
        const QString S0 = field(loop, "status");
        const QVariant N = loop.value(QStringLiteral("id"));
        const QString qName = field(loop, "q_bezeichnung"), qAnschrift = field(loop, "q_anschrift"),
                      qPlz = field(loop, "q_plz"), qOrt = field(loop, "q_ort");
        step.line(QStringLiteral(" ->   Nächster Datensatz: ") + Q + QLatin1Char('(') + T + QLatin1Char(')'));
        bool found = false;

        // Keeps the letters of earlier steps: a link with status "A" becomes "AD".
        auto buchstabe = [&](const char *x) {
            w.exec(QStringLiteral("UPDATE v5_ktr_verknuepfung SET status = ? WHERE id = ?"),
                   {S0 + QLatin1String(x), N});
        };
        // The directory's short name for the link's IK, from the row with the lowest id; empty
        // when the directory has no such institution.
        auto kurzname = [&] {
            inst.open(QStringLiteral("SELECT * FROM v5_institutionen WHERE ik = ? AND teilprojekt = ? ORDER BY id"),
                      {Q, T});
            return inst.isEmpty() ? QString() : field(inst, "kurzname");
        };
        // Puts the hospital's values (o_) beside the directory's (t_) in one row. Postcode and
        // town are read from the current row of adr, so adr has to stand on the directory address
        // at the call; kurzname() reopens inst and leaves adr alone. The caller passes the street
        // or box number, because the column differs by kind of address.
        auto korrektur = [&](const QString &anschrift) {
            w.insert(
                QStringLiteral("v5_ktr_adresskorrektur"),
                {QStringLiteral("hktr"), QStringLiteral("o_ik"), QStringLiteral("o_bezeichnung"),
                 QStringLiteral("o_anschrift"), QStringLiteral("o_plz"), QStringLiteral("o_ort"),
                 QStringLiteral("t_bezeichnung"), QStringLiteral("t_anschrift"), QStringLiteral("t_plz"),
                 QStringLiteral("t_ort"), QStringLiteral("teilprojekt")},
                {H, Q, qName, qAnschrift, qPlz, qOrt, kurzname(), anschrift, field(adr, "plz"), field(adr, "ort"), T});
        };
        // The directory's kind as text; an IK with an address but no institution row has none, which the test
        // for a VIK refuses like any kind that is no whole number.
        auto art = [&] {
            inst.open(QStringLiteral("SELECT * FROM v5_institutionen WHERE ik = ? AND teilprojekt = ? ORDER BY id"),
                      {Q, T});
            return inst.isEmpty() ? QString() : field(inst, "erw_institutionsart");
        };
        // The lowest bit decides: 3 & 1 is 1 and opens a chain, 6 & 1 is 0 and does not.
        auto ungerade = [](const QString &e) { return (worktables::institutionsart(e) & 1) != 0; };
        // The chain row carries the hospital's own name and address, even when the directory's
        // differ.
        auto kette = [&] { kettenzeileEinfuegen(w, H, Q, T, qName, qAnschrift, qPlz, qOrt); };
        // Marks the master rows of this cost bearer within the same teilprojekt as being in the
        // chain.
        auto imKette = [&] {
            w.exec(QStringLiteral("UPDATE v5_boss_stamm SET tstatus = 'i' WHERE hktr = ? AND teilprojekt = ?"), {H, T});
        };
        const QString qPlzL = qPlz.toLower(), qOrtL = qOrt.toLower();

        // The hospital's own text picks the directory address to compare with: without the word
        // "Postfach" kind 1 and its street, with it kind 2 and its box number.
        if (!qAnschrift.toLower().contains(QLatin1String("postfach"))) {
            step.line(QStringLiteral(" ->     Postfach nicht enthalten"));
            adr.open(adrSql, {Q, T, QStringLiteral("1")});
            if (!adr.isEmpty()) {
                step.line(QStringLiteral(" ->     Postadresse nach Art = 1 gefunden"));
                found = true;
                // Case is ignored, but all three parts have to agree; the name is not compared.
                const bool gleich = qPlzL == field(adr, "plz").toLower() && qOrtL == field(adr, "ort").toLower() &&
                                    qAnschrift.toLower() == field(adr, "strasse").toLower();
                if (!gleich) {
                    step.line(QStringLiteral(" ->     Status D"));
                    buchstabe("D");
                    korrektur(field(adr, "strasse"));
                }
                step.line(QStringLiteral(" ->     Institutionsart herausfinden"));
                const QString E = art();
                step.line(QStringLiteral(" ->     Institutionsart gefunden:") + E);
                // The kind is stored for even values as well; the test for an odd one below
                // governs the chain row and the mark.
                w.exec(
                    QStringLiteral("UPDATE v5_boss_stamm SET institutionsart = ? WHERE hktr = ? AND teilprojekt = ?"),
                    {E, H, T});
                if (ungerade(E)) {
                    step.line(QStringLiteral(" ->     Wenn Erw. Institutionsart mod 2 = 1 dann einfügen"));
                    kette();
                    imKette();
                }
            } else if (step.env.input.kis == SAP) {
                // For a street address a missing directory entry is marked for SAP alone. In other
                // systems the link keeps its status, since this path does not reach the search
                // through all kinds further down.
                buchstabe("C");
            }
            // The continue skips the advance() at the end of the loop, so the step bar has to move
            // here.
            step.advance();
            continue;
        }

        step.line(QStringLiteral(" ->     Postfach ist enthalten"));
        adr.open(adrSql, {Q, T, QStringLiteral("2")});
        step.line(QStringLiteral(" ->     Daten einfügen"));
        // Already lower case and without blanks: "Postfach 12 34" is compared as "1234".
        const QString B = postfachNummer(qAnschrift);
        if (!adr.isEmpty()) {
            step.line(QStringLiteral(" ->     Adressdatensätze gefunden"));
            found = true;
            const bool gleich = qPlzL == field(adr, "plz").toLower() && qOrtL == field(adr, "ort").toLower() &&
                                B == field(adr, "postfach").toLower();
            if (!gleich) {
                step.line(QStringLiteral(" ->     Status D"));
                buchstabe("D");
                // For a box address the correction's t_anschrift holds the directory's box number
                // instead of a street.
                korrektur(field(adr, "postfach"));
            }
            step.line(QStringLiteral(" ->     Institutionsart bei Postfach herausfinden"));
            const QString E = art();
            step.line(QStringLiteral(" ->     Institutionsart gefunden: ") + E);
            // Here tstatus becomes 'i' in the same statement as the kind and before the odd test,
            // which is why this branch has no imKette() call.
            w.exec(QStringLiteral("UPDATE v5_boss_stamm SET institutionsart = ?, tstatus = 'i' WHERE hktr = ? AND "
                                  "teilprojekt = ?"),
                   {E, H, T});
            if (ungerade(E)) {
                step.line(QStringLiteral(" ->     Wenn Erw. Institutionsart mod 2 = 1 dann einfügen"));
                kette();
            }
        }
        // Reached when the hospital has a box address and the directory none of kind 2. An address
        // of any kind then counts as a difference without a comparison, and its street is proposed
        // as the correction.
        if (!found) {
            step.line(QStringLiteral(" ->     Wenn beide Routinen nichts gefunden haben"));
            adr.open(QStringLiteral("SELECT * FROM v5_institutionsanschrift WHERE ik = ? AND teilprojekt = ?"), {Q, T});
            if (!adr.isEmpty()) {
                step.line(QStringLiteral(" ->     Status D"));
                found = true;
                buchstabe("D");
                step.line(QStringLiteral(" ->     Versuche Kurznamen herauszufinden"));
                korrektur(field(adr, "strasse"));
                step.line(QStringLiteral(" ->     Finde Institutionsart heraus"));
                const QString E = art();
                step.line(QStringLiteral(" ->     Institutionsart gefunden: ") + E);
                w.exec(
                    QStringLiteral("UPDATE v5_boss_stamm SET institutionsart = ? WHERE hktr = ? AND teilprojekt = ?"),
                    {E, H, T});
                if (ungerade(E)) {
                    step.line(QStringLiteral(" ->     Datensatz einfügen"));
                    kette();
                    imKette();
                }
            }
        }
        // The directory has no address at all for this IK and teilprojekt. verknuepfungenTesten()
        // leaves out links that carry a C.
        if (!found) {
            step.line(QStringLiteral(" ->     Status C"));
            buchstabe("C");
        }
        step.advance();
    }

    // The other systems end here; what follows completes the chain rows from the Boss master.
    if (step.env.input.kis != BOSS)
        return;
    step.line(QStringLiteral(" ->  Wenn BOSS-Kostenträgerstammprüfung"));
    Query ketten(step.local());
    // Opened after the first loop so that the chain rows it has just inserted are included.
    ketten.open(QStringLiteral("SELECT * FROM v5_ktr_kette WHERE vhktr <> '' ORDER BY id"));
    step.nextOverall();
    step.begin(ketten.recordCount());
    step.line(QStringLiteral(" ->  Selektierte Datensätze: ") + QString::number(ketten.recordCount()));
    Query stamm(step.local());
    for (ketten.first(); !ketten.eof(); ketten.next()) {
        const QString V = field(ketten, "vhktr");
        step.line(QStringLiteral(" ->  Nächster Datensatz: ") + V);
        // The search goes by number without teilprojekt, so when a number exists in both, the row
        // with the lowest id supplies the main cost bearer.
        stamm.open(QStringLiteral("SELECT * FROM v5_boss_stamm WHERE hktr = ? ORDER BY id"), {V});
        if (!stamm.isEmpty()) {
            const QString R = field(stamm, "verweishkt");
            step.line(QStringLiteral(" ->    Gefunden wurde: ") + R);
            // Boss writes six zeros for "no main cost bearer", SAP and GWI nine: neither is a cost bearer.
            if (!worktables::ohneHauptkostentraeger(R)) {
                step.line(QStringLiteral(" ->    Datensatz aktualisieren"));
                // ohkt takes the main cost bearer that the master row refers to, hhktr the number
                // of the master row itself.
                w.exec(QStringLiteral("UPDATE v5_ktr_kette SET ohkt = ?, hhktr = ? WHERE id = ?"),
                       {R, field(stamm, "hktr"), ketten.value(QStringLiteral("id"))});
            }
        }
        step.advance();
    }
}

// Adds G to each link for which the directory has no matching link between the same two IKs that
// applies to the own institution. It needs z_ik, so the link targets have to be completed before.
void verknuepfungenTesten(Step &step)
{
    Writer w(step.local());
    step.caption(QStringLiteral("Logische Verknüpfungen testen"));
    Query loop(step.local());
    // Links with an A or C anywhere in their status are left out; one marked D is still tested and
    // can become "DG".
    loop.open(QStringLiteral("SELECT * FROM v5_ktr_verknuepfung WHERE NOT status LIKE '%A%' AND NOT status LIKE "
                             "'%C%' ORDER BY id"));
    step.nextOverall();
    step.begin(loop.recordCount());
    const OwnSite site = eigeneInstitution(step.env.input);
    QVariantList filterWerte;
    // Built once, as the own institution is the same for every link. condition() returns the SQL
    // text and puts the values for its placeholders into filterWerte.
    const QString filter = ownsite::condition(site, filterWerte);
    Query lookup(step.local());
    for (loop.first(); !loop.eof(); loop.next()) {
        step.poll();
        const QString Q = field(loop, "q_ik"), Z = field(loop, "z_ik"), T = field(loop, "teilprojekt");
        step.line(QStringLiteral(" -> Nächster Datensatz: ") + Q + QLatin1Char('(') + T + QStringLiteral(") -> ") + Z);
        // Placeholders are bound by position: Q, Z and T belong to the three written here, and the
        // values of the filter follow because its text stands last.
        lookup.open(QStringLiteral("SELECT * FROM v5_institutionsverknuepfungen WHERE ik = ? AND vkgpartnerik = ? "
                                   "AND teilprojekt = ? AND ") +
                        filter,
                    QVariantList{Q, Z, T} + filterWerte);
        if (lookup.isEmpty()) {
            step.line(QStringLiteral(" ->   Status G"));
            w.exec(QStringLiteral("UPDATE v5_ktr_verknuepfung SET status = ? WHERE id = ?"),
                   {field(loop, "status") + QLatin1Char('G'), loop.value(QStringLiteral("id"))});
        }
        step.advance();
    }
}

// The step's own message, followed by the error itself.
std::function<void(Step &)> mitFehlertext(const QString &message, std::function<void(Step &)> work)
{
    // The returned function keeps its own copies of the message and the work, so it can outlive
    // this call.
    return [message, work](Step &step) {
        try {
            // A DbError is turned into a StepError with both texts; other exceptions pass through
            // unchanged.
            work(step);
        } catch (const DbError &e) {
            throw StepError{message + QStringLiteral("\r\n") + e.text(), e.text()};
        }
    };
}

} // namespace

StepDef KTR_Adressen_testen()
{
    // The same text serves as the step's message and as the first line of the one that
    // mitFehlertext() builds.
    const QString message = fehlerText(QStringLiteral("Adressen prüfen")) + QLatin1Char('.');
    return {QStringLiteral("KTR_Adressen_testen"), QStringLiteral("Adressen überprüfen"), message,
            mitFehlertext(message, adressenTesten)};
}

// Unlike the address test, this step is not wrapped: a DbError leaves verknuepfungenTesten() as it
// is.
StepDef KTR_Verknuepfungen_testen()
{
    return {QStringLiteral("KTR_Verknuepfungen_testen"), QStringLiteral("Logische Verknüpfungen testen"),
            fehlerText(QStringLiteral("Log. Verknüpfung testen")), verknuepfungenTesten};
}

} // namespace pruefung
