/*
 * Builds the review page for hospital cases and runs it: a case list, tabs for case data,
 * diagnoses and procedures, and a grouping tab. Focusing a case empties the page, reads the case
 * and fills the tabs; the case number label then says which case later writes belong to. An edit
 * is compared with the hospital's value and stored for the changed fields alone; a brief write
 * that meets a lock is kept per case in m_offen and retried by a timer. Flags in zustand and
 * m_speichert keep filling the editors, and messages shown meanwhile, from starting further loads
 * or writes.
 */
#include "audit/auditpage.h"

#include "audit/auditwidgets.h"
#include "audit/ecatsuche.h"
#include "audit/grouping.h"
#include "platform/database.h"
#include "platform/dialogs.h"
#include "platform/settingsstore.h"
#include "platform/virtualtree.h"
#include "platform/waitcursor.h"
#include "platform/widgets.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QSplitter>
#include <QTabWidget>
#include <QTimeEdit>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <limits>
#include <utility>

using namespace audit;
using namespace auditwidgets;
using widgets::named;
using widgets::readOnlyEdit;

namespace {

// How long a step waits for a lock before it gives up for now, where waiting the whole lock time-out would freeze
// the window at every step: a keystroke in "Bemerkungen", the status reset of a case being shown.
constexpr int kKurzWartenMs = 500;
// How often a change kept for a locked case is tried again.
constexpr int kNachholenMs = 1000;
// How soon a read that found the tables locked is tried again.
constexpr int kNochmalMs = 200;

// The text is also state: bereichUmschalten compares the button's text with this constant to
// decide whether a click marks or unmarks the area. Set the button text through these two
// constants alone.
const QString kGeprueftMarkieren = QStringLiteral("Als \"Geprüft\" markieren");
const QString kUngeprueftMarkieren = QStringLiteral("Als \"Ungeprüft\" markieren");

// The minimum width keeps the value column from collapsing while no case is loaded and the labels
// are empty.
QLabel *wert(const char *name)
{
    auto *l = named(new QLabel, name);
    l->setMinimumWidth(90);
    l->setStyleSheet(QStringLiteral("color: #1f3f6a;"));
    return l;
}

QIcon bild(bool erledigt)
{
    QPixmap pm(16, 16);
    // A new pixmap holds undefined pixels; without this fill the corners outside the disc would
    // show them.
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(erledigt ? QColor(0x3a, 0xa3, 0x4a) : QColor(0xc8, 0x3a, 0x32));
    p.drawEllipse(QRectF(1, 1, 14, 14));
    p.setPen(QPen(Qt::white, 2));
    if (erledigt) {
        QPainterPath path;
        path.moveTo(4.5, 8.5);
        path.lineTo(7, 11);
        path.lineTo(11.5, 5.5);
        p.drawPath(path);
    } else {
        p.drawLine(QPointF(5.5, 5.5), QPointF(10.5, 10.5));
        p.drawLine(QPointF(10.5, 5.5), QPointF(5.5, 10.5));
    }
    return QIcon(pm);
}

} // namespace

// Builds the tabs first, then ties the area buttons to their tabs, then sets up the two timers and
// the search. The later steps use widgets that the build methods store in members, so they cannot
// move up.
AuditPage::AuditPage(MainFields &main, AuditDatabase &database, QWidget *parent)
    : QWidget(parent), m_main(main), m_db(database)
{
    setObjectName(QStringLiteral("AuditPage"));
    m_bilder[0] = bild(true);
    m_bilder[1] = bild(false);

    auto *l = new QVBoxLayout(this);
    l->setContentsMargins(8, 8, 8, 8);
    JvPageControl3 = named(new QTabWidget, "JvPageControl3");
    // The case selection must be built before the two code sheets: buildKodeBlatt hands them the
    // lists and count labels created here. The order of the tabs matters too, since an area's tab
    // is found by its index.
    JvPageControl3->addTab(named(buildFallauswahl(), "TabSheet21"), QStringLiteral("Fallauswahl"));
    JvPageControl3->addTab(named(buildFalldaten(), "TabSheet22"), QStringLiteral("Prüfung Falldaten"));
    JvPageControl3->addTab(named(buildKodeBlatt(KodeArt::ICD), "TabSheet23"), QStringLiteral("Prüfung Diagnosen"));
    JvPageControl3->addTab(named(buildKodeBlatt(KodeArt::OPS), "TabSheet24"), QStringLiteral("Prüfung Prozeduren"));
    JvPageControl3->addTab(named(buildGrouping(), "TabSheet25"), QStringLiteral("Grouping"));
    JvPageControl3->addTab(
        named(buildBereichTab(XiButton23, "XiButton23", QStringLiteral("Medizinische Regelprüfung")), "TabSheet26"),
        QStringLiteral("Med. Regelprüfung"));
    l->addWidget(JvPageControl3);

    // The buttons stand in the order of Bereich. Tab 0 is the case selection and belongs to no
    // area, so area i sits on tab i + 1: area 0 is XiButton19 on "Prüfung Falldaten", area 4 is
    // XiButton23 on the rule check.
    QPushButton *knoepfe[BereichAnzahl] = {XiButton19, XiButton20, XiButton21, XiButton22, XiButton23};
    for (int i = 0; i < BereichAnzahl; ++i) {
        m_bereichKnoepfe[i] = knoepfe[i];
        knoepfe[i]->setText(kGeprueftMarkieren);
        JvPageControl3->setTabIcon(i + 1, m_bilder[1]);
        connect(knoepfe[i], &QPushButton::clicked, this, [this, i] { bereichUmschalten(Bereich(i)); });
    }

    // Has no fixed interval; whoever starts it gives the delay. It fires once, and nachholen
    // starts it again while changes are still waiting.
    m_nachholen = new QTimer(this);
    m_nachholen->setSingleShot(true);
    connect(m_nachholen, &QTimer::timeout, this, &AuditPage::nachholen);
    m_nochmal = new QTimer(this);
    m_nochmal->setSingleShot(true);
    m_nochmal->setInterval(kNochmalMs);
    // The step is taken out of the member before it runs, because a step that meets the lock again
    // stores a new one there through spaeterNochmal. Clearing the member afterwards would lose
    // that new step.
    connect(m_nochmal, &QTimer::timeout, this, [this] {
        const std::function<void()> schritt = std::exchange(m_nochmalSchritt, {});
        if (schritt)
            schritt();
    });

    m_suche = std::make_unique<Tfrm_eCatSuche>(*this);
    // The three lists of the case selection are connected to the sorting where they are built;
    // these are the other three.
    for (VirtualTree *t :
         {grid_PruefungFalldatenFalldaten, grid_PruefungDiagnosenDiagnosen, grid_PruefungProzedurenProzeduren})
        connect(t->header(), &QHeaderView::sectionClicked, this, [this, t](int c) { sortiere(t, c); });
}

AuditPage::~AuditPage()
{
    // A page shown as a window of its own hands its focus on as it closes: an editor left then writes nothing, and
    // does so while the page is still whole.
    zustand.KlickAktualisierung = true;
    hide();
}

// Creates the search line, the case list with its context menu, the two code lists and the patient
// and record labels. The case list is at once the page's selection: its focused row decides which
// case is loaded.
QWidget *AuditPage::buildFallauswahl()
{
    auto *tab = new QWidget;
    auto *v = new QVBoxLayout(tab);

    auto *kopf = new QHBoxLayout;
    kopf->addWidget(new QLabel(QStringLiteral("Fallnummer:")));
    txt_FallauswahlFallnummer = named(new QLineEdit, "txt_FallauswahlFallnummer");
    txt_FallauswahlFallnummer->setMaximumWidth(180);
    // Enter is caught in eventFilter, which starts the load and keeps the key from going on to the
    // field.
    txt_FallauswahlFallnummer->installEventFilter(this);
    kopf->addWidget(txt_FallauswahlFallnummer);
    XiButton18 = named(new QPushButton(QStringLiteral("v v v")), "XiButton18");
    kopf->addWidget(XiButton18);
    chk_FallListehinzufuegen =
        named(new QCheckBox(QStringLiteral("Diesen Fall zur Liste hinzufügen")), "chk_FallListehinzufuegen");
    kopf->addWidget(chk_FallListehinzufuegen);
    kopf->addStretch();
    pnl_eCatSuche = named(new QLabel(QStringLiteral("Suche läuft....")), "pnl_eCatSuche");
    pnl_eCatSuche->setStyleSheet(QStringLiteral(
        "background: qlineargradient(x1:0, y1:0, x2:1, y2:0, stop:0 #5fb2ff, stop:1 #ffffff); padding: 3px 12px;"));
    pnl_eCatSuche->setVisible(false);
    kopf->addWidget(pnl_eCatSuche);
    kopf->addWidget(new QLabel(QStringLiteral("Anzahl:")));
    lbl_FallasuwahlAnzahlFallauswahl = named(new QLabel(QStringLiteral("0")), "lbl_FallasuwahlAnzahlFallauswahl");
    kopf->addWidget(lbl_FallasuwahlAnzahlFallauswahl);
    v->addLayout(kopf);
    connect(XiButton18, &QPushButton::clicked, this, &AuditPage::XiButton18Click);

    grid_FallauswahlFallauswahl =
        liste("grid_FallauswahlFallauswahl",
              {QStringLiteral("Status"), QStringLiteral("Fallnummer"), QStringLiteral("Geb.-M/J"),
               QStringLiteral("Aufn.-Datum"), QStringLiteral("Entl.-Datum"), QStringLiteral("VD"),
               QStringLiteral("DRG_KH"), QStringLiteral("DRG_Aud"), QStringLiteral("CM_KH"), QStringLiteral("CM_Aud")});
    // nodeData takes a node that is not const, hence the cast; the record is only read. The column
    // numbers follow the headings above and are used again in sortiere, so a new column has to be
    // added in all three places.
    grid_FallauswahlFallauswahl->setGetText([](const VNode *n, int c) -> QString {
        const auto *r = VirtualTree::nodeData<eCatFallauswahlTreeData>(const_cast<VNode *>(n));
        if (!r)
            return QString();
        switch (c) {
        case 0:
            return r->FST;
        case 1:
            return r->FFallnummer;
        case 2:
            // The date 01.01.1900 stands for a missing date of birth and is shown as empty. The
            // field is text, so the comparison needs exactly this spelling.
            return r->FGeburtsdatum == QLatin1String("01.01.1900") ? QString() : r->FGeburtsdatum;
        case 3:
            return datumText(r->FAufnahmedatum);
        case 4:
            return datumText(r->FEntlassungsdatum);
        case 5:
            return r->FVD;
        case 6:
            return r->FDRG_KH;
        case 7:
            return r->FDRG_Aud;
        case 8:
            return r->FCM_KH;
        case 9:
            return r->FCM_Aud;
        default:
            return QString();
        }
    });
    spaltenBreiten(grid_FallauswahlFallauswahl, {3, 4});
    grid_FallauswahlFallauswahl->setContextMenuPolicy(Qt::CustomContextMenu);
    pm_Fallauswahl = named(new QMenu(this), "pm_Fallauswahl");
    Suche1 = named(pm_Fallauswahl->addAction(QStringLiteral("Erweiterte Suche")), "Suche1");
    // The separator and "Aktualisieren" are created hidden. The handler is connected all the same,
    // so making the action visible is enough to offer it.
    pm_Fallauswahl->addSeparator()->setVisible(false);
    Aktualisieren1 = named(pm_Fallauswahl->addAction(QStringLiteral("Aktualisieren")), "Aktualisieren1");
    Aktualisieren1->setVisible(false);
    QMenu *status = pm_Fallauswahl->addMenu(QStringLiteral("Status"));
    Ungeprft1 = named(status->addAction(QStringLiteral("Ungeprüft")), "Ungeprft1");
    Geprft1 = named(status->addAction(QStringLiteral("Geprüft")), "Geprft1");
    Abrechenbar1 = named(status->addAction(QStringLiteral("Abrechenbar")), "Abrechenbar1");
    connect(Suche1, &QAction::triggered, this, &AuditPage::Suche1Click);
    connect(Aktualisieren1, &QAction::triggered, this, &AuditPage::Aktualisieren1Click);
    connect(Ungeprft1, &QAction::triggered, this, &AuditPage::Ungeprft1Click);
    connect(Geprft1, &QAction::triggered, this, &AuditPage::Geprft1Click);
    connect(Abrechenbar1, &QAction::triggered, this, &AuditPage::Abrechenbar1Click);
    connect(grid_FallauswahlFallauswahl, &QWidget::customContextMenuRequested, this, [this](const QPoint &pos) {
        // A right click selects the row under it first.
        const QModelIndex idx = grid_FallauswahlFallauswahl->indexAt(pos);
        // statusEintrag works on the focused row, so the row under the mouse has to be selected
        // before the menu shows. A click below the last row leaves the selection as it is.
        if (idx.isValid())
            grid_FallauswahlFallauswahl->setCurrentIndex(idx);
        pm_Fallauswahl->popup(grid_FallauswahlFallauswahl->viewport()->mapToGlobal(pos));
    });
    connect(grid_FallauswahlFallauswahl, &VirtualTree::focusChanged, this,
            &AuditPage::grid_FallauswahlFallauswahlFocusChanged);

    grid_FallauswahlDiagnosen =
        liste("grid_FallauswahlDiagnosen", {QStringLiteral("Art"), QStringLiteral("Kode"), QStringLiteral("Sek.-Kode"),
                                            QStringLiteral("Bezeichnung")});
    grid_FallauswahlProzeduren = liste(
        "grid_FallauswahlProzeduren", {QStringLiteral("Kode"), QStringLiteral("Datum"), QStringLiteral("Bezeichnung")});
    // The record has no column numbers of its own: 0 is the code, 1 the date and 2 the
    // description. sortiere uses the same numbers.
    grid_FallauswahlProzeduren->setGetText([](const VNode *n, int c) -> QString {
        const auto *r = VirtualTree::nodeData<eCatFallauswahlOPSTreeData>(const_cast<VNode *>(n));
        if (!r)
            return QString();
        return c == 0 ? r->FKode : c == 1 ? datumText(r->FDatum) : c == 2 ? r->FBezeichnung : QString();
    });
    spaltenBreiten(grid_FallauswahlProzeduren, {1});
    for (VirtualTree *t : {grid_FallauswahlFallauswahl, grid_FallauswahlDiagnosen, grid_FallauswahlProzeduren})
        connect(t->header(), &QHeaderView::sectionClicked, this, [this, t](int c) { sortiere(t, c); });

    auto *unten = new QHBoxLayout;
    auto *codes = new QVBoxLayout;
    auto *icd = new QGroupBox(QStringLiteral("Diagnosen (ICD)"));
    auto *il = new QVBoxLayout(icd);
    il->addWidget(grid_FallauswahlDiagnosen);
    auto *ic = new QHBoxLayout;
    ic->addStretch();
    ic->addWidget(new QLabel(QStringLiteral("Anzahl:")));
    lbl_FallauswahlAnzahlICD = named(new QLabel(QStringLiteral("0")), "lbl_FallauswahlAnzahlICD");
    ic->addWidget(lbl_FallauswahlAnzahlICD);
    il->addLayout(ic);
    auto *ops = new QGroupBox(QStringLiteral("Prozeduren (OPS)"));
    auto *ol = new QVBoxLayout(ops);
    ol->addWidget(grid_FallauswahlProzeduren);
    auto *oc = new QHBoxLayout;
    oc->addStretch();
    oc->addWidget(new QLabel(QStringLiteral("Anzahl:")));
    lbl_FallauswahlAnzahlOPS = named(new QLabel(QStringLiteral("0")), "lbl_FallauswahlAnzahlOPS");
    oc->addWidget(lbl_FallauswahlAnzahlOPS);
    ol->addLayout(oc);
    codes->addWidget(icd);
    codes->addWidget(ops);

    auto *patient = new QGroupBox(QStringLiteral("Patientendaten"));
    auto *pg = new QGridLayout(patient);
    // One line of a label table: the caption, the address of the member that receives the label,
    // and its object name. The double pointer lets the loops below create the label and store it
    // in the member in one step; a new value needs just one more line.
    struct Zeile {
        const char *text;
        QLabel **label;
        const char *name;
    };
    const Zeile zeilen[] = {
        {"Geschlecht:", &lbl_FallauswahlGeschlecht, "lbl_FallauswahlGeschlecht"},
        {"Alter in Jahren:", &lbl_FallauswahlAlterInJahren, "lbl_FallauswahlAlterInJahren"},
        {"Alter in Tagen:", &lbl_FallauswahlAlterInTagen, "lbl_FallauswahlAlterInTagen"},
        {"Aufnahmedatum:", &lbl_FallauswahlAufnahmedatum, "lbl_FallauswahlAufnahmedatum"},
        {"Aufnahmeanlass:", &lbl_FallauswahlAufnahmeanlass, "lbl_FallauswahlAufnahmeanlass"},
        {"Aufnahmegrund:", &lbl_FallauswahlAufnahmegrund, "lbl_FallauswahlAufnahmegrund"},
        {"Aufnahmegewicht:", &lbl_FallauswahlAufnahmegewicht, "lbl_FallauswahlAufnahmegewicht"},
        {"Entlassungsdatum:", &lbl_FallauswahlEntlassungsdatum, "lbl_FallauswahlEntlassungsdatum"},
        {"Entlassungsgrund:", &lbl_FallauswahlEntlassungsgrund, "lbl_FallauswahlEntlassungsgrund"},
        {"Beurlaubungstage:", &lbl_FallauswahlBeurlaubungstage, "lbl_FallauswahlBeurlaubungstage"},
        {"Beatmungsstunden:", &lbl_FallauswahlBeatmungsstunden, "lbl_FallauswahlBeatmungsstunden"},
        {"DRG aus Datei \"Entgelte\":", &lbl_FallauswahlDRGausDateiEntgelte, "lbl_FallauswahlDRGausDateiEntgelte"},
        {"FAB §301:", &lbl_FallauswahlFab301, "lbl_FallauswahlFab301"},
    };
    int row = 0;
    for (const Zeile &z : zeilen) {
        pg->addWidget(new QLabel(QString::fromUtf8(z.text)), row, 0);
        *z.label = wert(z.name);
        pg->addWidget(*z.label, row++, 1);
    }
    // After the loop row is the first free one; giving it the stretch keeps the labels together at
    // the top.
    pg->setRowStretch(row, 1);
    auto *satz = new QGroupBox(QStringLiteral("Datensatz"));
    auto *sg = new QGridLayout(satz);
    const Zeile satzZeilen[] = {
        {"Letzte Änderung:", &lbl_FallauswahlLetzteAenderung, "lbl_FallauswahlLetzteAenderung"},
        {"Geprüft:", &lbl_FallauswahlGeprueft, "lbl_FallauswahlGeprueft"},
        {"Status:", &lbl_FallauswahlStatus, "lbl_FallauswahlStatus"},
        {"Fehler:", &lbl_FallauswahlFehler, "lbl_FallauswahlFehler"},
    };
    row = 0;
    for (const Zeile &z : satzZeilen) {
        sg->addWidget(new QLabel(QString::fromUtf8(z.text)), row, 0);
        *z.label = wert(z.name);
        sg->addWidget(*z.label, row++, 1);
    }
    auto *rechts = new QVBoxLayout;
    rechts->addWidget(patient, 1);
    rechts->addWidget(satz);
    unten->addLayout(codes, 3);
    unten->addLayout(rechts, 2);

    auto *split = new QSplitter(Qt::Vertical);
    split->addWidget(grid_FallauswahlFallauswahl);
    auto *w = new QWidget;
    w->setLayout(unten);
    unten->setContentsMargins(0, 0, 0, 0);
    split->addWidget(w);
    split->setStretchFactor(0, 3);
    split->setStretchFactor(1, 2);
    v->addWidget(split, 1);
    return tab;
}

