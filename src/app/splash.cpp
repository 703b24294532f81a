#include "app/splash.h"

#include "app/identifikation.h"
#include "app/installation.h"
#include "app/jobstarter.h"
#include "app/lebenszeichen.h"
#include "app/mainwindow.h"
#include "app/oucheck.h"
#include "app/rights.h"
#include "app/schemaupkeep.h"
#include "app/stmt.h"
#include "platform/database.h"
#include "platform/dbtext.h"
#include "platform/dialect.h"
#include "platform/dialogs.h"
#include "platform/paths.h"
#include "platform/query.h"
#include "platform/settingsstore.h"
#include "platform/shell.h"
#include "platform/updateserver.h"
#include "platform/virtualtree.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QLinearGradient>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSysInfo>
#include <QThread>

#include <QToolButton>
#include <QVBoxLayout>
#include <cxxabi.h>
#include <new>
#include <typeinfo>

namespace splash {

bool automaticCheckDue(int interval, const std::optional<QDateTime> &lastCheck, const QDateTime &now)
{
    if (interval != 1 && interval != 2)
        return true;
    if (!lastCheck)
        return true;
    // A time still to come was written by a workstation whose clock ran ahead: waiting for it would stop the
    // check on every workstation of the site until then.
    if (*lastCheck > now)
        return true;
    const qint64 days = lastCheck->secsTo(now) / 86400;
    return interval == 1 ? days >= 1 : days >= 7;
}

QString dateTimeText(const QDateTime &t)
{
    return t.toString(QStringLiteral("dd.MM.yyyy HH:mm:ss"));
}

QString ohneUpdateserverText()
{
    return QStringLiteral("Die automatische Suche nach Updates ist eingeschaltet, aber in der Datei quendal.ini ist "
                          "kein Update-Server eingetragen ([Pfade] Updateserver). quendal sucht deshalb beim "
                          "Programmstart nicht nach Updates. Dieser Hinweis erscheint nur einmal.");
}

std::optional<QDateTime> parseDateTime(const QString &text)
{
    for (const QString &format :
         {QStringLiteral("dd.MM.yyyy HH:mm:ss"), QStringLiteral("dd.MM.yyyy HH:mm"), QStringLiteral("dd.MM.yyyy")}) {
        const QDateTime t = QDateTime::fromString(text.trimmed(), format);
        if (t.isValid())
            return t;
    }
    return std::nullopt;
}

bool directoryInstalled(const QString &connectionName)
{
    const Dialect dialect(connectionName);
    return dialect.tableExists(QStringLiteral("v5_institutionen")) &&
           dialect.tableExists(QStringLiteral("v5_institutionsanschrift"));
}

QString directoryMissingText(const QString &database)
{
    return QStringLiteral("Das Adressverzeichnis ist in der Datenbank %1 noch nicht installiert.\n\n"
                          "Installieren Sie es mit dem Updater (Programm „updater“ im Programmordner): auf der "
                          "Registerkarte „Manuelles Update“ ein Update-Paket wählen und „Manuelles Update "
                          "starten“, oder auf der Registerkarte „Onlineupdate“ mit „Onlineupdate starten“. "
                          "Starten Sie Trusvik-Quendal danach erneut.\n\nTrusvik-Quendal wird beendet.")
        .arg(database);
}

int catalogueYear(const QString &connectionName)
{
    switch (SchemaUpkeep(connectionName).katalogjahr()) {
    case SchemaUpkeep::Katalogjahr::Jahr2012:
        return 2012;
    case SchemaUpkeep::Katalogjahr::Jahr2011:
        return 2011;
    case SchemaUpkeep::Katalogjahr::Keines:
        break;
    }
    return 0;
}

void applyStartSettings(Tfrm_Main &main, const StartSettings &s)
{
    auto text = [&main](const char *name, const std::optional<QString> &v) {
        if (!v)
            return;
        if (auto *e = main.control<QLineEdit>(QLatin1String(name)))
            e->setText(*v);
        else if (auto *l = main.control<QLabel>(QLatin1String(name)))
            l->setText(*v);
    };
    auto check = [&main](const char *name, const std::optional<bool> &v) {
        if (v)
            if (auto *c = main.control<QCheckBox>(QLatin1String(name)))
                c->setChecked(*v);
    };
    auto index = [&main](const char *name, const std::optional<int> &v) {
        if (v)
            if (auto *b = main.control<QComboBox>(QLatin1String(name)))
                b->setCurrentIndex(*v);
    };
    text("txt_KTRDatenbankpfad", s.txt_KTRDatenbankpfad);
    text("txt_KTRDatenbankschema", s.txt_KTRDatenbankschema);
    text("txt_KTRAnmeldename", s.txt_KTRAnmeldename);
    text("txt_KTRAnmeldepasswort", s.txt_KTRAnmeldepasswort);
    text("txt_KTRMandanten", s.txt_KTRMandanten);
    text("txt_KTRMandanten2", s.txt_KTRMandanten2);
    text("txt_KTRMandanten3", s.txt_KTRMandanten3);
    text("txt_KTRMandanten4", s.txt_KTRMandanten4);
    check("chk_KTRWeitereMandanten", s.chk_KTRWeitereMandanten);
    index("box_KTRKIS", s.box_KTRKIS);
    text("txt_OUServer", s.txt_OUServer);
    text("txt_OUPort", s.txt_OUPort);
    text("txt_OUBenutzername", s.txt_OUBenutzername);
    text("txt_OUPasswort", s.txt_OUPasswort);
    check("chk_Proxyaktivieren", s.chk_Proxyaktivieren);
    check("chk_AutomatischesUpdate", s.chk_AutomatischesUpdate);
    index("box_Pruefintervall", s.box_Pruefintervall);
    text("lbl_KTRLetztePruefung", s.lbl_KTRLetztePruefung);
}

KtrInterfaces ktrInterfaces(const QString &kis)
{
    if (kis == QLatin1String("BOSS"))
        return {{QStringLiteral("Microsoft ODBC-Treiber")},
                QStringLiteral("Datenbank-IP:"),
                QStringLiteral("Datenbank-Biblioth.:")};
    if (kis == QLatin1String("GWI"))
        return {{QStringLiteral("Oracle-Server über Oracle-Treiber"),
                 QStringLiteral("Oracle-Server über Microsoft-Treiber")},
                QStringLiteral("Datenbank-Instanz:"),
                QStringLiteral("Datenbank-Schema:")};
    if (kis == QLatin1String("SAP"))
        return {{QStringLiteral("Oracle-Server über Oracle-Treiber"),
                 QStringLiteral("Oracle-Server über Microsoft-Treiber"),
                 QStringLiteral("Eingebettete Access Datenbank (experimentell)")},
                QStringLiteral("Datenbank-Instanz:"),
                QStringLiteral("Datenbank-Schema:")};
    return {};
}

} // namespace splash

