/*
 * Builds the address search page and runs it from the choice of a category to the details of one
 * row. A category, a menu entry, a search or a followed link empties the result list and refills
 * it; focusing a row then reads its details by category and spreads them over the tabs. A guard
 * around m_busy spans loads and searches, and the handlers that would start another one test it
 * first. Two sets of node pointers remember which rows are offices, so they must be emptied
 * together with the list. Column widths set by code run under m_spaltenSetzen, so that they don't
 * pass for a user's drag.
 */
#include "directory/adressenpage.h"

#include "app/maindata.h"
#include "app/nodebuilders.h"
#include "app/pagewidgets.h"
#include "directory/adressenfilter.h"
#include "directory/dircodes.h"
#include "directory/kategoriedetails.h"
#include "directory/kategorien.h"
#include "directory/suchhistory.h"
#include "directory/verweisziel.h"
#include "platform/database.h"
#include "platform/dialect.h"
#include "platform/dialogs.h"
#include "platform/query.h"
#include "platform/shell.h"
#include "platform/virtualtree.h"
#include "platform/waitcursor.h"
#include "platform/widgets.h"

#include <QAction>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QCursor>
#include <QEvent>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QStyledItemDelegate>
#include <QTabWidget>
#include <QTextEdit>
#include <QUrl>
#include <QVBoxLayout>

namespace {

// Text colours per column, for lists whose columns are painted in other colours than black.
class SpaltenFarben : public QStyledItemDelegate {
public:
    // The colour table is moved in once and not changed afterwards. A view doesn't take ownership
    // of a delegate set on it, so the parent given here is what deletes it; the callers pass the
    // tree itself.
    SpaltenFarben(QHash<int, QColor> colours, QObject *parent)
        : QStyledItemDelegate(parent), m_colours(std::move(colours))
    {
    }

protected:
    // Qt calls this while it prepares the painting of a cell. The base class has to run first: it
    // fills the option, palette included, and would overwrite colours set before it. A column
    // without an entry keeps the normal palette, as columns 0 to 6 of the result list do, where
    // the table holds column 7 alone.
    void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override
    {
        QStyledItemDelegate::initStyleOption(option, index);
        auto it = m_colours.constFind(index.column());
        if (it != m_colours.constEnd()) {
            option->palette.setColor(QPalette::Text, *it);
            // A column painted white holds what must not be read (the row id): on a selected row it takes the
            // selection's colour instead, or it would show up white on the highlight.
            option->palette.setColor(QPalette::HighlightedText,
                                     *it == QColor(Qt::white) ? option->palette.color(QPalette::Highlight) : *it);
        }
    }

private:
    // Text colour by logical column number; the number stays with its column even if the header
    // shows the columns in another order.
    QHash<int, QColor> m_colours;
};

// Sets the captions before the widths, because a width can only go to a column that exists. Widths
// are applied by position, so a list shorter than the captions gives no width here to the columns
// behind its end.
void setColumns(VirtualTree *tree, const QStringList &captions, const QList<int> &widths)
{
    tree->setHeaders(captions);
    for (int i = 0; i < widths.size(); ++i)
        tree->setColumnWidth(i, widths[i]);
}

using pagewidgets::keepEvents;
using widgets::makeLabel;
using widgets::makeList;

// A read-only field for the detail tabs. The connection names the field as its own context and so
// ends with it. Because the cursor follows textChanged, the code that fills the details can use a
// plain setText and needs no step of its own.
QLineEdit *makeField(const QString &name, QWidget *parent)
{
    QLineEdit *e = widgets::readOnlyEdit(name, QString(), parent);
    // A new text leaves the cursor at its end, which scrolls a long name to its tail; show its start.
    QObject::connect(e, &QLineEdit::textChanged, e, [e] { e->setCursorPosition(0); });
    // Fields made here are filled with setText and emptied with clear, which both work on a
    // read-only edit; the lock only concerns the user, who can still select and copy.
    return e;
}

// The message for failures in the row details and in following a link, where the step number is
// appended. It is filled during static initialisation, so what supplies it must not need the
// application object.
const QString Unvorhergesehen = pagewidgets::unvorhergesehen();

// The physicians' "Fachgebiet" at least, in the column that shows a cost bearer's "Gültig von".
constexpr int BreiteFachgebiet = 200;

} // namespace

// Gives the shared guard the page's own m_busy and the widgets a running load concerns: the
// categories, the search panel, the history and its delete label. It is meant as a local variable,
// whose scope is the span of the load; it also ends when an exception leaves the function.
class AdressenPage::Beschaeftigt : public pagewidgets::Beschaeftigt {
public:
    explicit Beschaeftigt(AdressenPage *p)
        : pagewidgets::Beschaeftigt(p->m_busy,
                                    {p->pnl_AdressenSucheIn, p->Panel2, p->tree_AdressenSuchhistory, p->Label178})
    {
    }
};

// Only widgets are built here and no statement runs, so the page can be created before its lists
// are wanted. The first rows and the history arrive with StartLaden.
AdressenPage::AdressenPage(MainFields &main, Tumod_DeEncrypt &de, QWidget *parent)
    : QWidget(parent), m_main(main), m_de(de), m_connection(conn::Main)
{
    setObjectName(QStringLiteral("pnl_Adressen"));
    buildUi();
}

AdressenPage::~AdressenPage() = default;

