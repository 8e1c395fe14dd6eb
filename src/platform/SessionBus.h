#pragma once

#include <QByteArray>

/// Qt's accessibility bridge asks the D-Bus session bus for the accessibility bus as the event
/// loop starts. With no bus named in the environment, libdbus would start one through
/// dbus-launch, which leaves a daemon behind and, where it cannot record the bus (a user without
/// a writable home), stalls the first paint for seconds. So the bus is chosen before Qt starts:
/// one that exists is used (the environment's, the user's bus in XDG_RUNTIME_DIR, or one already
/// started for this X display on a socket of the user's own), and none is ever started.
namespace SessionBus {

/// Names the bus for libdbus in DBUS_SESSION_BUS_ADDRESS: the environment's if set; else the
/// user's bus, $XDG_RUNTIME_DIR/bus, when it is a socket of the user's own and not a link to
/// one; else a bus recorded on the X display that AcceptedFromDisplay takes; else "disabled:".
void UseExistingOnly();

/// The address of a bus listening at Path, its bytes escaped as D-Bus addresses require.
QByteArray UnixPathAddress(const QByteArray& Path);

/// Whether Address names unix: transports alone (no unixexec: that runs a command, no tcp:).
bool NamesUnixOnly(const QByteArray& Address);

/// Whether a session bus address found on the X display may be used: any X client can record
/// one there, and the bus it names answers for the accessibility bus as well. Each of its
/// transports must be unix:path= naming a socket that this user owns, not a link (lstat); an
/// abstract socket has no owner to check and is refused.
bool AcceptedFromDisplay(const QByteArray& Address);

} // namespace SessionBus
