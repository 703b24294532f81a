/*
 * Runs the updater's two windows: a main window with tabs for news, online update, manual update
 * and settings, and a modal progress window that does the network and import work. The main window
 * writes ProgressAktion and opens the progress window, whose timer then opens the database and
 * runs the check (empty text), the download or the manual package. Results go back into the main
 * window's labels, fields and list, and both windows share the connection kConnection. Before an
 * update, checkQuendalUser deals with main programs still running. A request to end sets a flag
 * that running work turns into an exception at its next step.
 */
#include "updater/forms.h"

#include "platform/ansi.h"
#include "platform/database.h"
#include "platform/dbtext.h"
#include "platform/dialect.h"
#include "platform/paths.h"
#include "platform/query.h"
#include "platform/settingsstore.h"
#include "platform/shell.h"
#include "platform/termination.h"
#include "platform/updateserver.h"
#include "platform/waitcursor.h"
#include "platform/widgetdialogs.h"
#include "platform/widgets.h"
#include "updater/packageimport.h"
#include "updater/runninginstances.h"
#include "updater/updaterun.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QFormLayout>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QScopeGuard>
#include <QScreen>
#include <QStringDecoder>
#include <QTabBar>
#include <QTabWidget>
#include <QTextBrowser>
#include <QTextStream>
#include <QTimer>
#include <QVBoxLayout>

namespace upd {
namespace {

using widgets::named;

// Returned by reference so that setEndHandler can replace the stored function in place. The static
// is built on first use, so a handler can be set before any window exists.
std::function<void()> &endHandler()
{
    // Qt ignores exit() while no event loop runs, and the main window's constructor can get here
    // that early; Beendet keeps the record for that case.
    static std::function<void()> handler = [] { QCoreApplication::exit(1); };
    return handler;
}

void processEvents()
{
    // Delivers clicks, timers and termination notices in the middle of a run. The flags
    // m_abbrechen and m_ending can change during this call, so callers test them right after it.
    QCoreApplication::processEvents();
}

// Thrown at the next step of a run once the updater is ending; an import under way is taken back whole.
struct Ending : std::runtime_error {
    // As a std::runtime_error this also lands in the general handlers of Download, ManuellesUpdate
    // and Timer1Timer. They ask ending() before they show anything, which keeps the end silent.
    Ending() : std::runtime_error("Der Updater wird beendet.") {}
};

// An input/output error that names no file of its own happened on the file the applier was working on.
FailureInfo failureIn(const std::exception &e, const UpdateApplier &applier)
{
    FailureInfo f = failureOf(e);
    // An error with a file name of its own keeps it, and a failure of any other class stays
    // without one, so the message does not blame a file that had no part in it.
    if (f.className == QLatin1String("EInOutError") && f.fileName.isEmpty())
        f.fileName = applier.currentFile;
    return f;
}

} // namespace

// ---------------------------------------------------------------------------------------------------------------
// Main window

void Tfrm_Main::setEndHandler(std::function<void()> handler)
{
    // An empty function restores the default instead of being stored: endUpdater calls the handler
    // without a test, and calling an empty std::function throws.
    endHandler() = handler ? std::move(handler) : [] { QCoreApplication::exit(1); };
}

// Builds all widgets first, then connects them, and reads the database last, because
// settingsToControls writes into the fields created here. If the database cannot be opened, the
// window is still complete but Beendet is set, so FormShow starts no check.
Tfrm_Main::Tfrm_Main(const QStringList &arguments, QWidget *parent) : QMainWindow(parent)
{
    setObjectName(QStringLiteral("frm_Main"));
    setWindowTitle(QStringLiteral("Trusvik-Quendal Updater v2.00.1"));
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint);

    MainMenu1 = named(new QMenuBar(this), "MainMenu1");
    QMenu *datei = MainMenu1->addMenu(QStringLiteral("Datei"));
    datei->setObjectName(QStringLiteral("Datei1"));
    Beenden1 = named(datei->addAction(QStringLiteral("Beenden")), "Beenden1");
    setMenuBar(MainMenu1);

    auto *central = new QWidget(this);
    auto *outer = new QVBoxLayout(central);
    JvPageControl1 = named(new QTabWidget(central), "JvPageControl1");
    outer->addWidget(JvPageControl1);
    setCentralWidget(central);

    // Neuigkeiten
    TabSheet4 = named(new QWidget, "TabSheet4");
    web_Neuigkeiten = named(new NewsBrowser(TabSheet4), "web_Neuigkeiten");
    // QTextBrowser would otherwise load a clicked link itself in place of the news page; this way
    // the click only reaches openNewsLink.
    web_Neuigkeiten->setOpenLinks(false);
    connect(web_Neuigkeiten, &QTextBrowser::anchorClicked, this, &Tfrm_Main::openNewsLink);
    (new QVBoxLayout(TabSheet4))->addWidget(web_Neuigkeiten);

    // Onlineupdate
    TabSheet1 = named(new QWidget, "TabSheet1");
    auto *online = new QVBoxLayout(TabSheet1);
    auto *reach = new QHBoxLayout;
    reach->addWidget(new QLabel(QStringLiteral("Onlineserver erreichbar:")));
    lbl_OnlineserverErreichbar = named(new QLabel, "lbl_OnlineserverErreichbar");
    reach->addWidget(lbl_OnlineserverErreichbar);
    reach->addStretch();
    online->addLayout(reach);
    online->addWidget(new QLabel(QStringLiteral("Folgende Updates sind verfügbar:")));
    tree_Updateliste = named(new VirtualTree(TabSheet1), "tree_Updateliste");
    tree_Updateliste->setHeaders({QStringLiteral("Beschreibung"), QStringLiteral("Version"), QStringLiteral("Größe")});
    tree_Updateliste->setSelectionBehavior(QAbstractItemView::SelectRows);
    tree_Updateliste->setRootIsDecorated(false);
    tree_Updateliste->header()->resizeSection(0, 300);
    tree_Updateliste->header()->resizeSection(1, 60);
    tree_Updateliste->header()->resizeSection(2, 81);
    tree_Updateliste->setStyleSheet(QStringLiteral("QTreeView { color: black; }"));
    tree_Updateliste->setGetText([](const VNode *node, int column) -> QString {
        // A node without data, or with a record of another type, gives a null pointer here and
        // thus blank cells.
        const auto *d =
            node && node->data ? dynamic_cast<const NodeData<UpdatelisteTreeData> *>(node->data.get()) : nullptr;
        if (!d)
            return {};
        switch (column) {
        case 0:
            return d->record.FBezeichnung;
        case 1:
            return d->record.FVersion;
        case 2:
            return d->record.FGroesse;
        default:
            return {};
        }
    });
    online->addWidget(tree_Updateliste);
    auto *onlineButtons = new QHBoxLayout;
    btn_ErneutPruefen = named(new QPushButton(QStringLiteral("Erneut prüfen")), "btn_ErneutPruefen");
    btn_OnlineupdateStarten = named(new QPushButton(QStringLiteral("Onlineupdate starten")), "btn_OnlineupdateStarten");
    // Stays disabled until a check has reached the server; VerfuegbarkeitPruefen switches it both
    // ways.
    btn_OnlineupdateStarten->setEnabled(false);
    onlineButtons->addWidget(btn_ErneutPruefen);
    onlineButtons->addStretch();
    onlineButtons->addWidget(btn_OnlineupdateStarten);
    online->addLayout(onlineButtons);

