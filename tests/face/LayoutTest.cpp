/*
 * Lays out a complete clock face for a given client size and checks where the panel, numerals,
 * hands and hub end up. TFace builds the form, keeps pointers to the parts and runs LayOutFace
 * through LayOut. The text width is passed in as a function, so the expected numbers do not depend
 * on installed fonts. Some tests compare with figures worked out by hand, others with relations
 * that must hold at any size.
 */
#include "face/Composition.h"
#include "face/Layout.h"

#include "gui/Forms.h"

#include "support/QtPrinters.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace {

// What "12" measures in the worked example of a 200 x 160 client.
float Width22(const TCanvas&, const QString&)
{
    // Ignoring the font and the text keeps the numeral box at 22 for every client size, which lets
    // the expected values be worked out by hand.
    return 22;
}

// A width that scales with the font size like a real one: "12" about 1.1 numeral sizes wide.
float ProportionalWidth(const TCanvas& Canvas, const QString& Text)
{
    return Canvas.Font.Size * 0.55f * static_cast<float>(Text.size());
}

// The form owns the controls, so the raw pointers are good only as long as Form lives. Form has
// its initializer, so it exists before the constructor body builds onto it.
struct TFace {
    std::unique_ptr<TForm> Form = std::make_unique<TForm>(nullptr);
    TPanel* Panel;
    TLine *Second, *Minute, *Hour;
    TCircle* Hub;

    TFace()
    {
        BuildComposition(*Form);
        Panel = Get<TPanel>("Panel1");
        Second = Get<TLine>("Line1");
        Minute = Get<TLine>("Line2");
        Hour = Get<TLine>("Line3");
        Hub = Get<TCircle>("Circle2");
    }
    template <class T>
    T* Get(const QString& Name) const
    {
        // The result is null when the name is unknown or the component has another type, and the
        // tests dereference it without checking.
        return dynamic_cast<T*>(Form->FindComponent(Name));
    }
    TText* Numeral(int N) const { return Get<TText>(QStringLiteral("Text%1").arg(N)); }

    void LayOut(int ClientWidth, int ClientHeight, TTextWidthFn TextWidth)
    {
        // The client size has to be set before LayOutFace runs, since the form is where the layout
        // gets it from.
        Form->ClientWidth = ClientWidth;
        Form->ClientHeight = ClientHeight;
        TNumerals Numerals;
        for (int N = 1; N <= 12; ++N)
            Numerals[static_cast<size_t>(N - 1)] = Numeral(N);
        // Numerals are stored from index 0, so numeral 12 is in slot 11.
        LayOutFace(*Form, *Panel, Numerals, *Second, *Minute, *Hour, *Hub, TextWidth);
    }
};

void ExpectAt(const TControl& C, float X, float Y, float W, float H)
{
    EXPECT_FLOAT_EQ(C.Position.X, X);
    EXPECT_FLOAT_EQ(C.Position.Y, Y);
    EXPECT_FLOAT_EQ(C.Width, W);
    EXPECT_FLOAT_EQ(C.Height, H);
}

TEST(Layout, WorkedExampleOfA200By160Client)
{
    TFace F;
    F.LayOut(200, 160, Width22);

    // The face is a square on the shorter side, 160, and the 40 left over is split evenly, which
    // puts the panel at x = 20.
    ExpectAt(*F.Panel, 20, 0, 160, 160);
    ExpectAt(*F.Get<TCircle>("Circle1"), 0, 0, 160, 160);
    // The font size is an eighth of the side, 160 / 8 = 20.
    EXPECT_FLOAT_EQ(F.Form->Canvas.Font.Size, 20);
    {
        SCOPED_TRACE("numeral 3");
        // The numeral radius is 80 - 22 / 2 - 2 = 67. Numeral 3 is centred at x = 80 + 67 = 147,
        // so its left edge is 147 - 11 = 136 and its top is 80 - 11 = 69.
        ExpectAt(*F.Numeral(3), 136, 69, 22, 22);
    }
    {
        SCOPED_TRACE("numeral 12");
        ExpectAt(*F.Numeral(12), 69, 2, 22, 22);
    }
    {
        SCOPED_TRACE("numeral 6");
        ExpectAt(*F.Numeral(6), 69, 136, 22, 22);
    }
    {
        SCOPED_TRACE("numeral 9");
        ExpectAt(*F.Numeral(9), 2, 69, 22, 22);
    }
    for (int N = 1; N <= 12; ++N) {
        SCOPED_TRACE(N);
        EXPECT_EQ(F.Numeral(N)->Text.Value(), QString::number(N));
        EXPECT_FLOAT_EQ(F.Numeral(N)->Font.Size, 20);
    }
    // Lengths are 67 times 1, 0.8 and 0.6. Each top is 80 minus half the hand's thickness, so that
    // the middle of its left end lies on the centre.
    ExpectAt(*F.Second, 80, 79.5f, 67, 1);
    ExpectAt(*F.Minute, 80, 78.5f, 53.6f, 3);
    ExpectAt(*F.Hour, 80, 76, 40.2f, 8);
    // The hub is a fifth of the radius, 67 / 5 = 13.4, and its corner is 80 - 6.7 = 73.3.
    ExpectAt(*F.Hub, 73.3f, 73.3f, 13.4f, 13.4f);
}

