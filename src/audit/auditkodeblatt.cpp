/*
 * Shows and edits one case's diagnoses or procedures, the KodeArt deciding records, texts and
 * control names. Rows come from fallZeigen or listeLaden; focusing one fills the editors and
 * records in m_gefuellt which row they show, what it stored and what they displayed. User edits,
 * code lookups and the ">>" button lead to kodeSchreiben, which writes the fields that differ and
 * passes the stored values along, so that a change by another workstation is noticed. Filling an
 * editor by code can raise the same signals as typing: the flags in m_flaggen and m_zuruecksetzen
 * must be set around it, or half-filled editors would be saved.
 */
#include "audit/auditkodeblatt.h"

#include "audit/auditfaelle.h"
#include "audit/auditwidgets.h"
#include "platform/database.h"
#include "platform/dialogs.h"
#include "platform/virtualtree.h"
#include "platform/widgets.h"

#include <QAbstractTableModel>
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

using namespace audit;
using namespace auditwidgets;
using widgets::named;
using widgets::readOnlyEdit;

namespace {

// The names of a sheet's controls as the form of its kind names them.
struct Namen {
    // The two tables below are filled by position, so a new member needs an entry at the same
    // place in both. A null pointer means that the control gets no name; bauen() tests trenner and
    // hauptLabel for it before naming.
    const char *fallnummer, *hinzufuegen, *bereich, *grid, *menu, *neu, *trenner, *wieder, *weg;
    const char *nr, *khKode, *khText, *pruefung, *box, *audText, *bemerkung, *haupt, *hauptLabel;
    const char *hauptText;
    const char *spalte4, *spalte5; // the heads of the columns between version and the hospital's text
};

// Here the separator has no name. Columns 4 and 5 are headed "Kode" and "Sek.-K.", matching what
// mitte() returns for a diagnosis record.
const Namen kDiagnosen{"lbl_PruefungDiagnosenFallnummer",
                       "btn_eCatDiagnoseHinzufuegen",
                       "XiButton20",
                       "grid_PruefungDiagnosenDiagnosen",
                       "pm_Diagnosen",
                       "MenuItem1",
                       nullptr,
                       "Diagnosewiederherstellen1",
                       "MenuItem3",
                       "txt_PruefungDiagnosenKrankenhausLaufendeNummer",
                       "txt_PruefungDiagnosenKrankenhausKode",
                       "mem_PruefungDiagnosenKrankenhausBezeichnung",
                       "txt_PruefungDiagnosenPruefungKode",
                       "box_PruefungDiagnosenAuditKode",
                       "mem_PruefungDiagnosenAuditBezeichnung",
                       "txt_PruefungDiagnosenAuditBemerkung",
                       "chk_HauptdiagnoseJa",
                       "lbl_HauptdiagnoseJa",
                       "Hauptdiagnose:",
                       "Kode",
                       "Sek.-K."};

// Here the label of the main-procedure box has no name. Columns 4 and 5 are headed "Datum" and
// "Kode": the hospital's code stands one column further right than on the diagnoses.
const Namen kProzeduren{"lbl_PruefungProzedurenFallnummer",
                        "btn_eCatProzedurenHinzufuegen",
                        "XiButton21",
                        "grid_PruefungProzedurenProzeduren",
                        "pm_Prozeduren",
                        "MenuItem2",
                        "MenuItem4",
                        "Prozedurwiederherstellen1",
                        "MenuItem5",
                        "txt_PruefungProzedurenKrankenhausLaufendeNummer",
                        "txt_PruefungProzedurenKrankenhausKode",
                        "mem_PruefungProzedurenKrankenhausBezeichnung",
                        "txt_PruefungProzedurenPruefungKode",
                        "box_PruefungProzedurenAuditKode",
                        "mem_PruefungProzedurenAuditBezeichnung",
                        "txt_PruefungProzedurenAuditBemerkung",
                        "chk_HauptprozedurJa",
                        nullptr,
                        "Hauptprozedur:",
                        "Datum",
                        "Kode"};

const Namen &namen(KodeArt art)
{
    return art == KodeArt::ICD ? kDiagnosen : kProzeduren;
}

// The codes of a catalogue with their titles: the code boxes show the code, their lists code and title.
class KatalogModell : public QAbstractTableModel {
public:
    using QAbstractTableModel::QAbstractTableModel;
    // The exchange must stay between beginResetModel and endResetModel: the box and its list hold
    // indexes into the old entries and learn through the reset that these are void. A reset also
    // disturbs the box's current entry, which is why katalogLaden saves the text first.
    void setzen(QList<QPair<QString, QString>> eintraege)
    {
        beginResetModel();
        m_eintraege = std::move(eintraege);
        endResetModel();
    }
    int rowCount(const QModelIndex &parent = {}) const override
    {
        // A table has no children, so a valid parent has to give 0 rows and 0 columns.
        return parent.isValid() ? 0 : int(m_eintraege.size());
    }
    int columnCount(const QModelIndex &parent = {}) const override { return parent.isValid() ? 0 : 2; }
    QVariant data(const QModelIndex &index, int role) const override
    {
        if (!index.isValid() || index.row() >= m_eintraege.size())
            return {};
        const auto &e = m_eintraege.at(index.row());
        if (role == Qt::DisplayRole || role == Qt::EditRole)
            return index.column() == 0 ? e.first : e.second;
        // The title serves as tooltip in both columns, because a long one is cut off in the list,
        // which neither wraps nor scrolls sideways.
        if (role == Qt::ToolTipRole)
            return e.second;
        return {};
    }

private:
    QList<QPair<QString, QString>> m_eintraege;
};

// The columns 4 and 5 of a row: the hospital's code and secondary code, or the date and the hospital's code.
QString mitte(const eCatPruefungDiagnosenTreeData &r, int c)
{
    // The overloads of mitte() let zelle() stay one template although the two record types differ
    // in these columns.
    return c == 4 ? r.FKH_Kode : r.FSekundaererKode;
}

QString mitte(const eCatPruefungProzedurenTreeData &r, int c)
{
    return c == 4 ? datumText(r.FOPSDatum) : r.FKH_Kode;
}

// The text callback of the grid. The case numbers are the positions of the heads given to liste()
// in bauen(): 0 is "Prüfung", 9 is "Bemerkung"; moving a column means changing both. A node
// without a record of type R gives empty text.
template <class R> QString zelle(const VNode *n, int c)
{
    const R *r = VirtualTree::nodeData<R>(const_cast<VNode *>(n));
    if (!r)
        return QString();
    switch (c) {
    case 0:
        return r->FPruefung;
    case 1:
        return QString::number(r->FLaufendeNummer);
    case 2:
        return r->FArt;
    case 3:
        return r->FVersion;
    case 4:
    case 5:
        return mitte(*r, c);
    case 6:
        return r->FKH_Bezeichnung;
    case 7:
        return r->FAUD_Kode;
    case 8:
        return r->FAUD_bezeichnung;
    case 9:
        return r->FBemerkung;
    default:
        return QString();
    }
}

// Calls `f` with the record of `n` as a sheet of `art` stores it; false when `n` carries none.
template <class F> bool mitSatz(KodeArt art, VNode *n, F &&f)
{
    // The node must hold the record type that belongs to `art`, the one zeigen() added for this
    // sheet. Callers pass a generic lambda, since `f` is compiled for both types and may use just
    // the fields they share.
    if (art == KodeArt::ICD) {
        const auto *r = VirtualTree::nodeData<eCatPruefungDiagnosenTreeData>(n);
        if (r)
            f(*r);
        return r != nullptr;
    }
    const auto *r = VirtualTree::nodeData<eCatPruefungProzedurenTreeData>(n);
    if (r)
        f(*r);
    return r != nullptr;
}

} // namespace

