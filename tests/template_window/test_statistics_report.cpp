// The statistics report: report names and columns, the statistics row, and
// whole builds on a template's tables.

#include "template_window/ReportColumns.h"
#include "template_window/StatisticsReport.h"

#include "core/AppState.h"
#include "platform/db/Database.h"
#include "platform/db/Recordset.h"
#include "platform/sheet/Sheet.h"
#include "platform/sheet/SheetFiles.h"
#include "support/MessageLog.h"
#include "support/ProgramFolder.h"
#include "support/TemplateFixture.h"

#include <QFile>

#include <gtest/gtest.h>

using namespace jh;
using namespace jh::test;

namespace {

// Every literal in these tests goes through U, so names and texts with Chinese characters are
// compared as QStrings built from their UTF-8 bytes.
QString U(const char* utf8) {
    return QString::fromUtf8(utf8);
}

} // namespace

// ---------------------------------------------------------------------------
// Report names

TEST(ReportNames, FamiliesShareTheirNameUpToTheFirstParenthesis) {
    // These cases show the rule: a name becomes a family name only when it holds both '(' and ')',
    // in either order, and then everything from the first '(' on is replaced by "(*)". So
    // "a(1)(2)" gives "a(*)", "(甲)" keeps an empty stem and gives "(*)", and "半(括号", which has no
    // ')', stays as it is.
    const std::pair<const char*, const char*> cases[] = {
        {"x(1)", "x(*)"},    {"x(10)", "x(*)"}, {"金额(元)", "金额(*)"}, {"单价", "单价"},
        {"a)b(c", "a)b(*)"}, {"(甲)", "(*)"},   {"半(括号", "半(括号"},  {"半)括号", "半)括号"},
        {"a(1)(2)", "a(*)"}, {"", ""},
    };
    // The streamed name tags each failure with its input, so one broken case does not hide the
    // others.
    for (const auto& [name, expected] : cases)
        EXPECT_EQ(Report_Name(U(name)), U(expected)) << name;
}

// ---------------------------------------------------------------------------
// Sums on decimal text

TEST(ReportSums, AddAsTheNumbersAreWrittenNotAsBinaryFractions) {
    // The count is the divisor passed to average, not the number of values. The empty case divides
    // by 1, and {0.005, 0} is also averaged over 1.
    struct Case {
        QList<double> values;
        const char* sum;
        qint64 count;
        const char* average;
    };
    // Worked examples: 0.1 + 0.2 gives "0.3", not the binary 0.30000000000000004. 5 / 3 is shown
    // to two places as "1.67". An average of 0.005 rounds half away from zero to "0.01". Large
    // results are written with an exponent, as "1E+20". 123456789.12 + 0.01 keeps every digit.
    const Case cases[] = {
        {{0.1, 0.2}, "0.3", 2, "0.15"},
        {{}, "0", 1, "0"},
        {{1, 2, 2}, "5", 3, "1.67"},
        {{-5, -3}, "-8", 2, "-4"},
        {{0.005, 0}, "0.005", 1, "0.01"}, // halves away from zero
        {{1e20, 1}, "1E+20", 2, "5E+19"},
        {{1.1, 2.2, 3.3}, "6.6", 3, "2.2"},
        {{123456789.12, 0.01}, "123456789.13", 1, "123456789.13"},
    };
    for (const Case& c : cases) {
        // A fresh DecimalSum for each case, so no total carries over from the case before.
        DecimalSum sum;
        for (double v : c.values)
            sum.add(v);
        EXPECT_EQ(sum.text(), U(c.sum)) << c.sum;
        EXPECT_EQ(Number_To_Text(sum.average(c.count)), U(c.average)) << c.sum;
    }
}

// ---------------------------------------------------------------------------
// The statistics cell by its code

