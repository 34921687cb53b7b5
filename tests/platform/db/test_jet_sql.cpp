/*
 * Checks four parts of the Jet SQL layer. Translate_Jet_Sql must turn Jet-dialect text into
 * exactly the expected SQLite text. Jet_Like must apply the Jet wildcards. jetsql::Analyze must
 * tell whether a select reads one table and which column each ? binds to. A real connection must
 * compute the Jet functions and operators. Each table-driven test streams its input into the
 * failure message, so a failing row names itself, and errors are checked by DbError number through
 * dbErrorOf.
 */
#include "platform/db/Database.h"
#include "platform/db/JetSql.h"
#include "platform/db/SqlFunctions.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace jh;

namespace {

// Runs f and returns the number of the DbError it throws, or 0 when f returns normally, so a check
// against a nonzero code fails when nothing is thrown; exceptions of other types pass through to
// the test.
template <typename F> int dbErrorOf(F&& f) {
    try {
        f();
    } catch (const DbError& e) {
        return e.number();
    }
    return 0;
}

} // namespace

// Output must match character for character, spaces included: "a/b" must become "a* 1.0 /b", and
// "top 5 percent" must come back unchanged rather than become a LIMIT.
TEST(JetSql, TranslationTable) {
    const struct {
        const char* jet;
        const char* sqlite;
    } cases[] = {
        // TOP n becomes LIMIT n at the end of its own select.
        {"select top 5 * from Item", "select * from Item LIMIT 5"},
        {"SELECT TOP 1 TheName FROM Item ORDER BY id DESC",
         "SELECT TheName FROM Item ORDER BY id DESC LIMIT 1"},
        {"select * from t where id in (select top 2 id from t order by id) order by id",
         "select * from t where id in (select id from t order by id LIMIT 2) order by id"},
        {"select distinct top 3 a from t;", "select distinct a from t LIMIT 3;"},
        {"select top 5 percent * from t", "select top 5 percent * from t"},
        // Delete takes no column list.
        {"Delete * from td_item where TaoDa_id not in(select id from taoda)",
         "Delete from td_item where TaoDa_id not in(select id from taoda)"},
        {"delete td_Item.* from td_Item", "delete from td_Item"},
        {"delete from t", "delete from t"},
        // Bracketed names become quoted identifiers.
        {"select [名称], [a b] from [TaoDa]", R"(select "名称", "a b" from "TaoDa")"},
        {R"(select [say "x"] from t)", R"(select "say ""x""" from t)"},
        // True and False are -1 and 0.
        {"select DISTINCT  Page from Coordinate where  isSYS<>true order by page",
         "select DISTINCT  Page from Coordinate where  isSYS<>-1 order by page"},
        {"update Item set auto_id=id  where isnull(auto_id)=true or auto_id=0",
         R"(update Item set auto_id=id  where "isnull"(auto_id)=-1 or auto_id=0)"},
        {"select * from Coordinate where issys=False", "select * from Coordinate where issys=0"},
        // "double-quoted" texts are text literals; literals stay untouched inside.
        {R"(select * from t where name = "abc")", "select * from t where name = 'abc'"},
        {R"(select "it's" from t)", "select 'it''s' from t"},
        {R"(select "say ""hi""" from t)", R"(select 'say "hi"' from t)"},
        {"select 'it''s' from t", "select 'it''s' from t"},
        {"select 'True & [x] #1# \"q\"' from t", "select 'True & [x] #1# \"q\"' from t"},
        // #date# literals in the stored form (the engine's m/d/yyyy as well).
        {"select * from t where d >= #2024-01-05#", "select * from t where d >= '2024-01-05 00:00:00'"},
        {"select * from t where d < #1/5/2024 10:30#", "select * from t where d < '2024-01-05 10:30:00'"},
        // & joins texts with the engine's precedence: after * and +, before =.
        {"select a & b from t", "select jet_cat(a, b) from t"},
        {"select [x]*2 & '元' from t", R"(select jet_cat("x"*2, '元') from t)"},
        {"select 1+2 & 'x' = '3x'", "select jet_cat(1+2, 'x') = '3x'"},
        {"select a & (b & c), d from t", "select jet_cat(a, (jet_cat(b, c))), d from t"},
        {"select * from t where n like 'a' & '*'", "select * from t where n like jet_cat('a', '*')"},
        // Words that SQLite reads otherwise.
        {"select DISTINCT left(Content,255) from td_Item",
         R"(select DISTINCT "left"(Content,255) from td_Item)"},
        {"select right(a, 2) from t left join u on t.x = u.x",
         R"(select "right"(a, 2) from t left join u on t.x = u.x)"},
        {"select Default from Item where Default <> ''",
         R"(select "Default" from Item where "Default" <> '')"},
        {"insert into t default values", "insert into t default values"},
        {"select distinctrow a from t", "select DISTINCT a from t"},
        {"update Item set auto_id=id where isnull(auto_id)",
         R"(update Item set auto_id=id where "isnull"(auto_id))"},
        // The engine's "/" divides as real numbers.
        {"select a/b, (x+1)/2/y from t", "select a* 1.0 /b, (x+1)* 1.0 /2* 1.0 /y from t"},
        // LIKE patterns keep the engine's wildcards: our like() reads them,
        // which also serves patterns passed as parameters.
        {"select * from t where name like 'ab*' or name like '?x#'",
         "select * from t where name like 'ab*' or name like '?x#'"},
    };
    // Both sides go through fromUtf8 so the CJK cases compare as the same QString.
    for (const auto& c : cases)
        EXPECT_EQ(Translate_Jet_Sql(QString::fromUtf8(c.jet)), QString::fromUtf8(c.sqlite)) << c.jet;
}

