/*
 * Each helper writes one row with bound values and then reads its id back by name, so a user can
 * be put into a group by passing the id that gruppe returned to benutzer.
 */
#pragma once
// Groups and users written straight into a fresh database, for the login and user-management tests.
#include "app/maindata.h"
#include "platform/cipher.h"
#include "platform/database.h"
#include "platform/query.h"

#include <QString>

namespace userfixture {

// Inserts a group and returns its id as text.
inline QString gruppe(const QString &name, const QString &adressen, const QString &icdops, const QString &service,
                      const QString &ktr, const QString &ecat)
{
    db::exec(conn::Main,
             QStringLiteral("INSERT INTO v5_gruppenverwaltung (gruppenname, adressen, icdops, service, ktr, ecat) "
                            "VALUES (?, ?, ?, ?, ?, ?)"),
             {name, adressen, icdops, service, ktr, ecat});
    Query q(conn::Main);
    // The lookup goes by name alone, so the name must not be in the table yet, or the id may
    // belong to another row.
    q.open(QStringLiteral("SELECT id FROM v5_gruppenverwaltung WHERE gruppenname = ?"), {name});
    return q.field(QStringLiteral("id"));
}

inline QString benutzer(const QString &name, const QString &passwort, const QString &gruppenId,
                        const QString &aktiviert)
{
    // The password is stored encrypted, so callers pass it in plain; letzterlogin starts as empty
    // text.
    db::exec(
        conn::Main,
        QStringLiteral("INSERT INTO v5_benutzerverwaltung (benutzername, passwort, gruppe, aktiviert, letzterlogin) "
                       "VALUES (?, ?, ?, ?, '')"),
        {name, cipher::encrypt(passwort), gruppenId, aktiviert});
    Query q(conn::Main);
    q.open(QStringLiteral("SELECT id FROM v5_benutzerverwaltung WHERE benutzername = ?"), {name});
    return q.field(QStringLiteral("id"));
}

} // namespace userfixture
