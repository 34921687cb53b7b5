#include "shell/TemplateLibrary.h"

#include "core/AppState.h"
#include "core/Paths.h"
#include "core/Settings.h"
#include "platform/db/Database.h"
#include "support/ProgramFolder.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace jh;

namespace {

// The main window's shared settings connection, open for the test.
struct SharedSettingsDB {
    // The library works through App().SettingsDB; the destructor resets it so a later test starts
    // without it.
    SharedSettingsDB() { App().SettingsDB = Database::open(App().SettingsDBFile); }
    ~SharedSettingsDB() { App().SettingsDB.reset(); }
};

class TemplateLibraryTest : public ::testing::Test {
protected:
    // Reads one stored value through a new connection, apart from the one the library uses.
    static Variant stored(const char* sql, qint64 id) {
        return Database::open(App().SettingsDBFile)->scalar(QString::fromUtf8(sql), {id});
    }
    static QStringList names(const std::vector<LibraryEntry>& entries) {
        QStringList out;
        for (const LibraryEntry& e : entries)
            out << e.name;
        return out;
    }

    // Built in this order, the folder first, then the connection into it, then the library;
    // destroyed in reverse.
    test::ProgramFolder folder;
    SharedSettingsDB shared;
    TemplateLibrary library;
};

} // namespace

TEST_F(TemplateLibraryTest, CategoriesAndTheirFilesInTableOrder) {
    const QString a = folder.newTemplate("a.ftd");
    const QString b = folder.newTemplate("b.ftd");
    const qint64 bills = library.Add_Category("票据");
    const qint64 other = library.Add_Category("其他");
    ASSERT_GT(bills, 0);
    ASSERT_GT(other, bills);
    const qint64 fa = library.Add_File(bills, a, "a");
    const qint64 gone = library.Add_File(bills, folder.file("gone.ftd"), "gone");
    const qint64 fb = library.Add_File(bills, b, "b");
    library.Add_File(other, a, "a again");

    EXPECT_EQ(names(library.Categories()), (QStringList{"票据", "其他"}));
    // By default rows whose file does not exist are left out, so "gone" is skipped and a and b
    // come in insert order; Files::All returns all three rows.
    const auto shown = library.Category_Files(bills);
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].id, fa);
    EXPECT_EQ(shown[0].path, a);
    EXPECT_EQ(shown[1].id, fb);
    // Every row, also one whose file has gone, for a category made anew.
    const auto all = library.Category_Files(bills, TemplateLibrary::Files::All);
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[1].id, gone);
    EXPECT_EQ(all[1].path, folder.file("gone.ftd"));

    // Paths are kept with the program folder as a macro and read expanded.
    EXPECT_EQ(stored("select [FileName] from [TreeList2] where [ID] = ?", fa), Variant("App.Path\\a.ftd"));
    EXPECT_EQ(library.File_Path(fa), a);
    // An unknown id gives an empty path.
    EXPECT_EQ(library.File_Path(9999), "");
}

// Names are trimmed before storing, a blank or whitespace-only name is refused and leaves the old
// one, and quotes are stored as typed.
TEST_F(TemplateLibraryTest, RenamesAreTrimmedAndBlankNamesRefused) {
    const qint64 category = library.Add_Category("类别名称");
    const qint64 file = library.Add_File(category, folder.newTemplate("x.ftd"), "x");
    EXPECT_TRUE(library.Rename_Category(category, "  收据 "));
    EXPECT_TRUE(library.Rename_File(file, " O'Brien's "));
    EXPECT_FALSE(library.Rename_Category(category, "   "));
    EXPECT_FALSE(library.Rename_File(file, ""));
    EXPECT_EQ(stored("select [TheName] from [TreeList1] where [ID] = ?", category), Variant("收据"));
    EXPECT_EQ(stored("select [TheName] from [TreeList2] where [ID] = ?", file), Variant("O'Brien's"));
}