namespace {

// One column of body cells from row 5 on: "n:" prefix for a number cell,
// "" for an empty cell, any other text as a text cell.
Sheet Column_Of(const QList<const char*>& cells) {
    // Cells go into column 1 from row 5 down, the same rows the statistics call below reads.
    Sheet s;
    int r = 5;
    for (const char* c : cells) {
        const QString t = U(c);
        // The "n:" prefix is cut off with mid(2) before parsing. Every other string, empty ones
        // included, is written with setText.
        if (t.startsWith(u"n:"))
            s.setNumber(r, 1, t.mid(2).toDouble());
        else
            s.setText(r, 1, t);
        ++r;
    }
    return s;
}

} // namespace

TEST(ReportStatistics, EachCodeSummarisesTheColumnAsItsRuleSays) {
    struct Case {
        const char* what;
        QList<const char*> cells;
        int calc;
        const char* expected; // nullptr: the cell stays empty
    };
    // Traces: "1, empty, 2, 2" averages 5 over the three filled cells to 1.67. "3, x" divides 3 by
    // 2, because the text cell is counted. For Max and Min the first cell sets the kind: an empty
    // or text first cell gives "- - -". Once the first cell is a number, an empty cell counts as
    // 0, so Max(-5, empty) is 0. Dates compare as dates, so 2003-12-5 is later than 2003-7-1 even
    // though it sorts lower as text. The count case is case-sensitive and skips empty cells, and 1
    // and 1.0 are one value.
    const Case cases[] = {
        {"no statistic", {"n:1"}, CalcNone, "- - -"},
        {"sum of decimals", {"n:0.1", "n:0.2"}, CalcSum, "Sum(0.3)"},
        {"sum over texts and empties", {"n:2", "abc", "", "n:3"}, CalcSum, "Sum(5)"},
        {"average over non-empty cells", {"n:1", "", "n:2", "n:2"}, CalcAverage, "AVG(1.67)"},
        {"average counts text cells", {"n:3", "x"}, CalcAverage, "AVG(1.5)"},
        {"average of empty cells", {"", ""}, CalcAverage, "- - -"},
        {"max of negatives", {"n:-5", "n:-3"}, CalcMax, "Max(-3)"},
        {"min of numbers", {"n:4", "n:7"}, CalcMin, "Min(4)"},
        {"empty cells count as 0", {"n:-5", ""}, CalcMax, "Max(0)"},
        {"first cell empty", {"", "n:9"}, CalcMax, "- - -"},
        {"first cell a text", {"甲", "n:9"}, CalcMin, "- - -"},
        {"latest date", {"2003-7-1", "2003-12-5"}, CalcMax, "Max(2003-12-5)"},
        {"earliest date", {"2003-7-1", "2003-12-5", "", "其他"}, CalcMin, "Min(2003-7-1)"},
        {"dates with a time", {"2003-7-1 8:00", "2003-7-1 18:30"}, CalcMax, "Max(2003-7-1 18:30)"},
        {"distinct texts, letter case counts", {"A", "a", "A", ""}, CalcCount, "Rec(2)"},
        {"distinct numbers", {"n:1", "n:1.0", "n:2"}, CalcCount, "Rec(2)"},
        {"a code beyond 5", {"n:1"}, 7, nullptr},
        // Beyond what a number holds: said, not shown as Infinity.
        {"sum beyond a number's range", {"n:1e308", "n:1e308"}, CalcSum, "Sum(数值溢出)"},
        {"negative sum beyond it", {"n:-1e308", "n:-1e308", "n:5"}, CalcSum, "Sum(数值溢出)"},
        {"a sum back within it", {"n:1e308", "n:1e308", "n:-1e308"}, CalcSum, "Sum(1E+308)"},
        {"the average of such a sum", {"n:1e308", "n:1e308"}, CalcAverage, "AVG(1E+308)"},
        {"the largest number and one more",
         {"n:1.7976931348623157e308", "n:1"},
         CalcSum,
         "Sum(1.79769313486232E+308)"},
    };
    for (const Case& c : cases) {
        const Sheet s = Column_Of(c.cells);
        // The last row is 4 plus the cell count, so the range is inclusive. With two cells, rows 5
        // to 6 are read.
        const std::optional<QString> text = Statistics_Text(s, 1, 5, 4 + int(c.cells.size()), c.calc);
        // A null expectation stands for code 7, for which Statistics_Text returns no value at all,
        // not even "- - -".
        if (c.expected)
            EXPECT_EQ(text.value_or(U("<none>")), U(c.expected)) << c.what;
        else
            EXPECT_FALSE(text.has_value()) << c.what;
    }
}

