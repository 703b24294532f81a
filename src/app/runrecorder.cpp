#include "app/runrecorder.h"

#include "app/stmt.h"
#include "platform/database.h"
#include "platform/dialect.h"
#include "platform/query.h"
#include "platform/runliveness.h"

#include <QUuid>

RunRecorder::RunRecorder(MainFields &fields, const Tumod_DeEncrypt &statements, const QString &connectionName)
    : m_fields(fields), m_statements(statements), m_connection(connectionName),
      m_sitzung(QStringLiteral("Trusvik-Quendal %1").arg(QUuid::createUuid().toString(QUuid::WithoutBraces)))
{
}

QString RunRecorder::lebenszeichenText(const QDateTime &utc)
{
    return utc.toUTC().toString(Qt::ISODate);
}

void RunRecorder::lebenszeichen(const QString &connectionName, const QString &sitzung, const QDateTime &utc)
{
    db::exec(connectionName, QStringLiteral("UPDATE v5_aktuellebenutzer SET lebenszeichen = ? WHERE sitzung = ?"),
             {lebenszeichenText(utc), sitzung});
}

void RunRecorder::markOwnRow()
{
    const Dialect dialect(m_connection);
    // A database whose upkeep has not added the columns yet keeps the row as older programs wrote it.
    if (!m_ownId.isValid() || !dialect.columnExists(QStringLiteral("v5_aktuellebenutzer"), QStringLiteral("sitzung")) ||
        !dialect.columnExists(QStringLiteral("v5_aktuellebenutzer"), QStringLiteral("lebenszeichen")))
        return;
    if (dialect.isPostgres() && !m_sessionNamed) {
        // The session bears the run's name while it lives: a program that crashed or whose computer went off
        // takes its session with it. The server asks a silent client after a minute and gives it up after three
        // unanswered questions, so a computer that lost its power does not count for hours.
        db::exec(m_connection, QStringLiteral("SELECT set_config('application_name', ?, false)"), {m_sitzung});
        const QList<QPair<QString, QString>> keepalive = {
            {QStringLiteral("tcp_keepalives_idle"), QStringLiteral("60")},
            {QStringLiteral("tcp_keepalives_interval"), QStringLiteral("20")},
            {QStringLiteral("tcp_keepalives_count"), QStringLiteral("3")}};
        for (const auto &setting : keepalive)
            db::exec(m_connection, QStringLiteral("SELECT set_config(?, ?, false)"), {setting.first, setting.second});
        m_sessionNamed = true;
    }
    db::exec(m_connection, QStringLiteral("UPDATE v5_aktuellebenutzer SET sitzung = ?, lebenszeichen = ? WHERE id = ?"),
             {m_sitzung, lebenszeichenText(QDateTime::currentDateTimeUtc()), m_ownId});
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
    deleteLeftRows();
    insertOwnRow(false);
    markOwnRow();
    m_started = true;
}

void RunRecorder::deleteLeftRows()
{
    // Several users may work on one computer (a terminal server): only rows whose programs are gone go, by the same
    // rule the updater counts running programs by. A row that tells nothing about its program is an older run's.
    QVariantList gone;
    {
        Query q(m_connection);
        q.open(QStringLiteral("SELECT * FROM v5_aktuellebenutzer WHERE rechnername = ? AND rechnerguid = ?"),
               {m_fields.LokalRechnername, m_fields.LokalGUID});
        const bool withSession = q.hasField(QStringLiteral("sitzung"));
        const bool withBeat = q.hasField(QStringLiteral("lebenszeichen"));
        const runliveness::Liveness liveness(m_connection, withSession);
        for (q.first(); !q.eof(); q.next()) {
            const QString session = withSession ? q.field(QStringLiteral("sitzung")).trimmed() : QString();
            const QString beat = withBeat ? q.field(QStringLiteral("lebenszeichen")).trimmed() : QString();
            if (liveness.state(session, beat) != runliveness::State::Alive)
                gone << q.value(QStringLiteral("id"));
        }
    }
    for (const QVariant &id : std::as_const(gone))
        db::exec(m_connection, QStringLiteral("DELETE FROM v5_aktuellebenutzer WHERE id = ?"), {id});
}

void RunRecorder::rewrite(bool withUser)
{
    deleteOwnRow();
    insertOwnRow(withUser);
    markOwnRow();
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
