/*
 * Declares every command key of the shell's menus and toolbars as one static table, and dispatches
 * tool clicks to handlers registered against its entries. commandRows lists the entries in
 * matching order. Each has one or more tool keys, a reason it does nothing, or the window-range
 * flag. buildTable numbers them from 1 and turns each Decl into a ToolDeclaration. Tools that
 * carry no command are declared apart, and the key lookups cover both lists. CommandDispatcher
 * keeps one handler slot per entry, indexed by number − 1. Tool_Click finds the entry by key, runs
 * its handler, and re-lays out the toolbars for View_Tool_ keys.
 */
#include "shell/CommandTable.h"

#include "shell/TemplateWindowFactory.h"

#include <QHash>

namespace jh {

namespace {

// Bit flags that combine with |. declare tests each bit on its own, so Checked | Hidden (5) makes
// a tool both checked and hidden.
enum State : unsigned {
    Hidden = 1,   // hidden in the stored layout
    Disabled = 2, // disabled at start
    Checked = 4,  // checked in the stored layout
    BandOnly = 8, // stands in one band only, not in the bar's tool list
};

// Short names so the rows below stay readable.
constexpr auto Combo = ToolKind::ComboBox;
constexpr auto Text = ToolKind::TextBox;
constexpr auto Label = ToolKind::Label;
constexpr auto Drop = ToolKind::DropDown;

// One key as written below.
struct Decl {
    // Unset text fields stay empty strings and become empty QStrings in declare.
    const char* key = "";
    const char* caption = "";
    const char* tip = "";
    const char* shortcut = "";
    const char* status = "";
    const char* icon = "";
    // Tools are plain buttons unless a row says otherwise.
    ToolKind kind = ToolKind::Button;
    // 0 where a row gives no width.
    int width = 0;
    const char* subBand = "";
    unsigned state = 0;
};

// One entry of the table as written below.
struct Row {
    std::vector<Decl> keys;
    // A non-null text makes the entry DoesNothing in buildTable and becomes its whyNothing.
    const char* nothing = nullptr; // why the command does nothing on purpose
    // Marks the entry that stands for the whole window list. It has no keys of its own and is
    // matched by text range in Find_Command.
    bool windowRange = false;
};

QString u8(const char* text) {
    return QString::fromUtf8(text);
}

// Copies a Decl field by field. The shortcut is parsed in portable text form only when one is
// given, so an empty one leaves the default. Each state bit becomes its own flag.
ToolDeclaration declare(const Decl& d) {
    ToolDeclaration t;
    t.key = u8(d.key);
    t.caption = u8(d.caption);
    t.toolTip = u8(d.tip);
    if (*d.shortcut) t.shortcut = QKeySequence::fromString(u8(d.shortcut), QKeySequence::PortableText);
    t.statusText = u8(d.status);
    t.icon = u8(d.icon);
    t.kind = d.kind;
    t.width = d.width;
    t.subBand = u8(d.subBand);
    t.hidden = (d.state & Hidden) != 0;
    t.disabled = (d.state & Disabled) != 0;
    t.checked = (d.state & Checked) != 0;
    t.bandOnly = (d.state & BandOnly) != 0;
    return t;
}

// The sixteen colours of the palette, C_00 to C_15, each 16 wide; their
// pictures are their colours.
std::vector<Decl> colourKeys() {
    // Keys and captions are paired by index. All sixteen form one entry, so they share one handler
    // slot, which receives the clicked key.
    static const char* const keys[] = {"C_00", "C_01", "C_02", "C_03", "C_04", "C_05", "C_06", "C_07",
                                       "C_08", "C_09", "C_10", "C_11", "C_12", "C_13", "C_14", "C_15"};
    static const char* const names[] = {"黑色",   "兰色",   "绿色",   "青色",   "红色",   "洋红色",
                                        "黄色",   "白色",   "灰色",   "亮兰色", "亮绿色", "亮青色",
                                        "亮红色", "亮洋红", "亮黄色", "亮白色"};
    std::vector<Decl> out;
    for (int i = 0; i < 16; ++i)
        out.push_back({.key = keys[i], .caption = names[i], .width = 16});
    return out;
}

// The recent files at the foot of the file menu; their captions become the
// paths they open.
std::vector<Decl> recentFileKeys() {
    // Five keys and captions paired by index, all in one entry with a single handler slot.
    static const char* const keys[] = {"File_File1", "File_File2", "File_File3", "File_File4", "File_File5"};
    static const char* const captions[] = {"文件1", "文件2", "文件3", "文件4", "文件5"};
    std::vector<Decl> out;
    for (int i = 0; i < 5; ++i)
        out.push_back({.key = keys[i], .caption = captions[i], .icon = "document-open-recent"});
    return out;
}

// The command table in matching order. The fixed window commands come
// before the window-list range, whose keys begin as theirs do.
std::vector<Row> commandRows() {
    // Each Row is {keys, nothing, windowRange}. An entry's number is its position plus one, so
    // inserting a row renumbers every entry after it. Rows with more than one key share one
    // handler slot: Edit_Copy and Edit_Cut are one entry, and the colour and recent-file rows each
    // expand into one entry of 16 and 5 keys. Find_Command stops at the first match, so entries
    // before the window range are tried before its text comparison. File_Print and File_Print1
    // both declare Ctrl+P.
    return {
        {{{.key = "Edit_Redo",
           .caption = "撤消",
           .status = "Repeat last action",
           .icon = "edit-undo",
           .kind = Drop,
           .state = Hidden}},
         "hidden since there is no history of changes to step through; the tool keeps its place "
         "and shortcut in the edit menu"},
        {{{.key = "Edit_Undo",
           .caption = "重复",
           .shortcut = "Ctrl+Z",
           .status = "Undo last action",
           .icon = "edit-redo",
           .kind = Drop,
           .state = Hidden}},
         "hidden since there is no history of changes to step through; Ctrl+Z is taken and does nothing"},
        {{{.key = "rep_DataFind", .caption = "报表数据查询", .icon = "edit-find"}}},
        {{{.key = "rep_PrintView", .caption = "预览统计报表", .icon = "document-print-preview"}}},
        {{{.key = "rep_Print", .caption = "打印统计报表", .icon = "document-print"}}},
        {{{.key = "rep_Fields", .caption = "统计报表字段", .icon = "view-file-columns"}}},
        {{{.key = "rep_Save", .caption = "存为Excel文档", .icon = "document-export-table"}}},
        {{{.key = "File_GroupPrint", .caption = "集群打印", .icon = "printer"}}},
        {{{.key = "保存到资料库", .caption = "保存到资料库", .icon = "document-export"}}},
        {{{.key = "编辑资料", .caption = "编辑资料", .icon = "document-edit"}}},
        {{{.key = "定义资料库", .caption = "定义资料库", .icon = "database-index"}}},
        {{{.key = "添加到文档", .caption = "添加到文档", .icon = "list-add"}}},
        {{{.key = "File_Exit", .caption = "关闭(&E)", .tip = "关闭", .icon = "application-exit"}}},
        {{{.key = "File_PW", .caption = "文件加锁", .tip = "文件加密", .icon = "document-encrypt"}}},
        {{{.key = "Font_Lock", .caption = "锁定", .icon = "lock"}}},
        {{{.key = "File_PrintData",
           .caption = "数据接口",
           .status = "Setup page properties",
           .icon = "document-import"}}},
        {{{.key = "Edit_F4", .caption = "项属性", .shortcut = "F4", .icon = "document-properties"}}},
        {{{.key = "File_system", .caption = "系统权限", .icon = "system-users", .state = Hidden}}},
        {{{.key = "File_CYGS", .caption = "设为常用格式", .icon = "bookmark-new"}}},
        {{{.key = "File_UP", .caption = "升级文件", .tip = "升级文件格式", .icon = "system-upgrade"}}},
        {{{.key = "File_UP_ALL", .caption = "目录升级", .tip = "升级目录下所有文件", .icon = "folder-sync"}}},
        {{{.key = "File_Zip", .caption = "压缩文件", .icon = "archive-insert"}}},
        {{{.key = "File_XF", .caption = "修复文件", .icon = "tools"}}},
        {{{.key = "pic_Back",
           .caption = "底图(&P)",
           .tip = "底图",
           .icon = "=background-picture",
           .kind = Drop,
           .subBand = "底图"}}},
        {{{.key = "pic_File", .caption = "来自文件", .icon = "insert-image"}}},
        {{{.key = "File_PrintPreview",
           .caption = "打印预缆",
           .shortcut = "F12",
           .status = "Print preview current file",
           .icon = "document-print-preview"}}},
        {{{.key = "pic_Tool", .caption = "图象设备", .tip = "扫描图片", .icon = "scanner"}}},
        {{{.key = "pic_90", .caption = "旋转90度", .icon = "object-rotate-right"}}},
        {{{.key = "pic_180", .caption = "旋转180度", .icon = "=rotate-180"}}},
        {{{.key = "pic_270", .caption = "旋转270度", .icon = "object-rotate-left"}}},
        {{{.key = "View_MSG", .caption = "留言板", .shortcut = "F8", .icon = "view-conversation-balloon"}}},
        {{{.key = "View_Doc", .caption = "文档管理", .shortcut = "F7", .icon = "view-list-text"}}},
        {{{.key = "View_Coordinate", .caption = "套打坐标", .shortcut = "F6", .icon = "view-grid"}}},
        {{{.key = "View_Item", .caption = "字段定义", .shortcut = "F5", .icon = "view-list-details"}}},
        {{{.key = "View_Face", .caption = "格式下载", .shortcut = "F2", .icon = "edit-download"}}},
        {{{.key = "View_Mnu", .caption = "菜单栏", .icon = "show-menu", .state = Checked | Hidden}}},
        {{{.key = "View_Tool_C",
           .caption = "常用",
           .tip = "常用工具",
           .icon = "configure-toolbars",
           .state = Checked}}},
        {{{.key = "View_Tool_Edit", .caption = "编辑", .icon = "configure-toolbars"}}},
        {{{.key = "View_Tool_Image", .caption = "底图", .icon = "configure-toolbars"}}},
        {{{.key = "View_Tool_Item", .caption = "项", .icon = "configure-toolbars"}}},
        {{{.key = "View_Tool_Font", .caption = "字体", .icon = "configure-toolbars", .state = Hidden}},
         "there is no font toolbar to show or hide; the re-layout that follows every View_Tool_ key "
         "still runs"},
        {{{.key = "View_Tool_Format", .caption = "格式", .icon = "configure-toolbars"}}},
        {{{.key = "View_Tool_Tool", .caption = "工具", .icon = "configure-toolbars"}}},
        {{{.key = "View_State", .caption = "状态栏", .icon = "kt-show-statusbar", .state = Checked}}},
        {{{.key = "View_LCT", .caption = "工具箱", .icon = "view-list-tree"}}},
        {colourKeys()},
        {{{.key = "File_Open",
           .caption = "打开",
           .shortcut = "Ctrl+O",
           .status = "Opens or finds a file",
           .icon = "document-open"}}},
        {{{.key = "File_New",
           .caption = "新建",
           .shortcut = "Ctrl+N",
           .status = "Creates a new, blank file",
           .icon = "document-new"}}},
        {recentFileKeys()},
        {{{.key = "File_Save",
           .caption = "保存",
           .shortcut = "Ctrl+S",
           .status = "Saves current active file",
           .icon = "document-save"}}},
        {{{.key = "File_SaveAll",
           .caption = "全部保存",
           .status = "Saves all open files",
           .icon = "document-save-all"}}},
        {{{.key = "File_SaveAs",
           .caption = "另存为",
           .status = "Saves current file with a new name",
           .icon = "document-save-as"}}},
        {{{.key = "File_Options", .caption = "选项(&O)", .tip = "选项", .icon = "configure"}}},
        {{{.key = "Font_Cols", .caption = "分栏", .icon = "object-columns", .kind = Text, .width = 30}}},
        {{{.key = "Font_XSW",
           .caption = "小数位",
           .icon = "format-precision-less",
           .kind = Text,
           .width = 30}}},
        {{{.key = "Font_BigRMB", .caption = "人民币大写", .icon = "format-currency", .kind = Text}}},
        {{{.key = "Font_NumRMB", .caption = "金额数字大写", .icon = "format-text-uppercase", .kind = Text}}},
        {{{.key = "Font_Bold",
           .caption = "粗体",
           .shortcut = "Ctrl+B",
           .status = "Set current style to bold",
           .icon = "format-text-bold"}}},
        {{{.key = "Font_Italic",
           .caption = "斜体",
           .shortcut = "Ctrl+I",
           .status = "Set current style to italic",
           .icon = "format-text-italic"}}},
        {{{.key = "Font_Underline",
           .caption = "下划线",
           .shortcut = "Ctrl+U",
           .status = "Set current style to underlined",
           .icon = "format-text-underline"}}},
        {{{.key = "Font_PrintLine", .caption = "边框", .icon = "format-border-set-external"}}},
        {{{.key = "Font_Left", .caption = "左对齐", .status = "Align left", .icon = "format-justify-left"}}},
        {{{.key = "Font_Center",
           .caption = "左右居中",
           .status = "Align center",
           .icon = "format-justify-center"}}},
        {{{.key = "Font_Right",
           .caption = "右对齐",
           .status = "Align right",
           .icon = "format-justify-right"}}},
        {{{.key = "Font_Justify", .caption = "两头对齐", .icon = "format-justify-fill"}}},
        {{{.key = "Font_Top", .caption = "顶部对齐", .icon = "format-align-vertical-top"}}},
        {{{.key = "Font_Middle", .caption = "上下居中", .icon = "format-align-vertical-center"}}},
        {{{.key = "Font_Button", .caption = "底部对齐", .icon = "format-align-vertical-bottom"}}},
        {{{.key = "Item_Lock", .caption = "全锁", .icon = "object-locked"}}},
        {{{.key = "Font_FontName",
           .caption = "字体",
           .status = "宋体",
           .icon = "font",
           .kind = Combo,
           .width = 90}}},
        {{{.key = "Font_FontSize",
           .caption = "字号",
           .status = "11",
           .icon = "format-font-size-more",
           .kind = Combo,
           .width = 35}}},
        {{{.key = "Font_Format", .caption = "格式", .icon = "format-currency", .kind = Combo, .width = 90}}},
        {{{.key = "Font_ItemName", .caption = "项名", .icon = "edit-rename", .kind = Combo, .width = 150}}},
        {{{.key = "Font_ItemKind",
           .caption = "类型",
           .status = "变量",
           .icon = "code-variable",
           .kind = Combo,
           .width = 75}}},
        {{{.key = "Font_ItemValue", .caption = "项值", .icon = "insert-text", .kind = Text, .width = 240}}},
        {{{.key = "Item_Item",
           .caption = "项坐标",
           .tip = "增加一个项坐标",
           .shortcut = "F3",
           .icon = "draw-rectangle"}}},
        {{{.key = "Edit_Copy",
           .caption = "拷贝",
           .shortcut = "Ctrl+C",
           .status = "Copy current selection to clipboard",
           .icon = "edit-copy"},
          {.key = "Edit_Cut",
           .caption = "剪切",
           .shortcut = "Ctrl+X",
           .status = "Cut current selection to clipboard",
           .icon = "edit-cut"}}},
        {{{.key = "Paste_Paste",
           .caption = "粘贴",
           .shortcut = "Ctrl+V",
           .status = "Paste clipboard contents into document",
           .icon = "edit-paste",
           .state = Disabled}}},
        {{{.key = "AllEdit_Find",
           .caption = "查找替换",
           .shortcut = "Ctrl+H",
           .status = "Replace a text string with another",
           .icon = "edit-find-replace"}}},
        {{{.key = "AllEdit_Del",
           .caption = "删除",
           .shortcut = "Del",
           .status = "Clear current selection",
           .icon = "edit-delete"}}},
        {{{.key = "AllEdit_Select",
           .caption = "全选",
           .shortcut = "Ctrl+A",
           .status = "Select whole document",
           .icon = "edit-select-all"}}},
        {{{.key = "Format_AlignLeft",
           .caption = "左对齐",
           .status = "Align left",
           .icon = "align-horizontal-left"}}},
        {{{.key = "Format_AlignTop",
           .caption = "顶部对齐",
           .status = "Align top",
           .icon = "align-vertical-top"}}},
        {{{.key = "Format_AlignRight",
           .caption = "右对齐",
           .status = "Align right",
           .icon = "align-horizontal-right"}}},
        {{{.key = "Format_AlignBottom",
           .caption = "底部对齐",
           .status = "Align bottom",
           .icon = "align-vertical-bottom"}}},
        {{{.key = "Format_AlignCenter",
           .caption = "左右居中",
           .status = "Align center",
           .icon = "align-horizontal-center"}}},
        {{{.key = "Format_AlignMiddle",
           .caption = "上下居中",
           .status = "Align middle",
           .icon = "align-vertical-center"}}},
        {{{.key = "Format_宽度相同", .caption = "宽度相同", .icon = "=same-width"}}},
        {{{.key = "Format_高度相同", .caption = "高度相同", .icon = "=same-height"}}},
        {{{.key = "Format_宽高都同", .caption = "宽高都同", .icon = "=same-size"}}},
        {{{.key = "Format_水平间距相同", .caption = "水平间距相同", .icon = "distribute-horizontal-equal"}}},
        {{{.key = "Format_水平间距递增", .caption = "水平间距递增", .icon = "=hgap-more"}}},
        {{{.key = "Format_水平间距递减", .caption = "水平间距递减", .icon = "=hgap-less"}}},
        {{{.key = "Format_无水平间距", .caption = "水平无间距", .icon = "=hgap-none"}}},
        {{{.key = "Format_垂直间距相同", .caption = "垂直间距相同", .icon = "distribute-vertical-equal"}}},
        {{{.key = "Format_垂直间距递增", .caption = "垂直间距递增", .icon = "=vgap-more"}}},
        {{{.key = "Format_垂直间距递减", .caption = "垂直间距递减", .icon = "=vgap-less"}}},
        {{{.key = "Format_无垂直间距", .caption = "垂直无间距", .icon = "=vgap-none"}}},
        {{{.key = "Windows_层叠", .caption = "层叠", .icon = "=windows-cascade"}}},
        {{{.key = "Windows_横向平铺", .caption = "横向平铺", .icon = "=windows-tile-horizontal"}}},
        {{{.key = "Windows_纵向平铺", .caption = "纵向平铺", .icon = "=windows-tile-vertical"}}},
        {{{.key = "Windows_排列图标", .caption = "排列图标", .icon = "=windows-arrange-icons"}}},
        // The window list: one tool per template window, added to the band
        // pWindows as the windows open (keys by Window_List_Key).
        {{}, nullptr, true},
        {{{.key = "Help_mHelp", .caption = "帮助", .shortcut = "F1", .icon = "help-contents"}}},
        {{{.key = "Help_About", .caption = "关于(&A)", .tip = "关于", .icon = "help-about"}}},
        {{{.key = "File_PageSetup",
           .caption = "页面设置",
           .status = "Set up printer properties",
           .icon = "=page-setup"}}},
        {{{.key = "File_Print",
           .caption = "打印",
           .shortcut = "Ctrl+P",
           .status = "Print current file",
           .icon = "document-print"}}},
        // The main toolbar's print tool: prints at once, without the dialog.
        {{{.key = "File_Print1",
           .caption = "打印",
           .shortcut = "Ctrl+P",
           .status = "Print current file",
           .icon = "document-print",
           .state = BandOnly}}},
        {{{.key = "File_PrintAll", .caption = "连续打印", .icon = "document-print-direct"}}},
        {{{.key = "Help_演示教程", .caption = "演示教程", .icon = "media-playback-start"}}},
    };
}

// Tools declared for the bars and menus whose keys do not appear in the command table, so
// Find_Command finds no entry and Tool_Click runs no handler for them.
std::vector<Decl> toolsWithoutCommandRows() {
    return {
        // The menu bar's entries.
        {.key = "mFile", .caption = "文件(&F)", .icon = "document-new", .subBand = "pFile"},
        {.key = "mEdit", .caption = "编辑(&E)", .icon = "edit-copy", .subBand = "pEdit"},
        {.key = "mView", .caption = "视图(&V)", .icon = "view-list-icons", .subBand = "pView"},
        {.key = "Back_pic",
         .caption = "底图(&P)",
         .icon = "=background-picture",
         .subBand = "底图",
         .state = BandOnly},
        {.key = "mItem", .caption = "项坐标(&C)", .icon = "draw-rectangle", .subBand = "pItem"},
        {.key = "mFont", .caption = "字体(&Z)", .icon = "font", .subBand = "pFont"},
        {.key = "mFormat", .caption = "格式(&M)", .icon = "align-horizontal-left", .subBand = "pFormat"},
        {.key = "资料库", .caption = "常用资料(&D)", .icon = "database-index", .subBand = "资料库"},
        {.key = "Report", .caption = "统计报表(&R)", .icon = "office-report", .subBand = "Report"},
        {.key = "mTool", .caption = "工具(&T)", .icon = "tools", .subBand = "工具"},
        {.key = "mWindows", .caption = "窗口(&W)", .icon = "document-multiple", .subBand = "pWindows"},
        {.key = "mHelp", .caption = "帮助(&H)", .icon = "help-contents", .subBand = "pHelp"},
        // Sub-menu openers.
        {.key = "View_Tool",
         .caption = "工具栏",
         .icon = "configure-toolbars",
         .subBand = "工具栏",
         .state = Checked},
        {.key = "pic_R", .caption = "图象旋转", .icon = "transform-rotate", .subBand = "图象旋转"},
        {.key = "Format_对齐", .caption = "对齐", .icon = "align-horizontal-left", .subBand = "对齐"},
        {.key = "Format_相同宽高", .caption = "相同宽高", .icon = "=same-size", .subBand = "相同宽高"},
        {.key = "Format_水平间距",
         .caption = "水平间距",
         .icon = "distribute-horizontal-gaps",
         .subBand = "水平间距"},
        {.key = "Format_垂直间距",
         .caption = "垂直间距",
         .icon = "distribute-vertical-gaps",
         .subBand = "垂直间距"},
        // The colour drop-down opens the palette; the palette's tools carry
        // the commands.
        {.key = "C_Color",
         .caption = "颜色",
         .icon = "format-text-color",
         .kind = Drop,
         .width = 54,
         .subBand = "FontColor"},
        // The page and caption-view combos act through their own events.
        {.key = "Page_Page", .caption = "页码", .icon = "page-simple", .kind = Combo, .width = 30},
        {.key = "Items_View", .caption = "显示", .icon = "view-list-text", .kind = Combo, .width = 45},
        // The main toolbar's labels share this key.
        {.key = "mmm", .caption = "项名:", .icon = "page-simple", .kind = Label},
        {.key = "rep_PrintDes", .caption = "报表打印设置", .icon = "document-print-frame", .state = Hidden},
        {.key = "rep_SaveModel",
         .caption = "保存报表模板",
         .icon = "document-save-as-template",
         .state = Hidden},
        {.key = "File_Grid", .caption = "网格", .status = "Display grid", .icon = "view-grid"},
        {.key = "View_视图", .caption = "视图", .icon = "view-list-icons", .subBand = "视图"},
        {.key = "View_Des", .caption = "设计器", .icon = "draw-rectangle", .subBand = "设计器"},
        {.key = "View_Image", .caption = "", .icon = "insert-image"},
        {.key = "Help_高级教程", .caption = "高级教程", .icon = "help-hint"},
        {.key = "Windows", .caption = "Windows", .icon = "document-multiple"},
    };
}

std::vector<CommandEntry> buildTable() {
    std::vector<CommandEntry> table;
    for (const Row& r : commandRows()) {
        CommandEntry e;
        // The number is taken before the push, so entries are numbered from 1 in row order:
        // Edit_Redo is 1 and Edit_Undo is 2.
        e.number = static_cast<int>(table.size()) + 1;
        for (const Decl& d : r.keys) {
            e.tools.push_back(declare(d));
            // keys mirrors the tools' keys in order. The window-range row leaves both empty.
            e.keys << e.tools.back().key;
        }
        e.windowRange = r.windowRange;
        // Rows without a reason keep CommandEntry's default kind.
        if (r.nothing) {
            e.kind = CommandKind::DoesNothing;
            e.whyNothing = u8(r.nothing);
        }
        table.push_back(std::move(e));
    }
    return table;
}

// The key used to register the window list's handler.
bool namesWindowList(const QString& key) {
    // The window list's handler is registered under its first key, compared without regard to
    // case.
    return key.compare(Window_List_Key(1), Qt::CaseInsensitive) == 0;
}

// Unlike Find_Command, registration matches keys exactly (ignoring case) and does not depend on
// how many windows are open. The window-range entry accepts only the first window key.
const CommandEntry* entryForRegistration(const QString& key) {
    for (const CommandEntry& e : Command_Table()) {
        if (e.windowRange ? namesWindowList(key) : e.keys.contains(key, Qt::CaseInsensitive)) return &e;
    }
    return nullptr;
}

} // namespace

const std::vector<CommandEntry>& Command_Table() {
    // A function-local static, built once on the first call. The pointers handed out into it stay
    // valid, because the vector is never changed afterwards.
    static const std::vector<CommandEntry> table = buildTable();
    return table;
}

const std::vector<ToolDeclaration>& Tools_Without_Command() {
    // Built once. Find_Tool_Declaration keeps pointers into this vector, which does not change
    // after it is built.
    static const std::vector<ToolDeclaration> tools = [] {
        std::vector<ToolDeclaration> out;
        for (const Decl& d : toolsWithoutCommandRows())
            out.push_back(declare(d));
        return out;
    }();
    return tools;
}

const ToolDeclaration* Find_Tool_Declaration(const QString& key) {
    // insert replaces on a repeated key, so a tool-without-command declaration would win over a
    // command tool with the same key. The lookup is case-sensitive, unlike Find_Command.
    static const QHash<QString, const ToolDeclaration*> byKey = [] {
        QHash<QString, const ToolDeclaration*> map;
        for (const CommandEntry& e : Command_Table())
            for (const ToolDeclaration& t : e.tools)
                map.insert(t.key, &t);
        for (const ToolDeclaration& t : Tools_Without_Command())
            map.insert(t.key, &t);
        return map;
    }();
    // Null for an unknown key.
    return byKey.value(key, nullptr);
}

QStringList Declared_Keys() {
    // Command keys come first in table order, then the tools without a command. The window range
    // adds no keys.
    QStringList keys;
    for (const CommandEntry& e : Command_Table())
        keys << e.keys;
    for (const ToolDeclaration& t : Tools_Without_Command())
        keys << t.key;
    return keys;
}

const CommandEntry* Find_Command(const QString& key, qint32 documentCount) {
    // The key is lowered once, and every comparison below is made against lowered texts, so
    // matching ignores case.
    const QString lower = key.toLower();
    for (const CommandEntry& e : Command_Table()) {
        if (e.windowRange) {
            // An ordinal comparison of texts, as the range is defined; with
            // no window opened yet the range is empty.
            const QString first = QStringLiteral("windows_001");
            // The upper bound moves with the number of open windows, so a window key matches only
            // while its window is within that count.
            const QString last = Window_List_Key(documentCount).toLower();
            if (QString::compare(lower, first, Qt::CaseSensitive) >= 0 &&
                QString::compare(lower, last, Qt::CaseSensitive) <= 0)
                return &e;
            // A key outside the range goes on to the entries after it.
            continue;
        }
        for (const QString& k : e.keys)
            if (k.toLower() == lower) return &e;
    }
    return nullptr;
}

bool Relays_Out_Toolbars(const QString& key) {
    // Compares only the first ten characters, ignoring case: view_tool_C qualifies, while
    // View_Tool, nine characters long, does not.
    return key.left(10).compare(QLatin1String("View_Tool_"), Qt::CaseInsensitive) == 0;
}

CommandDispatcher::CommandDispatcher(std::function<qint32()> documentCount, std::function<void()> relayout)
    : handlers_(Command_Table().size()), documentCount_(std::move(documentCount)),
      relayout_(std::move(relayout)) {}

bool CommandDispatcher::Register_Command(const QString& key, CommandHandler handler) {
    const CommandEntry* e = entryForRegistration(key);
    // Refuses an unknown key, an entry that does nothing on purpose, or an empty handler.
    // Registering again replaces the slot, and registering Edit_Cut fills the slot Edit_Copy
    // shares.
    if (!e || e->kind == CommandKind::DoesNothing || !handler) return false;
    handlers_[std::size_t(e->number - 1)] = std::move(handler);
    return true;
}

bool CommandDispatcher::Has_Handler(const QString& key) const {
    const CommandEntry* e = entryForRegistration(key);
    return e && handlers_[std::size_t(e->number - 1)] != nullptr;
}

QStringList CommandDispatcher::Unhandled_Commands() const {
    QStringList keys;
    for (const CommandEntry& e : Command_Table()) {
        // Lists only Handled entries whose slot is still empty. A multi-key entry contributes all
        // its keys, and the window range contributes the one key Register_Command accepts for it.
        if (e.kind != CommandKind::Handled || handlers_[std::size_t(e.number - 1)]) continue;
        if (e.windowRange)
            keys << Window_List_Key(1);
        else
            keys << e.keys;
    }
    return keys;
}

void CommandDispatcher::Tool_Click(const QString& key) const {
    // With no count callback the count is 0, so no window key matches the range.
    const qint32 count = documentCount_ ? documentCount_() : 0;
    if (const CommandEntry* e = Find_Command(key, count)) {
        const CommandHandler& handler = handlers_[std::size_t(e->number - 1)];
        try {
            // The clicked key is passed on, so a shared handler can tell which of its keys was
            // clicked.
            if (handler) handler(key);
        } catch (...) {
            // A failing command step is passed over; nothing leaves the
            // dispatcher.
        }
    }
    // Runs after the handler, and also when the key had no entry, no handler or a handler that
    // threw. That is why View_Tool_Font, which does nothing, still re-lays out the toolbars.
    if (Relays_Out_Toolbars(key) && relayout_) relayout_();
}

} // namespace jh
