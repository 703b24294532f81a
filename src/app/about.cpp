/*
 * Builds a modal information dialog in code: product details at the top, a text pane in the
 * middle, buttons at the bottom. The terms and the licence share one grid cell, and two click
 * handlers swap which of them is visible. The version is not kept here: each time the dialog is
 * shown, it is copied from the label given to the constructor, so that label must be null or still
 * exist at that moment.
 */
#include "app/about.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// The adjacent literals join into one string. Only the explicit \n break lines, so each paragraph
// is one long line that wraps at the width of the pane. The constructor decodes the bytes with
// fromUtf8, so the umlauts need this source to be compiled as UTF-8.
const char *kAGB =
    "Allgemeine Geschäftsbedingungen\n\n"
    "1. Geltungsbereich\n"
    "Diese Bedingungen gelten für die Überlassung der Software Trusvik-Quendal und der zugehörigen Datenpakete "
    "(Kostenträgerverzeichnis, ICD-10-GM- und OPS-Kataloge) an Krankenhäuser und Einrichtungen des "
    "Gesundheitswesens.\n\n"
    "2. Leistungsumfang\n"
    "Der Leistungsumfang ergibt sich aus dem Lizenzvertrag. Aktualisierungen der Verzeichnisse werden über den "
    "Updateserver bereitgestellt und mit dem Programm Updater eingespielt.\n\n"
    "3. Gewährleistung\n"
    "Die Verzeichnisdaten werden aus den amtlichen Quellen übernommen. Für deren inhaltliche Richtigkeit wird keine "
    "Gewähr übernommen, die über die Sorgfalt bei der Übernahme hinausgeht.\n\n"
    "4. Haftung\n"
    "Die Haftung für leichte Fahrlässigkeit ist ausgeschlossen, soweit nicht Leben, Körper oder Gesundheit betroffen "
    "sind.\n\n"
    "5. Schlussbestimmungen\n"
    "Es gilt das Recht der Bundesrepublik Deutschland.";

const char *kLizenz =
    "Lizenzvertrag\n\n"
    "Der Lizenznehmer erhält das nicht ausschließliche, nicht übertragbare Recht, Trusvik-Quendal auf den "
    "Arbeitsplätzen der lizenzierten Einrichtung zu nutzen. Die Einrichtung wird über ihr Institutionskennzeichen "
    "bestimmt, das bei der ersten Anmeldung festgelegt wird.\n\n"
    "Die Datenbank darf von mehreren Arbeitsplätzen der Einrichtung gemeinsam genutzt werden. Eine Weitergabe des "
    "Programms, der Datenbank oder der Updatepakete an Dritte ist nicht gestattet.\n\n"
    "Der Lizenznehmer sorgt für eine regelmäßige Datensicherung der gemeinsam genutzten Datenbank.\n\n"
    "Mit der Installation und Nutzung des Programms erkennt der Lizenznehmer diese Bedingungen an.";

} // namespace

