// quendal-guideshots <folder>: takes the pictures of the user guide from quendal's and the updater's own windows,
// as a user meets them after the first start with the demo data: the demo package applied as the updater applies
// it, the site identified, then the pages of the next start and the updater against a small local update server.
// The build runs it offscreen (QT_QPA_PLATFORM=offscreen), so it needs no display and takes a few seconds.
#include "app/benutzerverwaltung.h"
#include "app/login.h"
#include "app/visualstyle.h"
#include "catalogue/katalogpage.h"
#include "demopackage.h"
#include "directory/adressenpage.h"
#include "exports/druckmenues.h"
#include "exports/exporttab.h"
#include "platform/ansi.h"
#include "platform/database.h"
#include "platform/dialogs.h"
#include "platform/paths.h"
#include "platform/shell.h"
#include "platform/virtualtree.h"
#include "platform/widgets.h"
#include "quendal/quendal.h"
#include "updater/applytool.h"
#include "updater/forms.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSet>
#include <QStyle>
#include <QStyleFactory>
#include <QTabWidget>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTimer>
#include <QWindow>

#include <functional>
#include <stdexcept>

namespace {

QString g_out;

void fail(const QString &what)
{
    throw std::runtime_error(what.toStdString());
}

void save(QWidget *w, const QString &name)
{
    QCoreApplication::processEvents();
    if (!w->grab().save(QDir(g_out).filePath(name)))
        fail(QStringLiteral("%1 kann nicht geschrieben werden").arg(name));
}

// Lets the event loop run until the condition holds; a picture that never comes is a failure, not a hang.
void waitFor(const std::function<bool()> &condition, const QString &what, int ms = 60000)
{
    QElapsedTimer t;
    t.start();
    while (!condition()) {
        if (t.elapsed() > ms)
            fail(QStringLiteral("gewartet auf: %1").arg(what));
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
}

// A moment for the timers a window starts as it opens, then until every window shown is on the screen and the events
// its showing posted (layouts, their repaints) are worked off: a busy machine takes longer than any fixed moment.
void settle()
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 150)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    waitFor(
        [] {
            for (QWidget *w : QApplication::topLevelWidgets())
                if (w->isVisible() && w->windowHandle() && !w->windowHandle()->isExposed())
                    return false;
            return true;
        },
        QStringLiteral("die gezeigten Fenster"));
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
}

// Runs fn once a window of that object name is shown (a modal dialog opened by the step that follows).
void whenShown(const QString &objectName, std::function<void(QWidget *)> fn)
{
    auto *t = new QTimer;
    t->setInterval(20);
    QObject::connect(t, &QTimer::timeout, [t, objectName, fn] {
        for (QWidget *w : QApplication::topLevelWidgets()) {
            if (w->objectName() == objectName && w->isVisible()) {
                t->stop();
                t->deleteLater();
                settle();
                fn(w);
                return;
            }
        }
    });
    t->start();
}

// Every message is answered as a user who agrees would; the pictures show windows, not message boxes.
class Agreeing : public dlg::Backend {
public:
    explicit Agreeing(QString folder) : m_folder(std::move(folder)) { m_previous = dlg::setBackend(this); }
    ~Agreeing() override { dlg::setBackend(m_previous); }
    dlg::Answer message(dlg::Kind, const QString &, const QString &, dlg::Buttons buttons) override
    {
        return buttons == dlg::Buttons::Ok || buttons == dlg::Buttons::OkCancel ? dlg::Answer::Ok : dlg::Answer::Yes;
    }
    QString openFileName(const QString &, const QString &, const QString &) override { return {}; }
    QString saveFileName(const QString &, const QString &, const QString &) override { return {}; }
    QString directory(const QString &, const QString &) override { return m_folder; }

private:
    QString m_folder;
    dlg::Backend *m_previous;
};

// Nothing is opened on the desktop while the pictures are taken.
class NoDesktop : public shell::Backend {
public:
    NoDesktop() { m_previous = shell::setBackend(this); }
    ~NoDesktop() override { shell::setBackend(m_previous); }
    bool open(const QString &) override { return true; }
    bool start(const QString &, const QStringList &) override { return true; }
    bool keyDown(int) override { return false; }

private:
    shell::Backend *m_previous;
};

