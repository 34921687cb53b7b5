/*
 * Checks the main command bar and the main window. Bar tests compare what Build_Main_Bar builds
 * with the expectedBands table, decoding each "key|caption|notes" entry through parse and
 * comparing band by band and position by position. Window tests build a frmMain, call MDIForm_Load
 * before any check, then drive it through Tool_Click, commitText, chooseEntry and key presses,
 * while FakeDocumentWindow records what reaches the active template window. The MainWindow fixture
 * points QSettings at a temporary folder and resets the shared settings database after each test,
 * since App() state outlives a single test.
 */
#include "core/AppState.h"
#include "core/Settings.h"
#include "platform/db/Database.h"
#include "platform/widgets/ActiveBar.h"
#include "platform/widgets/BarWidgets.h"
#include "shell/frmMain.h"
#include "shell/frmMain_ActiveForm.h"
#include "shell/frmMain_Bands.h"
#include "shell/frmOption.h"
#include "shell/ModelListView.h"
#include "shell/TemplateTree.h"
#include "shell/WebPane.h"
#include "support/MessageLog.h"
#include "support/ProgramFolder.h"

#include <QDialog>
#include <QFile>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QSettings>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolBar>

#include <gtest/gtest.h>

using namespace jh;

// ---------------------------------------------------------------------------
// The layout of the bar, written down from the layout tables: each entry is
// "key|caption|notes", the notes being the shortcut and any of "sep"
// (separator before), "hidden", "disabled", "checked", "combo", "text",
// "label", "drop", "icontext", "textonly", "only" (in this band only),
// "band=" the sub-band, "tip=" the tooltip, "w=" the width.

