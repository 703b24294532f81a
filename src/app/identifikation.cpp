/*
 * Two modal dialogs that record which site the program runs for. In the first, a complete IK
 * starts a chain of lookups that proposes state, KV and billing office; OK stores the own-site
 * row, then the site file, and opens the second dialog, which shows and stores the contact
 * details. The chosen texts travel between them through LokalIK and the Temp fields of the main
 * window, so these must be set before the second dialog is shown. Both work on the main window's
 * shared queries: each ADO1Open replaces the previous result, and values have to be read out
 * before the next one.
 */
#include "app/identifikation.h"

#include "app/installation.h"
#include "app/mainwindow.h"
#include "app/stmt.h"
#include "platform/database.h"
#include "platform/dbtext.h"
#include "platform/dialogs.h"
#include "platform/waitcursor.h"
#include "platform/widgets.h"

#include <QApplication>
#include <QCollator>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

#include <optional>

namespace {

QWidget *heading(const QString &title, const QString &text)
{
    auto *w = new QWidget;
    // The #pnl_Kopf selector matches this object name and confines the white ground and the bottom
    // line to the panel; the labels inside get no border of their own.
    w->setObjectName(QStringLiteral("pnl_Kopf"));
    w->setAttribute(Qt::WA_StyledBackground);
    w->setStyleSheet(QStringLiteral("#pnl_Kopf { background: white; border-bottom: 1px solid #dcdcdc; }"));
    auto *l = new QVBoxLayout(w);
    l->setContentsMargins(18, 14, 18, 14);
    auto *t = new QLabel(title);
    QFont f = t->font();
    f.setPointSizeF(f.pointSizeF() * 1.5);
    f.setBold(true);
    t->setFont(f);
    t->setStyleSheet(QStringLiteral("color: #0b2f57;"));
    auto *x = new QLabel(text);
    x->setWordWrap(true);
    x->setStyleSheet(QStringLiteral("color: #444444;"));
    l->addWidget(t);
    l->addWidget(x);
    return w;
}

// Fills a box in German dictionary order, where "Ä" sorts beside "A" and not after "Z" as it would
// by code point. Signals are blocked because clearing and filling change the current index, and
// for the KV box each change would run its handler and empty the office list.
void sortedItems(QComboBox *box, QStringList items)
{
    QCollator collator(QLocale(QLocale::German, QLocale::Germany));
    std::sort(items.begin(), items.end(),
              [&](const QString &a, const QString &b) { return collator.compare(a, b) < 0; });
    box->blockSignals(true);
    box->clear();
    box->addItems(items);
    // Qt selects the first entry by itself when items go into an empty box. Resetting to -1 makes
    // sure that a selection comes from a proposal or from the user.
    box->setCurrentIndex(-1);
    box->blockSignals(false);
}

// Selecting from code is no user choice: the change handlers do not run.
void selectText(QComboBox *box, const QString &text)
{
    box->blockSignals(true);
    // A text that is not in the list gives -1 and so leaves the box without a selection. For the
    // KV and the billing office, OK then counts the choice as still open.
    box->setCurrentIndex(box->findText(text, Qt::MatchExactly));
    box->blockSignals(false);
}

QComboBox *combo(const char *name)
{
    auto *b = new QComboBox;
    b->setObjectName(QLatin1String(name));
    b->setMinimumWidth(340);
    return b;
}

QLineEdit *edit(const char *name, bool readOnly, int maxLength = 200)
{
    auto *e = new QLineEdit;
    e->setObjectName(QLatin1String(name));
    e->setReadOnly(readOnly);
    // The limit also cuts text set from code, not just typing. The default of 200 stays below the
    // 255 characters of the text columns in v5_informationen.
    e->setMaxLength(maxLength);
    e->setMinimumWidth(340);
    return e;
}

// The frame of both dialogs: a modal dialog without close box, the white heading on top.
QVBoxLayout *rahmen(QDialog *d, const QString &name, const QString &title, const QString &kopf, const QString &text)
{
    d->setObjectName(name);
    d->setWindowTitle(title);
    // CustomizeWindowHint turns off the default title bar buttons; the title bar itself then has
    // to be asked for again.
    d->setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    d->setModal(true);
    widgets::keepOpeningSize(d);
    auto *v = new QVBoxLayout(d);
    // No margin at the top and the sides, so that the white heading reaches the window's edges.
    // The form and the button row bring their own 18 pixels.
    v->setContentsMargins(0, 0, 0, 12);
    v->addWidget(heading(kopf, text));
    return v;
}

QFormLayout *formular()
{
    auto *f = new QFormLayout;
    f->setContentsMargins(18, 12, 18, 6);
    return f;
}

// The buttons at the bottom right: OK, the default button, and `abbruch` where there is one.
QPushButton *okKnopf(QVBoxLayout *v, QPushButton *abbruch = nullptr)
{
    auto *buttons = new QHBoxLayout;
    buttons->setContentsMargins(18, 6, 18, 0);
    buttons->addStretch();
    auto *ok = new QPushButton(QStringLiteral("OK"));
    // The OK buttons of both dialogs carry this object name, so a search by name has to start at
    // the right dialog.
    ok->setObjectName(QStringLiteral("btn_AdressenFinden"));
    ok->setDefault(true);
    buttons->addWidget(ok);
    if (abbruch)
        buttons->addWidget(abbruch);
    v->addLayout(buttons);
    return ok;
}

} // namespace

