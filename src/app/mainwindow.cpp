/*
 * Builds the main window's frame and controls its pages, its menu and its end. FormCreate lays
 * five page panels over each other and fills them with built-in pages or placeholders, which
 * setPageWidget and setServiceTab later replace. The click handlers show one panel, move the
 * marker in the button strip and start or stop Timer2, which drives the instance list refresh.
 * Closing runs through requestClose or closeEvent to FormCloseQuery and then FormClose; m_closing
 * and m_closed keep repeated or nested requests from running it twice.
 */
#include "app/mainwindow.h"

#include "app/about.h"
#include "app/jobstarter.h"
#include "app/rights.h"
#include "app/splash.h"
#include "app/stmt.h"
#include "platform/database.h"
#include "platform/dbtext.h"
#include "platform/dialogs.h"
#include "platform/paths.h"
#include "platform/shell.h"
#include "platform/virtualtree.h"
#include "platform/widgets.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QMessageBox>
#include <QPainter>
#include <QPainterPath>
#include <QTabWidget>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>
#include <QtMath>

namespace {

const QString kSupportMail = QStringLiteral("support@trusvik.de");

// The numeric value of a page is its index in m_panels and m_content, so the order of the enum has
// to match the order of the panel names in FormCreate.
int indexOf(Tfrm_Main::Page p)
{
    return int(p);
}

// Pictures of the page buttons, drawn rather than shipped.
QIcon pageIcon(int kind)
{
    QPixmap pm(48, 48);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor accent(0, 120, 215);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 255, 255, 235));
    p.drawRoundedRect(QRectF(2, 2, 44, 44), 9, 9);
    p.setPen(QPen(accent, 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    // Kinds 0 to 2 have a picture of their own; every other number gets the tick.
    switch (kind) {
    case 0: // directory: an address card
        p.drawRoundedRect(QRectF(9, 13, 30, 22), 3, 3);
        p.drawEllipse(QPointF(18, 22), 3.5, 3.5);
        p.drawLine(QPointF(13, 31), QPointF(23, 31));
        p.drawLine(QPointF(27, 20), QPointF(35, 20));
        p.drawLine(QPointF(27, 26), QPointF(35, 26));
        break;
    case 1: { // catalogues: an open book
        QPainterPath path;
        path.moveTo(24, 15);
        path.cubicTo(19, 11, 12, 11, 8, 13);
        path.lineTo(8, 35);
        path.cubicTo(12, 33, 19, 33, 24, 37);
        path.cubicTo(29, 33, 36, 33, 40, 35);
        path.lineTo(40, 13);
        path.cubicTo(36, 11, 29, 11, 24, 15);
        path.lineTo(24, 37);
        p.drawPath(path);
        break;
    }
    case 2: { // service: a gear
        p.drawEllipse(QPointF(24, 24), 5, 5);
        p.drawEllipse(QPointF(24, 24), 12, 12);
        // Eight teeth, 45 degrees apart, each a line from radius 12 to radius 17 around the centre
        // (24, 24). The first, at angle 0, runs from (36, 24) to (41, 24).
        for (int i = 0; i < 8; ++i) {
            const double a = i * M_PI / 4;
            p.drawLine(QPointF(24 + 12 * qCos(a), 24 + 12 * qSin(a)), QPointF(24 + 17 * qCos(a), 24 + 17 * qSin(a)));
        }
        break;
    }
    default: // audit: a tick in a box
        p.drawRoundedRect(QRectF(10, 10, 28, 28), 4, 4);
        p.drawPolyline(QPolygonF({QPointF(16, 24), QPointF(22, 30), QPointF(33, 17)}));
        break;
    }
    return QIcon(pm);
}

// The image list behind the tab pictures: below 32 the highlighted pictures, from 32 on the normal ones.
QIcon tabImage(int index)
{
    QPixmap pm(16, 16);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    // The index chooses nothing but the colours: 23 gives a blue dot, 56 a grey one. Two indexes
    // on the same side of 32 look alike.
    const bool active = index < 32;
    p.setPen(QPen(active ? QColor(0, 120, 215) : QColor(150, 150, 150), 1.5));
    p.setBrush(active ? QColor(0, 120, 215) : QColor(235, 235, 235));
    p.drawEllipse(QRectF(3, 3, 10, 10));
    return QIcon(pm);
}

// Returns a widget without a parent; setOnlyContent gives it one, and with it an owner. The
// stretches above and below keep the two labels in the middle of the page.
QWidget *placeholder(const QString &title, const QString &text)
{
    auto *w = new QWidget;
    auto *l = new QVBoxLayout(w);
    l->addStretch();
    auto *head = new QLabel(title);
    head->setAlignment(Qt::AlignCenter);
    QFont f = head->font();
    f.setPointSizeF(f.pointSizeF() * 1.6);
    head->setFont(f);
    head->setStyleSheet(QStringLiteral("color: #4a4a4a;"));
    auto *body = new QLabel(text);
    body->setAlignment(Qt::AlignCenter);
    body->setStyleSheet(QStringLiteral("color: #767676;"));
    l->addWidget(head);
    l->addWidget(body);
    l->addStretch();
    return w;
}

// Swaps the single widget of a container. The caller's pointer is passed by reference and updated
// here, a null widget empties the container, and passing the widget already shown does nothing,
// which keeps it from being deleted. The container must already have a layout.
void setOnlyContent(QWidget *container, QWidget *&current, QWidget *w)
{
    if (current == w)
        return;
    if (current) {
        container->layout()->removeWidget(current);
        // Deleted by the event loop rather than at once, so a page can be replaced from within one
        // of its own signal handlers.
        current->deleteLater();
    }
    current = w;
    if (w) {
        // setParent() hides a widget, so it has to be shown again explicitly. Whether it can be
        // seen still depends on the panel around it.
        w->setParent(container);
        container->layout()->addWidget(w);
        w->show();
    }
}

} // namespace

