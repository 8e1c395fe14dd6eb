#pragma once

class QCoreApplication;

/// Makes SIGTERM, SIGINT and SIGHUP end App's event loop as a quit does: the program ends
/// normally, without the close handlers that only the user's closing of a window runs.
void QuitOnTerminationSignals(QCoreApplication& App);
