#include "gui/Application.h"
#include "app/Unit1.h"

#include "rtl/DateUtils.h"
#include "support/QtPrinters.h"

#include <QAccessible>
#include <QRegularExpression>
#include <QWindow>

#include <gtest/gtest.h>

#include <memory>

namespace {

TEST(Accessibility, WindowIsNamedByItsCaptionAndDescribedByTheTime)
{
    std::unique_ptr<TForm1> Form(TApplication::Construct(Form1, nullptr));
    Form->Show();
    Form->RenderWindow();
    QAccessibleInterface* Window = QAccessible::queryAccessibleInterface(Form->Window());
    ASSERT_NE(Window, nullptr);
    EXPECT_EQ(Window->role(), QAccessible::Window);
    EXPECT_EQ(Window->text(QAccessible::Name), QString::fromUtf8("時計"));
    EXPECT_TRUE(Window->text(QAccessible::Description).contains(QRegularExpression("^[0-2][0-9]:[0-5][0-9]$")))
        << Window->text(QAccessible::Description).toStdString();
}

TEST(Accessibility, DescriptionIsTheTimeInHoursAndMinutes)
{
    struct TCase {
        std::uint16_t Hour, Min;
        const char* Text;
    };
    for (const TCase& C : {TCase{0, 0, "00:00"}, TCase{9, 5, "09:05"}, TCase{13, 30, "13:30"}, TCase{23, 59, "23:59"}})
        EXPECT_EQ(TForm1::TimeText(C.Hour, C.Min), QString::fromLatin1(C.Text));

    std::unique_ptr<TForm1> Form(TApplication::Construct(Form1, nullptr));
    Form->Show();
    QAccessibleInterface* Window = QAccessible::queryAccessibleInterface(Form->Window());
    // A repaint brings the description up to the minute; retry if a minute boundary intervenes.
    for (int Attempt = 0; Attempt < 3; ++Attempt) {
        std::uint16_t H, M, S, Ms;
        DecodeTime(Time(), H, M, S, Ms);
        Form->RenderWindow();
        if (Window->text(QAccessible::Description) == TForm1::TimeText(H, M))
            return;
    }
    FAIL() << "description " << Window->text(QAccessible::Description).toStdString() << " is not the time";
}

} // namespace
