#pragma once
// The import of the hospital system's ADT messages into the case tables (v5_ecatfall, v5_ecatdiagnosen,
// v5_ecatprozeduren, each change first copied into its history table, signed "hl7update"). The interface engine
// leaves every message as a pair X.HL7 and X.sem in a folder per event below the HL7 path; the import reads the
// pairs event by event, applies each message in a transaction of its own and moves the pair to the folder
// history\<event>\ below the HL7 path (a file of the same name there stays, the copy gets a new one). A message that cannot be read
// or applied, or whose pair cannot be archived, changes nothing and stays where it is; the run stops there and
// says why, so the next run meets it first again.
#include "platform/jobcontext.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <functional>

namespace audit {

struct Hl7Nachricht;

class Hl7Import {
public:
    // connection: the audit database; eigeneVerbindung: the run opens a connection of its own to it (a worker
    // thread).
    Hl7Import(const QString &connection, const QString &pfad, bool eigeneVerbindung = false);

    job::End run(job::Context &ctx);

    // The moment of the history rows and of the age; the workstation's clock unless a test sets it.
    std::function<QDateTime()> jetzt;
    // The holder of the workstations' lock: its claim time is renewed while the run goes on, so a long run is not
    // taken for a workstation that died during its import.
    QString sperrBenutzer;
    // Removes a file of an event folder; shell::DeleteFileEx unless a test sets it.
    std::function<bool(const QString &pfad)> entfernen;

    // After a run: the error that stopped it, the number of messages applied and the notes on messages that were
    // archived without a change (no case number, a merge onto a case number already taken).
    QString fehler;
    int angewandt = 0;
    QStringList hinweise;

    // The event codes in the order they are read.
    static const QStringList &ereignisse();
    // The entry of a folder whose name equals name without regard to letter case; empty when there is none.
    static QString eintrag(const QString &ordner, const QString &name, bool ordnerGesucht);

private:
    QString m_connection;
    QString m_pfad;
    bool m_eigeneVerbindung;
};

} // namespace audit
