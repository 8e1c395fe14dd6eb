#pragma once

#include <QString>

class QAccessibleInterface;

/// Events sent to assistive technology on the AT-SPI bus that Qt's bridge is connected to.
///
/// Qt 6.4's bridge sends the changed object itself where a name or description change should
/// carry the new text, and a screen reader then has nothing to read out. These events carry
/// the text, as other toolkits send them.
namespace AccessibilityBus {

enum class TTextProperty { Name, Description };

/// Tells AT-SPI listeners that Property of Object is now Value. False when Qt's bridge is not
/// connected to a bus (accessibility is off, or this Qt connects differently): nothing was sent.
bool SendTextChanged(QAccessibleInterface* Object, TTextProperty Property, const QString& Value);

} // namespace AccessibilityBus
