/*
 * Maintains users, groups and the switch for user management, through a tab page and a modal
 * dialog with four panels. The page writes a mode into the shared MainFields, fills the fields
 * itself when something is edited, and runs the dialog, which shows the panel for that mode. After
 * a successful save the dialog emits a signal and the page reloads the tree concerned. Database
 * errors are turned into messages by one common wrapper. While the tab is active, a timer
 * refreshes the list of logged-in users.
 */
#include "app/benutzerverwaltung.h"

#include "app/nodebuilders.h"
#include "app/stmt.h"
#include "platform/dbtext.h"
#include "platform/dialogs.h"
#include "platform/virtualtree.h"
#include "platform/widgets.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

using namespace benutzerverwaltung;
using widgets::named;

namespace {

QPushButton *button(QWidget *parent, const QString &name, const QString &caption)
{
    auto *b = named(new QPushButton(caption, parent), name);
    // QDialog makes its push buttons auto-default, so Enter could trigger whichever button has the
    // focus. This is switched off because FormShow names the one default button for the shown
    // panel.
    b->setAutoDefault(false);
    return b;
}

QCheckBox *check(QWidget *parent, const QString &name, const QString &caption)
{
    return named(new QCheckBox(caption, parent), name);
}

QLineEdit *edit(QWidget *parent, const QString &name, bool masked = false)
{
    auto *e = named(new QLineEdit(parent), name);
    if (masked)
        widgets::makePasswordField(e);
    return e;
}

QComboBox *groupBox(QWidget *parent, const QString &name)
{
    // A sorted drop-down list: entries can only be chosen, never typed.
    auto *b = named(new QComboBox(parent), name);
    b->setEditable(false);
    b->setInsertPolicy(QComboBox::InsertAlphabetically);
    return b;
}

// Sorts its own copy of the names, since addItems keeps the order it is given. Ignoring case puts
// "alpha" before "Zeta"; a case-sensitive sort would do the reverse.
void fillSorted(QComboBox *box, QStringList names)
{
    box->clear();
    names.sort(Qt::CaseInsensitive);
    box->addItems(names);
    // Filling an empty combo box selects its first entry. Going back to -1 makes the user choose a
    // group deliberately, and the "OK" handlers test for exactly this state.
    box->setCurrentIndex(-1);
}

// Puts a heading, a form and its two buttons into one widget. The fields and buttons were created
// as children of the dialog; adding the layouts moves them to the panel, so hiding the panel hides
// them all. FormShow relies on this when it asks for the parent of an "OK" button.
QWidget *panel(QWidget *parent, const QString &name, const QString &head, QLayout *body, QPushButton *ok,
               QPushButton *cancel)
{
    auto *p = named(new QWidget(parent), name);
    auto *layout = new QVBoxLayout(p);
    auto *title = new QLabel(head, p);
    QFont f = title->font();
    f.setBold(true);
    title->setFont(f);
    layout->addWidget(title);
    layout->addLayout(body);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    layout->addLayout(buttons);
    return p;
}

// The boxes of a group's five rights, in the order of its columns, named as the panel's fields are.
struct RechteBoxen {
    // The order matters: rechteBoxen and the "OK" handlers fill this struct by position. All five
    // members have the same type, so a swapped pair would compile and save one right under the
    // name of another.
    QCheckBox *adressen, *icdops, *service, *ktr, *ecat;
};

RechteBoxen rechteBoxen(QWidget *parent, const QString &adressen, const QString &icdops, const QString &service,
                        const QString &ktr, const QString &ecat)
{
    // The captions are set here once, so the panels for a new and an existing group read alike and
    // differ only in object names. The box called ecat is the one labelled "Audit".
    return {check(parent, adressen, QStringLiteral("Adressen")), check(parent, icdops, QStringLiteral("ICD/OPS")),
            check(parent, service, QStringLiteral("Servicebereich")),
            check(parent, ktr, QStringLiteral("Kostenträgerstammprüfung")),
            check(parent, ecat, QStringLiteral("Audit"))};
}

// A group's form: its name, then its rights.
QFormLayout *gruppenForm(QLineEdit *name, const RechteBoxen &r)
{
    auto *f = new QFormLayout;
    f->addRow(QStringLiteral("Gruppenbezeichnung:"), name);
    f->addRow(QStringLiteral("Rechte:"), r.adressen);
    // Only the first right carries the row label. The others get an empty one, which lines them up
    // below it.
    for (QCheckBox *c : {r.icdops, r.service, r.ktr, r.ecat})
        f->addRow(QString(), c);
    return f;
}

// Turns the five check marks into the flag texts that are stored, in the same order as the boxes.
// The page goes the other way when it fills the edit panel, where "j" means checked.
GruppenRechte rechte(const RechteBoxen &r)
{
    const auto j = &Tfrm_Benutzerverwaltung::getStatusString;
    return {j(r.adressen->isChecked()), j(r.icdops->isChecked()), j(r.service->isChecked()), j(r.ktr->isChecked()),
            j(r.ecat->isChecked())};
}

// A user's form: name, password, group and whether the account is active.
QFormLayout *benutzerForm(QLineEdit *name, QLineEdit *passwort, QComboBox *gruppe, QCheckBox *aktiv)
{
    auto *f = new QFormLayout;
    f->addRow(QStringLiteral("Benutzername:"), name);
    f->addRow(QStringLiteral("Passwort:"), passwort);
    f->addRow(QStringLiteral("Gruppe:"), gruppe);
    f->addRow(QString(), aktiv);
    return f;
}

const QString GruppeGibtEs = QStringLiteral("Eine Gruppe mit dieser Bezeichnung existiert bereits. Bitte ändern Sie "
                                            "die Bezeichnung.");
const QString BenutzerGibtEs = QStringLiteral("Ein Benutzer mit dieser Bezeichnung existiert bereits. Bitte ändern "
                                              "Sie die Bezeichnung.");

// A name of nothing but blanks names nobody: it would be listed as an empty row and asked about as „"“.
bool nameFehlt(const QString &name, const QString &bitte)
{
    // Trimming serves only this test; callers go on with the name as typed. A name of three blanks
    // is refused, while " abc " passes with its blanks. True means that the user has already been
    // told and the caller has to stop.
    if (!name.trimmed().isEmpty())
        return false;
    dlg::info(bitte);
    return true;
}

const QString GruppeOhneName = QStringLiteral("Bitte geben Sie eine Gruppenbezeichnung ein.");
const QString BenutzerOhneName = QStringLiteral("Bitte geben Sie einen Benutzernamen ein.");

// Runs a step and shows a DbError as a message. False means only that such an error occurred: a
// step that returns early after its own message still counts as true. Exceptions of other types
// pass through to the caller.
bool handle(const std::function<void()> &step)
{
    try {
        step();
        return true;
    } catch (const DbError &e) {
        dlg::error(dbtext::satz(e.text()));
        return false;
    }
}

} // namespace

