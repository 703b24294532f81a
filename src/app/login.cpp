/*
 * Runs the login in two layers: a check that works without a window and a modal dialog around it.
 * The check enciphers the password through the shared cipher buffer, looks up the account, tests
 * its activation flag and then copies the group's rights into the main fields. The dialog turns
 * each outcome into a message, a counted attempt or the end of the login. Only success writes the
 * rights and the user name, so every other outcome leaves those fields as they were.
 */
#include "app/login.h"

#include "app/benutzerverwaltungdaten.h"
#include "app/stmt.h"
#include "platform/dbtext.h"
#include "platform/dialogs.h"
#include "platform/widgets.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

LoginCheck::Outcome LoginCheck::attempt(const QString &benutzername, const QString &passwort)
{
    // SettingsEncrypt has no argument or result here: the password goes in through TempInhalt and
    // its enciphered form is bound from there as the second value below. Nothing may write
    // TempInhalt in between.
    m_main.TempInhalt = passwort;
    m_de.SettingsEncrypt();
    // Accounts of older installations may keep capital umlauts in their stored name.
    const QString stored = BenutzerverwaltungDaten(m_main, m_de).gespeicherterBenutzername(benutzername);
    data.ADO1Open(m_de.SQLDecrypt(stmt::Anmeldung), {stored, m_main.TempInhalt});
    if (data.ADOQuery1.isEmpty())
        return Outcome::WrongData;
    const QString aktiviert = data.ADOQuery1.field(QStringLiteral("aktiviert"));
    if (aktiviert == QLatin1String("n"))
        return Outcome::Deactivated;
    // Anything but "j" or "n", an empty flag included, ends here without a message and without a
    // counted attempt.
    if (aktiviert != QLatin1String("j"))
        return Outcome::Ignored;

    bool numeric = false;
    // The group is read as a number first. If that fails, the rights query is skipped and the five
    // texts stay empty, as they do for a group without a row.
    const int gruppe = data.ADOQuery1.field(QStringLiteral("gruppe")).toInt(&numeric);
    QString adressen, icdops, service, ktr, ecat;
    if (numeric) {
        data.ADO2Open(m_de.SQLDecrypt(stmt::GruppenRechte), {gruppe});
        if (!data.ADOQuery2.isEmpty()) {
            adressen = data.ADOQuery2.field(QStringLiteral("adressen"));
            icdops = data.ADOQuery2.field(QStringLiteral("icdops"));
            service = data.ADOQuery2.field(QStringLiteral("service"));
            ktr = data.ADOQuery2.field(QStringLiteral("ktr"));
            ecat = data.ADOQuery2.field(QStringLiteral("ecat"));
        }
    }
    // All five rights are assigned together, empty ones too, so that none of an earlier login's
    // values remains.
    m_main.LokalAdressen = adressen;
    m_main.LokalICDOPS = icdops;
    m_main.LokalService = service;
    m_main.LokalKTR = ktr;
    m_main.LokalBenutzereCat = ecat;
    m_main.LokalBenutzername = benutzername;
    return Outcome::Success;
}

// With these window flags the title bar carries the title but no close button.
Tfrm_Login::Tfrm_Login(MainFields &main, Tumod_DeEncrypt &deEncrypt, QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint), m_main(main),
      m_check(main, deEncrypt)
{
    setObjectName(QStringLiteral("frm_Login"));
    setWindowTitle(QStringLiteral("Login"));
    setModal(true);
    widgets::keepOpeningSize(this);

    txt_Benutzername = new QLineEdit(this);
    txt_Benutzername->setObjectName(QStringLiteral("txt_Benutzername"));
    txt_Passwort = new QLineEdit(this);
    txt_Passwort->setObjectName(QStringLiteral("txt_Passwort"));
    widgets::makePasswordField(txt_Passwort);
    btn_OK = new QPushButton(QStringLiteral("OK"), this);
    btn_OK->setObjectName(QStringLiteral("btn_OK"));
    btn_Abbruch = new QPushButton(QStringLiteral("Abbruch"), this);
    btn_Abbruch->setObjectName(QStringLiteral("btn_Abbruch"));
    // Enter in an edit submits exactly once: no button may take it as the dialog's default as well.
    for (QPushButton *b : {btn_OK, btn_Abbruch}) {
        b->setAutoDefault(false);
        b->setDefault(false);
    }

    auto *form = new QFormLayout;
    form->addRow(QStringLiteral("Benutzername:"), txt_Benutzername);
    form->addRow(QStringLiteral("Passwort:"), txt_Passwort);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btn_OK);
    buttons->addWidget(btn_Abbruch);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addLayout(buttons);

    connect(btn_OK, &QPushButton::clicked, this, &Tfrm_Login::btn_OKClick);
    connect(btn_Abbruch, &QPushButton::clicked, this, &Tfrm_Login::btn_AbbruchClick);
    connect(txt_Benutzername, &QLineEdit::returnPressed, this, &Tfrm_Login::doLogin);
    connect(txt_Passwort, &QLineEdit::returnPressed, this, &Tfrm_Login::doLogin);
}

bool Tfrm_Login::ausfuehren()
{
    // Reset before exec(), because only a successful doLogin sets it; every way out through
    // reject() therefore returns false.
    m_loginkorrekt = false;
    exec();
    return m_loginkorrekt;
}

void Tfrm_Login::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    FormShow();
}

void Tfrm_Login::FormShow()
{
    // The count starts again with each showing of the dialog.
    m_versuch = 1;
    m_loginkorrekt = false;
}

void Tfrm_Login::doLogin()
{
    LoginCheck::Outcome outcome;
    try {
        outcome = m_check.attempt(txt_Benutzername->text(), txt_Passwort->text());
    } catch (const DbError &e) {
        // The attempt does not count; the dialog stays open.
        dlg::error(dbtext::satz(e.text()));
        return;
    }
    switch (outcome) {
    case LoginCheck::Outcome::Success:
        m_loginkorrekt = true;
        accept();
        return;
    case LoginCheck::Outcome::Deactivated:
        dlg::error(QStringLiteral("Dieser Benutzeraccount ist deaktiviert."));
        break;
    case LoginCheck::Outcome::WrongData:
        dlg::error(QStringLiteral("Die von Ihnen eingegebenen Daten sind falsch."));
        break;
    case LoginCheck::Outcome::Ignored:
        return;
    }
    // Wrong data and a deactivated account both count. The counter starts at 1, so the failures
    // take it to 2, 3 and 4, and the third one closes the dialog.
    ++m_versuch;
    txt_Benutzername->setFocus();
    if (m_versuch >= 4)
        reject();
}
