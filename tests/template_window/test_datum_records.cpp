// Library records meeting a template's items: the value list of a bound item,
// the look-up of a picked key value and saving a document into its libraries.

#include "template_window/DatumRecords.h"

#include "core/AppState.h"
#include "platform/db/Database.h"
#include "support/ProgramFolder.h"
#include "support/TemplateFixture.h"
#include "template_window/DatumFixture.h"

#include <QDate>

#include <gtest/gtest.h>

using namespace jh;
using namespace jh::test;

namespace {

// The library name, shared by the definition, the bindings and the row helpers.
const QString k客户 = QStringLiteral("客户");

// The library 客户 (名称 the key, 地址, 开户行, 账号) and a template whose items
// are bound to it.
class DatumRecords : public ::testing::Test {
protected:
    void SetUp() override {
        // Only 名称 is marked as key. The lengths 40 and 10 limit 地址 and 账号; ValueTooLong depends on
        // 账号's limit of 10.
        Define_Library(k客户, {{.name = QStringLiteral("名称"), .key = true},
                               {.name = QStringLiteral("地址"), .length = 40},
                               {.name = QStringLiteral("开户行")},
                               {.name = QStringLiteral("账号"), .length = 10}});
    }

    // An empty library or field leaves the item only half bound; the look-up and save tests use
    // such items as cases that must stop.
    void bind(const QString& item, const QString& library, const QString& field) const {
        fixture.item({.name = item, .datum = library, .datumField = field});
    }
    // Four items bound to the 客户 fields of the same names, plus 备注, which is bound to nothing.
    void customerItems() const {
        bind(QStringLiteral("名称"), k客户, QStringLiteral("名称"));
        bind(QStringLiteral("地址"), k客户, QStringLiteral("地址"));
        bind(QStringLiteral("开户行"), k客户, QStringLiteral("开户行"));
        bind(QStringLiteral("账号"), k客户, QStringLiteral("账号"));
        fixture.item({.name = QStringLiteral("备注")});
    }
    // An empty optional means the look-up cannot start for that item. A match whose `found` is
    // false means the key was looked up but not found.
    std::optional<DatumMatch> resolve(const QString& item, const QString& key) {
        return Resolve_Datum_Key(*fixture.db(), *Shared_Settings_DB(), item, key);
    }
    // The document id is narrowed to qint32 for Save_Document_To_Datum.
    DatumSaveReport save(qint64 doc) {
        return Save_Document_To_Datum(*fixture.db(), *Shared_Settings_DB(), qint32(doc));
    }