// ---------------------------------------------------------------------------
// Whole builds

namespace {

// One Report row as the test writes it. An unset width or calc is inserted as a null Variant, not
// as 0.
struct Column {
    const char* name;
    bool print = true;
    int order = 0;
    std::optional<double> width{};
    std::optional<int> calc{};
};

class ReportBuild : public ::testing::Test {
protected:
    // The organisation name that the build writes into title row 1.
    void SetUp() override { App().AppUserName = U("笺衡商贸"); }

    // Report rows written by the test, before EditPrintCol adds others.
    void columns(const QList<Column>& cols) const {
        // Rows are inserted straight into Report, before the build runs, so EditPrintCol meets
        // them as already present.
        for (const Column& c : cols)
            fixture.execute(
                U("insert into Report (TheName, isPrint, PrintOrder, ColWidth, Calc) values (?, ?, ?, ?, ?)"),
                {Variant(U(c.name)), Variant(c.print), Variant(c.order),
                 c.width ? Variant(*c.width) : Variant(), c.calc ? Variant(*c.calc) : Variant()});
    }
    // The same document list build uses when no list is passed: an empty query with no parameters.
    QList<qint32> allDocuments() const {
        auto db = fixture.db();
        return Report_Documents(*db, QString(), {});
    }
    bool build(const QList<qint32>* docs = nullptr) {
        auto db = fixture.db();
        // today is fixed, so the date title is always "制表日期：2024-03-09".
        ReportInputs in{.templatePath = fixture.path(),
                        .organisation = App().AppUserName,
                        .today = QDate(2024, 3, 9),
                        .documents = docs ? *docs : Report_Documents(*db, QString(), {})};
        // A new StatisticsReport is made for each build on the shared sheet. Load_Report_Data
        // returns whether the build succeeded and fills reportCols with the names of the printed
        // columns, in print order.
        return StatisticsReport(sheet, *db).Load_Report_Data(in, reportCols);
    }
    // The sheet's texts of a row, columns 1 to maxCol, joined by "|".
    QString row(int r) const {
        QStringList cells;
        for (int c = 1; c <= sheet.maxCol(); ++c)
            cells << sheet.text(r, c);
        return cells.join(u'|');
    }
    QStringList rows() const {
        // Starts at row 4, the header row, so the three title rows are left out.
        QStringList out;
        for (int r = 4; r <= sheet.maxRow(); ++r)
            out << row(r);
        return out;
    }

    // folder is declared before fixture because fixture's initializer calls folder.newTemplate,
    // and members are built in the order they are declared.
    ProgramFolder folder;
    TemplateFixture fixture{folder.newTemplate(QStringLiteral("发票.ftd"))};
    // Collects the message texts shown during a build, as checked in the refresh test.
    MessageLog messages;
    Sheet sheet;
    QStringList reportCols;
};

} // namespace

