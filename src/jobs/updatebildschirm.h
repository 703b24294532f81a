#pragma once
// The job window: every long task of quendal runs here, once per showing, on the user-interface thread, with a
// step bar, an overall bar and a cancel button. A job ends by closing the window, or, for the two online-update
// jobs, by handing over to the updater, which ends quendal.
//
// Job bodies are registered by name (registerJob); the runner knows the names, their captions and which of them
// may hand over. A known name without a registered body, and an unknown name, close the window at once.
#include "app/jobstarter.h"
#include "platform/http.h"

#include <QDialog>
#include <QHash>
#include <QTimer>
#include <functional>

class QLabel;
class QProgressBar;
class QPushButton;
class Tfrm_Main;

class Tfrm_Updatebildschirm : public QDialog, public JobStarter {
    Q_OBJECT
public:
    enum class JobEnd {
        Return,   // the job is done (or failed and said so): the window closes, quendal goes on
        Cancelled, // the user cancelled: the window closes without the job's success message
        HandOver, // start the updater and end quendal (only the online-update jobs)
    };
    using JobBody = std::function<JobEnd(Tfrm_Updatebildschirm &)>;

    struct JobRow {
        QString name;
        QString caption; // null: the caption of the job before stays
        bool mayHandOver = false;
    };
    // Every job name, in the order they are compared.
    static const QList<JobRow> &jobTable();
    static const JobRow *findJob(const QString &name);

    static QString cancelQuestion();

    explicit Tfrm_Updatebildschirm(Tfrm_Main &main, QWidget *parent = nullptr);
    ~Tfrm_Updatebildschirm() override;

    void registerJob(const QString &name, JobBody body);
    bool hasBody(const QString &name) const { return m_bodies.contains(name); }

    // JobStarter
    void showModal() override;
    void showNonModal(std::function<void()> finished) override;
    bool busy() const override { return m_busy; }

    void FormShow();
    void Timer1Timer();
    void XiButton14Click();
    // The cancel test of a job body, once per record: when the user pressed "Abbrechen", asks whether to stop.
    // true: stop now (return JobEnd::Cancelled); false: go on with the record.
    bool AbbruchGewuenscht();
    // Closes the window as a job's end.
    void closeJob();

    // Master-check statistics on the hidden check page; the master check installs the body.
    void KTR_Statistik();
    std::function<void(Tfrm_Updatebildschirm &)> ktrStatistikBody;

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

    Tfrm_Main &main;

    // State between the runner and the bodies.
    bool KTRFehler = false;
    bool FehlerInOU = false;
    bool KeineFreigabe = false;
    bool Shiftgedrueckt = false;
    bool ArztImportieren = false;
    QString ArztDatei;
    int AmigZaehler = 0;
    QStringList AmigZentralen;
    QString Baumstruktur_Teilprojekt;
    QString Leerstring; // 255 blanks, cut by the fixed-width exports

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
    bool handedOver = false;

signals:
    void jobFinished(const QString &name);

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void reject() override {} // neither Esc nor the frame closes the window; only a job does

private:
    JobEnd runAmigExport(const JobBody &body);
    void handOver();

    QHash<QString, JobBody> m_bodies;
    HttpProgress m_http;
    std::function<void()> m_finished;
    bool m_busy = false;
    bool m_modal = false;
    bool m_closing = false;
};
