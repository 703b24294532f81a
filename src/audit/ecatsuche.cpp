/*
 * Lets the user put together a case search and runs it on the audit page's database. Showing the
 * dialog reloads the departments; the button and the Enter key both end in suchen, which collects
 * the fields through kriterien, queries, and writes the rows straight into the page. The dialog
 * holds only a reference to the page, so the page must outlive it. A search that ran closes it as
 * accepted, even with no hits; cancelling rejects it.
 */
#include "audit/ecatsuche.h"

#include "audit/auditpage.h"
#include "platform/database.h"
#include "platform/dialogs.h"
#include "platform/waitcursor.h"
#include "platform/widgets.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QVBoxLayout>

#include <optional>

using namespace audit;

Tfrm_eCatSuche::Tfrm_eCatSuche(AuditPage &page, QWidget *parent) : QDialog(parent), m_page(page)
{
    setObjectName(QStringLiteral("frm_eCatSuche"));
    setWindowTitle(QStringLiteral("Suche...."));
    // These hints leave a title bar without a close button, so the ways out are the ones wired
    // here and Qt's Escape key.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    setModal(true);

    auto *v = new QVBoxLayout(this);
    auto *g = new QGridLayout;
    using widgets::named;
    txt_SuchenNach = named(new QLineEdit, "txt_SuchenNach");
    g->addWidget(new QLabel(QStringLiteral("Suchen nach:")), 0, 0);
    g->addWidget(txt_SuchenNach, 0, 1, 1, 3);
    chk_Aufnahmedatum = named(new QCheckBox(QStringLiteral("Aufnahmedatum:")), "chk_Aufnahmedatum");
    dat_DatumVon = named(new QDateEdit(QDate(2006, 7, 21)), "dat_DatumVon");
    dat_DatumBis = named(new QDateEdit(QDate(2006, 7, 21)), "dat_DatumBis");
    for (QDateEdit *d : {dat_DatumVon, dat_DatumBis}) {
        d->setDisplayFormat(QStringLiteral("dd.MM.yyyy"));
        d->setCalendarPopup(true);
    }
    g->addWidget(chk_Aufnahmedatum, 1, 0);
    g->addWidget(dat_DatumVon, 1, 1);
    g->addWidget(new QLabel(QStringLiteral("bis")), 1, 2);
    g->addWidget(dat_DatumBis, 1, 3);
    box_Fachbereich = named(new QComboBox, "box_Fachbereich");
    g->addWidget(new QLabel(QStringLiteral("Fachbereich:")), 2, 0);
    g->addWidget(box_Fachbereich, 2, 1, 1, 3);
    box_SuchenIn = named(new QComboBox, "box_SuchenIn");
    box_SuchenIn->addItems(suchenInListe());
    box_SuchenIn->setCurrentText(QStringLiteral("Fallnummer"));
    g->addWidget(new QLabel(QStringLiteral("Suchen in:")), 3, 0);
    g->addWidget(box_SuchenIn, 3, 1, 1, 3);
    box_Vergleichen = named(new QComboBox, "box_Vergleichen");
    box_Vergleichen->addItems(vergleichenListe());
    box_Vergleichen->setCurrentText(QStringLiteral("Ganzes Feld"));
    g->addWidget(new QLabel(QStringLiteral("Vergleichen:")), 4, 0);
    g->addWidget(box_Vergleichen, 4, 1, 1, 3);
    v->addLayout(g);

    pnl_eCatSuche = named(new QLabel(QStringLiteral("Suche läuft....")), "pnl_eCatSuche");
    pnl_eCatSuche->setStyleSheet(QStringLiteral(
        "background: qlineargradient(x1:0, y1:0, x2:1, y2:0, stop:0 #5fb2ff, stop:1 #ffffff); padding: 3px 12px;"));
    pnl_eCatSuche->setVisible(false);
    v->addWidget(pnl_eCatSuche);

    auto *knoepfe = new QHBoxLayout;
    knoepfe->addStretch();
    btn_Suche = named(new QPushButton(QStringLiteral("Suche")), "btn_Suche");
    btn_Abbrechen = named(new QPushButton(QStringLiteral("Abbrechen")), "btn_Abbrechen");
    for (QPushButton *b : {btn_Suche, btn_Abbrechen}) {
        // A QDialog clicks an auto-default button on Enter, which would start a second search
        // beside the one from returnPressed.
        b->setAutoDefault(false);
        knoepfe->addWidget(b);
    }
    v->addLayout(knoepfe);
    setFixedSize(sizeHint().expandedTo(QSize(420, 0)));

    connect(btn_Suche, &QPushButton::clicked, this, &Tfrm_eCatSuche::btn_SucheClick);
    connect(btn_Abbrechen, &QPushButton::clicked, this, &Tfrm_eCatSuche::btn_AbbrechenClick);
    connect(txt_SuchenNach, &QLineEdit::returnPressed, this, &Tfrm_eCatSuche::txt_SuchenNachKeyPress);
}

