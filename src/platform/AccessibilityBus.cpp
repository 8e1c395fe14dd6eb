#include "platform/AccessibilityBus.h"

#include <QAccessible>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QVariantMap>
#include <QtGlobal>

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

} // namespace

namespace AccessibilityBus {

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
