#pragma once
// Running main programs: each keeps a row in v5_aktuellebenutzer and watches the settings row "OU:Laeuft";
// "1" makes every one of them end itself within about 1.5 seconds.
#include <QString>

#include <functional>
#include <optional>

namespace upd {

class RunningInstances {
public:
    explicit RunningInstances(const QString &connectionName) : m_connection(connectionName) {}

    // Rows of v5_aktuellebenutzer, or nothing when it has none and there is no row "OU:Laeuft" (no main program
    // ever ran).
    std::optional<int> count() const;
    // Asks every running main program to end (the flag is added when no main program has added it yet).
    void requestClose() const;
    // Polls until v5_aktuellebenutzer is empty or the limit has passed; true when it became empty.
    bool waitUntilEnded(int limitMs, int pollMs = 250, const std::function<void()> &idle = {}) const;
    // Sets an existing "OU:Laeuft" back to "0"; a missing row stays missing.
    void reset() const;

private:
    int rows() const;
    QString m_connection;
};

// The update did not start because n main programs did not end within the limit.
QString stillRunningText(int n);

} // namespace upd
