/*
 * Builds the catalogue search page and carries a choice of view, year and term through to the
 * result list, the trees, the detail tabs and the history. The checked radio buttons hold the view
 * and the year, and the methods read them anew whenever they need them. Searches and first lists
 * go through m_suche into tree_ICDOPS; moving the focus there or in a tree loads a KatalogDetail,
 * whose texts reach the widgets by their names. Two flags steer the order: m_busy keeps a second
 * search out while events are still handled, and m_main.Suchhistory keeps the button handlers from
 * loading lists while a history entry is replayed.
 */
#include "catalogue/katalogpage.h"

#include "app/maindata.h"
#include "app/nodebuilders.h"
#include "app/pagewidgets.h"
#include "platform/database.h"
#include "platform/dialogs.h"
#include "platform/virtualtree.h"
#include "platform/waitcursor.h"
#include "platform/widgets.h"

#include <QApplication>
#include <QButtonGroup>
#include <QEvent>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QStyledItemDelegate>
#include <QTabWidget>
#include <QTextEdit>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// The caption of an ICD entry's number in the alphabetical index, as a reader knows it, not as its column is named.
const QString IndexNr = QStringLiteral("DIMDI-Nr.");

using pagewidgets::keepEvents;
using widgets::makeLabel;
using widgets::makeList;

const QString Unvorhergesehen = pagewidgets::unvorhergesehen();
// Appended to the heading after a successful search. ansichtSetzen and jahrZuruecksetzen write the
// heading afresh and so drop it again.
const QString Suchfilter = QStringLiteral(" (*Suchfilter aktiv)");
// Counted from 0 in the order of the addTab calls in buildUi. A tab inserted before it there
// shifts the number, and ansichtSetzen would then hide the wrong tab for OPS.
constexpr int WeitereInformationen = 4; // index of the tab "weitere Informationen"

// Grey text in the first column of the history list.
class ErsteSpalteGrau : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

protected:
    void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override
    {
        // The base call comes first because it fills the option from the model; a colour set
        // before it could be overwritten.
        QStyledItemDelegate::initStyleOption(option, index);
        if (index.column() == 0)
            option->palette.setColor(QPalette::Text, QColor(128, 128, 128));
    }
};

QString titelDerAnsicht(Ansicht a)
{
    switch (a) {
    case Ansicht::ICDAlphabetisch:
        return QStringLiteral("Recherche im ICD-Katalog (alphabetisch)");
    case Ansicht::ICDSystematisch:
        return QStringLiteral("Recherche im ICD-Katalog (systematisch)");
    case Ansicht::OPSAlphabetisch:
        return QStringLiteral("Recherche im OPS-Katalog (alphabetisch)");
    case Ansicht::OPSSystematisch:
        return QStringLiteral("Recherche im OPS-Katalog (systematisch)");
    }
    return {};
}

// The children of a node in the order of their texts, and so on down the tree.
void sortiereKinder(VirtualTree *tree, VNode *parent, int column, bool absteigend)
{
    // The sort works on pairs of text and node, so cellText is called once per child and not in
    // every comparison. The nodes are moved out of the parent, whose child slots stay null until
    // the loop below puts them back. The text is read before the node is moved.
    std::vector<std::pair<QString, std::unique_ptr<VNode>>> keyed;
    keyed.reserve(parent->children.size());
    for (auto &c : parent->children) {
        QString text = tree->cellText(c.get(), column);
        keyed.emplace_back(std::move(text), std::move(c));
    }
    // Texts are compared without regard to case and as text, not as numbers: "b", "A", "c" becomes
    // A, b, c, or c, b, A when descending, and "10" stands before "9". Equal texts keep their
    // former order in both directions, as the sort is stable and the comparison strict.
    std::stable_sort(keyed.begin(), keyed.end(), [absteigend](const auto &a, const auto &b) {
        const int c = QString::compare(a.first, b.first, Qt::CaseInsensitive);
        return absteigend ? c > 0 : c < 0;
    });
    for (size_t i = 0; i < keyed.size(); ++i) {
        parent->children[i] = std::move(keyed[i].second);
        // The stored row must equal the index in children, so it is rewritten for each moved node
        // before the sort goes one level down.
        parent->children[i]->row = int(i);
        sortiereKinder(tree, parent->children[i].get(), column, absteigend);
    }
}

} // namespace

// Passes the shared guard this page's busy flag and the panels for view, search, year and history.
// The result list and the trees are not among them, so a caller that needs those locked must
// disable them itself, as the history click does.
class KatalogPage::Beschaeftigt : public pagewidgets::Beschaeftigt {
public:
    explicit Beschaeftigt(KatalogPage *p)
        : pagewidgets::Beschaeftigt(p->m_busy, {p->Panel12, p->Panel15, p->Panel210, p->Panel214})
    {
    }
};

// Only builds the widgets. No catalogue or history is read here; the lists stay empty until
// StartListe, a view change or a search fills them.
KatalogPage::KatalogPage(MainFields &main, QWidget *parent)
    : QWidget(parent), m_main(main), m_connection(conn::Main), m_suche(conn::Main)
{
    setObjectName(QStringLiteral("KatalogPage"));
    buildUi();
}

KatalogPage::~KatalogPage() = default;

