/*
 * Puts a file row with a browse button and a start button into the main window's import panel and
 * starts the job for the kind of import that is focused in the list. Both click handlers look the
 * list up afresh and need a focused row before they do anything with a file. The start click then
 * checks in order that a kind is chosen and that the file exists before it calls StarteJob.
 */
#include "exports/importsection.h"

#include "app/mainwindow.h"
#include "app/noderecords.h"
#include "platform/dialogs.h"
#include "platform/virtualtree.h"

#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPushButton>

// The section is a child of the main window and is deleted with it.
ImportSection::ImportSection(Tfrm_Main &main) : QObject(&main), m_main(main)
{
    auto *panel = main.control<QGroupBox>(QStringLiteral("pnl_Import"));
    auto *row = new QWidget;
    auto *rl = new QHBoxLayout(row);
    rl->setContentsMargins(0, 0, 0, 0);
    rl->addWidget(new QLabel(QStringLiteral("Datei:")));
    txt_Import = new QLineEdit;
    txt_Import->setObjectName(QStringLiteral("txt_Import"));
    rl->addWidget(txt_Import, 1);
    btn_ImportDatei = new QPushButton(QStringLiteral("..."));
    btn_ImportDatei->setObjectName(QStringLiteral("btn_ImportDatei"));
    btn_ImportDatei->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    rl->addWidget(btn_ImportDatei);
    btn_Import = new QPushButton(QStringLiteral("Import starten"));
    btn_Import->setObjectName(QStringLiteral("btn_Import"));
    rl->addWidget(btn_Import);
    if (panel && panel->layout())
        panel->layout()->addWidget(row);
    connect(btn_ImportDatei, &QPushButton::clicked, this, &ImportSection::btn_ImportDateiClick);
    connect(btn_Import, &QPushButton::clicked, this, &ImportSection::btn_ImportClick);
}

void ImportSection::btn_ImportDateiClick()
{
    VirtualTree *tree_Import = importListe();
    // Without a focused kind the browse click is ignored silently; only the start click tells the
    // user to choose one.
    if (!tree_Import || !tree_Import->focusedNode())
        return;
    const QString file = dlg::openFileName(QStringLiteral("Öffnen"));
    // An empty name keeps the earlier entry.
    if (!file.isEmpty())
        txt_Import->setText(file);
}

void ImportSection::btn_ImportClick()
{
    VirtualTree *tree_Import = importListe();
    // A missing list and a focus without a record both end as a null rec and get the same message.
    auto *rec = tree_Import ? VirtualTree::nodeData<ImportTreeData>(tree_Import->focusedNode()) : nullptr;
    if (!rec) {
        dlg::info(QStringLiteral("Wählen Sie bitte die Art des Importes aus!"));
        return;
    }
    // isFile also refuses the name of an existing folder.
    if (!QFileInfo(txt_Import->text()).isFile()) {
        dlg::error(QStringLiteral("Die von Ihnen angegebene Datei existiert nicht. Bitte überprüfen Sie Ihre Angabe "
                                  "und versuchen Sie es erneut."));
        return;
    }
    // Only the job name is passed on; the file name stays in txt_Import.
    if (rec->FBezeichnung == QLatin1String("Arztstammdaten"))
        m_main.StarteJob(QStringLiteral("Arztstammdaten"));
    // "Datenaktualisierung" has no import of its own: packages come through the updater.
}

VirtualTree *ImportSection::importListe() const
{
    return m_main.control<VirtualTree>(QStringLiteral("tree_Import"));
}
