/*
 * Builds the export page: a list of export kinds on the left, and on the right one panel of folder
 * and options per kind above a shared start button. The caption of the focused row is the key to
 * everything: it selects the visible panel, the folder field that counts and the job name. The
 * start button is enabled only when that folder exists, which is tested again on focus changes and
 * on edits of the folder fields. The export itself runs through the main window's StarteJob, while
 * amigEinstellungen reads the AMIG controls at the moment it is called.
 */
#include "exports/exporttab.h"

#include "app/mainwindow.h"
#include "app/noderecords.h"
#include "exports/pcsexport.h"
#include "platform/dialogs.h"
#include "platform/virtualtree.h"
#include "platform/widgets.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

using widgets::named;

namespace {

QLabel *ueberschrift(const QString &text)
{
    auto *l = new QLabel(text);
    QFont f = l->font();
    f.setBold(true);
    l->setFont(f);
    return l;
}

// "Ziel-Verzeichnis:" with the field and its "..." button.
QWidget *ordnerZeile(const QString &label, QLineEdit *&feld, const char *feldName, QPushButton *&knopf,
                     const char *knopfName)
{
    auto *w = new QWidget;
    auto *l = new QGridLayout(w);
    l->setContentsMargins(0, 0, 0, 0);
    l->addWidget(new QLabel(label), 0, 0, 1, 2);
    // feld and knopf refer to the caller's own pointers, so the tab's members are set by this call
    // and must not be used before it.
    feld = named(new QLineEdit, feldName);
    knopf = named(new QPushButton(QStringLiteral("...")), knopfName);
    // As wide as its caption needs in the style in use: a fixed width leaves the dots no room beside the padding.
    knopf->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    l->addWidget(feld, 1, 0);
    l->addWidget(knopf, 1, 1);
    return w;
}

// Makes an empty panel that stays hidden until tree_ExportFocusChanged finds its kind focused. The
// constructor casts the layout back to QVBoxLayout for the AMIG panel, so the layout type must not
// change here alone.
QWidget *panel(const char *name)
{
    auto *p = named(new QWidget, name);
    auto *l = new QVBoxLayout(p);
    l->setContentsMargins(0, 0, 0, 0);
    p->setVisible(false);
    return p;
}

} // namespace