    // Manuelles Update
    TabSheet2 = named(new QWidget, "TabSheet2");
    auto *manual = new QVBoxLayout(TabSheet2);
    manual->addWidget(new QLabel(QStringLiteral("Updatedatei:")));
    auto *fileRow = new QHBoxLayout;
    txt_Datei = named(new QLineEdit, "txt_Datei");
    btn_Datei = named(new QPushButton(QStringLiteral("...")), "btn_Datei");
    btn_Datei->setFixedWidth(32);
    fileRow->addWidget(txt_Datei);
    fileRow->addWidget(btn_Datei);
    manual->addLayout(fileRow);
    btn_ManuellesUpdateStarten =
        named(new QPushButton(QStringLiteral("Manuelles Update starten")), "btn_ManuellesUpdateStarten");
    manual->addWidget(btn_ManuellesUpdateStarten, 0, Qt::AlignRight);
    manual->addStretch();

    // Einstellungen
    TabSheet3 = named(new QWidget, "TabSheet3");
    auto *settings = new QVBoxLayout(TabSheet3);
    auto *versions = new QFormLayout;
    lbl_Datenbankversion = named(new QLabel, "lbl_Datenbankversion");
    lbl_Programmversion = named(new QLabel, "lbl_Programmversion");
    versions->addRow(QStringLiteral("Datenbankversion:"), lbl_Datenbankversion);
    versions->addRow(QStringLiteral("Programmversion:"), lbl_Programmversion);
    settings->addLayout(versions);
    auto *proxy = new QFormLayout;
    txt_Server = named(new QLineEdit, "txt_Server");
    txt_Port = named(new QLineEdit, "txt_Port");
    txt_Benutzer = named(new QLineEdit, "txt_Benutzer");
    txt_Passwort = named(new QLineEdit, "txt_Passwort");
    widgets::makePasswordField(txt_Passwort);
    chk_Proxyaktivieren = named(new QCheckBox(QStringLiteral("Aktivieren")), "chk_Proxyaktivieren");
    proxy->addRow(QStringLiteral("Proxyserver:"), txt_Server);
    proxy->addRow(QStringLiteral("Port:"), txt_Port);
    proxy->addRow(QStringLiteral("Benutzer:"), txt_Benutzer);
    proxy->addRow(QStringLiteral("Passwort:"), txt_Passwort);
    proxy->addRow(QString(), chk_Proxyaktivieren);
    settings->addLayout(proxy);
    chk_KeinePruefung =
        named(new QCheckBox(QStringLiteral("Beim Start des Updaters nicht auf Erreichbarkeit des Servers prüfen")),
              "chk_KeinePruefung");
    chk_quendelKeinUpdatestart =
        named(new QCheckBox(QStringLiteral("Keine Updatesuche bei Programmstart der Trusvik-Quendal")),
              "chk_quendelKeinUpdatestart");
    settings->addWidget(chk_KeinePruefung);
    settings->addWidget(chk_quendelKeinUpdatestart);
    settings->addStretch();
    btn_EinstellungenSpeichern =
        named(new QPushButton(QStringLiteral("Einstellungen speichern")), "btn_EinstellungenSpeichern");
    settings->addWidget(btn_EinstellungenSpeichern, 0, Qt::AlignRight);

    JvPageControl1->addTab(TabSheet4, QStringLiteral("Neuigkeiten  "));
    JvPageControl1->addTab(TabSheet1, QStringLiteral("  Onlineupdate  "));
    JvPageControl1->addTab(TabSheet2, QStringLiteral("  Manuelles Update  "));
    JvPageControl1->addTab(TabSheet3, QStringLiteral("  Einstellungen  "));
    JvPageControl1->setCurrentWidget(TabSheet4);
    // The four captions keep their blanks; narrow tabs let them fit the window's width.
    JvPageControl1->setStyleSheet(QStringLiteral("QTabBar::tab { padding: 4px 0px; }"));
    JvPageControl1->tabBar()->setUsesScrollButtons(false);

    connect(btn_ErneutPruefen, &QPushButton::clicked, this, &Tfrm_Main::btn_ErneutPruefenClick);
    connect(Beenden1, &QAction::triggered, this, &Tfrm_Main::Beenden1Click);
    connect(btn_Datei, &QPushButton::clicked, this, &Tfrm_Main::btn_DateiClick);
    connect(btn_EinstellungenSpeichern, &QPushButton::clicked, this, &Tfrm_Main::btn_EinstellungenSpeichernClick);
    connect(btn_OnlineupdateStarten, &QPushButton::clicked, this, &Tfrm_Main::btn_OnlineupdateStartenClick);
    connect(btn_ManuellesUpdateStarten, &QPushButton::clicked, this, &Tfrm_Main::btn_ManuellesUpdateStartenClick);

