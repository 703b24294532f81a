/*
 * Runs SQL on a named connection and keeps each statement prepared under its exact text, so a loop
 * over many rows prepares it once; insert() builds that text and passes it to exec().
 */
#include "mastercheck/steps.h"

#include "platform/database.h"

#include <QSqlDatabase>
#include <QSqlError>

namespace pruefung {

void Writer::exec(const QString &sql, const QVariantList &values)
{
    auto it = m_prepared.find(sql);
    if (it == m_prepared.end()) {
        QSqlQuery q(QSqlDatabase::database(m_connection, false));
        if (!q.prepare(sql))
            throw db::failure(q.lastError(), q.driver(), sql);
        it = m_prepared.insert(sql, q);
    }
    QSqlQuery &q = it.value();
    for (int i = 0; i < values.size(); ++i) {
        const QVariant &v = values.at(i);
        // A null QString would be bound as NULL, which the NOT NULL columns of the work tables
        // refuse, so it goes in as ''.
        q.bindValue(i, v.typeId() == QMetaType::QString && v.toString().isNull() ? QVariant(QStringLiteral("")) : v);
    }
    if (!q.exec())
        throw db::failure(q.lastError(), q.driver(), sql);
}

void Writer::insert(const QString &table, const QStringList &columns, const QVariantList &values)
{
    QStringList marks;
    for (qsizetype i = 0; i < columns.size(); ++i)
        marks << QStringLiteral("?");
    exec(QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
             .arg(table, columns.join(QStringLiteral(", ")), marks.join(QStringLiteral(", "))),
         values);
}

} // namespace pruefung
