/*
 * Shows either the address list of the current check or the logged rows of one earlier run, and
 * has the selected rows corrected or undone. The choice in the combo box decides which list the
 * grid holds, which table its ids belong to and what the button does. The dialog writes nothing to
 * the hospital system itself: it fills auftrag, calls starteJob with the job's name and then reads
 * ergebnis. The caller therefore sets starteJob and CorrectionMode before the dialog is shown, and
 * the list through setListe.
 */
#include "mastercheck/ktrkorrektur.h"

#include "exports/report.h"
#include "platform/database.h"
#include "platform/dialogs.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {
const QString Korrigieren = QStringLiteral("ausgewählte Sätze korrigieren");
// The caption is also the state of the button: AdressenKorrigieren compares it with this text to
// tell an undo from a correction. Both captions must therefore differ and be set from these
// constants.
const QString Rueckgaengig = QStringLiteral("Änderungen rückgängig machen");
const QString Aktuell = QStringLiteral("aktuelle Prüfung");
} // namespace

Tfrm_ktrKorrektur::Tfrm_ktrKorrektur(const QString &local, QWidget *parent) : QDialog(parent), m_local(local)
{
    setObjectName(QStringLiteral("frm_ktrKorrektur"));
    setWindowTitle(QStringLiteral("KTR Korrektur"));
    setModal(true);
    auto *l = new QVBoxLayout(this);
    cmbDatAuswahl = new QComboBox;
    cmbDatAuswahl->setObjectName(QStringLiteral("cmbDatAuswahl"));
    l->addWidget(cmbDatAuswahl);
    DBGrid1 = new QTableWidget;
    DBGrid1->setObjectName(QStringLiteral("DBGrid1"));
    DBGrid1->setSelectionBehavior(QAbstractItemView::SelectRows);
    DBGrid1->setSelectionMode(QAbstractItemView::ExtendedSelection);
    DBGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    l->addWidget(DBGrid1, 1);
    auto *knoepfe = new QHBoxLayout;
    XiButton1 = new QPushButton(Korrigieren);
    XiButton1->setObjectName(QStringLiteral("XiButton1"));
    XiButton14 = new QPushButton(QStringLiteral("Schließen"));
    XiButton14->setObjectName(QStringLiteral("XiButton14"));
    knoepfe->addStretch();
    knoepfe->addWidget(XiButton1);
    knoepfe->addWidget(XiButton14);
    l->addLayout(knoepfe);
    resize(900, 500);
    // activated fires for a choice of the user only. Filling the box in FormShow does not set it
    // off, so no list is read while the entries are still being built.
    connect(cmbDatAuswahl, &QComboBox::activated, this, [this] { cmbDatAuswahlChange(); });
    connect(XiButton1, &QPushButton::clicked, this, [this] { XiButton1Click(); });
    connect(XiButton14, &QPushButton::clicked, this, &QDialog::accept);
}

// Keeps the statement so that the first entry of the box can bring this list back after a logged
// run was looked at. A DbError is not caught here, unlike in cmbDatAuswahlChange.
void Tfrm_ktrKorrektur::setListe(const QString &sql, const QVariantList &values)
{
    m_sql = sql;
    m_values = values;
    zeigen(sql, values);
}