namespace {

// One expected band: its name, its kind and its tool entries in the order the band must hold them,
// each written in the "key|caption|notes" form that parse reads.
struct BandExpect {
    const char* name;
    BandKind kind;
    std::vector<const char*> tools;
};

// Built once on the first call as a function-local static and returned by reference, so callers
// may keep the reference. The order is part of the expectation: BandsInOrderWithTheirKinds
// compares index i here with index i of the bar, and the table holds exactly 27 bands, the count
// that test also asserts.
const std::vector<BandExpect>& expectedBands() {
    static const std::vector<BandExpect> bands = {
        {"MnuBand1",
         BandKind::MenuBar,
         {"mFile|文件(&F)|band=pFile", "mEdit|编辑(&E)|band=pEdit", "mView|视图(&V)|band=pView",
          "Back_pic|底图(&P)|band=底图 only", "mItem|项坐标(&C)|band=pItem", "mFont|字体(&Z)|band=pFont",
          "mFormat|格式(&M)|band=pFormat", "资料库|常用资料(&D)|band=资料库",
          "Report|统计报表(&R)|band=Report", "mTool|工具(&T)|band=工具", "mWindows|窗口(&W)|band=pWindows",
          "mHelp|帮助(&H)|band=pHelp"}},
        {"pFile",
         BandKind::Popup,
         {"File_New|新建|Ctrl+N", "File_Open|打开|Ctrl+O", "File_Save|保存|Ctrl+S sep", "File_SaveAs|另存为|",
          "File_SaveAll|全部保存|", "File_PageSetup|页面设置|sep", "File_PrintPreview|打印预缆|F12",
          "File_Print|打印|Ctrl+P", "File_PrintAll|连续打印|", "File_GroupPrint|集群打印|",
          "File_PrintData|数据接口|", "File_Exit|关闭(&E)|tip=关闭 sep", "File_File1|文件1|sep",
          "File_File2|文件2|", "File_File3|文件3|", "File_File4|文件4|", "File_File5|文件5|"}},
        {"pEdit",
         BandKind::Popup,
         {"Edit_Redo|撤消|drop hidden", "Edit_Undo|重复|drop Ctrl+Z hidden", "Edit_Cut|剪切|Ctrl+X sep",
          "Edit_Copy|拷贝|Ctrl+C", "Paste_Paste|粘贴|Ctrl+V disabled", "AllEdit_Find|查找替换|Ctrl+H sep",
          "AllEdit_Del|删除|Del sep", "AllEdit_Select|全选|Ctrl+A", "添加到文档|添加到文档|sep"}},
        {"pView",
         BandKind::Popup,
         {"View_Mnu|菜单栏|checked hidden", "View_State|状态栏|checked", "View_LCT|工具箱|",
          "View_Item|字段定义|F5 sep", "View_Coordinate|套打坐标|F6", "View_Doc|文档管理|F7",
          "View_MSG|留言板|F8", "View_Tool|工具栏|band=工具栏 checked sep"}},
        {"底图",
         BandKind::Popup,
         {"pic_File|来自文件|", "pic_Tool|图象设备|tip=扫描图片", "pic_R|图象旋转|band=图象旋转 sep"}},
        {"pItem",
         BandKind::Popup,
         {"Item_Item|项坐标|tip=增加一个项坐标 F3", "Edit_F4|项属性|F4", "Font_Lock|锁定|"}},
        {"pFont",
         BandKind::Popup,
         {"Font_FontName|字体|combo w=90 sep", "Font_FontSize|字号|combo w=35", "Font_Bold|粗体|Ctrl+B sep",
          "Font_Italic|斜体|Ctrl+I", "Font_Underline|下划线|Ctrl+U", "Font_PrintLine|边框|",
          "Font_Left|左对齐|sep", "Font_Center|左右居中|", "Font_Right|右对齐|", "Font_Justify|两头对齐|",
          "Font_Top|顶部对齐|sep", "Font_Middle|上下居中|", "Font_Button|底部对齐|",
          "C_Color|颜色|drop band=FontColor icontext w=54 sep", "Font_Format|格式|combo w=90 sep"}},
        {"pFormat",
         BandKind::Popup,
         {"Format_对齐|对齐|band=对齐", "Format_相同宽高|相同宽高|band=相同宽高",
          "Format_水平间距|水平间距|band=水平间距 sep", "Format_垂直间距|垂直间距|band=垂直间距",
          "Item_Lock|全锁|sep"}},
        {"资料库",
         BandKind::Popup,
         {"定义资料库|定义资料库|", "编辑资料|编辑资料|", "保存到资料库|保存到资料库|sep"}},
        {"Report",
         BandKind::Popup,
         {"rep_Fields|统计报表字段|", "rep_PrintDes|报表打印设置|hidden", "rep_DataFind|报表数据查询|sep",
          "rep_PrintView|预览统计报表|sep", "rep_Print|打印统计报表|", "rep_Save|存为Excel文档|sep",
          "rep_SaveModel|保存报表模板|hidden"}},
        {"工具",
         BandKind::Popup,
         {"File_UP_ALL|目录升级|tip=升级目录下所有文件", "File_UP|升级文件|tip=升级文件格式",
          "File_Zip|压缩文件|", "File_XF|修复文件|", "File_PW|文件加锁|tip=文件加密 sep",
          "File_Options|选项(&O)|tip=选项 sep", "File_CYGS|设为常用格式|sep",
          "File_system|系统权限|sep hidden"}},
        {"pWindows",
         BandKind::Popup,
         {"Windows_层叠|层叠|", "Windows_横向平铺|横向平铺|", "Windows_纵向平铺|纵向平铺|",
          "Windows_排列图标|排列图标|"}},
        {"pHelp",
         BandKind::Popup,
         {"Help_mHelp|帮助|F1", "Help_About|关于(&A)|tip=关于", "Help_演示教程|演示教程|sep"}},
        {"工具栏",
         BandKind::Popup,
         {"View_Tool_C|常用|tip=常用工具 checked", "View_Tool_Item|项|", "View_Tool_Font|字体|hidden",
          "View_Tool_Image|底图|", "View_Tool_Format|格式|", "View_Tool_Edit|编辑|", "View_Tool_Tool|工具|"}},
        {"对齐",
         BandKind::Popup,
         {"Format_AlignLeft|左对齐|sep", "Format_AlignCenter|左右居中|", "Format_AlignRight|右对齐|",
          "Format_AlignTop|顶部对齐|sep", "Format_AlignMiddle|上下居中|", "Format_AlignBottom|底部对齐|"}},
        {"相同宽高",
         BandKind::Popup,
         {"Format_宽度相同|宽度相同|", "Format_高度相同|高度相同|", "Format_宽高都同|宽高都同|"}},
        {"水平间距",
         BandKind::Popup,
         {"Format_水平间距相同|水平间距相同|", "Format_水平间距递增|水平间距递增|",
          "Format_水平间距递减|水平间距递减|", "Format_无水平间距|水平无间距|"}},
        {"垂直间距",
         BandKind::Popup,
         {"Format_垂直间距相同|垂直间距相同|", "Format_垂直间距递增|垂直间距递增|",
          "Format_垂直间距递减|垂直间距递减|", "Format_无垂直间距|垂直无间距|"}},
        {"图象旋转", BandKind::Popup, {"pic_90|旋转90度|", "pic_180|旋转180度|", "pic_270|旋转270度|"}},
        {"pupLeft",
         BandKind::Popup,
         {"Edit_F4|属性|F4 sep", "Edit_Cut|剪切|sep", "Edit_Copy|拷贝|", "Paste_Paste|粘贴|disabled",
          "AllEdit_Del|删除|sep"}},
        {"MainBand",
         BandKind::Toolbar,
         {"File_New|新建|",
          "File_Open|打开|",
          "File_Save|保存|",
          "File_PageSetup|页面设置|sep",
          "File_PrintPreview|打印预缆|",
          "File_Print1|打印|Ctrl+P only",
          "pic_Back|底图(&P)|drop band=底图 tip=底图 sep",
          "Format_AlignLeft|左对齐|sep",
          "Format_AlignCenter|左右居中|",
          "Format_AlignRight|右对齐|",
          "Format_AlignTop|顶部对齐|sep",
          "Format_AlignMiddle|上下居中|",
          "Format_AlignBottom|底部对齐|",
          "Format_宽度相同|宽度相同|sep",
          "Format_高度相同|高度相同|",
          "Format_宽高都同|宽高都同|",
          "Format_水平间距相同|水平间距相同|sep",
          "Format_无水平间距|水平无间距|",
          "Format_垂直间距相同|垂直间距相同|sep",
          "Format_无垂直间距|垂直无间距|",
          "mmm|页码|label w=18 sep",
          "Page_Page|页码|combo w=30 icontext",
          "mmm|显示|label w=21 sep",
          "Items_View|显示|combo w=45",
          "添加到文档|添加到文档|icontext sep"}},
        {"BandItem",
         BandKind::Toolbar,
         {"Item_Item|项坐标|w=30 sep", "Edit_F4|项属性|", "Item_Lock|全锁|", "Font_Lock|锁定|",
          "Font_FontName|字体|combo w=70 sep", "Font_FontSize|字号|combo w=35", "Font_Bold|粗体|sep",
          "Font_Italic|斜体|", "Font_Underline|下划线|", "Font_PrintLine|边框|", "Font_Left|左对齐|sep",
          "Font_Center|左右居中|", "Font_Right|右对齐|", "Font_Justify|两头对齐|", "Font_Top|顶部对齐|sep",
          "Font_Middle|上下居中|", "Font_Button|底部对齐|", "C_Color|颜色|drop band=FontColor sep",
          "Font_Format|格式|combo w=75 sep"}},
        {"BandEdit",
         BandKind::Toolbar,
         {"Edit_Cut|剪切|", "Edit_Copy|拷贝|", "Paste_Paste|粘贴|disabled", "AllEdit_Find|查找替换|sep",
          "AllEdit_Del|删除|sep", "AllEdit_Select|全选|textonly"}},
        {"BandImage",
         BandKind::Toolbar,
         {"pic_File|来自文件|", "pic_Tool|图象设备|tip=扫描图片", "pic_90|旋转90度|sep", "pic_180|旋转180度|",
          "pic_270|旋转270度|"}},
        {"BandFormat",
         BandKind::Toolbar,
         {"Format_AlignLeft|左对齐|sep", "Format_AlignCenter|左右居中|", "Format_AlignRight|右对齐|",
          "Format_AlignTop|顶部对齐|sep", "Format_AlignMiddle|上下居中|", "Format_AlignBottom|底部对齐|",
          "Format_宽度相同|宽度相同|sep", "Format_高度相同|高度相同|", "Format_宽高都同|宽高都同|",
          "Format_水平间距相同|水平间距相同|sep", "Format_水平间距递增|水平间距递增|",
          "Format_水平间距递减|水平间距递减|", "Format_无水平间距|水平无间距|",
          "Format_垂直间距相同|垂直间距相同|sep", "Format_垂直间距递增|垂直间距递增|",
          "Format_垂直间距递减|垂直间距递减|", "Format_无垂直间距|垂直无间距|", "Item_Lock|全锁|sep",
          "Font_Lock|锁定|"}},
        {"BandTool",
         BandKind::Toolbar,
         {"File_UP|升级文件|tip=升级文件格式", "File_Zip|压缩文件|", "File_XF|修复文件|",
          "File_Options|选项(&O)|tip=选项 sep", "File_CYGS|设为常用格式|sep",
          "File_system|系统权限|sep hidden"}},
        {"FontColor",
         BandKind::Palette,
         {"C_00|黑色|w=16", "C_01|兰色|w=16", "C_02|绿色|w=16", "C_03|青色|w=16", "C_04|红色|w=16",
          "C_05|洋红色|w=16", "C_06|黄色|w=16", "C_07|白色|w=16", "C_08|灰色|w=16", "C_09|亮兰色|w=16",
          "C_10|亮绿色|w=16", "C_11|亮青色|w=16", "C_12|亮红色|w=16", "C_13|亮洋红|w=16", "C_14|亮黄色|w=16",
          "C_15|亮白色|w=16"}},
    };
    return bands;
}

// Expected state of one tool appearance. The defaults stand for an entry with empty notes, such as
// "File_SaveAs|另存为|": a plain Button in Default style, width 0, no shortcut, sub-band or tooltip,
// visible, enabled, unchecked and in the bar's tool list.
struct ToolExpect {
    QString key, caption, shortcut, subBand, toolTip;
    ToolKind kind = ToolKind::Button;
    ToolStyle style = ToolStyle::Default;
    int width = 0;
    // Each flag is the raw note; the tests invert hidden, disabled and only when comparing with
    // visible(), enabled() and inToolList().
    bool sep = false, hidden = false, disabled = false, checked = false, only = false;
};

// Needs at least two '|' in the entry, since parts[0] to parts[2] are read without a check; an
// empty caption is allowed, as in "View_Image||". Worked example: "C_Color|颜色|drop band=FontColor
// icontext w=54 sep" gives kind DropDown, subBand "FontColor", style IconAndText, width 54 and sep
// true, with no shortcut.
ToolExpect parse(const char* entry) {
    const QStringList parts = QString::fromUtf8(entry).split(u'|');
    ToolExpect e;
    e.key = parts[0];
    e.caption = parts[1];
    // Notes are split on spaces with empty parts dropped, so no note value may itself hold a
    // space. When two notes set the same field the later one wins, and a word matching no keyword
    // becomes the shortcut: "Ctrl+S sep" yields shortcut "Ctrl+S" plus sep, and "tip=增加一个项坐标 F3"
    // yields the tooltip plus shortcut "F3". A "w=" value that is no number becomes width 0
    // through toInt.
    for (const QString& note : parts[2].split(u' ', Qt::SkipEmptyParts)) {
        if (note == QLatin1String("sep"))
            e.sep = true;
        else if (note == QLatin1String("hidden"))
            e.hidden = true;
        else if (note == QLatin1String("disabled"))
            e.disabled = true;
        else if (note == QLatin1String("checked"))
            e.checked = true;
        else if (note == QLatin1String("only"))
            e.only = true;
        else if (note == QLatin1String("combo"))
            e.kind = ToolKind::ComboBox;
        else if (note == QLatin1String("text"))
            e.kind = ToolKind::TextBox;
        else if (note == QLatin1String("label"))
            e.kind = ToolKind::Label;
        else if (note == QLatin1String("drop"))
            e.kind = ToolKind::DropDown;
        else if (note == QLatin1String("icontext"))
            e.style = ToolStyle::IconAndText;
        else if (note == QLatin1String("textonly"))
            e.style = ToolStyle::TextOnly;
        else if (note.startsWith(QLatin1String("band=")))
            e.subBand = note.mid(5);
        else if (note.startsWith(QLatin1String("tip=")))
            e.toolTip = note.mid(4);
        else if (note.startsWith(QLatin1String("w=")))
            e.width = note.mid(2).toInt();
        else
            e.shortcut = note;
    }
    return e;
}

// gtest makes a new fixture object for every test, so each test starts from a freshly built
// ActiveBar and changes made in one test never reach the next.
class BarLayout : public ::testing::Test {
protected:
    void SetUp() override {
        // The icon theme is set before the bar is built; EveryToolHasAPicture then requires every
        // tool to draw.
        Use_Icon_Theme();
        Build_Main_Bar(bar);
    }
    ActiveBar bar;
};

} // namespace

