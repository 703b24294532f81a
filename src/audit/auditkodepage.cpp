// The tabs "Prüfung Diagnosen", "Prüfung Prozeduren" and "Grouping" of the case-audit page: the review of the
// code rows with their write-back, adding, removing and restoring codes, and grouping both codings of a case.
#include "audit/auditpage.h"
#include "audit/grouping.h"
#include "platform/database.h"
#include "platform/dialogs.h"
#include "platform/settingsstore.h"
#include "platform/virtualtree.h"

#include <QAbstractTableModel>
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSqlDatabase>
#include <QTableView>
#include <QVBoxLayout>

using namespace audit;

// The widgets, actions and state flags of one code tab under common names, so that the methods
// below serve diagnoses and procedures with the same code. blatt() builds it anew on each call.
// The pointers own nothing: the page's widgets live elsewhere.
struct AuditPage::KodeBlatt {
    KodeArt art;
    VirtualTree *grid, *auswahl;
    QLabel *anzahl;
    QLineEdit *nr, *khKode, *pruefung, *bemerkung;
    QPlainTextEdit *khText, *audText;
    QComboBox *box;
    QCheckBox *haupt;
    QPushButton *hinzu;
    // References into zustand, not copies: an assignment through a const KodeBlatt still changes
    // the page. hinzufuegen is true while a new code is being entered, fokus while kodeFokus fills
    // the editors. Either one keeps the change handlers from writing to the database.
    bool &hinzufuegen, &fokus;
    QMenu *menu;
    // Wired in kodeBlattEinrichten: neu starts add mode, wieder restores, weg removes the focused
    // row. popupEintraege decides which of them are enabled.
    QAction *neu, *wieder, *weg;
    // Fills the %1 in the dialogs. Both words are feminine, so one German sentence fits either.
    QString einzahl; // "Diagnose", "Prozedur"
};

namespace {

// Holds a flag at true for one scope. The destructor puts back the value found before, not simply
// false, so nested uses keep the outer one's effect, and an exception or early return restores it
// as well.
class Flagge {
public:
    explicit Flagge(bool &flag) : m_flag(flag), m_old(flag) { m_flag = true; }
    ~Flagge() { m_flag = m_old; }
    // A copy would restore the flag at its own end, while the first object still needs it set.
    Flagge(const Flagge &) = delete;
    Flagge &operator=(const Flagge &) = delete;

private:
    bool &m_flag;
    bool m_old;
};

// Tells whether the main connection is open already. The false keeps Qt from opening it as a side
// effect, so callers can skip catalogue and settings reads without waiting for a connection
// attempt.
bool hauptOffen()
{
    return QSqlDatabase::database(conn::Main, false).isOpen();
}

// The codes of a catalogue with their titles: the code boxes show the code, their lists code and title.
class KatalogModell : public QAbstractTableModel {
public:
    using QAbstractTableModel::QAbstractTableModel;
    // Replaces the whole list. The reset pair makes attached views drop their indexes into the old
    // entries. A box using the model loses its current item with it, which is why kodeboxenFuellen
    // saves and restores the text.
    void setzen(QList<QPair<QString, QString>> eintraege)
    {
        beginResetModel();
        m_eintraege = std::move(eintraege);
        endResetModel();
    }
    int rowCount(const QModelIndex &parent = {}) const override
    {
        // An entry has no children, so below a valid parent there are no rows. Qt expects this of
        // a table model.
        return parent.isValid() ? 0 : int(m_eintraege.size());
    }
    int columnCount(const QModelIndex &parent = {}) const override { return parent.isValid() ? 0 : 2; }
    QVariant data(const QModelIndex &index, int role) const override
    {
        if (!index.isValid() || index.row() >= m_eintraege.size())
            return {};
        const auto &e = m_eintraege.at(index.row());
        // Both roles are needed: findText searches by DisplayRole, while an editable box takes the
        // text of a chosen entry from EditRole.
        if (role == Qt::DisplayRole || role == Qt::EditRole)
            return index.column() == 0 ? e.first : e.second;
        // The list neither wraps nor scrolls sideways, so a long title is cut off there. The
        // tooltip gives it in full on both columns.
        if (role == Qt::ToolTipRole)
            return e.second;
        return {};
    }

private:
    QList<QPair<QString, QString>> m_eintraege;
};

} // namespace

// Collects the members of one tab. The values must stand in the order in which KodeBlatt declares
// its fields. Many neighbours share a type, such as the four line edits, so the compiler does not
// notice two that are swapped. It copies the pointers as they are at the call, so the widgets must
// exist by then.
AuditPage::KodeBlatt AuditPage::blatt(KodeArt art)
{
    if (art == KodeArt::ICD)
        return {art,
                grid_PruefungDiagnosenDiagnosen,
                grid_FallauswahlDiagnosen,
                lbl_FallauswahlAnzahlICD,
                txt_PruefungDiagnosenKrankenhausLaufendeNummer,
                txt_PruefungDiagnosenKrankenhausKode,
                txt_PruefungDiagnosenPruefungKode,
                txt_PruefungDiagnosenAuditBemerkung,
                mem_PruefungDiagnosenKrankenhausBezeichnung,
                mem_PruefungDiagnosenAuditBezeichnung,
                box_PruefungDiagnosenAuditKode,
                chk_HauptdiagnoseJa,
                btn_eCatDiagnoseHinzufuegen,
                zustand.DiagnosenDatensatzHinzufuegen,
                zustand.AuditICDListeAktualisiert,
                pm_Diagnosen,
                MenuItem1,
                Diagnosewiederherstellen1,
                MenuItem3,
                QStringLiteral("Diagnose")};
    return {art,
            grid_PruefungProzedurenProzeduren,
            grid_FallauswahlProzeduren,
            lbl_FallauswahlAnzahlOPS,
            txt_PruefungProzedurenKrankenhausLaufendeNummer,
            txt_PruefungProzedurenKrankenhausKode,
            txt_PruefungProzedurenPruefungKode,
            txt_PruefungProzedurenAuditBemerkung,
            mem_PruefungProzedurenKrankenhausBezeichnung,
            mem_PruefungProzedurenAuditBezeichnung,
            box_PruefungProzedurenAuditKode,
            chk_HauptprozedurJa,
            btn_eCatProzedurenHinzufuegen,
            zustand.ProzedurenDatensatzHinzufuegen,
            zustand.AuditOPSListeAktualisiert,
            pm_Prozeduren,
            MenuItem2,
            Prozedurwiederherstellen1,
            MenuItem5,
            QStringLiteral("Prozedur")};
}

