#pragma once

#include "gui/Forms.h"
#include "gui/Timer.h"
#include "placement/Placement.h"
#include "rtl/DateUtils.h"

#include <memory>

/// The clock window: its components, the handlers bound to their events, and the hand update.
class TForm1 : public TForm {
public:
    /// Placement is the file the window's placement is restored from and saved to; none by
    /// default, and then nothing is read or written.
    explicit TForm1(TComponent* AOwner, TPlacementFile Placement = {});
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
    /// Turns the hands to a time of day; the whole days of Value are ignored. When the minute
    /// shown changes, so does the window's description, as TimeText.
    void ShowTime(TDateTime Value);
    /// The time as assistive technology reads it out: hours and minutes, "09:05".
    static QString TimeText(std::uint16_t Hour, std::uint16_t Min);
    /// Restores the window's placement from the placement file. The file is written back as it
    /// was read once the window has been asked to show, before its first paint, and in any case
    /// before SaveIniFile writes it.
    void OpenIniFile();
    /// Stores the window's placement in the placement file.
    void SaveIniFile();

    /// Where the window's placement is kept.
    const TPlacementFile PlacementFile;

private:
    int FShownMinute = -1;
    // The restore's write-back while it waits for the window to show; shared with that wait,
    // which may outlast the form.
    std::shared_ptr<TPlacementWriteBack> FWriteBack;
};

/// The program's one window, from the start of its construction until it is freed; else nullptr.
extern TForm1* Form1;