// The count is checked against the literal 27 as well as the table size, so a band added or
// dropped in the table still fails here until the literal is changed too. Kinds are compared per
// index, with the band name printed on failure.
TEST_F(BarLayout, BandsInOrderWithTheirKinds) {
    const auto& expected = expectedBands();
    ASSERT_EQ(bar.bands().size(), 27u);
    ASSERT_EQ(bar.bands().size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(bar.bands()[i]->name(), QString::fromUtf8(expected[i].name));
        EXPECT_EQ(bar.bands()[i]->kind(), expected[i].kind) << expected[i].name;
    }
}

// Tool state (visible, enabled, checked, list membership) belongs to the shared BarTool, while
// caption, shortcut, separator, kind, style, sub-band, width and tooltip belong to the per-band
// look, so one key may appear with different looks, as Edit_F4 with caption 项属性 in pItem and 属性 in
// pupLeft.
TEST_F(BarLayout, EveryAppearanceWithCaptionShortcutAndInitialState) {
    for (const BandExpect& band : expectedBands()) {
        BarBand* b = bar.band(QString::fromUtf8(band.name));
        ASSERT_NE(b, nullptr) << band.name;
        // Sizes must match before the loop indexes b->tools()[i]; the ASSERT ends this test at the
        // first band whose count differs.
        ASSERT_EQ(b->tools().size(), band.tools.size()) << band.name;
        for (std::size_t i = 0; i < band.tools.size(); ++i) {
            const ToolExpect e = parse(band.tools[i]);
            const BandTool& a = *b->tools()[i];
            // Band name plus tool key, printed with every failing check to locate the entry.
            const std::string where = std::string(band.name) + " " + e.key.toStdString();
            EXPECT_EQ(a.tool->key(), e.key) << where;
            EXPECT_EQ(a.look.caption, e.caption) << where;
            // PortableText gives the spelling the table uses, such as "Ctrl+S", "F12" and "Del";
            // an empty sequence prints as an empty string, matching an entry without a shortcut.
            EXPECT_EQ(a.look.shortcut.toString(QKeySequence::PortableText), e.shortcut) << where;
            EXPECT_EQ(a.look.separatorBefore, e.sep) << where;
            EXPECT_EQ(a.look.kind, e.kind) << where;
            EXPECT_EQ(a.look.style, e.style) << where;
            EXPECT_EQ(a.look.subBand, e.subBand) << where;
            EXPECT_EQ(a.look.width, e.width) << where;
            EXPECT_EQ(a.look.toolTip, e.toolTip) << where;
            EXPECT_EQ(a.tool->visible(), !e.hidden) << where;
            EXPECT_EQ(a.tool->enabled(), !e.disabled) << where;
            EXPECT_EQ(a.tool->checked(), e.checked) << where;
            EXPECT_EQ(a.tool->inToolList(), !e.only) << where;
            // A tool marked only exists in its band alone and is absent from the bar's tool list,
            // so lookup by key gives null; every other appearance must point to the very object
            // the bar returns for that key, which is how a tool shared across bands keeps one
            // state.
            if (e.only) {
                EXPECT_EQ(bar.tool(e.key), nullptr) << where;
            } else {
                EXPECT_EQ(bar.tool(e.key), a.tool) << where;
            }
        }
    }
}

// Tools that the bar lists by key but no band shows: each must be found by bar.tool with the
// listed caption, kind, width and shortcut, and no band may hold its key.
TEST_F(BarLayout, ToolsInNoBand) {
    const char* loose[] = {"Font_ItemName|项名|combo w=150",
                           "Font_ItemValue|项值|text w=240",
                           "Font_ItemKind|类型|combo w=75",
                           "Font_Cols|分栏|text w=30",
                           "Font_XSW|小数位|text w=30",
                           "Font_BigRMB|人民币大写|text",
                           "Font_NumRMB|金额数字大写|text",
                           "View_Face|格式下载|F2",
                           "File_Grid|网格|",
                           "View_Image||",
                           "Help_高级教程|高级教程|",
                           "Windows|Windows|",
                           "mmm|项名:|label",
                           "View_视图|视图|band=视图",
                           "View_Des|设计器|band=设计器"};
    for (const char* entry : loose) {
        const ToolExpect e = parse(entry);
        BarTool* t = bar.tool(e.key);
        ASSERT_NE(t, nullptr) << entry;
        EXPECT_EQ(t->caption(), e.caption) << entry;
        EXPECT_EQ(t->kind(), e.kind) << entry;
        EXPECT_EQ(t->width(), e.width) << entry;
        EXPECT_EQ(t->shortcut().toString(QKeySequence::PortableText), e.shortcut) << entry;
        EXPECT_TRUE(t->inToolList());
        // The labels 页码 and 显示 in MainBand both use the key mmm, so the no-band check cannot hold
        // for that key and is skipped.
        if (e.key == QLatin1String("mmm")) continue; // the labels of the main toolbar share the key
        for (const auto& b : bar.bands())
            EXPECT_EQ(b->tool(e.key), nullptr) << entry << " in " << b->name().toStdString();
    }
    // F2 works though the tool stands in no band.
    EXPECT_EQ(bar.shortcutTool(Qt::Key_F2, Qt::NoModifier), bar.tool(QStringLiteral("View_Face")));
}