void Tfrm_ktrKorrektur::zeigen(const QString &sql, const QVariantList &values)
{
    druck::Auftrag a;
    a.sql = sql;
    a.values = values;
    const report::Daten d = report::lesen(m_local, a);
    // An id means something only together with its table, so the table is noted whenever the grid
    // is filled. It is told from the statement's text, case-sensitively: a statement on the
    // roll-back table must contain "Rollback", and one on the address list must not.
    m_tabelle = sql.contains(QLatin1String("Rollback")) ? QStringLiteral("v5_ktr_adresskorrekturRollback")
                                                        : QStringLiteral("v5_ktr_adresskorrektur");
    // What the correction keeps for itself (the fields before) is not shown; the mark of a run the hospital system
    // did not confirm (the program ended before its commit) is, as its status: that correction was not carried out.
    QList<int> sichtbar;
    QStringList koepfe;
    for (int c = 0; c < d.spalten.size(); ++c) {
        const QString &n = d.spalten[c];
        if (n.compare(QLatin1String("kis_vorher"), Qt::CaseInsensitive) == 0)
            continue;
        // Maps grid columns to result columns. With the result columns id, kis_vorher, chgdat it
        // holds 0 and 2, so grid column 1 shows result column 2.
        sichtbar << c;
        koepfe << (n.compare(QLatin1String("ausstehend"), Qt::CaseInsensitive) == 0 ? QStringLiteral("status") : n);
    }
    // A column the statement does not return gives -1, which no c equals, so its conversion is
    // simply left out.
    const int zeit = int(d.spalten.indexOf(QStringLiteral("chgdat")));
    const int mark = int(d.spalten.indexOf(QStringLiteral("ausstehend")));
    DBGrid1->clear();
    DBGrid1->setColumnCount(int(sichtbar.size()));
    DBGrid1->setHorizontalHeaderLabels(koepfe);
    DBGrid1->setRowCount(int(d.zeilen.size()));
    m_ids.clear();
    const int id = int(d.spalten.indexOf(QStringLiteral("id")));
    for (int r = 0; r < d.zeilen.size(); ++r) {
        for (int i = 0; i < sichtbar.size(); ++i) {
            const int c = sichtbar[i];
            QString text = d.zeilen[r].value(c);
            if (c == zeit)
                text = korrektur::zeitAnzeige(text);
            else if (c == mark)
                text = korrektur::status(text);
            DBGrid1->setItem(r, i, new QTableWidgetItem(text));
        }
        // One entry per grid row, in the same order: AdressenKorrigieren looks up the id by row
        // number, so the grid must not be sorted or lose rows without m_ids following. Without an
        // id column the entry is a null value.
        m_ids << (id >= 0 ? QVariant(d.zeilen[r].value(id)) : QVariant());
    }
}

void Tfrm_ktrKorrektur::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    FormShow();
}

// Builds the box anew whenever the dialog is shown. Entry 0 is the current check, and the entries
// after it follow the order of m_zeiten, on which cmbDatAuswahlChange relies.
void Tfrm_ktrKorrektur::FormShow()
{
    cmbDatAuswahl->clear();
    cmbDatAuswahl->addItem(Aktuell);
    cmbDatAuswahl->setCurrentIndex(0);
    m_zeiten.clear();
    QList<QDateTime> nichtAusgefuehrt, nichtBestaetigt;
    // Logged runs are address corrections; the chain modes have none to offer.
    if (CorrectionMode == korrektur::CorrectionMode::Adressen ||
        CorrectionMode == korrektur::CorrectionMode::AdressenEAP6) {
        try {
            // A correction whose program ended before its mark was cleared may have been carried out all the
            // same: the hospital system says so before the list does.
            if (starteJob && korrektur::offen(m_local)) {
                auftrag = korrektur::Auftrag();
                auftrag.art = korrektur::Auftrag::Art::Abgleichen;
                // The outcome is not looked at: a run that could not be settled keeps its mark and
                // gets its label below.
                starteJob(korrektur::KTRKorrektur);
            }
            m_zeiten = korrektur::korrekturzeiten(m_local);
            nichtAusgefuehrt = korrektur::nichtAusgefuehrt(m_local);
            nichtBestaetigt = korrektur::nichtBestaetigt(m_local);
        } catch (const DbError &e) {
            dlg::error(e.text());
        }
    }
    // German dates whatever the environment's language; a run the hospital system did not take says so, and so
    // does one it could not be asked about.
    for (const QDateTime &t : m_zeiten)
        cmbDatAuswahl->addItem(t.toString(QStringLiteral("dd.MM.yyyy hh:mm")) +
                               (nichtBestaetigt.contains(t)    ? QStringLiteral(" (nicht bestätigt)")
                                : nichtAusgefuehrt.contains(t) ? QStringLiteral(" (nicht ausgeführt)")
                                                               : QString()));
    XiButton1->setText(Korrigieren);
}

