#pragma once

#include "gui/Forms.h"
#include "gui/Timer.h"
#include "placement/Placement.h"
#include "rtl/DateUtils.h"

/// The clock window: its components, the handlers bound to their events, and the hand update.
class TForm1 : public TForm {
public:
    explicit TForm1(TComponent* AOwner);
    /// Unhooks the handlers bound to this form's events before its members go: the form's own
    /// destructor still lets the components leave the window, which asks for a description.
    ~TForm1() override;

    TTimer* Timer1;
    TPanel* Panel1;
    TCircle* Circle1;
    TText* Text1;
    TText* Text2;
    TText* Text3;
    TText* Text4;
    TText* Text5;
    TText* Text6;
    TText* Text7;
    TText* Text8;
    TText* Text9;
    TText* Text10;
    TText* Text11;
    TText* Text12;
    TLine* Line1;
    TLine* Line2;
    TLine* Line3;
    TCircle* Circle2;

    void FormCreate(TObject* Sender);
    void FormShow(TObject* Sender);
    void FormResize(TObject* Sender);
    void FormClose(TObject* Sender, TCloseAction& Action);
    void Timer1Timer(TObject* Sender);

    /// Turns the hands to the local time of day, read once.
    void TimeDisp();
    /// Turns the hands to a time of day; the whole days of Value are ignored.
    void ShowTime(TDateTime Value);
    /// The time as assistive technology reads it out: hours and minutes, "09:05".
    static QString TimeText(std::uint16_t Hour, std::uint16_t Min);
    /// Restores the window's placement from the placement file.
    void OpenIniFile();
    /// Stores the window's placement in the placement file.
    void SaveIniFile();

private:
    /// The time the hands show as TimeText, made anew only when the minute has changed.
    const QString& DescribeShownTime();
    int FShownMinute = -1;
    int FDescribedMinute = -1;
    QString FDescription;
};

/// The program's one window, set from the start of its construction.
extern TForm1* Form1;

/// The file the window's placement is restored from and saved to. The program sets it at
/// start-up; until then there is none, and nothing is read or written.
extern TPlacementFile PlacementFile;