// ---------------------------------------------------------------------------------------------------------------

Tfrm_Benutzerverwaltung::Tfrm_Benutzerverwaltung(MainFields &main, Tumod_DeEncrypt &deEncrypt, QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint), m_main(main),
      m_daten(main, deEncrypt)
{
    // The four panels are built once and used again for each call of the dialog. What differs from
    // call to call is set in FormShow or by the page.
    setObjectName(QStringLiteral("frm_Benutzerverwaltung"));
    setWindowTitle(QStringLiteral("Benutzerverwaltung"));
    setModal(true);

    // New user
    txt_NeuerBenutzerbenutzername = edit(this, QStringLiteral("txt_NeuerBenutzerbenutzername"));
    txt_NeuerBenutzerPasswort = edit(this, QStringLiteral("txt_NeuerBenutzerPasswort"), true);
    box_NeuerBenutzerGruppe = groupBox(this, QStringLiteral("box_NeuerBenutzerGruppe"));
    chk_NeuerBenutzerAccountaktiviert =
        check(this, QStringLiteral("chk_NeuerBenutzerAccountaktiviert"), QStringLiteral("Account aktiviert"));
    btn_NeuerBenutzerOK = button(this, QStringLiteral("btn_NeuerBenutzerOK"), QStringLiteral("OK"));
    btn_NeuerBenutzerAbbruch = button(this, QStringLiteral("btn_NeuerBenutzerAbbruch"), QStringLiteral("Abbruch"));
    auto *f1 = benutzerForm(txt_NeuerBenutzerbenutzername, txt_NeuerBenutzerPasswort, box_NeuerBenutzerGruppe,
                            chk_NeuerBenutzerAccountaktiviert);
    pnl_NeuerBenutzer = panel(this, QStringLiteral("pnl_NeuerBenutzer"), QStringLiteral("Neuer Benutzer"), f1,
                              btn_NeuerBenutzerOK, btn_NeuerBenutzerAbbruch);

    // Edit user
    txt_BenutzerbearbeitenBenutzername = edit(this, QStringLiteral("txt_BenutzerbearbeitenBenutzername"));
    txt_BenutzerbearbeitenPasswort = edit(this, QStringLiteral("txt_BenutzerbearbeitenPasswort"), true);
    box_BenutzerbarbeitenGruppe = groupBox(this, QStringLiteral("box_BenutzerbarbeitenGruppe"));
    chk_BenutzerbearbeitenAccountaktiviert =
        check(this, QStringLiteral("chk_BenutzerbearbeitenAccountaktiviert"), QStringLiteral("Account aktiviert"));
    // These two labels are storage, not display: the page puts the user's ID and present name
    // here, and the "OK" handler reads them back to find the record and to notice a changed name.
    lbl_BenutzerID = named(new QLabel(this), QStringLiteral("lbl_BenutzerID"));
    lbl_Benutzerbezeichnung = named(new QLabel(this), QStringLiteral("lbl_Benutzerbezeichnung"));
    // An explicitly hidden child stays hidden when its parent is shown, so the form row added for
    // the labels below never appears with the panel.
    lbl_BenutzerID->hide();
    lbl_Benutzerbezeichnung->hide();
    btn_BenutzerbearbeitenOK = button(this, QStringLiteral("btn_BenutzerbearbeitenOK"), QStringLiteral("OK"));
    btn_BenutzerbearbeitenAbbruch =
        button(this, QStringLiteral("btn_BenutzerbearbeitenAbbruch"), QStringLiteral("Abbruch"));
    auto *f2 = benutzerForm(txt_BenutzerbearbeitenBenutzername, txt_BenutzerbearbeitenPasswort,
                            box_BenutzerbarbeitenGruppe, chk_BenutzerbearbeitenAccountaktiviert);
    f2->addRow(lbl_BenutzerID, lbl_Benutzerbezeichnung);
    pnl_BenutzerBearbeiten =
        panel(this, QStringLiteral("pnl_BenutzerBearbeiten"), QStringLiteral("Benutzer bearbeiten"), f2,
              btn_BenutzerbearbeitenOK, btn_BenutzerbearbeitenAbbruch);

    // New group
    txt_NeueGruppeGruppenbezeichnung = edit(this, QStringLiteral("txt_NeueGruppeGruppenbezeichnung"));
    const RechteBoxen neu =
        rechteBoxen(this, QStringLiteral("chk_NeueGruppeAdressen"), QStringLiteral("chk_neueGruppeICDOPS"),
                    QStringLiteral("chk_NeueGruppeServicebereich"),
                    QStringLiteral("chk_NeueGruppeKostentraegerstammpruefung"), QStringLiteral("chk_NeueGruppeeCat"));
    // The boxes are kept in single members as well, because the page and the click handlers reach
    // them by these names after the local struct is gone.
    chk_NeueGruppeAdressen = neu.adressen;
    chk_neueGruppeICDOPS = neu.icdops;
    chk_NeueGruppeServicebereich = neu.service;
    chk_NeueGruppeKostentraegerstammpruefung = neu.ktr;
    chk_NeueGruppeeCat = neu.ecat;
    btn_NeueGruppeOK = button(this, QStringLiteral("btn_NeueGruppeOK"), QStringLiteral("OK"));
    btn_NeueGruppeAbbruch = button(this, QStringLiteral("btn_NeueGruppeAbbruch"), QStringLiteral("Abbruch"));
    pnl_NeueGruppe = panel(this, QStringLiteral("pnl_NeueGruppe"), QStringLiteral("Neue Gruppe"),
                           gruppenForm(txt_NeueGruppeGruppenbezeichnung, neu), btn_NeueGruppeOK, btn_NeueGruppeAbbruch);

    // Edit group
    txt_GruppebearbeitenGruppenbezeichnung = edit(this, QStringLiteral("txt_GruppebearbeitenGruppenbezeichnung"));
    const RechteBoxen bearbeiten = rechteBoxen(
        this, QStringLiteral("chk_GruppebearbeitenAdressen"), QStringLiteral("chk_GruppebearbeitenICDOPS"),
        QStringLiteral("chk_GruppeBearbeitenServicebereich"),
        QStringLiteral("chk_GruppeBearbeitenKostentraegerstammpruefung"), QStringLiteral("chk_GruppeBearbeiteneCat"));
    chk_GruppebearbeitenAdressen = bearbeiten.adressen;
    chk_GruppebearbeitenICDOPS = bearbeiten.icdops;
    chk_GruppeBearbeitenServicebereich = bearbeiten.service;
    chk_GruppeBearbeitenKostentraegerstammpruefung = bearbeiten.ktr;
    chk_GruppeBearbeiteneCat = bearbeiten.ecat;
    // The same hidden storage as in the user panel, here for the ID and present name of the group
    // being edited.
    lbl_ID = named(new QLabel(this), QStringLiteral("lbl_ID"));
    lbl_Gruppenbezeichnung = named(new QLabel(this), QStringLiteral("lbl_Gruppenbezeichnung"));
    lbl_ID->hide();
    lbl_Gruppenbezeichnung->hide();
    btn_GruppebearbeitenOK = button(this, QStringLiteral("btn_GruppebearbeitenOK"), QStringLiteral("OK"));
    btn_GruppeBearbeitenAbbruch =
        button(this, QStringLiteral("btn_GruppeBearbeitenAbbruch"), QStringLiteral("Abbruch"));
    auto *f4 = gruppenForm(txt_GruppebearbeitenGruppenbezeichnung, bearbeiten);
    f4->addRow(lbl_ID, lbl_Gruppenbezeichnung);
    pnl_Gruppebearbeiten = panel(this, QStringLiteral("pnl_Gruppebearbeiten"), QStringLiteral("Gruppe bearbeiten"), f4,
                                 btn_GruppebearbeitenOK, btn_GruppeBearbeitenAbbruch);

    auto *layout = new QVBoxLayout(this);
    // All panels sit in one column. Hidden widgets take no room in a layout, so the dialog can
    // shrink to the single panel that FormShow leaves visible.
    for (QWidget *p : {pnl_NeuerBenutzer, pnl_BenutzerBearbeiten, pnl_NeueGruppe, pnl_Gruppebearbeiten})
        layout->addWidget(p);

    connect(btn_NeuerBenutzerOK, &QPushButton::clicked, this, &Tfrm_Benutzerverwaltung::btn_NeuerBenutzerOKClick);
    connect(btn_BenutzerbearbeitenOK, &QPushButton::clicked, this,
            &Tfrm_Benutzerverwaltung::btn_BenutzerbearbeitenOKClick);
    connect(btn_NeueGruppeOK, &QPushButton::clicked, this, &Tfrm_Benutzerverwaltung::btn_NeueGruppeOKClick);
    connect(btn_GruppebearbeitenOK, &QPushButton::clicked, this, &Tfrm_Benutzerverwaltung::btn_GruppebearbeitenOKClick);
    // Cancelling needs nothing specific to a panel, so the four buttons share one handler.
    for (QPushButton *b :
         {btn_NeuerBenutzerAbbruch, btn_BenutzerbearbeitenAbbruch, btn_NeueGruppeAbbruch, btn_GruppeBearbeitenAbbruch})
        connect(b, &QPushButton::clicked, this, &Tfrm_Benutzerverwaltung::btn_NeuerBenutzerAbbruchClick);
}

