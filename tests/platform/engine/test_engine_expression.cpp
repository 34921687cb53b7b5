/*
 * Checks the expression engine through two entry points. Evaluate_Engine_Expression gives an
 * optional Variant, which is empty when a text is refused. Engine_Query_Text gives the printed
 * result, or the input text unchanged when it is refused. Every test pins the current time through
 * fixedNow, so Date, Now and Time always give the same answers. Tables of a text and its expected
 * print are run through expectResults. The refusal tests also bound how deep nesting may go, and
 * use the Engine_Tokens_Read counter to bound how much of a refused text is read.
 */
#include "platform/engine/EngineExpression.h"

#include <gtest/gtest.h>

#include <ctime>

using namespace jh;

namespace {

// One table row: the expression as UTF-8 and the exact text Engine_Query_Text must print for it.
// An empty result is how Null prints, as the Null tests show.
struct Case {
    const char* text;
    const char* result;
};

// Tuesday 5 March 2024, 10:20:30: the "now" every test reads.
EngineContext fixedNow() {
    // The date and the time are both set, so Date, Time and Now can be told apart: Date gives
    // 2024-03-05, Time gives 10:20:30, and Now gives both.
    return EngineContext{QDateTime(QDate(2024, 3, 5), QTime(10, 20, 30))};
}

// Goes through Engine_Query_Text, so a refused text returns itself. A row whose expected result
// equals its own text therefore passes whether it was refused or computed.
QString query(const char* text) {
    return Engine_Query_Text(QString::fromUtf8(text), fixedNow());
}

// EXPECT_EQ does not stop the loop, so every row is checked even after one fails. The streamed
// text names the failing row.
void expectResults(const std::initializer_list<Case>& cases) {
    for (const Case& c : cases)
        EXPECT_EQ(query(c.text).toStdString(), std::string(c.result)) << c.text;
}

} // namespace

// Integer division and Mod keep the dividend's sign, as -7\2 giving -3 and -7 Mod 3 giving -1
// show. A sum past 2147483647 widens instead of wrapping. True counts as -1, so True+1 is 0. A
// numeric text meeting a number is added as a number.
TEST(EngineExpressionArithmetic, OperatorsGiveTheEnginesNumbers) {
    expectResults({
        {"7/2", "3.5"},
        {"7\\2", "3"},
        {"-7\\2", "-3"},
        {"7.5\\2", "4"}, // operands of \ and Mod are rounded to whole numbers first
        {"7 Mod 3", "1"},
        {"-7 Mod 3", "-1"},
        {"7.5 Mod 2", "0"},
        {"2^10", "1024"},
        {"2^-1", "0.5"},
        {"1/3", "0.333333333333333"},
        {"0.1+0.2", "0.3"},
        {"12.5*4", "50"},
        {"12.5*4+1", "51"},
        {"2024-1", "2023"},
        {"1E3", "1000"},
        {".5+1", "1.5"},
        {"2147483647+1", "2147483648"},
        {"True+1", "0"},
        {"'5'+3", "8"},
        {"'5'-'3'", "2"},
        {"'5'+'3'", "53"}, // + between two texts concatenates
    });
}

TEST(EngineExpressionArithmetic, PrecedenceFollowsTheEngine) {
    expectResults({
        {"1+2*3*2", "13"},
        {"-2^2", "-4"},       // ^ binds tighter than the sign
        {"2*3 Mod 4", "2"},   // (2*3) Mod 4
        {"7\\2*2", "1"},      // 7 \ (2*2)
        {"10 Mod 4\\2", "0"}, // 10 Mod (4\2)
        {"2+3&4", "54"},      // + before &
        {"1+1=2", "-1"},      // & and arithmetic before comparison
        {"Not 3>2", "0"},     // comparison before Not
        {"Not 1=1 Or 1=1", "-1"},
        {"True Or True And False", "-1"}, // And before Or
        {"True Xor True Or True", "0"},   // Or before Xor
        {"(1+2)*3", "9"},
    });
}