Tfrm_About::Tfrm_About(const QLabel *versionLabel, QWidget *parent) : QDialog(parent), m_versionLabel(versionLabel)
{
    setObjectName(QStringLiteral("frm_About"));
    setWindowTitle(QStringLiteral("Info"));
    // CustomizeWindowHint turns off the default window decorations and WindowTitleHint brings back
    // the title bar alone. Without a close button the dialog is left through "OK" or the Escape
    // key of QDialog.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    setModal(true);
    resize(560, 430);

    // Widgets created below without a parent are adopted by the dialog once their layout is
    // attached to it, so none of them is deleted by hand.
    auto *v = new QVBoxLayout(this);
    auto *title = new QLabel(QStringLiteral("Trusvik-Quendal"));
    title->setObjectName(QStringLiteral("Label1"));
    QFont tf = title->font();
    // Scaled from the current font instead of a fixed size: 10 points become 18.
    tf.setPointSizeF(tf.pointSizeF() * 1.8);
    tf.setBold(true);
    title->setFont(tf);
    title->setStyleSheet(QStringLiteral("color: #0b2f57;"));
    v->addWidget(title);

    auto *grid = new QGridLayout;
    grid->addWidget(new QLabel(QStringLiteral("Version:")), 0, 0);
    Label3 = new QLabel;
    Label3->setObjectName(QStringLiteral("Label3"));
    grid->addWidget(Label3, 0, 1);
    grid->addWidget(new QLabel(QStringLiteral("Hersteller:")), 1, 0);
    grid->addWidget(new QLabel(QStringLiteral("Trusvik")), 1, 1);
    grid->addWidget(new QLabel(QStringLiteral("Support:")), 2, 0);
    grid->addWidget(new QLabel(QStringLiteral("support@trusvik.de")), 2, 1);
    grid->addWidget(new QLabel(QStringLiteral("Mit Dank an:")), 3, 0);
    grid->addWidget(new QLabel(QStringLiteral("die Anwender in den Krankenhäusern für ihre Hinweise")), 3, 1);
    grid->setColumnStretch(1, 1);
    v->addLayout(grid);

    mem_AGB = new QPlainTextEdit(QString::fromUtf8(kAGB));
    mem_AGB->setObjectName(QStringLiteral("mem_AGB"));
    mem_Lizenz = new QPlainTextEdit(QString::fromUtf8(kLizenz));
    mem_Lizenz->setObjectName(QStringLiteral("mem_Lizenz"));
    auto *panes = new QGridLayout;
    // Both panes go into cell (0, 0) and so lie on top of each other. Only one may be visible at a
    // time.
    for (QPlainTextEdit *m : {mem_AGB, mem_Lizenz}) {
        m->setReadOnly(true);
        m->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        panes->addWidget(m, 0, 0);
    }
    // The licence is the pane shown first.
    mem_AGB->setVisible(false);
    // The stretch of 1 gives the panes the spare height when the dialog grows.
    v->addLayout(panes, 1);

    auto *buttons = new QHBoxLayout;
    btn_AGB = new QPushButton(QStringLiteral("AGB anzeigen"));
    btn_AGB->setObjectName(QStringLiteral("btn_AGB"));
    btn_Lizenz = new QPushButton(QStringLiteral("Lizenzvertrag anzeigen"));
    btn_Lizenz->setObjectName(QStringLiteral("btn_Lizenz"));
    btn_Import = new QPushButton(QStringLiteral("OK"));
    btn_Import->setObjectName(QStringLiteral("btn_Import"));
    btn_Import->setDefault(true);
    buttons->addWidget(btn_AGB);
    buttons->addWidget(btn_Lizenz);
    buttons->addStretch();
    buttons->addWidget(btn_Import);
    v->addLayout(buttons);
    connect(btn_AGB, &QPushButton::clicked, this, &Tfrm_About::btn_AGBClick);
    connect(btn_Lizenz, &QPushButton::clicked, this, &Tfrm_About::btn_LizenzClick);
    connect(btn_Import, &QPushButton::clicked, this, &Tfrm_About::btn_ImportClick);
}

// Runs on every show, so a version text set after construction is still picked up.
void Tfrm_About::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    FormShow();
}

// Without a version label the field keeps its present text, which is empty at first.
void Tfrm_About::FormShow()
{
    if (m_versionLabel)
        Label3->setText(m_versionLabel->text());
}

// The counterpart of btn_LizenzClick. Each of the two sets both panes, so a repeated click changes
// nothing and the panes cannot end up both visible.
void Tfrm_About::btn_AGBClick()
{
    mem_AGB->setVisible(true);
    mem_Lizenz->setVisible(false);
}

void Tfrm_About::btn_LizenzClick()
{
    mem_Lizenz->setVisible(true);
    mem_AGB->setVisible(false);
}