// Creates the widgets from left to right and connects most handlers only at the end. That order
// matters: the presets made on the way, such as the checked category, would otherwise run handlers
// that load lists or touch widgets not yet created.
void AdressenPage::buildUi()
{
    auto *root = new QHBoxLayout(this);

    // Left column: categories, view, search panel.
    auto *left = new QVBoxLayout;
    root->addLayout(left);
    pnl_AdressenSucheIn = new QGroupBox(QStringLiteral("Suche in"), this);
    pnl_AdressenSucheIn->setObjectName(QStringLiteral("pnl_AdressenSucheIn"));
    auto *katLayout = new QVBoxLayout(pnl_AdressenSucheIn);
    // A button group is exclusive by default: checking one category unchecks the previous one.
    // kategorie() relies on this when it returns the first checked radio it meets.
    auto *katGroup = new QButtonGroup(this);
    // Creates one category radio and puts it both into the layout, for its place, and into the
    // group, for the exclusive choice. A radio left out of the group would not be tied to the
    // others by it.
    auto radio = [&](const QString &name, const QString &caption, const QString &hint) {
        auto *r = new QRadioButton(caption, pnl_AdressenSucheIn);
        r->setObjectName(name);
        r->setToolTip(hint);
        katLayout->addWidget(r);
        katGroup->addButton(r);
        return r;
    };
    chk_AdressenKostentraeger301 =
        radio(QStringLiteral("chk_AdressenKostentraeger301"), QStringLiteral("Kostenträger §301"),
              QStringLiteral("Leistungserbringerverfahren für stationärer Einrichtungen"));
    chk_AdressenKostentraeger302 =
        radio(QStringLiteral("chk_AdressenKostentraeger302"), QStringLiteral("Kostenträger §302"),
              QStringLiteral("Leistungserbringerverfahren für sonstige Leistungserbringer"));
    chk_AdressenKostentraeger300 =
        radio(QStringLiteral("chk_AdressenKostentraeger300"), QStringLiteral("Kostenträger §300"),
              QStringLiteral("Leistungserbringerverfahren für Apotheken"));
    chk_AdressenKostentraegerPflege =
        radio(QStringLiteral("chk_AdressenKostentraegerPflege"), QStringLiteral("Kostenträger §105"),
              QStringLiteral("Leistungserbringerverfahren für  Pflegeeinrichtungen"));
    chk_AdressenKostentraegerKBV =
        radio(QStringLiteral("chk_AdressenKostentraegerKBV"), QStringLiteral("Kostenträger KBV"),
              QStringLiteral("Auflistung der Einrichtungen der Kassenärztlichen Bundesvereinigung"));
    chk_AdressenKrankenhaeuser = radio(QStringLiteral("chk_AdressenKrankenhaeuser"), QStringLiteral("Krankhäuser/Reha"),
                                       QStringLiteral("Auflistung von Krankenhäusern und Reha-Einrichtungen"));
    chk_AdressenAerzte = radio(QStringLiteral("chk_AdressenAerzte"), QStringLiteral("niedergelassene Ärzte"),
                               QStringLiteral("Auflistung importierter Arztstammdaten"));
    // The preset agrees with AdressenStartliste, which loads the rows of this same category. Its
    // handler is connected further down, so checking it here loads nothing.
    chk_AdressenKostentraegerPflege->setChecked(true);
    left->addWidget(pnl_AdressenSucheIn);

    auto *ansicht = new QGroupBox(QStringLiteral("Ansicht"), this);
    auto *ansichtLayout = new QVBoxLayout(ansicht);
    chk_Adresssuche = new QRadioButton(QStringLiteral("Adresssuche"), ansicht);
    chk_Adresssuche->setObjectName(QStringLiteral("chk_Adresssuche"));
    chk_Baumstruktur = new QRadioButton(QStringLiteral("Baumstruktur"), ansicht);
    chk_Baumstruktur->setObjectName(QStringLiteral("chk_Baumstruktur"));
    chk_Adresssuche->setChecked(true);
    // Disabled to match the preset category, which has no institution tree. kategorieClick enables
    // it for §301 and §302 and disables it again for the others.
    chk_Baumstruktur->setEnabled(false);
    ansichtLayout->addWidget(chk_Adresssuche);
    ansichtLayout->addWidget(chk_Baumstruktur);
    left->addWidget(ansicht);

    // The search panel: the search term, the link and the association, the kinds of institution (only the cost
    // bearers' categories show them) with the button below them, and the result filter, which goes with the kinds.
    Panel2 = new QWidget(this);
    Panel2->setObjectName(QStringLiteral("Panel2"));
    Panel2->setFixedWidth(260);
    auto *panelLayout = new QVBoxLayout(Panel2);
    panelLayout->setContentsMargins(8, 4, 8, 8);
    auto *felder = new QGridLayout;
    felder->setColumnStretch(1, 1);
    // The term gets the panel's whole width under its label: a name such as "AOK Nordost Hamburg" shows whole.
    felder->addWidget(new QLabel(QStringLiteral("Suche nach"), Panel2), 0, 0, 1, 2);
    txt_Suchenach = new QLineEdit(Panel2);
    txt_Suchenach->setObjectName(QStringLiteral("txt_Suchenach"));
    felder->addWidget(txt_Suchenach, 1, 0, 1, 2);
    felder->addWidget(new QLabel(QStringLiteral("Verknüpfung:"), Panel2), 2, 0);
    box_AdressSucheVerknuepfung = new QComboBox(Panel2);
    box_AdressSucheVerknuepfung->setObjectName(QStringLiteral("box_AdressSucheVerknuepfung"));
    // The position carries the meaning, not the caption: suchOptionen reads an index above 0 as
    // "or", and a replayed history entry sets 1 or 0. A new entry or another order needs both
    // places changed.
    box_AdressSucheVerknuepfung->addItems({QStringLiteral("keine"), QStringLiteral("Oder")});
    felder->addWidget(box_AdressSucheVerknuepfung, 2, 1);
    chk_SucheNurVerband = new QCheckBox(QStringLiteral("nur Verband:"), Panel2);
    chk_SucheNurVerband->setObjectName(QStringLiteral("chk_SucheNurVerband"));
    felder->addWidget(chk_SucheNurVerband, 3, 0);
    box_SucheNurVerband = new QComboBox(Panel2);
    box_SucheNurVerband->setObjectName(QStringLiteral("box_SucheNurVerband"));
    box_SucheNurVerband->addItems({QStringLiteral("AOK"), QStringLiteral("BKK"), QStringLiteral("BKN"),
                                   QStringLiteral("EKK"), QStringLiteral("IKK"), QStringLiteral("LKK"),
                                   QStringLiteral("PKV"), QStringLiteral("UVT")});
    // No association is preselected. suchOptionen turns the index -1 into an empty string, and a
    // history entry stored without an association brings the box back to this state.
    box_SucheNurVerband->setCurrentIndex(-1);
    felder->addWidget(box_SucheNurVerband, 3, 1);
    panelLayout->addLayout(felder);
    // Hidden rows take no room: the kinds and the filter sit in layouts of their own, spaced by their margins.
    auto *arten = new QVBoxLayout;
    arten->setContentsMargins(0, 6, 0, 0);
    Label175 = makeLabel(QStringLiteral("Label175"), QStringLiteral("Einbeziehen von"), Panel2);
    arten->addWidget(Label175);
    auto *boxen = new QVBoxLayout;
    boxen->setContentsMargins(8, 0, 0, 0);
    arten->addLayout(boxen);
    panelLayout->addLayout(arten);
    // Creates one box for a kind of institution. They start ticked, so a first search covers the
    // whole range; AdressenSucheStarten refuses to run once the last tick is gone.
    auto kind = [&](const QString &name, const QString &caption) {
        auto *c = new QCheckBox(caption, Panel2);
        c->setObjectName(name);
        c->setChecked(true);
        boxen->addWidget(c);
        return c;
    };
    chk_SucheVersichertenkarten =
        kind(QStringLiteral("chk_SucheVersichertenkarten"), QStringLiteral("Versichertenkarten"));
    chk_SucheHauptkostentraeger =
        kind(QStringLiteral("chk_SucheHauptkostentraeger"), QStringLiteral("Hauptkostenträger"));
    chk_SuchelogischeDatenannahmestellen =
        kind(QStringLiteral("chk_SuchelogischeDatenannahmestellen"), QStringLiteral("log. Datenannahmest."));
    chk_SuchephysischseDatenannahmestellen =
        kind(QStringLiteral("chk_SuchephysischseDatenannahmestellen"), QStringLiteral("phys. Datenannahmest."));
    chk_SucheGeschaeftsstellen = kind(QStringLiteral("chk_SucheGeschaeftsstellen"), QStringLiteral("Geschäftsstellen"));
    btn_AdressenFinden = new QPushButton(QStringLiteral("Finden"), Panel2);
    btn_AdressenFinden->setObjectName(QStringLiteral("btn_AdressenFinden"));
    btn_AdressenFinden->setMinimumWidth(102);
    panelLayout->addWidget(btn_AdressenFinden, 0, Qt::AlignRight);
    bedSuchfilter = new QLineEdit(Panel2);
    bedSuchfilter->setObjectName(QStringLiteral("bedSuchfilter"));
    bedSuchfilter->setPlaceholderText(QStringLiteral("Suchfilter"));
    bedSuchfilter->addAction(style()->standardIcon(QStyle::SP_FileDialogContentsView), QLineEdit::TrailingPosition);
    // Key releases in the filter field reach bedSuchfilterKeyUp through eventFilter, in addition
    // to the textEdited connection made below.
    bedSuchfilter->installEventFilter(this);
    chkFilterAlleBegriffe = new QCheckBox(QStringLiteral("alle"), Panel2);
    chkFilterAlleBegriffe->setObjectName(QStringLiteral("chkFilterAlleBegriffe"));
    auto *filter = new QHBoxLayout;
    filter->setContentsMargins(0, 6, 0, 0);
    filter->addWidget(bedSuchfilter, 1);
    filter->addWidget(chkFilterAlleBegriffe);
    panelLayout->addLayout(filter);
    // As high as the rows shown: hiding the kinds takes their room away, and the button moves up with it.
    Panel2->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Maximum);
    left->addWidget(Panel2);
    left->addStretch(1);

    // Right: heading, count, lists, detail tabs and history.
    auto *right = new QVBoxLayout;
    root->addLayout(right, 1);
    lbl_AdressrechercheUeberschrift =
        makeLabel(QStringLiteral("lbl_AdressrechercheUeberschrift"),
                  QStringLiteral("Adressrecherche Kostenträger für Pflegeeinrichtungen"), this);
    QFont big = lbl_AdressrechercheUeberschrift->font();
    big.setBold(true);
    big.setPointSizeF(big.pointSizeF() * 1.3);
    lbl_AdressrechercheUeberschrift->setFont(big);
    right->addWidget(lbl_AdressrechercheUeberschrift);
    lbl_AdressenDatensaetze = makeLabel(QStringLiteral("lbl_AdressenDatensaetze"), QString(), this);
    lbl_AdressenDatensaetze->setVisible(false);
    right->addWidget(lbl_AdressenDatensaetze);

    // The column order is a contract with adressenfilter::compareNodes, which picks the field to
    // compare by column number: 0 is the IK, 1 the short name, up to 6 for the end of validity.
    // Column 7, without a caption, holds the row id. The width code below also addresses columns
    // by these numbers, so a moved column has to move there too.
    tree_Adressen =
        makeList(QStringLiteral("tree_Adressen"),
                 {QStringLiteral("IK"), QStringLiteral("Kurzname"), QStringLiteral("PLZ"), QStringLiteral("Ort"),
                  QStringLiteral("Anschrift"), QStringLiteral("Gültig von"), QStringLiteral("Gültig bis"), QString()},
                 {80, 180, 60, 100, 150, 80, 87, 10}, this);
    tree_Adressen->setItemDelegate(new SpaltenFarben({{7, Qt::white}}, tree_Adressen));
    // The last column is the narrow row id and must not swallow the spare room. spaltenAnpassen
    // gives that room to the short name and the address instead.
    tree_Adressen->header()->setStretchLastSection(false);
    right->addWidget(tree_Adressen, 3);
    tree_Baumstruktur = makeList(QStringLiteral("tree_Baumstruktur"), {QString(), QString()}, {735, 10}, this);
    tree_Baumstruktur->setRootIsDecorated(true);
    // The row id rides along in each node for the details; only the node text is shown.
    tree_Baumstruktur->setGetText([](const VNode *node, int column) {
        // nodeData wants a node that isn't const, while the text callback gets a const one; the
        // cast only serves reading. A node without data and the id column both yield an empty
        // text.
        const auto *r = VirtualTree::nodeData<BaumstrukturTreeData>(const_cast<VNode *>(node));
        return r && column == 0 ? r->FBezeichnung : QString();
    });
    tree_Baumstruktur->setHeaderHidden(true);
    tree_Baumstruktur->setVisible(false);
    right->addWidget(tree_Baumstruktur, 3);

    auto *bottom = new QHBoxLayout;
    right->addLayout(bottom, 2);
    // Other methods address the tabs by position: layoutKategorie lists them by number, and
    // tabsZeigen and the link handler treat 6 as "Verweise". A tab inserted before another one
    // shifts these numbers.
    pc_Adressen = new QTabWidget(this);
    pc_Adressen->setObjectName(QStringLiteral("pc_Adressen"));
    bottom->addWidget(pc_Adressen, 1);

    // 0 "Anschrift"
    auto *tab0 = new QWidget;
    auto *g0 = new QGridLayout(tab0);
    txt_AdressenBezeichnung = makeField(QStringLiteral("txt_AdressenBezeichnung"), tab0);
    lbl_AdressenArt = makeLabel(QStringLiteral("lbl_AdressenArt"), QString(), tab0);
    lbl_AdressenArt->setWordWrap(true);
    lbl_AdressenRegion = makeLabel(QStringLiteral("lbl_AdressenRegion"), QString(), tab0);
    txt_AdressenVKartenIK = makeField(QStringLiteral("txt_AdressenVKartenIK"), tab0);
    txt_AdressenVKNR = makeField(QStringLiteral("txt_AdressenVKNR"), tab0);
    txt_AdressenGueltigab = makeField(QStringLiteral("txt_AdressenGueltigab"), tab0);
    txt_AdressenGueltigBis = makeField(QStringLiteral("txt_AdressenGueltigBis"), tab0);
    txt_AdressenHausadresseStrasse = makeField(QStringLiteral("txt_AdressenHausadresseStrasse"), tab0);
    txt_AdressenHausadresseOrt = makeField(QStringLiteral("txt_AdressenHausadresseOrt"), tab0);
    txt_AdressenPostfachPostfach = makeField(QStringLiteral("txt_AdressenPostfachPostfach"), tab0);
    txt_AdressenPostfachOrt = makeField(QStringLiteral("txt_AdressenPostfachOrt"), tab0);
    txt_AdressenGrosskundenOrt = makeField(QStringLiteral("txt_AdressenGrosskundenOrt"), tab0);
    g0->addWidget(new QLabel(QStringLiteral("Bezeichnung:")), 0, 0);
    g0->addWidget(txt_AdressenBezeichnung, 0, 1, 1, 3);
    g0->addWidget(new QLabel(QStringLiteral("Art:")), 1, 0);
    g0->addWidget(lbl_AdressenArt, 1, 1, 1, 3);
    g0->addWidget(lbl_AdressenRegion, 2, 1, 1, 3);
    g0->addWidget(new QLabel(QStringLiteral("IK:")), 3, 0);
    g0->addWidget(txt_AdressenVKartenIK, 3, 1);
    g0->addWidget(new QLabel(QStringLiteral("VKNR:")), 3, 2);
    g0->addWidget(txt_AdressenVKNR, 3, 3);
    g0->addWidget(new QLabel(QStringLiteral("Gültig ab:")), 4, 0);
    g0->addWidget(txt_AdressenGueltigab, 4, 1);
    g0->addWidget(new QLabel(QStringLiteral("Gültig bis:")), 4, 2);
    g0->addWidget(txt_AdressenGueltigBis, 4, 3);
    g0->addWidget(new QLabel(QStringLiteral("Hausanschrift:")), 5, 0);
    g0->addWidget(txt_AdressenHausadresseStrasse, 5, 1);
    g0->addWidget(txt_AdressenHausadresseOrt, 5, 2, 1, 2);
    g0->addWidget(new QLabel(QStringLiteral("Postfach:")), 6, 0);
    g0->addWidget(txt_AdressenPostfachPostfach, 6, 1);
    g0->addWidget(txt_AdressenPostfachOrt, 6, 2, 1, 2);
    g0->addWidget(new QLabel(QStringLiteral("Großkunde:")), 7, 0);
    g0->addWidget(txt_AdressenGrosskundenOrt, 7, 2, 1, 2);
    // The empty row below the last field takes the spare height, so the rows above stay together
    // at the top when the window grows.
    g0->setRowStretch(8, 1);
    pc_Adressen->addTab(tab0, QStringLiteral("Anschrift"));

    // 1 "Kontakt/Bankverbindungen"
    auto *tab1 = new QWidget;
    auto *g1 = new QGridLayout(tab1);
    lbl_AdressenWebAdresse = makeLabel(QStringLiteral("lbl_AdressenWebAdresse"), QString(), tab1);
    lbl_AdressenMailadresse = makeLabel(QStringLiteral("lbl_AdressenMailadresse"), QString(), tab1);
    tree_AdressenAnsprechpartner =
        makeList(QStringLiteral("tree_AdressenAnsprechpartner"),
                 {QStringLiteral("Ansprechpartner"), QStringLiteral("Abteilung"), QStringLiteral("Telefon"),
                  QStringLiteral("Telefax"), QStringLiteral("E-Mail")},
                 {160, 160, 110, 110, 120}, tab1);
    tree_AdressenBankverbindung = makeList(QStringLiteral("tree_AdressenBankverbindung"),
                                           {QStringLiteral("Institut"), QStringLiteral("Bankleitzahl"),
                                            QStringLiteral("Kontonummer"), QStringLiteral("Kontoinhaber")},
                                           {200, 100, 120, 200}, tab1);
    tree_AdressenBankverbindung->setMaximumHeight(70);
    g1->addWidget(new QLabel(QStringLiteral("Web-Adresse:")), 0, 0);
    g1->addWidget(lbl_AdressenWebAdresse, 0, 1);
    g1->addWidget(new QLabel(QStringLiteral("Mail-Adresse:")), 1, 0);
    g1->addWidget(lbl_AdressenMailadresse, 1, 1);
    g1->addWidget(tree_AdressenAnsprechpartner, 2, 0, 1, 2);
    g1->addWidget(tree_AdressenBankverbindung, 3, 0, 1, 2);
    g1->setColumnStretch(1, 1);
    pc_Adressen->addTab(tab1, QStringLiteral("Kontakt/Bankverbindungen"));

    // 2 "Weitere Informationen"
    auto *tab2 = new QWidget;
    auto *g2 = new QGridLayout(tab2);
    lbl_BTSGueltigAb = makeLabel(QStringLiteral("lbl_BTSGueltigAb"), QString(), tab2);
    lbl_BTSAllgemein = makeLabel(QStringLiteral("lbl_BTSAllgemein"), QString(), tab2);
    lbl_BTSErhoeht = makeLabel(QStringLiteral("lbl_BTSErhoeht"), QString(), tab2);
    lbl_BTSErmaessigt = makeLabel(QStringLiteral("lbl_BTSErmaessigt"), QString(), tab2);
    g2->addWidget(new QLabel(QStringLiteral("Beitragssätze gültig ab:")), 0, 0);
    g2->addWidget(lbl_BTSGueltigAb, 0, 1);
    g2->addWidget(new QLabel(QStringLiteral("allgemein:")), 0, 2);
    g2->addWidget(lbl_BTSAllgemein, 0, 3);
    g2->addWidget(new QLabel(QStringLiteral("erhöht:")), 0, 4);
    g2->addWidget(lbl_BTSErhoeht, 0, 5);
    g2->addWidget(new QLabel(QStringLiteral("ermäßigt:")), 0, 6);
    g2->addWidget(lbl_BTSErmaessigt, 0, 7);
    tree_AdressenUebermittlungsmedien =
        makeList(QStringLiteral("tree_AdressenUebermittlungsmedien"),
                 {QStringLiteral("Übermittlungsmedium"), QStringLiteral("Parameter"), QStringLiteral("Zeichensatz")},
                 {200, 200, 100}, tab2);
    tree_AdressenUebermittlungdurchDatenfernuebertragung =
        makeList(QStringLiteral("tree_AdressenUebermittlungdurchDatenfernuebertragung"),
                 {QStringLiteral("Übertragungsprotokoll"), QStringLiteral("Übertragungskanal"),
                  QStringLiteral("Anmeldename"), QStringLiteral("Tage"), QStringLiteral("von"), QStringLiteral("bis")},
                 {220, 180, 100, 110, 50, 50}, tab2);
    g2->addWidget(tree_AdressenUebermittlungsmedien, 1, 0, 1, 8);
    g2->addWidget(tree_AdressenUebermittlungdurchDatenfernuebertragung, 2, 0, 1, 8);
    pc_Adressen->addTab(tab2, QStringLiteral("Weitere Informationen"));

    // 3 "Ambulante Abrechnung"
    auto *tab3 = new QWidget;
    auto *g3 = new QGridLayout(tab3);
    lbl_AdressenKassenart = makeLabel(QStringLiteral("lbl_AdressenKassenart"), QString(), tab3);
    lbl_AdressenTarifwerk = makeLabel(QStringLiteral("lbl_AdressenTarifwerk"), QString(), tab3);
    tree_AdressenAbrechnungsbereiche = makeList(QStringLiteral("tree_AdressenAbrechnungsbereiche"),
                                                {QStringLiteral("Abrechnungsbereich"), QStringLiteral("Kassenname"),
                                                 QStringLiteral("erstes Quartal"), QStringLiteral("letztes Quartal")},
                                                {120, 200, 90, 90}, tab3);
    tree_AdressenInstitutionskennzeichen =
        makeList(QStringLiteral("tree_AdressenInstitutionskennzeichen"),
                 {QStringLiteral("IK"), QStringLiteral("Gültig ab"), QStringLiteral("Gültig bis")}, {90, 80, 80}, tab3);
    tree_AdressenSuchorte =
        makeList(QStringLiteral("tree_AdressenSuchorte"), {QStringLiteral("Suchorte")}, {150}, tab3);
    tree_AdressenUnzulaessigeKVGeltungsbereiche =
        makeList(QStringLiteral("tree_AdressenUnzulaessigeKVGeltungsbereiche"),
                 {QStringLiteral("Unzulässige KV-Geltungsbereiche")}, {150}, tab3);
    g3->addWidget(lbl_AdressenKassenart, 0, 0);
    g3->addWidget(lbl_AdressenTarifwerk, 0, 1);
    g3->addWidget(tree_AdressenAbrechnungsbereiche, 1, 0, 1, 2);
    g3->addWidget(tree_AdressenInstitutionskennzeichen, 2, 0);
    g3->addWidget(tree_AdressenSuchorte, 2, 1);
    g3->addWidget(tree_AdressenUnzulaessigeKVGeltungsbereiche, 3, 0, 1, 2);
    pc_Adressen->addTab(tab3, QStringLiteral("Ambulante Abrechnung"));

    // 4 "Kontakt" and 5 "Zusätzliche Informationen": the physician's details.
    auto *tab4 = new QWidget;
    auto *f4 = new QFormLayout(tab4);
    // These names serve three purposes. They are the object names, the keys under which
    // arztDetails finds the label for a value it has read, and the list that FelderLeeren and
    // ArztFelderLeeren walk. A changed name must therefore match the key that
    // kategoriedetails::arzt delivers.
    m_arztLabelNamen = {QStringLiteral("lbl_ArztTitel"),         QStringLiteral("lbl_ArztName"),
                        QStringLiteral("lbl_ArztOrt"),           QStringLiteral("lbl_ArztStrasse"),
                        QStringLiteral("lbl_ArztTelefon1"),      QStringLiteral("lbl_ArztTelefon2"),
                        QStringLiteral("lbl_ArztTelefon3"),      QStringLiteral("lbl_ArztFax"),
                        QStringLiteral("lbl_ArztEMail"),         QStringLiteral("lbl_ArztANR"),
                        QStringLiteral("lbl_ArztTeilnahmeform"), QStringLiteral("lbl_ArztHausarzt"),
                        QStringLiteral("lbl_ArztMontag"),        QStringLiteral("lbl_ArztDienstag"),
                        QStringLiteral("lbl_ArztMittwoch"),      QStringLiteral("lbl_ArztDonnerstag"),
                        QStringLiteral("lbl_ArztFreitag"),       QStringLiteral("lbl_ArztSamstag"),
                        QStringLiteral("lbl_ArztSonntag")};
    // Paired with the names above by position: entry 9, "Eindeutige Nr.:", belongs to lbl_ArztANR.
    // Both lists hold 19 entries, and an insertion in one needs its partner in the other. value(i)
    // would give a name without partner an empty caption instead of reading past the end.
    const QStringList arztCaptions = {
        QStringLiteral("Titel:"),          QStringLiteral("Name:"),          QStringLiteral("Ort:"),
        QStringLiteral("Straße:"),         QStringLiteral("Telefon 1:"),     QStringLiteral("Telefon 2:"),
        QStringLiteral("Telefon 3:"),      QStringLiteral("Fax:"),           QStringLiteral("E-Mail:"),
        QStringLiteral("Eindeutige Nr.:"), QStringLiteral("Teilnahmeform:"), QStringLiteral("Haus-/Facharzt:"),
        QStringLiteral("Montag:"),         QStringLiteral("Dienstag:"),      QStringLiteral("Mittwoch:"),
        QStringLiteral("Donnerstag:"),     QStringLiteral("Freitag:"),       QStringLiteral("Samstag:"),
        QStringLiteral("Sonntag:")};
    for (int i = 0; i < m_arztLabelNamen.size(); ++i) {
        const QString &n = m_arztLabelNamen[i];
        QLabel *l = makeLabel(n, QString(), tab4);
        m_arztLabels.insert(n, l);
        f4->addRow(arztCaptions.value(i), l);
    }
    // The e-mail address is read but, as the form lays it out, not shown.
    f4->setRowVisible(arztLabel(QStringLiteral("lbl_ArztEMail")), false);
    pc_Adressen->addTab(tab4, QStringLiteral("Kontakt"));
    auto *tab5 = new QWidget;
    auto *g5 = new QGridLayout(tab5);
    tree_Fachgebiete = makeList(QStringLiteral("tree_Fachgebiete"), {QStringLiteral("Fachgebiete")}, {200}, tab5);
    tree_Leistungen = makeList(QStringLiteral("tree_Leistungen"), {QStringLiteral("Leistungen")}, {200}, tab5);
    re_ZusaetzlicheLeistungen = new QTextEdit(tab5);
    re_ZusaetzlicheLeistungen->setObjectName(QStringLiteral("re_ZusaetzlicheLeistungen"));
    re_ZusaetzlicheLeistungen->setReadOnly(true);
    g5->addWidget(tree_Fachgebiete, 0, 0);
    g5->addWidget(tree_Leistungen, 0, 1);
    g5->addWidget(re_ZusaetzlicheLeistungen, 1, 0, 1, 2);
    auto *nummern = new QFormLayout;
    // These six labels go into the lookup table but not into m_arztLabelNamen. FelderLeeren
    // therefore doesn't reach them, and whoever needs them empty clears them by name, as
    // kategorieClick and ArztFelderLeeren do.
    const QList<QPair<QString, QString>> nummernZeilen = {
        {QStringLiteral("lbl_LANR"), QStringLiteral("LANR:")},
        {QStringLiteral("lbl_BSNR"), QStringLiteral("BSNR:")},
        {QStringLiteral("lbl_NBSNR1"), QStringLiteral("NBSNR 1:")},
        {QStringLiteral("lbl_NBSNR2"), QStringLiteral("NBSNR 2:")},
        {QStringLiteral("lbl_NBSNR3"), QStringLiteral("NBSNR 3:")},
        {QStringLiteral("lblArztPraxisArtText"), QStringLiteral("Praxisart:")}};
    for (const auto &[n, caption] : nummernZeilen) {
        QLabel *l = makeLabel(n, QString(), tab5);
        m_arztLabels.insert(n, l);
        nummern->addRow(caption, l);
    }
    g5->addLayout(nummern, 2, 0, 1, 2);
    pc_Adressen->addTab(tab5, QStringLiteral("Zusätzliche Informationen"));

    // 6 "Verweise"
    auto *tab6 = new QWidget;
    auto *v6 = new QVBoxLayout(tab6);
    tree_Verweise = makeList(QStringLiteral("tree_Verweise"),
                             {QStringLiteral("Verweis an"), QStringLiteral("Einrichtung"), QStringLiteral("als"),
                              QStringLiteral("in Form von")},
                             {90, 220, 200, 250}, tab6);
    v6->addWidget(tree_Verweise);
    pc_Adressen->addTab(tab6, QStringLiteral("Verweise"));
    // The detail lists give each column the room its content needs and the rest to the last one, instead of cutting
    // a name beside an empty column.
    for (VirtualTree *t : {tree_AdressenAnsprechpartner, tree_AdressenBankverbindung, tree_AdressenUebermittlungsmedien,
                           tree_AdressenUebermittlungdurchDatenfernuebertragung, tree_AdressenAbrechnungsbereiche,
                           tree_AdressenInstitutionskennzeichen, tree_Verweise})
        t->setColumnsFitContent(true);
    // Shows the tabs of the preset cost bearer category. It has to follow the last addTab, because
    // tabsZeigen only walks the tabs that exist at that moment.
    tabsZeigen({0, 1, 2, 6}, true);

    // The search history beside the tabs.
    auto *verlauf = new QWidget(this);
    // The shared builder returns the label that deletes the history and the list itself. Neither
    // is connected to a handler here; eventFilter recognises their mouse releases and calls the
    // page's methods.
    const pagewidgets::Suchverlauf historie = pagewidgets::suchverlaufBauen(
        verlauf, QStringLiteral("Label178"), QStringLiteral("tree_AdressenSuchhistory"), this);
    Label178 = historie.loeschen;
    tree_AdressenSuchhistory = historie.liste;
    tree_AdressenSuchhistory->setItemDelegate(
        new SpaltenFarben({{0, QColor(128, 128, 128)}}, tree_AdressenSuchhistory));
    bottom->addWidget(verlauf);

    // Handlers.
    const QList<QPair<QRadioButton *, void (AdressenPage::*)()>> radios = {
        {chk_AdressenKostentraeger301, &AdressenPage::chk_AdressenKostentraeger301Click},
        {chk_AdressenKostentraeger302, &AdressenPage::chk_AdressenKostentraeger302Click},
        {chk_AdressenKostentraeger300, &AdressenPage::chk_AdressenKostentraeger300Click},
        {chk_AdressenKostentraegerPflege, &AdressenPage::chk_AdressenKostentraegerPflegeClick},
        {chk_AdressenKostentraegerKBV, &AdressenPage::chk_AdressenKostentraegerKBVClick},
        {chk_AdressenKrankenhaeuser, &AdressenPage::chk_AdressenKrankenhaeuserClick},
        {chk_AdressenAerzte, &AdressenPage::chk_AdressenAerzteClick},
    };
    // Connected after the preset radio was checked, so building the page starts no load. The table
    // pairs each radio with a handler that takes no argument; the category itself is named inside
    // that handler.
    for (const auto &r : radios)
        pagewidgets::beiAuswahl(r.first, this, r.second);
    connect(btn_AdressenFinden, &QPushButton::clicked, this, &AdressenPage::btn_AdressenFindenClick);
    connect(txt_Suchenach, &QLineEdit::returnPressed, this, &AdressenPage::txt_SuchenachKeyPress);
    // activated is emitted for a user's choice, not for setCurrentIndex. Replaying a history entry
    // can thus set the association without ticking the box beside it through this handler.
    connect(box_SucheNurVerband, &QComboBox::activated, this, &AdressenPage::box_SucheNurVerbandChange);
    connect(tree_Adressen, &VirtualTree::focusChanged, this, &AdressenPage::tree_AdressenFocusChanged);

    // textEdited also covers changes made without the keyboard, such as pasting from the context
    // menu, and isn't emitted for a text set by code.
    connect(bedSuchfilter, &QLineEdit::textEdited, this, &AdressenPage::bedSuchfilterKeyUp);
    connect(chkFilterAlleBegriffe, &QCheckBox::clicked, this, &AdressenPage::chkFilterAlleBegriffeClick);
    // A header emits sectionClicked only while its sections are clickable, and sorting hangs on
    // that signal alone.
    tree_Adressen->header()->setSectionsClickable(true);
    connect(tree_Adressen->header(), &QHeaderView::sectionClicked, this, &AdressenPage::tree_AdressenHeaderClick);
    tree_Adressen->viewport()->installEventFilter(this);
    // Separates a user's drag from widths set by code. A drag on the short name or the address
    // only records the new width, which later weighs the spare room in spaltenAnpassen. A drag on
    // another column changes what is left for those two, so the room is shared out again at once.
    connect(tree_Adressen->header(), &QHeaderView::sectionResized, this, [this](int column, int, int breite) {
        if (m_spaltenSetzen)
            return;
        if (column == 1)
            m_breiteKurzname = breite;
        else if (column == 4)
            m_breiteAnschrift = breite;
        else
            spaltenAnpassen();
    });
    pagewidgets::beiAuswahl(chk_Adresssuche, this, &AdressenPage::chk_AdresssucheClick);
    pagewidgets::beiAuswahl(chk_Baumstruktur, this, &AdressenPage::chk_BaumstrukturClick);
    connect(tree_Baumstruktur, &VirtualTree::focusChanged, this, &AdressenPage::tree_BaumstrukturFocusChanged);
    connect(tree_Verweise, &QTreeView::doubleClicked, this, &AdressenPage::tree_VerweiseDblClick);
    // A plain label reports no clicks, so the page watches both labels itself. Mouse tracking is
    // needed for the hand cursor: without it, move events arrive only while a button is held down.
    for (QLabel *l : {lbl_AdressenWebAdresse, lbl_AdressenMailadresse}) {
        l->setMouseTracking(true);
        l->installEventFilter(this);
    }

    pm_Ansprechpartner = new QMenu(tree_AdressenAnsprechpartner);
    pm_Ansprechpartner->setObjectName(QStringLiteral("pm_Ansprechpartner"));
    QMenu *kopieren = pm_Ansprechpartner->addMenu(QStringLiteral("Kopieren"));
    // Creates one entry of the copy menu. The handlers take no argument and read the focused
    // contact when they run, so the menu needs no preparation before it opens.
    auto entry = [&](const QString &name, const QString &caption, void (AdressenPage::*handler)()) {
        QAction *a = kopieren->addAction(caption);
        a->setObjectName(name);
        connect(a, &QAction::triggered, this, handler);
        return a;
    };
    Ansprechpartner1 = entry(QStringLiteral("Ansprechpartner1"), QStringLiteral("Ansprechpartner"),
                             &AdressenPage::Ansprechpartner1Click);
    Abteilung1 = entry(QStringLiteral("Abteilung1"), QStringLiteral("Abteilung"), &AdressenPage::Abteilung1Click);
    elefon1 = entry(QStringLiteral("elefon1"), QStringLiteral("Telefon"), &AdressenPage::elefon1Click);
    Fax1 = entry(QStringLiteral("Fax1"), QStringLiteral("Fax"), &AdressenPage::Fax1Click);
    EMail1 = entry(QStringLiteral("EMail1"), QStringLiteral("EMail"), &AdressenPage::EMail1Click);
    tree_AdressenAnsprechpartner->setContextMenuPolicy(Qt::CustomContextMenu);
    // A scrolling view reports the position of a context menu in the coordinates of its viewport,
    // not of its frame. Mapping it through the widget itself would shift the menu by the height of
    // the header.
    connect(tree_AdressenAnsprechpartner, &QWidget::customContextMenuRequested, this, [this](const QPoint &at) {
        pm_Ansprechpartner->popup(tree_AdressenAnsprechpartner->viewport()->mapToGlobal(at));
    });
}

