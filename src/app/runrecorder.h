#pragma once
// The row every running quendal keeps in v5_aktuellebenutzer and the row every finished run leaves in
// v5_benutzerhistory. Dates as "dd.MM.yyyy", times as "HH:mm:ss". The running row tells the updater whether its
// program is still alive: "sitzung" names the run (on PostgreSQL also its server session, whose application name it
// is), "lebenszeichen" holds the time the run last said so (UTC, renewed every minute on SQLite, see Lebenszeichen).
#include "app/deencrypt.h"
#include "app/mainfields.h"

#include <QDateTime>
#include <QVariant>

class RunRecorder {
public:
    RunRecorder(MainFields &fields, const Tumod_DeEncrypt &statements, const QString &connectionName);

    static QString dateText(const QDateTime &t);
    static QString timeText(const QDateTime &t);

    // Start: clears rows this computer left behind (a crashed run; a live run of another user on the computer keeps
    // its row), then writes this run's row without a user.
    void start(const QDateTime &now = QDateTime::currentDateTime());
    // After the login: this run's row again, with the user name when user management is on.
    void rewrite(bool withUser);
    // End: the run row, then this run's own running-instance row goes (another run on this computer keeps its).
    void finish(const QDateTime &now = QDateTime::currentDateTime());

    QVariant ownRowId() const { return m_ownId; }
    bool started() const { return m_started; }
    // The name of this run: unique, and the application name of its PostgreSQL session.
    QString sitzung() const { return m_sitzung; }
    // The time stamp of a sign of life: UTC in ISO form ("2024-02-01T08:15:00Z").
    static QString lebenszeichenText(const QDateTime &utc);
    // Renews the time stamp of the run's row on a connection of the caller's.
    static void lebenszeichen(const QString &connectionName, const QString &sitzung,
                              const QDateTime &utc = QDateTime::currentDateTimeUtc());

private:
    void insertOwnRow(bool withUser);
    void deleteOwnRow();
    void deleteLeftRows();
    // Gives the own row the run's name and a first sign of life, and the server session that name.
    void markOwnRow();

    MainFields &m_fields;
    const Tumod_DeEncrypt &m_statements;
    QString m_connection;
    QVariant m_ownId;
    bool m_started = false;
    QString m_sitzung;
    bool m_sessionNamed = false;
};
