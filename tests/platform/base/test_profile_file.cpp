/*
 * Tests the profile-file reader and writer on real files in a temporary folder, in a
 * section-and-key text format with ';' comment lines where lookups ignore letter case. The helpers
 * write exact raw bytes first, so each case starts from known content. They then read the whole
 * file back to check what the writer left around the keys it touched.
 */
#include "platform/base/ProfileFile.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace jh;

namespace {
// Open failures are not checked, so a file that cannot be opened reads as empty text.
QString readAll(const QString& path) {
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return QString::fromUtf8(f.readAll());
}
void writeAll(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(bytes);
}
} // namespace

TEST(ProfileFile, SectionsAndKeysIgnoreLetterCase) {
    QTemporaryDir dir;
    const QString file = dir.filePath("a.lic");
    writeAll(file,
             "; comment\r\n[ViewInfo]\r\n工具栏 = 1\r\nCount=3\r\n[Edit]\r\nCount=7\r\nq=\"quoted\"\r\n");
    // Section "[ViewInfo]" and key "Count" are found through "viewinfo" and "count", and the same
    // key in another section, "[Edit]", keeps its own value, 7.
    EXPECT_EQ(Read_Profile_String(file, "viewinfo", "count"), "3");
    EXPECT_EQ(Read_Profile_String(file, "EDIT", "COUNT"), "7");
    // The line "工具栏 = 1" has blanks around '=', yet its key matches without them and the value
    // comes back as "1".
    EXPECT_EQ(Read_Profile_String(file, "ViewInfo", "工具栏"), "1");
    EXPECT_EQ(Read_Profile_String(file, "Edit", "q"), "quoted");
    // found starts true, so the check below proves the call set it to false and did not just leave
    // it alone.
    bool found = true;
    EXPECT_EQ(Read_Profile_String(file, "Edit", "missing", &found), "");
    EXPECT_FALSE(found);
    // An unknown section and a file that does not exist both give empty text rather than an error.
    EXPECT_EQ(Read_Profile_String(file, "Nope", "Count"), "");
    EXPECT_EQ(Read_Profile_String(dir.filePath("none.lic"), "Edit", "Count"), "");
}

TEST(ProfileFile, WritingReplacesAddsAndKeepsTheRest) {
    QTemporaryDir dir;
    const QString file = dir.filePath("b.lic");
    writeAll(file, "; keep me\n[A]\nx=1\ny=2\n\n[B]\nz=3\n");
    ASSERT_TRUE(Write_Profile_String(file, "a", "X", "10"));   // replaced in place
    ASSERT_TRUE(Write_Profile_String(file, "A", "w", "new"));  // added to its section
    ASSERT_TRUE(Write_Profile_String(file, "C", "k", "颜色")); // new section
    EXPECT_EQ(Read_Profile_String(file, "A", "x"), "10");
    EXPECT_EQ(Read_Profile_String(file, "A", "w"), "new");
    EXPECT_EQ(Read_Profile_String(file, "B", "z"), "3");
    EXPECT_EQ(Read_Profile_String(file, "c", "K"), "颜色");
    const QString text = readAll(file);
    // The written key takes the letter case given to the writer ("X=10" replaces "x=1"). A new key
    // goes after the section's last key and before its blank line, and the comment line above the
    // first section survives.
    EXPECT_TRUE(text.startsWith("; keep me\n[A]\nX=10\ny=2\nw=new\n")) << qPrintable(text);
}

TEST(ProfileFile, CreatesTheFileButNotItsFolder) {
    QTemporaryDir dir;
    EXPECT_TRUE(Write_Profile_String(dir.filePath("new.lic"), "S", "k", "v"));
    EXPECT_EQ(Read_Profile_String(dir.filePath("new.lic"), "S", "k"), "v");
    // The writer makes a missing file but not a missing folder, and reports that case by returning
    // false.
    EXPECT_FALSE(Write_Profile_String(dir.filePath("missing/x.lic"), "S", "k", "v"));
}
