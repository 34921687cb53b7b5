#include "output/BoxText.h"

#include "platform/db/Database.h"
#include "platform/db/Recordset.h"
#include "support/ProgramFolder.h"
#include "support/TemplateFixture.h"

#include <gtest/gtest.h>

using namespace jh;

namespace {

QString u8(const char* s) {
    return QString::fromUtf8(s);
}

// The item of each data type in the fixture template.
QString itemOf(const char* type) {
    const QString t = u8(type);
    if (t == u8("数字")) return u8("数");
    if (t == u8("日期")) return u8("日");
    return u8("文");
}

struct BoxCase {
    const char* name;
    const char* value;
    const char* type;
    BoxTextOptions box;
    const char* expected;
    // What the document stores for the item (its emptiness); nullptr: the value.
    const char* stored = nullptr;
    qint32 docId = 1;
    // The template's sample value of the item, when another document prints.
    const char* sample = "";
};

void PrintTo(const BoxCase& c, std::ostream* os) {
    *os << c.name;
}

class BoxTextFixture {
protected:
    BoxTextFixture() {
        path = folder.newTemplate(QStringLiteral("box.ftd"));
        const test::TemplateFixture t(path);
        const char* types[] = {"数字", "日期", "文本"};
        for (const char* type : types)
            t.item({.name = itemOf(type), .type = u8(type), .sample = u8("")});
        t.document(u8("一"));
        // Document 1 and the temporary document -1.
        for (const qint64 doc : {1, -1})
            for (const char* type : types)
                t.value(doc, itemOf(type), u8(""));
    }

    // The item's value: in a document, or as the template's sample value.
    void store(const QString& item, const QString& value, qint32 docId) {
        auto db = Database::open(path);
        if (docId == 0)
            db->execute("update [Item] set [Content] = ? where [TheName] = ?", {value, item});
        else
            db->execute("update [td_Item] set [Content] = ? where [TheName] = ? and [TaoDa_id] = ?",
                        {value, item, qint64(docId)});
    }