// Sets the hospital's values, the comparison results and the auditor's editors side by side and
// connects them. Results follow every change of a value; storing follows a change by the auditor.
// The handlers are connected after the editors have got their start values, so building the tab
// writes nothing.
QWidget *AuditPage::buildFalldaten()
{
    auto *tab = new QWidget;
    auto *v = new QVBoxLayout(tab);
    auto *kopf = new QHBoxLayout;
    kopf->addWidget(new QLabel(QStringLiteral("Fall:")));
    lbl_PruefungFalldatenFallnummer = named(new QLabel, "lbl_PruefungFalldatenFallnummer");
    lbl_PruefungFalldatenFallnummer->setStyleSheet(QStringLiteral("font-weight: bold;"));
    kopf->addWidget(lbl_PruefungFalldatenFallnummer);
    kopf->addStretch();
    XiButton19 = named(new QPushButton, "XiButton19");
    kopf->addWidget(XiButton19);
    v->addLayout(kopf);

    // Column 0 is the overall result, 1 to 6 are the hospital's values and 7 to 12 the auditor's
    // in the same order. The numbers return in the widths, the text function and sortiere.
    grid_PruefungFalldatenFalldaten =
        liste("grid_PruefungFalldatenFalldaten",
              {QStringLiteral("Prüfung"), QStringLiteral("Aufn.-Datum"), QStringLiteral("Entl.-Datum"),
               QStringLiteral("Aufn.-Gewicht"), QStringLiteral("Aufn.-Anlass"), QStringLiteral("Entl.-Grund"),
               QStringLiteral("BS"), QStringLiteral("Aufn.-Datum"), QStringLiteral("Entl.-Datum"),
               QStringLiteral("Aufn.-Gewicht"), QStringLiteral("Aufn.-Anlass"), QStringLiteral("Entl.-Grund"),
               QStringLiteral("BS")});
    grid_PruefungFalldatenFalldaten->setAlternatingRowColors(false);
    // Thirteen columns side by side: each only as wide as its head or its date.
    spaltenBreiten(grid_PruefungFalldatenFalldaten, {1, 2, 7, 8}, false);
    // The list holds a single row, that of the loaded case, so it needs little height.
    grid_PruefungFalldatenFalldaten->setMaximumHeight(80);
    grid_PruefungFalldatenFalldaten->setGetText([](const VNode *n, int c) -> QString {
        const auto *f = VirtualTree::nodeData<eCatPruefungFalldatenTreeData>(const_cast<VNode *>(n));
        if (!f)
            return QString();
        switch (c) {
        case 0:
            return f->FPruefung;
        case 1:
            return datumText(f->FKH_Aufnahmedatum);
        case 2:
            return datumText(f->FKH_Entlassungsdatum);
        case 3:
            return f->FKH_Aufnahmegewicht;
        case 4:
            return f->FKH_Aufnahmeanlass;
        case 5:
            return f->FKH_Entlassungsgrund;
        case 6:
            return f->FKH_Beatmungsstunden;
        case 7:
            return datumText(f->FAUD_Aufnahmedatum);
        case 8:
            return datumText(f->FAUD_Entlassungsdatum);
        case 9:
            return f->FAUD_Aufnahmegewicht;
        case 10:
            return f->FAUD_Aufnahmeanlass;
        case 11:
            return f->FAUD_Entlassungsgrund;
        case 12:
            return f->FAUD_Beatmungsstunden;
        default:
            return QString();
        }
    });
    // The delegate asks this function for the result of the row it paints; a node without a record
    // gives an empty result.
    grid_PruefungFalldatenFalldaten->setItemDelegate(new PruefungFarbe(grid_PruefungFalldatenFalldaten, [](VNode *n) {
        const auto *f = VirtualTree::nodeData<eCatPruefungFalldatenTreeData>(n);
        return f ? f->FPruefung : QString();
    }));
    connect(grid_PruefungFalldatenFalldaten, &VirtualTree::focusChanged, this,
            &AuditPage::grid_PruefungFalldatenFalldatenFocusChanged);
    v->addWidget(grid_PruefungFalldatenFalldaten);

    // Column 0 of the grid holds the captions, 1 and 2 the hospital, 3 the result, 4 and 5 the
    // auditor. Rows 1 to 6 have the same value in all of them, so a row added in one group shifts
    // the others.
    auto *g = new QGridLayout;
    g->addWidget(named(new QLabel(QStringLiteral("Krankenhaus")), "lbl_KopfKrankenhaus"), 0, 1, 1, 2);
    g->addWidget(named(new QLabel(QStringLiteral("Prüfung")), "lbl_KopfPruefung"), 0, 3);
    g->addWidget(named(new QLabel(QStringLiteral("Audit-Team")), "lbl_KopfAuditTeam"), 0, 4, 1, 2);
    for (QLabel *k : tab->findChildren<QLabel *>(QRegularExpression(QStringLiteral("^lbl_Kopf"))))
        k->setStyleSheet(QStringLiteral("font-weight: bold; color: #1f3f6a;"));
    const QString labels[6] = {QStringLiteral("Aufnahmedatum:"),    QStringLiteral("Entlassungsdatum:"),
                               QStringLiteral("Aufnahmegewicht:"),  QStringLiteral("Aufnahmeanlass:"),
                               QStringLiteral("Entlassungsgrund:"), QStringLiteral("Beatmungsstunden:")};
    for (int i = 0; i < 6; ++i)
        g->addWidget(new QLabel(labels[i]), i + 1, 0);

    txt_PruefungFalldatenKrankenhausAufnahmedatum = readOnlyEdit("txt_PruefungFalldatenKrankenhausAufnahmedatum");
    txt_PruefungFalldatenKrankenhausEntlassungsdatum = readOnlyEdit("txt_PruefungFalldatenKrankenhausEntlassungsdatum");
    txt_PruefungFalldatenKrankenhausAufnahmegewicht = readOnlyEdit("txt_PruefungFalldatenKrankenhausAufnahmegewicht");
    txt_PruefungFalldatenKrankenhausAufnahmeanlassABK =
        readOnlyEdit("txt_PruefungFalldatenKrankenhausAufnahmeanlassABK");
    txt_PruefungFalldatenKrankenhausAufnahmeanlass = readOnlyEdit("txt_PruefungFalldatenKrankenhausAufnahmeanlass");
    txt_PruefungFalldatenKrankenhausEntlassungsgrundABK =
        readOnlyEdit("txt_PruefungFalldatenKrankenhausEntlassungsgrundABK");
    txt_PruefungFalldatenKrankenhausEntlassungsgrund = readOnlyEdit("txt_PruefungFalldatenKrankenhausEntlassungsgrund");
    txt_PruefungFalldatenKrankenhausBeatmungsstunden = readOnlyEdit("txt_PruefungFalldatenKrankenhausBeatmungsstunden");
    txt_PruefungFalldatenKrankenhausAufnahmeanlassABK->setMaximumWidth(50);
    txt_PruefungFalldatenKrankenhausEntlassungsgrundABK->setMaximumWidth(50);
    g->addWidget(txt_PruefungFalldatenKrankenhausAufnahmedatum, 1, 1, 1, 2);
    g->addWidget(txt_PruefungFalldatenKrankenhausEntlassungsdatum, 2, 1, 1, 2);
    g->addWidget(txt_PruefungFalldatenKrankenhausAufnahmegewicht, 3, 1, 1, 2);
    g->addWidget(txt_PruefungFalldatenKrankenhausAufnahmeanlassABK, 4, 1);
    g->addWidget(txt_PruefungFalldatenKrankenhausAufnahmeanlass, 4, 2);
    g->addWidget(txt_PruefungFalldatenKrankenhausEntlassungsgrundABK, 5, 1);
    g->addWidget(txt_PruefungFalldatenKrankenhausEntlassungsgrund, 5, 2);
    g->addWidget(txt_PruefungFalldatenKrankenhausBeatmungsstunden, 6, 1, 1, 2);

    txt_PruefungFalldatenPruefungAufnahmedatum = readOnlyEdit("txt_PruefungFalldatenPruefungAufnahmedatum");
    txt_PruefungFalldatenPruefungEntlassungsdatum = readOnlyEdit("txt_PruefungFalldatenPruefungEntlassungsdatum");
    txt_PruefungFalldatenPruefungAufnahmegewicht = readOnlyEdit("txt_PruefungFalldatenPruefungAufnahmegewicht");
    txt_PruefungFalldatenPruefungAufnahmeanlass = readOnlyEdit("txt_PruefungFalldatenPruefungAufnahmeanlass");
    txt_PruefungFalldatenPruefungEntlassungsgrund = readOnlyEdit("txt_PruefungFalldatenPruefungEntlassungsgrund");
    txt_PruefungFalldatenPruefungBeatmungsstunden = readOnlyEdit("txt_PruefungFalldatenPruefungBeatmungsstunden");
    QLineEdit *ergebnisse[6] = {
        txt_PruefungFalldatenPruefungAufnahmedatum,    txt_PruefungFalldatenPruefungEntlassungsdatum,
        txt_PruefungFalldatenPruefungAufnahmegewicht,  txt_PruefungFalldatenPruefungAufnahmeanlass,
        txt_PruefungFalldatenPruefungEntlassungsgrund, txt_PruefungFalldatenPruefungBeatmungsstunden};
    for (int i = 0; i < 6; ++i) {
        ergebnisse[i]->setMaximumWidth(44);
        ergebnisse[i]->setAlignment(Qt::AlignCenter);
        g->addWidget(ergebnisse[i], i + 1, 3);
    }

    // Creates a date and a time editor for one grid row. The pointers are taken by reference so
    // that the new widgets end up in the members passed in. Both start values are set before any
    // handler is connected.
    auto datumZeit = [&](QDateEdit *&d, QTimeEdit *&t, const char *dn, const char *tn, int r) {
        d = named(new QDateEdit, dn);
        d->setDisplayFormat(QStringLiteral("dd.MM.yyyy"));
        d->setCalendarPopup(true);
        d->setMinimumDate(QDate(1900, 1, 1));
        d->setDate(QDate(1900, 1, 1));
        t = named(new QTimeEdit, tn);
        t->setDisplayFormat(QStringLiteral("HH:mm:ss"));
        t->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        g->addWidget(d, r, 4);
        g->addWidget(t, r, 5, Qt::AlignLeft);
    };
    datumZeit(dt_PruefungFalldatenAuditAufnahmedatum, dt_PruefungFalldatenAuditAufnahmedatumZeit,
              "dt_PruefungFalldatenAuditAufnahmedatum", "dt_PruefungFalldatenAuditAufnahmedatumZeit", 1);
    datumZeit(dt_PruefungFalldatenAuditEntlassungsdatum, dt_PruefungFalldatenAuditEntlassungsdatumZeit,
              "dt_PruefungFalldatenAuditEntlassungsdatum", "dt_PruefungFalldatenAuditEntlassungsdatumZeit", 2);
    // Accepts digits alone and also the empty text, which vergleicheBeatmung then replaces by "0".
    // It serves the ventilation hours; the weight has a validator with an upper limit.
    auto *ziffern = new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), this);
    txt_PruefungFalldatenAuditAufnahmegewicht = named(new QLineEdit, "txt_PruefungFalldatenAuditAufnahmegewicht");
    // The weight column holds a 32-bit integer: a greater number would be stored as another.
    auto *gewichtBis = new ZiffernBis(std::numeric_limits<qint32>::max(), this);
    txt_PruefungFalldatenAuditAufnahmegewicht->setValidator(gewichtBis);
    g->addWidget(txt_PruefungFalldatenAuditAufnahmegewicht, 3, 4, 1, 2);
    lbl_AufnahmegewichtZuGross = named(new QLabel, "lbl_AufnahmegewichtZuGross");
    lbl_AufnahmegewichtZuGross->setWordWrap(true);
    lbl_AufnahmegewichtZuGross->setStyleSheet(QStringLiteral("color: #a0321e;"));
    // The limit in the message comes from the validator, so the two cannot drift apart.
    lbl_AufnahmegewichtZuGross->setText(
        QStringLiteral("Ein Aufnahmegewicht über %1 kann nicht gespeichert werden: die Ziffer wurde nicht übernommen.")
            .arg(gewichtBis->hoechstens()));
    lbl_AufnahmegewichtZuGross->setVisible(false);
    g->addWidget(lbl_AufnahmegewichtZuGross, 7, 4, 1, 2);
    // A digit kept out for the number's size is said; any other key is discarded without a word.
    connect(txt_PruefungFalldatenAuditAufnahmegewicht, &QLineEdit::inputRejected, this, [this, gewichtBis] {
        if (gewichtBis->zuGrossAbgewiesen())
            lbl_AufnahmegewichtZuGross->setVisible(true);
    });
    // textEdited comes from typing and not from setText, so the hint goes with the next accepted
    // key. A change of case hides it in eCatFelderleeren.
    connect(txt_PruefungFalldatenAuditAufnahmegewicht, &QLineEdit::textEdited, this,
            [this] { lbl_AufnahmegewichtZuGross->setVisible(false); });
    box_PruefungFalldatenAuditAufnahmeanlass = named(new QComboBox, "box_PruefungFalldatenAuditAufnahmeanlass");
    box_PruefungFalldatenAuditAufnahmeanlass->addItems({QStringLiteral("B"), QStringLiteral("E"), QStringLiteral("G"),
                                                        QStringLiteral("K"), QStringLiteral("N"), QStringLiteral("R"),
                                                        QStringLiteral("V"), QStringLiteral("Z")});
    // A combo box selects its first entry when entries are added to an empty one; -1 takes that
    // back, so that no reason appears chosen before a case is loaded.
    box_PruefungFalldatenAuditAufnahmeanlass->setCurrentIndex(-1);
    txt_PruefungFalldatenAuditAufnahmeanlass = readOnlyEdit("txt_PruefungFalldatenAuditAufnahmeanlass");
    g->addWidget(box_PruefungFalldatenAuditAufnahmeanlass, 4, 4);
    g->addWidget(txt_PruefungFalldatenAuditAufnahmeanlass, 4, 5);
    box_PruefungFalldatenAuditEntlassungsgrund = named(new QComboBox, "box_PruefungFalldatenAuditEntlassungsgrund");
    // The entry's text is the bare code, because falldatenFuellen looks for the stored code with
    // findText and editorWerte reads it back from the current text.
    for (const auto &r : schema::entlassungsgruende())
        box_PruefungFalldatenAuditEntlassungsgrund->addItem(r.first);
    box_PruefungFalldatenAuditEntlassungsgrund->setCurrentIndex(-1);
    txt_PruefungFalldatenAuditEntlassungsgrund = readOnlyEdit("txt_PruefungFalldatenAuditEntlassungsgrund");
    g->addWidget(box_PruefungFalldatenAuditEntlassungsgrund, 5, 4);
    g->addWidget(txt_PruefungFalldatenAuditEntlassungsgrund, 5, 5);
    txt_PruefungFalldatenAuditBeatmungsstunden = named(new QLineEdit, "txt_PruefungFalldatenAuditBeatmungsstunden");
    txt_PruefungFalldatenAuditBeatmungsstunden->setValidator(ziffern);
    g->addWidget(txt_PruefungFalldatenAuditBeatmungsstunden, 6, 4, 1, 2);
    g->setColumnStretch(2, 2);
    g->setColumnStretch(5, 2);
    v->addLayout(g);

    auto *bem = new QGroupBox(QStringLiteral("Bemerkungen"));
    auto *bl = new QVBoxLayout(bem);
    mem_PruefungFalldatenBemerkungen = named(new QPlainTextEdit, "mem_PruefungFalldatenBemerkungen");
    bl->addWidget(mem_PruefungFalldatenBemerkungen);
    lbl_BemerkungenNichtGespeichert = named(new QLabel, "lbl_BemerkungenNichtGespeichert");
    lbl_BemerkungenNichtGespeichert->setWordWrap(true);
    lbl_BemerkungenNichtGespeichert->setStyleSheet(QStringLiteral("color: #a0321e;"));
    lbl_BemerkungenNichtGespeichert->setText(
        QStringLiteral("Die Bemerkung ist noch nicht gespeichert: ein anderer Arbeitsplatz oder ein Import ändert "
                       "gerade die Fälle. Sie bleibt stehen und wird gespeichert, sobald das wieder möglich ist."));
    lbl_BemerkungenNichtGespeichert->setVisible(false);
    bl->addWidget(lbl_BemerkungenNichtGespeichert);
    v->addWidget(bem, 1);

    // Results as the values change; writes only when the auditor changed something.
    connect(dt_PruefungFalldatenAuditAufnahmedatum, &QDateEdit::dateChanged, this, [this] {
        vergleicheAufnahme();
        schreibeWennBearbeitet();
    });
    connect(dt_PruefungFalldatenAuditAufnahmedatumZeit, &QTimeEdit::timeChanged, this, [this] {
        vergleicheAufnahme();
        schreibeWennBearbeitet();
    });
    connect(dt_PruefungFalldatenAuditEntlassungsdatum, &QDateEdit::dateChanged, this, [this] {
        vergleicheEntlassung();
        schreibeWennBearbeitet();
    });
    connect(dt_PruefungFalldatenAuditEntlassungsdatumZeit, &QTimeEdit::timeChanged, this, [this] {
        vergleicheEntlassung();
        schreibeWennBearbeitet();
    });
    // A new hospital date is compared by the day alone. When a case is filled in, falldatenFuellen
    // compares once more with the time afterwards.
    connect(txt_PruefungFalldatenKrankenhausAufnahmedatum, &QLineEdit::textChanged, this,
            [this] { vergleicheAufnahme(true); });
    connect(txt_PruefungFalldatenKrankenhausEntlassungsdatum, &QLineEdit::textChanged, this,
            [this] { vergleicheEntlassung(true); });
    // The result follows each key, while storing waits for editingFinished, which comes with Enter
    // or on leaving the field. A half-typed weight is therefore shown as a difference but not
    // written by this field's own signals.
    connect(txt_PruefungFalldatenAuditAufnahmegewicht, &QLineEdit::textChanged, this, [this] { vergleicheGewicht(); });
    connect(txt_PruefungFalldatenAuditBeatmungsstunden, &QLineEdit::textChanged, this,
            [this] { vergleicheBeatmung(); });
    connect(txt_PruefungFalldatenAuditAufnahmegewicht, &QLineEdit::editingFinished, this,
            &AuditPage::schreibeWennBearbeitet);
    connect(txt_PruefungFalldatenAuditBeatmungsstunden, &QLineEdit::editingFinished, this,
            &AuditPage::schreibeWennBearbeitet);
    // The comparison depends on whether the description is empty, so a change of the description
    // alone must renew the result too.
    connect(txt_PruefungFalldatenAuditAufnahmeanlass, &QLineEdit::textChanged, this,
            [this] { vergleicheAufnahmeanlass(); });
    connect(txt_PruefungFalldatenAuditEntlassungsgrund, &QLineEdit::textChanged, this,
            [this] { vergleicheEntlassungsgrund(); });
    // The lookup comes first because the comparison gives no result while the description is
    // empty; then the result is formed, and the storing comes last because it includes the result.
    connect(box_PruefungFalldatenAuditAufnahmeanlass, &QComboBox::currentIndexChanged, this, [this] {
        grundNachschlagen(Grundliste::Aufnahmeanlass, box_PruefungFalldatenAuditAufnahmeanlass,
                          txt_PruefungFalldatenAuditAufnahmeanlass);
        vergleicheAufnahmeanlass();
        schreibeWennBearbeitet();
    });
    connect(box_PruefungFalldatenAuditEntlassungsgrund, &QComboBox::currentIndexChanged, this, [this] {
        grundNachschlagen(Grundliste::Entlassungsgrund, box_PruefungFalldatenAuditEntlassungsgrund,
                          txt_PruefungFalldatenAuditEntlassungsgrund);
        vergleicheEntlassungsgrund();
        schreibeWennBearbeitet();
    });
    // The hospital's code is a text field without a list, so its own change starts the lookup of
    // the description beside it.
    connect(txt_PruefungFalldatenKrankenhausAufnahmeanlassABK, &QLineEdit::textChanged, this, [this] {
        krankenhausGrund(Grundliste::Aufnahmeanlass, txt_PruefungFalldatenKrankenhausAufnahmeanlassABK,
                         txt_PruefungFalldatenKrankenhausAufnahmeanlass);
    });
    connect(txt_PruefungFalldatenKrankenhausEntlassungsgrundABK, &QLineEdit::textChanged, this, [this] {
        krankenhausGrund(Grundliste::Entlassungsgrund, txt_PruefungFalldatenKrankenhausEntlassungsgrundABK,
                         txt_PruefungFalldatenKrankenhausEntlassungsgrund);
    });
    // Every keystroke is stored, but waits only briefly for another workstation, and not at all while a change waits
    // already; leaving the field stores what is still pending, in the same way.
    connect(mem_PruefungFalldatenBemerkungen, &QPlainTextEdit::textChanged, this, [this] {
        if (!zustand.KlickAktualisierung)
            falldatenSpeichern(true);
    });
    // The filter reports when the box loses the focus, at which point a change still pending is
    // tried again.
    mem_PruefungFalldatenBemerkungen->installEventFilter(this);
    return tab;
}

