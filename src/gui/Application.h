#pragma once

#include "gui/Forms.h"

#include <QMap>
#include <QSize>
#include <QString>

#include <functional>
#include <memory>
#include <utility>
#include <vector>

class TPlatformSession;

/// Who the program is, as the desktop knows it. The program fills it in before Initialize.
struct TProgramIdentity {
    /// The executable's name, by which X11 groups the program's windows (WM_CLASS).
    QString ProgramName;
    /// The name of the program's desktop entry, without ".desktop".
    QString DesktopFileName;
    /// What users and screen readers call the program.
    QString DisplayName;
    /// DisplayName in other languages, by locale as the desktop entry's Name[...] keys give
    /// them. The main window is named for assistive technology in the user's language.
    QMap<QString, QString> LocalizedDisplayNames;
    /// The resource folder of the program's icon, one image per size, shown on its windows.
    QString IconFolder;
};

/// The application object: creates the registered forms, shows the first as the main window
/// and runs the event loop until it closes. The program makes one, in its entry, for the whole
/// run; the global Application points at it meanwhile. It owns the platform session (Qt's
/// application object and all the program holds of the desktop) and ends it after the forms,
/// so nothing of Qt outlives the entry or goes in an exit handler.
class TApplication : public TComponent {
public:
    TApplication();
    ~TApplication() override;

    TProgramIdentity Identity;
    /// The outer size the main window will open at, in logical pixels, as far as the program
    /// knows it before Initialize; empty when it does not. Initialize chooses by it how the
    /// window's pixels are sent to the display.
    QSize OpeningSize;

    /// Starts the platform session: Qt on the user's display, the program known by Identity.
    /// When no display can be opened, prints one line that names it and ends the program with
    /// status 1.
    void Initialize();

    /// Registers a form class, made by Run from the owner and Arguments. Reference points at the
    /// form from the end of its constructor (a form class that needs it sooner sets it itself),
    /// before OnCreate, until the form is freed.
    template <class T, class... TArgs>
    void CreateForm(T*& Reference, TArgs... Arguments)
    {
        FFactories.push_back([this, &Reference, Arguments...]() -> TForm* { return Construct(Reference, this, Arguments...); });
    }

    /// Builds a form the way Run does (construction, OnCreate, OnResize) without showing it;
    /// Reference is cleared when the form is freed, so it must outlive the form.
    template <class T, class... TArgs>
    static T* Construct(T*& Reference, TComponent* Owner, TArgs&&... Arguments)
    {
        T* Form = new T(Owner, std::forward<TArgs>(Arguments)...);
        Reference = Form;
        Form->ForgetOnFree([&Reference, Form] {
            if (Reference == Form)
                Reference = nullptr;
        });
        Form->AfterConstruction();
        return Form;
    }

    /// Creates the registered forms, shows the main one, runs until it closes, then frees them.
    /// Returns the event loop's exit status: 0 when the main form was closed or a termination
    /// signal ended the program.
    int Run();

    TForm* MainForm() const { return FMainForm; }

    /// Runs Job once Run has asked the window system to show the main form's window, before the
    /// event loop runs: work that the window's first paint need not wait for goes on while the
    /// window manager maps the window. A termination signal meanwhile ends the program once the
    /// jobs are done. At once where that is past.
    void AfterShow(std::function<void()> Job);

private:
    std::unique_ptr<TPlatformSession> FSession;
    std::vector<std::function<TForm*()>> FFactories;
    TForm* FMainForm = nullptr;
    std::vector<std::function<void()>> FAfterShow;
    bool FShown = false;
};

/// The program's application object while it exists, else nullptr.
extern TApplication* Application;
