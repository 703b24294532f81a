#include "audit/falltransaktion.h"

#include "platform/dialect.h"
#include "platform/tabledef.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

namespace audit {

namespace {

db::Transaction::Lock sperre(const QString &connection)
{
    // SQLite's write lock serialises every writer of the file, so a case needs nothing more there.
    return Dialect(connection).isPostgres() ? db::Transaction::Lock::Deferred : db::Transaction::Lock::Write;
}

} // namespace

int FallTransaktion::sperrKlasse()
{
    return 0x51415544; // "QAUD"
}

int FallTransaktion::sperrNummer(const QString &key)
{
    // FNV-1a of the key's UTF-8: the same number on every workstation (qHash is seeded per process). Two keys
    // with one number only wait for each other.
    quint32 h = 2166136261u;
    for (const char c : key.toUtf8()) {
        h ^= quint8(c);
        h *= 16777619u;
    }
    return int(h);
}

namespace {

// Runs a lock statement of ours (fixed text, no value of a user) in the open transaction, waiting within the
// session's lock time-out, or 15 seconds when it has none (not asked with `eigeneFrist`); a lock held past it is
// refused with `belegt`.
void sperrenMit(const QString &connection, const QString &sql, const QString &belegt, bool eigeneFrist = false)
{
    QSqlQuery q(QSqlDatabase::database(connection, false));
    // As long as SQLite's busy time-out: a workstation that keeps the case locked is reported, not waited for. A
    // session that has a time-out of its own keeps it.
    if (!eigeneFrist && !q.exec(QStringLiteral("SELECT set_config('lock_timeout', '15s', true) "
                                               "WHERE current_setting('lock_timeout') IN ('0', '0ms')")))
        throw DbError(db::errorText(q.lastError(), q.driver()));
    // Not prepared: a statement prepared in a transaction the time-out has ended could not be freed.
    if (q.exec(sql))
        return;
    // 55P03: lock_not_available, the time-out above.
    if (q.lastError().nativeErrorCode() == QLatin1String("55P03"))
        throw DbError(belegt, DbError::Kind::Locked);
    throw DbError(db::errorText(q.lastError(), q.driver()));
}

} // namespace

void FallTransaktion::sperren(const QString &connection, const QString &key, bool eigeneFrist)
{
    if (!Dialect(connection).isPostgres())
        return;
    sperrenMit(connection,
               QStringLiteral("SELECT pg_advisory_xact_lock(%1, %2)").arg(sperrKlasse()).arg(sperrNummer(key)),
               QStringLiteral("Der Fall %1 wird gerade an einem anderen Arbeitsplatz geändert. Bitte versuchen Sie es "
                              "später noch einmal.")
                   .arg(key),
               eigeneFrist);
}

void FallTransaktion::tabelleSperren(const QString &connection, const QString &tabelle)
{
    if (!Dialect(connection).isPostgres())
        return;
    if (!tabledef::isSafeIdentifier(tabelle))
        throw DbError(QStringLiteral("Ungültiger Name: „%1“").arg(tabelle));
    // ROW EXCLUSIVE, the insert's own lock: other workstations' changes of the table go on beside it; only an
    // import's EXCLUSIVE lock is waited for.
    sperrenMit(connection, QStringLiteral("LOCK TABLE %1 IN ROW EXCLUSIVE MODE").arg(tabelle),
               QStringLiteral("Die §21-Daten werden gerade an einem anderen Arbeitsplatz neu eingelesen. Bitte "
                              "versuchen Sie es später noch einmal."));
}

FallTransaktion::FallTransaktion(const QString &connection, const QString &key) : m_tx(connection, sperre(connection))
{
    sperren(connection, key);
}

} // namespace audit
