/*
 * Tests for Tool_Group and Menu_Check. They build the real main bar, run Menu_Check with a state
 * code and a fake template window, and read back which tools end up enabled. Tool_Group is checked
 * against sample keys. A state table gives, for each code and a representative tool, the outcome
 * from an all-on start and from an all-off start. Further tests cover the options switch that
 * freezes the bar, the print tools, Edit_F4, the add-to-document tool, the scanner tools under
 * PictureToolsOn, the Picture_Info refresh, and that visibility and check marks are never touched.
 */
#include "core/AppState.h"
#include "core/Settings.h"
#include "platform/widgets/ActiveBar.h"
#include "shell/frmMain_ActiveForm.h"
#include "shell/frmMain_Bands.h"
#include "shell/MenuCheck.h"
#include "support/ProgramFolder.h"

#include <gtest/gtest.h>

using namespace jh;

namespace {

// A template window as the tool enabling sees it.
struct FakeDocument : TemplateWindowLink {
    // currId, selected and tab are returned by CurrID, iSelected and CurrTab, which the Edit_F4
    // and add-to-document cases vary. pictureInfoCalls counts Picture_Info calls, so a test can
    // see whether Menu_Check asked for a picture refresh.
    qint32 currId = 0;
    int selected = 0;
    int tab = 0;
    int pictureInfoCalls = 0;
    QString FileName() const override { return QStringLiteral("/t/a.ftd"); }
    qint32 CurrID() const override { return currId; }
    int iSelected() const override { return selected; }
    int CurrTab() const override { return tab; }
    void setCurrTab(int t) override { tab = t; }
    void Picture_Info() override { ++pictureInfoCalls; }
    // The loading and view hooks do nothing, since these tests only look at the bar.
    void Load_vyqC(int) override {}
    void Read_Item_INFO(const QString&) override {}
    void Items_View() override {}
};

class MenuCheckTest : public ::testing::Test {
protected:
    // Each test gets a freshly built bar. PictureToolsOn starts true, so the scanner tools are
    // only forced off in a test that switches it off itself.
    void SetUp() override {
        Build_Main_Bar(bar);
        App().PictureToolsOn = true;
    }
    // The state table runs each row from both start values. That tells apart the tools a code sets
    // from the tools it leaves alone.
    void setAll(bool on) {
        for (const auto& t : bar.tools())
            t->setEnabled(on);
    }
    // An unknown key records a failure but still returns false, so a misspelt key fails the test
    // instead of dereferencing null.
    bool enabled(const char* key) const {
        BarTool* t = bar.tool(QString::fromUtf8(key));
        EXPECT_NE(t, nullptr) << key;
        return t && t->enabled();
    }

    // folder is declared before bar, so it is built first and destroyed last.
    test::ProgramFolder folder;
    ActiveBar bar;
};

// One tool of each group (keys chosen from the real bar).
struct GroupCase {
    const char* key;
    ToolGroup group;
};

// Keys are matched by their beginning. The Other rows include keys that contain a group word later
// on (Back_pic, Report), and a bare word.
const GroupCase kGroupCases[] = {
    {"Font_Bold", ToolGroup::Font},
    {"Font_ItemName", ToolGroup::Font},
    {"Format_AlignLeft", ToolGroup::Format},
    {"Format_对齐", ToolGroup::Format},
    {"Item_Item", ToolGroup::Item},
    {"Item_Lock", ToolGroup::Item},
    {"Page_Page", ToolGroup::Page},
    {"C_07", ToolGroup::Colour},
    {"C_Color", ToolGroup::Colour},
    {"Edit_Cut", ToolGroup::Edit},
    {"AllEdit_Del", ToolGroup::AllEdit},
    {"pic_File", ToolGroup::Picture},
    {"pic_Back", ToolGroup::Picture},
    {"rep_Print", ToolGroup::Report},
    {"Items_View", ToolGroup::ItemsView},
    {"Paste_Paste", ToolGroup::Paste},
    {"File_Open", ToolGroup::Other},
    {"View_Doc", ToolGroup::Other},
    {"Report", ToolGroup::Other},
    {"Back_pic", ToolGroup::Other},
    {"添加到文档", ToolGroup::Other},
    {"mmm", ToolGroup::Other},
};

} // namespace

