#pragma once

class QCoreApplication;

/// SIGTERM, SIGINT and SIGHUP end the event loop as a quit does: the program ends normally,
/// without the close handlers that only the user's closing of a window runs. A signal that the
/// program inherited as ignored (nohup's SIGHUP, a background job's SIGINT) stays ignored. A
/// second signal, or one at any point of start-up before the event loop runs (where it may
/// wait on a display that never answers, in calls of its own or in Qt's), ends the program at
/// once, as the signal would by default. SIGPIPE is ignored: a write to a closed socket
/// returns an error to its caller.
namespace TerminationSignals {

/// Catches the signals from now on, before Qt has started; until the event loop runs, one ends
/// the program at once.
void Catch();

/// Ends App's event loop on a signal caught once the loop runs.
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

private:
    bool FBefore;
};

/// While one exists, start-up writes a file that a signal must not cut off half done (it
/// would leave the temporary file of an atomic save behind): a signal that would end the
/// program at once ends it when this goes, as it would have then. A second signal still ends
/// it at once.
class TFinishFirst {
public:
    TFinishFirst();
    ~TFinishFirst();
    TFinishFirst(const TFinishFirst&) = delete;
    TFinishFirst& operator=(const TFinishFirst&) = delete;
};

} // namespace TerminationSignals
