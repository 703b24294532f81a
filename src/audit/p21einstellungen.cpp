/*
 * Reads and writes single columns of one settings row, the one with the lowest id, which the first
 * save creates when the table is empty.
 */
#include "audit/p21einstellungen.h"

#include "platform/database.h"
#include "platform/query.h"

namespace audit {

void P21Einstellungen::speichern(const QString &spalte, const QString &pfad) const
{
    Query q(m_connection);
    q.open(QStringLiteral("SELECT id FROM v5_auditeinstellungen ORDER BY id"));
    if (q.isEmpty()) {
        db::exec(m_connection, QStringLiteral("INSERT INTO v5_auditeinstellungen (id, %1) VALUES (1, ?)").arg(spalte),
                 {pfad});
        return;
    }
    // The column name is spliced into the SQL because placeholders bind only values; callers must
    // pass fixed names.
    db::exec(m_connection, QStringLiteral("UPDATE v5_auditeinstellungen SET %1 = ? WHERE id = ?").arg(spalte),
             {pfad, q.value(QStringLiteral("id"))});
}

QString P21Einstellungen::lesen(const QString &spalte) const
{
    Query q(m_connection);
    q.open(QStringLiteral("SELECT %1 FROM v5_auditeinstellungen ORDER BY id").arg(spalte));
    // Same id order as in speichern, so both use one row.
    return q.isEmpty() ? QString() : q.field(0);
}

} // namespace audit