void KatalogPage::buildUi()
{
    auto *root = new QHBoxLayout(this);

    // Left column: views, year, search.
    auto *left = new QVBoxLayout;
    root->addLayout(left);
    Panel12 = new QGroupBox(QStringLiteral("Suche in"), this);
    Panel12->setObjectName(QStringLiteral("Panel12"));
    Panel12->setFixedWidth(250);
    auto *vl = new QVBoxLayout(Panel12);
    auto *viewGroup = new QButtonGroup(this);
    // The caller names the group, so that the views exclude one another and the years exclude one
    // another, while a view and a year can be checked together.
    auto radio = [&](QWidget *panel, QVBoxLayout *l, QButtonGroup *g, const char *name, const QString &caption) {
        auto *r = new QRadioButton(caption, panel);
        r->setObjectName(QLatin1String(name));
        l->addWidget(r);
        g->addButton(r);
        return r;
    };
    rBtn_ICDAlphabetisch = radio(Panel12, vl, viewGroup, "rBtn_ICDAlphabetisch", QStringLiteral("ICD alphabetisch"));
    rBtn_ICDSystematisch = radio(Panel12, vl, viewGroup, "rBtn_ICDSystematisch", QStringLiteral("ICD systematisch"));
    rBtn_OPSAlphabetisch = radio(Panel12, vl, viewGroup, "rBtn_OPSAlphabetisch", QStringLiteral("OPS alphabetisch"));
    rBtn_OPSSystematisch = radio(Panel12, vl, viewGroup, "rBtn_OPSSystematisch", QStringLiteral("OPS systematisch"));
    // Checked before the handlers are connected further down, so this first choice loads no list.
    rBtn_ICDAlphabetisch->setChecked(true);
    left->addWidget(Panel12);

    Panel210 = new QGroupBox(QStringLiteral("Jahr"), this);
    Panel210->setObjectName(QStringLiteral("Panel210"));
    Panel210->setFixedWidth(250);
    auto *yl = new QVBoxLayout(Panel210);
    auto *yearGroup = new QButtonGroup(this);
    rbtn_ICDOPS2011 = radio(Panel210, yl, yearGroup, "rbtn_ICDOPS2011", QStringLiteral("2011"));
    rbtn_ICDOPS2012 = radio(Panel210, yl, yearGroup, "rbtn_ICDOPS2012", QStringLiteral("2012"));
    // Both year buttons start hidden and unchecked. Until one is checked, jahr() gives 0 and
    // katalogjahr() is empty, so the lists have nothing to read.
    rbtn_ICDOPS2011->setVisible(false);
    rbtn_ICDOPS2012->setVisible(false);
    left->addWidget(Panel210);

    Panel15 = new QGroupBox(QStringLiteral("Suche nach"), this);
    Panel15->setObjectName(QStringLiteral("Panel15"));
    Panel15->setFixedWidth(250);
    auto *sl = new QVBoxLayout(Panel15);
    txt_ICDOPSSuchenach = new QLineEdit(Panel15);
    txt_ICDOPSSuchenach->setObjectName(QStringLiteral("txt_ICDOPSSuchenach"));
    sl->addWidget(txt_ICDOPSSuchenach);
    XiButton1 = new QPushButton(QStringLiteral("Finden"), Panel15);
    XiButton1->setObjectName(QStringLiteral("XiButton1"));
    XiButton1->setFixedWidth(102);
    sl->addWidget(XiButton1, 0, Qt::AlignRight);
    left->addWidget(Panel15);
    left->addStretch(1);

    // Right: heading, count, list or tree, detail tabs and history.
    auto *right = new QVBoxLayout;
    root->addLayout(right, 1);
    Label2 = makeLabel(QStringLiteral("Label2"), titelDerAnsicht(Ansicht::ICDAlphabetisch), this);
    QFont big = Label2->font();
    big.setBold(true);
    big.setPointSizeF(big.pointSizeF() * 1.3);
    Label2->setFont(big);
    right->addWidget(Label2);
    lbl_ICDOPSDatensaetze = makeLabel(QStringLiteral("lbl_ICDOPSDatensaetze"), QString(), this);
    lbl_ICDOPSDatensaetze->setVisible(false);
    right->addWidget(lbl_ICDOPSDatensaetze);

    tree_ICDOPS = makeList(QStringLiteral("tree_ICDOPS"), {QStringLiteral("Schlüssel"), QStringLiteral("Bezeichnung")},
                           {100, 600}, this);
    tree_ICDOPS->setSelectionMode(QAbstractItemView::ExtendedSelection);
    right->addWidget(tree_ICDOPS, 3);
    // The four trees start hidden and share the stretch factor of the result list. Since
    // systematisch shows one of them while the list is hidden, the visible one takes the list's
    // place in the layout.
    const auto baumAnlegen = [&](const char *name) {
        VirtualTree *t = makeList(QLatin1String(name), {QString()}, {}, this);
        t->setRootIsDecorated(true);
        t->setVisible(false);
        right->addWidget(t, 3);
        return t;
    };
    tree_ICD2012Baumstruktur = baumAnlegen("tree_ICD2012Baumstruktur");
    tree_ICD2011Baumstruktur = baumAnlegen("tree_ICD2011Baumstruktur");
    tree_OPS2012Baumstruktur = baumAnlegen("tree_OPS2012Baumstruktur");
    tree_OPS2011Baumstruktur = baumAnlegen("tree_OPS2011Baumstruktur");

    auto *bottom = new QHBoxLayout;
    right->addLayout(bottom, 2);
    pc_ICDOPS = new QTabWidget(this);
    pc_ICDOPS->setObjectName(QStringLiteral("pc_ICDOPS"));
    // The detail tabs take their share of the height and scroll when their texts need more: laid out by the height
    // their wrapped texts would like, a filled detail squeezed the result list to a few rows in a window of ordinary
    // size.
    auto *detailFlaeche = new QScrollArea(this);
    detailFlaeche->setFrameShape(QFrame::NoFrame);
    detailFlaeche->setWidgetResizable(true);
    detailFlaeche->setWidget(pc_ICDOPS);
    bottom->addWidget(detailFlaeche, 1);
    // These captions are made before the tabs because buildNotizTab only takes them over and gives
    // them their place. The members stay, so that ansichtSetzen can hide them for OPS.
    Label97 = makeLabel(QStringLiteral("Label97"), IndexNr, this);
    Label92 = makeLabel(QStringLiteral("Label92"), IndexNr, this);
    Label65 = makeLabel(QStringLiteral("Label65"), IndexNr, this);
    pc_ICDOPS->addTab(buildNotizTab(QStringLiteral("Exklusiva"), Label97), QStringLiteral("Exklusiva"));
    pc_ICDOPS->addTab(buildNotizTab(QStringLiteral("Inklusiva"), Label92), QStringLiteral("Inklusiva"));
    pc_ICDOPS->addTab(buildNotizTab(QStringLiteral("Hinweise"), Label65), QStringLiteral("Hinweise"));
    pc_ICDOPS->addTab(buildSystematikTab(), QStringLiteral("Systematik"));
    pc_ICDOPS->addTab(buildWeitereTab(), QStringLiteral("weitere Informationen"));

    Panel214 = new QWidget(this);
    Panel214->setObjectName(QStringLiteral("Panel214"));
    const pagewidgets::Suchverlauf verlauf = pagewidgets::suchverlaufBauen(
        Panel214, QStringLiteral("Label409"), QStringLiteral("tree_ICDOPSSuchhistory"), this);
    Label409 = verlauf.loeschen;
    tree_ICDOPSSuchhistory = verlauf.liste;
    tree_ICDOPSSuchhistory->setItemDelegate(new ErsteSpalteGrau(tree_ICDOPSSuchhistory));
    bottom->addWidget(Panel214);

    // Handlers.
    const QList<QPair<QRadioButton *, void (KatalogPage::*)()>> radios = {
        {rBtn_ICDAlphabetisch, &KatalogPage::rBtn_ICDAlphabetischClick},
        {rBtn_ICDSystematisch, &KatalogPage::rBtn_ICDSystematischClick},
        {rBtn_OPSAlphabetisch, &KatalogPage::rBtn_OPSAlphabetischClick},
        {rBtn_OPSSystematisch, &KatalogPage::rBtn_OPSSystematischClick},
        {rbtn_ICDOPS2011, &KatalogPage::rbtn_ICDOPS2011Click},
        {rbtn_ICDOPS2012, &KatalogPage::rbtn_ICDOPS2012Click},
    };
    for (const auto &r : radios)
        pagewidgets::beiAuswahl(r.first, this, r.second);
    connect(XiButton1, &QPushButton::clicked, this, &KatalogPage::XiButton1Click);
    connect(txt_ICDOPSSuchenach, &QLineEdit::returnPressed, this, &KatalogPage::txt_ICDOPSSuchenachKeyPress);
    connect(tree_ICDOPS, &VirtualTree::focusChanged, this, &KatalogPage::tree_ICDOPSFocusChanged);
    // One handler serves all five headers, with the tree caught in the lambda. The result list is
    // left out of baumFocusChanged because its nodes carry their key as data, whereas for the
    // trees the key is taken from the displayed text.
    for (VirtualTree *t : {tree_ICDOPS, tree_ICD2012Baumstruktur, tree_ICD2011Baumstruktur, tree_OPS2012Baumstruktur,
                           tree_OPS2011Baumstruktur}) {
        t->header()->setSectionsClickable(true);
        connect(t->header(), &QHeaderView::sectionClicked, this, [this, t](int column) { sortiere(t, column); });
        if (t != tree_ICDOPS)
            connect(t, &VirtualTree::focusChanged, this, [this, t](VNode *n) { baumFocusChanged(t, n); });
    }
    // The systematic trees show their one column with a header to click for sorting.
    for (VirtualTree *t :
         {tree_ICD2012Baumstruktur, tree_ICD2011Baumstruktur, tree_OPS2012Baumstruktur, tree_OPS2011Baumstruktur})
        t->setHeaderHidden(false);
}

