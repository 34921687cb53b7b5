// The document query: condition lines, the field and operator lists, and the
// documents the built query finds in a template.

#include "template_window/DocumentQuery.h"

#include "platform/db/Database.h"
#include "platform/db/Recordset.h"
#include "support/ProgramFolder.h"
#include "support/TemplateFixture.h"

#include <gtest/gtest.h>

using namespace jh;
using namespace jh::test;

namespace {

// Every Chinese and other non-ASCII literal in these tests goes through here, so expected QStrings
// are built from the UTF-8 bytes of the source.
QString u(const char* utf8) {
    return QString::fromUtf8(utf8);
}

// Each case pairs a condition with the whole line it shows and the part GetContent cuts from that
// line. The connector fills five columns: five spaces for None, "And  " or "Or   ". Contains and
// NotContains wrap the value in stars, so an empty value still gives '**'. The last case checks
// that an = inside the value does not end the content early.
TEST(DocumentQueryLines, LineTextAndItsValuePart) {
    const struct {
        QueryConnector connector;
        const char* field;
        QueryOperator op;
        const char* value;
        const char* line;
        const char* content;
    } cases[] = {
        {QueryConnector::None, "{文档名称}", QueryOperator::Equal, "甲", "     {文档名称} = '甲'", "'甲'"},
        {QueryConnector::And, "[单价(*)]", QueryOperator::GreaterEqual, "9", "And  [单价(*)] >= '9'", "'9'"},
        {QueryConnector::Or, "{打印者}", QueryOperator::Contains, "a", "Or   {打印者} Like '*a*'", "'*a*'"},
        {QueryConnector::Or, "[x]", QueryOperator::NotContains, "", "Or   [x] Not Like '**'", "'**'"},
        {QueryConnector::And, "[x]", QueryOperator::NotEqual, "a = b", "And  [x] <> 'a = b'", "'a = b'"},
    };
    for (const auto& c : cases) {
        const QueryCondition condition{c.connector, u(c.field), c.op, u(c.value)};
        EXPECT_EQ(condition.line(), u(c.line));
        EXPECT_EQ(GetContent(condition.line()), u(c.content)) << c.line;
    }
    // With no operator to cut at, GetContent returns its input unchanged, empty text included.
    EXPECT_EQ(GetContent(QString()), QString());
    EXPECT_EQ(GetContent(u("no operator")), u("no operator"));
}

TEST(DocumentQueryLines, FieldEntries) {
    // The five fixed document entries in braces come first, then each item name in brackets in
    // first-seen order. The numbered items 单价(1) and 单价(2) become the one group entry [单价(*)]. A
    // repeated 名称 is listed once, and a(b, which has no number in parentheses, stays its own
    // entry.
    const QStringList entries =
        Query_Field_Entries({u("名称"), u("单价(1)"), u("单价(2)"), u("a(b"), u("备注"), u("名称")});
    EXPECT_EQ(entries, (QStringList{u("{文档名称}"), u("{创建者}"), u("{修改者}"), u("{打印次数}"),
                                    u("{打印者}"), u("[名称]"), u("[单价(*)]"), u("[a(b]"), u("[备注]")}));
    // Only braced entries map to a document column, {打印次数} to 打印数量 for example; an item entry
    // gives empty text.
    EXPECT_EQ(Query_Document_Column(u("{打印次数}")), u("打印数量"));
    EXPECT_EQ(Query_Document_Column(u("[名称]")), QString());
    // An item pattern escapes #, [, * and ? as one-character classes, so a#[1]*? becomes
    // a[#][[]1][*][?]. The star of a group entry stays a wildcard so it can match every number.
    EXPECT_EQ(Query_Item_Pattern(u("[单价(*)]")), u("单价(*)"));
    EXPECT_EQ(Query_Item_Pattern(u("[a#[1]*?]")), u("a[#][[]1][*][?]"));
    // Escape_Like brackets all four Like specials and leaves ] alone. Contains_Pattern escapes
    // only # and [, keeps the user's * and ? as wildcards and adds a star at each end, so D1*5?
    // becomes *D1*5?*.
    EXPECT_EQ(Escape_Like(u("*?#[]")), u("[*][?][#][[]]"));
    EXPECT_EQ(Contains_Pattern(u("D1*5?")), u("*D1*5?*"));
    EXPECT_EQ(Contains_Pattern(u("#[")), u("*[#][[]*"));
}

TEST(DocumentQueryLines, ListDropsDuplicateLinesAndGivesConnectors) {
    QueryConditionList list;
    // The first argument picks And when true and Or when false; the first line's connector shows
    // as blank whatever is passed.
    EXPECT_TRUE(list.Add(false, u("[a]"), QueryOperator::Equal, u("1")));
    EXPECT_TRUE(list.Add(true, u("[b]"), QueryOperator::Equal, u("1")));
    // Add refuses a line equal to one already listed and returns false. The same condition with Or
    // in place of And is a different line and is kept.
    EXPECT_FALSE(list.Add(true, u("[b]"), QueryOperator::Equal, u("1")));
    EXPECT_TRUE(list.Add(false, u("[b]"), QueryOperator::Equal, u("1")));
    EXPECT_EQ(list.Lines(), (QStringList{u("     [a] = '1'"), u("And  [b] = '1'"), u("Or   [b] = '1'")}));
    // An index past the end is ignored; removing the first line leaves the next one with its And
    // text as shown.
    list.Remove(7);
    list.Remove(0);
    EXPECT_EQ(list.Lines(), (QStringList{u("And  [b] = '1'"), u("Or   [b] = '1'")}));
    list.Clear();
    // With no lines the built query is empty text.
    EXPECT_TRUE(list.Query().isEmpty());
}

// The names of the documents a query finds in a template, sorted.
QStringList Found_Documents(const TemplateFixture& fixture, const DocumentQuery& query) {
    // The statement and its parameters run as built. Sorting makes the result independent of row
    // order, and names() sorts the expected list the same way.
    auto rs = fixture.db()->openRecordset(query.sql, query.params);
    QStringList names;
    for (; !rs->isEOF(); rs->MoveNext())
        names << rs->value(QStringLiteral("名称")).toText();
    names.sort();
    return names;
}

// Documents 甲 … 戊 with their creators, print counts and item values.
class DocumentQueryRun : public ::testing::Test {
protected:
    void SetUp() override {
        TemplateFixture::Batch batch(fixture);
        fixture.items(
            {{.name = u("金额")}, {.name = u("单价(1)")}, {.name = u("单价(2)")}, {.name = u("备注")}});
        // Each note holds a character Like treats specially, or a quote and a percent sign. 丁 has
        // no creator, an empty amount and no note at all, which the Null and star cases rely on.
        const struct {
            const char* name;
            const char* creator;
            int printed;
            const char* amount;
            const char* price1;
            const char* price2;
            const char* note;
        } docs[] = {
            {"甲", "张三", 0, "100", "5", "7", "it's 50%"}, {"乙", "李四", 2, "9", "8", "1", "a*b"},
            {"丙", "张三", 1, "55", "3", "30", "[急]"},     {"丁", nullptr, 3, "", "1", "2", nullptr},
            {"戊", "王五", 0, "70", "9", "9", "#1"},
        };
        for (const auto& d : docs) {
            QList<std::pair<QString, Variant>> values{
                {u("金额"), u(d.amount)}, {u("单价(1)"), u(d.price1)}, {u("单价(2)"), u(d.price2)}};
            // Skipping the note for 丁 means it has no 备注 value row at all, not an empty one.
            if (d.note) values.append({u("备注"), u(d.note)});
            const qint64 id = fixture.document(u(d.name), values, Variant(d.printed));
            // The creator is written after the document exists; a null creator stores Null in
            // CreateMan.
            fixture.execute(QStringLiteral("update [TaoDa] set [CreateMan] = ? where [id] = ?"),
                            {d.creator ? Variant(u(d.creator)) : Variant(), Variant(id)});
        }
    }

