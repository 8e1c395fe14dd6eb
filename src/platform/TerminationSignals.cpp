#include "platform/TerminationSignals.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {

int SignalPipe[2] = {-1, -1};

void OnTerminationSignal(int)
{
    const char Byte = 1;
    [[maybe_unused]] const auto Written = ::write(SignalPipe[1], &Byte, 1);
}

} // namespace

namespace TerminationSignals {

void Catch()
{
    if (SignalPipe[0] >= 0 || ::pipe2(SignalPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    struct sigaction Action {};
    Action.sa_handler = OnTerminationSignal;
    sigemptyset(&Action.sa_mask);
    Action.sa_flags = SA_RESTART;
    for (int Signal : {SIGTERM, SIGINT, SIGHUP})
        ::sigaction(Signal, &Action, nullptr);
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
}

} // namespace TerminationSignals
