#pragma once

#include <QString>

class TFormWindow;

/// What assistive technology sees of the program: the application, named by the program, and
/// under it each form's window, named by its caption and described by the form's description.
/// The face's parts are not exposed one by one: the description says what they show.
namespace FormAccessibility {

/// Makes the interfaces below the ones Qt hands out. Called once, as the program starts, before
/// the Qt application object: Qt keeps the first interface it makes for an object.
void Install();

/// What a screen reader calls the application; Qt's own name would be the executable's file
/// name. Set before the Qt application object is made: Qt keeps the first interface it makes.
void SetApplicationName(const QString& Name);

/// Tells assistive technology that the description of Window changed.
void DescriptionChanged(TFormWindow* Window);

} // namespace FormAccessibility
