#pragma once
// Users, groups and the user-management switch on the database, without a window. Names are stored in lower
// case; every value is bound. Passwords are kept enciphered with the settings cipher.
#include "app/deencrypt.h"
#include "app/maindata.h"
#include "app/mainfields.h"
#include "app/noderecords.h"

#include <QList>
#include <QString>
#include <QStringList>

struct GruppenRechte {
    QString adressen, icdops, service, ktr, ecat; // "j" or "n"
};

class BenutzerverwaltungDaten {
public:
    BenutzerverwaltungDaten(MainFields &main, Tumod_DeEncrypt &deEncrypt) : m_main(main), m_de(deEncrypt) {}

    static QString lower(const QString &name) { return name.toLower(); }
    // The stored name that equals name without regard to case. Names are stored in lower case, but older
    // installations lower-cased A to Z only ("Ärzte" stayed "Ärzte"); without a match, the lower-cased name.
    QString gespeicherterBenutzername(const QString &name);
    QString gespeicherterGruppenname(const QString &name);

    // Lists of the user tab.
    QList<AktuelleBenutzerTreeData> angemeldeteBenutzer();
    // All groups by name, all seven fields, from the given stored statement (200, 318 or 320).
    QList<BenutzerGruppenTreeData> gruppen(int statement = 200);
    // All users by name from the given stored statement (206, 319 or 321), each with its group's name
    // (empty when the group is missing).
    QList<BenutzerTreeData> benutzer(int statement = 206);
    QString gruppenname(const QString &gruppenId);
    QStringList gruppennamen();
    bool gibtEsGruppen();

    // Groups.
    bool gruppeExistiert(const QString &name);
    // The id of the group of that name, empty when there is none.
    QString gruppenId(const QString &name);
    void gruppeAnlegen(const QString &name, const GruppenRechte &r);
    void gruppeAendern(const QString &id, const QString &name, const GruppenRechte &r);
    bool gruppeHatBenutzer(const QString &id);
    void gruppeLoeschen(const QString &id);

    // Users.
    bool benutzerExistiert(const QString &name);
    void benutzerAnlegen(const QString &name, const QString &passwort, const QString &gruppenId,
                         const QString &aktiviert);
    void benutzerAendern(const QString &id, const QString &name, const QString &passwort, const QString &aktiviert,
                         const QString &gruppenId);
    void benutzerLoeschen(const QString &id);
    // The user's password in plain text.
    QString passwort(const QString &id);

    // Switching user management on: empty when it may be switched on, else the message that refuses it.
    QString aktivierungsHindernis();
    // Stores "BV:Aktiv".
    void setzeAktiv(bool aktiv);

    MainData data;

private:
    QString encipher(const QString &plain);

    MainFields &m_main;
    Tumod_DeEncrypt &m_de;
};
