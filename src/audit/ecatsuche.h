#pragma once
// The case search ("Suche...."): one column of the case table, an admission-date range and a department; the
// cases found fill the case list of the audit page, and the dialog closes.
#include "audit/auditfaelle.h"

#include <QDialog>

class AuditPage;
class QCheckBox;
class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QPushButton;

class Tfrm_eCatSuche : public QDialog {
    Q_OBJECT
public:
    explicit Tfrm_eCatSuche(AuditPage &page, QWidget *parent = nullptr);

    void FormShow();
    void btn_SucheClick();
    void txt_SuchenNachKeyPress(); // Enter
    void btn_AbbrechenClick();
    audit::Suchkriterien kriterien() const;

    QLineEdit *txt_SuchenNach;
    QCheckBox *chk_Aufnahmedatum;
    QDateEdit *dat_DatumVon, *dat_DatumBis;
    QComboBox *box_Fachbereich, *box_SuchenIn, *box_Vergleichen;
    QPushButton *btn_Suche, *btn_Abbrechen;
    QLabel *pnl_eCatSuche;

protected:
    void showEvent(QShowEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    void suchen(bool knopf);
    AuditPage &m_page;
};
