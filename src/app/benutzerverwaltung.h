#pragma once
// The user-management tab of the service page and its dialog for new and changed users and groups.
#include "app/benutzerverwaltungdaten.h"
#include "app/deencrypt.h"
#include "app/mainfields.h"

#include <QDialog>
#include <QWidget>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTimer;
class VirtualTree;

namespace benutzerverwaltung {
inline const QString BenutzerHinzufuegen = QStringLiteral("Benutzer hinzufügen");
inline const QString GruppeHinzufuegen = QStringLiteral("Gruppe hinzufügen");
inline const QString GruppeBearbeiten = QStringLiteral("Gruppe bearbeiten");
inline const QString BenutzerBearbeiten = QStringLiteral("Benutzer bearbeiten");
inline const QString StatusAktiviert = QStringLiteral("Status: Benutzerverwaltung aktiviert");
inline const QString StatusDeaktiviert = QStringLiteral("Status: Benutzerverwaltung deaktiviert");
} // namespace benutzerverwaltung

// Dialog of the four modes (MainFields::Benutzerverwaltung); one panel is visible. Each OK handler writes the
// table, reports success, asks for the matching list to be reloaded and closes.
class Tfrm_Benutzerverwaltung : public QDialog {
    Q_OBJECT
public:
    Tfrm_Benutzerverwaltung(MainFields &main, Tumod_DeEncrypt &deEncrypt, QWidget *parent = nullptr);

    static QString getStatusString(bool checked) { return checked ? QStringLiteral("j") : QStringLiteral("n"); }

    QWidget *pnl_NeuerBenutzer, *pnl_BenutzerBearbeiten, *pnl_NeueGruppe, *pnl_Gruppebearbeiten;

    QLineEdit *txt_NeuerBenutzerbenutzername, *txt_NeuerBenutzerPasswort;
    QComboBox *box_NeuerBenutzerGruppe;
    QCheckBox *chk_NeuerBenutzerAccountaktiviert;
    QPushButton *btn_NeuerBenutzerOK, *btn_NeuerBenutzerAbbruch;

    QLineEdit *txt_BenutzerbearbeitenBenutzername, *txt_BenutzerbearbeitenPasswort;
    QComboBox *box_BenutzerbarbeitenGruppe;
    QCheckBox *chk_BenutzerbearbeitenAccountaktiviert;
    QLabel *lbl_BenutzerID, *lbl_Benutzerbezeichnung;
    QPushButton *btn_BenutzerbearbeitenOK, *btn_BenutzerbearbeitenAbbruch;

    QLineEdit *txt_NeueGruppeGruppenbezeichnung;
    QCheckBox *chk_NeueGruppeAdressen, *chk_neueGruppeICDOPS, *chk_NeueGruppeServicebereich,
        *chk_NeueGruppeKostentraegerstammpruefung, *chk_NeueGruppeeCat;
    QPushButton *btn_NeueGruppeOK, *btn_NeueGruppeAbbruch;

    QLineEdit *txt_GruppebearbeitenGruppenbezeichnung;
    QCheckBox *chk_GruppebearbeitenAdressen, *chk_GruppebearbeitenICDOPS, *chk_GruppeBearbeitenServicebereich,
        *chk_GruppeBearbeitenKostentraegerstammpruefung, *chk_GruppeBearbeiteneCat;
    QLabel *lbl_ID, *lbl_Gruppenbezeichnung;
    QPushButton *btn_GruppebearbeitenOK, *btn_GruppeBearbeitenAbbruch;

public slots:
    void btn_NeuerBenutzerOKClick();
    void btn_BenutzerbearbeitenOKClick();
    void btn_NeueGruppeOKClick();
    void btn_GruppebearbeitenOKClick();
    void btn_NeuerBenutzerAbbruchClick() { reject(); }

signals:
    void gruppenGeaendert();
    void benutzerGeaendert();

public:
    // Prepares the panel of the mode before the dialog appears, so that it opens at its final size over its
    // window.
    void setVisible(bool visible) override;

private:
    void FormShow();
    bool run(const std::function<void()> &step);

    MainFields &m_main;
    BenutzerverwaltungDaten m_daten;
};

// The tab "Benutzerverwaltung" (TabSheet17): groups, users, running instances, the buttons and the switch.
class BenutzerverwaltungPage : public QWidget {
    Q_OBJECT
public:
    BenutzerverwaltungPage(MainFields &main, Tumod_DeEncrypt &deEncrypt, Tfrm_Benutzerverwaltung &dialog,
                           QWidget *parent = nullptr);

    VirtualTree *tree_AngemeldeteBenutzer, *tree_Benutzergruppen, *tree_Benutzer;
    QLabel *lbl_StatusBenutzerverwaltung;
    QPushButton *btn_BenutzerverwaltungNeuerBenutzer, *btn_BenutzerverwaltungBenutzerbearbeiten,
        *btn_BenutzerverwaltungBenutzerloeschen, *btn_BenutzerverwaltungNeueGruppe,
        *btn_BenutzerverwaltungGruppebearbeiten, *btn_BenutzerverwaltungGruppeloeschen,
        *btn_benutzerverwaltungaktivieren;
    // The refresh timer of the tab (500 ms, off until the start-up's hand-over enables it).
    QTimer *Timer2;
    // In the program the tab refreshes on the main window's timer, which the frame and the start-up switch; its
    // owner routes the timer's ticks to Timer2Timer. The tab's own timer is dropped.
    void useTimer(QTimer *timer);

    // Whether the tab is the active tab of the service page; the main window keeps it current.
    void setTabAktiv(bool aktiv) { m_tabAktiv = aktiv; }
    bool tabAktiv() const { return m_tabAktiv; }
    // Status label and switch caption: on (green), off (red); recolour = false keeps the label's colour.
    void zeigeStatus(bool aktiviert, bool recolour = true);
    bool statusAktiviert() const;

    // The service page's tab change, after the main window has set the tab images.
    void JvPageControl1Change(bool benutzerTabAktiv);
    void Timer2Timer();
    // Reloads of the lists.
    void gruppenLaden(int statement = 200);
    void benutzerLaden(int statement = 206);

public slots:
    void btn_BenutzerverwaltungNeuerBenutzerClick();
    void btn_BenutzerverwaltungNeueGruppeClick();
    void btn_BenutzerverwaltungGruppebearbeitenClick();
    void btn_BenutzerverwaltungBenutzerbearbeitenClick();
    void btn_BenutzerverwaltungGruppeloeschenClick();
    void btn_BenutzerverwaltungBenutzerloeschenClick();
    void btn_benutzerverwaltungaktivierenClick();

private:
    // Asks to switch user management off before a change; false when the change must not go on.
    bool ausschaltenVorAenderung(const QString &text, int kind);
    bool run(const std::function<void()> &step);

    MainFields &m_main;
    Tfrm_Benutzerverwaltung &m_dialog;
    BenutzerverwaltungDaten m_daten;
    bool m_tabAktiv = false;
};
