#pragma once
// Running main programs: each keeps a row in v5_aktuellebenutzer and watches the settings row "OU:Laeuft";
// "1" makes every one of them end itself within about 1.5 seconds. A row counts only while its program is alive:
// on PostgreSQL while the program's server session (named by the row's "sitzung") exists, on SQLite while the
// program renews the row's time stamp ("lebenszeichen"). A row that tells neither (an older program's) counts.
#include "platform/runliveness.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QVariant>

#include <functional>
#include <optional>

namespace upd {

// One main program that counts as running.
struct RunningInstance {
    QVariant id;
    QString computer;
    QString user;
    QString startDate;
    QString startTime;
    // Counted by the time stamp it renews (SQLite): a program that ended without signing off counts until its last
    // sign of life is five minutes old.
    bool bySignOfLife = false;
};

class RunningInstances {
public:
    explicit RunningInstances(const QString &connectionName) : m_connection(connectionName) {}

    // On SQLite a row whose time stamp is older than this counts no more: its program renews it every minute, so
    // a program that crashed or whose computer went off falls out within a few minutes.
    static constexpr int kStaleAfterSeconds = runliveness::kStaleAfterSeconds;

    // The rows whose programs are alive, in the order of their ids.
    QList<RunningInstance> alive(const QDateTime &now = QDateTime::currentDateTimeUtc()) const;
    // How many are alive, or nothing when none is and there is no row "OU:Laeuft" (no main program ever ran).
    std::optional<int> count() const;
    // Asks every running main program to end (the flag is added when no main program has added it yet).
    void requestClose() const;
    // Polls until no row counts or the limit has passed; true when none counts.
    bool waitUntilEnded(int limitMs, int pollMs = 250, const std::function<void()> &idle = {}) const;
    // The rows of programs the user has declared gone: the update goes on without them.
    void forget(const QList<RunningInstance> &instances) const;
    // Sets an existing "OU:Laeuft" back to "0"; a missing row stays missing.
    void reset() const;

private:
    QString m_connection;
};

// "Es ist noch 1 Benutzer im Programm" or "Es sind noch n Benutzer im Programm", without the full stop.
QString benutzerImProgramm(qsizetype n);
// The computers, users and start times, one line each ("PC-7 (Benutzer meier, gestartet am 01.02.2024 um
// 08:15:00)").
QString instanceLines(const QList<RunningInstance> &instances);
// The update did not start because these main programs did not end within the limit; asks whether to go on
// without them (Ja) or not (Nein).
QString stillRunningQuestion(const QList<RunningInstance> &instances);
// The update is refused while these main programs run ("updater --apply", or the answer Nein); says when a program
// that ended without signing off stops counting.
QString refusedText(const QList<RunningInstance> &instances);

} // namespace upd
