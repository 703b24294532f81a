// The Boss reader: the §301 cost bearers of KHSKTR0 and the §302 ones of KHSKTZ0 for the clients of the check page,
// with one link row per active participant of the data exchange, and the completion of the links' targets.
#include "mastercheck/kisrows.h"
#include "mastercheck/steps.h"
#include "mastercheck/worktables.h"
#include "platform/query.h"
#include "platform/text.h"

namespace pruefung {
namespace {

// The column order for both inserts into v5_boss_stamm in auslesen(). The 17 values there are
// matched by position, so a new column has to be added in all three places.
const QStringList stammSpalten = {QStringLiteral("status"),      QStringLiteral("hktr"),
                                  QStringLiteral("name1"),       QStringLiteral("name2"),
                                  QStringLiteral("anschrift"),   QStringLiteral("plz"),
                                  QStringLiteral("ort"),         QStringLiteral("kname"),
                                  QStringLiteral("haus"),        QStringLiteral("ik"),
                                  QStringLiteral("verweishkt"),  QStringLiteral("verweisdav"),
                                  QStringLiteral("ktart"),       QStringLiteral("institutionsart"),
                                  QStringLiteral("teilprojekt"), QStringLiteral("teilnehmer301"),
                                  QStringLiteral("tstatus")};

// The q_ columns describe the cost bearer a link starts from, the z_ columns the one it points to.
// link() supplies its 14 values in this order.
const QStringList linkSpalten = {
    QStringLiteral("q_hktr"),      QStringLiteral("q_ik"),   QStringLiteral("q_bezeichnung"),
    QStringLiteral("q_anschrift"), QStringLiteral("q_plz"),  QStringLiteral("q_ort"),
    QStringLiteral("z_ik"),        QStringLiteral("z_hktr"), QStringLiteral("z_bezeichnung"),
    QStringLiteral("z_anschrift"), QStringLiteral("z_plz"),  QStringLiteral("z_ort"),
    QStringLiteral("teilprojekt"), QStringLiteral("status")};

// A value of the hospital system, trimmed and cleaned of quotes.
template <class Q> QString wert(const Q &q, const char *column)
{
    return clean(q.field(QLatin1String(column)).trimmed());
}

// Pads a part of a number to two digits: "5" becomes "05" and an empty part "00"; longer text
// stays as it is.
QString zwei(const QString &s)
{
    return s.size() < 2 ? s.rightJustified(2, QLatin1Char('0')) : s;
}

// Writes a link whose target is known by number alone: dav goes to z_hktr, while z_ik and the
// target's name and address stay empty until zielFinden() looks them up. The status starts empty,
// and later steps append their letters to it.
void link(Writer &w, const QString &k, const QString &ik, const QString &kname, const QString &strasse,
          const QString &plz, const QString &ort, const QString &dav, const QString &teilprojekt)
{
    w.insert(QStringLiteral("v5_ktr_verknuepfung"), linkSpalten,
             {k, ik, kname, strasse, plz, ort, QString(), dav, QString(), QString(), QString(), QString(), teilprojekt,
              QString()});
}

// The cost bearers of the clients `filter` names: §301 from KHSKTR0, §302 from KHSKTZ0.
QString stamm301(const Step &step, const QString &filter)
{
    // The filter brings its own placeholders, so the query has to be opened with the values that
    // mandantenFilter() filled for it.
    return QStringLiteral("SELECT KSTAT, KKNA1, KKNA2, KKHNR, KKTNR, KTART, KIKNR, KGB05, KGB06, KGB07, KSTR, KPLZ, "
                          "KORT, KKNAM, KGBTT, KGBMM, KGBJJ, KKNZ12 FROM ") +
           step.kisTable(QStringLiteral("KHSKTR0")) + QStringLiteral(" WHERE ") + filter;
}
QString stamm302(const Step &step, const QString &filter)
{
    // This select brings no name or address; auslesen() takes those from the §301 rows.
    return QStringLiteral("SELECT KSTAT, KKHNR, KKTNR, KAZ61, KAZ71, KKZ12 FROM ") +
           step.kisTable(QStringLiteral("KHSKTZ0")) + QStringLiteral(" WHERE ") + filter;
}

// Runs both selects against the hospital system without reading their rows or touching a work
// table. It takes the same filter as auslesen(), so both query the same clients.
void auslesenVorab(Step &step)
{
    QVariantList values;
    QString filter;
    try {
        filter = mandantenFilter(step.env.input, values);
    } catch (const DbError &) {
        return; // the work says which client number it refuses
    }
    step.caption(QStringLiteral("Boss-Tabelle auslesen"));
    kis::Rows k = step.kisRows();
    k.open(stamm301(step, filter), values);
    k.open(stamm302(step, filter), values);
}

// Refills the work tables in a fixed order: check the client numbers, empty the tables, read §301,
// then §302. The last two cannot be swapped, because a §302 row takes its name and address from
// the §301 rows already stored.
void auslesen(Step &step)
{
    const RunInput &in = step.env.input;
    // The client numbers are checked before anything is emptied: a mistyped one keeps the last result, and the
    // message names it.
    QVariantList values;
    QString filter;
    try {
        filter = mandantenFilter(in, values);
    } catch (const DbError &e) {
        // The first text is for the message and names the refused client number below the step's
        // own line; the second is the bare error.
        throw StepError{fehlerText(QStringLiteral("Boss auslesen")) + QStringLiteral("\r\n") + e.text(), e.text()};
    }
    Writer w(step.local());
    step.setOverall(1);
    step.line(QStringLiteral(" -> Lösche Datenbanken"));
    worktables::empty(step.local(), false);
    step.setOverall(2);
    step.caption(QStringLiteral("Boss-Tabelle auslesen"));

    step.line(QStringLiteral(" -> Lese Daten für §301 aus"));
    kis::Rows k = step.kisRows();
    k.open(stamm301(step, filter), values);
    step.begin(k.recordCount());
    step.caption(QStringLiteral("Lese §301-Daten aus"));
    for (k.first(); !k.eof(); k.next()) {
        step.poll();
        const QString kktnr = wert(k, "KKTNR");
        step.line(QStringLiteral(" ->   Nächster Datensatz: ") + kktnr);
        // Numbers are brought to six digits, "123" to "000123", the same width as the DAV number
        // below, so that a link's target can be found by comparing text.
        const QString key = kktnr.size() < 6 ? kktnr.rightJustified(6, QLatin1Char('0')) : kktnr;
        // Three parts of two digits each: "1", "2" and "3" give "010203". With all three empty the
        // result is "000000", not an empty text.
        const QString dav = zwei(wert(k, "KGBTT")) + zwei(wert(k, "KGBMM")) + zwei(wert(k, "KGBJJ"));
        QString hkt = wert(k, "KGB05") + wert(k, "KGB06") + wert(k, "KGB07");
        // Six zeros stand for "no main cost bearer"; the address test skips such a reference when
        // it completes the chain.
        if (hkt.trimmed().isEmpty())
            hkt = QStringLiteral("000000");
        const QString status = wert(k, "KSTAT"), ik = wert(k, "KIKNR"), kname = wert(k, "KKNAM");
        const QString strasse = wert(k, "KSTR"), plz = wert(k, "KPLZ"), ort = wert(k, "KORT");
        const QString teilnehmer = wert(k, "KKNZ12");
        // The kind of institution and tstatus stay empty here; the address test fills them in
        // later. The "4" marks a row as §301, and §302 rows get "5".
        w.insert(QStringLiteral("v5_boss_stamm"), stammSpalten,
                 {status, key, wert(k, "KKNA1"), wert(k, "KKNA2"), strasse, plz, ort, kname, wert(k, "KKHNR"), ik, hkt,
                  dav, wert(k, "KTART"), QString(), QStringLiteral("4"), teilnehmer, QString()});
        // Every cost bearer gets a master row, but a link needs an empty KSTAT and a "J" as
        // participant.
        if (status.isEmpty() && teilnehmer == QLatin1String("J"))
            link(w, key, ik, kname, strasse, plz, ort, dav, QStringLiteral("4"));
        step.advance();
    }

    step.setOverall(3);
    // Reopening k replaces the §301 result, so that loop has to be finished. The same values fit
    // again because both selects use the same filter.
    k.open(stamm302(step, filter), values);
    step.line(QStringLiteral(" -> Lese Daten für §302 aus"));
    step.begin(k.recordCount());
    step.caption(QStringLiteral("Lese §302-Daten aus"));
    Query lookup(step.local());
    for (k.first(); !k.eof(); k.next()) {
        step.poll();
        const QString key = wert(k, "KKTNR");
        step.line(QStringLiteral(" ->   Nächster Datensatz: ") + key);
        // KAZ71 holds the IK without its leading "10": "1234567" becomes "101234567", the form in
        // which the §301 rows are searched.
        const QString ik = QStringLiteral("10") + wert(k, "KAZ71");
        // Limited to teilprojekt 4 so that the §302 rows this loop adds are not found; of several
        // matches the lowest id counts.
        lookup.open(QStringLiteral("SELECT * FROM v5_boss_stamm WHERE ik = ? AND teilprojekt = '4' ORDER BY id"), {ik});
        // Name, address, kind and DAV come from the §301 row of the same IK; without one they stay empty.
        const QString name1 = lookup.field(QStringLiteral("name1")), name2 = lookup.field(QStringLiteral("name2"));
        const QString strasse = lookup.field(QStringLiteral("anschrift")), plz = lookup.field(QStringLiteral("plz"));
        const QString ort = lookup.field(QStringLiteral("ort")), kname = lookup.field(QStringLiteral("kname"));
        const QString dav = lookup.field(QStringLiteral("verweisdav"));
        const QString status = wert(k, "KSTAT"), teilnehmer = wert(k, "KKZ12");
        w.insert(QStringLiteral("v5_boss_stamm"), stammSpalten,
                 {status, key, name1, name2, strasse, plz, ort, kname, wert(k, "KKHNR"), ik, QStringLiteral("000000"),
                  dav, lookup.field(QStringLiteral("ktart")), lookup.field(QStringLiteral("institutionsart")),
                  QStringLiteral("5"), teilnehmer, QString()});
        // Without a matching §301 row dav is empty, and the link is then written without a target
        // number.
        if (status.isEmpty() && teilnehmer == QLatin1String("J"))
            link(w, key, ik, kname, strasse, plz, ort, dav, QStringLiteral("5"));
        step.advance();
    }
}

// Completes each link from the master row that has its z_hktr as number, or adds A to the status
// when there is none. The master table has to be filled completely first, as a target may stand
// anywhere in it.
void zielFinden(Step &step)
{
    Writer w(step.local());
    step.caption(QStringLiteral("Ziel-Verknüpfungen finden"));
    Query loop(step.local());
    loop.open(QStringLiteral("SELECT * FROM v5_ktr_verknuepfung ORDER BY id"));
    step.nextOverall();
    step.begin(loop.recordCount());
    Query lookup(step.local());
    for (loop.first(); !loop.eof(); loop.next()) {
        step.poll();
        const QString ziel = loop.field(QStringLiteral("z_hktr"));
        const QString tp = loop.field(QStringLiteral("teilprojekt"));
        const QVariant id = loop.value(QStringLiteral("id"));
        step.line(QStringLiteral(" ->   Nächster Datensatz: ") + ziel + QLatin1Char('(') + tp + QLatin1Char(')'));
        // The target is sought within the link's own teilprojekt, so a §301 link does not end at a
        // §302 row with the same number.
        lookup.open(QStringLiteral("SELECT * FROM v5_boss_stamm WHERE hktr = ? AND teilprojekt = ? ORDER BY id"),
                    {ziel, tp});
        if (!lookup.isEmpty()) {
            step.line(QStringLiteral(" ->     Datensatz im Stamm gefunden"));
            w.exec(QStringLiteral("UPDATE v5_ktr_verknuepfung SET z_ik = ?, z_bezeichnung = ?, z_anschrift = ?, "
                                  "z_plz = ?, z_ort = ? WHERE id = ?"),
                   {lookup.field(QStringLiteral("ik")), lookup.field(QStringLiteral("kname")),
                    lookup.field(QStringLiteral("anschrift")), lookup.field(QStringLiteral("plz")),
                    lookup.field(QStringLiteral("ort")), id});
        } else {
            step.line(QStringLiteral(" ->     Datensatz im Stamm nicht gefunden - Status A"));
            // The letter is appended, so an empty status becomes "A". The link test leaves such
            // links out.
            w.exec(QStringLiteral("UPDATE v5_ktr_verknuepfung SET status = ? WHERE id = ?"),
                   {loop.field(QStringLiteral("status")) + QLatin1Char('A'), id});
        }
        step.advance();
    }
}

} // namespace

// Returns the condition on KKHNR and appends one value per placeholder, in the same order. With
// further clients switched on, "1", blank, "7" and blank give " ( KKHNR = ? or KKHNR = ? )" with
// the values 1 and 7. A number that is refused raises a DbError.
QString mandantenFilter(const RunInput &input, QVariantList &values)
{
    // KKHNR is a number: a client number that is none would match nothing on one engine and fail on another, and
    // the run would report a check of no cost bearers as done.
    auto nummer = [&values](const QString &mandant) {
        const QString t = mandant.trimmed();
        // A signed 64-bit number holds every value of 18 digits, so the limit keeps toLongLong()
        // from overflowing.
        if (!text::isinteger(t) || t.size() > 18)
            throw DbError(QStringLiteral("Die Mandantennummer „%1“ ist keine ganze Zahl.").arg(mandant));
        values << QVariant(t.toLongLong());
    };
    nummer(input.mandanten[0]);
    // The other client fields are ignored here even if they are filled, so a wrong entry in them
    // does not stop the run.
    if (!input.weitereMandanten)
        return QStringLiteral("KKHNR = ?");
    QString f = QStringLiteral(" ( KKHNR = ?");
    for (int i = 1; i < 4; ++i) {
        // A blank field adds neither a placeholder nor a value, so gaps between the clients do no
        // harm.
        if (input.mandanten[i].trimmed().isEmpty())
            continue;
        f += QStringLiteral(" or KKHNR = ?");
        nummer(input.mandanten[i]);
    }
    return f + QStringLiteral(" )");
}

// auslesen() does the work; auslesenVorab() is handed over beside it and leaves the reporting of a
// wrong client number to it.
StepDef Boss_Auslesen()
{
    return {QStringLiteral("Boss_Auslesen"), QStringLiteral("Boss auslesen"),
            fehlerText(QStringLiteral("Boss auslesen")), auslesen, auslesenVorab};
}

// Belongs after Boss_Auslesen, which writes the links, and before the link test, which searches
// the directory by the z_ik filled in here.
StepDef Boss_KTR_Verkn_Ziel()
{
    return {QStringLiteral("Boss_KTR_Verkn_Ziel"), QStringLiteral("Ziel-Verknüpfungen finden"),
            fehlerText(QStringLiteral("Boss Zielverknüpfung finden")), zielFinden};
}

} // namespace pruefung