AuditKodeBlatt::AuditKodeBlatt(KodeArt art, MainFields &main, AuditDatabase &database, Flaggen flaggen,
                               VirtualTree *auswahl, QLabel *anzahl, QWidget *parent)
    : QWidget(parent), m_art(art),
      m_einzahl(art == KodeArt::ICD ? QStringLiteral("Diagnose") : QStringLiteral("Prozedur")), m_main(main),
      m_db(database), m_flaggen(flaggen), m_auswahl(auswahl), m_anzahl(anzahl)
{
    // verbinden() uses the widgets that bauen() creates, so the order is fixed. m_einzahl has to
    // be set before as well, because bauen() composes the menu texts from it.
    bauen();
    verbinden();
}

void AuditKodeBlatt::bauen()
{
    const Namen &n = namen(m_art);
    const bool icd = m_art == KodeArt::ICD;
    auto *v = new QVBoxLayout(this);
    // The head row: "Fall:" with the case number, then the hidden adding button and the sheet's area button.
    auto *kopf = new QHBoxLayout;
    kopf->addWidget(new QLabel(QStringLiteral("Fall:")));
    fallnummer = named(new QLabel, n.fallnummer);
    hinzufuegenKnopf = named(new QPushButton(QStringLiteral("Hinzufügen")), n.hinzufuegen);
    bereichKnopf = named(new QPushButton, n.bereich);
    fallnummer->setStyleSheet(QStringLiteral("font-weight: bold;"));
    kopf->addWidget(fallnummer);
    kopf->addStretch();
    // The adding button appears in hinzufuegenModus() and goes again when a row is clicked or
    // focused, the record is added or the sheet is emptied.
    hinzufuegenKnopf->setVisible(false);
    kopf->addWidget(hinzufuegenKnopf);
    kopf->addWidget(bereichKnopf);
    v->addLayout(kopf);

    grid = liste(n.grid,
                 {QStringLiteral("Prüfung"), QStringLiteral("Lfd.-Nr."), QStringLiteral("Art"), QStringLiteral("Vers."),
                  QString::fromUtf8(n.spalte4), QString::fromUtf8(n.spalte5), QStringLiteral("Bezeichnung"),
                  QStringLiteral("Kode"), QStringLiteral("Bezeichnung"), QStringLiteral("Bemerkung")});
    // The record type given to zelle() here must agree with the one mitSatz() chooses for the same
    // KodeArt; otherwise the cells and the editors would read the nodes differently.
    if (icd) {
        grid->setGetText(zelle<eCatPruefungDiagnosenTreeData>);
    } else {
        grid->setGetText(zelle<eCatPruefungProzedurenTreeData>);
        spaltenBreiten(grid, {4});
    }
    v->addWidget(grid, 1);
    menu = named(new QMenu(this), n.menu);
    neu = named(menu->addAction(m_einzahl + QStringLiteral(" hinzufügen")), n.neu);
    QAction *trenner = menu->addSeparator();
    if (n.trenner)
        named(trenner, n.trenner);
    wieder = named(menu->addAction(m_einzahl + QStringLiteral(" wiederherstellen")), n.wieder);
    weg = named(menu->addAction(m_einzahl + QStringLiteral(" entfernen")), n.weg);

    // Hospital, check result (with ">>" on the diagnoses) and audit team side by side.
    auto *g = new QGridLayout;
    nr = readOnlyEdit(n.nr);
    khKode = readOnlyEdit(n.khKode);
    khText = named(new QPlainTextEdit, n.khText);
    khText->setReadOnly(true);
    // "uebernehmenKnopf" is created for diagnoses alone, so code that touches it tests the pointer
    // first, as the layout and verbinden() do.
    pruefung = readOnlyEdit(n.pruefung);
    if (icd)
        uebernehmenKnopf = named(new QPushButton(QStringLiteral(">>")), "XiButton28");
    box = named(new QComboBox, n.box);
    audText = named(new QPlainTextEdit, n.audText);
    bemerkung = named(new QLineEdit, n.bemerkung);
    haupt = named(new QCheckBox(QStringLiteral("Ja")), n.haupt);
    // The ">>" button takes column 3 on the diagnoses, which moves the audit team to column 4 and
    // lets the middle labels span 4 - 2 = 2 columns. On the procedures the audit team is in column
    // 3 and the labels span 1.
    const int audit = icd ? 4 : 3;
    const int spanne = audit - 2; // of the middle column's labels
    g->addWidget(new QLabel(QStringLiteral("Krankenhaus")), 0, 0, 1, 2);
    g->addWidget(new QLabel(QStringLiteral("Prüfung")), 0, 2, 1, spanne);
    g->addWidget(new QLabel(QStringLiteral("Audit-Team")), 0, audit);
    g->addWidget(nr, 1, 0);
    g->addWidget(khKode, 1, 1);
    g->addWidget(pruefung, 1, 2);
    if (uebernehmenKnopf)
        g->addWidget(uebernehmenKnopf, 1, 3);
    g->addWidget(box, 1, audit);
    g->addWidget(khText, 2, 0, 1, 2);
    g->addWidget(audText, 2, audit);
    g->addWidget(new QLabel(QStringLiteral("Bemerkung:")), 3, 2, 1, spanne);
    g->addWidget(bemerkung, 3, audit);
    auto *hauptLabel = new QLabel(QString::fromUtf8(n.hauptText));
    if (n.hauptLabel)
        named(hauptLabel, n.hauptLabel);
    g->addWidget(hauptLabel, 4, 2, 1, spanne);
    g->addWidget(haupt, 4, audit);
    for (QPlainTextEdit *m : {khText, audText})
        m->setMaximumHeight(60);
    v->addLayout(g);
}

