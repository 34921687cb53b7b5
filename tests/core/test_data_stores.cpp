/*
 * Tests the template and settings stores: the shipped reference template's tables, field
 * definitions, defaults and single system row; the settings database's tables, recent-file rows
 * and system user; and Copy_All_Tables, which copies a template's rows into a new template. Each
 * test works in its own test::ProgramFolder. fillTemplate supplies a source with documents, values
 * and boxes, and the copy tests check ids, values, defaults and where a failed copy stops.
 */
#include "core/DataStores.h"

#include "platform/db/Database.h"
#include "platform/db/Recordset.h"
#include "support/ProgramFolder.h"
#include "support/TemplateFixture.h"

#include <QFile>

#include <gtest/gtest.h>

using namespace jh;

namespace {

// A template with documents 1 to 5, each with one value row per item, a box
// per item, and document 2 deleted.
void fillTemplate(const QString& path) {
    const test::TemplateFixture t(path);
    const test::TemplateFixture::Batch batch(t);
    for (const char* item : {"单价", "数量"}) {
        t.item({.name = item, .type = "数字", .order = 1});
        t.box({.item = item, .x = 10, .y = 20, .x1 = 40, .y1 = 25});
    }
    // Each document's values come from its number: document 3, for example, gets 单价 30 and 数量 3.
    for (int doc = 1; doc <= 5; ++doc)
        t.document({.name = QString("文档 %1").arg(doc), .changed = true},
                   {{"单价", QString::number(doc * 10)}, {"数量", QString::number(doc)}});
    // Removing document 2 and its value rows leaves 4 documents with ids 1, 3, 4 and 5, and 8
    // value rows.
    t.execute("delete from TaoDa where id = 2");
    t.execute("delete from td_Item where TaoDa_id = 2");
}

} // namespace

TEST(DataStores, ReferenceTemplateHoldsEveryTableAndTheSystemRow) {
    test::ProgramFolder folder;
    auto db = Database::open(App().BlankTemplateFile);
    QStringList names = db->tableNames();
    // The properties table is left out, so the comparison covers only the template's own tables,
    // in the order tableNames gives them.
    names.removeAll(Database::propertiesTable());
    EXPECT_EQ(names, QStringList({"Coordinate", "ini", "Item", "Item_Field", "Report", "TaoDa", "td_Item"}));
    for (const TableDef& t : Template_Tables()) {
        const TableDef stored = db->tableDef(t.name);
        ASSERT_EQ(stored.fields.size(), t.fields.size()) << qPrintable(t.name);
        // Field 0 of each table must be a counter.
        EXPECT_TRUE(stored.fields[0].autoIncrement) << "the first field of every template table is its counter";
        for (int i = 0; i < t.fields.size(); ++i) {
            EXPECT_EQ(stored.fields[i].name, t.fields[i].name);
            EXPECT_EQ(stored.fields[i].type, t.fields[i].type) << qPrintable(t.fields[i].name);
            EXPECT_EQ(stored.fields[i].size, t.fields[i].size) << qPrintable(t.fields[i].name);
            EXPECT_EQ(stored.fields[i].defaultValue, t.fields[i].defaultValue) << qPrintable(t.fields[i].name);
        }
    }
    auto rs = db->openRecordset("select * from Coordinate");
    ASSERT_EQ(rs->RecordCount(), 1);
    EXPECT_EQ(rs->value("Item").toText(), "页边距");
    EXPECT_TRUE(rs->value("isSYS").toBool());
    // No row other than the system one may exist in Coordinate.
    EXPECT_EQ(db->scalar("select count(*) from Coordinate where isSYS<>true").toLong(), 0);
    for (const char* empty : {"Item", "td_Item", "TaoDa", "Report", "Item_Field", "ini"})
        EXPECT_EQ(db->scalar(QString("select count(*) from [%1]").arg(empty)).toLong(), 0) << empty;
}

TEST(DataStores, NewRowsTakeTheDefaultsTheReadersRelyOn) {
    test::ProgramFolder folder;
    const QString t = folder.newTemplate("bill.ftd");
    auto db = Database::open(t);
    // Each insert names only one column, so every other field takes its stored default, and the
    // reads below check those defaults.
    db->execute("insert into Item (TheName) values ('x')");
    db->execute("insert into Coordinate (Item) values ('x')");
    EXPECT_EQ(db->scalar("select DataType from Item").toText(), "文本");
    EXPECT_FALSE(db->scalar("select isPublic from Item").toBool());
    auto rs = db->openRecordset("select * from Coordinate where isSYS=false");
    EXPECT_EQ(rs->value("FontName").toText(), "宋体");
    EXPECT_EQ(rs->value("FontSize").toDouble(), 11);
    EXPECT_EQ(rs->value("Model_ID").toDouble(), 0);
    EXPECT_FALSE(rs->value("PrintLine").toBool());
}