    ProgramFolder folder;
    TemplateFixture fixture{folder.newTemplate(QStringLiteral("t.ftd"))};
};

// ---------------------------------------------------------------------------
// The look-up

TEST_F(DatumRecords, LookUpStopsWithoutABoundKeyItem) {
    customerItems();
    Define_Library(QStringLiteral("银行"), {{.name = QStringLiteral("行名")}});
    bind(QStringLiteral("只有库"), k客户, QString());
    bind(QStringLiteral("只有字段"), QString(), QStringLiteral("名称"));
    bind(QStringLiteral("已删库"), QStringLiteral("旧库"), QStringLiteral("名称"));
    bind(QStringLiteral("无字段行"), k客户, QStringLiteral("传真"));
    bind(QStringLiteral("行名"), QStringLiteral("银行"), QStringLiteral("行名"));
    Add_Library_Row(k客户, {{QStringLiteral("名称"), QStringLiteral("甲")}});
    // The look-up stops in each of these cases: no such item, an unbound item, library without
    // field, field without library, a library that does not exist, a field the library lacks, a
    // non-key field, and a library whose only field is not marked as key.
    const char* stops[] = {"没有的项", "备注", "只有库", "只有字段", "已删库", "无字段行",
                           "地址",  // bound, but not to the key
                           "行名"}; // the only field of its library, not marked as key
    for (const char* item : stops) {
        SCOPED_TRACE(item);
        EXPECT_FALSE(resolve(QString::fromUtf8(item), QStringLiteral("甲")));
    }
    // The same data resolves through the real key item, so each stop above fails for its own
    // reason.
    EXPECT_TRUE(resolve(QStringLiteral("名称"), QStringLiteral("甲")));
}

TEST_F(DatumRecords, LookUpFillsBoundItemsFromTheKeyRow) {
    customerItems();
    Define_Library(QStringLiteral("银行"), {{.name = QStringLiteral("开户行"), .key = true}});
    bind(QStringLiteral("银行名"), QStringLiteral("银行"), QStringLiteral("开户行"));
    // Both rows match "O'BRIEN 公司" when case is ignored. The first row wins, which is why the
    // table below expects 北京 and not 上海. The apostrophe is part of the key text.
    Add_Library_Row(k客户, {{QStringLiteral("名称"), QStringLiteral("O'Brien 公司")},
                            {QStringLiteral("地址"), QStringLiteral("北京")},
                            {QStringLiteral("开户行"), QStringLiteral("")}});
    Add_Library_Row(k客户, {{QStringLiteral("名称"), QStringLiteral("o'brien 公司")},
                            {QStringLiteral("地址"), QStringLiteral("上海")}});
    // Picked in another letter case; the first of the two rows counts.
    const std::optional<DatumMatch> match = resolve(QStringLiteral("名称"), QStringLiteral("O'BRIEN 公司"));
    ASSERT_TRUE(match);
    ASSERT_TRUE(match->found);
    const DatumBindings bindings(*fixture.db());
    // grid and canvas hold what each target gets, or nullopt when the item is left alone. An empty
    // or Null library value leaves the value grid as it was but clears the canvas box. An item
    // bound to another library still takes this row's column of the same field name on the canvas.
    // Items that are unbound, or not items at all, get nothing on either target.
    const struct {
        const char* item;
        std::optional<QString> grid, canvas;
    } cases[] = {
        {"名称", QStringLiteral("O'Brien 公司"), QStringLiteral("O'Brien 公司")},
        {"地址", QStringLiteral("北京"), QStringLiteral("北京")},
        {"开户行", std::nullopt, QStringLiteral("")}, // empty: the grid keeps, the canvas clears
        {"账号", std::nullopt, QStringLiteral("")},   // Null
        {"银行名", std::nullopt, QStringLiteral("")}, // another library's item naming a column of the row
        {"备注", std::nullopt, std::nullopt},
        {"没有的项", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.item);
        const QString item = QString::fromUtf8(c.item);
        EXPECT_EQ(Datum_Fill_Value(*match, bindings, item, DatumFillTarget::ValueGrid), c.grid);
        EXPECT_EQ(Datum_Fill_Value(*match, bindings, item, DatumFillTarget::Canvas), c.canvas);
    }
}

TEST_F(DatumRecords, LookUpOfAnUnknownKeyFillsNothing) {
    customerItems();
    Add_Library_Row(k客户, {{QStringLiteral("名称"), QStringLiteral("甲")},
                            {QStringLiteral("地址"), QStringLiteral("北京")}});
    const std::optional<DatumMatch> match = resolve(QStringLiteral("名称"), QStringLiteral("乙"));
    ASSERT_TRUE(match);
    // The look-up can start, but the key is not in the library, so `found` is false and no bound
    // item gets a value.
    EXPECT_FALSE(match->found);
    const DatumBindings bindings(*fixture.db());
    EXPECT_FALSE(Datum_Fill_Value(*match, bindings, QStringLiteral("地址"), DatumFillTarget::Canvas));
}

TEST_F(DatumRecords, GroupedKeyFillsOnlyItsGroup) {
    // Two groups of 名称 and 地址 carry the suffixes (1) and (2); the plain 地址 has no suffix.
    for (const char* suffix : {"(1)", "(2)"}) {
        bind(QStringLiteral("名称") + QString::fromUtf8(suffix), k客户, QStringLiteral("名称"));
        bind(QStringLiteral("地址") + QString::fromUtf8(suffix), k客户, QStringLiteral("地址"));
    }
    bind(QStringLiteral("地址"), k客户, QStringLiteral("地址"));
    Add_Library_Row(k客户, {{QStringLiteral("名称"), QStringLiteral("甲")},
                            {QStringLiteral("地址"), QStringLiteral("北京")}});
    const DatumBindings bindings(*fixture.db());
    const struct {
        const char* key;
        std::vector<const char*> filled;
    } cases[] = {
        {"名称(2)", {"名称(2)", "地址(2)"}},
        {"名称(1)", {"名称(1)", "地址(1)"}},
    };
    // A key item with a suffix fills only the items that share its suffix. The plain 地址 is not
    // filled by either group.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        const std::optional<DatumMatch> match = resolve(QString::fromUtf8(c.key), QStringLiteral("甲"));
        ASSERT_TRUE(match);
        QStringList filled;
        for (const char* item : {"名称(1)", "地址(1)", "名称(2)", "地址(2)", "地址"})
            if (Datum_Fill_Value(*match, bindings, QString::fromUtf8(item), DatumFillTarget::ValueGrid))
                filled << QString::fromUtf8(item);
        QStringList expected;
        for (const char* item : c.filled)
            expected << QString::fromUtf8(item);
        EXPECT_EQ(filled, expected);
    }
    // A key without a suffix fills every bound item, grouped or not.
    bind(QStringLiteral("名称"), k客户, QStringLiteral("名称"));
    const std::optional<DatumMatch> plain = resolve(QStringLiteral("名称"), QStringLiteral("甲"));
    ASSERT_TRUE(plain);
    const DatumBindings all(*fixture.db());
    for (const char* item : {"地址(1)", "地址(2)", "地址"})
        EXPECT_TRUE(Datum_Fill_Value(*plain, all, QString::fromUtf8(item), DatumFillTarget::ValueGrid))
            << item;
}

