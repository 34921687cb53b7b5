#include "output/Expression.h"

#include "core/AppState.h"
#include "platform/db/Database.h"
#include "platform/engine/EngineExpression.h"
#include "support/ProgramFolder.h"
#include "support/TemplateFixture.h"

#include <QFile>

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <vector>

using namespace jh;

namespace {

QString u8(const char* s) {
    return QString::fromUtf8(s);
}

// The items of the fixture template: for a manual item `value` is its value in
// document 1, for an automatic one its Default.
const std::vector<test::ItemRow> kItems = {
    {"单价", "数字", false, "12.5"},
    {"数量", "数字", false, "4"},
    {"名称", "文本", false, "张三"},
    {"编号", "文本", false, "A-01"},
    {"金额", "数字", true, "[单价]*[数量]"},
    {"客户", "文本", false, "O'Neil"},
    {"计数", "数字", true, "[计数]+1"},
    {"甲", "数字", false, "1"},
    {"乙", "数字", false, "2"},
    {"合计", "数字", true, "[甲]+[乙]"},
    {"地址", "文本", false, "北京 东路"},
    {"日期", "日期", false, "2024-03-05"},
    {"坏日期", "日期", false, "下周"},
    {"负数", "数字", false, "-5"},
    {"大数", "数字", false, "1e20"},
    {"小数", "数字", false, "0.00000123"},
    {"杂数", "数字", false, "1,234"},
    {"字母数", "数字", false, "abc"},
    {"空数", "数字", false, nullptr}, // no td_Item row in document 1
    {"Rate", "数字", false, "3"},
    {"折扣", "数字", false, "[单价]/2"}, // a value typed as an expression
    {"引名", "文本", false, "[名称]"},   // expands to a literal without marks
    {"开括号", "文本", false, "x["},     // expression text that is never searched again
    {"无类型", "", false, "7"},          // blank type counts as text
    {"口令", "文本", true, "(select PassWord from UserOrder)"},
    {"查表", "文本", true, "DLookup{'PassWord','UserOrder'}"},
    {"填口令", "文本", false, "(select PassWord from UserOrder)"},
    {"填表达式", "文本", false, "[名称]&(select PassWord from UserOrder)"},
    {"今天", "日期", true, "date{}"},
    {"时刻", "日期", false, "2024-03-05 20:50:35"},
};

const char* kSecret = "秘密口令";

QDateTime fixedNow() {
    return QDateTime(QDate(2024, 3, 5), QTime(10, 20, 30));
}

// A program folder with a template holding kItems and document 1; today is
// 2024-03-05 and the organisation is O'Brien 公司.
class ExpressionWorld {
public:
    ExpressionWorld() {
        templatePath = folder.newTemplate("fixture.ftd");
        App().AppUserName = u8("O'Brien 公司");
        Set_Expression_Clock(fixedNow);
        const test::TemplateFixture t(templatePath);
        const test::TemplateFixture::Batch batch(t);
        t.document(u8("文档 1"));
        t.itemTable(kItems, {1});
        auto settings = Database::open(App().SettingsDBFile);
        settings->execute("update [UserOrder] set [PassWord] = ?", {u8(kSecret)});
    }
    ~ExpressionWorld() { Set_Expression_Clock({}); }

    test::ProgramFolder folder;
    QString templatePath;
};

struct Case {
    const char* input;
    const char* expected;
};

void PrintTo(const Case& c, std::ostream* os) {
    *os << c.input;
}

// One world for the read-only tables of a suite.
class SharedWorld : public ::testing::TestWithParam<Case> {
protected:
    static void SetUpTestSuite() { world_ = std::make_unique<ExpressionWorld>(); }
    static void TearDownTestSuite() { world_.reset(); }
    static QString path() { return world_->templatePath; }
    static std::unique_ptr<ExpressionWorld> world_;
};
std::unique_ptr<ExpressionWorld> SharedWorld::world_;

} // namespace