// For buttons the status text is the hint line; for combo tools the same field holds the initial
// text, such as 宋体 and "11", and both Font_Format and File_Exit start empty.
TEST_F(BarLayout, StatusTextsAndInitialComboTexts) {
    const std::pair<const char*, const char*> texts[] = {
        {"File_New", "Creates a new, blank file"},
        {"File_Print", "Print current file"},
        {"File_PrintData", "Setup page properties"},
        {"Edit_Redo", "Repeat last action"},
        {"Edit_Undo", "Undo last action"},
        {"Paste_Paste", "Paste clipboard contents into document"},
        {"Font_Center", "Align center"},
        {"Format_AlignBottom", "Align bottom"},
        {"File_Grid", "Display grid"},
        {"Font_FontName", "宋体"},
        {"Font_FontSize", "11"},
        {"Font_ItemKind", "变量"},
        {"Font_Format", ""},
        {"File_Exit", ""},
    };
    // Each key here must be in the bar's tool list, since the result of bar.tool is dereferenced
    // without a check.
    for (const auto& [key, text] : texts)
        EXPECT_EQ(bar.tool(QString::fromUtf8(key))->statusText(), QString::fromUtf8(text)) << key;
    // File_Print1 is marked only in the table, so bar.tool cannot find it; it is reached through
    // its band and carries the same status text as File_Print.
    EXPECT_EQ(bar.band(QStringLiteral("MainBand"))->tool(QStringLiteral("File_Print1"))->statusText(),
              QStringLiteral("Print current file"));
}

// Twenty-three key sequences each resolve to one tool through shortcutTool, including View_Face,
// which stands in no band.
TEST_F(BarLayout, ShortcutTable) {
    const std::pair<const char*, const char*> table[] = {
        {"Ctrl+A", "AllEdit_Select"}, {"Ctrl+B", "Font_Bold"},   {"Ctrl+C", "Edit_Copy"},
        {"Ctrl+H", "AllEdit_Find"},   {"Ctrl+I", "Font_Italic"}, {"Ctrl+N", "File_New"},
        {"Ctrl+O", "File_Open"},      {"Ctrl+P", "File_Print"},  {"Ctrl+S", "File_Save"},
        {"Ctrl+U", "Font_Underline"}, {"Ctrl+V", "Paste_Paste"}, {"Ctrl+X", "Edit_Cut"},
        {"Ctrl+Z", "Edit_Undo"},      {"F1", "Help_mHelp"},      {"F2", "View_Face"},
        {"F3", "Item_Item"},          {"F4", "Edit_F4"},         {"F5", "View_Item"},
        {"F6", "View_Coordinate"},    {"F7", "View_Doc"},        {"F8", "View_MSG"},
        {"F12", "File_PrintPreview"}, {"Del", "AllEdit_Del"},
    };
    for (const auto& [keys, tool] : table) {
        // fromString parses the written form and [0] takes its first key combination, which is
        // split into key and modifiers for shortcutTool.
        const QKeyCombination combo = QKeySequence::fromString(QString::fromLatin1(keys))[0];
        BarTool* t = bar.shortcutTool(combo.key(), combo.keyboardModifiers());
        ASSERT_NE(t, nullptr) << keys;
        EXPECT_EQ(t->key(), QString::fromLatin1(tool)) << keys;
    }
    // F9 and F11 are bound to no tool, so the lookup yields null rather than some other tool.
    EXPECT_EQ(bar.shortcutTool(Qt::Key_F9, Qt::NoModifier), nullptr);
    EXPECT_EQ(bar.shortcutTool(Qt::Key_F11, Qt::NoModifier), nullptr);
}

TEST_F(BarLayout, EveryToolHasAPicture) {
    // An icon counts as drawable only when it is non-null and also renders a non-null 16 by 16
    // pixmap.
    const auto drawable = [](const QIcon& icon) { return !icon.isNull() && !icon.pixmap(16, 16).isNull(); };
    for (const auto& t : bar.tools())
        EXPECT_TRUE(drawable(t->icon())) << t->key().toStdString();
    // Band appearances are checked too, which covers tools kept out of the list such as
    // File_Print1.
    for (const auto& b : bar.bands())
        for (const auto& a : b->tools())
            EXPECT_TRUE(drawable(a->tool->icon())) << a->tool->key().toStdString();
    // The colour tools show their colours.
    const QImage white = bar.tool(QStringLiteral("C_07"))->icon().pixmap(16, 16).toImage();
    // The swatch of C_07 is sampled at its centre pixel (8, 8), which must be RGB 192, 192, 192.
    EXPECT_EQ(white.pixelColor(8, 8), QColor(192, 192, 192));
}

TEST_F(BarLayout, ComboLists) {
    // The font names are passed in rather than read from the system, so the font list can be
    // checked exactly and in the given order.
    Load_ToolLists(bar, {QStringLiteral("AR PL UMing CN"), QStringLiteral("WenQuanYi Zen Hei")});
    const QStringList sizes = bar.tool(QStringLiteral("Font_FontSize"))->list();
    // Sizes run from "6" to "99" one by one: 99 - 6 + 1 = 94 entries.
    ASSERT_EQ(sizes.size(), 94);
    EXPECT_EQ(sizes.first(), QStringLiteral("6"));
    EXPECT_EQ(sizes.last(), QStringLiteral("99"));
    const QStringList formats = bar.tool(QStringLiteral("Font_Format"))->list();
    ASSERT_EQ(formats.size(), 16);
    // The first format is a single space, not an empty string.
    EXPECT_EQ(formats.first(), QStringLiteral(" "));
    EXPECT_EQ(formats[7], QStringLiteral("0‰"));
    EXPECT_EQ(formats.last(), QStringLiteral("YYYY年M月D日"));
    EXPECT_EQ(bar.tool(QStringLiteral("Font_ItemKind"))->list(),
              (QStringList{QStringLiteral("变量"), QStringLiteral("常量")}));
    EXPECT_EQ(bar.tool(QStringLiteral("Font_FontName"))->list(),
              (QStringList{QStringLiteral("AR PL UMing CN"), QStringLiteral("WenQuanYi Zen Hei")}));
}

// ---------------------------------------------------------------------------
// The window