// One filter serves the viewport of the list, the filter field, the two link labels and the
// history. It only reacts and ends with the base class's answer, so the watched widgets still get
// their events.
bool AdressenPage::eventFilter(QObject *watched, QEvent *event)
{
    // Watching the viewport rather than the page also catches the width lost when a vertical
    // scroll bar appears, not just a resized window.
    if (watched == tree_Adressen->viewport() && event->type() == QEvent::Resize)
        spaltenAnpassen();
    if (watched == bedSuchfilter && event->type() == QEvent::KeyRelease)
        bedSuchfilterKeyUp();
    if (watched == lbl_AdressenWebAdresse || watched == lbl_AdressenMailadresse) {
        auto *label = static_cast<QLabel *>(watched);
        // An empty label has nothing to open and keeps the arrow. The cursor is chosen on each
        // move because the text under the mouse changes with the focused row.
        if (event->type() == QEvent::MouseMove)
            label->setCursor(label->text().isEmpty() ? Qt::ArrowCursor : Qt::PointingHandCursor);
        else if (event->type() == QEvent::MouseButtonRelease &&
                 static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton) {
            if (watched == lbl_AdressenWebAdresse)
                lbl_AdressenWebAdresseClick();
            else
                lbl_AdressenMailadresseClick();
        }
    }
    // A filter sees an event before the widget's own handling, where a disabled widget would drop
    // it. The enabled state is therefore asked here, or a click during a running search would
    // delete the history or start a second search.
    if (event->type() == QEvent::MouseButtonRelease) {
        if (watched == Label178 && Label178->isEnabled())
            Label178Click();
        else if (watched == tree_AdressenSuchhistory->viewport() && tree_AdressenSuchhistory->isEnabled()) {
            // Any click in the list, also on its empty part, re-runs the focused row; let the view move the focus
            // first.
            QMetaObject::invokeMethod(this, &AdressenPage::tree_AdressenSuchhistoryClick, Qt::QueuedConnection);
        }
    }
    return QWidget::eventFilter(watched, event);
}