// ---------------------------------------------------------------------------------------------------------------

Tfrm_Identifikation::Tfrm_Identifikation(Tfrm_Main &main, Tfrm_EinrichtungsInformationen &details, QWidget *parent)
    : QDialog(parent), m_main(main), m_details(details)
{
    QVBoxLayout *v = rahmen(this, QStringLiteral("frm_Identifikation"), QStringLiteral("Identifikation"),
                            QStringLiteral("Standortbestimmung"),
                            QStringLiteral("Geben Sie nun bitte Ihr Institutionskennzeichen ein und überprüfen die\n"
                                           "vom Programm vorgeschlagenen Parameter."));
    QFormLayout *form = formular();
    form->setVerticalSpacing(8);
    txt_Institutionskennzeichen = edit("txt_Institutionskennzeichen", false, 9);
    // The pattern must accept unfinished input, hence 0 to 9 digits; whether all nine are there is
    // checked in the change handler. The line edit is the validator's parent and deletes it.
    txt_Institutionskennzeichen->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,9}")), txt_Institutionskennzeichen));
    // More than a display: an empty designation means that no site has been identified, and OK
    // does nothing then.
    lbl_Bezeichnung = edit("lbl_Bezeichnung", true);
    lbl_Bezeichnung->setFocusPolicy(Qt::NoFocus);
    box_Bundesland = combo("box_Bundesland");
    box_KassenaerztlicheVereinigung = combo("box_KassenaerztlicheVereinigung");
    box_Abrechnungsstelle = combo("box_Abrechnungsstelle");
    box_ArtdesLeistungserbringers = combo("box_ArtdesLeistungserbringers");
    form->addRow(QStringLiteral("Institutionskennzeichen"), txt_Institutionskennzeichen);
    form->addRow(QStringLiteral("Bezeichnung"), lbl_Bezeichnung);
    form->addRow(QStringLiteral("Bundesland"), box_Bundesland);
    form->addRow(QStringLiteral("Kassenärztl. Vereinigung"), box_KassenaerztlicheVereinigung);
    form->addRow(QStringLiteral("Abrechnungsst. der KV"), box_Abrechnungsstelle);
    form->addRow(QStringLiteral("Art des Leistungserbr."), box_ArtdesLeistungserbringers);
    v->addLayout(form);

    XiButton1 = new QPushButton(QStringLiteral("Abbruch"));
    XiButton1->setObjectName(QStringLiteral("XiButton1"));
    btn_AdressenFinden = okKnopf(v, XiButton1);

    // These two lists are fixed and filled once; emptyState takes away just their selection. The
    // KV and office lists depend on the IK and are filled again by each successful lookup.
    sortedItems(box_Bundesland, identifikationdaten::states());
    sortedItems(box_ArtdesLeistungserbringers, identifikationdaten::providerKinds());
    emptyState();

    // Connected after the lists are filled and reset, so the set-up runs no handler. State, office
    // and provider kind have no change handler; they are read when OK is clicked.
    connect(txt_Institutionskennzeichen, &QLineEdit::textChanged, this,
            &Tfrm_Identifikation::txt_InstitutionskennzeichenChange);
    connect(box_KassenaerztlicheVereinigung, &QComboBox::currentIndexChanged, this,
            &Tfrm_Identifikation::box_KassenaerztlicheVereinigungChange);
    connect(btn_AdressenFinden, &QPushButton::clicked, this, &Tfrm_Identifikation::btn_AdressenFindenClick);
    connect(XiButton1, &QPushButton::clicked, this, &Tfrm_Identifikation::XiButton1Click);
}

