#include "jobs/updatebildschirm.h"

#include "app/mainwindow.h"
#include "app/splash.h"
#include "platform/database.h"
#include "platform/dialogs.h"
#include "platform/paths.h"
#include "platform/shell.h"
#include "platform/textutil.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace {

QWidget *barWithText(QProgressBar *&bar, QLabel *&label, const char *barName, const char *labelName)
{
    auto *w = new QWidget;
    auto *stack = new QStackedLayout(w);
    stack->setStackingMode(QStackedLayout::StackAll);
    label = new QLabel;
    label->setObjectName(QLatin1String(labelName));
    label->setAlignment(Qt::AlignCenter);
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    bar = new QProgressBar;
    bar->setObjectName(QLatin1String(barName));
    bar->setTextVisible(false);
    bar->setFixedHeight(22);
    bar->setRange(0, 100);
    bar->setValue(0);
    stack->addWidget(label);
    stack->addWidget(bar);
    label->raise();
    return w;
}

} // namespace

const QList<Tfrm_Updatebildschirm::JobRow> &Tfrm_Updatebildschirm::jobTable()
{
    static const QList<JobRow> rows = {
        {QStringLiteral("Arztstammdaten"), QStringLiteral("Importiere Arztstammdaten..."), false},
        {QStringLiteral("AuditExport"), QString(), false},
        {QStringLiteral("AmigExport"), QStringLiteral("Export: Amig"), false},
        {QStringLiteral("P21Import"), QStringLiteral("Importiere §21-Daten"), false},
        {QStringLiteral("Neustrukturierung"), QStringLiteral("Kostenträger-Neustrukturierung"), false},
        {QStringLiteral("OPSBaumaktualisieren"), QStringLiteral("Baumstruktur aktualisieren..."), false},
        {QStringLiteral("ICDBaumaktualisieren"), QStringLiteral("Baumstruktur aktualisieren..."), false},
        {QStringLiteral("Baumstrukturanzeigen"), QString(), false},
        {QStringLiteral("AutomatischePruefung"), QStringLiteral("Prüfen auf neue Updates..."), true},
        {QStringLiteral("KTRPruefung"), QStringLiteral("Kostenträgerstamm-Prüfung..."), false},
        {QStringLiteral("Export:Arztstammdaten"), QStringLiteral("Export der Arztstammdaten"), false},
        {QStringLiteral("Export:ISD301-Format"), QStringLiteral("Export ins ISD301-Format..."), false},
        {QStringLiteral("Export:PCS PatiDok-Format"), QStringLiteral("Export ins PatiDok-Format..."), false},
        {QStringLiteral("Serverauthentifizierung"), QStringLiteral("aktuelle Updater-Version wird gesucht..."), true},
        {QStringLiteral("HL7Import"), QString(), false},
        {QStringLiteral("WartenAufHL7Import"), QString(), false},
        {QStringLiteral("Fallauswahlaktualisieren"), QString(), false},
    };
    return rows;
}

const Tfrm_Updatebildschirm::JobRow *Tfrm_Updatebildschirm::findJob(const QString &name)
{
    for (const JobRow &r : jobTable())
        if (r.name == name)
            return &r;
    return nullptr;
}

QString Tfrm_Updatebildschirm::cancelQuestion()
{
    return QStringLiteral("Möchten Sie den laufenden Prozess wirklich abbrechen (Achtung: Dieser Vorgang kann zu "
                          "Datenverlusten innerhalb der Trusvik-Quendal führen!) ?");
}