// Makes an empty label whose text can be selected and enters it in m_felder. Through that map
// FelderLeeren clears it and detailsZeigen fills it, so the name must be the one used in
// KatalogDetail::felder; a text under a name not in the map is passed over without a message.
QLabel *KatalogPage::detailFeld(const QString &name, QWidget *parent)
{
    QLabel *l = makeLabel(name, QString(), parent);
    l->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_felder.insert(name, l);
    return l;
}

// Builds one of the three note tabs; the tab name is part of the widget names. "Exklusiva" with
// the level "Gruppe" gives the heading lbl_ExklusivaGruppe and the text box re_ExklusivaGruppe.
// ansichtSetzen looks the headings up by these names, and detailsZeigen finds the boxes in
// m_listen, so a renaming has to be made in those places too.
QWidget *KatalogPage::buildNotizTab(const QString &tab, QLabel *indexCaption)
{
    auto *w = new QWidget;
    auto *g = new QGridLayout(w);
    auto neu = [&](const QString &name) { return detailFeld(name, w); };
    g->addWidget(new QLabel(QStringLiteral("Schlüssel:"), w), 0, 0);
    g->addWidget(neu(QStringLiteral("lbl_%1DetailangabenSchluessel").arg(tab)), 0, 1);
    indexCaption->setParent(w);
    g->addWidget(indexCaption, 0, 2);
    g->addWidget(neu(QStringLiteral("lbl_%1AlphaID").arg(tab)), 0, 3);
    g->addWidget(new QLabel(QStringLiteral("Bezeichnung:"), w), 1, 0);
    QLabel *bez = neu(QStringLiteral("lbl_%1DetailangabenBezeichnung").arg(tab));
    bez->setWordWrap(true);
    g->addWidget(bez, 1, 1, 1, 3);
    // zeile is the grid row of the heading; its text box goes into the row below, so the levels
    // fill rows 2 and 3, then 4 and 5. A null heading stands for the fixed caption "Kapitel:",
    // which reads the same for ICD and OPS and therefore needs no name to be found by.
    const struct {
        const char *ebene;
        const char *ueberschrift;
        int zeile, spalte;
    } listen[] = {{"Kapitel", nullptr, 2, 0},
                  {"Gruppe", "Gruppe:", 2, 2},
                  {"Untergruppe", "Untergruppe:", 4, 0},
                  {"Code", "Code:", 4, 2}};
    for (const auto &l : listen) {
        QLabel *kopf = l.ueberschrift ? makeLabel(QStringLiteral("lbl_%1%2").arg(tab, QLatin1String(l.ebene)),
                                                  QLatin1String(l.ueberschrift), w)
                                      : new QLabel(QStringLiteral("Kapitel:"), w);
        g->addWidget(kopf, l.zeile, l.spalte, 1, 2);
        auto *re = new QTextEdit(w);
        const QString name = QStringLiteral("re_%1%2").arg(tab, QLatin1String(l.ebene));
        re->setObjectName(name);
        re->setReadOnly(true);
        m_listen.insert(name, re);
        g->addWidget(re, l.zeile + 1, l.spalte, 1, 2);
    }
    g->setColumnStretch(1, 1);
    g->setColumnStretch(3, 1);
    return w;
}

