#pragma once
// The dialog "KTR Korrektur": lists the address differences of the last check run (or the chain errors) and writes
// the chosen rows' directory addresses into the hospital system; a logged correction run chosen in the date list
// is undone row by row.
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
    // `local`: the main database; `schema`: the text of the schema edit as it stands when the dialog writes.
    Tfrm_ktrKorrektur(const QString &local, QWidget *parent = nullptr);

    korrektur::CorrectionMode CorrectionMode = korrektur::CorrectionMode::Adressen;
    // Opens the hospital-system connection for writing as the check run would; false when none can be had (any
    // message already shown).
    std::function<bool(kis::Connection &)> KISVerbindungOeffnen;
    std::function<QString()> schema;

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