    // The menu bar's height comes on top, so the area below it keeps its 418 pixels: with a menu
    // bar of 22 the window is 440 high.
    resize(507, 418 + MainMenu1->sizeHint().height());
    if (QScreen *screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
    dlg::setParentWindow(this);

    // Created once and reused for each run; its showEvent resets the state of the run before. It
    // must exist before the window is shown, since FormShow runs it. As a child of this window it
    // is deleted by Qt.
    frm_ProgressFenster = new Tfrm_ProgressFenster(this);

    // FormCreate
    for (int i = 1; i < arguments.size(); ++i)
        if (arguments[i].toLower() == QLatin1String("-proxy"))
            StartProxy = true;
    if (!openDatabase())
        return;
    try {
        // applySettingsRows works on the struct in place, so it starts from what the controls hold
        // and goes back to them afterwards.
        UpdateSettings s = settingsFromControls();
        applySettingsRows(SettingsStore(kConnection).all(), s, ProxyFlagRule::LeaveOnOther);
        settingsToControls(s);
    } catch (const DbError &e) {
        dlg::error(dbtext::satz(e.text()));
    }
    // The connection is not kept for the idle window; later actions open it again through
    // openDatabase.
    closeDatabase();
}

Tfrm_Main::~Tfrm_Main()
{
    // Work in the progress window leaves the connection open, so it is closed here at the latest.
    // The dialogs' parent is cleared because it points to this object.
    db::close(kConnection);
    dlg::setParentWindow(nullptr);
}

void Tfrm_Main::endInOrderOnTerminationSignals()
{
    // A second call must not create another object and connect endInOrder again.
    if (m_terminationSignals)
        return;
    m_terminationSignals = std::make_unique<TerminationSignals>();
    connect(m_terminationSignals.get(), &TerminationSignals::received, this, &Tfrm_Main::endInOrder);
}

// Starts the end but closes nothing itself. It sets m_ending for the work under way, rejects open
// questions, and leaves the closing to finishEnding, so that the functions waiting on those
// dialogs can return first. Further signals, or one after the window has closed, do nothing.
void Tfrm_Main::endInOrder()
{
    if (m_ending || m_closed)
        return;
    m_ending = true;
    // What waits for an answer gives up, so the code below it returns; the progress window ends its own work.
    for (int open = 0; open < 16; ++open) {
        // done() hides the dialog, so the next round finds the one beneath it: a message over a
        // question takes two rounds. The limit of 16 keeps the loop finite should a dialog stay on
        // top.
        auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget());
        // The progress window must not be rejected here. Its work is still on the call stack
        // inside its exec(), and it leaves through done(0) once that work has unwound.
        if (!dialog || dialog == frm_ProgressFenster)
            break;
        dialog->done(QDialog::Rejected);
    }
    QTimer::singleShot(0, this, &Tfrm_Main::finishEnding);
}

// Polls with a timer instead of blocking, since the run needs the event loop to come to its end.
// If a run takes another 120 ms, the rounds at 0, 50 and 100 ms wait and the one at 150 ms closes
// the window. m_running covers the questions before an update, the visible progress window covers
// the work itself.
void Tfrm_Main::finishEnding()
{
    // The connection is the run's until it has stopped: the flag is reset after it.
    if (m_running || frm_ProgressFenster->isVisible()) {
        QTimer::singleShot(50, this, &Tfrm_Main::finishEnding);
        return;
    }
    // Goes through closeEvent, so FormClose still resets the flag for the main programs.
    close();
}

// Beendet is set before the handler runs, because a handler may close the window at once, and
// FormClose must then not try the database that has just failed.
void Tfrm_Main::endUpdater()
{
    Beendet = true;
    endHandler()();
}

// Returns true once the connection is open, also when prepareDatabase failed: that error is shown,
// m_prepared stays false, and the preparation is tried again the next time the connection is
// opened anew. On false the user has seen the message and endUpdater has run, so callers simply
// return.
bool Tfrm_Main::openDatabase()
{
    // With false as its second argument, database() does not open the connection as a side effect;
    // this only looks at its state.
    if (QSqlDatabase::contains(kConnection) && QSqlDatabase::database(kConnection, false).isOpen())
        return true;
    const QString folder = paths::programFolder();
    const DatabaseLocation location = DatabaseLocation::fromIni(folder);
    Pfad_Datenbank = location.describe();
    try {
        db::open(location, kConnection);
    } catch (const DbError &e) {
        // The reason names the path or address; a terminal and an administrator's script see it too.
        const QString text = connectionFailedText(e.text());
        QTextStream(stderr) << text << Qt::endl;
        dlg::error(text);
        endUpdater();
        return false;
    }
    // The first package of a new site goes into a database without tables, as "--apply" does it.
    if (!m_prepared) {
        try {
            prepareDatabase(kConnection, folder);
            m_prepared = true;
        } catch (const DbError &e) {
            dlg::error(dbtext::satz(e.text()));
        }
    }
    return true;
}

void Tfrm_Main::closeDatabase()
{
    db::close(kConnection);
}

// Takes the texts as typed, the port included. Only btn_EinstellungenSpeichernClick has the port
// checked, before anything is stored.
UpdateSettings Tfrm_Main::settingsFromControls() const
{
    UpdateSettings s;
    s.server = txt_Server->text();
    s.port = txt_Port->text();
    s.user = txt_Benutzer->text();
    s.password = txt_Passwort->text();
    s.proxyActive = chk_Proxyaktivieren->isChecked();
    s.noStartSearch = chk_quendelKeinUpdatestart->isChecked();
    s.noCheck = chk_KeinePruefung->isChecked();
    return s;
}

// Writes the same seven values that settingsFromControls reads. A setting added to one needs
// adding to the other, or a round trip through both loses it.
void Tfrm_Main::settingsToControls(const UpdateSettings &s)
{
    txt_Server->setText(s.server);
    txt_Port->setText(s.port);
    txt_Benutzer->setText(s.user);
    txt_Passwort->setText(s.password);
    chk_Proxyaktivieren->setChecked(s.proxyActive);
    chk_quendelKeinUpdatestart->setChecked(s.noStartSearch);
    chk_KeinePruefung->setChecked(s.noCheck);
}

// Qt sends a show event each time the window appears again, so m_shown lets only the first one
// start the check. The zero timer takes FormShow out of this handler: it runs a modal exec(),
// which would otherwise nest inside the event before the window is up.
void Tfrm_Main::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    if (!m_shown) {
        m_shown = true;
        QTimer::singleShot(0, this, &Tfrm_Main::FormShow);
    }
}

void Tfrm_Main::FormShow()
{
    if (Beendet)
        return;
    // With "-proxy" the settings tab opens and no check runs, so the proxy can be entered before
    // any request is sent.
    if (StartProxy) {
        JvPageControl1->setCurrentWidget(TabSheet3);
        return;
    }
    UpdateVorhanden = false;
    // An empty action makes Timer1Timer run the check and nothing else.
    ProgressAktion.clear();
    showProgress();
}

