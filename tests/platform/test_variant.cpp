/*
 * Checks that Number_To_Text writes a double in its shortest form with at most fifteen significant
 * digits: 1/3 gives "0.333333333333333", 0.1 + 0.2 gives "0.3", 1e20 gives "1E+20" and -0.0 gives
 * "0".
 */
#include "platform/Variant.h"

#include <gtest/gtest.h>

using namespace jh;

TEST(VariantText, NumbersInShortestFormWithFifteenDigits) {
    const struct {
        double v;
        const char* text;
    } cases[] = {
        {1.0 / 3, "0.333333333333333"}, {0.1 + 0.2, "0.3"}, {12.5, "12.5"}, {-7, "-7"},
        {1e20, "1E+20"}, {123456789012345.0, "123456789012345"}, {-0.0, "0"},
    };
    for (const auto& c : cases) EXPECT_EQ(Number_To_Text(c.v), QString::fromUtf8(c.text)) << c.v;
}