namespace {

QPixmap splashPicture()
{
    QPixmap pm(409, 105);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient g(0, 0, 409, 105);
    g.setColorAt(0, QColor(11, 47, 87));
    g.setColorAt(1, QColor(0, 120, 215));
    p.fillRect(pm.rect(), g);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 255, 255, 28));
    p.drawEllipse(QPointF(360, 20), 90, 90);
    p.drawEllipse(QPointF(395, 95), 50, 50);
    p.setPen(Qt::white);
    QFont f = QApplication::font();
    f.setPointSize(22);
    f.setBold(true);
    p.setFont(f);
    p.drawText(QRect(22, 18, 380, 40), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Trusvik-Quendal"));
    f.setPointSize(9);
    f.setBold(false);
    p.setFont(f);
    p.setPen(QColor(220, 235, 250));
    p.drawText(QRect(24, 60, 380, 20), Qt::AlignLeft | Qt::AlignVCenter,
               QStringLiteral("Kostenträger, Krankenhäuser, Ärzte, ICD-10-GM und OPS"));
    return pm;
}

QString className(const std::exception &e)
{
    int status = 0;
    char *name = abi::__cxa_demangle(typeid(e).name(), nullptr, nullptr, &status);
    const QString out = status == 0 && name ? QString::fromLatin1(name) : QString::fromLatin1(typeid(e).name());
    std::free(name);
    return out;
}

} // namespace