// Sets up one tab and connects its signals. It is meant to run once per kind, after the widgets
// and menus exist, since a second run would connect every handler twice. The handlers capture only
// the kind and fetch the KodeBlatt again when they run.
void AuditPage::kodeBlattEinrichten(KodeArt art)
{
    const KodeBlatt b = blatt(art);
    // The box shows the row's code also when the catalogue lacks it, so that saving keeps it.
    b.box->setEditable(true);
    // Enter in the box must not add the typed text to the catalogue list.
    b.box->setInsertPolicy(QComboBox::NoInsert);
    // kodeboxenFuellen casts the model and the view back to KatalogModell and QTableView without a
    // check. Whoever changes either type here must change it there too.
    b.box->setModel(new KatalogModell(b.box));
    // A table instead of the usual one-column list, so that the drop-down shows the title beside
    // the code.
    auto *liste = new QTableView;
    liste->horizontalHeader()->hide();
    liste->verticalHeader()->hide();
    liste->setShowGrid(false);
    liste->setWordWrap(false);
    liste->setSelectionBehavior(QAbstractItemView::SelectRows);
    liste->horizontalHeader()->setStretchLastSection(true);
    liste->verticalHeader()->setDefaultSectionSize(liste->fontMetrics().height() + 6);
    liste->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    liste->setMinimumWidth(560);
    b.box->setView(liste); // the box owns it
    // Comes after setView because the list has no model before that, and so no column whose width
    // could be set.
    liste->setColumnWidth(0, 90);
    b.box->setMaxVisibleItems(5);
    // kodeEreignis needs three sources: the box for the loss of focus, the grid for keys, and its
    // viewport for mouse presses, which Qt delivers there and not to the grid itself.
    b.box->installEventFilter(this);
    // The title comes from a stored row or a catalogue lookup, never from typing. hinzufuegen
    // relies on this when it takes an empty text for a code without a catalogue entry.
    b.audText->setReadOnly(true);
    b.grid->installEventFilter(this);
    b.grid->viewport()->installEventFilter(this);
    b.grid->setContextMenuPolicy(Qt::CustomContextMenu);
    // activated is sent for a choice by the user only. When kodeFokus sets the index, no lookup
    // replaces the stored text.
    connect(b.box, &QComboBox::activated, this, [this, art] { kodeNachschlagen(art); });
    // This is how a changed code gets saved: kodeNachschlagen sets the title, the change of text
    // arrives here, the row is written and the list reloaded. textChanged also fires when the
    // program sets the text, so filling, add mode and resetting must be ruled out by their flags.
    connect(b.audText, &QPlainTextEdit::textChanged, this, [this, art] {
        const KodeBlatt k = blatt(art);
        if (k.hinzufuegen || k.fokus || zustand.zuruecksetzen)
            return;
        kodeSchreiben(art);
        kodeListeLaden(art);
    });
    connect(b.bemerkung, &QLineEdit::editingFinished, this, [this, art] { kodeSchreibenWennBearbeitet(art); });
    // clicked rather than toggled: setChecked in kodeFokus and hinzufuegenModus must not count as
    // an edit by the user.
    connect(b.haupt, &QCheckBox::clicked, this, [this, art] { kodeSchreibenWennBearbeitet(art); });
    connect(b.grid, &VirtualTree::focusChanged, this, [this, art](VNode *n) { kodeFokus(art, n); });
    // A click on a row ends add mode as well, so that it does not depend on a change of focus
    // alone.
    connect(b.grid, &QAbstractItemView::clicked, this, [this, art] {
        const KodeBlatt k = blatt(art);
        k.hinzufuegen = false;
        k.hinzu->setVisible(false);
    });
    connect(b.grid, &QWidget::customContextMenuRequested, this, [this, art](const QPoint &pos) {
        const KodeBlatt k = blatt(art);
        // The position comes in viewport coordinates, so it is the viewport that maps it to the
        // screen. The entries were enabled or disabled before, at the mouse press seen by
        // kodeEreignis.
        k.menu->popup(k.grid->viewport()->mapToGlobal(pos));
    });
    connect(b.neu, &QAction::triggered, this, [this, art] { hinzufuegenModus(art, 0); });
    connect(b.weg, &QAction::triggered, this, [this, art] { entfernen(art); });
    connect(b.wieder, &QAction::triggered, this, [this, art] { wiederherstellen(art); });
    connect(b.hinzu, &QPushButton::clicked, this, [this, art] { hinzufuegen(art); });
    if (art == KodeArt::ICD)
        connect(XiButton28, &QPushButton::clicked, this, &AuditPage::XiButton28Click);
}

