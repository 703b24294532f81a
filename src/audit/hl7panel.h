#pragma once
// The settings of the automatic HL7 import on the tab "Import/Export" (Panel252, hidden like its caption
// Label223): the HL7 path, the interval and the button that switches the import on and off, and the tick of the
// main window's timer t_HL7Update that imports or waits for the workstation that does. Any change of path or
// interval switches the import off; after a start it is off until switched on again.
#include <QString>
#include <QWidget>

#include <functional>

class QKeyEvent;
class QLabel;
class QLineEdit;
class QPushButton;
class QTimer;

namespace audit {
class AuditDatabase;
}

class Hl7Panel : public QWidget {
    Q_OBJECT
public:
    // t_HL7Update: the main window's timer, owned by it.
    Hl7Panel(audit::AuditDatabase &database, QTimer &t_HL7Update, QWidget *parent = nullptr);

    // Runs a job in the job window and returns when it has ended (set by the wiring).
    std::function<void(const QString &name)> starteJob;
    // The main window is switching to the case-audit page (its TabChangeeCat): the edits' changes store nothing.
    std::function<bool()> tabWechsel;
    // Whose workstation holds the lock: the logged-in user.
    std::function<QString()> benutzer;

    // What the import job of the running tick works on.
    struct Auftrag {
        QString verbindung;
        QString pfad;
        QString benutzer;
    };
    const Auftrag &auftrag() const { return m_auftrag; }

    void btn_EcatEinstellungenImportpfadHL7Click();
    void txt_EcatEinstellungenImportpfadHL7Change();
    void txt_eCatEinstellungenImportHL7IntervallChange();
    // Whether a key may reach the interval box: the digits and backspace only.
    static bool txt_eCatEinstellungenImportHL7IntervallKeyPress(const QKeyEvent &key);
    void btn_eCatEinstellungenImportHL7AktivierenClick();
    void t_HL7UpdateTimer();

    QLabel *Label223; // the caption above the panel; the wiring places it
    QLabel *Label226, *Label251, *Label252;
    QLineEdit *txt_EcatEinstellungenImportpfadHL7, *txt_eCatEinstellungenImportHL7Intervall;
    QPushButton *btn_EcatEinstellungenImportpfadHL7, *btn_eCatEinstellungenImportHL7Aktivieren;
    QTimer &t_HL7Update;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool datenbankBereit(const QString &was);
    void ausschalten();

    audit::AuditDatabase &m_db;
    Auftrag m_auftrag;
};
