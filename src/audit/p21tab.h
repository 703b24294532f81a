#pragma once
// The tab "Import/Export" of the case-audit page: the folders of the §21 data set, which of its files the import
// folder holds, and the start of the import and the export. The jobs run on a worker thread; what they need of the
// tab is taken when a start button is pressed (auftrag), never read from the widgets by the job.
#include <QString>
#include <QWidget>

#include <functional>

class QCheckBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace audit {
class AuditDatabase;
}

class P21Tab : public QWidget {
    Q_OBJECT
public:
    explicit P21Tab(audit::AuditDatabase &database, QWidget *parent = nullptr);

    // Runs a job in the job window and returns when it has ended (set by the wiring).
    std::function<void(const QString &name)> starteJob;
    // The main window is switching to the case-audit page (its TabChangeeCat): the import edit's change waits.
    std::function<bool()> tabWechsel;

    // What a started job works on.
    struct Auftrag {
        QString verbindung;
        QString importOrdner;
        QString exportOrdner;
        bool auditWerte = true;
    };
    const Auftrag &auftrag() const { return m_auftrag; }

    void btn_EcatEinstellungenImportpfadClick();
    void btn_EcatEinstellungenExportpfadClick();
    void txt_EcatEinstellungenImportpfadChange();
    void txt_EcatEinstellungenExportPfadChange();
    void btn_EcatEinstellungenImportStartenClick();
    void btn_EcatEinstellungenExportStartenClick();
    // The header check of the import folder's files: a file whose first line differs from the header names of its
    // layout gets "Inhalt" or "Anzahl" in maroon on its status line. No control calls it.
    void P21Spalten();
    // The audit settings of the main database behind the hidden controls of "Basisdaten": the audit feature switch
    // ("CAT:AKT", "1" on, "0" off) and the base rate of the grouping ("CAT:BASE", the text of "Baserate:").
    void chk_ServiceeCatFunktionAktivierenClick();
    void btn_ServiceECatBaserateClick();
    // The main database, which keeps the settings table v5_einstellungen.
    QString hauptVerbindung;

    QLineEdit *txt_EcatEinstellungenIK, *txt_EcatEinstellungenKrankenhaus;
    QDateEdit *dt_EcatEinstellungenAuditVon, *dt_EcatEinstellungenAuditBis; // hidden, read by nothing
    QLineEdit *txt_EcatEinstellungenBaserate;                               // hidden
    QPushButton *btn_ServiceECatBaserate;                                   // hidden
    QCheckBox *chk_ServiceeCatFunktionAktivieren;                           // hidden
    QLineEdit *txt_EcatEinstellungenImportpfad, *txt_EcatEinstellungenExportPfad;
    QPushButton *btn_EcatEinstellungenImportpfad, *btn_EcatEinstellungenExportpfad;
    QPushButton *btn_EcatEinstellungenImportStarten, *btn_EcatEinstellungenExportStarten;
    QRadioButton *chk_AuditImportStand, *chk_AuditExportNurP21Daten;
    QCheckBox *chk_AuditExportErweitertesDatenformat;
    QLabel *lbl_eCatEinstellungenAbrechnung, *lbl_eCatEinstellungenAusbildung, *lbl_eCatEinstellungenICD,
        *lbl_eCatEinstellungenEntgelt, *lbl_eCatEinstellungenFAB, *lbl_eCatEinstellungenKostenmodul,
        *lbl_eCatEinstellungenKosten, *lbl_eCatEinstellungenKrankenhaus, *lbl_eCatEinstellungenFall,
        *lbl_eCatEinstellungenOPS;

private:
    // The status label of each file, in the order of the status lines.
    QList<QPair<QLabel *, QString>> statusZeilen() const;
    bool ordnerWaehlen(QLineEdit *edit);
    bool datenbankBereit(const QString &was);
    void starten(const QString &job);

    audit::AuditDatabase &m_db;
    Auftrag m_auftrag;
};
