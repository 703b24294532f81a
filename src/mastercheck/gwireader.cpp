// The GWI reader: the companies of GESELLSCHAFT with their first address, relations and identity type, then three
// passes over the rows of the identity types 40 to 42 for main cost bearers and sub-projects; and the link table
// that the GWI and SAP chains build from the cost bearers with a sub-project.
#include "mastercheck/kisrows.h"
#include "mastercheck/steps.h"
#include "mastercheck/worktables.h"
#include "platform/database.h"
#include "platform/query.h"

namespace pruefung {
namespace {

// Nine zeros stand for "no main cost bearer": the start value in auslesen() and the fallback in
// hktUmwandeln(), whose selection repeats them as a literal.
const QString keinHKT = QStringLiteral("000000000");
// The brackets keep the OR together when this is joined to other conditions with AND.
const QString identitaeten = QStringLiteral("(status = '40' OR status = '41' OR status = '42')");

// A statement as the log of a failure shows it: its values in place of the "?", numbers bare, texts quoted.
QString mitWerten(const QString &sql, const QVariantList &values)
{
    // Example: "WHERE PERSNR = ?" with the number 17 becomes "WHERE PERSNR = 17", with the text A7
    // it becomes "WHERE PERSNR = 'A7'". A "?" beyond the last value stays as it is. Quotes inside
    // a text are not doubled, so the result is for reading; the statements themselves run with
    // bound values.
    QString out;
    qsizetype next = 0;
    for (const QChar c : sql) {
        if (c != QLatin1Char('?') || next >= values.size()) {
            out += c;
            continue;
        }
        const QVariant &v = values.at(next++);
        if (v.typeId() == QMetaType::LongLong || v.typeId() == QMetaType::Int)
            out += v.toString();
        else
            out += QLatin1Char('\'') + v.toString() + QLatin1Char('\'');
    }
    return out;
}

// The statements of the reader on the hospital system: its companies, and a company's address, relations and
// identity type by its person number.
QString gesellschaften(const Step &step)
{
    return QStringLiteral("SELECT * FROM ") + step.kisTable(QStringLiteral("GESELLSCHAFT"));
}
QString adresseSql(const Step &step)
{
    return QStringLiteral("SELECT * FROM ") + step.kisTable(QStringLiteral("ADRESSE")) +
           QStringLiteral(" WHERE PERSNR = ?");
}
QString beziehungSql(const Step &step)
{
    // PER_PERSNR is the company the relation starts from; PERSNR of the same row is then its
    // partner. beziehungZielSql() asks the other way round.
    return QStringLiteral("SELECT * FROM ") + step.kisTable(QStringLiteral("BEZIEHUNG")) +
           QStringLiteral(" WHERE PER_PERSNR = ?");
}
QString identSql(const Step &step)
{
    return QStringLiteral("SELECT * FROM ") + step.kisTable(QStringLiteral("GESELL_IDENT")) +
           QStringLiteral(" WHERE PERSNR = ?");
}
// The relations that point to a company.
QString beziehungZielSql(const Step &step)
{
    return QStringLiteral("SELECT * FROM ") + step.kisTable(QStringLiteral("BEZIEHUNG")) +
           QStringLiteral(" WHERE PERSNR = ?");
}

void auslesenVorab(Step &step)
{
    // Issues the same statements in the same order as auslesen(), with the same key conversion,
    // but writes no rows and no log lines. A change to the reads of auslesen() has to be made here
    // too, or the two drift apart.
    step.caption(QStringLiteral("GWI-Vorbereitung"));
    kis::Rows k = step.kisRows();
    k.open(gesellschaften(step));
    step.begin(k.recordCount());
    step.caption(QStringLiteral("Lese Daten aus"));
    kis::Rows q4 = step.kisRows();
    for (k.first(); !k.eof(); k.next()) {
        step.poll();
        const QString persnr = field(k, "PERSNR").trimmed();
        // The work refuses a company without one.
        if (persnr.isEmpty())
            return;
        const QVariant key = kis::numberOrText(persnr);
        q4.open(adresseSql(step), {key});
        q4.open(beziehungSql(step), {key});
        q4.open(identSql(step), {key});
        step.advance();
    }
}

void auslesen(Step &step)
{
    Writer w(step.local());
    // The last statements on the hospital system, for the log of a failure.
    auto ado2 = std::make_shared<QString>();
    // Shared pointers, because the failure handler is kept in the step and may run after the
    // locals of this function are gone. Both texts are set before their statement runs, so the
    // handler shows the one that failed.
    auto ado4 = std::make_shared<QString>();
    step.onFailure = [ado2, ado4](Step &s) {
        s.log.raw(QStringLiteral("Ado2: ") + *ado2 + QStringLiteral(", Ado4: ") + *ado4);
    };
    step.caption(QStringLiteral("GWI-Vorbereitung"));
    step.line(QStringLiteral(" -> Lösche Datenbanken"));
    worktables::empty(step.local(), false);

    kis::Rows k = step.kisRows();
    k.open(gesellschaften(step));
    step.begin(k.recordCount());
    step.line(QStringLiteral(" -> Lese Daten aus"));
    step.caption(QStringLiteral("Lese Daten aus"));
    kis::Rows q4 = step.kisRows();
    const QString adresse = adresseSql(step);
    const QString beziehung = beziehungSql(step);
    const QString ident = identSql(step);
    // Twelve placeholders for seventeen columns: name2, ktnr and institutionsart start empty, haus
    // and ktart are fixed. The values below must keep this order; the name appears twice, for
    // name1 and kname.
    const QString insert = QStringLiteral(
        "INSERT INTO v5_boss_stamm (status, hktr, name1, name2, anschrift, plz, ort, kname, ktnr, ik, verweishkt, "
        "verweisdav, haus, ktart, institutionsart, tstatus, teilprojekt) "
        "VALUES (?, ?, ?, '', ?, ?, ?, ?, '', ?, ?, ?, '1', 'G', '', ?, ?)");
    for (k.first(); !k.eof(); k.next()) {
        // Declared inside the loop so that nothing carries over from the previous company. Without
        // a relation of type 4 or 7, verweisdav keeps "0", meaning no office.
        QString status, strasse, plz, ort, verweishkt = keinHKT, verweisdav = QStringLiteral("0"), tstatus, teilprojekt;
        step.poll();
        const QString persnr = field(k, "PERSNR").trimmed();
        step.line(QStringLiteral(" ->   Nächster Datensatz: ") + persnr);
        QString name = field(k, "NAME").left(50);
        const QString ik = field(k, "IK_NR");
        const QVariant key = kis::numberOrText(persnr);
        *ado4 = mitWerten(adresse, {key});
        // The person number is the company's key in every statement that follows: one without it is refused
        // here, whatever the hospital system's column would make of an empty value.
        if (persnr.isEmpty())
            throw DbError(QStringLiteral("Die Gesellschaft „%1“ (IK %2) hat keine Personennummer.")
                              .arg(name.trimmed(), ik.trimmed()));
        q4.open(adresse, {key});
        // The first address row counts; a company without an address is still written, with these
        // three fields empty.
        if (!q4.isEmpty()) {
            strasse = field(q4, "STRASSE").left(50);
            plz = field(q4, "PLZ").left(50);
            ort = field(q4, "ORT").left(50);
        }
        *ado4 = mitWerten(beziehung, {key});
        q4.open(beziehung, {key});
        for (q4.first(); !q4.eof(); q4.next()) {
            const QString typ = field(q4, "BEZIEHTYPID").trimmed();
            // Type 3 names the main cost bearer. What is stored is its person number, which
            // hktUmwandeln() later replaces with an IK. With several such relations the last one
            // wins.
            if (typ == QLatin1String("3")) {
                tstatus = QStringLiteral("3");
                verweishkt = field(q4, "PERSNR").trimmed();
            } else if (typ == QLatin1String("4") || typ == QLatin1String("7")) {
                // Types 4 and 7 name the data-acceptance office and give the sub-project: 4 stays
                // "4", 7 becomes "5". Reference and sub-project are set together, so after several
                // of these rows both come from the last one.
                verweisdav = field(q4, "PERSNR").trimmed();
                teilprojekt = typ == QLatin1String("4") ? QStringLiteral("4") : QStringLiteral("5");
                step.line(QStringLiteral(" ->    Teilprojekt ") + teilprojekt);
            }
        }
        // A sub-project outranks the status "3" set in the loop, but verweishkt is kept. Without a
        // sub-project the type of the last relation replaces the status: types 3 then 6 leave
        // tstatus "6", with verweishkt still set, and typDrei() then passes the company over.
        if (!teilprojekt.isEmpty()) {
            tstatus.clear();
        } else if (!q4.isEmpty()) {
            // The loop has run past the end, so the last row must be selected again before it is
            // read.
            q4.moveTo(q4.recordCount() - 1);
            tstatus = field(q4, "BEZIEHTYPID").trimmed();
        }
        *ado4 = mitWerten(ident, {key});
        q4.open(ident, {key});
        if (!q4.isEmpty())
            status = field(q4, "G_IDENTID").trimmed();

        name = clean(name);
        const QVariantList werte{status, persnr, name,       clean(strasse), clean(plz), clean(ort),
                                 name,   ik,     verweishkt, verweisdav,     tstatus,    teilprojekt};
        *ado2 = mitWerten(insert, werte);
        w.exec(insert, werte);
        step.advance();
    }
}

void hktUmwandeln(Step &step)
{
    // Replaces the person number in verweishkt with the IK of that company. It works once per fill
    // of the table: a second run would take the IKs it wrote for person numbers and look those up.
    Writer w(step.local());
    step.caption(QStringLiteral("HKT-IKs finden"));
    Query loop(step.local());
    loop.open(QStringLiteral("SELECT * FROM v5_boss_stamm WHERE verweishkt <> '000000000' AND ") + identitaeten +
              QStringLiteral(" ORDER BY id"));
    step.nextOverall();
    step.begin(loop.recordCount());
    Query lookup(step.local());
    for (loop.first(); !loop.eof(); loop.next()) {
        step.poll();
        // Reset for each row, so a reference without a match ends as nine zeros and not as the
        // previous row's IK.
        QString value = keinHKT;
        step.line(QStringLiteral(" ->   Nächster Datensatz: ") + field(loop, "hktr"));
        // Rows with the IK "0" do not count as a match; of the others the one with the lowest id
        // is taken.
        lookup.open(QStringLiteral("SELECT * FROM v5_boss_stamm WHERE hktr = ? AND ik <> '0' ORDER BY id"),
                    {field(loop, "verweishkt")});
        if (!lookup.isEmpty())
            value = field(lookup, "ik");
        step.line(QStringLiteral(" ->     Hauptkostenträger: ") + value);
        w.exec(QStringLiteral("UPDATE v5_boss_stamm SET verweishkt = ? WHERE id = ?"),
               {value, loop.value(QStringLiteral("id"))});
        step.advance();
    }
}

QString typSechsSql()
{
    // Shared by typSechs() and its read-ahead so that both select by the same rule: companies of
    // the identity types that have no sub-project yet.
    return QStringLiteral("SELECT * FROM v5_boss_stamm WHERE teilprojekt = '' AND ") + identitaeten +
           QStringLiteral(" ORDER BY id");
}

QString typDreiSql()
{
    return QStringLiteral("SELECT * FROM v5_boss_stamm WHERE teilprojekt = '' AND ") + identitaeten +
           QStringLiteral(" AND tstatus = '3' ORDER BY id");
}

// The relations of each company of the loop `sql`, read ahead by the statement `kisSql`.
void beziehungenVorab(Step &step, const QString &caption, const QString &sql, const QString &kisSql)
{
    // Walks the local companies as the step's work does and runs one statement per company,
    // without changing a row. `kisSql` must hold exactly one "?", which takes the person number.
    step.caption(caption);
    Query loop(step.local());
    loop.open(sql);
    step.begin(loop.recordCount());
    kis::Rows q4 = step.kisRows();
    for (loop.first(); !loop.eof(); loop.next()) {
        step.poll();
        q4.open(kisSql, {kis::numberOrText(field(loop, "hktr"))});
        step.advance();
    }
}

void typSechs(Step &step)
{
    Writer w(step.local());
    step.caption(QStringLiteral("Beziehungstyp 6-Verarbeitung"));
    Query loop(step.local());
    loop.open(typSechsSql());
    step.nextOverall();
    step.begin(loop.recordCount());
    kis::Rows q4 = step.kisRows();
    for (loop.first(); !loop.eof(); loop.next()) {
        step.poll();
        const QString hktr = field(loop, "hktr");
        step.line(QStringLiteral(" ->   Nächster Datensatz: ") + hktr);
        // The relations that point to this company.
        q4.open(beziehungZielSql(step), {kis::numberOrText(hktr)});
        // Other relation types are ignored, and a later match replaces an earlier one: types 4 and
        // then 7 give "5". With no match t stays empty.
        QString t;
        for (q4.first(); !q4.eof(); q4.next()) {
            const QString typ = field(q4, "BEZIEHTYPID").trimmed();
            if (typ == QLatin1String("4"))
                t = QStringLiteral("4");
            else if (typ == QLatin1String("7"))
                t = QStringLiteral("5");
        }
        step.line(QStringLiteral(" ->     Teilprojekt: ") + t);
        // Writing an empty value loses nothing here, because the selection took only rows whose
        // sub-project was empty.
        w.exec(QStringLiteral("UPDATE v5_boss_stamm SET teilprojekt = ? WHERE id = ?"),
               {t, loop.value(QStringLiteral("id"))});
        step.advance();
    }
}

void typDrei(Step &step)
{
    // Lets a company of status "3" inherit the sub-project of its partner. It reads what stands in
    // the table now, so sub-projects found by typSechs() count only when that pass has run before.
    Writer w(step.local());
    step.caption(QStringLiteral("Beziehungstyp 3-Verarbeitung"));
    Query loop(step.local());
    loop.open(typDreiSql());
    step.nextOverall();
    step.begin(loop.recordCount());
    kis::Rows q4 = step.kisRows();
    Query lookup(step.local());
    for (loop.first(); !loop.eof(); loop.next()) {
        step.poll();
        const QString hktr = field(loop, "hktr");
        step.line(QStringLiteral(" ->   Nächster Datensatz: ") + hktr);
        QString t, u = field(loop, "tstatus");
        q4.open(beziehungSql(step), {kis::numberOrText(hktr)});
        // The first relation row gives the partner, whatever its type; further rows are not looked
        // at.
        const QString partner = q4.isEmpty() ? QString() : field(q4, "PERSNR").trimmed();
        lookup.open(QStringLiteral("SELECT * FROM v5_boss_stamm WHERE hktr = ? ORDER BY id"), {partner});
        if (!lookup.isEmpty())
            t = field(lookup, "teilprojekt");
        // With an inherited sub-project the status is cleared, as in auslesen(); otherwise "3" is
        // written back unchanged.
        if (!t.isEmpty())
            u.clear();
        step.line(QStringLiteral(" ->     Teilprojekt: ") + t + QStringLiteral(", Status: ") + u);
        w.exec(QStringLiteral("UPDATE v5_boss_stamm SET teilprojekt = ?, tstatus = ? WHERE id = ?"),
               {t, u, loop.value(QStringLiteral("id"))});
        step.advance();
    }
}

void verknuepfungen(Step &step)
{
    // Writes one link per company with a sub-project: the q-columns hold the company itself, the
    // z-columns the office its verweisdav points to. It depends on the sub-projects set by the
    // earlier passes, since a company without one gets no link.
    Writer w(step.local());
    step.caption(QStringLiteral("Verknüpfungstabelle füllen"));
    Query loop(step.local());
    loop.open(QStringLiteral("SELECT * FROM v5_boss_stamm WHERE teilprojekt <> '' ORDER BY id"));
    step.nextOverall();
    step.begin(loop.recordCount());
    Query lookup(step.local());
    const QStringList columns = {
        QStringLiteral("q_hktr"),      QStringLiteral("q_ik"),  QStringLiteral("q_bezeichnung"),
        QStringLiteral("q_anschrift"), QStringLiteral("q_plz"), QStringLiteral("q_ort"),
        QStringLiteral("z_hktr"),      QStringLiteral("z_ik"),  QStringLiteral("z_bezeichnung"),
        QStringLiteral("z_anschrift"), QStringLiteral("z_plz"), QStringLiteral("z_ort"),
        QStringLiteral("teilprojekt"), QStringLiteral("status")};
    for (loop.first(); !loop.eof(); loop.next()) {
        step.poll();
        // Fresh for each row: when the target is not found, the link is written all the same, with
        // six empty z-columns.
        QString zHktr, zIk, zName, zStrasse, zPlz, zOrt;
        const QString dav = field(loop, "verweisdav");
        step.line(QStringLiteral(" ->   Nächster Datensatz: ") + dav);
        // The target is looked up by its key alone, without the sub-project. Companies from
        // auslesen() that got their sub-project in a later pass still carry "0" here, because only
        // types 4 and 7 set the reference.
        lookup.open(QStringLiteral("SELECT * FROM v5_boss_stamm WHERE hktr = ? ORDER BY id"), {dav});
        if (!lookup.isEmpty()) {
            step.line(QStringLiteral(" ->     Ziel gefunden: ") + field(lookup, "hktr"));
            zHktr = field(lookup, "hktr");
            zIk = field(lookup, "ik");
            zName = field(lookup, "kname");
            zStrasse = field(lookup, "anschrift");
            zPlz = field(lookup, "plz");
            zOrt = field(lookup, "ort");
        }
        // The values follow `columns` one by one, so both lists must be changed together. The
        // status starts empty.
        w.insert(QStringLiteral("v5_ktr_verknuepfung"), columns,
                 {field(loop, "hktr"), field(loop, "ik"), field(loop, "kname"), field(loop, "anschrift"),
                  field(loop, "plz"), field(loop, "ort"), zHktr, zIk, zName, zStrasse, zPlz, zOrt,
                  field(loop, "teilprojekt"), QString()});
        step.advance();
    }
}

} // namespace

StepDef GWI_Auslesen()
{
    // The last two members are the work and its read-ahead; steps whose work touches just the
    // local tables leave the read-ahead out.
    return {QStringLiteral("GWI_Auslesen"), QStringLiteral("GWI auslesen"), fehlerText(QStringLiteral("GWI auslesen")),
            auslesen, auslesenVorab};
}

StepDef GWI_HKTUmwandeln()
{
    return {QStringLiteral("GWI_HKTUmwandeln"), QStringLiteral("HKT-IKs finden"),
            fehlerText(QStringLiteral("GWI-HKTs finden")), hktUmwandeln};
}

StepDef GWI_BeziehTypSechs()
{
    return {QStringLiteral("GWI_BeziehTypSechs"), QStringLiteral("Beziehungstyp 6-Verarbeitung"),
            fehlerText(QStringLiteral("Typ6-Verarbeitung")), typSechs, [](Step &step) {
                // Loop and statement must be the ones typSechs() uses: the relations that point to
                // the company.
                beziehungenVorab(step, QStringLiteral("Beziehungstyp 6-Verarbeitung"), typSechsSql(),
                                 beziehungZielSql(step));
            }};
}

StepDef GWI_BeziehTypDrei()
{
    return {QStringLiteral("GWI_BeziehTypDrei"), QStringLiteral("Beziehungstyp 3-Verarbeitung"),
            fehlerText(QStringLiteral("Typ3-Verarbeitung")), typDrei, [](Step &step) {
                // As typDrei() reads them: the relations that start from the company, for the
                // narrower selection with status "3".
                beziehungenVorab(step, QStringLiteral("Beziehungstyp 3-Verarbeitung"), typDreiSql(),
                                 beziehungSql(step));
            }};
}

StepDef GWI_Verknuepfungen()
{
    return {QStringLiteral("GWI_Verknuepfungen"), QStringLiteral("Verknüpfungstabelle füllen"),
            fehlerText(QStringLiteral("Verknüpfungstabelle füllen")), verknuepfungen};
}

} // namespace pruefung