    // No type map is given, so every item value in this fixture compares as text.
    QStringList found(const QList<QueryCondition>& conditions) {
        return Found_Documents(fixture, Build_Document_Query(conditions));
    }

    // Declared before fixture because fixture's initializer calls folder.newTemplate, and members
    // are built in declaration order.
    ProgramFolder folder;
    TemplateFixture fixture{folder.newTemplate(QStringLiteral("q.ftd"))};
};

// Splits the expected names at spaces and sorts them to compare with Found_Documents; an empty
// string gives an empty list.
QStringList names(const char* spaced) {
    QStringList out = u(spaced).split(u' ', Qt::SkipEmptyParts);
    out.sort();
    return out;
}

TEST_F(DocumentQueryRun, FindsTheDocumentsThatMeetTheConditions) {
    using C = QueryConnector;
    using O = QueryOperator;
    // Worked through the data: as text '9', '55' and '70' are all greater than '100' while '100'
    // is not, so Greater 100 finds 乙 丙 戊. Between 5 and 8 as text keeps only '55' and '70'. Each
    // item value is a row of its own, so two items joined by And never meet in one row. And binds
    // to the condition before it: 甲 matches by name alone, while 乙's amount is 9, not 55. A
    // leading Or is dropped.
    const struct {
        const char* what;
        QList<QueryCondition> conditions;
        const char* found;
    } cases[] = {
        {"name equal", {{C::None, u("{文档名称}"), O::Equal, u("乙")}}, "乙"},
        {"creator", {{C::None, u("{创建者}"), O::Equal, u("张三")}}, "甲 丙"},
        {"empty value: Null never matches", {{C::None, u("{创建者}"), O::Equal, u("")}}, ""},
        {"contains empty: every non-Null", {{C::None, u("{创建者}"), O::Contains, u("")}}, "甲 乙 丙 戊"},
        {"not contains", {{C::None, u("{创建者}"), O::NotContains, u("张")}}, "乙 戊"},
        {"print count", {{C::None, u("{打印次数}"), O::GreaterEqual, u("2")}}, "乙 丁"},
        {"item values compare as text", {{C::None, u("[金额]"), O::Greater, u("100")}}, "乙 丙 戊"},
        {"between on one item",
         {{C::None, u("[金额]"), O::Greater, u("5")}, {C::And, u("[金额]"), O::Less, u("8")}},
         "丙 戊"},
        {"two items joined by and: never the same row",
         {{C::None, u("[金额]"), O::Equal, u("100")}, {C::And, u("[备注]"), O::Equal, u("a*b")}},
         ""},
        {"two items joined by or",
         {{C::None, u("[金额]"), O::Equal, u("100")}, {C::Or, u("[备注]"), O::Equal, u("a*b")}},
         "甲 乙"},
        {"group entry: any number", {{C::None, u("[单价(*)]"), O::Equal, u("30")}}, "丙"},
        {"group entry against the other number", {{C::None, u("[单价(*)]"), O::Equal, u("7")}}, "甲"},
        {"A or B, then T: A, or B and T",
         {{C::None, u("{文档名称}"), O::Equal, u("甲")},
          {C::Or, u("{文档名称}"), O::Equal, u("乙")},
          {C::And, u("[金额]"), O::Equal, u("55")}},
         "甲"},
        {"first of each group drops its connector",
         {{C::Or, u("[金额]"), O::Equal, u("9")}, {C::Or, u("{创建者}"), O::Equal, u("李四")}},
         "乙"},
        // The user's own * and ? are wildcards inside the value.
        {"star inside the value", {{C::None, u("[金额]"), O::Contains, u("1*0")}}, "甲"},
        {"star alone: every value", {{C::None, u("[备注]"), O::Contains, u("*")}}, "甲 乙 丙 戊"},
        {"star between words", {{C::None, u("{文档名称}"), O::Contains, u("甲*")}}, "甲"},
        {"question mark: one character", {{C::None, u("[金额]"), O::Contains, u("5?")}}, "丙"},
        {"question mark needs its character", {{C::None, u("[备注]"), O::Contains, u("#1?")}}, ""},
        {"not contains with a star", {{C::None, u("[备注]"), O::NotContains, u("a*b")}}, "甲 丙 戊"},
        {"star in a document column", {{C::None, u("{创建者}"), O::Contains, u("张*")}}, "甲 丙"},
        {"bracket is literal", {{C::None, u("[备注]"), O::Contains, u("[急")}}, "丙"},
        {"hash is literal", {{C::None, u("[备注]"), O::Contains, u("#")}}, "戊"},
        {"quote and percent", {{C::None, u("[备注]"), O::Contains, u("'s 50%")}}, "甲"},
        {"percent is no wildcard", {{C::None, u("[备注]"), O::Contains, u("%5")}}, ""},
    };
    // Percent and # are literal here: '%5' does not occur in "it's 50%", and '#1?' needs a
    // character after 戊's note '#1', so both find nothing.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(found(c.conditions), names(c.found));
    }
}

