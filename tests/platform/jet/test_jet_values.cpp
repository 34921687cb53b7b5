// Dates of Jet files decoded from the value stored, the one decoding of the
// Access source and the conversion of old templates.

#include "platform/jet/JetValues.h"

#include <gtest/gtest.h>

#include <cmath>
#include <iomanip>
#include <limits>

using namespace jh;

TEST(JetDates, EveryDateTheEngineCanHoldIsDecodedWithItsTimeOfDay) {
    const struct {
        double stored;
        const char* want;
    } cases[] = {
        {44532, "2021-12-02 00:00:00"},
        {44532.5, "2021-12-02 12:00:00"},
        {2, "1900-01-01 00:00:00"},
        {0, "1899-12-30 00:00:00"},
        {0.75, "1899-12-30 18:00:00"},
        // Before 1899-12-30 the day counts back, the time still forward.
        {-1.25, "1899-12-29 06:00:00"},
        {-363, "1899-01-01 00:00:00"},
        {-728.75, "1898-01-01 18:00:00"},
        {-463126.5, "0632-01-01 12:00:00"},
        // The first and the last moment the engine holds.
        {-657434, "0100-01-01 00:00:00"},
        {-657434.99998842593, "0100-01-01 23:59:59"},
        {2958101, "9999-01-01 00:00:00"},
        {2958465.99998842593, "9999-12-31 23:59:59"},
        // A time a hair before midnight is the next day's start.
        {-1.9999999999, "1899-12-30 00:00:00"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        const std::optional<Variant> v = Jet_Date(c.stored);
        ASSERT_TRUE(v.has_value());
        ASSERT_TRUE(v->isDate());
        EXPECT_EQ(Date_To_Storage_Text(v->dateSerial()), QString::fromLatin1(c.want));
        EXPECT_EQ(v->dateSerial(), c.stored); // kept as stored
    }
}

TEST(JetDates, AValueNoCalendarHoldsIsNoDate) {
    for (const double stored : {-657435.0, 2958466.0, 1e300, -1e300, std::numeric_limits<double>::quiet_NaN(),
                                std::numeric_limits<double>::infinity()}) {
        SCOPED_TRACE(stored);
        EXPECT_FALSE(Jet_Date(stored).has_value());
    }
}

TEST(JetDates, TheLastHalfSecondOfTheRangeStaysWithinItsDay) {
    // Rounded to the second, these would be 10000-01-01: the last second of
    // 9999-12-31 is what they hold.
    constexpr double lastDay = 2958465; // 9999-12-31
    for (const double stored : {lastDay + 86399.5 / 86400, lastDay + 86399.9 / 86400, lastDay + 0.999999999,
                                std::nextafter(lastDay + 1, 0.0)}) {
        SCOPED_TRACE(testing::Message() << std::setprecision(17) << stored);
        const std::optional<Variant> v = Jet_Date(stored);
        ASSERT_TRUE(v.has_value());
        ASSERT_TRUE(v->isDate());
        EXPECT_EQ(Date_To_Storage_Text(v->dateSerial()), QStringLiteral("9999-12-31 23:59:59"));
        EXPECT_EQ(Date_To_Text(v->dateSerial()), QStringLiteral("9999-12-31 23:59:59"));
    }
    // The half second before that still rounds down, as every other time.
    const std::optional<Variant> before = Jet_Date(lastDay + 86399.4 / 86400);
    ASSERT_TRUE(before.has_value());
    EXPECT_EQ(before->dateSerial(), lastDay + 86399.4 / 86400);
    EXPECT_EQ(Date_To_Storage_Text(before->dateSerial()), QStringLiteral("9999-12-31 23:59:59"));
    // The first moment past the range is still no date.
    EXPECT_FALSE(Jet_Date(lastDay + 1).has_value());
}