// FormShow hangs on the show event and therefore runs again each time the same dialog object is
// shown.
void Tfrm_Identifikation::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    FormShow();
}

void Tfrm_Identifikation::FormShow()
{
    // The facility details are replaced only when the user confirms them, so nothing is lost on cancel.
    if (m_splash)
        m_splash->hide();
    txt_Institutionskennzeichen->setFocus();
}

// Back to the state without a known site. The IK field is left alone, because this runs from that
// field's own change handler. Clearing the designation also blocks OK.
void Tfrm_Identifikation::emptyState()
{
    lbl_Bezeichnung->clear();
    box_Bundesland->setCurrentIndex(-1);
    box_KassenaerztlicheVereinigung->blockSignals(true);
    box_KassenaerztlicheVereinigung->clear();
    box_KassenaerztlicheVereinigung->blockSignals(false);
    box_Abrechnungsstelle->clear();
    box_ArtdesLeistungserbringers->setCurrentIndex(-1);
    for (QComboBox *b :
         {box_Bundesland, box_KassenaerztlicheVereinigung, box_Abrechnungsstelle, box_ArtdesLeistungserbringers})
        b->setEnabled(false);
}

// Reads through ADOQuery2, so a result held in ADOQuery1 survives the call. The rows keep the
// order of the statement, since the order of v5_kv carries the grouping of the offices. The codes
// are trimmed but kvbezeichnung is not: the KV box is filled with the untrimmed text too, and the
// two are matched by text. A DbError goes to the caller.
QList<identifikationdaten::KvRow> Tfrm_Identifikation::kvRows()
{
    QList<identifikationdaten::KvRow> rows;
    m_main.ADO2Open(m_main.umod_DeEncrypt.SQLDecrypt(stmt::KVListe));
    for (m_main.ADOQuery2.first(); !m_main.ADOQuery2.eof(); m_main.ADOQuery2.next())
        rows.append({m_main.ADOQuery2.value(QStringLiteral("id")).toInt(),
                     m_main.ADOQuery2.field(QStringLiteral("kvbezeichnung")),
                     m_main.ADOQuery2.field(QStringLiteral("kvldst")).trimmed(),
                     m_main.ADOQuery2.field(QStringLiteral("kvabrst")).trimmed()});
    return rows;
}

// Runs at every change of the text. With fewer than nine characters everything is reset, so
// deleting one digit of a complete IK also removes the proposals that belonged to it.
void Tfrm_Identifikation::txt_InstitutionskennzeichenChange()
{
    const QString ik = txt_Institutionskennzeichen->text();
    if (ik.size() != 9) {
        emptyState();
        return;
    }
    // The optional tells "no failure" apart from a failure whose text is empty.
    std::optional<QString> failure;
    try {
        WaitCursor cursor;
        // Numbers starting with 99 are answered without a query. emptyState has to come first,
        // because it clears the designation as well.
        if (ik.startsWith(QLatin1String("99"))) {
            emptyState();
            lbl_Bezeichnung->setText(QStringLiteral("Einrichtung ohne IK"));
        } else {
            m_main.ADO1Open(m_main.umod_DeEncrypt.SQLDecrypt(stmt::KrankenhausName), {ik});
            // The number of hits decides: none resets the dialog, exactly one fills in the
            // proposals, and several merely open the provider kind, since no single row could be
            // proposed.
            const int found = m_main.ADOQuery1.recordCount();
            if (found == 0) {
                emptyState();
            } else {
                if (found == 1)
                    fillProposals(ik);
                box_ArtdesLeistungserbringers->setEnabled(true);
                selectText(box_ArtdesLeistungserbringers, QStringLiteral("Heilmittel in Krankenhäusern"));
            }
        }
    } catch (const DbError &e) {
        failure = dbtext::satz(e.text());
    }
    // Shown once the hour-glass has gone.
    if (failure)
        dlg::error(*failure);
}

