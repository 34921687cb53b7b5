/*
 * Tests Variant's conversions: numbers to text with fifteen significant digits, and floats widened
 * to the double their decimal digits show. It also covers date serials counted in days from
 * 1899-12-30, the leading-number reader, the numeric-text test, half-even rounding, date parsing
 * and equality across types. Each check runs a table of inputs against the exact text or value
 * expected.
 */
#include "platform/base/Variant.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace jh;

TEST(VariantText, NumbersInShortestFormWithFifteenDigits) {
    const struct {
        double v;
        const char* text;
    } cases[] = {
        {1.0 / 3, "0.333333333333333"},
        {0.1 + 0.2, "0.3"},
        {12.5, "12.5"},
        {-7, "-7"},
        {1e20, "1E+20"},
        {123456789012345.0, "123456789012345"},
        {-0.0, "0"},
        {2.0 / 3, "0.666666666666667"},
    };
    // 1/3 keeps fifteen significant digits, and 0.1 + 0.2 loses its binary error at that precision
    // and shows "0.3". Large values switch to the "1E+20" form, and -0.0 prints as "0".
    for (const auto& c : cases)
        EXPECT_EQ(Number_To_Text(c.v), QString::fromUtf8(c.text)) << c.v;
}

TEST(VariantNumbers, SinglesCarryTheValueTheirDigitsShow) {
    const struct {
        float single;
        double value;
        const char* text;
    } cases[] = {
        {0.05f, 0.05, "0.05"},
        {0.1f, 0.1, "0.1"},
        {1.1f, 1.1, "1.1"},
        {-2.5f, -2.5, "-2.5"},
        {123456.79f, 123456.79, "123456.79"},
        {16777217.0f, 16777216, "16777216"}, // beyond the float's whole numbers
        {3.4028235e38f, 3.4028235e38, "3.4028235E+38"},
        {1e-45f, 1e-45, "1E-45"}, // the smallest subnormal
        {0.0f, 0, "0"},
    };
    // A plain cast would give 0.1f as 0.100000001490116…, but Single_To_Double gives exactly 0.1.
    // 16777217 has no float, so the literal is already 16777216, and that is what comes back.
    for (const auto& c : cases) {
        EXPECT_EQ(Single_To_Double(c.single), c.value) << c.text;
        EXPECT_EQ(Number_To_Text(Single_To_Double(c.single)), QString::fromUtf8(c.text)) << c.text;
    }
    // NaN and the infinities pass through unchanged.
    EXPECT_TRUE(std::isnan(Single_To_Double(std::numeric_limits<float>::quiet_NaN())));
    EXPECT_EQ(Single_To_Double(-std::numeric_limits<float>::infinity()),
              -std::numeric_limits<double>::infinity());
}

TEST(VariantText, EachTypeHasItsTextAndNumber) {
    EXPECT_EQ(Variant().toText(), "");
    EXPECT_EQ(Variant().toDouble(), 0);
    EXPECT_EQ(Variant(true).toText(), "True");
    EXPECT_EQ(Variant(false).toText(), "False");
    // True converts to -1, not 1, and false converts to 0.
    EXPECT_EQ(Variant(true).toDouble(), -1);
    EXPECT_EQ(Variant(false).toDouble(), 0);
    EXPECT_EQ(Variant(qint64(42)).toText(), "42");
    EXPECT_EQ(Variant(1.0 / 3).toText(), "0.333333333333333");
    // Text converts through its leading number, so "12.5元" is 12.5. Among the texts shown, "True"
    // reads as true and "abc" as false.
    EXPECT_EQ(Variant("12.5元").toDouble(), 12.5);
    EXPECT_EQ(Variant("True").toBool(), true);
    EXPECT_EQ(Variant("abc").toBool(), false);
}

TEST(VariantText, DatesDropMidnightAndTheEpochDay) {
    // A date at midnight prints without its time, and a serial under one day (0.5) prints only its
    // time. Date_To_Storage_Text writes both parts even at midnight.
    EXPECT_EQ(Variant::fromDate(QDate(2024, 3, 5)).toText(), "2024-03-05");
    EXPECT_EQ(Variant::fromDateTime(QDateTime(QDate(2024, 3, 5), QTime(14, 7, 9))).toText(),
              "2024-03-05 14:07:09");
    EXPECT_EQ(Variant::fromDateSerial(0.5).toText(), "12:00:00");
    EXPECT_EQ(Date_To_Storage_Text(Date_To_Serial(QDate(2024, 3, 5))), "2024-03-05 00:00:00");
}

TEST(VariantDates, SerialsCountFromTheEpochAndRoundTrip) {
    // Serial 0 is 1899-12-30, so 1900-01-01 is 2 and 2024-03-05 is 45356.
    EXPECT_EQ(Date_To_Serial(QDate(1899, 12, 30)), 0);
    EXPECT_EQ(Date_To_Serial(QDate(1900, 1, 1)), 2);
    EXPECT_EQ(Date_To_Serial(QDate(2024, 3, 5)), 45356);
    const QDateTime dt(QDate(2024, 3, 5), QTime(23, 59, 59));
    EXPECT_EQ(Serial_To_DateTime(DateTime_To_Serial(dt)).toString(Qt::ISODate), "2024-03-05T23:59:59Z");
    // Before the epoch the time still runs forward within the day.
    const QDateTime early(QDate(1899, 12, 29), QTime(6, 0));
    // The whole part picks the day, and the size of the fraction is the time forward from that
    // day's midnight. So -1.25 is day -1 (1899-12-29) plus a quarter day, which is 06:00 and not
    // 18:00.
    EXPECT_DOUBLE_EQ(DateTime_To_Serial(early), -1.25);
    EXPECT_EQ(Serial_To_DateTime(-1.25).toString(Qt::ISODate), "1899-12-29T06:00:00Z");
    // A time that rounds up to midnight is the next day's start, on either
    // side of the epoch.
    EXPECT_EQ(Serial_To_DateTime(-1.9999999999).toString(Qt::ISODate), "1899-12-30T00:00:00Z");
    EXPECT_EQ(Serial_To_DateTime(-0.9999999999).toString(Qt::ISODate), "1899-12-31T00:00:00Z");
    EXPECT_EQ(Serial_To_DateTime(5.9999999999).toString(Qt::ISODate), "1900-01-05T00:00:00Z");
}