Tfrm_Main::Tfrm_Main(QWidget *parent) : QMainWindow(parent)
{
    setObjectName(QStringLiteral("frm_Main"));
    setWindowTitle(QStringLiteral("Trusvik-Quendal"));
    resize(1180, 760);
    FormCreate();
}

Tfrm_Main::~Tfrm_Main() = default;

// Builds the frame once, from the constructor. The panels and the button strip start hidden, and
// the placeholders hold the places of pages that are handed in later. Widgets created here without
// a parent get one when they are added to a layout or set as the central widget.
void Tfrm_Main::FormCreate()
{
    auto *central = new QWidget;
    central->setObjectName(QStringLiteral("Panel1"));
    auto *h = new QHBoxLayout(central);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(0);

    // Strip of page buttons.
    Panel8 = new QWidget;
    Panel8->setObjectName(QStringLiteral("Panel8"));
    Panel8->setAttribute(Qt::WA_StyledBackground);
    Panel8->setStyleSheet(QStringLiteral(
        "#Panel8 { background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #1d5a99, stop:1 #0b2f57); }"
        "#Panel8 QToolButton { color: white; border: none; background: transparent; padding: 6px; }"
        "#Panel8 QToolButton:hover { background: rgba(255,255,255,40); }"));
    auto *strip = new QVBoxLayout(Panel8);
    strip->setContentsMargins(0, 18, 0, 12);
    strip->setSpacing(14);
    // Creates one page button and appends it to the strip, so the order of the calls below is the
    // order on the screen.
    auto button = [&](const char *name, const QString &hint, int icon) {
        auto *b = new QToolButton;
        b->setObjectName(QLatin1String(name));
        b->setToolTip(hint);
        b->setText(hint);
        b->setIcon(pageIcon(icon));
        b->setIconSize(QSize(44, 44));
        b->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        b->setCursor(Qt::PointingHandCursor);
        strip->addWidget(b, 0, Qt::AlignHCenter);
        return b;
    };
    img_Adressverzeichnis = button("img_Adressverzeichnis", QStringLiteral("Adressen"), 0);
    img_icdopsrecherche = button("img_icdopsrecherche", QStringLiteral("ICD / OPS"), 1);
    img_Einstellungen = button("img_Einstellungen", QStringLiteral("Servicebereich"), 2);
    img_eCat = button("img_eCat", QStringLiteral("Audit"), 3);
    // One width for all, 104 pixels or what the longest caption needs in the style and font in use; the strip
    // keeps its margin of 8 beside them.
    int buttonWidth = 104;
    for (QToolButton *b : {img_Adressverzeichnis, img_icdopsrecherche, img_Einstellungen, img_eCat})
        buttonWidth = qMax(buttonWidth, b->sizeHint().width());
    for (QToolButton *b : {img_Adressverzeichnis, img_icdopsrecherche, img_Einstellungen, img_eCat})
        b->setFixedWidth(buttonWidth);
    Panel8->setFixedWidth(buttonWidth + 8);
    // Hidden only after the widths were measured, so its caption is already allowed for and the
    // strip need not grow when the button is shown.
    img_eCat->setVisible(false);
    strip->addStretch();
    // The marker is a child of the strip but in no layout; moveMarker sets its place and height by
    // hand.
    lbl_Menuauswahl = new QLabel(Panel8);
    lbl_Menuauswahl->setObjectName(QStringLiteral("lbl_Menuauswahl"));
    lbl_Menuauswahl->setFixedSize(5, 60);
    lbl_Menuauswahl->setStyleSheet(QStringLiteral("background: #5fb2ff;"));
    Panel8->setVisible(false);
    connect(img_Adressverzeichnis, &QToolButton::clicked, this, &Tfrm_Main::img_AdressverzeichnisClick);
    connect(img_icdopsrecherche, &QToolButton::clicked, this, &Tfrm_Main::img_icdopsrechercheClick);
    connect(img_Einstellungen, &QToolButton::clicked, this, &Tfrm_Main::img_EinstellungenClick);
    connect(img_eCat, &QToolButton::clicked, this, &Tfrm_Main::img_eCatClick);
    h->addWidget(Panel8);

    // The pages share one place; the frame shows one of them.
    auto *pages = new QWidget;
    pages->setObjectName(QStringLiteral("pnl_Seiten"));
    auto *grid = new QGridLayout(pages);
    grid->setContentsMargins(0, 0, 0, 0);
    const char *panelNames[5] = {"pnl_Adressen", "pnl_ICDOps", "pnl_Service", "pnl_Kostentraegerstammpruefung",
                                 "pnl_ECat"};
    for (int i = 0; i < 5; ++i) {
        auto *panel = new QWidget;
        panel->setObjectName(QLatin1String(panelNames[i]));
        auto *l = new QVBoxLayout(panel);
        l->setContentsMargins(0, 0, 0, 0);
        panel->setVisible(false);
        // All five panels lie in the same grid cell, so they would cover each other if more than
        // one were visible; showPage keeps it to one.
        grid->addWidget(panel, 0, 0);
        m_panels[i] = panel;
    }
    setOnlyContent(m_panels[0], m_content[0],
                   placeholder(QStringLiteral("Adressverzeichnis"),
                               QStringLiteral("Kostenträger, Krankenhäuser und niedergelassene Ärzte")));
    setOnlyContent(m_panels[1], m_content[1],
                   placeholder(QStringLiteral("ICD-10-GM / OPS"), QStringLiteral("Diagnosen- und Prozedurenkataloge")));
    setOnlyContent(m_panels[2], m_content[2], buildServicePage());
    setOnlyContent(m_panels[3], m_content[3], buildKtrPage());
    setOnlyContent(m_panels[4], m_content[4], placeholder(QStringLiteral("Audit"), QString()));
    h->addWidget(pages, 1);
    setCentralWidget(central);

    OhneRueckfragebeenden = false;
    BaumstrukturLabel = QStringLiteral("Baumstruktur");
    Timer2.setObjectName(QStringLiteral("Timer2"));
    Timer2.setInterval(500);
    // The hook is looked up at each tick, twice a second while the timer runs, so it may be
    // installed after this window is built. An empty hook makes the tick do nothing.
    connect(&Timer2, &QTimer::timeout, this, [this] {
        if (hooks.instanceListRefresh)
            hooks.instanceListRefresh();
    });
}

