// Tables of a Jet template brought into a template of the current structure.

#include "core/AppState.h"
#include "core/JetConversion.h"
#include "core/TemplateMaintenance.h"
#include "platform/db/Database.h"
#include "platform/db/Recordset.h"
#include "platform/external/ExternalSource.h"
#include "support/JetSample.h"
#include "support/ProgramFolder.h"

#include <mdbtools.h>

#include <gtest/gtest.h>

#include <sqlite3.h>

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

JetRowReader rowsOf(const QList<QList<Variant>>& rows, const QList<QMap<int, QByteArray>>& bytes = {}) {
    return [rows, bytes](const std::function<void(const JetRow&)>& row) {
        for (qsizetype i = 0; i < rows.size(); ++i)
            row(JetRow{rows[i], i < bytes.size() ? bytes[i] : QMap<int, QByteArray>()});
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
    // The attachments of the later format have no counterpart.
    try {
        Convert_Jet_Table(*db, "Pictures", {column("id", MDB_LONGINT, 4, true), column("Files", MDB_COMPLEX)},
                          rowsOf({}));
        FAIL() << "no error";
    } catch (const DbError& e) {
        EXPECT_EQ(e.number(), 3421);
        EXPECT_TRUE(e.description().contains("Pictures.Files"));
    }
    EXPECT_FALSE(db->hasTable("Pictures"));
}

TEST_F(JetConversion, PicturesAndBinaryValuesComeAcrossAsTheirBytes) {
    // Bytes with zeros in them, one larger than any page, and Nulls.
    QByteArray picture(200000, '\0');
    for (qsizetype i = 0; i < picture.size(); ++i)
        picture[i] = char((i * 7) & 0xff);
    const QByteArray key("\x00\x01\xfe\xff\x00", 5);
    for (const char* table : {"Pictures", "Item"}) { // a table of its own, and one the template has
        SCOPED_TRACE(table);
        Convert_Jet_Table(*db, table,
                          {column("id", MDB_LONGINT, 4, true), column("TheName", MDB_TEXT, 50),
                           column("Photo", MDB_OLE), column("Key", MDB_BINARY, 16)},
                          rowsOf({{qint64(3), "有图", Variant(), Variant()},
                                  {qint64(4), "无图", Variant(), Variant()},
                                  {qint64(8), "空", Variant(), Variant()}},
                                 {{{2, picture}, {3, key}}, {{3, QByteArray()}}, {}}));
        const QString sql = QStringLiteral("SELECT Photo, Key FROM \"%1\" WHERE id = ?").arg(table);
        sqlite3_stmt* st = nullptr;
        ASSERT_EQ(sqlite3_prepare_v2(db->handle(), sql.toUtf8().constData(), -1, &st, nullptr), SQLITE_OK);
        struct Want {
            qint64 id;
            int photoType, keyType;
            QByteArray photo, key;
        };
        for (const Want& w :
             {Want{3, SQLITE_BLOB, SQLITE_BLOB, picture, key}, Want{4, SQLITE_NULL, SQLITE_BLOB, {}, {}},
              Want{8, SQLITE_NULL, SQLITE_NULL, {}, {}}}) {
            SCOPED_TRACE(w.id);
            sqlite3_bind_int64(st, 1, w.id);
            ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
            EXPECT_EQ(sqlite3_column_type(st, 0), w.photoType);
            EXPECT_EQ(sqlite3_column_type(st, 1), w.keyType);
            EXPECT_EQ(
                QByteArray(static_cast<const char*>(sqlite3_column_blob(st, 0)), sqlite3_column_bytes(st, 0)),
                w.photo);
            EXPECT_EQ(
                QByteArray(static_cast<const char*>(sqlite3_column_blob(st, 1)), sqlite3_column_bytes(st, 1)),
                w.key);
            sqlite3_reset(st);
        }
        sqlite3_finalize(st);
    }
    const TableDef def = db->tableDef("Pictures");
    EXPECT_EQ(def.field("Photo")->type, FieldType::LongBinary);
    EXPECT_EQ(def.field("Key")->type, FieldType::Binary);
    EXPECT_EQ(def.field("Key")->size, 16);
}

TEST_F(JetConversion, TheEnginesOwnTablesStayBehind) {
    // The layer keeps properties of fields in a table "MSysProperties" of
    // its own: a source's table of that name must neither replace it nor
    // add rows to it.
    const auto propertyRows = [&] {
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(db->handle(), "SELECT count(*) FROM \"MSysProperties\"", -1, &st, nullptr) !=
            SQLITE_OK)
            return qint64(-1); // no such table
        sqlite3_step(st);
        const qint64 n = sqlite3_column_int64(st, 0);
        sqlite3_finalize(st);
        return n;
    };
    db->addField("Item", [] {
        FieldDef f;
        f.name = "Remark";
        f.type = FieldType::Text;
        f.size = 50;
        f.properties.insert("Caption", "备注");
        return f;
    }());
    const qint64 before = propertyRows();
    ASSERT_GT(before, 0);
    const QStringList tablesBefore = db->tableNames();
    for (const char* table : {"MSysProperties", "msysObjects", "MSysACEs"}) {
        SCOPED_TRACE(table);
        Convert_Jet_Table(*db, QString::fromLatin1(table),
                          {column("TableName", MDB_TEXT, 64), column("FieldName", MDB_TEXT, 64),
                           column("PropName", MDB_TEXT, 64), column("PropValue", MDB_MEMO)},
                          rowsOf({{"Item", "TheName", "Caption", "from another file"}}));
    }
    EXPECT_EQ(propertyRows(), before);
    EXPECT_EQ(db->tableNames(), tablesBefore);
    EXPECT_EQ(db->tableDef("Item").field("Remark")->properties.value("Caption"), "备注");
}