// Expects ADOQuery1 to stand on the one row found for the IK; the designation is read first
// because the next query replaces that row. From there the path goes from IK to postcode, from
// postcode to KV number, and from that number to district, state and KV. Errors are left to the
// caller, which shows them.
void Tfrm_Identifikation::fillProposals(const QString &ik)
{
    lbl_Bezeichnung->setText(m_main.ADOQuery1.field(QStringLiteral("kurzname")).trimmed());
    const Tumod_DeEncrypt &de = m_main.umod_DeEncrypt;
    // Statement and sort order are two stored texts, and the blank keeps them from running
    // together. The order matters: with several addresses, the postcode is taken from the first
    // row.
    m_main.ADO1Open(
        de.SQLDecrypt(stmt::KrankenhausPlz) + QLatin1Char(' ') + de.SQLDecrypt(stmt::KrankenhausPlzReihenfolge), {ik});
    const QString plz =
        m_main.ADOQuery1.isEmpty() ? QString() : m_main.ADOQuery1.field(QStringLiteral("plz")).trimmed();
    // A site without an address is no error: the lookup runs with an empty postcode, and when it
    // finds no row kvnummer becomes empty.
    m_main.ADO1Open(de.SQLDecrypt(stmt::KVNachPlz), {plz});
    kvnummer = m_main.ADOQuery1.isEmpty() ? QString() : m_main.ADOQuery1.field(QStringLiteral("kvnummer")).trimmed();

    const int district = identifikationdaten::districtNumber(kvnummer);
    const QString state = identifikationdaten::stateForDistrict(district);
    // When the district gives no state, the box keeps the selection it had.
    if (!state.isEmpty())
        box_Bundesland->setCurrentIndex(box_Bundesland->findText(state));
    // A district without a result leaves LokalKVLDST unchanged, while LokalKVBezirk is overwritten
    // even by an empty number. Both are provisional here; OK derives them again from the chosen
    // office.
    const QString ldst = identifikationdaten::kvldstForDistrict(district);
    if (!ldst.isEmpty())
        m_main.LokalKVLDST = ldst;
    m_main.LokalKVBezirk = kvnummer;

    box_Abrechnungsstelle->clear();
    for (QComboBox *b : {box_Bundesland, box_KassenaerztlicheVereinigung, box_Abrechnungsstelle})
        b->setEnabled(true);
    QStringList kvs;
    m_main.ADO1Open(de.SQLDecrypt(stmt::KVBezeichnungen));
    for (m_main.ADOQuery1.first(); !m_main.ADOQuery1.eof(); m_main.ADOQuery1.next())
        kvs << m_main.ADOQuery1.field(QStringLiteral("kvbezeichnung"));
    // This raises no change signal, so the KV handler does not touch the office box; the code
    // below fills it directly.
    sortedItems(box_KassenaerztlicheVereinigung, kvs);

    // Three outcomes. One row: the number belongs to a KV directly, and its name serves as the
    // sole office, already selected. No row: the number is tried as that of a billing office
    // against the whole KV table. Several rows: neither box gets a selection, and the offices
    // appear once the user picks a KV.
    m_main.ADO1Open(de.SQLDecrypt(stmt::KVNachLandesstelle), {kvnummer});
    if (m_main.ADOQuery1.recordCount() == 1) {
        const QString kv = m_main.ADOQuery1.field(QStringLiteral("kvbezeichnung"));
        sortedItems(box_Abrechnungsstelle, {kv});
        selectText(box_Abrechnungsstelle, kv);
        selectText(box_KassenaerztlicheVereinigung, kv);
    } else if (m_main.ADOQuery1.isEmpty()) {
        const identifikationdaten::OfficeProposal p = identifikationdaten::proposeForBillingOffice(kvRows(), kvnummer);
        selectText(box_KassenaerztlicheVereinigung, p.kv);
        sortedItems(box_Abrechnungsstelle, p.offices);
        selectText(box_Abrechnungsstelle, p.selected);
    }
}

