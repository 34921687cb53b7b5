/*
 * Tests the conversions of numbers to capital Chinese numerals and of variants back to numbers.
 * Capital_Digit maps a single digit. Capital_Amount writes money in 元角分, either folding zero
 * positions or writing every position up to a padded width. Capital_Digits writes the digits of
 * the value in cents, Capital_Number writes a plain number with 点 decimals, and To_Number reads a
 * Variant through the default QLocale. Most suites are value-parameterised tables of Case rows,
 * and the locale fixture puts the default locale back after each test.
 */
#include "output/CapitalNumerals.h"

#include <QLocale>

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>

using namespace jh;

namespace {

// One table row. Digits of 0 or less leave the width automatic; a positive count pads the integer
// part to that many positions.
struct Case {
    double x;
    int digits;
    const char* expected; // "" for the empty text
};

// gtest finds this overload by argument-dependent lookup when it prints a failing row; only the
// input is printed, not the expected text.
void PrintTo(const Case& c, std::ostream* os) {
    *os << c.x << " digits " << c.digits;
}

// Makes the UTF-8 literals of the tables into QString, so EXPECT_EQ compares characters rather
// than bytes.
QString u8(const char* s) {
    return QString::fromUtf8(s);
}

} // namespace

// Inputs outside 0..9 give a null QString rather than a character.
TEST(CapitalNumeralsDigit, TenDigitsAndNothingElse) {
    const char* expected[] = {"零", "壹", "贰", "叁", "肆", "伍", "陆", "柒", "捌", "玖"};
    for (int d = 0; d < 10; ++d)
        EXPECT_EQ(Capital_Digit(d), u8(expected[d])) << d;
    EXPECT_EQ(Capital_Digit(-1), QString());
    EXPECT_EQ(Capital_Digit(10), QString());
}

// ------------------------------------------------------------ money, simplified

class CapitalNumeralsAmountSimplified : public ::testing::TestWithParam<Case> {};

// Folding keeps one 零 per run of empty positions and ends in 整 when there is no 分. For example,
// 101 gives 壹佰零壹元整, 1000.5 gives 壹仟元伍角整, and 0.05 gives only 伍分.
TEST_P(CapitalNumeralsAmountSimplified, FoldsZeros) {
    const Case& c = GetParam();
    EXPECT_EQ(Capital_Amount(c.x, c.digits, true), u8(c.expected));
}

// At most 12 integer digits fit: 999999999999.99 is written in full, while 1000000000000 gives the
// empty text. A negative value is written without its sign, and 0.005 rounds up to 壹分.
INSTANTIATE_TEST_SUITE_P(
    Table, CapitalNumeralsAmountSimplified,
    ::testing::Values(Case{0, 0, "零元整"}, Case{0.05, 0, "伍分"}, Case{0.5, 0, "伍角整"},
                      Case{1, 0, "壹元整"}, Case{10, 0, "壹拾元整"}, Case{12.34, 0, "壹拾贰元叁角肆分"},
                      Case{100, 0, "壹佰元整"}, Case{101, 0, "壹佰零壹元整"}, Case{1000.5, 0, "壹仟元伍角整"},
                      Case{1001.01, 0, "壹仟零壹元壹分"}, Case{100010, 0, "壹拾万零壹拾元整"},
                      Case{120000005, 0, "壹亿贰仟万零伍元整"}, Case{1000000000, 0, "壹拾亿元整"},
                      Case{999999999999.99, 0, "玖仟玖佰玖拾玖亿玖仟玖佰玖拾玖万玖仟玖佰玖拾玖元玖角玖分"},
                      Case{1000000000000, 0, ""}, Case{-12.34, 0, "壹拾贰元叁角肆分"}, Case{0.005, 0, "壹分"},
                      // Around the 万 and 亿 groups.
                      Case{10000, 0, "壹万元整"}, Case{100000000, 0, "壹亿元整"},
                      Case{100000001.5, 0, "壹亿零壹元伍角整"}, Case{100100000, 0, "壹亿零壹拾万元整"},
                      Case{100000000000, 0, "壹仟亿元整"}, Case{20.3, 0, "贰拾元叁角整"},
                      Case{1234.5, 0, "壹仟贰佰叁拾肆元伍角整"},
                      // A digit count of 0 or less is automatic: folding still applies.
                      Case{100, -1, "壹佰元整"}),
    [](const auto& info) { return "row" + std::to_string(info.index); });

