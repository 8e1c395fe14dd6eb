/*
 * Sets QT_QPA_PLATFORM to one list after another and checks whether X11 counts as a possible
 * platform.
 */
#include "platform/PlatformStart.h"

#include "support/ScopedVariable.h"

#include <gtest/gtest.h>

namespace {

struct TPlatformRow {
    const char* Platforms;
    bool MayBeXcb;
};

TEST(PlatformStart, QtMayRunOnX11WhereAnyEntryOfTheListNamesIt)
{
    // Semicolons separate entries and case is ignored. The first non-empty part between colons
    // names the platform, so :xcb counts and wayland:xcb does not.
    const TPlatformRow Rows[] = {
        {"xcb", true},
        {"XCB", true},
        {"Xcb:nograb", true},
        {"wayland;xcb", true},
        {"wayland;;xcb", true},
        {"offscreen;xcb", true},
        {":xcb", true},
        {"wayland", false},
        {"offscreen", false},
        {"xcbx", false},
        {"wayland:xcb", false},
        {"vnc:size=xcb", false},
    };
    for (const TPlatformRow& Row : Rows) {
        const TScopedVariable Platform("QT_QPA_PLATFORM", QByteArray(Row.Platforms));
        EXPECT_EQ(PlatformStart::MayRunOnXcb(), Row.MayBeXcb) << Row.Platforms;
    }
}

} // namespace