// Left are the levels above the key and its usage, right the transition list. ICD and OPS share
// the rows: the captions kept as members are reworded by ansichtSetzen, while the rows that only
// OPS has are gathered in m_opsZeilen and shown or hidden together.
QWidget *KatalogPage::buildSystematikTab()
{
    auto *w = new QWidget;
    auto *h = new QHBoxLayout(w);
    Panel24 = new QWidget(w);
    Panel24->setObjectName(QStringLiteral("Panel24"));
    auto *g = new QGridLayout(Panel24);
    g->setContentsMargins(0, 0, 0, 0);
    Label46 = makeLabel(QStringLiteral("Label46"), QStringLiteral("Gruppe"), Panel24);
    label47 = makeLabel(QStringLiteral("label47"), QStringLiteral("Dreisteller"), Panel24);
    Label48 = makeLabel(QStringLiteral("Label48"), QStringLiteral("Schlüssel"), Panel24);
    Label27 = makeLabel(QStringLiteral("Label27"), IndexNr, Panel24);
    auto *sechs = new QLabel(QStringLiteral("Sechssteller"), Panel24);
    // The second part completes the names of two labels: "Gruppe" gives lbl_SystematikGruppe for
    // the key and lbl_SystematikGruppeBezeichnung for its title.
    const QList<QPair<QLabel *, QString>> zeilen = {{new QLabel(QStringLiteral("Kapitel"), Panel24), "Kapitel"},
                                                    {Label46, "Gruppe"},
                                                    {label47, "Dreisteller"},
                                                    {Label48, "Schluessel"},
                                                    {Label27, "OPSSchluessel"},
                                                    {sechs, "Sechssteller"}};
    for (int i = 0; i < zeilen.size(); ++i) {
        g->addWidget(zeilen[i].first, i, 0);
        QLabel *key = detailFeld(QStringLiteral("lbl_Systematik") + zeilen[i].second, Panel24);
        QLabel *bez = detailFeld(QStringLiteral("lbl_Systematik%1Bezeichnung").arg(zeilen[i].second), Panel24);
        bez->setWordWrap(true);
        g->addWidget(key, i, 1);
        g->addWidget(bez, i, 2);
        // Row 5 is "Sechssteller", which only the OPS views show. Its caption, key and title are
        // hidden together; a row added above it would move this index.
        if (i == 5)
            m_opsZeilen << zeilen[i].first << key << bez;
    }
    g->setColumnMinimumWidth(1, 90);
    g->setColumnStretch(2, 1);

    Panel29 = new QWidget(w);
    Panel29->setObjectName(QStringLiteral("Panel29"));
    auto *u = new QGridLayout(Panel29);
    u->setContentsMargins(0, 0, 0, 0);
    Label58 = makeLabel(QStringLiteral("Label58"), QStringLiteral("Klassif.-Ort"), Panel29);
    Label59 = makeLabel(QStringLiteral("Label59"), QStringLiteral("stat. Verwendung"), Panel29);
    Label60 = makeLabel(QStringLiteral("Label60"), QStringLiteral("Bildung"), Panel29);
    Label63 = makeLabel(QStringLiteral("Label63"), QStringLiteral("amb. Verwendung"), Panel29);
    Label193 = makeLabel(QStringLiteral("Label193"), QStringLiteral("Amtlicher OPS"), Panel29);
    auto *seite = new QLabel(QStringLiteral("Seitenang. erf."), Panel29);
    const QList<QPair<QLabel *, QString>> verwendung = {
        {new QLabel(QStringLiteral("Ebene im Baum"), Panel29), "EbeneimBaum"},
        {Label58, "KlassifikationsOrt"},
        {Label59, "StationaereVerwendung"},
        {Label60, "Bildung"},
        {Label63, "AmbulanteVerwendung"},
        {Label193, "AmtlicherOPS"},
        {seite, "SeitenangabeErforderlich"}};
    for (int i = 0; i < verwendung.size(); ++i) {
        u->addWidget(verwendung[i].first, i, 0);
        QLabel *v = detailFeld(QStringLiteral("lbl_Verwendung") + verwendung[i].second, Panel29);
        v->setWordWrap(true);
        u->addWidget(v, i, 1);
        // Rows 5 and 6, "Amtlicher OPS" and "Seitenang. erf.", belong to the OPS views only. The
        // rows before them serve both catalogues with changed captions.
        if (i >= 5)
            m_opsZeilen << verwendung[i].first << v;
    }
    u->setColumnStretch(1, 1);
    auto *links = new QVBoxLayout;
    links->addWidget(Panel24);
    links->addWidget(Panel29);
    links->addStretch(1);
    h->addLayout(links, 1);

    auto *rechts = new QVBoxLayout;
    Label43 = makeLabel(QStringLiteral("Label43"), QStringLiteral("Überleitung vom Jahr 2011"), w);
    rechts->addWidget(Label43);
    tree_ICDOPSUeberleitung = makeList(
        QStringLiteral("tree_ICDOPSUeberleitung"),
        {QStringLiteral("Schlüssel"), QStringLiteral("Bezeichnung"), QStringLiteral("Überleitung")}, {70, 200, 150}, w);
    // The cell texts come from the node's own record each time they are asked for. The const_cast
    // is there only to look the record up; nothing is changed through it.
    tree_ICDOPSUeberleitung->setGetText([this](const VNode *n, int column) -> QString {
        const auto *d = VirtualTree::nodeData<ICDOPSUeberleitungsTreeData>(const_cast<VNode *>(n));
        if (!d)
            return {};
        if (column == 0)
            return d->FSchluessel;
        if (column == 1)
            return d->FBezeichnung;
        // The third column turns the stored code into words: "A" means automatic transition and an
        // empty code means none. With a code of another kind the cell stays empty.
        if (column == 2 && d->FUeberleitung == QLatin1String("A"))
            return QStringLiteral("automatisch überleitbar");
        if (column == 2 && d->FUeberleitung.isEmpty())
            return QStringLiteral("Nicht überleitbar");
        return {};
    });
    rechts->addWidget(tree_ICDOPSUeberleitung);
    h->addLayout(rechts, 1);
    // The page starts in an ICD view and ansichtSetzen does not run while it is built, so the OPS
    // rows have to be hidden here once.
    for (QWidget *z : std::as_const(m_opsZeilen))
        z->setVisible(false);
    return w;
}

// row is the next free grid row. It is raised with the last cell of a row, so labels that share a
// row, such as an age limit and its kind of error, must be added before the row++.
QWidget *KatalogPage::buildWeitereTab()
{
    auto *w = new QWidget;
    auto *g = new QGridLayout(w);
    auto neu = [&](const QString &name) { return detailFeld(name, w); };
    int row = 0;
    for (int i = 1; i <= 4; ++i, ++row) {
        g->addWidget(new QLabel(QStringLiteral("Mortalitätsliste %1").arg(i), w), row, 0);
        g->addWidget(neu(QStringLiteral("lbl_Mortalitaetsliste%1Schluessel").arg(i)), row, 1);
        g->addWidget(neu(QStringLiteral("lbl_Mortalitaetsliste%1Bezeichnung").arg(i)), row, 2);
    }
    g->addWidget(new QLabel(QStringLiteral("Morbiditätsliste"), w), row, 0);
    g->addWidget(neu(QStringLiteral("lbl_MorbiditaetslisteSchluessel")), row, 1);
    g->addWidget(neu(QStringLiteral("lbl_MorbiditaetslisteBezeichnung")), row++, 2);
    const QList<QPair<QString, QString>> flags = {
        {QStringLiteral("Schlüsselnummer mit Inhalt belegt"), QStringLiteral("lbl_WeitereInformationenInhaltbelegt")},
        {QStringLiteral("gem. Infektionsges. meldepfl."), QStringLiteral("lbl_WeitereInformationenMeldepflichtig")},
        {QStringLiteral("Diagnose in Europa selten"), QStringLiteral("lbl_WeitereInformationenEuropaselten")},
        {QStringLiteral("EBM-Ausschlussz. 3481 wählbar"), QStringLiteral("lbl_WeitereInformationenEBM")}};
    for (const auto &f : flags) {
        g->addWidget(new QLabel(f.first, w), row, 0);
        g->addWidget(neu(f.second), row++, 1);
    }
    g->addWidget(new QLabel(QStringLiteral("Untere Altersgrenze"), w), row, 0);
    g->addWidget(neu(QStringLiteral("lbl_UNtereAltersgrenze")), row, 1);
    g->addWidget(new QLabel(QStringLiteral("Art des Fehlers"), w), row, 2);
    g->addWidget(neu(QStringLiteral("lbl_AltersFehler")), row++, 3);
    g->addWidget(new QLabel(QStringLiteral("Obere Altersgrenze"), w), row, 0);
    g->addWidget(neu(QStringLiteral("lbl_ObereAltersgrenze")), row++, 1);
    g->addWidget(new QLabel(QStringLiteral("Geschlechtsbezug"), w), row, 0);
    g->addWidget(neu(QStringLiteral("lbl_Geschlechtsbezug")), row, 1);
    g->addWidget(new QLabel(QStringLiteral("Art des Fehlers"), w), row, 2);
    g->addWidget(neu(QStringLiteral("lbl_Geschlechtsfehler")), row++, 3);
    g->setColumnStretch(2, 1);
    // By now row is 12, one past the last filled row. This empty row takes the spare height and
    // keeps the filled ones together at the top.
    g->setRowStretch(row, 1);
    return w;
}

