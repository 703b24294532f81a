#pragma once
// The case-audit page (pnl_ECat): the case selection with its lists and patient data, the case-data review, the
// diagnosis and procedure review (a sheet of audit/auditkodeblatt.h for each), grouping both codings of a case,
// and the five check areas of a case with its review status.
//
// Every handler catches the database's errors itself, says what failed and leaves the page usable.
#include "app/mainfields.h"
#include "app/noderecords.h"
#include "audit/auditdb.h"
#include "audit/auditfaelle.h"
#include "audit/auditkodeblatt.h"
#include "audit/auditkodes.h"
#include "audit/grouping.h"

#include <QElapsedTimer>
#include <QHash>
#include <QIcon>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class DbError;
class QAction;
class QCheckBox;
class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QTabWidget;
class QTimeEdit;
class QTimer;
class Tfrm_eCatSuche;
class VirtualTree;
struct VNode;

// State of the page's handlers.
struct AuditZustand {
    bool AuditFallauswahl = false;    // the details of a case are being loaded
    bool KlickAktualisierung = false; // the case-data editors are being filled: nothing is written
    // The review sheets': adding mode, and a focused row being put into the editors.
    bool DiagnosenDatensatzHinzufuegen = false;
    bool ProzedurenDatensatzHinzufuegen = false;
    bool AuditICDListeAktualisiert = false;
    bool AuditOPSListeAktualisiert = false;
    int GrouperDialog = 0;          // 0/1 hospital coding without/with the grouper's dialog, 2/3 the audit team's
    bool kodeboxenGefuellt = false; // both code boxes hold their catalogues
};

class AuditPage : public QWidget {
    Q_OBJECT
public:
    AuditPage(MainFields &main, audit::AuditDatabase &database, QWidget *parent = nullptr);
    ~AuditPage() override;

    // Runs a job in the job window and returns when it has ended (set by the wiring).
    std::function<void(const QString &name)> starteJob;
    // User management is switched on (set by the wiring).
    std::function<bool()> benutzerverwaltungAktiv;

    AuditZustand zustand;

    // Case selection.
    void txt_FallauswahlFallnummerKeyPress(int key);
    void XiButton18Click();
    void grid_FallauswahlFallauswahlFocusChanged(VNode *node);
    void FallauswahlDetails(); // throws DbError
    void eCatFelderleeren();
    void Suche1Click();
    void Aktualisieren1Click();
    // Shows the rows of a search or load in the case list (appending keeps the rows listed) and their number.
    void fallListeFuellen(const QList<eCatFallauswahlTreeData> &rows, bool anhaengen);
    // Focuses the first node of the case list (loading that case) and of the three review grids.
    void ersteKnotenFokussieren();

    // Review status.
    void PruefungsStatus();
    void XiButton19Click() { bereichUmschalten(audit::Bereich::Fall); }
    void XiButton20Click() { bereichUmschalten(audit::Bereich::ICD); }
    void XiButton21Click() { bereichUmschalten(audit::Bereich::OPS); }
    void XiButton22Click() { bereichUmschalten(audit::Bereich::Grouper); }
    void XiButton23Click() { bereichUmschalten(audit::Bereich::Medregel); }
    void Ungeprft1Click() { statusEintrag(0); }
    void Geprft1Click() { statusEintrag(1); }
    void Abrechenbar1Click() { statusEintrag(2); }
    // The image of a review tab: 0 done, 1 open.
    int tabBild(audit::Bereich b) const { return m_tabBild[int(b)]; }
    QPushButton *knopfDesBereichs(audit::Bereich b) const { return m_bereichKnoepfe[int(b)]; }

    // At the end of the program: every change still kept for a locked case is tried once more, waiting briefly;
    // what cannot be stored is said (set by the wiring on the main window's close).
    void offeneZumSchluss();

    // Case-data review.
    void grid_PruefungFalldatenFalldatenFocusChanged(VNode *node);
    void eCatFalldatenAktualisieren();
    // The key of the loaded case ("" when none).
    QString fallKey() const;

    audit::AuditDatabase &datenbank() { return m_db; }