TEST_F(DatumRecords, GroupSuffixOfTheLookUp) {
    const struct {
        const char* name;
        const char* suffix;
    } cases[] = {{"客户(2)", "(2)"}, {"客户", ""},  {"客户()", ""},
                 {"a(1)(2)", "(1)"}, {"a)", "(a)"}, {"(x", ""}};
    for (const auto& c : cases)
        EXPECT_EQ(Lookup_Group_Suffix(QString::fromUtf8(c.name)), QString::fromUtf8(c.suffix)) << c.name;
}

// ---------------------------------------------------------------------------
// Value lists

TEST_F(DatumRecords, BoundItemListsItsLibraryValuesOnly) {
    customerItems();
    bind(QStringLiteral("已删库"), QStringLiteral("旧库"), QStringLiteral("名称"));
    bind(QStringLiteral("只有库"), k客户, QString());
    const qint64 doc =
        fixture.document(QStringLiteral("d"), {{QStringLiteral("地址"), QStringLiteral("历史")},
                                               {QStringLiteral("只有库"), QStringLiteral("历史值")},
                                               {QStringLiteral("已删库"), QStringLiteral("x")}});
    Q_UNUSED(doc);
    Add_Library_Row(k客户, {{QStringLiteral("名称"), QStringLiteral(" 甲 ")},
                            {QStringLiteral("地址"), QStringLiteral("北京")}});
    Add_Library_Row(k客户, {{QStringLiteral("名称"), QStringLiteral("乙")},
                            {QStringLiteral("地址"), QStringLiteral("北京")}});
    // A name made only of blanks is dropped after trimming and never becomes an entry.
    Add_Library_Row(k客户, {{QStringLiteral("名称"), QStringLiteral("  ")}});
    Add_Library_Row(k客户, {{QStringLiteral("名称"), QStringLiteral("甲")}});
    Database& settings = *Shared_Settings_DB();
    auto list = [&](const char* item) {
        return Value_List_Entries(*fixture.db(), settings, QString::fromUtf8(item));
    };
    // Distinct before trimming: " 甲 " and "甲" give two equal entries.
    EXPECT_EQ(list("名称"), (QStringList{QStringLiteral("甲"), QStringLiteral("乙"), QStringLiteral("甲")}));
    // Two 北京 rows give one entry, because the distinct step sees equal text. 账号 has no values, so
    // its list is empty.
    EXPECT_EQ(list("地址"), QStringList{QStringLiteral("北京")});
    EXPECT_EQ(list("账号"), QStringList());
    EXPECT_EQ(list("已删库"), QStringList());
    // Bound to a library but to no field, 只有库 falls back to the values documents hold for it.
    EXPECT_EQ(list("只有库"), QStringList{QStringLiteral("历史值")});
}