bool Tfrm_Benutzerverwaltung::run(const std::function<void()> &step)
{
    return handle(step);
}

// Both show() and exec() come through here, so the panel is chosen and filled before anything is
// on screen. The test for isVisible() keeps a second show() of an open dialog from clearing what
// the user has typed.
void Tfrm_Benutzerverwaltung::setVisible(bool visible)
{
    if (visible && !isVisible())
        FormShow();
    QDialog::setVisible(visible);
}

// The mode must be set before the dialog is shown. The two modes for adding reset their fields
// here; the two for editing leave them alone, because the page has filled them already. A mode
// that matches none of the four shows no panel.
void Tfrm_Benutzerverwaltung::FormShow()
{
    // Hiding all panels first clears the choice of the previous call. It also gives each panel an
    // explicit hidden state, which the choice of the default button reads below: isVisible() would
    // be false for all of them while the dialog itself is not shown yet.
    for (QWidget *p : {pnl_NeuerBenutzer, pnl_BenutzerBearbeiten, pnl_NeueGruppe, pnl_Gruppebearbeiten})
        p->hide();
    const QString &mode = m_main.Benutzerverwaltung;
    if (mode == BenutzerHinzufuegen) {
        txt_NeuerBenutzerbenutzername->clear();
        txt_NeuerBenutzerPasswort->clear();
        // Emptied ahead of the query: if reading the names fails, the box offers no groups from an
        // earlier call, and "OK" then asks for a group instead of saving.
        box_NeuerBenutzerGruppe->clear();
        run([&] { fillSorted(box_NeuerBenutzerGruppe, m_daten.gruppennamen()); });
        chk_NeuerBenutzerAccountaktiviert->setChecked(true);
        pnl_NeuerBenutzer->show();
    } else if (mode == GruppeHinzufuegen) {
        txt_NeueGruppeGruppenbezeichnung->clear();
        for (QCheckBox *c : {chk_NeueGruppeAdressen, chk_neueGruppeICDOPS, chk_NeueGruppeServicebereich,
                             chk_NeueGruppeKostentraegerstammpruefung, chk_NeueGruppeeCat})
            c->setChecked(false);
        pnl_NeueGruppe->show();
    } else if (mode == GruppeBearbeiten) {
        pnl_Gruppebearbeiten->show();
    } else if (mode == BenutzerBearbeiten) {
        pnl_BenutzerBearbeiten->show();
    }
    // Enter in a field takes the shown panel's "OK".
    for (QPushButton *ok : {btn_NeuerBenutzerOK, btn_BenutzerbearbeitenOK, btn_NeueGruppeOK, btn_GruppebearbeitenOK})
        ok->setDefault(!ok->parentWidget()->isHidden());
    // Comes last because the size depends on which panel is now visible.
    adjustSize();
}

