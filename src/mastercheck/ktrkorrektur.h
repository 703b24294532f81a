#pragma once
// The dialog "KTR Korrektur": lists the address differences of the last check run (or the chain errors) and writes
// the chosen rows' directory addresses into the hospital system; a logged correction run chosen in the date list
// is undone row by row. The writing runs as the job "KTRKorrektur" in the job window, with "Abbrechen", so the
// window is not held while the hospital system waits; so does the check of corrections not confirmed yet, before the
// date list says whether they were carried out.
#include "mastercheck/korrektur.h"

#include <QDialog>
#include <QVariantList>

#include <functional>

class QComboBox;
class QPushButton;
class QTableWidget;

class Tfrm_ktrKorrektur : public QDialog {
    Q_OBJECT
public:
    // `local`: the main database.
    Tfrm_ktrKorrektur(const QString &local, QWidget *parent = nullptr);

    korrektur::CorrectionMode CorrectionMode = korrektur::CorrectionMode::Adressen;
    // Starts a job of the job window by name and returns when it has ended (the main window's StarteJob); false
    // when it could not start. Without it nothing is written.
    std::function<bool(const QString &)> starteJob;
    // What the job "KTRKorrektur" does next (the check page adds its connection texts and schema), and what it
    // came to.
    korrektur::Auftrag auftrag;
    korrektur::Ergebnis ergebnis;

    // The grid's rows: the statement of the opener.
    void setListe(const QString &sql, const QVariantList &values);

    void FormShow();
    void cmbDatAuswahlChange();
    void XiButton1Click();
    void KorrekturAusfuehren();
    void AdressenKorrigieren();

    QTableWidget *DBGrid1 = nullptr;
    QComboBox *cmbDatAuswahl = nullptr;
    QPushButton *XiButton1 = nullptr;
    QPushButton *XiButton14 = nullptr;

protected:
    void showEvent(QShowEvent *event) override;

private:
    void zeigen(const QString &sql, const QVariantList &values);

    QString m_local;
    QString m_sql;
    QVariantList m_values;
    QList<QDateTime> m_zeiten;
    // The table the grid's rows come from (their ids).
    QString m_tabelle;
    QVariantList m_ids;
};