// Checks the Variant type rather than the print, since whole results of * and / print alike. Here
// 3*4 stays Long while 6/2 is Double. Overflow past 2147483647 turns into Double. A date minus a
// date is a Double count of days. Int keeps the Double type.
TEST(EngineExpressionArithmetic, WholeNumbersStayWholeWhereTheEngineKeepsThem) {
    const EngineContext ctx = fixedNow();
    const struct {
        const char* text;
        VarType type;
    } cases[] = {
        {"2024-1", VarType::Long},         {"3*4", VarType::Long},
        {"12.5*4", VarType::Double},       {"6/2", VarType::Double},
        {"7\\2", VarType::Long},           {"2^2", VarType::Double},
        {"True+1", VarType::Long},         {"2147483647+1", VarType::Double},
        {"#2024-03-05#+1", VarType::Date}, {"#2024-03-05#-#2024-03-01#", VarType::Double},
        {"3>2", VarType::Boolean},         {"'a'&1", VarType::Text},
        {"Null+1", VarType::Null},         {"Int(2.5)", VarType::Double},
    };
    for (const auto& c : cases) {
        const auto v = Evaluate_Engine_Expression(QString::fromUtf8(c.text), ctx);
        // ASSERT ends the test at the first refused text, because the next line dereferences the
        // optional.
        ASSERT_TRUE(v.has_value()) << c.text;
        EXPECT_EQ(v->type(), c.type) << c.text;
    }
}

// A doubled quote inside a literal stands for one quote. A Boolean joined with & prints as -1. Two
// texts compare as texts, so '10'<'9' holds, while a numeric text against a number compares as
// numbers.
TEST(EngineExpressionText, LiteralsConcatenationAndComparison) {
    expectResults({
        {"'张三'&'先生'", "张三先生"},
        {"'O''Neil'&'先生'", "O'Neil先生"},
        {"'A-01'&'号'", "A-01号"},
        {"\"say \"\"hi\"\"\"", "say \"hi\""},
        {"'a'&1.5", "a1.5"},
        {"'n'&(1=1)", "n-1"},
        {"'a'='A'", "-1"}, // texts compare without regard to letter case
        {"'b'>'A'", "-1"},
        {"'10'<'9'", "-1"}, // two texts compare as texts
        {"'10'>9", "-1"},   // a numeric text meets a number as a number
        {"3>2", "-1"},
        {"3<2", "0"},
        {"3<>2", "-1"},
        {"2>=2", "-1"},
        {"#2024-03-05#>'2024-03-04'", "-1"},
    });
}

// In a Like pattern, * matches any run, ? one character and # one digit. Brackets give a set or
// range, [! negates it, and [*] is a literal star. Matching ignores letter case, and a number on
// the left is matched as its text, so 123 Like '1#3' holds.
TEST(EngineExpressionText, LikePatterns) {
    expectResults({
        {"'abc' Like 'A*'", "-1"},
        {"'abc' Like 'a?c'", "-1"},
        {"'abc' Like 'a?d'", "0"},
        {"'a1' Like '[a-c]#'", "-1"},
        {"'d1' Like '[!a-c]?'", "-1"},
        {"'b1' Like '[!a-c]?'", "0"},
        {"'张三丰' Like '张*'", "-1"},
        {"'a*c' Like 'a[*]c'", "-1"},
        {"'abxbxc' Like 'a*x*c'", "-1"},
        {"'' Like '*'", "-1"},
        {"'abc' Not Like 'x*'", "-1"},
        {"123 Like '1#3'", "-1"},
    });
}

// Null prints as empty text. & treats Null as an empty text rather than passing it on. And and Or
// use three-valued logic: False And Null is False and True Or Null is True. IIf takes its false
// branch for a Null condition.
TEST(EngineExpressionNull, NullPropagatesExceptThroughConcatenation) {
    expectResults({
        {"Null", ""},           {"Null+1", ""},          {"Null*2", ""},          {"-Null", ""},
        {"'x'+Null", ""},       {"Null&'x'", "x"},       {"'x'&Null", "x"},       {"Null=Null", ""},
        {"Null Is Null", "-1"}, {"1 Is Null", "0"},      {"1 Is Not Null", "-1"}, {"Not Null", ""},
        {"True And Null", ""},  {"False And Null", "0"}, {"True Or Null", "-1"},  {"False Or Null", ""},
        {"Len(Null)", ""},      {"UCase(Null)", ""},     {"Year(Null)", ""},      {"IIf(Null,'a','b')", "b"},
        {"Nz(Null,0)+1", "1"},  {"Nz(Null)&'x'", "x"},   {"Nz(5,0)", "5"},        {"IsNull(Null)", "-1"},
    });
}