// The update server the updater asks, with two offered updates and a news page.
class UpdateServer : public QObject {
public:
    UpdateServer()
    {
        m_server.listen(QHostAddress::LocalHost, 0);
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *s = m_server.nextPendingConnection()) {
                connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
                connect(s, &QTcpSocket::readyRead, this, [this, s] { answer(s); });
            }
        });
    }
    QString base() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_server.serverPort()); }

private:
    void answer(QTcpSocket *s)
    {
        QByteArray &request = m_requests[s];
        request += s->readAll();
        if (!request.contains("\r\n\r\n"))
            return;
        const QByteArray path = request.split(' ').value(1).split('?').value(0);
        m_requests.remove(s);
        QByteArray body;
        if (path == "/v50/script_updateerlaubt.php")
            body = "1";
        else if (path == "/v50/news2.htm")
            body = QStringLiteral("<html><body><h2>Neuigkeiten</h2><p>Das Datenbankupdate 6.00.13 enthält die "
                                  "Kostenträgerdateien des neuen Quartals.</p></body></html>")
                       .toUtf8();
        else if (path == "/v50/script_onlineupdate_Liste2.php")
            body = QStringLiteral("NEW;TITL:Datenbankupdate;VERS:60013;SIZE:3526656;PATH:%1/v50/db60013.zip;"
                                  "FILE:db60013.zip;END;\r\n"
                                  "NEW;TITL:Programmupdate 6.0.2;VERS:60002;SIZE:18874368;PATH:%1/v50/prog60002.zip;"
                                  "FILE:prog60002.zip;END;\r\n")
                       .arg(base())
                       .toUtf8();
        s->write("HTTP/1.0 200 OK\r\nContent-Length: " + QByteArray::number(body.size()) +
                 "\r\nConnection: close\r\n\r\n" + body);
        s->disconnectFromHost();
    }
    QTcpServer m_server;
    QHash<QTcpSocket *, QByteArray> m_requests;
};

// One run of quendal as its program entry starts it, without the fading of the splash window.
struct Run {
    Quendal q;
    Run()
    {
        Tfrm_Splash::fadeStepMs = 0;
        q.frm_Splash.Timer2.stop();
    }
    ~Run()
    {
        q.frm_Main.OhneRueckfragebeenden = true;
        q.endInOrder();
        appdb::closeMain();
    }
    void start()
    {
        q.frm_Splash.show();
        q.frm_Splash.Timer2Timer();
    }
};

void firstStart(const QString &ik)
{
    Run r;
    whenShown(QStringLiteral("frm_Identifikation"), [&](QWidget *) {
        r.q.frm_Identifikation.txt_Institutionskennzeichen->setText(ik);
        settle();
        save(&r.q.frm_Identifikation, QStringLiteral("standortbestimmung.png"));
        whenShown(QStringLiteral("frm_EinrichtungsInformationen"), [&](QWidget *w) {
            save(w, QStringLiteral("einrichtungsdetails.png"));
            r.q.frm_EinrichtungsInformationen.btn_AdressenFinden->click();
        });
        r.q.frm_Identifikation.btn_AdressenFinden->click();
    });
    r.start();
}

// Focuses the row whose details fill the lists the guide shows best: links to other institutions first, then
// contacts.
void focusRowWithDetails(AdressenPage &page)
{
    VNode *best = nullptr;
    int bestScore = -1;
    for (int i = 0; i < page.tree_Adressen->rootNodeCount(); ++i) {
        VNode *n = page.tree_Adressen->rootChild(i);
        page.tree_Adressen->setFocusedNode(n);
        QCoreApplication::processEvents();
        QSet<QString> targets;
        for (int k = 0; k < page.tree_Verweise->rootNodeCount(); ++k)
            targets.insert(page.tree_Verweise->cellText(page.tree_Verweise->rootChild(k), 0));
        targets.remove(page.tree_Adressen->cellText(n, 0));
        const int score = int(targets.size()) * 100 + page.tree_AdressenAnsprechpartner->rootNodeCount();
        if (score > bestScore) {
            best = n;
            bestScore = score;
        }
    }
    if (!best || bestScore < 100)
        fail(QStringLiteral("kein Kostenträger mit Verweisen"));
    page.tree_Adressen->setFocusedNode(best);
    QCoreApplication::processEvents();
}

