#include "output/ItemValues.h"

#include "platform/db/Database.h"
#include "support/ProgramFolder.h"
#include "support/TemplateFixture.h"

#include <gtest/gtest.h>

#include <vector>

using namespace jh;

namespace {

QString u8(const char* s) {
    return QString::fromUtf8(s);
}

// One item: its definition and its sample value (what document 0 shows).
struct ItemDef {
    const char* name;
    const char* type; // nullptr: Null
    bool automatic;
    const char* dflt;
    const char* sample;
    int autoId; // 0: Null
};

const std::vector<ItemDef> kItems = {
    {"单价", "数字", false, nullptr, "12.5", 1},
    {"数量", "数字", false, nullptr, "", 2},
    {"名称", nullptr, false, nullptr, "张三", 0},
    {"空类型", "", false, nullptr, nullptr, 3},
    {"Rate", "数字", false, nullptr, nullptr, 4},
    {"金额", "数字", true, "[单价]*[数量]", nullptr, 7},
    {"常数", "数字", true, "100", nullptr, 5},
    {"自引", "数字", true, "[自引]+[数量]", nullptr, 6},
    {"自己", "数字", true, "[自己]", nullptr, 8},
    {"环A", "数字", true, "[环B]", nullptr, 9},
    {"环B", "数字", true, "[环A]+[单价]", nullptr, 10},
    {"只有右括号在前", "数字", true, "]x[单价", nullptr, 11},
    {"右括号在前", "数字", true, "]x[单价]", nullptr, 12},
    {"嵌套", "数字", true, "[[单价]", nullptr, 13},
};

// Values of documents: (document, item, value).
struct Value {
    int doc;
    const char* item;
    const char* value;
};

const std::vector<Value> kValues = {
    {1, "单价", ""},    {1, "数量", ""},   // both empty
    {2, "单价", "5"},   {2, "数量", ""},   // the first has a value
    {3, "单价", ""},    {3, "数量", "4"},  // only the second has one
    {5, "常数", "100"},                    // an automatic item's stored value
    {-1, "单价", ""},   {-1, "数量", "9"}, // the temporary document: the opposite of the samples
    {0, "单价", ""},    {0, "数量", "7"},  // rows that document 0 does not print from
    {2, "Rate", "3"},
};

class ItemValues : public ::testing::Test {
protected:
    void SetUp() override {
        path = folder.newTemplate("values.ftd");
        const test::TemplateFixture t(path);
        const test::TemplateFixture::Batch batch(t);
        QList<test::ItemDef> items;
        for (const ItemDef& i : kItems)
            items.append({.name = u8(i.name),
                          .type = u8(i.type),
                          .automatic = i.automatic,
                          .dflt = test::Optional_Text(i.dflt),
                          .sample = test::Optional_Text(i.sample),
                          .order = i.autoId ? std::optional<qint64>(i.autoId) : std::nullopt});
        t.items(items);
        // An item without any type, which the program never writes.
        t.execute("update [Item] set [DataType] = Null where [TheName] = ?", {u8("名称")});
        for (const Value& v : kValues)
            t.value(v.doc, u8(v.item), u8(v.value));
    }

    QString missing() const { return folder.file("missing.ftd"); }
    qint64 count(const QString& sql, const QList<Variant>& params = {}) const {
        return Database::open(path)->scalar(sql, params).toLong();
    }

    test::ProgramFolder folder;
    QString path;
};

} // namespace

