// The template's document operations without a window: value rows, the edit
// stamp, the print count, the page list and the clean-ups.

#include "output/TemplateStore.h"

#include "platform/db/Database.h"
#include "platform/db/Recordset.h"
#include "support/ProgramFolder.h"
#include "support/TemplateFixture.h"

#include <QDateTime>
#include <QMap>

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <functional>
#include <optional>
#include <ostream>

using namespace jh;
using test::BoxDef;
using test::ItemDef;

namespace {

// A value row as stored, Null kept apart from the empty text.
struct Row {
    Variant content;
    Variant type;
    bool isPublic = false;
    Variant autoId;
    Variant dflt;
};

// Builds an ItemDef that is manual and of type 文本 unless told otherwise. Default, order and sample
// stay std::nullopt unless they are passed.
ItemDef item(const QString& name, const QString& type = QStringLiteral("文本"), bool automatic = false,
             std::optional<QString> dflt = std::nullopt, std::optional<qint64> order = std::nullopt,
             std::optional<QString> sample = std::nullopt) {
    ItemDef d;
    d.name = name;
    d.type = type;
    d.automatic = automatic;
    d.dflt = std::move(dflt);
    d.order = order;
    d.sample = std::move(sample);
    return d;
}

// Builds a box definition that is on page 0 and is not a system row unless told otherwise.
BoxDef box(const QString& item, int page = 0, bool isSys = false) {
    BoxDef b;
    b.item = item;
    b.page = page;
    b.isSys = isSys;
    return b;
}

// Expectations use none() where a column must be Null, and txt("") where it must hold the empty
// text.
Variant none() {
    return Variant();
}
Variant txt(const char* s) {
    return Variant(QString::fromUtf8(s));
}

// A template with four items and a document that already has a row of 甲:
//   甲  manual, "文本", Default 默认甲, sample 样甲, order 2
//   乙  manual, empty type, Default 5, order 1
//   丙  automatic, "数字", Default [乙]*2, order 3
//   丁(1) manual, "文本", no Default, order 4 (a detail line)
class Store : public ::testing::Test {
protected:
    // The items are written first, then document 一 with its single row 甲=旧, and db is taken from
    // the fixture last. So the store under test starts on a file that already holds all of them,
    // while rows() and scalar() read back through the fixture.
    void SetUp() override {
        fixture.items({item(QStringLiteral("甲"), QStringLiteral("文本"), false, QStringLiteral("默认甲"), 2,
                            QStringLiteral("样甲")),
                       item(QStringLiteral("乙"), QString(), false, QStringLiteral("5"), 1),
                       item(QStringLiteral("丙"), QStringLiteral("数字"), true, QStringLiteral("[乙]*2"), 3),
                       item(QStringLiteral("丁(1)"), QStringLiteral("文本"), false, std::nullopt, 4)});
        doc = qint32(
            fixture.document(QStringLiteral("一"), {{QStringLiteral("甲"), Variant(QStringLiteral("旧"))}}));
        db = fixture.db();
    }

    // Every value row of the document by item name.
    QMap<QString, Row> rows(qint32 id) const {
        // QMap::insert replaces an entry with the same key, so two rows with one name would show
        // as one. The map is ordered by UTF-16 code, so keys() lists 乙 (U+4E59) before 甲 (U+7532).
        QMap<QString, Row> out;
        auto rs = fixture.db()->openRecordset(QStringLiteral("select * from td_Item where TaoDa_id=?"),
                                              {Variant(qint64(id))});
        for (; !rs->isEOF(); rs->MoveNext())
            out.insert(rs->value(QStringLiteral("TheName")).toText(),
                       {rs->value(QStringLiteral("Content")), rs->value(QStringLiteral("DataType")),
                        rs->value(QStringLiteral("isPublic")).toBool(), rs->value(QStringLiteral("Auto_ID")),
                        rs->value(QStringLiteral("Default"))});
        return out;
    }
    Variant scalar(const QString& sql, const QList<Variant>& params = {}) const {
        return fixture.scalar(sql, params);
    }