// Code in this file blocks the box's signals when it changes the selection, so this answers the
// user's choice. The old offices are removed before the read, and none of another KV stays behind
// if it fails. The new list has no selection, so an office must be picked before OK takes effect.
void Tfrm_Identifikation::box_KassenaerztlicheVereinigungChange()
{
    box_Abrechnungsstelle->clear();
    const QString kv = box_KassenaerztlicheVereinigung->currentText();
    if (kv.isEmpty())
        return;
    try {
        sortedItems(box_Abrechnungsstelle, identifikationdaten::officesOfKv(kvRows(), kv));
    } catch (const DbError &e) {
        dlg::error(dbtext::satz(e.text()));
    }
}

void Tfrm_Identifikation::btn_AdressenFindenClick()
{
    // State and provider kind are not required here; without a selection their text goes empty
    // into the code lookups below.
    if (lbl_Bezeichnung->text().isEmpty() || box_KassenaerztlicheVereinigung->currentIndex() < 0 ||
        box_Abrechnungsstelle->currentIndex() < 0)
        return;
    const QString ik = txt_Institutionskennzeichen->text();
    const QString art = identifikationdaten::providerCode(box_ArtdesLeistungserbringers->currentText());
    const QString land = identifikationdaten::stateCode(box_Bundesland->currentText());
    const Tumod_DeEncrypt &de = m_main.umod_DeEncrypt;
    try {
        // The office's own number takes precedence over the KV number: a row with kvabrst "56"
        // gives the district "56", and a row with an empty kvabrst gives its kvldst. If the office
        // text is not found, the district from the IK lookup stays.
        m_main.ADO1Open(de.SQLDecrypt(stmt::KVAbrechnungsstelle), {box_Abrechnungsstelle->currentText()});
        if (!m_main.ADOQuery1.isEmpty()) {
            const QString abrst = m_main.ADOQuery1.field(QStringLiteral("kvabrst")).trimmed();
            m_main.LokalKVBezirk = abrst.isEmpty() ? m_main.ADOQuery1.field(QStringLiteral("kvldst")).trimmed() : abrst;
        }
        // Derived a second time because the user may have picked an office in another district
        // than the one proposed for the IK.
        const QString ldst =
            identifikationdaten::kvldstForDistrict(identifikationdaten::districtNumber(m_main.LokalKVBezirk));
        if (!ldst.isEmpty())
            m_main.LokalKVLDST = ldst;
        // One own-site row per IK: an earlier identification of the same IK is replaced.
        db::Transaction tx(conn::Main);
        m_main.ADO1ExecSQL(QStringLiteral("DELETE FROM v5_benutzerik WHERE ik = ?"), {ik});
        m_main.ADO1ExecSQL(de.SQLDecrypt(stmt::EinrichtungEinfuegen),
                           {ik, land, m_main.LokalKVBezirk, m_main.LokalKVLDST});
        // Delete and insert take effect together; an error in either skips this commit.
        tx.commit();
    } catch (const DbError &e) {
        dlg::error(dbtext::satz(e.text()));
        return;
    }
    // The file is written after the commit. If that fails, the row is already stored, but the
    // dialog stays open and a second OK replaces the row by deleting it first. LokalIK and the
    // provider kind are set once both places have been written.
    if (!installation::write({ik, art})) {
        dlg::error(QStringLiteral("Die Standortdatei „%1“ konnte nicht geschrieben werden.\n"
                                  "Bitte prüfen Sie die Schreibrechte im Programmordner.")
                       .arg(installation::fileName()));
        return;
    }
    m_main.LokalIK = ik;
    m_main.LokalLeistungserbringerArt = art;
    hide();
    // A caller waiting in exec() continues when this handler returns, which is after the details
    // dialog below has been closed.
    accept();
    // These four have to be set before exec(), because the details dialog copies them into its
    // read-only fields while it is being shown.
    m_main.TempArtdesLE = box_ArtdesLeistungserbringers->currentText();
    m_main.TempBundesland = box_Bundesland->currentText();
    m_main.TempAbr = box_Abrechnungsstelle->currentText();
    m_main.TempKV = box_KassenaerztlicheVereinigung->currentText();
    m_details.exec();
}

