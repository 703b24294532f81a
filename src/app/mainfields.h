#pragma once
// The shared public fields of the main window, read and written by every subsystem. The main window inherits
// them; code that needs no window works on this part alone.
//
// Frozen: no field is added here. New state goes into a small struct of its owner, which passes it on explicitly
// (to a page, to a job body when the wiring registers it); new list records go into the owning subsystem's header.
#include <QString>
#include <QStringList>

struct MainFields {
    // Database
    QString Pfad_Datenbank;
    QString LokalPV; // program version, five digits
    QString LokalDV; // database version, five digits

    // Own site
    QString LokalIK;
    QString LokalBundesland;
    QString LokalKVBezirk;
    QString LokalLeistungserbringerArt;
    QString LokalKVLDST;

    // Run
    QString LokalGUID;
    QString LokalRechnername;
    QString LokalBenutzername;
    QString LokalStartDatum;
    QString LokalStartZeit;
    QString LokalEndeDatum;
    QString LokalEndeZeit;

    // Rights: only the exact value "n" denies
    QString LokalAdressen;
    QString LokalICDOPS;
    QString LokalService;
    QString LokalBenutzereCat;
    QString LokalKTR;

    // Settings read at start-up
    QString LokalBaserate = QStringLiteral("0");
    QString KTRInstanz, KTRSchema, KTRAnmeldename, KTRPasswort;
    QString KTRMandant, KTRMandant2, KTRMandant3, KTRMandant4;
    QString KTRKIS, KTRGlobal;
    bool BenutzerverwaltungAktiv = false;     // "BV:Aktiv" = "1"
    bool NeustrukturierungAusstehend = false; // "OU:KNEU" = "1"

    // Jobs
    QString Updateart; // the job last started; the press of "Abbrechen" is the job window's own
    bool Suchhistory = false;

    // Frame and start-up state
    // From the splash's hand-over until the first refresh of the user tab has loaded groups and users.
    bool ErsteMal = false;
    bool OhneRueckfragebeenden = false; // close without the quit question
    // The watcher ended the program because the database could no longer be read: the notice says so, and what
    // the end then fails to write to the database is not told again.
    bool DatenbankVerloren = false;
    QString BaumstrukturLabel = QStringLiteral("Baumstruktur");
    // Mode of the user and group dialog: "Benutzer hinzufügen", "Gruppe hinzufügen", "Gruppe bearbeiten",
    // "Benutzer bearbeiten".
    QString Benutzerverwaltung;
    QString TempArtdesLE, TempBundesland, TempKV, TempAbr; // handed from the site identification to the facility dialog
    // Reset by the start-up before anything is loaded
    bool eCatErsteAktualisierung = true;
    bool ICD2011 = false, ICD2012 = false, OPS2011 = false, OPS2012 = false;

    // Cipher in/out buffer
    QString TempInhalt;

    QStringList SemFiles;
};