void Tfrm_Main::showProgress()
{
    // exec() returns only after Timer1Timer has called done(0), so the work is finished when the
    // caller goes on.
    frm_ProgressFenster->exec();
}

void Tfrm_Main::openNewsLink(const QUrl &link)
{
    // The target is worked out against the page the news came from; an empty result means the
    // click is ignored.
    const QUrl target = newsLinkTarget(newsPage, link);
    if (!target.isEmpty())
        shell::openDocument(target.toString());
}

void Tfrm_Main::btn_ErneutPruefenClick()
{
    if (m_running)
        return;
    ProgressAktion.clear();
    // Makes Timer1Timer pass over the stored wish not to check, since the user has just asked for
    // a check. Nothing here sets it back, so it holds for the later runs of this session too.
    ButtonKlick = true;
    // A finished check leaves Versuche at 4. Without this reset the loop "while (Versuche < 4)"
    // would send no request and the server would count as unreachable.
    frm_ProgressFenster->Versuche = 1;
    showProgress();
}

void Tfrm_Main::Beenden1Click()
{
    close();
}

void Tfrm_Main::btn_DateiClick()
{
    // Named after the program, with the update packages offered first.
    const QString file = dlg::openFileName(QStringLiteral("Updatepaket öffnen — Trusvik-Quendal Updater"), QString(),
                                           QStringLiteral("Updatepakete (*.zip);;Alle Dateien (*)"));
    // An empty name means the dialog was cancelled; the path already in the field stays.
    if (!file.isEmpty())
        txt_Datei->setText(file);
}

void Tfrm_Main::btn_EinstellungenSpeichernClick()
{
    UpdateSettings s = settingsFromControls();
    // A refused port ends the save before the database is opened, and the field keeps what was
    // typed so that it can be corrected.
    const QString refused = checkPort(s.port);
    if (!refused.isEmpty()) {
        dlg::warning(refused);
        return;
    }
    // Writes the port back as checkPort left it, so the field shows exactly what is stored.
    txt_Port->setText(s.port);
    if (!openDatabase())
        return;
    try {
        saveSettings(kConnection, s);
    } catch (const DbError &e) {
        dlg::error(dbtext::satz(e.text()));
        return;
    }
    // Hands an active proxy to the progress window's client at once, so the next request uses it
    // without a restart.
    if (s.proxyActive)
        frm_ProgressFenster->IdHTTP1.setProxy(proxyOf(s));
    dlg::info(QStringLiteral("Einstellungen erfolgreich gespeichert!"));
}

// Decides whether an update may start. It returns true when no main program is counted, when those
// counted have ended in time, or when the user chooses to go on without the rest. A "no", a
// database error or the end of the updater gives false. The connection is closed before the
// return, and the progress window opens its own.
bool Tfrm_Main::checkQuendalUser()
{
    if (m_running)
        return false;
    // The wait below lets the window take clicks: nothing that starts a run may start a second one meanwhile.
    m_running = true;
    // Keeps each button's earlier state, because the online button may have been disabled before
    // and must not come back enabled.
    QList<QPair<QPushButton *, bool>> buttons;
    for (QPushButton *b : {btn_ErneutPruefen, btn_OnlineupdateStarten, btn_ManuellesUpdateStarten}) {
        buttons << qMakePair(b, b->isEnabled());
        b->setEnabled(false);
    }
    // Runs on every way out, also when openDatabase fails or an exception passes. finishEnding
    // waits for m_running to go false, so a way out that left it set would keep the window from
    // ever closing.
    const auto release = qScopeGuard([&] {
        for (const auto &b : std::as_const(buttons))
            b.first->setEnabled(b.second);
        m_running = false;
    });
    if (!openDatabase())
        return false;
    bool goOn = true;
    try {
        const RunningInstances instances(kConnection);
        // No value is treated like a count of 0: no question is asked and the update goes on.
        const std::optional<int> n = instances.count();
        if (n && *n > 0) {
            const dlg::Answer a = dlg::ask(
                benutzerImProgramm(*n) + QStringLiteral(".\r\nAnwendung jetzt schließen und mit Update fortfahren?"),
                dlg::Buttons::YesNo, dlg::Kind::Warning);
            // endInOrder may have rejected the question, in which case the answer is not the
            // user's. The flag is therefore tested before the answer is looked at.
            if (m_ending)
                throw Ending();
            if (a == dlg::Answer::Yes) {
                instances.requestClose();
                // The main programs notice the flag within about 1.5 s and remove their rows as they end; rows
                // left by programs that crashed never go, hence the limit.
                bool ended = false;
                {
                    // The inner block ends the cursor object's life before the next question is
                    // asked.
                    WaitCursor cursor;
                    // The callback keeps the window responsive during the wait and is also the way
                    // out of it: Ending thrown here passes through waitUntilEnded to the handler
                    // at the end of this function.
                    ended = instances.waitUntilEnded(WarteGrenzeMs, 250, [this] {
                        processEvents();
                        if (m_ending)
                            throw Ending();
                    });
                }
                // A main program that has no watcher yet (its site dialog or login is open) cannot end: the update
                // must not run under it. The user, who knows the workstations, may still go on without programs
                // that are gone (a computer switched off or a program crashed within the last minutes).
                if (!ended) {
                    // Read afresh after the limit has passed. If the last program ended in
                    // between, the list is empty and the update goes on without a further
                    // question.
                    const QList<RunningInstance> left = instances.alive();
                    if (!left.isEmpty()) {
                        const dlg::Answer without =
                            dlg::ask(stillRunningQuestion(left), dlg::Buttons::YesNo, dlg::Kind::Warning);
                        if (m_ending)
                            throw Ending();
                        if (without == dlg::Answer::Yes) {
                            // Only the instances named in the question are passed on, so the
                            // user's consent covers exactly these.
                            instances.forget(left);
                        } else {
                            dlg::info(refusedText(left));
                            goOn = false;
                        }
                    }
                }
            } else {
                dlg::info(QStringLiteral("Update ist nicht möglich, wenn Benutzer im Programm sind."));
                goOn = false;
            }
        }
    } catch (const DbError &e) {
        if (!m_ending)
            dlg::error(dbtext::satz(e.text()));
        goOn = false;
    } catch (const Ending &) {
        // No message: the updater is ending, and false keeps the caller from opening the progress
        // window.
        goOn = false;
    }
    closeDatabase();
    return goOn;
}