TEST_F(DatumRecords, UnboundItemListsItsValuesInTheTwentyNewestDocuments) {
    fixture.item({.name = QStringLiteral("备注")});
    // With i % 23, documents 23 to 25 hold v0 to v2. Documents 1 and 2 also hold v1 and v2, but
    // they lie outside the newest 20, so v1 and v2 appear only through documents 24 and 25.
    for (int i = 1; i <= 25; ++i)
        fixture.document(QStringLiteral("d%1").arg(i),
                         {{QStringLiteral("备注"), QStringLiteral("v%1").arg(i % 23)}});
    const qint64 last =
        fixture.document(QStringLiteral("长"), {{QStringLiteral("备注"), QString(300, u'x')}});
    Q_UNUSED(last);
    QStringList entries = Value_List_Entries(*fixture.db(), *Shared_Settings_DB(), QStringLiteral("备注"));
    // Sorted on both sides, so only the set of entries is compared, not their order.
    entries.sort();
    // Documents 7 to 26: v7 … v22, v0, v1, v2 and the long value cut to 255.
    QStringList expected{QString(255, u'x')};
    for (int i : {0, 1, 2, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22})
        expected << QStringLiteral("v%1").arg(i);
    expected.sort();
    EXPECT_EQ(entries, expected);
}

// A deleted document leaves its value rows behind until the template is
// tidied: they are no document's values, and the document before the 20
// newest takes its place.
TEST_F(DatumRecords, HistoryTakesTheTwentyNewestDocumentsThatExist) {
    fixture.item({.name = QStringLiteral("备注")});
    QList<qint64> ids;
    // Document i holds v<i>, so each entry shows which document it came from.
    for (int i = 1; i <= 23; ++i)
        ids << fixture.document(QStringLiteral("d%1").arg(i),
                                {{QStringLiteral("备注"), QStringLiteral("v%1").arg(i)}});
    // One in the middle of the newest and the newest itself.
    for (int gone : {12, 23})
        fixture.execute(QStringLiteral("delete from [TaoDa] where [id] = ?"), {Variant(ids[gone - 1])});
    // The deleted document's value row is still stored, so the expected list proves the history
    // ignores it.
    ASSERT_EQ(
        fixture.scalar(QStringLiteral("select count(*) from [td_Item] where [Content] = 'v12'")).toLong(), 1);
    QStringList entries = Value_List_Entries(*fixture.db(), *Shared_Settings_DB(), QStringLiteral("备注"));
    entries.sort();
    QStringList expected;
    // 21 documents are left (1 to 11 and 13 to 22). The newest 20 of them are 2 to 22 without 12,
    // so v1 drops out.
    for (int i = 2; i <= 22; ++i)
        if (i != 12) expected << QStringLiteral("v%1").arg(i);
    expected.sort();
    EXPECT_EQ(entries, expected);
}

// ---------------------------------------------------------------------------
// Saving a document into the library