// Checks, saves, reports, signals and closes, in that order. Each early return leaves the dialog
// open with the input intact, so the user can correct it. A DbError has the same effect, since it
// skips everything after the failed call.
void Tfrm_Benutzerverwaltung::btn_NeueGruppeOKClick()
{
    run([&] {
        const QString name = txt_NeueGruppeGruppenbezeichnung->text();
        if (nameFehlt(name, GruppeOhneName))
            return;
        if (m_daten.gruppeExistiert(name)) {
            dlg::warning(GruppeGibtEs);
            return;
        }
        // The boxes are passed by position and must follow the member order of RechteBoxen.
        m_daten.gruppeAnlegen(name, rechte({chk_NeueGruppeAdressen, chk_neueGruppeICDOPS, chk_NeueGruppeServicebereich,
                                            chk_NeueGruppeKostentraegerstammpruefung, chk_NeueGruppeeCat}));
        dlg::info(QStringLiteral("Die Gruppe wurde erfolgreich hinzugefügt."));
        // Emitted only after the group is stored, because the page answers by reading the groups
        // again from the database.
        emit gruppenGeaendert();
        accept();
    });
}

// Works like the handler for a new group, but for the record whose ID the page left in lbl_ID.
void Tfrm_Benutzerverwaltung::btn_GruppebearbeitenOKClick()
{
    run([&] {
        const QString name = txt_GruppebearbeitenGruppenbezeichnung->text();
        if (nameFehlt(name, GruppeOhneName))
            return;
        // The name is looked up only if it differs from the one loaded, both taken through
        // lower(). Otherwise a group whose rights alone were changed would be found under its own
        // name and refused as a duplicate.
        if (BenutzerverwaltungDaten::lower(name) != BenutzerverwaltungDaten::lower(lbl_Gruppenbezeichnung->text()) &&
            m_daten.gruppeExistiert(name)) {
            dlg::warning(GruppeGibtEs);
            return;
        }
        // The ID selects the record, as the name may be the very thing that changes.
        m_daten.gruppeAendern(
            lbl_ID->text(), name,
            rechte({chk_GruppebearbeitenAdressen, chk_GruppebearbeitenICDOPS, chk_GruppeBearbeitenServicebereich,
                    chk_GruppeBearbeitenKostentraegerstammpruefung, chk_GruppeBearbeiteneCat}));
        dlg::info(QStringLiteral("Die Änderungen wurden erfolgreich übernommen."));
        emit gruppenGeaendert();
        accept();
    });
}

// The tests run from the cheapest to those that need the database: blank name, no group chosen,
// name already taken, group no longer there. The first that fails shows its message and ends the
// step without saving.
void Tfrm_Benutzerverwaltung::btn_NeuerBenutzerOKClick()
{
    run([&] {
        const QString name = txt_NeuerBenutzerbenutzername->text();
        if (nameFehlt(name, BenutzerOhneName))
            return;
        if (box_NeuerBenutzerGruppe->currentIndex() < 0) {
            dlg::info(QStringLiteral("Bitte wählen Sie eine Gruppe!"));
            return;
        }
        if (m_daten.benutzerExistiert(name)) {
            dlg::warning(BenutzerGibtEs);
            return;
        }
        // The box holds only names, so the ID that the user record needs is looked up at the
        // moment of saving.
        const QString gruppenId = m_daten.gruppenId(box_NeuerBenutzerGruppe->currentText());
        if (gruppenId.isEmpty()) {
            // The group was deleted since the list was filled.
            dlg::info(QStringLiteral("Bitte wählen Sie eine Gruppe!"));
            return;
        }
        m_daten.benutzerAnlegen(name, txt_NeuerBenutzerPasswort->text(), gruppenId,
                                getStatusString(chk_NeuerBenutzerAccountaktiviert->isChecked()));
        dlg::info(QStringLiteral("Der Benutzer wurde erfolgreich hinzugefügt."));
        emit benutzerGeaendert();
        accept();
    });
}