namespace {

// A template window standing in the main window's client area.
class FakeDocumentWindow : public QWidget, public TemplateWindowLink {
public:
    // Names of the link methods reached, in call order and with their arguments, such as
    // "Load_vyqC 3"; the tests compare the whole list.
    QStringList calls;
    // Starts at 1; setCurrTab stores what it is given and CurrTab returns it.
    int tab = 1;
    QString FileName() const override { return QStringLiteral("/t/a.ftd"); }
    qint32 CurrID() const override { return 0; }
    int iSelected() const override { return 0; }
    int CurrTab() const override { return tab; }
    void setCurrTab(int t) override { tab = t; }
    void Picture_Info() override { calls << QStringLiteral("Picture_Info"); }
    void Load_vyqC(int page) override { calls << QStringLiteral("Load_vyqC %1").arg(page); }
    void Read_Item_INFO(const QString& item) override { calls << QStringLiteral("Read_Item_INFO ") + item; }
    void Items_View() override { calls << QStringLiteral("Items_View"); }
};

// Fixture for the window tests. SetUp sends user-scope INI settings to a temporary folder so
// placement values start empty in every test, and sets the application title and user name that
// MDIForm_Load shows.
class MainWindow : public ::testing::Test {
protected:
    void SetUp() override {
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settingsDir.path());
        App().AppTitle = QStringLiteral("笺衡票据套打");
        App().AppUserName = QStringLiteral("测试单位");
    }
    // MDIForm_Load fills App().SettingsDB and App() lives across tests, so the database is reset
    // here and the next test starts without one open.
    void TearDown() override { App().SettingsDB.reset(); }

    // Reads a placement value as text; a key never written gives an empty string, which the
    // refused-close test relies on.
    QString placement(const char* key) const {
        return Placement_Settings()->value(QString::fromLatin1(key)).toString();
    }

    QTemporaryDir settingsDir;
    test::ProgramFolder folder;
};

} // namespace

// Status panels are reachable by index and by name, panel 6 being the one named MSG. File_system
// is visible after load although the layout table starts it hidden.
TEST_F(MainWindow, LoadFillsTheWindow) {
    frmMain w;
    w.MDIForm_Load();
    EXPECT_EQ(w.windowTitle(), QStringLiteral("笺衡票据套打"));
    EXPECT_NE(App().SettingsDB, nullptr);
    EXPECT_EQ(w.statusPanel(1)->text(), QStringLiteral("软件开发商："));
    EXPECT_FALSE(w.statusPanel(2)->text().isEmpty());
    EXPECT_EQ(w.statusPanel(3)->text(), QStringLiteral("用户名称："));
    EXPECT_EQ(w.statusPanel(QStringLiteral("UserName"))->text(), QStringLiteral("测试单位"));
    EXPECT_EQ(w.statusPanel(5)->text(), QStringLiteral("消息："));
    EXPECT_EQ(w.statusPanel(6), w.statusPanel(QStringLiteral("MSG")));
    ASSERT_EQ(w.vsTab1()->count(), 3);
    EXPECT_EQ(w.vsTab1()->tabText(0), QStringLiteral("模板1"));
    EXPECT_EQ(w.vsTab1()->tabText(1), QStringLiteral("模板2"));
    EXPECT_EQ(w.vsTab1()->tabText(2), QStringLiteral("聊天室"));
    EXPECT_EQ(w.vsTab1()->currentIndex(), 0);
    EXPECT_EQ(w.mdiArea()->background().color(), QColor(128, 128, 128));
    EXPECT_TRUE(w.ActiveBar1()->tool(QStringLiteral("File_system"))->visible());
    // 94 matches the size list checked in ComboLists, so loading fills the combo lists in the same
    // way.
    EXPECT_EQ(w.ActiveBar1()->tool(QStringLiteral("Font_FontSize"))->listCount(), 94);
    EXPECT_FALSE(w.ActiveBar1()->tool(QStringLiteral("Font_FontName"))->list().isEmpty());
    EXPECT_FALSE(w.HasActiveForm());
    // The popup menus of the library are not in the menu line.
    EXPECT_EQ(w.pop1()->title(), QStringLiteral("常用格式"));
    EXPECT_EQ(w.Pop2()->title(), QStringLiteral("模板列表"));
    EXPECT_FALSE(w.pop1()->actions().last()->isVisible()); // 刷新 of pop1 is hidden
}

// The block scope closes the database handle before frmMain opens the same file. Of the five
// stored paths the empty one is skipped, so the other four fill File_File1 to File_File4 in
// insertion order and File_File5 stays hidden.
TEST_F(MainWindow, RecentFilesShowOnTheFileTools) {
    {
        auto db = Database::open(App().SettingsDBFile);
        // Removing every key starting with File first means only the five rows inserted below
        // count.
        db->execute(QStringLiteral("delete * from [ini] where [KeyName] like 'File*'"));
        for (const char* path : {"/d/a.ftd", "/d/b.ftd", "", "/d/c.ftd", "/d/e.ftd"})
            db->execute(QStringLiteral("insert into [ini] ([KeyName], [KeyValue]) values ('File', ?)"),
                        {QString::fromLatin1(path)});
    }
    frmMain w;
    w.MDIForm_Load();
    const char* shown[] = {"/d/a.ftd", "/d/b.ftd", "/d/c.ftd", "/d/e.ftd"};
    for (int i = 0; i < 4; ++i) {
        BarTool* t = w.ActiveBar1()->tool(QStringLiteral("File_File%1").arg(i + 1));
        EXPECT_TRUE(t->visible()) << i;
        EXPECT_EQ(t->caption(), QString::fromLatin1(shown[i]));
        // The caption changes both on the tool and on its pFile appearance, since a band shows its
        // own look caption.
        EXPECT_EQ(w.ActiveBar1()->band(QStringLiteral("pFile"))->appearance(t->key())->look.caption,
                  QString::fromLatin1(shown[i]));
    }
    EXPECT_FALSE(w.ActiveBar1()->tool(QStringLiteral("File_File5"))->visible());
}

// Sizes are stored in twips, 1440 per inch, and converted with the logical DPI: at 96 DPI the
// default 12000 by 6840 becomes 800 by 456 pixels, and resizing to 9000 by 4500 twips gives 600 by
// 300 pixels, written back as "9000" and "4500" on close.
TEST_F(MainWindow, PlacementIsReadWithDefaultsAndWrittenOnClose) {
    {
        frmMain w;
        w.MDIForm_Load();
        const int dpi = w.logicalDpiX();
        EXPECT_EQ(w.width(), qRound(12000.0 * dpi / 1440));
        EXPECT_EQ(w.height(), qRound(6840.0 * dpi / 1440));
        EXPECT_EQ(w.pos(), QPoint(0, 0));
        w.resize(qRound(9000.0 * dpi / 1440), qRound(4500.0 * dpi / 1440));
        w.ActiveBar1()->tool(QStringLiteral("Items_View"))->setText(QStringLiteral("内容"));
        // Edit/Count is set to 3 so the check after close shows that closing writes it back as
        // "0".
        Write_Ini(App().OptionsIniFile, QStringLiteral("Edit"), QStringLiteral("Count"), QStringLiteral("3"));
        // unloaded must fire exactly once, and only because the close was accepted.
        QSignalSpy unloaded(&w, &frmMain::unloaded);
        EXPECT_TRUE(w.close());
        EXPECT_EQ(unloaded.size(), 1);
    }
    // The inner block has ended and w is destroyed; the values read below were written during its
    // close.
    EXPECT_EQ(placement("MainLeft"), QStringLiteral("0"));
    EXPECT_EQ(placement("MainTop"), QStringLiteral("0"));
    EXPECT_EQ(placement("MainWidth"), QStringLiteral("9000"));
    EXPECT_EQ(placement("MainHeight"), QStringLiteral("4500"));
    // The text of the Items_View combo is saved under the setting 初始项内容或名称 and comes back on the
    // next load.
    EXPECT_EQ(Get_Setting(QStringLiteral("初始项内容或名称")), QStringLiteral("内容"));
    EXPECT_EQ(Read_Ini(App().OptionsIniFile, QStringLiteral("Edit"), QStringLiteral("Count")),
              QStringLiteral("0"));

    // The next start takes the size; the left and top are set to 0 again.
    Placement_Settings()->setValue(QStringLiteral("MainLeft"), QStringLiteral("1500"));
    frmMain again;
    again.MDIForm_Load();
    const int dpi = again.logicalDpiX();
    EXPECT_EQ(again.width(), qRound(9000.0 * dpi / 1440));
    EXPECT_EQ(again.pos(), QPoint(0, 0));
    // "内容" comes back as the caption view.
    EXPECT_EQ(again.ActiveBar1()->tool(QStringLiteral("Items_View"))->text(), QStringLiteral("内容"));
}