namespace {

// IDCol, DateTimeCol, DateCol and TimeCol of every row of the file's table
// DateTest, read through the Access source of external data (in the reader
// process) and through the conversion of an old template (after which the
// file is a template); dates as their stored text.
std::pair<QList<QStringList>, QList<QStringList>> datesThroughBothReaders(const QString& file) {
    const auto text = [](const Variant& v) {
        return v.isDate() ? Date_To_Storage_Text(v.dateSerial())
                          : QStringLiteral("not a date: ") + v.toText();
    };
    const QStringList columns = {"IDCol", "DateTimeCol", "DateCol", "TimeCol"};

    QList<QStringList> source;
    {
        const auto access = Open_External_Source(false, QStringLiteral("Access"), file);
        const ExternalTable t = access->readTable(QStringLiteral("DateTest"));
        for (int r = 0; r < int(t.rows.size()); ++r) {
            QStringList row{t.value(r, columns[0]).toText()};
            for (int c = 1; c < columns.size(); ++c)
                row << text(t.value(r, columns[c]));
            source << row;
        }
    }

    Convert_Jet_Template(file, App().BlankTemplateFile);
    const auto db = Database::open(file);
    QList<QStringList> converted;
    for (auto rs =
             db->openRecordset(QStringLiteral("select IDCol, DateTimeCol, DateCol, TimeCol from DateTest "
                                              "order by IDCol"));
         !rs->isEOF(); rs->MoveNext()) {
        QStringList row{rs->value(0).toText()};
        for (int c = 1; c < columns.size(); ++c)
            row << text(rs->value(c));
        converted << row;
    }
    return {source, converted};
}

// IDCol, DateTimeCol, DateCol and TimeCol of every row of the sample.
QList<QStringList> sampleDates() {
    const QString day = QStringLiteral("2021-12-02 00:00:00");
    const QString y9999 = QStringLiteral("9999-01-01 00:00:00");
    return {
        {"1", day, day, day},
        {"2", y9999, y9999, y9999},
        {"3", "1898-01-01 00:00:00", "1899-01-01 00:00:00", "1900-01-01 00:00:00"},
        {"4", "0632-01-01 00:00:00", "0633-01-01 00:00:00", "0634-01-01 00:00:00"},
        {"5", day, day, day},
        {"6", day, day, day},
    };
}

} // namespace