Tfrm_Splash::Tfrm_Splash(Tfrm_Main &main, QWidget *parent) : QWidget(parent), m_main(main)
{
    setObjectName(QStringLiteral("frm_Splash"));
    setWindowTitle(QStringLiteral("Trusvik-Quendal"));
    setWindowFlags(Qt::SplashScreen | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    setFixedSize(409, 146);
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("#frm_Splash { background: white; border: 1px solid #0b2f57; }"));
    auto *v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 8);
    v->setSpacing(4);
    Image1 = new QLabel;
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setPixmap(splashPicture());
    Image1->setFixedHeight(105);
    v->addWidget(Image1);
    lbl_Status = new QLabel(QStringLiteral("Programmstart"));
    lbl_Status->setObjectName(QStringLiteral("lbl_Status"));
    lbl_Status->setAlignment(Qt::AlignCenter);
    v->addWidget(lbl_Status);
    pb_Status = new QProgressBar;
    pb_Status->setObjectName(QStringLiteral("pb_Status"));
    pb_Status->setRange(0, 120);
    pb_Status->setValue(0);
    pb_Status->setTextVisible(false);
    pb_Status->setFixedHeight(8);
    auto *bar = new QHBoxLayout;
    bar->setContentsMargins(16, 0, 16, 0);
    bar->addWidget(pb_Status);
    v->addLayout(bar);
    lbl_Programmversion = new QLabel(QStringLiteral(QUENDAL_VERSION_TEXT), this);
    lbl_Programmversion->setObjectName(QStringLiteral("lbl_Programmversion"));
    lbl_Programmversion->setVisible(false);

    // Without a window system (tests, remote sessions) the fade only counts its steps.
    m_opacityWorks = QGuiApplication::platformName() != QLatin1String("offscreen");
    if (m_opacityWorks)
        setWindowOpacity(0.0);
    if (QScreen *screen = QGuiApplication::primaryScreen())
        move(screen->geometry().center() - rect().center());

    Timer1.setObjectName(QStringLiteral("Timer1"));
    Timer1.setInterval(1000);
    Timer1.setSingleShot(true);
    connect(&Timer1, &QTimer::timeout, this, &Tfrm_Splash::Timer1Timer);
    Timer2.setObjectName(QStringLiteral("Timer2"));
    Timer2.setInterval(1000);
    Timer2.setSingleShot(true);
    connect(&Timer2, &QTimer::timeout, this, &Tfrm_Splash::Timer2Timer);

    m_main.setSplash(this);
    connect(&m_main, &Tfrm_Main::shownFirstTime, this, &Tfrm_Splash::startWatcher);
}

Tfrm_Splash::~Tfrm_Splash()
{
    if (ThreadOUCheck) {
        ThreadOUCheck->stop();
        ThreadOUCheck->wait();
    }
}

void Tfrm_Splash::Ueberblenden(int target)
{
    target = qBound(0, target, 255);
    while (m_alpha != target) {
        m_alpha += m_alpha < target ? 1 : -1;
        if (m_opacityWorks)
            setWindowOpacity(m_alpha / 255.0);
        QCoreApplication::processEvents();
        if (fadeStepMs > 0)
            QThread::msleep(fadeStepMs);
    }
}

void Tfrm_Splash::StartwerteSetzen()
{
    Tfrm_Main &m = m_main;
    for (QString *s : {&m.KTRInstanz, &m.KTRSchema, &m.KTRAnmeldename, &m.KTRPasswort, &m.KTRMandant, &m.KTRMandant2,
                       &m.KTRMandant3, &m.KTRMandant4, &m.KTRKIS})
        s->clear();
    m.LokalBaserate = QStringLiteral("0");
    m.eCatErsteAktualisierung = true;
    for (bool *b : {&m.ICD2011, &m.ICD2012, &m.OPS2011, &m.OPS2012, &m.Suchhistory})
        *b = false;
}

QString Tfrm_Splash::GetComputerName()
{
    const QString name = QSysInfo::machineHostName();
    if (name.isEmpty())
        throw std::runtime_error("Der Computername konnte nicht ermittelt werden.");
    return name;
}

void Tfrm_Splash::Menueeintraege()
{
    m_main.Menueeintraege();
}