// Acts on the mouse release and then hands the event on to the base class, so the widgets still
// handle their clicks themselves. The list is watched through its viewport, as a scrolling view
// gets its mouse events there. Disabled widgets are left alone, which is how the lists are kept
// quiet during a replayed search.
bool KatalogPage::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::MouseButtonRelease) {
        if (watched == Label409 && Label409->isEnabled())
            Label409Click();
        else if (watched == tree_ICDOPSSuchhistory->viewport() && tree_ICDOPSSuchhistory->isEnabled())
            // Any click in the list, also on its empty part, re-runs the focused row; let the view move the focus
            // first.
            QMetaObject::invokeMethod(this, &KatalogPage::tree_ICDOPSSuchhistoryClick, Qt::QueuedConnection);
    }
    return QWidget::eventFilter(watched, event);
}

void KatalogPage::fehler(const QString &text)
{
    dlg::error(text);
}

// ---------------------------------------------------------------------------------------------------------------
// Views and year

Ansicht KatalogPage::ansicht() const
{
    // The checked button is itself the record of the view; there is no second variable to keep in
    // step. With none of these three checked, the answer is the alphabetical ICD view.
    if (rBtn_ICDSystematisch->isChecked())
        return Ansicht::ICDSystematisch;
    if (rBtn_OPSAlphabetisch->isChecked())
        return Ansicht::OPSAlphabetisch;
    if (rBtn_OPSSystematisch->isChecked())
        return Ansicht::OPSSystematisch;
    return Ansicht::ICDAlphabetisch;
}

// Gives 0 when neither year is checked. Callers must rule that out before they use the number as a
// year.
int KatalogPage::jahr() const
{
    if (rbtn_ICDOPS2012->isChecked())
        return 2012;
    if (rbtn_ICDOPS2011->isChecked())
        return 2011;
    return 0;
}

// Empty in two cases the caller cannot tell apart: no year is checked, or Katalogjahr::aus finds
// no catalogue for it. The view changes then simply list nothing, while ICDOPSSuche reports it as
// an error.
std::optional<Katalogjahr> KatalogPage::katalogjahr() const
{
    return jahr() ? Katalogjahr::aus(m_connection, jahr()) : std::nullopt;
}

// Any year other than 2011 leads to the 2012 tree, 0 included, so systematisch checks the year
// before it asks for a tree.
VirtualTree *KatalogPage::baum(bool icd, int j) const
{
    if (icd)
        return j == 2011 ? tree_ICD2011Baumstruktur : tree_ICD2012Baumstruktur;
    return j == 2011 ? tree_OPS2011Baumstruktur : tree_OPS2012Baumstruktur;
}

// The tab widget belongs to the surrounding window, not to this page, and is therefore looked up
// by name. If it is not there or has no tabs, nothing happens.
void KatalogPage::adressTabZuruecksetzen()
{
    if (auto *pc = window()->findChild<QTabWidget *>(QStringLiteral("pc_Adressen")))
        if (pc->count() > 0)
            pc->setCurrentIndex(0);
}

// Fits the shared widgets to a view: captions, the OPS rows, and what is visible. It reads no data
// and leaves the old details standing, so the callers run FelderLeeren after it. It hides all four
// trees; systematisch shows the right one afterwards.
void KatalogPage::ansichtSetzen(Ansicht a)
{
    const bool icd = katalogsuche::istICD(a), alpha = katalogsuche::istAlphabetisch(a);
    Label2->setText(titelDerAnsicht(a));
    Label46->setText(icd ? QStringLiteral("Gruppe") : QStringLiteral("Bereichsüb."));
    label47->setText(QStringLiteral("Dreisteller"));
    Label48->setText(icd ? QStringLiteral("Schlüssel") : QStringLiteral("Viersteller"));
    Label27->setText(icd ? IndexNr : QStringLiteral("Fünfsteller"));
    for (QLabel *l : {Label65, Label92, Label97}) {
        l->setText(IndexNr);
        l->setVisible(icd);
    }
    Label58->setText(icd ? QStringLiteral("Klassif.-Ort") : QStringLiteral("Klassif.-Ort amtl."));
    Label59->setText(icd ? QStringLiteral("stat. Verwendung") : QStringLiteral("Klassif.-Ort erw."));
    Label60->setText(icd ? QStringLiteral("Bildung") : QStringLiteral("Art d. Viersteller amtl."));
    Label63->setText(icd ? QStringLiteral("amb. Verwendung") : QStringLiteral("Art d. Viersteller erw."));
    // The OPS views show the rows "Amtlicher OPS", "Seitenang. erf." and "Sechssteller".
    for (QWidget *z : std::as_const(m_opsZeilen))
        z->setVisible(!icd);
    // The note boxes are the same for both catalogues and only their headings change. What is
    // "Untergruppe:" for ICD is headed "Dreisteller:" for OPS.
    for (const QString &tab : {QStringLiteral("Exklusiva"), QStringLiteral("Inklusiva"), QStringLiteral("Hinweise")}) {
        findChild<QLabel *>(QStringLiteral("lbl_%1Gruppe").arg(tab))
            ->setText(icd ? QStringLiteral("Gruppe:") : QStringLiteral("Bereichsüberschriften:"));
        findChild<QLabel *>(QStringLiteral("lbl_%1Untergruppe").arg(tab))
            ->setText(icd ? QStringLiteral("Untergruppe:") : QStringLiteral("Dreisteller:"));
        findChild<QLabel *>(QStringLiteral("lbl_%1Code").arg(tab))
            ->setText(icd ? QStringLiteral("Code:") : QStringLiteral("Vier-/Fünf-/Sechssteller:"));
    }
    // ICDOPSSucheStarten works in the alphabetical views only, so the search box appears and
    // disappears together with the result list.
    Panel15->setVisible(alpha);
    tree_ICDOPS->setVisible(alpha);
    for (VirtualTree *t :
         {tree_ICD2012Baumstruktur, tree_ICD2011Baumstruktur, tree_OPS2012Baumstruktur, tree_OPS2011Baumstruktur})
        t->setVisible(false);
    pc_ICDOPS->setTabVisible(WeitereInformationen, icd);
    if (alpha)
        lbl_ICDOPSDatensaetze->setVisible(false);
}