// ------------------------------------------------------------ whole expressions

class ExpressionEvaluate : public SharedWorld {};

TEST_P(ExpressionEvaluate, GivesTheValueText) {
    EXPECT_EQ(Evaluate_Expression(u8(GetParam().input), path(), 1).toStdString(), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Expression, ExpressionEvaluate,
    ::testing::Values(
        Case{"[单价]*[数量]", "50"}, Case{"[金额]+1", "51"},
        Case{"[名称]", "'张三'"}, // no operator: no computation, the quotes stay
        Case{"[名称]&'先生'", "张三先生"}, Case{"[编号]&'号'", "A-01号"},
        Case{"[编号]", "A-01"}, // the "-" makes it a computation, which takes the quotes
        Case{"Year{}-1", "2023"}, Case{"date{}", "2024-03-05"},
        Case{"2*Year{}", "2*Year()"}, // a call that ends a longer text goes to the engine
        Case{"Year{}*2", "4048"}, Case{"1+2*Month{}*2", "13"}, Case{"rTrim{Format{[数量],0.00},3}", "4"},
        Case{"MidRev{123456,2,3}", "345"}, Case{"lTrim{123456,2}", "3456"},
        Case{"RMB{[单价],0}", "壹拾贰元伍角零分"},
        Case{"RMB{[金额],0}", "壹拾贰元伍角零分"},      // arguments are text: 12.5*4 reads 12.5
        Case{"RMB{Int{[金额]},0}", "伍拾零元零角零分"}, // an engine call computes it first
        Case{"Year{", ""}, Case{"Year{}}", ""}, Case{"{{}", ""}, Case{"[客户]&'先生'", "O'Neil先生"},
        Case{"[客户]", "'O'Neil'"}, Case{"[计数]+1", "2"}, // the repeated reference reads as 0: 0+1+1
        Case{"[合计]*2", "5"},                             // spliced without parentheses: 1+2*2
        Case{"[名称]&[地址]", "张三北京东路"},             // spaces go before the computation
        Case{"  [单价] * [数量]  ", "50"}, Case{"[单价]-[负数]", "17.5"}, Case{"[单价]*[空数]", "0"},
        Case{"[大数]", "100000000000000000000"}, Case{"[小数]", "0.00000123"}, Case{"[杂数]+1", "2"},
        Case{"[字母数]+1", "1"}, Case{"[Rate]*2", "6"}, Case{"[rate]*2", "6"}, Case{"[折扣]", "6.25"},
        Case{"[坏日期]", " "},               // an empty operand is a space, and the text is not trimmed again
        Case{"[坏日期]&[名称]", " &'张三'"}, // refused: the text handed over comes back
        Case{"[不存在]", "''"}, Case{"[不存在]&'x'", "x"}, Case{"[ 单价]&'x'", "x"}, Case{"[无类型]", "'7'"},
        Case{"Format{[日期],yyyy-mm-dd}", "2024-03-05"},
        Case{"Format{[日期],yyyy年m月d日}", "'2024年3月5日'"},
        Case{"Format{[日期],mm/dd}", "0.6"} /* 03/05 holds "/": computed */,
        Case{"UserName{}", "'O'Brien 公司'"}, Case{"UserName{}&'印'", "O'Brien公司印"},
        Case{"day{}&'日'", "5日"}, Case{"1/0", "1/0"}, // refused: the text handed over comes back
        Case{"Format{2,0‰}", "2000‰"}, Case{"Format{[单价]/[数量],0.00}", "12.50"},
        Case{"Format{Round{[单价]/[数量],2},0.00}", "3.12"}, Case{"[开括号][单价]", "x[12.5"}, Case{"", ""},
        Case{"   ", ""}, Case{"'a''b'", "'a'b'"}, Case{"'a'b'", "'a'b'"}, Case{"#2024-03-05#", "2024-03-05"},
        Case{"Format{[时刻],hh:mm AM/PM}", "08:50 PM"}, Case{"Format{[时刻],h:mm:ss a/p}", "8:50:35 p"}));

// A call's value is put back into the text around it and computed with it: a
// date stays a date there, a number a number, and a text keeps its quotes
// where it had them.
class ExpressionNestedCalls : public SharedWorld {};

TEST_P(ExpressionNestedCalls, KeepTheKindOfTheirValues) {
    EXPECT_EQ(Evaluate_Expression(u8(GetParam().input), path(), 1).toStdString(), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Expression, ExpressionNestedCalls,
    ::testing::Values(
        // dates
        Case{"Format{date{},yyyy-mm-dd}", "2024-03-05"}, Case{"lTrim{date{},0}", "2024-03-05"},
        Case{"date{}&''", "2024-03-05"}, Case{"Format{[今天],yyyy-mm-dd}", "2024-03-05"},
        Case{"Format{[今天],yyyy年m月d日}", "'2024年3月5日'"}, Case{"Format{date{},yyyy/m/d}", "2024/3/5"},
        Case{"Format{Format{date{},yyyy-mm-dd},yyyy/mm/dd}", "2024/03/05"}, Case{"Left{date{},4}", "2024"},
        Case{"Mid{date{},6,2}", "03"}, Case{"date{}&'日'", "2024-03-05日"},
        Case{"'开票:'&[今天]", "开票:2024-03-05"}, Case{"DateAdd{'d',1,date{}}", "2024-03-06"},
        Case{"Format{Now{},yyyy-mm-dd}", "2024-03-05"}, Case{"Left{'12:30 整',5}&''", "12:30"},
        Case{"lTrim{[日期],0}", "2024-03-05"}, Case{"Format{[日期],yyyy-mm-dd}", "2024-03-05"},
        // numbers
        Case{"Format{Int{[单价]},0.00}", "12.00"}, Case{"Int{[单价]}*2", "24"},
        Case{"Year{}-Month{}", "2021"}, Case{"Round{[单价]/[数量],2}+1", "4.12"},
        Case{"Format{Int{[金额]}+1,0.00}", "50.00"}, Case{"RMB{Int{[合计]}*2,0}", "叁元零角零分"},
        Case{"Year{}&'-'&Month{}&'-'&day{}", "2024-3-5"},
        // texts
        Case{"lTrim{Left{'abcdef',4},1}", "bcd"}, Case{"Left{[客户],3}", "O'N"},
        Case{"UserName{}&[客户]", "O'Brien公司O'Neil"}, Case{"Format{[名称],0.00}", "0.00"}));

// The text built-ins cut the value a call gave back as the user sees it: a
// date's quotes belong to the query step, not to the date, and the piece cut
// from a date stays text rather than becoming a sum. Numbers and texts that
// calls give back are cut as they are; a literal written into the call keeps
// its quotes as characters.
class ExpressionTextCalls : public SharedWorld {};

TEST_P(ExpressionTextCalls, CutTheValueAsItReads) {
    EXPECT_EQ(Evaluate_Expression(u8(GetParam().input), path(), 1).toStdString(), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Expression, ExpressionTextCalls,
    ::testing::Values(
        // over a date
        Case{"MidRev{date{},1,5}", "03-05"}, Case{"MidRev{date{},7,4}", "2024"},
        Case{"MidRev{date{},4,2}", "03"}, Case{"MidRev{date{},11,1}", ""}, Case{"lTrim{date{},5}", "03-05"},
        Case{"lTrim{date{},8}", "05"}, Case{"rTrim{date{},6}", "2024"}, Case{"rTrim{date{},3}", "2024-03"},
        Case{"lTrim{[今天],5}", "03-05"}, Case{"MidRev{lTrim{date{},0},1,5}", "03-05"},
        Case{"MidRev{date{},1,5}&'日'", "03-05日"}, Case{"lTrim{date{},5}&'/'&rTrim{date{},6}", "03-05/2024"},
        Case{"Format{date{},yyyy}&lTrim{date{},4}", "2024-03-05"},
        Case{"date{}&MidRev{date{},1,4}", "2024-03-053-05"},
        Case{"MidRev{Format{date{},yyyy-mm-dd},1,5}", "03-05"},
        // over a number
        Case{"MidRev{Int{[单价]},1,1}", "2"}, Case{"lTrim{Round{[单价]/[数量],2},2}", "12"},
        Case{"MidRev{Year{},2,2}", "02"}, Case{"rTrim{Format{[单价],0.00},1}", "12.5"},
        Case{"lTrim{Int{[单价]},1}+1", "3"},
        // over a text
        Case{"MidRev{Left{'abcdef',4},1,2}", "cd"}, Case{"rTrim{Mid{'abcdef',2,3},1}", "bc"},
        Case{"lTrim{Left{'a-b-c',3},1}", "-b"}, Case{"MidRev{'abcdef',2,3}", "def"}));

TEST(ExpressionEvaluateErrors, TemplateThatCannotBeOpenedReachesTheCaller) {
    ExpressionWorld world;
    const QString missing = world.folder.file("missing.ftd");
    EXPECT_THROW(Evaluate_Expression(u8("[单价]*2"), missing, 1), DbError);
    // Without a reference the template is never opened.
    EXPECT_EQ(Evaluate_Expression(u8("Year{}+1"), missing, 1), "2025");

    // A template whose values lack a field of the current structure.
    Database::open(world.templatePath)->dropField("td_Item", "Content");
    EXPECT_THROW(Evaluate_Expression(u8("[单价]*2"), world.templatePath, 1), DbError);
}

TEST(ExpressionEvaluateErrors, EveryEvaluationSeesWhatIsStoredNow) {
    ExpressionWorld world;
    EXPECT_EQ(Evaluate_Expression(u8("[金额]"), world.templatePath, 1), "50");
    {
        auto db = Database::open(world.templatePath);
        db->execute("update [td_Item] set [Content] = '3' where [TheName] = ?", {u8("数量")});
        db->execute("update [Item] set [Default] = ? where [TheName] = ?",
                    {u8("[单价]*[数量]+1"), u8("金额")});
    }
    EXPECT_EQ(Evaluate_Expression(u8("[金额]"), world.templatePath, 1), "38.5");
    // Another document has its own values; one without rows reads empty.
    EXPECT_EQ(Evaluate_Expression(u8("[金额]"), world.templatePath, 2), "1");
}

// ------------------------------------------------------------ tables out of reach

TEST(ExpressionTablesOutOfReach, NoExpressionReadsTheUsersTable) {
    ExpressionWorld world;
    for (const char* expression :
         {"[口令]", "[查表]", "[填口令]", "[填表达式]", "(select PassWord from UserOrder)",
          "DLookup{'PassWord','UserOrder'}", "(select top 1 PassWord from UserOrder)&''", "PassWord&''"}) {
        const QString result = Evaluate_Expression(u8(expression), world.templatePath, 1);
        EXPECT_FALSE(result.contains(u8(kSecret))) << expression << " gave " << result.toStdString();
    }
    // A typed value is a literal: it is computed as the text it is.
    EXPECT_EQ(Evaluate_Expression(u8("[填口令]"), world.templatePath, 1), "(selectPassWordfromUserOrder)");
    EXPECT_EQ(Evaluate_Expression(u8("[口令]"), world.templatePath, 1), "(select PassWord from UserOrder)");
}

// ------------------------------------------------------------ operands

class ExpressionOperand : public SharedWorld {};

TEST_P(ExpressionOperand, IsTheLiteralOrTheExpandedExpression) {
    EXPECT_EQ(Get_Item_Operand(u8(GetParam().input), path(), 1).toStdString(), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Expression, ExpressionOperand,
                         ::testing::Values(Case{"[单价]", "12.5"}, Case{"[名称]", "'张三'"},
                                           Case{"[客户]", "'O''Neil'"}, Case{"[日期]", "'2024-03-05'"},
                                           Case{"[坏日期]", ""}, Case{"[金额]", "12.5*4"},
                                           Case{"[合计]", "1+2"}, Case{"[计数]", "0+1"},
                                           Case{"[折扣]", "12.5/2"}, Case{"[不存在]", "''"},
                                           Case{"[空数]", "0"}, Case{"[字母数]", "0"}, Case{"[杂数]", "1"},
                                           Case{"[负数]", "-5"}, Case{"[大数]", "100000000000000000000"},
                                           Case{"[RATE]", "3"}, Case{"[无类型]", "'7'"},
                                           // expanded to '张三', which holds no mark: quoted again as text
                                           Case{"[引名]", "'''张三'''"}, Case{"单价", "12.5"}));

TEST(ExpressionOperandDocuments, DocumentZeroAndTemporaryDocumentsReadTheirOwnRows) {
    ExpressionWorld world;
    {
        const test::TemplateFixture t(world.templatePath);
        t.value(-1, u8("单价"), "9");
        t.execute("update [Item] set [Content] = '99' where [TheName] = ?", {u8("单价")});
    }
    EXPECT_EQ(Get_Item_Operand(u8("[单价]"), world.templatePath, -1), "9");
    EXPECT_EQ(Get_Item_Operand(u8("[单价]"), world.templatePath, 0), "0"); // sample values are not read
}

// ------------------------------------------------------------ reference step

class ExpressionResolve : public SharedWorld {};

TEST_P(ExpressionResolve, ReplacesEachReferenceOnce) {
    EXPECT_EQ(Resolve_Item_Refs(u8(GetParam().input), path(), 1).toStdString(), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Expression, ExpressionResolve,
                         ::testing::Values(Case{"[单价]*[数量]", "12.5*4"}, Case{" [单价] ", "12.5"},
                                           Case{"[坏日期]", " "}, Case{"[坏日期]&[名称]", " &'张三'"},
                                           Case{"[[单价]]", "'']"}, Case{"[单价", "[单价"},
                                           Case{"单价]", "单价]"}, Case{"[开括号][单价]", "x[12.5"},
                                           Case{"RMB{[金额],0}", "RMB{12.5*4,0}"}, Case{"", ""}));

// ------------------------------------------------------------ built-in calls

class ExpressionCall : public SharedWorld {};

TEST_P(ExpressionCall, FollowsTheBuiltinsRules) {
    EXPECT_EQ(Call_User_Function(u8(GetParam().input)).toStdString(), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Expression, ExpressionCall,
    ::testing::Values(
        Case{"UserName{}", "'O''Brien 公司'"}, Case{"Year{}", "2024"}, Case{"YEAR{}", "2024"},
        Case{"Month{}", "3"}, Case{"date{}", "'2024-03-05'"}, Case{"DATE{}", "'2024-03-05'"},
        Case{"day{}", "5"}, Case{"Year{ }", "Year{ }"}, Case{"Int{3.5}", "Int{3.5}"},
        Case{"2*Year{}", "2*Year{}"},
        // MidRev: len characters ending start characters from the right
        Case{"MidRev{123456,2,3}", "345"}, Case{"MidRev{123456,1,2}", "56"},
        Case{"midrev{123456,1,6}", "123456"}, Case{"MidRev{123456,1,9}", "123456"},
        Case{"MidRev{123456,0,2}", ""}, Case{"MidRev{123456,7,1}", ""}, Case{"MidRev{123456,2,0}", ""},
        Case{"MidRev{123456,2.5,3}", "345"},                                     // halves to even: 2
        Case{"MidRev{123456,3.5,3}", "123"}, Case{"MidRev{123456,2,40000}", ""}, // beyond 16 bits: 0
        Case{"MidRev{123456,2,-1}", "4321"}, Case{"MidRev{123456,6,-1}", ""},
        Case{"MidRev{'abcdef',2,3}", "def"}, // the closing quote is the last character
        Case{"MidRev{甲乙丙丁,1,2}", "丙丁"}, Case{"MidRev{123456,2}", ""}, Case{"MidRev{123456}", ""},
        // amounts
        Case{"RMB{12.5,0}", "壹拾贰元伍角零分"}, Case{"RMB{12.5*4,0}", "壹拾贰元伍角零分"},
        Case{"RMB{123}", "零元零角零分"}, Case{"RMB{1234.5,0}", "壹仟贰佰叁拾肆元伍角零分"},
        Case{"RMBNUM{1234.56,0}", "壹贰叁肆伍陆"}, Case{"RMBNUM{-5,0}", ""}, Case{"rmbnum{0.5,0}", "零伍零"},
        // trimming
        Case{"rTrim{abcdef,2}", "abcd"}, Case{"rTrim{abc,3}", ""}, Case{"rTrim{abc,4}", ""},
        Case{"rTrim{abc,-1}", ""}, Case{"rTrim{abc,0}", "abc"}, Case{"lTrim{abcdef,2}", "cdef"},
        Case{"LTRIM{abcdef,2}", "cdef"}, Case{"lTrim{abc,4}", ""}, Case{"lTrim{abc}", ""},
        // formatting
        Case{"Format{4,0.00}", "4.00"}, Case{"Format{1234.5,#,##0.00}", "1,234.50"},
        Case{"Format{0.25,0%}", "25%"}, Case{"Format{2,0‰}", "2000‰"}, Case{"Format{0.0125,0.0‰}", "12.5‰"},
        Case{"Format{'2024-03-05',yyyy-mm-dd}", "'2024-03-05'"},
        Case{"Format{2024-3-5,yyyy-mm-dd}", "'2024-03-05'"}, Case{"Format{2024-03-05,mm/dd}", "03/05"},
        Case{"Format{'abc',0.00}", "0.00"}, Case{"Format{,0.00}", ""}, Case{"Format{   ,0.00}", ""},
        Case{"Format{    ,0.00}", "0.00"}, Case{"Format{4}", ""}));

// ------------------------------------------------------------ query step

class ExpressionQuery : public SharedWorld {};

TEST_P(ExpressionQuery, ComputesOrGivesTheTextBack) {
    EXPECT_EQ(Eval_By_SQL(u8(GetParam().input)).toStdString(), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Expression, ExpressionQuery,
    ::testing::Values(Case{"1 + 2", "3"}, Case{"'a b'&\"c\"", "abc"}, Case{"- 1", "-1"}, Case{"-1", "-1"},
                      Case{"1/0", "1/0"}, Case{"1 / 0", "1 / 0"}, Case{"\"x\" & ", "\"x\" & "},
                      Case{"Year()", "Year()"}, Case{"Year(Date())", "2024"}, Case{"1,2", "1"},
                      Case{"'2024-03-05'", "2024-03-05"}, Case{"#2024-03-05#+1", "2024-03-06"},
                      Case{"(select PassWord from UserOrder)", "(select PassWord from UserOrder)"}));

TEST(ExpressionQuerySettings, SettingsDatabaseDecidesWhetherAnythingIsComputed) {
    ExpressionWorld world;
    {
        auto db = Database::open(App().SettingsDBFile);
        db->execute("delete * from [ini]");
    }
    EXPECT_EQ(Eval_By_SQL("1 + 2"), "");
    EXPECT_EQ(Evaluate_Expression(u8("[单价]*[数量]"), world.templatePath, 1), "");
    EXPECT_EQ(Evaluate_Expression(u8("[名称]"), world.templatePath, 1), "'张三'"); // nothing to compute

    {
        auto db = Database::open(App().SettingsDBFile);
        db->dropTable("ini");
    }
    EXPECT_EQ(Eval_By_SQL("1 + 2"), "1 + 2");

    ASSERT_TRUE(QFile::remove(App().SettingsDBFile));
    EXPECT_EQ(Eval_By_SQL("1 + \"2\""), "1 + \"2\"");
    EXPECT_EQ(Evaluate_Expression(u8("[单价]*[数量]"), world.templatePath, 1), "12.5*4");
}

// ------------------------------------------------------------ text helpers

TEST(ExpressionTextHelpers, FindFirstOfTakesTheOrderOfTheSet) {
    EXPECT_EQ(Find_First_Of("a*b+c", "+-*/"), "+");
    EXPECT_EQ(Find_First_Of("abc", "+-*/"), "");
    EXPECT_EQ(Find_First_Of("zebra", "AZ"), "A"); // letters without regard to case; the set's character
    EXPECT_EQ(Find_First_Of(u8("值{1}"), "[{"), "{");
    EXPECT_EQ(Find_First_Of("", "[{"), "");
}

TEST(ExpressionTextHelpers, StripBracketsAndCountOccurrences) {
    EXPECT_EQ(Strip_Brackets(u8("[单价]")), u8("单价"));
    EXPECT_EQ(Strip_Brackets("[]"), "");
    EXPECT_EQ(Strip_Brackets("[a"), "[a");
    EXPECT_EQ(Strip_Brackets("a]"), "a]");
    EXPECT_EQ(Strip_Brackets("["), "[");
    EXPECT_EQ(Strip_Brackets("x[a]"), "x[a]");

    EXPECT_EQ(Count_Occurrences("a{b{c}", "{"), 2);
    EXPECT_EQ(Count_Occurrences("aaaa", "aa"), 3); // overlapping matches count
    EXPECT_EQ(Count_Occurrences("abc", "x"), 0);
    EXPECT_EQ(Count_Occurrences("abc", ""), 0);
    EXPECT_EQ(Count_Occurrences("AbA", "a"), 0); // letter case counts
}

// ------------------------------------------------------------ robustness

// Random texts of the language's characters, digits, letters and the
// fixture's item names (the self-referring one included): every evaluation
// ends and none throws.
TEST(ExpressionFuzz, RandomTextsAlwaysEndWithoutError) {
    ExpressionWorld world;
    const std::vector<QString> pieces = {
        "[",        "]",        "{",        "}",        "+",        "-",    "*",       "/",        "&",
        "(",        ")",        ",",        "'",        "0",        "1",    "2",       "5",        "9",
        ".",        "a",        "x",        "E",        " ",        "\"",   "#",       u8("单价"), u8("数量"),
        u8("金额"), u8("计数"), u8("名称"), u8("合计"), u8("客户"), "Year", "Format",  "MidRev",   "RMB",
        "RMBNUM",   "rTrim",    "lTrim",    "Int",      "Chr",      "date", "UserName"};
    std::mt19937 random(20240305);
    std::uniform_int_distribution<int> length(0, 30);
    std::uniform_int_distribution<size_t> pick(0, pieces.size() - 1);
    for (int round = 0; round < 3000; ++round) {
        QString text;
        const int n = length(random);
        for (int i = 0; i < n; ++i)
            text += pieces[pick(random)];
        EXPECT_NO_THROW(Evaluate_Expression(text, world.templatePath, 1)) << text.toStdString();
    }
}

TEST(ExpressionFuzz, ComputedBracesDoNotKeepTheCallLoopGoing) {
    ExpressionWorld world;
    // Chr(125) is "}" and Chr(123) "{": the call step meets braces that no
    // call of the text wrote.
    for (const char* text : {"Chr{125}&Len{1}", "Chr{125}&Chr{125}&Chr{123}&Int{1}",
                             "Chr{123}&Chr{125}&Int{1}", "Left{Chr{125}&Chr{123},1}&Int{2}"})
        EXPECT_NO_THROW(Evaluate_Expression(u8(text), world.templatePath, 1)) << text;
    EXPECT_EQ(Evaluate_Expression(u8("Chr{125}&Len{1}"), world.templatePath, 1), "");
}

// ------------------------------------------------------------ hostile texts

// Texts no template holds but a pasted value may: calls nested thousands deep,
// thousands of calls side by side, long flat texts. Each comes back with the
// value it has always had, or empty where its calls would take too much work,
// and the work done for it stays within a bound whatever its size.
TEST(ExpressionHostileTexts, ComeBackWithBoundedWork) {
    ExpressionWorld world;
    const auto r = [](const char* piece, qsizetype times) {
        return QString::fromUtf8(piece).repeated(times);
    };
    const auto sideBySide = [](qsizetype calls) {
        QString text;
        for (qsizetype i = 0; i < calls; ++i)
            text += QStringLiteral("Int{%1}+").arg(i);
        return text + u'0';
    };
    QString deepRefusals = r("1+", 40000);
    for (int i = 0; i < 100; ++i)
        deepRefusals += r("{", 97) + QStringLiteral("x%1").arg(i) + r("}", 97) + u'+';
    QString evenNames;
    for (int i = 0; i < 16000; ++i)
        evenNames +=
            QString(QChar(u'a' + i / 676)) + QChar(u'a' + i / 26 % 26) + QChar(u'a' + i % 26) + "{}+";
    QStringList names;
    for (int i = 0; i < 25000; ++i)
        names << u8("张三");

    const struct {
        const char* name;
        QString text;
        QString expected;
    } cases[] = {
        {"unknown calls nested", r("Foo{", 50) + r("}", 50), r("Foo(", 50) + r(")", 50)},
        {"unknown calls nested deep", r("Foo{", 20000) + r("}", 20000), ""},
        {"braces nested", r("{", 50) + r("}", 50), r("(", 50) + r(")", 50)},
        {"braces nested deep", r("{", 50000) + r("}", 50000), ""},
        {"engine calls nested", r("Left{'abc',", 20) + "1" + r("}", 20),
         r("Left('abc',", 19) + "a" + r(")", 19)},
        {"engine calls nested deep", r("Left{'abc',", 8000) + "1" + r("}", 8000), ""},
        {"built-ins nested", r("Int{", 9999) + "5" + r("}", 9999), "5"},
        {"built-ins nested beyond the calls allowed", r("Int{", 19999) + "5" + r("}", 19999), ""},
        {"calls side by side", sideBySide(100), "4950"},
        {"calls side by side in thousands", sideBySide(10000), ""},
        {"calls of one length side by side", evenNames + "0", ""},
        {"deep refusals after a long text", deepRefusals + "0", ""},
        {"long sum", u'1' + r("+1", 199), "200"},
        {"long sum beyond the engine", u'1' + r("+1", 49999), u'1' + r("+1", 49999)},
        {"long text", u'\'' + r("x", 99998) + u'\'', u'\'' + r("x", 99998) + u'\''},
        {"many references", r("[名称]", 25000), u'\'' + names.join(u'\'') + u'\''},
    };
    for (const auto& c : cases) {
        const ExpressionWork before = Expression_Work();
        const qint64 tokensBefore = Engine_Tokens_Read();
        const QString value = Evaluate_Expression(c.text, world.templatePath, 1);
        EXPECT_TRUE(value == c.expected) << c.name << " gave " << value.left(40).toStdString();
        const ExpressionWork after = Expression_Work();
        EXPECT_LE(after.callCharacters - before.callCharacters, 5'000'000) << c.name;
        EXPECT_LE(after.tailCharacters - before.tailCharacters, 110'000'000) << c.name;
        EXPECT_LE(Engine_Tokens_Read() - tokensBefore, 400'000) << c.name;
    }
}