TEST_F(ReportBuild, TitlesHeadersBodyAndStatisticsStandWhereTheyBelong) {
    fixture.items({{.name = U("客户"), .order = 1},
                   {.name = U("金额"), .type = U("数字"), .order = 2},
                   {.name = U("日期"), .type = U("日期"), .order = 3}});
    // 3000.4 is stored as the width, and 0 is stored for 日期; the width checks below show how each
    // is used.
    columns({{"客户", true, 1, 3000.4, CalcCount},
             {"金额", true, 2, {}, CalcSum},
             {"日期", true, 3, 0, CalcMax}});
    fixture.document(U("一"), {{U("客户"), U("甲")}, {U("金额"), U("0.1")}, {U("日期"), U("2003-7-1")}});
    // "0.2元" is shown in the body as the number 0.2 and is summed as one, so 0.1 + 0.2 gives
    // Sum(0.3).
    fixture.document(U("二"), {{U("客户"), U("乙")}, {U("金额"), U("0.2元")}, {U("日期"), U("2003-12-5")}});
    // The third document has only 客户, so its row leaves 金额 and 日期 empty. Its second 甲 makes Rec
    // count two distinct customers.
    fixture.document(U("三"), {{U("客户"), U("甲")}});

    ASSERT_TRUE(build());
    EXPECT_EQ(sheet.maxCol(), 3);
    EXPECT_EQ(reportCols, (QStringList{U("客户"), U("金额"), U("日期")}));
    // With three columns the organisation is in column 1 and the date title in the last column.
    EXPECT_EQ(row(1), U("笺衡商贸||"));
    EXPECT_EQ(row(2), U("[发票]统计汇总表||"));
    EXPECT_EQ(row(3), U("||制表日期：2024-03-09"));
    // Row 4 is the header, rows 5 to 7 are the body, row 8 is the label and row 9 the statistics.
    EXPECT_EQ(rows(), (QStringList{U("客户|金额|日期"), U("甲|0.1|2003-7-1"), U("乙|0.2|2003-12-5"),
                                   U("甲||"), U("统计分析：||"), U("Rec(2)|Sum(0.3)|Max(2003-12-5)")}));
    // Numbers are numbers; what is missing stays empty.
    EXPECT_EQ(sheet.kind(6, 2), Sheet::Kind::Number);
    EXPECT_FALSE(sheet.holds(7, 2));

    // Formats: titles, header, body by type, statistics centred.
    EXPECT_EQ(sheet.format(1, 3).hAlign, HAlign::CentreAcross);
    EXPECT_EQ(sheet.format(1, 1).fontSize, 12);
    EXPECT_EQ(sheet.format(2, 2).fontSize, 16);
    EXPECT_TRUE(sheet.format(2, 2).bold);
    EXPECT_EQ(sheet.format(3, 3).hAlign, HAlign::Right);
    EXPECT_EQ(sheet.format(4, 2).insideV, BorderLine::None);
    EXPECT_EQ(sheet.format(4, 2).left, BorderLine::Thin); // lines between the header's cells
    EXPECT_EQ(sheet.format(4, 2).hAlign, HAlign::Centre);
    EXPECT_EQ(sheet.format(5, 1), FmtLeft());
    EXPECT_EQ(sheet.format(5, 2), FmtRight());
    EXPECT_EQ(sheet.format(5, 3), FmtCentre());
    EXPECT_FALSE(sheet.hasFormat(8, 1)); // the label row
    EXPECT_EQ(sheet.format(9, 1), FmtCentre());
    // Widths: a stored width to the nearest whole unit; 0 keeps the sheet's.
    EXPECT_EQ(sheet.columnWidth(1), 3000);
    EXPECT_EQ(sheet.columnWidth(3), Sheet::DefaultColumnWidth);
    // The four title rows are the three titles plus the header.
    EXPECT_EQ(sheet.titleRows(), 4);
}