void KatalogPage::alphabetisch(Ansicht a)
{
    // Prepares the view, empties details and list, and then lists the first codes of the
    // catalogue. The clearing comes before the checks for a replay and for a missing catalogue, so
    // in both cases no rows of the former view are left behind.
    WaitCursor cursor;
    ansichtSetzen(a);
    FelderLeeren();
    tree_ICDOPS->clear();
    adressTabZuruecksetzen();
    keepEvents();
    // While a history entry is replayed, the view button is checked by the program and the search
    // that follows fills the list. First codes loaded here would only be thrown away again.
    if (m_main.Suchhistory)
        return;
    // Without the catalogue of the selected year there is nothing to list.
    const std::optional<Katalogjahr> j = katalogjahr();
    if (!j)
        return;
    try {
        listeFuellen(m_suche.ersteCodes(a == Ansicht::ICDAlphabetisch, *j, false));
    } catch (const DbError &e) {
        fehler(e.text());
    }
}

// Shows the tree for the chosen year and has it filled if that was not yet asked for. The page
// does not fill a tree itself; it hands the job name to the BaumAktualisieren callback and shows
// the tree in whatever state it is.
void KatalogPage::systematisch(Ansicht a)
{
    const bool icd = a == Ansicht::ICDSystematisch;
    ansichtSetzen(a);
    FelderLeeren();
    adressTabZuruecksetzen();
    const int j = jahr();
    // Without a year or its catalogue no tree becomes visible, because ansichtSetzen has just
    // hidden all four.
    if (!j || !katalogjahr())
        return;
    baum(icd, j)->setVisible(true);
    const QString job = icd ? QStringLiteral("ICDBaumaktualisieren") : QStringLiteral("OPSBaumaktualisieren");
    m_main.Updateart = job;
    // A reference, so that setting it below marks the flag in m_main itself and not a copy. The
    // ICD view with 2011 picks m_main.ICD2011; the other three trees keep their own flags.
    bool &angefordert =
        icd ? (j == 2011 ? m_main.ICD2011 : m_main.ICD2012) : (j == 2011 ? m_main.OPS2011 : m_main.OPS2012);
    if (angefordert)
        return;
    // Each tree is requested once per run, whatever became of the job.
    angefordert = true;
    if (BaumAktualisieren)
        BaumAktualisieren(job);
}

// The menu stays usable while a search fills the list; a view change then would mix its list into the search's.
void KatalogPage::ICDAlphabetisch1Click()
{
    if (!m_busy)
        rBtn_ICDAlphabetisch->setChecked(true);
}

void KatalogPage::OPSAlphabetisch1Click()
{
    if (!m_busy)
        rBtn_OPSAlphabetisch->setChecked(true);
}

// The transition leads from the year before to the year shown: for 2012 the heading reads
// "Überleitung vom Jahr 2011".
void KatalogPage::ueberleitungsKopf(int j)
{
    Label43->setText(QStringLiteral("Überleitung vom Jahr %1").arg(j - 1));
}

void KatalogPage::jahrZuruecksetzen(int j)
{
    // During a replay the reset is skipped: it would blank the search term and put the starting
    // list where the hits belong. tree_ICDOPSSuchhistoryClick sets the heading of the transition
    // list itself.
    if (m_main.Suchhistory)
        return;
    WaitCursor cursor;
    ueberleitungsKopf(j);
    for (QLabel *l : {Label27, Label65, Label92, Label97})
        l->setText(IndexNr);
    Label2->setText(titelDerAnsicht(Ansicht::ICDAlphabetisch));
    txt_ICDOPSSuchenach->clear();
    FelderLeeren();
    lbl_ICDOPSDatensaetze->setVisible(false);
    tree_ICDOPS->clear();
    pc_ICDOPS->setTabVisible(WeitereInformationen, true);
    for (VirtualTree *t :
         {tree_ICD2012Baumstruktur, tree_ICD2011Baumstruktur, tree_OPS2012Baumstruktur, tree_OPS2011Baumstruktur})
        t->setVisible(false);
    adressTabZuruecksetzen();
    keepEvents();
    StartListe();
}

// Lists the starting ICD codes, whichever view is checked. Without a catalogue for the year it
// leaves the list as it is.
void KatalogPage::StartListe()
{
    const std::optional<Katalogjahr> j = katalogjahr();
    if (!j)
        return;
    try {
        // The rows are read before the list is cleared, so a failing statement leaves the old
        // entries in place.
        const QList<ICDTreeData> rows = m_suche.ersteCodes(true, *j, true);
        tree_ICDOPS->clear();
        listeFuellen(rows);
    } catch (const DbError &e) {
        fehler(e.text());
    }
}

// Appends the rows to what the list already holds; a caller that wants a fresh list has to clear
// it first.
void KatalogPage::listeFuellen(const QList<ICDTreeData> &rows)
{
    UpdateBracket bracket(tree_ICDOPS);
    for (const ICDTreeData &d : rows)
        NodeBuilders::AddICDStructure(tree_ICDOPS, nullptr, d);
    // The header's arrow says in what order the list stands: the new rows take it, and the next click still turns
    // the direction.
    const QHeaderView *h = tree_ICDOPS->header();
    // A list whose header has not been clicked shows no arrow and keeps the order in which the
    // rows were read. Otherwise the root's children are sorted again: after a descending sort by
    // the title column, for instance, new hits also appear in descending order of title.
    if (h->isSortIndicatorShown() && h->sortIndicatorSection() >= 0)
        sortiereKinder(tree_ICDOPS, tree_ICDOPS->treeModel()->root(), h->sortIndicatorSection(),
                       h->sortIndicatorOrder() == Qt::DescendingOrder);
}

// ---------------------------------------------------------------------------------------------------------------
// Search