void Tfrm_Main::btn_OnlineupdateStartenClick()
{
    if (m_running)
        return;
    // Nothing offered: nothing to do, and no reason to close anybody's program.
    if (!UpdateVorhanden || Updateliste.isEmpty()) {
        dlg::info(QStringLiteral("Es sind keine Updates verfügbar."));
        return;
    }
    if (!checkQuendalUser())
        return;
    // Set only after all the checks have passed, because Timer1Timer chooses its work by this text
    // alone.
    ProgressAktion = QStringLiteral("Download");
    showProgress();
}

void Tfrm_Main::btn_ManuellesUpdateStartenClick()
{
    if (m_running)
        return;
    // A path of nothing but blanks counts as empty. The trimming serves this test only; from here
    // on the text is used as typed.
    if (txt_Datei->text().trimmed().isEmpty()) {
        dlg::warning(QStringLiteral("Es wurde keine Datei angegeben."));
        return;
    }
    if (!QFileInfo(txt_Datei->text()).isFile()) {
        dlg::warning(QStringLiteral("Die von Ihnen angegebene Datei existiert nicht."));
        return;
    }
    // A file that is no package is told before any main program of the site is asked to close.
    const QString problem = packageProblem(txt_Datei->text());
    if (!problem.isEmpty()) {
        dlg::warning(problem);
        return;
    }
    if (!checkQuendalUser())
        return;
    ProgressAktion = QStringLiteral("Manuell");
    showProgress();
}

// Without a parent node the record goes to the top level, which is how the check fills the list of
// updates.
VNode *Tfrm_Main::AddUpdateListeStructure(VirtualTree *AVST, VNode *ANode, const UpdatelisteTreeData &ARecord)
{
    return AVST->addNode(ANode ? ANode : AVST->treeModel()->root(), ARecord);
}

void Tfrm_Main::setReachable(bool yes)
{
    lbl_OnlineserverErreichbar->setText(yes ? QStringLiteral("Ja") : QStringLiteral("Nein"));
    lbl_OnlineserverErreichbar->setStyleSheet(yes ? QStringLiteral("color: green;") : QStringLiteral("color: red;"));
}

void Tfrm_Main::closeEvent(QCloseEvent *event)
{
    FormClose();
    QMainWindow::closeEvent(event);
}

void Tfrm_Main::FormClose()
{
    // A close event can come more than once, but the flag is to be reset only once. m_closed also
    // tells endInOrder that nothing is left to end.
    if (m_closed)
        return;
    m_closed = true;
    // Beendet means the database could not be opened; another attempt would only delay the end.
    if (Beendet)
        return;
    // The flag must not stay "1" after the updater, or every main program started later would close at once.
    try {
        // Opens the connection directly instead of through openDatabase, which would show an error
        // dialog and prepare tables while the window is closing. If the database is gone, the
        // empty handler below lets the window close anyway.
        if (!QSqlDatabase::contains(kConnection) || !QSqlDatabase::database(kConnection, false).isOpen())
            db::open(DatabaseLocation::fromIni(paths::programFolder()), kConnection);
        RunningInstances(kConnection).reset();
    } catch (const DbError &) {
    }
    closeDatabase();
}

// ---------------------------------------------------------------------------------------------------------------
// Progress window

Tfrm_ProgressFenster::Tfrm_ProgressFenster(Tfrm_Main *main) : QDialog(main), m_main(main)
{
    setObjectName(QStringLiteral("frm_ProgressFenster"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::FramelessWindowHint);
    setModal(true);
    setFixedSize(224, 136);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    Panel5 = named(new QFrame(this), "Panel5");
    Panel5->setFrameShape(QFrame::Box);
    Panel5->setStyleSheet(QStringLiteral("#Panel5 { background: #1f4e79; }"));
    layout->addWidget(Panel5);
    // The window's size is fixed: the style's default margins of the two nested panels would leave the title too
    // little room and cut it.
    auto *inner = new QVBoxLayout(Panel5);
    inner->setContentsMargins(4, 4, 4, 4);
    Panel13 = named(new QFrame(Panel5), "Panel13");
    inner->addWidget(Panel13);
    auto *panel = new QVBoxLayout(Panel13);
    panel->setContentsMargins(4, 4, 4, 4);
    Image1 = named(new QLabel(Panel13), "Image1");
    Image1->setAlignment(Qt::AlignCenter);
    Image1->setText(
        QStringLiteral("<span style='color:white; font-size:16pt; font-weight:bold'>Trusvik-Quendal</span>"));
    panel->addWidget(Image1);
    Label1 = named(new QLabel(QStringLiteral("Verbinde zum Server"), Panel13), "Label1");
    Label1->setAlignment(Qt::AlignCenter);
    Label1->setWordWrap(true);
    Label1->setStyleSheet(QStringLiteral("color: white; font-weight: bold;"));
    panel->addWidget(Label1);
    JvSpecialProgress1 = named(new QProgressBar(Panel13), "JvSpecialProgress1");
    JvSpecialProgress1->setTextVisible(false);
    JvSpecialProgress1->setFixedHeight(6);
    JvSpecialProgress1->hide();
    panel->addWidget(JvSpecialProgress1);
    btn_Abbrechen = named(new QPushButton(QStringLiteral("Abbrechen"), Panel13), "btn_Abbrechen");
    // In a QDialog a push button is auto-default, so the Enter key could press it; a stray Enter
    // must not cancel a run.
    btn_Abbrechen->setAutoDefault(false);
    btn_Abbrechen->hide();
    panel->addWidget(btn_Abbrechen, 0, Qt::AlignHCenter);
    connect(btn_Abbrechen, &QPushButton::clicked, this, &Tfrm_ProgressFenster::btn_AbbrechenClick);

    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(1000);
    // Timer1Timer does the whole work and lets events through meanwhile. A repeating timer would
    // enter it a second time during the run.
    Timer1->setSingleShot(true);
    connect(Timer1, &QTimer::timeout, this, &Tfrm_ProgressFenster::Timer1Timer);

    progress.setBar(
        {[this] { return JvSpecialProgress1->maximum(); }, [this](int value) { JvSpecialProgress1->setValue(value); }});
    progress.attach(IdHTTP1);
    // A request waits for the user's "Abbrechen" as well as for the server, and gives up when the updater ends.
    IdHTTP1.setCancel([this] { return m_abbrechen || m_main->ending(); });
    // The client reports the start and end of a wait, and "Abbrechen" is visible only in between.
    IdHTTP1.setWaiting([this](bool waiting) { showWaiting(waiting); });

    // FormCreate
    Versuche = 1;
    // The check at the start is not a click, so it obeys the stored wish not to check.
    main->ButtonKlick = false;
}

// Clears what the previous run left behind: with m_abbrechen still set, the next run would be
// cancelled at its first step. The timer then starts the work one second later, inside exec(),
// when the window is already on screen.
void Tfrm_ProgressFenster::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    m_mayClose = false;
    m_abbrechen = false;
    Timer1->start();
}

