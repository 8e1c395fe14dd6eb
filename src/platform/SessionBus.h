#pragma once

/// Qt's accessibility bridge asks the D-Bus session bus for the accessibility bus as the event
/// loop starts. With no bus named in the environment, libdbus would start one through
/// dbus-launch, which leaves a daemon behind and, where it cannot record the bus (a user without
/// a writable home), stalls the first paint for seconds. So the bus is chosen before Qt starts:
/// one that exists is used (the environment's, the user's bus in XDG_RUNTIME_DIR, or one already
/// started for this X display), and none is ever started.
namespace SessionBus {

void UseExistingOnly();

} // namespace SessionBus
