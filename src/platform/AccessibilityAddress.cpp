#include "platform/AccessibilityAddress.h"

#include "platform/DisplayNames.h"
#include "platform/PlatformStart.h"
#include "platform/SessionBus.h"
#include "platform/XcbHandles.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QString>
#include <QtGlobal>

#include <unistd.h>

namespace {

// The name under which Qt's bridge opens its connection to the accessibility bus.
const QString BridgeConnection = QStringLiteral("a11y");
const QString A11yService = QStringLiteral("org.a11y.Bus");
const QString A11yPath = QStringLiteral("/org/a11y/bus");
// A lookup that the session bus or the service leaves unanswered must not hold start-up long.
constexpr int CallTimeoutMs = 5000;

/// The root window's AT_SPI_BUS as Qt's xcb plugin hands it to the bridge: of type STRING, at
/// most 128 units of four bytes, on the root window of the display's default screen.
QByteArray AddressOnTheRootWindow()
{
    int Screen = 0;
    xcb_connection_t* C = xcb_connect(nullptr, &Screen);
    QByteArray Address;
    if (xcb_connection_has_error(C) == 0) {
        xcb_screen_iterator_t Screens = xcb_setup_roots_iterator(xcb_get_setup(C));
        for (int Index = 0; Index < Screen && Screens.rem > 0; ++Index)
            xcb_screen_next(&Screens);
        const QByteArray Name = "AT_SPI_BUS";
        const TXcbReply<xcb_intern_atom_reply_t> Atom(
            xcb_intern_atom_reply(C, xcb_intern_atom(C, 1, static_cast<uint16_t>(Name.size()), Name.constData()), nullptr));
        if (Screens.rem > 0 && Atom && Atom->atom != XCB_ATOM_NONE) {
            const TXcbReply<xcb_get_property_reply_t> Value(xcb_get_property_reply(
                C, xcb_get_property(C, 0, Screens.data->root, Atom->atom, XCB_ATOM_STRING, 0, 128), nullptr));
            if (Value && Value->format == 8)
                Address = QByteArray(static_cast<const char*>(xcb_get_property_value(Value.get())),
                                     xcb_get_property_value_length(Value.get()));
        }
    }
    xcb_disconnect(C);
    return Address;
}

QDBusMessage Call(const QDBusConnection& Bus, const QString& Service, const QString& Path, const QString& Interface,
                  const QString& Method, const QVariantList& Arguments)
{
    QDBusMessage Message = QDBusMessage::createMethodCall(Service, Path, Interface, Method);
    Message.setArguments(Arguments);
    // Asked as the bridge asks: a service that is not running is not started for this.
    Message.setAutoStartService(false);
    return Bus.call(Message, QDBus::Block, CallTimeoutMs);
}

bool StatusOn(const QDBusConnection& Bus, const QString& Property)
{
    const QDBusMessage Reply = Call(Bus, A11yService, A11yPath, QStringLiteral("org.freedesktop.DBus.Properties"),
                                    QStringLiteral("Get"), {QStringLiteral("org.a11y.Status"), Property});
    return Reply.type() == QDBusMessage::ReplyMessage && !Reply.arguments().isEmpty() &&
           Reply.arguments().constFirst().value<QDBusVariant>().variant().toBool();
}

/// The address org.a11y.Bus answers on the session bus, asked only where the bridge would ask:
/// the service is there and accessibility is on. Empty otherwise.
QByteArray AddressOfSessionBus(const QByteArray& Session)
{
    const QString Name = QStringLiteral("tokei-a11y-lookup");
    QByteArray Address;
    {
        const QDBusConnection Bus = QDBusConnection::connectToBus(QString::fromLocal8Bit(Session), Name);
        const QDBusMessage Owned =
            Bus.isConnected() ? Call(Bus, QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                                     QStringLiteral("org.freedesktop.DBus"), QStringLiteral("NameHasOwner"), {A11yService})
                              : QDBusMessage();
        const bool Offered = Owned.type() == QDBusMessage::ReplyMessage && !Owned.arguments().isEmpty() &&
                             Owned.arguments().constFirst().toBool();
        const bool On = Offered && (qEnvironmentVariableIsSet("QT_LINUX_ACCESSIBILITY_ALWAYS_ON") ||
                                    StatusOn(Bus, QStringLiteral("ScreenReaderEnabled")) ||
                                    StatusOn(Bus, QStringLiteral("IsEnabled")));
        if (On) {
            const QDBusMessage Reply = Call(Bus, A11yService, A11yPath, A11yService, QStringLiteral("GetAddress"), {});
            if (Reply.type() == QDBusMessage::ReplyMessage && !Reply.arguments().isEmpty())
                Address = Reply.arguments().constFirst().toString().toLocal8Bit();
        }
    }
    QDBusConnection::disconnectFromBus(Name);
    return Address;
}

} // namespace

namespace AccessibilityAddress {

void Pin(const QByteArray& ProgramName)
{
    // The user's own choice, which the bridge takes over everything else.
    if (!qEnvironmentVariableIsEmpty("AT_SPI_BUS_ADDRESS"))
        return;
    // Without a session bus the bridge connects nowhere and reads nothing of the display.
    const QByteArray Session = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    if (Session.isEmpty() || Session == "disabled:")
        return;
    QString Source = QStringLiteral("the display");
    QByteArray Address;
    if (!qEnvironmentVariableIsEmpty("DISPLAY") && PlatformStart::MayRunOnXcb())
        Address = AddressOnTheRootWindow();
    if (Address.isEmpty()) {
        Source = QStringLiteral("the session bus");
        Address = AddressOfSessionBus(Session);
    }
    if (Address.isEmpty() || SessionBus::NamesUnixOnly(Address)) {
        // The bridge opens its bus by this name, and Qt hands back the connection already open
        // under a name whatever address comes with the request: every address the bridge finds
        // from now on, on the display or from the session bus, opens this one and nothing else.
        // With none found, it is one that goes nowhere ("disabled:" names no transport).
        QDBusConnection::connectToBus(Address.isEmpty() ? QStringLiteral("disabled:") : QString::fromLocal8Bit(Address),
                                      BridgeConnection);
        return;
    }
    // Without a session bus the bridge never looks for an accessibility bus: it stays off.
    qputenv("DBUS_SESSION_BUS_ADDRESS", "disabled:");
    const QByteArray Line = DisplayNames::FailureLine(
        ProgramName, QStringLiteral("accessibility is off: %1 names an accessibility bus that is not a local socket").arg(Source));
    [[maybe_unused]] const auto Written = ::write(STDERR_FILENO, Line.constData(), static_cast<size_t>(Line.size()));
}

} // namespace AccessibilityAddress