// Saves the user whose ID the page left in lbl_BenutzerID. As in the other handlers, a failed test
// or a DbError keeps the dialog open.
void Tfrm_Benutzerverwaltung::btn_BenutzerbearbeitenOKClick()
{
    run([&] {
        const QString name = txt_BenutzerbearbeitenBenutzername->text();
        if (nameFehlt(name, BenutzerOhneName))
            return;
        // Keeping the name must not count as a clash with the user's own record, so only a name
        // that differs after lower() is looked up.
        if (BenutzerverwaltungDaten::lower(name) != BenutzerverwaltungDaten::lower(lbl_Benutzerbezeichnung->text()) &&
            m_daten.benutzerExistiert(name)) {
            dlg::warning(BenutzerGibtEs);
            return;
        }
        // Without a selection the lookup is skipped and the ID stays empty. No choice and a group
        // that has since disappeared therefore end in the same message below.
        const QString gruppenId = box_BenutzerbarbeitenGruppe->currentIndex() < 0
                                      ? QString()
                                      : m_daten.gruppenId(box_BenutzerbarbeitenGruppe->currentText());
        if (gruppenId.isEmpty()) {
            dlg::info(QStringLiteral("Bitte wählen Sie eine Gruppe!"));
            return;
        }
        // Mind the order: here the active flag comes before the group ID, while benutzerAnlegen
        // takes the group ID first. Both are strings, so the compiler does not notice if they are
        // swapped.
        m_daten.benutzerAendern(lbl_BenutzerID->text(), name, txt_BenutzerbearbeitenPasswort->text(),
                                getStatusString(chk_BenutzerbearbeitenAccountaktiviert->isChecked()), gruppenId);
        // Reached only when the update went through; after a DbError the shared TempInhalt keeps
        // its content.
        m_main.TempInhalt.clear();
        dlg::info(QStringLiteral("Die Änderungen wurden erfolgreich übernommen."));
        emit benutzerGeaendert();
        accept();
    });
}

// ---------------------------------------------------------------------------------------------------------------

BenutzerverwaltungPage::BenutzerverwaltungPage(MainFields &main, Tumod_DeEncrypt &deEncrypt,
                                               Tfrm_Benutzerverwaltung &dialog, QWidget *parent)
    : QWidget(parent), m_main(main), m_dialog(dialog), m_daten(main, deEncrypt)
{
    // The page and the dialog each have their own data object, but both are built on the same
    // MainFields. That is how the mode set here reaches the dialog.
    setObjectName(QStringLiteral("TabSheet17"));

    tree_AngemeldeteBenutzer = named(new VirtualTree(this), QStringLiteral("tree_AngemeldeteBenutzer"));
    tree_AngemeldeteBenutzer->setHeaders({QStringLiteral("ID"), QStringLiteral("Benutzername"),
                                          QStringLiteral("Computername"), QStringLiteral("Anmeldung")});
    tree_Benutzergruppen = named(new VirtualTree(this), QStringLiteral("tree_Benutzergruppen"));
    tree_Benutzergruppen->setHeaders({QStringLiteral("ID"), QStringLiteral("Gruppe"), QStringLiteral("Adr."),
                                      QStringLiteral("I/O"), QStringLiteral("Serv"), QStringLiteral("KTR"),
                                      QStringLiteral("Audit")});
    // The five rights are one letter each: narrow columns keep "Audit" in view beside the name.
    for (int column = 0; column < 7; ++column)
        tree_Benutzergruppen->setColumnWidth(column, column == 1 ? 160 : 50);
    tree_Benutzer = named(new VirtualTree(this), QStringLiteral("tree_Benutzer"));
    tree_Benutzer->setHeaders({QStringLiteral("ID"), QStringLiteral("Benutzername"), QStringLiteral("Gruppe"),
                               QStringLiteral("Aktiv"), QStringLiteral("Letzter Login")});

    btn_BenutzerverwaltungNeuerBenutzer =
        button(this, QStringLiteral("btn_BenutzerverwaltungNeuerBenutzer"), QStringLiteral("Neuer Benutzer"));
    btn_BenutzerverwaltungBenutzerbearbeiten =
        button(this, QStringLiteral("btn_BenutzerverwaltungBenutzerbearbeiten"), QStringLiteral("Benutzer bearbeiten"));
    btn_BenutzerverwaltungBenutzerloeschen =
        button(this, QStringLiteral("btn_BenutzerverwaltungBenutzerloeschen"), QStringLiteral("Benutzer löschen"));
    btn_BenutzerverwaltungNeueGruppe =
        button(this, QStringLiteral("btn_BenutzerverwaltungNeueGruppe"), QStringLiteral("Neue Gruppe"));
    btn_BenutzerverwaltungGruppebearbeiten =
        button(this, QStringLiteral("btn_BenutzerverwaltungGruppebearbeiten"), QStringLiteral("Gruppe bearbeiten"));
    btn_BenutzerverwaltungGruppeloeschen =
        button(this, QStringLiteral("btn_BenutzerverwaltungGruppeloeschen"), QStringLiteral("Gruppe löschen"));
    btn_benutzerverwaltungaktivieren = button(this, QStringLiteral("btn_benutzerverwaltungaktivieren"),
                                              QStringLiteral("Benutzerverwaltung aktivieren"));
    lbl_StatusBenutzerverwaltung = named(new QLabel(this), QStringLiteral("lbl_StatusBenutzerverwaltung"));
    // The label's text is also the state that statusAktiviert reads, so it needs a defined value
    // before the first click.
    zeigeStatus(false);

    // Only created here. It starts when the tab is selected, so a page that has not been opened
    // does not query the database.
    Timer2 = named(new QTimer(this), QStringLiteral("Timer2"));
    Timer2->setInterval(500);

    auto *grid = new QGridLayout(this);
    grid->addWidget(new QLabel(QStringLiteral("Gruppe:"), this), 0, 0);
    grid->addWidget(new QLabel(QStringLiteral("Benutzer:"), this), 0, 1);
    grid->addWidget(tree_Benutzergruppen, 1, 0);
    grid->addWidget(tree_Benutzer, 1, 1);
    auto *groupButtons = new QHBoxLayout;
    groupButtons->addWidget(btn_BenutzerverwaltungNeueGruppe);
    groupButtons->addWidget(btn_BenutzerverwaltungGruppebearbeiten);
    groupButtons->addWidget(btn_BenutzerverwaltungGruppeloeschen);
    auto *userButtons = new QHBoxLayout;
    userButtons->addWidget(btn_BenutzerverwaltungNeuerBenutzer);
    userButtons->addWidget(btn_BenutzerverwaltungBenutzerbearbeiten);
    userButtons->addWidget(btn_BenutzerverwaltungBenutzerloeschen);
    grid->addLayout(groupButtons, 2, 0);
    grid->addLayout(userButtons, 2, 1);
    grid->addWidget(new QLabel(QStringLiteral("Angemeldete Benutzer:"), this), 3, 0, 1, 2);
    grid->addWidget(tree_AngemeldeteBenutzer, 4, 0, 1, 2);
    auto *statusRow = new QHBoxLayout;
    statusRow->addWidget(lbl_StatusBenutzerverwaltung);
    statusRow->addStretch();
    statusRow->addWidget(btn_benutzerverwaltungaktivieren);
    grid->addLayout(statusRow, 5, 0, 1, 2);

    connect(Timer2, &QTimer::timeout, this, &BenutzerverwaltungPage::Timer2Timer);
    connect(btn_BenutzerverwaltungNeuerBenutzer, &QPushButton::clicked, this,
            &BenutzerverwaltungPage::btn_BenutzerverwaltungNeuerBenutzerClick);
    connect(btn_BenutzerverwaltungNeueGruppe, &QPushButton::clicked, this,
            &BenutzerverwaltungPage::btn_BenutzerverwaltungNeueGruppeClick);
    connect(btn_BenutzerverwaltungGruppebearbeiten, &QPushButton::clicked, this,
            &BenutzerverwaltungPage::btn_BenutzerverwaltungGruppebearbeitenClick);
    connect(btn_BenutzerverwaltungBenutzerbearbeiten, &QPushButton::clicked, this,
            &BenutzerverwaltungPage::btn_BenutzerverwaltungBenutzerbearbeitenClick);
    connect(btn_BenutzerverwaltungGruppeloeschen, &QPushButton::clicked, this,
            &BenutzerverwaltungPage::btn_BenutzerverwaltungGruppeloeschenClick);
    connect(btn_BenutzerverwaltungBenutzerloeschen, &QPushButton::clicked, this,
            &BenutzerverwaltungPage::btn_BenutzerverwaltungBenutzerloeschenClick);
    connect(btn_benutzerverwaltungaktivieren, &QPushButton::clicked, this,
            &BenutzerverwaltungPage::btn_benutzerverwaltungaktivierenClick);
    // The dialog does not know the page and only announces that groups or users have changed. The
    // reload goes through run, so a database error becomes a message and does not leave the slot
    // as an exception.
    connect(&m_dialog, &Tfrm_Benutzerverwaltung::gruppenGeaendert, this,
            [this] { run([this] { gruppenLaden(stmt::Gruppen); }); });
    connect(&m_dialog, &Tfrm_Benutzerverwaltung::benutzerGeaendert, this,
            [this] { run([this] { benutzerLaden(stmt::Benutzer); }); });
}