void addressPages(Run &r)
{
    Tfrm_Main &m = r.q.frm_Main;
    AdressenPage &page = *r.q.adressen;
    m.img_AdressverzeichnisClick();
    save(&m, QStringLiteral("hauptfenster.png"));

    page.chk_AdressenKostentraeger301->click();
    page.txt_Suchenach->setText(QStringLiteral("Ersatzkasse"));
    page.btn_AdressenFinden->click();
    waitFor([&] { return page.tree_Adressen->rootNodeCount() > 0; }, QStringLiteral("Suchergebnis"));
    focusRowWithDetails(page);
    page.pc_Adressen->setCurrentIndex(0);
    save(&m, QStringLiteral("adresssuche.png"));
    page.pc_Adressen->setCurrentIndex(1);
    save(page.pc_Adressen, QStringLiteral("adresse-kontakt.png"));
    page.pc_Adressen->setCurrentIndex(6);
    save(page.pc_Adressen, QStringLiteral("adresse-verweise.png"));

    page.chk_AdressenAerzte->click();
    waitFor([&] { return page.tree_Adressen->rootNodeCount() > 0; }, QStringLiteral("Ärzte"));
    page.tree_Adressen->setFocusedNode(page.tree_Adressen->rootChild(0));
    page.pc_Adressen->setCurrentIndex(4);
    save(page.pc_Adressen, QStringLiteral("adresse-arzt.png"));

    // The institution tree is built in the job window; its picture is taken while it works.
    page.chk_AdressenKostentraeger301->click();
    bool jobShown = false;
    whenShown(QStringLiteral("frm_Updatebildschirm"), [&](QWidget *w) {
        save(w, QStringLiteral("jobfenster.png"));
        jobShown = true;
    });
    page.chk_Baumstruktur->click();
    waitFor([&] { return page.tree_Baumstruktur->rootNodeCount() > 0; }, QStringLiteral("Baumstruktur"));
    if (!jobShown)
        fail(QStringLiteral("das Fenster für lange Arbeiten erschien nicht"));
    VNode *root = page.tree_Baumstruktur->rootChild(0);
    page.tree_Baumstruktur->expandAll();
    page.tree_Baumstruktur->setFocusedNode(root->children.empty() ? root : root->children.front().get());
    page.pc_Adressen->setCurrentIndex(0);
    save(&m, QStringLiteral("baumstruktur.png"));
    page.chk_Adresssuche->click();
}

void printOptions(Run &r)
{
    AdressenPage &page = *r.q.adressen;
    page.chk_AdressenKostentraeger301->click();
    waitFor([&] { return page.tree_Adressen->rootNodeCount() > 0; }, QStringLiteral("Liste"));
    whenShown(QStringLiteral("frm_Druckoptionen"), [](QWidget *w) {
        save(w, QStringLiteral("druckoptionen.png"));
        w->close();
    });
    r.q.druckMenues->AlsListe1Click();
}

void cataloguePage(Run &r)
{
    Tfrm_Main &m = r.q.frm_Main;
    KatalogPage &page = *r.q.katalog;
    m.img_icdopsrechercheClick();
    page.rBtn_ICDAlphabetisch->click();
    page.txt_ICDOPSSuchenach->setText(QStringLiteral("chronisch"));
    page.XiButton1->click();
    waitFor([&] { return page.tree_ICDOPS->rootNodeCount() > 0; }, QStringLiteral("Katalogsuche"));
    // A terminal key of four places ("A18.2") has the fullest details.
    static const QRegularExpression key(QStringLiteral("^[A-Z]\\d\\d\\.\\d$"));
    VirtualTree *list = page.tree_ICDOPS;
    for (int i = 0; i < list->rootNodeCount(); ++i) {
        VNode *n = list->rootChild(i);
        if (key.match(list->cellText(n, 0)).hasMatch()) {
            list->setFocusedNode(n);
            break;
        }
    }
    page.pc_ICDOPS->setCurrentIndex(3);
    m.resize(1280, 960);
    save(&m, QStringLiteral("katalog.png"));
    m.resize(1280, 800);
}

