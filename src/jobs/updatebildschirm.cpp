#include "jobs/updatebildschirm.h"

#include "platform/database.h"
#include "platform/dbtext.h"
#include "platform/dialogs.h"
#include "platform/jobrelay.h"
#include "platform/paths.h"
#include "platform/shell.h"
#include "platform/text.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedLayout>
#include <QVBoxLayout>

#include <new>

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
    static const QList<JobRow> rows = [] {
        auto job = [](const char *name, const QString &caption, bool mayHandOver = false) {
            JobRow r;
            r.name = QString::fromUtf8(name);
            r.caption = caption;
            r.mayHandOver = mayHandOver;
            return r;
        };
        // Cannot be cancelled; its two steps fill the overall bar, and its success is told unless it was cancelled.
        JobRow amig = job("AmigExport", QStringLiteral("Export: Amig"));
        amig.cancelDisabled = true;
        amig.overallMaximum = 2;
        amig.successMessage = QStringLiteral("Export erfolgreich!");
        // Runs beside the usable main window and must not stop half-way.
        JobRow neu = job("Neustrukturierung", QStringLiteral("Kostenträger-Neustrukturierung"));
        neu.cancelDisabled = true;
        // A print stopped loses nothing: the file before stays and the printer gets nothing.
        JobRow drucken = job("Drucken", QStringLiteral("Druckstatus"));
        drucken.cancelQuestion = QStringLiteral("Möchten Sie den Druck wirklich abbrechen?");
        return QList<JobRow>{
            job("Arztstammdaten", QStringLiteral("Importiere Arztstammdaten...")),
            job("AuditExport", QString()),
            amig,
            job("P21Import", QStringLiteral("Importiere §21-Daten")),
            neu,
            job("OPSBaumaktualisieren", QStringLiteral("Baumstruktur aktualisieren...")),
            job("ICDBaumaktualisieren", QStringLiteral("Baumstruktur aktualisieren...")),
            job("Baumstrukturanzeigen", QString()),
            job("AutomatischePruefung", QStringLiteral("Prüfen auf neue Updates..."), true),
            job("KTRPruefung", QStringLiteral("Kostenträgerstamm-Prüfung...")),
            job("KTRKorrektur", QStringLiteral("Kostenträger-Adresskorrektur...")),
            job("Export:Arztstammdaten", QStringLiteral("Export der Arztstammdaten")),
            job("Export:ISD301-Format", QStringLiteral("Export ins ISD301-Format...")),
            job("Export:PCS PatiDok-Format", QStringLiteral("Export ins PatiDok-Format...")),
            job("Serverauthentifizierung", QStringLiteral("aktuelle Updater-Version wird gesucht..."), true),
            job("HL7Import", QString()),
            job("WartenAufHL7Import", QString()),
            job("Fallauswahlaktualisieren", QString()),
            drucken,
        };
    }();
    return rows;
}

const Tfrm_Updatebildschirm::JobRow *Tfrm_Updatebildschirm::findJob(const QString &name)
{
    for (const JobRow &r : jobTable())
        if (r.name == name)
            return &r;
    return nullptr;
}