// Round(2.5), CInt(2.5) and CLng(-2.5) all round half to even. Round(2.675,2) still gives 2.68, so
// rounding is decided on the decimal text, not on the binary value. Int floors (-2.5 gives -3),
// while Fix truncates (-2.5 gives -2). Str puts a space before a number that is not negative.
TEST(EngineExpressionFunctions, NumberFunctions) {
    expectResults({
        {"IIf(3>2,'a','b')", "a"},
        {"IIf(1=1,0,1/0)", "0"}, // the branch not taken is not computed
        {"Int(-2.5)", "-3"},
        {"Fix(-2.5)", "-2"},
        {"Int(7)", "7"},
        {"Round(2.5)", "2"},
        {"Round(3.5)", "4"},
        {"Round(2.675,2)", "2.68"},
        {"Round(-2.5)", "-2"},
        {"CInt(3.5)", "4"},
        {"CInt(2.5)", "2"},
        {"CLng(-2.5)", "-2"},
        {"CLng('12')+1", "13"},
        {"CDbl('1.5')+1", "2.5"},
        {"CSng(0.1)", "0.1"},
        {"CStr(12.5)&'x'", "12.5x"},
        {"Abs(-3)", "3"},
        {"Sgn(-3)", "-1"},
        {"Sgn(0)", "0"},
        {"Sqr(16)", "4"},
        {"Val('12.5abc')", "12.5"},
        {"Val('abc')", "0"},
        {"Str(5)", " 5"},
        {"Str(-5)", "-5"},
        {"IsNumeric('12')", "-1"},
        {"IsNumeric('1a')", "0"},
        {"IsNumeric(Null)", "0"},
        {"Format(1234.5,'#,##0.00')", "1,234.50"},
        {"Format(0.125,'0.0%')", "12.5%"},
    });
}

// Len counts characters, so '张三' gives 2. Positions start at 1. InStr ignores letter case and
// takes an optional start position as its first argument. A start past the end gives an empty text
// rather than a refusal.
TEST(EngineExpressionFunctions, TextFunctions) {
    expectResults({
        {"Len('张三')", "2"},
        {"Len(123)", "3"},
        {"Left('abcdef',2)", "ab"},
        {"Left('ab',5)", "ab"},
        {"Right('abcdef',2)", "ef"},
        {"Mid('abcdef',2,3)", "bcd"},
        {"Mid('abcdef',3)", "cdef"},
        {"Mid('abc',5)", ""},
        {"InStr('abcabc','C')", "3"},
        {"InStr(4,'abcabc','c')", "6"},
        {"InStr('abc','x')", "0"},
        {"UCase('ab')", "AB"},
        {"LCase('AB')", "ab"},
        {"Trim('  a  ')", "a"},
        {"LTrim('  a ')", "a "},
        {"RTrim(' a  ')", " a"},
        {"Space(3)&'x'", "   x"},
        {"Chr(65)", "A"},
        {"Asc('A')", "65"},
        {"left('abc',1)&MID('abc',2,1)&ucase('c')", "abC"}, // names in any letter case
    });
}

