#pragma once
// The update watcher: polls the settings key "OU:Laeuft" over a connection of its own and ends when the
// updater sets it to "1" or when the database is lost (the connection, the file, the table). A database another
// program keeps locked for a while is only busy: that poll is skipped. Its finished signal reaches the main
// thread, where the splash window closes the program.
#include <QAtomicInt>
#include <QString>
#include <QThread>

class TOUCheck : public QThread {
    Q_OBJECT
public:
    enum class Reason { None, UpdateFlag, DatabaseError, Stopped };

    // fromConnection: the open connection whose database the watcher reads.
    explicit TOUCheck(const QString &fromConnection, QObject *parent = nullptr);
    ~TOUCheck() override;

    static inline int pollMs = 1500;
    // How long one poll waits for a lock another program holds; 0: the database's lock time-out.
    static inline int lockWaitMs = 0;

    // Ends the watcher without its closing effect (the program ends by itself).
    void stop();
    Reason reason() const { return Reason(m_reason.loadAcquire()); }
    QString errorText() const { return m_error; }
    // The polls skipped because another program held the database locked past the wait.
    int lockedPolls() const { return m_lockedPolls.loadRelaxed(); }

protected:
    void run() override;

private:
    bool sleepPoll();
    // Adds the flag "0" when no main program has added it yet.
    static void addFlag(const QString &connectionName);

    QString m_from;
    QAtomicInt m_reason{int(Reason::None)};
    QAtomicInt m_lockedPolls{0};
    QString m_error;
};