// The tab control and the three empty tabs must exist before setServiceTab is called, because that
// puts its widget into the layout of the tab. The index of a tab here is also the ServiceTab value
// and the number the menu handlers select.
QWidget *Tfrm_Main::buildServicePage()
{
    auto *page = new QWidget;
    auto *l = new QVBoxLayout(page);
    l->setContentsMargins(12, 12, 12, 12);
    JvPageControl1 = new QTabWidget;
    JvPageControl1->setObjectName(QStringLiteral("JvPageControl1"));
    const char *tabNames[3] = {"TabSheet7", "TabSheet14", "TabSheet17"};
    const QString tabTitles[3] = {QStringLiteral("Update/Import"), QStringLiteral("Export"),
                                  QStringLiteral("Benutzerverwaltung")};
    for (int i = 0; i < 3; ++i) {
        auto *tab = new QWidget;
        tab->setObjectName(QLatin1String(tabNames[i]));
        auto *tl = new QVBoxLayout(tab);
        tl->setContentsMargins(10, 10, 10, 10);
        JvPageControl1->addTab(tab, tabTitles[i]);
        m_serviceTabs[i] = tab;
    }

    // Update/Import: the versions, the automatic check and the import list.
    auto *upd = new QWidget;
    auto *ul = new QVBoxLayout(upd);
    ul->setContentsMargins(0, 0, 0, 0);
    auto *info = new QGroupBox(QStringLiteral("Informationen:"));
    auto *il0 = new QFormLayout(info);
    lbl_Programmversion = new QLabel(QStringLiteral("-"));
    lbl_Programmversion->setObjectName(QStringLiteral("lbl_Programmversion"));
    lbl_Datenbankversion = new QLabel(QStringLiteral("-"));
    lbl_Datenbankversion->setObjectName(QStringLiteral("lbl_Datenbankversion"));
    il0->addRow(QStringLiteral("Programmversion:"), lbl_Programmversion);
    il0->addRow(QStringLiteral("Datenbankversion:"), lbl_Datenbankversion);
    ul->addWidget(info);
    auto *auto_ = new QGroupBox(QStringLiteral("Automatische Überprüfung:"));
    auto *al = new QFormLayout(auto_);
    chk_AutomatischesUpdate = new QCheckBox(QStringLiteral("Automatisch bei Programmstart online nach Updates suchen"));
    chk_AutomatischesUpdate->setObjectName(QStringLiteral("chk_AutomatischesUpdate"));
    box_Pruefintervall = new QComboBox;
    box_Pruefintervall->setObjectName(QStringLiteral("box_Pruefintervall"));
    box_Pruefintervall->addItems(
        {QStringLiteral("Bei jedem Programmstart"), QStringLiteral("Täglich"), QStringLiteral("Wöchentlich")});
    al->addRow(chk_AutomatischesUpdate);
    al->addRow(QStringLiteral("Prüfintervall:"), box_Pruefintervall);
    ul->addWidget(auto_);
    // The import section starts hidden; nothing in the program shows it.
    auto *imp = new QGroupBox(QStringLiteral("Import:"));
    imp->setObjectName(QStringLiteral("pnl_Import"));
    auto *il = new QVBoxLayout(imp);
    tree_Import = new VirtualTree;
    tree_Import->setObjectName(QStringLiteral("tree_Import"));
    tree_Import->setHeaders({QStringLiteral("Art des Importes")});
    il->addWidget(tree_Import);
    ul->addWidget(imp, 1);
    imp->setVisible(false);
    ul->addStretch(1);
    setServiceTab(ServiceTab::UpdateImport, upd);

    auto *exp = new QWidget;
    auto *el = new QVBoxLayout(exp);
    el->setContentsMargins(0, 0, 0, 0);
    tree_Export = new VirtualTree;
    tree_Export->setObjectName(QStringLiteral("tree_Export"));
    tree_Export->setHeaders({QStringLiteral("Art des Exportes")});
    el->addWidget(tree_Export);
    setServiceTab(ServiceTab::Export, exp);

    setServiceTab(ServiceTab::Benutzerverwaltung,
                  placeholder(QStringLiteral("Benutzerverwaltung"), QStringLiteral("Benutzer, Gruppen und Rechte")));
    // Connected after the tabs were added, since adding the first one already changes the current
    // index. The direct call then sets the pictures for the starting state.
    connect(JvPageControl1, &QTabWidget::currentChanged, this, [this] { PageImagesService(); });
    PageImagesService();
    l->addWidget(JvPageControl1);
    return page;
}