// Members of the x and y families share columns, and each document gives one row per key; the key
// is the text inside the parentheses.
TEST_F(ReportBuild, GroupedColumnsSpreadADocumentOverOneRowPerKey) {
    fixture.items({{.name = U("x(1)"), .type = U("数字"), .order = 1},
                   {.name = U("x(2)"), .type = U("数字"), .order = 2},
                   {.name = U("x(10)"), .type = U("数字"), .order = 3},
                   {.name = U("y(2)"), .order = 4},
                   {.name = U("y(3)"), .order = 5},
                   {.name = U("图(1)"), .type = U("图片"), .order = 6},
                   {.name = U("名称"), .order = 7}});
    // Document 一 has the keys 1, 10, 2 and 3. The expected rows list them in that order, so keys
    // sort as text, and 10 comes before 2.
    fixture.document(U("一"), {{U("名称"), U("甲")},
                               {U("x(1)"), U("1")},
                               {U("x(2)"), U("2")},
                               {U("x(10)"), U("10")},
                               {U("y(2)"), U("二")},
                               {U("y(3)"), U("三")},
                               {U("图(1)"), U("/p/a.png")}});
    fixture.document(U("二"), {{U("名称"), U("乙")}, {U("y(3)"), U("叁")}});
    columns({{"名称", true, 0, {}, CalcCount},
             {"x(*)", true, 1, {}, CalcSum},
             {"y(*)", true, 2, {}, CalcCount},
             {"图(*)", true, 3, {}, CalcNone}});

    ASSERT_TRUE(build());
    // The header shows the family stem without "(*)". 名称 appears only on a document's first row.
    // Sum(13) is 1 + 10 + 2. Rec(3) counts 二, 三 and 叁. The picture path is not shown.
    EXPECT_EQ(rows(), (QStringList{U("名称|x|y|图"), U("甲|1||"), U("|10||"), U("|2|二|"), U("||三|"),
                                   U("乙||叁|"), U("统计分析：|||"), U("Rec(2)|Sum(13)|Rec(3)|- - -")}));
    // The plain column frames the document's rows as one block; the grouped
    // picture member is empty and centred.
    EXPECT_EQ(sheet.format(5, 1).top, FmtLeft().top);
    EXPECT_EQ(sheet.format(5, 1).bottom, BorderLine::None);
    EXPECT_EQ(sheet.format(8, 1).bottom, BorderLine::Thin);
    EXPECT_EQ(sheet.format(5, 4), FmtCentre());
    EXPECT_FALSE(sheet.holds(5, 4) && !sheet.text(5, 4).isEmpty());
    // The key column is gone.
    EXPECT_EQ(sheet.maxCol(), 4);
    EXPECT_FALSE(sheet.holds(5, 5));
}

TEST_F(ReportBuild, WithoutDocumentsTheStatisticsRowFollowsTheLabelRow) {
    fixture.items({{.name = U("a"), .type = U("数字"), .order = 1}});
    // None of these names is an item, and no documents exist. Column "a" is not printed, so seven
    // columns remain.
    columns({{"c0", true, 0, {}, CalcNone},
             {"c1", true, 1, {}, CalcSum},
             {"c2", true, 2, {}, CalcAverage},
             {"c3", true, 3, {}, CalcMax},
             {"c4", true, 4, {}, CalcMin},
             {"c5", true, 5, {}, CalcCount},
             {"c7", true, 7, {}, 7},
             {"a", false, 8}});
    ASSERT_TRUE(build());
    // Header at row 4, label at row 5, statistics at row 6.
    EXPECT_EQ(sheet.maxRow(), 6);
    EXPECT_EQ(row(5), U("统计分析：||||||"));
    // Over no rows, Sum gives 0 and Rec gives 0. Average, Max and Min give "- - -", and code 7
    // gives an empty cell.
    EXPECT_EQ(row(6), U("- - -|Sum(0)|- - -|- - -|- - -|Rec(0)|"));
    EXPECT_EQ(sheet.format(6, 7), FmtCentre());
}

TEST_F(ReportBuild, OnlyAutomaticItemsGiveAnEmptySheet) {
    // Automatic items get no printed column, so no column is left to report.
    fixture.items({{.name = U("甲"), .automatic = true, .dflt = U("1"), .order = 1},
                   {.name = U("乙"), .automatic = true, .dflt = U("2"), .order = 2}});
    fixture.document(U("一"));
    sheet.setText(7, 7, U("旧"));
    ASSERT_TRUE(build());
    // The sheet is still cleared, which removes the old text at (7, 7), and the build counts as a
    // success.
    EXPECT_EQ(sheet.maxRow(), 0);
    EXPECT_EQ(sheet.maxCol(), 0);
    EXPECT_FALSE(sheet.holds(7, 7));
    // The build still stores a Report row for each automatic item, marked not to print.
    EXPECT_EQ(fixture.scalar(U("select count(*) from Report where isPrint = False")).toLong(), 2);
}

TEST_F(ReportBuild, OneColumnPutsAllThreeTitlesInColumnOne) {
    // An empty organisation leaves row 1 without text, but it is still formatted bold.
    App().AppUserName.clear();
    fixture.items({{.name = U("甲"), .order = 1}});
    ASSERT_TRUE(build());
    EXPECT_EQ(sheet.text(1, 1), QString());
    EXPECT_TRUE(sheet.hasFormat(1, 1));
    EXPECT_TRUE(sheet.format(1, 1).bold);
    EXPECT_EQ(sheet.text(3, 1), U("制表日期：2024-03-09"));
    EXPECT_EQ(sheet.format(3, 1).hAlign, HAlign::Right);
}