// Replaces the page's timer with one from outside. Null and the timer already in use are ignored;
// without the second test the page could delete the very timer it is about to keep.
void BenutzerverwaltungPage::useTimer(QTimer *timer)
{
    if (!timer || timer == Timer2)
        return;
    // Only a timer that is a child of this page is deleted. One handed in earlier by a caller with
    // another parent stays the caller's.
    if (Timer2->parent() == this)
        delete Timer2;
    Timer2 = timer;
}

bool BenutzerverwaltungPage::run(const std::function<void()> &step)
{
    return handle(step);
}

// Sets the label and the button together so that they cannot disagree: the label names the present
// state, the button the action that leads to the other one. With recolour false the label keeps
// the colour it had.
void BenutzerverwaltungPage::zeigeStatus(bool aktiviert, bool recolour)
{
    lbl_StatusBenutzerverwaltung->setText(aktiviert ? StatusAktiviert : StatusDeaktiviert);
    btn_benutzerverwaltungaktivieren->setText(aktiviert ? QStringLiteral("Benutzerverwaltung deaktivieren")
                                                        : QStringLiteral("Benutzerverwaltung aktivieren"));
    if (recolour)
        lbl_StatusBenutzerverwaltung->setStyleSheet(aktiviert ? QStringLiteral("color: green")
                                                              : QStringLiteral("color: red"));
}

// There is no separate flag and no query here. Whoever changes the label's text changes what the
// page takes as the current state.
bool BenutzerverwaltungPage::statusAktiviert() const
{
    return lbl_StatusBenutzerverwaltung->text() == StatusAktiviert;
}

// The number selects the statement used for reading, as the first refresh, a change of tab and a
// reload after a change each pass their own.
void BenutzerverwaltungPage::gruppenLaden(int statement)
{
    // Read before the tree is touched: if the query throws, the old entries stay in view.
    const auto rows = m_daten.gruppen(statement);
    // Lives until the end of the method and so spans both the clearing and the refilling.
    UpdateBracket bracket(tree_Benutzergruppen);
    tree_Benutzergruppen->clear();
    for (const BenutzerGruppenTreeData &r : rows)
        NodeBuilders::AddBenutzergruppenStructure(tree_Benutzergruppen, nullptr, r);
}

// Built like gruppenLaden: query first, then clear and fill within one bracket, so a failed query
// leaves the list of users as it was.
void BenutzerverwaltungPage::benutzerLaden(int statement)
{
    const auto rows = m_daten.benutzer(statement);
    UpdateBracket bracket(tree_Benutzer);
    tree_Benutzer->clear();
    for (const BenutzerTreeData &r : rows)
        NodeBuilders::AddBenutzerStructure(tree_Benutzer, nullptr, r);
}