    // Diagnosis and procedure review: the handlers are the sheets'; these are the ones called by their names.
    AuditKodeBlatt *kodeBlatt(audit::KodeArt art) const
    {
        return art == audit::KodeArt::ICD ? m_diagnosen : m_prozeduren;
    }
    void AuditICDAktualisieren() { m_diagnosen->listeLaden(); }
    void AuditOPSAktualisieren() { m_prozeduren->listeLaden(); }
    void box_PruefungDiagnosenAuditKodeExit() { m_diagnosen->kodeNachschlagen(); }
    void box_PruefungProzedurenAuditKode2Exit() { m_prozeduren->kodeNachschlagen(); }
    void popupEintraege(audit::KodeArt art, bool rechts) { kodeBlatt(art)->popupEintraege(rechts); }
    void MenuItem1Click() { m_diagnosen->hinzufuegenModus(); }
    void btn_eCatDiagnoseHinzufuegenClick() { m_diagnosen->hinzufuegen(); }
    void btn_eCatProzedurenHinzufuegenClick() { m_prozeduren->hinzufuegen(); }
    void MenuItem3Click() { m_diagnosen->entfernen(); }
    void Diagnosewiederherstellen1Click() { m_diagnosen->wiederherstellen(); }
    void Prozedurwiederherstellen1Click() { m_prozeduren->wiederherstellen(); }
    void XiButton28Click() { m_diagnosen->uebernehmen(); }

    // Grouping.
    void XiButton25Click() { gruppierenMit(0); }
    void XiButton24Click() { gruppierenMit(1); }
    void XiButton26Click() { gruppierenMit(2); }
    void XiButton27Click() { gruppierenMit(3); }
    void Grouper();
    // How long the grouper may take without its own dialog before it is stopped.
    static inline int fristOhneDialogMs = 60000;
    // A label of the grouping tab by its name without "lbl_eCatGrouping".
    QLabel *groupingLabel(const QString &name) const { return m_grouping.value(name); }

    // Controls, named as the form names them.
    QTabWidget *JvPageControl3;
    QLineEdit *txt_FallauswahlFallnummer;
    QPushButton *XiButton18;
    QCheckBox *chk_FallListehinzufuegen;
    QLabel *lbl_FallasuwahlAnzahlFallauswahl, *pnl_eCatSuche;
    VirtualTree *grid_FallauswahlFallauswahl, *grid_FallauswahlDiagnosen, *grid_FallauswahlProzeduren;
    QLabel *lbl_FallauswahlAnzahlICD, *lbl_FallauswahlAnzahlOPS;
    QMenu *pm_Fallauswahl;
    QAction *Suche1, *Aktualisieren1, *Ungeprft1, *Geprft1, *Abrechenbar1;
    QLabel *lbl_FallauswahlGeschlecht, *lbl_FallauswahlAlterInJahren, *lbl_FallauswahlAlterInTagen,
        *lbl_FallauswahlAufnahmedatum, *lbl_FallauswahlAufnahmeanlass, *lbl_FallauswahlAufnahmegrund,
        *lbl_FallauswahlAufnahmegewicht, *lbl_FallauswahlEntlassungsdatum, *lbl_FallauswahlEntlassungsgrund,
        *lbl_FallauswahlBeurlaubungstage, *lbl_FallauswahlBeatmungsstunden, *lbl_FallauswahlDRGausDateiEntgelte,
        *lbl_FallauswahlFab301, *lbl_FallauswahlLetzteAenderung, *lbl_FallauswahlGeprueft, *lbl_FallauswahlStatus,
        *lbl_FallauswahlFehler;

