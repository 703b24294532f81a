#pragma once
// Whether the program of a row in v5_aktuellebenutzer still lives. On PostgreSQL it lives while its server session
// exists (the row's "sitzung" is the session's application name); on SQLite while it renews the row's time stamp
// ("lebenszeichen"). The updater counts running programs by it, and a starting program clears by it what runs of
// its computer left behind.
#include <QDateTime>
#include <QSet>
#include <QString>

#include <optional>

namespace runliveness {

// On SQLite a row whose time stamp is older than this counts no more: its program renews it every minute, so a
// program that crashed or whose computer went off falls out within a few minutes.
inline constexpr int kStaleAfterSeconds = 300;

enum class State {
    // The row tells neither (an older program wrote it): it counts, as nothing shows that its program has gone.
    Unknown,
    Alive,
    Gone,
};

class Liveness {
public:
    // withSession: the table has the column "sitzung"; only then are the server's sessions read (PostgreSQL).
    Liveness(const QString &connectionName, bool withSession);
    State state(const QString &sitzung, const QString &lebenszeichen,
                const QDateTime &now = QDateTime::currentDateTimeUtc()) const;

private:
    bool m_postgres = false;
    // The application names of the server's sessions; none when the server does not tell, and every row then lives.
    std::optional<QSet<QString>> m_sessions;
};

} // namespace runliveness