void Tfrm_eCatSuche::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    FormShow();
}

// childAt finds labels too, so a click on a caption goes to the base class and leaves the dialog
// open.
void Tfrm_eCatSuche::mousePressEvent(QMouseEvent *event)
{
    // A click on the dialog's own background closes it, like "Abbrechen".
    if (childAt(event->position().toPoint()) == nullptr)
        btn_AbbrechenClick();
    else
        QDialog::mousePressEvent(event);
}

// Runs at each show, so old entries are cleared first or they would pile up. After a failed read
// the list stays empty and a search without a department is still possible. The index is reset
// last because a combo box selects its first entry by itself when filled.
void Tfrm_eCatSuche::FormShow()
{
    box_Fachbereich->clear();
    try {
        m_page.datenbank().ensureOpen();
        box_Fachbereich->addItems(fachbereiche(m_page.datenbank().connection()));
    } catch (const DbError &e) {
        dlg::error(QStringLiteral("Die Fachbereiche konnten nicht gelesen werden.\n\n") + e.text());
    }
    // No department chosen until the user picks one.
    box_Fachbereich->setCurrentIndex(-1);
}

// The dates are handed over even when the box is unticked; `aufnahmedatum` tells whether they were
// asked for. With no department chosen, `fachbereich` is empty.
Suchkriterien Tfrm_eCatSuche::kriterien() const
{
    Suchkriterien k;
    k.begriff = txt_SuchenNach->text();
    k.suchenIn = box_SuchenIn->currentText();
    k.vergleichen = box_Vergleichen->currentText();
    k.aufnahmedatum = chk_Aufnahmedatum->isChecked();
    k.von = dat_DatumVon->date();
    k.bis = dat_DatumBis->date();
    k.fachbereich = box_Fachbereich->currentText();
    return k;
}

void Tfrm_eCatSuche::btn_SucheClick()
{
    suchen(true);
}

void Tfrm_eCatSuche::txt_SuchenNachKeyPress()
{
    suchen(false);
}

void Tfrm_eCatSuche::btn_AbbrechenClick()
{
    reject();
}

// `knopf` is true for the button, which shows the notice and the wait cursor; Enter searches
// without either.
void Tfrm_eCatSuche::suchen(bool knopf)
{
    btn_Suche->setEnabled(false);
    btn_Abbrechen->setEnabled(false);
    std::optional<WaitCursor> wait;
    if (knopf) {
        pnl_eCatSuche->setVisible(true);
        wait.emplace();
        // Lets the notice paint before the query blocks the event loop. User input is held back,
        // so no click or key is handled in the middle of the search.
        QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    }
    bool gefunden = false;
    try {
        m_page.datenbank().ensureOpen();
        m_page.eCatFelderleeren();
        const QList<eCatFallauswahlTreeData> rows = suche(m_page.datenbank().connection(), kriterien());
        m_page.fallListeFuellen(rows, false);
        m_page.ersteKnotenFokussieren();
        gefunden = true;
    } catch (const DbError &e) {
        dlg::error(QStringLiteral("Die Suche ist fehlgeschlagen.\n\n") + e.text());
    }
    // Reached after success and after a DbError alike, so a dialog that stays open or is shown
    // again has working buttons.
    btn_Suche->setEnabled(true);
    btn_Abbrechen->setEnabled(true);
    pnl_eCatSuche->setVisible(false);
    // After a failure the dialog stays open, so the user can change the search.
    if (gefunden)
        accept();
}
