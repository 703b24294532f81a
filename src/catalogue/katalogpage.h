#pragma once
// The catalogue page: the four views (ICD and OPS, alphabetical and systematic), the search of the alphabetical
// views, the systematic trees, the detail tabs, the year and the catalogue search history. The main window hosts
// it as its page pnl_ICDOps; its menu entries call ICDAlphabetisch1Click and OPSAlphabetisch1Click.
#include "app/mainfields.h"
#include "catalogue/katalogdetails.h"
#include "catalogue/katalogsuche.h"

#include <QHash>
#include <QWidget>

#include <functional>

class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTabWidget;
class QTextEdit;
class VirtualTree;
struct VNode;

class KatalogPage : public QWidget {
    Q_OBJECT
public:
    explicit KatalogPage(MainFields &main, QWidget *parent = nullptr);
    ~KatalogPage() override;

    // Start-up: the first 1000 ICD codes of the selected year by title, and the history of catalogue searches.
    void StartListe();
    void SuchhistoryLaden(bool nachSuche);

    Ansicht ansicht() const;
    // The selected year (0: none selected).
    int jahr() const;

    // View radios (also run when code selects a radio that was not selected).
    void rBtn_ICDAlphabetischClick() { alphabetisch(Ansicht::ICDAlphabetisch); }
    void rBtn_OPSAlphabetischClick() { alphabetisch(Ansicht::OPSAlphabetisch); }
    void rBtn_ICDSystematischClick() { systematisch(Ansicht::ICDSystematisch); }
    void rBtn_OPSSystematischClick() { systematisch(Ansicht::OPSSystematisch); }
    // The menu entries' part on this page; the main window shows the page itself.
    void ICDAlphabetisch1Click();
    void OPSAlphabetisch1Click();
    void rbtn_ICDOPS2011Click() { jahrZuruecksetzen(2011); }
    void rbtn_ICDOPS2012Click() { jahrZuruecksetzen(2012); }

    // Search.
    void XiButton1Click() { ICDOPSSucheStarten(); }
    void txt_ICDOPSSuchenachKeyPress() { ICDOPSSucheStarten(); } // Enter
    void ICDOPSSucheStarten();
    void ICDOPSSuche(); // throws DbError

    // Details of the focused entry of the current view.
    void FelderLeeren();
    void tree_ICDOPSFocusChanged(VNode *node);
    void baumFocusChanged(VirtualTree *tree, VNode *node);

    // Search history.
    void tree_ICDOPSSuchhistoryClick();
    void Label409Click();

    // Sorting by a header click: the header's direction, then the direction flips.
    void sortiere(VirtualTree *tree, int column);

    // Runs the job that fills the systematic tree of the selected year ("ICDBaumaktualisieren",
    // "OPSBaumaktualisieren"); set by the main window. The job finds the trees by their names.
    std::function<void(const QString &job)> BaumAktualisieren;

    // Controls, named as the form names them.
    QLabel *Label2, *lbl_ICDOPSDatensaetze;
    QGroupBox *Panel12, *Panel15, *Panel210;
    QWidget *Panel214;
    QRadioButton *rBtn_ICDAlphabetisch, *rBtn_ICDSystematisch, *rBtn_OPSAlphabetisch, *rBtn_OPSSystematisch;
    QLineEdit *txt_ICDOPSSuchenach;
    QPushButton *XiButton1;
    QRadioButton *rbtn_ICDOPS2011, *rbtn_ICDOPS2012;
    VirtualTree *tree_ICDOPS;
    VirtualTree *tree_ICD2012Baumstruktur, *tree_ICD2011Baumstruktur, *tree_OPS2012Baumstruktur,
        *tree_OPS2011Baumstruktur;
    QTabWidget *pc_ICDOPS;
    VirtualTree *tree_ICDOPSUeberleitung;
    VirtualTree *tree_ICDOPSSuchhistory;
    QLabel *Label409;
    QLabel *Label43;
    QLabel *Label46, *label47, *Label48, *Label27, *Label58, *Label59, *Label60, *Label63, *Label193;
    QLabel *Label97, *Label92, *Label65;
    QWidget *Panel24, *Panel29;
    // The detail labels and note lists, by name.
    QLabel *feld(const QString &name) const { return m_felder.value(name); }
    QTextEdit *liste(const QString &name) const { return m_listen.value(name); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    class Beschaeftigt;
    void buildUi();
    QWidget *buildNotizTab(const QString &tab, QLabel *indexCaption);
    QWidget *buildSystematikTab();
    QWidget *buildWeitereTab();
    void ansichtSetzen(Ansicht a);
    void alphabetisch(Ansicht a);
    void systematisch(Ansicht a);
    void jahrZuruecksetzen(int jahr);
    void ueberleitungsKopf(int jahr);
    void adressTabZuruecksetzen();
    void listeFuellen(const QList<ICDTreeData> &rows);
    void detailsZeigen(const KatalogDetail &d);
    // An empty, selectable label of the detail tabs, filled by name from the details.
    QLabel *detailFeld(const QString &name, QWidget *parent);
    // The details of the entry focused in `tree` (a systematic tree when `ausBaum`), the tree shut while they load.
    void detailsLaden(VirtualTree *tree, const QString &schluessel, const QString &titel, bool icd, bool ausBaum);
    VirtualTree *baum(bool icd, int jahr) const;
    std::optional<Katalogjahr> katalogjahr() const;
    void fehler(const QString &text);

    MainFields &m_main;
    QString m_connection;
    Tumod_ICDOPSSuche m_suche;
    bool m_busy = false;
    QHash<QString, QLabel *> m_felder;
    QHash<QString, QTextEdit *> m_listen;
    QHash<VirtualTree *, bool> m_absteigend;
    QList<QWidget *> m_opsZeilen; // the rows only the OPS views show
};