// Most of these fields are kept in no member, so their object names are what other code can find
// them by. Renaming one breaks such a search without an error from the compiler.
QWidget *Tfrm_Main::buildKtrPage()
{
    auto *page = new QWidget;
    auto *form = new QFormLayout(page);
    // Adds a labelled field to the form and returns it, so that the password line below can be
    // turned into a password field in the same statement.
    auto edit = [&](const char *name, const QString &label, const QString &design = QString()) {
        auto *e = new QLineEdit(design);
        e->setObjectName(QLatin1String(name));
        form->addRow(label, e);
        return e;
    };
    box_KTRKIS = new QComboBox;
    box_KTRKIS->setObjectName(QStringLiteral("box_KTRKIS"));
    box_KTRKIS->addItems({QStringLiteral("BOSS"), QStringLiteral("GWI"), QStringLiteral("SAP")});
    form->addRow(QStringLiteral("KIS:"), box_KTRKIS);
    auto *l134 = new QLabel(QStringLiteral("Datenbank-IP:"));
    l134->setObjectName(QStringLiteral("Label134"));
    auto *path = new QLineEdit;
    path->setObjectName(QStringLiteral("txt_KTRDatenbankpfad"));
    form->addRow(l134, path);
    auto *l136 = new QLabel(QStringLiteral("Datenbank-Biblioth.:"));
    l136->setObjectName(QStringLiteral("Label136"));
    auto *schema = new QLineEdit;
    schema->setObjectName(QStringLiteral("txt_KTRDatenbankschema"));
    form->addRow(l136, schema);
    edit("txt_KTRAnmeldename", QStringLiteral("Anmeldename:"));
    widgets::makePasswordField(edit("txt_KTRAnmeldepasswort", QStringLiteral("Passwort:")));
    edit("txt_KTRMandanten", QStringLiteral("Mandant:"), QStringLiteral("01"));
    edit("txt_KTRMandanten2", QStringLiteral("Mandant 2:"));
    edit("txt_KTRMandanten3", QStringLiteral("Mandant 3:"));
    edit("txt_KTRMandanten4", QStringLiteral("Mandant 4:"));
    auto *global = new QCheckBox(QStringLiteral("Weitere Mandanten"));
    global->setObjectName(QStringLiteral("chk_KTRWeitereMandanten"));
    form->addRow(global);
    auto *last = new QLabel;
    last->setObjectName(QStringLiteral("lbl_KTRLetztePruefung"));
    form->addRow(QStringLiteral("Letzte Prüfung:"), last);
    tree_Kostentraegerstammpruefung_Verbindungsschnittstelle = new VirtualTree;
    tree_Kostentraegerstammpruefung_Verbindungsschnittstelle->setObjectName(
        QStringLiteral("tree_Kostentraegerstammpruefung_Verbindungsschnittstelle"));
    tree_Kostentraegerstammpruefung_Verbindungsschnittstelle->setHeaders({QStringLiteral("Schnittstelle")});
    form->addRow(tree_Kostentraegerstammpruefung_Verbindungsschnittstelle);
    return page;
}

