#pragma once

#include <QByteArray>

/// The accessibility bus Qt's bridge connects to, chosen before Qt starts.
///
/// Qt 6.4's bridge looks for the bus itself, more than once: on X11 it reads the root window's
/// AT_SPI_BUS, which any X client can set (and change at any moment), and it asks the session
/// bus's org.a11y.Bus, whose answer it takes as it comes. An address such as unixexec: runs a
/// command in the program's process. So the program looks first, in the order the bridge does,
/// checks what it finds, and opens the bridge's connection itself: Qt hands the bridge the
/// connection already open under the bridge's name, whatever address the bridge found. (An
/// AT_SPI_BUS_ADDRESS would be read first too, but Qt 6.4's bridge never comes on with one.)
namespace AccessibilityAddress {

/// Before Qt starts, with the session bus already named (SessionBus::UseExistingOnly). Leaves
/// an AT_SPI_BUS_ADDRESS of the user's own as it is. Otherwise finds the address the bridge
/// would use: where Qt may run on X11 the root window's AT_SPI_BUS; else, where the session bus
/// offers org.a11y.Bus and accessibility is on there (or QT_LINUX_ACCESSIBILITY_ALWAYS_ON is
/// set), the address it answers. An address of unix: transports alone is opened for the bridge;
/// with none found, a connection that goes nowhere is, so that no address found later is used.
/// Any other address leaves the bridge without a session bus ("disabled:"), so that it stays off
/// for this run, which one line on stderr from ProgramName says.
void Pin(const QByteArray& ProgramName);

} // namespace AccessibilityAddress
