/*
 * Builds the component table onto a bare TForm and compares the resulting tree with the table
 * itself, so most edits to a row need no edit here. Each test makes its own form through
 * BuildOnPlainForm and reaches components by creation index or by name. The table holds string
 * views while components hold QStrings, so names from the table pass through NameOf before they
 * are compared.
 */
#include "face/Composition.h"

#include "gui/Forms.h"
#include "gui/Timer.h"

#include "support/QtPrinters.h"

#include <gtest/gtest.h>

#include <memory>
#include <string_view>
#include <vector>

namespace {

std::unique_ptr<TForm> BuildOnPlainForm()
{
    auto Form = std::make_unique<TForm>(nullptr);
    BuildComposition(*Form);
    return Form;
}

QString NameOf(std::string_view Name)
{
    return QString::fromUtf8(Name.data(), static_cast<qsizetype>(Name.size()));
}

// The table is the description of the face; what is checked here is that building it makes
// every row into a component as the row says, not what the rows say.
TEST(Composition, BuildsEveryRowInOrderUnderItsParentAtItsBounds)
{
    auto Form = BuildOnPlainForm();
    // This has to stop the test on a mismatch, because the loop below uses the component's number
    // as an index into the table.
    ASSERT_EQ(Form->ComponentCount(), static_cast<int>(ClockComposition.size()));
    std::vector<TControl*> PanelChildren;
    for (int I = 0; I < Form->ComponentCount(); ++I) {
        const TDesignedComponent& Row = ClockComposition[static_cast<std::size_t>(I)];
        SCOPED_TRACE(NameOf(Row.Name).toStdString());
        TComponent* C = Form->Components(I);
        EXPECT_EQ(C->Name, NameOf(Row.Name));
        EXPECT_EQ(C->Owner(), Form.get());
        auto* Control = dynamic_cast<TControl*>(C);
        // A component that is not a TControl has no parent or bounds to compare, so its name and
        // owner are all that is checked.
        if (!Control)
            continue;
        auto* Parent = dynamic_cast<TComponent*>(Control->Parent());
        ASSERT_NE(Parent, nullptr);
        EXPECT_EQ(Parent->Name, NameOf(Row.Parent));
        if (Row.Parent == "Panel1")
            PanelChildren.push_back(Control);
        // A control aligned to its parent has its parent's bounds instead of its own.
        if (Control->Align.Value() == TAlignLayout::alNone) {
            EXPECT_FLOAT_EQ(Control->Position.X, Row.X);
            EXPECT_FLOAT_EQ(Control->Position.Y, Row.Y);
            EXPECT_FLOAT_EQ(Control->Width, Row.Width);
            EXPECT_FLOAT_EQ(Control->Height, Row.Height);
        }
    }
    // Within the panel, creation order is paint order.
    auto* Panel = dynamic_cast<TPanel*>(Form->FindComponent("Panel1"));
    ASSERT_NE(Panel, nullptr);
    // Equal sizes make the indexing below valid and also show that the panel has no child beyond
    // those the table gives it.
    ASSERT_EQ(Panel->Children().size(), PanelChildren.size());
    for (std::size_t I = 0; I < PanelChildren.size(); ++I)
        EXPECT_EQ(Panel->Children()[I], PanelChildren[I]) << "at " << I;
}

TEST(Composition, GivesTheWindowItsCaptionAndDesignedBounds)
{
    auto Form = BuildOnPlainForm();
    EXPECT_EQ(Form->Caption.Value(), NameOf(ClockCaption));
    EXPECT_EQ(Form->ClientWidth.Value(), DesignedClientWidth);
    EXPECT_EQ(Form->ClientHeight.Value(), DesignedClientHeight);
    EXPECT_EQ(Form->Left.Value(), DesignedLeft);
    EXPECT_EQ(Form->Top.Value(), DesignedTop);
}

TEST(Composition, FindsComponentsByNameIgnoringCase)
{
    auto Form = BuildOnPlainForm();
    TComponent* Seven = Form->FindComponent("Text7");
    ASSERT_NE(Seven, nullptr);
    // Indexes count from 0, so Text7 has to be the tenth row of the table. Inserting or moving a
    // row before it breaks this line.
    EXPECT_EQ(Seven, Form->Components(9));
    EXPECT_EQ(Form->FindComponent("text7"), Seven);
    EXPECT_EQ(Form->FindComponent("Text13"), nullptr);
    // "Text" is the beginning of existing names, so this fails if the lookup ever accepts a
    // partial match.
    EXPECT_EQ(Form->FindComponent("Text"), nullptr);
}

TEST(Composition, DialFollowsThePanelsSize)
{
    auto Form = BuildOnPlainForm();
    auto* Panel = dynamic_cast<TPanel*>(Form->FindComponent("Panel1"));
    auto* Dial = dynamic_cast<TCircle*>(Form->FindComponent("Circle1"));
    Panel->Width = 60.5f;
    Panel->Height = 40;
    // The dial's position is relative to the panel, so moving the panel to 7 must leave the dial
    // at 0 while the new size passes on to it.
    Panel->Position.X = 7;
    EXPECT_FLOAT_EQ(Dial->Width, 60.5f);
    EXPECT_FLOAT_EQ(Dial->Height, 40);
    EXPECT_FLOAT_EQ(Dial->Position.X, 0);
    EXPECT_FLOAT_EQ(Dial->Position.Y, 0);
}

} // namespace
