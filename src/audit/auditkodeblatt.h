#pragma once
// A review sheet of the case-audit page, "Prüfung Diagnosen" or "Prüfung Prozeduren": the codes of the loaded
// case, the hospital's beside the audit team's, with the editors of the focused row and their write-back, the code
// box with its catalogue, and adding, removing and restoring codes. The page has one sheet for each kind of code;
// the controls carry the names of their kind's form (`grid_PruefungDiagnosenDiagnosen`, `MenuItem3`, ...).
//
// Every handler catches the database's errors itself, says what failed and leaves the sheet usable.
#include "app/mainfields.h"
#include "audit/auditdb.h"
#include "audit/auditkodes.h"

#include <QWidget>

#include <functional>
#include <optional>

class QAction;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class VirtualTree;
struct VNode;

namespace audit {
struct FallDetails;
}

class AuditKodeBlatt : public QWidget {
    Q_OBJECT
public:
    // The page's flags of this sheet's kind.
    struct Flaggen {
        const bool &fallauswahl; // a case's details are being loaded: a row focus does nothing
        bool &hinzufuegen;       // adding mode: the editors show no row
        bool &fokus;             // a focused row is being put into the editors: nothing is written
    };
    // `auswahl` and `anzahl` are the kind's list and count on the case selection tab; they follow the sheet's list.
    AuditKodeBlatt(audit::KodeArt art, MainFields &main, audit::AuditDatabase &database, Flaggen flaggen,
                   VirtualTree *auswahl, QLabel *anzahl, QWidget *parent = nullptr);

    audit::KodeArt art() const { return m_art; }

    // The rows of a case as its details were loaded (the case label is the page's to set).
    void fallZeigen(const audit::FallDetails &d);
    // Reads the case's rows again into the sheet's list and the selection tab's.
    void listeLaden();
    // Empties the editors and leaves adding mode.
    void leeren();
    // A focus change of the list: the row into the editors.
    void zeileFokussiert(VNode *node);
    // Writes the editors into the row they show.
    void kodeSchreiben();
    // Leaving the code box or closing its list: the code's catalogue text.
    void kodeNachschlagen();
    // Enables the popup entries as a mouse press in the list leaves them.
    void popupEintraege(bool rechts);
    // 0 the popup, 1 the character "-", 2 the Insert key.
    void hinzufuegenModus(int variante = 0);
    // The add button: the editors as a new row of the case.
    void hinzufuegen();
    // The popup's removal: the row of the P21 tables goes.
    void entfernen();
    // The popup's restore: the newest deleted case-table row of the focused code comes back.
    void wiederherstellen();
    // The Delete key: the case-table row into its history.
    void inHistorieVerschieben();
    // ">>" of the diagnoses: takes the hospital's code over as the audit team's.
    void uebernehmen();
    // Puts the codes of the kind's catalogue into the code box, keeping its text. Throws DbError.
    void katalogLaden();

    // The controls; `uebernehmenKnopf` only on the diagnosis sheet.
    QLabel *fallnummer;
    QPushButton *hinzufuegenKnopf, *bereichKnopf, *uebernehmenKnopf = nullptr;
    VirtualTree *grid;
    QMenu *menu;
    QAction *neu, *wieder, *weg;
    QLineEdit *nr, *khKode, *pruefung, *bemerkung;
    QPlainTextEdit *khText, *audText;
    QComboBox *box;
    QCheckBox *haupt;

signals:
    // A row is put into the editors or adding begins: the code boxes want their catalogues.
    void katalogeGebraucht();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // What the editors show of a row, whichever kind it is.
    struct Zeile {
        int nummer = 0;
        QString pruefung, art, khKode, khText, audKode, audText, bemerkung;
    };
    std::optional<Zeile> zeile(VNode *node) const;
    // The row the editors show: which it is, its values as stored and as the editors showed them when they were
    // filled. A write stores what the auditor changed since, and only where the row still holds what it held.
    struct Gefuellt {
        audit::KodeZeile zeile;
        audit::KodeStand gespeichert, angezeigt;
    };
    audit::KodeStand editorStand() const;
    // After a write that stored nothing: says why, reloads the list and shows the row as it is now (none when it
    // is gone).
    void nichtGespeichert(const Gefuellt &g, audit::Schreibstand stand, const QList<audit::KodeFeld> &felder);
    // The list's row of `z` holds `s`, the values just stored.
    void zeileAktualisieren(const audit::KodeZeile &z, const audit::KodeStand &s);
    // "Diagnose I21.0" or, for a row without the hospital's code, "Diagnose mit der laufenden Nummer 3".
    QString benennen(const audit::KodeZeile &z) const;
    QString fall() const;
    void bauen();
    void verbinden();
    template <class Z, class A> void zeigen(const QList<Z> &zeilen, const QList<A> &auswahl);
    void schreibenWennBearbeitet();
    void ersteZeileFokussieren();
    // The focused row once the user has answered the question with "Ja"; null without a row, a case or the
    // confirmation.
    VNode *bestaetigteZeile(const QString &frage);
    // Moves a row between the case table and its history (`schritt`, false when it had no row: `keiner` says so),
    // then writes the editors into the row they show and shows the first row.
    void historieAendern(const std::function<bool()> &schritt, const QString &keiner, const QString &misslungen);

    const audit::KodeArt m_art;
    const QString m_einzahl; // "Diagnose", "Prozedur"
    MainFields &m_main;
    audit::AuditDatabase &m_db;
    Flaggen m_flaggen;
    VirtualTree *m_auswahl;
    QLabel *m_anzahl;
    bool m_zuruecksetzen = false; // the editors are emptied after an add: nothing is written
    std::optional<Gefuellt> m_gefuellt;
};
