#pragma once
// The address page: category radios, search panel, result list, detail tabs and the search history. The main
// window hosts it as its page pnl_Adressen; its menu entries call the Kostentrger... methods.
#include "app/deencrypt.h"
#include "app/mainfields.h"
#include "app/noderecords.h"
#include "directory/adressensuche.h"
#include "directory/kostentraegerdetails.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QWidget>

#include <functional>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QAction;
class QPushButton;
class QRadioButton;
class QTabWidget;
class QTextEdit;
class VirtualTree;
struct VNode;

class AdressenPage : public QWidget {
    Q_OBJECT
public:
    AdressenPage(MainFields &main, Tumod_DeEncrypt &de, QWidget *parent = nullptr);
    ~AdressenPage() override;

    // Start-up: the first list (every §105 institution) and the search history.
    void StartLaden();
    void AdressenStartliste();
    void SuchhistoryLaden(bool nachSuche);

    // A search or category load is running (the window processes events meanwhile): every way into another one
    // is refused until it has ended.
    bool beschaeftigt() const { return m_busy; }

    // The selected category radio.
    Kategorie kategorie() const;
    QRadioButton *kategorieRadio(Kategorie k) const;

    // Category radios (also run when code selects a radio that was not selected).
    void chk_AdressenKostentraeger301Click();
    void chk_AdressenKostentraeger302Click();
    void chk_AdressenKostentraeger300Click();
    void chk_AdressenKostentraegerPflegeClick();
    void chk_AdressenKostentraegerKBVClick();
    void chk_AdressenKrankenhaeuserClick();
    void chk_AdressenAerzteClick();
    // The menu entries' part on this page: select the radio, set the layout, load with the menu statement. The
    // main window stops its timer and shows the page itself.
    void Kostentrger3001Click() { MenueKategorie(Kategorie::K300); }
    void Kostentrger3011Click() { MenueKategorie(Kategorie::K301); }
    void Kostentrger3021Click() { MenueKategorie(Kategorie::K302); }
    void KostentrgerPflege1Click() { MenueKategorie(Kategorie::K105); }
    void KostentrgerKBV1Click() { MenueKategorie(Kategorie::KBV); }
    void KrankenhuserReha1Click() { MenueKategorie(Kategorie::KH); }
    void Niedergelassenerzte1Click() { MenueKategorie(Kategorie::Arzt); }
    void MenueKategorie(Kategorie k);

    // Search.
    void btn_AdressenFindenClick();
    void txt_SuchenachKeyPress(); // Enter
    void box_SucheNurVerbandChange();
    void AdressenSucheStarten();
    void AdressenSuche(); // throws DbError
    void FelderLeeren();
    void ArztFelderLeeren();
    SuchOptionen suchOptionen() const;

    // Details of the focused row.
    void tree_AdressenFocusChanged(VNode *node);
    void Adressendetails();  // throws DbError
    void Teilprojekte3456(); // throws DbError
    // What a list row stands for; rows added by other code count as institutions unless marked.
    AdressenArt zeilenArt(const VNode *node) const;
    // A branch office listed by the search or by a link's target list.
    bool istGeschaeftsstelle(const VNode *node) const
    {
        return m_geschaeftsstellen.contains(node) || m_verweisGeschaeftsstellen.contains(node);
    }
    void markiereGeschaeftsstelle(const VNode *node) { m_geschaeftsstellen.insert(node); }
    void AdressenLeeren();

    // Result filter over the rows the list holds.
    void bedSuchfilterKeyUp();
    void chkFilterAlleBegriffeClick();
    void AdressenFilterAnwenden();
    void FilterNodes(const QString &text, int searchType);

    // Sorting of the list: one direction for every column, reversed by each click.
    void tree_AdressenHeaderClick(int column);
    // New rows of a search or a list load take the order the header's arrow shows, when it shows one.
    void ordnungHalten();
    static int tree_AdressenCompareNodes(const AdressenTreeData &a, const AdressenTreeData &b, int column);

    // The list view and the institution tree of §301 and §302.
    void chk_AdresssucheClick();
    void chk_BaumstrukturClick();
    void tree_BaumstrukturFocusChanged(VNode *node);
    void Baumstruktur(); // throws DbError

    // Actions on the details: following a link, web and mail, copying a contact's field.
    void tree_VerweiseDblClick();
    void lbl_AdressenMailadresseClick();
    void lbl_AdressenWebAdresseClick();
    void Ansprechpartner1Click();
    void Abteilung1Click();
    void elefon1Click();
    void Fax1Click();
    void EMail1Click();

    // Search history.
    void tree_AdressenSuchhistoryClick();
    void Label178Click();

    // Branch offices listed by the last search.
    QList<TrusvikIK> TrusvikIKs;
    // Runs the job that fills the institution tree of the selected section (set by the main window).
    std::function<void()> BaumstrukturAnzeigen;

