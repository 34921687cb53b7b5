// Tables of a Jet template brought into a template of the current structure.

#include "core/AppState.h"
#include "core/JetConversion.h"
#include "core/TemplateMaintenance.h"
#include "platform/db/Database.h"
#include "platform/db/Recordset.h"
#include "support/ProgramFolder.h"

#include <mdbtools.h>

#include <gtest/gtest.h>

using namespace jh;

namespace {

JetColumn column(const char* name, int type, int size = 0, bool autoNumber = false) {
    JetColumn c;
    c.name = QString::fromUtf8(name);
    c.type = type;
    c.size = size;
    c.autoNumber = autoNumber;
    return c;
}

JetRowReader rowsOf(const QList<QList<Variant>>& rows) {
    return [rows](const std::function<void(const QList<Variant>&)>& row) {
        for (const QList<Variant>& r : rows)
            row(r);
    };
}

class JetConversion : public ::testing::Test {
protected:
    void SetUp() override {
        path = folder.file("new.ftd");
        Create_Empty_Like(App().BlankTemplateFile, path);
        db = Database::open(path);
    }
    test::ProgramFolder folder;
    QString path;
    std::unique_ptr<Database> db;
};

} // namespace

TEST_F(JetConversion, RowsKeepTheirCountersAndOlderFieldsComeAlong) {
    // An Item table of an older version: fewer fields, one of its own.
    Convert_Jet_Table(
        *db, "Item",
        {column("id", MDB_LONGINT, 4, true), column("TheName", MDB_TEXT, 50), column("Old", MDB_MEMO)},
        rowsOf({{qint64(5), "甲", "x"}, {qint64(9), "乙", Variant()}}));
    auto rs = db->openRecordset("select id, TheName, DataType, Old from Item order by id");
    QStringList rows;
    for (; !rs->isEOF(); rs->MoveNext())
        rows << QStringList{rs->value(0).toText(), rs->value(1).toText(), rs->value(2).toText(),
                            rs->value(3).toText()}
                    .join('|');
    // Fields the Jet table lacked take their defaults.
    EXPECT_EQ(rows, (QStringList{QStringLiteral("5|甲|文本|x"), QStringLiteral("9|乙|文本|")}));
    EXPECT_TRUE(db->tableDef("Item").fields[0].autoIncrement);
    EXPECT_EQ(db->tableDef("Item").field("TheName")->size, 100); // the template's definition stays
    // New rows go on after the highest id.
    db->execute("insert into Item (TheName) values ('丙')");
    EXPECT_EQ(db->scalar("select id from Item where TheName = '丙'").toLong(), 10);
}

TEST_F(JetConversion, TableTheTemplateLacksIsMadeWithOneCounter) {
    Convert_Jet_Table(*db, "Extra",
                      {column("Key", MDB_LONGINT, 4, true), column("Second", MDB_LONGINT, 4, true),
                       column("When", MDB_DATETIME, 8), column("Flag", MDB_BOOL, 1)},
                      rowsOf({{qint64(3), qint64(7), Variant::fromDateSerial(45000), true}}));
    const TableDef def = db->tableDef("Extra");
    EXPECT_TRUE(def.field("Key")->autoIncrement);
    EXPECT_FALSE(def.field("Second")->autoIncrement);
    EXPECT_EQ(def.field("When")->type, FieldType::Date);
    EXPECT_EQ(db->scalar("select Second from Extra where Key = 3").toLong(), 7);
    EXPECT_TRUE(db->scalar("select Flag from Extra").toBool());
}

TEST_F(JetConversion, ColumnTheLayerCannotHoldStopsTheConversion) {
    try {
        Convert_Jet_Table(*db, "Pictures", {column("id", MDB_LONGINT, 4, true), column("Photo", MDB_OLE)},
                          rowsOf({}));
        FAIL() << "no error";
    } catch (const DbError& e) {
        EXPECT_EQ(e.number(), 3421);
        EXPECT_TRUE(e.description().contains("Pictures.Photo"));
    }
    EXPECT_FALSE(db->hasTable("Pictures"));
}
