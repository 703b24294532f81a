#pragma once
// The row every running quendal keeps in v5_aktuellebenutzer and the row every finished run leaves in
// v5_benutzerhistory. Dates as "dd.MM.yyyy", times as "HH:mm:ss".
#include "app/deencrypt.h"
#include "app/mainfields.h"

#include <QDateTime>
#include <QVariant>

class RunRecorder {
public:
    RunRecorder(MainFields &fields, const Tumod_DeEncrypt &statements, const QString &connectionName);

    static QString dateText(const QDateTime &t);
    static QString timeText(const QDateTime &t);

    // Start: clears rows this computer left behind (a crashed run), then writes this run's row without a user.
    void start(const QDateTime &now = QDateTime::currentDateTime());
    // After the login: this run's row again, with the user name when user management is on.
    void rewrite(bool withUser);
    // End: the run row, then this run's own running-instance row goes (another run on this computer keeps its).
    void finish(const QDateTime &now = QDateTime::currentDateTime());

    QVariant ownRowId() const { return m_ownId; }
    bool started() const { return m_started; }

private:
    void insertOwnRow(bool withUser);
    void deleteOwnRow();

    MainFields &m_fields;
    const Tumod_DeEncrypt &m_statements;
    QString m_connection;
    QVariant m_ownId;
    bool m_started = false;
};