    test::ProgramFolder folder;
    QString path;
};

class BoxText : public BoxTextFixture, public ::testing::TestWithParam<BoxCase> {};

TEST_P(BoxText, FormatsTheValue) {
    const BoxCase& c = GetParam();
    BoxTextOptions box = c.box;
    box.item = itemOf(c.type);
    if (c.docId != 0) store(box.item, u8(c.sample), 0);
    store(box.item, u8(c.stored ? c.stored : c.value), c.docId);
    EXPECT_EQ(Format_Box_Text(u8(c.value), u8(c.type), box, path, c.docId), u8(c.expected));
}

INSTANTIATE_TEST_SUITE_P(
    BoxText, BoxText,
    ::testing::Values(
        // Enclosing quotes: one pair, and a date in quotes.
        BoxCase{"QuotesRemoved", "'abc'", "文本", {}, "abc"},
        BoxCase{"SingleQuoteStays", "'", "文本", {}, "'"},
        BoxCase{"OnePairOnly", "''abc''", "文本", {}, "'abc'"},
        BoxCase{"QuotedDate", "'2024-01-05'", "日期", {}, "2024-01-05"},
        BoxCase{"QuotedDateWithPattern", "'2024-1-5'", "日期", {.format = "yyyy年m月d日"}, "2024年1月5日"},
        // Patterns by data type.
        BoxCase{"NumberPattern", "12.5", "数字", {.format = "0.00"}, "12.50"},
        BoxCase{"ThousandsPattern", "1234567.891", "数字", {.format = "#,##0.00"}, "1,234,567.89"},
        BoxCase{"PerMille", "0.0125", "数字", {.format = "0.0‰"}, "12.5‰"},
        BoxCase{"DatePattern", "2024-1-5", "日期", {.format = "yyyy-mm-dd"}, "2024-01-05"},
        BoxCase{"TextIgnoresPattern", "12.5", "文本", {.format = "0.00"}, "12.5"},
        BoxCase{"NoPatternLeavesNumber", "12.50", "数字", {}, "12.50"},
        // Decimals without the point.
        BoxCase{"DecimalsWithPattern", "12.5", "数字", {.format = "0.00", .xsw = 2}, "1250"},
        BoxCase{"DecimalsWithoutPattern", "12.5", "数字", {.xsw = 2}, "1250"},
        BoxCase{"DecimalsLeadingZeros", "0.07", "数字", {.xsw = 2}, "007"},
        BoxCase{"DecimalsOfAText", "3.456", "文本", {.xsw = 1}, "35"},
        // The pattern applies again to the number of the formatted text.
        BoxCase{"DecimalsPerMilleTwice", "0.0125", "数字", {.format = "0.0‰", .xsw = 1}, "125000‰"},
        BoxCase{"DecimalsBeatCapitals", "12.5", "数字", {.xsw = 2, .bigRmb = "0"}, "1250"},
        // Capital numerals: simplified alone, every position in cells.
        BoxCase{"AmountSimplified", "1234.5", "数字", {.bigRmb = "0", .cols = 1}, "壹仟贰佰叁拾肆元伍角整"},
        BoxCase{"AmountInCells", "1234.5", "数字", {.bigRmb = "0", .cols = 10}, "壹仟贰佰叁拾肆元伍角零分"},
        BoxCase{"AmountDigitCount",
                "1234.5",
                "数字",
                {.bigRmb = "6", .cols = 10},
                "零拾零万壹仟贰佰叁拾肆元伍角零分"},
        BoxCase{
            "AmountBeforeDigits", "1234.5", "数字", {.bigRmb = "0", .numRmb = "0"}, "壹仟贰佰叁拾肆元伍角整"},
        BoxCase{"AmountOfAText", "12", "文本", {.bigRmb = "0"}, "壹拾贰元整"},
        // The number of a formatted text ends at its thousands separator.
        BoxCase{"AmountAfterThousands", "1234.5", "数字", {.format = "#,##0.00", .bigRmb = "0"}, "壹元整"},
        BoxCase{"Digits", "1234.56", "数字", {.numRmb = "0"}, "壹贰叁肆伍陆"},
        BoxCase{"DigitsOfANegativeStay", "-5", "数字", {.numRmb = "0"}, "-5"},
        BoxCase{"CapitalNumber", "1234.56", "数字", {.bigNum = "0"}, "壹仟贰佰叁拾肆点伍陆"},
        BoxCase{"CapitalNumberCountNotANumber", "1234.56", "数字", {.bigNum = "x"}, "1234.56"},
        // A number item without a value prints nothing, whatever the box does.
        BoxCase{"EmptyNumber", "", "数字", {.prefix = "¥"}, ""},
        BoxCase{"EmptyNumberPattern", "", "数字", {.format = "0.00", .prefix = "¥"}, ""},
        BoxCase{"EmptyNumberDecimals", "", "数字", {.xsw = 2}, ""},
        BoxCase{"EmptyNumberAmount", "", "数字", {.bigRmb = "0"}, ""},
        BoxCase{"EmptyNumberDigits", "", "数字", {.numRmb = "0"}, ""},
        // The value is what counts as printed; the stored value decides emptiness.
        BoxCase{"PatternOnAnEmptyItem", "12.5", "数字", {.format = "0.00"}, "", ""},
        // A zero is a value.
        BoxCase{"Zero", "0", "数字", {.prefix = "¥", .suffix = "元"}, "¥0元"},
        BoxCase{"ZeroPattern", "0", "数字", {.format = "0.00", .prefix = "¥", .suffix = "元"}, "¥0.00元"},
        BoxCase{"ZeroAmount", "0", "数字", {.bigRmb = "0"}, "零元整"},
        BoxCase{"ZeroDecimals", "0", "数字", {.xsw = 2}, "000"},
        // Prefix and suffix only around a text.
        BoxCase{"PrefixSuffix", "abc", "文本", {.prefix = "<", .suffix = ">"}, "<abc>"},
        BoxCase{"EmptyTextGetsNeither", "", "文本", {.prefix = "<", .suffix = ">"}, ""},
        BoxCase{"EmptyTextAmountIsPrinted", "", "文本", {.bigRmb = "0"}, "零元整"},
        // Document 0 prints the template's sample values: they decide emptiness.
        BoxCase{"SampleValue", "12.5", "数字", {.format = "0.00"}, "12.50", nullptr, 0},
        BoxCase{"EmptySampleValue", "", "数字", {.format = "0.00", .prefix = "¥"}, "", nullptr, 0},
        // Any other document, the temporary -1 too, decides by its own values.
        BoxCase{"TemporaryDocumentWithoutValue", "", "数字", {.bigRmb = "0"}, "", nullptr, -1, "12.5"},
        BoxCase{"TemporaryDocumentValue", "12.5", "数字", {.format = "0.00"}, "12.50", nullptr, -1, ""},
        BoxCase{"DocumentWithoutValue", "", "数字", {.bigRmb = "0"}, "", nullptr, 1, "12.5"}),
    [](const auto& info) { return std::string(info.param.name); });

// The options of a box as the page renderer reads them from its row.
class BoxTextRow : public BoxTextFixture, public ::testing::Test {};

TEST_F(BoxTextRow, OptionsComeFromTheCoordinateRow) {
    store(u8("数"), u8("1234.5"), 1);
    {
        // Nulls in the options, also in a number field, which the builder does not write.
        auto db = Database::open(path);
        db->execute(
            "insert into [Coordinate] ([Item], [Page], [X], [Y], [X1], [Y1], [Format], [XSW], [BigRMB], "
            "[NumRMB], [BigNum], [Cols], [pre], [suf]) "
            "values (?, 0, 1, 1, 2, 2, null, null, '0', null, null, 10, '(', ')')",
            {u8("数")});
    }
    test::TemplateFixture(path).box(
        {.item = u8("数"), .x = 1, .y = 1, .x1 = 2, .y1 = 2, .xsw = 1, .format = u8("0.000")});
    auto db = Database::open(path);
    auto rows = db->openRecordset("select * from [Coordinate] where [isSYS] <> True order by [id]");
    ASSERT_EQ(rows->RecordCount(), 2);
    EXPECT_EQ(Format_Box_Text(u8("1234.5"), u8("数字"), *rows, path, 1), u8("(壹仟贰佰叁拾肆元伍角零分)"));
    rows->MoveNext();
    const BoxTextOptions o = BoxTextOptions::fromRow(*rows);
    EXPECT_EQ(o.item, u8("数"));
    EXPECT_EQ(o.format, u8("0.000"));
    EXPECT_DOUBLE_EQ(o.xsw, 1);
    EXPECT_TRUE(o.bigRmb.isEmpty());
    EXPECT_TRUE(o.prefix.isEmpty());
    EXPECT_EQ(Format_Box_Text(u8("1234.5"), u8("数字"), *rows, path, 1), u8("1234500"));
}

} // namespace
