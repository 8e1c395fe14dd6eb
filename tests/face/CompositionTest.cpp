#include "face/Composition.h"

#include "gui/Forms.h"
#include "gui/Timer.h"

#include "support/QtPrinters.h"

#include <gtest/gtest.h>

#include <memory>
#include <typeinfo>

namespace {

std::unique_ptr<TForm> BuildOnPlainForm()
{
    auto Form = std::make_unique<TForm>(nullptr);
    BuildComposition(*Form);
    return Form;
}

struct TExpected {
    const char* Name;
    const std::type_info& Class;
    const char* Parent;
};

const TExpected CreationOrder[] = {
    {"Timer1", typeid(TTimer), "Form1"},   {"Panel1", typeid(TPanel), "Form1"},   {"Circle1", typeid(TCircle), "Panel1"},
    {"Text1", typeid(TText), "Panel1"},    {"Text2", typeid(TText), "Panel1"},    {"Text3", typeid(TText), "Panel1"},
    {"Text4", typeid(TText), "Panel1"},    {"Text5", typeid(TText), "Panel1"},    {"Text6", typeid(TText), "Panel1"},
    {"Text7", typeid(TText), "Panel1"},    {"Text8", typeid(TText), "Panel1"},    {"Text9", typeid(TText), "Panel1"},
    {"Text10", typeid(TText), "Panel1"},   {"Text11", typeid(TText), "Panel1"},   {"Text12", typeid(TText), "Panel1"},
    {"Line1", typeid(TLine), "Panel1"},    {"Line2", typeid(TLine), "Panel1"},    {"Line3", typeid(TLine), "Panel1"},
    {"Circle2", typeid(TCircle), "Panel1"},
};

TEST(Composition, CreatesNineteenComponentsInOrderWithTheirClassesAndParents)
{
    auto Form = BuildOnPlainForm();
    ASSERT_EQ(Form->ComponentCount(), 19);
    for (int I = 0; I < 19; ++I) {
        const TExpected& E = CreationOrder[I];
        SCOPED_TRACE(E.Name);
        TComponent* C = Form->Components(I);
        EXPECT_EQ(C->Name, QString::fromLatin1(E.Name));
        EXPECT_EQ(typeid(*C), E.Class);
        EXPECT_EQ(C->Owner(), Form.get());
        if (auto* Control = dynamic_cast<TControl*>(C)) {
            auto* Parent = dynamic_cast<TComponent*>(Control->Parent());
            ASSERT_NE(Parent, nullptr);
            EXPECT_EQ(Parent->Name, QString::fromLatin1(E.Parent));
        }
    }
    // Within the panel, creation order is paint order: dial first, hub last.
    auto* Panel = dynamic_cast<TPanel*>(Form->FindComponent("Panel1"));
    ASSERT_EQ(Panel->Children().size(), 17u);
    EXPECT_EQ(Panel->Children().front()->Name, "Circle1");
    EXPECT_EQ(Panel->Children()[13]->Name, "Line1");
    EXPECT_EQ(Panel->Children()[16]->Name, "Circle2");
}

TEST(Composition, FindsComponentsByNameIgnoringCase)
{
    auto Form = BuildOnPlainForm();
    TComponent* Seven = Form->FindComponent("Text7");
    ASSERT_NE(Seven, nullptr);
    EXPECT_EQ(Seven, Form->Components(9));
    EXPECT_EQ(Form->FindComponent("text7"), Seven);
    EXPECT_EQ(Form->FindComponent("Text13"), nullptr);
    EXPECT_EQ(Form->FindComponent("Text"), nullptr);
}

TEST(Composition, SetsTheWindowAndTheFixedProperties)
{
    auto Form = BuildOnPlainForm();
    EXPECT_EQ(Form->Caption.Value(), QString::fromUtf8("時計"));
    EXPECT_EQ(Form->ClientWidth.Value(), 200);
    EXPECT_EQ(Form->ClientHeight.Value(), 160);
    EXPECT_EQ(Form->Left.Value(), 0);
    EXPECT_EQ(Form->Top.Value(), 0);

    auto* Timer = dynamic_cast<TTimer*>(Form->FindComponent("Timer1"));
    EXPECT_FALSE(Timer->Enabled);
    EXPECT_EQ(Timer->Interval.Value(), 1000);

    auto* Panel = dynamic_cast<TPanel*>(Form->FindComponent("Panel1"));
    EXPECT_TRUE(Panel->ClipChildren);

    for (const char* Name : {"Circle1", "Circle2"}) {
        SCOPED_TRACE(Name);
        auto* Circle = dynamic_cast<TCircle*>(Form->FindComponent(Name));
        EXPECT_EQ(Circle->Fill.Color.Value(), 0xFFE0E0E0u);
        EXPECT_EQ(Circle->Stroke.Color.Value(), 0xFF000000u);
        EXPECT_FLOAT_EQ(Circle->Stroke.Thickness, 1);
    }
    auto* Dial = dynamic_cast<TCircle*>(Form->FindComponent("Circle1"));
    EXPECT_EQ(Dial->Align.Value(), TAlignLayout::alClient);

    for (int N = 1; N <= 12; ++N) {
        auto* Numeral = dynamic_cast<TText*>(Form->FindComponent(QStringLiteral("Text%1").arg(N)));
        SCOPED_TRACE(N);
        EXPECT_EQ(Numeral->Color.Value(), claBlack);
        EXPECT_TRUE(Numeral->Text.Value().isEmpty());
    }

    struct THand {
        const char* Name;
        float Height, Thickness;
        TAlphaColor Color;
    };
    for (const THand& H : {THand{"Line1", 1, 1, claRed}, THand{"Line2", 3, 3, claBlue}, THand{"Line3", 8, 8, claBlack}}) {
        SCOPED_TRACE(H.Name);
        auto* Line = dynamic_cast<TLine*>(Form->FindComponent(H.Name));
        EXPECT_FLOAT_EQ(Line->Height, H.Height);
        EXPECT_FLOAT_EQ(Line->Stroke.Thickness, H.Thickness);
        EXPECT_EQ(Line->Stroke.Color.Value(), H.Color);
        EXPECT_FLOAT_EQ(Line->RotationCenter.X, 0);
        EXPECT_FLOAT_EQ(Line->RotationCenter.Y, 0.5f);
        EXPECT_FLOAT_EQ(Line->RotationAngle, 0);
        EXPECT_FLOAT_EQ(Line->Width, 82);
    }
}

TEST(Composition, PlacesComponentsAtTheirDesignedBounds)
{
    auto Form = BuildOnPlainForm();
    struct TBounds {
        const char* Name;
        float X, Y, W, H;
    };
    const TBounds Designed[] = {
        {"Panel1", 24, 8, 145, 145}, {"Circle1", 0, 0, 145, 145}, {"Text5", 0, 0, 25, 33}, {"Line1", 16, 48, 82, 1},
        {"Line2", 24, 56, 82, 3},    {"Line3", 32, 64, 82, 8},    {"Circle2", 40, 72, 25, 25},
    };
    for (const TBounds& B : Designed) {
        SCOPED_TRACE(B.Name);
        auto* C = dynamic_cast<TControl*>(Form->FindComponent(B.Name));
        EXPECT_FLOAT_EQ(C->Position.X, B.X);
        EXPECT_FLOAT_EQ(C->Position.Y, B.Y);
        EXPECT_FLOAT_EQ(C->Width, B.W);
        EXPECT_FLOAT_EQ(C->Height, B.H);
    }
}

TEST(Composition, DialFollowsThePanelsSize)
{
    auto Form = BuildOnPlainForm();
    auto* Panel = dynamic_cast<TPanel*>(Form->FindComponent("Panel1"));
    auto* Dial = dynamic_cast<TCircle*>(Form->FindComponent("Circle1"));
    Panel->Width = 60.5f;
    Panel->Height = 40;
    Panel->Position.X = 7;
    EXPECT_FLOAT_EQ(Dial->Width, 60.5f);
    EXPECT_FLOAT_EQ(Dial->Height, 40);
    EXPECT_FLOAT_EQ(Dial->Position.X, 0);
    EXPECT_FLOAT_EQ(Dial->Position.Y, 0);
}

} // namespace
