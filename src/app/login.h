#pragma once
// The login dialog shown at start-up while user management is on. The typed name (lower-cased) and the
// enciphered password are bound values of the stored statement, so no name can change the statement.
#include "app/deencrypt.h"
#include "app/maindata.h"
#include "app/mainfields.h"

#include <QDialog>

class QLineEdit;
class QPushButton;

// One login attempt without a window: looks the user up and, on success, copies the group's rights.
class LoginCheck {
public:
    enum class Outcome {
        Success,     // rights and user name set
        WrongData,   // no user with that name and password
        Deactivated, // the account is switched off
        Ignored,     // the account's activation flag is neither "j" nor "n": nothing happens
    };

    LoginCheck(MainFields &main, Tumod_DeEncrypt &deEncrypt) : m_main(main), m_de(deEncrypt) {}
    // Throws DbError when the database fails.
    Outcome attempt(const QString &benutzername, const QString &passwort);

    MainData data;

private:
    MainFields &m_main;
    Tumod_DeEncrypt &m_de;
};

class Tfrm_Login : public QDialog {
    Q_OBJECT
public:
    Tfrm_Login(MainFields &main, Tumod_DeEncrypt &deEncrypt, QWidget *parent = nullptr);

    // Shows the dialog modally; true when a user has logged in. False after "Abbruch" or the third failed
    // attempt: the start-up then ends the program without asking.
    bool ausfuehren();
    bool Loginkorrekt() const { return m_loginkorrekt; }
    int Versuch() const { return m_versuch; }

    QLineEdit *txt_Benutzername;
    QLineEdit *txt_Passwort;
    QPushButton *btn_OK;
    QPushButton *btn_Abbruch;

public slots:
    void doLogin();
    void btn_OKClick() { doLogin(); }
    void btn_AbbruchClick() { reject(); }

protected:
    void showEvent(QShowEvent *event) override;

private:
    void FormShow();

    MainFields &m_main;
    LoginCheck m_check;
    unsigned char m_versuch = 1;
    bool m_loginkorrekt = false;
};