ExportTab::ExportTab(Tfrm_Main &main, QWidget *parent) : QWidget(parent), m_main(main)
{
    setObjectName(QStringLiteral("pnl_Export"));
    auto *outer = new QHBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(16);

    auto *links = new QVBoxLayout;
    links->addWidget(ueberschrift(QStringLiteral("Exportschnittstelle:")));
    // A list that the main window already has is taken over as it is and moves into this tab with
    // the layout; only a list made here gets its heading set.
    tree_Export = main.tree_Export;
    if (!tree_Export) {
        tree_Export = named(new VirtualTree, "tree_Export");
        tree_Export->setHeaders({QStringLiteral("Art des Exportes")});
    }
    tree_Export->setMinimumWidth(220);
    tree_Export->setMaximumWidth(280);
    links->addWidget(tree_Export, 1);
    outer->addLayout(links);

    auto *rechts = new QVBoxLayout;
    rechts->addWidget(ueberschrift(QStringLiteral("Weitere Einstellungen:")));

    // AMIG.
    pnl_ExportAmig = panel("pnl_ExportAmig");
    {
        auto *l = static_cast<QVBoxLayout *>(pnl_ExportAmig->layout());
        l->addWidget(ordnerZeile(QStringLiteral("Ziel-Verzeichnis:"), txt_ExportAmig, "txt_ExportAmig", btn_ExportAmig,
                                 "btn_ExportAmig"));
        chk_ExportAmig105 =
            named(new QRadioButton(QStringLiteral("Export zum Datenaustausch nach §105")), "chk_ExportAmig105");
        chk_ExportAmig301 =
            named(new QRadioButton(QStringLiteral("Export zum Datenaustausch nach §301")), "chk_ExportAmig301");
        chk_ExportAmig302 =
            named(new QRadioButton(QStringLiteral("Export zum Datenaustausch nach §302")), "chk_ExportAmig302");
        // One button is on from the start and the exclusive group below keeps it that way.
        // amigEinstellungen relies on this when it reads "neither 301 nor 302" as 105.
        chk_ExportAmig105->setChecked(true);
        auto *gruppe = new QButtonGroup(pnl_ExportAmig);
        for (QRadioButton *r : {chk_ExportAmig105, chk_ExportAmig301, chk_ExportAmig302}) {
            gruppe->addButton(r);
            l->addWidget(r);
        }
        auto *boxen = new QGridLayout;
        int i = 0;
        // Places the boxes four to a row: i counts those already placed, so the sixth box (i = 5)
        // lands in row 1, column 1.
        auto box = [&](const char *name, const char *text, bool checked) {
            auto *c = named(new QCheckBox(QLatin1String(text)), name);
            c->setChecked(checked);
            boxen->addWidget(c, i / 4, i % 4);
            ++i;
            return c;
        };
        chk_AmigAOK = box("chk_AmigAOK", "AOK", true);
        chk_AmigBKK = box("chk_AmigBKK", "BKK", true);
        chk_AmigBKN = box("chk_AmigBKN", "BKN", true);
        chk_AmigVDAK = box("chk_AmigVDAK", "VDAK", true);
        chk_AmigIKK = box("chk_AmigIKK", "IKK", true);
        chk_AmigLKK = box("chk_AmigLKK", "LKK", true);
        chk_AmigUVT = box("chk_AmigUVT", "UVT", true);
        // Starts unticked, so amigEinstellungen counts this association as excluded until the user
        // ticks it.
        chk_AmigSKT = box("chk_AmigSKT", "SKT", false);
        chk_AmigSee = box("chk_AmigSee", "SEE", false);
        // Hidden explicitly, so that showing the panel does not bring it up. As it is also
        // unticked, the user has no way to include this association.
        chk_AmigSee->setVisible(false);
        l->addLayout(boxen);
        chk_AmigAuchLogischeUndPhysischeDatenannahmestellen =
            named(new QCheckBox(QStringLiteral("auch logische und physische Datenannahmestellen")),
                  "chk_AmigAuchLogischeUndPhysischeDatenannahmestellen");
        chk_AmigAuchLogischeUndPhysischeDatenannahmestellen->setChecked(true);
        l->addWidget(chk_AmigAuchLogischeUndPhysischeDatenannahmestellen);
    }

    // Physician register.
    pnl_ExportArztstammdaten = panel("pnl_ExportArztstammdaten");
    pnl_ExportArztstammdaten->layout()->addWidget(ordnerZeile(QStringLiteral("Ziel-Verzeichnis:"),
                                                              txt_ExportArztstammdaten, "txt_ExportArztstammdaten",
                                                              btn_ExportArztstammdaten, "btn_ExportArztstammdaten"));

    // ISD301.
    pnl_ExportISD301 = panel("pnl_ExportISD301");
    {
        QLayout *l = pnl_ExportISD301->layout();
        // XiButton4 is the "..." button of this row; its click fills txt_ExportISD301.
        l->addWidget(ordnerZeile(QStringLiteral("Ziel-Verzeichnis:"), txt_ExportISD301, "txt_ExportISD301", XiButton4,
                                 "XiButton4"));
        l->addWidget(new QLabel(QStringLiteral("Zu exportieren sind:")));
        auto box = [&](const char *name, const QString &text, bool checked) {
            auto *c = named(new QCheckBox(text), name);
            c->setChecked(checked);
            l->addWidget(c);
            return c;
        };
        chk_ExportISD301_300 = box("chk_ExportISD301_300", QStringLiteral("§300 - Apotheken"), true);
        chk_ExportISD301_301 = box("chk_ExportISD301_301", QStringLiteral("§301 - Stationäre Einrichtungen"), true);
        chk_ExportISD301_302 = box("chk_ExportISD301_302", QStringLiteral("§302 - Sonstige Leistungserbringer"), true);
        chk_ExportISD301_KH = box("chk_ExportISD301_KH", QStringLiteral("Krankenhäuser"), true);
        chk_ExportISD301_105 = box("chk_ExportISD301_105", QStringLiteral("§105 - Pflege/Leistungserbringer"), false);
        // Unticked and disabled: the paragraph is listed but cannot be chosen.
        chk_ExportISD301_105->setEnabled(false);
    }

    // PCS PatiDok.
    pnl_ExportPatidok = panel("pnl_ExportPatidok");
    {
        QLayout *l = pnl_ExportPatidok->layout();
        l->addWidget(ordnerZeile(QStringLiteral("Datenbank-Pfad:"), txt_ExportDatenbankpfadPCS,
                                 "txt_ExportDatenbankpfadPCS", btn_ExportDatenbankPfadPCS,
                                 "btn_ExportDatenbankPfadPCS"));
        rbtn_ExportPCS301 =
            named(new QRadioButton(QStringLiteral("Export zum Datenaustausch nach §301")), "rbtn_ExportPCS301");
        rbtn_ExportPCS302 =
            named(new QRadioButton(QStringLiteral("Export zum Datenaustausch nach §302")), "rbtn_ExportPCS302");
        rbtn_ExportPCS301->setChecked(true);
        // The group is a child of the panel and goes with it; button groups are exclusive by
        // default, so exactly one of the two paragraphs is on.
        auto *gruppe = new QButtonGroup(pnl_ExportPatidok);
        gruppe->addButton(rbtn_ExportPCS301);
        gruppe->addButton(rbtn_ExportPCS302);
        l->addWidget(rbtn_ExportPCS301);
        l->addWidget(rbtn_ExportPCS302);
        // The file name is taken from the exporter, so the hint follows when the name changes
        // there.
        auto *hinweis = new QLabel(
            QStringLiteral("Die Datenbankdatei mit den Exportdaten wird im angegebenen Verzeichnis angelegt und erhält "
                           "den Namen %1. „Export starten“ kann erst gedrückt werden, wenn das Verzeichnis "
                           "existiert.")
                .arg(PcsExport::fileName()));
        hinweis->setWordWrap(true);
        l->addWidget(hinweis);
    }

    // The panels lie one below the other, but at most one is visible, so the chosen one always
    // moves to the top and the stretch below holds it there.
    for (QWidget *p : {pnl_ExportAmig, pnl_ExportArztstammdaten, pnl_ExportISD301, pnl_ExportPatidok})
        rechts->addWidget(p);
    rechts->addStretch(1);
    btn_ExportStarten = named(new QPushButton(QStringLiteral("Export starten")), "btn_ExportStarten");
    // No folder has been entered yet; startKnopfAktualisieren turns the button on later.
    btn_ExportStarten->setEnabled(false);
    auto *knopfZeile = new QHBoxLayout;
    knopfZeile->addStretch(1);
    knopfZeile->addWidget(btn_ExportStarten);
    rechts->addLayout(knopfZeile);
    outer->addLayout(rechts, 1);

    // The connections come last because the slots use the panels, the folder fields and the start
    // button made above.
    connect(tree_Export, &VirtualTree::focusChanged, this, &ExportTab::tree_ExportFocusChanged);
    connect(btn_ExportAmig, &QPushButton::clicked, this, &ExportTab::btn_ExportAmigClick);
    connect(btn_ExportArztstammdaten, &QPushButton::clicked, this, &ExportTab::btn_ExportArztstammdatenClick);
    connect(XiButton4, &QPushButton::clicked, this, &ExportTab::XiButton4Click);
    connect(btn_ExportDatenbankPfadPCS, &QPushButton::clicked, this, &ExportTab::btn_ExportDatenbankPfadPCSClick);
    // setText in ordnerWaehlen emits textChanged as well, so a folder picked in the dialog updates
    // the start button just as a typed one does.
    for (QLineEdit *e : {txt_ExportAmig, txt_ExportArztstammdaten, txt_ExportISD301, txt_ExportDatenbankpfadPCS})
        connect(e, &QLineEdit::textChanged, this, &ExportTab::txt_ExportChange);
    connect(btn_ExportStarten, &QPushButton::clicked, this, &ExportTab::btn_ExportStartenClick);
}