    QLabel *lbl_PruefungFalldatenFallnummer, *lbl_PruefungDiagnosenFallnummer, *lbl_PruefungProzedurenFallnummer;
    VirtualTree *grid_PruefungFalldatenFalldaten;
    QLineEdit *txt_PruefungFalldatenKrankenhausAufnahmedatum, *txt_PruefungFalldatenKrankenhausEntlassungsdatum,
        *txt_PruefungFalldatenKrankenhausAufnahmegewicht, *txt_PruefungFalldatenKrankenhausAufnahmeanlassABK,
        *txt_PruefungFalldatenKrankenhausAufnahmeanlass, *txt_PruefungFalldatenKrankenhausEntlassungsgrundABK,
        *txt_PruefungFalldatenKrankenhausEntlassungsgrund, *txt_PruefungFalldatenKrankenhausBeatmungsstunden;
    QLineEdit *txt_PruefungFalldatenPruefungAufnahmedatum, *txt_PruefungFalldatenPruefungEntlassungsdatum,
        *txt_PruefungFalldatenPruefungAufnahmegewicht, *txt_PruefungFalldatenPruefungAufnahmeanlass,
        *txt_PruefungFalldatenPruefungEntlassungsgrund, *txt_PruefungFalldatenPruefungBeatmungsstunden;
    QDateEdit *dt_PruefungFalldatenAuditAufnahmedatum, *dt_PruefungFalldatenAuditEntlassungsdatum;
    QTimeEdit *dt_PruefungFalldatenAuditAufnahmedatumZeit, *dt_PruefungFalldatenAuditEntlassungsdatumZeit;
    QLineEdit *txt_PruefungFalldatenAuditAufnahmegewicht, *txt_PruefungFalldatenAuditAufnahmeanlass,
        *txt_PruefungFalldatenAuditEntlassungsgrund, *txt_PruefungFalldatenAuditBeatmungsstunden;
    QComboBox *box_PruefungFalldatenAuditAufnahmeanlass, *box_PruefungFalldatenAuditEntlassungsgrund;
    QPlainTextEdit *mem_PruefungFalldatenBemerkungen;
    // Shown while a comment typed is not stored yet; shown when a digit is kept out of the weight for its size.
    QLabel *lbl_BemerkungenNichtGespeichert, *lbl_AufnahmegewichtZuGross;

    // The controls of the two review sheets.
    VirtualTree *grid_PruefungDiagnosenDiagnosen, *grid_PruefungProzedurenProzeduren;
    QLineEdit *txt_PruefungDiagnosenKrankenhausLaufendeNummer, *txt_PruefungDiagnosenKrankenhausKode,
        *txt_PruefungDiagnosenPruefungKode, *txt_PruefungDiagnosenAuditBemerkung;
    QPlainTextEdit *mem_PruefungDiagnosenKrankenhausBezeichnung, *mem_PruefungDiagnosenAuditBezeichnung;
    QComboBox *box_PruefungDiagnosenAuditKode;
    QLineEdit *txt_PruefungProzedurenKrankenhausLaufendeNummer, *txt_PruefungProzedurenKrankenhausKode,
        *txt_PruefungProzedurenPruefungKode, *txt_PruefungProzedurenAuditBemerkung;
    QPlainTextEdit *mem_PruefungProzedurenKrankenhausBezeichnung, *mem_PruefungProzedurenAuditBezeichnung;
    QComboBox *box_PruefungProzedurenAuditKode;
    QPushButton *btn_eCatDiagnoseHinzufuegen, *btn_eCatProzedurenHinzufuegen;
    QPushButton *XiButton19, *XiButton20, *XiButton21, *XiButton22, *XiButton23;
    QCheckBox *chk_HauptdiagnoseJa, *chk_HauptprozedurJa;
    QMenu *pm_Diagnosen, *pm_Prozeduren;
    QAction *MenuItem1, *Diagnosewiederherstellen1, *MenuItem3, *MenuItem2, *Prozedurwiederherstellen1, *MenuItem5;
    QPushButton *XiButton28;
    QPushButton *XiButton24, *XiButton25, *XiButton26, *XiButton27;
    QLineEdit *txt_eCatAenderungCMI, *txt_eCatAenderungDRGErloes, *txt_eCatFallkommentar, *txt_eCatBeispielfall;

