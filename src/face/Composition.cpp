/*
 * Builds the clock window's component tree from a constant table. BuildComposition sets the form's
 * own name, caption and bounds, then walks the rows in order: each row's Create makes the
 * component, the shared code names, places and parents it, and SetFixed applies what the numeric
 * columns cannot express. The window class later finds the components by these names, and
 * LayOutFace replaces most of the starting positions and sizes.
 */
#include "face/Composition.h"

#include "gui/Forms.h"
#include "gui/Timer.h"

namespace {

// Off until FormShow enables it; OnTimer is bound only after BuildComposition returns.
void Timer(TComponent& C)
{
    auto& T = static_cast<TTimer&>(C);
    T.Enabled = false;
}

void Panel(TComponent& C)
{
    static_cast<TPanel&>(C).ClipChildren = true;
}

// LayOutFace never touches the dial, so this alignment is what keeps it filling Panel1 when the
// panel is resized.
void Dial(TComponent& C)
{
    static_cast<TCircle&>(C).Align = TAlignLayout::alClient;
}

void Numeral(TComponent& C)
{
    auto& T = static_cast<TText&>(C);
    T.Color = claBlack;
    T.WordWrap = false;
}

void SecondHand(TComponent& C)
{
    // The cast is unchecked, here and in the other setters: a row must pair its setter with a
    // Create of the matching class.
    auto& L = static_cast<TLine&>(C);
    L.LineType = TLineType::ltTop;
    L.Stroke.Color = claRed;
    // Puts the pivot at the hand's left end, which PlaceHand sets on the face's centre; a pivot
    // elsewhere along the hand would swing that end off the centre.
    L.RotationCenter.X = 0;
}

void MinuteHand(TComponent& C)
{
    auto& L = static_cast<TLine&>(C);
    L.LineType = TLineType::ltTop;
    L.Stroke.Color = claBlue;
    L.Stroke.Thickness = 3;
    L.RotationCenter.X = 0;
}

void HourHand(TComponent& C)
{
    auto& L = static_cast<TLine&>(C);
    L.LineType = TLineType::ltTop;
    // LayOutFace also compares the hub's size with this thickness.
    L.Stroke.Thickness = 8;
    L.RotationCenter.X = 0;
}

// Lets the loop call SetFixed on every row without a null check.
void Hub(TComponent&) {}

template <class T>
TComponent* New(TComponent* Owner)
{
    return new T(Owner);
}

} // namespace

// The hands' heights equal their stroke thickness, so each stroke runs along its mid-line.
// Timer1's OnTimer is Timer1Timer, bound by the window class.
const std::array<TDesignedComponent, 19> ClockComposition{{
    // Name     Class         Parent     X   Y  Width Height fixed properties
    {"Timer1",  New<TTimer>,  "Form1",    0,  0,    0,    0,  Timer},      // Enabled = False
    {"Panel1",  New<TPanel>,  "Form1",   24,  8,  145,  145,  Panel},      // ClipChildren = True
    {"Circle1", New<TCircle>, "Panel1",   0,  0,  145,  145,  Dial},       // Align = alClient
    {"Text1",   New<TText>,   "Panel1",   0,  0,   25,   33,  Numeral},    // Color = claBlack; WordWrap = False
    {"Text2",   New<TText>,   "Panel1",   0,  0,   25,   33,  Numeral},
    {"Text3",   New<TText>,   "Panel1",   0,  0,   25,   33,  Numeral},
    {"Text4",   New<TText>,   "Panel1",   0,  0,   25,   33,  Numeral},
    {"Text5",   New<TText>,   "Panel1",   0,  0,   25,   33,  Numeral},
    {"Text6",   New<TText>,   "Panel1",   0,  0,   25,   33,  Numeral},
    {"Text7",   New<TText>,   "Panel1",   0,  0,   25,   33,  Numeral},
    {"Text8",   New<TText>,   "Panel1",   0,  0,   25,   33,  Numeral},
    {"Text9",   New<TText>,   "Panel1",   0,  0,   25,   33,  Numeral},
    {"Text10",  New<TText>,   "Panel1",   0,  0,   25,   33,  Numeral},
    {"Text11",  New<TText>,   "Panel1",   0,  0,   25,   33,  Numeral},
    {"Text12",  New<TText>,   "Panel1",   0,  0,   25,   33,  Numeral},
    {"Line1",   New<TLine>,   "Panel1",  16, 48,   82,    1,  SecondHand}, // ltTop; Stroke.Color = claRed; RotationCenter.X = 0
    {"Line2",   New<TLine>,   "Panel1",  24, 56,   82,    3,  MinuteHand}, // ltTop; claBlue; Stroke.Thickness = 3; RotationCenter.X = 0
    {"Line3",   New<TLine>,   "Panel1",  32, 64,   82,    8,  HourHand},   // ltTop; Stroke.Thickness = 8; RotationCenter.X = 0
    {"Circle2", New<TCircle>, "Panel1",  40, 72,   25,   25,  Hub},
}};

namespace {

QString ToQString(std::string_view Text)
{
    // The length is passed because a string_view need not end in a null character.
    return QString::fromUtf8(Text.data(), static_cast<qsizetype>(Text.size()));
}

} // namespace

void BuildComposition(TForm& Form)
{
    Form.Name = QStringLiteral("Form1");
    Form.Caption = ToQString(ClockCaption);
    Form.Left = DesignedLeft;
    Form.Top = DesignedTop;
    Form.ClientWidth = DesignedClientWidth;
    Form.ClientHeight = DesignedClientHeight;

    for (const TDesignedComponent& Row : ClockComposition) {
        TComponent* Component = Row.Create(&Form);
        Component->Name = ToQString(Row.Name);
        // Components that are not controls get only a name and their fixed properties; their rows'
        // coordinates go unread.
        if (auto* Control = dynamic_cast<TControl*>(Component)) {
            TFmxObject* Parent = &Form;
            // The parent is looked up among components already created and named, so its row must
            // come before those of its children.
            if (Row.Parent != "Form1")
                Parent = dynamic_cast<TFmxObject*>(Form.FindComponent(ToQString(Row.Parent)));
            Control->Position.X = Row.X;
            Control->Position.Y = Row.Y;
            Control->Width = Row.Width;
            Control->Height = Row.Height;
            Control->SetParent(Parent);
        }
        Row.SetFixed(*Component);
    }
}