void servicePages(Run &r)
{
    Tfrm_Main &m = r.q.frm_Main;
    // These tabs fill only the top of the window: their pictures leave the empty rest out.
    m.resize(1280, 470);
    m.UpdateImport1Click();
    save(&m, QStringLiteral("service-update.png"));

    m.resize(1280, 520);
    m.Export1Click();
    ExportTab &tab = *r.q.exportTab;
    tab.tree_Export->setFocusedNode(tab.tree_Export->rootChild(0));
    // "Export starten" waits for a folder that exists; a short one reads better in the picture than a temporary one.
    const QString folder = QDir::temp().filePath(QStringLiteral("Austausch"));
    const bool made = !QFileInfo::exists(folder) && QDir().mkpath(folder);
    tab.txt_ExportAmig->setText(folder + QLatin1Char('/'));
    save(&m, QStringLiteral("service-export.png"));
    tab.txt_ExportAmig->clear();
    if (made)
        QDir().rmdir(folder);
    m.resize(1280, 800);

    m.Benutzerverwaltung1Click();
    BenutzerverwaltungPage &bv = *r.q.benutzerverwaltung;
    Tfrm_Benutzerverwaltung &dialog = r.q.frm_Benutzerverwaltung;
    // An administrators' group that may switch user management off again, then the group and user pictured.
    whenShown(QStringLiteral("frm_Benutzerverwaltung"), [&](QWidget *) {
        dialog.txt_NeueGruppeGruppenbezeichnung->setText(QStringLiteral("it"));
        for (QCheckBox *c :
             {dialog.chk_NeueGruppeAdressen, dialog.chk_neueGruppeICDOPS, dialog.chk_NeueGruppeServicebereich})
            c->setChecked(true);
        dialog.btn_NeueGruppeOK->click();
    });
    bv.btn_BenutzerverwaltungNeueGruppeClick();
    whenShown(QStringLiteral("frm_Benutzerverwaltung"), [&](QWidget *) {
        dialog.txt_NeuerBenutzerbenutzername->setText(QStringLiteral("admin"));
        dialog.txt_NeuerBenutzerPasswort->setText(QStringLiteral("Verwaltung-2012"));
        dialog.box_NeuerBenutzerGruppe->setCurrentIndex(dialog.box_NeuerBenutzerGruppe->findText(QStringLiteral("it")));
        dialog.btn_NeuerBenutzerOK->click();
    });
    bv.btn_BenutzerverwaltungNeuerBenutzerClick();
    whenShown(QStringLiteral("frm_Benutzerverwaltung"), [&](QWidget *) {
        dialog.txt_NeueGruppeGruppenbezeichnung->setText(QStringLiteral("aufnahme"));
        dialog.chk_NeueGruppeAdressen->setChecked(true);
        dialog.chk_neueGruppeICDOPS->setChecked(true);
        save(&dialog, QStringLiteral("neue-gruppe.png"));
        dialog.btn_NeueGruppeOK->click();
    });
    bv.btn_BenutzerverwaltungNeueGruppeClick();
    whenShown(QStringLiteral("frm_Benutzerverwaltung"), [&](QWidget *) {
        dialog.txt_NeuerBenutzerbenutzername->setText(QStringLiteral("mueller"));
        dialog.txt_NeuerBenutzerPasswort->setText(QStringLiteral("Aufnahme-2012"));
        dialog.box_NeuerBenutzerGruppe->setCurrentIndex(
            dialog.box_NeuerBenutzerGruppe->findText(QStringLiteral("aufnahme")));
        dialog.chk_NeuerBenutzerAccountaktiviert->setChecked(true);
        save(&dialog, QStringLiteral("neuer-benutzer.png"));
        dialog.btn_NeuerBenutzerOK->click();
    });
    bv.btn_BenutzerverwaltungNeuerBenutzerClick();
    settle();
    save(&m, QStringLiteral("service-benutzer.png"));

    Tfrm_Login &login = r.q.frm_Login;
    login.show();
    login.txt_Benutzername->setText(QStringLiteral("mueller"));
    save(&login, QStringLiteral("anmeldung.png"));
    login.hide();
}

