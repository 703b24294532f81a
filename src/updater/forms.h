#pragma once
// The updater's two windows: the main window with its four tabs, and the small progress window in which every
// piece of work runs. Their logic lives in the plain classes beside them; the handlers here are thin.
#include "platform/http.h"
#include "platform/virtualtree.h"
#include "updater/newsbrowser.h"
#include "updater/package.h"
#include "updater/packageimport.h"
#include "updater/updatecheck.h"
#include "updater/updatesettings.h"

#include <QDialog>
#include <QMainWindow>

#include <functional>
#include <memory>

class QAction;
class QCheckBox;
class QFrame;
class QLabel;
class QLineEdit;
class QMenuBar;
class QProgressBar;
class QPushButton;
class QTabWidget;
class QTimer;
class TerminationSignals;

namespace upd {

class Tfrm_ProgressFenster;

// Connection name of the updater's database connection.
inline const QString kConnection = QStringLiteral("ADOConnection1");

class Tfrm_Main : public QMainWindow {
    Q_OBJECT
public:
    // FormCreate: the command line, the database, the settings.
    explicit Tfrm_Main(const QStringList &arguments, QWidget *parent = nullptr);
    ~Tfrm_Main() override;

    // How the updater ends when its database cannot be opened; tests replace it.
    static void setEndHandler(std::function<void()> handler);

    QString ProgressAktion;
    QList<arr_Updateliste> Updateliste;
    QString Pfad_Datenbank;
    QString Datenbankversion;
    bool UpdateVorhanden = false;
    bool ButtonKlick = false;
    bool StartProxy = false;
    // Set when the updater ends because its database cannot be opened.
    bool Beendet = false;
    // How long to wait for running main programs to end after the user agreed.
    int WarteGrenzeMs = 15000;
    // Address of the news page shown, against which its links are resolved.
    QUrl newsPage;

    QTabWidget *JvPageControl1;
    QWidget *TabSheet1;
    QWidget *TabSheet2;
    QWidget *TabSheet3;
    QWidget *TabSheet4;
    NewsBrowser *web_Neuigkeiten;
    VirtualTree *tree_Updateliste;
    QLabel *lbl_OnlineserverErreichbar;
    QPushButton *btn_ErneutPruefen;
    QPushButton *btn_OnlineupdateStarten;
    QLineEdit *txt_Datei;
    QPushButton *btn_Datei;
    QPushButton *btn_ManuellesUpdateStarten;
    QLabel *lbl_Datenbankversion;
    QLabel *lbl_Programmversion;
    QLineEdit *txt_Server;
    QLineEdit *txt_Port;
    QLineEdit *txt_Benutzer;
    QLineEdit *txt_Passwort;
    QCheckBox *chk_Proxyaktivieren;
    QCheckBox *chk_KeinePruefung;
    QCheckBox *chk_quendelKeinUpdatestart;
    QPushButton *btn_EinstellungenSpeichern;
    QMenuBar *MainMenu1;
    QAction *Beenden1;

    Tfrm_ProgressFenster *frm_ProgressFenster;

    // Opens the database when it is not open; on failure the message, and the updater ends (false).
    bool openDatabase();
    // A logout, a service manager or a terminal ends the updater (SIGTERM, SIGHUP, SIGINT): it ends in order.
    void endInOrderOnTerminationSignals();
    // Ends the updater as its close does, resetting the update flag: an open question or message gives up, a run
    // under way stops at its next step (an import taken back whole), and nothing more is asked or told.
    void endInOrder();
    bool ending() const { return m_ending; }
    void closeDatabase();
    bool checkQuendalUser();
    VNode *AddUpdateListeStructure(VirtualTree *AVST, VNode *ANode, const UpdatelisteTreeData &ARecord);
    void setReachable(bool yes);

    UpdateSettings settingsFromControls() const;
    void settingsToControls(const UpdateSettings &s);

public slots:
    void FormShow();
    void btn_ErneutPruefenClick();
    void Beenden1Click();
    void btn_DateiClick();
    void btn_EinstellungenSpeichernClick();
    void btn_OnlineupdateStartenClick();
    void btn_ManuellesUpdateStartenClick();
    // A link of the news page: opened in the browser when it leads to a web page.
    void openNewsLink(const QUrl &link);

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void FormClose();
    void showProgress();
    void endUpdater();
    void finishEnding();
    bool m_shown = false;
    bool m_closed = false;
    // The database has the tables the updater needs (prepareDatabase ran in this run).
    bool m_prepared = false;
    bool m_ending = false;
    std::unique_ptr<TerminationSignals> m_terminationSignals;
    // A run (waiting for the main programs, the progress window) is under way: no second one starts.
    bool m_running = false;
};

class Tfrm_ProgressFenster : public QDialog {
    Q_OBJECT
public:
    explicit Tfrm_ProgressFenster(Tfrm_Main *main);

    QFrame *Panel5;
    QFrame *Panel13;
    QLabel *Label1;
    QLabel *Image1;
    QTimer *Timer1;
    QProgressBar *JvSpecialProgress1;
    // Shown while a request to the update server waits, or the import waits for another program's lock: ends the
    // wait, and with it the check, the download or the update (taken back whole).
    QPushButton *btn_Abbrechen;
    HttpClient IdHTTP1;
    HttpProgress progress;

    QList<arr_Felderliste> Felderliste;
    QStringList Tabellenliste;
    QString DBVersion;
    QString TBVersion;
    QString IK;
    QString GlobDateiname;
    quint8 Versuche = 1;
    // Time-out of one reachability attempt (silence), and how long the attempt may take as a whole.
    int ErreichbarkeitTimeoutMs = 5000;
    int ErreichbarkeitDeadlineMs = 30000;
    // How long the pictures and style sheets of the news page may take together.
    int NeuigkeitenDeadlineMs = 60000;
    // How long the release switch and the list may take, and a download (0: as its size needs).
    qint64 AntwortDeadlineMs = HttpClient::kAnswerDeadlineMs;
    qint64 DownloadDeadlineMs = 0;

    bool KeyPressed(int Key) const;
    void IdHTTP1WorkBegin() { progress.IdHTTP1WorkBegin(); }
    void IdHTTP1Work(qint64 AWorkCount) { progress.IdHTTP1Work(AWorkCount); }
    qint32 FBytes() const { return progress.FBytes; }

    void VerfuegbarkeitPruefen();
    bool PruefenUpdatefreigegeben();
    void Download();
    void ManuellesUpdate();
    // Sets the status line (smaller type for longer texts) and lets the window repaint; stops the work when the
    // updater is ending.
    void setStatus(const QString &text);

public slots:
    void Timer1Timer();

public slots:
    void btn_AbbrechenClick();
    // Escape: as "Abbrechen" while a request waits; the window closes itself when its work is done.
    void reject() override;

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    // A request that ended without an answer because it was cancelled ends the work (Cancelled).
    void stopWhenCancelled(const HttpResult &r);
    void showWaiting(bool waiting);
    // The status line's text in the size that fits it.
    void showStatusText(const QString &text);
    UpdateServer server() const;
    ImportCallbacks importCallbacks();
    QString readOwnIk() const;
    Tfrm_Main *m_main;
    bool m_mayClose = false;
    bool m_abbrechen = false;
    QString m_statusBeforeWait;
};

} // namespace upd