// Replaces the content of a page; the panel around it stays, and with it the page's visibility.
// The window takes ownership of the widget and discards the former one. Null leaves the page
// empty.
void Tfrm_Main::setPageWidget(Page which, QWidget *w)
{
    const int i = indexOf(which);
    setOnlyContent(m_panels[i], m_content[i], w);
    if (which == Page::Adressen) {
        // The address page shows its billing, contact and additional tabs only when a record needs them.
        if (auto *pc = w ? w->findChild<QTabWidget *>(QStringLiteral("pc_Adressen")) : nullptr)
            for (int tab : {3, 4, 5})
                if (tab < pc->count())
                    pc->setTabVisible(tab, false);
    }
}

QWidget *Tfrm_Main::pageWidget(Page which) const
{
    return m_content[indexOf(which)];
}

QWidget *Tfrm_Main::pagePanel(Page which) const
{
    return m_panels[indexOf(which)];
}

void Tfrm_Main::setServiceTab(ServiceTab which, QWidget *w)
{
    const int i = int(which);
    // No member records what a service tab holds: its layout does, as the first item. An empty
    // layout counts as no content, which is the case while the page is being built.
    QWidget *current = m_serviceTabs[i]->layout()->count() ? m_serviceTabs[i]->layout()->itemAt(0)->widget() : nullptr;
    setOnlyContent(m_serviceTabs[i], current, w);
}

// False means that the job was not started, either because no job starter is set or because one is
// still busy. True says only that it was started, not how it ended. A refused start leaves
// Updateart unchanged.
bool Tfrm_Main::StarteJob(const QString &name)
{
    if (!m_jobs)
        return false;
    if (m_jobs->busy()) {
        dlg::info(QStringLiteral("Im Hintergrund läuft noch die Kostenträger-Neustrukturierung.\n"
                                 "Bitte starten Sie diesen Vorgang erneut, wenn sie abgeschlossen ist."));
        return false;
    }
    Updateart = name;
    m_jobs->showModal(name);
    return true;
}

// Shows one panel and hides the other four. Timer2 and the marker are not touched here, so each
// caller sets them itself.
void Tfrm_Main::showPage(Page which)
{
    m_current = which;
    for (int i = 0; i < 5; ++i)
        m_panels[i]->setVisible(i == indexOf(which));
}

void Tfrm_Main::moveMarker(QToolButton *button)
{
    // Remembered even when it is null, because resizeEvent and showEvent place the marker again by
    // this pointer. With null the marker stays where it is.
    m_markedButton = button;
    if (!button)
        return;
    // Puts the marker at the right edge of the strip: with buttons of 104 the strip is 112 wide,
    // and the marker of 5 starts at 107. It begins 2 above the button and is 4 taller, so it
    // stands out by 2 at both ends.
    lbl_Menuauswahl->move(Panel8->width() - lbl_Menuauswahl->width(), button->y() - 2);
    lbl_Menuauswahl->setFixedHeight(button->height() + 4);
    lbl_Menuauswahl->raise();
}

void Tfrm_Main::resizeEvent(QResizeEvent *event)
{
    QMainWindow::resizeEvent(event);
    // No layout moves the marker, so it has to follow its button after every change of size.
    moveMarker(m_markedButton);
}