// A MainWidth that is no number leaves the width the window had before load, taken from a frmMain
// that was never loaded; the height is still applied, 6000 twips at 96 DPI being 400 pixels.
TEST_F(MainWindow, PlacementThatIsNoNumberKeepsTheDesignSize) {
    Placement_Settings()->setValue(QStringLiteral("MainWidth"), QStringLiteral("wide"));
    Placement_Settings()->setValue(QStringLiteral("MainHeight"), QStringLiteral("6000"));
    frmMain reference;
    const int designWidth = reference.width();
    frmMain w;
    w.MDIForm_Load();
    EXPECT_EQ(w.width(), designWidth);
    EXPECT_EQ(w.height(), qRound(6000.0 * w.logicalDpiX() / 1440));
}

// Closing while minimised leaves the stored placement alone, so the resize to 300 by 200 is not
// written and MainWidth stays 7777, yet the combo setting and Edit/Count are written as on a
// normal close.
TEST_F(MainWindow, ClosingMinimisedKeepsThePlacementButWritesTheRest) {
    Placement_Settings()->setValue(QStringLiteral("MainWidth"), QStringLiteral("7777"));
    frmMain w;
    w.MDIForm_Load();
    w.ActiveBar1()->tool(QStringLiteral("Items_View"))->setText(QStringLiteral("名称"));
    Write_Ini(App().OptionsIniFile, QStringLiteral("Edit"), QStringLiteral("Count"), QStringLiteral("2"));
    w.show();
    w.showMinimized();
    // processEvents lets the minimise take effect before isMinimized is asserted.
    QApplication::processEvents();
    ASSERT_TRUE(w.isMinimized());
    w.resize(300, 200);
    w.close();
    EXPECT_EQ(placement("MainWidth"), QStringLiteral("7777"));
    EXPECT_EQ(Get_Setting(QStringLiteral("初始项内容或名称")), QStringLiteral("名称"));
    EXPECT_EQ(Read_Ini(App().OptionsIniFile, QStringLiteral("Edit"), QStringLiteral("Count")),
              QStringLiteral("0"));
}

// A sub-window whose close event is ignored makes the main window's close fail: close returns
// false, unloaded is not emitted and no placement is written, so nothing is saved before the close
// is known to go through.
TEST_F(MainWindow, ATemplateWindowThatRefusesToCloseKeepsTheProgramRunning) {
    frmMain w;
    w.MDIForm_Load();
    w.show();
    struct Stubborn : QWidget {
        void closeEvent(QCloseEvent* e) override { e->ignore(); }
    };
    QMdiSubWindow* sub = w.mdiArea()->addSubWindow(new Stubborn);
    sub->show();
    QSignalSpy unloaded(&w, &frmMain::unloaded);
    EXPECT_FALSE(w.close());
    EXPECT_EQ(unloaded.size(), 0);
    EXPECT_TRUE(placement("MainWidth").isEmpty());
}

// Startup_Document picks the document to open at start from the command line arguments, falling
// back to the setting 启动文档 only when there are none.
TEST_F(MainWindow, StartupDocument) {
    const QString sample = folder.newTemplate(QStringLiteral("样本.ftd"));
    const QString other = folder.newTemplate(QStringLiteral("a b.ftd"));
    // Quotes around a single argument are removed, giving the plain path of the template.
    EXPECT_EQ(Startup_Document({QStringLiteral("\"") + other + QStringLiteral("\"")}), other);
    // Split by the shell, the command line is joined again.
    EXPECT_EQ(Startup_Document(other.split(u' ')), other);
    EXPECT_TRUE(Startup_Document({}).isEmpty());

    Save_Setting(QStringLiteral("启动文档"), QStringLiteral("App.Path\\样本.ftd"));
    EXPECT_EQ(Startup_Document({}), sample);
    // A command line naming no existing file opens nothing, whatever the
    // setting says.
    EXPECT_TRUE(Startup_Document({folder.file(QStringLiteral("missing.ftd"))}).isEmpty());
    // A setting naming a file that does not exist also yields an empty result.
    Save_Setting(QStringLiteral("启动文档"), QStringLiteral("App.Path\\gone.ftd"));
    EXPECT_TRUE(Startup_Document({}).isEmpty());
}

// Text typed into a list-backed combo is kept only when it equals a list entry; otherwise the
// combo returns to its initial text, not the previous one: "12" is kept, then "100", outside 6 to
// 99, gives "11" rather than "12".
TEST_F(MainWindow, TextEntryOfFontSizeAndKindOnlyKeepsListEntries) {
    frmMain w;
    w.MDIForm_Load();
    ActiveBar& bar = *w.ActiveBar1();
    BarTool* size = bar.tool(QStringLiteral("Font_FontSize"));
    bar.commitText(size, QStringLiteral("12"));
    EXPECT_EQ(size->text(), QStringLiteral("12"));
    bar.commitText(size, QStringLiteral("100"));
    EXPECT_EQ(size->text(), QStringLiteral("11"));
    BarTool* kind = bar.tool(QStringLiteral("Font_ItemKind"));
    bar.commitText(kind, QStringLiteral("常量"));
    EXPECT_EQ(kind->text(), QStringLiteral("常量"));
    // Matching is exact: the space inside 常 量 makes it no entry, so the text returns to 变量 even
    // though 常量 was shown just before.
    bar.commitText(kind, QStringLiteral("常 量"));
    EXPECT_EQ(kind->text(), QStringLiteral("变量"));
    BarTool* font = bar.tool(QStringLiteral("Font_FontName"));
    bar.commitText(font, QStringLiteral("No Such Font 42"));
    EXPECT_EQ(font->text(), QStringLiteral("宋体"));
}

