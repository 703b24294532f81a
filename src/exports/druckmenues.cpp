#include "exports/druckmenues.h"

#include "app/maindata.h"
#include "app/mainwindow.h"
#include "app/noderecords.h"
#include "directory/adressenpage.h"
#include "exports/ansisavefile.h"
#include "exports/report.h"
#include "platform/dialogs.h"
#include "platform/virtualtree.h"
#include "platform/waitcursor.h"

#include <QCoreApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QGuiApplication>
#include <QMenu>
#include <QPaintEngine>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QProgressDialog>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QTextDocument>
#include <QVBoxLayout>

namespace {

// The records of the selected nodes, in the order they were selected.
template <class Record> QList<Record> auswahl(VirtualTree *tree)
{
    QList<Record> out;
    if (!tree || !tree->selectionModel())
        return out;
    for (const QModelIndex &i : tree->selectionModel()->selectedRows(0))
        if (auto *r = VirtualTree::nodeData<Record>(tree->treeModel()->nodeOf(i)))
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
    VirtualTree *tree = m_adressen->tree_Adressen;
    if (tree->selectionModel())
        for (const QModelIndex &i : tree->selectionModel()->selectedRows(0)) {
            VNode *node = tree->treeModel()->nodeOf(i);
            if (const auto *d = VirtualTree::nodeData<AdressenTreeData>(node))
                zeilen << druck::Zeile{d->FIK, d->FID, m_adressen->istGeschaeftsstelle(node)};
        }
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
    for (const BaumTreeData &d : auswahl<BaumTreeData>(m_adressen->tree_Baumstruktur))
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

int drucken(const druck::Auftrag &auftrag, QTextDocument &doc, QPrinter &printer, const std::function<void(int)> &seite)
{
    // Qt's printer writes its file while it draws: on a full disk the file before would be gone and the new one
    // cut short. The preview draws through an engine of its own, which writes nothing.
    if (printer.outputFormat() == QPrinter::PdfFormat && !printer.outputFileName().isEmpty() &&
        printer.paintEngine()->type() == QPaintEngine::Pdf)
        return report::pdf(auftrag, doc, printer.outputFileName(), seite, printer.pageLayout());
    const int seiten = report::drucken(doc, printer, seite);
    if (printer.printerState() == QPrinter::Error)
        throw ExportError(QStringLiteral("Der Drucker hat den Druck nicht angenommen."));
    return seiten;
}

void ausgeben(const druck::Auftrag &auftrag, QWidget *parent)
{
    std::unique_ptr<QTextDocument> doc;
    try {
        WaitCursor wait;
        doc = report::dokument(auftrag, report::lesen(conn::Main, auftrag));
    } catch (const DbError &e) {
        // The engine's own words are English and the statement after them means nothing to the user: neither is
        // shown. Only a database held by another program is said as such, as that tells what to do.
        const QString grund = e.text().section(QLatin1Char('\n'), 0, 0);
        dlg::error(QStringLiteral("Der Druck konnte nicht erstellt werden: %1")
                       .arg(grund.startsWith(QLatin1String("Die Datenbank ist gesperrt"))
                                ? grund
                                : QStringLiteral("Die Einträge konnten nicht aus der Datenbank gelesen werden. Bitte "
                                                 "versuchen Sie es später noch einmal.")));
        return;
    } catch (const std::exception &e) {
        dlg::error(QString::fromUtf8(e.what()));
        return;
    }

    QDialog setup(parent);
    setup.setObjectName(QStringLiteral("frm_Druckoptionen"));
    setup.setWindowTitle(QStringLiteral("Druckoptionen"));
    auto *l = new QVBoxLayout(&setup);
    auto *drucker = new QRadioButton(QStringLiteral("Drucker"));
    auto *vorschau = new QRadioButton(QStringLiteral("Vorschau"));
    auto *datei = new QRadioButton(QStringLiteral("Datei (Adobe Acrobat (PDF))"));
    drucker->setObjectName(QStringLiteral("rBtn_Drucker"));
    vorschau->setObjectName(QStringLiteral("rBtn_Vorschau"));
    datei->setObjectName(QStringLiteral("rBtn_Datei"));
    vorschau->setChecked(true);
    for (QRadioButton *r : {drucker, vorschau, datei})
        l->addWidget(r);
    auto *knoepfe = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    // Qt's own caption would be English.
    knoepfe->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("Abbrechen"));
    QObject::connect(knoepfe, &QDialogButtonBox::accepted, &setup, &QDialog::accept);
    QObject::connect(knoepfe, &QDialogButtonBox::rejected, &setup, &QDialog::reject);
    l->addWidget(knoepfe);
    if (setup.exec() != QDialog::Accepted)
        return;

    // "Druckstatus": the page being built (file, preview) or printed.
    QProgressDialog status(parent);
    status.setWindowTitle(QStringLiteral("Druckstatus"));
    status.setCancelButton(nullptr);
    status.setRange(0, 0);
    status.setMinimumDuration(500);
    auto melden = [&status](const QString &text) {
        return [&status, text](int seite) {
            status.setLabelText(text.arg(seite));
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        };
    };
    try {
        if (datei->isChecked()) {
            const QString path = dlg::saveFileName(QStringLiteral("Speichern unter"), auftrag.report + ".pdf",
                                                   QStringLiteral("Adobe Acrobat (PDF) (*.pdf)"));
            if (!path.isEmpty())
                report::pdf(auftrag, *doc, path, melden(QStringLiteral("Erstelle Seite %1")));
            return;
        }
        QPrinter printer(QPrinter::HighResolution);
        printer.setDocName(QStringLiteral("Trusvik-Quendal druckt"));
        printer.setCreator(report::Creator);
        printer.setPageLayout(report::seite(auftrag.report));
        if (drucker->isChecked()) {
            QPrintDialog dialog(&printer, parent);
            if (dialog.exec() == QDialog::Accepted)
                drucken(auftrag, *doc, printer, melden(QStringLiteral("Drucke Seite %1")));
            return;
        }
        QPrintPreviewDialog preview(&printer, parent);
        preview.setObjectName(QStringLiteral("frm_Druckvorschau"));
        preview.setWindowTitle(QStringLiteral("Druckvorschau"));
        // A page of the list must be readable: the preview takes most of the screen it opens on.
        if (const QScreen *screen = parent ? parent->screen() : QGuiApplication::primaryScreen()) {
            const QRect frei = screen->availableGeometry();
            preview.resize(frei.width() * 4 / 5, frei.height() * 9 / 10);
        }
        // Drawn inside the preview's own event loop: an error is shown there and must not leave it.
        QObject::connect(&preview, &QPrintPreviewDialog::paintRequested, &preview,
                         [&auftrag, &doc, &melden](QPrinter *p) {
                             try {
                                 drucken(auftrag, *doc, *p, melden(QStringLiteral("Erstelle Seite %1")));
                             } catch (const std::exception &e) {
                                 dlg::error(QString::fromUtf8(e.what()));
                             }
                         });
        preview.exec();
    } catch (const std::exception &e) {
        dlg::error(QString::fromUtf8(e.what()));
    }
}

} // namespace druckmenues