void Tfrm_Splash::status(const QString &text, int step)
{
    if (!text.isNull())
        lbl_Status->setText(text);
    if (step)
        pb_Status->setValue(pb_Status->value() + step);
    QCoreApplication::processEvents();
}

void Tfrm_Splash::Timer2Timer()
{
    Timer2.stop();
    if (m_outcome != splash::Outcome::NotRun)
        return;
    m_outcome = splash::Outcome::Running;
    // Whatever a stage raises ends the start-up in order: the user is told, the run recorded, the program ends.
    try {
        runStartup();
    } catch (const splash::Abort &e) {
        failStartup(e.message);
    } catch (const DbError &e) {
        failStartup(QStringLiteral("Ein Datenbankfehler ist aufgetreten."), QStringLiteral("DbError"),
                    dbtext::satz(e.text()));
    } catch (const std::bad_alloc &) {
        failStartup(QStringLiteral("Beim Programmstart ist ein Fehler aufgetreten.\n\rDer Arbeitsspeicher reicht "
                                   "nicht aus."));
    } catch (const std::exception &e) {
        failStartup(QStringLiteral("Beim Programmstart ist ein Fehler aufgetreten."), className(e),
                    QString::fromUtf8(e.what()));
    }
}

void Tfrm_Splash::failStartup(const QString &heading, const QString &name, const QString &message)
{
    failStartup(heading + QStringLiteral("\n\r") + name + QStringLiteral("\n\r") + message);
}

void Tfrm_Splash::failStartup(const QString &text)
{
    m_outcome = splash::Outcome::Failed;
    // The splash stays on top of every window: the message would open beneath it.
    hide();
    dlg::error(text);
    m_main.OhneRueckfragebeenden = true;
    m_main.requestClose();
    close();
}

void Tfrm_Splash::runStartup()
{
    // The stages in their order; a stage that returns false has ended the start-up itself (a failure told, the
    // first run, a failed login, a hand-over to the updater, a missing site).
    using Stage = bool (Tfrm_Splash::*)();
    static constexpr Stage stages[] = {
        &Tfrm_Splash::resetState,      &Tfrm_Splash::openDatabase,
        &Tfrm_Splash::createOUCheck,   &Tfrm_Splash::upkeepSchema,
        &Tfrm_Splash::recordRun,       &Tfrm_Splash::readCatalogueList,
        &Tfrm_Splash::prepareLists,    &Tfrm_Splash::readSettings,
        &Tfrm_Splash::showVersions,    &Tfrm_Splash::ktrStatistics,
        &Tfrm_Splash::readOwnSite,     &Tfrm_Splash::checkLogin,
        &Tfrm_Splash::setMenuEntries,  &Tfrm_Splash::cleanUserTable,
        &Tfrm_Splash::setLocation,     &Tfrm_Splash::setImportExportPaths,
        &Tfrm_Splash::startWatchTimer, &Tfrm_Splash::automaticOnlineCheck,
        &Tfrm_Splash::showMainWindow,  &Tfrm_Splash::startPendingRestructuring,
    };
    // A stage that processes events may see the program end (a termination signal): no later stage runs then.
    for (const Stage stage : stages)
        if (m_ended || !(this->*stage)())
            return;
}

// The state of an earlier start goes; the splash fades in.
bool Tfrm_Splash::resetState()
{
    Tfrm_Main &m = m_main;
    Datenbankfehler = false;
    Loginkorrekt = false;
    m_settingsRead = false;
    m.BenutzerverwaltungAktiv = false;
    m.NeustrukturierungAusstehend = false;
    StartwerteSetzen();
    Ueberblenden(255);
    return true;
}

// The database named in quendal.ini; a failure is told and ends the start-up.
bool Tfrm_Splash::openDatabase()
{
    Tfrm_Main &m = m_main;
    const DatabaseLocation location = DatabaseLocation::fromIni(paths::programFolder());
    m.Pfad_Datenbank = location.describe();
    status(QStringLiteral("Verbinde mit Datenbank"), 10);
    try {
        appdb::openMain(location, QStringLiteral(QUENDAL_VERSION_TEXT));
    } catch (const DbError &e) {
        Datenbankfehler = true;
        m_outcome = splash::Outcome::DatabaseError;
        hide();
        dlg::error(QStringLiteral("Ein Datenbankfehler ist aufgetreten.\n\rDbError\n\r") + e.text());
        close();
        return false;
    }
    m_databaseOpen = true;
    return true;
}