TEST_F(ReportBuild, TwoBuildsInARowGiveTheSameSheet) {
    fixture.items(
        {{.name = U("x(1)"), .order = 1}, {.name = U("x(2)"), .order = 2}, {.name = U("甲"), .order = 3}});
    fixture.document(U("一"), {{U("x(1)"), U("a")}, {U("x(2)"), U("b")}, {U("甲"), U("c")}});
    // Each build clears the sheet first, so a second build neither doubles nor shifts the rows.
    ASSERT_TRUE(build());
    const QStringList first = rows();
    const int maxRow = sheet.maxRow();
    ASSERT_TRUE(build());
    EXPECT_EQ(rows(), first);
    EXPECT_EQ(sheet.maxRow(), maxRow);
}

TEST_F(ReportBuild, TheQueryNarrowsTheDocuments) {
    fixture.items({{.name = U("甲"), .order = 1}});
    fixture.document(U("一"), {{U("甲"), U("a")}});
    fixture.document(U("二"), {{U("甲"), U("b")}});
    auto db = fixture.db();
    // A filter clause with its parameter picks only document 二.
    const QList<qint32> docs = Report_Documents(*db, U("名称 = ?"), {Variant(U("二"))});
    // The handle is reset before build, which opens its own handle through fixture.db().
    db.reset();
    ASSERT_EQ(docs.size(), 1);
    ASSERT_TRUE(build(&docs));
    // 甲 has no Calc stored, so its statistics cell reads "- - -".
    EXPECT_EQ(rows(), (QStringList{U("甲"), U("b"), U("统计分析："), U("- - -")}));
}

TEST_F(ReportBuild, AChangedDocumentsAutomaticItemsAreComputedFirst) {
    fixture.items({{.name = U("甲"), .type = U("数字"), .order = 1},
                   {.name = U("乙"), .type = U("数字"), .automatic = true, .dflt = U("[甲]*2"), .order = 2}});
    fixture.execute(U("insert into Report (TheName, isPrint, PrintOrder) values (?, True, 2)"),
                    {Variant(U("乙"))});
    fixture.document(DocDef{.name = U("一"), .changed = true}, {{U("甲"), U("21")}});
    ASSERT_TRUE(build());
    // 乙 is computed from [甲]*2 before the row is read, so 21 gives 42.
    EXPECT_EQ(rows().mid(0, 2), (QStringList{U("甲|乙"), U("21|42")}));
    // After a successful refresh, isChange is cleared.
    EXPECT_FALSE(fixture.scalar(U("select isChange from TaoDa")).toBool());
}

TEST_F(ReportBuild, ChangedDocumentsThatCannotBeRefreshedAreReportedOnceAndTheBuildGoesOn) {
    fixture.items({{.name = U("甲"), .type = U("数字"), .order = 1},
                   {.name = U("乙"), .type = U("数字"), .automatic = true, .dflt = U("[甲]*2"), .order = 2}});
    fixture.execute(U("insert into Report (TheName, isPrint, PrintOrder) values (?, True, 2)"),
                    {Variant(U("乙"))});
    for (const char* value : {"21", "22", "23"}) {
        const qint64 doc =
            fixture.document(DocDef{.name = U("文档"), .changed = true}, {{U("甲"), U(value)}});
        // A stored 0 for 乙, which is shown when the refresh fails.
        fixture.value(doc, ValueDef{.item = U("乙"), .content = U("0")});
    }
    // A file of an older structure: the values can be read, not refreshed.
    fixture.db()->dropField(U("td_Item"), U("isPublic"));
    // The refresh failure does not fail the build.
    ASSERT_TRUE(build());

    // Three documents fail, but the message is shown only once.
    EXPECT_EQ(messages.texts(), QStringList{U("请关闭文件后升级该文件")});
    EXPECT_EQ(rows().mid(0, 4), (QStringList{U("甲|乙"), U("21|0"), U("22|0"), U("23|0")}));
    // The flag stays set on all three, since their values were not written back.
    EXPECT_EQ(fixture.scalar(U("select count(*) from TaoDa where isChange = True")).toLong(), 3)
        << "marked again: computed, not stored";
}