TEST(ToolGroups, ByTheBeginningOfTheKeyWithLetterCase) {
    for (const GroupCase& c : kGroupCases)
        EXPECT_EQ(Tool_Group(QString::fromUtf8(c.key)), c.group) << c.key;
    // A prefix in another letter case falls to Other. Items_View must be the whole key, so
    // Items_Viewer is Other.
    EXPECT_EQ(Tool_Group(QStringLiteral("font_Bold")), ToolGroup::Other);
    EXPECT_EQ(Tool_Group(QStringLiteral("PIC_File")), ToolGroup::Other);
    EXPECT_EQ(Tool_Group(QStringLiteral("Items_Viewer")), ToolGroup::Other);
}

namespace {

// The state table: for each code, the enabled flag a representative tool of
// each group ends with when every tool started enabled ("on") and when every
// tool started disabled ("off"). A group that the code leaves alone keeps
// its start. Edit_F4, 添加到文档, the print and scanner tools are settled
// apart and are left out here.
struct MatrixRow {
    const char* state;
    const char* key;
    // fromOn and fromOff are the expected flags after Menu_Check when every tool started enabled
    // and when every tool started disabled. The pair true/false means the code left that tool's
    // group alone.
    bool fromOn;
    bool fromOff;
};

// For example, {"Format", "Font_Bold", true, false}: from all on the tool stays on, and from all
// off it stays off, so "Format" never touches the font group. Paste_Paste is true/false for every
// code listed here.
const MatrixRow kMatrix[] = {
    // "00": everything of the design off, the rest on.
    {"00", "Font_Bold", false, false},
    {"00", "Format_AlignLeft", false, false},
    {"00", "Item_Item", false, false},
    {"00", "Page_Page", false, false},
    {"00", "C_07", false, false},
    {"00", "Edit_Cut", false, false},
    {"00", "AllEdit_Select", false, false},
    {"00", "pic_File", false, false},
    {"00", "rep_Print", false, false},
    {"00", "Items_View", false, false},
    {"00", "Paste_Paste", true, false},
    {"00", "File_Open", true, true},
    // "01": canvas, nothing selected.
    {"01", "Font_Bold", false, false},
    {"01", "Format_AlignLeft", false, false},
    {"01", "Item_Item", true, true},
    {"01", "Page_Page", true, true},
    {"01", "C_07", false, false},
    {"01", "Edit_Cut", false, false},
    {"01", "AllEdit_Select", true, true},
    {"01", "pic_File", true, true},
    {"01", "rep_Print", false, false},
    {"01", "Items_View", true, true},
    {"01", "Paste_Paste", true, false},
    {"01", "File_Open", true, true},
    // "10": one box selected.
    {"10", "Font_Bold", true, true},
    {"10", "Format_AlignLeft", false, false},
    {"10", "Item_Item", true, true},
    {"10", "Page_Page", false, false},
    {"10", "C_07", true, true},
    {"10", "Edit_Cut", false, false},
    {"10", "AllEdit_Select", true, true},
    {"10", "pic_File", false, false},
    {"10", "rep_Print", false, false},
    {"10", "Items_View", true, true},
    {"10", "Paste_Paste", true, false},
    {"Report", "Paste_Paste", true, false},
    {"", "Paste_Paste", true, false},
    {"10", "File_Open", true, true},
    // "Format": only the format group moves.
    {"Format", "Font_Bold", true, false},
    {"Format", "Format_AlignLeft", true, true},
    {"Format", "Format_水平间距相同", true, true},
    {"Format", "Item_Item", true, false},
    {"Format", "Edit_Cut", true, false},
    {"Format", "AllEdit_Select", true, false},
    {"Format", "rep_Print", true, false},
    {"Format", "File_Open", true, false},
    // "Edit": only the edit group moves.
    {"Edit", "Edit_Cut", true, true},
    {"Edit", "Edit_Copy", true, true},
    {"Edit", "Font_Bold", true, false},
    {"Edit", "Format_AlignLeft", true, false},
    {"Edit", "AllEdit_Del", true, false},
    {"Edit", "File_Open", true, false},
    // "AllEdit": only the all-edit group.
    {"AllEdit", "AllEdit_Del", true, true},
    {"AllEdit", "Edit_Cut", true, false},
    {"AllEdit", "File_Open", true, false},
    // "Report": report and other tools on, the design off.
    {"Report", "rep_Print", true, true},
    {"Report", "rep_Fields", true, true},
    {"Report", "File_Open", true, true},
    {"Report", "View_Doc", true, true},
    {"Report", "Font_Bold", false, false},
    {"Report", "Format_AlignLeft", false, false},
    {"Report", "Item_Item", false, false},
    {"Report", "Page_Page", false, false},
    {"Report", "C_07", false, false},
    {"Report", "Edit_Cut", false, false},
    {"Report", "AllEdit_Del", false, false},
    {"Report", "pic_File", false, false},
    {"Report", "Items_View", false, false},
    // Any other code, the empty text among them.
    {"", "Font_Bold", true, true},
    {"", "Item_Item", true, true},
    {"", "Page_Page", true, true},
    {"", "C_07", true, true},
    {"", "pic_File", true, true},
    {"", "rep_Print", true, true},
    {"", "Items_View", true, true},
    {"", "Format_AlignLeft", false, false},
    {"", "Edit_Cut", false, false},
    {"", "AllEdit_Del", false, false},
    {"format", "Format_AlignLeft", false, false}, // codes are compared exactly
    {"format", "Font_Bold", true, true},
};

} // namespace