void Tfrm_ProgressFenster::closeEvent(QCloseEvent *event)
{
    if (!m_mayClose) {
        // The window closes itself once its work is done; a request that waits is ended now.
        if (btn_Abbrechen->isVisible())
            btn_AbbrechenClick();
        // Ignored while work is running, because the code on the stack still uses this window. It
        // leaves through done(0) in Timer1Timer.
        event->ignore();
    } else {
        QDialog::closeEvent(event);
    }
}

// The Escape key arrives here and not in closeEvent, so the same rule is kept a second time:
// during a wait it counts as "Abbrechen", in other work it does nothing.
void Tfrm_ProgressFenster::reject()
{
    if (m_mayClose)
        QDialog::reject();
    else if (btn_Abbrechen->isVisible())
        btn_AbbrechenClick();
}

// Only sets the flag. A waiting request sees it through the client's cancel test, an import
// through its idle callback, and the exception comes from there. The disabled button shows that
// the click was taken.
void Tfrm_ProgressFenster::btn_AbbrechenClick()
{
    m_abbrechen = true;
    btn_Abbrechen->setEnabled(false);
}

// Shows or hides "Abbrechen" and fits the height to it: 136 without the button, and with a button
// hint of 24 it is 136 + 24 + 4 = 164.
void Tfrm_ProgressFenster::showWaiting(bool waiting)
{
    // Once cancelled, a button that appears again in the same run stays disabled; showEvent clears
    // the flag for the next run.
    btn_Abbrechen->setEnabled(!m_abbrechen);
    btn_Abbrechen->setVisible(waiting);
    // The window keeps its width; it grows by the button while the button is there.
    setFixedSize(224, waiting ? 136 + btn_Abbrechen->sizeHint().height() + 4 : 136);
}

// Turns a cancelled answer into an exception, so the steps after it are skipped at once. Other
// failures do not throw here; the caller has to look at r.ok.
void Tfrm_ProgressFenster::stopWhenCancelled(const HttpResult &r)
{
    if (r.cancelled)
        throw Cancelled();
}

bool Tfrm_ProgressFenster::KeyPressed(int Key) const
{
    return shell::KeyPressed(Key);
}

void Tfrm_ProgressFenster::showStatusText(const QString &text)
{
    QFont f = Label1->font();
    // Longer texts get a smaller font to fit the fixed width: up to 15 characters 10 points, 16 to
    // 30 characters 8, above that 7. "Verbinde zum Server (#1)" has 24 characters and is shown at
    // 8.
    f.setPointSize(text.size() > 30 ? 7 : text.size() > 15 ? 8 : 10);
    Label1->setFont(f);
    Label1->setText(text);
}

// Each status is also a checkpoint: it lets events in and throws Ending if one of them ended the
// updater. Code that calls it must be able to unwind at that point. showStatusText changes the
// text without either effect.
void Tfrm_ProgressFenster::setStatus(const QString &text)
{
    showStatusText(text);
    processEvents();
    if (m_main->ending())
        throw Ending();
}

UpdateServer Tfrm_ProgressFenster::server() const
{
    return UpdateServer(updateserver::base(paths::programFolder()));
}

// A missing table, an empty table and a database error all give an empty string, so a failure here
// does not stop the check. The value goes into the address of the update list.
QString Tfrm_ProgressFenster::readOwnIk() const
{
    try {
        if (!Dialect(kConnection).tableExists(QStringLiteral("v5_benutzerik")))
            return {};
        Query q(kConnection);
        q.open(QStringLiteral("SELECT ik FROM v5_benutzerik"));
        return q.isEmpty() ? QString() : q.field(QStringLiteral("ik")).trimmed();
    } catch (const DbError &) {
        return {};
    }
}

// Ties an import to this window. status can throw Ending, and idle can throw Ending or Cancelled;
// this is how a click or a signal gets out of a running import, which unwinds on the way. The
// functions hold this window's pointer, so the applier that takes them must not outlive it.
ImportCallbacks Tfrm_ProgressFenster::importCallbacks()
{
    ImportCallbacks c;
    c.status = [this](const QString &t) { setStatus(t); };
    c.progress = [this](int position, int maximum) {
        // Values out of range are clamped: position 120 of 100 shows 100, and a negative maximum
        // becomes 0. With a maximum of 0 QProgressBar shows a busy indicator instead of a share.
        JvSpecialProgress1->setMaximum(qMax(0, maximum));
        JvSpecialProgress1->setValue(qBound(0, position, qMax(0, maximum)));
        JvSpecialProgress1->show();
    };
    c.idle = [this] {
        // Events come first, so a click on "Abbrechen" delivered in this very call already counts
        // in the tests below.
        processEvents();
        if (m_main->ending())
            throw Ending();
        if (m_abbrechen)
            throw Cancelled();
    };
    // While another program holds the database, the window says so and offers "Abbrechen".
    c.waiting = [this](bool waiting) {
        if (waiting) {
            // Kept so that the step's own text, and through showStatusText its font size, comes
            // back when the wait is over.
            m_statusBeforeWait = Label1->text();
            showStatusText(PackageImport::waitingText());
        } else {
            showStatusText(m_statusBeforeWait);
        }
        showWaiting(waiting);
    };
    return c;
}

