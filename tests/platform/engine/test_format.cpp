#include "platform/engine/Format.h"

#include <gtest/gtest.h>

using namespace jh;

namespace {

struct NumberCase {
    double value;
    const char* pattern;
    const char* result;
};

struct DateCase {
    const char* pattern;
    const char* result;
};

QString u8(const char* s) {
    return QString::fromUtf8(s);
}

// 2024-03-05 09:05:07: every date part below ten, so padding shows.
double morning() {
    return DateTime_To_Serial(QDateTime(QDate(2024, 3, 5), QTime(9, 5, 7)));
}
// 2008-11-25 23:45:56: every date part of two digits.
double evening() {
    return DateTime_To_Serial(QDateTime(QDate(2008, 11, 25), QTime(23, 45, 56)));
}

} // namespace

// The number entries of the toolbar's and the property dialog's format lists.
TEST(FormatNumber, PatternsOfTheFormatLists) {
    const NumberCase cases[] = {
        {12.5, "0.0", "12.5"},
        {-0.04, "0.0", "0.0"}, // nothing left to be negative
        {12.5, "0.00", "12.50"},
        {2.675, "0.00", "2.68"}, // decided on the decimal text
        {1.005, "0.00", "1.01"},
        {12.5, "0.000", "12.500"},
        {0.00049, "0.000", "0.000"},
        {3.14159, "0.0000", "3.1416"},
        {1234.56, "#,##0.0", "1,234.6"},
        {0.04, "#,##0.0", "0.0"},
        {1234567.891, "#,##0.00", "1,234,567.89"},
        {-1234.5, "#,##0.00", "-1,234.50"},
        {0, "#,##0.00", "0.00"},
        {999.9995, "#,##0.000", "1,000.000"},
        {12.34567, "#,##0.0000", "12.3457"},
        {0.125, "0％", "13％"},
        {0.5, "0％", "50％"},
        {0.12345, "0.00％", "12.35％"},
        {-0.12345, "0.000％", "-12.345％"},
        {1, "0.0000％", "100.0000％"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Format_Number(c.value, u8(c.pattern)).toStdString(), std::string(c.result))
            << c.value << " " << c.pattern;
}

TEST(FormatNumber, RoundingAndPlaces) {
    const NumberCase cases[] = {
        {0.5, "0", "1"},      // half away from zero
        {1.5, "0", "2"},      // not to even
        {2.5, "0", "3"},      // not to even
        {-2.5, "0", "-3"},    // away from zero on the negative side too
        {-0.4, "0", "0"},     // nothing left to be negative
        {0.5, "#", "1"},      // optional places show what is there
        {0, "#", ""},         // and nothing for zero
        {0.5, "#.00", ".50"}, // an optional integer place drops the zero
        {12.5, ".00", "12.50"},
        {5, "0.##", "5."}, // optional decimals that are zero are left out
        {5.1, "0.##", "5.1"},
        {7, "000", "007"},
        {1234, "0", "1234"}, // more digits than places
        {123456, "00-00", "1234-56"},
        {12345.678, "#,##0", "12,346"},
        {1234567, "#,##0,", "1,235"}, // a trailing comma scales by 1000
        {1e15, "#,##0.00", "1,000,000,000,000,000.00"},
        {1e20, "0", "100000000000000000000"},
        {123456789012345678.0, "#,##0", "123,456,789,012,346,000"}, // 15 significant digits
        {1.23e-10, "0.00", "0.00"},
        {12.5, "0.00元", "12.50元"},
        {12.5, "￥#,##0.00", "￥12.50"},
        {-12.5, "￥#,##0.00", "-￥12.50"},
        {12.5, "\"合计\"0.0", "合计12.5"},
        {12.5, "\\#0", "#13"},
        {0.125, "0.0%", "12.5%"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Format_Number(c.value, u8(c.pattern)).toStdString(), std::string(c.result))
            << c.value << " " << c.pattern;
}

TEST(FormatNumber, SectionsForPositiveNegativeAndZero) {
    const NumberCase cases[] = {
        {5, "0.00;(0.00);\"零\"", "5.00"}, {-5, "0.00;(0.00);\"零\"", "(5.00)"},
        {0, "0.00;(0.00);\"零\"", "零"},   {0, "0.00;(0.00)", "0.00"},
        {0, "0.00;(0.00);", "0.00"}, // an empty section takes the first
        {-5, "0.00;;\"零\"", "-5.00"},     {-5, "0;\"负\"0", "负5"},
        {-0.001, "0.00;(0.00)", "(0.00)"}, // the section follows the value, not its rounding
    };
    for (const auto& c : cases)
        EXPECT_EQ(Format_Number(c.value, u8(c.pattern)).toStdString(), std::string(c.result))
            << c.value << " " << c.pattern;
}

TEST(FormatNumber, BlankPatternGivesTheNumbersOwnText) {
    for (const char* pattern : {"", " ", "  "}) {
        EXPECT_EQ(Format_Number(12.5, u8(pattern)).toStdString(), "12.5");
        EXPECT_EQ(Format_Number(1.0 / 3, u8(pattern)).toStdString(), "0.333333333333333");
    }
}

// The per-mille entries of the format lists, as the box text and Format{}
// apply them.
TEST(FormatPerMille, TenfoldWithPercentInItsPlace) {
    const NumberCase cases[] = {
        {2, "0‰", "2000‰"},          {0.0125, "0‰", "13‰"},         {0.0125, "0.0‰", "12.5‰"},
        {0.0125, "0.00‰", "12.50‰"}, {0.0125, "0.000‰", "12.500‰"}, {0.001234, "0.0000‰", "1.2340‰"},
        {-0.0125, "0.0‰", "-12.5‰"}, {12.5, "0.00", "12.50"}, // without per-mille: the number rules
    };
    for (const auto& c : cases)
        EXPECT_EQ(Format_Per_Mille(c.value, u8(c.pattern)).toStdString(), std::string(c.result))
            << c.value << " " << c.pattern;
}

// The date entries of the toolbar's and the property dialog's format lists.
TEST(FormatDate, PatternsOfTheFormatLists) {
    const DateCase morningCases[] = {
        {"YYYY-MM-DD", "2024-03-05"},
        {"YYYY-M-D", "2024-3-5"},
        {"YY-MM-DD", "24-03-05"},
        {"YY-M-D", "24-3-5"},
        {"YYYY", "2024"},
        {"MM", "03"},
        {"DD", "05"},
        {"HH", "09"},
        {"NN", "05"},
        {"SS", "07"},
        {"YY", "24"},
        {"M", "3"},
        {"D", "5"},
        {"H", "9"},
        {"N", "5"},
        {"S", "7"},
        {"YYYY年M月D日", "2024年3月5日"},
        {"YY年M月D日", "24年3月5日"},
        {"YYYY-MM-DD HH:NN:SS", "2024-03-05 09:05:07"},
        {"YYYY-M-D H:N:S", "2024-3-5 9:5:7"},
        {"YY-M-D H:N:S", "24-3-5 9:5:7"},
        {"YY-M-D H:N", "24-3-5 9:5"},
        {"M-D H:N", "3-5 9:5"},
        {"H:N:S", "9:5:7"},
        {"YYYY年M月D日  H:N:S", "2024年3月5日  9:5:7"},
        {"YYYY年M月D日  H:N", "2024年3月5日  9:5"},
        {"YY年M月D日  H:N:S", "24年3月5日  9:5:7"},
        {"YY年M月D日  H:N", "24年3月5日  9:5"},
    };
    for (const auto& c : morningCases)
        EXPECT_EQ(Format_Date(morning(), u8(c.pattern)).toStdString(), std::string(c.result)) << c.pattern;

    const DateCase eveningCases[] = {
        {"YYYY-M-D", "2008-11-25"},
        {"YY-M-D H:N:S", "08-11-25 23:45:56"},
        {"M-D H:N", "11-25 23:45"},
        {"YYYY年M月D日", "2008年11月25日"},
    };
    for (const auto& c : eveningCases)
        EXPECT_EQ(Format_Date(evening(), u8(c.pattern)).toStdString(), std::string(c.result)) << c.pattern;
}

TEST(FormatDate, LetterCaseMinutesAfterHoursAndLiterals) {
    const DateCase cases[] = {
        {"yyyy-mm-dd", "2024-03-05"}, {"Yyyy-mM-Dd", "2024-03-05"},
        {"hh:mm:ss", "09:05:07"}, // mm right after an hour is the minute
        {"HH:MM", "09:05"},           {"mm/dd hh\"时\"mm\"分\"", "03/05 09时05分"},
        {"yyyy\\mmm", "2024m03"},     {"\"Date: \"yyyy", "Date: 2024"},
        {"d.m.yyyy", "5.3.2024"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Format_Date(morning(), u8(c.pattern)).toStdString(), std::string(c.result)) << c.pattern;
}

// The half-day designators switch every hour of the pattern to the 12-hour
// clock, wherever in the pattern they stand.
TEST(FormatDate, HalfDayDesignatorsAndTheTwelveHourClock) {
    const auto at = [](int h, int m, int s) {
        return DateTime_To_Serial(QDateTime(QDate(2024, 3, 5), QTime(h, m, s)));
    };
    const struct {
        double serial;
        const char* pattern;
        const char* result;
    } cases[] = {
        {at(20, 50, 0), "hh:mm AM/PM", "08:50 PM"},
        {at(20, 50, 35), "h:mm:ss a/p", "8:50:35 p"},
        {at(0, 5, 0), "h:mm AM/PM", "12:05 AM"},
        {at(12, 0, 0), "h:mm AM/PM", "12:00 PM"},
        {at(11, 59, 59), "hh:nn:ss am/pm", "11:59:59 am"},
        {at(23, 45, 0), "h:nn A/P", "11:45 P"},
        {at(9, 5, 7), "h:nn a/p", "9:05 a"},
        {at(20, 50, 0), "hh:mm AMPM", "08:50 PM"},
        {at(9, 5, 0), "hh:mm ampm", "09:05 AM"},  // the locale's designators, whatever the letter case
        {at(20, 50, 0), "h:mm Am/pM", "8:50 pM"}, // the half as the pattern writes it
        {at(20, 50, 0), "AM/PM h:mm", "PM 8:50"}, // before the hour, too
        {at(0, 0, 0), "yyyy-mm-dd hh:mm:ss AM/PM", "2024-03-05 12:00:00 AM"},
        {at(20, 50, 0), "yyyy年m月d日 h时nn分 A/P", "2024年3月5日 8时50分 P"},
        // Without a designator the clock has 24 hours, and letters that only
        // begin one are shown as written.
        {at(20, 50, 0), "hh:mm", "20:50"},
        {at(20, 50, 0), "hh:mm a", "20:50 a"},
        {at(20, 50, 0), "hh:mm A", "20:50 A"},
        {at(20, 50, 0), "hh:mm A/X", "20:50 A/X"},
        {at(20, 50, 0), "hh:mm A/", "20:50 A/"},
        {at(20, 50, 0), "hh:mm AM", "20:50 A3"}, // the M a month, as without designators
        {at(20, 50, 0), "hh:mm AM/P", "20:50 A3/P"},
        {at(20, 50, 0), "h AM", "20 A50"}, // right after an hour, the minute
        {at(20, 50, 0), "hh:mm \\A/P", "20:50 A/P"},
        {at(20, 50, 0), "hh:mm \"AM/PM\"", "20:50 AM/PM"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Format_Date(c.serial, u8(c.pattern)).toStdString(), std::string(c.result)) << c.pattern;
}

TEST(FormatDate, BlankPatternGivesTheDatesOwnText) {
    EXPECT_EQ(Format_Date(morning(), u"").toStdString(), "2024-03-05 09:05:07");
    EXPECT_EQ(Format_Date(Date_To_Serial(QDate(2024, 3, 5)), u" ").toStdString(), "2024-03-05");
}

TEST(FormatValue, PicksTheRulesByValue) {
    const double day = Date_To_Serial(QDate(2024, 3, 5));
    const struct {
        Variant value;
        const char* pattern;
        const char* result;
    } cases[] = {
        {Variant(12.5), "0.00", "12.50"},
        {Variant(qint64(7)), "000", "007"},
        {Variant(true), "0", "-1"},
        {Variant("12.5"), "0.00", "12.50"}, // a numeric text by the number rules
        {Variant(" 1234.5 "), "#,##0.00", "1,234.50"},
        {Variant("2024-03-05"), "YYYY年M月D日", "2024年3月5日"}, // a date text by the date rules
        {Variant::fromDateSerial(day), "YYYY-M-D", "2024-3-5"},
        {Variant("张三"), "0.00", "张三"}, // other texts unchanged
        {Variant("12.5"), "", "12.5"},
        {Variant("007"), "", "007"}, // a blank pattern keeps a text as it is
        {Variant::fromDateSerial(day), "", "2024-03-05"},
        {Variant(), "0.00", ""},
        // A number with a pattern of date parts is a day serial, as the
        // platform has it, and a date with digit places its serial.
        {Variant(45356.0), "YYYY-MM-DD", "2024-03-05"},
        {Variant::fromDateSerial(day), "0.00", "45356.00"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Format_Value(c.value, u8(c.pattern)).toStdString(), std::string(c.result))
            << c.value.toText().toStdString() << " " << c.pattern;
}
