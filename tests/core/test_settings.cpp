/*
 * Tests for three kinds of settings. Get_Setting and Save_Setting work on the global settings
 * database. Get_File_Setting and Save_File_Setting work on a template's ini table, where a remark
 * picks among rows of one key. Read_Ini and Write_Ini work on the options file. Each test runs in
 * a fresh test::ProgramFolder. Readers turn a missing file or a null value into the empty text and
 * pass database errors on as DbError, while writers report nothing and never create a missing
 * template.
 */
#include "core/Settings.h"

#include "core/AppState.h"
#include "platform/db/Database.h"
#include "support/ProgramFolder.h"

#include <QFile>

#include <gtest/gtest.h>

using namespace jh;

class Settings : public ::testing::Test {
protected:
    test::ProgramFolder folder;
};

TEST_F(Settings, MissingTemplateReadsEmptyAndIsNeverCreated) {
    const QString missing = folder.file("missing.ftd");
    EXPECT_EQ(Get_File_Setting(missing, "纸张"), "");
    Save_File_Setting(missing, "纸张", "9");
    EXPECT_FALSE(QFile::exists(missing));
    // Not even the lock file beside it is made, so saving to a missing template leaves the folder
    // untouched.
    EXPECT_FALSE(QFile::exists(Lock_File_Path(missing)));
}

TEST_F(Settings, GlobalKeysRoundTripAndMatchWithoutLetterCase) {
    Save_Setting("LastOperator", "CLERK1");
    EXPECT_EQ(Get_Setting("LastOperator"), "CLERK1");
    EXPECT_EQ(Get_Setting("lastoperator"), "CLERK1");
    Save_Setting("LASTOPERATOR", "CLERK2"); // edits the same row
    EXPECT_EQ(Get_Setting("LastOperator"), "CLERK2");
    auto db = Database::open(App().SettingsDBFile);
    // One row holds the key although it was saved under two letter cases, so the second save
    // updated the row and did not insert one.
    EXPECT_EQ(db->scalar("select count(*) from ini where KeyName = 'LastOperator'").toLong(), 1);
    EXPECT_EQ(Get_Setting("NoSuchKey"), "");
}

TEST_F(Settings, NullValueReadsEmpty) {
    const QString t = folder.newTemplate("bill.ftd");
    {
        auto db = Database::open(t);
        db->execute("insert into ini (KeyName, KeyValue, Remark) values ('锁定', null, '')");
    }
    EXPECT_EQ(Get_File_Setting(t, "锁定"), "");
}

TEST_F(Settings, RemarksSelectTheRowOfAPage) {
    const QString t = folder.newTemplate("bill.ftd");
    // Remarks "0" and "1" make two rows of one key, and writing with remark "1" later changes only
    // that row.
    Save_File_Setting(t, "BackPicture", "File.Path\\bill_0.jpg", "0");
    Save_File_Setting(t, "BackPicture", "File.Path\\bill_1.jpg", "1");
    EXPECT_EQ(Get_File_Setting(t, "BackPicture", "1"), "File.Path\\bill_1.jpg");
    EXPECT_EQ(Get_File_Setting(t, "BackPicture", "0"), "File.Path\\bill_0.jpg");
    Save_File_Setting(t, "BackPicture", "File.Path\\new_1.jpg", "1");
    EXPECT_EQ(Get_File_Setting(t, "BackPicture", "0"), "File.Path\\bill_0.jpg");
    EXPECT_EQ(Get_File_Setting(t, "BackPicture", "1"), "File.Path\\new_1.jpg");
    // Without a remark the first row of the key is read and written, and the
    // write stores the remark given: "".
    EXPECT_EQ(Get_File_Setting(t, "BackPicture"), "File.Path\\bill_0.jpg");
    Save_File_Setting(t, "BackPicture", "first");
    EXPECT_EQ(Get_File_Setting(t, "BackPicture"), "first");
    // The save without a remark overwrote the first row, the one that had remark "0", and set its
    // remark to "". Remark "0" therefore finds nothing, while the count stays at 2.
    EXPECT_EQ(Get_File_Setting(t, "BackPicture", "0"), "");
    auto db = Database::open(t);
    EXPECT_EQ(db->scalar("select Remark from ini where KeyValue = 'first'").toText(), "");
    EXPECT_EQ(db->scalar("select count(*) from ini where KeyName = 'BackPicture'").toLong(), 2);
}

TEST_F(Settings, NewRowCarriesTheRemarkGiven) {
    const QString t = folder.newTemplate("bill.ftd");
    Save_File_Setting(t, "Columns(2).Width", "1440", "外部数据");
    auto db = Database::open(t);
    EXPECT_EQ(db->scalar("select Remark from ini where KeyName = 'Columns(2).Width'").toText(), "外部数据");
}

TEST_F(Settings, ReadersPassDatabaseErrorsOn) {
    QFile::remove(App().SettingsDBFile);
    EXPECT_THROW(Get_Setting("UserName"), DbError);
    // With the settings database removed, the reader throws, while the same fault on a save is
    // swallowed.
    Save_Setting("UserName", "x"); // writers report nothing
    const QString notADatabase = folder.file("broken.ftd");
    QFile f(notADatabase);
    f.open(QIODevice::WriteOnly);
    f.write("this is not a database file at all, just some text");
    f.close();
    // A file of plain text is not a database, and reading a setting from it throws instead of
    // giving the empty text.
    EXPECT_THROW(Get_File_Setting(notADatabase, "纸张"), DbError);
}

TEST_F(Settings, OptionsFileValuesAreCutAt1023BytesOnACharacterBoundary) {
    const QString lic = App().OptionsIniFile;
    const QString ascii(1500, QChar(u'x'));
    Write_Ini(lic, "Edit_1", "Content", ascii);
    // 1500 ASCII characters are 1500 bytes, so only the first 1023 come back.
    EXPECT_EQ(Read_Ini(lic, "Edit_1", "Content"), ascii.left(1023));
    Write_Ini(lic, "Setup", "Saler", "北京票据服务中心");
    // Section and key match without regard to letter case.
    EXPECT_EQ(Read_Ini(lic, "setup", "SALER"), "北京票据服务中心");
    // 400 three-byte characters are 1200 bytes: 341 whole ones fit in 1023.
    const QString chinese(400, QChar(u'票'));
    Write_Ini(lic, "Edit_1", "Content", chinese);
    EXPECT_EQ(Read_Ini(lic, "Edit_1", "Content"), chinese.left(341));
    // A missing key and a missing file both read as the empty text.
    EXPECT_EQ(Read_Ini(lic, "Edit_1", "Missing"), "");
    EXPECT_EQ(Read_Ini(folder.file("none.lic"), "Edit", "Count"), "");
}