void AuditKodeBlatt::verbinden()
{
    // The box shows the row's code also when the catalogue lacks it, so that saving keeps it.
    box->setEditable(true);
    // Without NoInsert, pressing Enter on a typed code would make the box try to add it to the
    // catalogue's entries.
    box->setInsertPolicy(QComboBox::NoInsert);
    box->setModel(new KatalogModell(box));
    auto *katalog = new QTableView;
    katalog->horizontalHeader()->hide();
    katalog->verticalHeader()->hide();
    katalog->setShowGrid(false);
    katalog->setWordWrap(false);
    katalog->setSelectionBehavior(QAbstractItemView::SelectRows);
    katalog->horizontalHeader()->setStretchLastSection(true);
    katalog->verticalHeader()->setDefaultSectionSize(katalog->fontMetrics().height() + 6);
    katalog->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    katalog->setMinimumWidth(560);
    box->setView(katalog); // the box owns it
    // This has to follow setView(): the view gets the box's model there, and before that it has no
    // column 0 whose width could be set.
    katalog->setColumnWidth(0, 90);
    box->setMaxVisibleItems(5);
    box->installEventFilter(this);
    // The title can't be typed. It changes through code alone: a lookup, the ">>" button, a
    // focused row or emptying.
    audText->setReadOnly(true);
    grid->installEventFilter(this);
    grid->viewport()->installEventFilter(this);
    grid->setContextMenuPolicy(Qt::CustomContextMenu);
    // The delegate asks for the check result of a node when it paints; a node without a record
    // gives an empty string.
    grid->setItemDelegate(new PruefungFarbe(grid, [this](VNode *n) {
        QString p;
        mitSatz(m_art, n, [&p](const auto &r) { p = r.FPruefung; });
        return p;
    }));
    // The signal activated comes from a choice by the user, not from setCurrentIndex(). Filling
    // the box for a focused row therefore starts no catalogue lookup.
    connect(box, &QComboBox::activated, this, &AuditKodeBlatt::kodeNachschlagen);
    // This is how a changed code gets saved: kodeNachschlagen() sets the title, the text changes,
    // and code and title are written together. The list is then reloaded with its signals blocked,
    // so the row stays in the editors.
    connect(audText, &QPlainTextEdit::textChanged, this, [this] {
        if (m_flaggen.hinzufuegen || m_flaggen.fokus || m_zuruecksetzen)
            return;
        kodeSchreiben();
        listeLaden();
    });
    connect(bemerkung, &QLineEdit::editingFinished, this, &AuditKodeBlatt::schreibenWennBearbeitet);
    // Connected to clicked and not to toggled, because setChecked() in zeileFokussiert() would
    // raise toggled and save a row that is just being shown.
    connect(haupt, &QCheckBox::clicked, this, &AuditKodeBlatt::schreibenWennBearbeitet);
    connect(grid, &VirtualTree::focusChanged, this, &AuditKodeBlatt::zeileFokussiert);
    connect(grid, &QAbstractItemView::clicked, this, [this] {
        m_flaggen.hinzufuegen = false;
        hinzufuegenKnopf->setVisible(false);
    });
    // On a right click eventFilter() has already chosen the row and enabled the matching entries
    // when this request arrives.
    connect(grid, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &pos) { menu->popup(grid->viewport()->mapToGlobal(pos)); });
    connect(neu, &QAction::triggered, this, [this] { hinzufuegenModus(0); });
    connect(weg, &QAction::triggered, this, &AuditKodeBlatt::entfernen);
    connect(wieder, &QAction::triggered, this, &AuditKodeBlatt::wiederherstellen);
    connect(hinzufuegenKnopf, &QPushButton::clicked, this, &AuditKodeBlatt::hinzufuegen);
    if (uebernehmenKnopf)
        connect(uebernehmenKnopf, &QPushButton::clicked, this, &AuditKodeBlatt::uebernehmen);
}

