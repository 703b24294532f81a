#pragma once
// The master-check page: the tab "Kostenträgerstamm-Prüfung" with the connection settings of the hospital system,
// the interface list, the start of the check run, the date of the last check and the statistics of its result.
// The page's panel starts hidden and nothing in the main window shows it; tests drive its handlers.
#include "mastercheck/fehlerlisten.h"
#include "mastercheck/pruefung.h"

#include <QWidget>

#include <functional>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTabWidget;
class Tfrm_Main;
class Tfrm_Updatebildschirm;
class Tfrm_ktrKorrektur;
class VirtualTree;
struct VNode;
namespace korrektur {
enum class CorrectionMode;
}

class KtrPage : public QWidget {
    Q_OBJECT
public:
    // Puts the page into the main window's frame and registers the job "KTRPruefung" with the job window; the
    // run works on a worker thread with connections of its own.
    KtrPage(Tfrm_Main &main, Tfrm_Updatebildschirm &jobs);
    static KtrPage *install(Tfrm_Main &main, Tfrm_Updatebildschirm &jobs);

    // Handlers.
    void box_KTRKISChange();
    void tree_Kostentraegerstammpruefung_VerbindungsschnittstelleFocusChanged(VNode *node);
    void XiButton11Click();
    void XiButton7Click();
    // The statistics of the work tables as they stand, at start-up: the work tables are created where they are
    // missing; empty labels when that or the count fails (the start-up goes on).
    void KTR_Statistik();
    void statistikAnzeigen(const std::optional<statistik::Counts> &counts);
    // The error lists: chain errors, unknown IKs, missing targets, address errors.
    void XiButton8Click();
    void XiButton12Click();
    void XiButton13Click();
    void XiButton15Click();
    // The correction dialog for the address errors and for the chain errors.
    void XiButton10Click();
    void XiButton30Click();
    fehlerlisten::Auswahl auswahl() const;
    Tfrm_ktrKorrektur *frm_ktrKorrektur = nullptr;

    // What the run takes from the page as it stands.
    pruefung::RunInput runInput() const;

    // Steps of later work register here (address and link tests, chains).
    pruefung::Steps steps = pruefung::Steps::standard();
    // What the last run reported.
    pruefung::Outcome lastOutcome;
    // Usage counter: runs started since the program started.
    int Trkktr = 0;

    QTabWidget *JvPageControl2 = nullptr;
    QLabel *lbl_KTRLetztePruefung = nullptr;
    QPushButton *XiButton787 = nullptr;
    QComboBox *box_KTRKIS = nullptr;
    VirtualTree *tree_Kostentraegerstammpruefung_Verbindungsschnittstelle = nullptr;
    QLabel *Label134 = nullptr;
    QLabel *Label136 = nullptr;
    QLabel *Label158 = nullptr;
    QLineEdit *txt_KTRDatenbankpfad = nullptr;
    QLineEdit *txt_KTRDatenbankschema = nullptr;
    QLineEdit *txt_KTRAnmeldename = nullptr;
    QLineEdit *txt_KTRAnmeldepasswort = nullptr;
    QLineEdit *txt_KTRMandanten = nullptr;
    QLineEdit *txt_KTRMandanten2 = nullptr;
    QLineEdit *txt_KTRMandanten3 = nullptr;
    QLineEdit *txt_KTRMandanten4 = nullptr;
    QCheckBox *chk_KTRWeitereMandanten = nullptr;
    QPushButton *XiButton11 = nullptr;
    QCheckBox *chk_KTR301 = nullptr;
    QCheckBox *chk_KTR302 = nullptr;
    QCheckBox *chk_KTRHKT = nullptr;
    QCheckBox *chk_KTRLOG = nullptr;
    QCheckBox *chk_KTRPHY = nullptr;
    // The buttons of the error lists and corrections; whoever builds those connects them.
    QPushButton *XiButton12 = nullptr, *XiButton13 = nullptr, *XiButton15 = nullptr, *XiButton10 = nullptr,
                *XiButton8 = nullptr, *XiButton30 = nullptr;
    QLabel *statistikLabel(int i) const { return m_statistik[i]; }

private:
    void buildTree(const QString &kis, bool withAccess);
    QString focusedText() const;
    void liste(fehlerlisten::Liste liste);
    // Opens the correction of the list `a` for the chosen interface; `was` names the correction in the hint.
    void korrekturStarten(const std::optional<druck::Auftrag> &a, const QString &warnung,
                          korrektur::CorrectionMode mode, const QString &was);

    Tfrm_Main &m_main;
    Tfrm_Updatebildschirm &m_jobs;
    QLabel *m_statistik[statistik::Anzahl] = {};
};
