/*
 * Exercises the life of a form from construction to destruction and checks which events it raises,
 * in what order and how often. TRecordingForm writes each event to a log, TProbe watches the
 * reference that TApplication::Construct fills, and TLeavingText reports whether it is still
 * attached while being destroyed. Further tests count repaint requests and measure text on a
 * canvas.
 */
#include "gui/Application.h"
#include "gui/Forms.h"
#include "gui/Timer.h"

#include "support/QtPrinters.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QPainter>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

/// A form that records the events raised on it, and resizes itself while it is being created.
class TRecordingForm : public TForm {
public:
    explicit TRecordingForm(TComponent* AOwner)
        : TForm(AOwner)
    {
        // The size is set before the handlers are assigned, so these two lines leave nothing in
        // the log.
        ClientWidth = 200;
        ClientHeight = 160;
        OnCreate = [this](TObject* Sender) {
            EXPECT_EQ(Sender, this);
            Log.push_back("create");
            // Widening the form from inside OnCreate makes creation itself cause a resize.
            Width = Width + 40;
        };
        OnResize = [this](TObject*) { Log.push_back("resize " + std::to_string(ClientWidth) + "x" + std::to_string(ClientHeight)); };
        OnShow = [this](TObject*) { Log.push_back("show"); };
        OnClose = [this](TObject*, TCloseAction& Action) {
            Log.push_back("close");
            // The handler leaves its answer in the reference parameter, and the form acts on it
            // after the handler returns.
            Action = CloseAction;
        };
    }
    std::vector<std::string> Log;
    TCloseAction CloseAction = TCloseAction::caHide;
};

TEST(FormEvents, CreationRaisesCreateThenResizeOnceMoreThenShow)
{
    TRecordingForm* Reference = nullptr;
    std::unique_ptr<TRecordingForm> Form(TApplication::Construct(Reference, nullptr));
    EXPECT_EQ(Reference, Form.get());
    EXPECT_FALSE(Form->Visible());
    Form->Show();
    // One resize answers the widening in OnCreate, 200 + 40 = 240. The other reports the same size
    // once more before the form is shown.
    const std::vector<std::string> Expected = {"create", "resize 240x160", "resize 240x160", "show"};
    EXPECT_EQ(Form->Log, Expected);
}

struct TProbe : TForm {
    explicit TProbe(TComponent* AOwner)
        : TForm(AOwner)
    {
        // The comparison holds only if Construct stores the new form in the reference before it
        // raises OnCreate. Handlers that find their form through a global pointer rely on that
        // order.
        OnCreate = [](TObject* Sender) { SeenOnCreate = Instance == Sender; };
    }
    static inline TProbe* Instance = nullptr;
    static inline bool SeenOnCreate = false;
};

TEST(FormEvents, ReferenceIsSetBeforeOnCreateAndClearedWhenTheFormIsFreed)
{
    std::unique_ptr<TProbe> Form(TApplication::Construct(TProbe::Instance, nullptr));
    EXPECT_TRUE(TProbe::SeenOnCreate) << "OnCreate did not find the form through its reference";
    EXPECT_EQ(TProbe::Instance, Form.get());
    Form.reset();
    EXPECT_EQ(TProbe::Instance, nullptr) << "the reference outlived the form";

    // A reference that was pointed elsewhere meanwhile is left alone.
    std::unique_ptr<TProbe> First(TApplication::Construct(TProbe::Instance, nullptr));
    std::unique_ptr<TProbe> Second(TApplication::Construct(TProbe::Instance, nullptr));
    // The second Construct overwrote the reference, so freeing the first form may clear it only
    // after checking that it still points to that form.
    First.reset();
    EXPECT_EQ(TProbe::Instance, Second.get());
    Second.reset();
    EXPECT_EQ(TProbe::Instance, nullptr);
}