// ---------------------------------------------------------------------------------------------------------------
// Categories

Kategorie AdressenPage::kategorie() const
{
    // The radios are the only record of the current category; no field keeps it. Whatever asks
    // after a change of radio, such as the replay of a history entry, gets the new one at once.
    if (chk_AdressenKostentraeger301->isChecked())
        return Kategorie::K301;
    if (chk_AdressenKostentraeger302->isChecked())
        return Kategorie::K302;
    if (chk_AdressenKostentraeger300->isChecked())
        return Kategorie::K300;
    if (chk_AdressenKostentraegerKBV->isChecked())
        return Kategorie::KBV;
    if (chk_AdressenKrankenhaeuser->isChecked())
        return Kategorie::KH;
    if (chk_AdressenAerzte->isChecked())
        return Kategorie::Arzt;
    // The §105 radio isn't tested because it is the one left over. The same answer would come out
    // if no radio were checked.
    return Kategorie::K105;
}

// The inverse of kategorie(). Callers use the result without testing it, so a new category needs
// its case here. The switch has no default branch, which lets a compiler warn about an enum value
// left out; the null at the end is reached only by a value outside the listed ones.
QRadioButton *AdressenPage::kategorieRadio(Kategorie k) const
{
    switch (k) {
    case Kategorie::K301:
        return chk_AdressenKostentraeger301;
    case Kategorie::K302:
        return chk_AdressenKostentraeger302;
    case Kategorie::K300:
        return chk_AdressenKostentraeger300;
    case Kategorie::K105:
        return chk_AdressenKostentraegerPflege;
    case Kategorie::KBV:
        return chk_AdressenKostentraegerKBV;
    case Kategorie::KH:
        return chk_AdressenKrankenhaeuser;
    case Kategorie::Arzt:
        return chk_AdressenAerzte;
    }
    return nullptr;
}

// This and the six handlers below only name their category. The connection table needs
// parameterless methods, and the real work is done in kategorieClick.
void AdressenPage::chk_AdressenKostentraeger301Click()
{
    kategorieClick(Kategorie::K301);
}
void AdressenPage::chk_AdressenKostentraeger302Click()
{
    kategorieClick(Kategorie::K302);
}
void AdressenPage::chk_AdressenKostentraeger300Click()
{
    kategorieClick(Kategorie::K300);
}
void AdressenPage::chk_AdressenKostentraegerPflegeClick()
{
    kategorieClick(Kategorie::K105);
}
void AdressenPage::chk_AdressenKostentraegerKBVClick()
{
    kategorieClick(Kategorie::KBV);
}
void AdressenPage::chk_AdressenKrankenhaeuserClick()
{
    kategorieClick(Kategorie::KH);
}
void AdressenPage::chk_AdressenAerzteClick()
{
    kategorieClick(Kategorie::Arzt);
}

// The plain heading of a category. layoutKategorie sets it back to this text, which also drops the
// note that AdressenSuche appends about an active search filter.
static QString ueberschrift(Kategorie k)
{
    switch (k) {
    case Kategorie::K301:
        return QStringLiteral("Adressrecherche Kostenträger für stationäre Einrichtungen");
    case Kategorie::K302:
        return QStringLiteral("Adressrecherche Kostenträger für Heil- und Hilfsmittelabrechner");
    case Kategorie::K300:
        return QStringLiteral("Adressrecherche Kostenträger für Apotheken");
    case Kategorie::K105:
        return QStringLiteral("Adressrecherche Kostenträger für Pflegeeinrichtungen");
    case Kategorie::KBV:
        return QStringLiteral("Adressrecherche Kassenärztliche Bundesvereinigung");
    case Kategorie::KH:
        return QStringLiteral("Adressrecherche Krankenhäuser und Rehakliniken");
    case Kategorie::Arzt:
        return QStringLiteral("Adressrecherche niedergelassene Ärzte");
    }
    return {};
}

// Runs when a category radio is chosen. During the replay of a history entry it does nothing,
// because the replay sets the radio itself and then fills the list by its own search. Otherwise it
// arranges the page, empties fields and list and loads the category, or, while the institution
// tree is shown, only asks for the other tree.
void AdressenPage::kategorieClick(Kategorie k)
{
    if (m_main.Suchhistory || m_busy)
        return;
    const bool baum = k == Kategorie::K301 || k == Kategorie::K302;
    // With the tree shown, §301 and §302 swap the heading and have the tree rebuilt through the
    // callback, leaving the list alone. §300 and §105 have no tree and change nothing. The
    // remaining categories go on to the normal load below.
    if (chk_Baumstruktur->isChecked()) {
        if (baum) {
            m_main.BaumstrukturLabel =
                k == Kategorie::K301 ? QStringLiteral("Baumstruktur für Kostenträger §301 (ohne Geschäftsstellen)")
                                     : QStringLiteral("Baumstruktur für Kostenträger §302 (ohne Geschäftsstellen)");
            lbl_AdressrechercheUeberschrift->setText(m_main.BaumstrukturLabel);
            // The callback is set from outside the page and may be empty; calling an empty
            // std::function would throw.
            if (BaumstrukturAnzeigen)
                BaumstrukturAnzeigen();
            return;
        }
        if (k == Kategorie::K300 || k == Kategorie::K105)
            return;
    }
    chk_Baumstruktur->setEnabled(baum);
    try {
        WaitCursor cursor;
        // Layout first, then the emptying, then the rows: the captions and tabs already fit the
        // new category when its rows arrive, and old details don't stand beside the new list while
        // the query runs.
        layoutKategorie(k, false);
        FelderLeeren();
        AdressenLeeren();
        // FelderLeeren leaves these six labels as they were, because they aren't in the list of
        // names it walks.
        if (k == Kategorie::Arzt)
            for (const QString &n :
                 {QStringLiteral("lbl_LANR"), QStringLiteral("lbl_BSNR"), QStringLiteral("lbl_NBSNR1"),
                  QStringLiteral("lbl_NBSNR2"), QStringLiteral("lbl_NBSNR3"), QStringLiteral("lblArztPraxisArtText")})
                arztLabel(n)->clear();
        kategorieLaden(k, false);
    } catch (const DbError &e) {
        fehler(e.text());
    }
}