void Tfrm_Main::img_AdressverzeichnisClick()
{
    Timer2.stop();
    showPage(Page::Adressen);
    moveMarker(img_Adressverzeichnis);
}

void Tfrm_Main::img_icdopsrechercheClick()
{
    Timer2.stop();
    showPage(Page::ICDOps);
    moveMarker(img_icdopsrecherche);
}

void Tfrm_Main::img_EinstellungenClick()
{
    // Index 2 is the user management tab. The page opens on the tab last used, so the refresh runs
    // only if that is the one.
    if (JvPageControl1->currentIndex() == 2)
        Timer2.start();
    else
        Timer2.stop();
    showPage(Page::Service);
    moveMarker(img_Einstellungen);
}

void Tfrm_Main::UpdateImport1Click()
{
    Timer2.stop();
    showPage(Page::Service);
    moveMarker(img_Einstellungen);
    // A change of tab also redraws the tab pictures through currentChanged; if the tab is already
    // current, no signal comes and the pictures stay.
    JvPageControl1->setCurrentIndex(0);
}

void Tfrm_Main::Export1Click()
{
    Timer2.stop();
    showPage(Page::Service);
    moveMarker(img_Einstellungen);
    JvPageControl1->setCurrentIndex(1);
}

void Tfrm_Main::Benutzerverwaltung1Click()
{
    // Started without looking at the current tab, unlike in img_EinstellungenClick, because this
    // handler selects tab 2 itself.
    Timer2.start();
    showPage(Page::Service);
    moveMarker(img_Einstellungen);
    JvPageControl1->setCurrentIndex(2);
}

void Tfrm_Main::img_eCatClick()
{
    auto *status = control<QLabel>(QStringLiteral("lbl_StatusBenutzerverwaltung"));
    // The state is read from the label's text, so the wording must match exactly: changing it
    // where it is set silences this notice. The notice is only a hint, and the page opens
    // afterwards in any case.
    if (status && status->text() == QLatin1String("Status: Benutzerverwaltung deaktiviert"))
        dlg::info(QStringLiteral("Bitte beachten Sie, wenn Sie dieses Feature nutzen möchten, dass Sie die "
                                 "Benutzerverwaltung aktivieren."));
    // TabChangeeCat is true just while the page is switched and is cleared before the handler
    // returns.
    TabChangeeCat = true;
    Timer2.stop();
    showPage(Page::ECat);
    moveMarker(img_eCat);
    TabChangeeCat = false;
}

void Tfrm_Main::img_KostentraegerstammpruefungClick()
{
    Timer2.stop();
    for (Page p : {Page::Service, Page::Adressen, Page::ICDOps, Page::ECat})
        m_panels[indexOf(p)]->setVisible(false);
}

void Tfrm_Main::Hilfe1Click()
{
    shell::openDocument(paths::inProgramFolder(QStringLiteral("programmdokumentation.pdf")));
}

void Tfrm_Main::FehlerKorrekturwunschmelden1Click()
{
    // The subject contains spaces, a colon and a slash, which must be encoded inside a mailto
    // address; a space becomes %20. The encoded bytes are plain ASCII, so fromLatin1 loses
    // nothing.
    shell::openDocument(
        QStringLiteral("mailto:") + kSupportMail + QStringLiteral("?subject=") +
        QString::fromLatin1(QUrl::toPercentEncoding(QStringLiteral("Trusvik-Quendal: Fehler / Korrekturwunsch"))));
}

void Tfrm_Main::Info1Click()
{
    if (frm_About)
        frm_About->exec();
}

void Tfrm_Main::PageImagesAdressen()
{
    if (auto *pc = control<QTabWidget>(QStringLiteral("pc_Adressen"))) {
        // Each pair is the normal picture and the highlighted one, in the order of the tabs: the
        // first tab gets 33, or 0 while it is current. The limit of 7 in the loop is the length of
        // this table and has to change with it.
        const int images[][2] = {{33, 0}, {34, 1}, {35, 2}, {38, 5}, {37, 4}, {32, 31}, {53, 20}};
        for (int i = 0; i < pc->count() && i < 7; ++i)
            pc->setTabIcon(i, tabImage(i == pc->currentIndex() ? images[i][1] : images[i][0]));
    }
    // Handles all waiting events before returning, so other handlers may run in the middle of the
    // caller's work. A caller must not rely on state that these could change.
    QCoreApplication::processEvents();
}