// Deleting a category removes only its TreeList1 row: the file row it still had stays,
// Category_Files still returns it by the old id, and the template on disk is untouched.
TEST_F(TemplateLibraryTest, DeletingACategoryLeavesItsFileRowsAndTheFiles) {
    const QString x = folder.newTemplate("x.ftd");
    const qint64 category = library.Add_Category("c");
    const qint64 keep = library.Add_File(category, x, "x");
    const qint64 drop = library.Add_File(category, x, "x2");
    EXPECT_TRUE(library.Remove_File(drop));
    EXPECT_TRUE(library.Delete_Category(category));
    EXPECT_TRUE(library.Categories().empty());
    EXPECT_EQ(library.Category_Files(category).size(), 1u) << "the row stays, no longer shown";
    EXPECT_EQ(library.Category_Files(category)[0].id, keep);
    EXPECT_TRUE(QFile::exists(x));
}

// Each case checks the result and the new Model row: the remark holds the path with the program
// folder as macro, or the full path for a file elsewhere. The name drops the last four characters
// of the file name: "a.ft" gives "", "ab.ft" gives "a" and "发票.ftd" gives "发票". A path already
// listed and the temporary template add no row.
TEST_F(TemplateLibraryTest, MarkingFrequentlyUsedTemplates) {
    QTemporaryDir elsewhere;
    ASSERT_TRUE(QDir().mkpath(folder.file("file")));
    const QString outside = elsewhere.path() + "/外部.ftd";
    QFile::copy(folder.newTemplate("seed.ftd"), outside);
    QFile::copy(folder.file("seed.ftd"), Temp_Template_Path());
    struct Case {
        const char* label;
        QString path;
        FrequentAddResult result;
        QString name;
        QString remark;
    };
    const Case cases[] = {
        {"inside the program folder", folder.newTemplate("file/发票.ftd"), FrequentAddResult::Added, "发票",
         "App.Path\\file/发票.ftd"},
        {"the same again", folder.file("file/发票.ftd"), FrequentAddResult::AlreadyListed, "", ""},
        {"elsewhere", outside, FrequentAddResult::Added, "外部", outside},
        {"a file name of four characters", folder.newTemplate("a.ft"), FrequentAddResult::Added, "",
         "App.Path\\a.ft"},
        {"a file name of five characters", folder.newTemplate("ab.ft"), FrequentAddResult::Added, "a",
         "App.Path\\ab.ft"},
        {"the temporary template", Temp_Template_Path(), FrequentAddResult::NotListable, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const auto before = Database::open(App().SettingsDBFile)->scalar("select max([ID]) from [Model]");
        EXPECT_EQ(library.Add_Frequently_Used(c.path), c.result);
        const auto after = Database::open(App().SettingsDBFile)->scalar("select max([ID]) from [Model]");
        // When nothing is added, the highest id must stay as it was.
        if (c.result != FrequentAddResult::Added) {
            EXPECT_EQ(after, before);
            continue;
        }
        const qint64 id = after.toLong();
        EXPECT_EQ(stored("select [TheName] from [Model] where [ID] = ?", id), Variant(c.name));
        EXPECT_EQ(stored("select [Remark] from [Model] where [ID] = ?", id), Variant(c.remark));
    }
    // Listed by id with their files; a blank name stays blank here.
    EXPECT_EQ(names(library.Frequently_Used()), (QStringList{"发票", "外部", "", "a"}));
}

// With no shared connection every read comes back empty and every change gives 0 or false.
TEST(TemplateLibraryWithoutSettings, ReadsNothingAndWritesNothing) {
    test::ProgramFolder folder;
    const TemplateLibrary library;
    const QString x = folder.newTemplate("x.ftd");
    EXPECT_TRUE(library.Categories().empty());
    EXPECT_TRUE(library.Category_Files(1).empty());
    EXPECT_TRUE(library.Frequently_Used().empty());
    EXPECT_EQ(library.File_Path(1), "");
    EXPECT_EQ(library.Add_Category("c"), 0);
    EXPECT_EQ(library.Add_File(1, x, "x"), 0);
    EXPECT_FALSE(library.Rename_Category(1, "n"));
    EXPECT_FALSE(library.Delete_Category(1));
    EXPECT_FALSE(library.Remove_Frequently_Used(1));
    // Marking goes on as if it had worked: the command still says so.
    EXPECT_EQ(library.Add_Frequently_Used(x), FrequentAddResult::Added);
    // A new connection shows both tables still empty.
    auto db = Database::open(App().SettingsDBFile);
    EXPECT_EQ(db->scalar("select count(*) from [TreeList1]").toLong(), 0);
    EXPECT_EQ(db->scalar("select count(*) from [Model]").toLong(), 0);
}