void KatalogPage::ICDOPSSucheStarten()
{
    // Both the button and the Return key lead here, and events are still handled while a search
    // runs, so a second start has to be turned away.
    if (m_busy || !katalogsuche::istAlphabetisch(ansicht()))
        return;
    const QString t = txt_ICDOPSSuchenach->text().trimmed();
    if (t.isEmpty()) {
        dlg::task(QStringLiteral("Fehlender Suchbegriff"), QStringLiteral("Bitte geben Sie einen Suchbegriff ein."));
        txt_ICDOPSSuchenach->setFocus();
        return;
    }
    // The length is taken without surrounding blanks: " ab " counts as 2 and is refused, "I10"
    // counts as 3 and is accepted.
    if (t.size() < 3) {
        dlg::task(QStringLiteral("Suchwort zu kurz"), QStringLiteral("Bitte geben Sie mindestens 3 Zeichen ein."));
        txt_ICDOPSSuchenach->setFocus();
        return;
    }
    try {
        // The entry is written before the search, so a search that then fails is in the history
        // too. If the writing itself fails, no search takes place. The term is stored as typed,
        // with its blanks.
        m_suche.historieSchreiben(ansicht(), txt_ICDOPSSuchenach->text(), jahr());
        SuchhistoryLaden(true);
        ICDOPSSuche();
    } catch (const DbError &e) {
        fehler(e.text());
    }
}

// The search proper, for a fresh term and a replayed one alike. It does not check the minimum
// length, which only ICDOPSSucheStarten does, and it shows no message of its own: a DbError goes
// to the caller, and both callers display it.
void KatalogPage::ICDOPSSuche()
{
    const QString t = txt_ICDOPSSuchenach->text().trimmed();
    if (t.isEmpty() || m_busy)
        return;
    const std::optional<Katalogjahr> j = katalogjahr();
    // Thrown as a DbError so that it takes the same way to the user as a failed statement. Nothing
    // has been cleared at this point, so earlier hits and details stay visible.
    if (!j)
        throw DbError(QStringLiteral("Der ICD-/OPS-Katalog des Jahres %1 ist nicht vorhanden.").arg(jahr()));
    // Lives until the function is left, by an exception as well, so the guard spans the reading
    // and the filling of the list. keepEvents runs in between, and handlers that could start
    // another search test m_busy.
    Beschaeftigt busy(this);
    WaitCursor cursor;
    FelderLeeren();
    tree_ICDOPS->clear();
    // The rows are read with the window kept alive and listed in one update; what was read before a failing
    // statement is listed too.
    QList<ICDTreeData> rows;
    try {
        m_suche.ICDOPSSuche(
            ansicht(), t, *j, [&rows](ICDTreeData &&d) { rows << std::move(d); }, keepEvents);
    } catch (const DbError &) {
        listeFuellen(rows);
        throw;
    }
    listeFuellen(rows);
    // A second search in the same view finds the suffix already there, and the test keeps it from
    // being added twice. After a failed search this point is not reached, and heading and count
    // remain as they were.
    if (!Label2->text().contains(QLatin1String("Suchfilter")))
        Label2->setText(Label2->text() + Suchfilter);
    lbl_ICDOPSDatensaetze->setText(QStringLiteral("Datensätze: %1").arg(rows.size()));
    lbl_ICDOPSDatensaetze->setVisible(true);
}

// ---------------------------------------------------------------------------------------------------------------
// Details

void KatalogPage::FelderLeeren()
{
    // Works through the maps filled while the tabs were built, so a field added through detailFeld
    // is cleared without a change here.
    for (QLabel *l : std::as_const(m_felder))
        l->clear();
    for (QTextEdit *e : std::as_const(m_listen))
        e->clear();
    tree_ICDOPSUeberleitung->clear();
}

// Writes only the fields present in d and clears nothing, so FelderLeeren must have run before or
// texts of the former key would remain. A name without a widget is skipped. The notes are set as
// plain text, one entry per line, so characters such as "<" appear as they are.
void KatalogPage::detailsZeigen(const KatalogDetail &d)
{
    for (auto it = d.felder.constBegin(); it != d.felder.constEnd(); ++it)
        if (QLabel *l = m_felder.value(it.key()))
            l->setText(it.value());
    for (auto it = d.listen.constBegin(); it != d.listen.constEnd(); ++it)
        if (QTextEdit *e = m_listen.value(it.key()))
            e->setPlainText(it.value().join(QLatin1Char('\n')));
    UpdateBracket bracket(tree_ICDOPSUeberleitung);
    for (const ICDOPSUeberleitungsTreeData &u : d.ueberleitung)
        NodeBuilders::AddICDOPSUeberleitungStructure(tree_ICDOPSUeberleitung, nullptr, u);
}

void KatalogPage::tree_ICDOPSFocusChanged(VNode *node)
{
    // No focused node, as when nothing is selected, leads to empty details. Otherwise the key
    // comes from the node's record, and the checked view decides whether it is looked up as ICD or
    // OPS.
    const ICDTreeData *e = node ? VirtualTree::nodeData<ICDTreeData>(node) : nullptr;
    if (!e) {
        FelderLeeren();
        return;
    }
    detailsLaden(tree_ICDOPS, e->FSchluesselnummerohne1, e->FKlassentitel, katalogsuche::istICD(ansicht()), false);
}

// The tree nodes are read through their displayed text: "[A00] Cholera" gives the key A00 and the
// title Cholera. Whether it is an ICD key follows from the tree that sent the signal, not from the
// radio buttons.
void KatalogPage::baumFocusChanged(VirtualTree *tree, VNode *node)
{
    if (!node) {
        FelderLeeren();
        return;
    }
    QString schluessel, titel;
    katalogdetails::baumText(tree->cellText(node, 0), &schluessel, &titel);
    const bool icd = tree == tree_ICD2012Baumstruktur || tree == tree_ICD2011Baumstruktur;
    detailsLaden(tree, schluessel, titel, icd, true);
}

// The common way from a key to the filled tabs, for the list and the trees. For an OPS key titel
// and ausBaum have no effect, since OPSDetails does not take them.
void KatalogPage::detailsLaden(VirtualTree *tree, const QString &schluessel, const QString &titel, bool icd,
                               bool ausBaum)
{
    // Locked while the details are read, so that no click or key in the tree moves the focus on
    // meanwhile. Disabling a widget also takes the keyboard focus from it, which is why it is
    // given back at the end.
    tree->setEnabled(false);
    // Declared outside the try block so that the handler can still show what was read before a
    // statement failed.
    KatalogDetail d;
    try {
        WaitCursor cursor;
        FelderLeeren();
        // Without a catalogue d stays empty and the fields, just cleared, remain blank.
        if (const std::optional<Katalogjahr> j = katalogjahr()) {
            if (icd)
                katalogdetails::ICDDetails(m_suche, m_connection, *j, schluessel, titel, ausBaum, d);
            else
                katalogdetails::OPSDetails(m_connection, *j, schluessel, d);
        }
        detailsZeigen(d);
    } catch (const DbError &) {
        detailsZeigen(d);
        dlg::error(Unvorhergesehen);
    }
    // Both ways, with and without an error, arrive here. Enabling has to come before setFocus,
    // because a disabled widget does not accept the focus.
    tree->setEnabled(true);
    tree->setFocus();
}