// The way in from the menu. If the category's radio wasn't checked yet, checking it already runs
// kategorieClick with the radio's layout and statement; the menu's own layout and statement then
// follow and are what stays on the page. If the radio was checked before, setChecked does nothing
// and only the menu's part runs.
void AdressenPage::MenueKategorie(Kategorie k)
{
    // The menu stays usable while a search or load keeps the window alive: a second list must not mix into the
    // running one.
    if (m_busy)
        return;
    // The list the entry loads must be the one shown, not one hidden behind the institution tree.
    if (chk_Baumstruktur->isChecked())
        chk_Adresssuche->setChecked(true);
    // Selecting a radio that was not selected runs its handler with all its steps.
    kategorieRadio(k)->setChecked(true);
    try {
        lbl_AdressrechercheUeberschrift->setText(ueberschrift(k));
        // For physicians a term already typed is kept; for the other categories the search starts
        // from an empty field.
        if (k != Kategorie::Arzt)
            txt_Suchenach->clear();
        FelderLeeren();
        layoutKategorie(k, true);
        AdressenLeeren();
        if (k == Kategorie::K300 || k == Kategorie::K302 || k == Kategorie::K105) {
            kategorieLaden(k, true);
        } else {
            WaitCursor cursor;
            kategorieLaden(k, true);
        }
    } catch (const DbError &e) {
        fehler(e.text());
    }
}

// Hiding a box doesn't change its tick, so suchOptionen reads the same values whether the kinds
// are shown or not. The casts give the list one common element type, without which it could not be
// deduced from checkboxes, a label and an edit.
void AdressenPage::artboxenZeigen(bool zeigen)
{
    for (QWidget *w :
         {static_cast<QWidget *>(chk_SucheVersichertenkarten), static_cast<QWidget *>(chk_SucheHauptkostentraeger),
          static_cast<QWidget *>(chk_SuchelogischeDatenannahmestellen),
          static_cast<QWidget *>(chk_SuchephysischseDatenannahmestellen),
          static_cast<QWidget *>(chk_SucheGeschaeftsstellen), static_cast<QWidget *>(Label175),
          static_cast<QWidget *>(bedSuchfilter), static_cast<QWidget *>(chkFilterAlleBegriffe)})
        w->setVisible(zeigen);
}

// Shows exactly the listed tabs, except that "Verweise" stays as it is when auchVerweise is false.
// The list {0, 3} with false shows tabs 0 and 3, hides 1, 2, 4 and 5 and doesn't touch 6; the list
// {4, 5} with true hides 0 to 3 and 6.
void AdressenPage::tabsZeigen(const QList<int> &sichtbar, bool auchVerweise)
{
    for (int i = 0; i < pc_Adressen->count(); ++i) {
        if (i == 6 && !auchVerweise)
            continue;
        pc_Adressen->setTabVisible(i, sichtbar.contains(i));
    }
}

// Turns the page to a category without reading any rows: heading, kind boxes, captions, widths and
// tabs. The replay of a history entry depends on that, since it needs the layout but fills the
// list through its search.
void AdressenPage::layoutKategorie(Kategorie k, bool menue)
{
    lbl_AdressrechercheUeberschrift->setText(ueberschrift(k));
    if (!menue) {
        artboxenZeigen(adressensuche::istKostentraeger(k));
        // Taking the arrow away also ends the sorting of new rows, because ordnungHalten sorts
        // only while it is shown. A menu entry skips this, so a list sorted by a header click
        // stays in that order when reloaded from the menu.
        tree_Adressen->header()->setSortIndicatorShown(false);
    }
    // Starts from the captions now shown and replaces only columns 0, 1 and 5. Each branch below
    // has to set these three, or a caption of the previous category would remain: after the
    // physicians, column 5 would still read "Fachgebiet".
    QStringList captions = tree_Adressen->treeModel()->headers();
    int breite5 = 80;
    QList<int> tabs;
    // The tab opened at the end; 0 stands for the branches that don't set it. It must be one of
    // the tabs the same branch makes visible, so the physicians need 4 here because tab 0 is
    // hidden for them.
    int offen = 0;
    switch (k) {
    case Kategorie::KBV:
        captions[0] = QStringLiteral("VKNR");
        captions[1] = QStringLiteral("Kassenname");
        captions[5] = QStringLiteral("Gültig von");
        tabs = {0, 3};
        break;
    case Kategorie::KH:
        captions[0] = QStringLiteral("IK");
        captions[1] = QStringLiteral("Kurzname");
        captions[5] = QStringLiteral("Gültig von");
        tabs = {0, 1};
        break;
    case Kategorie::Arzt:
        captions[0] = menue ? QStringLiteral("Arzt-Nr.") : QStringLiteral("Eind. Nr.");
        captions[1] = QStringLiteral("Name, Vorname");
        captions[5] = QStringLiteral("Fachgebiet");
        breite5 = BreiteFachgebiet;
        tabs = {4, 5};
        offen = 4;
        break;
    default:
        captions[0] = QStringLiteral("IK");
        captions[1] = QStringLiteral("Kurzname");
        captions[5] = QStringLiteral("Gültig von");
        tabs = {0, 1, 2, 6};
        offen = menue ? 0 : 6;
        break;
    }
    // The row id stays narrow: the list's spare room is shared out below.
    QList<int> widths;
    for (int i = 0; i < captions.size(); ++i)
        widths << tree_Adressen->columnWidth(i);
    widths[5] = breite5;
    widths[7] = 10;
    // Resizing and hiding columns makes the header report new sizes. Without this flag the handler
    // in buildUi would store them as if the user had dragged the short name or the address, or
    // would share out the room in the middle of the change.
    m_spaltenSetzen = true;
    setColumns(tree_Adressen, captions, widths);
    // A physician has no end of validity: the column would stand empty beside the speciality it could show.
    tree_Adressen->setColumnHidden(6, k == Kategorie::Arzt);
    m_spaltenSetzen = false;
    // Called once the flag is down again and the hidden state of column 6 is settled, because the
    // sum of the other columns counts only those that are shown.
    spaltenAnpassen();
    // A menu entry leaves the "Verweise" tab as it was, but the physician entry shows only its two tabs.
    tabsZeigen(tabs, !menue || k == Kategorie::Arzt);
    pc_Adressen->setCurrentIndex(offen);
    // The number of rows belongs to a search or a followed link. It is hidden until one of them
    // sets it, so a category list doesn't carry the count of an earlier search.
    lbl_AdressenDatensaetze->setVisible(false);
}

void AdressenPage::spaltenNachInhalt()
{
    // The columns of short values take the width their longest value needs, never less than their own: a town
    // cut to "Mönchenglad…" or a speciality to "Frauenheilkunde und Geburts…" beside spare room helps nobody.
    // "Kurzname" and "Anschrift" share what is left.
    static constexpr int eigen[] = {80, 180, 60, 100, 150, 80, 87};
    // Column 6 is addressed below, so seven columns must exist. An empty list has nothing to
    // measure and keeps the widths and needs found for the rows before.
    QHeaderView *h = tree_Adressen->header();
    if (h->count() < 7 || tree_Adressen->rootNodeCount() == 0)
        return;
    const bool arzt = kategorie() == Kategorie::Arzt;
    m_spaltenSetzen = true;
    // Takes the larger of the column's own width and its longest value: for the IK, a content of
    // 70 gives 80 and a content of 95 gives 95. For physicians column 5 starts from 200 instead of
    // 80, since it shows the speciality. Entries 1 and 4 of the table aren't used here and only
    // keep the positions right.
    for (int c : {0, 2, 3, 5, 6})
        if (!h->isSectionHidden(c))
            h->resizeSection(c, qMax(c == 5 && arzt ? BreiteFachgebiet : eigen[c], tree_Adressen->contentWidth(c)));
    m_spaltenSetzen = false;
    // The needs of the two flexible columns are kept in fields because spaltenAnpassen runs again
    // on later resizes, when measuring tens of thousands of rows anew would be too slow. The call
    // must come last: it works with what the columns just resized leave over.
    m_bedarfKurzname = tree_Adressen->contentWidth(1);
    m_bedarfAnschrift = tree_Adressen->contentWidth(4);
    spaltenAnpassen();
}

// Divides the viewport's width between the short name and the address after the other visible
// columns have taken theirs. It runs after a load, after a change of category, when the viewport
// changes its size and when the user drags one of the other columns.
void AdressenPage::spaltenAnpassen()
{
    QHeaderView *h = tree_Adressen->header();
    if (h->count() < 5)
        return;
    int andere = 0;
    for (int c = 0; c < h->count(); ++c)
        if (c != 1 && c != 4 && !h->isSectionHidden(c))
            andere += h->sectionSize(c);
    // Can be negative when the other columns alone are wider than the viewport; the share for the
    // short name is then worked out from 0.
    const int rest = tree_Adressen->viewport()->width() - andere;
    // Each of the two first gets what its longest text needs (before any rows, its own width); room beyond that is
    // shared in the ratio of their widths, which a user's drag sets. Too little room is shared in the ratio of the
    // needs, so that neither is cut while the other keeps empty room.
    const int bedarfKurzname = m_bedarfKurzname > 0 ? m_bedarfKurzname : m_breiteKurzname;
    const int bedarfAnschrift = m_bedarfAnschrift > 0 ? m_bedarfAnschrift : m_breiteAnschrift;
    const int bedarf = bedarfKurzname + bedarfAnschrift;
    const int basis = qMax(1, m_breiteKurzname + m_breiteAnschrift);
    // Example with needs of 250 and 200 and widths of 180 and 150. With 600 to share, 150 is
    // spare, and 150 * 180 / 330 gives 81, so the short name gets 331 and the address the other
    // 269. With only 300 it gets 300 * 250 / 450 = 166 and the address 134. The 64-bit product
    // can't overflow, and the lower bounds of 1 keep the divisors from being zero.
    int kurzname = rest >= bedarf ? bedarfKurzname + int(qint64(rest - bedarf) * m_breiteKurzname / basis)
                                  : int(qint64(qMax(0, rest)) * bedarfKurzname / qMax(1, bedarf));
    // The header's size hint keeps both captions readable in a narrow window. The address takes
    // what remains after this correction, so rounding loses no pixel; when the hints exceed the
    // room, the list becomes wider than its viewport.
    kurzname = qMax(kurzname, h->sectionSizeHint(1));
    const int anschrift = qMax(rest - kurzname, h->sectionSizeHint(4));
    m_spaltenSetzen = true;
    h->resizeSection(1, kurzname);
    h->resizeSection(4, anschrift);
    m_spaltenSetzen = false;
}

// The two sets hold pointers to nodes of this list, so they must go with the rows. An address left
// behind could be given to a new node later, and that row would then be taken for an office and
// read the wrong way.
void AdressenPage::AdressenLeeren()
{
    tree_Adressen->clear();
    m_geschaeftsstellen.clear();
    m_verweisGeschaeftsstellen.clear();
}

// Both ways to a category end here. The flag only reaches the choice of the statement; the reading
// of the rows is the same for the menu and the radios.
void AdressenPage::kategorieLaden(Kategorie k, bool menue)
{
    zeilenLaden(kategorien::statement(m_de, k, menue, m_connection), k);
}

// Replaces the list by the rows of one statement. The category must fit the statement, because it
// decides how a record is turned into a row. A database error passes through to the caller, which
// shows it.
void AdressenPage::zeilenLaden(const QString &sql, Kategorie k)
{
    // Declared first and therefore released last, after the columns have been measured. Events
    // handled in between find the page marked as belonging to a running load.
    Beschaeftigt busy(this);
    Query q(m_connection);
    // The query is opened before the old rows go, so an exception from it leaves this method with
    // the list untouched.
    q.open(sql);
    AdressenLeeren();
    {
        // The inner block ends the bracket before spaltenNachInhalt measures the finished rows.
        // The sorting stays inside it, so that the rows aren't shown first unsorted and then in
        // order.
        UpdateBracket bracket(tree_Adressen);
        int n = 0;
        for (q.first(); !q.eof(); q.next()) {
            NodeBuilders::AddAdressenStructure(tree_Adressen, nullptr, kategorien::zeile(q, k));
            // 1023 has its ten lowest bits set, so the test is true at row 1024, 2048 and so on.
            // Letting events through that often keeps the window responsive in a long load without
            // paying for it on each row.
            if ((++n & 1023) == 0)
                keepEvents();
        }
        ordnungHalten();
    }
    spaltenNachInhalt();
}