// Creates the sheet for one kind of code and makes its controls known under the page's member
// names. These members are further pointers to the sheet's own widgets, not copies, so the page
// and the sheet work on the same controls.
AuditKodeBlatt *AuditPage::buildKodeBlatt(KodeArt art)
{
    const bool icd = art == KodeArt::ICD;
    // The sheet gets the state flags and the matching list and count label of the case selection,
    // which must exist by now. The two calls differ in nothing but which of each pair is chosen.
    auto *b = new AuditKodeBlatt(art, m_main, m_db,
                                 {zustand.AuditFallauswahl,
                                  icd ? zustand.DiagnosenDatensatzHinzufuegen : zustand.ProzedurenDatensatzHinzufuegen,
                                  icd ? zustand.AuditICDListeAktualisiert : zustand.AuditOPSListeAktualisiert},
                                 icd ? grid_FallauswahlDiagnosen : grid_FallauswahlProzeduren,
                                 icd ? lbl_FallauswahlAnzahlICD : lbl_FallauswahlAnzahlOPS);
    (icd ? m_diagnosen : m_prozeduren) = b;
    // The form's names of the sheet's controls.
    (icd ? lbl_PruefungDiagnosenFallnummer : lbl_PruefungProzedurenFallnummer) = b->fallnummer;
    (icd ? btn_eCatDiagnoseHinzufuegen : btn_eCatProzedurenHinzufuegen) = b->hinzufuegenKnopf;
    (icd ? XiButton20 : XiButton21) = b->bereichKnopf;
    (icd ? grid_PruefungDiagnosenDiagnosen : grid_PruefungProzedurenProzeduren) = b->grid;
    (icd ? pm_Diagnosen : pm_Prozeduren) = b->menu;
    (icd ? MenuItem1 : MenuItem2) = b->neu;
    (icd ? Diagnosewiederherstellen1 : Prozedurwiederherstellen1) = b->wieder;
    (icd ? MenuItem3 : MenuItem5) = b->weg;
    (icd ? txt_PruefungDiagnosenKrankenhausLaufendeNummer : txt_PruefungProzedurenKrankenhausLaufendeNummer) = b->nr;
    (icd ? txt_PruefungDiagnosenKrankenhausKode : txt_PruefungProzedurenKrankenhausKode) = b->khKode;
    (icd ? mem_PruefungDiagnosenKrankenhausBezeichnung : mem_PruefungProzedurenKrankenhausBezeichnung) = b->khText;
    (icd ? txt_PruefungDiagnosenPruefungKode : txt_PruefungProzedurenPruefungKode) = b->pruefung;
    (icd ? box_PruefungDiagnosenAuditKode : box_PruefungProzedurenAuditKode) = b->box;
    (icd ? mem_PruefungDiagnosenAuditBezeichnung : mem_PruefungProzedurenAuditBezeichnung) = b->audText;
    (icd ? txt_PruefungDiagnosenAuditBemerkung : txt_PruefungProzedurenAuditBemerkung) = b->bemerkung;
    (icd ? chk_HauptdiagnoseJa : chk_HauptprozedurJa) = b->haupt;
    // The take-over button is kept for the diagnosis sheet alone; the procedure sheet has no
    // member for it on the page.
    if (icd)
        XiButton28 = b->uebernehmenKnopf;
    // Either sheet may ask for the catalogues; kodeboxenFuellen then loads both, so the second
    // request finds them loaded.
    connect(b, &AuditKodeBlatt::katalogeGebraucht, this, &AuditPage::kodeboxenFuellen);
    return b;
}

