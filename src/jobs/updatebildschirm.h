#pragma once
// The job window: every long task of quendal runs here, once per call, with a step bar, an overall bar and a
// cancel button. It is the job::Context of the bodies it runs; a body whose row says so runs on a worker thread
// and reports through a relay. A job ends by closing the window, or, for the two online-update jobs, by handing
// over to the updater, which ends quendal.
//
// Jobs are registered by name (registerJob); the job table knows the names, their captions and what is special about
// single jobs. A known name without a registered job, and an unknown name, close the window at once. A job takes its
// options on the window's thread when it starts (job::withOptions); its body gets them as a value.
#include "app/jobstarter.h"
#include "platform/http.h"
#include "platform/jobcontext.h"

#include <QDialog>
#include <QElapsedTimer>
#include <QHash>
#include <QTimer>

#include <atomic>
#include <functional>

class QLabel;
class QProgressBar;
class QPushButton;

class Tfrm_Updatebildschirm : public QDialog, public JobStarter, public job::Context {
    Q_OBJECT
public:
    using JobEnd = job::End;

    struct JobRow {
        QString name;
        QString caption; // null: the caption of the job before stays
        bool mayHandOver = false;
        // The cancel button is off while the body runs.
        bool cancelDisabled = false;
        // Above 0: the overall bar runs from 0 to it and stands at it once the body is done.
        int overallMaximum = 0;
        // Shown once a body ended without being cancelled.
        QString successMessage;
        // The body runs on a worker thread with a connection of its own; set when a worker-safe body is registered.
        bool onWorker = false;
        // Asked when "Abbrechen" was pressed; empty: the question of every job (cancelQuestion()).
        QString cancelQuestion = {};
    };
    // Every job name, in the order they are compared.
    static const QList<JobRow> &jobTable();
    static const JobRow *findJob(const QString &name);

    static QString cancelQuestion() { return job::cancelQuestion(); }

    enum class Thread { Ui, Worker };

    explicit Tfrm_Updatebildschirm(QWidget *parent = nullptr);
    ~Tfrm_Updatebildschirm() override;

    // The job's options are taken on the window's thread before the body starts on thread. A body on
    // Thread::Worker must not touch widgets nor a connection it did not open there.
    void registerJob(const QString &name, job::Job registered, Thread thread = Thread::Ui);
    // A body that needs nothing of the program but what it was made with.
    void registerJob(const QString &name, job::Body body, Thread thread = Thread::Ui)
    {
        registerJob(name, job::withoutOptions(std::move(body)), thread);
    }
    bool hasBody(const QString &name) const { return m_jobs.contains(name); }
    const JobRow *row(const QString &name) const;

    // Runs when a job has handed over to the updater: the wiring ends quendal.
    std::function<void()> onHandedOver;

    // JobStarter
    void showModal(const QString &name) override;
    void showNonModal(const QString &name, std::function<void(bool completed)> finished) override;
    bool busy() const override { return m_busy; }

    // job::Context
    void setCaption(const QString &caption) override;
    void setStepMaximum(int maximum) override;
    void setStepPosition(int position) override;
    void setStepText(const QString &text) override;
    void setOverallMaximum(int maximum) override;
    void setOverallPosition(int position) override;
    void setOverallText(const QString &text) override;
    bool cancelRequested() override;
    void message(job::MessageKind kind, const QString &text) override;
    bool confirm(const QString &text) override;

    void FormShow();
    void Timer1Timer();
    void XiButton14Click();
    // "Abbrechen" was pressed and not yet answered with "Nein".
    bool cancelPressed() const override { return m_cancelPressed; }
    // The program is told to end (a termination signal): the job that runs is cancelled as "Abbrechen" would
    // cancel it, without the question and whether or not its button is on; its questions are answered "Nein",
    // its messages are not shown, and it hands over to nothing. A job not yet begun does not begin. Returns
    // whether the window is in use: the program ends once it has closed (jobFinished). Called again while the job
    // has not ended, a second after the first call, it stops what the job waits in (db::interruptJobs).
    bool endProgram();
    bool ending() const { return m_ending; }
    // Closes the window as a job's end.
    void closeJob();

    // Master-check statistics on the hidden check page; the master check installs the body.
    void KTR_Statistik();
    std::function<void(job::Context &)> ktrStatistikBody;

    // Helpers of the job bodies.
    static bool isinteger(const QString &input);
    static bool DeleteFileEx(const QString &path);
    static bool CopyFileEx(const QString &ASource, const QString &ADest, bool ARenameCheck);
    static bool KeyPressed(int Key);
    void IdHTTP1WorkBegin() { m_http.IdHTTP1WorkBegin(); }
    void IdHTTP1Work(qint64 AWorkCount) { m_http.IdHTTP1Work(AWorkCount); }
    qint32 FBytes() const { return m_http.FBytes; }
    // Connects the progress members to a client of a job.
    void attachHttp(HttpClient &client) { m_http.attach(client); }

    QProgressBar *pg_Einzelfortschritt = nullptr;
    QProgressBar *pg_Gesamtfortschritt = nullptr;
    QLabel *lbl_Einzelfortschritt = nullptr;
    QLabel *lbl_Gesamtfortschritt = nullptr;
    QPushButton *XiButton14 = nullptr;
    QTimer Timer1;
    QTimer t_HL7Abbruch;

    // What the last job did (read by tests and the log).
    QString lastJob;
    JobEnd lastEnd = JobEnd::Return;
    bool ranBody = false;
    bool failed = false; // an error the body did not catch ended it
    bool handedOver = false;

signals:
    void jobFinished(const QString &name);

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void reject() override {} // neither Esc nor the frame closes the window; only a job does

private:
    JobEnd runBody(const JobRow &row, const job::Job &registered);
    void handOver();

    QList<JobRow> m_rows;
    QHash<QString, job::Job> m_jobs;
    HttpProgress m_http;
    QString m_job;
    std::function<void(bool)> m_finished;
    std::atomic<bool> m_cancelPressed{false};
    std::atomic<bool> m_ending{false};
    QElapsedTimer m_endingSince;
    bool m_onWorker = false;
    bool m_busy = false;
    bool m_jobPending = false; // a call's job has not been started yet
    bool m_modal = false;
    bool m_closing = false;
};
