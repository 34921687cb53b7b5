/*
 * Checks the path helpers against an application folder of /opt/jianheng: the app path, splitting
 * a path into folder, file name and title, and expanding the App.Path and File.Path macros.
 */
#include "core/Paths.h"

#include "core/AppState.h"

#include <gtest/gtest.h>

using namespace jh;

// Each test runs with the application state scoped to /opt/jianheng, which every expected app path
// below rests on.
class Paths : public ::testing::Test {
protected:
    AppStateScope scope{AppState::forFolder("/opt/jianheng")};
};

TEST_F(Paths, AppPathEndsInASlash) { EXPECT_EQ(Get_App_Path(), "/opt/jianheng/"); }

TEST_F(Paths, FolderNameAndTitle) {
    // Backslashes come out as forward slashes; the title stops at the first dot, so
    // "bill.2003.ftd" gives "bill" and ".hidden" gives ""; a path with no folder gives "/" and an
    // empty title.
    const struct {
        const char* path;
        const char* dir;
        const char* name;
        const char* title;
    } cases[] = {
        {"/home/u/forms/bill.ftd", "/home/u/forms/", "bill.ftd", "bill"},
        {"D:\\forms\\bill.ftd", "D:/forms/", "bill.ftd", "bill"},
        {"D:/forms/bill.ftd", "D:/forms/", "bill.ftd", "bill"},
        {"/forms/bill.2003.ftd", "/forms/", "bill.2003.ftd", "bill"},
        {"/forms/bill", "/forms/", "bill", "bill"},
        {"/forms/.hidden", "/forms/", ".hidden", ""},
        {"bill.ftd", "/", "bill.ftd", ""},
        {"", "/", "", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Get_Dir_Of_Path(c.path), c.dir) << c.path;
        EXPECT_EQ(Get_File_Name(c.path), c.name) << c.path;
        EXPECT_EQ(Get_File_Title(c.path), c.title) << c.path;
    }
}

TEST_F(Paths, MacrosExpandInAnyLetterCaseWithEitherSeparator) {
    // File.Path takes the template's folder, or "/" with no template; a path with no macro passes
    // through unchanged.
    const struct {
        const char* text;
        const char* templatePath;
        const char* expanded;
    } cases[] = {
        {"app.path\\a\\b.ftd", "", "/opt/jianheng/a/b.ftd"},
        {"APP.Path\\bill.ftd", "", "/opt/jianheng/bill.ftd"},
        {"App.Path/sub/x.ftd", "", "/opt/jianheng/sub/x.ftd"},
        {"File.Path\\x.jpg", "/home/u/forms/bill.ftd", "/home/u/forms/x.jpg"},
        {"file.path/x_0.jpg", "D:\\forms\\bill.ftd", "D:/forms/x_0.jpg"},
        {"File.Path\\x.jpg", "", "/x.jpg"},
        {"/abs/path.ftd", "/t/x.ftd", "/abs/path.ftd"},
        {"App.Path", "", "App.Path"}, // a macro is only a macro with its separator
    };
    for (const auto& c : cases) EXPECT_EQ(Expand_Path_Macros(c.text, c.templatePath), c.expanded) << c.text;
}
