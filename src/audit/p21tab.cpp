/*
 * Builds the tab's widgets and turns their signals into stored settings and job starts. A folder
 * button only sets the text of its path edit; the edit's change signal then leads to the handler
 * that saves the path and, for the import folder, refreshes the file status labels. A start button
 * copies the current inputs into m_auftrag and hands a job name to the starteJob callback. Paths
 * go to the audit database, which is opened through datenbankBereit before its connection is used,
 * while the switch and the base rate go to the main database under hauptVerbindung. Database
 * errors in these saves end in a dialog.
 */
#include "audit/p21tab.h"

#include "audit/auditdb.h"
#include "audit/grouping.h"
#include "audit/p21datensatz.h"
#include "audit/p21einstellungen.h"
#include "audit/p21import.h"
#include "platform/ansi.h"
#include "platform/dialogs.h"
#include "platform/settingsstore.h"
#include "platform/widgets.h"

#include <QCheckBox>
#include <QDateEdit>
#include <QFile>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QVBoxLayout>

using widgets::named;
using widgets::readOnlyEdit;

namespace {

// Sets text and colour together, so a call also wipes an "Inhalt" or "Anzahl" that P21Spalten left
// on the same label.
void status(QLabel *l, bool vorhanden)
{
    l->setText(vorhanden ? QStringLiteral("vorhanden") : QStringLiteral("fehlt"));
    l->setStyleSheet(vorhanden ? QStringLiteral("color: green") : QStringLiteral("color: maroon"));
}

} // namespace