/// A numeral that notes, as it goes, whether it still belongs to a tree with a root to repaint.
class TLeavingText : public TText {
public:
    TLeavingText(TComponent* AOwner, std::vector<std::string>& StillInTree)
        : TText(AOwner)
        , FStillInTree(StillInTree)
    {
    }
    // A non-null RepaintTarget() here means the control is still linked to a root that is itself
    // going away. The list is held by reference and must outlive the control.
    ~TLeavingText() override
    {
        if (RepaintTarget())
            FStillInTree.push_back(Name.toStdString());
    }

private:
    std::vector<std::string>& FStillInTree;
};

TEST(FormEvents, AFormDestroyedWithItsHandlersBoundCallsNoneAndItsControlsLeaveNoRoot)
{
    std::vector<std::string> StillInTree;
    int Calls = 0;
    {
        // The form owns everything created with new below, so resetting it is what destroys the
        // panel, the texts and the timer.
        auto Form = std::make_unique<TForm>(nullptr);
        // A panel with children of its own, and controls straight on the form, as the clock has.
        auto* Panel = new TPanel(Form.get());
        Panel->Name = QStringLiteral("Panel1");
        Panel->SetParent(Form.get());
        for (int N = 1; N <= 3; ++N) {
            auto* Text = new TLeavingText(Form.get(), StillInTree);
            Text->Name = QStringLiteral("Text%1").arg(N);
            // Text3 goes straight on the form and the others into the panel, which covers both
            // depths. The cast gives the two branches of the conditional a common type.
            Text->SetParent(N == 3 ? static_cast<TFmxObject*>(Form.get()) : Panel);
        }
        auto* Timer = new TTimer(Form.get());
        Form->OnCreate = [&](TObject*) { ++Calls; };
        Form->OnShow = [&](TObject*) { ++Calls; };
        Form->OnResize = [&](TObject*) { ++Calls; };
        Form->OnClose = [&](TObject*, TCloseAction&) { ++Calls; };
        Form->ClientWidth = 120;
        Form->Show();
        Timer->Interval = 1;
        Timer->OnTimer = [&](TObject*) { ++Calls; };
        // Resizing and showing have already raised events, so the count restarts here and holds
        // only what destruction causes.
        Calls = 0;
        Form.reset();
    }
    EXPECT_EQ(Calls, 0) << "a handler ran while its form was being destroyed";
    EXPECT_TRUE(StillInTree.empty()) << "controls that could still ask the form for a repaint as they went: "
                                     << testing::PrintToString(StillInTree);
    // The timer went with the form: no tick is left to come.
    QElapsedTimer Waited;
    // With an interval of 1 ms, 20 ms of event processing is ample time for a surviving timer to
    // tick.
    Waited.start();
    while (Waited.elapsed() < 20)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    EXPECT_EQ(Calls, 0) << "a tick of a destroyed form's timer ran";
}

TEST(FormEvents, SizeChangesRaiseResizeAtOnceAndNothingElseDoes)
{
    TRecordingForm* Reference = nullptr;
    std::unique_ptr<TRecordingForm> Form(TApplication::Construct(Reference, nullptr));
    Form->Log.clear();

    // Assigning the value a property already has must not count as a change of size.
    Form->Width = Form->Width.Value();
    Form->Height = Form->Height.Value();
    Form->Left = 300;
    Form->Top = -20;
    EXPECT_TRUE(Form->Log.empty()) << "an unchanged size or a move raised resize";
    EXPECT_EQ(Form->Left.Value(), 300);
    EXPECT_EQ(Form->Top.Value(), -20);

    // Width includes the window frame. Adding the measured difference gives a client width of 150
    // whatever the frame takes up on the platform.
    const int Frame = Form->Width - Form->ClientWidth;
    Form->Width = 150 + Frame;
    // An ASSERT is needed because back() on an empty log would be undefined.
    ASSERT_EQ(Form->Log.size(), 1u) << "resize must be raised before the assignment returns";
    EXPECT_EQ(Form->Log.back(), "resize 150x160");
    Form->Height = Form->Height + 10;
    ASSERT_EQ(Form->Log.size(), 2u);
    EXPECT_EQ(Form->Log.back(), "resize 150x170");
    EXPECT_EQ(Form->Left.Value(), 300);

    Form->Show();
    // Showing adds entries of its own, so they are dropped before the check that a visible form
    // also resizes at once.
    Form->Log.clear();
    Form->Width = Form->Width + 5;
    ASSERT_EQ(Form->Log.size(), 1u);
    EXPECT_EQ(Form->Log.back(), "resize 155x170");
}