TEST_F(DocumentQueryRun, ValuesNeverBecomeStatementText) {
    // The value holds quotes that would change the condition if spliced into the statement. It
    // must be absent from the SQL, passed as the only parameter, and, matching no name, find
    // nothing.
    const QString hostile = u("x' or '1'='1");
    const DocumentQuery query =
        Build_Document_Query({{QueryConnector::None, u("{文档名称}"), QueryOperator::Equal, hostile}});
    EXPECT_FALSE(query.sql.contains(hostile));
    EXPECT_EQ(query.params, QList<Variant>{Variant(hostile)});
    EXPECT_TRUE(found({{QueryConnector::None, u("{文档名称}"), QueryOperator::Equal, hostile}}).isEmpty());
}

} // namespace

namespace {

// Documents whose values are kept as typed: a number item, a group of number
// items, a date item in the forms a date may be typed, and a text item.
class TypedDocumentQuery : public ::testing::Test {
protected:
    void SetUp() override {
        TemplateFixture::Batch batch(fixture);
        fixture.items({{.name = u("金额"), .type = u("数字")},
                       {.name = u("单价(1)"), .type = u("数字")},
                       {.name = u("单价(2)"), .type = u("数字")},
                       {.name = u("日期"), .type = u("日期")},
                       {.name = u("备注")}});
        // 丁 holds text that is no number and no date, and 戊 leaves every value empty. 备注 repeats
        // each amount as text, so the same strings are compared once as numbers and once as text.
        const struct {
            const char* name;
            const char* amount;
            const char* price1;
            const char* price2;
            const char* date;
        } docs[] = {
            {"甲", "88", "9", "100", "2024-2-1"},
            {"乙", "175", "12.5", "", "2024-10-01 09:30"},
            {"丙", "1234.5", "", "", "2024年1月15日"},
            {"丁", "约一百", "", "", "不详"}, // kept after 无效的数字格式 was answered Yes
            {"戊", "", "", "", ""},
        };
        for (const auto& d : docs)
            fixture.document(u(d.name), {{u("金额"), u(d.amount)},
                                         {u("单价(1)"), u(d.price1)},
                                         {u("单价(2)"), u(d.price2)},
                                         {u("日期"), u(d.date)},
                                         {u("备注"), u(d.amount)}});
    }