// ------------------------------------------------------------ money, full

class CapitalNumeralsAmountFull : public ::testing::TestWithParam<Case> {};

// Every position from the highest down to 分 is written, with 零 where the digit is zero. With 8
// digits, 1234.56 gets four zero positions (零仟零佰零拾零万) before 壹仟, and -0.5 loses its sign.
TEST_P(CapitalNumeralsAmountFull, WritesEveryPosition) {
    const Case& c = GetParam();
    EXPECT_EQ(Capital_Amount(c.x, c.digits, false), u8(c.expected));
}

// 999999999999.995 rounds up to 1000000000000.00, which needs a 13th integer digit, so the result
// is empty.
INSTANTIATE_TEST_SUITE_P(
    Table, CapitalNumeralsAmountFull,
    ::testing::Values(Case{100, 0, "壹佰零拾零元零角零分"},
                      Case{1234.56, 8, "零仟零佰零拾零万壹仟贰佰叁拾肆元伍角陆分"},
                      Case{0, 0, "零元零角零分"}, Case{12.5, 0, "壹拾贰元伍角零分"},
                      Case{-0.5, 0, "零元伍角零分"},
                      // 12 integer digits fit, a 13th does not, whether the
                      // value or the padding asks for it.
                      Case{5, 12, "零仟零佰零拾零亿零仟零佰零拾零万零仟零佰零拾伍元零角零分"},
                      Case{5, 13, ""}, Case{1000000000000, 0, ""}, Case{999999999999.995, 0, ""}),
    [](const auto& info) { return "row" + std::to_string(info.index); });

TEST(CapitalNumeralsAmount, SimplifyIsIgnoredWhenDigitsArePadded) {
    // Padded amounts go one character per pre-printed cell, so no position may
    // disappear.
    EXPECT_EQ(Capital_Amount(1234.56, 8, true), u8("零仟零佰零拾零万壹仟贰佰叁拾肆元伍角陆分"));
    // Padding to 3 gives the same text as the full form of 100 without padding.
    EXPECT_EQ(Capital_Amount(100, 3, true), u8("壹佰零拾零元零角零分"));
}

TEST(CapitalNumeralsAmount, RoundsOnTheDecimalTextHalvesAwayFromZero) {
    // Each of these is a half cent as typed but lies below the half in binary
    // (1.005 is 1.00499999…), so rounding the double would lose the cent.
    const Case cases[] = {
        {1.005, 0, "壹元壹分"},  {2.675, 0, "贰元陆角捌分"},
        {0.285, 0, "贰角玖分"},  {0.125, 0, "壹角叁分"},
        {0.004, 0, "零元整"},    {9.995, 0, "壹拾元整"},
        {-1.005, 0, "壹元壹分"}, {0.1 + 0.2, 0, "叁角整"},
        {1e-20, 0, "零元整"},    {999.994999, 0, "玖佰玖拾玖元玖角玖分"},
    };
    // 9.995 rounds to 10.00, so the carry reaches 拾. 999.994999 stays at 999.99 because its third
    // decimal is 4.
    for (const auto& c : cases)
        EXPECT_EQ(Capital_Amount(c.x, c.digits, true), u8(c.expected)) << c.x;
}

// NaN and both infinities give a null QString, whichever form is asked for.
TEST(CapitalNumeralsAmount, ValuesThatAreNotNumbersGiveNothing) {
    EXPECT_EQ(Capital_Amount(std::nan(""), 0, true), QString());
    EXPECT_EQ(Capital_Amount(HUGE_VAL, 0, true), QString());
    EXPECT_EQ(Capital_Amount(-HUGE_VAL, 0, false), QString());
}

// ------------------------------------------------------------ digits form

class CapitalNumeralsDigits : public ::testing::TestWithParam<Case> {};

// The result has at least three characters, since 0 gives 零零零. A positive digit count pads the
// integer part, so 1234.56 with 8 gives 8 + 2 = 10 characters; 12.5 with -3 stays automatic.
TEST_P(CapitalNumeralsDigits, WritesTheCentsDigits) {
    const Case& c = GetParam();
    EXPECT_EQ(Capital_Digits(c.x, c.digits), u8(c.expected));
}

