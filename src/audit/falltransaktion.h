#pragma once
// A change of one case that reads before it writes (the next running number, the areas before the status, the
// values the editors were filled with): one transaction that another workstation's change of the same case waits
// for. On SQLite it takes the file's write lock at its start; on PostgreSQL, where reading locks nothing, it takes an
// advisory lock named after the case's key, held until commit or roll-back. The case tables (`fallnummer`) and the
// P21 tables (`khinterneskennzeichen`) of one case share the lock.
#include "platform/database.h"

#include <QString>

namespace audit {

// What became of a change of a row that the editors show.
enum class Schreibstand {
    Geschrieben, // stored (or nothing to store)
    Geaendert,   // another workstation changed the same values meanwhile: nothing stored
    Weg,         // the row is gone (removed elsewhere, or replaced by an import): nothing stored
};

class FallTransaktion {
public:
    // Waits up to 15 seconds for another workstation's change of the case, then throws DbError saying so.
    FallTransaktion(const QString &connection, const QString &key);
    void commit() { m_tx.commit(); }

    // The two numbers of the advisory lock of a case (the class of the case audit, the key's hash).
    static int sperrKlasse();
    static int sperrNummer(const QString &key);

    // Takes the lock of a case in the transaction open on the connection, with the same wait and refusal (nothing
    // on SQLite, where the transaction holds the write lock): for a change that touches more than one case, or
    // that runs in a transaction of its own. With `eigeneFrist` the session is known to have a lock time-out of its
    // own (an import's connection), which is kept: the lock then takes one round trip.
    static void sperren(const QString &connection, const QString &key, bool eigeneFrist = false);
    // Takes the lock an insert into `tabelle` takes, in the transaction open on the connection, before the rows are
    // read (nothing on SQLite, where the transaction holds the write lock): a P21 import, which replaces the table
    // in one transaction under its write lock, is waited for, and what is read then includes its rows. The same
    // wait and refusal as the case's lock.
    static void tabelleSperren(const QString &connection, const QString &tabelle);

private:
    db::Transaction m_tx;
};

} // namespace audit
