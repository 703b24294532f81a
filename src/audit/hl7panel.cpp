/*
 * Turns edits and clicks in the panel into updates of the settings row, and the timer's timeouts
 * into import runs. A changed path or interval first stops the timer and is then stored, while the
 * button stores the status first and touches the timer only when that worked. At a timeout the
 * handler fills m_auftrag, which the import job reads through auftrag(), and lets Hl7Takt start
 * the jobs through starteJob. The button's caption doubles as the on/off state. A DbError from
 * storing or from a tick ends in a dialog here.
 */
#include "audit/hl7panel.h"

#include "audit/auditdb.h"
#include "audit/hl7planung.h"
#include "platform/dialogs.h"
#include "platform/widgets.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QTimer>

using widgets::named;

Hl7Panel::Hl7Panel(audit::AuditDatabase &database, QTimer &timer, QWidget *parent)
    : QWidget(parent), t_HL7Update(timer), m_db(database)
{
    setObjectName(QStringLiteral("Panel252"));
    Label223 = named(new QLabel(QStringLiteral("Import HL7")), "Label223");
    Label223->setVisible(false);
    auto *l = new QHBoxLayout(this);
    Label226 = named(new QLabel(QStringLiteral("Importpfad:")), "Label226");
    txt_EcatEinstellungenImportpfadHL7 = named(new QLineEdit, "txt_EcatEinstellungenImportpfadHL7");
    txt_EcatEinstellungenImportpfadHL7->setReadOnly(true);
    btn_EcatEinstellungenImportpfadHL7 =
        named(new QPushButton(QStringLiteral("...")), "btn_EcatEinstellungenImportpfadHL7");
    Label251 = named(new QLabel(QStringLiteral("Alle")), "Label251");
    txt_eCatEinstellungenImportHL7Intervall =
        named(new QLineEdit(QStringLiteral("1")), "txt_eCatEinstellungenImportHL7Intervall");
    // Three digits allow at most 999 minutes, so minuten * 60000 stays at or below 59,940,000 and
    // fits an int.
    txt_eCatEinstellungenImportHL7Intervall->setMaxLength(3);
    // Only digits reach the interval: typed keys are filtered, pasted text is held by the validator.
    txt_eCatEinstellungenImportHL7Intervall->installEventFilter(this);
    txt_eCatEinstellungenImportHL7Intervall->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,3}")), this));
    Label252 = named(new QLabel(QStringLiteral("Minuten prüfen ")), "Label252");
    btn_eCatEinstellungenImportHL7Aktivieren =
        named(new QPushButton(QStringLiteral("Aktivieren")), "btn_eCatEinstellungenImportHL7Aktivieren");
    l->addWidget(Label226);
    l->addWidget(txt_EcatEinstellungenImportpfadHL7, 1);
    l->addWidget(btn_EcatEinstellungenImportpfadHL7);
    l->addWidget(Label251);
    l->addWidget(txt_eCatEinstellungenImportHL7Intervall);
    l->addWidget(Label252);
    l->addWidget(btn_eCatEinstellungenImportHL7Aktivieren);
    setVisible(false);

    // The import starts switched off, whatever state the timer was handed over in.
    t_HL7Update.stop();
    t_HL7Update.setInterval(0);
    connect(&t_HL7Update, &QTimer::timeout, this, &Hl7Panel::t_HL7UpdateTimer);
    connect(btn_EcatEinstellungenImportpfadHL7, &QPushButton::clicked, this,
            &Hl7Panel::btn_EcatEinstellungenImportpfadHL7Click);
    connect(txt_EcatEinstellungenImportpfadHL7, &QLineEdit::textChanged, this,
            &Hl7Panel::txt_EcatEinstellungenImportpfadHL7Change);
    // Connected only after the box has its starting text "1", so building the panel stores
    // nothing.
    connect(txt_eCatEinstellungenImportHL7Intervall, &QLineEdit::textChanged, this,
            &Hl7Panel::txt_eCatEinstellungenImportHL7IntervallChange);
    connect(btn_eCatEinstellungenImportHL7Aktivieren, &QPushButton::clicked, this,
            &Hl7Panel::btn_eCatEinstellungenImportHL7AktivierenClick);
}

bool Hl7Panel::txt_eCatEinstellungenImportHL7IntervallKeyPress(const QKeyEvent &key)
{
    // Backspace is recognised by its key code, since its text is no digit and the test below would
    // refuse it.
    if (key.key() == Qt::Key_Backspace)
        return true;
    const QString text = key.text();
    return text.size() == 1 && text[0] >= QLatin1Char('0') && text[0] <= QLatin1Char('9');
}

bool Hl7Panel::eventFilter(QObject *watched, QEvent *event)
{
    // Keys that edit nothing (arrows, Tab, shortcuts) pass as they are.
    if (watched == txt_eCatEinstellungenImportHL7Intervall && event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        // Returning true swallows the key: "5" goes on to the box, "a" ends here.
        if (!key->text().isEmpty() && !txt_eCatEinstellungenImportHL7IntervallKeyPress(*key))
            return true;
    }
    return QWidget::eventFilter(watched, event);
}

// was is the sentence handed on for the report; on false the handlers return without a dialog of
// their own.
bool Hl7Panel::datenbankBereit(const QString &was)
{
    return m_db.openOrReport(was);
}

