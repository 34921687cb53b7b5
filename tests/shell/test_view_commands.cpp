/*
 * Tests ViewCommands, the View commands of the main window, against a real ActiveBar built by
 * Build_Main_Bar and against the ViewInfo section of the options ini file. The fixture swaps in a
 * message-box handler that records texts and answers vbOK, and restores the previous handler in
 * TearDown. commands() builds a ViewCommands whose pane callbacks record into leftPane, statusBar
 * and states, and whose active form is a given link or none. FakeDocument stands for a template
 * window: it keeps the tab it is switched to and counts Picture_Info calls. Load_ViewInfo tests
 * cover the defaults and each ini key; Run tests cover tab, toolbar, pane and menu switches.
 */
#include "core/AppState.h"
#include "core/Settings.h"
#include "platform/db/Database.h"
#include "platform/dialogs/MessageBox.h"
#include "platform/widgets/ActiveBar.h"
#include "shell/frmMain_ActiveForm.h"
#include "shell/frmMain_Bands.h"
#include "shell/frmMain_View.h"
#include "support/ProgramFolder.h"

#include <gtest/gtest.h>

#include <optional>

using namespace jh;

namespace {

// Only the tab and Picture_Info record anything; the other overrides return constants or do
// nothing.
struct FakeDocument : TemplateWindowLink {
    int tab = 0;
    int pictureInfoCalls = 0;
    QString FileName() const override { return QStringLiteral("/t/a.ftd"); }
    qint32 CurrID() const override { return 0; }
    int iSelected() const override { return 0; }
    int CurrTab() const override { return tab; }
    void setCurrTab(int t) override { tab = t; }
    void Picture_Info() override { ++pictureInfoCalls; }
    void Load_vyqC(int) override {}
    void Read_Item_INFO(const QString&) override {}
    void Items_View() override {}
};

class ViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Fills the bar before any tool or band lookup; a lookup of a key it lacks would give no
        // tool.
        Build_Main_Bar(bar);
        // Every box is answered vbOK and its text kept, so a test counts refusals by
        // messages.size().
        previousHandler = Set_Msg_Box_Handler([this](const MsgBoxRequest& r) {
            messages << r.text;
            return int(vbOK);
        });
    }
    void TearDown() override { Set_Msg_Box_Handler(previousHandler); }

    // Each call makes a new ViewCommands over the same bar, so tool and band states carry over
    // between calls. The active pointer is captured as is, so the document must outlive the
    // commands.
    ViewCommands commands(TemplateWindowLink* active) {
        ViewPanes panes;
        panes.showLeftPane = [this](bool on) { leftPane = on; };
        panes.showStatusBar = [this](bool on) { statusBar = on; };
        panes.activeForm = [active] { return active; };
        panes.menuCheck = [this](const QString& s) { states << s; };
        return ViewCommands(bar, std::move(panes));
    }
    QString viewInfo(const char* key) const {
        return Read_Ini(App().OptionsIniFile, QStringLiteral("ViewInfo"), QString::fromUtf8(key));
    }
    void setViewInfo(const char* key, const char* value) {
        Write_Ini(App().OptionsIniFile, QStringLiteral("ViewInfo"), QString::fromUtf8(key),
                  QString::fromUtf8(value));
    }
    // The checked tab tools, in a fixed order; the tests expect exactly one after each tab
    // command.
    QStringList checkedTabTools() const {
        QStringList checked;
        for (const char* key : {"View_Item", "View_Coordinate", "View_Doc", "View_MSG", "View_Face"})
            if (bar.tool(QString::fromLatin1(key))->checked()) checked << QString::fromLatin1(key);
        return checked;
    }
    bool bandShown(const char* name) const { return bar.band(QString::fromLatin1(name))->visible(); }
    bool checked(const char* key) const { return bar.tool(QString::fromUtf8(key))->checked(); }

    test::ProgramFolder folder;
    ActiveBar bar;
    MsgBoxHandler previousHandler;
    QStringList messages;
    QStringList states;
    // Left empty until the callback runs, so a test can tell a call with false from no call.
    std::optional<bool> leftPane;
    std::optional<bool> statusBar;
};

} // namespace

// With no ViewInfo keys, the main, item and image bars show and the format, edit and tool bars
// stay hidden.
TEST_F(ViewTest, LoadWithoutViewInfoShowsTheDefaultBars) {
    commands(nullptr).Load_ViewInfo();
    EXPECT_EQ(leftPane, true);
    EXPECT_EQ(statusBar, true);
    EXPECT_TRUE(bandShown("MainBand"));
    EXPECT_TRUE(bandShown("BandItem"));
    EXPECT_TRUE(bandShown("BandImage"));
    EXPECT_FALSE(bandShown("BandFormat"));
    EXPECT_FALSE(bandShown("BandEdit"));
    EXPECT_FALSE(bandShown("BandTool"));
    for (const char* key : {"View_LCT", "View_State", "View_Tool_C", "View_Tool_Item", "View_Tool_Image"})
        EXPECT_TRUE(checked(key)) << key;
    for (const char* key : {"View_Tool_Format", "View_Tool_Edit", "View_Tool_Tool"})
        EXPECT_FALSE(checked(key)) << key;
}