void Tfrm_ktrKorrektur::cmbDatAuswahlChange()
{
    const int i = cmbDatAuswahl->currentIndex();
    try {
        // Entry i stands for m_zeiten[i - 1], as entry 0 is the current check: the third entry, i
        // = 2, is the second run. An index of -1, no entry chosen, counts as the current check.
        if (i <= 0) {
            XiButton1->setText(Korrigieren);
            zeigen(m_sql, m_values);
            return;
        }
        XiButton1->setText(Rueckgaengig);
        // The time is compared as text and has to be written the way chgdat is stored, as in
        // "2026-12-12 10:41:00".
        zeigen(QStringLiteral("SELECT * FROM v5_ktr_adresskorrekturRollback WHERE chgdat = ? ORDER BY id"),
               {m_zeiten.value(i - 1).toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"))});
    } catch (const DbError &e) {
        dlg::error(e.text());
    }
}

void Tfrm_ktrKorrektur::XiButton1Click()
{
    if (DBGrid1->selectionModel()->selectedRows().isEmpty()) {
        dlg::task(QStringLiteral("Kein Datensatz ausgewählt"),
                  QStringLiteral("Bitte wählen Sie mindestens einen Datensatz aus, der korrigiert werden soll."));
        return;
    }
    KorrekturAusfuehren();
}

void Tfrm_ktrKorrektur::KorrekturAusfuehren()
{
    switch (CorrectionMode) {
    case korrektur::CorrectionMode::Adressen:
        AdressenKorrigieren();
        break;
    case korrektur::CorrectionMode::AdressenEAP6:
        dlg::task(QStringLiteral("AdressCorrectionEAP6"), QStringLiteral("do adress correction"));
        break;
    case korrektur::CorrectionMode::Verkettung:
        dlg::task(QStringLiteral("ChainCorrection"), QStringLiteral("do chain correction"));
        break;
    case korrektur::CorrectionMode::VerkettungEAP6:
        dlg::task(QStringLiteral("ChainCorrectionEAP6"), QStringLiteral("do chain correction"));
        break;
    }
}

void Tfrm_ktrKorrektur::AdressenKorrigieren()
{
    // Taken once, so that all rows of this run carry the same time. Runs started at 10:41:07 and
    // 10:41:52 both get 10:41:00 and are then listed together.
    const QDateTime zeit = korrektur::korrekturzeit(QDateTime::currentDateTime());
    const bool rueckgaengig = XiButton1->text() == Rueckgaengig;
    QList<int> reihen;
    for (const QModelIndex &ix : DBGrid1->selectionModel()->selectedRows())
        reihen << ix.row();
    // The selection comes in no dependable order; sorted, the rows are worked through as the grid
    // shows them.
    std::sort(reihen.begin(), reihen.end());
    try {
        QList<korrektur::Zeile> zeilen;
        // The rows are read again by id, not taken from the grid: its cells leave out kis_vorher,
        // which an undo needs, and hold times and marks already changed for display.
        for (int r : reihen)
            zeilen += korrektur::zeilen(m_local, QStringLiteral("SELECT * FROM %1 WHERE id = ?").arg(m_tabelle),
                                        {m_ids.value(r)});
        // The list is not read again after a run: a row undone already, or gone with a newer check, is no longer
        // there, and a run without it would report a correction that did not happen.
        if (zeilen.size() != reihen.size()) {
            dlg::error(QStringLiteral("Ausgewählte Datensätze sind nicht mehr vorhanden (bereits rückgängig gemacht "
                                      "oder durch eine neue Prüfung ersetzt); es wurde nichts geändert."));
            return;
        }
        // Starts from an empty order, so nothing is left over from an earlier run or from the
        // settling in FormShow.
        auftrag = korrektur::Auftrag();
        auftrag.art = rueckgaengig ? korrektur::Auftrag::Art::Rueckgaengig : korrektur::Auftrag::Art::Korrigieren;
        auftrag.zeilen = zeilen;
        auftrag.zeit = zeit;
    } catch (const DbError &e) {
        dlg::error(e.text());
        return;
    }
    // The job says why it did not write; a cancelled one says nothing.
    ergebnis = korrektur::Ergebnis();
    // ergebnis is cleared beforehand, so an earlier success cannot count for this run. As it is
    // read right here, starteJob must not return before the job has ended.
    if (!starteJob || !starteJob(korrektur::KTRKorrektur) || !ergebnis.ausgefuehrt)
        return;
    dlg::task(QStringLiteral("Korrektur abgeschlossen"),
              QStringLiteral("Die ausgewählten Datensätze wurden erfolgreich korrigiert."));
}