// The watcher of the update flag: created now, started when the main window is first shown.
bool Tfrm_Splash::createOUCheck()
{
    ThreadOUCheck = new TOUCheck(conn::Main, this);
    connect(ThreadOUCheck, &QThread::finished, this, [this] {
        if (m_ended || !ThreadOUCheck)
            return;
        const TOUCheck::Reason r = ThreadOUCheck->reason();
        if (r == TOUCheck::Reason::UpdateFlag || r == TOUCheck::Reason::DatabaseError)
            ThreadExit();
    });
    return true;
}

// The schema brought up to date; the catalogue year decides which catalogue buttons show.
bool Tfrm_Splash::upkeepSchema()
{
    Tfrm_Main &m = m_main;
    if (m.hooks.schemaUpkeep)
        m.hooks.schemaUpkeep();
    m.catalogueYear = splash::catalogueYear(conn::Main);
    auto *r2011 = m.control<QRadioButton>(QStringLiteral("rbtn_ICDOPS2011"));
    auto *r2012 = m.control<QRadioButton>(QStringLiteral("rbtn_ICDOPS2012"));
    if (r2011 && r2012 && m.catalogueYear) {
        QRadioButton *on = m.catalogueYear == 2012 ? r2012 : r2011;
        QRadioButton *off = m.catalogueYear == 2012 ? r2011 : r2012;
        off->setVisible(false);
        on->setVisible(true);
        on->setChecked(true);
    }
    return true;
}

// The run is recorded among the running programs.
bool Tfrm_Splash::recordRun()
{
    Tfrm_Main &m = m_main;
    const Tumod_DeEncrypt &de = m.umod_DeEncrypt;
    m.LokalRechnername = GetComputerName();
    m_runs = std::make_unique<RunRecorder>(m, de, conn::Main);
    m_runs->start();
    // On the server the run's session shows that it lives; an SQLite file needs a sign of life now and then.
    if (!Dialect(conn::Main).isPostgres()) {
        m_lebenszeichen = std::make_unique<Lebenszeichen>(conn::Main, m_runs->sitzung());
        m_lebenszeichen->start(QThread::LowPriority);
    }
    return true;
}

// The catalogue list of the year; without a catalogue its controls are off.
bool Tfrm_Splash::readCatalogueList()
{
    Tfrm_Main &m = m_main;
    if (m.catalogueYear) {
        status(QStringLiteral("Lese ICD-Daten ein"), 10);
        if (m.hooks.catalogueList)
            m.hooks.catalogueList(m.catalogueYear);
    } else {
        for (const char *name : {"Panel12", "Panel210", "Panel15", "Panel214", "tree_ICDOPS"})
            if (auto *w = m.control<QWidget>(QLatin1String(name)))
                w->setEnabled(false);
        status(QString(), 10);
    }
    return true;
}

// The address list, the link groups and the search histories.
bool Tfrm_Splash::prepareLists()
{
    Tfrm_Main &m = m_main;
    status(QStringLiteral("Bereite Daten auf"), 10);
    if (m.hooks.addressList) {
        // A new database gets its directory from the first update package; without it every list would fail.
        if (!splash::directoryInstalled(conn::Main))
            throw splash::Abort(splash::directoryMissingText(m.Pfad_Datenbank));
        m.hooks.addressList();
    }
    status(QStringLiteral("Aktualisiere LE-Gruppen"));
    if (m.hooks.linkGroups)
        m.hooks.linkGroups();
    if (m.hooks.searchHistories)
        m.hooks.searchHistories();
    return true;
}