// Handles the filtered events of both tabs. True means the event is used up; false lets the widget
// go on with it, which the focus and mouse cases need for their normal behaviour.
bool AuditPage::kodeEreignis(QObject *watched, QEvent *event)
{
    for (KodeArt art : {KodeArt::ICD, KodeArt::OPS}) {
        const KodeBlatt b = blatt(art);
        // Catches a code that was typed and not picked from the list, for which activated need not
        // come.
        if (watched == b.box && event->type() == QEvent::FocusOut) {
            kodeNachschlagen(art);
            return false;
        }
        if (watched == b.grid->viewport() && event->type() == QEvent::MouseButtonPress) {
            auto *m = static_cast<QMouseEvent *>(event);
            if (m->button() == Qt::RightButton) {
                // A right click selects the row under it first.
                const QModelIndex idx = b.grid->indexAt(m->position().toPoint());
                if (idx.isValid())
                    b.grid->setCurrentIndex(idx);
            }
            // Runs after the row under the pointer has become the current one, because the entries
            // depend on the result of the focused row.
            popupEintraege(art, m->button() == Qt::RightButton);
            return false;
        }
        if (watched != b.grid)
            continue;
        if (event->type() == QEvent::KeyPress) {
            auto *k = static_cast<QKeyEvent *>(event);
            // Compares the text and not the key code, so the minus of the number pad counts too.
            // Returning true keeps the key from the grid.
            if (k->text() == QLatin1String("-")) {
                hinzufuegenModus(art, 1);
                return true;
            }
        } else if (event->type() == QEvent::KeyRelease) {
            auto *k = static_cast<QKeyEvent *>(event);
            // A key held down sends repeated releases. Ignoring them makes Insert and Delete act
            // once, when the key is really let go.
            if (k->isAutoRepeat())
                return false;
            if (k->key() == Qt::Key_Insert) {
                hinzufuegenModus(art, 2);
                return true;
            }
            // The Delete key takes another way than the menu entry: it calls
            // inHistorieVerschieben, the menu entry calls entfernen.
            if (k->key() == Qt::Key_Delete) {
                inHistorieVerschieben(art);
                return true;
            }
        }
    }
    return false;
}

void AuditPage::AuditICDAktualisieren()
{
    kodeListeLaden(KodeArt::ICD);
}

void AuditPage::AuditOPSAktualisieren()
{
    kodeListeLaden(KodeArt::OPS);
}

// Reads the code rows of the current case and fills both the review grid and the list on the case
// selection. The count is that of the review rows. If reading fails, both lists stay empty and the
// count keeps its old value. Node pointers taken before the call must not be used after it.
void AuditPage::kodeListeLaden(KodeArt art)
{
    // A removal or restore sets this mark; loading the lists takes it back.
    m_main.eCatDatensatzGeloescht = false;
    const KodeBlatt b = blatt(art);
    // Emptying and filling focuses nothing: the editors keep what they show.
    const QSignalBlocker block(b.grid);
    b.grid->clear();
    b.auswahl->clear();
    try {
        m_db.ensureOpen();
        UpdateBracket u1(b.grid);
        UpdateBracket u2(b.auswahl);
        if (art == KodeArt::ICD) {
            QList<eCatFallauswahlICDTreeData> auswahl;
            const auto rows = diagnosen(m_db.connection(), fallKey(), &auswahl);
            for (const auto &r : rows)
                b.grid->addNode(nullptr, r);
            for (const auto &r : auswahl)
                b.auswahl->addNode(nullptr, r);
            b.anzahl->setText(QString::number(rows.size()));
        } else {
            QList<eCatFallauswahlOPSTreeData> auswahl;
            const auto rows = prozeduren(m_db.connection(), fallKey(), &auswahl);
            for (const auto &r : rows)
                b.grid->addNode(nullptr, r);
            for (const auto &r : auswahl)
                b.auswahl->addNode(nullptr, r);
            b.anzahl->setText(QString::number(rows.size()));
        }
    } catch (const DbError &e) {
        fehler(QStringLiteral("Die Kodes des Falls konnten nicht geladen werden."), e.text());
    }
}

void AuditPage::grid_PruefungDiagnosenDiagnosenFocusChanged(VNode *node)
{
    kodeFokus(KodeArt::ICD, node);
}

void AuditPage::grid_PruefungProzedurenProzedurenFocusChanged(VNode *node)
{
    kodeFokus(KodeArt::OPS, node);
}