void BenutzerverwaltungPage::Timer2Timer()
{
    // Stopped for the duration of the work. The loop below processes events, so a timer left
    // running could start this method again while the tree is half filled.
    Timer2->stop();
    run([&] {
        const auto rows = m_daten.angemeldeteBenutzer();
        tree_AngemeldeteBenutzer->clear();
        for (const AktuelleBenutzerTreeData &r : rows) {
            NodeBuilders::AddAktuelleBenutzerStructure(tree_AngemeldeteBenutzer, nullptr, r);
            // Keeps the window responsive during a long list. Other handlers can run at this
            // point, a change of tab among them, which is why m_tabAktiv is tested again at the
            // end.
            QApplication::processEvents();
        }
        // The first refresh also loads groups and users. The flag falls only after both have
        // worked, so a DbError in between leaves it set and the next tick tries again.
        if (m_main.ErsteMal) {
            gruppenLaden(stmt::GruppenErsteAktualisierung);
            benutzerLaden(stmt::BenutzerErsteAktualisierung);
            m_main.ErsteMal = false;
        }
    });
    // Also reached after a database error, because run has dealt with it, so one failure does not
    // end the refreshing. The 5000 ms count from the end of this refresh, not from its beginning:
    // slow queries cannot pile up.
    Timer2->setInterval(5000);
    if (m_tabAktiv)
        Timer2->start();
}

// Called with true when the user tab becomes the active one and with false when it is left. The
// flag is stored first, so a refresh in progress sees it and does not restart the timer.
void BenutzerverwaltungPage::JvPageControl1Change(bool benutzerTabAktiv)
{
    m_tabAktiv = benutzerTabAktiv;
    if (!benutzerTabAktiv) {
        Timer2->stop();
        return;
    }
    // Groups and users are loaded at once. The logged-in users follow about 10 ms after the timer
    // starts, through Timer2Timer, which then goes over to its longer interval.
    Timer2->setInterval(10);
    run([&] {
        gruppenLaden(stmt::GruppenTabAuswahl);
        benutzerLaden(stmt::BenutzerTabAuswahl);
    });
    Timer2->start();
}

// Asks to switch user management off before a group or user is edited or deleted. True means that
// the caller may go on: it was off already, or the user agreed and the change was stored. Both a
// "no" and a database error give false, and the caller then stops.
bool BenutzerverwaltungPage::ausschaltenVorAenderung(const QString &text, int kind)
{
    if (!statusAktiviert())
        return true;
    if (dlg::ask(text, dlg::Buttons::YesNo, dlg::Kind(kind)) != dlg::Answer::Yes)
        return false;
    // The database comes first and the label after it. If storing fails, the page still shows the
    // management as active, which matches what is stored.
    if (!run([&] { m_daten.setzeAktiv(false); }))
        return false;
    // Changes the texts but leaves the colour; only the switch button's own handler recolours
    // after a click.
    zeigeStatus(false, false);
    return true;
}

namespace {
// Asked before a group is edited or deleted; the text below is its counterpart for users. Both end
// in a question, as the answer is yes or no.
const QString gruppenFrage = QStringLiteral("Änderungen an den Gruppen sind nur bei deaktivierter Benutzerverwaltung "
                                            "möglich. Möchten Sie diese nun deaktivieren, um fortzufahren?");
const QString benutzerFrage = QStringLiteral("Änderungen an den Benutzeraccounts sind nur bei deaktivierter "
                                             "Benutzerverwaltung möglich. Möchten Sie diese nun deaktivieren, um "
                                             "fortzufahren?");
} // namespace

void BenutzerverwaltungPage::btn_BenutzerverwaltungNeuerBenutzerClick()
{
    // Kept outside the step so that two cases stay apart: run gives false when the query failed,
    // which has been reported already, while gruppen false means that there really is no group.
    bool gruppen = false;
    if (!run([&] { gruppen = m_daten.gibtEsGruppen(); }))
        return;
    if (!gruppen) {
        dlg::info(QStringLiteral("Bevor Sie einen neuen Benutzer anlegen können, muss mindestens eine Gruppe "
                                 "vorhanden sein."));
        return;
    }
    // Must precede exec(), since FormShow reads the mode while the dialog is opening.
    m_main.Benutzerverwaltung = BenutzerHinzufuegen;
    Timer2->stop();
    m_dialog.exec();
}

// Adding a group does not ask for user management to be switched off; editing and deleting do.
void BenutzerverwaltungPage::btn_BenutzerverwaltungNeueGruppeClick()
{
    m_main.Benutzerverwaltung = GruppeHinzufuegen;
    m_dialog.exec();
}

void BenutzerverwaltungPage::btn_BenutzerverwaltungGruppebearbeitenClick()
{
    if (!ausschaltenVorAenderung(gruppenFrage, int(dlg::Kind::Information)))
        return;
    // Without a usable focused entry there is nothing to edit, and the click ends without opening
    // the dialog.
    const auto *g = VirtualTree::nodeData<BenutzerGruppenTreeData>(tree_Benutzergruppen->focusedNode());
    if (!g)
        return;
    // The mode and all fields are set before exec(). The pointer into the tree is not used after
    // it: a successful save reloads the tree, and its old nodes are gone by then.
    m_main.Benutzerverwaltung = GruppeBearbeiten;
    m_dialog.lbl_ID->setText(g->FID);
    m_dialog.txt_GruppebearbeitenGruppenbezeichnung->setText(g->FGruppenname);
    // The name is stored twice: once in the field the user edits and once, hidden, as the name to
    // compare with on "OK".
    m_dialog.lbl_Gruppenbezeichnung->setText(g->FGruppenname);
    // Exactly "j" counts as set. Other content, such as an empty text or "J", leaves the box
    // unchecked.
    const auto j = [](const QString &flag) { return flag == QLatin1String("j"); };
    m_dialog.chk_GruppebearbeitenAdressen->setChecked(j(g->FAdressen));
    m_dialog.chk_GruppebearbeitenICDOPS->setChecked(j(g->FICDOPS));
    m_dialog.chk_GruppeBearbeitenServicebereich->setChecked(j(g->FService));
    m_dialog.chk_GruppeBearbeitenKostentraegerstammpruefung->setChecked(j(g->FKTR));
    m_dialog.chk_GruppeBearbeiteneCat->setChecked(j(g->FeCat));
    m_dialog.exec();
}

