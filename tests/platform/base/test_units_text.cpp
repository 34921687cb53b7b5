/*
 * Tests the unit conversions between millimetres, points, twips and device pixels, and the
 * blank-trimming text helpers. Each case is a table entry whose expected value shows the factor or
 * rounding used.
 */
#include "platform/base/Text.h"
#include "platform/base/Units.h"

#include <gtest/gtest.h>

using namespace jh;

TEST(Units, MillimetresBecomeTwipsByTheFormsFactor) {
    // The factor is 56.7 twips per millimetre, so 10 gives exactly 567 and 210 gives 11907. Points
    // use 20 twips each, so 10.5 gives 210.
    EXPECT_DOUBLE_EQ(Mm_To_Twips(10), 567);
    EXPECT_DOUBLE_EQ(Mm_To_Twips(210), 11907);
    EXPECT_DOUBLE_EQ(Twips_To_Mm(567), 10);
    EXPECT_DOUBLE_EQ(Points_To_Twips(10.5), 210);
}

TEST(Units, DeviceUnitsRoundHalvesAwayFromZero) {
    struct Case {
        double twips;
        double dpi;
        int pixels;
    } cases[] = {
        {567, 96, 38},                    // 37.8
        {7.5, 96, 1},                     // 0.5
        {-7.5, 96, -1},                   // -0.5
        {22.5, 96, 2},                    // 1.5
        {1440, 1200, 1200}, {1440, 0, 1}, // a widget not shown yet reports no resolution
    };
    // Pixels are twips × dpi / 1440, rounded half away from zero: 567 × 96 / 1440 = 37.8 gives 38,
    // and ±7.5 twips is ±0.5 pixel, which gives ±1. With a dpi of 0, 1440 twips still give 1, not
    // 0.
    for (const Case& c : cases)
        EXPECT_EQ(Twips_To_Pixels(c.twips, c.dpi), c.pixels) << c.twips << " twips at " << c.dpi;
    EXPECT_DOUBLE_EQ(Device_To_Twips(96, 96), 1440);
    EXPECT_DOUBLE_EQ(Twips_To_Device(1440, 1200), 1200);
    // 1440 / 96 = 15 twips per pixel, the inverse of Device_To_Twips(96, 96) = 1440.
    EXPECT_DOUBLE_EQ(Twips_Per_Pixel(96), 15);
}

TEST(Text, TrimmingTakesBlanksOnly) {
    struct Case {
        QString text, both, left, right;
    } cases[] = {
        {"  a b  ", "a b", "a b  ", "  a b"},
        {"\t12\n", "\t12\n", "\t12\n", "\t12\n"},
        {" \t ", "\t", "\t ", " \t"},
        {"   ", "", "", ""},
        {"", "", "", ""},
        {QStringLiteral("　全角　"), QStringLiteral("　全角　"), QStringLiteral("　全角　"),
         QStringLiteral("　全角　")},
    };
    // Only the space character counts as a blank. Tabs, newlines and the full-width space U+3000
    // all stay, so " \t " trims to "\t".
    for (const Case& c : cases) {
        EXPECT_EQ(Trim_Spaces(c.text), c.both) << c.text.toStdString();
        EXPECT_EQ(LTrim_Spaces(c.text), c.left) << c.text.toStdString();
        EXPECT_EQ(RTrim_Spaces(c.text), c.right) << c.text.toStdString();
    }
}
