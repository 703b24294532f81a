#include "platform/runliveness.h"

#include "platform/database.h"
#include "platform/dialect.h"
#include "platform/query.h"

namespace runliveness {

Liveness::Liveness(const QString &connectionName, bool withSession) : m_postgres(Dialect(connectionName).isPostgres())
{
    if (!m_postgres || !withSession)
        return;
    try {
        Query s(connectionName);
        s.open(QStringLiteral("SELECT application_name FROM pg_stat_activity"));
        m_sessions.emplace();
        for (s.first(); !s.eof(); s.next())
            m_sessions->insert(s.field(0));
    } catch (const DbError &) {
        m_sessions.reset();
    }
}

State Liveness::state(const QString &sitzung, const QString &lebenszeichen, const QDateTime &now) const
{
    if (m_postgres) {
        if (sitzung.isEmpty())
            return State::Unknown;
        return !m_sessions || m_sessions->contains(sitzung) ? State::Alive : State::Gone;
    }
    if (lebenszeichen.isEmpty())
        return State::Unknown;
    const QDateTime last = QDateTime::fromString(lebenszeichen, Qt::ISODate); // written with "Z": UTC
    // A clock a little ahead of this one's is no reason to count a program as gone.
    return !last.isValid() || last.secsTo(now) < kStaleAfterSeconds ? State::Alive : State::Gone;
}

} // namespace runliveness