// Fills the page for the first time: the start list, then the history. Both stand in one try
// block, so a failing list skips the history and the user gets one message instead of two.
void AdressenPage::StartLaden()
{
    try {
        AdressenStartliste();
        SuchhistoryLaden(false);
    } catch (const DbError &e) {
        fehler(e.text());
    }
}

void AdressenPage::AdressenStartliste()
{
    // The category given here has to be the one whose radio buildUi checks. A click on a row asks
    // the radios, not the list, which kind of details to read.
    zeilenLaden(kategorien::startliste(m_de), Kategorie::K105);
}

// ---------------------------------------------------------------------------------------------------------------
// Search

SuchOptionen AdressenPage::suchOptionen() const
{
    // A snapshot of the search panel. Both AdressenSucheStarten and AdressenSuche take it from the
    // widgets, so the widgets are the one place where a search is described, also for a search
    // from the history.
    SuchOptionen o;
    o.kategorie = kategorie();
    // What cannot be typed is not searched for, nor stored in the history.
    o.begriff = Dialect::withoutControlCharacters(txt_Suchenach->text());
    o.oder = box_AdressSucheVerknuepfung->currentIndex() > 0;
    o.versichertenkarten = chk_SucheVersichertenkarten->isChecked();
    o.hauptkostentraeger = chk_SucheHauptkostentraeger->isChecked();
    o.logischeDAS = chk_SuchelogischeDatenannahmestellen->isChecked();
    o.physischeDAS = chk_SuchephysischseDatenannahmestellen->isChecked();
    o.geschaeftsstellen = chk_SucheGeschaeftsstellen->isChecked();
    o.nurVerband = chk_SucheNurVerband->isChecked();
    // The chosen association is passed on even if its box isn't ticked; nurVerband carries the
    // tick separately. An index of -1 is turned into an empty string explicitly.
    o.verband = box_SucheNurVerband->currentIndex() >= 0 ? box_SucheNurVerband->currentText() : QString();
    return o;
}

void AdressenPage::btn_AdressenFindenClick()
{
    AdressenSucheStarten();
}

void AdressenPage::txt_SuchenachKeyPress()
{
    AdressenSucheStarten();
}

// Picking an association says that the search is to be limited to it, so the user needn't tick the
// box as well.
void AdressenPage::box_SucheNurVerbandChange()
{
    chk_SucheNurVerband->setChecked(true);
}

// Starts a search the user asked for, by the button or the return key: checks the input, stores it
// in the history and runs it. A click in the history calls AdressenSuche directly instead, so
// repeating an old search adds no new entry.
void AdressenPage::AdressenSucheStarten()
{
    if (m_busy)
        return;
    const SuchOptionen o = suchOptionen();
    // Trimming is only for this test. A term of blanks counts as none, while " AOK" is stored and
    // searched with its blank.
    if (o.begriff.trimmed().isEmpty()) {
        dlg::task(QStringLiteral("Kein Suchbegriff"), QStringLiteral("Bitte geben Sie einen Suchbegriff ein."));
        txt_Suchenach->setFocus();
        return;
    }
    if (!o.versichertenkarten && !o.hauptkostentraeger && !o.logischeDAS && !o.physischeDAS && !o.geschaeftsstellen) {
        dlg::task(QStringLiteral("Fehlende Parameter"),
                  QStringLiteral(
                      "Bitte wählen Sie zumindest eine Institutionsart, welche in die Suche einbezogen werden soll."));
        return;
    }
    try {
        // The history is written and shown before the search runs, so a search that finds nothing
        // is listed too. If the writing fails, the exception skips the search as well.
        suchhistory::schreiben(m_connection, suchhistory::zeileAus(o));
        SuchhistoryLaden(true);
        AdressenSuche();
    } catch (const DbError &e) {
        fehler(e.text());
    }
}

// Runs the search described by the panel and shows its rows. It reads the panel itself instead of
// taking options, because a history click first writes its stored search into the widgets. For the
// same reason the tests for a running load and an empty term are repeated here.
void AdressenPage::AdressenSuche()
{
    const SuchOptionen o = suchOptionen();
    if (m_busy || o.begriff.trimmed().isEmpty())
        return;
    // Must come after the test of m_busy above: the guard works on that same flag.
    Beschaeftigt busy(this);
    WaitCursor cursor;
    AdressenLeeren();
    // Emptied ahead of the search and filled after it. If the search throws in between, no IKs of
    // the previous result are left to influence the details.
    TrusvikIKs.clear();
    tree_Baumstruktur->setVisible(false);
    tree_Adressen->setVisible(true);
    // If the tree view was selected until now, checking this radio also runs chk_AdresssucheClick,
    // which enables the categories again and brings back the search panel.
    chk_Adresssuche->setChecked(true);
    FelderLeeren();

    const SuchErgebnis r = Tumod_AdressenSuche(m_connection).AdressenSuche(o, keepEvents);
    {
        UpdateBracket bracket(tree_Adressen);
        for (const SuchZeile &z : r.zeilen) {
            VNode *node = NodeBuilders::AddAdressenStructure(tree_Adressen, nullptr, z.node);
            // The row data alone doesn't tell an office from an institution for the page; the node
            // is remembered, and zeilenArt asks the set when the row is focused.
            if (z.art == AdressenArt::Geschaeftsstelle)
                m_geschaeftsstellen.insert(node);
        }
        ordnungHalten();
    }
    spaltenNachInhalt();
    TrusvikIKs = r.trusvikIKs;
    lbl_AdressenDatensaetze->setText(QStringLiteral("Datensätze: ") + QString::number(r.zeilen.size()));
    lbl_AdressenDatensaetze->setVisible(true);
    // The note is appended once only: a second search in the same category finds it already in the
    // heading. layoutKategorie removes it by setting the plain heading.
    if (!lbl_AdressrechercheUeberschrift->text().contains(QLatin1String("Suchfilter")))
        lbl_AdressrechercheUeberschrift->setText(lbl_AdressrechercheUeberschrift->text() +
                                                 QStringLiteral(" (*Suchfilter aktiv)"));
}

// Empties the detail tabs as a whole, cost bearer, hospital and physician fields alike, for a
// change of category, a new search or a followed link. The six physician labels outside
// m_arztLabelNamen are the exception.
void AdressenPage::FelderLeeren()
{
    for (QLineEdit *e : {txt_AdressenBezeichnung, txt_AdressenVKartenIK, txt_AdressenVKNR, txt_AdressenGueltigab,
                         txt_AdressenGueltigBis, txt_AdressenHausadresseStrasse, txt_AdressenHausadresseOrt,
                         txt_AdressenPostfachPostfach, txt_AdressenPostfachOrt, txt_AdressenGrosskundenOrt})
        e->clear();
    for (QLabel *l :
         {lbl_AdressenRegion, lbl_AdressenArt, lbl_AdressenWebAdresse, lbl_AdressenMailadresse, lbl_AdressenKassenart,
          lbl_AdressenTarifwerk, lbl_BTSGueltigAb, lbl_BTSAllgemein, lbl_BTSErhoeht, lbl_BTSErmaessigt})
        l->clear();
    for (VirtualTree *t :
         {tree_Verweise, tree_AdressenAnsprechpartner, tree_AdressenBankverbindung, tree_AdressenUebermittlungsmedien,
          tree_AdressenUebermittlungdurchDatenfernuebertragung, tree_AdressenAbrechnungsbereiche,
          tree_AdressenInstitutionskennzeichen, tree_AdressenSuchorte, tree_AdressenUnzulaessigeKVGeltungsbereiche,
          tree_Fachgebiete, tree_Leistungen})
        t->clear();
    for (const QString &n : std::as_const(m_arztLabelNamen))
        arztLabel(n)->clear();
    re_ZusaetzlicheLeistungen->clear();
}

// Empties the two physician tabs, including the labels FelderLeeren doesn't reach. arztDetails
// calls it before reading, so a physician without a record shows empty fields and not those of the
// previous one.
void AdressenPage::ArztFelderLeeren()
{
    for (const QString &n : std::as_const(m_arztLabelNamen))
        arztLabel(n)->clear();
    tree_Fachgebiete->clear();
    tree_Leistungen->clear();
    re_ZusaetzlicheLeistungen->clear();
    for (const QString &n :
         {QStringLiteral("lbl_LANR"), QStringLiteral("lbl_BSNR"), QStringLiteral("lbl_NBSNR1"),
          QStringLiteral("lbl_NBSNR2"), QStringLiteral("lbl_NBSNR3"), QStringLiteral("lblArztPraxisArtText")})
        arztLabel(n)->clear();
    // Gives the emptied fields a chance to be painted before the database is read.
    keepEvents();
}

QLabel *AdressenPage::arztLabel(const QString &name) const
{
    // A name without a label gives a null pointer. Callers that use the fixed names of buildUi
    // rely on a hit; arztDetails, whose names come with the data, tests the result.
    return m_arztLabels.value(name);
}

void AdressenPage::fehler(const QString &text)
{
    dlg::error(text);
}

// ---------------------------------------------------------------------------------------------------------------
// Details

AdressenArt AdressenPage::zeilenArt(const VNode *node) const
{
    // A node that isn't in the set counts as an institution. That also covers the category lists,
    // since zeilenLaden fills no set.
    return m_geschaeftsstellen.contains(node) ? AdressenArt::Geschaeftsstelle : AdressenArt::Institution;
}

// Reads the details of the row that gained the focus. No node means that the focus was taken away,
// as when the list is emptied, and during a load the rows are still in motion; both are passed
// over.
void AdressenPage::tree_AdressenFocusChanged(VNode *node)
{
    if (!node || m_busy)
        return;
    // The list is locked while the details are read, so the user can't move to another row halfway
    // through. Because exceptions are caught here, the unlocking below is reached after a failure
    // too. Disabling a widget takes its keyboard focus, hence the setFocus afterwards, which lets
    // the arrow keys go on through the rows.
    tree_Adressen->setEnabled(false);
    try {
        Adressendetails();
    } catch (const std::exception &) {
        dlg::error(Unvorhergesehen);
    }
    tree_Adressen->setEnabled(true);
    tree_Adressen->setFocus();
}

// Empties the cost bearer, hospital and KBV fields before new details are read, both for the list
// and for the institution tree. The physician tabs aren't included; arztDetails empties those
// itself.
void AdressenPage::detailsLeeren()
{
    for (VirtualTree *t : {tree_AdressenAnsprechpartner, tree_AdressenBankverbindung, tree_AdressenUebermittlungsmedien,
                           tree_AdressenUebermittlungdurchDatenfernuebertragung, tree_AdressenAbrechnungsbereiche,
                           tree_AdressenInstitutionskennzeichen, tree_AdressenSuchorte, tree_Verweise})
        t->clear();
    for (QLineEdit *e : {txt_AdressenBezeichnung, txt_AdressenVKartenIK, txt_AdressenVKNR, txt_AdressenGueltigab,
                         txt_AdressenGueltigBis, txt_AdressenHausadresseStrasse, txt_AdressenHausadresseOrt,
                         txt_AdressenPostfachPostfach, txt_AdressenPostfachOrt, txt_AdressenGrosskundenOrt})
        e->clear();
    for (QLabel *l : {lbl_AdressenArt, lbl_AdressenRegion, lbl_AdressenWebAdresse, lbl_AdressenMailadresse,
                      lbl_BTSGueltigAb, lbl_BTSAllgemein, lbl_BTSErhoeht, lbl_BTSErmaessigt})
        l->clear();
}

// Empties the panel first and then reads by category, so a row for which nothing is found leaves
// empty fields. The category comes from the radios; that holds because a change of radio replaces
// the list with it. The default branch serves the four cost bearer categories.
void AdressenPage::Adressendetails()
{
    VNode *node = tree_Adressen->focusedNode();
    if (!node)
        return;
    WaitCursor cursor;
    detailsLeeren();
    const AdressenTreeData *row = VirtualTree::nodeData<AdressenTreeData>(node);
    if (!row)
        return;
    switch (kategorie()) {
    case Kategorie::Arzt:
        arztDetails(*row);
        break;
    case Kategorie::KBV:
        kbvDetails(*row);
        break;
    case Kategorie::KH:
        krankenhausDetails(*row);
        break;
    default:
        Teilprojekte3456();
        break;
    }
}

