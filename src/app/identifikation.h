#pragma once
// Site identification of a new installation: the user enters the own institution code (IK); the dialog proposes
// the federal state, the KV and its billing office and the provider kind, stores the own-site row and the own
// code, and then lets the user check the facility details.
#include "app/identifikationdaten.h"

#include <QDialog>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class Tfrm_Main;

class Tfrm_EinrichtungsInformationen : public QDialog {
    Q_OBJECT
public:
    explicit Tfrm_EinrichtungsInformationen(Tfrm_Main &main, QWidget *parent = nullptr);

    void FormShow();
    void btn_AdressenFindenClick();
    static QString replaceSpaces(const QString &aText) { return identifikationdaten::replaceSpaces(aText); }

    QLineEdit *txt_Institutionskennzeichen, *txt_bezeichnung, *txt_Strasse, *txt_PLZ, *txt_Ort, *txt_Telefon,
        *txt_EMail, *txt_Homepage, *txt_Bundesland, *txt_KV, *txt_Abrechnungsstelle, *txt_Art;
    QPushButton *btn_AdressenFinden;

protected:
    void showEvent(QShowEvent *event) override;
    void reject() override {} // only OK closes the dialog

private:
    Tfrm_Main &m_main;
};

class Tfrm_Identifikation : public QDialog {
    Q_OBJECT
public:
    Tfrm_Identifikation(Tfrm_Main &main, Tfrm_EinrichtungsInformationen &details, QWidget *parent = nullptr);

    // The window to hide while the dialog is open (the splash).
    void setSplash(QWidget *splash) { m_splash = splash; }

    void FormShow();
    // Runs when the IK text has changed.
    void txt_InstitutionskennzeichenChange();
    void box_KassenaerztlicheVereinigungChange();
    void btn_AdressenFindenClick();
    void XiButton1Click();

    QLineEdit *txt_Institutionskennzeichen;
    QLineEdit *lbl_Bezeichnung;
    QComboBox *box_Bundesland, *box_KassenaerztlicheVereinigung, *box_Abrechnungsstelle, *box_ArtdesLeistungserbringers;
    QPushButton *btn_AdressenFinden, *XiButton1;
    QString kvnummer;

protected:
    void showEvent(QShowEvent *event) override;
    void reject() override { XiButton1Click(); }

private:
    void emptyState();
    void fillProposals(const QString &ik);
    QList<identifikationdaten::KvRow> kvRows();

    Tfrm_Main &m_main;
    Tfrm_EinrichtungsInformationen &m_details;
    QWidget *m_splash = nullptr;
};