// The database is kept by reference and must outlive the tab. The signals are connected last, so
// the start values given to the widgets while they are built run no handler and write nothing to a
// database.
P21Tab::P21Tab(audit::AuditDatabase &database, QWidget *parent)
    : QWidget(parent), hauptVerbindung(conn::Main), m_db(database)
{
    setObjectName(QStringLiteral("TabSheet28"));
    auto *outer = new QVBoxLayout(this);

    // The IK edit is what added codes carry; no code of the tab fills it.
    auto *basis = new QGroupBox(QStringLiteral("Basisdaten"));
    auto *bl = new QHBoxLayout(basis);
    txt_EcatEinstellungenIK = readOnlyEdit("txt_EcatEinstellungenIK", QStringLiteral("16.05.2006"));
    txt_EcatEinstellungenKrankenhaus = readOnlyEdit("txt_EcatEinstellungenKrankenhaus", QStringLiteral("2"));
    bl->addWidget(new QLabel(QStringLiteral("IK Krankenhaus:")));
    bl->addWidget(txt_EcatEinstellungenIK);
    bl->addWidget(new QLabel(QStringLiteral("Krankenhaus:")));
    bl->addWidget(txt_EcatEinstellungenKrankenhaus, 1);
    // Hidden, as on the form: the audit period, the base rate and the audit feature switch.
    auto *auditVon = new QLabel(QStringLiteral("Audit von:"));
    auto *auditBis = new QLabel(QStringLiteral("Audit bis:"));
    auto *baserate = new QLabel(QStringLiteral("Baserate:"));
    dt_EcatEinstellungenAuditVon = named(new QDateEdit(QDate::currentDate()), "dt_EcatEinstellungenAuditVon");
    dt_EcatEinstellungenAuditBis = named(new QDateEdit(QDate::currentDate()), "dt_EcatEinstellungenAuditBis");
    txt_EcatEinstellungenBaserate = named(new QLineEdit, "txt_EcatEinstellungenBaserate");
    btn_ServiceECatBaserate = named(new QPushButton(QStringLiteral("Speichern")), "btn_ServiceECatBaserate");
    chk_ServiceeCatFunktionAktivieren =
        named(new QCheckBox(QStringLiteral("Audit aktivieren")), "chk_ServiceeCatFunktionAktivieren");
    // Adding the widgets to the layout makes the group box their owner. The explicit hide() is
    // needed as well: without it they would appear together with the tab, since Qt shows a
    // parent's children unless they were hidden explicitly.
    for (QWidget *w : std::initializer_list<QWidget *>{
             auditVon, dt_EcatEinstellungenAuditVon, auditBis, dt_EcatEinstellungenAuditBis, baserate,
             txt_EcatEinstellungenBaserate, btn_ServiceECatBaserate, chk_ServiceeCatFunktionAktivieren}) {
        bl->addWidget(w);
        w->hide();
    }
    outer->addWidget(basis);

    auto *panels = new QHBoxLayout;
    outer->addLayout(panels, 1);

    auto *imp = new QGroupBox(QStringLiteral("Import §21"));
    auto *ig = new QGridLayout(imp);
    txt_EcatEinstellungenImportpfad = readOnlyEdit("txt_EcatEinstellungenImportpfad", QStringLiteral("16.05.2006"));
    btn_EcatEinstellungenImportpfad = named(new QPushButton(QStringLiteral("...")), "btn_EcatEinstellungenImportpfad");
    ig->addWidget(new QLabel(QStringLiteral("Importpfad:")), 0, 0);
    ig->addWidget(txt_EcatEinstellungenImportpfad, 0, 1);
    ig->addWidget(btn_EcatEinstellungenImportpfad, 0, 2);
    chk_AuditImportStand = named(new QRadioButton(QStringLiteral("2007")), "chk_AuditImportStand");
    // P21Spalten compares headers only while this button is checked.
    chk_AuditImportStand->setChecked(true);
    ig->addWidget(new QLabel(QStringLiteral("Stand:")), 1, 0);
    ig->addWidget(chk_AuditImportStand, 1, 1);
    // Each row holds the address of a label member, through which the loop below stores the new
    // label. The members have no value before that, so statusZeilen may be used only after this
    // loop. A file added here needs its entry there too, or its label stays at "fehlt".
    const struct {
        const char *caption;
        QLabel **label;
        const char *name;
    } zeilen[] = {
        {"Abrechnungsdaten (abrechnung.csv):", &lbl_eCatEinstellungenAbrechnung, "lbl_eCatEinstellungenAbrechnung"},
        {"Ausbildungsstätten (ausbildung.csv):", &lbl_eCatEinstellungenAusbildung, "lbl_eCatEinstellungenAusbildung"},
        {"Diagnosenangaben (icd.csv):", &lbl_eCatEinstellungenICD, "lbl_eCatEinstellungenICD"},
        {"Entgeltdaten (entgelte.csv):", &lbl_eCatEinstellungenEntgelt, "lbl_eCatEinstellungenEntgelt"},
        {"Fachabteilungsangaben (fab.csv):", &lbl_eCatEinstellungenFAB, "lbl_eCatEinstellungenFAB"},
        {"Kalkulationsverfahren u. Leistungsdaten (kostenmodul.csv):", &lbl_eCatEinstellungenKostenmodul,
         "lbl_eCatEinstellungenKostenmodul"},
        {"Kostendaten (kosten.csv):", &lbl_eCatEinstellungenKosten, "lbl_eCatEinstellungenKosten"},
        {"Krankenhausbezogene Daten (Krankenhaus.csv):", &lbl_eCatEinstellungenKrankenhaus,
         "lbl_eCatEinstellungenKrankenhaus"},
        {"Medizinische Daten des Behandlungsfalls (Fall.csv):", &lbl_eCatEinstellungenFall,
         "lbl_eCatEinstellungenFall"},
        {"Prozedurenangaben (ops.csv):", &lbl_eCatEinstellungenOPS, "lbl_eCatEinstellungenOPS"},
    };
    // Rows 0 and 1 hold the path and the "Stand" button. The ten files take rows 2 to 11, which
    // leaves row 12 for the start button and row 13 for the stretch that pushes everything up.
    int row = 2;
    for (const auto &z : zeilen) {
        *z.label = named(new QLabel(QStringLiteral("fehlt")), z.name);
        // The captions are plain char literals with umlauts, hence the UTF-8 conversion.
        ig->addWidget(new QLabel(QString::fromUtf8(z.caption)), row, 0, 1, 2);
        ig->addWidget(*z.label, row, 2, Qt::AlignRight);
        ++row;
    }
    btn_EcatEinstellungenImportStarten =
        named(new QPushButton(QStringLiteral("Import starten")), "btn_EcatEinstellungenImportStarten");
    ig->addWidget(btn_EcatEinstellungenImportStarten, row, 2);
    ig->setRowStretch(row + 1, 1);
    panels->addWidget(imp, 1);

    auto *exp = new QGroupBox(QStringLiteral("Export"));
    auto *eg = new QGridLayout(exp);
    txt_EcatEinstellungenExportPfad = readOnlyEdit("txt_EcatEinstellungenExportPfad", QString());
    btn_EcatEinstellungenExportpfad = named(new QPushButton(QStringLiteral("...")), "btn_EcatEinstellungenExportpfad");
    eg->addWidget(new QLabel(QStringLiteral("Exportpfad:")), 0, 0);
    eg->addWidget(txt_EcatEinstellungenExportPfad, 0, 1);
    eg->addWidget(btn_EcatEinstellungenExportpfad, 0, 2);
    chk_AuditExportNurP21Daten = named(new QRadioButton(QStringLiteral("Nur §21 Daten")), "chk_AuditExportNurP21Daten");
    chk_AuditExportNurP21Daten->setChecked(true);
    eg->addWidget(chk_AuditExportNurP21Daten, 1, 0, 1, 3);
    chk_AuditExportErweitertesDatenformat =
        named(new QCheckBox(QStringLiteral("Originaldaten mit Audit-Daten ersetzen")),
              "chk_AuditExportErweitertesDatenformat");
    // Becomes auditWerte of the job's order when a start button is pressed.
    chk_AuditExportErweitertesDatenformat->setChecked(true);
    eg->addWidget(chk_AuditExportErweitertesDatenformat, 2, 0, 1, 3);
    btn_EcatEinstellungenExportStarten =
        named(new QPushButton(QStringLiteral("Export starten")), "btn_EcatEinstellungenExportStarten");
    eg->addWidget(btn_EcatEinstellungenExportStarten, 3, 2);
    eg->setRowStretch(4, 1);
    panels->addWidget(exp, 1);

    connect(btn_EcatEinstellungenImportpfad, &QPushButton::clicked, this,
            &P21Tab::btn_EcatEinstellungenImportpfadClick);
    connect(btn_EcatEinstellungenExportpfad, &QPushButton::clicked, this,
            &P21Tab::btn_EcatEinstellungenExportpfadClick);
    // textChanged also fires when code calls setText, which is how a chosen folder arrives;
    // textEdited would stay silent then.
    connect(txt_EcatEinstellungenImportpfad, &QLineEdit::textChanged, this,
            &P21Tab::txt_EcatEinstellungenImportpfadChange);
    connect(txt_EcatEinstellungenExportPfad, &QLineEdit::textChanged, this,
            &P21Tab::txt_EcatEinstellungenExportPfadChange);
    connect(btn_EcatEinstellungenImportStarten, &QPushButton::clicked, this,
            &P21Tab::btn_EcatEinstellungenImportStartenClick);
    connect(btn_EcatEinstellungenExportStarten, &QPushButton::clicked, this,
            &P21Tab::btn_EcatEinstellungenExportStartenClick);
    // clicked, unlike toggled, is not emitted by setChecked, so showing a stored state in the box
    // from code does not write it back.
    connect(chk_ServiceeCatFunktionAktivieren, &QCheckBox::clicked, this,
            &P21Tab::chk_ServiceeCatFunktionAktivierenClick);
    connect(btn_ServiceECatBaserate, &QPushButton::clicked, this, &P21Tab::btn_ServiceECatBaserateClick);
}