// Maps a caption to the name under which StarteJob is called. The match is exact, and the same
// four captions stand in ordnerFeld and tree_ExportFocusChanged, so a changed caption has to
// change in all three. The name cannot be derived from the caption: three have the prefix
// "Export:", the AMIG one does not.
QString ExportTab::jobName(const QString &eintrag)
{
    if (eintrag == QLatin1String("PCS PatiDok-Format"))
        return QStringLiteral("Export:PCS PatiDok-Format");
    if (eintrag == QLatin1String("ISD301-Format"))
        return QStringLiteral("Export:ISD301-Format");
    if (eintrag == QLatin1String("Arztstammdaten"))
        return QStringLiteral("Export:Arztstammdaten");
    if (eintrag == QLatin1String("Amig-Format"))
        return QStringLiteral("AmigExport");
    return QString();
}

// The choice is not stored anywhere; it is read from the tree's focus each time, so the button
// state and the start click cannot work with an outdated kind. A focused row without a record
// gives an empty string, which the two look-ups answer with "" and nullptr.
QString ExportTab::gewaehlt() const
{
    auto *rec = VirtualTree::nodeData<ExportTreeData>(tree_Export->focusedNode());
    return rec ? rec->FBezeichnung : QString();
}

// Has to know every caption that jobName knows: btn_ExportStartenClick uses the returned field
// without a null check once a job name was found.
QLineEdit *ExportTab::ordnerFeld(const QString &eintrag) const
{
    if (eintrag == QLatin1String("Amig-Format"))
        return txt_ExportAmig;
    if (eintrag == QLatin1String("Arztstammdaten"))
        return txt_ExportArztstammdaten;
    if (eintrag == QLatin1String("ISD301-Format"))
        return txt_ExportISD301;
    if (eintrag == QLatin1String("PCS PatiDok-Format"))
        return txt_ExportDatenbankpfadPCS;
    return nullptr;
}

