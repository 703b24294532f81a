#pragma once
// The import of the hospital system's ADT messages into the case tables (v5_ecatfall, v5_ecatdiagnosen,
// v5_ecatprozeduren, each change first copied into its history table, signed "hl7update"). The interface engine
// leaves every message as a pair X.HL7 and X.sem in a folder per event below the HL7 path. The import applies all
// waiting messages in the order they were sent (MSH-7; of one time, by name with numbers compared as numbers),
// each in a transaction of its own that also records it, and then moves the pair to the folder history\<event>
// below the HL7 path (a file of the same name there stays, the copy gets a new one). Before it is read, a message
// is taken out under names the engine never writes (X.HL7.import, X.sem.import), so that a new message of the same
// name neither overwrites it nor is taken for it. A run that ends at any point (a kill, a power cut) is finished by
// the next one: a message recorded is archived and never applied again, one not recorded is applied, before any
// other. A message that cannot be read or applied (cut short, in UTF-8, too large, a date that is none, a value
// the database refuses) changes nothing: its pair goes to fehler\<event> beside the archive, the run names it and
// goes on with the next. The database that fails itself (its connection, its disk, a lock held elsewhere) or an
// archive that fails stops the run, the message staying where it is.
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
    // For tests: called at the points where a run may end (a kill): "herausgenommen" (the message file taken out),
    // "umbenannt" (the ready file too), "angewandt" (before the commit), "festgeschrieben", "archiviert",
    // "geloescht".
    std::function<void(const QString &punkt)> haltepunkt;

    // After a run: the error that stopped it, the number of messages applied, the notes on messages that were
    // archived without a change (no case number, a merge that finds nothing or onto a case number already taken)
    // and the messages refused ("<event>/<ready file>: <why>").
    QString fehler;
    int angewandt = 0;
    QStringList hinweise;
    QStringList abgewiesen;
    // The folders below the path of events the import does not read that hold messages, each told once while the
    // program runs ("Verzeichnis A05 wird nicht gelesen: 1 Nachricht").
    QStringList ungelesen;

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
