#include "platform/TerminationSignals.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTimer>

#include <atomic>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {

int SignalPipe[2] = {-1, -1};
// The first signal caught, 0 before one comes; and whether it is to end the program at once:
// from Catch until the event loop runs, and inside a TEndAtOnce.
std::atomic<int> Received = 0;
std::atomic<bool> AtOnce = false;
// Inside a TFinishFirst: a signal that would end the program at once waits for its end.
std::atomic<bool> Finishing = false;

/// Ends the program with Signal's own default action: no handler runs, nothing is saved.
[[noreturn]] void EndBySignal(int Signal)
{
    struct sigaction Default {};
    Default.sa_handler = SIG_DFL;
    sigemptyset(&Default.sa_mask);
    ::sigaction(Signal, &Default, nullptr);
    sigset_t Unblock;
    sigemptyset(&Unblock);
    sigaddset(&Unblock, Signal);
    ::sigprocmask(SIG_UNBLOCK, &Unblock, nullptr);
    ::raise(Signal);
    ::_exit(128 + Signal);
}

void OnTerminationSignal(int Signal)
{
    // A second signal: the orderly end that the first asked for is not wanted, or is stuck.
    int None = 0;
    if (!Received.compare_exchange_strong(None, Signal))
        EndBySignal(Signal);
    if (AtOnce.load()) {
        if (!Finishing.load())
            EndBySignal(Signal);
        return;
    }
    const char Byte = 1;
    [[maybe_unused]] const auto Written = ::write(SignalPipe[1], &Byte, 1);
}

bool InheritedIgnored(int Signal)
{
    struct sigaction Current {};
    return ::sigaction(Signal, nullptr, &Current) == 0 && Current.sa_handler == SIG_IGN;
}

} // namespace

namespace TerminationSignals {

void Catch()
{
    // A write to a socket or pipe whose reader is gone (the X server, a bus, stderr) fails
    // with EPIPE to the one who wrote, instead of ending the program by SIGPIPE; the loss of
    // the display is then told and ended as such.
    struct sigaction Ignore {};
    Ignore.sa_handler = SIG_IGN;
    sigemptyset(&Ignore.sa_mask);
    ::sigaction(SIGPIPE, &Ignore, nullptr);
    if (SignalPipe[0] >= 0 || ::pipe2(SignalPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    // Until the event loop runs, nothing is saved on any way out, and what start-up waits in
    // (a display, Qt's own connection to it) may never return: a signal ends it at once.
    AtOnce = true;
    struct sigaction Action {};
    Action.sa_handler = OnTerminationSignal;
    sigemptyset(&Action.sa_mask);
    Action.sa_flags = SA_RESTART;
    for (int Signal : {SIGTERM, SIGINT, SIGHUP}) {
        // Whoever started the program asked for this one to be ignored.
        if (!InheritedIgnored(Signal))
            ::sigaction(Signal, &Action, nullptr);
    }
}

void QuitOn(QCoreApplication& App)
{
    if (SignalPipe[0] < 0)
        return;
    // A byte already in the pipe wakes the notifier as soon as the event loop runs.
    auto* Notifier = new QSocketNotifier(SignalPipe[0], QSocketNotifier::Read, &App);
    QObject::connect(Notifier, &QSocketNotifier::activated, &App, [] {
        char Byte;
        while (::read(SignalPipe[0], &Byte, 1) > 0) {
        }
        // exit(), not quit(): quit() would close the windows first, as the user does.
        QCoreApplication::exit(0);
    });
    // From the loop's first round on, a signal ends it in order.
    QTimer::singleShot(0, &App, [] { AtOnce = false; });
}

TEndAtOnce::TEndAtOnce()
    : FBefore(AtOnce.exchange(true))
{
    // One came just before: the wait ahead may never end, and no loop would take it.
    if (const int Signal = Received.load())
        EndBySignal(Signal);
}

TEndAtOnce::~TEndAtOnce()
{
    AtOnce = FBefore;
}

TFinishFirst::TFinishFirst()
{
    Finishing = true;
}

TFinishFirst::~TFinishFirst()
{
    Finishing = false;
    // One came meanwhile that would have ended the program at once: it does so now. One that
    // comes after the line above ends it in its handler.
    if (const int Signal = Received.load(); Signal != 0 && AtOnce.load())
        EndBySignal(Signal);
}

} // namespace TerminationSignals
