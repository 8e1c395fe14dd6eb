#pragma once

#include <QString>

class TFormWindow;

/// What assistive technology sees of the program: the application, named by the program, and
/// under it each form's window, named as the form names it (its caption by default) and
/// described by the form's description.
/// The face's parts are not exposed one by one: the description says what they show.
namespace FormAccessibility {

/// Makes the interfaces below the ones Qt hands out. Called once, as the program starts, before
/// the Qt application object: Qt keeps the first interface it makes for an object.
void Install();

/// Undoes Install, once the Qt application object is gone.
void Uninstall();

/// Installed while it exists: made before the Qt application object and gone after it.
class TInstallation {
public:
    TInstallation() { Install(); }
    ~TInstallation() { Uninstall(); }
    TInstallation(const TInstallation&) = delete;
    TInstallation& operator=(const TInstallation&) = delete;
};

/// What a screen reader calls the application; Qt's own name would be the executable's file
/// name. Set before the Qt application object is made: Qt keeps the first interface it makes.
void SetApplicationName(const QString& Name);

enum class TWindowText { Name, Description };

/// Tells assistive technology that the name or description of Window changed, and to what.
/// Does nothing while no assistive technology is listening or Window is not shown.
void TextChanged(TFormWindow* Window, TWindowText Text);

} // namespace FormAccessibility