// Cancel reaches beyond this dialog and asks the main window to close too. The flag must be set
// before that request is made, and the dialog is rejected first so that it no longer stands open
// as a modal window.
void Tfrm_Identifikation::XiButton1Click()
{
    m_main.OhneRueckfragebeenden = true;
    QDialog::reject();
    m_main.requestClose();
}

// ---------------------------------------------------------------------------------------------------------------

Tfrm_EinrichtungsInformationen::Tfrm_EinrichtungsInformationen(Tfrm_Main &main, QWidget *parent)
    : QDialog(parent), m_main(main)
{
    QVBoxLayout *v = rahmen(this, QStringLiteral("frm_EinrichtungsInformationen"),
                            QStringLiteral("Informationen über Ihre Einrichtung"), QStringLiteral("Details"),
                            QStringLiteral("Hier haben Sie nochmal die Möglichkeit, die Details Ihrer Einrichtung zu "
                                           "kontrollieren und ggf. zu korrigieren."));
    QFormLayout *form = formular();
    // The IK and the last four fields are read-only: they come from the identification and would
    // contradict the stored own-site row if edited here. The contact details between them are free
    // to correct.
    txt_Institutionskennzeichen = edit("txt_Institutionskennzeichen", true);
    txt_bezeichnung = edit("txt_bezeichnung", false);
    txt_Strasse = edit("txt_Strasse", false);
    txt_PLZ = edit("txt_PLZ", false);
    txt_Ort = edit("txt_Ort", false);
    txt_Telefon = edit("txt_Telefon", false);
    txt_EMail = edit("txt_EMail", false);
    txt_Homepage = edit("txt_Homepage", false);
    txt_Bundesland = edit("txt_Bundesland", true);
    txt_KV = edit("txt_KV", true);
    txt_Abrechnungsstelle = edit("txt_Abrechnungsstelle", true);
    txt_Art = edit("txt_Art", true);
    form->addRow(QStringLiteral("Institutionskennzeichen"), txt_Institutionskennzeichen);
    form->addRow(QStringLiteral("Bezeichnung"), txt_bezeichnung);
    form->addRow(QStringLiteral("Straße"), txt_Strasse);
    form->addRow(QStringLiteral("PLZ"), txt_PLZ);
    form->addRow(QStringLiteral("Ort"), txt_Ort);
    form->addRow(QStringLiteral("Telefon"), txt_Telefon);
    form->addRow(QStringLiteral("EMail"), txt_EMail);
    form->addRow(QStringLiteral("Homepage"), txt_Homepage);
    form->addRow(QStringLiteral("Bundesland"), txt_Bundesland);
    form->addRow(QStringLiteral("Kassenärztl. Vereinigung"), txt_KV);
    form->addRow(QStringLiteral("Abrechnungsst. der KV"), txt_Abrechnungsstelle);
    form->addRow(QStringLiteral("Art des Leistungserbr."), txt_Art);
    v->addLayout(form);
    // No second button is passed, so this dialog offers OK alone.
    btn_AdressenFinden = okKnopf(v);
    connect(btn_AdressenFinden, &QPushButton::clicked, this, &Tfrm_EinrichtungsInformationen::btn_AdressenFindenClick);
}

void Tfrm_EinrichtungsInformationen::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    FormShow();
}

