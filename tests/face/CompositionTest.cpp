/*
 * Checks the clock face that BuildComposition puts on a form against values written out by hand.
 * Each test builds a fresh form through BuildOnPlainForm, finds components by index or by name,
 * and casts them to the kind it expects before reading their properties. The first test covers
 * names, kinds, owners, parents, bounds and order; the later ones cover pens, fixed properties,
 * the window's own values, lookup by name and the dial's alignment. A change to the face's design
 * therefore has to be made here as well.
 */
#include "face/Composition.h"

#include "gui/Forms.h"
#include "gui/Timer.h"

#include "support/QtPrinters.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

// Uses a bare TForm rather than TForm1, so the composition is checked without the clock's own form
// class. The components have this form as their Owner(), so the tests hold on to the returned
// pointer for as long as they use them.
std::unique_ptr<TForm> BuildOnPlainForm()
{
    auto Form = std::make_unique<TForm>(nullptr);
    BuildComposition(*Form);
    return Form;
}

// What the face is, written out: each component's name, kind, parent and first bounds, in
// creation order (within Panel1 also paint order). A wrong row in the composition's own table
// fails here.
enum class TKind { Timer, Panel, Circle, Text, Line };

struct TExpectedComponent {
    const char* Name;
    TKind Kind;
    const char* Parent;
    float X, Y, Width, Height;
};

constexpr TExpectedComponent ExpectedComponents[] = {
    {"Timer1", TKind::Timer, "Form1", 0, 0, 0, 0},
    {"Panel1", TKind::Panel, "Form1", 24, 8, 145, 145},
    {"Circle1", TKind::Circle, "Panel1", 0, 0, 145, 145},
    {"Text1", TKind::Text, "Panel1", 0, 0, 25, 33},
    {"Text2", TKind::Text, "Panel1", 0, 0, 25, 33},
    {"Text3", TKind::Text, "Panel1", 0, 0, 25, 33},
    {"Text4", TKind::Text, "Panel1", 0, 0, 25, 33},
    {"Text5", TKind::Text, "Panel1", 0, 0, 25, 33},
    {"Text6", TKind::Text, "Panel1", 0, 0, 25, 33},
    {"Text7", TKind::Text, "Panel1", 0, 0, 25, 33},
    {"Text8", TKind::Text, "Panel1", 0, 0, 25, 33},
    {"Text9", TKind::Text, "Panel1", 0, 0, 25, 33},
    {"Text10", TKind::Text, "Panel1", 0, 0, 25, 33},
    {"Text11", TKind::Text, "Panel1", 0, 0, 25, 33},
    {"Text12", TKind::Text, "Panel1", 0, 0, 25, 33},
    {"Line1", TKind::Line, "Panel1", 16, 48, 82, 1},
    {"Line2", TKind::Line, "Panel1", 24, 56, 82, 3},
    {"Line3", TKind::Line, "Panel1", 32, 64, 82, 8},
    {"Circle2", TKind::Circle, "Panel1", 40, 72, 25, 25},
};

// Tests by dynamic_cast, so a class derived from the expected one passes as well, and a null C is
// of no kind.
bool IsKind(TComponent* C, TKind Kind)
{
    switch (Kind) {
    case TKind::Timer:
        return dynamic_cast<TTimer*>(C) != nullptr;
    case TKind::Panel:
        return dynamic_cast<TPanel*>(C) != nullptr;
    case TKind::Circle:
        return dynamic_cast<TCircle*>(C) != nullptr;
    case TKind::Text:
        return dynamic_cast<TText*>(C) != nullptr;
    case TKind::Line:
        return dynamic_cast<TLine*>(C) != nullptr;
    }
    return false;
}