// The panels follow the node passed in, while startKnopfAktualisieren asks the tree for its
// focused node. The two agree only if the tree has moved its focus before it emits the signal.
void ExportTab::tree_ExportFocusChanged(VNode *node)
{
    const auto *rec = VirtualTree::nodeData<ExportTreeData>(node);
    // Without a record, or with a caption that matches none of the four, all panels are hidden.
    const QString e = rec ? rec->FBezeichnung : QString();
    pnl_ExportAmig->setVisible(e == QLatin1String("Amig-Format"));
    pnl_ExportArztstammdaten->setVisible(e == QLatin1String("Arztstammdaten"));
    pnl_ExportISD301->setVisible(e == QLatin1String("ISD301-Format"));
    pnl_ExportPatidok->setVisible(e == QLatin1String("PCS PatiDok-Format"));
    startKnopfAktualisieren();
}

void ExportTab::ordnerWaehlen(QLineEdit *feld)
{
    QString ordner = dlg::directory(QStringLiteral("Wählen Sie das Zielverzeichnis aus"), feld->text());
    // An empty answer leaves the folder entered before untouched.
    if (ordner.isEmpty())
        return;
    // Both separators are tested because Qt also uses "/" in paths on Windows, where the native
    // one is a backslash. On Linux "/srv/daten" becomes "/srv/daten/", while the root "/" stays as
    // it is.
    if (!ordner.endsWith(QLatin1Char('/')) && !ordner.endsWith(QDir::separator()))
        ordner += QDir::separator();
    feld->setText(ordner);
}