// With FakeDocumentWindow active in the MDI area, page, display and item-name events become calls
// on it, each page change calling Picture_Info before Load_vyqC.
TEST_F(MainWindow, ComboAndTextEventsReachTheActiveTemplateWindow) {
    frmMain w;
    w.MDIForm_Load();
    w.show();
    auto* doc = new FakeDocumentWindow;
    QMdiSubWindow* sub = w.mdiArea()->addSubWindow(doc);
    sub->show();
    w.mdiArea()->setActiveSubWindow(sub);
    ASSERT_TRUE(w.HasActiveForm());
    ActiveBar& bar = *w.ActiveBar1();

    BarTool* page = bar.tool(QStringLiteral("Page_Page"));
    page->setList({QStringLiteral("0"), QStringLiteral("1"), QStringLiteral("2")});
    // A page not in the list is appended, so 0, 1, 2 grows to four entries ending in "3".
    bar.commitText(page, QStringLiteral("3"));
    EXPECT_EQ(page->list().size(), 4);
    EXPECT_EQ(page->list().last(), QStringLiteral("3"));
    EXPECT_EQ(doc->calls, (QStringList{QStringLiteral("Picture_Info"), QStringLiteral("Load_vyqC 3")}));
    doc->calls.clear();
    // "1" and "1.0" both name page 1, already listed, so the list stays at four while each still
    // loads page 1; the shown text stays "1.0" as typed.
    bar.commitText(page, QStringLiteral("1"));
    bar.commitText(page, QStringLiteral("1.0"));
    EXPECT_EQ(page->list().size(), 4);
    EXPECT_EQ(doc->calls, (QStringList{QStringLiteral("Picture_Info"), QStringLiteral("Load_vyqC 1"),
                                       QStringLiteral("Picture_Info"), QStringLiteral("Load_vyqC 1")}));
    doc->calls.clear();
    test::MessageLog messages;
    // A page that is no whole number, or one the layout's page field cannot
    // hold, is refused, never rounded: the list and the page shown stay.
    for (const char* refused : {"页", "abc", "3abc", "-1", "1.5", "0.4", "32768", "99999999999", "1e400"}) {
        SCOPED_TRACE(refused);
        messages.shown.clear();
        bar.commitText(page, QString::fromUtf8(refused));
        ASSERT_EQ(messages.shown.size(), 1);
        EXPECT_EQ(messages.shown[0].text, QStringLiteral("页码必须是 0 到 32767 之间的整数"));
        EXPECT_EQ(page->text(), QStringLiteral("1.0"));
        EXPECT_EQ(page->list().size(), 4);
        EXPECT_TRUE(doc->calls.isEmpty());
    }
    // An emptied box chose nothing: it shows the page again, without a word.
    messages.shown.clear();
    // A single space counts as empty: no message, no call, and the last text returns.
    bar.commitText(page, QStringLiteral(" "));
    EXPECT_TRUE(messages.shown.isEmpty());
    EXPECT_EQ(page->text(), QStringLiteral("1.0"));
    EXPECT_TRUE(doc->calls.isEmpty());
    // 32767, the top of the allowed range, is accepted, appended and loaded.
    bar.commitText(page, QStringLiteral("32767"));
    EXPECT_TRUE(messages.shown.isEmpty());
    EXPECT_EQ(page->list().last(), QStringLiteral("32767"));
    EXPECT_EQ(doc->calls.last(), QStringLiteral("Load_vyqC 32767"));
    // The list is reset to four entries so the choices below start from a known list.
    page->setList({QStringLiteral("0"), QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3")});

    doc->calls.clear();
    // Choosing a page from the list acts like typing it; choosing in Items_View calls Items_View
    // on the window, and the item name reaches Read_Item_INFO both when chosen and when typed.
    bar.chooseEntry(page, QStringLiteral("2"));
    bar.chooseEntry(bar.tool(QStringLiteral("Items_View")), QStringLiteral("名称"));
    BarTool* itemName = bar.tool(QStringLiteral("Font_ItemName"));
    bar.chooseEntry(itemName, QStringLiteral("金额"));
    bar.commitText(itemName, QStringLiteral("日期"));
    EXPECT_EQ(doc->calls, (QStringList{QStringLiteral("Picture_Info"), QStringLiteral("Load_vyqC 2"),
                                       QStringLiteral("Items_View"), QStringLiteral("Read_Item_INFO 金额"),
                                       QStringLiteral("Read_Item_INFO 日期")}));
}

// With no template window active the same events must run without throwing, having no window to
// pass them to.
TEST_F(MainWindow, EventsWithoutTemplateWindowChangeNothing) {
    frmMain w;
    w.MDIForm_Load();
    ActiveBar& bar = *w.ActiveBar1();
    BarTool* page = bar.tool(QStringLiteral("Page_Page"));
    EXPECT_NO_THROW(bar.commitText(page, QStringLiteral("2")));
    EXPECT_NO_THROW(bar.chooseEntry(page, QStringLiteral("2")));
    EXPECT_NO_THROW(bar.chooseEntry(bar.tool(QStringLiteral("Items_View")), QStringLiteral("内容")));
    EXPECT_NO_THROW(bar.commitText(bar.tool(QStringLiteral("Font_ItemName")), QStringLiteral("x")));
}

// Tool_Click accepts the key in another letter case: "VIEW_TOOL_FORMAT" acts as View_Tool_Format.
// Showing a toolbar band shows its widget, stores 1 under ViewInfo/格式工具栏 and recalculates the bar
// layout once.
TEST_F(MainWindow, ViewCommandsThroughTheDispatcher) {
    frmMain w;
    w.MDIForm_Load();
    w.show();
    // The layout count is taken after show, so only the recalculations caused by the commands
    // below are counted.
    const int layouts = w.ActiveBar1()->recalcLayoutCount();
    w.Tool_Click(QStringLiteral("VIEW_TOOL_FORMAT"));
    EXPECT_TRUE(w.ActiveBar1()->band(QStringLiteral("BandFormat"))->visible());
    EXPECT_TRUE(w.barWidgets()->toolBar(QStringLiteral("BandFormat"))->isVisible());
    EXPECT_EQ(Read_Ini(App().OptionsIniFile, QStringLiteral("ViewInfo"), QStringLiteral("格式工具栏")),
              QStringLiteral("1"));
    EXPECT_EQ(w.ActiveBar1()->recalcLayoutCount(), layouts + 1);

    // Hiding the left tabs and the status bar does not recalculate the bar layout; the count stays
    // one above the start.
    w.Tool_Click(QStringLiteral("View_LCT"));
    EXPECT_FALSE(w.vsTab1()->isVisible());
    w.Tool_Click(QStringLiteral("View_State"));
    EXPECT_FALSE(w.sbStatusBar()->isVisible());
    EXPECT_EQ(w.ActiveBar1()->recalcLayoutCount(), layouts + 1);

    // A tab command without a template window applies the tool state "00".
    w.Tool_Click(QStringLiteral("View_Doc"));
    // View_Doc ends checked; under that state Font_Bold is disabled while File_Open stays enabled.
    EXPECT_TRUE(w.ActiveBar1()->tool(QStringLiteral("View_Doc"))->checked());
    EXPECT_FALSE(w.ActiveBar1()->tool(QStringLiteral("Font_Bold"))->enabled());
    EXPECT_TRUE(w.ActiveBar1()->tool(QStringLiteral("File_Open"))->enabled());
}

// The options dialog is modal, so the zero-delay timer fires inside its event loop, records the
// active modal dialog and rejects it so Tool_Click can return. shown equal to 1 proves the dialog
// loop was entered once, and the last check shows it is the same object Options_Dialog returns.
TEST_F(MainWindow, OptionsCommandShowsTheOneDialog) {
    frmMain w;
    w.MDIForm_Load();
    int shown = 0;
    QDialog* seen = nullptr;
    QTimer::singleShot(0, [&] {
        seen = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        ++shown;
        if (seen) seen->reject();
    });
    w.Tool_Click(QStringLiteral("File_Options"));
    EXPECT_EQ(shown, 1);
    ASSERT_NE(seen, nullptr);
    EXPECT_EQ(seen->windowTitle(), QStringLiteral("选项"));
    EXPECT_EQ(static_cast<QDialog*>(w.Options_Dialog()), seen);
}

// File_Exit takes the same path as closing the window, so unloaded fires once and the window ends
// hidden.
TEST_F(MainWindow, ExitCommandClosesTheWindow) {
    frmMain w;
    w.MDIForm_Load();
    w.show();
    QSignalSpy unloaded(&w, &frmMain::unloaded);
    w.Tool_Click(QStringLiteral("File_Exit"));
    EXPECT_EQ(unloaded.size(), 1);
    EXPECT_FALSE(w.isVisible());
}

// Keys pressed in the tree and list panes are passed on to the bar's shortcuts, except Delete. The
// window must be active for QTest key clicks to arrive, hence the wait. Each ToolClick carries the
// clicked BarTool as its first argument, and clicked lists their keys in order.
TEST_F(MainWindow, LeftPaneKeysGoToTheShortcutsExceptDelete) {
    frmMain w;
    w.MDIForm_Load();
    w.show();
    QApplication::setActiveWindow(&w);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
    QSignalSpy clicks(w.ActiveBar1(), &ActiveBar::ToolClick);
    const auto clicked = [&clicks] {
        QStringList keys;
        for (const auto& args : clicks)
            keys << args[0].value<BarTool*>()->key();
        return keys;
    };
    w.TreeView1()->setFocus();
    // Delete in the tree clicks nothing.
    QTest::keyClick(w.TreeView1(), Qt::Key_Delete);
    EXPECT_TRUE(clicked().isEmpty());
    // F12 opens the preview from the panes too, once.
    QTest::keyClick(w.TreeView1(), Qt::Key_F12);
    EXPECT_EQ(clicked(), QStringList{QStringLiteral("File_PrintPreview")});
    // Clearing the spy makes the next check see only the Ctrl+C click.
    clicks.clear();
    QTest::keyClick(w.TreeView1(), Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(clicked(), QStringList{QStringLiteral("Edit_Copy")});
    w.ListView1()->setFocus();
    // F10 in the list pane clicks no tool but stores 1 under ItemCopyInfo/Left.
    QTest::keyClick(w.ListView1(), Qt::Key_F10);
    EXPECT_EQ(Read_Ini(App().OptionsIniFile, QStringLiteral("ItemCopyInfo"), QStringLiteral("Left")),
              QStringLiteral("1"));
    QTest::keyClick(w.ListView1(), Qt::Key_F7);
    EXPECT_EQ(clicked().last(), QStringLiteral("View_Doc"));
    // Two clicks since the clear, Ctrl+C and F7, so F10 added none.
    EXPECT_EQ(clicks.size(), 2);
    EXPECT_TRUE(w.ActiveBar1()->tool(QStringLiteral("View_Doc"))->checked());

    // Outside the panes the bar's own shortcuts work, F12 among them, but
    // Delete does not reach it.
    w.mdiArea()->setFocus();
    QTest::keyClick(w.mdiArea(), Qt::Key_F12);
    EXPECT_EQ(clicked().last(), QStringLiteral("File_PrintPreview"));
    QTest::keyClick(w.mdiArea(), Qt::Key_Delete);
    EXPECT_EQ(clicked().last(), QStringLiteral("File_PrintPreview"));
    // Three in all since the clear: the Delete in the MDI area added nothing.
    EXPECT_EQ(clicks.size(), 3);
}

// With no service host in the options file the chat tab loads no page and creates no browser;
// selecting another tab afterwards leaves the address empty.
TEST_F(MainWindow, ChatTabLoadsOnlyAConfiguredPage) {
    frmMain w;
    w.MDIForm_Load();
    w.vsTab1()->setCurrentIndex(2);
    EXPECT_FALSE(w.wbChat()->hasBrowser());
    EXPECT_TRUE(w.wbChat()->url().isEmpty());
    w.vsTab1()->setCurrentIndex(1);
    EXPECT_TRUE(w.wbChat()->url().isEmpty());
}

// The host gets /dxq/chat with a nick query, or /dxq/msg/index.asp. A host without scheme gets
// http, surrounding spaces are trimmed and a trailing slash is not doubled, while the nick is
// percent-encoded, including spaces, & and =, as a%20b%26c%3Dd shows. An empty host, or a file or
// javascript address, gives an empty result for both.
TEST(WebAddresses, ChatAndMessageBoard) {
    struct Case {
        const char* host;
        const char* nick;
        const char* chat;
        const char* board;
    };
    const Case cases[] = {
        {"http://chat.example.com", "张三", "http://chat.example.com/dxq/chat?nick=%E5%BC%A0%E4%B8%89",
         "http://chat.example.com/dxq/msg/index.asp"},
        {"https://example.com:8080/", "a b&c=d", "https://example.com:8080/dxq/chat?nick=a%20b%26c%3Dd",
         "https://example.com:8080/dxq/msg/index.asp"},
        {" example.com ", "x", "http://example.com/dxq/chat?nick=x", "http://example.com/dxq/msg/index.asp"},
        {"", "x", "", ""},
        {"file:///etc", "x", "", ""},
        {"javascript:alert(1)", "x", "", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(
            Chat_Page_Url(QString::fromUtf8(c.host), QString::fromUtf8(c.nick)).toString(QUrl::FullyEncoded),
            QString::fromUtf8(c.chat))
            << c.host;
        EXPECT_EQ(Message_Board_Url(QString::fromUtf8(c.host)).toString(QUrl::FullyEncoded),
                  QString::fromUtf8(c.board))
            << c.host;
    }
}

// Without ServiceHost under Setup the host is empty and the nick falls back to the current
// operator; once both keys are written to the options file they are read back exactly as written.
TEST(WebAddresses, ConfigurationFromTheOptionsFile) {
    test::ProgramFolder folder;
    App().CurOperator = QStringLiteral("ADMIN");
    EXPECT_TRUE(Web_Service_Host().isEmpty());
    EXPECT_EQ(Chat_Nickname(), QStringLiteral("ADMIN"));
    Write_Ini(App().OptionsIniFile, QStringLiteral("Setup"), QStringLiteral("ServiceHost"),
              QStringLiteral("http://h.example"));
    Write_Ini(App().OptionsIniFile, QStringLiteral("Setup"), QStringLiteral("ChatNick"),
              QStringLiteral("老王"));
    EXPECT_EQ(Web_Service_Host(), QStringLiteral("http://h.example"));
    EXPECT_EQ(Chat_Nickname(), QStringLiteral("老王"));
}