// Lets the user pick a folder and puts it into the edit; saving is left to the edit's change
// handler. An empty answer from the dialog leaves the edit as it is and gives false.
bool P21Tab::ordnerWaehlen(QLineEdit *edit)
{
    QString ordner = dlg::directory(QStringLiteral("Wählen Sie das Zielverzeichnis aus"));
    if (ordner.isEmpty())
        return false;
    // The path always ends in a separator: "C:/daten" becomes "C:/daten/", while "C:/" stays as it
    // is.
    if (!ordner.endsWith(QLatin1Char('/')) && !ordner.endsWith(QLatin1Char('\\')))
        ordner += QLatin1Char('/');
    // Only a changed text runs the edit's change handler.
    edit->setText(ordner);
    // True means that a folder was chosen, even if it equals the old one and no handler ran.
    return true;
}

void P21Tab::btn_EcatEinstellungenImportpfadClick()
{
    ordnerWaehlen(txt_EcatEinstellungenImportpfad);
}

void P21Tab::btn_EcatEinstellungenExportpfadClick()
{
    ordnerWaehlen(txt_EcatEinstellungenExportPfad);
}

// Must come before any use of m_db.connection() in this tab. The text passed in is the message for
// a failure, so callers just return on false and show nothing themselves.
bool P21Tab::datenbankBereit(const QString &was)
{
    return m_db.openOrReport(was);
}