void nextStart()
{
    Run r;
    r.start();
    Tfrm_Main &m = r.q.frm_Main;
    waitFor([&] { return m.isVisible(); }, QStringLiteral("Hauptfenster"));
    // The restructuring after the demo package runs beside the main window; the lists want its results.
    waitFor([&] { return !r.q.frm_Updatebildschirm.isVisible(); }, QStringLiteral("Neustrukturierung"), 300000);
    m.showNormal();
    m.resize(1280, 800);
    settle();
    addressPages(r);
    printOptions(r);
    cataloguePage(r);
    servicePages(r);
}

void updater(const QString &folder, const QString &style)
{
    // The updater draws with Qt's own style, not with quendal's look: its pictures show it as it runs.
    qApp->setStyleSheet(QString());
    QApplication::setStyle(QStyleFactory::create(style));
    QApplication::setPalette(QApplication::style()->standardPalette());
    UpdateServer server;
    ansi::writeTextFile(QDir(folder).filePath(QStringLiteral("quendal.ini")),
                        {QStringLiteral("[Pfade]"), QStringLiteral("Updateserver=") + server.base()});
    upd::Tfrm_Main::setEndHandler([] {});
    upd::Tfrm_Main w({QStringLiteral("updater")});
    w.frm_ProgressFenster->Timer1->setInterval(0);
    bool checked = false;
    QObject::connect(w.frm_ProgressFenster, &QDialog::finished, [&] { checked = true; });
    w.show();
    waitFor([&] { return checked; }, QStringLiteral("Prüfung des Updaters"));
    w.JvPageControl1->setCurrentWidget(w.TabSheet1);
    w.tree_Updateliste->setFocusedNode(w.tree_Updateliste->rootChild(0));
    save(&w, QStringLiteral("updater-online.png"));
    w.JvPageControl1->setCurrentWidget(w.TabSheet2);
    w.txt_Datei->setText(QStringLiteral("/srv/updates/db60013.zip"));
    save(&w, QStringLiteral("updater-datei.png"));
    w.JvPageControl1->setCurrentWidget(w.TabSheet3);
    save(&w, QStringLiteral("updater-einstellungen.png"));
    w.JvPageControl1->setCurrentWidget(w.TabSheet4);
    save(&w, QStringLiteral("updater-neuigkeiten.png"));
    w.close();
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationDisplayName(QStringLiteral("Trusvik-Quendal"));
    QApplication::setQuitOnLastWindowClosed(false);
    // The style a program gets without choosing one: the updater's.
    const QString updaterStyle = QApplication::style()->name();
    visualstyle::set(ClearDayStyle::styleName());
    // The dialogs as wide as the programs open them.
    widgets::keepTitlesWhole();
    if (argc != 2) {
        QTextStream(stderr) << "usage: quendal-guideshots <folder>\n";
        return 2;
    }
    g_out = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(g_out);
    QTemporaryDir dir;
    paths::setProgramFolder(dir.path());
    Agreeing answers(dir.path());
    NoDesktop desktop;
    try {
        // The program version the build wrote beside the programs, which the windows show.
        QFile::copy(QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("quendal.version")),
                    dir.filePath(QStringLiteral("quendal.version")));
        const QString package = dir.filePath(QStringLiteral("demo.zip"));
        const demopackage::Result demo = demopackage::write(demopackage::demoOptions(), package);
        if (upd::applyFromCommandLine(package) != 0)
            fail(QStringLiteral("das Demopaket ließ sich nicht einspielen"));
        firstStart(demo.hospitalIk);
        nextStart();
        updater(dir.path(), updaterStyle);
    } catch (const std::exception &e) {
        QTextStream(stderr) << "quendal-guideshots: " << e.what() << '\n';
        return 1;
    }
    return 0;
}
