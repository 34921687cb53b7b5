/*
 * Tests for the options dialog frmOptions over the options ini file in a fresh program folder:
 * which control values it shows for what is stored, and what OK and Cancel write back. Each test
 * seeds keys through setIni, builds the dialog, which reads the file as it is constructed, and
 * then checks its controls or reads keys back through ini.
 */
#include "core/AppState.h"
#include "core/Settings.h"
#include "shell/frmOption.h"
#include "support/ProgramFolder.h"

#include <QCheckBox>
#include <QPushButton>
#include <QTabWidget>

#include <gtest/gtest.h>

using namespace jh;

namespace {

// Each test gets its own program folder, so no keys are stored at the start and nothing written in
// one test reaches another.
class Options : public ::testing::Test {
protected:
    // Sections go through Latin-1 but keys through UTF-8, since several keys are not ASCII.
    static QString ini(const char* section, const char* key) {
        return Read_Ini(App().OptionsIniFile, QString::fromLatin1(section), QString::fromUtf8(key));
    }
    static void setIni(const char* section, const char* key, const char* value) {
        Write_Ini(App().OptionsIniFile, QString::fromLatin1(section), QString::fromUtf8(key),
                  QString::fromUtf8(value));
    }

    test::ProgramFolder folder;
};

// These are the values leftOption and topOption return; stored "1", "2" and "3" read as these
// three in turn.
constexpr int kOffset = 1;
constexpr int kAdjacent = 2;
constexpr int kUnchanged = 3;

} // namespace

// With nothing stored, OK writes nine keys: three under ItemCopyInfo, five under ViewInfo and
// BackColor.
TEST_F(Options, EmptyOptionsFileShowsDefaultsAndOkWritesAllNineKeys) {
    frmOptions dialog;
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("选项"));
    EXPECT_EQ(dialog.SSTab1()->tabText(0), QStringLiteral("视图"));
    EXPECT_EQ(dialog.SSTab1()->tabText(1), QStringLiteral("项拷贝"));
    EXPECT_EQ(dialog.leftOption(), kOffset);
    EXPECT_EQ(dialog.topOption(), kOffset);
    EXPECT_EQ(dialog.chkNoAsk()->checkState(), Qt::Unchecked);
    for (QCheckBox* box :
         {dialog.chkMenuBar(), dialog.chkToolBar(), dialog.chkStatusBar(), dialog.chkToolBox()})
        EXPECT_TRUE(box->isChecked()) << box->text().toStdString();
    // The menu-bar box is checked but disabled, so it cannot be cleared from the dialog.
    EXPECT_FALSE(dialog.chkMenuBar()->isEnabled());
    EXPECT_FALSE(dialog.chkFreezeTools()->isChecked());
    EXPECT_EQ(dialog.gridStyle(), 0);

    dialog.cmdOK()->click();
    EXPECT_FALSE(dialog.isVisible());
    const std::pair<const char*, const char*> keys[] = {{"Left", "1"}, {"Top", "1"}, {"MSG", "0"}};
    for (const auto& [key, value] : keys)
        EXPECT_EQ(ini("ItemCopyInfo", key), QLatin1String(value)) << key;
    for (const char* key : {"菜单栏", "工具栏", "状态栏", "工具箱"})
        EXPECT_EQ(ini("ViewInfo", key), QStringLiteral("1"));
    EXPECT_EQ(ini("ViewInfo", "菜单按钮不随属性变化"), QStringLiteral("0"));
    EXPECT_EQ(ini("BackColor", "BackColor"), QStringLiteral("0"));
}

TEST_F(Options, ReadsStoredValues) {
    struct Case {
        const char* left;
        const char* top;
        int leftOption;
        int topOption;
    };
    // Fractions land on a neighbouring value ("2.5" gives kAdjacent, "3.4" kUnchanged), while
    // blank, negative, non-numeric or out-of-range text such as "0" or "7" falls back to kOffset.
    const Case cases[] = {
        {"1", "2", kOffset, kAdjacent},        {"3", "0", kUnchanged, kOffset},
        {"2.5", "3.4", kAdjacent, kUnchanged}, {"", "7", kOffset, kOffset},
        {"-1", "x", kOffset, kOffset},
    };
    for (const Case& c : cases) {
        setIni("ItemCopyInfo", "Left", c.left);
        setIni("ItemCopyInfo", "Top", c.top);
        frmOptions dialog;
        EXPECT_EQ(dialog.leftOption(), c.leftOption) << c.left;
        EXPECT_EQ(dialog.topOption(), c.topOption) << c.top;
    }

    // The box has three states, stored as 0, 1 and 2; a blank value reads as unchecked.
    const std::pair<const char*, Qt::CheckState> msgs[] = {
        {"0", Qt::Unchecked}, {"1", Qt::Checked}, {"2", Qt::PartiallyChecked}, {"", Qt::Unchecked}};
    for (const auto& [stored, state] : msgs) {
        setIni("ItemCopyInfo", "MSG", stored);
        frmOptions dialog;
        EXPECT_EQ(dialog.chkNoAsk()->checkState(), state) << stored;
    }

    // Only "0" clears a bar's box.
    setIni("ViewInfo", "工具栏", "no");
    setIni("ViewInfo", "状态栏", "0");
    // "00" is numerically zero, yet it leaves the box checked just as "no" does.
    setIni("ViewInfo", "工具箱", "00");
    setIni("ViewInfo", "菜单按钮不随属性变化", "1");
    setIni("BackColor", "BackColor", "1");
    frmOptions dialog;
    EXPECT_TRUE(dialog.chkToolBar()->isChecked());
    EXPECT_FALSE(dialog.chkStatusBar()->isChecked());
    EXPECT_TRUE(dialog.chkToolBox()->isChecked());
    EXPECT_TRUE(dialog.chkFreezeTools()->isChecked());
    EXPECT_EQ(dialog.gridStyle(), 1);
}

// Cancel writes nothing: the status-bar key was never stored, so it reads back empty rather than
// "0".
TEST_F(Options, CancelWritesNothingAndTheControlsStayForTheNextShowing) {
    setIni("ItemCopyInfo", "Left", "2");
    frmOptions dialog;
    dialog.setLeftOption(kUnchanged);
    dialog.chkStatusBar()->setChecked(false);
    dialog.cmdCancel()->click();
    EXPECT_EQ(ini("ItemCopyInfo", "Left"), QStringLiteral("2"));
    EXPECT_TRUE(ini("ViewInfo", "状态栏").isEmpty());

    // Shown again, the dialog is not read anew: OK writes what was left.
    dialog.show();
    EXPECT_EQ(dialog.leftOption(), kUnchanged);
    dialog.cmdOK()->click();
    EXPECT_EQ(ini("ItemCopyInfo", "Left"), QStringLiteral("3"));
    EXPECT_EQ(ini("ViewInfo", "状态栏"), QStringLiteral("0"));
}

// The freeze-tools box is hidden, yet OK still writes it: a stored "5" reads as checked and comes
// back as "1".
TEST_F(Options, HiddenSettingsAreWrittenBackAsTheyWereRead) {
    setIni("ViewInfo", "菜单按钮不随属性变化", "5");
    setIni("BackColor", "BackColor", "1");
    frmOptions dialog;
    EXPECT_FALSE(dialog.chkFreezeTools()->isVisibleTo(&dialog));
    dialog.cmdOK()->click();
    EXPECT_EQ(ini("ViewInfo", "菜单按钮不随属性变化"), QStringLiteral("1"));
    EXPECT_EQ(ini("BackColor", "BackColor"), QStringLiteral("1"));
}