// During a page switch neither the labels nor the stored path are touched. The callback is tested
// first because calling an empty std::function throws.
void P21Tab::txt_EcatEinstellungenImportpfadChange()
{
    if (tabWechsel && tabWechsel())
        return;
    const QString ordner = txt_EcatEinstellungenImportpfad->text();
    // Done before the database is needed, so the labels match the folder shown even when the path
    // cannot be saved.
    for (const auto &[label, datei] : statusZeilen())
        status(label, !audit::P21Import::dateiPfad(ordner, datei).isEmpty());
    if (!datenbankBereit(QStringLiteral("Der Importpfad konnte nicht gespeichert werden.")))
        return;
    // The error has to be caught here, as Qt does not support exceptions leaving a slot. The edit
    // keeps the new text, and a later start uses it although it was not stored.
    try {
        audit::P21Einstellungen(m_db.connection()).importpfadSpeichern(ordner);
    } catch (const DbError &e) {
        dlg::error(QStringLiteral("Der Importpfad konnte nicht gespeichert werden.\n\n%1").arg(e.text()));
    }
}

// Does not ask tabWechsel, so a change made during a page switch is saved at once. No status label
// depends on the export folder.
void P21Tab::txt_EcatEinstellungenExportPfadChange()
{
    if (!datenbankBereit(QStringLiteral("Der Exportpfad konnte nicht gespeichert werden.")))
        return;
    try {
        audit::P21Einstellungen(m_db.connection()).exportpfadSpeichern(txt_EcatEinstellungenExportPfad->text());
    } catch (const DbError &e) {
        dlg::error(QStringLiteral("Der Exportpfad konnte nicht gespeichert werden.\n\n%1").arg(e.text()));
    }
}

// Both jobs start here. The order is filled completely before starteJob is called, otherwise the
// job would find the values of the previous start.
void P21Tab::starten(const QString &job)
{
    // The worker's connection is cloned from the audit database's, which must be open here.
    if (!datenbankBereit(QStringLiteral("Die Audit-Datenbank ist nicht erreichbar.")))
        return;
    m_auftrag.verbindung = m_db.connection();
    m_auftrag.importOrdner = txt_EcatEinstellungenImportpfad->text();
    m_auftrag.exportOrdner = txt_EcatEinstellungenExportPfad->text();
    m_auftrag.auditWerte = chk_AuditExportErweitertesDatenformat->isChecked();
    // m_auftrag is filled alike for both jobs, so the name alone tells the callback which one to
    // run.
    if (starteJob)
        starteJob(job);
}

void P21Tab::btn_EcatEinstellungenImportStartenClick()
{
    starten(QStringLiteral("P21Import"));
}

void P21Tab::btn_EcatEinstellungenExportStartenClick()
{
    starten(QStringLiteral("AuditExport"));
}