TEST_F(ItemValues, DefinitionLookUpsGiveTheirNoItemAnswerForAnythingUnreadable) {
    EXPECT_EQ(Get_Item_DataType(path, u8("单价")), u8("数字"));
    EXPECT_EQ(Get_Item_DataType(path, u8("名称")), u8("文本")); // Null type
    EXPECT_EQ(Get_Item_DataType(path, u8("空类型")), u8("文本"));
    EXPECT_EQ(Get_Item_DataType(path, u8("不存在")), u8("文本"));
    EXPECT_EQ(Get_Item_DataType(path, "rate"), u8("数字"));
    EXPECT_EQ(Get_Item_DataType(missing(), u8("单价")), u8("文本"));

    EXPECT_EQ(Get_Item_AutoID(path, u8("金额")), "7");
    EXPECT_EQ(Get_Item_AutoID(path, u8("名称")), ""); // Null order
    EXPECT_EQ(Get_Item_AutoID(path, u8("不存在")), "");
    EXPECT_EQ(Get_Item_AutoID(missing(), u8("金额")), "");

    EXPECT_TRUE(Is_Item_Public(path, u8("金额")));
    EXPECT_FALSE(Is_Item_Public(path, u8("单价")));
    EXPECT_FALSE(Is_Item_Public(path, u8("不存在")));
    EXPECT_FALSE(Is_Item_Public(missing(), u8("金额")));

    {
        auto db = Database::open(path);
        db->dropTable("Item");
    }
    EXPECT_EQ(Get_Item_DataType(path, u8("单价")), u8("文本"));
    EXPECT_EQ(Get_Item_AutoID(path, u8("金额")), "");
    EXPECT_FALSE(Is_Item_Public(path, u8("金额")));
    EXPECT_TRUE(Is_Item_Empty(path, u8("单价"), 2));
}

TEST_F(ItemValues, MaxAutoIdIsZeroWithoutItemsAndFailuresReachTheCaller) {
    EXPECT_EQ(Get_Max_Item_AutoID(path), 13);
    EXPECT_EQ(Get_Max_Item_AutoID(folder.newTemplate("empty.ftd")), 0);
    {
        auto db = Database::open(path);
        db->execute("update [Item] set [Auto_ID] = Null");
    }
    EXPECT_EQ(Get_Max_Item_AutoID(path), 0);
    EXPECT_THROW(Get_Max_Item_AutoID(missing()), DbError);
}

TEST_F(ItemValues, ValueReadsTakeTheRowOfTheItemAndDocument) {
    EXPECT_EQ(Get_File_Item_Content(u8("单价"), path), "12.5");
    EXPECT_EQ(Get_File_Item_Content(u8("空类型"), path), ""); // Null
    EXPECT_EQ(Get_File_Item_Content(u8("不存在"), path), "");

    EXPECT_EQ(Get_Doc_Item_Content(u8("单价"), path, 2), "5");
    EXPECT_EQ(Get_Doc_Item_Content(u8("数量"), path, 3), "4");
    EXPECT_EQ(Get_Doc_Item_Content(u8("数量"), path, -1), "9");
    EXPECT_EQ(Get_Doc_Item_Content("RATE", path, 2), "3");
    EXPECT_EQ(Get_Doc_Item_Content(u8("单价"), path, 4), ""); // no row
    // A name is a value, never part of the statement.
    EXPECT_EQ(Get_Doc_Item_Content("x' or '1'='1", path, 2), "");
    EXPECT_EQ(Get_Doc_Item_Content(u8("单价' or TheName<>'"), path, 2), "");
}

TEST_F(ItemValues, SaveChangesOnlyAnExistingRow) {
    Save_Doc_Item_Content(path, 2, u8("单价"), "O'Neil 的 7.5");
    EXPECT_EQ(Get_Doc_Item_Content(u8("单价"), path, 2), u8("O'Neil 的 7.5"));
    EXPECT_EQ(Get_Doc_Item_Content(u8("单价"), path, 3), ""); // other documents keep theirs
    EXPECT_EQ(Get_Doc_Item_Content(u8("单价"), path, -1), "");

    const qint64 rows = count("select count(*) from [td_Item]");
    Save_Doc_Item_Content(path, 4, u8("单价"), "1");
    Save_Doc_Item_Content(path, 2, "x' or '1'='1", "1");
    EXPECT_EQ(count("select count(*) from [td_Item]"), rows);
    EXPECT_EQ(count("select count(*) from [td_Item] where [Content] = '1'"), 0);
}