// Sorts a tree on all its levels and turns the direction for the next click. The direction is kept
// per tree, not per column: a first click on column 0 sorts ascending, and a following click on
// column 1 sorts descending.
void KatalogPage::sortiere(VirtualTree *tree, int column)
{
    const bool absteigend = m_absteigend.value(tree, false);
    // The pointer stays valid through the sort, because sortiereKinder moves only the owning
    // pointers and the nodes keep their addresses.
    VNode *fokus = tree->focusedNode();
    {
        // The focused entry stays focused and its details stay: the reset of the list does not reach them.
        const QSignalBlocker block(tree);
        {
            // The inner block ends the update before the focus is set again; both happen while the
            // tree's signals are blocked.
            UpdateBracket bracket(tree);
            sortiereKinder(tree, tree->treeModel()->root(), column, absteigend);
        }
        if (fokus)
            tree->setFocusedNode(fokus);
    }
    // Besides showing the order to the user, the arrow is what listeFuellen reads to put later
    // rows in the same order, so it has to match the sort just made.
    tree->header()->setSortIndicatorShown(true);
    tree->header()->setSortIndicator(column, absteigend ? Qt::DescendingOrder : Qt::AscendingOrder);
    m_absteigend[tree] = !absteigend;
}

// ---------------------------------------------------------------------------------------------------------------
// Search history

void KatalogPage::SuchhistoryLaden(bool nachSuche)
{
    const QList<KatalogHistorieZeile> rows = m_suche.historie(nachSuche);
    tree_ICDOPSSuchhistory->clear();
    UpdateBracket bracket(tree_ICDOPSSuchhistory);
    // The id goes into the node along with the visible texts; a click on the row uses it to read
    // the whole entry again.
    for (const KatalogHistorieZeile &z : rows)
        NodeBuilders::AddICDOPSSuchhistoryStructure(tree_ICDOPSSuchhistory, nullptr, {z.bereich, z.begriff, z.id});
}

// Replays a stored search: reads the entry, checks its view and year, enters its term and runs
// ICDOPSSuche. m_main.Suchhistory is set meanwhile, so the handlers of the buttons being checked
// do not load lists of their own.
void KatalogPage::tree_ICDOPSSuchhistoryClick()
{
    // The event filter queues this call, so a search may have begun between the mouse click and
    // now; hence the test here and not only there.
    if (m_busy || m_main.Suchhistory)
        return;
    VNode *node = tree_ICDOPSSuchhistory->focusedNode();
    const ICDOPSSuchhistoryTreeData *row = node ? VirtualTree::nodeData<ICDOPSSuchhistoryTreeData>(node) : nullptr;
    if (!row)
        return;
    // The year checked before the replay, kept so that it can be put back if the search fails.
    // Null when no year was checked.
    QRadioButton *vorher = rbtn_ICDOPS2012->isChecked()   ? rbtn_ICDOPS2012
                           : rbtn_ICDOPS2011->isChecked() ? rbtn_ICDOPS2011
                                                          : nullptr;
    // Whatever happens below, the page stays usable: the flag is cleared and both lists are enabled.
    struct Zurueck {
        KatalogPage *p;
        ~Zurueck()
        {
            // Runs on every way out, including the early returns and an exception, so the flag
            // cannot stay set and block later view changes.
            p->m_main.Suchhistory = false;
            p->tree_ICDOPS->setEnabled(true);
            p->tree_ICDOPSSuchhistory->setEnabled(true);
        }
    } zurueck{this};
    try {
        const std::optional<KatalogHistorieZeile> z = m_suche.historieLesen(row->FID);
        if (!z)
            return;
        // The year stored as "ja" decides: with v2012 at "ja" it is 2012, otherwise with v2011 at
        // "ja" it is 2011. An entry with neither runs in the year now selected.
        const int j = z->v2012 == QLatin1String("ja") ? 2012 : z->v2011 == QLatin1String("ja") ? 2011 : jahr();
        // A search of a year whose catalogue has been replaced cannot run again.
        if (!Katalogjahr::aus(m_connection, j)) {
            fehler(QStringLiteral("Der ICD-/OPS-Katalog des Jahres %1 ist nicht mehr vorhanden; diese Suche kann "
                                  "nicht erneut ausgeführt werden.")
                       .arg(j));
            return;
        }
        // Must be set before the first setChecked below, as the handlers test it. It comes after
        // the check of the catalogue, so a refused entry leaves view, year and term untouched.
        m_main.Suchhistory = true;
        // Only the first four characters of the stored area count. With any other beginning the
        // current view stays checked.
        if (z->bereich.left(4) == QLatin1String("ICDa"))
            rBtn_ICDAlphabetisch->setChecked(true);
        else if (z->bereich.left(4) == QLatin1String("OPSa"))
            rBtn_OPSAlphabetisch->setChecked(true);
        if (z->v2012 == QLatin1String("ja")) {
            rbtn_ICDOPS2012->setChecked(true);
            ueberleitungsKopf(2012);
        }
        if (z->v2011 == QLatin1String("ja")) {
            rbtn_ICDOPS2011->setChecked(true);
            ueberleitungsKopf(2011);
        }
        txt_ICDOPSSuchenach->setText(z->begriff);
        // The search lets events through while it reads, so both lists are locked against clicks
        // and key presses; the event filter ignores a disabled history list as well.
        tree_ICDOPS->setEnabled(false);
        tree_ICDOPSSuchhistory->setEnabled(false);
        try {
            ICDOPSSuche();
        } catch (const DbError &) {
            // The former year is checked again while the flag is still set, so jahrZuruecksetzen
            // does nothing and the hits read before the failure remain listed. The error then goes
            // on to the outer handler, which shows it.
            if (vorher) {
                vorher->setChecked(true);
                ueberleitungsKopf(vorher == rbtn_ICDOPS2012 ? 2012 : 2011);
            }
            throw;
        }
    } catch (const DbError &e) {
        fehler(e.text());
    }
    // Zurueck enables the list only when the function ends, which is too late for the next line: a
    // disabled list cannot take the focus.
    tree_ICDOPS->setEnabled(true);
    tree_ICDOPS->setFocus();
}

void KatalogPage::Label409Click()
{
    try {
        // The stored history is deleted first and the visible list is emptied only if that
        // succeeded, so after an error the entries are still shown.
        m_suche.historieLoeschen();
        tree_ICDOPSSuchhistory->clear();
    } catch (const DbError &e) {
        fehler(e.text());
    }
}