Tfrm_Updatebildschirm::Tfrm_Updatebildschirm(Tfrm_Main &mainWindow, QWidget *parent)
    : QDialog(parent), main(mainWindow)
{
    setObjectName(QStringLiteral("frm_Updatebildschirm"));
    setWindowTitle(QStringLiteral("Update durchführen"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    setFixedSize(621, 153);

    auto *grid = new QGridLayout(this);
    grid->setContentsMargins(14, 12, 14, 10);
    grid->setHorizontalSpacing(10);
    grid->addWidget(new QLabel(QStringLiteral("Einzelfortschritt:")), 0, 0);
    grid->addWidget(barWithText(pg_Einzelfortschritt, lbl_Einzelfortschritt, "pg_Einzelfortschritt", "lbl_Einzelfortschritt"), 0, 1);
    grid->addWidget(new QLabel(QStringLiteral("Gesamtfortschritt:")), 1, 0);
    grid->addWidget(barWithText(pg_Gesamtfortschritt, lbl_Gesamtfortschritt, "pg_Gesamtfortschritt", "lbl_Gesamtfortschritt"), 1, 1);
    grid->setColumnStretch(1, 1);
    XiButton14 = new QPushButton(QStringLiteral("Abbrechen"));
    XiButton14->setObjectName(QStringLiteral("XiButton14"));
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(XiButton14);
    grid->addLayout(buttons, 2, 0, 1, 2);
    connect(XiButton14, &QPushButton::clicked, this, &Tfrm_Updatebildschirm::XiButton14Click);

    Timer1.setObjectName(QStringLiteral("Timer1"));
    Timer1.setInterval(200);
    Timer1.setSingleShot(true);
    connect(&Timer1, &QTimer::timeout, this, &Tfrm_Updatebildschirm::Timer1Timer);
    t_HL7Abbruch.setObjectName(QStringLiteral("t_HL7Abbruch"));
    t_HL7Abbruch.setInterval(1000);
    m_http.setBar(pg_Einzelfortschritt);
}

Tfrm_Updatebildschirm::~Tfrm_Updatebildschirm() = default;

void Tfrm_Updatebildschirm::registerJob(const QString &name, JobBody body)
{
    m_bodies.insert(name, std::move(body));
}

void Tfrm_Updatebildschirm::showModal()
{
    m_busy = true;
    m_modal = true;
    m_finished = nullptr;
    setModal(true);
    exec();
    m_modal = false;
    m_busy = false;
}

void Tfrm_Updatebildschirm::showNonModal(std::function<void()> finished)
{
    m_busy = true;
    m_modal = false;
    m_finished = std::move(finished);
    setModal(false);
    show();
}

void Tfrm_Updatebildschirm::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    FormShow();
}

void Tfrm_Updatebildschirm::FormShow()
{
    Timer1.start();
}

void Tfrm_Updatebildschirm::XiButton14Click()
{
    main.KnopfAbbrechen = true;
}

bool Tfrm_Updatebildschirm::AbbruchGewuenscht()
{
    if (!main.KnopfAbbrechen)
        return false;
    if (dlg::confirm(cancelQuestion())) {
        while (QApplication::overrideCursor())
            QApplication::restoreOverrideCursor();
        return true;
    }
    main.KnopfAbbrechen = false;
    return false;
}

void Tfrm_Updatebildschirm::Timer1Timer()
{
    Timer1.stop();
    pg_Einzelfortschritt->setValue(0);
    pg_Gesamtfortschritt->setValue(0);
    lbl_Einzelfortschritt->clear();
    lbl_Gesamtfortschritt->clear();
    main.KnopfAbbrechen = false;
    Leerstring = QString(255, QLatin1Char(' '));

    const QString name = main.Updateart;
    lastJob = name;
    lastEnd = JobEnd::Return;
    ranBody = false;
    handedOver = false;
    const JobRow *row = findJob(name);
    const JobBody body = row ? m_bodies.value(name) : JobBody();
    if (!body) {
        closeJob();
        return;
    }
    if (!row->caption.isNull())
        setWindowTitle(row->caption);
    ranBody = true;
    JobEnd end = JobEnd::Return;
    // An error the body does not catch ends the job here: shown, and the window closes.
    try {
        end = name == QLatin1String("AmigExport") ? runAmigExport(body) : body(*this);
    } catch (const DbError &e) {
        while (QApplication::overrideCursor())
            QApplication::restoreOverrideCursor();
        dlg::error(QStringLiteral("Der Vorgang wurde wegen eines Fehlers beendet.\n\n%1").arg(e.text()));
        end = JobEnd::Return;
    } catch (const std::exception &e) {
        while (QApplication::overrideCursor())
            QApplication::restoreOverrideCursor();
        dlg::error(QStringLiteral("Der Vorgang wurde wegen eines Fehlers beendet.\n\n%1").arg(QString::fromUtf8(e.what())));
        end = JobEnd::Return;
    }
    XiButton14->setEnabled(true);
    lastEnd = end;
    if (end == JobEnd::HandOver && row->mayHandOver)
        handOver();
    else
        closeJob();
}

Tfrm_Updatebildschirm::JobEnd Tfrm_Updatebildschirm::runAmigExport(const JobBody &body)
{
    XiButton14->setEnabled(false);
    pg_Gesamtfortschritt->setValue(0);
    lbl_Gesamtfortschritt->clear();
    pg_Gesamtfortschritt->setMaximum(2);
    setWindowTitle(QStringLiteral("Export: Amig"));
    QCoreApplication::processEvents();
    const JobEnd end = body(*this);
    pg_Gesamtfortschritt->setValue(2);
    XiButton14->setEnabled(true);
    if (end != JobEnd::Cancelled)
        dlg::info(QStringLiteral("Export erfolgreich!"));
    return end == JobEnd::HandOver ? JobEnd::Return : end;
}

void Tfrm_Updatebildschirm::handOver()
{
    if (!shell::ExecuteFile(paths::inProgramFolder(QStringLiteral("updater")))) {
        dlg::error(QStringLiteral("Das Updateprogramm konnte nicht gestartet werden:\n%1\n\n"
                                  "Trusvik-Quendal bleibt geöffnet.").arg(paths::inProgramFolder(QStringLiteral("updater"))));
        lastEnd = JobEnd::Return;
        closeJob();
        return;
    }
    handedOver = true;
    closeJob();
    if (main.frm_Splash)
        main.frm_Splash->close();
}

void Tfrm_Updatebildschirm::closeJob()
{
    m_closing = true;
    if (m_modal)
        done(QDialog::Accepted);
    else
        hide();
    m_closing = false;
    const QString name = lastJob;
    if (!m_modal) {
        m_busy = false;
        if (auto f = std::exchange(m_finished, nullptr))
            f();
    }
    emit jobFinished(name);
}

void Tfrm_Updatebildschirm::closeEvent(QCloseEvent *event)
{
    if (m_closing)
        event->accept();
    else
        event->ignore();
}

void Tfrm_Updatebildschirm::KTR_Statistik()
{
    if (ktrStatistikBody)
        ktrStatistikBody(*this);
}

bool Tfrm_Updatebildschirm::isinteger(const QString &input)
{
    return text::isinteger(input);
}

bool Tfrm_Updatebildschirm::DeleteFileEx(const QString &path)
{
    return shell::DeleteFileEx(path);
}

bool Tfrm_Updatebildschirm::CopyFileEx(const QString &ASource, const QString &ADest, bool ARenameCheck)
{
    return shell::CopyFileEx(ASource, ADest, ARenameCheck);
}

bool Tfrm_Updatebildschirm::KeyPressed(int Key)
{
    return shell::KeyPressed(Key);
}
