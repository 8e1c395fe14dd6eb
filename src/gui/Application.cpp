#include "gui/Application.h"

#include "platform/AccessibilityBus.h"
#include "platform/DesktopLanguage.h"
#include "platform/FormAccessibility.h"
#include "platform/LostDisplay.h"
#include "platform/PlatformStart.h"
#include "platform/SessionBus.h"
#include "platform/SharedMemory.h"
#include "platform/TerminationSignals.h"
#include "platform/Wayland.h"

#include <QGuiApplication>

TApplication* Application = nullptr;

TApplication::TApplication()
    : TComponent(nullptr)
{
    Q_ASSERT_X(!Application, "TApplication", "one application object at a time");
    Application = this;
}

TApplication::~TApplication()
{
    // The forms go before the Qt application object that their windows need.
    DestroyComponents();
    LostDisplay::Unwatch();
    FApp.reset();
    FormAccessibility::Uninstall();
    Application = nullptr;
}

void TApplication::Initialize()
{
    QGuiApplication::setDesktopFileName(Identity.DesktopFileName);
    // An idle program should wake only for its own timers. Qt's own event dispatcher costs less
    // per wake-up than GLib's; shared-memory images, which wake the program again with the
    // server's completion event, are kept only for a window large enough to gain from them.
    qputenv("QT_NO_GLIB", "1");
    SharedMemory::ChooseFor(OpeningSize);
    // A signal while Qt starts still ends the program as one while it runs does.
    TerminationSignals::Catch();
    {
        // Here start-up waits on the display in calls of its own, where a display that never
        // answers would hold it for good: a signal ends the program at once. Qt, next, then
        // connects to a display that has just answered.
        const TerminationSignals::TEndAtOnce WaitingOnDisplay;
        PlatformStart::ChoosePlatform();
        PlatformStart::AwaitXDisplay();
        SessionBus::UseExistingOnly();
        AccessibilityBus::RefuseAddressOfDisplay(Identity.ProgramName.toLocal8Bit());
    }
    // Before the application object: Qt keeps the first interface it makes for it.
    FormAccessibility::SetApplicationName(Identity.DisplayName);
    FormAccessibility::Install();
    FApp = PlatformStart::MakeApplication(Identity.ProgramName.toLocal8Bit());
    LostDisplay::Watch(*FApp, Identity.ProgramName.toLocal8Bit());
    TerminationSignals::QuitOn(*FApp);
}

int TApplication::Run()
{
    for (const auto& Factory : FFactories) {
        TForm* Form = Factory();
        if (!FMainForm)
            FMainForm = Form;
    }
    FFactories.clear();
    int Status = 0;
    if (FMainForm) {
        // A screen reader says the window's name aloud: the caption may be in a script the
        // user's voice cannot read, the program's name in the user's language can be read.
        FMainForm->AccessibleName =
            DesktopLanguage::Localized(Identity.DisplayName, Identity.LocalizedDisplayNames, DesktopLanguage::TEnvironment::OfProcess());
        FMainForm->Show();
        Status = FApp->exec();
    }
    // Forms go before the Qt application object that their windows need.
    DestroyComponents();
    FMainForm = nullptr;
    // Everything of the program's own is done by now.
    if (Wayland::Native())
        Wayland::EndProgram(Status);
    LostDisplay::Unwatch();
    FApp.reset();
    return Status;
}