// Shows a row in the editors and ends add mode. The fokus flag stands from the first to the last
// assignment, because setting the title fires textChanged, which would otherwise write a
// half-filled row back and reload the list in the middle of it.
void AuditPage::kodeFokus(KodeArt art, VNode *node)
{
    if (zustand.AuditFallauswahl)
        return;
    const KodeBlatt b = blatt(art);
    b.fokus = true;
    b.hinzufuegen = false;
    b.hinzu->setVisible(false);
    // Without a row the flag stays: nothing is written until a row is focused again.
    if (!node)
        return;
    // Before the code is set below, so that findText has the catalogue to search on the first
    // focus.
    kodeboxenFuellen();
    int nummer = 0;
    QString pruefung, art_, khKode, audKode, audText, bemerkung;
    if (art == KodeArt::ICD) {
        const auto *r = VirtualTree::nodeData<eCatPruefungDiagnosenTreeData>(node);
        // A node without row data changes no editor, but the flag must be released, or later edits
        // would not be saved.
        if (!r) {
            b.fokus = false;
            return;
        }
        nummer = r->FLaufendeNummer;
        pruefung = r->FPruefung;
        art_ = r->FArt;
        khKode = r->FKH_Kode;
        audKode = r->FAUD_Kode;
        audText = r->FAUD_bezeichnung;
        bemerkung = r->FBemerkung;
        b.khText->setPlainText(r->FKH_Bezeichnung);
    } else {
        const auto *r = VirtualTree::nodeData<eCatPruefungProzedurenTreeData>(node);
        if (!r) {
            b.fokus = false;
            return;
        }
        nummer = r->FLaufendeNummer;
        pruefung = r->FPruefung;
        art_ = r->FArt;
        khKode = r->FKH_Kode;
        audKode = r->FAUD_Kode;
        audText = r->FAUD_bezeichnung;
        bemerkung = r->FBemerkung;
        b.khText->setPlainText(r->FKH_Bezeichnung);
    }
    b.nr->setText(QString::number(nummer));
    b.khKode->setText(khKode);
    b.pruefung->setText(pruefung);
    const QString haupt = art == KodeArt::ICD ? QStringLiteral("HD") : QStringLiteral("HP");
    const QString neben = art == KodeArt::ICD ? QStringLiteral("ND") : QStringLiteral("NP");
    // A kind other than these two leaves the tick as the row before had it. For a diagnosis, "HD"
    // sets it and "ND" clears it.
    if (art_ == haupt)
        b.haupt->setChecked(true);
    else if (art_ == neben)
        b.haupt->setChecked(false);
    // The text itself is already set above for any value. Only these two results also pass through
    // setErgebnis.
    if (pruefung == QLatin1String("ok") || pruefung == QLatin1String("fe"))
        setErgebnis(b.pruefung, pruefung);
    // The index first, the text second: a code missing in the catalogue gives -1, which empties
    // the box, and setEditText then puts the code back. The other way round it would be lost.
    b.box->setCurrentIndex(b.box->findText(audKode.trimmed()));
    b.box->setEditText(audKode.trimmed());
    b.audText->setPlainText(audText);
    b.bemerkung->setText(bemerkung.trimmed());
    b.fokus = false;
}

// Loads the catalogue codes into both boxes, once. While the main connection is closed the flag
// stays unset, so a later call tries again.
void AuditPage::kodeboxenFuellen()
{
    if (zustand.kodeboxenGefuellt || !hauptOffen())
        return;
    // Set before reading: if the catalogue cannot be read, the message appears once and not at
    // every change of row.
    zustand.kodeboxenGefuellt = true;
    try {
        for (KodeArt art : {KodeArt::ICD, KodeArt::OPS}) {
            QComboBox *box = blatt(art).box;
            const QSignalBlocker block(box);
            // The reset and the index -1 both disturb what the box shows. The text is saved first
            // and put back last, and the blocked signals keep anyone from seeing the steps
            // between.
            const QString text = box->currentText();
            static_cast<KatalogModell *>(box->model())->setzen(katalogKodes(conn::Main, art));
            static_cast<QTableView *>(box->view())->setColumnWidth(0, 90);
            box->setCurrentIndex(-1);
            box->setEditText(text);
        }
    } catch (const DbError &e) {
        fehler(QStringLiteral("Die Kodes des Katalogs konnten nicht gelesen werden."), e.text());
    }
}

void AuditPage::eCatICDKodeAktualisieren()
{
    kodeSchreiben(KodeArt::ICD);
}

void AuditPage::eCatOPSKodeAktualisieren()
{
    kodeSchreiben(KodeArt::OPS);
}

// Writes the editors to the row whose running number they show, whichever row has the focus in the
// grid. It does not reload the list; callers that need the stored state shown do that themselves.
void AuditPage::kodeSchreiben(KodeArt art)
{
    const QString key = fallKey();
    if (key.isEmpty())
        return;
    // Also after a removal or restore whose list has not been reloaded yet: the editors name their row by its
    // running number, so what the auditor typed is never dropped.
    const KodeBlatt b = blatt(art);
    // Add mode and the reset after adding empty this field. The number then cannot be read, and
    // nothing is written.
    bool ok = false;
    const int nummer = b.nr->text().trimmed().toInt(&ok);
    if (!ok)
        return; // no row shown
    // The order is main mark, code, title, remark and result, the same as in hinzufuegen.
    KodeWerte w{b.haupt->isChecked(), b.box->currentText().trimmed(), b.audText->toPlainText(), b.bemerkung->text(),
                b.pruefung->text()};
    try {
        m_db.ensureOpen();
        // The prefix is needed: inside the class the plain name means this method, which hides the
        // function of the namespace.
        audit::kodeSchreiben(m_db.connection(), art, key, nummer, w);
    } catch (const DbError &e) {
        fehler(QStringLiteral("Der Kode konnte nicht gespeichert werden."), e.text());
    }
}

// For the remark and the main mark. It checks the same flags as the handler of the title but
// leaves the list alone, so the grid shows these edits only after the next load.
void AuditPage::kodeSchreibenWennBearbeitet(KodeArt art)
{
    const KodeBlatt b = blatt(art);
    if (b.hinzufuegen || b.fokus || zustand.zuruecksetzen)
        return;
    kodeSchreiben(art);
}

