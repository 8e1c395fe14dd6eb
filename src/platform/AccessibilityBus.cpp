#include "platform/AccessibilityBus.h"

#include "platform/DisplayNames.h"
#include "platform/SessionBus.h"

#include <QAccessible>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QVariantMap>
#include <QtGlobal>

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>
#include <unistd.h>

namespace {

// The name under which Qt's bridge registers its connection to the accessibility bus, and
// the object paths it gives accessible objects there.
const QString BridgeConnection = QStringLiteral("a11y");
const QString ObjectPathPrefix = QStringLiteral("/org/a11y/atspi/accessible/");

QString PropertyName(AccessibilityBus::TTextProperty Property)
{
    switch (Property) {
    case AccessibilityBus::TTextProperty::Name: return QStringLiteral("accessible-name");
    case AccessibilityBus::TTextProperty::Description: return QStringLiteral("accessible-description");
    }
    return {};
}

/// An AT-SPI event of Object: its kind (Interface and Member, with Detail) and a text value.
bool Send(QAccessibleInterface* Object, const QString& Interface, const QString& Member, const QString& Detail,
          const QString& Value)
{
    // Without a screen reader Qt has made no connection at all; looking one up by name would
    // start Qt's D-Bus machinery for nothing.
    if (!Object || !QAccessible::isActive())
        return false;
    const QDBusConnection Bus(BridgeConnection);
    if (!Bus.isConnected())
        return false;
    QDBusMessage Event =
        QDBusMessage::createSignal(ObjectPathPrefix + QString::number(QAccessible::uniqueId(Object)), Interface, Member);
    // The detail, two numbers these events do not use, the value, and properties for the
    // listener's cache (none).
    Event << Detail << 0 << 0 << QVariant::fromValue(QDBusVariant(Value)) << QVariantMap();
    return Bus.send(Event);
}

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
        std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> Atom(
            xcb_intern_atom_reply(C, xcb_intern_atom(C, 1, static_cast<uint16_t>(Name.size()), Name.constData()), nullptr),
            &std::free);
        if (Screens.rem > 0 && Atom && Atom->atom != XCB_ATOM_NONE) {
            std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> Value(
                xcb_get_property_reply(C, xcb_get_property(C, 0, Screens.data->root, Atom->atom, XCB_ATOM_STRING, 0, 128),
                                       nullptr),
                &std::free);
            if (Value && Value->format == 8)
                Address = QByteArray(static_cast<const char*>(xcb_get_property_value(Value.get())),
                                     xcb_get_property_value_length(Value.get()));
        }
    }
    xcb_disconnect(C);
    return Address;
}

} // namespace

namespace AccessibilityBus {

void RefuseAddressOfDisplay(const QByteArray& ProgramName)
{
    // The bridge reads the property only on X11, only without an address in the environment
    // (which wins over everything), and only once it has a session bus.
    if (qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariable("QT_QPA_PLATFORM").startsWith(QLatin1String("xcb")))
        return;
    if (!qEnvironmentVariableIsEmpty("AT_SPI_BUS_ADDRESS") || qgetenv("DBUS_SESSION_BUS_ADDRESS") == "disabled:")
        return;
    const QByteArray Address = AddressOnTheRootWindow();
    if (Address.isEmpty() || SessionBus::AcceptedFromDisplay(Address))
        return;
    // Qt 6.4 takes an address from the root window whenever one is there, and offers no way to
    // have it looked up on the session bus instead; without a session bus the bridge makes no
    // connection at all.
    qputenv("DBUS_SESSION_BUS_ADDRESS", "disabled:");
    const QByteArray Line = DisplayNames::FailureLine(
        ProgramName, QStringLiteral("accessibility is off: the display names an accessibility bus that is not a local socket"));
    [[maybe_unused]] const auto Written = ::write(STDERR_FILENO, Line.constData(), static_cast<size_t>(Line.size()));
}

bool SendTextChanged(QAccessibleInterface* Object, TTextProperty Property, const QString& Value)
{
    return Send(Object, QStringLiteral("org.a11y.atspi.Event.Object"), QStringLiteral("PropertyChange"),
                PropertyName(Property), Value);
}

bool SendWindowActivated(QAccessibleInterface* Object, const QString& Name)
{
    return Send(Object, QStringLiteral("org.a11y.atspi.Event.Window"), QStringLiteral("Activate"), QString(), Name);
}

} // namespace AccessibilityBus