TEST(Layout, ClientSmallerThan24StillGivesA24Face)
{
    struct TCase {
        const char* Name;
        int W, H;
        float PanelX, PanelY;
    };
    // The centring formula stays the same when the face is larger than the client and then gives
    // negative positions: (10 - 24) / 2 = -7 across and (100 - 24) / 2 = 38 down.
    const TCase Cases[] = {
        {"narrow", 10, 100, -7, 38},
        {"low", 100, 4, 38, -10},
        {"tiny", 1, 1, -11.5f, -11.5f},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Name);
        TFace F;
        F.LayOut(C.W, C.H, ProportionalWidth);
        ExpectAt(*F.Panel, C.PanelX, C.PanelY, 24, 24);
        EXPECT_FLOAT_EQ(F.Numeral(1)->Font.Size, 3);
        // The hub's floor: a numeral radius this small gives the hour hand's thickness plus 3.
        EXPECT_FLOAT_EQ(F.Hub->Width, 11);
    }
}

TEST(Layout, WideAndTallClientsCentreTheFace)
{
    TFace Wide;
    Wide.LayOut(400, 100, ProportionalWidth);
    ExpectAt(*Wide.Panel, 150, 0, 100, 100);

    TFace Tall;
    // An odd remainder is not rounded: (301 - 90) / 2 = 105.5.
    Tall.LayOut(90, 301, ProportionalWidth);
    ExpectAt(*Tall.Panel, 0, 105.5f, 90, 90);
}

TEST(Layout, HubHasAFloorBelowANumeralRadiusOf40)
{
    // Side 105 gives radius 39.5 and the floor of 11, while side 106 gives exactly 40 and 40 / 5 =
    // 8. The hub therefore gets smaller as the face crosses that limit.
    struct TCase {
        int Side;
        float Hub;
    };
    // With "12" 22 wide the numeral radius is side / 2 - 13.
    const TCase Cases[] = {{100, 11}, {105, 11}, {106, 8}, {160, 13.4f}, {400, 37.4f}};
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Side);
        TFace F;
        F.LayOut(C.Side, C.Side, Width22);
        EXPECT_FLOAT_EQ(F.Hub->Width, C.Hub);
        EXPECT_FLOAT_EQ(F.Hub->Position.X + F.Hub->Width / 2, static_cast<float>(C.Side) / 2);
    }
}

TEST(Layout, InvariantsHoldAtEverySize)
{
    const int Sizes[][2] = {{24, 24}, {50, 80}, {200, 160}, {201, 163}, {333, 333}, {640, 480}, {1000, 37}, {1920, 1080}};
    for (const auto& S : Sizes) {
        SCOPED_TRACE(testing::Message() << S[0] << "x" << S[1]);
        TFace F;
        F.LayOut(S[0], S[1], ProportionalWidth);
        const float Side = F.Panel->Width;
        const float Centre = Side / 2;
        const float Box = F.Numeral(1)->Width;
        // The radius is derived from the box the layout really produced, so the checks hold for
        // whatever width function is passed.
        const float Radius = Centre - Box / 2 - 2;
        for (TLine* Hand : {F.Second, F.Minute, F.Hour}) {
            // The pivot, (0, Height / 2) of the hand, is the face's centre.
            EXPECT_FLOAT_EQ(Hand->Position.X, Centre);
            EXPECT_FLOAT_EQ(Hand->Position.Y + Hand->Height / 2, Centre);
        }
        EXPECT_FLOAT_EQ(F.Second->Width, Radius);
        EXPECT_NEAR(F.Minute->Width / F.Second->Width, 0.8, 1e-6);
        EXPECT_NEAR(F.Hour->Width / F.Second->Width, 0.6, 1e-6);

        // Float rounding grows with the coordinates, so the tolerance does too: 0.0024 for a side
        // of 24 and 0.108 for 1080.
        const float Tolerance = 1e-4f * Side;
        EXPECT_NEAR(F.Numeral(12)->Position.Y, 2, Tolerance);
        EXPECT_NEAR(F.Numeral(9)->Position.X, 2, Tolerance);
        EXPECT_NEAR(F.Numeral(3)->Position.X + Box, Side - 2, Tolerance);
        EXPECT_NEAR(F.Numeral(6)->Position.Y + Box, Side - 2, Tolerance);
        for (int N = 1; N <= 12; ++N) {
            const TText* T = F.Numeral(N);
            const double DX = T->Position.X + Box / 2 - Centre;
            const double DY = T->Position.Y + Box / 2 - Centre;
            // The distance from the centre also covers the eight numerals that lie off the axes,
            // though it does not tell whether each is at its own angle.
            EXPECT_NEAR(std::hypot(DX, DY), Radius, Tolerance) << "numeral " << N;
        }
        EXPECT_FLOAT_EQ(F.Hub->Position.X + F.Hub->Width / 2, Centre);
        EXPECT_FLOAT_EQ(F.Hub->Position.Y + F.Hub->Height / 2, Centre);
    }
}

TEST(Layout, LeavesTheHandsAnglesAlone)
{
    TFace F;
    // Three different values, one of them negative, would show a reset, a swap or a reduction to
    // another range.
    F.Second->RotationAngle = 12;
    F.Minute->RotationAngle = -34;
    F.Hour->RotationAngle = 270;
    F.LayOut(300, 200, ProportionalWidth);
    EXPECT_FLOAT_EQ(F.Second->RotationAngle, 12);
    EXPECT_FLOAT_EQ(F.Minute->RotationAngle, -34);
    EXPECT_FLOAT_EQ(F.Hour->RotationAngle, 270);
}

} // namespace