void AdressenPage::arztDetails(const AdressenTreeData &row)
{
    ArztFelderLeeren();
    // The key is the value of the first column, which holds the physician's number in this
    // category. The KBV and the hospitals are looked up by the same field of the row, there with
    // the VKNR and the IK.
    const std::optional<ArztDetail> d = kategoriedetails::arzt(m_connection, row.FIK);
    if (!d)
        return;
    // The read values carry the name of their label as key. A key without a label on the page is
    // skipped, so the data may hold more than is shown.
    for (auto it = d->labels.constBegin(); it != d->labels.constEnd(); ++it)
        if (QLabel *l = arztLabel(it.key()))
            l->setText(it.value());
    {
        UpdateBracket bracket(tree_Fachgebiete);
        for (const FachgebieteTreeData &f : d->fachgebiete)
            NodeBuilders::AddFachgebieteStructure(tree_Fachgebiete, nullptr, f);
    }
    {
        UpdateBracket bracket(tree_Leistungen);
        for (const LeistungenTreeData &l : d->leistungen)
            NodeBuilders::AddLeistungenStructure(tree_Leistungen, nullptr, l);
    }
    for (const QString &line : d->texte)
        re_ZusaetzlicheLeistungen->append(line);
}

void AdressenPage::kbvDetails(const AdressenTreeData &row)
{
    const std::optional<KbvDetail> d = kategoriedetails::kbv(m_connection, row.FIK);
    if (!d)
        return;
    txt_AdressenBezeichnung->setText(d->kassenname);
    txt_AdressenVKNR->setText(d->vknr);
    txt_AdressenHausadresseStrasse->setText(d->hausStrasse);
    txt_AdressenHausadresseOrt->setText(d->hausOrt);
    txt_AdressenPostfachPostfach->setText(d->postfach);
    txt_AdressenPostfachOrt->setText(d->postfachOrt);
    // The KBV gives the validity in quarters. They share the two validity fields with the dates of
    // the other categories.
    txt_AdressenGueltigab->setText(d->erstesQuartal);
    txt_AdressenGueltigBis->setText(d->letztesQuartal);
    lbl_AdressenWebAdresse->setText(d->web);
    lbl_AdressenMailadresse->setText(d->mail);
    // Generic over the rows and the builder, because each list has a row type and a builder
    // function of its own. The bracket covers one list at a time.
    auto fill = [](VirtualTree *t, const auto &rows, auto builder) {
        UpdateBracket bracket(t);
        for (const auto &r : rows)
            builder(t, nullptr, r);
    };
    fill(tree_Verweise, d->folge, &NodeBuilders::AddVerweiseStructure);
    fill(tree_AdressenSuchorte, d->suchorte, &NodeBuilders::AddSuchorteStructure);
    fill(tree_AdressenInstitutionskennzeichen, d->iks, &NodeBuilders::AddIKStructure);
    fill(tree_AdressenAbrechnungsbereiche, d->abrechnungsbereiche, &NodeBuilders::AddAbrechnungsbereichStructure);
}

void AdressenPage::krankenhausDetails(const AdressenTreeData &row)
{
    const std::optional<KrankenhausDetail> d = kategoriedetails::krankenhaus(m_connection, row.FIK);
    if (!d)
        return;
    // Fields this category doesn't supply, such as the VKNR and the contribution rates, stay empty
    // because detailsLeeren ran before.
    txt_AdressenVKartenIK->setText(d->ik);
    txt_AdressenGueltigab->setText(d->gueltigab);
    txt_AdressenGueltigBis->setText(d->gueltigbis);
    lbl_AdressenWebAdresse->setText(d->web);
    lbl_AdressenMailadresse->setText(d->mail);
    txt_AdressenHausadresseStrasse->setText(d->hausStrasse);
    txt_AdressenHausadresseOrt->setText(d->hausOrt);
    txt_AdressenPostfachPostfach->setText(d->postfach);
    txt_AdressenPostfachOrt->setText(d->postfachOrt);
    txt_AdressenGrosskundenOrt->setText(d->grosskundenOrt);
    txt_AdressenBezeichnung->setText(d->bezeichnung);
    lbl_AdressenArt->setText(d->art);
    UpdateBracket bracket(tree_AdressenAnsprechpartner);
    for (const AnsprechpartnerTreeData &a : d->ansprechpartner)
        NodeBuilders::AddAnsprechpartnerStructure(tree_AdressenAnsprechpartner, nullptr, a);
}

// Reads the details of a cost bearer row in one of three ways. An office reached by a followed
// link is read by its row id, an office from a search by its row data together with the IKs that
// search collected, and anything else as an institution within the partial project of the
// category. The two office sets can't overlap: both are emptied with the list, and each is filled
// by a different way of loading it.
void AdressenPage::Teilprojekte3456()
{
    tree_Verweise->clear();
    VNode *node = tree_Adressen->focusedNode();
    const AdressenTreeData *row = node ? VirtualTree::nodeData<AdressenTreeData>(node) : nullptr;
    if (!row)
        return;
    const QString tp = adressensuche::teilprojekt(kategorie());
    const std::optional<KostentraegerDetail> d =
        m_verweisGeschaeftsstellen.contains(node) ? kostentraegerdetails::geschaeftsstelleNachId(m_connection, row->FID)
        : zeilenArt(node) == AdressenArt::Geschaeftsstelle
            ? kostentraegerdetails::geschaeftsstelle(m_connection, *row, TrusvikIKs)
            : kostentraegerdetails::institution(m_connection, OwnSite::from(m_main), tp, *row);
    if (d)
        detailZeigen(*d);
}

// Shows one set of cost bearer details, for a row of the list as well as for a node of the tree.
// The text fields are overwritten, but the lists are only added to, so the caller must have
// emptied them with detailsLeeren; otherwise the contacts of two institutions would stand
// together.
void AdressenPage::detailZeigen(const KostentraegerDetail &d)
{
    txt_AdressenBezeichnung->setText(d.bezeichnung);
    lbl_AdressenArt->setText(d.art);
    txt_AdressenVKartenIK->setText(d.vkartenIK);
    txt_AdressenVKNR->setText(d.vknr);
    txt_AdressenGueltigab->setText(d.gueltigab);
    txt_AdressenGueltigBis->setText(d.gueltigbis);
    txt_AdressenHausadresseStrasse->setText(d.hausStrasse);
    txt_AdressenHausadresseOrt->setText(d.hausOrt);
    txt_AdressenPostfachPostfach->setText(d.postfach);
    txt_AdressenPostfachOrt->setText(d.postfachOrt);
    txt_AdressenGrosskundenOrt->setText(d.grosskundenOrt);
    lbl_AdressenWebAdresse->setText(d.web);
    lbl_AdressenMailadresse->setText(d.mail);
    lbl_BTSGueltigAb->setText(d.btsGueltigAb);
    lbl_BTSAllgemein->setText(dircodes::beitragssatzText(d.btsAllgemein));
    lbl_BTSErhoeht->setText(dircodes::beitragssatzText(d.btsErhoeht));
    lbl_BTSErmaessigt->setText(dircodes::beitragssatzText(d.btsErmaessigt));
    auto fill = [](VirtualTree *t, const auto &rows, auto builder) {
        UpdateBracket bracket(t);
        for (const auto &r : rows)
            builder(t, nullptr, r);
    };
    fill(tree_AdressenAnsprechpartner, d.ansprechpartner, &NodeBuilders::AddAnsprechpartnerStructure);
    fill(tree_AdressenBankverbindung, d.bank, &NodeBuilders::AddBankverbindungenStructure);
    fill(tree_AdressenUebermittlungsmedien, d.medien, &NodeBuilders::AddUebermittlungsmedienStructure);
    fill(tree_AdressenUebermittlungdurchDatenfernuebertragung, d.dfue,
         &NodeBuilders::AddUebermittlungdurchDatenfernuebertragungStructure);
    fill(tree_Verweise, d.verweise, &NodeBuilders::AddVerweiseStructure);
}

// ---------------------------------------------------------------------------------------------------------------
// Search history

void AdressenPage::SuchhistoryLaden(bool nachSuche)
{
    // Read before the list is emptied: if the database fails here, the exception leaves the
    // history on the page as it was.
    const QList<SuchhistoryZeile> rows = suchhistory::adressListe(m_connection, nachSuche);
    tree_AdressenSuchhistory->clear();
    UpdateBracket bracket(tree_AdressenSuchhistory);
    for (const SuchhistoryZeile &z : rows)
        NodeBuilders::AddAdressenSuchhistoryStructure(tree_AdressenSuchhistory, nullptr, {z.bereich, z.begriff, z.id});
}

// Repeats a stored search: reads the entry, sets the category and the panel from it, arranges the
// page and runs AdressenSuche. The stored text in the list isn't enough for this, so the full
// record is fetched by its id.
void AdressenPage::tree_AdressenSuchhistoryClick()
{
    if (m_busy || m_main.Suchhistory)
        return;
    VNode *node = tree_AdressenSuchhistory->focusedNode();
    const AdressenSuchhistoryTreeData *row = node ? VirtualTree::nodeData<AdressenSuchhistoryTreeData>(node) : nullptr;
    if (!row)
        return;

    // The category radios must come back to life whatever happens below.
    struct Flag {
        bool &f;
        // Keeps a reference, so the destructor resets the real flag and not a copy. It does so at
        // the end of the try block and also when a statement in it throws, before the error is
        // shown.
        explicit Flag(bool &b) : f(b) {}
        ~Flag() { f = false; }
    };
    try {
        const std::optional<SuchhistoryZeile> z = suchhistory::lesen(m_connection, row->FID);
        if (!z)
            return;
        // While this is true, kategorieClick returns at once. Checking the radio below would
        // otherwise load the whole category first, only for the search to throw the list away
        // again.
        m_main.Suchhistory = true;
        Flag flag(m_main.Suchhistory);
        Kategorie k;
        // If the stored area matches no category, the radio stays where it is and the search runs
        // in the current category.
        if (adressensuche::ausBereich(z->bereich, &k))
            kategorieRadio(k)->setChecked(true);
        // Asks for the category again after the radio was set, so the options are built for the
        // category the search will really use.
        const SuchOptionen o = suchhistory::optionenAus(*z, kategorie());
        txt_Suchenach->setText(o.begriff);
        box_AdressSucheVerknuepfung->setCurrentIndex(o.oder ? 1 : 0);
        chk_SucheVersichertenkarten->setChecked(o.versichertenkarten);
        chk_SucheHauptkostentraeger->setChecked(o.hauptkostentraeger);
        chk_SuchelogischeDatenannahmestellen->setChecked(o.logischeDAS);
        chk_SuchephysischseDatenannahmestellen->setChecked(o.physischeDAS);
        chk_SucheGeschaeftsstellen->setChecked(o.geschaeftsstellen);
        chk_SucheNurVerband->setChecked(o.nurVerband);
        // A search stored without a Verband runs again without one.
        box_SucheNurVerband->setCurrentIndex(box_SucheNurVerband->findText(o.verband));

        // The stored category's heading, captions, kind boxes and tabs, as its radio sets them, but without
        // loading its list: the search fills it.
        layoutKategorie(kategorie(), false);

        tree_Adressen->setEnabled(false);
        tree_AdressenSuchhistory->setEnabled(false);
        // Enables both lists again when the block is left, by the normal way or by an exception. A
        // plain pair of calls after the search would be skipped by a DbError and leave the lists
        // dead.
        struct Enable {
            QWidget *a, *b;
            ~Enable()
            {
                a->setEnabled(true);
                b->setEnabled(true);
            }
        } enable{tree_Adressen, tree_AdressenSuchhistory};
        // The panel now holds the stored search, and this method reads it from there. Going
        // through AdressenSucheStarten would write the repeated search into the history again.
        AdressenSuche();
    } catch (const DbError &e) {
        fehler(e.text());
    }
    // Taking the focus would otherwise make the first row the focused one and show its details.
    if (!tree_Adressen->focusedNode())
        tree_Adressen->setFocusedNode(nullptr);
    tree_Adressen->setFocus();
}

// The list is emptied only after the entries were deleted in the database. If the deletion fails,
// the error is shown and the history stays visible, as it still exists.
void AdressenPage::Label178Click()
{
    try {
        suchhistory::adressenLoeschen(m_connection);
        tree_AdressenSuchhistory->clear();
    } catch (const DbError &e) {
        fehler(e.text());
    }
}

// ---------------------------------------------------------------------------------------------------------------
// Result filter

void AdressenPage::bedSuchfilterKeyUp()
{
    AdressenFilterAnwenden();
}

