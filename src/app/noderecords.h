/*
 * Plain value records that carry the data of a tree node, filled by callers and handed to the
 * builders in app/nodebuilders.h. Each record offers fields(), which ties its members into a tuple
 * of const references, so code can walk records of different shapes in the same way, without
 * naming members. Nothing is copied by that call, and the tuple must not outlive the record it
 * came from. The members are declared in the same order as they are tied; keep both in step,
 * because braced initialisation follows the declaration while reading by position follows the tie.
 */
#pragma once
// One record per tree or list of the main window; the display reads the fields back by position, so the
// order of fields() is the column order.
#include <QDateTime>
#include <QString>
#include <tuple>

// Positions count from 0, so FIK is 0, FGueltigvon is 5 and FID is 7. All eight members are
// strings, so exchanging two of them in fields() still compiles and merely shows values in the
// wrong column.
struct AdressenTreeData {
    QString FIK;
    QString FKurzname;
    QString FPLZ;
    QString FOrt;
    QString FAnschrift;
    QString FGueltigvon;
    QString FGueltigbis;
    QString FID;
    auto fields() const { return std::tie(FIK, FKurzname, FPLZ, FOrt, FAnschrift, FGueltigvon, FGueltigbis, FID); }
};

struct AnsprechpartnerTreeData {
    QString FAnsprechpartner;
    QString FAbteilung;
    QString FTelefon;
    QString FTelefax;
    QString FEMail;
    auto fields() const { return std::tie(FAnsprechpartner, FAbteilung, FTelefon, FTelefax, FEMail); }
};

struct BankverbindungenTreeData {
    QString FInstitut;
    QString FBankleitzahl;
    QString FKontonummer;
    QString FKontoinhaber;
    auto fields() const { return std::tie(FInstitut, FBankleitzahl, FKontonummer, FKontoinhaber); }
};

struct UebermittlungsmedienTreeData {
    QString FUebermittlungsmedium;
    QString FParameter;
    QString FZeichensatz;
    auto fields() const { return std::tie(FUebermittlungsmedium, FParameter, FZeichensatz); }
};

// The days and both time limits are held as text like the rest, so the record itself does not
// check that FVon lies before FBis.
struct UebermittlungdurchDatenfernuebertragungTreeData {
    QString FUebertragungsprotokoll;
    QString FUebertragungskanal;
    QString FAnmeldename;
    QString FTage;
    QString FVon;
    QString FBis;
    auto fields() const
    {
        return std::tie(FUebertragungsprotokoll, FUebertragungskanal, FAnmeldename, FTage, FVon, FBis);
    }
};

struct VerweiseTreeData {
    QString FVerweiseAn;
    QString FEinrichtung;
    QString FAls;
    QString FInFormVon;
    auto fields() const { return std::tie(FVerweiseAn, FEinrichtung, FAls, FInFormVon); }
};

struct IKTreeData {
    QString FIK;
    QString FGueltigAb;
    QString FGueltigbis;
    auto fields() const { return std::tie(FIK, FGueltigAb, FGueltigbis); }
};

struct SuchorteTreeData {
    QString FSuchorte;
    // With a single member, tie still gives a tuple of one element, not a bare string, so code
    // written for tuples needs no special case here.
    auto fields() const { return std::tie(FSuchorte); }
};

struct AbrechnungsbereichTreeData {
    QString FAbrechnungsbereich;
    QString FKassenname;
    QString FErstesQuartal;
    QString FLetztesQuartal;
    auto fields() const { return std::tie(FAbrechnungsbereich, FKassenname, FErstesQuartal, FLetztesQuartal); }
};

struct FachgebieteTreeData {
    QString FFachgebiete;
    auto fields() const { return std::tie(FFachgebiete); }
};

struct LeistungenTreeData {
    QString FLeistungen;
    auto fields() const { return std::tie(FLeistungen); }
};

// FID stands last here, at position 1, while in the user records further down it stands first, at
// 0. Code that needs the identifier has to know the record type or use the member by name.
struct BaumstrukturTreeData {
    QString FBezeichnung;
    QString FID;
    auto fields() const { return std::tie(FBezeichnung, FID); }
};

struct AdressenSuchhistoryTreeData {
    QString FBereich;
    QString FBegriff;
    QString FID;
    auto fields() const { return std::tie(FBereich, FBegriff, FID); }
};

struct ICDTreeData {
    QString FSchluesselnummerohne1;
    QString FKlassentitel;
    auto fields() const { return std::tie(FSchluesselnummerohne1, FKlassentitel); }
};

struct ICDOPSUeberleitungsTreeData {
    QString FSchluessel;
    QString FBezeichnung;
    QString FUeberleitung;
    auto fields() const { return std::tie(FSchluessel, FBezeichnung, FUeberleitung); }
};

struct ICDOPSSuchhistoryTreeData {
    QString FBereich;
    QString FBegriff;
    QString FID;
    auto fields() const { return std::tie(FBereich, FBegriff, FID); }
};

struct ICDBaumstrukturTreeData {
    QString FBezeichnung;
    auto fields() const { return std::tie(FBezeichnung); }
};

// It has the same shape as the export and KTR records but is a type of its own, so a finished
// ImportTreeData cannot be passed to their builders by mistake.
struct ImportTreeData {
    QString FBezeichnung;
    auto fields() const { return std::tie(FBezeichnung); }
};

struct ExportTreeData {
    QString FBezeichnung;
    auto fields() const { return std::tie(FBezeichnung); }
};

struct KTRTreeData {
    QString FBezeichnung;
    auto fields() const { return std::tie(FBezeichnung); }
};

struct AktuelleBenutzerTreeData {
    QString FID;
    QString FBenutzername;
    QString FComputername;
    QString FAnmeldung;
    auto fields() const { return std::tie(FID, FBenutzername, FComputername, FAnmeldung); }
};