// Looks up the title of the code in the box and puts it into the title field. Outside add mode
// that change saves the row. A code without an entry empties the title. While the main connection
// is closed, the title stays as it is.
void AuditPage::kodeNachschlagen(KodeArt art)
{
    const KodeBlatt b = blatt(art);
    if (!hauptOffen())
        return;
    try {
        const std::optional<QString> titel = katalogTitel(conn::Main, art, b.box->currentText().trimmed());
        b.audText->setPlainText(titel ? *titel : QString());
    } catch (const DbError &e) {
        fehler(QStringLiteral("Der Text des Kodes konnte nicht gelesen werden."), e.text());
    }
}

// Enables the menu entries for the focused row. Adding is possible at any time; restoring and
// removing need a right click and a focused row. A result of "ok" leaves both enabled, an empty
// one allows only removal, and "*" only restoring.
void AuditPage::popupEintraege(KodeArt art, bool rechts)
{
    const KodeBlatt b = blatt(art);
    b.neu->setEnabled(true);
    b.wieder->setEnabled(false);
    b.weg->setEnabled(false);
    VNode *n = b.grid->focusedNode();
    if (!n || !rechts)
        return;
    b.wieder->setEnabled(true);
    b.weg->setEnabled(true);
    QString pruefung;
    if (art == KodeArt::ICD) {
        if (const auto *r = VirtualTree::nodeData<eCatPruefungDiagnosenTreeData>(n))
            pruefung = r->FPruefung;
    } else if (const auto *r = VirtualTree::nodeData<eCatPruefungProzedurenTreeData>(n)) {
        pruefung = r->FPruefung;
    }
    // The stored result may carry blanks: " * " must count as "*", and blanks alone as empty.
    pruefung.remove(QLatin1Char(' '));
    if (pruefung.isEmpty())
        b.wieder->setEnabled(false);
    if (pruefung == QLatin1String("*"))
        b.weg->setEnabled(false);
}

// Empties the editors for a new code and shows the button that stores it. Variant 0 comes from the
// menu, 1 from the minus key and 2 from Insert. Only 0 empties the code box; 1 and 2 leave the
// code of the row as a starting point. For procedures, 1 also clears the main mark.
void AuditPage::hinzufuegenModus(KodeArt art, int variante)
{
    const KodeBlatt b = blatt(art);
    // Must be set before the title is cleared below, since that fires textChanged.
    b.hinzufuegen = true;
    b.hinzu->setVisible(true);
    kodeboxenFuellen();
    // Without a running number the editors belong to no row, so kodeSchreiben cannot overwrite the
    // one shown before.
    b.nr->clear();
    b.khKode->clear();
    b.khText->clear();
    if (art == KodeArt::OPS && variante == 1)
        b.haupt->setChecked(false);
    b.audText->clear();
    b.bemerkung->clear();
    b.box->setFocus();
    if (variante == 0) {
        // The popup starts without a code.
        b.box->setCurrentIndex(-1);
        b.box->clearEditText();
    }
}

// Stores the code entered in add mode as a new row, reloads the list and returns the focus to the
// box, ready for the next code.
void AuditPage::hinzufuegen(KodeArt art)
{
    const KodeBlatt b = blatt(art);
    // The title stands for the validity of the code: it was emptied when add mode began, and the
    // lookup fills it only for a code the catalogue knows.
    if (b.audText->toPlainText().isEmpty()) {
        dlg::error(QStringLiteral("Sie müssen eine gültige %1 angeben um einen Datensatz hinzuzufügen").arg(b.einzahl));
        return;
    }
    const QString key = fallKey();
    if (key.isEmpty())
        return;
    b.hinzufuegen = false;
    b.hinzu->setVisible(false);
    // The empty last value is the result: a new row starts without one.
    const KodeWerte w{b.haupt->isChecked(), b.box->currentText().trimmed(), b.audText->toPlainText(),
                      b.bemerkung->text(), QString()};
    try {
        m_db.ensureOpen();
        kodeHinzufuegen(m_db.connection(), art, key, w, m_main.LokalIK);
    } catch (const DbError &e) {
        fehler(QStringLiteral("Der Kode konnte nicht hinzugefügt werden."), e.text());
        return;
    }
    {
        // The emptied editors show no row: nothing of them is written.
        Flagge f(zustand.zuruecksetzen);
        b.nr->clear();
        b.khKode->clear();
        b.khText->clear();
        b.audText->clear();
        b.bemerkung->clear();
        b.box->setCurrentIndex(-1);
        b.box->clearEditText();
    }
    b.box->setFocus();
    kodeListeLaden(art);
}

// Brings the editors in line with the first row of the list. An empty list calls kodeFokus without
// a node, which leaves the fokus flag set and so blocks saving. If the first row already has the
// focus, kodeFokus is called directly, as there is no change of focus to trigger it. Otherwise the
// focus change does it.
void AuditPage::ersteZeileFokussieren(KodeArt art)
{
    const KodeBlatt b = blatt(art);
    if (b.grid->rootNodeCount() == 0) {
        kodeFokus(art, nullptr);
        return;
    }
    VNode *first = b.grid->rootChild(0);
    if (b.grid->focusedNode() == first)
        kodeFokus(art, first);
    else
        b.grid->setFocusedNode(first);
}