// Needs LokalIK and the four Temp fields from the identification. The contact fields are emptied
// first, because the dialog object is used again and a lookup without a hit would otherwise leave
// the details of an earlier IK.
void Tfrm_EinrichtungsInformationen::FormShow()
{
    const QString ik = m_main.LokalIK.trimmed();
    txt_Institutionskennzeichen->setText(ik);
    for (QLineEdit *e : {txt_bezeichnung, txt_Strasse, txt_PLZ, txt_Ort, txt_Telefon, txt_EMail, txt_Homepage})
        e->clear();
    try {
        m_main.ADO1Open(QStringLiteral("SELECT * FROM v5_krankenhaus WHERE ik = ?"), {ik});
        if (!m_main.ADOQuery1.isEmpty()) {
            txt_bezeichnung->setText(m_main.ADOQuery1.field(QStringLiteral("kurzname")).trimmed());
            txt_EMail->setText(m_main.ADOQuery1.field(QStringLiteral("email")).trimmed());
            txt_Homepage->setText(m_main.ADOQuery1.field(QStringLiteral("internet")).trimmed());
        }
        const QString address =
            QStringLiteral("SELECT * FROM v5_krankenhausanschrift WHERE ik = ? AND anschriftsart = ?");
        // Address kind "1" is tried first and supplies strasse. Without such a row kind "2" is
        // read, and its postfach goes into the same street field. A site with just a kind "2" row
        // thus shows its post box there; with neither, postcode, town and street stay blank.
        m_main.ADO1Open(address, {ik, QStringLiteral("1")});
        QString street = QStringLiteral("strasse");
        if (m_main.ADOQuery1.isEmpty()) {
            m_main.ADO1Open(address, {ik, QStringLiteral("2")});
            street = QStringLiteral("postfach");
        }
        if (!m_main.ADOQuery1.isEmpty()) {
            txt_PLZ->setText(m_main.ADOQuery1.field(QStringLiteral("plz")).trimmed());
            txt_Ort->setText(m_main.ADOQuery1.field(QStringLiteral("ort")).trimmed());
            txt_Strasse->setText(m_main.ADOQuery1.field(street).trimmed());
        }
    } catch (const DbError &e) {
        dlg::error(dbtext::satz(e.text()));
    }
    // Placed after the catch, so the values from the identification appear even when the database
    // read failed.
    txt_Art->setText(m_main.TempArtdesLE.trimmed());
    txt_Bundesland->setText(m_main.TempBundesland.trimmed());
    txt_Abrechnungsstelle->setText(m_main.TempAbr.trimmed());
    txt_KV->setText(m_main.TempKV.trimmed());
    txt_bezeichnung->setFocus();
}

void Tfrm_EinrichtungsInformationen::btn_AdressenFindenClick()
{
    // The order of this list is the order of the columns in the INSERT below, from ik to art:
    // twelve fields, twelve columns, twelve placeholders. A new field has to be added in all three
    // at the same position.
    QVariantList values;
    for (QLineEdit *e : {txt_Institutionskennzeichen, txt_bezeichnung, txt_Strasse, txt_PLZ, txt_Ort, txt_Telefon,
                         txt_EMail, txt_Homepage, txt_Bundesland, txt_KV, txt_Abrechnungsstelle, txt_Art})
        values << replaceSpaces(e->text());
    // Old details go only together with the new ones arriving.
    try {
        db::Transaction tx(conn::Main);
        // Deletes without a condition: the table holds the details of one site, so those of a
        // different IK go as well. This differs from v5_benutzerik, where just the row of the same
        // IK is replaced.
        m_main.ADO1ExecSQL(QStringLiteral("DELETE FROM v5_informationen"));
        m_main.ADO1ExecSQL(QStringLiteral("INSERT INTO v5_informationen (ik, bezeichnung, strasse, plz, ort, telefon, "
                                          "email, homepage, bundesland, kv, abr, art) "
                                          "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
                           values);
        tx.commit();
    } catch (const DbError &e) {
        dlg::error(QStringLiteral("Die Angaben zu Ihrer Einrichtung konnten nicht gespeichert werden.\n\n%1")
                       .arg(dbtext::satz(e.text())));
        // The dialog stays open with everything that was typed, so OK can be tried again.
        return;
    }
    hide();
    accept();
}
