// The data libraries' tables in the settings database: making the table,
// adding, renaming and dropping a field's column, and the names that can
// become table and column names.

#include "template_window/DatumTables.h"

#include "core/AppState.h"
#include "platform/db/Database.h"
#include "platform/db/Recordset.h"
#include "support/ProgramFolder.h"
#include "template_window/DatumFixture.h"

#include <QDate>

#include <gtest/gtest.h>

using namespace jh;
using namespace jh::test;

namespace {

// Each test gets its own ProgramFolder, and the helpers read table definitions back from the
// shared settings database, so every check reads the stored schema rather than what a call
// returned.
class DatumTables : public ::testing::Test {
protected:
    ProgramFolder folder;

    Database& db() { return *Shared_Settings_DB(); }
    // Datum_Table maps a library name to its table name, which is the name with a D_ prefix, as
    // the first test shows; the definition is read afresh on each call.
    TableDef table(const QString& library) { return db().tableDef(Datum_Table(library)); }
    // Column names come back in the definition's order, and the tests compare whole lists, so the
    // order matters: CreateTime is always expected first.
    QStringList columns(const QString& library) {
        QStringList names;
        for (const FieldDef& f : table(library).fields)
            names << f.name;
        return names;
    }
};

// Field id 0 named CreateTime makes the library's table: one column, sized for the date text
// whatever length is passed (100 here), with the creation day as its default and the library name
// as the table's Description.
TEST_F(DatumTables, NewLibraryGetsCreateTimeAndDescription) {
    ASSERT_TRUE(Add_Datum_Field(QStringLiteral("客户"), 0, QStringLiteral("CreateTime"), 100));
    const TableDef def = table(QStringLiteral("客户"));
    EXPECT_EQ(def.name, QStringLiteral("D_客户"));
    ASSERT_EQ(def.fields.size(), 1);
    EXPECT_EQ(def.fields[0].name, QStringLiteral("CreateTime"));
    // Ten characters, the length of a yyyy-MM-dd date.
    EXPECT_EQ(def.fields[0].size, 10);
    // The default is kept as a quoted literal, so the expected value is wrapped in double quotes.
    EXPECT_EQ(def.fields[0].defaultValue,
              u'"' + QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")) + u'"');
    EXPECT_EQ(def.properties.value(QStringLiteral("Description")), QStringLiteral("客户"));

    // Saved again (a changed note): the table stays as it is.
    Add_Library_Row(QStringLiteral("客户"), {});
    // For a table that already exists, the same call still returns true but adds no second column.
    ASSERT_TRUE(Add_Datum_Field(QStringLiteral("客户"), 0, QStringLiteral("CreateTime"), 100));
    EXPECT_EQ(columns(QStringLiteral("客户")), QStringList{QStringLiteral("CreateTime")});
    // A row added without a value of its own carries the day the table was made.
    EXPECT_EQ(db().scalar(QStringLiteral("select [CreateTime] from [D_客户]")).toText(),
              QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")));
}

TEST_F(DatumTables, ColumnSizeFollowsFieldLength) {
    const struct {
        int fieldLen, size;
    } cases[] = {{0, 2}, {1, 2}, {10, 20}, {127, 254}, {128, 255}, {255, 255}};
    Define_Library(QStringLiteral("L"), {});
    qint32 id = 100;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fieldLen);
        EXPECT_EQ(Datum_Column_Size(c.fieldLen), c.size);
        const QString name = QStringLiteral("f%1").arg(c.fieldLen);
        ASSERT_TRUE(Add_Datum_Field(QStringLiteral("L"), ++id, name, c.fieldLen));
        const FieldDef* f = table(QStringLiteral("L")).field(name);
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(f->size, c.size);
        EXPECT_EQ(f->type, FieldType::Text);
        EXPECT_TRUE(f->allowZeroLength);
        // The Caption property records the field id. That is how a renamed column is found again
        // later, by Datum_Field_Column.
        EXPECT_EQ(f->properties.value(QStringLiteral("Caption")), QString::number(id));
    }
}

TEST_F(DatumTables, ValueLongerThanColumnIsRefused) {
    // Length 2 makes a column of size 4, so "abcd" fits exactly and "abcde" is one character too
    // long.
    Define_Library(QStringLiteral("L"), {{.name = QStringLiteral("名称"), .length = 2}});
    Add_Library_Row(QStringLiteral("L"), {{QStringLiteral("名称"), QStringLiteral("abcd")}});
    try {
        Add_Library_Row(QStringLiteral("L"), {{QStringLiteral("名称"), QStringLiteral("abcde")}});
        FAIL() << "a value longer than its column was stored";
    } catch (const DbError& e) {
        EXPECT_EQ(e.number(), 3163);
    }
    // The refused insert leaves no row behind; only the first value is there.
    EXPECT_EQ(Library_Rows(QStringLiteral("L")), QStringList{QStringLiteral("abcd")});
}

TEST_F(DatumTables, RenamedColumnKeepsValuesAndIsFoundByItsId) {
    Define_Library(QStringLiteral("L"), {});
    ASSERT_TRUE(Add_Datum_Field(QStringLiteral("L"), 7, QStringLiteral("地址"), 10));
    ASSERT_TRUE(Add_Datum_Field(QStringLiteral("L"), 8, QStringLiteral("电话"), 5));
    Add_Library_Row(QStringLiteral("L"), {{QStringLiteral("地址"), QStringLiteral("北京")},
                                          {QStringLiteral("电话"), QStringLiteral("110")}});
    // Renamed twice, the second time with a length the column ignores.
    ASSERT_TRUE(Add_Datum_Field(QStringLiteral("L"), 7, QStringLiteral("住址"), 10));
    // A length of 200 would size a new column at 255. This column was already made at 20 and is
    // only renamed, so its size stays.
    ASSERT_TRUE(Add_Datum_Field(QStringLiteral("L"), 7, QStringLiteral("通讯地址"), 200));
    // The renamed column keeps its place between CreateTime and 电话, and its values stay with it.
    EXPECT_EQ(
        columns(QStringLiteral("L")),
        (QStringList{QStringLiteral("CreateTime"), QStringLiteral("通讯地址"), QStringLiteral("电话")}));
    EXPECT_EQ(table(QStringLiteral("L")).field(QStringLiteral("通讯地址"))->size, 20);
    // The lookup goes by the id kept in Caption, not by a name, so it finds the column under its
    // latest name.
    EXPECT_EQ(Datum_Field_Column(db(), Datum_Table(QStringLiteral("L")), 7), QStringLiteral("通讯地址"));
    // Library_Rows joins a row's values with "|" and leaves out CreateTime.
    EXPECT_EQ(Library_Rows(QStringLiteral("L")), QStringList{QStringLiteral("北京|110")});
}

TEST_F(DatumTables, CreateTimeFieldTouchesNoColumn) {
    Define_Library(QStringLiteral("L"), {{.name = QStringLiteral("名称")}});
    // A field named CreateTime returns true even with a real id and a length, but it neither adds
    // nor changes a column.
    ASSERT_TRUE(Add_Datum_Field(QStringLiteral("L"), 55, QStringLiteral("CreateTime"), 20));
    EXPECT_EQ(columns(QStringLiteral("L")),
              (QStringList{QStringLiteral("CreateTime"), QStringLiteral("名称")}));
}

TEST_F(DatumTables, LibraryDifferingOnlyInLetterCaseIsRefused) {
    Define_Library(QStringLiteral("abc"), {});
    // Table names are compared without letter case, so "ABC" would clash with the existing D_abc.
    // The call fails and no second table appears.
    EXPECT_FALSE(Add_Datum_Field(QStringLiteral("ABC"), 0, QStringLiteral("CreateTime"), 100));
    // A filter on D_ that ignores case lists every library table, whatever its case.
    EXPECT_EQ(db().tableNames().filter(QStringLiteral("D_"), Qt::CaseInsensitive),
              QStringList{QStringLiteral("D_abc")});
}

TEST_F(DatumTables, NamesThatCannotNameATableAreRefused) {
    // Refused are the empty name, a leading or trailing blank, brackets, the double quote, the
    // dot, "!", the backtick and the tab. Names go in brackets, so quotes, semicolons, "%", "_"
    // and "*" simply stand as part of the name.
    const struct {
        const char* name;
        bool accepted;
    } cases[] = {
        {"", false},     {" 客户", false}, {"客户 ", false}, {"a]b", false},   {"a[b", false},
        {"a\"b", false}, {"a.b", false},   {"a!b", false},   {"a`b", false},   {"a\tb", false},
        {"客户", true},  {"a b", true},    {"O'Neil", true}, {"a;drop", true}, {"100%_x*", true},
    };
    Define_Library(QStringLiteral("L"), {});
    qint32 id = 10;
    for (const auto& c : cases) {
        const QString name = QString::fromUtf8(c.name);
        SCOPED_TRACE(name.toStdString());
        // Datum_Name_Fault gives empty text for an acceptable name and a message for a refused
        // one.
        EXPECT_EQ(Datum_Name_Fault(name).isEmpty(), c.accepted);
        // The same rule holds when the name is used for a table and when it is used for a column.
        // A refused name creates neither.
        EXPECT_EQ(Add_Datum_Field(name, 0, QStringLiteral("CreateTime"), 10), c.accepted);
        EXPECT_EQ(db().tableNames().contains(Datum_Table(name)), c.accepted);
        EXPECT_EQ(Add_Datum_Field(QStringLiteral("L"), ++id, name, 10), c.accepted);
        EXPECT_EQ(columns(QStringLiteral("L")).contains(name), c.accepted);
    }
}

// The database keeps its own row number under rowid, oid and _rowid_: a
// column of such a name would hide it. A library may still be called so: its
// table is named D_ and the name.
TEST_F(DatumTables, FieldNamesTheDatabaseReservesAreRefused) {
    // Refused as field names are rowid, oid and _rowid_ in any letter case. Names that only
    // contain them, or differ by one character, are accepted.
    const struct {
        const char* name;
        bool field;
    } cases[] = {
        {"rowid", false},   {"ROWID", false}, {"oid", false}, {"Oid", false},   {"_rowid_", false},
        {"_ROWID_", false}, {"rowid2", true}, {"oids", true}, {"row id", true}, {"_rowid", true},
    };
    Define_Library(QStringLiteral("L"), {});
    qint32 id = 10;
    for (const auto& c : cases) {
        const QString name = QString::fromUtf8(c.name);
        SCOPED_TRACE(name.toStdString());
        // Each such name is acceptable as a library name, because its table name gets the D_
        // prefix.
        EXPECT_TRUE(Datum_Name_Fault(name).isEmpty());
        EXPECT_EQ(Datum_Field_Name_Fault(name).isEmpty(), c.field);
        EXPECT_EQ(Add_Datum_Field(QStringLiteral("L"), ++id, name, 10), c.field);
        EXPECT_EQ(columns(QStringLiteral("L")).contains(name), c.field);
    }
    for (const char* library : {"rowid", "oid", "_rowid_"}) {
        EXPECT_TRUE(Add_Datum_Field(QString::fromUtf8(library), 0, QStringLiteral("CreateTime"), 10));
        EXPECT_TRUE(db().hasTable(Datum_Table(QString::fromUtf8(library))));
    }
    // A reserved name never renames an existing column either.
    Define_Library(QStringLiteral("M"), {{.name = QStringLiteral("名称")}});
    // The highest id in DatumFields is that of M's 名称, defined just before. Renaming that field to
    // rowid fails and leaves the column as it was.
    const qint32 field = qint32(db().scalar(QStringLiteral("select max([id]) from [DatumFields]")).toLong());
    EXPECT_FALSE(Add_Datum_Field(QStringLiteral("M"), field, QStringLiteral("rowid"), 10));
    EXPECT_EQ(columns(QStringLiteral("M")),
              (QStringList{QStringLiteral("CreateTime"), QStringLiteral("名称")}));
}

// A name with a trailing blank is not the library or field of the trimmed
// name: it never reaches that library's table, its rows or its columns.
TEST_F(DatumTables, ANameWithATrailingBlankIsNotTheTrimmedOne) {
    Define_Library(QStringLiteral("x"), {{.name = QStringLiteral("名称")}});
    Add_Library_Row(QStringLiteral("x"), {{QStringLiteral("名称"), QStringLiteral("甲")}});
    const QString blank = QStringLiteral("x ");
    // Add_Datum_Field does not trim. "x " is refused as a library name, and "地址 " as a field name,
    // rather than being matched to x or 地址.
    EXPECT_FALSE(Add_Datum_Field(blank, 0, QStringLiteral("CreateTime"), 100));
    EXPECT_FALSE(Add_Datum_Field(blank, 77, QStringLiteral("地址"), 10));
    EXPECT_FALSE(Add_Datum_Field(QStringLiteral("x"), 78, QStringLiteral("地址 "), 10));
    EXPECT_EQ(db().tableNames().filter(QStringLiteral("D_"), Qt::CaseInsensitive),
              QStringList{QStringLiteral("D_x")});
    EXPECT_EQ(columns(QStringLiteral("x")),
              (QStringList{QStringLiteral("CreateTime"), QStringLiteral("名称")}));
    // Opening the rows of "x " throws instead of opening D_x.
    EXPECT_THROW(Open_Datum_Rows(db(), blank), DbError);
    EXPECT_FALSE(Delete_Datum_Field(blank, QStringLiteral("名称")));
    EXPECT_FALSE(Delete_Datum_Table(blank));
    EXPECT_EQ(Library_Rows(QStringLiteral("x")), QStringList{QStringLiteral("甲")});
}

TEST_F(DatumTables, EverySaveOpensTheSharedConnectionAgain) {
    // Keeping the old connection alive means the new one cannot reuse its address, so the pointer
    // comparison below proves a new object.
    std::shared_ptr<Database> before = Shared_Settings_DB();
    ASSERT_TRUE(Add_Datum_Field(QStringLiteral("L"), 0, QStringLiteral("CreateTime"), 10));
    EXPECT_NE(App().SettingsDB.get(), before.get());
    EXPECT_TRUE(App().SettingsDB->isOpen());
    EXPECT_TRUE(App().SettingsDB->hasTable(QStringLiteral("D_L")));
}

// The definition window's field list is one library's, and saving a key
// field takes the mark from the library's other fields only.
TEST_F(DatumTables, FieldListsAndTheOneKeyPerLibrary) {
    // Both of A's fields start as keys and B's 名称 is a key too, so the test can show that clearing
    // the key mark stays within one library.
    const qint64 a = Define_Library(QStringLiteral("A"), {{.name = QStringLiteral("名称"), .key = true},
                                                          {.name = QStringLiteral("地址"), .key = true}});
    const qint64 b = Define_Library(QStringLiteral("B"), {{.name = QStringLiteral("名称"), .key = true}});
    // Walks the library's field rows from Open_Datum_Fields and collects FieldName wherever Key is
    // true, in the recordset's order.
    const auto keys = [&](qint64 library) {
        QStringList keyed;
        for (auto rs = Open_Datum_Fields(db(), Variant(library)); !rs->isEOF(); rs->MoveNext())
            if (rs->value(QStringLiteral("Key")).toBool())
                keyed << rs->value(QStringLiteral("FieldName")).toText();
        return keyed;
    };
    EXPECT_EQ(keys(a), (QStringList{QStringLiteral("名称"), QStringLiteral("地址")}));
    Keep_Single_Datum_Key(db(), Variant(a), QStringLiteral("地址"));
    EXPECT_EQ(keys(a), QStringList{QStringLiteral("地址")});
    EXPECT_EQ(keys(b), QStringList{QStringLiteral("名称")});
    // An empty Variant names no library and gives an empty recordset.
    EXPECT_TRUE(Open_Datum_Fields(db(), Variant())->isEOF());
}

TEST_F(DatumTables, DeletingFieldsAndLibraries) {
    Define_Library(QStringLiteral("L"), {{.name = QStringLiteral("名称")}, {.name = QStringLiteral("地址")}});
    Add_Library_Row(QStringLiteral("L"), {{QStringLiteral("名称"), QStringLiteral("甲")},
                                          {QStringLiteral("地址"), QStringLiteral("乙")}});
    // Dropping the column drops its values as well; the row keeps only 甲.
    EXPECT_TRUE(Delete_Datum_Field(QStringLiteral("L"), QStringLiteral("地址")));
    EXPECT_EQ(Library_Rows(QStringLiteral("L")), QStringList{QStringLiteral("甲")});
    // A second delete finds no column and returns false, as does a delete in a library that does
    // not exist.
    EXPECT_FALSE(Delete_Datum_Field(QStringLiteral("L"), QStringLiteral("地址")));
    EXPECT_FALSE(Delete_Datum_Field(QStringLiteral("无"), QStringLiteral("名称")));
    // The first column stays: the rows editor and the column search skip it.
    EXPECT_FALSE(Delete_Datum_Field(QStringLiteral("L"), QStringLiteral("CreateTime")));
    EXPECT_EQ(columns(QStringLiteral("L")),
              (QStringList{QStringLiteral("CreateTime"), QStringLiteral("名称")}));

    // Dropping the table succeeds once. After that the table is gone and the call returns false.
    EXPECT_TRUE(Delete_Datum_Table(QStringLiteral("L")));
    EXPECT_FALSE(db().hasTable(QStringLiteral("D_L")));
    EXPECT_FALSE(Delete_Datum_Table(QStringLiteral("L")));
}

} // namespace
