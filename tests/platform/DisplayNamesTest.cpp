/*
 * Checks that text is made fit for a single printed line, with control characters and separators
 * shown as visible escapes and other text kept.
 */
#include "platform/DisplayNames.h"

#include <gtest/gtest.h>

namespace {

struct TPrintableRow {
    const char* Name;
    QString Input;
    QString Expected;
};

TEST(DisplayNames, PrintableEscapesControlCharacters)
{
    const TPrintableRow Rows[] = {
        {"plain", QStringLiteral(":0"), QStringLiteral(":0")},
        {"newline", QStringLiteral(":99\nFAKE: second line"), QStringLiteral(":99\\nFAKE: second line")},
        {"carriage return and tab", QStringLiteral("a\rb\tc"), QStringLiteral("a\\rb\\tc")},
        {"escape and delete", QStringLiteral("\x1b[2J\x7f"), QStringLiteral("\\x1b[2J\\x7f")},
        {"C1 control and line separator", QString(QChar(0x85)) + QChar(0x2028), QStringLiteral("\\u0085\\u2028")},
        {"backslash kept apart from escapes", QStringLiteral("a\\nb"), QStringLiteral("a\\\\nb")},
        {"non-ASCII kept", QStringLiteral("wayland-時計"), QStringLiteral("wayland-時計")},
    };
    for (const TPrintableRow& Row : Rows)
        EXPECT_EQ(DisplayNames::Printable(Row.Input), Row.Expected) << Row.Name;
}

} // namespace