// The five members after FGruppenname run in the order of Tfrm_Main::Page: Page::Service has the
// value 2 and FService sits at position 2 + 2 = 4. The compiler does not tie the two lists
// together, so a change to one does not show up in the other.
struct BenutzerGruppenTreeData {
    QString FID;
    QString FGruppenname;
    QString FAdressen;
    QString FICDOPS;
    QString FService;
    QString FKTR;
    QString FeCat;
    auto fields() const { return std::tie(FID, FGruppenname, FAdressen, FICDOPS, FService, FKTR, FeCat); }
};

struct BenutzerTreeData {
    QString FID;
    QString FBenutzername;
    QString FGruppe;
    // This is text, not a bool, so a test for an empty string is not a test for a deactivated
    // user.
    QString FAktiviert;
    QString FLetzterLogin;
    auto fields() const { return std::tie(FID, FBenutzername, FGruppe, FAktiviert, FLetzterLogin); }
};

// Positions 0 to 7 are strings and 8 and 9 are QDateTime. FGeburtsdatum, at 7, is therefore
// already text, while the two dates after it still need formatting for display. A QDateTime that
// was never set is invalid rather than an empty string.
struct eCatFallauswahlTreeData {
    QString FST;
    QString FFallnummer;
    QString FVD;
    QString FDRG_KH;
    QString FDRG_Aud;
    QString FCM_KH;
    QString FCM_Aud;
    QString FGeburtsdatum;
    QDateTime FAufnahmedatum;
    QDateTime FEntlassungsdatum;
    auto fields() const
    {
        return std::tie(FST, FFallnummer, FVD, FDRG_KH, FDRG_Aud, FCM_KH, FCM_Aud, FGeburtsdatum, FAufnahmedatum,
                        FEntlassungsdatum);
    }
};

struct eCatFallauswahlICDTreeData {
    QString FArt;
    QString FKode;
    QString FSekundaerKode;
    QString FBezeichnung;
    auto fields() const { return std::tie(FArt, FKode, FSekundaerKode, FBezeichnung); }
};

// Without the leading FArt of the ICD record, FKode is at position 0 here and at 1 there, so
// column numbers cannot be shared between the two lists.
struct eCatFallauswahlOPSTreeData {
    QString FKode;
    QString FBezeichnung;
    QDateTime FDatum;
    auto fields() const { return std::tie(FKode, FBezeichnung, FDatum); }
};

// The KH and AUD values form pairs at fixed distances: a text at position 1 to 4 has its
// counterpart four further on, a date at 9 or 10 two further on. FKH_Aufnahmegewicht at 1 thus
// pairs with FAUD_Aufnahmegewicht at 5, and FKH_Aufnahmedatum at 9 with FAUD_Aufnahmedatum at 11.
// A member inserted in between shifts these distances.
struct eCatPruefungFalldatenTreeData {
    QString FPruefung;
    QString FKH_Aufnahmegewicht;
    QString FKH_Aufnahmeanlass;
    QString FKH_Entlassungsgrund;
    QString FKH_Beatmungsstunden;
    QString FAUD_Aufnahmegewicht;
    QString FAUD_Aufnahmeanlass;
    QString FAUD_Entlassungsgrund;
    QString FAUD_Beatmungsstunden;
    QDateTime FKH_Aufnahmedatum;
    QDateTime FKH_Entlassungsdatum;
    QDateTime FAUD_Aufnahmedatum;
    QDateTime FAUD_Entlassungsdatum;
    auto fields() const
    {
        return std::tie(FPruefung, FKH_Aufnahmegewicht, FKH_Aufnahmeanlass, FKH_Entlassungsgrund, FKH_Beatmungsstunden,
                        FAUD_Aufnahmegewicht, FAUD_Aufnahmeanlass, FAUD_Entlassungsgrund, FAUD_Beatmungsstunden,
                        FKH_Aufnahmedatum, FKH_Entlassungsdatum, FAUD_Aufnahmedatum, FAUD_Entlassungsdatum);
    }
};

struct eCatPruefungDiagnosenTreeData {
    QString FPruefung;
    QString FArt;
    QString FVersion;
    QString FKH_Kode;
    QString FKH_Bezeichnung;
    QString FAUD_Kode;
    QString FAUD_bezeichnung;
    QString FBemerkung;
    QString FSekundaererKode;
    // The initialiser matters because a plain int would otherwise be indeterminate in a
    // default-initialised record; the strings start out empty by themselves.
    int FLaufendeNummer = 0;
    auto fields() const
    {
        return std::tie(FPruefung, FArt, FVersion, FKH_Kode, FKH_Bezeichnung, FAUD_Kode, FAUD_bezeichnung, FBemerkung,
                        FSekundaererKode, FLaufendeNummer);
    }
};

// Positions 0 to 7 match the diagnosis record, but the tail differs: 8 is the int FLaufendeNummer
// here and the text FSekundaererKode there, while 9 is a QDateTime here and the int there. Code
// shared by both lists may rely on the first eight positions only.
struct eCatPruefungProzedurenTreeData {
    QString FPruefung;
    QString FArt;
    QString FVersion;
    QString FKH_Kode;
    QString FKH_Bezeichnung;
    QString FAUD_Kode;
    QString FAUD_bezeichnung;
    QString FBemerkung;
    int FLaufendeNummer = 0;
    QDateTime FOPSDatum;
    auto fields() const
    {
        return std::tie(FPruefung, FArt, FVersion, FKH_Kode, FKH_Bezeichnung, FAUD_Kode, FAUD_bezeichnung, FBemerkung,
                        FLaufendeNummer, FOPSDatum);
    }
};