TEST_F(ViewTest, LoadReadsEachKeyItsOwnWay) {
    // "0" hides the bars shown by default, only "1" shows the others.
    struct Case {
        const char* key;
        const char* value;
        const char* band; // nullptr for the panes
        const char* tool;
        bool shown;
    };
    const Case cases[] = {
        {"工具栏", "0", "MainBand", "View_Tool_C", false},
        {"工具栏", "no", "MainBand", "View_Tool_C", true},
        {"项工具栏", "0", "BandItem", "View_Tool_Item", false},
        {"底图工具栏", "0", "BandImage", "View_Tool_Image", false},
        {"格式工具栏", "1", "BandFormat", "View_Tool_Format", true},
        {"格式工具栏", "yes", "BandFormat", "View_Tool_Format", false},
        {"编辑工具栏", "1", "BandEdit", "View_Tool_Edit", true},
        {"工具工具栏", "1", "BandTool", "View_Tool_Tool", true},
        {"工具工具栏", "2", "BandTool", "View_Tool_Tool", false},
        {"工具箱", "0", nullptr, "View_LCT", false},
        {"状态栏", "0", nullptr, "View_State", false},
    };
    for (const Case& c : cases) {
        setViewInfo(c.key, c.value);
        commands(nullptr).Load_ViewInfo();
        if (c.band) {
            EXPECT_EQ(bandShown(c.band), c.shown) << c.key << "=" << c.value;
        }
        EXPECT_EQ(checked(c.tool), c.shown) << c.key << "=" << c.value;
        // Blanks the key, so the next case for the same key is not read with this value.
        setViewInfo(c.key, "");
    }
    // The pane keys have no band; their effect reaches the leftPane and statusBar callbacks with
    // false.
    setViewInfo("工具箱", "0");
    setViewInfo("状态栏", "0");
    commands(nullptr).Load_ViewInfo();
    EXPECT_EQ(leftPane, false);
    EXPECT_EQ(statusBar, false);
}

TEST_F(ViewTest, LoadSetsInitialTextsAndMarks) {
    // Loading shows File_system again, clears C_01 to C_15 but not C_00, and resets the font
    // boxes.
    bar.tool(QStringLiteral("File_system"))->setVisible(false);
    for (const char* key : {"C_00", "C_01", "C_15"})
        bar.tool(QString::fromLatin1(key))->setChecked(true);
    bar.tool(QStringLiteral("Font_FontSize"))->setText(QStringLiteral("20"));
    commands(nullptr).Load_ViewInfo();
    EXPECT_TRUE(bar.tool(QStringLiteral("File_system"))->visible());
    EXPECT_TRUE(checked("C_00")); // only C_01 .. C_15 are cleared
    EXPECT_FALSE(checked("C_01"));
    EXPECT_FALSE(checked("C_15"));
    EXPECT_EQ(bar.tool(QStringLiteral("Font_FontName"))->text(), QStringLiteral("宋体"));
    EXPECT_EQ(bar.tool(QStringLiteral("Font_FontSize"))->text(), QStringLiteral("11"));
    EXPECT_EQ(bar.tool(QStringLiteral("Font_ItemKind"))->text(), QStringLiteral("变量"));
    EXPECT_EQ(bar.tool(QStringLiteral("Font_Format"))->text(), QString());
}

TEST_F(ViewTest, CaptionViewFromTheGlobalSetting) {
    BarTool* view = bar.tool(QStringLiteral("Items_View"));
    const std::pair<const char*, const char*> cases[] = {
        {"内容", "内容"}, {"", "名称"}, {"名称", "名称"}, {"内容 ", "名称"}, {"x", "名称"}};
    for (const auto& [stored, shown] : cases) {
        Save_Setting(QStringLiteral("初始项内容或名称"), QString::fromUtf8(stored));
        commands(nullptr).Load_ViewInfo();
        EXPECT_EQ(view->text(), QString::fromUtf8(shown)) << stored;
        EXPECT_EQ(view->list(), (QStringList{QStringLiteral("内容"), QStringLiteral("名称")}));
    }
}

TEST_F(ViewTest, TabCommandWithoutTemplateMovesTheMarksAndSendsTheState) {
    ViewCommands view = commands(nullptr);
    bar.tool(QStringLiteral("View_MSG"))->setChecked(true);
    // With no template window, the check still moves to View_Doc and state "00" is sent.
    view.Run(QStringLiteral("View_Doc"));
    EXPECT_EQ(checkedTabTools(), QStringList{QStringLiteral("View_Doc")});
    EXPECT_EQ(states, QStringList{QStringLiteral("00")});
}