TEST(FormEvents, CloseRaisesOnCloseAndFollowsTheActionItLeaves)
{
    struct TRow {
        const char* Name;
        TCloseAction Action;
        bool StaysOpen;
        bool Minimized;
    };
    for (const TRow Row : {TRow{"caNone", TCloseAction::caNone, true, false},
                           TRow{"caMinimize", TCloseAction::caMinimize, true, true},
                           TRow{"caHide", TCloseAction::caHide, false, false},
                           TRow{"caFree", TCloseAction::caFree, false, false}}) {
        SCOPED_TRACE(Row.Name);
        TRecordingForm* Reference = nullptr;
        // Every row gets a fresh form, since a hidden or minimized one would carry its state into
        // the next row.
        std::unique_ptr<TRecordingForm> Form(TApplication::Construct(Reference, nullptr));
        Form->Show();
        Form->CloseAction = Row.Action;
        Form->Close();
        // Only "close" is counted, because the log also holds the entries from creation and
        // showing.
        EXPECT_EQ(std::count(Form->Log.begin(), Form->Log.end(), "close"), 1);
        EXPECT_EQ(Form->Visible(), Row.StaysOpen);
        EXPECT_EQ(Form->Window()->windowState() == Qt::WindowMinimized, Row.Minimized);
    }
}

TEST(FormEvents, RepaintIsAskedForOnlyWhenAPaintedPropertyChanges)
{
    TForm Form(nullptr);
    auto* Line = new TLine(&Form);
    Line->SetParent(&Form);
    Line->Width = 50;
    Line->Height = 3;

    // The count is taken after the set-up, as attaching and sizing the line may ask for repaints
    // themselves. The five assignments that follow repeat current values, so they also pin the
    // line's defaults: angle 0, black, thickness 1 and x = 0.
    const auto Before = Form.RepaintRequests();
    Line->RotationAngle = 0;
    Line->Width = 50;
    Line->Stroke.Color = claBlack;
    Line->Stroke.Thickness = 1;
    Line->Position.X = 0;
    EXPECT_EQ(Form.RepaintRequests(), Before);

    Line->RotationAngle = 30;
    EXPECT_EQ(Form.RepaintRequests(), Before + 1);
    Line->Stroke.Color = claRed;
    EXPECT_EQ(Form.RepaintRequests(), Before + 2);
    Line->RotationAngle = 30;
    EXPECT_EQ(Form.RepaintRequests(), Before + 2);
}

TEST(Canvas, TextWidthGrowsWithTheFontSize)
{
    TCanvas Canvas;
    float Previous = 0;
    // The step from 20 to 20.125 fails if font sizes are rounded to whole numbers before
    // measuring, because both widths would then be equal.
    for (float Size : {3.0f, 8.0f, 12.5f, 20.0f, 20.125f, 40.0f, 100.0f}) {
        Canvas.Font.Size = Size;
        const float W = Canvas.TextWidth("12");
        EXPECT_GT(W, Previous) << "at size " << Size;
        // Digits are about half an em wide in any sans family.
        EXPECT_GT(W, Size * 0.8f);
        // Two digits of half an em come to about Size, so the limits of 0.8 and 1.6 leave room for
        // narrow and wide families.
        EXPECT_LT(W, Size * 1.6f);
        Previous = W;
    }
    Canvas.Font.Size = 20;
    EXPECT_FLOAT_EQ(Canvas.TextWidth("1212"), 2 * Canvas.TextWidth("12"));
}

} // namespace
