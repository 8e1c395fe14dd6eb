#include "gui/Application.h"

#include "platform/DesktopLanguage.h"
#include "platform/PlatformSession.h"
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

void TApplication::AfterShow(std::function<void()> Job)
{
    if (FShown)
        Job();
    else
        FAfterShow.push_back(std::move(Job));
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
        {
            // A termination signal from the moment the window is asked for, as it appears, ends
            // the program once the jobs after the show are done, so that none is cut off or
            // skipped (a save's temporary file left, the start-up write not made): the window
            // can be on the screen before the show returns.
            const TerminationSignals::TFinishFirst Finishing;
            FMainForm->Show();
            FShown = true;
            for (const auto& Job : std::exchange(FAfterShow, {}))
                Job();
        }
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