// The stored settings go to the controls and fields they belong to.
bool Tfrm_Splash::readSettings()
{
    Tfrm_Main &m = m_main;
    const Tumod_DeEncrypt &de = m.umod_DeEncrypt;
    status(QStringLiteral("Lese Einstellungen"), 10);
    QList<QPair<QString, QString>> rows;
    m.ADO1Open(de.SQLDecrypt(stmt::Einstellungen));
    for (m.ADOQuery1.first(); !m.ADOQuery1.eof(); m.ADOQuery1.next())
        rows.append({m.ADOQuery1.field(QStringLiteral("schluessel")), m.ADOQuery1.field(QStringLiteral("wert"))});
    splash::applyStartSettings(m, StartSettings::distribute(rows, m));
    m_settingsRead = true;
    QCoreApplication::processEvents();
    return true;
}

bool Tfrm_Splash::showVersions()
{
    Tfrm_Main &m = m_main;
    status(QStringLiteral("Setze Versionen"));
    if (const auto v = readVersions(conn::Main, m)) {
        m.lbl_Programmversion->setText(v->tbversion);
        m.lbl_Datenbankversion->setText(v->dbversion);
    }
    return true;
}

// The statistics of the master check.
bool Tfrm_Splash::ktrStatistics()
{
    Tfrm_Main &m = m_main;
    if (m.hooks.ktrStatistik)
        m.hooks.ktrStatistik();
    return true;
}

// The own site belongs to the installation; without one this is the first run.
bool Tfrm_Splash::readOwnSite()
{
    Tfrm_Main &m = m_main;
    const installation::Site own = installation::read();
    m.LokalIK = own.ik;
    m.LokalLeistungserbringerArt = own.leistungserbringerArt;
    if (m.LokalIK.isEmpty()) {
        firstRun();
        return false;
    }
    return true;
}

// With user management on: the login, and the controls the user's rights hide.
bool Tfrm_Splash::checkLogin()
{
    Tfrm_Main &m = m_main;
    status(QStringLiteral("Prüfe Benutzerverwaltung"));
    if (m.BenutzerverwaltungAktiv) {
        hide();
        Loginkorrekt = m.hooks.login ? m.hooks.login() : true;
        if (!Loginkorrekt) {
            m_outcome = splash::Outcome::LoginFailed;
            m.OhneRueckfragebeenden = true;
            m.requestClose();
            return false;
        }
        for (const QString &name : rightsView(m).hiddenControls)
            if (auto *w = m.control<QWidget>(name))
                w->setVisible(false);
        if (m.hooks.userManagementState)
            m.hooks.userManagementState(true);
        show();
    }
    return true;
}

bool Tfrm_Splash::setMenuEntries()
{
    Tfrm_Main &m = m_main;
    status(QStringLiteral("Setze Menüeinträge"));
    Menueeintraege();
    m.Panel8->setVisible(true);
    if (rightsView(m).addressPageAtStart)
        m.img_AdressverzeichnisClick();
    return true;
}

// The own row among the running programs written again, now with the user.
bool Tfrm_Splash::cleanUserTable()
{
    Tfrm_Main &m = m_main;
    status(QStringLiteral("Reinige Benutzertabelle..."));
    m_runs->rewrite(m.BenutzerverwaltungAktiv);
    return true;
}

// The state and KV district of the own site; a site missing from the database ends the start-up.
bool Tfrm_Splash::setLocation()
{
    Tfrm_Main &m = m_main;
    const Tumod_DeEncrypt &de = m.umod_DeEncrypt;
    status(QStringLiteral("Setze Standort..."));
    m.ADO1Open(de.SQLDecrypt(stmt::EigeneEinrichtung), {m.LokalIK});
    if (m.ADOQuery1.isEmpty()) {
        m_outcome = splash::Outcome::SiteMissing;
        installation::discard();
        hide();
        dlg::warning(
            QStringLiteral("Für das Institutionskennzeichen %1 ist in der Datenbank kein Standort hinterlegt.\n"
                           "Trusvik-Quendal wird beendet. Beim nächsten Programmstart können Sie Ihren "
                           "Standort neu bestimmen.")
                .arg(m.LokalIK));
        m.OhneRueckfragebeenden = true;
        close();
        return false;
    }
    m.LokalBundesland = m.ADOQuery1.field(QStringLiteral("bundesland"));
    m.LokalKVBezirk = m.ADOQuery1.field(QStringLiteral("kvnummer"));
    return true;
}

