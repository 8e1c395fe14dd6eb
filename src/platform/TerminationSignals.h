#pragma once

class QCoreApplication;

/// SIGTERM, SIGINT and SIGHUP end the event loop as a quit does: the program ends normally,
/// without the close handlers that only the user's closing of a window runs. A signal that the
/// program inherited as ignored (nohup's SIGHUP, a background job's SIGINT) stays ignored. A
/// second signal, or one while start-up waits on the display, ends the program at once, as the
/// signal would by default.
namespace TerminationSignals {

/// Catches the signals from now on, before Qt has started; one that comes before QuitOn is
/// kept for the event loop.
void Catch();

/// Ends App's event loop on a signal caught since Catch, also one caught before this call.
void QuitOn(QCoreApplication& App);

/// While one exists, start-up waits on something that may never answer (a display that
/// accepts connections and stays silent): a signal ends the program at once, and so does one
/// that came before it.
class TEndAtOnce {
public:
    TEndAtOnce();
    ~TEndAtOnce();
    TEndAtOnce(const TEndAtOnce&) = delete;
    TEndAtOnce& operator=(const TEndAtOnce&) = delete;
};

} // namespace TerminationSignals