// Changes only the timer and the caption; the stored status is written by the handlers that save a
// setting.
void Hl7Panel::ausschalten()
{
    t_HL7Update.stop();
    btn_eCatEinstellungenImportHL7Aktivieren->setText(QStringLiteral("Aktivieren"));
}

void Hl7Panel::btn_EcatEinstellungenImportpfadHL7Click()
{
    QString ordner = dlg::directory(QStringLiteral("Wählen Sie das Zielverzeichnis aus"));
    if (ordner.isEmpty())
        return;
    // Either separator counts as an ending: "C:/hl7" becomes "C:/hl7/", while "C:/" stays as it
    // is.
    if (!ordner.endsWith(QLatin1Char('/')) && !ordner.endsWith(QLatin1Char('\\')))
        ordner += QLatin1Char('/');
    // Storing is left to the textChanged handler this sets off. Choosing the same folder again
    // changes no text, so nothing is stored and a running import stays on.
    txt_EcatEinstellungenImportpfadHL7->setText(ordner);
}

void Hl7Panel::txt_EcatEinstellungenImportpfadHL7Change()
{
    // Must come before ausschalten(), or a mere page switch that fills the box would stop the
    // import.
    if (tabWechsel && tabWechsel())
        return;
    ausschalten();
    if (!datenbankBereit(QStringLiteral("Der HL7-Importpfad konnte nicht gespeichert werden.")))
        return;
    try {
        audit::Hl7Einstellungen(m_db.connection()).pfadSpeichern(txt_EcatEinstellungenImportpfadHL7->text());
    } catch (const DbError &e) {
        dlg::error(QStringLiteral("Der HL7-Importpfad konnte nicht gespeichert werden.\n\n%1").arg(e.text()));
    }
}

void Hl7Panel::txt_eCatEinstellungenImportHL7IntervallChange()
{
    if (tabWechsel && tabWechsel())
        return;
    // Runs for each typed digit, and before the database is opened, so the timer is off even when
    // storing fails.
    ausschalten();
    if (!datenbankBereit(QStringLiteral("Der Updateintervall konnte nicht gespeichert werden.")))
        return;
    try {
        audit::Hl7Einstellungen(m_db.connection())
            .intervallSpeichern(txt_eCatEinstellungenImportHL7Intervall->text(), false);
    } catch (const DbError &e) {
        dlg::error(QStringLiteral("Der Updateintervall konnte nicht gespeichert werden.\n\n%1").arg(e.text()));
    }
}

void Hl7Panel::btn_eCatEinstellungenImportHL7AktivierenClick()
{
    const QString text = txt_eCatEinstellungenImportHL7Intervall->text();
    const int minuten = text.toInt();
    if (minuten <= 0) {
        dlg::error(QStringLiteral("Der Updateintervall muss größer als 0 Minuten sein!"));
        return;
    }
    // Read before anything is changed: the caption names what a click will do, so "Aktivieren"
    // means the import is off now.
    const bool an = btn_eCatEinstellungenImportHL7Aktivieren->text() == QLatin1String("Aktivieren");
    if (!datenbankBereit(QStringLiteral("Der HL7-Import konnte nicht umgeschaltet werden.")))
        return;
    // Stored before the timer is touched, so after a failure the timer, the caption and the stored
    // status still agree.
    try {
        audit::Hl7Einstellungen(m_db.connection()).intervallSpeichern(text, an);
    } catch (const DbError &e) {
        dlg::error(QStringLiteral("Der HL7-Import konnte nicht umgeschaltet werden.\n\n%1").arg(e.text()));
        return;
    }
    if (an) {
        // The timer counts in milliseconds: 5 minutes give 300000.
        t_HL7Update.setInterval(minuten * 60000);
        t_HL7Update.start();
        btn_eCatEinstellungenImportHL7Aktivieren->setText(QStringLiteral("Deaktivieren"));
    } else {
        ausschalten();
    }
}

void Hl7Panel::t_HL7UpdateTimer()
{
    // The jobs below may run an event loop while they work, in which a further timeout would start
    // a second tick inside this one. The timer therefore rests until the tick is over.
    t_HL7Update.stop();
    if (!datenbankBereit(QStringLiteral("Der HL7-Import konnte nicht ausgeführt werden."))) {
        ausschalten();
        return;
    }
    // Filled anew at each tick and before any job starts, because the import job takes its
    // connection, path and user from here.
    m_auftrag.verbindung = m_db.connection();
    m_auftrag.pfad = txt_EcatEinstellungenImportpfadHL7->text();
    m_auftrag.benutzer = benutzer ? benutzer() : QString();
    // The empty last member leaves the clock to Hl7Takt, which then uses the current time.
    audit::Hl7Takt takt{m_auftrag.verbindung, m_auftrag.benutzer, starteJob, {}};
    try {
        takt.ausfuehren();
    } catch (const DbError &e) {
        // The automatic import stays off until it is switched on again.
        dlg::error(QStringLiteral("Der HL7-Import konnte nicht ausgeführt werden.\n\n%1").arg(e.text()));
        ausschalten();
        return;
    }
    // The interval counts from the end of the tick, so a long import delays the next one and never
    // overlaps it.
    t_HL7Update.start();
}
