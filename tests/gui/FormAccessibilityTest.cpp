/*
 * Checks that a form's window reports AccessibleName to assistive technology when it is set and
 * Caption when it is empty. The interface is queried once and then read after each change, so it
 * has to follow the properties.
 */
#include "gui/Application.h"
#include "gui/Forms.h"
#include "platform/FormAccessibility.h"

#include "support/QtPrinters.h"

#include <QAccessible>

#include <gtest/gtest.h>

#include <memory>

namespace {

TEST(FormAccessibility, FrameIsNamedByTheFormAndByTheCaptionOtherwise)
{
    // As the program does at its start, and at its end.
    FormAccessibility::Install();
    // Declared before the form, so it is destroyed after it. It also runs when an ASSERT leaves
    // the test early.
    struct TUninstall {
        ~TUninstall() { FormAccessibility::Uninstall(); }
    } Uninstall;
    TForm* Reference = nullptr;
    std::unique_ptr<TForm> Form(TApplication::Construct(Reference, nullptr));
    Form->Caption = QStringLiteral("時計");
    QAccessibleInterface* Frame = QAccessible::queryAccessibleInterface(Form->Window());
    ASSERT_NE(Frame, nullptr);
    EXPECT_EQ(Frame->text(QAccessible::Name), QStringLiteral("時計"));

    Form->AccessibleName = QStringLiteral("Tokei");
    EXPECT_EQ(Frame->text(QAccessible::Name), QStringLiteral("Tokei"));
    EXPECT_EQ(Form->Caption.Value(), QStringLiteral("時計")) << "naming the frame changed the caption";

    Form->AccessibleName = QString();
    EXPECT_EQ(Frame->text(QAccessible::Name), QStringLiteral("時計"));
}

} // namespace