// Fills the code boxes of both sheets once. While the main connection is closed the flag stays
// unset, so a later request gets another chance.
void AuditPage::kodeboxenFuellen()
{
    if (zustand.kodeboxenGefuellt || !hauptOffen())
        return;
    // Set before the loading: a catalogue that cannot be read is reported once and not at each
    // further request.
    zustand.kodeboxenGefuellt = true;
    try {
        m_diagnosen->katalogLaden();
        m_prozeduren->katalogLaden();
    } catch (const DbError &e) {
        fehler(QStringLiteral("Die Kodes des Katalogs konnten nicht gelesen werden."), e.text());
    }
}

// A tab with just a heading and the area button. The button goes back through the reference, so
// the constructor finds it in its member when it collects the area buttons.
QWidget *AuditPage::buildBereichTab(QPushButton *&button, const char *name, const QString &text)
{
    auto *tab = new QWidget;
    auto *v = new QVBoxLayout(tab);
    auto *kopf = new QHBoxLayout;
    kopf->addWidget(new QLabel(text));
    kopf->addStretch();
    button = named(new QPushButton, name);
    kopf->addWidget(button);
    v->addLayout(kopf);
    v->addStretch();
    return tab;
}

// Sees the events before the watched widget does. Leaving the remark box triggers a brief store
// and the event goes on; Enter in the case number field loads and stops here, while other keys
// pass on to the field.
bool AuditPage::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == mem_PruefungFalldatenBemerkungen && event->type() == QEvent::FocusOut &&
        !zustand.KlickAktualisierung)
        falldatenSpeichern(true);
    if (watched == txt_FallauswahlFallnummer && event->type() == QEvent::KeyPress) {
        auto *k = static_cast<QKeyEvent *>(event);
        if (k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) {
            txt_FallauswahlFallnummerKeyPress(Qt::Key_Return);
            return true;
        }
        txt_FallauswahlFallnummerKeyPress(k->key());
    }
    return QWidget::eventFilter(watched, event);
}

