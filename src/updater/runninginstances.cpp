/*
 * Reads from the database which main programs are registered as running, asks them to close, waits
 * for them, and words the German texts about those that remain. Nothing is remembered between
 * calls: count() and waitUntilEnded() both go through alive(), which reads the table afresh. The
 * list from alive() is also what forget() and the text functions work on. requestClose() and
 * reset() write "1" and "0" to one shared settings entry, while count() looks only at whether that
 * entry exists.
 */
#include "updater/runninginstances.h"

#include "platform/database.h"
#include "platform/dialect.h"
#include "platform/query.h"
#include "platform/runliveness.h"
#include "platform/settingsstore.h"

#include <QElapsedTimer>
#include <QThread>

#include <algorithm>

namespace upd {

namespace {
const QString kLaeuft = QStringLiteral("OU:Laeuft");
const QString kTable = QStringLiteral("v5_aktuellebenutzer");
} // namespace

QList<RunningInstance> RunningInstances::alive(const QDateTime &now) const
{
    QList<RunningInstance> out;
    // A database no main program has opened yet has no table of them: nobody runs.
    const Dialect dialect(m_connection);
    if (!dialect.tableExists(kTable))
        return out;
    Query q(m_connection);
    // The columns are not named because some may be absent: a query naming a missing one would
    // fail, whereas here its value is simply passed on as an empty string.
    q.open(QStringLiteral("SELECT * FROM v5_aktuellebenutzer"));
    const bool withSession = q.hasField(QStringLiteral("sitzung"));
    const bool withBeat = q.hasField(QStringLiteral("lebenszeichen"));
    // A server that does not tell its sessions keeps every row counted; a row that tells nothing counts as well.
    const runliveness::Liveness liveness(m_connection, withSession);
    const auto field = [&q](const char *name) {
        const QString n = QString::fromLatin1(name);
        return q.hasField(n) ? q.field(n).trimmed() : QString();
    };
    for (q.first(); !q.eof(); q.next()) {
        const QString session = withSession ? field("sitzung") : QString();
        const QString beat = withBeat ? field("lebenszeichen") : QString();
        const runliveness::State state = liveness.state(session, beat, now);
        if (state == runliveness::State::Gone)
            continue;
        RunningInstance r;
        // Without an id column this stays an invalid QVariant; forget() then skips the entry.
        r.id = q.hasField(QStringLiteral("id")) ? q.value(QStringLiteral("id")) : QVariant();
        r.computer = field("rechnername");
        r.user = field("benutzername");
        r.startDate = field("startdatum");
        r.startTime = field("startzeit");
        // Set only where a sign of life counted the row as running, and never on PostgreSQL.
        // refusedText() adds its five-minute hint on the strength of it.
        r.bySignOfLife = state == runliveness::State::Alive && !beat.isEmpty() && !dialect.isPostgres();
        out << r;
    }
    // Compared as numbers, so 9 comes before 10; an id that is no number counts as 0.
    std::sort(out.begin(), out.end(),
              [](const RunningInstance &a, const RunningInstance &b) { return a.id.toLongLong() < b.id.toLongLong(); });
    return out;
}

std::optional<int> RunningInstances::count() const
{
    // A main program counts from the moment it registered, also before its watcher first added the flag (the
    // first start's site dialog, the login): a missing flag says nothing when the table has rows.
    const int n = int(alive().size());
    // Keeps "nobody runs" apart from "cannot tell": an empty table gives 0 if the flag exists,
    // even as "0", but nullopt if it does not. Two rows give 2 either way.
    if (n == 0 && !SettingsStore(m_connection).exists(kLaeuft))
        return std::nullopt;
    return n;
}

void RunningInstances::requestClose() const
{
    SettingsStore(m_connection).upsert(kLaeuft, QStringLiteral("1"));
}

// The table is checked before the limit, so even a limit of 0 gets one check. The limit is tested
// only between polls and can be overrun by about one: with 1000 and 300 the checks fall near 0,
// 300, 600, 900 and 1200 ms, and the last returns false. pollMs must be above 0, or neither idle
// nor the sleep is reached.
bool RunningInstances::waitUntilEnded(int limitMs, int pollMs, const std::function<void()> &idle) const
{
    QElapsedTimer timer;
    timer.start();
    while (true) {
        if (alive().isEmpty())
            return true;
        if (timer.elapsed() >= limitMs)
            return false;
        QElapsedTimer slice;
        slice.start();
        while (slice.elapsed() < pollMs) {
            // Runs about every 20 ms on the calling thread; an exception thrown here ends the
            // wait.
            if (idle)
                idle();
            QThread::msleep(20);
        }
    }
}

void RunningInstances::forget(const QList<RunningInstance> &instances) const
{
    // Deletes by id, so a program registered since under another id is still counted.
    for (const RunningInstance &r : instances)
        if (r.id.isValid() && !r.id.isNull())
            db::exec(m_connection, QStringLiteral("DELETE FROM v5_aktuellebenutzer WHERE id = ?"), {r.id});
}

void RunningInstances::reset() const
{
    const SettingsStore store(m_connection);
    // Creating the entry here would turn count()'s nullopt for an empty table into 0.
    if (store.exists(kLaeuft))
        store.upsert(kLaeuft, QStringLiteral("0"));
}

QString instanceLines(const QList<RunningInstance> &instances)
{
    QStringList lines;
    for (const RunningInstance &r : instances) {
        QStringList about;
        if (!r.user.isEmpty())
            about << QStringLiteral("Benutzer %1").arg(r.user);
        if (!r.startDate.isEmpty() || !r.startTime.isEmpty())
            about << QStringLiteral("gestartet am %1 um %2").arg(r.startDate, r.startTime);
        const QString computer = r.computer.isEmpty() ? QStringLiteral("unbekannter Rechner") : r.computer;
        // Computer "PC3" with only the user "anna" known gives "PC3 (Benutzer anna)", with nothing
        // known just "PC3". The two-argument arg() fills both places in one pass, so a "%2" inside
        // a computer name stays as it is.
        lines << (about.isEmpty() ? computer
                                  : QStringLiteral("%1 (%2)").arg(computer, about.join(QStringLiteral(", "))));
    }
    return lines.join(QStringLiteral("\r\n"));
}

QString benutzerImProgramm(qsizetype n)
{
    return n == 1 ? QStringLiteral("Es ist noch 1 Benutzer im Programm")
                  : QStringLiteral("Es sind noch %1 Benutzer im Programm").arg(n);
}

// Expects at least one instance; an empty list would take the plural wording with a count of 0.
QString stillRunningQuestion(const QList<RunningInstance> &instances)
{
    if (instances.size() == 1)
        return benutzerImProgramm(1) +
               QStringLiteral(": Trusvik-Quendal hat sich an diesem Arbeitsplatz nicht beendet:\r\n\r\n%1\r\n\r\n"
                              "Dort ist zum Beispiel noch die Anmeldung oder die Standortbestimmung offen. Ist der "
                              "Rechner ausgeschaltet oder das Programm abgestürzt, kann das Update ohne diesen "
                              "Arbeitsplatz fortgesetzt werden.\r\n\r\nUpdate ohne diesen Arbeitsplatz fortsetzen?")
                   .arg(instanceLines(instances));
    return benutzerImProgramm(instances.size()) +
           QStringLiteral(": Trusvik-Quendal hat sich an diesen Arbeitsplätzen nicht beendet:\r\n\r\n%1\r\n\r\n"
                          "Dort ist zum Beispiel noch die Anmeldung oder die Standortbestimmung offen. Ist der "
                          "Rechner ausgeschaltet oder das Programm abgestürzt, kann das Update ohne diese "
                          "Arbeitsplätze fortgesetzt werden.\r\n\r\nUpdate ohne diese Arbeitsplätze fortsetzen?")
               .arg(instanceLines(instances));
}

QString refusedText(const QList<RunningInstance> &instances)
{
    QString text = QStringLiteral("Update ist nicht möglich, wenn Benutzer im Programm sind.");
    if (instances.size() == 1)
        text += QStringLiteral("\r\nTrusvik-Quendal läuft noch an diesem Arbeitsplatz:\r\n") + instanceLines(instances);
    else if (!instances.isEmpty())
        text +=
            QStringLiteral("\r\nTrusvik-Quendal läuft noch an diesen Arbeitsplätzen:\r\n") + instanceLines(instances);
    // Changing the constant stops the build here until the German sentence below is reworded.
    static_assert(runliveness::kStaleAfterSeconds == 300, "the text says five minutes");
    if (std::any_of(instances.cbegin(), instances.cend(), [](const RunningInstance &r) { return r.bySignOfLife; }))
        text +=
            QStringLiteral("\r\nEin Programm, das ohne Abmeldung beendet wurde (abgestürzt oder der Rechner "
                           "ausgeschaltet), zählt fünf Minuten nach seinem letzten Lebenszeichen nicht mehr; danach "
                           "kann das Update eingespielt werden.");
    return text;
}

} // namespace upd