TEST_F(ViewTest, TabCommandsSwitchTheTemplateWindow) {
    struct Case {
        const char* key;
        int tab;
        const char* state;
        int pictureInfoCalls;
    };
    const Case cases[] = {
        {"View_Item", 0, "00", 0}, {"View_Coordinate", 1, "01", 1}, {"View_Doc", 2, "00", 0},
        {"View_MSG", 3, "00", 0},  {"View_Face", 3, "00", 0},       {"view_coordinate", 1, "01", 1},
    };
    for (const Case& c : cases) {
        FakeDocument doc;
        // Starting from tab 4 makes every case show a change.
        doc.tab = 4;
        states.clear();
        ViewCommands view = commands(&doc);
        view.Run(QString::fromUtf8(c.key));
        EXPECT_EQ(doc.tab, c.tab) << c.key;
        EXPECT_EQ(states, QStringList{QString::fromLatin1(c.state)}) << c.key;
        EXPECT_EQ(doc.pictureInfoCalls, c.pictureInfoCalls) << c.key;
        // The lower-case key runs like View_Coordinate, and the tool that is checked is the one
        // with its own name.
        const QString own = QString::fromUtf8(c.key).compare(QStringLiteral("view_coordinate")) == 0
                                ? QStringLiteral("View_Coordinate")
                                : QString::fromUtf8(c.key);
        EXPECT_EQ(checkedTabTools(), QStringList{own});
    }
}

TEST_F(ViewTest, DesignTabsNeedTheDesignRight) {
    {
        auto db = Database::open(App().SettingsDBFile);
        // CLERK has no Design right, which gates the two design tabs.
        db->execute(
            QStringLiteral("insert into [UserOrder] ([Operator], [PassWord], [Run], [Design], [Edit], "
                           "[Print], [Find]) values ('CLERK', '', False, False, True, True, True)"));
    }
    App().CurOperator = QStringLiteral("CLERK");
    FakeDocument doc;
    doc.tab = 2;
    bar.tool(QStringLiteral("View_Doc"))->setChecked(true);
    ViewCommands view = commands(&doc);
    for (const char* key : {"View_Item", "View_Coordinate"}) {
        messages.clear();
        // A refusal shows one message and changes nothing: not the tab, not the checks, no state
        // sent.
        view.Run(QString::fromLatin1(key));
        EXPECT_EQ(messages.size(), 1) << key;
        EXPECT_EQ(doc.tab, 2);
        EXPECT_EQ(doc.pictureInfoCalls, 0);
        EXPECT_EQ(checkedTabTools(), QStringList{QStringLiteral("View_Doc")});
        EXPECT_TRUE(states.isEmpty());
    }
    // The other tabs need no right.
    view.Run(QStringLiteral("View_MSG"));
    EXPECT_EQ(doc.tab, 3);
}

TEST_F(ViewTest, ToolbarSwitchesRememberTheirChoice) {
    ViewCommands view = commands(nullptr);
    view.Run(QStringLiteral("View_Tool_Format"));
    EXPECT_TRUE(bandShown("BandFormat"));
    EXPECT_TRUE(checked("View_Tool_Format"));
    // Each toggle stores its new choice as "1" or "0" under its own ini key.
    EXPECT_EQ(viewInfo("格式工具栏"), QStringLiteral("1"));
    view.Run(QStringLiteral("View_Tool_Format"));
    EXPECT_FALSE(bandShown("BandFormat"));
    EXPECT_FALSE(checked("View_Tool_Format"));
    EXPECT_EQ(viewInfo("格式工具栏"), QStringLiteral("0"));

    struct Case {
        const char* key;
        const char* band;
        const char* iniKey;
    };
    const Case cases[] = {{"View_Tool_C", "MainBand", "工具栏"},
                          {"View_Tool_Item", "BandItem", "项工具栏"},
                          {"View_Tool_Edit", "BandEdit", "编辑工具栏"},
                          {"View_Tool_Image", "BandImage", "底图工具栏"},
                          {"View_Tool_Tool", "BandTool", "工具工具栏"}};
    for (const Case& c : cases) {
        // Reads the current state first, so the loop holds whatever the defaults are.
        const bool before = checked(c.key);
        view.Run(QString::fromLatin1(c.key));
        EXPECT_EQ(checked(c.key), !before) << c.key;
        EXPECT_EQ(bandShown(c.band), !before) << c.key;
        EXPECT_EQ(viewInfo(c.iniKey), before ? QStringLiteral("0") : QStringLiteral("1")) << c.key;
    }
}

TEST_F(ViewTest, PaneAndMenuSwitchesLastForTheRunOnly) {
    ViewCommands view = commands(nullptr);
    bar.tool(QStringLiteral("View_LCT"))->setChecked(true);
    view.Run(QStringLiteral("View_LCT"));
    EXPECT_EQ(leftPane, false);
    EXPECT_FALSE(checked("View_LCT"));
    view.Run(QStringLiteral("View_State")); // checked in the stored layout
    EXPECT_EQ(statusBar, false);
    // View_Mnu toggles MnuBand1 on each run.
    view.Run(QStringLiteral("View_Mnu"));
    EXPECT_FALSE(bandShown("MnuBand1"));
    view.Run(QStringLiteral("View_Mnu"));
    EXPECT_TRUE(bandShown("MnuBand1"));
    // The pane and menu switches write nothing to ViewInfo, so these keys stay empty.
    for (const char* key : {"工具箱", "状态栏", "菜单栏"})
        EXPECT_TRUE(viewInfo(key).isEmpty()) << key;
}
