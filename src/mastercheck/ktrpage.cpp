/*
 * Binds the form of the master-data check to two background jobs, the check run and the writing of
 * corrections. The fields go through runInput() into both jobs and into the connection test, so
 * all of them work with what is typed at that moment, saved or not. Results come back in
 * lastOutcome and in the dialog's ergebnis, which the jobs fill and which may be read once
 * StarteJob has returned. The check boxes go through auswahl() to fehlerlisten, whose result is
 * either printed by liste() or handed to the correction dialog by korrekturStarten(). Both saving
 * the settings and correcting need a focused node in the interface tree.
 */
#include "mastercheck/ktrpage.h"

#include "app/mainwindow.h"
#include "exports/druckmenues.h"
#include "jobs/updatebildschirm.h"
#include "mastercheck/checklog.h"
#include "mastercheck/ktreinstellungen.h"
#include "mastercheck/ktrkorrektur.h"
#include "mastercheck/worktables.h"
#include "platform/database.h"
#include "platform/dialogs.h"
#include "platform/settingsstore.h"
#include "platform/virtualtree.h"
#include "platform/waitcursor.h"
#include "platform/widgets.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

using widgets::named;

// Builds the widgets first and connects them at the end, so filling them here calls no handler.
// The interface tree stays empty until box_KTRKISChange() has run; until then XiButton11Click()
// and korrekturStarten() turn the user away.
KtrPage::KtrPage(Tfrm_Main &main, Tfrm_Updatebildschirm &jobs) : m_main(main), m_jobs(jobs)
{
    setObjectName(QStringLiteral("KtrPage"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(12, 12, 12, 12);
    JvPageControl2 = named(new QTabWidget, "JvPageControl2");
    auto *tab = named(new QWidget, "TabSheet16");
    JvPageControl2->addTab(tab, QStringLiteral("Kostenträgerstamm-Prüfung"));
    outer->addWidget(JvPageControl2);
    auto *columns = new QHBoxLayout(tab);

    // Left: connection and start.
    auto *left = new QVBoxLayout;
    auto *start = new QGroupBox(QStringLiteral("Prüfung"));
    auto *sl = new QFormLayout(start);
    lbl_KTRLetztePruefung = named(new QLabel, "lbl_KTRLetztePruefung");
    sl->addRow(QStringLiteral("Letzte Prüfung:"), lbl_KTRLetztePruefung);
    XiButton787 = named(new QPushButton(QStringLiteral("Prüfung beginnen")), "XiButton787");
    sl->addRow(XiButton787);
    left->addWidget(start);

    auto *verbindung = new QGroupBox(QStringLiteral("Verbindung zum KIS"));
    auto *vl = new QFormLayout(verbindung);
    box_KTRKIS = named(new QComboBox, "box_KTRKIS");
    // The order matters: runInput() passes the index of the entry, and Steps::chain() compares it
    // with BOSS, GWI and SAP. A new system must take the same position in both places.
    box_KTRKIS->addItems({QStringLiteral("BOSS"), QStringLiteral("GWI"), QStringLiteral("SAP")});
    vl->addRow(QStringLiteral("KIS:"), box_KTRKIS);
    tree_Kostentraegerstammpruefung_Verbindungsschnittstelle =
        named(new VirtualTree, "tree_Kostentraegerstammpruefung_Verbindungsschnittstelle");
    tree_Kostentraegerstammpruefung_Verbindungsschnittstelle->setHeaders({QStringLiteral("Verbindungsschnittstelle:")});
    tree_Kostentraegerstammpruefung_Verbindungsschnittstelle->setMaximumHeight(90);
    vl->addRow(tree_Kostentraegerstammpruefung_Verbindungsschnittstelle);
    Label134 = named(new QLabel(QStringLiteral("Datenbank-IP:")), "Label134");
    txt_KTRDatenbankpfad = named(new QLineEdit, "txt_KTRDatenbankpfad");
    vl->addRow(Label134, txt_KTRDatenbankpfad);
    Label136 = named(new QLabel(QStringLiteral("Datenbank-Biblioth.:")), "Label136");
    txt_KTRDatenbankschema = named(new QLineEdit, "txt_KTRDatenbankschema");
    vl->addRow(Label136, txt_KTRDatenbankschema);
    txt_KTRAnmeldename = named(new QLineEdit, "txt_KTRAnmeldename");
    vl->addRow(QStringLiteral("Anmeldename:"), txt_KTRAnmeldename);
    txt_KTRAnmeldepasswort = named(new QLineEdit, "txt_KTRAnmeldepasswort");
    widgets::makePasswordField(txt_KTRAnmeldepasswort);
    vl->addRow(QStringLiteral("Anmeldepasswort:"), txt_KTRAnmeldepasswort);
    Label158 = named(new QLabel(QStringLiteral("Mandant:")), "Label158");
    txt_KTRMandanten = named(new QLineEdit(QStringLiteral("01")), "txt_KTRMandanten");
    vl->addRow(Label158, txt_KTRMandanten);
    // Further clients: hidden, kept and saved like the visible settings.
    chk_KTRWeitereMandanten =
        named(new QCheckBox(QStringLiteral("globale Pflege folgender weiterer Mandanten:")), "chk_KTRWeitereMandanten");
    txt_KTRMandanten2 = named(new QLineEdit, "txt_KTRMandanten2");
    txt_KTRMandanten3 = named(new QLineEdit, "txt_KTRMandanten3");
    txt_KTRMandanten4 = named(new QLineEdit, "txt_KTRMandanten4");
    auto *weitere = new QHBoxLayout;
    weitere->addWidget(chk_KTRWeitereMandanten);
    for (QLineEdit *e : {txt_KTRMandanten2, txt_KTRMandanten3, txt_KTRMandanten4}) {
        e->setMaximumWidth(40);
        weitere->addWidget(e);
        e->setVisible(false);
    }
    chk_KTRWeitereMandanten->setVisible(false);
    vl->addRow(weitere);
    XiButton11 = named(new QPushButton(QStringLiteral("Einstellungen speichern && Verbindung testen")), "XiButton11");
    vl->addRow(XiButton11);
    left->addWidget(verbindung);
    left->addStretch(1);
    columns->addLayout(left, 1);

    // Right: the statistics of the last result.
    auto *stat = named(new QGroupBox(QStringLiteral("Fehlerprotokolle:")), "pnl_KTRStatistik");
    auto *g = new QGridLayout(stat);
    chk_KTR301 = named(new QCheckBox(QStringLiteral("§301")), "chk_KTR301");
    chk_KTR301->setChecked(true);
    chk_KTR302 = named(new QCheckBox(QStringLiteral("§302")), "chk_KTR302");
    g->addWidget(chk_KTR301, 0, 2);
    g->addWidget(chk_KTR302, 0, 3);
    const QStringList &names = statistik::labelNames();
    // All labels are made before the rows are laid out, because a row picks its two by index.
    // names must hold at least Anzahl entries.
    for (int i = 0; i < statistik::Anzahl; ++i) {
        m_statistik[i] = named(new QLabel, "");
        m_statistik[i]->setObjectName(names[i]);
        m_statistik[i]->setMinimumWidth(50);
    }
    // Row caption, index of the §301 count (the §302 count follows it), check box in front.
    struct Zeile {
        const char *caption;
        int count; // -1: heading
        // Address of the member that receives the new check box, null for a row without one. The
        // table can so create members that auswahl() reads later.
        QCheckBox **box;
        const char *boxName;
        bool hidden;
    };
    // Listed in display order, which is not the order of the counts. The even indices 0 to 18 each
    // occur once, and each stands for a pair: "Adresse falsch" with 10 puts label 10 in column 2
    // and label 11 in column 3. An index must stay below Anzahl - 1, or the second label lies
    // outside m_statistik.
    const Zeile zeilen[] = {
        {"Datensätze insgesamt", 0, nullptr, nullptr, false},
        {"Davon beteiligt am DTA (berücksichtigt):", 2, nullptr, nullptr, false},
        {"Verkettungsfehler:", -1, nullptr, nullptr, false},
        {"Hauptkostenträger fehlerhaft:", 14, &chk_KTRHKT, "chk_KTRHKT", false},
        {"Log. DAV fehlerhaft:", 16, &chk_KTRLOG, "chk_KTRLOG", false},
        {"Phys. DAV fehlerhaft:", 18, &chk_KTRPHY, "chk_KTRPHY", false},
        {"Datensatzfehler:", -1, nullptr, nullptr, false},
        {"IK im offiziellen Stamm nicht vorhanden:", 8, nullptr, nullptr, false},
        {"Ziel existiert nicht im Stamm:", 6, nullptr, nullptr, false},
        {"Adresse falsch", 10, nullptr, nullptr, false},
        {"Davon fehlerhaft:", 4, nullptr, nullptr, true},
        {"Logische Verknüpfung falsch:", 12, nullptr, nullptr, true},
    };
    // Row 0 holds the boxes for §301 and §302, so the captions start at 1. With the twelve entries
    // above, row ends at 13; the buttons take the grid rows 13 to 16 and the stretch goes to 17.
    int row = 1;
    for (const Zeile &z : zeilen) {
        auto *caption = new QLabel(QString::fromUtf8(z.caption));
        if (z.count < 0) {
            QFont f = caption->font();
            f.setBold(true);
            caption->setFont(f);
        }
        if (z.box) {
            *z.box = named(new QCheckBox, z.boxName);
            (*z.box)->setChecked(true);
            g->addWidget(*z.box, row, 0);
        }
        g->addWidget(caption, row, 1);
        if (z.count >= 0) {
            g->addWidget(m_statistik[z.count], row, 2);
            g->addWidget(m_statistik[z.count + 1], row, 3);
        }
        // A hidden row keeps its labels and its grid row. statistikAnzeigen() can therefore fill
        // every label without knowing which ones are shown.
        if (z.hidden) {
            caption->setVisible(false);
            m_statistik[z.count]->setVisible(false);
            m_statistik[z.count + 1]->setVisible(false);
        }
        ++row;
    }
    // Takes the pointer by reference, so the member itself is set and can be connected further
    // down. The span counts grid columns: 4 fills the row, 2 leaves room for a second button
    // beside it.
    auto button = [&](QPushButton *&b, const char *name, const char *text, int r, int c, int span) {
        b = named(new QPushButton(QString::fromUtf8(text)), name);
        g->addWidget(b, r, c, 1, span);
    };
    button(XiButton12, "XiButton12", "Unbekannte IKs anzeigen", row, 0, 4);
    button(XiButton13, "XiButton13", "Nicht existierende Ziele anzeigen", row + 1, 0, 4);
    button(XiButton15, "XiButton15", "Adressfehler anzeigen", row + 2, 0, 2);
    button(XiButton10, "XiButton10", "Adressfehler korrigieren", row + 2, 2, 2);
    button(XiButton8, "XiButton8", "Verkettungsfehler anzeigen", row + 3, 0, 2);
    button(XiButton30, "XiButton30", "Verkettungsfehler korrigieren", row + 3, 2, 2);
    g->setRowStretch(row + 4, 1);
    columns->addWidget(stat, 1);

    // activated comes only from a choice by the user, not from setCurrentIndex() or
    // setCurrentText(). Code that sets the system must call box_KTRKISChange() itself, or the
    // tree, captions and fields stay those of the previous system.
    connect(box_KTRKIS, &QComboBox::activated, this, [this] { box_KTRKISChange(); });
    connect(tree_Kostentraegerstammpruefung_Verbindungsschnittstelle, &VirtualTree::focusChanged, this,
            [this](VNode *n) { tree_Kostentraegerstammpruefung_VerbindungsschnittstelleFocusChanged(n); });
    connect(XiButton11, &QPushButton::clicked, this, [this] { XiButton11Click(); });
    connect(XiButton787, &QPushButton::clicked, this, [this] { XiButton7Click(); });
    connect(XiButton8, &QPushButton::clicked, this, [this] { XiButton8Click(); });
    connect(XiButton12, &QPushButton::clicked, this, [this] { XiButton12Click(); });
    connect(XiButton13, &QPushButton::clicked, this, [this] { XiButton13Click(); });
    connect(XiButton15, &QPushButton::clicked, this, [this] { XiButton15Click(); });
    connect(XiButton10, &QPushButton::clicked, this, [this] { XiButton10Click(); });
    connect(XiButton30, &QPushButton::clicked, this, [this] { XiButton30Click(); });
    // A child of the page and deleted with it. One dialog serves both kinds of correction, so mode
    // and list are set anew before each opening.
    frm_ktrKorrektur = new Tfrm_ktrKorrektur(conn::Main, this);
    frm_ktrKorrektur->starteJob = [this](const QString &name) { return m_main.StarteJob(name); };

    // The run on a worker thread, on a connection of its own to the main database, with the page's settings and the
    // own site as they stand when it starts.
    jobs.registerJob(pruefung::KTRPruefung,
                     job::withOptions([this] { return runInput(); },
                                      [this](job::Context &ctx, const pruefung::RunInput &input) {
                                          // Has to live until run() has returned, since the run
                                          // knows the connection only by its name.
                                          db::ThreadConnection local(conn::Main);
                                          // lastOutcome is written on the worker thread.
                                          // XiButton7Click() reads it after StarteJob has
                                          // returned, and nothing else should touch it while the
                                          // job is running.
                                          return pruefung::run(ctx, input, local.name(), steps, lastOutcome);
                                      }),
                     Tfrm_Updatebildschirm::Thread::Worker);
    // The correction dialog's writing, with the page's connection texts and schema as they stand when it starts.
    jobs.registerJob(korrektur::KTRKorrektur,
                     job::withOptions(
                         [this] {
                             // Works on a copy: the dialog decides what is to be done, and only
                             // the connection texts and the schema are replaced by those of the
                             // page. The dialog's own order stays unchanged.
                             korrektur::Auftrag a = frm_ktrKorrektur->auftrag;
                             a.params = runInput().params;
                             a.schema = txt_KTRDatenbankschema->text();
                             return a;
                         },
                         [this](job::Context &ctx, const korrektur::Auftrag &a) {
                             db::ThreadConnection local(conn::Main);
                             return korrektur::durchfuehren(ctx, a, local.name(), frm_ktrKorrektur->ergebnis);
                         }),
                     Tfrm_Updatebildschirm::Thread::Worker);
}

// Swaps the page into the main window. The old widget has to be fetched before setPageWidget(),
// because afterwards the main window would name the new page. The two pointers of the main window
// are then set to this page's controls, so that its code works on the visible combo box and tree.
KtrPage *KtrPage::install(Tfrm_Main &main, Tfrm_Updatebildschirm &jobs)
{
    auto *page = new KtrPage(main, jobs);
    // The frame's own placeholder controls of the page go at once, so lookups by name find this page's.
    QWidget *old = main.pageWidget(Tfrm_Main::Page::Kostentraegerstammpruefung);
    main.setPageWidget(Tfrm_Main::Page::Kostentraegerstammpruefung, page);
    delete old;
    main.box_KTRKIS = page->box_KTRKIS;
    main.tree_Kostentraegerstammpruefung_Verbindungsschnittstelle =
        page->tree_Kostentraegerstammpruefung_Verbindungsschnittstelle;
    return page;
}

// Refills the interface tree for one system and leaves no node focused, so the user has to choose
// the interface again after each change of system. The inner block ends the update bracket before
// the focus is cleared.
void KtrPage::buildTree(const QString &kis, bool withAccess)
{
    VirtualTree *t = tree_Kostentraegerstammpruefung_Verbindungsschnittstelle;
    t->clear();
    {
        UpdateBracket bracket(t);
        for (const QString &k : ktreinstellungen::knoten(kis, withAccess))
            Tfrm_Main::AddKTRStructure(t, nullptr, {k});
    }
    t->setFocusedNode(nullptr);
}

// Text of the focused interface, empty when there is no node data.
QString KtrPage::focusedText() const
{
    VNode *n = tree_Kostentraegerstammpruefung_Verbindungsschnittstelle->focusedNode();
    const KTRTreeData *d = VirtualTree::nodeData<KTRTreeData>(n);
    return d ? d->FBezeichnung : QString();
}

// Sets up the form for the chosen system. Choosing the system that is held in the main window's
// fields brings its values back; any other choice empties all eight fields, including the preset
// client "01". Entries not yet saved are lost either way, even when the same system is picked
// again.
void KtrPage::box_KTRKISChange()
{
    const QString kis = box_KTRKIS->currentText();
    buildTree(kis, false);
    if (kis == QLatin1String("BOSS")) {
        Label134->setText(QStringLiteral("Datenbank-IP:"));
        Label136->setText(QStringLiteral("Datenbank-Biblioth.:"));
        Label158->setVisible(true);
        txt_KTRMandanten->setVisible(true);
    } else {
        Label134->setText(QStringLiteral("Datenbank-Instanz:"));
        Label136->setText(QStringLiteral("Datenbank-Schema:"));
        Label158->setVisible(false);
        txt_KTRMandanten->setVisible(false);
    }
    const MainFields &f = m_main;
    // edits and values run in parallel: path, user name, schema, password, then the four clients.
    // The two lists must be changed together, since a swapped pair would put the password into a
    // readable field without any error.
    QLineEdit *edits[] = {txt_KTRDatenbankpfad, txt_KTRAnmeldename, txt_KTRDatenbankschema, txt_KTRAnmeldepasswort,
                          txt_KTRMandanten,     txt_KTRMandanten2,  txt_KTRMandanten3,      txt_KTRMandanten4};
    if (kis == f.KTRKIS) {
        const QString values[] = {f.KTRInstanz, f.KTRAnmeldename, f.KTRSchema,   f.KTRPasswort,
                                  f.KTRMandant, f.KTRMandant2,    f.KTRMandant3, f.KTRMandant4};
        for (int i = 0; i < 8; ++i)
            edits[i]->setText(values[i]);
        chk_KTRWeitereMandanten->setChecked(f.KTRGlobal == QLatin1String("Ja"));
    } else {
        for (QLineEdit *e : edits)
            e->clear();
        chk_KTRWeitereMandanten->setChecked(false);
    }
}

// Fits the two captions to the interface, overriding what box_KTRKISChange() set for the system.
// With BOSS chosen, focusing the Oracle node turns "Datenbank-IP:" into "Datenbank-Instanz:";
// other nodes leave the captions as they are. The field contents are not touched. A null node, as
// after clearing the focus, is ignored.
void KtrPage::tree_Kostentraegerstammpruefung_VerbindungsschnittstelleFocusChanged(VNode *node)
{
    const KTRTreeData *d = VirtualTree::nodeData<KTRTreeData>(node);
    if (!d)
        return;
    if (d->FBezeichnung == ktreinstellungen::KnotenOracle) {
        Label134->setText(QStringLiteral("Datenbank-Instanz:"));
        Label136->setText(QStringLiteral("Datenbank-Schema:"));
    } else if (d->FBezeichnung == ktreinstellungen::KnotenODBC) {
        Label134->setText(QStringLiteral("Datenbank-IP:"));
        Label136->setText(QStringLiteral("Datenbank-Biblioth.:"));
    }
}

// Tests the connection with the typed values and stores them only when the test succeeds, so a
// failed test leaves the saved settings as they were.
void KtrPage::XiButton11Click()
{
    if (!tree_Kostentraegerstammpruefung_Verbindungsschnittstelle->focusedNode()) {
        dlg::warning(QStringLiteral("Bitte wählen Sie eine Verbindungsschnittstelle!"));
        return;
    }
    const QString kind = ktreinstellungen::verbindungsart(focusedText());
    // The embedded test database is not tested and not stored.
    if (kind.isEmpty())
        return;
    QString fehler;
    // A failure can come as a returned text or as an exception; both end up in fehler and are
    // reported in one place. The wait cursor lives inside the block, so it is gone before a
    // message box opens.
    try {
        WaitCursor wait;
        fehler = ktreinstellungen::verbindungTesten(kind, runInput().params, kis::Drivers::fromSettings(conn::Main));
    } catch (const DbError &e) {
        fehler = e.text();
    }
    if (!fehler.isEmpty()) {
        dlg::error(fehler);
        return;
    }
    ktreinstellungen::Werte w;
    w.vss = kind;
    w.dbName = txt_KTRDatenbankpfad->text();
    w.dbSch = txt_KTRDatenbankschema->text();
    w.user = txt_KTRAnmeldename->text();
    w.pass = txt_KTRAnmeldepasswort->text();
    // Stored as text, because box_KTRKISChange() compares the text; the run itself gets the index.
    w.kis = box_KTRKIS->currentText();
    w.mandanten[0] = txt_KTRMandanten->text();
    w.mandanten[1] = txt_KTRMandanten2->text();
    w.mandanten[2] = txt_KTRMandanten3->text();
    w.mandanten[3] = txt_KTRMandanten4->text();
    w.global = chk_KTRWeitereMandanten->isChecked();
    try {
        ktreinstellungen::speichern(conn::Main, w);
    } catch (const DbError &e) {
        dlg::error(e.text());
        return;
    }
    dlg::info(QStringLiteral("Verbindung konnte erfolgreich getestet werden. Einstellungen wurden gespeichert!"));
}

// Snapshot of the form and of the own site's data. It reads widgets, so it must be called on the
// GUI thread; the jobs then carry the copy to their worker. Later changes in the form do not reach
// a running job.
pruefung::RunInput KtrPage::runInput() const
{
    pruefung::RunInput in;
    // -1 when nothing is selected. Steps::chain() gives an empty chain for that, and the run ends
    // with a warning.
    in.kis = box_KTRKIS->currentIndex();
    // Positional: path, schema, user name, password. This differs from the order of the arrays in
    // box_KTRKISChange(), where the user name comes before the schema.
    in.params = {txt_KTRDatenbankpfad->text(), txt_KTRDatenbankschema->text(), txt_KTRAnmeldename->text(),
                 txt_KTRAnmeldepasswort->text()};
    in.mandanten[0] = txt_KTRMandanten->text();
    in.mandanten[1] = txt_KTRMandanten2->text();
    in.mandanten[2] = txt_KTRMandanten3->text();
    in.mandanten[3] = txt_KTRMandanten4->text();
    in.weitereMandanten = chk_KTRWeitereMandanten->isChecked();
    in.lokalIK = m_main.LokalIK;
    in.lokalDV = m_main.LokalDV;
    in.bundesland = m_main.LokalBundesland;
    in.kvBezirk = m_main.LokalKVBezirk;
    in.leistungserbringerArt = m_main.LokalLeistungserbringerArt;
    in.programmversion = m_main.lbl_Programmversion ? m_main.lbl_Programmversion->text() : QString();
    return in;
}

// Starts the check and waits for its end. The counter rises before the start, so it also counts
// attempts that could not start.
void KtrPage::XiButton7Click()
{
    ++Trkktr;
    m_jobs.pg_Einzelfortschritt->setValue(0);
    m_jobs.pg_Gesamtfortschritt->setValue(0);
    lastOutcome = pruefung::Outcome();
    if (!m_main.StarteJob(pruefung::KTRPruefung))
        return;
    // Date and counts are looked at separately. A run that stops before its statistics step
    // delivers neither, and both displays keep their earlier contents.
    if (lastOutcome.completed)
        lbl_KTRLetztePruefung->setText(lastOutcome.letztePruefung);
    if (lastOutcome.counts)
        statistikAnzeigen(lastOutcome.counts);
}

// Counts without a check run and leaves lastOutcome alone, so that still tells only of a real run.
void KtrPage::KTR_Statistik()
{
    std::optional<statistik::Counts> counts;
    try {
        // The work tables come with the database: a new one shows the counts of no run (0) and prints empty lists.
        worktables::ensure(conn::Main);
        counts = statistik::KTR_Statistik(conn::Main, checklog::ktrLogPath());
    } catch (const DbError &) {
        counts.reset();
    }
    statistikAnzeigen(counts);
}

// No counts give empty labels, while a counted zero is shown as "0"; the two must stay
// distinguishable.
void KtrPage::statistikAnzeigen(const std::optional<statistik::Counts> &counts)
{
    for (int i = 0; i < statistik::Anzahl; ++i)
        m_statistik[i]->setText(counts ? QString::number((*counts)[size_t(i)]) : QString());
}

// Filled by position with five truth values, so a swapped pair would still compile and select the
// wrong errors. With the boxes as first built it is true, false, true, true, true: §301 only, with
// all three chain errors.
fehlerlisten::Auswahl KtrPage::auswahl() const
{
    return {chk_KTR301->isChecked(), chk_KTR302->isChecked(), chk_KTRHKT->isChecked(), chk_KTRLOG->isChecked(),
            chk_KTRPHY->isChecked()};
}

// Prints one error list for the ticked boxes. When fehlerlisten gives no order, its text says why
// and nothing is printed.
void KtrPage::liste(fehlerlisten::Liste liste)
{
    QString warnung;
    const std::optional<druck::Auftrag> a = fehlerlisten::auftrag(liste, auswahl(), &warnung);
    if (!a) {
        dlg::warning(warnung);
        return;
    }
    druckmenues::ausgeben(*a, this);
}

void KtrPage::XiButton8Click()
{
    liste(fehlerlisten::Liste::Verkettung);
}

void KtrPage::XiButton12Click()
{
    liste(fehlerlisten::Liste::IKunbekannt);
}

void KtrPage::XiButton13Click()
{
    liste(fehlerlisten::Liste::KeinZiel);
}

void KtrPage::XiButton15Click()
{
    liste(fehlerlisten::Liste::Adressfehler);
}

// The call fills warnung while the arguments are being evaluated, in an order C++ leaves open.
// That works because korrekturStarten() takes the text by reference and reads it only afterwards;
// passed by value, it could arrive empty.
void KtrPage::XiButton10Click()
{
    QString warnung;
    korrekturStarten(fehlerlisten::auftrag(fehlerlisten::Liste::Adressfehler, auswahl(), &warnung), warnung,
                     korrektur::CorrectionMode::Adressen, QStringLiteral("die Adresskorrektur"));
}

// Gets its rows from verkettung(), not from the order that XiButton8Click() prints, so a change to
// the printed list does not by itself change what is offered for correction.
void KtrPage::XiButton30Click()
{
    QString warnung;
    korrekturStarten(fehlerlisten::verkettung(auswahl(), &warnung), warnung, korrektur::CorrectionMode::Verkettung,
                     QStringLiteral("die Korrektur der Verkettungsfehler"));
}

void KtrPage::korrekturStarten(const std::optional<druck::Auftrag> &a, const QString &warnung,
                               korrektur::CorrectionMode mode, const QString &was)
{
    if (!a) {
        dlg::warning(warnung);
        return;
    }
    if (!tree_Kostentraegerstammpruefung_Verbindungsschnittstelle->focusedNode()) {
        dlg::task(QStringLiteral("Keine Verbindungsschnittstelle ausgewählt"),
                  QStringLiteral("Bitte wählen Sie eine Verbindungsschnittstelle aus, um %1 zu starten.").arg(was));
        return;
    }
    // Set before the list and before exec(), because the dialog object still carries the mode of
    // its last use.
    frm_ktrKorrektur->CorrectionMode = mode;
    try {
        frm_ktrKorrektur->setListe(a->sql, a->values);
    } catch (const DbError &e) {
        dlg::error(e.text());
        return;
    }
    // Modal: the handler returns only when the dialog is closed. A list that could not be read
    // never gets here, so the dialog does not open with the rows of an earlier call.
    frm_ktrKorrektur->exec();
}