namespace {

// The running number by which the database functions find a row; -1 if the node carries no data.
int nummerDes(KodeArt art, VNode *n)
{
    if (art == KodeArt::ICD) {
        const auto *r = VirtualTree::nodeData<eCatPruefungDiagnosenTreeData>(n);
        return r ? r->FLaufendeNummer : -1;
    }
    const auto *r = VirtualTree::nodeData<eCatPruefungProzedurenTreeData>(n);
    return r ? r->FLaufendeNummer : -1;
}

QString khKodeDes(KodeArt art, VNode *n)
{
    if (art == KodeArt::ICD) {
        const auto *r = VirtualTree::nodeData<eCatPruefungDiagnosenTreeData>(n);
        return r ? r->FKH_Kode : QString();
    }
    const auto *r = VirtualTree::nodeData<eCatPruefungProzedurenTreeData>(n);
    return r ? r->FKH_Kode : QString();
}

} // namespace

// Returns the focused row if a case is chosen and the user agrees, otherwise nullptr. The verb in
// tun completes the question, for example "Möchten Sie diese Diagnose der Fallnummer 4711 wirklich
// löschen?". The node is good only until the list is loaded again.
VNode *AuditPage::bestaetigteZeile(KodeArt art, const QString &tun)
{
    const KodeBlatt b = blatt(art);
    VNode *n = b.grid->focusedNode();
    const QString key = fallKey();
    if (!n || key.isEmpty())
        return nullptr;
    if (!dlg::confirm(QStringLiteral("Möchten Sie diese %1 der Fallnummer %2 wirklich %3?").arg(b.einzahl, key, tun)))
        return nullptr;
    return n;
}

// Removes the focused row after a confirmation. Its number is read before the reload, which clears
// the grid the node belongs to. If the database reports an error, list and editors stay as they
// are.
void AuditPage::entfernen(KodeArt art)
{
    VNode *n = bestaetigteZeile(art, QStringLiteral("löschen"));
    if (!n)
        return;
    const QString key = fallKey();
    try {
        m_db.ensureOpen();
        kodeEntfernen(m_db.connection(), art, key, nummerDes(art, n));
    } catch (const DbError &e) {
        fehler(QStringLiteral("Der Kode konnte nicht entfernt werden."), e.text());
        return;
    }
    m_main.eCatDatensatzGeloescht = true;
    kodeListeLaden(art);
    ersteZeileFokussieren(art);
}

// Deletes the focused row from the case tables through inHistorie, with the user's name passed
// along. It checks that the row is there before asking, so nobody confirms a deletion that has
// nothing to delete.
void AuditPage::inHistorieVerschieben(KodeArt art)
{
    const KodeBlatt b = blatt(art);
    VNode *fokus = b.grid->focusedNode();
    const QString key = fallKey();
    if (!fokus || key.isEmpty())
        return;
    // Cases of the P21 import have no rows in the case tables: the key has nothing to delete there.
    const QString nichts =
        QStringLiteral("Diese %1 der Fallnummer %2 steht nicht in den Falltabellen: dort gibt es nichts zu löschen.")
            .arg(b.einzahl, key);
    try {
        m_db.ensureOpen();
        if (!fallZeileVorhanden(m_db.connection(), art, key, nummerDes(art, fokus))) {
            dlg::info(nichts);
            return;
        }
    } catch (const DbError &e) {
        fehler(QStringLiteral("Der Kode konnte nicht gelöscht werden."), e.text());
        return;
    }
    VNode *n = bestaetigteZeile(art, QStringLiteral("löschen"));
    if (!n)
        return;
    try {
        // Once more, because the question may have stood open for a long time and the connection
        // may be gone since the check above.
        m_db.ensureOpen();
        if (!inHistorie(m_db.connection(), art, key, nummerDes(art, n), m_main.LokalBenutzername)) {
            dlg::info(nichts); // gone meanwhile
            return;
        }
    } catch (const DbError &e) {
        fehler(QStringLiteral("Der Kode konnte nicht gelöscht werden."), e.text());
        return;
    }
    m_main.eCatDatensatzGeloescht = true;
    // Saves what the editors still show before the next line replaces it with the first row.
    // Reversed, unsaved input would be lost. The list is not loaded again here.
    kodeSchreiben(art);
    ersteZeileFokussieren(art);
}

// Restores a deleted record for the focused row. Unlike the removal, it goes by the hospital's
// code and not by the running number. If no such record exists, the user is told and nothing else
// changes.
void AuditPage::wiederherstellen(KodeArt art)
{
    VNode *n = bestaetigteZeile(art, QStringLiteral("wiederherstellen"));
    if (!n)
        return;
    const QString key = fallKey();
    try {
        m_db.ensureOpen();
        if (!audit::wiederherstellen(m_db.connection(), art, key, khKodeDes(art, n), m_main.LokalBenutzername)) {
            dlg::info(QStringLiteral("Zu diesem Kode gibt es keinen gelöschten Datensatz."));
            return;
        }
    } catch (const DbError &e) {
        fehler(QStringLiteral("Der Kode konnte nicht wiederhergestellt werden."), e.text());
        return;
    }
    m_main.eCatDatensatzGeloescht = true;
    kodeSchreiben(art);
    ersteZeileFokussieren(art);
}