// Each row runs twice, and the failure message names the state, key and start, so a failing row
// identifies itself.
TEST_F(MenuCheckTest, StateTable) {
    FakeDocument doc;
    for (const MatrixRow& row : kMatrix) {
        for (bool start : {true, false}) {
            // The reset is needed before every call because Menu_Check changes only some groups,
            // and would otherwise inherit the previous row's result.
            setAll(start);
            // doc keeps its defaults for every row: id 0, nothing selected, tab 0.
            Menu_Check(bar, QString::fromUtf8(row.state), &doc);
            EXPECT_EQ(enabled(row.key), start ? row.fromOn : row.fromOff)
                << "state \"" << row.state << "\" key " << row.key << " start " << start;
        }
    }
}

// With the ViewInfo switch written as "1", no code changes any tool, and Picture_Info is not
// called even for "01".
TEST_F(MenuCheckTest, FrozenByTheOptionsSwitch) {
    Write_Ini(App().OptionsIniFile, QStringLiteral("ViewInfo"), QStringLiteral("菜单按钮不随属性变化"),
              QStringLiteral("1"));
    // Everything starts off, and doc is set so the rules would turn tools on (id 3, one selected,
    // tab 1). Any change Menu_Check made would therefore show.
    setAll(false);
    FakeDocument doc;
    doc.currId = 3;
    doc.selected = 1;
    doc.tab = 1;
    for (const char* state : {"00", "01", "10", "Format", "Edit", "Report", "AllEdit", "x"}) {
        Menu_Check(bar, QString::fromUtf8(state), &doc);
        for (const auto& t : bar.tools())
            EXPECT_FALSE(t->enabled()) << state << " " << t->key().toStdString();
    }
    EXPECT_EQ(doc.pictureInfoCalls, 0);

    // Any other value of the switch lets it work.
    Write_Ini(App().OptionsIniFile, QStringLiteral("ViewInfo"), QStringLiteral("菜单按钮不随属性变化"),
              QStringLiteral("0"));
    // After "0" is written, a "00" call turns File_Print on, which shows the freeze is lifted.
    Menu_Check(bar, QStringLiteral("00"), &doc);
    EXPECT_TRUE(enabled("File_Print"));
}

TEST_F(MenuCheckTest, PrintToolsOnExceptForTheReport) {
    setAll(false);
    // No template window is passed; the print tools' outcome here does not depend on one.
    Menu_Check(bar, QStringLiteral("Format"), nullptr);
    EXPECT_TRUE(enabled("File_PageSetup"));
    EXPECT_TRUE(enabled("File_PrintPreview"));
    EXPECT_TRUE(enabled("File_Print"));
    Menu_Check(bar, QStringLiteral("Report"), nullptr);
    EXPECT_FALSE(enabled("File_PageSetup"));
    EXPECT_FALSE(enabled("File_PrintPreview"));
    EXPECT_FALSE(enabled("File_Print"));
    // File_PrintAll is not one of the three print tools, so under "Report" it follows the Other
    // group and stays on.
    EXPECT_TRUE(enabled("File_PrintAll")); // an "other" tool
}