TEST_F(ReportBuild, AColumnWhoseItemIsGoneIsFilledFromTheValuesLeftAsText) {
    fixture.items({{.name = U("甲"), .order = 1}});
    // No item is named 旧, and the test stores its value by hand.
    columns({{"旧", true, 2}});
    const qint64 doc = fixture.document(U("一"), {{U("甲"), U("a")}});
    fixture.value(doc, ValueDef{.item = U("旧"), .content = U("0012")});
    ASSERT_TRUE(build());
    // The value is shown as text, so the leading zeros of "0012" remain.
    EXPECT_EQ(row(5), U("a|0012"));
    EXPECT_EQ(sheet.kind(5, 2), Sheet::Kind::Text);
}

TEST_F(ReportBuild, AWidthBeyondSixteenBitsEndsTheBuildAfterTheTitles) {
    fixture.items({{.name = U("甲"), .order = 1}});
    columns({{"甲", true, 1, 40000.0}});
    // 40000 is more than a sixteen-bit width holds. The build returns false, but the titles it had
    // already written stay on the sheet.
    EXPECT_FALSE(build());
    EXPECT_EQ(sheet.text(2, 1), U("[发票]统计汇总表"));
}

TEST_F(ReportBuild, ATemplatePathWithoutAFolderBuildsNothing) {
    sheet.setText(1, 1, U("旧"));
    ReportInputs in{.templatePath = U("发票.ftd"), .organisation = {}, .today = {}, .documents = {}};
    auto db = fixture.db();
    // With no folder in the path nothing is built, and the old text on the sheet is left in place.
    EXPECT_FALSE(StatisticsReport(sheet, *db).Load_Report_Data(in, reportCols));
    EXPECT_EQ(sheet.text(1, 1), U("旧"));
}

// ---------------------------------------------------------------------------
// The layout workbook

TEST(ReportLayout, TheLayoutFileAndTitleComeFromTheTemplatesPath) {
    // The extension ".ftd" becomes ".vts", with either kind of separator. The title puts the bare
    // file name in square brackets.
    EXPECT_EQ(StatisticsReport::Layout_File(U("D:\\账单\\发票.ftd")), U("D:\\账单\\发票.vts"));
    EXPECT_EQ(StatisticsReport::Report_Title(U("D:\\账单\\发票.ftd")), U("[发票]统计汇总表"));
    EXPECT_EQ(StatisticsReport::Layout_File(U("/home/a/b.ftd")), U("/home/a/b.vts"));
}

TEST_F(ReportBuild, ALayoutWorkbookKeepsWhatTheBuildDoesNotWrite) {
    fixture.items({{.name = U("甲"), .order = 1}, {.name = U("乙"), .order = 2}});
    fixture.document(U("一"), {{U("甲"), U("a")}});
    Sheet layout;
    layout.setText(1, 1, U("徽标"));
    layout.setText(3, 1, U("编制单位：总部"));
    layout.setText(2, 5, U("第五列"));
    layout.setText(40, 1, U("远处"));
    layout.setColumnWidth(2, 30 * 256);
    // The layout workbook sits next to the template under the name Layout_File gives.
    ASSERT_TRUE(Write_Sheet_Xlsx(layout, StatisticsReport::Layout_File(fixture.path())));

    ASSERT_TRUE(build());
    // With two columns the date title goes into column 2, so the layout's text at (3, 1) survives.
    // The organisation is written at (1, 1).
    EXPECT_EQ(sheet.text(1, 1), U("笺衡商贸")); // the organisation is written over it
    EXPECT_EQ(sheet.text(3, 1), U("编制单位：总部"));
    EXPECT_EQ(sheet.text(3, 2), U("制表日期：2024-03-09"));
    // The layout's width is kept for a column that has no stored width.
    EXPECT_EQ(sheet.columnWidth(2), 30 * 256);
    // Outside the report's rows and columns nothing is kept.
    EXPECT_EQ(sheet.maxCol(), 2);
    // Header row 4, body row 5, label row 6, statistics row 7.
    EXPECT_EQ(sheet.maxRow(), 7);
    EXPECT_FALSE(sheet.holds(2, 5));
    EXPECT_FALSE(sheet.holds(40, 1));
}

