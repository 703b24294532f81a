#include "audit/falltransaktion.h"

#include "platform/dialect.h"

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

void FallTransaktion::sperren(const QString &connection, const QString &key)
{
    if (!Dialect(connection).isPostgres())
        return;
    QSqlQuery q(QSqlDatabase::database(connection, false));
    // As long as SQLite's busy time-out: a workstation that keeps the case locked is reported, not waited for. A
    // session that has a time-out of its own keeps it.
    if (!q.exec(QStringLiteral("SELECT set_config('lock_timeout', '15s', true) "
                               "WHERE current_setting('lock_timeout') IN ('0', '0ms')")))
        throw DbError(db::errorText(q.lastError(), q.driver()));
    // Two numbers of ours, not prepared: a statement prepared in a transaction the time-out has ended could not be
    // freed.
    if (q.exec(QStringLiteral("SELECT pg_advisory_xact_lock(%1, %2)").arg(sperrKlasse()).arg(sperrNummer(key))))
        return;
    // 55P03: lock_not_available, the time-out above.
    if (q.lastError().nativeErrorCode() == QLatin1String("55P03"))
        throw DbError(QStringLiteral("Der Fall %1 wird gerade an einem anderen Arbeitsplatz geändert. Bitte versuchen "
                                     "Sie es später noch einmal.")
                          .arg(key));
    throw DbError(db::errorText(q.lastError(), q.driver()));
}

FallTransaktion::FallTransaktion(const QString &connection, const QString &key) : m_tx(connection, sperre(connection))
{
    sperren(connection, key);
}

} // namespace audit