TEST(Composition, BuildsEveryComponentInOrderUnderItsParentAtItsBounds)
{
    auto Form = BuildOnPlainForm();
    // Stops the test here on a wrong count, since the loop uses the same index for the table and
    // would read past its 19 rows if the form had more components.
    ASSERT_EQ(Form->ComponentCount(), 19);
    std::vector<TControl*> PanelChildren;
    for (int I = 0; I < Form->ComponentCount(); ++I) {
        const TExpectedComponent& Row = ExpectedComponents[I];
        SCOPED_TRACE(Row.Name);
        TComponent* C = Form->Components(I);
        EXPECT_EQ(C->Name, QString::fromUtf8(Row.Name));
        EXPECT_TRUE(IsKind(C, Row.Kind));
        EXPECT_EQ(C->Owner(), Form.get());
        auto* Control = dynamic_cast<TControl*>(C);
        // A component that is not a TControl has no parent or bounds to compare; its row's Parent
        // and zeros are not looked at.
        if (!Control)
            continue;
        // The parent may be the form or the panel; the cast to TComponent gives both a Name to
        // compare.
        auto* Parent = dynamic_cast<TComponent*>(Control->Parent());
        ASSERT_NE(Parent, nullptr);
        EXPECT_EQ(Parent->Name, QString::fromUtf8(Row.Parent));
        if (Parent->Name == QStringLiteral("Panel1"))
            PanelChildren.push_back(Control);
        // The dial is aligned to the panel and takes its bounds, which are its own too.
        EXPECT_FLOAT_EQ(Control->Position.X, Row.X);
        EXPECT_FLOAT_EQ(Control->Position.Y, Row.Y);
        EXPECT_FLOAT_EQ(Control->Width, Row.Width);
        EXPECT_FLOAT_EQ(Control->Height, Row.Height);
    }
    auto* Panel = dynamic_cast<TPanel*>(Form->FindComponent("Panel1"));
    ASSERT_NE(Panel, nullptr);
    // Creation order and the panel's child order are separate lists, so both are checked. Of the
    // 19 components all but Timer1 and Panel1 belong here, which makes 17; the sizes must agree
    // before the loop indexes both.
    ASSERT_EQ(Panel->Children().size(), PanelChildren.size());
    for (std::size_t I = 0; I < PanelChildren.size(); ++I)
        EXPECT_EQ(Panel->Children()[I], PanelChildren[I]) << "at " << I;
}

// The hands' pens as a user sees them: the second hand thin and red, the minute hand 3 wide and
// blue, the hour hand 8 wide and black; each turns about its left end, on its mid-line.
TEST(Composition, GivesEachHandItsPenAndPivot)
{
    struct TRow {
        const char* Name;
        float Thickness;
        TAlphaColor Colour;
    };
    // Colours are written as alpha, red, green, blue from the top byte down, so 0xFFFF0000 is
    // opaque red.
    constexpr TRow Rows[] = {
        {"Line1", 1, 0xFFFF0000},
        {"Line2", 3, 0xFF0000FF},
        {"Line3", 8, 0xFF000000},
    };
    auto Form = BuildOnPlainForm();
    for (const TRow& Row : Rows) {
        SCOPED_TRACE(Row.Name);
        auto* Hand = dynamic_cast<TLine*>(Form->FindComponent(QString::fromUtf8(Row.Name)));
        // Null both when the name is not found and when the component is not a line, so one check
        // covers the two.
        ASSERT_NE(Hand, nullptr);
        EXPECT_FLOAT_EQ(Hand->Stroke.Thickness, Row.Thickness);
        EXPECT_EQ(Hand->Stroke.Color.Value(), Row.Colour);
        EXPECT_EQ(Hand->LineType.Value(), TLineType::ltTop);
        // The centre is a fraction of the hand's bounds, not a distance: for Line3, 82 by 8, (0,
        // 0.5) is the point 4 below the top of its left edge. A hand of another thickness keeps
        // its pivot on the mid-line.
        EXPECT_FLOAT_EQ(Hand->RotationCenter.X, 0);
        EXPECT_FLOAT_EQ(Hand->RotationCenter.Y, 0.5f);
    }
}

