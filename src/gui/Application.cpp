#include "gui/Application.h"

#include "platform/FormAccessibility.h"
#include "platform/PlatformStart.h"
#include "platform/SessionBus.h"
#include "platform/TerminationSignals.h"
#include "platform/Wayland.h"

#include <QGuiApplication>

// The application object lives for the whole program.
static TApplication ApplicationInstance;
TApplication& Application = ApplicationInstance;

TApplication::TApplication()
    : TComponent(nullptr)
{
}

TApplication::~TApplication() = default;

void TApplication::Initialize()
{
    QGuiApplication::setDesktopFileName(Identity.DesktopFileName);
    // An idle program should wake only for its own timers. Qt's own event dispatcher costs less
    // per wake-up than GLib's, and without shared-memory images a repaint is sent in one request
    // instead of waking the program again with the server's completion event.
    qputenv("QT_NO_GLIB", "1");
    qputenv("QT_XCB_NO_MITSHM", "1");
    // A signal while Qt starts still ends the program as one while it runs does.
    TerminationSignals::Catch();
    PlatformStart::ChoosePlatform();
    SessionBus::UseExistingOnly();
    // Before the application object: Qt keeps the first interface it makes for it.
    FormAccessibility::SetApplicationName(Identity.DisplayName);
    FormAccessibility::Install();
    FApp = PlatformStart::MakeApplication(Identity.ProgramName.toLocal8Bit());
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
        FMainForm->Show();
        Status = FApp->exec();
    }
    // Forms go before the Qt application object that their windows need.
    DestroyComponents();
    FMainForm = nullptr;
    // Everything of the program's own is done by now.
    if (Wayland::Native())
        Wayland::EndProgram(Status);
    FApp.reset();
    return Status;
}