void AuditPage::busy(bool on)
{
    // A read that waits to be tried again keeps the panel.
    pnl_eCatSuche->setVisible(on || m_nochmal->isActive());
    // Lets the panel be painted before a blocking read. User input is left out, so that no click
    // or key can start a second load from within this one.
    if (on)
        QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

// Enter loads the cases. Any other key just switches the panel on and off again, which stays
// visible if a read is waiting to be retried.
void AuditPage::txt_FallauswahlFallnummerKeyPress(int key)
{
    if (key != Qt::Key_Return && key != Qt::Key_Enter) {
        busy(true);
        busy(false);
        return;
    }
    laden();
}

void AuditPage::XiButton18Click()
{
    laden();
}

// Decides what becomes of a failed read: true means that the step will run again shortly and the
// caller stays silent, false that the caller shows the error. Errors other than a lock are not
// retried and reset the clock.
bool AuditPage::spaeterNochmal(const DbError &e, std::function<void()> schritt)
{
    if (e.kind() != DbError::Kind::Locked) {
        m_gesperrtSeit.invalidate();
        return false;
    }
    // The clock runs from the first failure across all retries. With a time-out of 5000 ms, and
    // tries that wait 500 ms with a pause of 200 ms, the failures fall at about 0, 700, 1400 and
    // so on to 4900 ms; the one at 5600 ms gives up.
    if (!m_gesperrtSeit.isValid())
        m_gesperrtSeit.start();
    // Past the time-out a statement would have waited, the lock is said to be held.
    if (m_gesperrtSeit.elapsed() >= db::lockTimeout(m_db.connection())) {
        m_gesperrtSeit.invalidate();
        return false;
    }
    m_nochmalSchritt = std::move(schritt);
    m_nochmal->start();
    pnl_eCatSuche->setVisible(true);
    return true;
}

// Reads the cases for the number entered and shows the first. The page is emptied before the read,
// so a failed load leaves no old case in the editors, while the list itself is kept until the new
// rows are there.
void AuditPage::laden()
{
    // A load asked for now replaces one that waits to be tried again.
    m_nochmal->stop();
    m_nochmalSchritt = {};
    WaitCursor wait;
    busy(true);
    bool geladen = false;
    try {
        m_db.ensureOpen();
        eCatFelderleeren();
        QList<eCatFallauswahlTreeData> rows;
        {
            // The brief wait applies to this read and ends with the block, before the list is
            // filled and the first case is loaded.
            const db::LockTimeout kurz(m_db.connection(), kKurzWartenMs);
            rows = faelleNachNummer(m_db.connection(), txt_FallauswahlFallnummer->text());
        }
        m_gesperrtSeit.invalidate();
        fallListeFuellen(rows, chk_FallListehinzufuegen->isChecked());
        geladen = true;
        if (grid_FallauswahlFallauswahl->rootNodeCount() > 0) {
            VNode *first = grid_FallauswahlFallauswahl->rootChild(0);
            // Focusing a row that already has the focus raises no change, so the handler is called
            // directly; otherwise the emptied page would stay empty. When rows are appended, the
            // first row is that of the earlier list and not of this load.
            if (grid_FallauswahlFallauswahl->focusedNode() == first)
                grid_FallauswahlFallauswahlFocusChanged(first);
            else
                grid_FallauswahlFallauswahl->setFocusedNode(first);
        }
    } catch (const DbError &e) {
        // The retry calls laden from the start and reads the number field and the check box again,
        // so what they hold then counts.
        if (!spaeterNochmal(e, [this] { laden(); }))
            fehler(QStringLiteral("Die Fälle konnten nicht geladen werden."), e.text());
    }
    busy(false);
    // The follow-up job starts only after a successful read and once the panel is released. A load
    // waiting for its retry starts it when it succeeds.
    if (geladen) {
        m_main.Updateart = QStringLiteral("Fallauswahlaktualisieren");
        if (m_main.eCatErsteAktualisierung && starteJob)
            starteJob(m_main.Updateart);
    }
}

// Clears the list first unless the rows are to be appended. Appending does not look for a case
// that is in the list already, so loading the same number twice adds its row twice.
void AuditPage::fallListeFuellen(const QList<eCatFallauswahlTreeData> &rows, bool anhaengen)
{
    if (!anhaengen)
        grid_FallauswahlFallauswahl->clear();
    {
        UpdateBracket bracket(grid_FallauswahlFallauswahl);
        for (const eCatFallauswahlTreeData &r : rows)
            grid_FallauswahlFallauswahl->addNode(nullptr, r);
    }
    // The rows of this load; with appending that is not the list's total.
    lbl_FallasuwahlAnzahlFallauswahl->setText(QString::number(rows.size()));
}

// Puts the focus back on the first case, which loads it again even if it had the focus. In the
// other three lists a row that is already focused stays so; just a list without a focus gets its
// first row.
void AuditPage::ersteKnotenFokussieren()
{
    if (grid_FallauswahlFallauswahl->rootNodeCount() > 0) {
        VNode *first = grid_FallauswahlFallauswahl->rootChild(0);
        if (grid_FallauswahlFallauswahl->focusedNode() == first)
            grid_FallauswahlFallauswahlFocusChanged(first);
        else
            grid_FallauswahlFallauswahl->setFocusedNode(first);
    }
    for (VirtualTree *t :
         {grid_PruefungFalldatenFalldaten, grid_PruefungDiagnosenDiagnosen, grid_PruefungProzedurenProzeduren})
        if (t->rootNodeCount() > 0 && !t->focusedNode())
            t->setFocusedNode(t->rootChild(0));
}

void AuditPage::grid_FallauswahlFallauswahlFocusChanged(VNode *node)
{
    // The flag is set while FallauswahlDetails fills the page; a focus change raised by that
    // filling must not load a case inside the load.
    if (!node || zustand.AuditFallauswahl)
        return;
    // The list is disabled so that no other case can be picked while this one loads. A disabled
    // widget cannot keep the keyboard focus, which is why it is given back at the end, also after
    // an error.
    grid_FallauswahlFallauswahl->setEnabled(false);
    m_nochmal->stop();
    m_nochmalSchritt = {};
    try {
        m_db.ensureOpen();
        eCatFelderleeren();
        {
            const db::LockTimeout kurz(m_db.connection(), kKurzWartenMs);
            FallauswahlDetails();
        }
        m_gesperrtSeit.invalidate();
        pnl_eCatSuche->setVisible(false);
        // Focusing the case-data row runs its handler, which reads the remark and fills the
        // editors. That needs the case label set by FallauswahlDetails, so it comes after it.
        if (grid_PruefungFalldatenFalldaten->rootNodeCount() > 0)
            grid_PruefungFalldatenFalldaten->setFocusedNode(grid_PruefungFalldatenFalldaten->rootChild(0));
        PruefungsStatus();
    } catch (const DbError &e) {
        // The retry goes through fallNeuLaden, which asks for the focused row at that time.
        // Keeping the node pointer for later would fail if the list had been filled anew in
        // between.
        if (!spaeterNochmal(e, [this] { fallNeuLaden(); }))
            fehler(QStringLiteral("Der Fall konnte nicht geladen werden."), e.text());
    }
    grid_FallauswahlFallauswahl->setEnabled(true);
    grid_FallauswahlFallauswahl->setFocus();
}

// Reads the focused case and spreads it over the labels, the case-data row and the two code
// sheets. It relies on eCatFelderleeren having run: a case not found in the tables returns early
// and leaves the page empty, with no case loaded.
void AuditPage::FallauswahlDetails()
{
    Flagge guard(zustand.AuditFallauswahl);
    const auto *r = VirtualTree::nodeData<eCatFallauswahlTreeData>(grid_FallauswahlFallauswahl->focusedNode());
    if (!r)
        return;
    const QString key = r->FFallnummer;
    const FallDetails d = details(m_db.connection(), key);
    if (!d.gefunden)
        return;
    lbl_FallauswahlGeschlecht->setText(d.geschlecht);
    lbl_FallauswahlAlterInJahren->setText(d.alterInJahren);
    lbl_FallauswahlAlterInTagen->setText(d.alterInTagen);
    lbl_FallauswahlAufnahmedatum->setText(d.aufnahmedatum);
    lbl_FallauswahlAufnahmeanlass->setText(d.aufnahmeanlass);
    lbl_FallauswahlAufnahmegrund->setText(d.aufnahmegrund);
    lbl_FallauswahlAufnahmegewicht->setText(d.aufnahmegewicht);
    lbl_FallauswahlEntlassungsdatum->setText(d.entlassungsdatum);
    lbl_FallauswahlEntlassungsgrund->setText(d.entlassungsgrund);
    lbl_FallauswahlBeurlaubungstage->setText(d.beurlaubungstage);
    lbl_FallauswahlBeatmungsstunden->setText(d.beatmungsstunden);
    // From here on fallKey names this case. The three labels are set before the lists are filled,
    // because handlers of the lists and sheets look the case up there.
    lbl_PruefungFalldatenFallnummer->setText(key);
    lbl_PruefungDiagnosenFallnummer->setText(key);
    lbl_PruefungProzedurenFallnummer->setText(key);

    grid_PruefungFalldatenFalldaten->clear();
    grid_PruefungFalldatenFalldaten->addNode(nullptr, d.falldaten);
    m_diagnosen->fallZeigen(d);
    m_prozeduren->fallZeigen(d);
}

// Brings the page back to the state without a case. A remark not yet stored is looked after first,
// while the box and the label still hold it and its case; after that the labels go, then the lists
// and editors.
void AuditPage::eCatFelderleeren()
{
    offenBehalten();
    for (QLabel *l : {lbl_FallauswahlGeschlecht, lbl_FallauswahlAlterInJahren, lbl_FallauswahlAlterInTagen,
                      lbl_FallauswahlAufnahmedatum, lbl_FallauswahlAufnahmeanlass, lbl_FallauswahlAufnahmegrund,
                      lbl_FallauswahlAufnahmegewicht, lbl_FallauswahlEntlassungsdatum, lbl_FallauswahlEntlassungsgrund,
                      lbl_FallauswahlBeurlaubungstage, lbl_FallauswahlBeatmungsstunden,
                      lbl_FallauswahlDRGausDateiEntgelte, lbl_FallauswahlFab301, lbl_FallauswahlLetzteAenderung,
                      lbl_FallauswahlGeprueft, lbl_FallauswahlFehler, lbl_FallauswahlStatus})
        l->clear();
    lbl_FallauswahlAnzahlICD->setText(QStringLiteral("0"));
    lbl_FallauswahlAnzahlOPS->setText(QStringLiteral("0"));
    grid_FallauswahlDiagnosen->clear();
    grid_FallauswahlProzeduren->clear();
    // The case labels first: with no case loaded, the change handlers raised below write nothing.
    lbl_PruefungFalldatenFallnummer->clear();
    lbl_PruefungDiagnosenFallnummer->clear();
    lbl_PruefungProzedurenFallnummer->clear();
    grid_PruefungDiagnosenDiagnosen->clear();
    grid_PruefungFalldatenFalldaten->clear();
    grid_PruefungProzedurenProzeduren->clear();
    // Emptying a filled weight or hours field of the auditor leaves "0" in it, because its change
    // handler puts that in place of an empty text.
    for (QLineEdit *e :
         {txt_PruefungFalldatenKrankenhausAufnahmedatum, txt_PruefungFalldatenKrankenhausEntlassungsdatum,
          txt_PruefungFalldatenKrankenhausAufnahmegewicht, txt_PruefungFalldatenKrankenhausAufnahmeanlassABK,
          txt_PruefungFalldatenKrankenhausAufnahmeanlass, txt_PruefungFalldatenKrankenhausEntlassungsgrundABK,
          txt_PruefungFalldatenKrankenhausEntlassungsgrund, txt_PruefungFalldatenKrankenhausBeatmungsstunden,
          txt_PruefungFalldatenPruefungAufnahmedatum, txt_PruefungFalldatenPruefungEntlassungsdatum,
          txt_PruefungFalldatenPruefungAufnahmegewicht, txt_PruefungFalldatenPruefungAufnahmeanlass,
          txt_PruefungFalldatenPruefungEntlassungsgrund, txt_PruefungFalldatenPruefungBeatmungsstunden,
          txt_PruefungFalldatenAuditAufnahmegewicht, txt_PruefungFalldatenAuditBeatmungsstunden,
          txt_PruefungFalldatenAuditAufnahmeanlass, txt_PruefungFalldatenAuditEntlassungsgrund})
        e->clear();
    box_PruefungFalldatenAuditAufnahmeanlass->setCurrentIndex(-1);
    box_PruefungFalldatenAuditEntlassungsgrund->setCurrentIndex(-1);
    mem_PruefungFalldatenBemerkungen->clear();
    lbl_BemerkungenNichtGespeichert->setVisible(false);
    lbl_AufnahmegewichtZuGross->setVisible(false);
    // Without the values read there is no basis for a comparison, so falldatenSpeichern returns at
    // once until the next case has been filled in.
    m_falldatenGelesen.reset();
    m_diagnosen->leeren();
    m_prozeduren->leeren();
    // No case, no area done: the tabs must not show those of the case before.
    bereicheAnzeigen(Bereiche());
}

// The search runs as a modal dialog that works on this page. The follow-up job is started however
// the dialog was closed.
void AuditPage::Suche1Click()
{
    m_suche->exec();
    m_main.Updateart = QStringLiteral("Fallauswahlaktualisieren");
    if (m_main.eCatErsteAktualisierung && starteJob)
        starteJob(m_main.Updateart);
}

void AuditPage::Aktualisieren1Click()
{
    // A callback that is not set counts as inactive user administration, and nothing happens then.
    if (!benutzerverwaltungAktiv || !benutzerverwaltungAktiv())
        return;
    if (starteJob)
        starteJob(QStringLiteral("Fallauswahlaktualisieren"));
    ersteKnotenFokussieren();
}

QString AuditPage::fallKey() const
{
    // The label is the page's record of the loaded case, and empty means none. It can differ from
    // the focused row of the list: a case that details does not find leaves the label empty while
    // its row keeps the focus.
    return lbl_PruefungFalldatenFallnummer->text();
}

void AuditPage::bereicheAnzeigen(const Bereiche &b)
{
    // Icon 0 is the tick and 1 the cross. The button offers the opposite of the present state: a
    // done area shows the tick and the text for unmarking it.
    for (int i = 0; i < BereichAnzahl; ++i) {
        m_tabBild[i] = b.erledigt[i] ? 0 : 1;
        JvPageControl3->setTabIcon(i + 1, m_bilder[m_tabBild[i]]);
        m_bereichKnoepfe[i]->setText(b.erledigt[i] ? kUngeprueftMarkieren : kGeprueftMarkieren);
    }
}

// Works in two steps: it reads the areas and shows them, then sets back the status of a case with
// an open area. Each step reports its own error, so a failed reset does not take away the areas
// already shown.
void AuditPage::PruefungsStatus()
{
    const QString key = fallKey();
    std::optional<Bereiche> b;
    try {
        b = bereiche(m_db.connection(), key);
    } catch (const DbError &e) {
        fehler(QStringLiteral("Die Bereiche des Falls konnten nicht gelesen werden."), e.text());
    }
    // A case without a row of its own has no area done.
    bereicheAnzeigen(b ? *b : Bereiche());
    // Nothing is reset when the areas could not be read, when the case has no row, or when all its
    // areas are done.
    if (!b || b->alle())
        return;
    // An open area sets the case back to "ungeprüft", which only writes when the status is another. The case is
    // shown all the same: while another workstation's import holds the tables, the reset waits only briefly.
    try {
        const db::LockTimeout kurz(m_db.connection(), kKurzWartenMs);
        if (const std::optional<Bereiche> jetzt = pruefungsStatus(m_db.connection(), key))
            bereicheAnzeigen(*jetzt);
    } catch (const DbError &e) {
        fehler(QStringLiteral("Der Fall %1 hat einen offenen Bereich, sein Status konnte aber nicht auf "
                              "„ungeprüft“ zurückgesetzt werden.")
                   .arg(key),
               e.text());
    }
}

void AuditPage::bereichUmschalten(Bereich b)
{
    // Without a loaded case there is no row to mark.
    const QString key = fallKey();
    if (key.isEmpty())
        return;
    // The direction comes from what the button offers at the moment of the click, that is from the
    // state the auditor sees and not from the stored one.
    const bool erledigen = m_bereichKnoepfe[int(b)]->text() == kGeprueftMarkieren;
    try {
        m_db.ensureOpen();
        // A value holds the areas after the change and ends the method. Without one the case's row
        // is gone, and the code goes on behind the try block with the warning and a reload.
        const std::optional<Bereiche> neu = bereichSetzen(m_db.connection(), key, b, erledigen);
        if (neu) {
            bereicheAnzeigen(*neu);
            return;
        }
    } catch (const DbError &e) {
        fehler(QStringLiteral("Der Bereich konnte nicht markiert werden."), e.text());
        return;
    }
    dlg::warning(QStringLiteral("Den Fall %1 gibt es in den Prüftabellen nicht mehr: ein anderer Arbeitsplatz oder "
                                "ein Import hat ihn entfernt. Der Bereich wurde nicht markiert; der Fall wird neu "
                                "geladen.")
                     .arg(key));
    fallNeuLaden();
}

// Takes the case from the focused list row and not from fallKey, because a case without P21 rows
// can be focused although no case is loaded; such a case then gets the message for KeinFall.
void AuditPage::statusEintrag(int statusnummer)
{
    const auto *r = VirtualTree::nodeData<eCatFallauswahlTreeData>(grid_FallauswahlFallauswahl->focusedNode());
    if (!r)
        return;
    const QString key = r->FFallnummer;
    try {
        m_db.ensureOpen();
        switch (statusSetzen(m_db.connection(), key, statusnummer)) {
        case StatusErgebnis::KeinFall:
            // A case of the search that only the case tables hold (an HL7 case): its areas and status live in no row.
            dlg::warning(QStringLiteral("Der Fall %1 hat keine Zeile in den Prüftabellen (die haben nur Fälle des "
                                        "P21-Imports): sein Status kann nicht gesetzt werden. Es wurde nichts "
                                        "geändert.")
                             .arg(key));
            return;
        case StatusErgebnis::BereicheOffen:
            dlg::warning(QStringLiteral("Es sind noch nicht alle Bereiche geprüft worden."));
            return;
        case StatusErgebnis::Gesetzt:
            break;
        }
        // Reads the areas again, because setting the status can leave the tabs and buttons behind
        // the stored state.
        PruefungsStatus();
    } catch (const DbError &e) {
        fehler(QStringLiteral("Der Status konnte nicht gesetzt werden."), e.text());
    }
}

void AuditPage::grid_PruefungFalldatenFalldatenFocusChanged(VNode *node)
{
    const auto *f = VirtualTree::nodeData<eCatPruefungFalldatenTreeData>(node);
    if (!f)
        return;
    // A copy, since the record belongs to the list's node, and the list is cleared and filled
    // again when the case is stored or reloaded.
    const eCatPruefungFalldatenTreeData d = *f;
    std::optional<QString> text;
    try {
        text = bemerkung(m_db.connection(), fallKey());
    } catch (const DbError &e) {
        fehler(QStringLiteral("Die Bemerkung des Falls konnte nicht gelesen werden."), e.text());
    }
    // If the remark could not be read, the box keeps its present text, which then also counts as
    // the text read.
    falldatenFuellen(d, text ? *text : mem_PruefungFalldatenBemerkungen->toPlainText(), false);
    // A comment typed while the case was locked and not stored yet is shown again, and tried again at once, as
    // long as the stored one is still the one it was typed over (else the next try says what changed).
    const auto offen = m_offen.constFind(fallKey());
    // Example: "A" was read, "AB" was typed and kept. If "A" is still stored, the box shows "AB"
    // again, and setting it raises the change handler that tries to store it. If "C" is stored by
    // now, the box shows "C".
    if (offen != m_offen.cend() && text && offen->werte.contains(FallWert::Bemerkung) &&
        offen->gelesen.bemerkung == *text)
        mem_PruefungFalldatenBemerkungen->setPlainText(offen->neu.bemerkung);
}

// Fills the editors from a record, computes the results and notes the basis for the next store.
// With nurAbweichende a text that is the same is not set again, so that the cursor stays where the
// auditor is typing.
void AuditPage::falldatenFuellen(const eCatPruefungFalldatenTreeData &d, const QString &bemerkungText,
                                 bool nurAbweichende)
{
    // Filling the editors raises their change handlers; nothing of it is written back.
    Flagge guard(zustand.KlickAktualisierung);
    auto setze = [nurAbweichende](QLineEdit *e, const QString &t) {
        if (!nurAbweichende || e->text() != t)
            e->setText(t);
    };
    // A missing date shows as the empty one; the pickers must not keep the dates of the case before.
    const QDateTime aufnahme = d.FAUD_Aufnahmedatum.isValid() ? d.FAUD_Aufnahmedatum : leeresDatum();
    const QDateTime entlassung = d.FAUD_Entlassungsdatum.isValid() ? d.FAUD_Entlassungsdatum : leeresDatum();
    dt_PruefungFalldatenAuditAufnahmedatum->setDate(aufnahme.date());
    dt_PruefungFalldatenAuditAufnahmedatumZeit->setTime(aufnahme.time());
    dt_PruefungFalldatenAuditEntlassungsdatum->setDate(entlassung.date());
    dt_PruefungFalldatenAuditEntlassungsdatumZeit->setTime(entlassung.time());
    setze(txt_PruefungFalldatenKrankenhausAufnahmedatum, datumText(d.FKH_Aufnahmedatum));
    setze(txt_PruefungFalldatenKrankenhausEntlassungsdatum, datumText(d.FKH_Entlassungsdatum));
    setze(txt_PruefungFalldatenKrankenhausAufnahmegewicht, d.FKH_Aufnahmegewicht);
    setze(txt_PruefungFalldatenKrankenhausAufnahmeanlassABK, d.FKH_Aufnahmeanlass);
    setze(txt_PruefungFalldatenKrankenhausEntlassungsgrundABK, d.FKH_Entlassungsgrund);
    setze(txt_PruefungFalldatenKrankenhausBeatmungsstunden, d.FKH_Beatmungsstunden);
    setze(txt_PruefungFalldatenAuditAufnahmegewicht, d.FAUD_Aufnahmegewicht);
    // findText gives -1 for a code that is not in the list, and the box then shows no entry. The
    // stored code is still kept in gelesen below.
    box_PruefungFalldatenAuditAufnahmeanlass->setCurrentIndex(
        box_PruefungFalldatenAuditAufnahmeanlass->findText(d.FAUD_Aufnahmeanlass));
    box_PruefungFalldatenAuditEntlassungsgrund->setCurrentIndex(
        box_PruefungFalldatenAuditEntlassungsgrund->findText(d.FAUD_Entlassungsgrund));
    setze(txt_PruefungFalldatenAuditBeatmungsstunden, d.FAUD_Beatmungsstunden);
    // A box whose text stays the same raises no change: every result is computed once more.
    vergleicheAufnahme();
    vergleicheEntlassung();
    vergleicheGewicht();
    vergleicheBeatmung();
    vergleicheAufnahmeanlass();
    vergleicheEntlassungsgrund();
    if (!nurAbweichende || mem_PruefungFalldatenBemerkungen->toPlainText() != bemerkungText)
        mem_PruefungFalldatenBemerkungen->setPlainText(bemerkungText);

    // Two states are kept because they can differ. m_falldatenGelesen is what the table holds and
    // serves to detect changes by others; m_falldatenAngezeigt is what the editors show and serves
    // to detect edits.
    AuditWerte gelesen;
    gelesen.aufnahme = d.FAUD_Aufnahmedatum;
    gelesen.entlassung = d.FAUD_Entlassungsdatum;
    gelesen.aufnahmegewicht = d.FAUD_Aufnahmegewicht;
    gelesen.aufnahmeanlass = d.FAUD_Aufnahmeanlass;
    gelesen.entlassungsgrund = d.FAUD_Entlassungsgrund;
    gelesen.beatmungsstunden = d.FAUD_Beatmungsstunden;
    gelesen.bemerkung = bemerkungText;
    gelesen.pruefung = d.FPruefung;
    m_falldatenGelesen = gelesen;
    // Taken from the editors after all of them are filled. A missing date is shown as the empty
    // date, an unknown code as none and an empty weight as "0"; compared with the table's values
    // these would look like edits of the auditor and be written.
    m_falldatenAngezeigt = editorWerte();
}

AuditWerte AuditPage::editorWerte() const
{
    AuditWerte w;
    w.aufnahme =
        wandzeit(dt_PruefungFalldatenAuditAufnahmedatum->date(), dt_PruefungFalldatenAuditAufnahmedatumZeit->time());
    w.entlassung = wandzeit(dt_PruefungFalldatenAuditEntlassungsdatum->date(),
                            dt_PruefungFalldatenAuditEntlassungsdatumZeit->time());
    w.aufnahmegewicht = txt_PruefungFalldatenAuditAufnahmegewicht->text();
    w.aufnahmeanlass = box_PruefungFalldatenAuditAufnahmeanlass->currentText();
    w.entlassungsgrund = box_PruefungFalldatenAuditEntlassungsgrund->currentText();
    w.beatmungsstunden = txt_PruefungFalldatenAuditBeatmungsstunden->text();
    w.bemerkung = mem_PruefungFalldatenBemerkungen->toPlainText();
    // The overall result is formed from the six result fields as they stand, so the comparisons
    // must have run before the editors are read.
    w.pruefung = gesamtergebnis(
        {txt_PruefungFalldatenPruefungAufnahmedatum->text(), txt_PruefungFalldatenPruefungEntlassungsdatum->text(),
         txt_PruefungFalldatenPruefungAufnahmegewicht->text(), txt_PruefungFalldatenPruefungAufnahmeanlass->text(),
         txt_PruefungFalldatenPruefungEntlassungsgrund->text(), txt_PruefungFalldatenPruefungBeatmungsstunden->text()});
    return w;
}

void AuditPage::fallNeuLaden()
{
    // The row already has the focus, so setting it again would raise nothing; the handler is
    // called directly. Without a focused row there is no case to load, and the page is just
    // emptied.
    VNode *n = grid_FallauswahlFallauswahl->focusedNode();
    if (n)
        grid_FallauswahlFallauswahlFocusChanged(n);
    else
        eCatFelderleeren();
}

void AuditPage::vergleicheAufnahme(bool nurDatum)
{
    const QString kh = txt_PruefungFalldatenKrankenhausAufnahmedatum->text();
    bool gleich;
    // With nurDatum the time does not count: 10:15 at the hospital against 00:00 in the editor on
    // the same day is equal here, while the other branch passes the time on to the comparison.
    if (nurDatum)
        gleich = datumAusText(kh).date() == dt_PruefungFalldatenAuditAufnahmedatum->date();
    else
        gleich = datumGleich(kh, dt_PruefungFalldatenAuditAufnahmedatum->date(),
                             dt_PruefungFalldatenAuditAufnahmedatumZeit->time());
    setErgebnis(txt_PruefungFalldatenPruefungAufnahmedatum, ergebnis(gleich));
}

void AuditPage::vergleicheEntlassung(bool nurDatum)
{
    // Follows the same two ways as vergleicheAufnahme, with the day alone when the hospital's text
    // has changed.
    const QString kh = txt_PruefungFalldatenKrankenhausEntlassungsdatum->text();
    bool gleich;
    if (nurDatum)
        gleich = datumAusText(kh).date() == dt_PruefungFalldatenAuditEntlassungsdatum->date();
    else
        gleich = datumGleich(kh, dt_PruefungFalldatenAuditEntlassungsdatum->date(),
                             dt_PruefungFalldatenAuditEntlassungsdatumZeit->time());
    setErgebnis(txt_PruefungFalldatenPruefungEntlassungsdatum, ergebnis(gleich));
}

void AuditPage::vergleicheGewicht()
{
    // An emptied field becomes "0", and setting it raises textChanged, which runs this method
    // again with a text to compare. The return keeps the outer call from setting the result a
    // second time.
    if (txt_PruefungFalldatenAuditAufnahmegewicht->text().isEmpty()) {
        txt_PruefungFalldatenAuditAufnahmegewicht->setText(QStringLiteral("0")); // compares again
        return;
    }
    // The texts are compared, not the numbers: "0500" and "500" count as different.
    setErgebnis(txt_PruefungFalldatenPruefungAufnahmegewicht,
                ergebnis(txt_PruefungFalldatenKrankenhausAufnahmegewicht->text() ==
                         txt_PruefungFalldatenAuditAufnahmegewicht->text()));
}

void AuditPage::vergleicheBeatmung()
{
    // Replaces an empty entry like the weight does; the result is set by the call that the new
    // text raises.
    if (txt_PruefungFalldatenAuditBeatmungsstunden->text().isEmpty()) {
        txt_PruefungFalldatenAuditBeatmungsstunden->setText(QStringLiteral("0"));
        return;
    }
    setErgebnis(txt_PruefungFalldatenPruefungBeatmungsstunden,
                ergebnis(txt_PruefungFalldatenKrankenhausBeatmungsstunden->text() ==
                         txt_PruefungFalldatenAuditBeatmungsstunden->text()));
}

void AuditPage::vergleicheAufnahmeanlass()
{
    // The description decides whether there is a result, although the codes are compared. Until
    // the description has been looked up the result stays empty, so the lookup has to run first.
    if (txt_PruefungFalldatenAuditAufnahmeanlass->text().isEmpty()) {
        setErgebnis(txt_PruefungFalldatenPruefungAufnahmeanlass, QString());
        return;
    }
    setErgebnis(txt_PruefungFalldatenPruefungAufnahmeanlass,
                ergebnis(txt_PruefungFalldatenKrankenhausAufnahmeanlassABK->text() ==
                         box_PruefungFalldatenAuditAufnahmeanlass->currentText()));
}

void AuditPage::vergleicheEntlassungsgrund()
{
    // The same rule as for the admission reason: no description, no result.
    if (txt_PruefungFalldatenAuditEntlassungsgrund->text().isEmpty()) {
        setErgebnis(txt_PruefungFalldatenPruefungEntlassungsgrund, QString());
        return;
    }
    setErgebnis(txt_PruefungFalldatenPruefungEntlassungsgrund,
                ergebnis(txt_PruefungFalldatenKrankenhausEntlassungsgrundABK->text() ==
                         box_PruefungFalldatenAuditEntlassungsgrund->currentText()));
}

void AuditPage::grundNachschlagen(Grundliste liste, QComboBox *box, QLineEdit *text)
{
    // Without a chosen entry, or with the database not open, the description stays as it is. The
    // box can change while the page is being emptied, and that must not lead to a query.
    if (box->currentIndex() < 0 || !m_db.isOpen())
        return;
    try {
        const std::optional<QString> b = bezeichnung(m_db.connection(), liste, box->currentText());
        if (!b)
            return; // an unknown code leaves the text as it was
        // Setting the text raises the comparison through textChanged. The cursor goes to the start
        // so that a long description shows its beginning; the tool tip has the whole of it.
        text->setText(*b);
        text->setCursorPosition(0);
        text->setToolTip(*b);
        box->setToolTip(*b);
    } catch (const DbError &e) {
        fehler(QStringLiteral("Die Bezeichnung des Schlüssels konnte nicht gelesen werden."), e.text());
    }
}

void AuditPage::krankenhausGrund(Grundliste liste, QLineEdit *code, QLineEdit *text)
{
    // An empty code does not clear the description beside it; that is done by eCatFelderleeren
    // when the case changes.
    if (code->text().isEmpty() || !m_db.isOpen())
        return;
    try {
        const std::optional<QString> b = bezeichnung(m_db.connection(), liste, code->text());
        if (!b)
            return;
        text->setText(*b);
        text->setCursorPosition(0);
        text->setToolTip(*b);
        code->setToolTip(*b);
    } catch (const DbError &e) {
        fehler(QStringLiteral("Die Bezeichnung des Schlüssels konnte nicht gelesen werden."), e.text());
    }
}

void AuditPage::schreibeWennBearbeitet()
{
    // The change handlers of the editors come through here. While the flag is set the change comes
    // from the program and not from the auditor, so nothing is stored.
    if (zustand.KlickAktualisierung)
        return;
    eCatFalldatenAktualisieren();
}

void AuditPage::eCatFalldatenAktualisieren()
{
    // Stores with the connection's usual lock wait, as these fields are stored when an entry is
    // finished and not at each key.
    falldatenSpeichern(false);
}

// Stores what the auditor changed in the loaded case, reads the case again and refills the
// editors. With kurz it waits briefly or not at all for a lock, and a change that meets one is
// kept for nachholen; without kurz a lock is reported like any other error.
void AuditPage::falldatenSpeichern(bool kurz)
{
    const QString key = fallKey();
    // A message shown while storing takes the focus from the box, whose leaving would store the same again.
    if (key.isEmpty() || lbl_PruefungDiagnosenFallnummer->text().isEmpty() || !m_falldatenGelesen || m_speichert)
        return;
    // Only what the auditor changed since the editors were filled: the values another workstation stored
    // meanwhile stay, and the editors then show them.
    const AuditWerte neu = editorWerte();
    // Compares with what the editors showed after the last fill. If just the weight was edited,
    // the list holds the weight, and also the overall result if that has changed with it.
    const QList<FallWert> werte = unterschiede(m_falldatenAngezeigt, neu);
    if (werte.isEmpty()) {
        // Typed back to what is stored: nothing is left to store.
        if (m_offen.remove(key))
            lbl_BemerkungenNichtGespeichert->setVisible(false);
        return;
    }
    // Held to the end of the method, over the messages and the reload. offenBehalten also returns
    // at once while it is set, so emptying the page from here does not start another store.
    Flagge speichert(m_speichert);
    try {
        m_db.ensureOpen();
        FalldatenErgebnis r;
        {
            // Once a change waits for a lock, the next tries do not wait: typing on must not stop at every key
            // while another workstation's import holds the tables.
            std::optional<db::LockTimeout> warten;
            // Without kurz no object is created and the usual lock wait applies. With it the first
            // try waits 500 ms; as soon as a change of any case is pending, the wait is 0.
            if (kurz)
                warten.emplace(m_db.connection(), m_offen.isEmpty() ? kKurzWartenMs : 0);
            r = falldatenSchreiben(m_db.connection(), key, *m_falldatenGelesen, neu, werte);
        }
        m_offen.remove(key);
        lbl_BemerkungenNichtGespeichert->setVisible(false);
        // After a write or a refusal the stored state is read again, because it can hold values of
        // other workstations that the editors do not show yet.
        const std::optional<eCatPruefungFalldatenTreeData> jetzt =
            r.stand == Schreibstand::Weg ? std::nullopt : falldaten(m_db.connection(), key);
        const std::optional<QString> text =
            r.stand == Schreibstand::Weg ? std::nullopt : bemerkung(m_db.connection(), key);
        // Covers a row that was gone at the write as well as one that vanished between the write
        // and this read.
        if (!jetzt || !text) {
            dlg::warning(QStringLiteral("Den Fall %1 gibt es in den Prüftabellen nicht mehr: ein anderer Arbeitsplatz "
                                        "oder ein Import hat ihn entfernt. Ihre Änderung wurde nicht gespeichert; der "
                                        "Fall wird neu geladen.")
                             .arg(key));
            fallNeuLaden();
            return;
        }
        if (r.stand == Schreibstand::Geaendert)
            dlg::warning(QStringLiteral("Ein anderer Arbeitsplatz oder ein Import hat inzwischen %1 des Falls %2 "
                                        "geändert. Ihre Änderung wurde nicht gespeichert; angezeigt werden die "
                                        "Falldaten, wie sie jetzt gespeichert sind.")
                             .arg(wertNamen(r.geaendert), key));
        {
            // Replacing the row in the list belongs to the program; the flag keeps what it raises
            // from being stored as an edit.
            Flagge guard(zustand.KlickAktualisierung);
            grid_PruefungFalldatenFalldaten->clear();
            grid_PruefungFalldatenFalldaten->addNode(nullptr, *jetzt);
        }
        // After a successful store this changes little and leaves the cursor alone; after a
        // refusal it puts the stored values in place of the auditor's.
        falldatenFuellen(*jetzt, *text, true);
    } catch (const DbError &e) {
        if (kurz && e.kind() == DbError::Kind::Locked) {
            // What was typed stays in the box and is stored as soon as the lock is free; the auditor is told once,
            // beside the box, without a window that would take the focus from it.
            m_offen.insert(key, OffeneAenderung{key, *m_falldatenGelesen, neu, werte});
            lbl_BemerkungenNichtGespeichert->setVisible(true);
            // A timer that is running is left alone. Starting it anew at each key would push the
            // retry away for as long as the auditor keeps typing.
            if (!m_nachholen->isActive())
                m_nachholen->start(kNachholenMs);
            return;
        }
        fehler(QStringLiteral("Die Falldaten konnten nicht gespeichert werden."), e.text());
    }
}

// Runs when the timer fires, tries one pending change and starts the timer again while any remain.
// The case on the screen goes through falldatenSpeichern with its editors; another case is written
// from the values kept in m_offen.
void AuditPage::nachholen()
{
    if (m_offen.isEmpty())
        return;
    // A write under way (a message it shows) is not entered again.
    if (m_speichert) {
        // The pending change is not lost: the turn is just put off by a second until the running
        // store has ended.
        m_nachholen->start(kNachholenMs);
        return;
    }
    // One case a turn, that of the editors first: each write is a commit of its own, and the window waits for it.
    const QString gezeigt = fallKey();
    // The first entry exists, since the empty case has returned above. A shown case whose values
    // were not read cannot be stored through the editors and is not preferred.
    const QString key = m_offen.contains(gezeigt) && m_falldatenGelesen ? gezeigt : m_offen.cbegin().key();
    if (key == gezeigt) {
        // What its editors hold now.
        falldatenSpeichern(true);
    } else {
        // A copy, because the entry is removed below while its values are still in use.
        const OffeneAenderung o = m_offen.value(key);
        Flagge speichert(m_speichert);
        try {
            m_db.ensureOpen();
            FalldatenErgebnis r;
            {
                // No waiting here: the write runs in the window's own thread, and the timer brings
                // the next try anyway.
                const db::LockTimeout warten(m_db.connection(), 0);
                r = falldatenSchreiben(m_db.connection(), key, o.gelesen, o.neu, o.werte);
            }
            m_offen.remove(key);
            // The case is not on the screen, so a message is enough and nothing is reloaded. In
            // both outcomes the entry is already removed, as another try would end the same way.
            if (r.stand == Schreibstand::Weg)
                dlg::warning(QStringLiteral("Den Fall %1 gibt es in den Prüftabellen nicht mehr: ein anderer "
                                            "Arbeitsplatz oder ein Import hat ihn entfernt. Ihre Änderung wurde nicht "
                                            "gespeichert.")
                                 .arg(key));
            else if (r.stand == Schreibstand::Geaendert)
                dlg::warning(QStringLiteral("Ein anderer Arbeitsplatz oder ein Import hat inzwischen %1 des Falls %2 "
                                            "geändert. Ihre Änderung wurde nicht gespeichert.")
                                 .arg(wertNamen(r.geaendert), key));
        } catch (const DbError &e) {
            // A lock keeps the entry for the next turn without a message. Any other error drops
            // the change after telling the auditor, or the same error would return every second.
            if (e.kind() != DbError::Kind::Locked) {
                m_offen.remove(key);
                fehler(QStringLiteral("Die Falldaten des Falls %1 konnten nicht gespeichert werden.").arg(key),
                       e.text());
            }
        }
    }
    // The next case at once once one went through, else after a while.
    if (!m_offen.isEmpty())
        m_nachholen->start(m_offen.contains(key) ? kNachholenMs : 0);
}

// The last try for the pending changes, after which nothing is kept. Each case gets a brief wait
// of its own, so a lasting lock costs about half a second per case.
void AuditPage::offeneZumSchluss()
{
    m_nachholen->stop();
    if (m_offen.isEmpty())
        return;
    // The case shown with what its editors hold now.
    const QString gezeigt = fallKey();
    if (m_offen.contains(gezeigt) && m_falldatenGelesen) {
        // The entry is from the last failed try; the auditor may have typed on since then. It is
        // changed in place and written by the loop below with the others.
        OffeneAenderung &o = m_offen[gezeigt];
        o.neu = editorWerte();
        o.werte = unterschiede(m_falldatenAngezeigt, o.neu);
    }
    QStringList nicht;
    for (const OffeneAenderung &o : std::as_const(m_offen)) {
        // An exception and a refused write end in the same place: the case is added to the list of
        // those not stored. One case that fails does not stop the others.
        try {
            m_db.ensureOpen();
            const db::LockTimeout warten(m_db.connection(), kKurzWartenMs);
            // No changed field means that the text was typed back to what was shown; that counts
            // as done and needs no write.
            if (o.werte.isEmpty() || falldatenSchreiben(m_db.connection(), o.key, o.gelesen, o.neu, o.werte).stand ==
                                         Schreibstand::Geschrieben)
                continue;
        } catch (const DbError &) {
        }
        nicht << o.key;
    }
    // Emptied whatever the outcome: the timer is stopped, and the message names the cases whose
    // change is given up.
    m_offen.clear();
    lbl_BemerkungenNichtGespeichert->setVisible(false);
    if (nicht.isEmpty())
        return;
    nicht.sort();
    dlg::warning(
        QStringLiteral("Die Bemerkung zu %1 %2 konnte nicht mehr gespeichert werden: ein anderer Arbeitsplatz "
                       "oder ein Import hat die Fälle geändert oder ändert sie noch.")
            .arg(nicht.size() == 1 ? QStringLiteral("dem Fall") : QStringLiteral("den Fällen"), aufzaehlung(nicht)));
}

// Runs before the page is emptied. It tries the pending change of the shown case once more and, if
// the lock is still held, tells the auditor that it stays in m_offen, where nachholen takes it up.
void AuditPage::offenBehalten()
{
    const QString key = fallKey();
    if (!m_offen.contains(key) || m_speichert)
        return;
    // What the box holds now, once more without waiting.
    falldatenSpeichern(true);
    if (!m_offen.contains(key))
        return;
    dlg::warning(QStringLiteral("Die Bemerkung zum Fall %1 ist noch nicht gespeichert: ein anderer Arbeitsplatz oder "
                                "ein Import ändert gerade die Fälle. Sie wird gespeichert, sobald das wieder möglich "
                                "ist; solange zeigt der Fall sie, wenn Sie ihn wieder aufrufen.")
                     .arg(key));
}

namespace {

// Copies the records out, sorts them and builds the list again, so node pointers from before are
// no longer valid. Descending order swaps the arguments and does not reverse the result: rows that
// are equal in the column keep their order both ways, and an earlier sort by another column
// remains visible among them.
template <class Record, class Less> void sortiereListe(VirtualTree *tree, Less less, bool aufsteigend)
{
    std::vector<Record> records;
    for (int r = 0; r < tree->rootNodeCount(); ++r)
        if (const Record *rec = VirtualTree::nodeData<Record>(tree->rootChild(r)))
            records.push_back(*rec);
    std::stable_sort(records.begin(), records.end(),
                     [&](const Record &a, const Record &b) { return aufsteigend ? less(a, b) : less(b, a); });
    tree->clear();
    UpdateBracket bracket(tree);
    for (const Record &r : records)
        tree->addNode(nullptr, r);
}

// Ignores case. Numbers kept as text are ordered by their characters, so "1000" comes before
// "900".
bool textKleiner(const QString &a, const QString &b)
{
    return a.compare(b, Qt::CaseInsensitive) < 0;
}

// Two missing dates are equal, so neither is less than the other. std::stable_sort needs that:
// missing against a date is true, a date against missing false, missing against missing false.
bool datumKleiner(const QDateTime &a, const QDateTime &b)
{
    // A missing date sorts first.
    if (!a.isValid() || !b.isValid())
        return !a.isValid() && b.isValid();
    return a < b;
}

} // namespace

void AuditPage::sortiere(VirtualTree *tree, int column)
{
    QHeaderView *h = tree->header();
    // The header's arrow is the only memory of the last sort. The first click on a column sorts
    // ascending, the second descending, the third ascending again; a click on another column
    // starts with ascending.
    const bool aufsteigend = !(h->isSortIndicatorShown() && h->sortIndicatorSection() == column &&
                               h->sortIndicatorOrder() == Qt::AscendingOrder);
    // Sorting reloads the list: the focus moves only when the user picks a row again.
    const QSignalBlocker block(tree);
    if (tree == grid_FallauswahlFallauswahl) {
        if (column == 2)
            return; // month and year of birth keep the order
        sortiereListe<eCatFallauswahlTreeData>(
            tree,
            [column](const eCatFallauswahlTreeData &a, const eCatFallauswahlTreeData &b) {
                if (column == 3)
                    return datumKleiner(a.FAufnahmedatum, b.FAufnahmedatum);
                if (column == 4)
                    return datumKleiner(a.FEntlassungsdatum, b.FEntlassungsdatum);
                // The arrays are indexed by the column number. The empty texts hold the places of
                // the date columns, which were compared above, and of the birth column, which does
                // not get here; without them the later columns would shift.
                const QString x[] = {a.FST, a.FFallnummer, QString(),  QString(), QString(),
                                     a.FVD, a.FDRG_KH,     a.FDRG_Aud, a.FCM_KH,  a.FCM_Aud};
                const QString y[] = {b.FST, b.FFallnummer, QString(),  QString(), QString(),
                                     b.FVD, b.FDRG_KH,     b.FDRG_Aud, b.FCM_KH,  b.FCM_Aud};
                return column >= 0 && column < 10 && textKleiner(x[column], y[column]);
            },
            aufsteigend);
    } else if (tree == grid_PruefungFalldatenFalldaten) {
        sortiereListe<eCatPruefungFalldatenTreeData>(
            tree,
            [column](const eCatPruefungFalldatenTreeData &a, const eCatPruefungFalldatenTreeData &b) {
                switch (column) {
                case 1:
                    return datumKleiner(a.FKH_Aufnahmedatum, b.FKH_Aufnahmedatum);
                case 2:
                    return datumKleiner(a.FKH_Entlassungsdatum, b.FKH_Entlassungsdatum);
                case 7:
                    return datumKleiner(a.FAUD_Aufnahmedatum, b.FAUD_Aufnahmedatum);
                case 8:
                    return datumKleiner(a.FAUD_Entlassungsdatum, b.FAUD_Entlassungsdatum);
                default:
                    break;
                }
                // Columns 1, 2, 7 and 8 are dates and were answered in the switch; the empty texts
                // keep the other values at their column numbers.
                const QString x[] = {a.FPruefung,
                                     QString(),
                                     QString(),
                                     a.FKH_Aufnahmegewicht,
                                     a.FKH_Aufnahmeanlass,
                                     a.FKH_Entlassungsgrund,
                                     a.FKH_Beatmungsstunden,
                                     QString(),
                                     QString(),
                                     a.FAUD_Aufnahmegewicht,
                                     a.FAUD_Aufnahmeanlass,
                                     a.FAUD_Entlassungsgrund,
                                     a.FAUD_Beatmungsstunden};
                const QString y[] = {b.FPruefung,
                                     QString(),
                                     QString(),
                                     b.FKH_Aufnahmegewicht,
                                     b.FKH_Aufnahmeanlass,
                                     b.FKH_Entlassungsgrund,
                                     b.FKH_Beatmungsstunden,
                                     QString(),
                                     QString(),
                                     b.FAUD_Aufnahmegewicht,
                                     b.FAUD_Aufnahmeanlass,
                                     b.FAUD_Entlassungsgrund,
                                     b.FAUD_Beatmungsstunden};
                return column >= 0 && column < 13 && textKleiner(x[column], y[column]);
            },
            aufsteigend);
    } else if (tree == grid_FallauswahlDiagnosen) {
        sortiereListe<eCatFallauswahlICDTreeData>(
            tree,
            [column](const eCatFallauswahlICDTreeData &a, const eCatFallauswahlICDTreeData &b) {
                const QString x[] = {a.FArt, a.FKode, a.FSekundaerKode, a.FBezeichnung};
                const QString y[] = {b.FArt, b.FKode, b.FSekundaerKode, b.FBezeichnung};
                return column >= 0 && column < 4 && textKleiner(x[column], y[column]);
            },
            aufsteigend);
    } else if (tree == grid_PruefungDiagnosenDiagnosen) {
        sortiereListe<eCatPruefungDiagnosenTreeData>(
            tree,
            [column](const eCatPruefungDiagnosenTreeData &a, const eCatPruefungDiagnosenTreeData &b) {
                // The running number is compared as a number, so 10 follows 9; as text it would
                // come before it.
                if (column == 1)
                    return a.FLaufendeNummer < b.FLaufendeNummer;
                const QString x[] = {
                    a.FPruefung,        QString(),         a.FArt,      a.FVersion,         a.FKH_Kode,
                    a.FSekundaererKode, a.FKH_Bezeichnung, a.FAUD_Kode, a.FAUD_bezeichnung, a.FBemerkung};
                const QString y[] = {
                    b.FPruefung,        QString(),         b.FArt,      b.FVersion,         b.FKH_Kode,
                    b.FSekundaererKode, b.FKH_Bezeichnung, b.FAUD_Kode, b.FAUD_bezeichnung, b.FBemerkung};
                return column >= 0 && column < 10 && textKleiner(x[column], y[column]);
            },
            aufsteigend);
    } else if (tree == grid_PruefungProzedurenProzeduren) {
        sortiereListe<eCatPruefungProzedurenTreeData>(
            tree,
            [column](const eCatPruefungProzedurenTreeData &a, const eCatPruefungProzedurenTreeData &b) {
                if (column == 1)
                    return a.FLaufendeNummer < b.FLaufendeNummer;
                if (column == 4)
                    return datumKleiner(a.FOPSDatum, b.FOPSDatum);
                // Places 1 and 4 are empty because the number and the date are compared above.
                const QString x[] = {a.FPruefung, QString(),         a.FArt,      a.FVersion,         QString(),
                                     a.FKH_Kode,  a.FKH_Bezeichnung, a.FAUD_Kode, a.FAUD_bezeichnung, a.FBemerkung};
                const QString y[] = {b.FPruefung, QString(),         b.FArt,      b.FVersion,         QString(),
                                     b.FKH_Kode,  b.FKH_Bezeichnung, b.FAUD_Kode, b.FAUD_bezeichnung, b.FBemerkung};
                return column >= 0 && column < 10 && textKleiner(x[column], y[column]);
            },
            aufsteigend);
    } else if (tree == grid_FallauswahlProzeduren) {
        sortiereListe<eCatFallauswahlOPSTreeData>(
            tree,
            [column](const eCatFallauswahlOPSTreeData &a, const eCatFallauswahlOPSTreeData &b) {
                if (column == 1)
                    return datumKleiner(a.FDatum, b.FDatum);
                return textKleiner(column == 0 ? a.FKode : a.FBezeichnung, column == 0 ? b.FKode : b.FBezeichnung);
            },
            aufsteigend);
    }
    // The arrow is set last and by hand. Besides showing the order, it is what the next click
    // reads to choose the direction.
    h->setSortIndicatorShown(true);
    h->setSortIndicator(column, aufsteigend ? Qt::AscendingOrder : Qt::DescendingOrder);
}

// Grouping.

namespace {

// One labelled value of the grouping tab. The name is part of the label's object name and of its
// key in m_grouping, so it is more than a caption.
struct Beschriftung {
    const char *name;    // of the label, without "lbl_eCatGrouping" and the column
    const char *caption; // shown before it
};

const Beschriftung kAllgemein[] = {{"Fallnummer", "Fallnummer:"},
                                   {"fachbereich", "Fachbereich:"},
                                   {"AlterTag", "Alter in Tagen:"},
                                   {"AlterJahr", "Alter in Jahren:"},
                                   {"Geschlecht", "Geschlecht:"},
                                   {"Beurlaubungstage", "Beurlaubungstage:"},
                                   {"Tageausserhalb", "Tage außerhalb KHEntgG:"}};
// Each entry yields two labels, one for the hospital and one for the auditor. spalteGruppieren
// addresses them by these names, so a name changed here must change there as well.
const Beschriftung kSpalte[] = {{"Aufnahmeanlass", "Aufnahmeanlass:"},
                                {"Entlassungsgrund", "Entlassungsgrund:"},
                                {"Beatmungsstunden", "Beatmungsstunden:"},
                                {"Aufnahmedatum", "Aufnahmedatum:"},
                                {"Entlassungsdatum", "Entlassungsdatum:"},
                                {"Aufnahmegewicht", "Aufnahmegewicht:"},
                                {"VWD", "Verweildauer:"},
                                {"ICD", "Diagnosen:"},
                                {"OPS", "Prozeduren:"},
                                {"AnzahlNDIAG", "Anzahl Nebendiagnosen:"},
                                {"AnzahlOPS", "Anzahl Prozeduren:"},
                                {"DRG", "DRG:"},
                                {"MVDKatalog", "Mittlere VWD (Katalog):"},
                                {"DRGBezeichnung", "DRG-Bezeichnung:"},
                                {"MDC", "MDC:"},
                                {"MDCBezeichnung", "MDC-Bezeichnung:"},
                                {"PCCL", "PCCL:"},
                                {"PCCLBezeichnung", "Schweregrad:"},
                                {"Grouperstatus", "Grouperstatus:"},
                                {"Fallstatus", "Fallstatus:"},
                                {"EffektivCW", "Effektives Relativgewicht:"},
                                {"AnzahlZE", "Anzahl Zusatzentgelte:"},
                                {"DRGErloes", "DRG-Erlös:"},
                                {"ZEErloes", "Erlös Zusatzentgelte:"}};

// Puts the column in front of the name: "DRG" gives KrankenhausDRG or AuditDRG. One label breaks
// the pattern: "AnzahlNDIAG" is KrankenhausAnzahlNDIAG on one side but AuditAnzahlNDiag on the
// other. Creating and addressing both go through here, so they agree.
QString spaltenName(bool audit, const char *name)
{
    const QString n = QLatin1String(name);
    if (audit && n == QLatin1String("AnzahlNDIAG"))
        return QStringLiteral("AuditAnzahlNDiag");
    return (audit ? QStringLiteral("Audit") : QStringLiteral("Krankenhaus")) + n;
}

} // namespace

QWidget *AuditPage::buildGrouping()
{
    auto *tab = new QWidget;
    auto *v = new QVBoxLayout(tab);
    auto *kopf = new QHBoxLayout;
    kopf->addWidget(new QLabel(QStringLiteral("Grouping")));
    kopf->addStretch();
    XiButton22 = new QPushButton;
    XiButton22->setObjectName(QStringLiteral("XiButton22"));
    kopf->addWidget(XiButton22);
    v->addLayout(kopf);

    // Creates a value label and enters it in m_grouping under its name without the common prefix.
    // That map is how the grouping code finds its labels, so they need no members.
    auto label = [this](const QString &name, const QString &text = QString()) {
        auto *l = new QLabel(text);
        l->setObjectName(QStringLiteral("lbl_eCatGrouping") + name);
        l->setStyleSheet(QStringLiteral("color: #1f3f6a;"));
        l->setTextInteractionFlags(Qt::TextSelectableByMouse);
        m_grouping.insert(name, l);
        return l;
    };
    auto *h = new QHBoxLayout;
    auto *allg = new QGroupBox(QStringLiteral("Allgemein"));
    auto *ag = new QGridLayout(allg);
    int row = 0;
    for (const Beschriftung &b : kAllgemein) {
        ag->addWidget(new QLabel(QString::fromUtf8(b.caption)), row, 0);
        ag->addWidget(label(QLatin1String(b.name)), row++, 1);
    }
    ag->setRowStretch(row, 1);
    h->addWidget(allg);
    for (bool audit : {false, true}) {
        auto *box = new QGroupBox(audit ? QStringLiteral("Audit-Team") : QStringLiteral("Krankenhaus"));
        auto *g = new QGridLayout(box);
        row = 0;
        for (const Beschriftung &b : kSpalte) {
            const char *n = b.name;
            const QString name = spaltenName(audit, n);
            // The two revenues start with 0 and not empty, so that a difference can be formed when
            // just one column has been grouped.
            const bool erloes =
                QLatin1String(n) == QLatin1String("DRGErloes") || QLatin1String(n) == QLatin1String("ZEErloes");
            g->addWidget(new QLabel(QString::fromUtf8(b.caption)), row, 0);
            QLabel *l = label(name, erloes ? QStringLiteral("0") : QString());
            l->setWordWrap(true);
            g->addWidget(l, row++, 1);
        }
        auto *knoepfe = new QHBoxLayout;
        QPushButton *ohne = new QPushButton(QStringLiteral("Grouper (o. Dialog)"));
        QPushButton *mit = new QPushButton(QStringLiteral("Grouper (m. Dialog)"));
        // The button numbers are not in the order of their use: for the hospital 25 works without
        // and 24 with the dialog, for the auditor 26 without and 27 with it.
        ohne->setObjectName(audit ? QStringLiteral("XiButton26") : QStringLiteral("XiButton25"));
        mit->setObjectName(audit ? QStringLiteral("XiButton27") : QStringLiteral("XiButton24"));
        (audit ? XiButton26 : XiButton25) = ohne;
        (audit ? XiButton27 : XiButton24) = mit;
        knoepfe->addWidget(ohne);
        knoepfe->addWidget(mit);
        g->addLayout(knoepfe, row, 0, 1, 2);
        h->addWidget(box, 1);
    }
    v->addLayout(h, 1);
    auto *unten = new QGridLayout;
    txt_eCatAenderungCMI = named(new QLineEdit, "txt_eCatAenderungCMI");
    txt_eCatAenderungDRGErloes = named(new QLineEdit, "txt_eCatAenderungDRGErloes");
    txt_eCatFallkommentar = named(new QLineEdit, "txt_eCatFallkommentar");
    txt_eCatBeispielfall = named(new QLineEdit, "txt_eCatBeispielfall");
    unten->addWidget(new QLabel(QStringLiteral("Änderung CMI:")), 0, 0);
    unten->addWidget(txt_eCatAenderungCMI, 0, 1);
    unten->addWidget(new QLabel(QStringLiteral("Änderung DRG-Erlös:")), 1, 0);
    unten->addWidget(txt_eCatAenderungDRGErloes, 1, 1);
    unten->addWidget(new QLabel(QStringLiteral("Fallkommentar:")), 2, 0);
    unten->addWidget(txt_eCatFallkommentar, 2, 1);
    unten->addWidget(new QLabel(QStringLiteral("Beispielfall:")), 3, 0);
    unten->addWidget(txt_eCatBeispielfall, 3, 1);
    v->addLayout(unten);
    connect(XiButton25, &QPushButton::clicked, this, &AuditPage::XiButton25Click);
    connect(XiButton24, &QPushButton::clicked, this, &AuditPage::XiButton24Click);
    connect(XiButton26, &QPushButton::clicked, this, &AuditPage::XiButton26Click);
    connect(XiButton27, &QPushButton::clicked, this, &AuditPage::XiButton27Click);
    return tab;
}

void AuditPage::gruppierenMit(int modus)
{
    // The mode holds both choices: 0 and 1 group the hospital's column, 2 and 3 the auditor's, and
    // the odd ones show the grouper's own dialog. It is stored in zustand, where Grouper and
    // spalteGruppieren read it.
    zustand.GrouperDialog = modus;
    Grouper();
}

void AuditPage::Grouper()
{
    const auto *r = VirtualTree::nodeData<eCatFallauswahlTreeData>(grid_FallauswahlFallauswahl->focusedNode());
    if (!r)
        return;
    // A copy, as the node can go while the grouper runs and the window keeps handling events.
    const eCatFallauswahlTreeData fall = *r;
    // The tab belongs to the focused case: a case that only the case tables hold loads no case label, and the
    // results of another case must not stand beside this one's.
    const QString key = fall.FFallnummer;
    // The two columns are compared with each other, so both must belong to one case. Grouping the
    // other column of the same case leaves the first in place.
    if (groupingLabel(QStringLiteral("Fallnummer"))->text() != key) {
        spalteLeeren(false);
        spalteLeeren(true);
        groupingLabel(QStringLiteral("Tageausserhalb"))->clear();
    }
    groupingLabel(QStringLiteral("Fallnummer"))->setText(key);
    const bool audit = zustand.GrouperDialog >= 2;
    try {
        m_db.ensureOpen();
        // The case selection's labels hold the values of a case of the P21 tables; one that only the case tables
        // hold takes them from its row there.
        GroupingAllgemein allg;
        QString gewicht;
        std::optional<FallAllgemein> ausFalltabelle;
        // The labels of the case selection are used if they belong to this case. Otherwise the
        // case's row in the case tables is asked, and the labels remain the fallback when that
        // gives nothing.
        if (lbl_PruefungFalldatenFallnummer->text() != key)
            ausFalltabelle = fallAllgemein(m_db.connection(), key);
        if (ausFalltabelle) {
            allg = ausFalltabelle->allgemein;
            gewicht = ausFalltabelle->aufnahmegewicht;
        } else {
            const QString tage = lbl_FallauswahlAlterInTagen->text();
            // An empty age in days goes on as "0".
            allg.alterTag = tage.trimmed().isEmpty() ? QStringLiteral("0") : tage;
            allg.alterJahr = lbl_FallauswahlAlterInJahren->text();
            // The label shows more than the grouping takes; the first letter is passed on.
            allg.geschlecht = lbl_FallauswahlGeschlecht->text().left(1);
            allg.beurlaubung = lbl_FallauswahlBeurlaubungstage->text();
            allg.geburtsdatum = fall.FGeburtsdatum;
            gewicht = lbl_FallauswahlAufnahmegewicht->text();
        }
        groupingLabel(QStringLiteral("AlterTag"))->setText(allg.alterTag);
        groupingLabel(QStringLiteral("AlterJahr"))->setText(allg.alterJahr);
        groupingLabel(QStringLiteral("Geschlecht"))->setText(allg.geschlecht);
        groupingLabel(QStringLiteral("Beurlaubungstage"))->setText(allg.beurlaubung);
        // Only the hospital's column gets 0 for a missing weight; for the auditor's column the
        // empty text is passed on as it is.
        if (!audit && gewicht.trimmed().isEmpty())
            gewicht = QStringLiteral("0");
        // The revenue difference is renewed only when the column has a new result; a column that
        // failed has nothing new to compare.
        if (spalteGruppieren(audit, key, allg, gewicht))
            erloesDifferenzBerechnen();
    } catch (const DbError &e) {
        fehler(QStringLiteral("Der Fall konnte nicht gruppiert werden."), e.text());
    }
}

// Groups one column in stages: read the case, show its data, compute the stay, check for a main
// diagnosis and main procedure, run the grouper, show the result. It returns true only after the
// last stage. allg is taken by value because the leave days may be replaced here.
bool AuditPage::spalteGruppieren(bool audit, const QString &key, GroupingAllgemein allg, const QString &gewicht)
{
    const std::optional<GroupingSpalte> s = groupingSpalte(m_db.connection(), key, audit);
    if (!s) {
        // Every case of the P21 import: grouping reads the case tables.
        spalteLeeren(audit);
        dlg::info(QStringLiteral("Der Fall %1 hat keine Zeile in den Falltabellen: er kann nicht gruppiert werden. "
                                 "Die Spalte „%2“ und die Änderung des DRG-Erlöses wurden geleert.")
                      .arg(key, audit ? QStringLiteral("Audit-Team") : QStringLiteral("Krankenhaus")));
        return false;
    }
    auto setze = [this, audit](const char *name, const QString &text) {
        groupingLabel(spaltenName(audit, name))->setText(text);
    };
    setze("Aufnahmeanlass", s->aufnahmeanlass);
    setze("Entlassungsgrund", s->entlassungsgrund);
    setze("Aufnahmedatum", s->aufnahmedatum);
    setze("Entlassungsdatum", s->entlassungsdatum);
    setze("Beatmungsstunden", s->beatmungsstunden);
    setze("Aufnahmegewicht", s->aufnahmegewicht);
    groupingLabel(QStringLiteral("Tageausserhalb"))->setText(s->tageausserhalb);
    // Empty leave days mean none; the stay could not be computed from an empty text.
    if (allg.beurlaubung.trimmed().isEmpty())
        allg.beurlaubung = QStringLiteral("0");
    const std::optional<int> vwd =
        verweildauer(s->aufnahmedatum, s->entlassungsdatum, allg.beurlaubung, s->tageausserhalb);
    if (!vwd) {
        dlg::error(QStringLiteral("Die Verweildauer des Falls kann nicht berechnet werden: Aufnahme- und "
                                  "Entlassungsdatum, Beurlaubungstage und Tage außerhalb müssen gültig sein."));
        return false;
    }
    // A negative stay names no length.
    setze("VWD", verweildauerText(*vwd));
    // Checked before the grouper is started, so a case without what it needs ends with a message
    // of its own.
    switch (hauptPruefen(*s)) {
    case Hauptpruefung::KeineHauptdiagnose:
        dlg::error(kKeineHauptdiagnose);
        return false;
    case Hauptpruefung::KeineHauptoperation:
        dlg::error(kKeineHauptoperation);
        return false;
    case Hauptpruefung::Ok:
        break;
    }
    setze("ICD", diagnoseText(*s));
    setze("OPS", prozedurText(*s));
    setze("AnzahlNDIAG", QString::number(anzahlNebendiagnosen(*s)));
    setze("AnzahlOPS", QString::number(s->prozeduren.size()));

    const int modus = zustand.GrouperDialog;
    const bool mitDialog = modus == 1 || modus == 3;
    // While the grouper works the window lives on: after a moment a modal window with "Abbrechen" shows. It, its
    // closing (a logout's end of the program closes the open windows), the main window closing and, without the
    // grouper's own dialog, a bound on the time stop the grouper.
    QDialog warten(this);
    warten.setObjectName(QStringLiteral("dlg_GrouperWarten"));
    warten.setWindowTitle(QStringLiteral("Grouper"));
    warten.setModal(true);
    auto *wl = new QVBoxLayout(&warten);
    wl->addWidget(new QLabel(QStringLiteral("Der Grouper gruppiert den Fall %1 (Spalte „%2“) …")
                                 .arg(key, audit ? QStringLiteral("Audit-Team") : QStringLiteral("Krankenhaus"))));
    auto *abbrechen = named(new QPushButton(QStringLiteral("Abbrechen")), "btn_GrouperAbbrechen");
    wl->addWidget(abbrechen, 0, Qt::AlignRight);
    bool abgebrochen = false;
    connect(abbrechen, &QPushButton::clicked, &warten, &QDialog::reject);
    // "Abbrechen" and closing the window both end in rejected, so a single flag covers them. The
    // grouper asks for the flag through w.abgebrochen.
    connect(&warten, &QDialog::rejected, this, [&abgebrochen] { abgebrochen = true; });
    // The window can be destroyed while the grouper works, because events are still handled. The
    // QPointer becomes null then, where a plain pointer would dangle.
    const QPointer<QWidget> fenster = window();
    // Notes whether the window was visible at the start. A window that was hidden from the
    // beginning must not count as closed, or the grouper would be stopped at once.
    const bool sichtbar = fenster->isVisible();
    grouper::Warten w;
    // With the grouper's own dialog the user sets the pace, so no time limit applies.
    w.zeitMs = mitDialog ? 0 : fristOhneDialogMs;
    w.anzeigen = [&warten](bool an) { an ? warten.show() : warten.hide(); };
    w.abgebrochen = [&] { return abgebrochen || (sichtbar && (!fenster || !fenster->isVisible())); };

    // While the main connection is closed its settings cannot be read: the grouper is created with
    // an empty setting, and the local base rate is used.
    const bool haupt = hauptOffen();
    // The callbacks in w refer to local variables of this method. The grouper is declared after
    // them and so is destroyed before them; it must not be kept beyond the call.
    std::unique_ptr<grouper::Grouper> g =
        grouper::erzeugen(haupt ? SettingsStore(conn::Main).value(KeyGrouper) : QString(), std::move(w));
    if (!g) {
        dlg::error(kGrouperNichtErreichbar);
        return false;
    }
    // The base rate as it is stored now, not as it was at start-up.
    const QString baseRate =
        haupt ? SettingsStore(conn::Main).value(KeyBaserate, m_main.LokalBaserate) : m_main.LokalBaserate;
    const std::optional<GroupingAufruf> aufruf = aufrufBauen(*s, allg, baseRate, gewicht, mitDialog ? 20 : 0);
    if (!aufruf)
        return false; // the stay above has read the same numbers
    GroupingErgebnis e;
    try {
        e = gruppieren(*g, *aufruf);
    } catch (const grouper::NichtErreichbar &) {
        dlg::error(kGrouperNichtErreichbar);
        return false;
    } catch (const grouper::Abgebrochen &) {
        return false; // asked for, or the program ends: the column stays as it was, without a word
    } catch (const grouper::GrouperFehler &f) {
        dlg::error(f.text);
        return false;
    }
    // The result labels are set only after gruppieren has returned, so an error or a stop does not
    // leave a mixture of old and new results.
    setze("MDC", e.mdc);
    setze("MDCBezeichnung", e.mdcName);
    setze("DRG", e.drg);
    setze("DRGBezeichnung", e.drgName);
    setze("PCCL", e.pccl);
    setze("MVDKatalog", e.mvd);
    setze("EffektivCW", e.costWt);
    setze("Grouperstatus", e.gst);
    setze("AnzahlZE", e.zeAnzahl);
    setze("ZEErloes", e.zeBetrag);
    setze("DRGErloes", e.drgErloes);
    // An unknown PCCL names no level rather than the level of the case before.
    setze("PCCLBezeichnung", e.pcclBezeichnung);
    return true;
}

void AuditPage::spalteLeeren(bool audit)
{
    // As before the first grouping: the two revenues read 0.
    for (const Beschriftung &b : kSpalte) {
        const bool erloes =
            QLatin1String(b.name) == QLatin1String("DRGErloes") || QLatin1String(b.name) == QLatin1String("ZEErloes");
        groupingLabel(spaltenName(audit, b.name))->setText(erloes ? QStringLiteral("0") : QString());
    }
    // The difference needs both columns and is no longer true once one of them is emptied.
    txt_eCatAenderungDRGErloes->clear();
}

void AuditPage::erloesDifferenzBerechnen()
{
    QString kh = groupingLabel(QStringLiteral("KrankenhausDRGErloes"))->text();
    QString aud = groupingLabel(QStringLiteral("AuditDRGErloes"))->text();
    // A column without a result of this case has no revenue to compare.
    if (kh.isEmpty() || aud.isEmpty()) {
        txt_eCatAenderungDRGErloes->clear();
        return;
    }
    const std::optional<QString> d = erloesDifferenz(kh, aud);
    // The two texts go back into their labels after the call, also when no difference comes out of
    // it, so that the labels show the amounts as they were used.
    groupingLabel(QStringLiteral("KrankenhausDRGErloes"))->setText(kh);
    groupingLabel(QStringLiteral("AuditDRGErloes"))->setText(aud);
    if (!d) {
        dlg::error(QStringLiteral("Der DRG-Erlös ist keine Zahl: die Änderung kann nicht berechnet werden."));
        return;
    }
    txt_eCatAenderungDRGErloes->setText(*d);
}
