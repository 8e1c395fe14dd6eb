#include "gui/Forms.h"

#include "platform/TextEngine.h"
#include "platform/FormAccessibility.h"

float TCanvas::TextWidth(const QString& Text) const
{
    return TextEngine::TextWidth(Text, Font.Size);
}

TForm::TForm(TComponent* AOwner)
    : TFmxObject(AOwner)
    , FWindow(std::make_unique<TFormWindow>(static_cast<TWindowClient&>(*this)))
    , FFrame(*FWindow, [this] { DoResize(); })
{
}

TForm::~TForm()
{
    if (FForget)
        FForget();
    // The controls leave the window before they go, so that none asks the half-destroyed form
    // for a repaint; then they go, before the window.
    DetachChildren();
    DestroyComponents();
}

QWindow* TForm::Window() const
{
    return FWindow.get();
}

QString TForm::GetCaption() const
{
    return FWindow->title();
}

void TForm::SetCaption(QString Value)
{
    FWindow->setTitle(Value);
}

void TForm::SetAccessibleName(QString Value)
{
    if (Value == FAccessibleName)
        return;
    FAccessibleName = std::move(Value);
    FormAccessibility::TextChanged(FWindow.get(), FormAccessibility::TWindowText::Name);
}

QString TForm::GetAccessibleDescription() const
{
    return FDescription;
}

void TForm::SetAccessibleDescription(QString Value)
{
    if (Value == FDescription)
        return;
    FDescription = std::move(Value);
    FormAccessibility::TextChanged(FWindow.get(), FormAccessibility::TWindowText::Description);
}

void TForm::DoResize()
{
    RealignChildren();
    if (OnResize)
        OnResize(this);
    Invalidate();
}

void TForm::AfterConstruction()
{
    if (OnCreate)
        OnCreate(this);
    DoResize();
}

void TForm::Show()
{
    FFrame.Show();
}

bool TForm::Visible() const
{
    return FWindow->isVisible();
}

void TForm::Close()
{
    FWindow->close();
}

void TForm::WindowShown()
{
    if (FShowRaised)
        return;
    FShowRaised = true;
    if (OnShow)
        OnShow(this);
}

bool TForm::WindowCloseRequested()
{
    TCloseAction Action = TCloseAction::caHide;
    if (OnClose)
        OnClose(this, Action);
    switch (Action) {
    case TCloseAction::caNone:
        return false;
    case TCloseAction::caMinimize:
        // The window stays, out of the way; the program goes on.
        FWindow->showMinimized();
        return false;
    case TCloseAction::caHide:
    case TCloseAction::caFree:
        // Hidden or freed, the main form is gone, and the program ends with it.
        return true;
    }
    return true;
}