Tfrm_Updatebildschirm::Tfrm_Updatebildschirm(QWidget *parent) : QDialog(parent), m_rows(jobTable())
{
    setObjectName(QStringLiteral("frm_Updatebildschirm"));
    setWindowTitle(QStringLiteral("Update durchführen"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    setFixedSize(621, 153);

    auto *grid = new QGridLayout(this);
    grid->setContentsMargins(14, 12, 14, 10);
    grid->setHorizontalSpacing(10);
    grid->addWidget(new QLabel(QStringLiteral("Einzelfortschritt:")), 0, 0);
    grid->addWidget(
        barWithText(pg_Einzelfortschritt, lbl_Einzelfortschritt, "pg_Einzelfortschritt", "lbl_Einzelfortschritt"), 0,
        1);
    grid->addWidget(new QLabel(QStringLiteral("Gesamtfortschritt:")), 1, 0);
    grid->addWidget(
        barWithText(pg_Gesamtfortschritt, lbl_Gesamtfortschritt, "pg_Gesamtfortschritt", "lbl_Gesamtfortschritt"), 1,
        1);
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
    m_http.setBar({[this] { return pg_Einzelfortschritt->maximum(); },
                   [this](int value) { pg_Einzelfortschritt->setValue(value); }});
}

Tfrm_Updatebildschirm::~Tfrm_Updatebildschirm() = default;

void Tfrm_Updatebildschirm::registerJob(const QString &name, job::Job registered, Thread thread)
{
    m_jobs.insert(name, std::move(registered));
    for (JobRow &r : m_rows)
        if (r.name == name)
            r.onWorker = thread == Thread::Worker;
}

const Tfrm_Updatebildschirm::JobRow *Tfrm_Updatebildschirm::row(const QString &name) const
{
    for (const JobRow &r : m_rows)
        if (r.name == name)
            return &r;
    return nullptr;
}

void Tfrm_Updatebildschirm::showModal(const QString &name)
{
    m_job = name;
    m_busy = true;
    m_modal = true;
    m_finished = nullptr;
    m_jobPending = true;
    setModal(true);
    exec();
    m_modal = false;
    m_busy = false;
}

void Tfrm_Updatebildschirm::showNonModal(const QString &name, std::function<void(bool completed)> finished)
{
    m_job = name;
    m_busy = true;
    m_modal = false;
    m_finished = std::move(finished);
    m_jobPending = true;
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
    // A restore from minimised shows the window again: the job of this call runs once.
    if (!m_jobPending)
        return;
    m_jobPending = false;
    Timer1.start();
}

void Tfrm_Updatebildschirm::XiButton14Click()
{
    m_cancelPressed = true;
}

bool Tfrm_Updatebildschirm::endProgram()
{
    if (!m_ending)
        m_endingSince.start();
    m_ending = true;
    // A body on a worker asks across the threads only once the press is set.
    m_cancelPressed = true;
    // A body that waits in a statement (for a lock another workstation holds, for the hospital system) does not
    // come to its cancel test: once it has had a moment to stop by itself, what it waits in is stopped.
    if (m_busy && m_endingSince.elapsed() >= 1000)
        db::interruptJobs();
    return m_busy;
}

void Tfrm_Updatebildschirm::setCaption(const QString &caption)
{
    setWindowTitle(caption);
}

void Tfrm_Updatebildschirm::setStepMaximum(int maximum)
{
    pg_Einzelfortschritt->setMaximum(maximum);
}

void Tfrm_Updatebildschirm::setStepPosition(int position)
{
    pg_Einzelfortschritt->setValue(position);
}

void Tfrm_Updatebildschirm::setStepText(const QString &text)
{
    lbl_Einzelfortschritt->setText(text);
}

void Tfrm_Updatebildschirm::setOverallMaximum(int maximum)
{
    pg_Gesamtfortschritt->setMaximum(maximum);
}

void Tfrm_Updatebildschirm::setOverallPosition(int position)
{
    pg_Gesamtfortschritt->setValue(position);
}

void Tfrm_Updatebildschirm::setOverallText(const QString &text)
{
    lbl_Gesamtfortschritt->setText(text);
}

bool Tfrm_Updatebildschirm::cancelRequested()
{
    // A body on this thread holds the event loop: the press of "Abbrechen" and the bars' repaints get through only
    // here, once per record. On a worker the loop of the relay runs anyway.
    if (!m_onWorker)
        QCoreApplication::processEvents();
    if (!m_cancelPressed)
        return false;
    // The end of the program cancels without asking; it also wins over a question it found open.
    const JobRow *jobRow = row(m_job);
    const QString frage = jobRow && !jobRow->cancelQuestion.isEmpty() ? jobRow->cancelQuestion : cancelQuestion();
    if (m_ending || dlg::confirm(frage) || m_ending) {
        while (QApplication::overrideCursor())
            QApplication::restoreOverrideCursor();
        return true;
    }
    m_cancelPressed = false;
    return false;
}

void Tfrm_Updatebildschirm::message(job::MessageKind kind, const QString &text)
{
    if (m_ending)
        return; // nobody is there to read it, and it would hold up the end
    switch (kind) {
    case job::MessageKind::Information:
        dlg::info(text);
        break;
    case job::MessageKind::Warning:
        dlg::warning(text);
        break;
    case job::MessageKind::Error:
        dlg::error(text);
        break;
    }
}

bool Tfrm_Updatebildschirm::confirm(const QString &text)
{
    return !m_ending && dlg::confirm(text) && !m_ending;
}

void Tfrm_Updatebildschirm::Timer1Timer()
{
    Timer1.stop();
    pg_Einzelfortschritt->setValue(0);
    pg_Gesamtfortschritt->setValue(0);
    lbl_Einzelfortschritt->clear();
    lbl_Gesamtfortschritt->clear();
    m_cancelPressed = false;

    const QString name = m_job;
    lastJob = name;
    lastEnd = JobEnd::Return;
    ranBody = false;
    failed = false;
    handedOver = false;
    const JobRow *jobRow = row(name);
    const job::Job registered = jobRow ? m_jobs.value(name) : job::Job();
    if (!registered.bind || m_ending) {
        lastEnd = registered.bind ? JobEnd::Cancelled : JobEnd::Return;
        closeJob();
        return;
    }
    if (!jobRow->caption.isNull())
        setWindowTitle(jobRow->caption);
    ranBody = true;
    JobEnd end = JobEnd::Return;
    // An error the body does not catch ends the job here: shown, and the window closes.
    try {
        end = runBody(*jobRow, registered);
    } catch (const DbError &e) {
        while (QApplication::overrideCursor())
            QApplication::restoreOverrideCursor();
        if (!m_ending)
            dlg::error(
                QStringLiteral("Der Vorgang wurde wegen eines Fehlers beendet.\n\n%1").arg(dbtext::satz(e.text())));
        end = JobEnd::Return;
        failed = true;
    } catch (const std::exception &e) {
        while (QApplication::overrideCursor())
            QApplication::restoreOverrideCursor();
        // A library's words (std::bad_alloc) are no sentence for the user.
        if (!m_ending)
            dlg::error(QStringLiteral("Der Vorgang wurde wegen eines Fehlers beendet.\n\n%1")
                           .arg(dynamic_cast<const std::bad_alloc *>(&e)
                                    ? QStringLiteral("Der Arbeitsspeicher reicht für diesen Vorgang nicht aus.")
                                    : QString::fromUtf8(e.what())));
        end = JobEnd::Return;
        failed = true;
    }
    m_onWorker = false;
    XiButton14->setEnabled(true);
    // A program that is told to end starts nothing: the updater neither.
    if (m_ending && end == JobEnd::HandOver)
        end = JobEnd::Cancelled;
    lastEnd = end;
    if (end == JobEnd::HandOver && jobRow->mayHandOver)
        handOver();
    else
        closeJob();
}

Tfrm_Updatebildschirm::JobEnd Tfrm_Updatebildschirm::runBody(const JobRow &jobRow, const job::Job &registered)
{
    // The options are read here, on the window's thread, before the body starts anywhere.
    const job::Body body = registered.bind();
    if (jobRow.cancelDisabled)
        XiButton14->setEnabled(false);
    if (jobRow.overallMaximum > 0) {
        pg_Gesamtfortschritt->setMaximum(jobRow.overallMaximum);
        // The caption and the bars show before the body's first long step.
        QCoreApplication::processEvents();
    }
    m_onWorker = jobRow.onWorker;
    JobEnd end = m_onWorker ? job::runOnWorker(body, *this, &m_cancelPressed) : body(*this);
    m_onWorker = false;
    if (jobRow.overallMaximum > 0)
        pg_Gesamtfortschritt->setValue(jobRow.overallMaximum);
    XiButton14->setEnabled(true);
    if (!jobRow.successMessage.isEmpty() && end != JobEnd::Cancelled && !m_ending)
        dlg::info(jobRow.successMessage);
    return end;
}

void Tfrm_Updatebildschirm::handOver()
{
    if (!shell::ExecuteFile(paths::inProgramFolder(QStringLiteral("updater")))) {
        dlg::error(QStringLiteral("Das Updateprogramm konnte nicht gestartet werden:\n%1\n\n"
                                  "Trusvik-Quendal bleibt geöffnet.")
                       .arg(paths::inProgramFolder(QStringLiteral("updater"))));
        lastEnd = JobEnd::Return;
        closeJob();
        return;
    }
    handedOver = true;
    closeJob();
    if (onHandedOver)
        onHandedOver();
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
            f(ranBody && !failed && lastEnd != JobEnd::Cancelled);
    }
    emit jobFinished(name);
}

void Tfrm_Updatebildschirm::closeEvent(QCloseEvent *event)
{
    if (m_closing) {
        event->accept();
        return;
    }
    // Only a job closes the window. The close box a window manager may draw anyway asks the running job to stop, as
    // "Abbrechen" does, where the job may be cancelled.
    event->ignore();
    if (m_busy && XiButton14->isEnabled())
        XiButton14Click();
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
