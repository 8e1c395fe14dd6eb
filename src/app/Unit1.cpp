#include "app/Unit1.h"

#include "face/Composition.h"
#include "face/HandAngles.h"
#include "face/Layout.h"
#include "gui/Application.h"
#include "placement/Placement.h"
#include "rtl/DateUtils.h"

TForm1* Form1 = nullptr;

namespace {

// How often the hands are brought up to date, in milliseconds.
constexpr int TickInterval = 500;

template <class T>
T* Field(const TForm& Form, const char* Name)
{
    auto* Component = dynamic_cast<T*>(Form.FindComponent(QLatin1StringView(Name)));
    Q_ASSERT_X(Component, "TForm1", Name);
    return Component;
}

} // namespace

TForm1::TForm1(TComponent* AOwner, TPlacementFile Placement)
    : TForm(AOwner)
    , PlacementFile(std::move(Placement))
{
    // The handlers run while the form is being made may reach the window through Form1.
    Form1 = this;
    BuildComposition(*this);
    Timer1 = Field<TTimer>(*this, "Timer1");
    Panel1 = Field<TPanel>(*this, "Panel1");
    Circle1 = Field<TCircle>(*this, "Circle1");
    Text1 = Field<TText>(*this, "Text1");
    Text2 = Field<TText>(*this, "Text2");
    Text3 = Field<TText>(*this, "Text3");
    Text4 = Field<TText>(*this, "Text4");
    Text5 = Field<TText>(*this, "Text5");
    Text6 = Field<TText>(*this, "Text6");
    Text7 = Field<TText>(*this, "Text7");
    Text8 = Field<TText>(*this, "Text8");
    Text9 = Field<TText>(*this, "Text9");
    Text10 = Field<TText>(*this, "Text10");
    Text11 = Field<TText>(*this, "Text11");
    Text12 = Field<TText>(*this, "Text12");
    Line1 = Field<TLine>(*this, "Line1");
    Line2 = Field<TLine>(*this, "Line2");
    Line3 = Field<TLine>(*this, "Line3");
    Circle2 = Field<TCircle>(*this, "Circle2");

    OnCreate = [this](TObject* Sender) { FormCreate(Sender); };
    OnShow = [this](TObject* Sender) { FormShow(Sender); };
    OnResize = [this](TObject* Sender) { FormResize(Sender); };
    OnClose = [this](TObject* Sender, TCloseAction& Action) { FormClose(Sender, Action); };
    Timer1->OnTimer = [this](TObject* Sender) { Timer1Timer(Sender); };

    // Dial, panel and numerals change only with the window's size; the hands and the hub over
    // them are redrawn on a cached picture of the rest.
    SetLiveFrom(Line1);
}

TForm1::~TForm1()
{
    if (Form1 == this)
        Form1 = nullptr;
}

void TForm1::FormCreate(TObject*)
{
    OpenIniFile();
    TimeDisp();
}

void TForm1::FormShow(TObject*)
{
    Timer1->Interval = TickInterval;
    Timer1->Enabled = true;
}

void TForm1::FormResize(TObject*)
{
    LayOutFace(*this, *Panel1, {Text1, Text2, Text3, Text4, Text5, Text6, Text7, Text8, Text9, Text10, Text11, Text12}, *Line1,
               *Line2, *Line3, *Circle2);
}

void TForm1::FormClose(TObject*, TCloseAction&)
{
    SaveIniFile();
}

void TForm1::Timer1Timer(TObject*)
{
    Timer1->Enabled = false;
    TimeDisp();
    Timer1->Interval = TickInterval;
    Timer1->Enabled = true;
}

void TForm1::TimeDisp()
{
    ShowTime(Time());
}

void TForm1::ShowTime(TDateTime Value)
{
    std::uint16_t Hour = 0, Min = 0, Sec = 0, MSec = 0;
    DecodeTime(Value, Hour, Min, Sec, MSec);
    const THandAngles Angles = HandAngles(Hour, Min, Sec);
    Line1->RotationAngle = Angles.Second;
    Line2->RotationAngle = Angles.Minute;
    Line3->RotationAngle = Angles.Hour;
    // Assistive technology reads the time the hands show: told once a minute, not every tick.
    const int Minute = Hour * 60 + Min;
    if (Minute != FShownMinute) {
        FShownMinute = Minute;
        AccessibleDescription = TimeText(Hour, Min);
    }
}

QString TForm1::TimeText(std::uint16_t Hour, std::uint16_t Min)
{
    return QStringLiteral("%1:%2").arg(Hour, 2, 10, QLatin1Char('0')).arg(Min, 2, 10, QLatin1Char('0'));
}

void TForm1::OpenIniFile()
{
    if (FWriteBack)
        FWriteBack->Write();
    FWriteBack = std::make_shared<TPlacementWriteBack>(ApplyPlacement(*this, PlacementFile));
    if (!FWriteBack->Pending())
        return;
    if (!Application) {
        FWriteBack->Write();
        return;
    }
    // The write-back waits for the disk (the save is made durable before it replaces the old
    // file): it runs once the window has been asked for, while the window manager maps it,
    // and is done before the window's first paint.
    Application->AfterShow([Pending = std::weak_ptr<TPlacementWriteBack>(FWriteBack)] {
        if (const auto WriteBack = Pending.lock())
            WriteBack->Write();
    });
}

void TForm1::SaveIniFile()
{
    // The restore's write-back comes first, wherever it has not been made yet.
    if (FWriteBack)
        FWriteBack->Write();
    SavePlacement(*this, PlacementFile);
}