// A date without a time prints as a date only, and a time alone prints as a time only. Adding a
// month clamps to the month's last day: 2024-01-31 plus one month is 2024-02-29. DateDiff counts
// boundaries crossed, so 23:00 to 01:00 the next day is 1 day. DateSerial rolls over: month 13 of
// 2024 is January 2025, and day 0 of it is 2024-12-31.
TEST(EngineExpressionFunctions, DateFunctions) {
    expectResults({
        {"#2024-03-05#+1", "2024-03-06"},
        {"#2024/3/5#-1", "2024-03-04"},
        {"#3/5/2024#", "2024-03-05"},
        {"#2024-03-05 10:30#", "2024-03-05 10:30:00"},
        {"#10:30#", "10:30:00"},
        {"1+#2024-02-28#", "2024-02-29"},
        {"#2024-03-05#-#2024-03-01#", "4"},
        {"Year(#2024-03-05#)", "2024"},
        {"Month(#2024-03-05#)", "3"},
        {"Day(#2024-03-05#)", "5"},
        {"Year('2024-03-05')", "2024"},
        {"Hour(#10:30:15#)", "10"},
        {"Minute(#10:30:15#)", "30"},
        {"Second(#10:30:15#)", "15"},
        {"Weekday(#2024-03-05#)", "3"}, // a Tuesday, Sunday being 1
        {"Weekday(#2024-03-05#,2)", "2"},
        {"Date()", "2024-03-05"},
        {"Date", "2024-03-05"},
        {"Now", "2024-03-05 10:20:30"},
        {"Now()", "2024-03-05 10:20:30"},
        {"Time", "10:20:30"},
        {"Year(Date)-1", "2023"},
        {"DateAdd('d',1,#2024-03-05#)", "2024-03-06"},
        {"DateAdd('m',1,#2024-01-31#)", "2024-02-29"},
        {"DateAdd('yyyy',-1,#2024-02-29#)", "2023-02-28"},
        {"DateAdd('q',1,#2024-03-05#)", "2024-06-05"},
        {"DateAdd('ww',2,#2024-03-05#)", "2024-03-19"},
        {"DateAdd('h',1.5,#2024-03-05#)", "2024-03-05 01:30:00"},
        {"DateAdd('n',-1,#2024-03-05#)", "2024-03-04 23:59:00"},
        {"DateAdd('s',30,#2024-03-05 10:00#)", "2024-03-05 10:00:30"},
        {"DateDiff('d',#2024-03-01#,#2024-03-05#)", "4"},
        {"DateDiff(\"d\",#2024-03-05#,#2024-03-01#)", "-4"},
        {"DateDiff('d',#2024-03-01 23:00#,#2024-03-02 01:00#)", "1"},
        {"DateDiff('m',#2024-01-31#,#2024-03-01#)", "2"},
        {"DateDiff('yyyy',#2023-12-31#,#2024-01-01#)", "1"},
        {"DateDiff('h',#2024-03-05 10:59#,#2024-03-05 11:01#)", "1"},
        {"DateDiff('ww',#2024-03-02#,#2024-03-03#)", "1"}, // Saturday to Sunday
        {"DateSerial(2024,3,5)", "2024-03-05"},
        {"DateSerial(2024,13,0)", "2024-12-31"},
        {"DateSerial(24,3,5)", "2024-03-05"},
        {"DateValue('2024-03-05 10:30')", "2024-03-05"},
        {"CDate('2024-03-05')+1", "2024-03-06"},
        {"IsDate('2024-03-05')", "-1"},
        {"IsDate('abc')", "0"},
        {"Format(#2024-03-05#,'yyyy年m月d日')", "2024年3月5日"},
        {"Format('2024-03-05','YYYY-MM')", "2024-03"},
    });
}

// A wall-clock time that a daylight-saving zone skips (02:30 on the last Sunday
// of March in Berlin) is still a value of the engine and must print.
TEST(EngineExpressionFunctions, TimeInADaylightSavingGapStillPrints) {
    // Sets TZ for the rest of this test and restores it when the scope ends, so later tests see
    // the zone they started with.
    struct TimeZone {
        // Records whether TZ was set at all, so the destructor can tell an empty value from an
        // absent one.
        TimeZone(const char* zone) : had(qEnvironmentVariableIsSet("TZ")), saved(qgetenv("TZ")) {
            qputenv("TZ", zone);
            // tzset makes the C library reread TZ; without it, the new zone would not take effect
            // in this process.
            tzset();
        }
        ~TimeZone() {
            // Puts back the old value, or removes the variable if there was none before.
            if (had)
                qputenv("TZ", saved);
            else
                qunsetenv("TZ");
            tzset();
        }
        bool had = false;
        QByteArray saved;
    } zone("Europe/Berlin");
    // The first row prints a literal inside the gap; the second reaches the gap by adding 30
    // minutes to 02:00.
    expectResults({
        {"#2024-03-31 02:30#", "2024-03-31 02:30:00"},
        {"DateAdd('n',30,#2024-03-31 02:00#)", "2024-03-31 02:30:00"},
    });
}

// A comma list is read like a query's select list. Engine_Query_Text prints only the first column,
// but if any column is refused, the whole text comes back. Evaluate_Engine_Expression accepts a
// single expression only.
TEST(EngineExpressionQuery, SelectListGivesTheFirstColumn) {
    expectResults({
        {"1+2,'x'", "3"},
        {"'a',1,2", "a"},
    });
    // Every column must be computable, as in a real query.
    EXPECT_EQ(query("1,1/0").toStdString(), "1,1/0");
    // A single expression is no list.
    EXPECT_FALSE(Evaluate_Engine_Expression(u"1,2", fixedNow()).has_value());
}