    Tfrm_eCatSuche *frm_eCatSuche() const { return m_suche.get(); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget *buildFallauswahl();
    QWidget *buildFalldaten();
    AuditKodeBlatt *buildKodeBlatt(audit::KodeArt art);
    QWidget *buildBereichTab(QPushButton *&button, const char *name, const QString &text);
    QWidget *buildGrouping();
    void gruppierenMit(int modus);
    bool spalteGruppieren(bool audit, const QString &key, audit::GroupingAllgemein allg, const QString &gewicht);
    void erloesDifferenzBerechnen();
    // Empties the results of one column and the revenue difference.
    void spalteLeeren(bool audit);
    // Both code boxes get their catalogues when the first of them needs one.
    void kodeboxenFuellen();
    void laden();
    void busy(bool on);
    // A read of the case list or of a case waits only briefly for a lock (on SQLite another workstation's import
    // keeps the readers out while it commits): with the lock still held, the page shows that it works and runs
    // `schritt` again a moment later, while the window goes on, until the lock time-out has passed since the first
    // try. False when the failure is another or the time-out has passed: the caller says what failed.
    bool spaeterNochmal(const DbError &e, std::function<void()> schritt);
    QTimer *m_nochmal = nullptr;
    std::function<void()> m_nochmalSchritt;
    QElapsedTimer m_gesperrtSeit;
    void bereichUmschalten(audit::Bereich b);
    void bereicheAnzeigen(const audit::Bereiche &b);
    void statusEintrag(int statusnummer);
    // Case-data results.
    void vergleicheAufnahme(bool nurDatum = false);
    void vergleicheEntlassung(bool nurDatum = false);
    void vergleicheGewicht();
    void vergleicheBeatmung();
    void vergleicheAufnahmeanlass();
    void vergleicheEntlassungsgrund();
    void grundNachschlagen(audit::Grundliste liste, QComboBox *box, QLineEdit *text);
    void krankenhausGrund(audit::Grundliste liste, QLineEdit *code, QLineEdit *text);
    // Writes unless the editors are being filled.
    void schreibeWennBearbeitet();
    // Writes what the auditor changed; `kurz`: waits only briefly for a lock (not at all while a change waits
    // already) and, when that runs out, keeps the change for a later write and says so beside the comment.
    void falldatenSpeichern(bool kurz);
    bool m_speichert = false;
    // A change of a case that found the case locked by another workstation (an import): what it stores once the lock
    // is free, and the values it was read with. Tried again by m_nachholen, and by the next keystroke or leaving
    // the comment of the case shown; one per case, kept when another case is shown.
    struct OffeneAenderung {
        QString key;
        audit::AuditWerte gelesen, neu;
        QList<audit::FallWert> werte;
    };
    QHash<QString, OffeneAenderung> m_offen;
    QTimer *m_nachholen = nullptr;
    void nachholen();
    // Before the editors show another case: a change of the case shown that is still not stored stays for later,
    // and the auditor is told.
    void offenBehalten();
    // Fills the case-data editors from a row and its comment (with `nurAbweichende` only those that show something
    // else, so that the box being typed in keeps its cursor) and computes the results; what they show becomes what a
    // write compares with.
    void falldatenFuellen(const eCatPruefungFalldatenTreeData &d, const QString &bemerkung, bool nurAbweichende);
    // What the case-data editors show.
    audit::AuditWerte editorWerte() const;
    // Loads the focused case of the list again (its tabs empty when it has gone).
    void fallNeuLaden();
    // The case-data row the editors were filled from (none without a case), and what they showed then.
    std::optional<audit::AuditWerte> m_falldatenGelesen;
    audit::AuditWerte m_falldatenAngezeigt;
    void sortiere(VirtualTree *tree, int column);

    MainFields &m_main;
    audit::AuditDatabase &m_db;
    std::unique_ptr<Tfrm_eCatSuche> m_suche;
    QIcon m_bilder[2];
    int m_tabBild[audit::BereichAnzahl] = {1, 1, 1, 1, 1};
    QPushButton *m_bereichKnoepfe[audit::BereichAnzahl] = {};
    QHash<QString, QLabel *> m_grouping;
    AuditKodeBlatt *m_diagnosen = nullptr, *m_prozeduren = nullptr;
};