// Takes the hospital's code over as the audit code, with the title found by icd2006Titel, and
// marks the row "ok". Without a title, or with the main connection closed, only the focus moves.
void AuditPage::XiButton28Click()
{
    const QString kode = txt_PruefungDiagnosenKrankenhausKode->text().trimmed();
    std::optional<QString> titel;
    try {
        if (hauptOffen())
            titel = icd2006Titel(conn::Main, kode);
    } catch (const DbError &e) {
        fehler(QStringLiteral("Der Text des Kodes konnte nicht gelesen werden."), e.text());
    }
    if (titel) {
        {
            // Holds back the write that the new title would trigger, which would store the row
            // before its result is set to "ok". The one write follows below, when all values are
            // in place.
            Flagge f(zustand.zuruecksetzen);
            box_PruefungDiagnosenAuditKode->setCurrentIndex(box_PruefungDiagnosenAuditKode->findText(kode));
            box_PruefungDiagnosenAuditKode->setEditText(kode);
            mem_PruefungDiagnosenAuditBezeichnung->setPlainText(*titel);
            setErgebnis(txt_PruefungDiagnosenPruefungKode, QStringLiteral("ok"));
        }
        // In add mode the values just wait in the editors for the add button.
        if (!zustand.DiagnosenDatensatzHinzufuegen && !zustand.AuditICDListeAktualisiert) {
            eCatICDKodeAktualisieren();
            // The list shows what was stored; the row stays in the editors.
            kodeListeLaden(KodeArt::ICD);
        }
    }
    mem_PruefungDiagnosenAuditBezeichnung->setFocus();
}

// Grouping.

namespace {

struct Beschriftung {
    const char *name;    // of the label, without "lbl_eCatGrouping" and the column
    const char *caption; // shown before it
};

// Labels that both codings share. The order here is the order of the rows on the tab, and the
// names are the keys under which groupingLabel finds the labels.
const Beschriftung kAllgemein[] = {{"Fallnummer", "Fallnummer:"},
                                   {"fachbereich", "Fachbereich:"},
                                   {"AlterTag", "Alter in Tagen:"},
                                   {"AlterJahr", "Alter in Jahren:"},
                                   {"Geschlecht", "Geschlecht:"},
                                   {"Beurlaubungstage", "Beurlaubungstage:"},
                                   {"Tageausserhalb", "Tage außerhalb KHEntgG:"}};
// Each entry makes two labels, one per column. "DRG" becomes "KrankenhausDRG" and "AuditDRG", with
// object names such as "lbl_eCatGroupingAuditDRG". A name used in spalteGruppieren must match one
// here.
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

// Builds the key of a label from column and name. One audit label is spelled differently:
// "AnzahlNDIAG" becomes "AuditAnzahlNDiag". Building the tab and writing results both go through
// this function, so they agree on it.
QString spaltenName(bool audit, const char *name)
{
    const QString n = QLatin1String(name);
    if (audit && n == QLatin1String("AnzahlNDIAG"))
        return QStringLiteral("AuditAnzahlNDiag");
    return (audit ? QStringLiteral("Audit") : QStringLiteral("Krankenhaus")) + n;
}

} // namespace

// Builds the grouping tab: the shared values, one column per coding with its two buttons, and the
// comparison fields below. It also fills m_grouping, so it must run before anything asks for a
// label. The tab is returned without a parent, for the caller to place.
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

    // Creates a value label and registers it under its key. The text can be selected with the
    // mouse, so that values can be copied.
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
            // The two revenues start at "0" and not empty. After only one column has been grouped,
            // the difference then still has a number on the other side.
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
        // The numbers do not run in parallel: without dialog is 25 for the hospital and 26 for the
        // audit team, with dialog 24 and 27.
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
    auto edit = [](const char *name) {
        auto *e = new QLineEdit;
        e->setObjectName(QLatin1String(name));
        return e;
    };
    txt_eCatAenderungCMI = edit("txt_eCatAenderungCMI");
    txt_eCatAenderungDRGErloes = edit("txt_eCatAenderungDRGErloes");
    txt_eCatFallkommentar = edit("txt_eCatFallkommentar");
    txt_eCatBeispielfall = edit("txt_eCatBeispielfall");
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

// The mode picks the column and one argument of the grouper call: 0 and 1 mean the hospital's
// coding, 2 and 3 the audit's, and 1 and 3 pass 20 where the others pass 0.
void AuditPage::gruppierenMit(int modus)
{
    zustand.GrouperDialog = modus;
    Grouper();
}

// Groups one coding of the focused case. It first copies the shared values from the case tabs into
// the labels of this tab, because spalteGruppieren reads sex, age and days of leave from there.
// The change in revenue is computed only if grouping did not fail.
void AuditPage::Grouper()
{
    const auto *r = VirtualTree::nodeData<eCatFallauswahlTreeData>(grid_FallauswahlFallauswahl->focusedNode());
    if (!r)
        return;
    // A copy, so that nothing below depends on the node staying in the list.
    const eCatFallauswahlTreeData fall = *r;
    groupingLabel(QStringLiteral("Fallnummer"))->setText(lbl_PruefungFalldatenFallnummer->text());
    const QString tage = lbl_FallauswahlAlterInTagen->text();
    groupingLabel(QStringLiteral("AlterTag"))->setText(tage.trimmed().isEmpty() ? QStringLiteral("0") : tage);
    groupingLabel(QStringLiteral("AlterJahr"))->setText(lbl_FallauswahlAlterInJahren->text());
    groupingLabel(QStringLiteral("Geschlecht"))->setText(lbl_FallauswahlGeschlecht->text().left(1));
    groupingLabel(QStringLiteral("Beurlaubungstage"))->setText(lbl_FallauswahlBeurlaubungstage->text());
    QString gewicht = lbl_FallauswahlAufnahmegewicht->text();
    const bool audit = zustand.GrouperDialog >= 2;
    // Only for the hospital's coding does a missing weight become "0"; for the audit it is passed
    // on empty.
    if (!audit && gewicht.trimmed().isEmpty())
        gewicht = QStringLiteral("0");
    try {
        m_db.ensureOpen();
        if (spalteGruppieren(audit, fall.FFallnummer, gewicht))
            erloesDifferenzBerechnen();
    } catch (const DbError &e) {
        fehler(QStringLiteral("Der Fall konnte nicht gruppiert werden."), e.text());
    }
}