// Each text must be refused by both entry points. Evaluate_Engine_Expression must give no value,
// and Engine_Query_Text must return the text unchanged. Refusals cover wrong argument counts,
// unknown names and table access, syntax errors and type clashes. They also cover division by zero
// and overflow such as 1E400, and dates stepping past 9999-12-31 or before 0100-01-01. Arguments
// out of range, or Null where a value is needed, are refused too.
TEST(EngineExpressionRefusal, RefusedTextComesBackUnchanged) {
    const char* refused[] = {
        // functions without their arguments, unknown names, no table access
        "2*Year()",
        "Year(",
        "Year()",
        "Year",
        "Foo(1)",
        "Foo",
        "PassWord",
        "(select PassWord from UserOrder)",
        "select 1 from ini",
        "*",
        "[单价]*2",
        "{1}",
        "Date(1)",
        "Now(1)",
        "Format(1)",
        "Left('abc')",
        "Left('abc',1,2)",
        "IIf(1,2)",
        "IIf(1,2,3,4)",
        "Nz()",
        "DateDiff('d',#2024-03-05#)",
        // syntax
        "",
        "   ",
        "1+",
        "1 2",
        "(1",
        "1)",
        "'abc",
        "'a' 'b'",
        "#2024-03-05",
        "#2024-13-45#",
        "1,",
        ",1",
        "1 Is 2",
        "Not",
        "-",
        "Year(Date",
        "3 Mod",
        "'a' Like '[a'",
        "'a' Like '[z-a]'",
        // types
        "'a'+1",
        "'a'*2",
        "1+'abc'",
        "3>'abc'",
        "#2024-03-05#>'abc'",
        "'x' And True",
        "Year('abc')",
        "CDbl('abc')",
        // arithmetic
        "1/0",
        "0/0",
        "5\\0",
        "5 Mod 0",
        "1E400",
        "2^1024",
        "Sqr(-1)",
        "(-8)^(1/3)",
        "0^-1",
        "CInt(32768)",
        "CLng(2147483648)",
        "#9999-12-31#+1",
        "#0100-01-01#-1",
        "DateAdd('yyyy',1,#9999-01-01#)",
        "DateAdd('x',1,#2024-03-05#)",
        "DateSerial(10000,1,1)",
        // arguments out of range, or Null where a value is needed
        "Mid('abc',0)",
        "Left('abc',-1)",
        "Space(-1)",
        "Space(2000000000)",
        "Chr(70000)",
        "Asc('')",
        "Round(1.5,-1)",
        "Val(Null)",
        "CStr(Null)",
        "CLng(Null)",
        "Left('abc',Null)",
        "DateAdd('d',Null,Date)",
    };
    const EngineContext ctx = fixedNow();
    for (const char* text : refused) {
        const QString t = QString::fromUtf8(text);
        EXPECT_FALSE(Evaluate_Engine_Expression(t, ctx).has_value()) << text;
        EXPECT_EQ(Engine_Query_Text(t, ctx).toStdString(), std::string(text)) << text;
    }
}

// A hundred thousand levels of parentheses, signs, Not, ^- or calls, and long chains of + or &,
// must be refused without exhausting the stack. The last case is also unbalanced. The checks after
// the loop show that ordinary depths still compute.
TEST(EngineExpressionRefusal, NestingBeyondTheLimitIsRefusedNotACrash) {
    const EngineContext ctx = fixedNow();
    const qsizetype deep = 100000;
    const QString cases[] = {
        QString(deep, u'(') + u'1' + QString(deep, u')'),
        QString(deep, u'-') + u'1',
        QString(deep, u'+') + u'1',
        QStringLiteral("Not ").repeated(deep) + u'1',
        QStringLiteral("2^-").repeated(deep) + u'1',
        QStringLiteral("Abs(").repeated(deep) + u'1' + QString(deep, u')'),
        u'1' + QStringLiteral("+1").repeated(deep),
        u'1' + QStringLiteral("&1").repeated(deep),
        QString(deep, u'('), // unbalanced as well
    };
    // left(20) keeps the failure message short for texts this long.
    for (const QString& text : cases)
        EXPECT_FALSE(Evaluate_Engine_Expression(text, ctx).has_value()) << text.left(20).toStdString();

    // Nesting of a size people write is fine.
    EXPECT_EQ(Engine_Query_Text(QString(50, u'(') + u'7' + QString(50, u')'), ctx).toStdString(), "7");
    // A chain of 200 operands computes, while the chain of 100001 above is refused.
    EXPECT_EQ(Engine_Query_Text(u'1' + QStringLiteral("+1").repeated(199), ctx).toStdString(), "200");
}