TEST_F(DatumRecords, SaveAddsThenUpdatesTheKeyRow) {
    customerItems();
    const qint64 doc =
        fixture.document(QStringLiteral("d"), {{QStringLiteral("名称"), QStringLiteral("ABC")},
                                               {QStringLiteral("地址"), QStringLiteral("北京")},
                                               {QStringLiteral("开户行"), Variant()}});
    // 名称 "ABC" is not in the library, so one row is added.
    DatumSaveReport report = save(doc);
    EXPECT_FALSE(report.failed());
    EXPECT_EQ(report.added(), 1);
    EXPECT_EQ(report.updated(), 0);
    // 开户行's Null value is written as the empty text; 账号 has no value row.
    EXPECT_EQ(Library_Rows(k客户), QStringList{QStringLiteral("ABC|北京||<null>")});
    EXPECT_EQ(Shared_Settings_DB()->scalar(QStringLiteral("select [CreateTime] from [D_客户]")).toText(),
              QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")));
    EXPECT_EQ(report.message(), QStringLiteral("该文档资料成功保存到常用资料库"));

    // Saved again in another letter case, with an emptied address.
    fixture.execute(QStringLiteral("update [td_Item] set [Content] = ? where [TheName] = ?"),
                    {QStringLiteral("abc"), QStringLiteral("名称")});
    fixture.execute(QStringLiteral("update [td_Item] set [Content] = ? where [TheName] = ?"),
                    {QStringLiteral(""), QStringLiteral("地址")});
    // "abc" finds the "ABC" row without regard to case, so the row is updated, its key rewritten,
    // and the empty address stored as empty text.
    report = save(doc);
    EXPECT_EQ(report.added(), 0);
    EXPECT_EQ(report.updated(), 1);
    EXPECT_EQ(report.message(), QStringLiteral("该文档资料成功保存到常用资料库"));
    EXPECT_EQ(Library_Rows(k客户), QStringList{QStringLiteral("abc|||<null>")});
}

TEST_F(DatumRecords, SaveKeepsColumnsNoItemCovers) {
    bind(QStringLiteral("名称"), k客户, QStringLiteral("名称"));
    Add_Library_Row(k客户, {{QStringLiteral("名称"), QStringLiteral("甲")},
                            {QStringLiteral("地址"), QStringLiteral("北京")}});
    Add_Library_Row(k客户,
                    {{QStringLiteral("名称"), Variant()}, {QStringLiteral("地址"), QStringLiteral("空键")}});
    const qint64 doc =
        fixture.document(QStringLiteral("d"), {{QStringLiteral("名称"), QStringLiteral("甲")}});
    // Only 名称 is bound, so updating 甲's row keeps its 地址 北京.
    EXPECT_EQ(save(doc).updated(), 1);
    // An empty key finds no row whose key is Null: a row with the empty key is added.
    const qint64 blank =
        fixture.document(QStringLiteral("e"), {{QStringLiteral("名称"), QStringLiteral("")}});
    EXPECT_EQ(save(blank).added(), 1);
    // The Null-key row is left as it was; the new row has the empty key and Null in every column
    // no item covers.
    EXPECT_EQ(Library_Rows(k客户), (QStringList{QStringLiteral("甲|北京|<null>|<null>"),
                                                QStringLiteral("<null>|空键|<null>|<null>"),
                                                QStringLiteral("|<null>|<null>|<null>")}));
}

TEST_F(DatumRecords, SaveStoresOneRowPerGroupedKeyItem) {
    for (const char* suffix : {"(1)", "(2)"}) {
        bind(QStringLiteral("名称") + QString::fromUtf8(suffix), k客户, QStringLiteral("名称"));
        bind(QStringLiteral("地址") + QString::fromUtf8(suffix), k客户, QStringLiteral("地址"));
    }
    const qint64 doc =
        fixture.document(QStringLiteral("d"), {{QStringLiteral("名称(1)"), QStringLiteral("甲")},
                                               {QStringLiteral("地址(1)"), QStringLiteral("北京")},
                                               {QStringLiteral("名称(2)"), QStringLiteral("乙")},
                                               {QStringLiteral("地址(2)"), QStringLiteral("上海")}});
    // Each group's key item saves its own row: 甲 with 北京 and 乙 with 上海.
    EXPECT_EQ(save(doc).added(), 2);
    EXPECT_EQ(Library_Rows(k客户), (QStringList{QStringLiteral("甲|北京|<null>|<null>"),
                                                QStringLiteral("乙|上海|<null>|<null>")}));
}

TEST_F(DatumRecords, SaveWithoutAKeyItemStoresNothingAndSaysSo) {
    const struct {
        const char* name;
        ItemDef item;
    } cases[] = {
        {"no bound item", {.name = QStringLiteral("备注")}},
        {"only a non-key field",
         {.name = QStringLiteral("地址"), .datum = k客户, .datumField = QStringLiteral("地址")}},
        {"key item without value row",
         {.name = QStringLiteral("名称x"), .datum = k客户, .datumField = QStringLiteral("名称")}},
    };
    // Items are deleted first, so each case's item is the only one in the template.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fixture.execute(QStringLiteral("delete from [Item]"));
        fixture.item(c.item);
        const qint64 doc =
            fixture.document(QStringLiteral("d"), {{QStringLiteral("地址"), QStringLiteral("北京")}});
        const DatumSaveReport report = save(doc);
        EXPECT_FALSE(report.failed());
        // Nothing was added or updated, yet the save does not count as failed.
        EXPECT_EQ(report.added() + report.updated(), 0);
        EXPECT_TRUE(report.message().startsWith(QStringLiteral("没有资料保存到常用资料库")))
            << report.message().toStdString();
        EXPECT_TRUE(Library_Rows(k客户).isEmpty());
    }
}