    // Controls, named as the form names them.
    QGroupBox *pnl_AdressenSucheIn;
    QRadioButton *chk_AdressenKostentraeger301, *chk_AdressenKostentraeger302, *chk_AdressenKostentraeger300,
        *chk_AdressenKostentraegerPflege, *chk_AdressenKostentraegerKBV, *chk_AdressenKrankenhaeuser,
        *chk_AdressenAerzte;
    QRadioButton *chk_Adresssuche, *chk_Baumstruktur;
    QWidget *Panel2;
    QLineEdit *bedSuchfilter;
    QCheckBox *chkFilterAlleBegriffe;
    QLineEdit *txt_Suchenach;
    QPushButton *btn_AdressenFinden;
    QLabel *Label175;
    QCheckBox *chk_SucheVersichertenkarten, *chk_SucheHauptkostentraeger, *chk_SuchelogischeDatenannahmestellen,
        *chk_SuchephysischseDatenannahmestellen, *chk_SucheGeschaeftsstellen;
    QComboBox *box_AdressSucheVerknuepfung;
    QCheckBox *chk_SucheNurVerband;
    QComboBox *box_SucheNurVerband;
    QLabel *lbl_AdressrechercheUeberschrift, *lbl_AdressenDatensaetze;
    VirtualTree *tree_Adressen, *tree_Baumstruktur;
    QTabWidget *pc_Adressen;
    QLineEdit *txt_AdressenBezeichnung, *txt_AdressenVKartenIK, *txt_AdressenVKNR, *txt_AdressenGueltigab,
        *txt_AdressenGueltigBis, *txt_AdressenHausadresseStrasse, *txt_AdressenHausadresseOrt,
        *txt_AdressenPostfachPostfach, *txt_AdressenPostfachOrt, *txt_AdressenGrosskundenOrt;
    QLabel *lbl_AdressenArt, *lbl_AdressenRegion, *lbl_AdressenWebAdresse, *lbl_AdressenMailadresse;
    QLabel *lbl_BTSGueltigAb, *lbl_BTSAllgemein, *lbl_BTSErhoeht, *lbl_BTSErmaessigt;
    QLabel *lbl_AdressenKassenart, *lbl_AdressenTarifwerk;
    VirtualTree *tree_AdressenAnsprechpartner, *tree_AdressenBankverbindung, *tree_AdressenUebermittlungsmedien,
        *tree_AdressenUebermittlungdurchDatenfernuebertragung, *tree_Verweise, *tree_AdressenAbrechnungsbereiche,
        *tree_AdressenInstitutionskennzeichen, *tree_AdressenSuchorte, *tree_AdressenUnzulaessigeKVGeltungsbereiche,
        *tree_Fachgebiete, *tree_Leistungen;
    QTextEdit *re_ZusaetzlicheLeistungen;
    VirtualTree *tree_AdressenSuchhistory;
    QLabel *Label178;
    QMenu *pm_Ansprechpartner;
    QAction *Ansprechpartner1, *Abteilung1, *elefon1, *Fax1, *EMail1;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    class Beschaeftigt;
    void buildUi();
    void kategorieClick(Kategorie k);
    void layoutKategorie(Kategorie k, bool menue);
    void artboxenZeigen(bool zeigen);
    void tabsZeigen(const QList<int> &sichtbar, bool auchVerweise);
    void kategorieLaden(Kategorie k, bool menue);
    void zeilenLaden(const QString &sql, Kategorie k);
    // Empties what the detail routines fill, before they fill it anew.
    void detailsLeeren();
    void detailZeigen(const KostentraegerDetail &d);
    // The list's width beyond its other columns goes to the short name and the address, each first what its texts
    // need; the row id stays narrow.
    void spaltenAnpassen();
    // After a fill: the columns of short values as wide as their content, then spaltenAnpassen.
    void spaltenNachInhalt();
    void arztDetails(const AdressenTreeData &row);
    void kbvDetails(const AdressenTreeData &row);
    void krankenhausDetails(const AdressenTreeData &row);
    void ansprechpartnerKopieren(QString AnsprechpartnerTreeData::*field);
    void fehler(const QString &text);
    QLabel *arztLabel(const QString &name) const;

    MainFields &m_main;
    Tumod_DeEncrypt &m_de;
    QString m_connection;
    bool m_busy = false;
    bool m_sortAufsteigend = true;
    // The widths of "Kurzname" and "Anschrift" before any rows, and the ratio in which they share spare room; a
    // user's drag sets them.
    int m_breiteKurzname = 180, m_breiteAnschrift = 150;
    // What the rows of the last fill need in those two columns; spaltenAnpassen gives it before the rest.
    int m_bedarfKurzname = 0, m_bedarfAnschrift = 0;
    bool m_spaltenSetzen = false;
    // Branch offices listed by following a link: their details come from their own row.
    QSet<const VNode *> m_verweisGeschaeftsstellen;
    QSet<const VNode *> m_geschaeftsstellen;
    QHash<QString, QLabel *> m_arztLabels;
    QStringList m_arztLabelNamen;
};