    QStringList found(const QueryCondition& condition) {
        // Maps each item name to its type, which lets Build_Document_Query compare 数字 and 日期
        // entries by value instead of as text.
        const QHash<QString, QString> types =
            Query_Entry_Types({u("金额"), u("单价(1)"), u("单价(2)"), u("日期"), u("备注")},
                              {u("数字"), u("数字"), u("数字"), u("日期"), u("文本")});
        return Found_Documents(fixture, Build_Document_Query({condition}, types));
    }

    ProgramFolder folder;
    TemplateFixture fixture{folder.newTemplate(QStringLiteral("typed.ftd"))};
};

} // namespace

// Number items compare as numbers and date items as dates; a stored value that
// is no number (no date) meets no comparison; the text item, a value that is
// itself no number and 包含 compare the text.
TEST_F(TypedDocumentQuery, NumbersAndDatesCompareByValue) {
    using O = QueryOperator;
    // As numbers 175 and 1234.5 exceed 150. The same strings in the 备注 text item compare by
    // characters: '88', '175' and '约一百' sort after '150', while '1234.5' does not. Dates typed as
    // 2024/2/1 and 2024-2-1, or 2024-01-15 and 2024年1月15日, compare equal.
    const struct {
        const char* field;
        O op;
        const char* value;
        const char* found;
    } cases[] = {
        {"[金额]", O::Greater, "150", "乙 丙"},
        {"[金额]", O::GreaterEqual, "175", "乙 丙"},
        {"[金额]", O::Less, "100", "甲"},
        {"[金额]", O::LessEqual, "88", "甲"},
        {"[金额]", O::Equal, "88.0", "甲"},
        {"[金额]", O::NotEqual, "88", "乙 丙"},
        {"[单价(*)]", O::Greater, "10", "甲 乙"},
        {"[日期]", O::Less, "2024-2-1", "丙"},
        {"[日期]", O::GreaterEqual, "2024/2/1", "甲 乙"},
        {"[日期]", O::Greater, "2024年9月30日", "乙"},
        {"[日期]", O::Equal, "2024-01-15", "丙"},
        {"[备注]", O::Greater, "150", "丁 乙 甲"},
        {"[金额]", O::Equal, "", "戊"},
        {"[金额]", O::Equal, "约一百", "丁"},
        {"[金额]", O::Contains, "3", "丙"},
        {"[日期]", O::Contains, "10", "乙"},
    };
    // Equal to empty text finds 戊, whose amount is empty. 丁's 约一百 and 不详 meet only Equal with that
    // very text. Contains looks at the stored text, so 10 finds 乙's 2024-10-01 and not 甲's
    // 2024-2-1.
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.field) + " " + c.value);
        EXPECT_EQ(found({QueryConnector::None, u(c.field), c.op, u(c.value)}), names(c.found));
    }
}

// The group entry takes 数字 from 单价(1), its first item, although 单价(2) is 文本. The repeated 备注 keeps
// its first type, and document entries get no type.
TEST(DocumentQueryLines, AnEntryComparesByTheTypeOfItsFirstItem) {
    const QHash<QString, QString> types = Query_Entry_Types(
        {u("单价(1)"), u("单价(2)"), u("备注"), u("备注")}, {u("数字"), u("文本"), u("文本"), u("日期")});
    EXPECT_EQ(types.value(u("[单价(*)]")), u("数字"));
    EXPECT_EQ(types.value(u("[备注]")), u("文本"));
    EXPECT_FALSE(types.contains(u("{文档名称}")));
}