// 7 padded to 12 gives 12 integer positions plus 2 cent positions, 14 in all; 13 is beyond the
// limit and gives empty.
INSTANTIATE_TEST_SUITE_P(Table, CapitalNumeralsDigits,
                         ::testing::Values(Case{1234.56, 0, "壹贰叁肆伍陆"},
                                           Case{1234.56, 8, "零零零零壹贰叁肆伍陆"}, Case{0, 0, "零零零"},
                                           Case{0.005, 0, "零零壹"}, Case{1.005, 0, "壹零壹"},
                                           Case{12.5, -3, "壹贰伍零"},
                                           Case{999999999999.99, 0, "玖玖玖玖玖玖玖玖玖玖玖玖玖玖"},
                                           Case{1000000000000, 0, ""},
                                           Case{7, 12, "零零零零零零零零零零零柒零零"}, Case{7, 13, ""}),
                         [](const auto& info) { return "row" + std::to_string(info.index); });

// -0.001 is refused even though it would round to zero cents, while -0.0 is treated as zero.
TEST(CapitalNumeralsDigits, NegativeValueIsRefused) {
    EXPECT_THROW(Capital_Digits(-12.34, 0), std::invalid_argument);
    EXPECT_THROW(Capital_Digits(-0.001, 0), std::invalid_argument);
    EXPECT_EQ(Capital_Digits(-0.0, 0), u8("零零零"));
}

// ------------------------------------------------------------ number form

class CapitalNumeralsNumberSimplified : public ::testing::TestWithParam<Case> {};

// Decimals follow 点 one digit at a time, so 10.05 gives 壹拾点零伍 with the zero tenth kept.
TEST_P(CapitalNumeralsNumberSimplified, FoldsZeros) {
    const Case& c = GetParam();
    EXPECT_EQ(Capital_Number(c.x, c.digits, true), u8(c.expected));
}

// 1e12 needs 13 integer digits and gives empty. 5.0000000001 drops its fraction, while
// 5.00000000011 keeps it.
INSTANTIATE_TEST_SUITE_P(
    Table, CapitalNumeralsNumberSimplified,
    ::testing::Values(
        Case{0, 0, "零"}, Case{5, 0, "伍"}, Case{10, 0, "壹拾"}, Case{100, 0, "壹佰"},
        Case{101, 0, "壹佰零壹"}, Case{1010, 0, "壹仟零壹拾"}, Case{100000, 0, "壹拾万"},
        Case{20000000, 0, "贰仟万"}, Case{1000000000, 0, "壹拾亿"},
        Case{123456789, 0, "壹亿贰仟叁佰肆拾伍万陆仟柒佰捌拾玖"}, Case{0.5, 0, "零点伍"},
        Case{3.7, 0, "叁点柒"}, Case{10.05, 0, "壹拾点零伍"}, Case{1234.56, 0, "壹仟贰佰叁拾肆点伍陆"},
        // Groups and limits.
        Case{100000001, 0, "壹亿零壹"}, Case{100100000, 0, "壹亿零壹拾万"}, Case{10010, 0, "壹万零壹拾"},
        Case{999999999999, 0, "玖仟玖佰玖拾玖亿玖仟玖佰玖拾玖万玖仟玖佰玖拾玖"}, Case{1000000000000, 0, ""},
        // The whole part is cut, not rounded; the decimals are those of the
        // decimal text, not of the binary fraction.
        Case{9.99, 0, "玖点玖玖"}, Case{0.1 + 0.2, 0, "零点叁"}, Case{2.675, 0, "贰点陆柒伍"},
        Case{123456789012.5, 0, "壹仟贰佰叁拾肆亿伍仟陆佰柒拾捌万玖仟零壹拾贰点伍"},
        // Fractions up to 10^-10 are noise and left out.
        Case{5.0000000001, 0, "伍"}, Case{5.00000000011, 0, "伍点零零零零零零零零零壹壹"},
        Case{1.2e-10, 0, "零点零零零零零零零零零壹贰"}),
    [](const auto& info) { return "row" + std::to_string(info.index); });

class CapitalNumeralsNumberFull : public ::testing::TestWithParam<Case> {};

// In the full form decimals are still written after 点: 0.25 padded to 3 gives 零佰零拾零点贰伍, and 0
// gives a single 零.
TEST_P(CapitalNumeralsNumberFull, WritesEveryPosition) {
    const Case& c = GetParam();
    EXPECT_EQ(Capital_Number(c.x, c.digits, false), u8(c.expected));
}