// The lower-case names serve two lookups: dateiPfad, which ignores case and so also finds
// "Fall.csv", and P21Datensatz::datei, whose result P21Spalten dereferences. A name listed here
// must therefore be known there.
QList<QPair<QLabel *, QString>> P21Tab::statusZeilen() const
{
    return {{lbl_eCatEinstellungenAbrechnung, QStringLiteral("abrechnung.csv")},
            {lbl_eCatEinstellungenAusbildung, QStringLiteral("ausbildung.csv")},
            {lbl_eCatEinstellungenICD, QStringLiteral("icd.csv")},
            {lbl_eCatEinstellungenEntgelt, QStringLiteral("entgelte.csv")},
            {lbl_eCatEinstellungenFAB, QStringLiteral("fab.csv")},
            {lbl_eCatEinstellungenKostenmodul, QStringLiteral("kostenmodul.csv")},
            {lbl_eCatEinstellungenKosten, QStringLiteral("kosten.csv")},
            {lbl_eCatEinstellungenKrankenhaus, QStringLiteral("krankenhaus.csv")},
            {lbl_eCatEinstellungenFall, QStringLiteral("fall.csv")},
            {lbl_eCatEinstellungenOPS, QStringLiteral("ops.csv")}};
}

// Writes to a label only when a header differs; a missing, unreadable or matching file keeps the
// text it had. An earlier "Inhalt" or "Anzahl" is thus not cleared by a second call, only by the
// import edit's change handler.
void P21Tab::P21Spalten()
{
    const QString ordner = txt_EcatEinstellungenImportpfad->text();
    for (const auto &[label, datei] : statusZeilen()) {
        QFile file(audit::P21Import::dateiPfad(ordner, datei));
        // dateiPfad gives an empty path for a missing file.
        if (file.fileName().isEmpty() || !file.open(QIODevice::ReadOnly))
            continue;
        // The first line only, as far as a header can go.
        const QString gelesen = ansi::decode(file.readLine(audit::P21Datensatz::kMaxZeile));
        // Cuts at the first line-break character, so "A;B\r\n" matches at index 3 and leaves
        // "A;B". The "$" branch matches at the end of a line that has no break, which then stays
        // whole.
        const QString zeile = gelesen.left(gelesen.indexOf(QRegularExpression(QStringLiteral("[\\r\\n]|$"))));
        if (!chk_AuditImportStand->isChecked())
            continue;
        const auto kopf = audit::P21Datensatz::kopfPruefen(*audit::P21Datensatz::datei(datei), zeile);
        // Any other result of the check leaves the label alone.
        if (kopf != audit::P21Datensatz::Kopf::Inhalt && kopf != audit::P21Datensatz::Kopf::Anzahl)
            continue;
        label->setText(kopf == audit::P21Datensatz::Kopf::Inhalt ? QStringLiteral("Inhalt") : QStringLiteral("Anzahl"));
        label->setStyleSheet(QStringLiteral("color: maroon"));
    }
}

// clicked arrives after the box has changed, so isChecked() is already the new state. If saving
// fails, the box keeps that state although the stored value is the old one.
void P21Tab::chk_ServiceeCatFunktionAktivierenClick()
{
    try {
        SettingsStore(hauptVerbindung)
            .upsert(QStringLiteral("CAT:AKT"),
                    chk_ServiceeCatFunktionAktivieren->isChecked() ? QStringLiteral("1") : QStringLiteral("0"));
    } catch (const DbError &e) {
        dlg::error(QStringLiteral("Die Einstellung konnte nicht gespeichert werden.\n\n%1").arg(e.text()));
    }
}

void P21Tab::btn_ServiceECatBaserateClick()
{
    try {
        // Only outer blanks are removed: " 2800,50 " is stored as "2800,50", with the comma as
        // typed.
        SettingsStore(hauptVerbindung).upsert(audit::KeyBaserate, txt_EcatEinstellungenBaserate->text().trimmed());
    } catch (const DbError &e) {
        dlg::error(QStringLiteral("Die Baserate konnte nicht gespeichert werden.\n\n%1").arg(e.text()));
        // Leaves early so that the success message follows only a completed save.
        return;
    }
    dlg::info(QStringLiteral("Änderung gespeichert!"));
}