// The one start button follows the folder of the kind that is chosen, not the field typed in last, so a kind
// whose folder is empty cannot be started with another kind's folder.
void ExportTab::startKnopfAktualisieren()
{
    QLineEdit *feld = ordnerFeld(gewaehlt());
    // ordnerFeld gives nullptr when no known kind is focused, so the pointer is tested before its
    // text is read. An empty field is not a directory and disables the button too.
    btn_ExportStarten->setEnabled(feld && QFileInfo(feld->text()).isDir());
}

void ExportTab::btn_ExportStartenClick()
{
    const QString eintrag = gewaehlt();
    const QString job = jobName(eintrag);
    // This test must stay ahead of the folder test: it guarantees that ordnerFeld has a field for
    // the caption.
    if (job.isEmpty()) {
        dlg::info(QStringLiteral("Wählen Sie bitte die Art des Exportes aus!"));
        return;
    }
    // The folder may have gone since it was chosen.
    if (!QFileInfo(ordnerFeld(eintrag)->text()).isDir()) {
        // The text has not changed, so no signal would refresh the button; it is brought into line
        // by hand.
        startKnopfAktualisieren();
        dlg::error(QStringLiteral("Das angegebene Verzeichnis existiert nicht. Bitte überprüfen Sie Ihre Angabe und "
                                  "versuchen Sie es erneut."));
        return;
    }
    // Only the job name is handed over here, neither folder nor options.
    m_main.StarteJob(job);
}

QCheckBox *ExportTab::verbandBox(const QString &wert) const
{
    // Pointers to members let one static table serve every instance of the tab. The keys are
    // lower-case codes of three letters, so the VDAK box is found under "vda".
    static const QHash<QString, QCheckBox * ExportTab::*> boxen{
        {"aok", &ExportTab::chk_AmigAOK}, {"bkk", &ExportTab::chk_AmigBKK}, {"bkn", &ExportTab::chk_AmigBKN},
        {"ikk", &ExportTab::chk_AmigIKK}, {"lkk", &ExportTab::chk_AmigLKK}, {"see", &ExportTab::chk_AmigSee},
        {"skt", &ExportTab::chk_AmigSKT}, {"uvt", &ExportTab::chk_AmigUVT}, {"vda", &ExportTab::chk_AmigVDAK},
    };
    // An unknown code gives a null member pointer, which must not be applied to the object. Every
    // code that amig::verbaende() returns therefore needs an entry in the table above.
    return this->*boxen.value(wert);
}

amig::Einstellungen ExportTab::amigEinstellungen() const
{
    amig::Einstellungen e;
    e.ordner = txt_ExportAmig->text();
    // 301 gives "4" and 302 gives "5"; whatever is left is 105 and gives "6".
    e.teilprojekt = chk_ExportAmig301->isChecked()   ? QStringLiteral("4")
                    : chk_ExportAmig302->isChecked() ? QStringLiteral("5")
                                                     : QStringLiteral("6");
    // The list is inverted: it names the associations that are not ticked. With every listed
    // association ticked it stays empty, and unticking AOK adds "aok".
    for (const amig::Verband &v : amig::verbaende())
        if (!verbandBox(QLatin1String(v.wert))->isChecked())
            e.ohneVerbaende << QLatin1String(v.wert);
    e.auchLogischeUndPhysische = chk_AmigAuchLogischeUndPhysischeDatenannahmestellen->isChecked();
    e.site = OwnSite::from(m_main);
    return e;
}

QString ExportTab::arztOrdner() const
{
    // Handed out without a check: btn_ExportStartenClick tests the folder, but the field can still
    // be edited after that.
    return txt_ExportArztstammdaten->text();
}