INSTANTIATE_TEST_SUITE_P(Table, CapitalNumeralsNumberFull,
                         ::testing::Values(Case{100, 0, "壹佰零拾零"},
                                           Case{1234, 8, "零仟零佰零拾零万壹仟贰佰叁拾肆"},
                                           Case{10, 2, "壹拾零"}, Case{0, 0, "零"},
                                           Case{1234.5, 8, "零仟零佰零拾零万壹仟贰佰叁拾肆点伍"},
                                           Case{0.25, 3, "零佰零拾零点贰伍"},
                                           Case{3, 12, "零仟零佰零拾零亿零仟零佰零拾零万零仟零佰零拾叁"},
                                           Case{3, 13, ""}),
                         [](const auto& info) { return "row" + std::to_string(info.index); });

// With a positive digit count, folding does not apply, so 10 gives 壹拾零 rather than 壹拾.
TEST(CapitalNumeralsNumber, SimplifyIsIgnoredWhenDigitsArePadded) {
    EXPECT_EQ(Capital_Number(1234, 8, true), u8("零仟零佰零拾零万壹仟贰佰叁拾肆"));
    EXPECT_EQ(Capital_Number(10, 2, true), u8("壹拾零"));
}

// Unlike Capital_Amount, a negative value throws; NaN and infinity still give a null QString.
TEST(CapitalNumeralsNumber, NegativeValueIsRefused) {
    EXPECT_THROW(Capital_Number(-5, 0, true), std::invalid_argument);
    EXPECT_THROW(Capital_Number(-0.5, 0, false), std::invalid_argument);
    EXPECT_EQ(Capital_Number(std::nan(""), 0, true), QString());
    EXPECT_EQ(Capital_Number(HUGE_VAL, 0, true), QString());
}

// ------------------------------------------------------------ reading amounts

class CapitalNumeralsToNumber : public ::testing::Test {
  protected:
    // saved_ is default-constructed with the fixture, before the test changes the default locale,
    // so restoring it here keeps later tests on the original locale.
    void TearDown() override { QLocale::setDefault(saved_); }
    QLocale saved_;
};

// Text is read with US separators, and parentheses are not read as a sign: (1,234.50) gives a
// positive 1234.5. Text that does not parse whole falls back to its leading number, so 12.5*4
// gives 12.5, 12abc gives 12, and abc or empty gives 0.
TEST_F(CapitalNumeralsToNumber, ReadsLocaleNumbersAndFallsBackToTheLeadingNumber) {
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    const struct {
        const char* text;
        double expected;
    } cases[] = {
        {"12.5", 12.5},  {" -12.5 ", -12.5}, {"1,234.50", 1234.5}, {"(1,234.50)", 1234.5},
        {"1.5E3", 1500}, {"12.5*4", 12.5},   {"12abc", 12},        {"abc", 0},
        {"", 0},         {"&H10", 16},
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(To_Number(Variant(c.text)), c.expected) << c.text;
    EXPECT_DOUBLE_EQ(To_Number(Variant()), 0);
}

// Under the German locale the comma is the decimal mark and the dot groups thousands.
TEST_F(CapitalNumeralsToNumber, UsesTheUsersSeparators) {
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    EXPECT_DOUBLE_EQ(To_Number(Variant("1.234,5")), 1234.5);
    // A number value is taken as it is, not read back through the locale.
    EXPECT_DOUBLE_EQ(To_Number(Variant(1.234)), 1.234);
    // An integer variant converts directly as well.
    EXPECT_DOUBLE_EQ(To_Number(Variant(qint64(42))), 42);
}

TEST_F(CapitalNumeralsToNumber, AmountCallsOfExpressions) {
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    // An amount call without a comma has an empty amount: every position of 0.
    EXPECT_EQ(Capital_Amount(To_Number(Variant("")), 0, false), u8("零元零角零分"));
    // The amount is read, not computed: 12.5*4 is 12.5.
    EXPECT_EQ(Capital_Amount(To_Number(Variant("12.5*4")), 0, false), u8("壹拾贰元伍角零分"));
    // Because the parentheses do not make the amount negative, Capital_Digits does not throw here.
    EXPECT_EQ(Capital_Digits(To_Number(Variant("(1,234.56)")), 0), u8("壹贰叁肆伍陆"));
}