void AdressenPage::chkFilterAlleBegriffeClick()
{
    AdressenFilterAnwenden();
}

void AdressenPage::AdressenFilterAnwenden()
{
    // The box "alle" decides how several terms combine. For the text "AOK Berlin", a row must
    // contain both words when it is ticked; without the tick, one of them is enough.
    FilterNodes(bedSuchfilter->text(),
                chkFilterAlleBegriffe->isChecked() ? adressenfilter::AlleBegriffe : adressenfilter::EinBegriff);
}

// Hides the rows that don't pass and shows the others again, without touching the database or
// removing a row. Widening the text therefore brings rows back at once, and the order of the list
// is kept.
void AdressenPage::FilterNodes(const QString &text, int searchType)
{
    WaitCursor cursor;
    // Painting is held back until the last row is decided; otherwise the view could repaint for
    // single rows while the list is only half filtered.
    tree_Adressen->setUpdatesEnabled(false);
    for (int i = 0; i < tree_Adressen->rootNodeCount(); ++i) {
        VNode *node = tree_Adressen->rootChild(i);
        const AdressenTreeData *row = VirtualTree::nodeData<AdressenTreeData>(node);
        // The empty text is handled here because the filter itself answers false when there is no
        // term and one term would suffice. Without this test, deleting the text with "alle"
        // unticked would hide the whole list.
        const bool zeigen =
            text.isEmpty() || (row && adressenfilter::adressDataIncludesSearchValue(*row, text, searchType));
        tree_Adressen->setNodeHidden(node, !zeigen);
    }
    tree_Adressen->setUpdatesEnabled(true);
}

// ---------------------------------------------------------------------------------------------------------------
// Sorting

int AdressenPage::tree_AdressenCompareNodes(const AdressenTreeData &a, const AdressenTreeData &b, int column)
{
    // Callable without a page object, which the free function sortieren below makes use of.
    return adressenfilter::compareNodes(a, b, column);
}

namespace {

// Sorts the top-level rows by one column. The comparison answers true only for a strict
// difference, in both directions; a sort needs that, since equal rows that each claim to come
// first would break its rules.
void sortieren(VirtualTree *tree, int column, bool aufsteigend)
{
    tree->treeModel()->sortChildren(nullptr, [column, aufsteigend](const VNode *a, const VNode *b) {
        const auto *ra = VirtualTree::nodeData<AdressenTreeData>(const_cast<VNode *>(a));
        const auto *rb = VirtualTree::nodeData<AdressenTreeData>(const_cast<VNode *>(b));
        if (!ra || !rb)
            return false;
        // In column 5, "42011" counts as 1 October 2011 and "12012" as 1 January 2012, so
        // ascending puts "42011" first although its digits are larger. Descending turns the whole
        // order round: other text comes first, then the latest days, and empty cells last.
        const int c = AdressenPage::tree_AdressenCompareNodes(*ra, *rb, column);
        return aufsteigend ? c < 0 : c > 0;
    });
}

} // namespace

// Brings freshly added rows into the order the header shows. After an ascending click on "PLZ", a
// reload from the menu is sorted by postcode again, because the arrow is still there. Without an
// arrow the rows keep the order in which they were loaded.
void AdressenPage::ordnungHalten()
{
    // The arrow says in what order the list stands; rows in the order the search found them would belie it. The
    // direction of the next click stays as it is.
    const QHeaderView *header = tree_Adressen->header();
    if (header->isSortIndicatorShown() && header->sortIndicatorSection() >= 0)
        sortieren(tree_Adressen, header->sortIndicatorSection(), header->sortIndicatorOrder() == Qt::AscendingOrder);
}

// Sorts by the clicked column and turns the direction for the next click. The direction is one
// flag for the whole list and not one per column, so a click on another column also gets the
// opposite of the last one.
void AdressenPage::tree_AdressenHeaderClick(int column)
{
    const bool aufsteigend = m_sortAufsteigend;
    sortieren(tree_Adressen, column, aufsteigend);
    m_sortAufsteigend = !aufsteigend;
    QHeaderView *header = tree_Adressen->header();
    // The arrow is more than decoration: ordnungHalten reads column and direction back from it
    // when rows are loaded later. It must therefore state the direction just used, not the one
    // already stored for the next click.
    header->setSortIndicatorShown(column >= 0);
    header->setSortIndicator(column, aufsteigend ? Qt::AscendingOrder : Qt::DescendingOrder);
    tree_Adressen->viewport()->update();
}

// ---------------------------------------------------------------------------------------------------------------
// List view and institution tree

void AdressenPage::chk_BaumstrukturClick()
{
    // Switches to the institution tree. The search panel goes, and the five categories without a
    // tree are disabled; §301 and §302 stay enabled, so the user can change between their two
    // trees through kategorieClick. The nodes themselves are supplied by the callback.
    Panel2->setVisible(false);
    for (QRadioButton *r : {chk_AdressenKostentraeger300, chk_AdressenKostentraegerPflege, chk_AdressenKostentraegerKBV,
                            chk_AdressenKrankenhaeuser, chk_AdressenAerzte})
        r->setEnabled(false);
    tree_Baumstruktur->setVisible(true);
    tree_Adressen->setVisible(false);
    const Kategorie k = kategorie();
    if (k == Kategorie::K301)
        m_main.BaumstrukturLabel = QStringLiteral("Baumstruktur für Kostenträger §301 (ohne Geschäftsstellen)");
    else if (k == Kategorie::K302)
        m_main.BaumstrukturLabel = QStringLiteral("Baumstruktur für Kostenträger §302 (ohne Geschäftsstellen)");
    lbl_AdressrechercheUeberschrift->setText(m_main.BaumstrukturLabel);
    if (BaumstrukturAnzeigen)
        BaumstrukturAnzeigen();
}

// Undoes what the tree view changed: panel, categories and list come back. The list isn't reloaded
// and shows the rows it held before. Only §301 and §302 need their heading restored, because only
// their trees replace it.
void AdressenPage::chk_AdresssucheClick()
{
    const Kategorie k = kategorie();
    if (k == Kategorie::K301 || k == Kategorie::K302)
        lbl_AdressrechercheUeberschrift->setText(ueberschrift(k));
    pnl_AdressenSucheIn->setVisible(true);
    Panel2->setVisible(true);
    for (QRadioButton *r : {chk_AdressenKostentraeger300, chk_AdressenKostentraegerPflege, chk_AdressenKostentraegerKBV,
                            chk_AdressenKrankenhaeuser, chk_AdressenAerzte})
        r->setEnabled(true);
    tree_Adressen->setVisible(true);
    tree_Baumstruktur->setVisible(false);
}

void AdressenPage::tree_BaumstrukturFocusChanged(VNode *)
{
    // The tree's details are a glance: what fails leaves the panel as far as it got, without a message.
    try {
        Baumstruktur();
    } catch (const std::exception &) {
    }
}

// Shows the details of the focused tree node in the same tabs as those of a list row. The emptying
// comes before the tests, so a lost focus also clears the panel.
void AdressenPage::Baumstruktur()
{
    detailsLeeren();
    VNode *node = tree_Baumstruktur->focusedNode();
    const BaumstrukturTreeData *row = node ? VirtualTree::nodeData<BaumstrukturTreeData>(node) : nullptr;
    if (!row)
        return;
    // Takes nine characters from the second one on, so the text "x12345678 y" gives "12345678"
    // after trimming; a shorter text gives what there is. This fills the field before the lookup,
    // and the value stays if the lookup finds nothing.
    txt_AdressenVKartenIK->setText(row->FBezeichnung.mid(1, 9).trimmed());
    const std::optional<KostentraegerDetail> d = kostentraegerdetails::baumknoten(
        m_connection, OwnSite::from(m_main), adressensuche::teilprojekt(kategorie()), *row);
    if (d)
        detailZeigen(*d);
    QApplication::restoreOverrideCursor();
}

// ---------------------------------------------------------------------------------------------------------------
// Links, web and mail, contacts

void AdressenPage::tree_VerweiseDblClick()
{
    // Following a link replaces the rows of the list, which the tree view hides, and must not
    // interfere with a running load. In both cases the double click does nothing.
    if (chk_Baumstruktur->isChecked() || m_busy)
        return;
    // Counts how far the handler has come and is handed to the lookup as well. The number is
    // appended to the message on failure, which tells where it happened.
    int schritt = 0;
    VNode *focused = tree_Verweise->focusedNode();
    schritt = 1;
    const VerweiseTreeData *link = focused ? VirtualTree::nodeData<VerweiseTreeData>(focused) : nullptr;
    if (!link)
        return;
    // The target must be copied out now: FelderLeeren below empties tree_Verweise, and the node
    // with its data, to which link points, goes with it.
    const QString ziel = link->FVerweiseAn;
    try {
        FelderLeeren();
        const Kategorie k = kategorie();
        const QList<verweisziel::Zeile> rows = verweisziel::zeilen(m_connection, m_de, k, ziel, schritt);
        // Only for the KBV and the cost bearers do the found rows replace the list. For the other
        // categories the list and its count stay as they are.
        if (k == Kategorie::KBV || adressensuche::istKostentraeger(k)) {
            AdressenLeeren();
            {
                UpdateBracket bracket(tree_Adressen);
                for (const verweisziel::Zeile &z : rows) {
                    VNode *node = NodeBuilders::AddAdressenStructure(tree_Adressen, nullptr, z.node);
                    // Goes into a set of its own, apart from the offices of a search:
                    // Teilprojekte3456 reads these by their id, while the others need the IKs that
                    // a search collects.
                    if (z.art == AdressenArt::Geschaeftsstelle)
                        m_verweisGeschaeftsstellen.insert(node);
                }
            }
            lbl_AdressenDatensaetze->setText(QStringLiteral("Datensätze: ") + QString::number(rows.size()));
            lbl_AdressenDatensaetze->setVisible(true);
        }
        // Brings up the details of the link's target without another click, since focusing a row
        // runs tree_AdressenFocusChanged. A row that already has the focus is left alone, and an
        // empty result has nothing to focus.
        if (!tree_Adressen->focusedNode() && tree_Adressen->rootNodeCount() > 0)
            tree_Adressen->setFocusedNode(tree_Adressen->rootChild(0));
    } catch (const std::exception &) {
        dlg::error(Unvorhergesehen + QString::number(schritt));
    }
    // Comes back to "Verweise" after success and failure alike, so the user can follow the next
    // link from the institution just reached.
    pc_Adressen->setCurrentIndex(6);
}

void AdressenPage::lbl_AdressenMailadresseClick()
{
    const QString mail = lbl_AdressenMailadresse->text();
    if (!mail.isEmpty())
        shell::openDocument(QStringLiteral("mailto:") + mail);
}

void AdressenPage::lbl_AdressenWebAdresseClick()
{
    const QString web = lbl_AdressenWebAdresse->text().trimmed();
    if (web.isEmpty())
        return;
    // Only a web address goes to the desktop ("www.kasse.de" is one): a file path or another scheme is not opened.
    const QUrl url = QUrl::fromUserInput(web);
    if (!url.isValid() || (url.scheme() != QLatin1String("http") && url.scheme() != QLatin1String("https")))
        return;
    shell::openDocument(url.toString());
}

// Serves the five copy entries; the pointer to a member says which field of the contact is meant.
// Without a focused contact the clipboard keeps its content instead of being emptied.
void AdressenPage::ansprechpartnerKopieren(QString AnsprechpartnerTreeData::*field)
{
    VNode *node = tree_AdressenAnsprechpartner->focusedNode();
    const AnsprechpartnerTreeData *row = node ? VirtualTree::nodeData<AnsprechpartnerTreeData>(node) : nullptr;
    if (row)
        QGuiApplication::clipboard()->setText(row->*field);
}

void AdressenPage::Ansprechpartner1Click()
{
    ansprechpartnerKopieren(&AnsprechpartnerTreeData::FAnsprechpartner);
}
void AdressenPage::Abteilung1Click()
{
    ansprechpartnerKopieren(&AnsprechpartnerTreeData::FAbteilung);
}
void AdressenPage::elefon1Click()
{
    ansprechpartnerKopieren(&AnsprechpartnerTreeData::FTelefon);
}
void AdressenPage::Fax1Click()
{
    ansprechpartnerKopieren(&AnsprechpartnerTreeData::FTelefax);
}
void AdressenPage::EMail1Click()
{
    ansprechpartnerKopieren(&AnsprechpartnerTreeData::FEMail);
}
