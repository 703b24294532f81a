/*
 * Keeps an ending signal from killing the program mid-way, in one of three ways. At the start the
 * signals can be held back in the signal mask; NotedSignals lets them through to a handler that
 * stores a number; TerminationSignals passes the numbers over a socket pair to a notifier in the
 * event loop. Both classes save the handling they replace and put it back, so if their lives
 * overlap they must end in reverse order.
 */
#include "platform/termination.h"

#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <pthread.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr int Signals[] = {SIGTERM, SIGHUP, SIGINT};
int g_pipe[2] = {-1, -1};
struct sigaction g_previous[std::size(Signals)];
bool g_installed = false;

// Only what is safe in a signal handler: one write of the number, errno kept.
void onSignal(int number)
{
    const int saved = errno;
    const char byte = char(number);
    [[maybe_unused]] const ssize_t n = ::write(g_pipe[0], &byte, 1);
    errno = saved;
}

volatile std::sig_atomic_t g_first = 0;
int g_noting = 0;
struct sigaction g_beforeNoting[std::size(Signals)];

void note(int number)
{
    // Later signals leave the number alone: SIGINT followed by SIGTERM still reads as SIGINT.
    if (g_first == 0)
        g_first = number;
}

sigset_t g_beforeHold;
bool g_held = false;

} // namespace

void holdTerminationSignals()
{
    sigset_t held;
    sigemptyset(&held);
    for (const int s : Signals)
        sigaddset(&held, s);
    // Before the libraries' initialisation only the plain system call is sure to work: sigprocmask, one thread.
    g_held = ::sigprocmask(SIG_BLOCK, &held, &g_beforeHold) == 0;
}

void releaseHeldSignals()
{
    if (!g_held)
        return;
    // Cleared first: a waiting signal may be delivered before the unblocking call returns, and a
    // second release finds nothing to do.
    g_held = false;
    sigset_t through;
    sigemptyset(&through);
    for (const int s : Signals)
        if (!sigismember(&g_beforeHold, s))
            sigaddset(&through, s);
    ::pthread_sigmask(SIG_UNBLOCK, &through, nullptr);
}

NotedSignals::NotedSignals()
{
    if (g_noting++ > 0)
        return;
    // Reset before the handlers go in; afterwards it could wipe out a signal just noted.
    g_first = 0;
    struct sigaction action = {};
    action.sa_handler = note;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigset_t through;
    sigemptyset(&through);
    for (size_t i = 0; i < std::size(Signals); ++i) {
        ::sigaction(Signals[i], &action, &g_beforeNoting[i]);
        sigaddset(&through, Signals[i]);
    }
    // A signal that waited while blocked arrives here, and is noted.
    ::pthread_sigmask(SIG_UNBLOCK, &through, nullptr);
}

NotedSignals::~NotedSignals()
{
    if (--g_noting > 0)
        return;
    for (size_t i = 0; i < std::size(Signals); ++i)
        ::sigaction(Signals[i], &g_beforeNoting[i], nullptr);
}

int NotedSignals::first() const
{
    return g_first;
}

TerminationSignals::TerminationSignals(QObject *parent) : QObject(parent)
{
    if (g_installed)
        throw std::logic_error("TerminationSignals: a watcher is installed already");
    // The pair must exist before the handlers, which write to it. Non-blocking ends keep the
    // handler from stalling and let readPending() stop once the socket is empty.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, g_pipe) != 0)
        throw std::runtime_error("TerminationSignals: socketpair failed");
    m_notifier = new QSocketNotifier(g_pipe[1], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &TerminationSignals::readPending);
    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (size_t i = 0; i < std::size(Signals); ++i)
        ::sigaction(Signals[i], &action, &g_previous[i]);
    g_installed = true;
}

TerminationSignals::~TerminationSignals()
{
    // The handlers go first, so that none writes to a closed descriptor; the notifier goes before
    // the descriptor it watches.
    for (size_t i = 0; i < std::size(Signals); ++i)
        ::sigaction(Signals[i], &g_previous[i], nullptr);
    delete m_notifier;
    ::close(g_pipe[0]);
    ::close(g_pipe[1]);
    g_pipe[0] = g_pipe[1] = -1;
    g_installed = false;
}

void TerminationSignals::readPending()
{
    char byte = 0;
    while (::read(g_pipe[1], &byte, 1) == 1)
        emit received(int(static_cast<unsigned char>(byte)));
}