// The entries of the import, export and master-check interface lists.
bool Tfrm_Splash::setImportExportPaths()
{
    Tfrm_Main &m = m_main;
    status(QStringLiteral("Setze Import-/Export-Pfade..."));
    if (auto *t = m.control<VirtualTree>(QStringLiteral("tree_Import"))) {
        t->clear();
        for (const QString &s : {QStringLiteral("Arztstammdaten"), QStringLiteral("Datenaktualisierung")})
            Tfrm_Main::AddImportStructure(t, nullptr, {s});
    }
    if (auto *t = m.control<VirtualTree>(QStringLiteral("tree_Export"))) {
        t->clear();
        for (const QString &s : {QStringLiteral("Amig-Format"), QStringLiteral("Arztstammdaten"),
                                 QStringLiteral("ISD301-Format"), QStringLiteral("PCS PatiDok-Format")})
            Tfrm_Main::AddExportStructure(t, nullptr, {s});
    }
    if (auto *t = m.control<VirtualTree>(QStringLiteral("tree_Kostentraegerstammpruefung_Verbindungsschnittstelle"))) {
        t->clear();
        auto *kis = m.control<QComboBox>(QStringLiteral("box_KTRKIS"));
        const splash::KtrInterfaces k = splash::ktrInterfaces(kis ? kis->currentText() : QString());
        for (const QString &s : k.entries)
            Tfrm_Main::AddKTRStructure(t, nullptr, {s});
        if (!k.label134.isEmpty())
            if (auto *l = m.control<QLabel>(QStringLiteral("Label134")))
                l->setText(k.label134);
        if (!k.label136.isEmpty())
            if (auto *l = m.control<QLabel>(QStringLiteral("Label136")))
                l->setText(k.label136);
    }
    return true;
}

bool Tfrm_Splash::startWatchTimer()
{
    Timer1.start();
    return true;
}

// The automatic online check, which may hand over to the updater.
bool Tfrm_Splash::automaticOnlineCheck()
{
    status(QStringLiteral("Automatische Onlineprüfung..."));
    automaticCheck();
    if (m_ended) {
        m_outcome = splash::Outcome::HandedOver;
        return false;
    }
    return true;
}

bool Tfrm_Splash::showMainWindow()
{
    Tfrm_Main &m = m_main;
    status(QStringLiteral("bereit"));
    if (m_ended)
        return false;
    pb_Status->setValue(120);
    // Where no window manager maximises the window (a plain X server), it opens as large as the screen lets it
    // anyway, so that the lists have room for their columns; a window manager maximises it as usual.
    if (const QScreen *screen = m.screen())
        m.setGeometry(screen->availableGeometry());
    m.showMaximized();
    Ueberblenden(0);
    return true;
}

// A pending restructuring runs while the main window stays usable. The flag goes only once it has run, so a crash
// during it leaves it pending.
bool Tfrm_Splash::startPendingRestructuring()
{
    Tfrm_Main &m = m_main;
    if (m.NeustrukturierungAusstehend && m.jobStarter()) {
        m.Updateart = QStringLiteral("Neustrukturierung");
        m.jobStarter()->showNonModal(m.Updateart, [](bool completed) {
            // A run ended by an error or a cancel took its changes back: it stays pending for the next start.
            if (!completed)
                return;
            try {
                db::exec(conn::Main, QStringLiteral("DELETE FROM v5_einstellungen WHERE schluessel = ?"),
                         {QStringLiteral("OU:KNEU")});
            } catch (const DbError &e) {
                dlg::warning(dbtext::satz(e.text()));
            }
        });
    }
    return true;
}