// Month 13 is no date, so translation throws DbError 3075 instead of passing the literal through.
TEST(JetSql, UnreadableDateLiteralIsRefused) {
    EXPECT_EQ(dbErrorOf([] { Translate_Jet_Sql("select * from t where d = #2024-13-45#"); }), 3075);
}

// * is any run, ? one character (one CJK character, not one byte), # one digit, [a-c] a range,
// [!a-c] its complement, and [*] a literal star; % and _ are literal, so "1000" fails "100%".
// Matching ignores case, and an empty pattern matches only an empty text.
TEST(JetSql, LikeFollowsTheEnginesPatterns) {
    const struct {
        const char* text;
        const char* pattern;
        bool match;
    } cases[] = {
        {"abc", "a*", true},          {"ABC", "a?c", true},     {"Hello", "hELLO", true},
        {"a1", "a#", true},           {"ab", "a#", false},      {"b", "[a-c]", true},
        {"d", "[a-c]", false},        {"d", "[!a-c]", true},    {"a*b", "a[*]b", true},
        {"axb", "a[*]b", false},      {"100%", "100%", true},   {"1000", "100%", false},
        {"a_c", "a_c", true},         {"abc", "a_c", false},    {"", "*", true},
        {"abc", "", false},           {"张三丰", "张*", true},  {"张三丰", "?三?", true},
        {"金额(2)", "金额(*)", true}, {"abcabd", "*ab?", true}, {"abcabe", "*abd", false},
        {"xy", "x*y*", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Jet_Like(QString::fromUtf8(c.text), QString::fromUtf8(c.pattern)), c.match)
            << c.text << " like " << c.pattern;
}

// singleTable is true only with no distinct, aggregate, group by, join, comma list, union or
// subquery in from; qualifier is the alias when one is given ("t as q", "t q"), else the unquoted
// table name, and is checked only for single-table cases.
TEST(JetSql, SelectsOfOneTableAreUpdatable) {
    const struct {
        const char* sql;
        bool single;
        const char* qualifier;
    } cases[] = {
        {"select * from t", true, "t"},
        {"select a, b from \"T\" where x = 1 order by a LIMIT 3", true, "T"},
        {"select q.a from t as q where q.b in (select b from u)", true, "q"},
        {"select a from t q", true, "q"},
        {"select * from Item order by auto_id, id", true, "Item"},
        {"select * from t where a in (1, 2) order by a desc, b", true, "t"},
        {"select distinct a from t", false, ""},
        {"select count(*) from t", false, ""},
        {"select a, max(b) from t group by a", false, ""},
        {"select * from t, u", false, ""},
        {"select * from t inner join u on t.a = u.a", false, ""},
        {"select * from t left join u on t.a = u.a", false, ""},
        {"select a from t union select a from u", false, ""},
        {"select * from (select * from t)", false, ""},
    };
    for (const auto& c : cases) {
        const auto shape = jetsql::Analyze(QString::fromUtf8(c.sql));
        EXPECT_EQ(shape.singleTable, c.single) << c.sql;
        if (c.single) {
            EXPECT_EQ(shape.qualifier, QString::fromUtf8(c.qualifier)) << c.sql;
        }
    }
    // selectList is the text between select and from, selectListParams counts its ?s (1 here), and
    // fromClause starts at from, compared after trimming.
    const auto shape = jetsql::Analyze("select a, ? from t where b = 1");
    EXPECT_EQ(shape.selectList, "a, ?");
    EXPECT_EQ(shape.selectListParams, 1);
    EXPECT_EQ(shape.fromClause.trimmed(), "from t");
}

// params follow the order of the ?s; write is true for SET targets and insert values.
TEST(JetSql, ParametersKnowTheirColumns) {
    const struct {
        const char* sql;
        QStringList columns;
        QList<bool> writes;
    } cases[] = {
        {"update t set a = ?, \"b c\" = ? where k = ?", {"a", "b c", "k"}, {true, true, false}},
        {"insert into t (a, b, c) values (?, 5, ?)", {"a", "c"}, {true, true}},
        {"select * from t where ? = x and y like ? and z in (?)", {"x", "", ""}, {false, false, false}},
        {"delete from t where t.k >= ?", {"k"}, {false}},
    };
    for (const auto& c : cases) {
        const auto shape = jetsql::Analyze(QString::fromUtf8(c.sql));
        ASSERT_EQ(shape.params.size(), c.columns.size()) << c.sql;
        for (qsizetype i = 0; i < c.columns.size(); ++i) {
            EXPECT_EQ(shape.params[i].column, c.columns[i]) << c.sql << " #" << i;
            EXPECT_EQ(shape.params[i].write, c.writes[i]) << c.sql << " #" << i;
        }
    }
}

// The engine's functions and operators, computed by SQLite through the layer.
TEST(JetSql, EngineExpressionsOnAConnection) {
    // The temporary folder, and the file in it, go when the test ends.
    QTemporaryDir dir;
    auto db = Database::create(dir.filePath("e.db"));
    // Each expression is run as "select <expr>" and its text form compared. & treats a single null
    // as empty ("ab"), / divides as real numbers yet 4/2 prints "2", and truth is -1 from isnull
    // but 1 from = and like.
    const struct {
        const char* expr;
        const char* text;
    } cases[] = {
        {"'a' & null & 'b'", "ab"},
        {"2*3 & '元'", "6元"},
        {"1/3 & ''", "0.333333333333333"},
        {"7/2", "3.5"},
        {"4/2 & ''", "2"},
        {"2+6/3*2", "6"},
        {"1+2 & 'x' = '3x'", "1"},
        {"left('张三丰', 2)", "张三"},
        {"right('张三丰', 2)", "三丰"},
        {"left('ab', 5)", "ab"},
        // Characters of every UTF-8 length, a number, none.
        {"left('a张𠀀b', 3)", "a张𠀀"},
        {"left('𠀀𠀁𠀂', 2)", "𠀀𠀁"},
        {"left(12345, 2)", "12"},
        {"left('张三丰', 0)", ""},
        {"mid('abcdef', 2, 3)", "bcd"},
        {"mid('abc', 2)", "bc"},
        {"mid('abc', 5)", ""},
        {"len('张三')", "2"},
        {"len(12.5)", "4"},
        {"ucase('abc张')", "ABC张"},
        {"lcase('ABC')", "abc"},
        {"nz(null)", ""},
        {"nz(null, 5)", "5"},
        {"nz('x', 5)", "x"},
        {"isnull(null)", "-1"},
        {"isnull(0)", "0"},
        {"'ABC' like 'a*'", "1"},
        {"'ABC' like 'b*'", "0"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(db->scalar(QString("select ") + QString::fromUtf8(c.expr)).toText(),
                  QString::fromUtf8(c.text))
            << c.expr;
    // Two nulls joined stay null, unlike one null beside a text.
    EXPECT_TRUE(db->scalar("select null & null").isNull());
    EXPECT_TRUE(db->scalar("select left(null, 2)").isNull());
    // 19 characters is a date and time to the second, as in '2024-01-05 00:00:00'.
    EXPECT_EQ(db->scalar("select now()").toText().size(), 19);
    // A pattern passed as a parameter uses the same wildcards.
    EXPECT_EQ(db->scalar("select 'Price(12)' like ?", {QString("price(*)")}).toLong(), 1);

    // A start of 0 or a negative length must fail with some DbError; its number is not pinned.
    EXPECT_NE(dbErrorOf([&] { db->scalar("select mid('abc', 0)"); }), 0);
    EXPECT_NE(dbErrorOf([&] { db->scalar("select left('abc', -1)"); }), 0);
    // An unknown function gives 3085, a syntax error 3075, and two statements in one execute 3142.
    EXPECT_EQ(dbErrorOf([&] { db->scalar("select nosuchfunction(1)"); }), 3085);
    EXPECT_EQ(dbErrorOf([&] { db->scalar("select 1 from"); }), 3075);
    EXPECT_EQ(dbErrorOf([&] { db->execute("select 1; select 2"); }), 3142);
}
