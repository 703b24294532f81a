#pragma once
// The update watcher: polls the settings key "OU:Laeuft" over a connection of its own and ends when the
// updater sets it to "1" or when the database can no longer be read. Its finished signal reaches the main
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

    // Ends the watcher without its closing effect (the program ends by itself).
    void stop();
    Reason reason() const { return Reason(m_reason.loadAcquire()); }
    QString errorText() const { return m_error; }

protected:
    void run() override;

private:
    bool sleepPoll();

    QString m_from;
    QAtomicInt m_reason{int(Reason::None)};
    QString m_error;
};