TEST(VariantNumbers, ValReadsTheLeadingNumber) {
    const struct {
        const char* text;
        double value;
    } cases[] = {
        {"1 2", 12},    {"  - 5", -5},  {"1,000", 1}, {"&H10", 16}, {"&h1f", 31},
        {"&O17", 15},   {"&HFFFF", -1}, {"abc", 0},   {"", 0},      {"12.5元", 12.5},
        {"1.2.3", 1.2}, {"1e3", 1000},  {"2D2", 200}, {"1E", 1},    {"1e+", 1},
        {"\t3\n4", 34}, {".5", 0.5},    {"+7", 7},    {"-", 0},     {"1.5E-1x", 0.15},
    };
    // Blanks inside the number are skipped ("1 2" is 12, "\t3\n4" is 34), and reading stops at the
    // first other character ("1,000" is 1, "1.2.3" is 1.2). "&H" and "&O" read hex and octal, with
    // "&HFFFF" read as the signed 16-bit -1. D works like E, and a dangling exponent ("1E", "1e+")
    // is ignored.
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(Val_Number(QString::fromUtf8(c.text)), c.value) << c.text;
}

TEST(VariantNumbers, NumericTextTest) {
    // Numeric text may have surrounding blanks or the "&H" form, but nothing may follow the
    // number. So "12a" and "1,000" fail here, where Val_Number would read their leading number.
    for (const char* yes : {"12", " 12.5 ", "-3", "1e5", ".5", "&H1F"})
        EXPECT_TRUE(Is_Numeric_Text(QString::fromUtf8(yes))) << yes;
    for (const char* no : {"", "abc", "12a", "1,000", "--1", "."})
        EXPECT_FALSE(Is_Numeric_Text(QString::fromUtf8(no))) << no;
}

TEST(VariantNumbers, RoundHalfEvenOnTheDecimalText) {
    const struct {
        double v;
        int digits;
        double expected;
    } cases[] = {
        {2.5, 0, 2},      {3.5, 0, 4},     {-2.5, 0, -2},       {0.125, 2, 0.12}, {0.135, 2, 0.14},
        {2.675, 2, 2.68}, {1.005, 2, 1.0}, {2.4, 0, 2},         {2.6, 0, 3},      {9.995, 2, 10.0},
        {0.4, -1, 0},     {0.04, 1, 0},    {123.456, 1, 123.5}, {1e20, 0, 1e20},
    };
    // Rounding works on the decimal text, not on the binary value. 2.675 is stored just below
    // 2.675 yet rounds to 2.68, and 1.005 goes to 1.00 because 0 is the even neighbour. Likewise
    // 2.5 gives 2 and 3.5 gives 4, and -1 digits rounds to tens, so 0.4 gives 0.
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(Round_Half_Even(c.v, c.digits), c.expected) << c.v << " to " << c.digits;
}

TEST(VariantDates, ReadsAsDate) {
    const struct {
        const char* text;
        const char* expected; // Date_To_Text of the result, or nullptr when refused
    } cases[] = {
        {"2024-03-05", "2024-03-05"},
        {"2024-3-5", "2024-03-05"},
        {"2024/3/5", "2024-03-05"},
        {"2024年3月5日", "2024-03-05"},
        {"2024年3月5", "2024-03-05"},
        {" 2024-03-05 14:30 ", "2024-03-05 14:30:00"},
        {"2024-03-05 14:30:15", "2024-03-05 14:30:15"},
        {"14:30", "14:30:00"},
        {"2024-02-30", nullptr},
        {"2024-13-01", nullptr},
        {"2024-03-05 25:00", nullptr},
        {"2024-03/05", nullptr},
        {"12.5", nullptr},
        {"abc", nullptr},
        {"", nullptr},
        {"2024-03-0514:30", nullptr},
    };
    // A null expectation means the text must be refused. A day or month out of range, hour 25,
    // mixed '-' and '/' separators, a bare number and a time run straight into the date are all
    // refused rather than adjusted.
    for (const auto& c : cases) {
        const auto serial = Parse_Date(QString::fromUtf8(c.text));
        if (!c.expected) {
            EXPECT_FALSE(serial.has_value()) << c.text;
        } else {
            ASSERT_TRUE(serial.has_value()) << c.text;
            EXPECT_EQ(Date_To_Text(*serial), QString::fromUtf8(c.expected)) << c.text;
        }
    }
}

TEST(VariantCompare, NumbersCompareAcrossTypes) {
    // Numeric kinds compare by value, and True equals -1. Text "1" does not equal the number 1,
    // and an empty Variant differs from empty text.
    EXPECT_EQ(Variant(qint64(1)), Variant(1.0));
    EXPECT_EQ(Variant(true), Variant(qint64(-1)));
    EXPECT_NE(Variant("1"), Variant(qint64(1)));
    EXPECT_EQ(Variant(), Variant());
    EXPECT_NE(Variant(), Variant(""));
}