// Every way a text can fail, at the deepest level the parser follows: the
// failure deep inside is the same refusal as on the surface, and what stands
// at the limit is still computed.
TEST(EngineExpressionRefusal, FailuresAtTheNestingLimitAreRefusedAsOnTheSurface) {
    const EngineContext ctx = fixedNow();
    // Wraps inner in depth parentheses on each side; a depth of 0 leaves it bare.
    const auto nested = [](const char* inner, qsizetype depth) {
        return QString(depth, u'(') + QString::fromUtf8(inner) + QString(depth, u')');
    };
    // Each broken inner text must come back unchanged at depths 0, 1, 98 and 99. A failure found
    // at the deepest level is therefore the same refusal as one on the surface.
    for (const char* inner : {"x", "1 2", "'open", "1 Is 2", "Left(1)", "Left(1,2,3)", "#bad#", "1E400", "1+",
                              "()", "1 ?", "Foo(1)", "Not", "(1"}) {
        for (const qsizetype depth : {qsizetype(0), qsizetype(1), qsizetype(98), qsizetype(99)}) {
            const QString text = nested(inner, depth);
            EXPECT_EQ(Engine_Query_Text(text, ctx), text) << inner << " in " << depth;
        }
    }
    // Up to 99 parentheses around 1 compute; 100 are refused. A call with an argument adds a
    // level, so Year(Date()) fits in 98 but not in 99. Chains of - and Not stop at the same 99.
    // #1:00#+1 prints 1899-12-31 01:00:00, so a bare time stands on day 1899-12-30.
    const struct {
        QString text;
        const char* result; // nullptr: refused
    } cases[] = {
        {nested("1", 99), "1"},
        {nested("1", 100), nullptr},
        {nested("Year(Date())", 98), "2024"},
        {nested("Year(Date())", 99), nullptr}, // Year( holds something: one level more
        {nested("Date()", 99), "2024-03-05"},  // Date() holds nothing
        {nested("Date()", 100), nullptr},
        {nested("( )", 98), nullptr},
        {QString(99, u'-') + u'1', "-1"},
        {QString(100, u'-') + u'1', nullptr},
        {QStringLiteral("Not ").repeated(99) + u'0', "-1"},
        {QStringLiteral("Not ").repeated(100) + u'0', nullptr},
        {QStringLiteral("'(((('&") + nested("1", 99), "((((1"}, // parentheses in texts do not count
        {QStringLiteral("#1:00#+") + nested("1", 99), "1899-12-31 01:00:00"},
    };
    for (const auto& c : cases) {
        // Evaluated for every row, but only the refused rows use the value; the computed rows are
        // checked through the printed text.
        const std::optional<Variant> value = Evaluate_Engine_Expression(c.text, ctx);
        if (c.result)
            EXPECT_EQ(Engine_Query_Text(c.text, ctx).toStdString(), std::string(c.result))
                << c.text.toStdString();
        else
            EXPECT_FALSE(value.has_value()) << c.text.toStdString();
    }
}

// A text is read only as far as it parses, so refusing a long one costs what
// its refused beginning costs; parentheses nested beyond the limit are found
// without reading a token.
TEST(EngineExpressionRefusal, ALongTextIsReadOnlyUpToItsRefusal) {
    // Each row caps the tokens read before the refusal. Foo( is refused after its first token, and
    // 1 x after its second. Ninety-nine parentheses around x cost at most 100 tokens. The long
    // chain of + may read up to 1100 tokens before its tree is too high.
    const EngineContext ctx = fixedNow();
    const qsizetype deep = 50000;
    const struct {
        QString text;
        qint64 maxTokens;
    } cases[] = {
        {QStringLiteral("Foo(") + QStringLiteral("1+").repeated(deep) + QStringLiteral("1)"), 1},
        {QStringLiteral("1 x ") + QStringLiteral("1+").repeated(deep) + u'1', 2},
        {QString(deep, u'(') + u'1' + QString(deep, u')'), 0},
        {QStringLiteral("Left('abc',").repeated(deep) + u'1' + QString(deep, u')'), 0},
        {QString(99, u'(') + u'x' + QString(deep, u')'), 100},
        {u'1' + QStringLiteral("+1").repeated(deep), 1100}, // the tree grows too high
        {QStringLiteral("'unterminated ") + QStringLiteral("1+").repeated(deep), 1},
    };
    for (const auto& c : cases) {
        // Engine_Tokens_Read is a running total, so only the difference across one call is
        // measured.
        const qint64 before = Engine_Tokens_Read();
        EXPECT_EQ(Engine_Query_Text(c.text, ctx), c.text) << c.text.left(20).toStdString();
        EXPECT_LE(Engine_Tokens_Read() - before, c.maxTokens) << c.text.left(20).toStdString();
    }
}