TEST(DataStores, SettingsDatabaseShipsSlotsAndTheSystemUser) {
    test::ProgramFolder folder;
    auto db = Database::open(App().SettingsDBFile);
    QStringList names = db->tableNames();
    names.removeAll(Database::propertiesTable());
    EXPECT_EQ(names, QStringList({"Datum", "DatumFields", "ini", "Model", "Printers", "TreeList1", "TreeList2",
                                  "UserOrder"}));
    // The recent-file rows, matched as "file" and as "File" alike.
    EXPECT_EQ(db->scalar("select count(*) from ini where KeyName like 'File*'").toLong(), kRecentFileSlots);
    EXPECT_EQ(db->scalar("select count(*) from ini where KeyName like 'file*'").toLong(), kRecentFileSlots);
    auto user = db->openRecordset("select * from UserOrder where Operator = 'system'");
    ASSERT_FALSE(user->isEOF());
    for (const char* right : {"Run", "Design", "Edit", "Print", "Find"}) EXPECT_TRUE(user->value(right).toBool());
}

TEST(DataStores, CopyAllTablesKeepsEveryDocumentsValues) {
    test::ProgramFolder folder;
    const QString source = folder.newTemplate("old.ftd");
    fillTemplate(source);
    const QString target = folder.newTemplate("new.ftd");
    QString error;
    ASSERT_TRUE(Copy_All_Tables(source, target, &error)) << qPrintable(error);

    auto db = Database::open(target);
    // The source had 5 documents; with document 2 deleted, 4 are copied.
    EXPECT_EQ(db->scalar("select count(*) from TaoDa").toLong(), 4);
    // Every value row still belongs to its own document.
    auto rows = db->openRecordset(
        "select td_Item.TaoDa_id, TaoDa.名称, td_Item.TheName, td_Item.Content from td_Item, TaoDa "
        "where td_Item.TaoDa_id = TaoDa.id order by td_Item.TaoDa_id, td_Item.TheName");
    // 4 documents times 2 items gives 8 rows, and the join drops any value row whose document is
    // missing.
    EXPECT_EQ(rows->RecordCount(), 8);
    for (; !rows->isEOF(); rows->MoveNext()) {
        const qint64 doc = rows->value(0).toLong();
        EXPECT_EQ(rows->value(1).toText(), QString("文档 %1").arg(doc));
        const double content = rows->value(3).toDouble();
        // For document 4, for example, 单价 must be 40 and 数量 must be 4.
        EXPECT_EQ(content, rows->value(2).toText() == "单价" ? doc * 10 : doc);
    }
    // The boxes keep their ids (the canvas indexes them by id); the two
    // system rows (the reference's and the copied one) stay out of pages.
    EXPECT_EQ(db->scalar("select count(*) from Coordinate where isSYS=true").toLong(), 2);
    // The lowest box id in the target is 2, the id the first box had in the source.
    EXPECT_EQ(db->scalar("select min(id) from Coordinate where isSYS=false").toLong(), 2);
    // A new document gets an id above every copied one.
    auto docs = db->openRecordset("TaoDa");
    docs->AddNew();
    // The highest copied document id is 5, so the counter must continue above it.
    EXPECT_GT(docs->value("id").toLong(), 5);
    docs->CancelUpdate();
}

TEST(DataStores, CopyAllTablesStopsAtATableTheTargetLacks) {
    test::ProgramFolder folder;
    const QString source = folder.newTemplate("old.ftd");
    {
        auto db = Database::open(source);
        TableDef extra;
        extra.name = "Extra"; // between "Coordinate" and "ini" in the table order
        FieldDef id;
        id.name = "id";
        id.type = FieldType::Long;
        id.autoIncrement = true;
        FieldDef v;
        v.name = "v";
        v.size = 10;
        extra.fields = {id, v};
        db->createTable(extra);
        db->execute("insert into Extra (v) values ('a')");
        const test::TemplateFixture t(source);
        t.box({.item = "x"});
        t.item({.name = "x"});
    }
    const QString target = folder.newTemplate("new.ftd");
    QString error;
    // The copy fails at Extra, which the target lacks. Coordinate, which comes before Extra in the
    // order, is already copied, while Item, which comes after it, is not.
    EXPECT_FALSE(Copy_All_Tables(source, target, &error));
    EXPECT_TRUE(error.contains("Extra")) << qPrintable(error);
    auto db = Database::open(target);
    EXPECT_EQ(db->scalar("select count(*) from Coordinate where isSYS=false").toLong(), 1); // before it
    EXPECT_EQ(db->scalar("select count(*) from Item").toLong(), 0);                        // after it
}

TEST(DataStores, CopyAllTablesReportsAFileThatCannotBeOpened) {
    test::ProgramFolder folder;
    const QString target = folder.newTemplate("new.ftd");
    // A source that cannot be opened throws DbError instead of returning false with an error text.
    EXPECT_THROW(Copy_All_Tables(folder.file("missing.ftd"), target), DbError);
}

TEST(DataStores, CopyRowsGivesNullTheFieldsDefault) {
    test::ProgramFolder folder;
    const QString source = folder.newTemplate("old.ftd");
    {
        auto db = Database::open(source);
        // Explicit nulls go into two fields that have defaults.
        db->execute("insert into Coordinate (Item, FontName, FontSize) values ('x', null, null)");
    }
    const QString target = folder.newTemplate("new.ftd");
    ASSERT_TRUE(Copy_All_Tables(source, target));
    auto db = Database::open(target);
    auto rs = db->openRecordset("select * from Coordinate where Item = 'x'");
    ASSERT_FALSE(rs->isEOF());
    // The copy writes the target field's default where the source held null.
    EXPECT_EQ(rs->value("FontName").toText(), "宋体");
    EXPECT_EQ(rs->value("FontSize").toDouble(), 11);
}
