#pragma once
// The main window: the hub of quendal. It holds the page frame (five pages, of which the start-up shows one, and
// the strip of page buttons), the run-time menu built from the user's rights, the close sequence, and the shared
// fields, query components and node builders every subsystem uses.
//
// Pages built elsewhere are put into the frame with setPageWidget (a service tab with setServiceTab); until then
// a page shows a placeholder. What the start-up needs from other subsystems is reached through the hooks below;
// a hook that is not installed does nothing.
#include "app/deencrypt.h"
#include "app/maindata.h"
#include "app/mainfields.h"
#include "app/nodebuilders.h"

#include <QHash>
#include <QMainWindow>
#include <QTimer>
#include <functional>

class JobStarter;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QTabWidget;
class QToolButton;
class Tfrm_About;
class Tfrm_Splash;
class VirtualTree;

class Tfrm_Main : public QMainWindow, public MainFields, public MainData, public NodeBuilders {
    Q_OBJECT
public:
    enum class Page { Adressen, ICDOps, Service, Kostentraegerstammpruefung, ECat };
    enum class ServiceTab { UpdateImport, Export, Benutzerverwaltung };

    explicit Tfrm_Main(QWidget *parent = nullptr);
    ~Tfrm_Main() override;

    // The stored statements and the settings cipher on this window's fields.
    Tumod_DeEncrypt umod_DeEncrypt{*this};

    // What the start-up and the frame call but other subsystems build.
    struct Hooks {
        std::function<void()> schemaUpkeep;               // columns, old catalogue tables (start, before any list)
        std::function<void(int year)> catalogueList;      // first catalogue list of the year found (2011 or 2012)
        std::function<void()> addressList;                // first address list
        std::function<void()> linkGroups;                 // link groups from their sub-project
        std::function<void()> searchHistories;            // both search-history lists
        std::function<void()> ktrStatistik;               // master-check statistics on the hidden page
        std::function<bool()> login;                      // only with user management on; true: the program goes on
        std::function<void(bool on)> userManagementState; // status and switch of the user-management tab
        std::function<void()> instanceListRefresh;        // Timer2: the list of running instances
    } hooks;
    // Menu entries whose handlers live elsewhere, by handler name ("Kostentrger3001Click", "ICDAlphabetisch1Click").
    QHash<QString, std::function<void()>> menuHandlers;

    // Puts a page built elsewhere into the frame in place of what the page showed before. The frame keeps the
    // page panel (pnl_Adressen ...) and its visibility; the widget becomes the panel's only content.
    void setPageWidget(Page which, QWidget *w);
    QWidget *pageWidget(Page which) const;
    QWidget *pagePanel(Page which) const;
    // The content of a tab of the service page.
    void setServiceTab(ServiceTab which, QWidget *w);

    void setSplash(Tfrm_Splash *splash) { frm_Splash = splash; }
    void setJobStarter(JobStarter *jobs) { m_jobs = jobs; }
    JobStarter *jobStarter() const { return m_jobs; }
    void setAboutDialog(Tfrm_About *about) { frm_About = about; }

    // Starts a job modally; refused with a message (false) while the job window is busy with another job.
    bool StarteJob(const QString &name);
    // A control of any page by its name; nullptr when no page has it.
    template <class T> T *control(const QString &name) const { return findChild<T *>(name); }

    // Frame handlers.
    void img_AdressverzeichnisClick();
    void img_icdopsrechercheClick();
    void img_EinstellungenClick();
    void img_eCatClick();
    void Audit1Click() { img_eCatClick(); }
    void Ecat2Click() { img_eCatClick(); }
    void img_KostentraegerstammpruefungClick();
    void KostentrgerstammPrfung2Click() { img_KostentraegerstammpruefungClick(); }
    void UpdateImport1Click();
    void Export1Click();
    void Benutzerverwaltung1Click();
    void Beenden1Click() { requestClose(); }
    void Hilfe1Click();
    void FehlerKorrekturwunschmelden1Click();
    void Info1Click();
    void PageImagesAdressen();
    void PageImagesICDOPS();
    void PageImagesService();

    // Builds the run-time menu from the rights fields (rightsView); only the exact value "n" denies.
    void Menueeintraege();
    // The close sequence of the window's close button and of every forced close; true when the window closed.
    bool requestClose();
    // Stores the automatic-update choice, then asks unless the close is forced. false: the window stays.
    bool FormCloseQuery();
    void FormClose();
    // Shows exactly one page (nullptr page: none).
    void showPage(Page which);
    Page currentPage() const { return m_current; }

    // Appends the names of the files matching Directory immediately followed by Mask to SemFiles.
    void GetFilesInDirectory(const QString &Directory, const QString &Mask);

    QTimer Timer2;         // refreshes the running-instance list while the user-management tab is shown
    int catalogueYear = 0; // newest catalogue year present (0: none)
    bool TabChangeeCat = false;
    Tfrm_Splash *frm_Splash = nullptr;
    Tfrm_About *frm_About = nullptr;

    // Controls of the frame.
    QWidget *Panel8 = nullptr;
    QToolButton *img_Adressverzeichnis = nullptr;
    QToolButton *img_icdopsrecherche = nullptr;
    QToolButton *img_Einstellungen = nullptr;
    QToolButton *img_eCat = nullptr;
    QLabel *lbl_Menuauswahl = nullptr;
    QLabel *lbl_Programmversion = nullptr;
    QLabel *lbl_Datenbankversion = nullptr;
    QTabWidget *JvPageControl1 = nullptr;
    QCheckBox *chk_AutomatischesUpdate = nullptr;
    QComboBox *box_Pruefintervall = nullptr;
    VirtualTree *tree_Import = nullptr;
    VirtualTree *tree_Export = nullptr;
    QComboBox *box_KTRKIS = nullptr;
    VirtualTree *tree_Kostentraegerstammpruefung_Verbindungsschnittstelle = nullptr;

signals:
    void shownFirstTime();
    void closed();

protected:
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void FormCreate();
    QWidget *buildServicePage();
    QWidget *buildKtrPage();
    void moveMarker(QToolButton *button);
    bool closeQuestion();
    // Rejects the close question while it is open (the forced close wins over it).
    void dismissCloseQuestion();
    void runMenuHandler(const QString &name);

    QWidget *m_panels[5] = {};
    QWidget *m_content[5] = {};
    QWidget *m_serviceTabs[3] = {};
    Page m_current = Page::Adressen;
    QToolButton *m_markedButton = nullptr;
    JobStarter *m_jobs = nullptr;
    bool m_closing = false;
    bool m_closed = false;
    bool m_shownOnce = false;
};