TEST(Composition, GivesTheOtherComponentsTheirFixedProperties)
{
    auto Form = BuildOnPlainForm();
    auto* Timer = dynamic_cast<TTimer*>(Form->FindComponent("Timer1"));
    ASSERT_NE(Timer, nullptr);
    // The composition must leave the timer off; starting it is not part of building the face.
    EXPECT_FALSE(Timer->Enabled.Value());
    auto* Panel = dynamic_cast<TPanel*>(Form->FindComponent("Panel1"));
    ASSERT_NE(Panel, nullptr);
    EXPECT_TRUE(Panel->ClipChildren.Value());
    EXPECT_EQ(Panel->Align.Value(), TAlignLayout::alNone);
    auto* Dial = dynamic_cast<TCircle*>(Form->FindComponent("Circle1"));
    ASSERT_NE(Dial, nullptr);
    // The panel keeps the bounds it is given while the dial fills it, which
    // DialFollowsThePanelsSize relies on.
    EXPECT_EQ(Dial->Align.Value(), TAlignLayout::alClient);
    // Dial and hub keep a shape's own look: light grey inside a black line of 1.
    for (const char* Name : {"Circle1", "Circle2"}) {
        SCOPED_TRACE(Name);
        auto* Circle = dynamic_cast<TCircle*>(Form->FindComponent(QString::fromUtf8(Name)));
        ASSERT_NE(Circle, nullptr);
        EXPECT_EQ(Circle->Fill.Color.Value(), 0xFFE0E0E0u);
        EXPECT_EQ(Circle->Stroke.Color.Value(), 0xFF000000u);
        EXPECT_FLOAT_EQ(Circle->Stroke.Thickness, 1);
    }
    for (int N = 1; N <= 12; ++N) {
        const QString Name = QStringLiteral("Text%1").arg(N);
        SCOPED_TRACE(Name.toStdString());
        auto* Numeral = dynamic_cast<TText*>(Form->FindComponent(Name));
        ASSERT_NE(Numeral, nullptr);
        EXPECT_EQ(Numeral->Color.Value(), 0xFF000000u);
        EXPECT_FALSE(Numeral->WordWrap.Value());
    }
}

TEST(Composition, GivesTheWindowItsCaptionAndDesignedBounds)
{
    auto Form = BuildOnPlainForm();
    EXPECT_EQ(Form->Name, QStringLiteral("Form1"));
    // The literal's bytes are decoded as UTF-8, so this source has to stay in that encoding for
    // the comparison to hold.
    EXPECT_EQ(Form->Caption.Value(), QString::fromUtf8("時計"));
    // These four numbers also stand as the defaults of W, H, X and Y in
    // tests/fuzz/IniFileFuzz.cpp.
    EXPECT_EQ(Form->ClientWidth.Value(), 200);
    EXPECT_EQ(Form->ClientHeight.Value(), 160);
    EXPECT_EQ(Form->Left.Value(), 0);
    EXPECT_EQ(Form->Top.Value(), 0);
}

TEST(Composition, FindsComponentsByNameIgnoringCase)
{
    auto Form = BuildOnPlainForm();
    TComponent* Seven = Form->FindComponent("Text7");
    ASSERT_NE(Seven, nullptr);
    // Index 9 because Timer1, Panel1, Circle1 and the six numerals Text1 to Text6 come before it,
    // at 0 to 8.
    EXPECT_EQ(Seven, Form->Components(9));
    EXPECT_EQ(Form->FindComponent("text7"), Seven);
    EXPECT_EQ(Form->FindComponent("Text13"), nullptr);
    // The start of a name must not match, although twelve components begin with it.
    EXPECT_EQ(Form->FindComponent("Text"), nullptr);
}

TEST(Composition, DialFollowsThePanelsSize)
{
    auto Form = BuildOnPlainForm();
    auto* Panel = dynamic_cast<TPanel*>(Form->FindComponent("Panel1"));
    auto* Dial = dynamic_cast<TCircle*>(Form->FindComponent("Circle1"));
    // A fractional width and an unequal height show that the dial takes both sizes as they are,
    // neither rounded nor made square. Nothing is called between setting and checking, so the
    // alignment must act at once.
    Panel->Width = 60.5f;
    Panel->Height = 40;
    Panel->Position.X = 7;
    EXPECT_FLOAT_EQ(Dial->Width, 60.5f);
    EXPECT_FLOAT_EQ(Dial->Height, 40);
    // Positions are relative to the parent: moving the panel to 7 carries the dial along and
    // leaves its own position at 0.
    EXPECT_FLOAT_EQ(Dial->Position.X, 0);
    EXPECT_FLOAT_EQ(Dial->Position.Y, 0);
}

} // namespace
