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

// For a run without an event loop (a command line): from its making on, the same signals only note their number
// (the first one is kept), and should the parent have blocked them they are let through. The run asks first() at its
// steps and ends in order. Made again while one lives, it adds nothing; the last one to go brings back the handling
// from before.
class NotedSignals {
public:
    NotedSignals();
    ~NotedSignals();
    NotedSignals(const NotedSignals &) = delete;
    NotedSignals &operator=(const NotedSignals &) = delete;
    // The first signal that came, 0 while none did.
    int first() const;
};

// For a program's first moments, before its libraries are initialised (called from its pre-initialisation, see
// the updater's main): the signals above wait, blocked, instead of ending it without a word. NotedSignals takes
// over what waited; a program that goes on without it calls releaseHeldSignals(), which brings back the mask from
// before (a signal that waited is then handled as it would have been at once).
void holdTerminationSignals();
void releaseHeldSignals();