void BenutzerverwaltungPage::btn_BenutzerverwaltungBenutzerbearbeitenClick()
{
    if (!ausschaltenVorAenderung(benutzerFrage, int(dlg::Kind::Information)))
        return;
    const auto *b = VirtualTree::nodeData<BenutzerTreeData>(tree_Benutzer->focusedNode());
    if (!b)
        return;
    // A copy, so the steps below do not depend on the node staying in the tree.
    const BenutzerTreeData user = *b;
    QString plain;
    QStringList names;
    // Both queries run before a dialog field is touched. If either fails, the error is shown and
    // the dialog does not open with half of its data.
    if (!run([&] {
            plain = m_daten.passwort(user.FID);
            names = m_daten.gruppennamen();
        }))
        return;
    m_main.Benutzerverwaltung = BenutzerBearbeiten;
    m_dialog.lbl_BenutzerID->setText(user.FID);
    m_dialog.txt_BenutzerbearbeitenBenutzername->setText(user.FBenutzername);
    m_dialog.lbl_Benutzerbezeichnung->setText(user.FBenutzername);
    m_dialog.chk_BenutzerbearbeitenAccountaktiviert->setChecked(user.FAktiviert == QLatin1String("j"));
    // An "OK" without a change to this field passes the same password back to benutzerAendern.
    m_dialog.txt_BenutzerbearbeitenPasswort->setText(plain);
    fillSorted(m_dialog.box_BenutzerbarbeitenGruppe, names);
    // Follows fillSorted, which clears the selection. If the user's group is not in the list,
    // findText gives -1, nothing is selected, and "OK" asks for a group.
    m_dialog.box_BenutzerbarbeitenGruppe->setCurrentIndex(m_dialog.box_BenutzerbarbeitenGruppe->findText(user.FGruppe));
    m_dialog.exec();
}

// Deletes the focused group after three hurdles: user management is off, the group has no users,
// and the user confirms.
void BenutzerverwaltungPage::btn_BenutzerverwaltungGruppeloeschenClick()
{
    if (!ausschaltenVorAenderung(gruppenFrage, int(dlg::Kind::Confirmation)))
        return;
    const auto *g = VirtualTree::nodeData<BenutzerGruppenTreeData>(tree_Benutzergruppen->focusedNode());
    if (!g)
        return;
    // Copied because the message boxes below process events. A timer refresh during that time may
    // rebuild the tree, and a pointer into it would then be dangling.
    const BenutzerGruppenTreeData group = *g;
    run([&] {
        // Tested before the confirmation, so nobody is asked about a deletion that is then
        // refused. It keeps users from pointing to a group that no longer exists.
        if (m_daten.gruppeHatBenutzer(group.FID)) {
            dlg::info(QStringLiteral("Bevor Sie diese Gruppe löschen können, müssen Sie sicherstellen, dass keine "
                                     "Benutzer mehr dieser Gruppe angehören."));
            return;
        }
        if (!dlg::confirm(QStringLiteral("Möchten Sie die Gruppe \"%1\" wirklich löschen?").arg(group.FGruppenname)))
            return;
        m_daten.gruppeLoeschen(group.FID);
        // The tree is reloaded before the message, so the group has already vanished from the list
        // when success is reported. If the deletion throws, neither of the two happens.
        gruppenLaden(stmt::Gruppen);
        dlg::info(QStringLiteral("Die Gruppe wurde erfolgreich gelöscht."));
    });
}

// Follows the pattern for groups, without a test for dependent records: once user management is
// off, the confirmation alone decides.
void BenutzerverwaltungPage::btn_BenutzerverwaltungBenutzerloeschenClick()
{
    if (!ausschaltenVorAenderung(benutzerFrage, int(dlg::Kind::Information)))
        return;
    const auto *b = VirtualTree::nodeData<BenutzerTreeData>(tree_Benutzer->focusedNode());
    if (!b)
        return;
    // Copied for the same reason as the group: the confirmation lets other events run before the
    // ID is used.
    const BenutzerTreeData user = *b;
    run([&] {
        // A "no" leaves only the step. Nothing has been changed at that point except that user
        // management may have been switched off before.
        if (!dlg::confirm(QStringLiteral("Möchten Sie den Benutzer \"%1\" wirklich löschen?").arg(user.FBenutzername),
                          dlg::Kind::Warning))
            return;
        m_daten.benutzerLoeschen(user.FID);
        benutzerLaden(stmt::Benutzer);
        dlg::info(QStringLiteral("Der Benutzer wurde erfolgreich gelöscht."));
    });
}

// Switches to the opposite of what the label shows. A text that is neither of the two known states
// gives no direction, so the click does nothing.
void BenutzerverwaltungPage::btn_benutzerverwaltungaktivierenClick()
{
    const QString caption = lbl_StatusBenutzerverwaltung->text();
    bool einschalten;
    if (caption == StatusDeaktiviert)
        einschalten = true;
    else if (caption == StatusAktiviert)
        einschalten = false;
    else
        return;
    run([&] {
        if (einschalten) {
            // Only switching on can be refused. A text that is not empty is the reason, shown to
            // the user as it is; switching off skips this test.
            const QString hindernis = m_daten.aktivierungsHindernis();
            if (!hindernis.isEmpty()) {
                dlg::info(hindernis);
                return;
            }
        }
        // Stored first and displayed second: if storing throws, the label, the button and the
        // colour keep showing the old state.
        m_daten.setzeAktiv(einschalten);
        zeigeStatus(einschalten);
    });
}
