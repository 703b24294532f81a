#pragma once
// A throwaway PostgreSQL server of its own that asks every client for a password (scram-sha-256), for the tests of
// a login: the servers of the test command trust every client. Started on a free port of 127.0.0.1 and, where the
// machine has it, ::1, below a temporary folder; stopped when the object goes.
#include "platform/paths.h"

#include <QString>
#include <QTemporaryDir>

class PasswortServer {
public:
    PasswortServer();
    ~PasswortServer();
    PasswortServer(const PasswortServer &) = delete;
    PasswortServer &operator=(const PasswortServer &) = delete;

    // Empty when the server runs; else why not (no PostgreSQL programs, initdb or the start failed).
    QString fehler;
    // The superuser "postgres" with its password, on 127.0.0.1, database "postgres".
    DatabaseLocation admin;

private:
    QString befehl(const QStringList &args, QString *ausgabe = nullptr) const;
    QTemporaryDir m_dir;
    QString m_bin;
    bool m_laeuft = false;
};