TEST_F(ReportBuild, ADamagedLayoutWorkbookLeavesTheSheetClearedWithoutTitles) {
    fixture.items({{.name = U("甲"), .order = 1}});
    QFile bad(StatisticsReport::Layout_File(fixture.path()));
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    // The file starts like a zip archive but cannot be read as a workbook.
    bad.write("PK\x03\x04 broken");
    bad.close();
    sheet.setText(2, 2, U("旧"));
    // The sheet is cleared before the layout is read, so a failed read leaves it empty.
    EXPECT_FALSE(build());
    EXPECT_EQ(sheet.maxRow(), 0);
    EXPECT_FALSE(sheet.holds(2, 2));
    EXPECT_FALSE(sheet.holds(1, 1));
}

// ---------------------------------------------------------------------------
// Report rows

TEST_F(ReportBuild, NewItemsGetTheirRowsOnceAndFamiliesFollowTheirFirstMember) {
    fixture.items({{.name = U("x(1)"), .automatic = true, .dflt = U("1"), .order = 1},
                   {.name = U("x(2)"), .order = 2},
                   {.name = U("甲"), .order = 3},
                   {.name = U("ABC"), .order = 4}});
    // A lower-case row already present. ABC gets no row of its own beside it, so the name lookup
    // treats the two as the same.
    columns({{"abc", false, 9}});
    auto db = fixture.db();
    EditPrintCol(*db, fixture.path());
    // A second call adds no duplicate rows.
    EditPrintCol(*db, fixture.path());
    auto rs = db->openRecordset(U("select TheName, isPrint, PrintOrder from Report order by id"));
    QStringList got;
    for (; !rs->isEOF(); rs->MoveNext())
        got << rs->value(0).toText() + u':' + (rs->value(1).toBool() ? U("打印") : U("不打印")) + u':' +
                   rs->value(2).toText();
    // x(2) adds no row: the family x(*) gets one row, which follows its first member x(1). x(1) is
    // automatic, so the row is not printed.
    EXPECT_EQ(got, (QStringList{U("abc:不打印:9"), U("x(*):不打印:1"), U("甲:打印:3")}));

    // A renamed item adds its new name beside the old one.
    db->execute(U("update Item set TheName = ? where TheName = ?"), {Variant(U("乙")), Variant(U("甲"))});
    // The old row for 甲 remains, and 乙 gets a new printed row.
    EditPrintCol(*db, fixture.path());
    EXPECT_EQ(db->scalar(U("select count(*) from Report where TheName in ('甲', '乙') and isPrint = True"))
                  .toLong(),
              2);
}

TEST_F(ReportBuild, WidthsChangedOnTheSheetAreKeptForTheNextBuild) {
    fixture.items({{.name = U("甲"), .order = 1}, {.name = U("乙"), .order = 2}});
    auto db = fixture.db();
    // Before any build there is nothing to store.
    Save_Report_Column_Widths(*db, {}, sheet);
    // An empty column list stores nothing, and no column has been built yet.
    ASSERT_TRUE(build());
    sheet.setColumnWidth(2, 4321);
    // Widths are read from the sheet's columns and stored on the Report row of the name at the
    // same position, here 乙 in column 2.
    Save_Report_Column_Widths(*db, reportCols, sheet);
    EXPECT_EQ(db->scalar(U("select ColWidth from Report where TheName = ?"), {Variant(U("乙"))}).toLong(),
              4321);
    sheet.clear();
    // The cleared sheet gets the stored 4321 back from 乙's Report row.
    ASSERT_TRUE(build());
    EXPECT_EQ(sheet.columnWidth(2), 4321);
}