void Tfrm_Splash::automaticCheck()
{
    Tfrm_Main &m = m_main;
    const Tumod_DeEncrypt &de = m.umod_DeEncrypt;
    auto *chk = m.control<QCheckBox>(QStringLiteral("chk_AutomatischesUpdate"));
    if (!chk || !chk->isChecked())
        return;
    auto *box = m.control<QComboBox>(QStringLiteral("box_Pruefintervall"));
    const int interval = box ? box->currentIndex() : 0;
    const QDateTime now = QDateTime::currentDateTime();
    m.ADO2Open(de.SQLDecrypt(stmt::LetzteOnlinepruefung));
    const std::optional<QDateTime> last =
        m.ADOQuery2.isEmpty() ? std::nullopt : splash::parseDateTime(m.ADOQuery2.field(QStringLiteral("wert")));
    if (!splash::automaticCheckDue(interval, last, now))
        return;
    // Without an update server in quendal.ini there is nobody to ask: that is said once, not a failed connection
    // at every due start.
    const SettingsStore settings(conn::Main);
    if (updateserver::base(paths::programFolder()).isEmpty()) {
        if (!settings.exists(splash::kOhneUpdateserver)) {
            dlg::info(splash::ohneUpdateserverText());
            settings.upsert(splash::kOhneUpdateserver, QStringLiteral("1"));
        }
        return;
    }
    settings.remove(splash::kOhneUpdateserver);
    m.ADO2Open(de.SQLDecrypt(stmt::OnlinepruefungVorhanden));
    Query stamp(conn::Main);
    if (m.ADOQuery2.isEmpty())
        stamp.exec(de.SQLDecrypt(stmt::OnlinepruefungEinfuegen), {splash::dateTimeText(now)});
    else
        stamp.exec(de.SQLDecrypt(stmt::OnlinepruefungAendern) + QLatin1Char(' ') +
                       de.SQLDecrypt(stmt::OnlinepruefungAendernBedingung),
                   {splash::dateTimeText(now)});
    m.StarteJob(QStringLiteral("AutomatischePruefung"));
}

void Tfrm_Splash::firstRun()
{
    m_outcome = splash::Outcome::FirstRun;
    if (frm_Identifikation) {
        frm_Identifikation->setSplash(this);
        frm_Identifikation->exec();
    }
    close();
}

void Tfrm_Splash::Timer1Timer()
{
    Timer1.stop();
    m_main.ErsteMal = true;
    m_main.Timer2.start();
    hide();
}

void Tfrm_Splash::startWatcher()
{
    if (ThreadOUCheck && !ThreadOUCheck->isRunning() && !ThreadOUCheck->isFinished() && !m_ended)
        ThreadOUCheck->start(QThread::IdlePriority);
}

void Tfrm_Splash::ThreadExit()
{
    // The notice tells why the program ended: an update, or the database that can no longer be reached.
    m_main.DatenbankVerloren = ThreadOUCheck && ThreadOUCheck->reason() == TOUCheck::Reason::DatabaseError;
    shell::ExecuteFile(paths::inProgramFolder(QStringLiteral("quendalmsg")),
                       m_main.DatenbankVerloren ? QStringList{QStringLiteral("--datenbankfehler")} : QStringList());
    m_main.OhneRueckfragebeenden = true;
    m_main.requestClose();
}

// The start-up's second counts from the splash's first showing, not from its construction: the other windows are
// still being built then, and a page that lets pending events through while it is built would otherwise run the
// start-up in the middle of the wiring on a slow machine.
void Tfrm_Splash::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (m_outcome == splash::Outcome::NotRun && !m_ended && !Timer2.isActive())
        Timer2.start();
}

void Tfrm_Splash::closeEvent(QCloseEvent *event)
{
    FormClose();
    event->accept();
}

void Tfrm_Splash::FormClose()
{
    if (m_ended)
        return;
    m_ended = true;
    Timer1.stop();
    Timer2.stop();
    if (ThreadOUCheck) {
        ThreadOUCheck->stop();
        ThreadOUCheck->wait();
    }
    m_lebenszeichen.reset();
    if (!Datenbankfehler && m_databaseOpen) {
        try {
            if (!m_runs)
                m_runs = std::make_unique<RunRecorder>(m_main, m_main.umod_DeEncrypt, conn::Main);
            m_runs->finish();
        } catch (const DbError &e) {
            // In German and without the statement; a database that has gone was the reason to end already.
            if (!m_main.DatenbankVerloren)
                dlg::error(QStringLiteral("Das Programmende konnte nicht in der Datenbank vermerkt werden.\n\n%1")
                               .arg(dbtext::satz(e.text())));
        }
    }
    m_main.hide();
    hide();
    emit programEnded();
}