void Tfrm_Main::PageImagesICDOPS()
{
    if (auto *pc = control<QTabWidget>(QStringLiteral("pc_ICDOPS"))) {
        // The first three tabs share one pair of pictures. The loop limit of 5 belongs to the
        // length of this table.
        const int images[][2] = {{45, 12}, {45, 12}, {45, 12}, {62, 29}, {32, 31}};
        for (int i = 0; i < pc->count() && i < 5; ++i)
            pc->setTabIcon(i, tabImage(i == pc->currentIndex() ? images[i][1] : images[i][0]));
    }
    QCoreApplication::processEvents();
}

// Works on the member and not on a search by name, because buildServicePage calls it before the
// page has been put into the window.
void Tfrm_Main::PageImagesService()
{
    const int images[][2] = {{56, 23}, {59, 26}, {37, 4}};
    for (int i = 0; i < JvPageControl1->count() && i < 3; ++i)
        JvPageControl1->setTabIcon(i, tabImage(i == JvPageControl1->currentIndex() ? images[i][1] : images[i][0]));
    QCoreApplication::processEvents();
}

void Tfrm_Main::runMenuHandler(const QString &name)
{
    // Looked up at the time of the click, so a subsystem may register its handler after the menu
    // was built. A name without a handler does nothing.
    if (auto f = menuHandlers.value(name))
        f();
}

// Can be called again whenever the rights change, as the bar is emptied first. Entries named in
// the table call this window's own methods; the others go by name through runMenuHandler.
void Tfrm_Main::Menueeintraege()
{
    // Which entries the user gets is decided once, in rightsView; this only turns it into the menu bar.
    const QHash<QString, void (Tfrm_Main::*)()> own = {
        {QStringLiteral("Beenden1Click"), &Tfrm_Main::Beenden1Click},
        {QStringLiteral("UpdateImport1Click"), &Tfrm_Main::UpdateImport1Click},
        {QStringLiteral("Export1Click"), &Tfrm_Main::Export1Click},
        {QStringLiteral("Benutzerverwaltung1Click"), &Tfrm_Main::Benutzerverwaltung1Click},
        {QStringLiteral("Hilfe1Click"), &Tfrm_Main::Hilfe1Click},
        {QStringLiteral("FehlerKorrekturwunschmelden1Click"), &Tfrm_Main::FehlerKorrekturwunschmelden1Click},
        {QStringLiteral("Info1Click"), &Tfrm_Main::Info1Click},
    };
    QMenuBar *bar = menuBar();
    bar->clear();
    // clear() keeps the menus themselves: a menu built again must not leave the old entries behind.
    qDeleteAll(bar->findChildren<QMenu *>(QString(), Qt::FindDirectChildrenOnly));
    for (const MenuView &view : rightsView(*this).menu) {
        QMenu *menu = bar->addMenu(view.caption);
        menu->setObjectName(view.name);
        for (const MenuItemView &item : view.items) {
            QAction *a = menu->addAction(item.caption);
            // The action is named after its handler without the ending: "Export1Click" becomes
            // "Export1".
            a->setObjectName(QString(item.handler).remove(QStringLiteral("Click")));
            // A name that is not in the table yields a null method pointer and takes the second
            // way. There the name is copied into the lambda, because the item is gone once the
            // loop has ended.
            if (auto handler = own.value(item.handler))
                connect(a, &QAction::triggered, this, handler);
            else
                connect(a, &QAction::triggered, this, [this, name = item.handler] { runMenuHandler(name); });
        }
    }
}

// Decides whether the program may end and stores the automatic update setting on the way; true
// lets it end. After a database error at start-up it neither writes nor asks. The setting is
// written before the question, so it is stored even if the user then decides to stay.
bool Tfrm_Main::FormCloseQuery()
{
    if (frm_Splash && frm_Splash->Datenbankfehler)
        return true;
    // A start-up that ended before the settings were read leaves the check box at its default, which is no
    // choice of the user's: storing it would overwrite the stored one.
    if (frm_Splash && !frm_Splash->settingsRead())
        return closeQuestion();
    auto *chk = control<QCheckBox>(QStringLiteral("chk_AutomatischesUpdate"));
    const QString value = chk && chk->isChecked() ? QStringLiteral("1") : QStringLiteral("0");
    // A failed write must not keep the program from closing: say so and go on.
    try {
        // The first query only finds out whether the setting has a row: none leads to an INSERT,
        // otherwise the row is updated. The write goes through the second shared query.
        ADO1Open(umod_DeEncrypt.SQLDecrypt(stmt::AutomatischeOnlinepruefung));
        if (ADOQuery1.isEmpty())
            ADO2ExecSQL(QStringLiteral("INSERT INTO v5_einstellungen (schluessel, wert) VALUES (?, ?)"),
                        {QStringLiteral("OU:AUTO"), value});
        else
            ADO2ExecSQL(QStringLiteral("UPDATE v5_einstellungen SET wert = ? WHERE schluessel = ?"),
                        {value, QStringLiteral("OU:AUTO")});
    } catch (const DbError &e) {
        if (!DatenbankVerloren)
            dlg::warning(
                QStringLiteral("Die Einstellung für das automatische Update konnte nicht gespeichert werden.\n\n%1")
                    .arg(dbtext::satz(e.text())));
    }
    return closeQuestion();
}

