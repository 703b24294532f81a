#pragma once
// The automatic HL7 import between workstations: the one settings row of v5_ecateinstellungen (path, interval,
// "aktiviert"/"deaktiviert") and the lock that lets one workstation import while the others wait. The lock is taken
// by one conditional update, so of two workstations claiming at once exactly one gets it; a claim older than
// kSperrMinuten (a workstation that ended during its import) counts as free. The clock is the workstation's.
#include "platform/jobcontext.h"

#include <QDateTime>
#include <QString>

#include <functional>

class QTimer;

namespace audit {

class Hl7Einstellungen {
public:
    explicit Hl7Einstellungen(const QString &connection) : m_connection(connection) {}

    static constexpr int kSperrMinuten = 15;

    // The id of the settings row; the row is created ("deaktiviert", free) when the table has none.
    qint64 id() const;
    void pfadSpeichern(const QString &pfad) const;
    // Stores the interval text; aktiviert false also when only the interval changed.
    void intervallSpeichern(const QString &intervall, bool aktiviert) const;

    // Claims the lock for benutzer; true when this call got it.
    bool sperreNehmen(const QString &benutzer, const QDateTime &jetzt) const;
    // Releases the lock when benutzer still holds it (a claim taken over after it expired stays).
    void sperreFreigeben(const QString &benutzer) const;
    // Renews the claim time of the lock benutzer holds.
    void sperreErneuern(const QString &benutzer, const QDateTime &jetzt) const;
    // Some workstation holds an unexpired lock.
    bool importLaeuft(const QDateTime &jetzt) const;
    QString importBenutzer() const;

private:
    QString m_connection;
};

// One tick of the automatic import: claim the lock and import, or wait for the workstation that holds it; then
// refresh the case list. starteJob runs a job of the job window and returns when it has ended.
struct Hl7Takt {
    QString verbindung;
    QString benutzer;
    std::function<void(const QString &job)> starteJob;
    std::function<QDateTime()> jetzt;

    // What the tick did: "import", "warten".
    QString ausfuehren();
};

// The body of the job "WartenAufHL7Import": polls the lock row at every tick of the timer (the job window's
// t_HL7Abbruch, one second) until the lock is free, at most 60 ticks.
class Hl7Warten {
public:
    Hl7Warten(const QString &connection, QTimer &timer) : m_connection(connection), m_timer(timer) {}
    std::function<QDateTime()> jetzt;
    job::End run(job::Context &ctx);
    int ticks = 0;

private:
    QString m_connection;
    QTimer &m_timer;
};

} // namespace audit
