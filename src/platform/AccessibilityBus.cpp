#include "platform/AccessibilityBus.h"

#include <QAccessible>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QVariantMap>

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

} // namespace

namespace AccessibilityBus {

bool SendTextChanged(QAccessibleInterface* Object, TTextProperty Property, const QString& Value)
{
    // Without a screen reader Qt has made no connection at all; looking one up by name would
    // start Qt's D-Bus machinery for nothing.
    if (!Object || !QAccessible::isActive())
        return false;
    const QDBusConnection Bus(BridgeConnection);
    if (!Bus.isConnected())
        return false;
    QDBusMessage Event = QDBusMessage::createSignal(ObjectPathPrefix + QString::number(QAccessible::uniqueId(Object)),
                                                    QStringLiteral("org.a11y.atspi.Event.Object"),
                                                    QStringLiteral("PropertyChange"));
    // Kind, two numbers this event does not use, the new value, and properties for the
    // listener's cache (none).
    Event << PropertyName(Property) << 0 << 0 << QVariant::fromValue(QDBusVariant(Value)) << QVariantMap();
    return Bus.send(Event);
}

} // namespace AccessibilityBus