// Handles the keys and clicks that the widgets' signals don't cover. Returning true keeps an event
// from the watched widget; the mouse press is passed on, so that the grid still does its own
// selecting.
bool AuditKodeBlatt::eventFilter(QObject *watched, QEvent *event)
{
    // Covers a code that was typed and not chosen from the list: leaving the box looks up its
    // title.
    if (watched == box && event->type() == QEvent::FocusOut) {
        kodeNachschlagen();
    } else if (watched == grid->viewport() && event->type() == QEvent::MouseButtonPress) {
        auto *m = static_cast<QMouseEvent *>(event);
        if (m->button() == Qt::RightButton) {
            // A right click selects the row under it first.
            const QModelIndex idx = grid->indexAt(m->position().toPoint());
            if (idx.isValid())
                grid->setCurrentIndex(idx);
        }
        // Must come after the row under the pointer has been made current, since popupEintraege()
        // decides by the focused row. A left click passes false and leaves just the adding entry
        // enabled.
        popupEintraege(m->button() == Qt::RightButton);
    } else if (watched == grid && event->type() == QEvent::KeyPress) {
        // Consumed here so that the grid doesn't also treat the "-" as its own input.
        if (static_cast<QKeyEvent *>(event)->text() == QLatin1String("-")) {
            hinzufuegenModus(1);
            return true;
        }
    } else if (watched == grid && event->type() == QEvent::KeyRelease) {
        auto *k = static_cast<QKeyEvent *>(event);
        // A key held down sends repeated releases. Without this test, holding Delete would start
        // the deletion, with its question, again and again.
        if (k->isAutoRepeat())
            return false;
        if (k->key() == Qt::Key_Insert) {
            hinzufuegenModus(2);
            return true;
        }
        // Delete does something else than the menu's removing entry: it moves the row of the case
        // tables into the history, while entfernen() calls kodeEntfernen() for the row shown in
        // the list.
        if (k->key() == Qt::Key_Delete) {
            inHistorieVerschieben();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

QString AuditKodeBlatt::fall() const
{
    // Loading, adding and removing take the case from this label. m_gefuellt keeps its own copy of
    // the key, by which kodeSchreiben() notices that the label has moved on to another case.
    return fallnummer->text();
}

std::optional<AuditKodeBlatt::Zeile> AuditKodeBlatt::zeile(VNode *node) const
{
    // The values are copied into one form for both kinds, so the result stays usable after the
    // grid has been cleared and its nodes are gone. A node without a record gives nothing.
    Zeile z;
    const bool da = mitSatz(m_art, node, [&z](const auto &r) {
        z = {r.FLaufendeNummer, r.FPruefung,        r.FArt,      r.FKH_Kode, r.FKH_Bezeichnung,
             r.FAUD_Kode,       r.FAUD_bezeichnung, r.FBemerkung};
    });
    return da ? std::optional<Zeile>(z) : std::nullopt;
}

template <class Z, class A> void AuditKodeBlatt::zeigen(const QList<Z> &zeilen, const QList<A> &auswahl)
{
    // Emptying and filling focuses nothing: the editors keep what they show.
    const QSignalBlocker block(grid);
    UpdateBracket u1(grid);
    UpdateBracket u2(m_auswahl);
    grid->clear();
    m_auswahl->clear();
    for (const Z &r : zeilen)
        grid->addNode(nullptr, r);
    for (const A &r : auswahl)
        m_auswahl->addNode(nullptr, r);
    // The count is that of the selection list's rows, which need not be read from the grid's.
    m_anzahl->setText(QString::number(auswahl.size()));
}

void AuditKodeBlatt::fallZeigen(const FallDetails &d)
{
    if (m_art == KodeArt::ICD)
        zeigen(d.diagnosen, d.icd);
    else
        zeigen(d.prozeduren, d.ops);
}

void AuditKodeBlatt::listeLaden()
{
    {
        // What failed to load shows as an empty list, not as the rows before.
        const QSignalBlocker block(grid);
        grid->clear();
        m_auswahl->clear();
    }
    // The selection list's rows come back through the pointer argument, the grid's rows as the
    // result. Because filling sends no focus signal, a caller that wants the editors to follow
    // must focus a row itself, as entfernen() and nichtGespeichert() do.
    try {
        m_db.ensureOpen();
        if (m_art == KodeArt::ICD) {
            QList<eCatFallauswahlICDTreeData> auswahl;
            const auto rows = diagnosen(m_db.connection(), fall(), &auswahl);
            zeigen(rows, auswahl);
        } else {
            QList<eCatFallauswahlOPSTreeData> auswahl;
            const auto rows = prozeduren(m_db.connection(), fall(), &auswahl);
            zeigen(rows, auswahl);
        }
    } catch (const DbError &e) {
        fehler(QStringLiteral("Die Kodes des Falls konnten nicht geladen werden."), e.text());
    }
}

void AuditKodeBlatt::leeren()
{
    // The emptied editors show no row: nothing of them is written.
    m_gefuellt.reset();
    {
        Flagge f(m_zuruecksetzen);
        // Reset under m_zuruecksetzen: clearing the title raises textChanged, whose handler would
        // otherwise go on to reload the list.
        for (QLineEdit *e : {nr, khKode, pruefung, bemerkung})
            e->clear();
        box->setCurrentIndex(-1);
        for (QPlainTextEdit *m : {khText, audText})
            m->clear();
    }
    m_flaggen.hinzufuegen = false;
    hinzufuegenKnopf->setVisible(false);
}

void AuditKodeBlatt::zeileFokussiert(VNode *node)
{
    if (m_flaggen.fallauswahl)
        return;
    // Set before the first editor is touched: the title's textChanged would otherwise try to save
    // while some editors show the new row and others the old one.
    m_flaggen.fokus = true;
    m_flaggen.hinzufuegen = false;
    hinzufuegenKnopf->setVisible(false);
    // Without a row the flag stays: nothing is written until a row is focused again.
    if (!node)
        return;
    // Asked for before the box is filled, because findText() below searches the catalogue that
    // katalogLaden() exchanges.
    emit katalogeGebraucht();
    const std::optional<Zeile> z = zeile(node);
    if (!z) {
        m_flaggen.fokus = false;
        return;
    }
    khText->setPlainText(z->khText);
    nr->setText(QString::number(z->nummer));
    khKode->setText(z->khKode);
    pruefung->setText(z->pruefung);
    const bool icd = m_art == KodeArt::ICD;
    // "HD" or "HP" ticks the box, "ND" or "NP" clears it. Another type leaves the tick as it was;
    // it causes no write, because m_gefuellt records the displayed state and not just the stored
    // one.
    if (z->art == (icd ? QLatin1String("HD") : QLatin1String("HP")))
        haupt->setChecked(true);
    else if (z->art == (icd ? QLatin1String("ND") : QLatin1String("NP")))
        haupt->setChecked(false);
    if (z->pruefung == QLatin1String("ok") || z->pruefung == QLatin1String("fe"))
        setErgebnis(pruefung, z->pruefung);
    // findText() gives -1 for a code missing from the catalogue, and setCurrentIndex(-1) empties
    // the text. The code is therefore set as text afterwards; in the other order it would be lost.
    box->setCurrentIndex(box->findText(z->audKode.trimmed()));
    box->setEditText(z->audKode.trimmed());
    audText->setPlainText(z->audText);
    bemerkung->setText(z->bemerkung.trimmed());
    // The list shows the code and the remark each with one blank after it.
    auto gespeichert = [](const QString &s) { return s.endsWith(QLatin1Char(' ')) ? s.chopped(1) : s; };
    // The displayed state is taken last, from the filled editors, and serves to find the auditor's
    // edits; the stored state serves to check the row when writing. A listed code "E11.9 " counts
    // as stored "E11.9". With two blanks at its end one remains in the stored value, while the box
    // shows none; that difference alone writes nothing.
    m_gefuellt = Gefuellt{
        KodeZeile{fall(), z->nummer, z->khKode},
        KodeStand{z->art, gespeichert(z->audKode), z->audText, gespeichert(z->bemerkung), z->pruefung}, editorStand()};
    m_flaggen.fokus = false;
}

KodeStand AuditKodeBlatt::editorStand() const
{
    const bool icd = m_art == KodeArt::ICD;
    // The type is derived from the tick alone: ticked gives "HD" or "HP", otherwise "ND" or "NP".
    // The code is trimmed as it is when a row is shown, so blanks around it don't count as an
    // edit.
    const QString art = haupt->isChecked() ? (icd ? QStringLiteral("HD") : QStringLiteral("HP"))
                                           : (icd ? QStringLiteral("ND") : QStringLiteral("NP"));
    return KodeStand{art, box->currentText().trimmed(), audText->toPlainText(), bemerkung->text(), pruefung->text()};
}

QString AuditKodeBlatt::benennen(const KodeZeile &z) const
{
    // Rows the auditor added have no hospital code, so the message falls back to the number:
    // "Diagnose mit der laufenden Nummer 7" instead of "Diagnose E11.9".
    if (z.khKode.trimmed().isEmpty())
        return QStringLiteral("%1 mit der laufenden Nummer %2").arg(m_einzahl).arg(z.nummer);
    return m_einzahl + QLatin1Char(' ') + z.khKode.trimmed();
}

void AuditKodeBlatt::katalogLaden()
{
    // The box's signals are blocked and its text is put back at the end, so exchanging the
    // catalogue neither looks up a code nor loses what is typed. The text must come after
    // setCurrentIndex(-1), which empties it. The column width is set again because a model reset
    // can drop it.
    const QSignalBlocker block(box);
    const QString text = box->currentText();
    // Both casts hold because verbinden() installs exactly this model and this view; replacing
    // either there means changing these lines.
    static_cast<KatalogModell *>(box->model())->setzen(katalogKodes(conn::Main, m_art));
    static_cast<QTableView *>(box->view())->setColumnWidth(0, 90);
    box->setCurrentIndex(-1);
    box->setEditText(text);
}

void AuditKodeBlatt::kodeSchreiben()
{
    const QString key = fall();
    // Without a row in the editors (none focused, adding, emptied after an add) there is nothing to write. After a
    // removal or restore whose list has not been reloaded yet the editors still name their row, so what the
    // auditor typed is never dropped.
    if (key.isEmpty() || !m_gefuellt || nr->text().trimmed().isEmpty() || m_gefuellt->zeile.key != key)
        return;
    // A copy and not a reference: nichtGespeichert() calls leeren(), which resets m_gefuellt while
    // the row's identity is still needed to find it again.
    const Gefuellt g = *m_gefuellt;
    const KodeStand jetzt = editorStand();
    // Compared with what the editors displayed, so only the auditor's own edits count. If just the
    // remark was changed, the list holds KodeFeld::Bemerkung alone and the write leaves the other
    // fields out.
    const QList<KodeFeld> felder = unterschiede(g.angezeigt, jetzt);
    if (felder.isEmpty())
        return;
    KodeSchreibErgebnis r;
    try {
        m_db.ensureOpen();
        // Qualified because inside the class the plain name would find the method being defined
        // here.
        r = audit::kodeSchreiben(m_db.connection(), m_art, g.zeile, g.gespeichert, jetzt, felder);
    } catch (const DbError &e) {
        // m_gefuellt stays as it was after an error, so the next attempt finds the same
        // differences and tries them again.
        fehler(QStringLiteral("Der Kode konnte nicht gespeichert werden."), e.text());
        return;
    }
    if (r.stand != Schreibstand::Geschrieben) {
        nichtGespeichert(g, r.stand, r.geaendert);
        return;
    }
    // What was written is what the row holds now; the values another workstation may write next are checked
    // against it, and the list's row shows it, so that the row focused again fills the editors with it.
    m_gefuellt->angezeigt = jetzt;
    KodeStand &s = m_gefuellt->gespeichert;
    // Only the written fields move on. The others keep what was read from the row, which may
    // differ from the editors, for example by trimmed blanks; copying the whole of `jetzt` would
    // make the next check compare with values the row doesn't hold.
    for (KodeFeld f : felder) {
        switch (f) {
        case KodeFeld::Art:
            s.art = jetzt.art;
            break;
        case KodeFeld::Kode:
            s.kode = jetzt.kode;
            break;
        case KodeFeld::Bezeichnung:
            s.bezeichnung = jetzt.bezeichnung;
            break;
        case KodeFeld::Bemerkung:
            s.bemerkung = jetzt.bemerkung;
            break;
        case KodeFeld::Pruefung:
            s.pruefung = jetzt.pruefung;
            break;
        }
    }
    zeileAktualisieren(g.zeile, s);
}

void AuditKodeBlatt::zeileAktualisieren(const KodeZeile &z, const KodeStand &s)
{
    // The row is found by number and hospital code together. Changing it in place, without a
    // reload, keeps the nodes and the focus as they are.
    for (int i = 0; i < grid->rootNodeCount(); ++i) {
        VNode *n = grid->rootChild(i);
        const std::optional<Zeile> vorher = zeile(n);
        if (!vorher || vorher->nummer != z.nummer || vorher->khKode != z.khKode)
            continue;
        // As the list's load fills it: the code and the remark each with one blank after it.
        auto setzen = [&s](auto &r) {
            r.FArt = s.art;
            r.FAUD_Kode = s.kode + QLatin1Char(' ');
            r.FAUD_bezeichnung = s.bezeichnung;
            r.FBemerkung = s.bemerkung + QLatin1Char(' ');
            r.FPruefung = s.pruefung;
        };
        if (auto *d = VirtualTree::nodeData<eCatPruefungDiagnosenTreeData>(n))
            setzen(*d);
        else if (auto *p = VirtualTree::nodeData<eCatPruefungProzedurenTreeData>(n))
            setzen(*p);
        // The records were changed behind the view's back and no model signal was sent, so the
        // repaint has to be requested.
        grid->viewport()->update();
        return;
    }
}

void AuditKodeBlatt::nichtGespeichert(const Gefuellt &g, Schreibstand stand, const QList<KodeFeld> &felder)
{
    const QString wer = QStringLiteral("Die %1 des Falls %2").arg(benennen(g.zeile), g.zeile.key);
    if (stand == Schreibstand::Weg)
        dlg::warning(wer + QStringLiteral(" gibt es nicht mehr: ein anderer Arbeitsplatz hat sie entfernt, oder ein "
                                          "Import hat den Fall neu eingelesen. Ihre Änderung wurde nicht "
                                          "gespeichert; die Liste wird neu geladen."));
    else
        dlg::warning(QStringLiteral("Ein anderer Arbeitsplatz oder ein Import hat inzwischen %1 der %2 des Falls %3 "
                                    "geändert. Ihre Änderung wurde nicht gespeichert; angezeigt wird die Zeile, wie "
                                    "sie jetzt gespeichert ist.")
                         .arg(feldNamen(m_art, felder), benennen(g.zeile), g.zeile.key));
    // The order matters: the reload brings the current rows, leeren() then drops the rejected
    // edits, and the loop fills the editors anew. If the reload fails, the list is empty, no row
    // matches and the editors stay empty.
    listeLaden();
    leeren();
    for (int i = 0; i < grid->rootNodeCount(); ++i) {
        VNode *n = grid->rootChild(i);
        const std::optional<Zeile> z = zeile(n);
        if (z && z->nummer == g.zeile.nummer && z->khKode == g.zeile.khKode) {
            // Focusing the node that already has the focus can't be relied on to send
            // focusChanged, so the editors are filled directly in that case.
            if (grid->focusedNode() == n)
                zeileFokussiert(n);
            else
                grid->setFocusedNode(n);
            return;
        }
    }
    // The row is gone: nothing is written until a row is focused again.
    zeileFokussiert(nullptr);
}

void AuditKodeBlatt::schreibenWennBearbeitet()
{
    // Stops the write while a new record is being entered, a row is being shown or no row has the
    // focus, or the editors are being emptied.
    if (m_flaggen.hinzufuegen || m_flaggen.fokus || m_zuruecksetzen)
        return;
    kodeSchreiben();
}

void AuditKodeBlatt::kodeNachschlagen()
{
    if (!hauptOffen())
        return;
    try {
        const std::optional<QString> titel = katalogTitel(conn::Main, m_art, box->currentText().trimmed());
        // Setting the text triggers the handler in verbinden() that saves the row. A code without
        // a title empties the text, and hinzufuegen() refuses a record with an empty text.
        audText->setPlainText(titel ? *titel : QString());
    } catch (const DbError &e) {
        fehler(QStringLiteral("Der Text des Kodes konnte nicht gelesen werden."), e.text());
    }
}

void AuditKodeBlatt::popupEintraege(bool rechts)
{
    // Starts from adding alone and enables more for a right click on a row. An empty check result
    // allows removing but not restoring, "*" allows restoring but not removing, and "ok" allows
    // both. Blanks are ignored, so " * " counts as "*".
    neu->setEnabled(true);
    wieder->setEnabled(false);
    weg->setEnabled(false);
    VNode *n = grid->focusedNode();
    if (!n || !rechts)
        return;
    wieder->setEnabled(true);
    weg->setEnabled(true);
    const std::optional<Zeile> z = zeile(n);
    QString ergebnis = z ? z->pruefung : QString();
    ergebnis.remove(QLatin1Char(' '));
    if (ergebnis.isEmpty())
        wieder->setEnabled(false);
    if (ergebnis == QLatin1String("*"))
        weg->setEnabled(false);
}

void AuditKodeBlatt::hinzufuegenModus(int variante)
{
    // The variants are 0 for the menu, 1 for the "-" key and 2 for Insert. The flag has to be set
    // before the title is cleared further down, because it holds back the textChanged handler.
    m_flaggen.hinzufuegen = true;
    m_gefuellt.reset(); // the editors show no row now
    hinzufuegenKnopf->setVisible(true);
    emit katalogeGebraucht();
    nr->clear();
    khKode->clear();
    khText->clear();
    // With "-" on the procedures the new record starts as a secondary one; in the other cases the
    // tick stays as the last row left it.
    if (m_art == KodeArt::OPS && variante == 1)
        haupt->setChecked(false);
    audText->clear();
    bemerkung->clear();
    // Variants 1 and 2 keep the last row's code in the box as a start. Its title has been cleared,
    // and leaving the box looks it up again.
    box->setFocus();
    if (variante == 0) {
        // The popup starts without a code.
        box->setCurrentIndex(-1);
        box->clearEditText();
    }
}

void AuditKodeBlatt::hinzufuegen()
{
    // The text is read-only and was cleared when adding began, so an empty one means that no title
    // has been found for the code.
    if (audText->toPlainText().isEmpty()) {
        dlg::error(QStringLiteral("Sie müssen eine gültige %1 angeben um einen Datensatz hinzuzufügen").arg(m_einzahl));
        return;
    }
    const QString key = fall();
    if (key.isEmpty())
        return;
    // From here the adding flag no longer holds back the textChanged handler; m_zuruecksetzen
    // takes over while the editors are emptied below.
    m_flaggen.hinzufuegen = false;
    hinzufuegenKnopf->setVisible(false);
    const KodeWerte w{haupt->isChecked(), box->currentText().trimmed(), audText->toPlainText(), bemerkung->text(),
                      QString()};
    try {
        m_db.ensureOpen();
        kodeHinzufuegen(m_db.connection(), m_art, key, w, m_main.LokalIK);
    } catch (const DbError &e) {
        fehler(QStringLiteral("Der Kode konnte nicht hinzugefügt werden."), e.text());
        return;
    }
    {
        // The emptied editors show no row: nothing of them is written.
        Flagge f(m_zuruecksetzen);
        nr->clear();
        khKode->clear();
        khText->clear();
        audText->clear();
        bemerkung->clear();
        box->setCurrentIndex(-1);
        box->clearEditText();
    }
    box->setFocus();
    // m_gefuellt has been empty since adding began and the reload focuses nothing, so further
    // typing writes nothing until a row is focused or adding starts again.
    listeLaden();
}

void AuditKodeBlatt::ersteZeileFokussieren()
{
    // With an empty list the null row sets the focus flag and leaves it set, which holds back the
    // signal handlers that would write.
    if (grid->rootNodeCount() == 0) {
        zeileFokussiert(nullptr);
        return;
    }
    VNode *first = grid->rootChild(0);
    if (grid->focusedNode() == first)
        zeileFokussiert(first);
    else
        grid->setFocusedNode(first);
}

VNode *AuditKodeBlatt::bestaetigteZeile(const QString &frage)
{
    // Asks only when there is a row and a case to act on. A null result therefore means no row, no
    // case or a refusal, and callers stop without a message.
    VNode *n = grid->focusedNode();
    if (!n || fall().isEmpty() || !dlg::confirm(frage))
        return nullptr;
    return n;
}

void AuditKodeBlatt::entfernen()
{
    const QString key = fall();
    VNode *n = bestaetigteZeile(
        QStringLiteral("Möchten Sie diese %1 der Fallnummer %2 wirklich löschen?").arg(m_einzahl, key));
    const std::optional<Zeile> z = n ? zeile(n) : std::nullopt;
    if (!z)
        return;
    // Key, number and hospital code are taken out of the node before the reload below clears the
    // grid.
    const KodeZeile kz{key, z->nummer, z->khKode};
    int entfernt = 0;
    try {
        m_db.ensureOpen();
        entfernt = kodeEntfernen(m_db.connection(), m_art, kz);
    } catch (const DbError &e) {
        fehler(QStringLiteral("Der Kode konnte nicht entfernt werden."), e.text());
        return;
    }
    // Zero removed rows is no error but a row that has already gone. The reload follows either
    // way, so that the list shows the current state.
    if (entfernt == 0)
        dlg::warning(QStringLiteral("Die %1 des Falls %2 gibt es nicht mehr: ein anderer Arbeitsplatz hat sie "
                                    "entfernt, oder ein Import hat den Fall neu eingelesen. Die Liste wird neu "
                                    "geladen.")
                         .arg(benennen(kz), key));
    listeLaden();
    ersteZeileFokussieren();
}

void AuditKodeBlatt::inHistorieVerschieben()
{
    VNode *fokus = grid->focusedNode();
    const QString key = fall();
    const std::optional<Zeile> z = fokus ? zeile(fokus) : std::nullopt;
    if (!z || key.isEmpty())
        return;
    // The case tables number their rows apart from the P21 rows (a restore gives a new number): the row is the
    // one with the hospital's code. The auditor's own rows have none.
    const QString kode = z->khKode.trimmed();
    if (kode.isEmpty()) {
        dlg::info(QStringLiteral("Diese %1 der Fallnummer %2 hat keinen Kode des Krankenhauses: in den Falltabellen "
                                 "gibt es dazu nichts zu löschen.")
                      .arg(m_einzahl, key));
        return;
    }
    // Cases of the P21 import have no rows in the case tables.
    const QString nichts =
        QStringLiteral("Die %1 %2 der Fallnummer %3 steht nicht in den Falltabellen: dort gibt es nichts zu löschen.")
            .arg(m_einzahl, kode, key);
    // Looked up before the question, so that nobody has to confirm a deletion that has nothing to
    // delete. The row may still vanish while the question is open; historieAendern() then shows
    // the same message.
    try {
        m_db.ensureOpen();
        if (!fallZeileMitKode(m_db.connection(), m_art, key, z->khKode, z->nummer)) {
            dlg::info(nichts);
            return;
        }
    } catch (const DbError &e) {
        fehler(QStringLiteral("Der Kode konnte nicht gelöscht werden."), e.text());
        return;
    }
    if (!bestaetigteZeile(
            QStringLiteral("Möchten Sie die %1 %2 der Fallnummer %3 wirklich löschen?").arg(m_einzahl, kode, key)))
        return;
    // Without the row now, it has gone meanwhile.
    historieAendern(
        [&] {
            return inHistorie(m_db.connection(), m_art, key, z->khKode, z->nummer, m_main.LokalBenutzername)
                .has_value();
        },
        nichts, QStringLiteral("Der Kode konnte nicht gelöscht werden."));
}

void AuditKodeBlatt::wiederherstellen()
{
    VNode *fokus = grid->focusedNode();
    const std::optional<Zeile> z = fokus ? zeile(fokus) : std::nullopt;
    if (!z)
        return;
    const QString kode = z->khKode.trimmed();
    const QString key = fall();
    const QString frage =
        kode.isEmpty()
            ? QStringLiteral("Möchten Sie diese %1 der Fallnummer %2 wirklich wiederherstellen?").arg(m_einzahl, key)
            : QStringLiteral("Möchten Sie die %1 %2 der Fallnummer %3 wirklich wiederherstellen?")
                  .arg(m_einzahl, kode, key);
    if (!bestaetigteZeile(frage))
        return;
    historieAendern(
        [&] {
            // Qualified because the method of the same name hides the function. An empty result
            // means that there was no deleted record to bring back.
            return audit::wiederherstellen(m_db.connection(), m_art, key, z->khKode, m_main.LokalBenutzername)
                .has_value();
        },
        QStringLiteral("Zu diesem Kode gibt es keinen gelöschten Datensatz."),
        QStringLiteral("Der Kode konnte nicht wiederhergestellt werden."));
}

void AuditKodeBlatt::historieAendern(const std::function<bool()> &schritt, const QString &keiner,
                                     const QString &misslungen)
{
    // Opens the database before running the step, so the step may use the connection at once and
    // let DbError rise to here. A step returning false shows `keiner`, and neither the write nor
    // the change of focus follows.
    try {
        m_db.ensureOpen();
        if (!schritt()) {
            dlg::info(keiner);
            return;
        }
    } catch (const DbError &e) {
        fehler(misslungen, e.text());
        return;
    }
    // Edits still open are saved before the focus moves, because focusing the first row refills
    // the editors and would overwrite them.
    kodeSchreiben();
    ersteZeileFokussieren();
}

void AuditKodeBlatt::uebernehmen()
{
    const QString kode = khKode->text().trimmed();
    std::optional<QString> titel;
    try {
        // Without the main database, or without a title for the hospital's code, the editors keep
        // their contents and just the focus moves.
        if (hauptOffen())
            titel = icd2006Titel(conn::Main, kode);
    } catch (const DbError &e) {
        fehler(QStringLiteral("Der Text des Kodes konnte nicht gelesen werden."), e.text());
    }
    if (titel) {
        {
            // Code, title and check result are set as one step. Without the flag, setting the
            // title would save the row before its result has become "ok".
            Flagge f(m_zuruecksetzen);
            box->setCurrentIndex(box->findText(kode));
            box->setEditText(kode);
            audText->setPlainText(*titel);
            setErgebnis(pruefung, QStringLiteral("ok"));
        }
        // While a record is being added the values stay in the editors, and hinzufuegen() stores
        // them.
        if (!m_flaggen.hinzufuegen && !m_flaggen.fokus) {
            kodeSchreiben();
            // The list shows what was stored; the row stays in the editors.
            listeLaden();
        }
    }
    audText->setFocus();
}
