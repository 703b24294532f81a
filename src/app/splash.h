#pragma once
// The splash window runs the start-up once, a second after the message loop starts, with a status text and a
// progress bar, and stays the program's main window for the whole run: closing it records the run and ends the
// program (programEnded).
#include "app/runrecorder.h"
#include "app/startsettings.h"

#include <QDateTime>
#include <QTimer>
#include <QWidget>
#include <memory>
#include <optional>
#include <stdexcept>

class QLabel;
class QProgressBar;
class Lebenszeichen;
class TOUCheck;
class Tfrm_Identifikation;
class Tfrm_Main;

namespace splash {

// How the start-up ended.
enum class Outcome { NotRun, Running, DatabaseError, FirstRun, LoginFailed, SiteMissing, HandedOver, Failed };

// Raised by a stage that must end the start-up with a message of its own (shown as it stands).
struct Abort : std::runtime_error {
    explicit Abort(const QString &text) : std::runtime_error(text.toStdString()), message(text) {}
    QString message;
};

// Check interval of the automatic online check: 0 every start, 1 daily, 2 weekly.
// Due when no check is stored yet, on every start, when a whole day (seven days) lies between, or when the stored
// time lies ahead of now.
bool automaticCheckDue(int interval, const std::optional<QDateTime> &lastCheck, const QDateTime &now);
// The form of date-time texts in the settings ("dd.MM.yyyy HH:mm:ss").
QString dateTimeText(const QDateTime &t);
std::optional<QDateTime> parseDateTime(const QString &text);

// The tables of the address list are there: an update package has brought the directory.
bool directoryInstalled(const QString &connectionName);
// Says that the directory of the database (as described) is not installed yet, and how to install it.
QString directoryMissingText(const QString &database);

// Newest catalogue year whose ICD table is present: 2012, 2011 or 0.
int catalogueYear(const QString &connectionName);

// The settings read at start-up, put into the controls of the main window that carry the given names.
void applyStartSettings(Tfrm_Main &main, const StartSettings &s);

// Interface list of the master-check page for the hospital-system kind shown in box_KTRKIS.
struct KtrInterfaces {
    QStringList entries;
    QString label134;
    QString label136;
};
KtrInterfaces ktrInterfaces(const QString &kis);

} // namespace splash

class Tfrm_Splash : public QWidget {
    Q_OBJECT
public:
    explicit Tfrm_Splash(Tfrm_Main &main, QWidget *parent = nullptr);
    ~Tfrm_Splash() override;

    void setIdentification(Tfrm_Identifikation *dialog) { frm_Identifikation = dialog; }
    // Milliseconds between two fade steps; tests set 0.
    static inline int fadeStepMs = 2;

    // Start-up (Timer2) and hand-over to the main window (Timer1).
    void Timer2Timer();
    void Timer1Timer();
    // Fades the window to the target alpha (0..255) one step at a time.
    void Ueberblenden(int target);
    void StartwerteSetzen();
    void Menueeintraege();
    static QString GetComputerName();
    // The watcher has ended: tell the user and close without asking.
    void ThreadExit();
    // Records the run and ends the program; runs once.
    void FormClose();
    bool ended() const { return m_ended; }
    // The stored settings have reached the controls in this run: only then may the close store them back.
    bool settingsRead() const { return m_settingsRead; }

    splash::Outcome outcome() const { return m_outcome; }
    int alpha() const { return m_alpha; }

    bool Datenbankfehler = false;
    bool Loginkorrekt = false;
    TOUCheck *ThreadOUCheck = nullptr;
    RunRecorder *runs() { return m_runs.get(); }

    QLabel *Image1 = nullptr;
    QLabel *lbl_Status = nullptr;
    QProgressBar *pb_Status = nullptr;
    QLabel *lbl_Programmversion = nullptr;
    QTimer Timer1;
    QTimer Timer2;

signals:
    void programEnded();

protected:
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void runStartup();
    // The stages of the start-up, in their order (runStartup).
    bool resetState();
    bool openDatabase();
    bool createOUCheck();
    bool upkeepSchema();
    bool recordRun();
    bool readCatalogueList();
    bool prepareLists();
    bool readSettings();
    bool showVersions();
    bool ktrStatistics();
    bool readOwnSite();
    bool checkLogin();
    bool setMenuEntries();
    bool cleanUserTable();
    bool setLocation();
    bool setImportExportPaths();
    bool startWatchTimer();
    bool automaticOnlineCheck();
    bool showMainWindow();
    bool startPendingRestructuring();
    void status(const QString &text, int step = 0);
    void automaticCheck();
    void firstRun();
    void startWatcher();
    void failStartup(const QString &heading, const QString &className, const QString &message);
    void failStartup(const QString &text);

    Tfrm_Main &m_main;
    Tfrm_Identifikation *frm_Identifikation = nullptr;
    std::unique_ptr<RunRecorder> m_runs;
    std::unique_ptr<Lebenszeichen> m_lebenszeichen;
    splash::Outcome m_outcome = splash::Outcome::NotRun;
    int m_alpha = 0;
    bool m_ended = false;
    bool m_databaseOpen = false;
    bool m_settingsRead = false;
    bool m_opacityWorks = true;
};
