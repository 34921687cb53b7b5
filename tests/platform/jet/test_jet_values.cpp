// Values of Jet files decoded from the bytes stored, the one decoding of the
// Access source and the conversion of old templates: dates, texts, and the
// place of a long value in its row.

#include "platform/jet/JetValues.h"

#include "support/JetSample.h"

#include <QFile>
#include <QScopeGuard>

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

TEST(JetTexts, Jet4TextIsUtf16WithItsPairsOrInRunsOfOneAndTwoBytes) {
    const auto utf16 = [](const QString& s) {
        return QByteArray(reinterpret_cast<const char*>(s.utf16()), s.size() * 2);
    };
    const struct {
        const char* why;
        QByteArray stored;
        QString want;
    } cases[] = {
        {"UTF-16", utf16(QStringLiteral("𪚥𠮷龘")), QStringLiteral("𪚥𠮷龘")},
        // 𠀀's low half is 00 DC: a zero byte inside a character, no switch.
        {"UTF-16 with a zero byte in a pair", utf16(QStringLiteral("𠀀𠀁")), QStringLiteral("𠀀𠀁")},
        {"one byte a character", QByteArray("\xFF\xFEHello", 7), QStringLiteral("Hello")},
        {"runs of one byte and of two",
         QByteArray("\xFF\xFE"
                    "A\0",
                    4) +
             utf16(QStringLiteral("𪚥中")) + QByteArray("\0B", 2),
         QStringLiteral("A𪚥中B")},
        {"starting with a run of two", QByteArray("\xFF\xFE\0", 3) + utf16(QStringLiteral("𠮷")),
         QStringLiteral("𠮷")},
        {"one byte characters above 0x7F", QByteArray("\xFF\xFE\xE9\xFF", 4), QStringLiteral("é\u00FF")},
        {"nothing", QByteArray(), QString()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        QString why;
        const std::optional<QString> text = Jet4_Text(c.stored, &why);
        ASSERT_TRUE(text.has_value()) << why.toStdString();
        EXPECT_EQ(*text, c.want);
    }
}

TEST(JetTexts, HalfAPairOrHalfACharacterIsNoText) {
    const struct {
        const char* why;
        QByteArray stored;
        const char* said;
    } cases[] = {
        {"a high half at the end", QByteArray("\x69\xD8", 2), "D869"},
        {"a high half before a plain character", QByteArray("\x69\xD8\x41\0", 4), "D869"},
        {"a low half first", QByteArray("\xA5\xDE\x69\xD8", 4), "DEA5"},
        {"two high halves", QByteArray("\x69\xD8\x42\xD8\xB7\xDF", 6), "D869"},
        {"a low half in a run of two bytes",
         QByteArray("\xFF\xFE"
                    "a\0\xA5\xDE",
                    6),
         "DEA5"},
        {"a high half across a switch to one byte",
         QByteArray("\xFF\xFE\0\x69\xD8\0"
                    "a",
                    7),
         "D869"},
        {"an odd byte at the end", QByteArray("A\0B", 3), "半个"},
        {"an odd byte at the end of a run of two", QByteArray("\xFF\xFE\0\x2D\x4E\x61", 6), "半个"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        QString why;
        EXPECT_FALSE(Jet4_Text(c.stored, &why).has_value());
        EXPECT_TRUE(why.contains(QString::fromUtf8(c.said))) << why.toStdString();
    }
}

TEST(JetLongValues, APlaceOutsideThePageIsRefusedBeforeAnyByteIsRead) {
    // Where libmdb says a value lies in its row, as it can say for a row
    // whose offsets run backwards: a length below zero with a start past the
    // page, read as it was, went outside the page's buffer.
    const QString sample = test::Jet_Sample_File();
    if (sample.isEmpty()) GTEST_SKIP() << "the shared test data is not beside the source tree";
    MdbHandle* mdb = mdb_open(QFile::encodeName(sample).constData(), MDB_NOFLAGS);
    ASSERT_NE(mdb, nullptr);
    const auto closing = qScopeGuard([&] { mdb_close(mdb); });
    const struct {
        int start, length;
    } cases[] = {{69566, -65486}, {4031 + 0xFFFF, 49 - 0xFFFF}, {-20, 19}, {4090, 19}, {4100, 12}, {0, 5000}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.start << ", " << c.length);
        MdbColumn col{};
        col.col_type = MDB_MEMO;
        col.cur_value_start = c.start;
        col.cur_value_len = c.length;
        const JetLongValue v = Jet_Long_Value(mdb, &col, qint64(1) << 30, qint64(1) << 30);
        EXPECT_EQ(v.result, JetLongValue::Outside);
        EXPECT_TRUE(v.bytes.isEmpty());
    }
}