// Fills one column: case data, length of stay, codes, then the results of the grouper. Each check
// ends the method with false before the grouper is called, and labels set up to that point keep
// their new values. A case without data for this column returns true, so the difference is still
// computed from the labels as they stand.
bool AuditPage::spalteGruppieren(bool audit, const QString &key, const QString &gewicht)
{
    const std::optional<GroupingSpalte> s = groupingSpalte(m_db.connection(), key, audit);
    if (!s)
        return true; // the column stays as it was
    auto setze = [this, audit](const char *name, const QString &text) {
        groupingLabel(spaltenName(audit, name))->setText(text);
    };
    setze("Aufnahmeanlass", s->aufnahmeanlass);
    setze("Entlassungsgrund", s->entlassungsgrund);
    setze("Aufnahmedatum", s->aufnahmedatum);
    setze("Entlassungsdatum", s->entlassungsdatum);
    setze("Beatmungsstunden", s->beatmungsstunden);
    setze("Aufnahmegewicht", s->aufnahmegewicht);
    // This label is shared by both columns, so it shows the value of the column grouped last.
    groupingLabel(QStringLiteral("Tageausserhalb"))->setText(s->tageausserhalb);
    QString beurlaubung = groupingLabel(QStringLiteral("Beurlaubungstage"))->text();
    // An empty value counts as no days of leave. Only the local text is replaced; the label stays
    // empty.
    if (beurlaubung.trimmed().isEmpty())
        beurlaubung = QStringLiteral("0");
    const std::optional<int> vwd = verweildauer(s->aufnahmedatum, s->entlassungsdatum, beurlaubung, s->tageausserhalb);
    if (!vwd) {
        dlg::error(QStringLiteral("Die Verweildauer des Falls kann nicht berechnet werden: Aufnahme- und "
                                  "Entlassungsdatum, Beurlaubungstage und Tage außerhalb müssen gültig sein."));
        return false;
    }
    // A negative stay names no length.
    setze("VWD", verweildauerText(*vwd));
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

    // Asked once for both settings. While the connection is closed, the grouper is chosen from an
    // empty setting and the base rate is the one held by the main window.
    const bool haupt = hauptOffen();
    std::unique_ptr<grouper::Grouper> g =
        grouper::erzeugen(haupt ? SettingsStore(conn::Main).value(KeyGrouper) : QString());
    if (!g) {
        dlg::error(kGrouperNichtErreichbar);
        return false;
    }
    // The base rate as it is stored now, not as it was at start-up.
    const QString baseRate =
        haupt ? SettingsStore(conn::Main).value(KeyBaserate, m_main.LokalBaserate) : m_main.LokalBaserate;
    const auto *r = VirtualTree::nodeData<eCatFallauswahlTreeData>(grid_FallauswahlFallauswahl->focusedNode());
    const GroupingAllgemein allg{
        groupingLabel(QStringLiteral("Geschlecht"))->text(), groupingLabel(QStringLiteral("AlterJahr"))->text(),
        groupingLabel(QStringLiteral("AlterTag"))->text(), beurlaubung, r ? r->FGeburtsdatum : QString()};
    // The same mode that chose the column in Grouper: 1 and 3 pass 20 as the last argument, 0 and
    // 2 pass 0.
    const int modus = zustand.GrouperDialog;
    const std::optional<GroupingAufruf> aufruf =
        aufrufBauen(*s, allg, baseRate, gewicht, modus == 1 || modus == 3 ? 20 : 0);
    if (!aufruf)
        return false; // the stay above has read the same numbers
    // Declared outside the try block, because the result labels are written after it and only when
    // the call succeeded. A failed call thus never leaves a partly replaced set of results.
    GroupingErgebnis e;
    try {
        e = gruppieren(*g, *aufruf);
    } catch (const grouper::NichtErreichbar &) {
        dlg::error(kGrouperNichtErreichbar);
        return false;
    } catch (const grouper::GrouperFehler &f) {
        dlg::error(f.text);
        return false;
    }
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

// Works out the change in revenue from the two labels, whichever column was just grouped. Both
// texts go back into their labels after the call, also when no difference could be computed. In
// that case the field for the change keeps its old content.
void AuditPage::erloesDifferenzBerechnen()
{
    QString kh = groupingLabel(QStringLiteral("KrankenhausDRGErloes"))->text();
    QString aud = groupingLabel(QStringLiteral("AuditDRGErloes"))->text();
    const std::optional<QString> d = erloesDifferenz(kh, aud);
    groupingLabel(QStringLiteral("KrankenhausDRGErloes"))->setText(kh);
    groupingLabel(QStringLiteral("AuditDRGErloes"))->setText(aud);
    if (!d) {
        dlg::error(QStringLiteral("Der DRG-Erlös ist keine Zahl: die Änderung kann nicht berechnet werden."));
        return;
    }
    txt_eCatAenderungDRGErloes->setText(*d);
}
