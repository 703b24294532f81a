#pragma once
// The numbers of the stored statements of data/statements.sql, named by what they do, so a call reads
// SQLDecrypt(stmt::Einstellungen). A statement stored in two halves is called with both, the second joined with
// a blank (SQLDecrypt(stmt::Kategorie301) + ' ' + SQLDecrypt(stmt::Kategorie301Bedingung)). New statements get a
// number in the file and a name here; the numbers of the file never change, databases store them.
namespace stmt {

// Settings and the automatic online check.
inline constexpr int Einstellungen = 14;
inline constexpr int AutomatischeOnlinepruefung = 280; // "OU:AUTO"
inline constexpr int LetzteOnlinepruefung = 20;        // "OU:PRUE", to decide whether a check is due
inline constexpr int OnlinepruefungVorhanden = 193;    // "OU:PRUE", to decide between insert and update
inline constexpr int OnlinepruefungEinfuegen = 194;
inline constexpr int OnlinepruefungAendern = 195;
inline constexpr int OnlinepruefungAendernBedingung = 197;

// Whole-category loads of the address page: the radio button's list, the menu entry's list.
inline constexpr int StartlisteBedingung = 8;
inline constexpr int Kategorie301 = 249, Kategorie301Bedingung = 250;
inline constexpr int Kategorie302 = 251, Kategorie302Bedingung = 252;
inline constexpr int Kategorie300 = 253, Kategorie300Bedingung = 254;
inline constexpr int Kategorie105 = 255, Kategorie105Bedingung = 256;
inline constexpr int KategorieKH = 259;
inline constexpr int KategorieKBV = 261;
inline constexpr int Menue301 = 291, Menue301Bedingung = 292;
inline constexpr int Menue302 = 293, Menue302Bedingung = 294;
inline constexpr int Menue300 = 289, Menue300Bedingung = 290;
inline constexpr int Menue105 = 295, Menue105Bedingung = 296;
inline constexpr int MenueKH = 298;
inline constexpr int MenueKBV = 297;
inline constexpr int MenueArzt = 299;

// Link following: the target of a link as a list row.
inline constexpr int VerweisKBV = 283;
inline constexpr int VerweisInstitution = 284;
inline constexpr int VerweisAnschrift = 285, VerweisAnschriftHausanschrift = 286;
inline constexpr int VerweisGeschaeftsstelle = 288;

// Users and groups.
inline constexpr int Gruppen = 200;
inline constexpr int GruppeNachName = 201;
inline constexpr int GruppeEinfuegen = 202;
inline constexpr int GruppeAendern = 203;
inline constexpr int BenutzerNachName = 204;
inline constexpr int BenutzerEinfuegen = 205;
inline constexpr int Benutzer = 206;
inline constexpr int GruppeNachId = 207;
inline constexpr int BenutzerAendern = 210;
inline constexpr int GruppenIds = 323;
inline constexpr int BenutzerDerGruppe = 325;
inline constexpr int Anmeldung = 220;
inline constexpr int GruppenRechte = 221;

// The lists of the user-management tab: the running programs, and groups and users at the first refresh after
// the start-up and when the tab is opened.
inline constexpr int AktuelleBenutzer = 317;
inline constexpr int GruppenErsteAktualisierung = 318, BenutzerErsteAktualisierung = 319;
inline constexpr int GruppenTabAuswahl = 320, BenutzerTabAuswahl = 321;

// The run of a program: its row among the running programs and its history row.
inline constexpr int EigeneLaufzeileLoeschen = 186, EigeneLaufzeileLoeschenRechner = 187;
inline constexpr int LaufzeileOhneBenutzer = 188;
inline constexpr int LaufzeileMitBenutzer = 189;
inline constexpr int LaufHistorie = 196;
inline constexpr int LaufzeileBeendenLoeschen = 198, LaufzeileBeendenLoeschenRechner = 199;

// Site identification.
inline constexpr int EigeneEinrichtung = 190;
inline constexpr int KrankenhausName = 211;
inline constexpr int KrankenhausPlz = 212, KrankenhausPlzReihenfolge = 213;
inline constexpr int KVNachPlz = 214;
inline constexpr int KVBezeichnungen = 215;
inline constexpr int KVNachLandesstelle = 216;
inline constexpr int KVListe = 217;
inline constexpr int KVAbrechnungsstelle = 218;
inline constexpr int EinrichtungEinfuegen = 219;

} // namespace stmt