bool Tfrm_Main::closeQuestion()
{
    if (OhneRueckfragebeenden)
        return true;
    return dlg::confirm(QStringLiteral("Möchten Sie die Trusvik-Quendal wirklich beenden?"));
}

void Tfrm_Main::dismissCloseQuestion()
{
    // Rejecting the message box ends its nested event loop, and the waiting closeEvent goes on
    // from there. If the active modal window is no message box, nothing happens.
    if (auto *question = qobject_cast<QMessageBox *>(QApplication::activeModalWidget()))
        question->reject();
}

void Tfrm_Main::FormClose()
{
    if (m_closed)
        return;
    // Set before anything else, because hiding, the signal and closing the splash can all lead
    // back here. The signal goes out before the splash closes, so directly connected receivers run
    // before the close that ends the program.
    m_closed = true;
    Timer2.stop();
    hide();
    emit closed();
    if (frm_Splash)
        frm_Splash->close();
}

// True means that the window is closed. False means that the user declined or that a close was
// already under way, which may still succeed afterwards.
bool Tfrm_Main::requestClose()
{
    if (m_closed)
        return true;
    if (m_closing) {
        // The close question is open, and QWidget::close() does nothing while the close event that asks it runs.
        // A forced close (the update watcher, a termination signal) takes the question away: that close event
        // then ends the program whatever the answer would have been.
        if (OhneRueckfragebeenden)
            dismissCloseQuestion();
        return false;
    }
    // A visible window takes the normal way through closeEvent. A hidden one goes through the same
    // two steps here directly.
    if (isVisible())
        return close();
    if (!FormCloseQuery())
        return false;
    FormClose();
    return true;
}

void Tfrm_Main::closeEvent(QCloseEvent *event)
{
    if (m_closed) {
        event->accept();
        return;
    }
    if (m_closing) {
        event->ignore();
        if (OhneRueckfragebeenden)
            dismissCloseQuestion();
        return;
    }
    // The question runs an event loop of its own, in which further close requests can arrive. The
    // flag spans exactly that time and sends them to the branch above.
    m_closing = true;
    // The flag is read again after the question because it may have been set while that was open.
    // A forced close rejects the question, FormCloseQuery returns false, and the flag still makes
    // the result true.
    const bool ok = FormCloseQuery() || OhneRueckfragebeenden;
    m_closing = false;
    if (!ok) {
        event->ignore();
        return;
    }
    event->accept();
    FormClose();
}

void Tfrm_Main::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    // The buttons may have got their final places only since the marker was last moved.
    moveMarker(m_markedButton);
    // The window can be hidden and shown again; the signal is sent for the first showing alone.
    if (!m_shownOnce) {
        m_shownOnce = true;
        emit shownFirstTime();
    }
}

// Appends the matching file names, without their folder, to SemFiles. The list is not cleared
// here, so a caller that wants only this folder's files must empty it first.
void Tfrm_Main::GetFilesInDirectory(const QString &Directory, const QString &Mask)
{
    // The pattern is the folder text and the mask as one; what follows its last separator is the name filter.
    QString pattern = Directory + Mask;
    // With "D:\in\" and "*.txt" the folder is "D:/in" and the filter "*.txt". Without the closing
    // separator, "D:\in" and "*.txt" give the filter "in*.txt", so the folder text should end in
    // one.
    pattern.replace(QLatin1Char('\\'), QLatin1Char('/'));
    const int slash = pattern.lastIndexOf(QLatin1Char('/'));
    // No separator means the current folder, and a separator at position 0 means the root, where
    // cutting before it would leave an empty path.
    const QString folder = slash < 0 ? QStringLiteral(".") : (slash == 0 ? QStringLiteral("/") : pattern.left(slash));
    const QString filter = pattern.mid(slash + 1);
    // A pattern that ends in a separator names no files, so nothing is added.
    if (filter.isEmpty())
        return;
    const QDir dir(folder);
    // Hidden and system files count, folders do not, and the order is whatever the file system
    // gives. A folder that does not exist yields an empty list and no error.
    const QStringList names = dir.entryList({filter}, QDir::Files | QDir::Hidden | QDir::System, QDir::Unsorted);
    for (const QString &n : names)
        SemFiles.append(n);
}
