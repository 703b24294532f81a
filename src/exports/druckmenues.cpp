#include "exports/druckmenues.h"

#include "app/maindata.h"
#include "app/mainwindow.h"
#include "app/noderecords.h"
#include "directory/adressenpage.h"
#include "exports/ansisavefile.h"
#include "exports/druckvorschau.h"
#include "exports/report.h"
#include "platform/database.h"
#include "platform/dialogs.h"
#include "platform/drucker.h"
#include "platform/text.h"
#include "platform/virtualtree.h"
#include "platform/widgets.h"

#include <QBuffer>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMenu>
#include <QPdfWriter>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScreen>
#include <QStandardPaths>
#include <QTemporaryFile>
#include <QVBoxLayout>

#include <algorithm>
#include <vector>

namespace {

// The selected nodes as the list shows them, top to bottom, whatever order they were chosen in: a print keeps the
// order of the page (a tree's nodes each before those below it).
QList<VNode *> gewaehlt(VirtualTree *tree)
{
    if (!tree || !tree->selectionModel())
        return {};
    std::vector<std::pair<QList<int>, VNode *>> zeilen;
    for (const QModelIndex &i : tree->selectionModel()->selectedRows(0)) {
        QList<int> pfad;
        for (QModelIndex j = i; j.isValid(); j = j.parent())
            pfad.prepend(j.row());
        zeilen.emplace_back(std::move(pfad), tree->treeModel()->nodeOf(i));
    }
    std::sort(zeilen.begin(), zeilen.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    QList<VNode *> out;
    for (const auto &z : zeilen)
        out << z.second;
    return out;
}

// The records of the selected nodes, as the list shows them.
template <class Record> QList<Record> auswahl(VirtualTree *tree)
{
    QList<Record> out;
    for (VNode *node : gewaehlt(tree))
        if (auto *r = VirtualTree::nodeData<Record>(node))
            out << *r;
    return out;
}

QMenu *druckMenue(QObject *owner, const char *name, VirtualTree *tree)
{
    auto *menu = new QMenu(tree);
    menu->setObjectName(QLatin1String(name));
    tree->setSelectionMode(QAbstractItemView::ExtendedSelection);
    tree->setContextMenuPolicy(Qt::CustomContextMenu);
    QObject::connect(tree, &QWidget::customContextMenuRequested, owner,
                     [menu, tree](const QPoint &p) { menu->popup(tree->viewport()->mapToGlobal(p)); });
    return menu;
}

// "Drucken" > group > entry, bound to a handler; the action carries the handler's name.
void eintrag(QMenu *menu, const QString &gruppe, const QString &text, const char *handler, std::function<void()> f)
{
    QMenu *drucken = menu->findChild<QMenu *>(QStringLiteral("Drucken"), Qt::FindDirectChildrenOnly);
    if (!drucken) {
        drucken = menu->addMenu(QStringLiteral("Drucken"));
        drucken->setObjectName(QStringLiteral("Drucken"));
    }
    QMenu *g = nullptr;
    for (QAction *a : drucken->actions())
        if (a->menu() && a->text() == gruppe)
            g = a->menu();
    if (!g)
        g = drucken->addMenu(gruppe);
    QAction *a = g->addAction(text);
    a->setObjectName(QLatin1String(handler));
    QObject::connect(a, &QAction::triggered, menu, std::move(f));
}

} // namespace

DruckMenues::DruckMenues(Tfrm_Main &main, AdressenPage *page) : QObject(&main), m_main(main), m_adressen(page)
{
    ausgeben = [this](const druck::Auftrag &a) { druckmenues::ausgeben(a, &m_main); };
    if (!page)
        return;
    pm_Adressen = druckMenue(this, "pm_Adressen", page->tree_Adressen);
    const QString alles = QStringLiteral("Alles"), auswahl_ = QStringLiteral("Auswahl");
    eintrag(pm_Adressen, alles, QStringLiteral("Liste"), "AlsListe1Click", [this] { AlsListe1Click(); });
    eintrag(pm_Adressen, alles, QStringLiteral("Detailliert"), "Detailiert1Click", [this] { Detailiert1Click(); });
    eintrag(pm_Adressen, auswahl_, QStringLiteral("Liste"), "Liste1Click", [this] { Liste1Click(); });
    eintrag(pm_Adressen, auswahl_, QStringLiteral("Detailliert"), "Detailiert2Click", [this] { Detailiert2Click(); });

    pm_Baum = druckMenue(this, "pm_Baum", page->tree_Baumstruktur);
    eintrag(pm_Baum, alles, QStringLiteral("Detailliert"), "DruckDetailAllesBaumClick",
            [this] { DruckDetailAllesBaumClick(); });
    eintrag(pm_Baum, auswahl_, QStringLiteral("Liste"), "DruckListeAuswahlBaumClick",
            [this] { DruckListeAuswahlBaumClick(); });
    eintrag(pm_Baum, auswahl_, QStringLiteral("Detailliert"), "DruckDetailAuswahlBaumClick",
            [this] { DruckDetailAuswahlBaumClick(); });
}

bool DruckMenues::attachKatalog()
{
    auto *tree = m_main.control<VirtualTree>(QStringLiteral("tree_ICDOPS"));
    if (!tree || tree == m_katalog)
        return tree != nullptr;
    m_katalog = tree;
    pm_ICDOPS = druckMenue(this, "pm_ICDOPS", tree);
    eintrag(pm_ICDOPS, QStringLiteral("Alles"), QStringLiteral("Liste"), "Liste3Click", [this] { Liste3Click(); });
    eintrag(pm_ICDOPS, QStringLiteral("Auswahl"), QStringLiteral("Liste"), "Liste4Click", [this] { Liste4Click(); });
    eintrag(pm_ICDOPS, QStringLiteral("Auswahl"), QStringLiteral("Detailliert"), "Detailiert3Click",
            [this] { Detailiert3Click(); });
    return true;
}

void DruckMenues::drucken(const std::optional<druck::Auftrag> &auftrag)
{
    if (auftrag && ausgeben)
        ausgeben(*auftrag);
}

void DruckMenues::adressen(druck::Art art, bool mitAuswahl)
{
    if (!m_adressen)
        return;
    QList<druck::Zeile> zeilen;
    for (VNode *node : gewaehlt(m_adressen->tree_Adressen))
        if (const auto *d = VirtualTree::nodeData<AdressenTreeData>(node))
            zeilen << druck::Zeile{d->FIK, d->FID, m_adressen->istGeschaeftsstelle(node)};
    drucken(druck::adressen(m_adressen->kategorie(), art, mitAuswahl, zeilen));
}

void DruckMenues::AlsListe1Click()
{
    adressen(druck::Art::Liste, false);
}
void DruckMenues::Detailiert1Click()
{
    adressen(druck::Art::Detail, false);
}
void DruckMenues::Liste1Click()
{
    adressen(druck::Art::Liste, true);
}
void DruckMenues::Detailiert2Click()
{
    adressen(druck::Art::Detail, true);
}

void DruckMenues::katalog(druck::Art art, bool mitAuswahl)
{
    auto checked = [this](const char *name) {
        auto *r = m_main.control<QRadioButton>(QLatin1String(name));
        return r && r->isChecked();
    };
    const druck::Sicht sicht = checked("rBtn_ICDAlphabetisch")   ? druck::Sicht::ICDAlphabetisch
                               : checked("rBtn_OPSAlphabetisch") ? druck::Sicht::OPSAlphabetisch
                                                                 : druck::Sicht::Systematisch;
    const int jahr = checked("rbtn_ICDOPS2011") ? 2011 : 2012;
    QStringList codes;
    for (const ICDTreeData &d : auswahl<ICDTreeData>(m_katalog))
        codes << d.FSchluesselnummerohne1;
    drucken(druck::katalog(sicht, jahr, art, mitAuswahl, codes));
}

void DruckMenues::Liste3Click()
{
    katalog(druck::Art::Liste, false);
}
void DruckMenues::Liste4Click()
{
    katalog(druck::Art::Liste, true);
}
void DruckMenues::Detailiert3Click()
{
    if (!m_katalog || !m_katalog->focusedNode())
        return;
    katalog(druck::Art::Detail, true);
}

QString DruckMenues::baumTeilprojekt() const
{
    if (!m_adressen)
        return QString();
    if (m_adressen->chk_AdressenKostentraeger301->isChecked())
        return QStringLiteral("4");
    if (m_adressen->chk_AdressenKostentraeger302->isChecked())
        return QStringLiteral("5");
    return QString();
}

void DruckMenues::baum(druck::Art art, bool mitAuswahl)
{
    if (!m_adressen)
        return;
    QStringList ids;
    // The nodes as the tree job made them.
    for (const BaumstrukturTreeData &d : auswahl<BaumstrukturTreeData>(m_adressen->tree_Baumstruktur))
        ids << d.FID;
    drucken(druck::baum(baumTeilprojekt(), art, mitAuswahl, ids));
}

void DruckMenues::DruckDetailAllesBaumClick()
{
    baum(druck::Art::Detail, false);
}
void DruckMenues::DruckListeAuswahlBaumClick()
{
    baum(druck::Art::Liste, true);
}
void DruckMenues::DruckDetailAuswahlBaumClick()
{
    baum(druck::Art::Detail, true);
}

namespace druckmenues {
namespace {

// One print, from the menu to its output: what ausgeben() hands to the job, and what the job leaves for the
// preview and for a print from it (the rows read and the pages counted are not made twice).
struct Vorhaben {
    druck::Auftrag auftrag;
    enum class Ziel { Drucker, Vorschau, Datei } ziel = Ziel::Vorschau;
    QString datei;
    QPrinter *drucker = nullptr;
    std::shared_ptr<report::Zeilen> zeilen;
    std::shared_ptr<report::Druck> druck;
    bool fertig = false; // the job ran to its end
};

// The print the job "Drucken" runs next; set by ausgeben() only while it starts the job.
std::shared_ptr<Vorhaben> g_naechster;

// From this many pages on a print is made only when the user agrees.
constexpr int GrosserDruck = 10000;

QString datenbankFehler(const DbError &e)
{
    // The engine's own words are English and the statement after them means nothing to the user: neither is
    // shown. Only a database held by another program is said as such, as that tells what to do.
    const QString grund = e.text().section(QLatin1Char('\n'), 0, 0);
    return QStringLiteral("Der Druck konnte nicht erstellt werden: %1")
        .arg(e.kind() == DbError::Kind::Locked || grund.startsWith(QLatin1String("Die Datenbank ist gesperrt"))
                 ? grund
                 : QStringLiteral("Die Einträge konnten nicht aus der Datenbank gelesen werden. Bitte versuchen Sie "
                                  "es später noch einmal."));
}

// A device of the page at the resolution of the PDF file that every print is made as, a printer's too, writing
// nowhere: the pages counted on it are those the print gets.
struct Messgeraet {
    explicit Messgeraet(const QPageLayout &seite)
    {
        pdf.setPageLayout(seite);
        pdf.setResolution(300);
    }
    QBuffer nirgends;
    QPdfWriter pdf{&nirgends};
};

job::End ausfuehren(job::Context &ctx, Vorhaben &v)
{
    v.fertig = false;
    ctx.setOverallMaximum(3);
    ctx.setOverallPosition(0);
    try {
        if (!v.zeilen) {
            ctx.setOverallText(QStringLiteral("Einträge lesen"));
            // The job runs on a worker: with a connection of its own.
            db::ThreadConnection c(conn::Main);
            v.zeilen = report::Zeilen::lesen(c.name(), v.auftrag, [&ctx](int gelesen, int von) {
                ctx.setStepMaximum(std::max(1, von));
                ctx.setStepPosition(gelesen);
                ctx.setStepText(QStringLiteral("Eintrag %1 von %2").arg(text::count(gelesen), text::count(von)));
                return !ctx.cancelRequested();
            });
            if (!v.zeilen)
                return job::End::Cancelled;
        }
        if (!v.druck)
            v.druck = std::make_shared<report::Druck>(v.auftrag, v.zeilen);
        bool gefragt = false;
        const QString ausgabe = v.ziel == Vorhaben::Ziel::Datei ? QStringLiteral("Schreibe Seite %1 von %2")
                                                                : QStringLiteral("Drucke Seite %1 von %2");
        const report::Weiter weiter = [&](const report::Fortschritt &f) {
            if (!f.gezaehlt) {
                if (f.seite == 1) {
                    ctx.setOverallPosition(1);
                    ctx.setOverallText(QStringLiteral("Seiten aufbauen"));
                }
                ctx.setStepMaximum(std::max(f.seite, f.seiten));
                ctx.setStepPosition(f.seite);
                ctx.setStepText(QStringLiteral("Erstelle Seite %1").arg(text::count(f.seite)));
                // Asked as soon as the first pages tell how many there will be, before the long work.
                if (!gefragt && f.seiten >= GrosserDruck) {
                    gefragt = true;
                    if (!ctx.confirm(QStringLiteral("Der Druck wird etwa %1 Seiten umfassen. Möchten Sie ihn "
                                                    "trotzdem erstellen?")
                                         .arg(text::count(qRound(f.seiten / 100.0) * 100))))
                        return false;
                }
            } else {
                if (f.seite == 1) {
                    ctx.setOverallPosition(2);
                    ctx.setOverallText(QStringLiteral("Seiten ausgeben"));
                }
                ctx.setStepMaximum(f.seiten);
                ctx.setStepPosition(f.seite);
                ctx.setStepText(ausgabe.arg(text::count(f.seite), text::count(f.seiten)));
            }
            return !ctx.cancelRequested();
        };
        int seiten = 0;
        switch (v.ziel) {
        case Vorhaben::Ziel::Datei:
            seiten = report::pdf(*v.druck, v.datei, weiter);
            break;
        case Vorhaben::Ziel::Drucker:
            seiten = drucken(*v.druck, *v.drucker, weiter);
            break;
        case Vorhaben::Ziel::Vorschau: {
            // The preview shows the pages of the report's own page, as a PDF file of it has them.
            Messgeraet mass(report::seite(v.auftrag.report));
            seiten = v.druck->gezaehltFuer(mass.pdf) ? v.druck->seiten() : v.druck->zaehlen(mass.pdf, weiter);
            break;
        }
        }
        if (seiten == 0)
            return job::End::Cancelled;
        ctx.setOverallPosition(3);
        v.fertig = true;
    } catch (const DbError &e) {
        ctx.error(datenbankFehler(e));
    } catch (const std::exception &e) {
        ctx.error(QString::fromUtf8(e.what()));
    }
    return job::End::Return;
}

// Runs the print as the job "Drucken" in the job window of the main window the widget is on. False when it did not
// run (no such window, or the window is busy and said so).
bool starten(QWidget *parent, const std::shared_ptr<Vorhaben> &v)
{
    auto *main = parent ? qobject_cast<Tfrm_Main *>(parent->window()) : nullptr;
    if (!main || !main->jobStarter())
        return false;
    g_naechster = v;
    const bool gestartet = main->StarteJob(QStringLiteral("Drucken"));
    g_naechster.reset();
    return gestartet;
}

// The folder the last print as a file went to in this run of the program.
QString &letzterOrdner()
{
    static QString ordner;
    return ordner;
}

void dateiGewaehlt(const QString &datei)
{
    if (!datei.isEmpty())
        letzterOrdner() = QFileInfo(datei).absolutePath();
}

std::unique_ptr<QPrinter> drucker(const druck::Auftrag &auftrag)
{
    auto printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
    printer->setDocName(QStringLiteral("Trusvik-Quendal druckt"));
    printer->setCreator(report::Creator);
    printer->setPageLayout(report::seite(auftrag.report));
    // Without a file of its own the dialog's file printer would offer the spooler's job title in the home folder.
    // A file name makes the printer one that writes PDF; a workstation with a printer keeps that printer chosen.
    const bool nativ = printer->outputFormat() == QPrinter::NativeFormat;
    printer->setOutputFileName(dateiVorschlag(auftrag));
    if (nativ)
        printer->setOutputFormat(QPrinter::NativeFormat);
    return printer;
}

// The print dialog's choice: a print to its file printer tells the folder for the next one.
bool druckerGewaehlt(QPrintDialog &dialog, QPrinter &printer)
{
    if (dialog.exec() != QDialog::Accepted)
        return false;
    if (printer.outputFormat() == QPrinter::PdfFormat)
        dateiGewaehlt(printer.outputFileName());
    return true;
}

void vorschau(const std::shared_ptr<Vorhaben> &v, QWidget *parent)
{
    Druckvorschau preview(v->druck, parent);
    // A page of the list must be readable: the preview takes most of the screen it opens on.
    if (const QScreen *screen = parent ? parent->screen() : QGuiApplication::primaryScreen()) {
        const QRect frei = screen->availableGeometry();
        preview.resize(frei.width() * 4 / 5, frei.height() * 9 / 10);
    }
    preview.drucken = [v, parent, &preview] {
        std::unique_ptr<QPrinter> printer = drucker(v->auftrag);
        QPrintDialog dialog(printer.get(), &preview);
        if (!druckerGewaehlt(dialog, *printer))
            return false;
        // The rows as the preview shows them; its pages too where the printer's paper is the same, else the pages
        // are counted anew for it, leaving those of the preview as they are.
        auto druck = std::make_shared<Vorhaben>(*v);
        druck->ziel = Vorhaben::Ziel::Drucker;
        druck->drucker = printer.get();
        Messgeraet papier(printer->pageLayout());
        if (!v->druck->gezaehltFuer(papier.pdf))
            druck->druck.reset();
        return starten(parent, druck) && druck->fertig;
    };
    preview.exec();
}

} // namespace

job::Job druckJob()
{
    return job::withOptions([] { return g_naechster; },
                            [](job::Context &ctx, const std::shared_ptr<Vorhaben> &v) {
                                return v ? ausfuehren(ctx, *v) : job::End::Return;
                            });
}

int drucken(report::Druck &druck, QPrinter &printer, const report::Weiter &weiter)
{
    if (printer.outputFormat() == QPrinter::PdfFormat && !printer.outputFileName().isEmpty())
        return report::pdf(druck, printer.outputFileName(), weiter, printer.pageLayout());
    QTemporaryFile datei(report::druckdateiVorlage(QStringLiteral(".pdf")));
    errno = 0;
    if (!datei.open())
        throw ExportError(ansisavefile::writeFailure(datei.fileTemplate(), errno));
    datei.close();
    const ansisavefile::InUse gehalten(datei.fileName());
    const int seiten = report::pdf(druck, datei.fileName(), weiter, printer.pageLayout());
    if (seiten > 0 && !drucker::senden(datei.fileName(), printer))
        throw ExportError(QStringLiteral("Der Drucker hat den Druck nicht angenommen."));
    return seiten;
}

QString dateiVorschlag(const druck::Auftrag &auftrag)
{
    QString ordner = letzterOrdner();
    if (ordner.isEmpty() || !QFileInfo(ordner).isDir()) {
        ordner = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
        if (ordner.isEmpty() || !QFileInfo(ordner).isDir())
            ordner = QDir::homePath();
    }
    // What a file name cannot hold on either system becomes a dash.
    static const QRegularExpression verboten(QStringLiteral("[\\\\/:*?\"<>|]"));
    QString name = auftrag.subject.simplified();
    name.replace(verboten, QStringLiteral("-"));
    if (name.isEmpty())
        name = auftrag.report;
    return QDir(ordner).filePath(name + QStringLiteral(".pdf"));
}

void ausgeben(const druck::Auftrag &auftrag, QWidget *parent)
{
    try {
        // An unknown template is told before anything is asked.
        report::seite(auftrag.report);
    } catch (const std::exception &e) {
        dlg::error(QString::fromUtf8(e.what()));
        return;
    }
    QDialog setup(parent);
    setup.setObjectName(QStringLiteral("frm_Druckoptionen"));
    setup.setWindowTitle(QStringLiteral("Druckoptionen"));
    widgets::keepOpeningSize(&setup);
    auto *l = new QVBoxLayout(&setup);
    auto *druckerKnopf = new QRadioButton(QStringLiteral("Drucker"));
    auto *vorschauKnopf = new QRadioButton(QStringLiteral("Vorschau"));
    auto *dateiKnopf = new QRadioButton(QStringLiteral("Datei (Adobe Acrobat (PDF))"));
    druckerKnopf->setObjectName(QStringLiteral("rBtn_Drucker"));
    vorschauKnopf->setObjectName(QStringLiteral("rBtn_Vorschau"));
    dateiKnopf->setObjectName(QStringLiteral("rBtn_Datei"));
    vorschauKnopf->setChecked(true);
    for (QRadioButton *r : {druckerKnopf, vorschauKnopf, dateiKnopf})
        l->addWidget(r);
    auto *knoepfe = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    // Qt's own caption would be English.
    knoepfe->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("Abbrechen"));
    QObject::connect(knoepfe, &QDialogButtonBox::accepted, &setup, &QDialog::accept);
    QObject::connect(knoepfe, &QDialogButtonBox::rejected, &setup, &QDialog::reject);
    l->addWidget(knoepfe);
    if (setup.exec() != QDialog::Accepted)
        return;

    auto v = std::make_shared<Vorhaben>();
    v->auftrag = auftrag;
    std::unique_ptr<QPrinter> printer;
    if (dateiKnopf->isChecked()) {
        v->ziel = Vorhaben::Ziel::Datei;
        v->datei = dlg::saveFileName(QStringLiteral("Speichern unter"), dateiVorschlag(auftrag),
                                     QStringLiteral("Adobe Acrobat (PDF) (*.pdf)"));
        if (v->datei.isEmpty())
            return;
        dateiGewaehlt(v->datei);
    } else if (druckerKnopf->isChecked()) {
        printer = drucker(auftrag);
        QPrintDialog dialog(printer.get(), parent);
        if (!druckerGewaehlt(dialog, *printer))
            return;
        v->ziel = Vorhaben::Ziel::Drucker;
        v->drucker = printer.get();
    }
    if (!starten(parent, v) || !v->fertig)
        return;
    v->drucker = nullptr;
    if (v->ziel == Vorhaben::Ziel::Vorschau)
        vorschau(v, parent);
}

} // namespace druckmenues