// Does the whole work of one showing of the window and then closes it. The work is chosen by
// ProgressAktion, and whatever it throws as Cancelled or std::exception is caught here, so done(0)
// is reached and exec() returns. A database that cannot be opened skips straight to the closing.
void Tfrm_ProgressFenster::Timer1Timer()
{
    Timer1->stop();
    if (m_main->openDatabase()) {
        try {
            bool skip = false;
            // The stored wish not to check counts only as long as no check was asked for by a
            // click. It skips the check alone: a download or a manual update still runs.
            if (!m_main->ButtonKlick &&
                SettingsStore(kConnection).read(QStringLiteral("OU:Erreich")).value_or(QString()) ==
                    QLatin1String("Ja")) {
                m_main->chk_KeinePruefung->setChecked(true);
                m_main->setReachable(false);
                skip = true;
            }
            if (m_main->ProgressAktion.isEmpty() && !skip)
                VerfuegbarkeitPruefen();
            if (m_main->ProgressAktion == QLatin1String("Download"))
                Download();
            else if (m_main->ProgressAktion == QLatin1String("Manuell"))
                ManuellesUpdate();
        } catch (const Cancelled &) {
            // The user who cancelled knows; an updater that ends says nothing more.
            JvSpecialProgress1->hide();
        } catch (const std::exception &e) {
            JvSpecialProgress1->hide();
            // A failure of the check has updated nothing and must not read as a failed update.
            const FailureInfo f = failureOf(e);
            // Ending thrown by a status of the check arrives here too, and this test keeps it
            // silent. An empty action tells that the check failed and not an update.
            if (!m_main->ending())
                dlg::error(m_main->ProgressAktion.isEmpty() ? checkErrorText(f) : downloadErrorText(f));
        }
    }
    // Has to be set before done(), since closeEvent and reject() refuse to close while it is
    // false.
    m_mayClose = true;
    done(0);
}

// Goes through the check in a fixed order: versions, settings, reachability, news, release, list.
// Each step needs the ones before it: the proxy must be set before the first request, and the
// versions and IK go into the list's address. A return before the list is parsed leaves
// Updateliste and UpdateVorhanden as they were.
void Tfrm_ProgressFenster::VerfuegbarkeitPruefen()
{
    Timer1->stop();
    setStatus(QStringLiteral("Ermittle Versionen"));
    {
        // The inner block ends the query before the settings are read over the same connection.
        Query q(kConnection);
        q.open(QStringLiteral("SELECT * FROM v5_version"));
        m_main->lbl_Datenbankversion->setText(q.isEmpty() ? QString() : q.field(QStringLiteral("dbversion")));
        m_main->lbl_Programmversion->setText(q.isEmpty() ? QString() : q.field(QStringLiteral("tbversion")));
    }
    setStatus(QStringLiteral("Lese Einstellungen"));
    UpdateSettings s = m_main->settingsFromControls();
    applySettingsRows(SettingsStore(kConnection).all(), s, ProxyFlagRule::ClearOnOther);
    m_main->settingsToControls(s);
    if (s.proxyActive)
        IdHTTP1.setProxy(proxyOf(s));
    IK = readOwnIk();

    // Reachability: an HTTP request to the server (through the proxy when one is set). Only an answer counts;
    // a time-out is a failed attempt.
    const UpdateServer srv = server();
    HttpResult news;
    bool reachable = false;
    IdHTTP1.setTimeout(ErreichbarkeitTimeoutMs);
    IdHTTP1.setDeadline(ErreichbarkeitDeadlineMs);
    // Covers the ways out by exception: setStatus can throw Ending in the loop and a cancelled
    // request throws Cancelled, and the short limits must not stay on the client for a later run.
    const auto restore = qScopeGuard([this] {
        IdHTTP1.setTimeout(30000);
        IdHTTP1.setDeadline(AntwortDeadlineMs);
    });
    // Starting from 1 this makes the attempts #1, #2 and #3; a fourth never runs, and 4 also
    // serves as the mark to stop early. Without a configured server the three rounds send nothing
    // and the server counts as unreachable.
    while (Versuche < 4) {
        setStatus(QStringLiteral("Verbinde zum Server (#%1)").arg(Versuche));
        if (srv.configured())
            news = IdHTTP1.get(srv.newsUrl());
        if (news.cancelled) {
            // No answer, and no further attempt: the user stopped the check.
            Versuche = 4;
            m_main->setReachable(false);
            m_main->btn_OnlineupdateStarten->setEnabled(false);
            throw Cancelled();
        }
        // Any HTTP status counts as an answer, a 404 too, since only reachability is asked here.
        // Whether the page itself can be shown is decided later by news.ok.
        if (srv.configured() && news.status > 0) {
            reachable = true;
            Versuche = 4;
        } else {
            ++Versuche;
        }
    }
    // The guard acts only when the function ends, but the requests for pictures, release and list
    // still follow in it and need the normal limits now.
    IdHTTP1.setTimeout(30000);
    IdHTTP1.setDeadline(AntwortDeadlineMs);
    if (!reachable) {
        m_main->setReachable(false);
        m_main->btn_OnlineupdateStarten->setEnabled(false);
        return;
    }
    m_main->setReachable(true);
    m_main->btn_OnlineupdateStarten->setEnabled(true);

    setStatus(QStringLiteral("Rufe Neuigkeiten ab"));
    // Kept for openNewsLink, which works out clicked links against this address.
    m_main->newsPage = srv.newsUrl();
    // The answer to the reachability request is also the news page, so it is not fetched a second
    // time.
    if (news.ok) {
        // The conversion to QString runs the decoder, so hasError() can only be asked after it. A
        // byte E4 followed by a plain letter, as in a page with a one-byte encoding, is not valid
        // UTF-8; the whole body is then decoded again.
        auto utf8 = QStringDecoder(QStringDecoder::Utf8);
        QString html = utf8(news.body);
        if (utf8.hasError())
            html = ansi::decode(news.body);
        // The pictures and style sheets come from the page's own server, also where it redirects, and within a
        // time of their own.
        const QUrl page = srv.newsUrl();
        QElapsedTimer since;
        since.start();
        m_main->web_Neuigkeiten->showPage(html, page, [this, page, &since](const QUrl &url) {
            // All pictures and style sheets share one budget. Each request gets what is left of
            // it, but no more than AntwortDeadlineMs; once it is used up, the rest come back empty
            // without a request and the page is shown without them.
            const qint64 left = NeuigkeitenDeadlineMs - since.elapsed();
            if (left <= 0)
                return QByteArray();
            IdHTTP1.setDeadline(qMin(left, AntwortDeadlineMs));
            const HttpResult r = IdHTTP1.get(url, [page](const QUrl &target) { return sameServer(target, page); });
            IdHTTP1.setDeadline(AntwortDeadlineMs);
            // A cancel during one picture ends the whole check and not just that picture. The
            // deadline is put back before this line, because the exception skips what follows.
            stopWhenCancelled(r);
            return r.ok ? r.body : QByteArray();
        });
    } else {
        m_main->web_Neuigkeiten->clear();
    }
    m_main->web_Neuigkeiten->setMinimumSize(0, 0);

    setStatus(QStringLiteral("Überprüfe Berechtigung"));
    // The versions sent to the server are those read into the labels at the start of this check;
    // an empty version table gives empty texts.
    const QString pv = m_main->lbl_Programmversion->text();
    const QString dv = m_main->lbl_Datenbankversion->text();
    if (!PruefenUpdatefreigegeben())
        return;

    setStatus(QStringLiteral("Empfange Updateliste"));
    const HttpResult answer = IdHTTP1.get(srv.listUrl(pv, dv, IK));
    stopWhenCancelled(answer);
    if (!answer.ok) {
        dlg::error(QStringLiteral("Die Liste der Updates konnte nicht vom Update-Server abgerufen werden: %1")
                       .arg(answer.error));
        return;
    }
    const QString body = QString::fromUtf8(answer.body);
    // The server can send this sentence as a successful answer in place of a list. It is compared
    // whole, before the parser sees it, and the check ends without a message.
    if (body == QLatin1String("Konnte keine Verbindung zur Datenbank herstellen"))
        return;
    UpdateList list;
    try {
        list = parseUpdateList(body);
    } catch (const UpdateError &e) {
        dlg::error(e.message());
        return;
    }
    // Replaced only after the parsing succeeded, so a list that cannot be read leaves the shown
    // one alone. The entries are what Download works through, the nodes are what the tree shows.
    m_main->Updateliste = list.entries;
    m_main->tree_Updateliste->clear();
    {
        UpdateBracket bracket(m_main->tree_Updateliste);
        for (const UpdatelisteTreeData &node : std::as_const(list.nodes))
            m_main->AddUpdateListeStructure(m_main->tree_Updateliste, nullptr, node);
    }
    m_main->UpdateVorhanden = !list.entries.isEmpty();
    // A list without a database version keeps the one known so far.
    if (!list.datenbankversion.isEmpty())
        m_main->Datenbankversion = list.datenbankversion;
}

