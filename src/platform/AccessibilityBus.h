#pragma once

#include <QByteArray>
#include <QString>

class QAccessibleInterface;

/// Events sent to assistive technology on the AT-SPI bus that Qt's bridge is connected to.
///
/// Qt 6.4's bridge sends the changed object itself where a name or description change should
/// carry the new text, and a screen reader then has nothing to read out; and a window that
/// became active before the bridge was up is never announced. These events fill in, with
/// values as other toolkits send them.
namespace AccessibilityBus {

enum class TTextProperty { Name, Description };

/// Tells AT-SPI listeners that Property of Object is now Value. False when Qt's bridge is not
/// connected to a bus (accessibility is off, or this Qt connects differently): nothing was sent.
bool SendTextChanged(QAccessibleInterface* Object, TTextProperty Property, const QString& Value);

/// Tells AT-SPI listeners that the window Object, named Name, is the active one. False as above.
bool SendWindowActivated(QAccessibleInterface* Object, const QString& Name);

} // namespace AccessibilityBus