TEST_F(ItemValues, ValueOperationsLetDatabaseErrorsThrough) {
    EXPECT_THROW(Get_File_Item_Content(u8("单价"), missing()), DbError);
    EXPECT_THROW(Get_Doc_Item_Content(u8("单价"), missing(), 2), DbError);
    EXPECT_THROW(Save_Doc_Item_Content(missing(), 2, u8("单价"), "1"), DbError);
    {
        // A field missing from an older file is an error, never read as its
        // own name.
        auto db = Database::open(path);
        db->dropField("td_Item", "Content");
        db->dropField("Item", "Auto_ID");
    }
    EXPECT_THROW(Get_Doc_Item_Content(u8("单价"), path, 2), DbError);
    EXPECT_THROW(Get_Max_Item_AutoID(path), DbError);
    EXPECT_EQ(Get_Item_AutoID(path, u8("金额")), "");
    {
        auto db = Database::open(path);
        db->dropTable("td_Item");
    }
    EXPECT_THROW(Get_Doc_Item_Content(u8("单价"), path, 2), DbError);
    EXPECT_THROW(Save_Doc_Item_Content(path, 2, u8("单价"), "1"), DbError);
    EXPECT_EQ(Get_File_Item_Content(u8("单价"), path), "12.5");
}

// ------------------------------------------------------------ emptiness

namespace {

struct EmptyCase {
    const char* item;
    int doc;
    bool empty;
};

void PrintTo(const EmptyCase& c, std::ostream* os) {
    *os << c.item << " in document " << c.doc;
}

} // namespace

class ItemValuesEmpty : public ItemValues, public ::testing::WithParamInterface<EmptyCase> {};

TEST_P(ItemValuesEmpty, FollowsTheReferencesOfAutomaticItems) {
    EXPECT_EQ(Is_Item_Empty(path, u8(GetParam().item), GetParam().doc), GetParam().empty);
}

INSTANTIATE_TEST_SUITE_P(
    ItemValues, ItemValuesEmpty,
    ::testing::Values(
        // manual items: their own row in the document
        EmptyCase{"单价", 1, true}, EmptyCase{"单价", 2, false}, EmptyCase{"单价", 4, true},
        EmptyCase{"不存在", 2, true},
        // [单价]*[数量]: empty only when both are; 数量 is looked at only when 单价 is empty
        EmptyCase{"金额", 1, true}, EmptyCase{"金额", 2, false}, EmptyCase{"金额", 3, false},
        EmptyCase{"金额", 4, true},
        // a constant Default: the item's own stored value
        EmptyCase{"常数", 5, false}, EmptyCase{"常数", 4, true},
        // document 0 prints the sample values: they decide, whatever rows 0 has
        EmptyCase{"单价", 0, false}, EmptyCase{"数量", 0, true}, EmptyCase{"名称", 0, false},
        EmptyCase{"不存在", 0, true},
        // an automatic item's own sample value, its references not followed
        EmptyCase{"金额", 0, true},
        // the temporary document -1 is a document like any other: its own rows
        EmptyCase{"单价", -1, true}, EmptyCase{"数量", -1, false}, EmptyCase{"名称", -1, true},
        EmptyCase{"金额", -1, false},
        // self-references and cycles end; the other references answer
        EmptyCase{"自引", 3, false}, EmptyCase{"自引", 1, true}, EmptyCase{"自己", 2, true},
        EmptyCase{"环A", 2, false}, EmptyCase{"环A", 1, true}, EmptyCase{"环B", 2, false},
        // no reference can be tested: not empty
        EmptyCase{"只有右括号在前", 1, false},
        // references are found from each "[" to the first "]" after it: [[单价]
        // names "[单价" (no such item, empty) and then 单价
        EmptyCase{"右括号在前", 1, true}, EmptyCase{"右括号在前", 2, false}, EmptyCase{"嵌套", 1, true},
        EmptyCase{"嵌套", 2, false}));
