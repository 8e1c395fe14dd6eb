#include "gui/Application.h"

#include "platform/DesktopLanguage.h"
#include "platform/PlatformSession.h"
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
    // The forms go before the session whose windows and fonts they use; the session then
    // undoes itself.
    DestroyComponents();
    Application = nullptr;
}

void TApplication::Initialize()
{
    FSession = std::make_unique<TPlatformSession>(
        TPlatformSession::TIdentity{Identity.ProgramName, Identity.DesktopFileName, Identity.DisplayName, Identity.IconFolder, OpeningSize});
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
        Status = FSession->App().exec();
    }
    // Forms go before the session that their windows need.
    DestroyComponents();
    FMainForm = nullptr;
    // Everything of the program's own is done by now.
    if (Wayland::Native())
        Wayland::EndProgram(Status);
    return Status;
}