TEST(JetConversionDates, EveryDateOfTheTableArrivesAsStoredThroughTheAccessSourceAndTheConversion) {
    test::ProgramFolder folder;
    const QString file = folder.file(QStringLiteral("dates.mdb"));
    // The sample's dates, two of them (before 1899-12-30) with a time of day.
    if (!test::Copy_Jet_Sample_With_Dates(
            file, {{-728.0, test::Jet_Stored_Date(-728.75)}, {-463126.0, test::Jet_Stored_Date(-463126.5)}}))
        GTEST_SKIP() << "the shared test data is not beside the source tree";
    QList<QStringList> want = sampleDates();
    want[2][1] = QStringLiteral("1898-01-01 18:00:00");
    want[3][1] = QStringLiteral("0632-01-01 12:00:00");
    const auto [source, converted] = datesThroughBothReaders(file);
    EXPECT_EQ(source, want);
    EXPECT_EQ(converted, want);
}

TEST(JetConversionDates, TheLastHalfSecondOfTheRangeArrivesAsTheLastSecondNotAsDamage) {
    test::ProgramFolder folder;
    const QString file = folder.file(QStringLiteral("dates.mdb"));
    // Row 3's DateTimeCol in the last half second of 9999-12-31.
    constexpr double lastDay = 2958465;
    if (!test::Copy_Jet_Sample_With_Dates(file, {{-728.0, test::Jet_Stored_Date(lastDay + 86399.7 / 86400)}}))
        GTEST_SKIP() << "the shared test data is not beside the source tree";
    QList<QStringList> want = sampleDates();
    want[2][1] = QStringLiteral("9999-12-31 23:59:59");
    const auto [source, converted] = datesThroughBothReaders(file);
    EXPECT_EQ(source, want);
    EXPECT_EQ(converted, want);

    // Past the end of that day it is no date, and the table is refused.
    const QString past = folder.file(QStringLiteral("past.mdb"));
    ASSERT_TRUE(test::Copy_Jet_Sample_With_Dates(past, {{-728.0, test::Jet_Stored_Date(lastDay + 1)}}));
    EXPECT_THROW(
        Open_External_Source(false, QStringLiteral("Access"), past)->readTable(QStringLiteral("DateTest")),
        DbError);
    EXPECT_THROW(Convert_Jet_Template(past, App().BlankTemplateFile), DbError);
}

TEST(JetConversionDamage, ATemplateWithAValueCutShortOrATableOfAnotherCountIsRefusedAndLeftAsItWas) {
    // The conversion reads old templates as the Access source does: a memo
    // or a picture stopping short of its length, and a table whose rows
    // are not as many as its definition counts, refuse the whole template
    // rather than convert a value cut short or a table emptied.
    const QByteArray good = test::Jet_Sample_Bytes();
    QList<std::pair<std::string, QByteArray>> cases;
    for (const bool picture : {false, true})
        for (const test::JetSampleBroken& b : test::Jet_Sample_Broken_Long_Values(picture))
            cases.append({std::string(b.why) + (picture ? ", a picture" : ", a memo"), b.bytes});
    for (const test::JetSampleCountDamage& c : test::Jet_Sample_Row_Count_Damages(good)) {
        QByteArray bytes = good;
        for (const auto& [at, piece] : c.damage.pieces)
            bytes.replace(at, piece.size(), piece);
        cases.append({c.damage.why, bytes});
    }
    if (good.isEmpty() || cases.size() < 2)
        GTEST_SKIP() << "the shared test data is not beside the source tree";
    test::ProgramFolder folder;
    const QString file = folder.file(QStringLiteral("old.ftd"));
    for (const auto& [why, bytes] : cases) {
        SCOPED_TRACE(why);
        ASSERT_TRUE(test::Write_Jet_Sample_Damaged(file, bytes, {}));
        try {
            Convert_Jet_Template(file, App().BlankTemplateFile);
            ADD_FAILURE() << "converted without complaint";
        } catch (const DbError& e) {
            EXPECT_EQ(e.number(), 3049) << e.description().toStdString();
        }
        QFile kept(file);
        ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
        EXPECT_TRUE(kept.readAll() == bytes);
        EXPECT_FALSE(QFile::exists(file + QStringLiteral(".convert")));
    }
}