TEST_F(DatumRecords, ValueTooLongUndoesItsLibraryAndStopsTheSave) {
    // Libraries are saved in the order the template lists them: 仓库 first.
    Define_Library(QStringLiteral("仓库"), {{.name = QStringLiteral("库名"), .key = true}});
    bind(QStringLiteral("库名"), QStringLiteral("仓库"), QStringLiteral("库名"));
    for (const char* suffix : {"(1)", "(2)"}) {
        bind(QStringLiteral("名称") + QString::fromUtf8(suffix), k客户, QStringLiteral("名称"));
        bind(QStringLiteral("账号") + QString::fromUtf8(suffix), k客户, QStringLiteral("账号"));
    }
    const qint64 doc =
        fixture.document(QStringLiteral("d"), {{QStringLiteral("库名"), QStringLiteral("一号库")},
                                               {QStringLiteral("名称(1)"), QStringLiteral("甲")},
                                               {QStringLiteral("账号(1)"), QStringLiteral("123")},
                                               {QStringLiteral("名称(2)"), QStringLiteral("乙")},
                                               {QStringLiteral("账号(2)"), QString(21, u'9')}});
    const DatumSaveReport report = save(doc);
    ASSERT_TRUE(report.failed());
    EXPECT_EQ(report.failedLibrary, k客户);
    // The one added row is 仓库's, which was saved before 客户 and kept.
    EXPECT_EQ(report.added(), 1);
    EXPECT_TRUE(Library_Rows(k客户).isEmpty());
    EXPECT_EQ(Library_Rows(QStringLiteral("仓库")), QStringList{QStringLiteral("一号库")});
    // The message gives the libraries already saved and their counts, and also names the cause of
    // the failure.
    EXPECT_TRUE(report.message().contains(QStringLiteral("仓库：新增 1 条")));
    EXPECT_TRUE(report.message().contains(QStringLiteral("字段太小")));
}

} // namespace
