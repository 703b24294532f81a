/*
 * Carries out the master-data check as a chain of named steps that depends on the hospital system.
 * Steps::standard() supplies the steps, Steps::chain() names them in running order, and run()
 * looks up each name and executes it on one shared Env. Before the first step run() needs the
 * interface setting, the claim, an open connection, the work tables and a fresh log, in that
 * order. Only a chain that reaches its end stores the check date and sets outcome.completed.
 */
#include "mastercheck/pruefung.h"

#include "mastercheck/steps.h"
#include "mastercheck/worktables.h"
#include "platform/database.h"
#include "platform/settingsstore.h"

namespace pruefung {

// The order here has no effect on the run; chain() decides it. A step must be known under exactly
// the name used there.
Steps Steps::standard()
{
    Steps s;
    for (const StepDef &d : {Boss_Auslesen(),
                             Boss_KTR_Verkn_Ziel(),
                             GWI_Auslesen(),
                             GWI_HKTUmwandeln(),
                             GWI_BeziehTypSechs(),
                             GWI_BeziehTypDrei(),
                             GWI_Verknuepfungen(),
                             SAP_Auslesen(),
                             KTR_Adressen_testen(),
                             KTR_Verknuepfungen_testen(),
                             KTR_Kette_bilden(),
                             KTR_Kette_HKTeinfuegen(),
                             KTR_Kette_QuendalVIK(),
                             KTR_Kette_QuendalHKT(),
                             KTR_Kette_QuendalVIKHKT(),
                             KTR_Kette_QuendalLOG(),
                             KTR_Kette_QuendalPHY(),
                             KTR_Kette_Saeuberung(),
                             KTR_Kette_Status(),
                             KTR_Kette_EinFehlerProZeile(),
                             KTR_Statistik()})
        s.add(d);
    return s;
}

// Null for an unknown name. The pointer leads into m_steps, so use it only while no step is added.
const StepDef *Steps::find(const QString &name) const
{
    auto it = m_steps.constFind(name);
    return it == m_steps.constEnd() ? nullptr : &it.value();
}

// Puts the chain together from a part for reading the system, nine common tests and three closing
// steps: 2 + 9 + 3 = 14 names for BOSS, 5 + 9 + 3 = 17 for GWI. An unknown index gives an empty
// list.
QStringList Steps::chain(int kis)
{
    const QStringList tests = {QStringLiteral("KTR_Adressen_testen"),     QStringLiteral("KTR_Verknuepfungen_testen"),
                               QStringLiteral("KTR_Kette_bilden"),        QStringLiteral("KTR_Kette_HKTeinfuegen"),
                               QStringLiteral("KTR_Kette_QuendalVIK"),    QStringLiteral("KTR_Kette_QuendalHKT"),
                               QStringLiteral("KTR_Kette_QuendalVIKHKT"), QStringLiteral("KTR_Kette_QuendalLOG"),
                               QStringLiteral("KTR_Kette_QuendalPHY")};
    const QStringList ende = {QStringLiteral("KTR_Kette_Status"), QStringLiteral("KTR_Kette_EinFehlerProZeile"),
                              QStringLiteral("KTR_Statistik")};
    switch (kis) {
    case BOSS:
        return QStringList{QStringLiteral("Boss_Auslesen"), QStringLiteral("Boss_KTR_Verkn_Ziel")} + tests + ende;
    case GWI:
        return QStringList{QStringLiteral("GWI_Auslesen"), QStringLiteral("GWI_HKTUmwandeln"),
                           QStringLiteral("GWI_BeziehTypSechs"), QStringLiteral("GWI_BeziehTypDrei"),
                           QStringLiteral("GWI_Verknuepfungen")} +
               tests + ende;
    // SAP shares the link step of GWI and has one more step between the tests and the closing
    // ones, 2 + 9 + 1 + 3 = 15 names.
    case SAP:
        return QStringList{QStringLiteral("SAP_Auslesen"), QStringLiteral("GWI_Verknuepfungen")} + tests +
               QStringList{QStringLiteral("KTR_Kette_Saeuberung")} + ende;
    default:
        return {};
    }
}

// Errors and success both end with End::Return, so callers must look at outcome to tell them
// apart; only a cancelled run has its own value.
job::End run(job::Context &ctx, const RunInput &input, const QString &local, const Steps &steps, Outcome &outcome)
{
    outcome = Outcome();
    ctx.setCaption(QStringLiteral("Kostenträgerstamm-Prüfung..."));
    ctx.setOverallMaximum(18);
    ctx.setOverallText(QString());

    const SettingsStore settings(local);
    const std::optional<QString> vss = settings.read(QStringLiteral("KTR:VSS"));
    // No row or a code of no known kind: the window closes without a word.
    if (!vss || !kis::isKind(*vss))
        return job::End::Return;
    // The steps empty and refill the shared work tables one after the other: a second run beside this one would
    // mix its rows into them, and both would end as if all were well.
    std::optional<db::Claim> claim;
    // claim is declared outside this block so that it is held until run() returns, not just until
    // the try ends.
    try {
        claim.emplace(local, KTRPruefung);
    } catch (const DbError &e) {
        ctx.error(e.text());
        return job::End::Return;
    }
    if (!claim->granted()) {
        ctx.error(QStringLiteral("Die Kostenträgerstamm-Prüfung läuft bereits an einem anderen Arbeitsplatz. Sie "
                                 "wurde hier nicht gestartet; bitte starten Sie sie erneut, wenn die andere "
                                 "beendet ist."));
        return job::End::Return;
    }
    // Declared after the claim and so destroyed before it: on every early return the connection
    // goes first, then the claim. The variable hides the namespace of the same name except in
    // front of "::", which is why kis::Drivers still works below.
    kis::Connection kis;
    // A statement that waits in the hospital system (a table locked there) ends with the time limit, and
    // "Abbrechen" reaches it: the cancel question comes at once, and "Nein" runs the statement again. So does
    // connecting to an SQLite file another program holds.
    kis.setAbbrechen([&ctx] { return ctx.cancelPressed(); }, [&ctx] { return ctx.cancelRequested(); });
    try {
        kis.open(*vss, input.params, kis::Drivers::fromSettings(local));
    } catch (const kis::Abgebrochen &) {
        return job::End::Cancelled;
    } catch (const DbError &e) {
        // An empty text means the run ends without a message.
        if (const QString text = kis::oeffnenFehler(e); !text.isEmpty())
            ctx.error(text);
        return job::End::Return;
    }
    // Tells only that the connection was opened; the run can still end below without a single
    // step.
    outcome.connected = true;

    const QStringList chain = Steps::chain(input.kis);
    if (chain.isEmpty()) {
        ctx.warning(QStringLiteral("Es ist kein Krankenhausinformationssystem gewählt. Die Kostenträgerstamm-Prüfung "
                                   "wurde nicht durchgeführt."));
        return job::End::Return;
    }

    worktables::ensure(local);
    Env env{ctx, local, kis, input};
    checklog::Log log(env.logPath);
    // A log that cannot be created stops the run here, before a step has emptied the work tables,
    // so the previous result remains.
    if (!log.create(
            checklog::header(QDateTime::currentDateTime(), input.lokalIK, input.programmversion, input.lokalDV))) {
        ctx.error(QStringLiteral("Das Prüfprotokoll „%1“ konnte nicht geschrieben werden.").arg(env.logPath));
        return job::End::Return;
    }

    for (const QString &name : chain) {
        const StepDef *def = steps.find(name);
        // A name without a registered step is passed over silently. A shortened set of steps can
        // run this way, but a misspelt name goes unnoticed too.
        if (!def)
            continue;
        runStep(env, *def);
        // Taken over before the error flag is checked, so counts can be present although the run
        // did not complete.
        if (name == QLatin1String("KTR_Statistik"))
            outcome.counts = env.counts;
        // cancelled is looked at only when KTRFehler is set, so a cancelled step has to set both
        // or the chain goes on.
        if (env.KTRFehler)
            return env.cancelled ? job::End::Cancelled : job::End::Return;
    }

    // One time for the page, the stored setting and the closing lines of the log, so the three
    // agree.
    const QDateTime now = QDateTime::currentDateTime();
    outcome.letztePruefung = checklog::dateTime(now);
    settings.upsert(QStringLiteral("KTR:PRUE"), outcome.letztePruefung);
    kis.close();
    // No closing lines for SAP. If the log cannot be opened again they are left out, and the run
    // still counts as completed.
    if (input.kis != SAP && log.open()) {
        for (const QString &l : checklog::closing(now))
            log.raw(l);
        log.close();
    }
    outcome.completed = true;
    ctx.info(QStringLiteral("Die Kostenträgerstamm-Prüfung wurde ordnungsgemäß durchgeführt."));
    return job::End::Return;
}

} // namespace pruefung