// A failed request counts as not released: the user is told why, and the list is not fetched. A
// cancel leaves by exception and shows no message.
bool Tfrm_ProgressFenster::PruefenUpdatefreigegeben()
{
    const HttpResult r = IdHTTP1.get(server().releaseUrl());
    stopWhenCancelled(r);
    if (!r.ok) {
        dlg::error(updateserver::failureText(r));
        return false;
    }
    return releaseAllows(r.body, KeyPressed(shell::VK_LSHIFT));
}

// Applies the entries in the list's order, each one complete before the next begins. If the third
// of four fails, the first two stay in place and the fourth is not tried. The handlers are here
// and not in Timer1Timer because failureIn needs the applier, which is gone once this function is
// left.
void Tfrm_ProgressFenster::Download()
{
    IdHTTP1.setDeadline(DownloadDeadlineMs);
    // Downloads get their own deadline for the length of this function; the guard brings back the
    // usual one on every way out.
    const auto restore = qScopeGuard([this] { IdHTTP1.setDeadline(AntwortDeadlineMs); });
    UpdateApplier applier(kConnection, paths::programFolder(), IdHTTP1);
    applier.callbacks = importCallbacks();
    applier.packageChosen = [this](const QString &file) { m_main->txt_Datei->setText(file); };
    try {
        for (const arr_Updateliste &entry : std::as_const(m_main->Updateliste)) {
            applier.applyEntry(entry);
            // The number is taken over after each entry, so when a later one fails, the versions
            // of those already applied are kept. "DU" entries give the database version, all
            // others TBVersion.
            if (entry.Art == QLatin1String("DU")) {
                DBVersion = applier.DBVersion;
                m_main->Datenbankversion = applier.DBVersion;
            } else {
                TBVersion = applier.TBVersion;
            }
        }
    } catch (const Cancelled &) {
        JvSpecialProgress1->hide();
        if (!m_main->ending())
            dlg::info(QStringLiteral("Der Download wurde abgebrochen. Updates, die vorher vollständig eingespielt "
                                     "wurden, bleiben erhalten."));
        return;
    } catch (const std::exception &e) {
        const FailureInfo f = failureIn(e, applier);
        GlobDateiname = f.fileName;
        JvSpecialProgress1->hide();
        if (!m_main->ending())
            dlg::error(downloadErrorText(f));
        return;
    }
    JvSpecialProgress1->hide();
    // Reached only when every entry went in. The next click on the online button then reports that
    // there are no updates until a new check fills the list; after a cancel or a failure the list
    // stays and can be started again.
    m_main->tree_Updateliste->clear();
    m_main->UpdateVorhanden = false;
    if (!m_main->ending())
        dlg::info(QStringLiteral("Aktualisierung erfolgreich beendet!"));
}

// Applies the one package named in txt_Datei, which btn_ManuellesUpdateStartenClick has already
// checked. The window is modal, so the field cannot be edited between that check and this run.
void Tfrm_ProgressFenster::ManuellesUpdate()
{
    UpdateApplier applier(kConnection, paths::programFolder(), IdHTTP1);
    applier.callbacks = importCallbacks();
    try {
        applier.applyManual(m_main->txt_Datei->text());
    } catch (const Cancelled &) {
        JvSpecialProgress1->hide();
        if (!m_main->ending())
            dlg::info(QStringLiteral("Das Update wurde abgebrochen. Die Datenbank ist unverändert."));
        return;
    } catch (const std::exception &e) {
        const FailureInfo f = failureIn(e, applier);
        GlobDateiname = f.fileName;
        JvSpecialProgress1->hide();
        if (!m_main->ending())
            dlg::error(manualErrorText(f));
        return;
    }
    // Reached only after applyManual has returned, so a failed or cancelled package leaves the
    // known versions untouched.
    DBVersion = applier.DBVersion;
    TBVersion = applier.TBVersion;
    m_main->Datenbankversion = DBVersion;
    JvSpecialProgress1->hide();
    // The list fetched earlier was asked for with the versions before this package, so it is no
    // longer offered; a new check is needed first.
    m_main->UpdateVorhanden = false;
    if (!m_main->ending())
        dlg::info(QStringLiteral("Aktualisierung erfolgreich beendet!"));
}

} // namespace upd