TEST_F(MenuCheckTest, PropertyAndAddToDocumentFollowTheTemplateWindow) {
    struct Case {
        qint32 currId;
        int selected;
        int tab;
        bool f4;
        bool add;
    };
    // In these cases Edit_F4 ends on just when CurrID is non-zero and exactly one item is
    // selected. The tab does not affect Edit_F4. The add-to-document tool ends on just when
    // CurrTab is 1: tabs 0 and 2 give off.
    const Case cases[] = {
        {5, 1, 1, true, true},  {5, 2, 1, false, true},  {0, 1, 1, false, true},
        {5, 1, 2, true, false}, {5, 0, 0, false, false},
    };
    for (const char* state : {"00", "10", "Format", "Edit", "AllEdit"}) {
        for (const Case& c : cases) {
            FakeDocument doc;
            doc.currId = c.currId;
            doc.selected = c.selected;
            doc.tab = c.tab;
            // Starting every tool opposite to the expected Edit_F4 result shows that Menu_Check
            // actually sets it.
            setAll(!c.f4);
            Menu_Check(bar, QString::fromUtf8(state), &doc);
            EXPECT_EQ(enabled("Edit_F4"), c.f4) << state << " id " << c.currId << " sel " << c.selected;
            EXPECT_EQ(enabled("添加到文档"), c.add) << state << " tab " << c.tab;
        }
    }
}

// Without a template window, Edit_F4 and the add-to-document tool end off.
TEST_F(MenuCheckTest, WithoutATemplateWindow) {
    setAll(true);
    // File_Print1 is fetched through the MainBand band rather than bar.tool. It must still be
    // enabled after the "00" call.
    BarTool* print1 = bar.band(QStringLiteral("MainBand"))->tool(QStringLiteral("File_Print1"));
    print1->setEnabled(true);
    Menu_Check(bar, QStringLiteral("10"), nullptr);
    EXPECT_FALSE(enabled("Edit_F4"));
    EXPECT_FALSE(enabled("添加到文档"));
    Menu_Check(bar, QStringLiteral("00"), nullptr);
    EXPECT_TRUE(print1->enabled());
}

TEST_F(MenuCheckTest, ScannerToolsFollowTheSwitch) {
    const char* scanner[] = {"pic_Tool", "pic_90", "pic_180", "pic_270"};
    // With the switch off, the four scanner tools end off under "01", which turns the picture
    // group on, while pic_File follows its group.
    App().PictureToolsOn = false;
    setAll(true);
    Menu_Check(bar, QStringLiteral("01"), nullptr);
    for (const char* key : scanner)
        EXPECT_FALSE(enabled(key)) << key;
    EXPECT_TRUE(enabled("pic_File"));
    setAll(true);
    Menu_Check(bar, QStringLiteral("Edit"), nullptr); // also for codes that leave the group alone
    for (const char* key : scanner)
        EXPECT_FALSE(enabled(key)) << key;

    // No setAll here: the tools are still off from the "Edit" call, so "01" turning them on shows
    // that the switch lets them follow the group again.
    App().PictureToolsOn = true;
    Menu_Check(bar, QStringLiteral("01"), nullptr);
    for (const char* key : scanner)
        EXPECT_TRUE(enabled(key)) << key;
}

// Only "01" calls Picture_Info. The later "10" and "00" calls leave the count at 1.
TEST_F(MenuCheckTest, CanvasWithNothingSelectedRefreshesThePictureTools) {
    FakeDocument doc;
    Menu_Check(bar, QStringLiteral("01"), &doc);
    EXPECT_EQ(doc.pictureInfoCalls, 1);
    Menu_Check(bar, QStringLiteral("10"), &doc);
    Menu_Check(bar, QStringLiteral("00"), &doc);
    EXPECT_EQ(doc.pictureInfoCalls, 1);
}

TEST_F(MenuCheckTest, NeverShowsHidesOrChecks) {
    // Each entry is the tool's key with "v" appended when it is visible and "c" when it is
    // checked. Equal lists before and after every code, the empty one included, show that only
    // enabled flags change.
    const auto snapshot = [this] {
        QStringList s;
        for (const auto& t : bar.tools())
            s << t->key() + (t->visible() ? QStringLiteral("v") : QString()) +
                     (t->checked() ? QStringLiteral("c") : QString());
        return s;
    };
    const QStringList before = snapshot();
    FakeDocument doc;
    for (const char* state : {"00", "01", "10", "Format", "Edit", "Report", "AllEdit", ""})
        Menu_Check(bar, QString::fromUtf8(state), &doc);
    EXPECT_EQ(snapshot(), before);
}
