#include "app/runrecorder.h"

#include "app/stmt.h"
#include "platform/database.h"
#include "platform/query.h"

RunRecorder::RunRecorder(MainFields &fields, const Tumod_DeEncrypt &statements, const QString &connectionName)
    : m_fields(fields), m_statements(statements), m_connection(connectionName)
{
}

QString RunRecorder::dateText(const QDateTime &t)
{
    return t.toString(QStringLiteral("dd.MM.yyyy"));
}

QString RunRecorder::timeText(const QDateTime &t)
{
    return t.toString(QStringLiteral("HH:mm:ss"));
}

void RunRecorder::start(const QDateTime &now)
{
    m_fields.LokalStartDatum = dateText(now);
    m_fields.LokalStartZeit = timeText(now);
    db::exec(m_connection, QStringLiteral("DELETE FROM v5_aktuellebenutzer WHERE rechnername = ? AND rechnerguid = ?"),
             {m_fields.LokalRechnername, m_fields.LokalGUID});
    insertOwnRow(false);
    m_started = true;
}

void RunRecorder::rewrite(bool withUser)
{
    deleteOwnRow();
    insertOwnRow(withUser);
    m_started = true;
}

void RunRecorder::finish(const QDateTime &now)
{
    m_fields.LokalEndeDatum = dateText(now);
    m_fields.LokalEndeZeit = timeText(now);
    db::exec(m_connection, m_statements.SQLDecrypt(stmt::LaufHistorie),
             {m_fields.LokalGUID, m_fields.LokalRechnername, QString(), m_fields.LokalStartDatum,
              m_fields.LokalStartZeit, m_fields.LokalEndeDatum, m_fields.LokalEndeZeit});
    if (m_ownId.isValid())
        db::exec(m_connection,
                 m_statements.SQLDecrypt(stmt::LaufzeileBeendenLoeschen) + QLatin1Char(' ') +
                     m_statements.SQLDecrypt(stmt::LaufzeileBeendenLoeschenRechner) + QStringLiteral(" AND id = ?"),
                 {m_fields.LokalGUID, m_fields.LokalRechnername, m_ownId});
    m_ownId = QVariant();
}

void RunRecorder::insertOwnRow(bool withUser)
{
    if (withUser)
        db::exec(m_connection, m_statements.SQLDecrypt(stmt::LaufzeileMitBenutzer),
                 {m_fields.LokalGUID, m_fields.LokalBenutzername, m_fields.LokalRechnername, m_fields.LokalStartDatum,
                  m_fields.LokalStartZeit});
    else
        db::exec(m_connection, m_statements.SQLDecrypt(stmt::LaufzeileOhneBenutzer),
                 {m_fields.LokalGUID, m_fields.LokalRechnername, m_fields.LokalStartDatum, m_fields.LokalStartZeit});
    // The newest row with this run's values is ours; the engines do not all report the new id.
    Query q(m_connection);
    q.open(QStringLiteral("SELECT MAX(id) AS id FROM v5_aktuellebenutzer WHERE rechnerguid = ? AND rechnername = ? "
                          "AND startdatum = ? AND startzeit = ?"),
           {m_fields.LokalGUID, m_fields.LokalRechnername, m_fields.LokalStartDatum, m_fields.LokalStartZeit});
    m_ownId = q.isEmpty() || q.isNull(QStringLiteral("id")) ? QVariant() : q.value(QStringLiteral("id"));
}

void RunRecorder::deleteOwnRow()
{
    if (!m_ownId.isValid())
        return;
    db::exec(m_connection,
             m_statements.SQLDecrypt(stmt::EigeneLaufzeileLoeschen) + QLatin1Char(' ') +
                 m_statements.SQLDecrypt(stmt::EigeneLaufzeileLoeschenRechner) + QStringLiteral(" AND id = ?"),
             {m_fields.LokalGUID, m_fields.LokalRechnername, m_ownId});
    m_ownId = QVariant();
}
