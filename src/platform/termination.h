#pragma once
// The signals by which a desktop session, a service manager or a terminal ends a program (SIGTERM, SIGHUP,
// SIGINT), handed to the main thread as a Qt signal so the program can end in order instead of dying mid-way.
// One watcher at a time; while it lives the default handling of those signals is off.
#include <QObject>

class QSocketNotifier;

class TerminationSignals : public QObject {
    Q_OBJECT
public:
    explicit TerminationSignals(QObject *parent = nullptr);
    ~TerminationSignals() override;

signals:
    // On the thread that created the watcher, once per signal received.
    void received(int signalNumber);

private:
    void readPending();
    QSocketNotifier *m_notifier = nullptr;
};