    // folder is declared before fixture because fixture's initialiser calls folder.newTemplate,
    // and members are built in declaration order. db comes last, so it is destroyed first.
    test::ProgramFolder folder;
    test::TemplateFixture fixture{folder.newTemplate(QStringLiteral("票据.ftd"))};
    qint32 doc = 0;
    std::unique_ptr<Database> db;
};

// ---------------------------------------------------------------------------
// Value rows

struct ExpectedRow {
    const char* name;
    Variant content;
    Variant type;
    bool isPublic;
    Variant autoId;
    Variant dflt;
};

// rule is a factory rather than a value, so each instantiated test builds a fresh ValueRowRule.
// rows is the complete expected set: the test fails on any extra row.
struct RuleCase {
    const char* what;
    std::function<ValueRowRule()> rule;
    std::vector<ExpectedRow> rows; // every row of the document afterwards
};

// Lets gtest name a failing case by its description instead of dumping the struct's bytes.
void PrintTo(const RuleCase& c, std::ostream* os) {
    *os << c.what;
}

// What an import would compute: a mapped field's value for a manual item,
// the expression for an automatic one.
Variant importedValue(const ItemDefinition& item) {
    // For an automatic item (isPublic) this returns its Default; for a manual one it returns 外部
    // followed by the name. So 乙 gives 外部乙 and 丙 gives [乙]*2.
    return item.isPublic ? Variant(item.dflt) : Variant(QStringLiteral("外部") + item.name);
}

// In the first case the existing 甲 row keeps 旧 and its Auto_ID follows the item's order. 乙's empty
// item type is written as 文本, and Default stays Null in every row. In the second case the Default
// column is filled instead of Content. 丁(1), which has no Default, gets the empty text there.
const RuleCase kRuleCases[] = {
    {"saved through the record bar: missing rows only, Default, type falls back to the field's",
     Saved_Document_Rows,
     {{"甲", txt("旧"), txt("文本"), false, 2, none()},
      {"乙", txt("5"), txt("文本"), false, 1, none()},
      {"丙", txt("[乙]*2"), txt("数字"), true, 3, none()},
      {"丁(1)", txt(""), txt("文本"), false, 4, none()}}},
    {"added from the canvas: content not written, Default copied, existing rows overwritten",
     [] { return Canvas_Document_Rows(); },
     {{"甲", txt("旧"), txt("文本"), false, 2, txt("默认甲")},
      {"乙", none(), txt("文本"), false, 1, txt("5")},
      {"丙", none(), txt("数字"), true, 3, txt("[乙]*2")},
      {"丁(1)", none(), txt("文本"), false, 4, txt("")}}},
    {"sample values over every row",
     [] {
         // Only 甲 has a sample, so the other rows get the empty text and not Null. Overwrite
         // replaces 甲's 旧 with 样甲.
         ValueRowRule r;
         r.content = ValueRowRule::Content::ItemSample;
         r.existing = ValueRowRule::Existing::Overwrite;
         return r;
     },
     {{"甲", txt("样甲"), txt("文本"), false, 2, none()},
      {"乙", txt(""), txt("文本"), false, 1, none()},
      {"丙", txt(""), txt("数字"), true, 3, none()},
      {"丁(1)", txt(""), txt("文本"), false, 4, none()}}},
    {"automatic refresh: automatic items only, computed, neither type nor order written",
     [] {
         // isPublic selects only 丙, so 甲's existing row is left as it was. No rows are made for 乙
         // or 丁(1), which is why the document ends with exactly two rows.
         ValueRowRule r;
         r.takes = [](const ItemDefinition& i) { return i.isPublic; };
         r.order = ValueRowRule::Order::TableOrder;
         r.content = ValueRowRule::Content::Computed;
         r.compute = [](const ItemDefinition&) { return Variant(QStringLiteral("10")); };
         r.type = ValueRowRule::Type::NotWritten;
         r.writeAutoId = false;
         r.existing = ValueRowRule::Existing::Overwrite;
         return r;
     },
     // The new row's type is the field's default, its order Null.
     {{"甲", txt("旧"), txt("文本"), false, 2, none()},
      {"丙", txt("10"), txt("文本"), true, none(), none()}}},
    {"import of a main row: no detail lines, the type as stored, no order",
     [] {
         // A '(' in the name marks a detail line, so 丁(1) gets no row. 乙 keeps its empty stored
         // type rather than falling back to 文本. The new rows get a Null Auto_ID because
         // writeAutoId is false.
         ValueRowRule r;
         r.takes = [](const ItemDefinition& i) { return !i.name.contains(u'('); };
         r.content = ValueRowRule::Content::Computed;
         r.compute = importedValue;
         r.type = ValueRowRule::Type::Item;
         r.writeAutoId = false;
         r.existing = ValueRowRule::Existing::Overwrite;
         return r;
     },
     {{"甲", txt("外部甲"), txt("文本"), false, 2, none()}, // its order as it was
      {"乙", txt("外部乙"), txt(""), false, none(), none()},
      {"丙", txt("[乙]*2"), txt("数字"), true, none(), none()}}},
};

// Combines the Store fixture's document with one RuleCase per instantiation.
class ValueRows : public Store, public ::testing::WithParamInterface<RuleCase> {};

TEST_P(ValueRows, EachRuleMakesItsRows) {
    const RuleCase& c = GetParam();
    TemplateStore(*db).Make_Value_Rows(doc, c.rule());
    const QMap<QString, Row> got = rows(doc);
    // Comparing the sizes first makes any unexpected extra row fail, since the loop below checks
    // only the expected names.
    ASSERT_EQ(got.size(), qsizetype(c.rows.size()));
    for (const ExpectedRow& e : c.rows) {
        const QString name = QString::fromUtf8(e.name);
        ASSERT_TRUE(got.contains(name)) << e.name;
        const Row& r = got[name];
        // Null-ness is compared apart from the text, so a Null value and an empty one are told
        // apart.
        EXPECT_EQ(r.content.isNull(), e.content.isNull()) << e.name;
        EXPECT_EQ(r.content.toText(), e.content.toText()) << e.name;
        EXPECT_EQ(r.type.toText(), e.type.toText()) << e.name;
        EXPECT_EQ(r.isPublic, e.isPublic) << e.name;
        EXPECT_EQ(r.autoId.isNull(), e.autoId.isNull()) << e.name;
        EXPECT_EQ(r.autoId.toLong(), e.autoId.toLong()) << e.name;
        EXPECT_EQ(r.dflt.isNull(), e.dflt.isNull()) << e.name;
        EXPECT_EQ(r.dflt.toText(), e.dflt.toText()) << e.name;
    }
}

INSTANTIATE_TEST_SUITE_P(Rules, ValueRows, ::testing::ValuesIn(kRuleCases));

// takes keeps the manual items 甲 (order 2), 乙 (order 1) and 丁(1) (order 4). ItemOrder asks 乙, 甲,
// 丁(1). TableOrder asks in the order SetUp created them: 甲, 乙, 丁(1). Automatic 丙 is never asked.
TEST_F(Store, ComputedContentIsAskedInTheRulesOrderForTheTakenItemsOnly) {
    for (const auto order : {ValueRowRule::Order::ItemOrder, ValueRowRule::Order::TableOrder}) {
        // Declared inside the loop, so each order records into a fresh list.
        QStringList asked;
        ValueRowRule r;
        r.order = order;
        r.takes = [](const ItemDefinition& i) { return !i.isPublic; };
        r.content = ValueRowRule::Content::Computed;
        r.compute = [&asked](const ItemDefinition& i) {
            asked << i.name;
            return Variant(i.name);
        };
        r.existing = ValueRowRule::Existing::Overwrite;
        TemplateStore(*db).Make_Value_Rows(doc, r);
        EXPECT_EQ(asked,
                  order == ValueRowRule::Order::ItemOrder
                      ? (QStringList{QStringLiteral("乙"), QStringLiteral("甲"), QStringLiteral("丁(1)")})
                      : (QStringList{QStringLiteral("甲"), QStringLiteral("乙"), QStringLiteral("丁(1)")}));
    }
}

// sqlite3_total_changes counts the rows changed on this connection since it opened. An unchanged
// total after the second call proves nothing was written. After value becomes 11, exactly one
// write must follow.
TEST_F(Store, OverwritingARowWithTheValuesItHoldsWritesNothing) {
    QString value = QStringLiteral("10");
    ValueRowRule r;
    r.takes = [](const ItemDefinition& i) { return i.isPublic; };
    r.content = ValueRowRule::Content::Computed;
    // The lambda captures value by reference, so the later change to 11 reaches the third call.
    r.compute = [&value](const ItemDefinition&) { return Variant(value); };
    r.type = ValueRowRule::Type::NotWritten;
    r.writeAutoId = false;
    r.existing = ValueRowRule::Existing::Overwrite;
    TemplateStore store(*db);
    store.Make_Value_Rows(doc, r);
    const int written = sqlite3_total_changes(db->handle());
    store.Make_Value_Rows(doc, r);
    EXPECT_EQ(sqlite3_total_changes(db->handle()), written);
    value = QStringLiteral("11");
    store.Make_Value_Rows(doc, r);
    EXPECT_EQ(sqlite3_total_changes(db->handle()), written + 1);
    EXPECT_EQ(rows(doc)[QStringLiteral("丙")].content.toText(), QStringLiteral("11"));
}

// Document -1 has no TaoDa row. It keeps its own 旧项 row and gains one row per item: 1 + 4 = 5. 甲
// has no earlier row there, so it takes Default 默认甲.
TEST_F(Store, TemporaryDocumentGetsRowsWithoutADocumentRowAndRowsOfOtherNamesStay) {
    fixture.value(-1, QStringLiteral("旧项"), Variant(QStringLiteral("留下")));
    TemplateStore(*db).Make_Value_Rows(-1, Saved_Document_Rows());
    const QMap<QString, Row> got = rows(-1);
    EXPECT_EQ(got.size(), 5);
    EXPECT_EQ(got[QStringLiteral("旧项")].content.toText(), QStringLiteral("留下"));
    EXPECT_EQ(got[QStringLiteral("甲")].content.toText(), QStringLiteral("默认甲"));
    // The document of the template is untouched.
    EXPECT_EQ(rows(doc).size(), 1);
}

// Left at its defaults, the rule makes rows in item order and keeps 甲's existing row. The throw at
// 丙 (order 3) leaves 乙's new row in place and 丁(1) (order 4) never reached.
TEST_F(Store, AFailingComputationEndsTheMakingAndKeepsTheRowsMadeSoFar) {
    ValueRowRule r;
    r.content = ValueRowRule::Content::Computed;
    r.compute = [](const ItemDefinition& i) {
        if (i.name == QStringLiteral("丙")) throw DbError(3075, QStringLiteral("bad expression"));
        return Variant(i.name);
    };
    EXPECT_THROW(TemplateStore(*db).Make_Value_Rows(doc, r), DbError);
    // 乙 (order 1) was made, 甲 kept, 丙 failed and 丁(1) was not reached.
    const QMap<QString, Row> got = rows(doc);
    EXPECT_EQ(got.keys(), (QStringList{QStringLiteral("乙"), QStringLiteral("甲")}));
}

// ---------------------------------------------------------------------------
// Stamps and counts

TEST_F(Store, EditStampMarksOnlyThatDocument) {
    // A second document 二 shows the stamp touches only the given id. before is set two seconds
    // back so the stored time's precision cannot make the check fail.
    const qint32 other = qint32(fixture.document(QStringLiteral("二")));
    const QDateTime before = QDateTime::currentDateTime().addSecs(-2);
    TemplateStore(*db).Stamp_Edit(doc, QStringLiteral("王五"));
    auto rs =
        fixture.db()->openRecordset(QStringLiteral("select * from TaoDa where id=?"), {Variant(qint64(doc))});
    EXPECT_TRUE(rs->value(QStringLiteral("isChange")).toBool());
    EXPECT_EQ(rs->value(QStringLiteral("EditMan")).toText(), QStringLiteral("王五"));
    EXPECT_GE(rs->value(QStringLiteral("EditDate")).toDateTime(), before);
    EXPECT_FALSE(
        scalar(QStringLiteral("select isChange from TaoDa where id=?"), {Variant(qint64(other))}).toBool());
    EXPECT_TRUE(
        scalar(QStringLiteral("select EditMan from TaoDa where id=?"), {Variant(qint64(other))}).isNull());
}

TEST_F(Store, EditStampOnAnOlderFileFails) {
    // The store's connection is closed before the fixture drops EditDate and reopened afterwards,
    // so Stamp_Edit runs against the changed table.
    db.reset();
    fixture.db()->dropField(QStringLiteral("TaoDa"), QStringLiteral("EditDate"));
    db = fixture.db();
    EXPECT_THROW(TemplateStore(*db).Stamp_Edit(doc, QStringLiteral("王五")), DbError);
}

// Two prints give a count of 2, while PrintMan and PrintDate hold the last call's values. Setting
// the count to Null shows that a missing count becomes 1, not Null.
TEST_F(Store, PrintCountAddsOneAndStampsTheOperator) {
    const Variant when = Variant::fromDateTime(QDateTime(QDate(2024, 3, 5), QTime(8, 0)));
    TemplateStore store(*db);
    store.Count_Print(doc, Variant(QStringLiteral("甲某")), when);
    store.Count_Print(doc, Variant(QStringLiteral("乙某")), when);
    auto rs =
        fixture.db()->openRecordset(QStringLiteral("select * from TaoDa where id=?"), {Variant(qint64(doc))});
    EXPECT_EQ(rs->value(QStringLiteral("打印数量")).toLong(), 2);
    EXPECT_EQ(rs->value(QStringLiteral("PrintMan")).toText(), QStringLiteral("乙某"));
    EXPECT_EQ(rs->value(QStringLiteral("PrintDate")).toDateTime(), when.toDateTime());

    // A count that was never set starts from nothing.
    fixture.execute(QStringLiteral("update TaoDa set [打印数量]=Null where id=?"), {Variant(qint64(doc))});
    store.Count_Print(doc, Variant(QStringLiteral("甲某")), when);
    EXPECT_EQ(
        scalar(QStringLiteral("select [打印数量] from TaoDa where id=?"), {Variant(qint64(doc))}).toLong(),
        1);
}

// The first half checks that an update through the list's current row shows both in the list and
// in the table. The second half drops PrintMan so the same update fails. The list is then left
// with EditMode EditNone, and the stored count stays at 1.
TEST_F(Store, PrintCountThroughAListShowsInTheListAndAFailedOneLeavesNoEditPending) {
    const Variant when = Variant::fromDateTime(QDateTime::currentDateTime());
    auto list = db->openRecordset(Documents_Source());
    ASSERT_TRUE(TemplateStore::Go_To_Document(*list, doc));
    TemplateStore::Count_Print_On_Row(*list, Variant(QStringLiteral("甲某")), when);
    EXPECT_EQ(list->value(QStringLiteral("打印数量")).toLong(), 1);
    EXPECT_EQ(
        scalar(QStringLiteral("select [打印数量] from TaoDa where id=?"), {Variant(qint64(doc))}).toLong(),
        1);

    // The list and db are released before the field is dropped, and both are reopened on the
    // changed table.
    list.reset();
    db.reset();
    fixture.db()->dropField(QStringLiteral("TaoDa"), QStringLiteral("PrintMan"));
    db = fixture.db();
    list = db->openRecordset(Documents_Source());
    EXPECT_THROW(TemplateStore::Count_Print_On_Row(*list, Variant(QStringLiteral("甲某")), when), DbError);
    EXPECT_EQ(list->EditMode(), Recordset::EditNone);
    EXPECT_EQ(
        scalar(QStringLiteral("select [打印数量] from TaoDa where id=?"), {Variant(qint64(doc))}).toLong(),
        1);
}

// ---------------------------------------------------------------------------
// Pages, sources and clean-ups

TEST_F(Store, PagesAreTheDistinctPagesWithBoxesInOrderWithoutSystemRows) {
    // Boxes on pages 3, 0, 1, 1 and a system box on page 7 give 0, 1, 3: duplicates collapse,
    // pages ascend, and page 7 is absent because only a system row is there.
    for (int page : {3, 0, 1, 1})
        fixture.box(box(QStringLiteral("甲"), page));
    fixture.box(box(QStringLiteral("乙"), 7, true));
    QList<qint64> pages;
    for (const Variant& v : TemplateStore(*db).Pages())
        pages << v.toLong();
    EXPECT_EQ(pages, (QList<qint64>{0, 1, 3}));
}

// 丙 is automatic and is left out. 无序 has no item and so no order, and it comes before 乙 (order 1)
// and 甲 (order 2). No_Values_Source yields no rows at all.
TEST_F(Store, ManualValuesSourceListsOneDocumentsManualRowsByOrderThenId) {
    const qint32 id = qint32(
        fixture.document(QStringLiteral("二"), {{QStringLiteral("甲"), Variant(QStringLiteral("a"))},
                                                {QStringLiteral("乙"), Variant(QStringLiteral("b"))},
                                                {QStringLiteral("丙"), Variant(QStringLiteral("c"))}}));
    fixture.value(id, QStringLiteral("无序"), Variant(QStringLiteral("d"))); // no item: no order number
    auto rs = db->openRecordset(Manual_Values_Source(), {Variant(qint64(id))});
    QStringList names;
    for (; !rs->isEOF(); rs->MoveNext())
        names << rs->value(QStringLiteral("TheName")).toText();
    EXPECT_EQ(names, (QStringList{QStringLiteral("无序"), QStringLiteral("乙"), QStringLiteral("甲")}));
    EXPECT_EQ(db->openRecordset(No_Values_Source())->RecordCount(), 0);
}

// Deleting 二 through the list takes its value rows with it, but leaves the rows of 77, which has
// no document. Delete_Orphan_Values then removes the rows of 77 and of -1 while doc keeps its one
// row. Delete_Document_Values finally empties doc.
TEST_F(Store, DeletedDocumentsTakeTheirRowsAndTheCleanUpTakesOldOrphans) {
    const qint32 second = qint32(
        fixture.document(QStringLiteral("二"), {{QStringLiteral("甲"), Variant(QStringLiteral("x"))}}));
    fixture.value(-1, QStringLiteral("甲"), Variant(QStringLiteral("临时")));
    // Left by an older version: the rows of a document deleted without them.
    fixture.value(77, QStringLiteral("甲"), Variant(QStringLiteral("旧")));
    auto list =
        db->openRecordset(QStringLiteral("select * from TaoDa where id=?"), {Variant(qint64(second))});
    TemplateStore(*db).Delete_Listed_Documents(*list);
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from TaoDa")).toLong(), 1);
    EXPECT_TRUE(rows(second).isEmpty());
    EXPECT_EQ(rows(77).size(), 1);

    TemplateStore(*db).Delete_Orphan_Values();
    EXPECT_TRUE(rows(77).isEmpty());
    EXPECT_TRUE(rows(-1).isEmpty()); // a temporary document has no document row either
    EXPECT_EQ(rows(doc).size(), 1);

    TemplateStore(*db).Delete_Document_Values(qint32(doc));
    EXPECT_TRUE(rows(doc).isEmpty());
}

// A list with no rows deletes nothing, throws nothing, and cannot be positioned on doc.
TEST_F(Store, DeletingAnEmptyListChangesNothing) {
    auto list = db->openRecordset(QStringLiteral("select * from TaoDa where id=-5"));
    EXPECT_NO_THROW(TemplateStore(*db).Delete_Listed_Documents(*list));
    EXPECT_FALSE(TemplateStore::Go_To_Document(*list, doc));
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from TaoDa")).toLong(), 1);
}

// The list holds a normal box, a system box and the absent id 99999. Only the normal box goes; the
// system row and the unlisted kept box stay. The unknown id raises nothing.
TEST_F(Store, BoxRowsGoButSystemRowsStay) {
    const qint32 drawn = qint32(fixture.box(box(QStringLiteral("甲"))));
    const qint32 kept = qint32(fixture.box(box(QStringLiteral("乙"))));
    const qint32 system = qint32(fixture.box(box(QStringLiteral("乙"), 0, true)));
    TemplateStore(*db).Delete_Box_Rows({drawn, system, 99999});
    const auto exists = [this](qint32 id) {
        return scalar(QStringLiteral("select count(*) from Coordinate where id=?"), {Variant(qint64(id))})
                   .toLong() == 1;
    };
    EXPECT_FALSE(exists(drawn));
    EXPECT_TRUE(exists(kept));
    EXPECT_TRUE(exists(system));
}

// A Null order and an order of 0 are both replaced by the item's own id. An order shared with 乙
// (1) is left as it is.
TEST_F(Store, ItemsWithoutOrderNumberTakeTheirId) {
    const qint64 noNumber = fixture.item(item(QStringLiteral("空")));
    const qint64 zero =
        fixture.item(item(QStringLiteral("零"), QStringLiteral("文本"), false, std::nullopt, 0));
    const qint64 shared =
        fixture.item(item(QStringLiteral("同"), QStringLiteral("文本"), false, std::nullopt, 1)); // as 乙
    TemplateStore(*db).Number_Unordered_Items();
    const auto order = [this](qint64 id) {
        return scalar(QStringLiteral("select Auto_ID from Item where id=?"), {Variant(id)}).toLong();
    };
    EXPECT_EQ(order(noNumber), noNumber);
    EXPECT_EQ(order(zero), zero);
    EXPECT_EQ(order(shared), 1);
}

} // namespace
