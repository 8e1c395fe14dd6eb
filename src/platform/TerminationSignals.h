#pragma once

class QCoreApplication;

/// SIGTERM, SIGINT and SIGHUP end the event loop as a quit does: the program ends normally,
/// without the close handlers that only the user's closing of a window runs.
namespace TerminationSignals {

/// Catches the signals from now on, before Qt has started; one that comes early is kept.
void Catch();

/// Ends App's event loop on a signal caught since Catch, also one caught before this call.
void QuitOn(QCoreApplication& App);

} // namespace TerminationSignals
