#pragma once

#include <QString>

class QAccessibleInterface;
class TFormWindow;

/// What assistive technology sees of the program: the application, named by the program, and
/// under it each form's window, named by its caption and described by the form's description.
/// The face's parts are not exposed one by one: the description says what they show.
namespace FormAccessibility {

/// Makes the interfaces below the ones Qt hands out. ApplicationName is what a screen reader
/// calls the application; Qt's own would be the executable's file name.
void Install(const QString& ApplicationName);

/// The interface of Window, made on first use and kept by Qt for the window's life.
QAccessibleInterface* Of(TFormWindow* Window);

/// Tells assistive technology that the description of Window changed.
void DescriptionChanged(TFormWindow* Window);

} // namespace FormAccessibility
