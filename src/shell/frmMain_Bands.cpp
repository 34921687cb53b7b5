#include "shell/frmMain_Bands.h"

#include "core/Helpers.h"
#include "platform/widgets/ActiveBar.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QPainter>
#include <QPixmap>

#include <vector>

namespace jh {

namespace {

enum Flag : unsigned {
    Sep = 1,       // separator before the tool
    Hidden = 2,    // hidden in the stored layout
    Disabled = 4,  // disabled at start
    Checked = 8,   // checked in the stored layout
    IconText = 16, // drawn with icon and text
    TextOnly = 32, // drawn with text only
    BandOnly = 64, // stands in this band only, not in the bar's tool list
};

struct Row {
    const char* key = "";
    const char* caption = "";
    unsigned flags = 0;
    const char* shortcut = "";
    ToolKind kind = ToolKind::Button;
    int width = 0;
    const char* subBand = "";
    const char* toolTip = "";
};

struct BandLayout {
    const char* name;
    BandKind kind;
    std::vector<Row> rows;
};

QString u8(const char* text) {
    return QString::fromUtf8(text);
}

ToolLook lookOf(const Row& r) {
    ToolLook look;
    look.caption = u8(r.caption);
    look.toolTip = u8(r.toolTip);
    look.kind = r.kind;
    if (*r.shortcut) look.shortcut = QKeySequence::fromString(u8(r.shortcut), QKeySequence::PortableText);
    look.separatorBefore = (r.flags & Sep) != 0;
    look.width = r.width;
    look.subBand = u8(r.subBand);
    if (r.flags & IconText) look.style = ToolStyle::IconAndText;
    if (r.flags & TextOnly) look.style = ToolStyle::TextOnly;
    return look;
}

constexpr auto Combo = ToolKind::ComboBox;
constexpr auto Text = ToolKind::TextBox;
constexpr auto Label = ToolKind::Label;
constexpr auto Drop = ToolKind::DropDown;

// The tools that stand in no band at start; they are added first, so that a
// key they share with band appearances (the label key "mmm") keeps their
// caption in the tool list.
std::vector<Row> looseTools() {
    return {
        {.key = "Font_ItemName", .caption = "项名", .kind = Combo, .width = 150},
        {.key = "Font_ItemValue", .caption = "项值", .kind = Text, .width = 240},
        {.key = "Font_ItemKind", .caption = "类型", .kind = Combo, .width = 75},
        {.key = "Font_Cols", .caption = "分栏", .kind = Text, .width = 30},
        {.key = "Font_XSW", .caption = "小数位", .kind = Text, .width = 30},
        {.key = "Font_BigRMB", .caption = "人民币大写", .kind = Text},
        {.key = "Font_NumRMB", .caption = "金额数字大写", .kind = Text},
        {.key = "View_Face", .caption = "格式下载", .shortcut = "F2"},
        {.key = "File_Grid", .caption = "网格"},
        {.key = "View_视图", .caption = "视图", .subBand = "视图"},
        {.key = "View_Des", .caption = "设计器", .subBand = "设计器"},
        {.key = "View_Image", .caption = ""},
        {.key = "Help_高级教程", .caption = "高级教程"},
        {.key = "Windows", .caption = "Windows"},
        {.key = "mmm", .caption = "项名:", .kind = Label},
    };
}

std::vector<Row> alignRows(bool withSeparators) {
    const unsigned s = withSeparators ? unsigned(Sep) : 0u;
    return {
        {.key = "Format_AlignLeft", .caption = "左对齐", .flags = s},
        {.key = "Format_AlignCenter", .caption = "左右居中"},
        {.key = "Format_AlignRight", .caption = "右对齐"},
        {.key = "Format_AlignTop", .caption = "顶部对齐", .flags = s},
        {.key = "Format_AlignMiddle", .caption = "上下居中"},
        {.key = "Format_AlignBottom", .caption = "底部对齐"},
    };
}

std::vector<Row> sameSizeRows(unsigned firstFlags) {
    return {
        {.key = "Format_宽度相同", .caption = "宽度相同", .flags = firstFlags},
        {.key = "Format_高度相同", .caption = "高度相同"},
        {.key = "Format_宽高都同", .caption = "宽高都同"},
    };
}

std::vector<Row> spacingRows(const char* axis, unsigned firstFlags) {
    const bool h = QByteArray(axis) == "水平";
    return {
        {.key = h ? "Format_水平间距相同" : "Format_垂直间距相同",
         .caption = h ? "水平间距相同" : "垂直间距相同",
         .flags = firstFlags},
        {.key = h ? "Format_水平间距递增" : "Format_垂直间距递增",
         .caption = h ? "水平间距递增" : "垂直间距递增"},
        {.key = h ? "Format_水平间距递减" : "Format_垂直间距递减",
         .caption = h ? "水平间距递减" : "垂直间距递减"},
        {.key = h ? "Format_无水平间距" : "Format_无垂直间距", .caption = h ? "水平无间距" : "垂直无间距"},
    };
}

template <typename... Lists> std::vector<Row> join(Lists... lists) {
    std::vector<Row> out;
    (out.insert(out.end(), lists.begin(), lists.end()), ...);
    return out;
}

std::vector<BandLayout> bandLayouts() {
    std::vector<BandLayout> b;
    b.push_back({"MnuBand1",
                 BandKind::MenuBar,
                 {
                     {.key = "mFile", .caption = "文件(&F)", .subBand = "pFile"},
                     {.key = "mEdit", .caption = "编辑(&E)", .subBand = "pEdit"},
                     {.key = "mView", .caption = "视图(&V)", .subBand = "pView"},
                     {.key = "Back_pic", .caption = "底图(&P)", .flags = BandOnly, .subBand = "底图"},
                     {.key = "mItem", .caption = "项坐标(&C)", .subBand = "pItem"},
                     {.key = "mFont", .caption = "字体(&Z)", .subBand = "pFont"},
                     {.key = "mFormat", .caption = "格式(&M)", .subBand = "pFormat"},
                     {.key = "资料库", .caption = "常用资料(&D)", .subBand = "资料库"},
                     {.key = "Report", .caption = "统计报表(&R)", .subBand = "Report"},
                     {.key = "mTool", .caption = "工具(&T)", .subBand = "工具"},
                     {.key = "mWindows", .caption = "窗口(&W)", .subBand = "pWindows"},
                     {.key = "mHelp", .caption = "帮助(&H)", .subBand = "pHelp"},
                 }});
    b.push_back({"pFile",
                 BandKind::Popup,
                 {
                     {.key = "File_New", .caption = "新建", .shortcut = "Ctrl+N"},
                     {.key = "File_Open", .caption = "打开", .shortcut = "Ctrl+O"},
                     {.key = "File_Save", .caption = "保存", .flags = Sep, .shortcut = "Ctrl+S"},
                     {.key = "File_SaveAs", .caption = "另存为"},
                     {.key = "File_SaveAll", .caption = "全部保存"},
                     {.key = "File_PageSetup", .caption = "页面设置", .flags = Sep},
                     {.key = "File_PrintPreview", .caption = "打印预缆", .shortcut = "F12"},
                     {.key = "File_Print", .caption = "打印", .shortcut = "Ctrl+P"},
                     {.key = "File_PrintAll", .caption = "连续打印"},
                     {.key = "File_GroupPrint", .caption = "集群打印"},
                     {.key = "File_PrintData", .caption = "数据接口"},
                     {.key = "File_Exit", .caption = "关闭(&E)", .flags = Sep, .toolTip = "关闭"},
                     {.key = "File_File1", .caption = "文件1", .flags = Sep},
                     {.key = "File_File2", .caption = "文件2"},
                     {.key = "File_File3", .caption = "文件3"},
                     {.key = "File_File4", .caption = "文件4"},
                     {.key = "File_File5", .caption = "文件5"},
                 }});
    b.push_back(
        {"pEdit",
         BandKind::Popup,
         {
             {.key = "Edit_Redo", .caption = "撤消", .flags = Hidden, .kind = Drop},
             {.key = "Edit_Undo", .caption = "重复", .flags = Hidden, .shortcut = "Ctrl+Z", .kind = Drop},
             {.key = "Edit_Cut", .caption = "剪切", .flags = Sep, .shortcut = "Ctrl+X"},
             {.key = "Edit_Copy", .caption = "拷贝", .shortcut = "Ctrl+C"},
             {.key = "Paste_Paste", .caption = "粘贴", .flags = Disabled, .shortcut = "Ctrl+V"},
             {.key = "AllEdit_Find", .caption = "查找替换", .flags = Sep, .shortcut = "Ctrl+H"},
             {.key = "AllEdit_Del", .caption = "删除", .flags = Sep, .shortcut = "Del"},
             {.key = "AllEdit_Select", .caption = "全选", .shortcut = "Ctrl+A"},
             {.key = "添加到文档", .caption = "添加到文档", .flags = Sep},
         }});
    b.push_back({"pView",
                 BandKind::Popup,
                 {
                     {.key = "View_Mnu", .caption = "菜单栏", .flags = Checked | Hidden},
                     {.key = "View_State", .caption = "状态栏", .flags = Checked},
                     {.key = "View_LCT", .caption = "工具箱"},
                     {.key = "View_Item", .caption = "字段定义", .flags = Sep, .shortcut = "F5"},
                     {.key = "View_Coordinate", .caption = "套打坐标", .shortcut = "F6"},
                     {.key = "View_Doc", .caption = "文档管理", .shortcut = "F7"},
                     {.key = "View_MSG", .caption = "留言板", .shortcut = "F8"},
                     {.key = "View_Tool", .caption = "工具栏", .flags = Checked | Sep, .subBand = "工具栏"},
                 }});
    b.push_back({"底图",
                 BandKind::Popup,
                 {
                     {.key = "pic_File", .caption = "来自文件"},
                     {.key = "pic_Tool", .caption = "图象设备", .toolTip = "扫描图片"},
                     {.key = "pic_R", .caption = "图象旋转", .flags = Sep, .subBand = "图象旋转"},
                 }});
    b.push_back({"pItem",
                 BandKind::Popup,
                 {
                     {.key = "Item_Item", .caption = "项坐标", .shortcut = "F3", .toolTip = "增加一个项坐标"},
                     {.key = "Edit_F4", .caption = "项属性", .shortcut = "F4"},
                     {.key = "Font_Lock", .caption = "锁定"},
                 }});
    b.push_back({"pFont",
                 BandKind::Popup,
                 {
                     {.key = "Font_FontName", .caption = "字体", .flags = Sep, .kind = Combo, .width = 90},
                     {.key = "Font_FontSize", .caption = "字号", .kind = Combo, .width = 35},
                     {.key = "Font_Bold", .caption = "粗体", .flags = Sep, .shortcut = "Ctrl+B"},
                     {.key = "Font_Italic", .caption = "斜体", .shortcut = "Ctrl+I"},
                     {.key = "Font_Underline", .caption = "下划线", .shortcut = "Ctrl+U"},
                     {.key = "Font_PrintLine", .caption = "边框"},
                     {.key = "Font_Left", .caption = "左对齐", .flags = Sep},
                     {.key = "Font_Center", .caption = "左右居中"},
                     {.key = "Font_Right", .caption = "右对齐"},
                     {.key = "Font_Justify", .caption = "两头对齐"},
                     {.key = "Font_Top", .caption = "顶部对齐", .flags = Sep},
                     {.key = "Font_Middle", .caption = "上下居中"},
                     {.key = "Font_Button", .caption = "底部对齐"},
                     {.key = "C_Color",
                      .caption = "颜色",
                      .flags = Sep | IconText,
                      .kind = Drop,
                      .width = 54,
                      .subBand = "FontColor"},
                     {.key = "Font_Format", .caption = "格式", .flags = Sep, .kind = Combo, .width = 90},
                 }});
    b.push_back({"pFormat",
                 BandKind::Popup,
                 {
                     {.key = "Format_对齐", .caption = "对齐", .subBand = "对齐"},
                     {.key = "Format_相同宽高", .caption = "相同宽高", .subBand = "相同宽高"},
                     {.key = "Format_水平间距", .caption = "水平间距", .flags = Sep, .subBand = "水平间距"},
                     {.key = "Format_垂直间距", .caption = "垂直间距", .subBand = "垂直间距"},
                     {.key = "Item_Lock", .caption = "全锁", .flags = Sep},
                 }});
    b.push_back({"资料库",
                 BandKind::Popup,
                 {
                     {.key = "定义资料库", .caption = "定义资料库"},
                     {.key = "编辑资料", .caption = "编辑资料"},
                     {.key = "保存到资料库", .caption = "保存到资料库", .flags = Sep},
                 }});
    b.push_back({"Report",
                 BandKind::Popup,
                 {
                     {.key = "rep_Fields", .caption = "统计报表字段"},
                     {.key = "rep_PrintDes", .caption = "报表打印设置", .flags = Hidden},
                     {.key = "rep_DataFind", .caption = "报表数据查询", .flags = Sep},
                     {.key = "rep_PrintView", .caption = "预览统计报表", .flags = Sep},
                     {.key = "rep_Print", .caption = "打印统计报表"},
                     {.key = "rep_Save", .caption = "存为Excel文档", .flags = Sep},
                     {.key = "rep_SaveModel", .caption = "保存报表模板", .flags = Hidden},
                 }});
    b.push_back({"工具",
                 BandKind::Popup,
                 {
                     {.key = "File_UP_ALL", .caption = "目录升级", .toolTip = "升级目录下所有文件"},
                     {.key = "File_UP", .caption = "升级文件", .toolTip = "升级文件格式"},
                     {.key = "File_Zip", .caption = "压缩文件"},
                     {.key = "File_XF", .caption = "修复文件"},
                     {.key = "File_PW", .caption = "文件加锁", .flags = Sep, .toolTip = "文件加密"},
                     {.key = "File_Options", .caption = "选项(&O)", .flags = Sep, .toolTip = "选项"},
                     {.key = "File_CYGS", .caption = "设为常用格式", .flags = Sep},
                     {.key = "File_system", .caption = "系统权限", .flags = Sep | Hidden},
                 }});
    b.push_back({"pWindows",
                 BandKind::Popup,
                 {
                     {.key = "Windows_层叠", .caption = "层叠"},
                     {.key = "Windows_横向平铺", .caption = "横向平铺"},
                     {.key = "Windows_纵向平铺", .caption = "纵向平铺"},
                     {.key = "Windows_排列图标", .caption = "排列图标"},
                 }});
    b.push_back({"pHelp",
                 BandKind::Popup,
                 {
                     {.key = "Help_mHelp", .caption = "帮助", .shortcut = "F1"},
                     {.key = "Help_About", .caption = "关于(&A)", .toolTip = "关于"},
                     {.key = "Help_演示教程", .caption = "演示教程", .flags = Sep},
                 }});
    b.push_back({"工具栏",
                 BandKind::Popup,
                 {
                     {.key = "View_Tool_C", .caption = "常用", .flags = Checked, .toolTip = "常用工具"},
                     {.key = "View_Tool_Item", .caption = "项"},
                     {.key = "View_Tool_Font", .caption = "字体", .flags = Hidden},
                     {.key = "View_Tool_Image", .caption = "底图"},
                     {.key = "View_Tool_Format", .caption = "格式"},
                     {.key = "View_Tool_Edit", .caption = "编辑"},
                     {.key = "View_Tool_Tool", .caption = "工具"},
                 }});
    {
        auto align = alignRows(true);
        b.push_back({"对齐", BandKind::Popup, align});
    }
    b.push_back({"相同宽高", BandKind::Popup, sameSizeRows(0)});
    b.push_back({"水平间距", BandKind::Popup, spacingRows("水平", 0)});
    b.push_back({"垂直间距", BandKind::Popup, spacingRows("垂直", 0)});
    b.push_back({"图象旋转",
                 BandKind::Popup,
                 {
                     {.key = "pic_90", .caption = "旋转90度"},
                     {.key = "pic_180", .caption = "旋转180度"},
                     {.key = "pic_270", .caption = "旋转270度"},
                 }});
    b.push_back({"pupLeft",
                 BandKind::Popup,
                 {
                     {.key = "Edit_F4", .caption = "属性", .flags = Sep, .shortcut = "F4"},
                     {.key = "Edit_Cut", .caption = "剪切", .flags = Sep},
                     {.key = "Edit_Copy", .caption = "拷贝"},
                     {.key = "Paste_Paste", .caption = "粘贴", .flags = Disabled},
                     {.key = "AllEdit_Del", .caption = "删除", .flags = Sep},
                 }});
    b.push_back(
        {"MainBand", BandKind::Toolbar,
         join(
             std::vector<Row>{
                 {.key = "File_New", .caption = "新建"},
                 {.key = "File_Open", .caption = "打开"},
                 {.key = "File_Save", .caption = "保存"},
                 {.key = "File_PageSetup", .caption = "页面设置", .flags = Sep},
                 {.key = "File_PrintPreview", .caption = "打印预缆"},
                 {.key = "File_Print1", .caption = "打印", .flags = BandOnly, .shortcut = "Ctrl+P"},
                 {.key = "pic_Back",
                  .caption = "底图(&P)",
                  .flags = Sep,
                  .kind = Drop,
                  .subBand = "底图",
                  .toolTip = "底图"},
             },
             alignRows(true), sameSizeRows(Sep),
             std::vector<Row>{
                 {.key = "Format_水平间距相同", .caption = "水平间距相同", .flags = Sep},
                 {.key = "Format_无水平间距", .caption = "水平无间距"},
                 {.key = "Format_垂直间距相同", .caption = "垂直间距相同", .flags = Sep},
                 {.key = "Format_无垂直间距", .caption = "垂直无间距"},
                 {.key = "mmm", .caption = "页码", .flags = Sep, .kind = Label, .width = 18},
                 {.key = "Page_Page", .caption = "页码", .flags = IconText, .kind = Combo, .width = 30},
                 {.key = "mmm", .caption = "显示", .flags = Sep, .kind = Label, .width = 21},
                 {.key = "Items_View", .caption = "显示", .kind = Combo, .width = 45},
                 {.key = "添加到文档", .caption = "添加到文档", .flags = Sep | IconText},
             })});
    b.push_back(
        {"BandItem",
         BandKind::Toolbar,
         {
             {.key = "Item_Item", .caption = "项坐标", .flags = Sep, .width = 30},
             {.key = "Edit_F4", .caption = "项属性"},
             {.key = "Item_Lock", .caption = "全锁"},
             {.key = "Font_Lock", .caption = "锁定"},
             {.key = "Font_FontName", .caption = "字体", .flags = Sep, .kind = Combo, .width = 70},
             {.key = "Font_FontSize", .caption = "字号", .kind = Combo, .width = 35},
             {.key = "Font_Bold", .caption = "粗体", .flags = Sep},
             {.key = "Font_Italic", .caption = "斜体"},
             {.key = "Font_Underline", .caption = "下划线"},
             {.key = "Font_PrintLine", .caption = "边框"},
             {.key = "Font_Left", .caption = "左对齐", .flags = Sep},
             {.key = "Font_Center", .caption = "左右居中"},
             {.key = "Font_Right", .caption = "右对齐"},
             {.key = "Font_Justify", .caption = "两头对齐"},
             {.key = "Font_Top", .caption = "顶部对齐", .flags = Sep},
             {.key = "Font_Middle", .caption = "上下居中"},
             {.key = "Font_Button", .caption = "底部对齐"},
             {.key = "C_Color", .caption = "颜色", .flags = Sep, .kind = Drop, .subBand = "FontColor"},
             {.key = "Font_Format", .caption = "格式", .flags = Sep, .kind = Combo, .width = 75},
         }});
    b.push_back({"BandEdit",
                 BandKind::Toolbar,
                 {
                     {.key = "Edit_Cut", .caption = "剪切"},
                     {.key = "Edit_Copy", .caption = "拷贝"},
                     {.key = "Paste_Paste", .caption = "粘贴", .flags = Disabled},
                     {.key = "AllEdit_Find", .caption = "查找替换", .flags = Sep},
                     {.key = "AllEdit_Del", .caption = "删除", .flags = Sep},
                     {.key = "AllEdit_Select", .caption = "全选", .flags = TextOnly},
                 }});
    b.push_back({"BandImage",
                 BandKind::Toolbar,
                 {
                     {.key = "pic_File", .caption = "来自文件"},
                     {.key = "pic_Tool", .caption = "图象设备", .toolTip = "扫描图片"},
                     {.key = "pic_90", .caption = "旋转90度", .flags = Sep},
                     {.key = "pic_180", .caption = "旋转180度"},
                     {.key = "pic_270", .caption = "旋转270度"},
                 }});
    b.push_back({"BandFormat", BandKind::Toolbar,
                 join(alignRows(true), sameSizeRows(Sep), spacingRows("水平", Sep), spacingRows("垂直", Sep),
                      std::vector<Row>{
                          {.key = "Item_Lock", .caption = "全锁", .flags = Sep},
                          {.key = "Font_Lock", .caption = "锁定"},
                      })});
    b.push_back({"BandTool",
                 BandKind::Toolbar,
                 {
                     {.key = "File_UP", .caption = "升级文件", .toolTip = "升级文件格式"},
                     {.key = "File_Zip", .caption = "压缩文件"},
                     {.key = "File_XF", .caption = "修复文件"},
                     {.key = "File_Options", .caption = "选项(&O)", .flags = Sep, .toolTip = "选项"},
                     {.key = "File_CYGS", .caption = "设为常用格式", .flags = Sep},
                     {.key = "File_system", .caption = "系统权限", .flags = Sep | Hidden},
                 }});
    b.push_back({"FontColor",
                 BandKind::Palette,
                 {
                     {.key = "C_00", .caption = "黑色", .width = 16},
                     {.key = "C_01", .caption = "兰色", .width = 16},
                     {.key = "C_02", .caption = "绿色", .width = 16},
                     {.key = "C_03", .caption = "青色", .width = 16},
                     {.key = "C_04", .caption = "红色", .width = 16},
                     {.key = "C_05", .caption = "洋红色", .width = 16},
                     {.key = "C_06", .caption = "黄色", .width = 16},
                     {.key = "C_07", .caption = "白色", .width = 16},
                     {.key = "C_08", .caption = "灰色", .width = 16},
                     {.key = "C_09", .caption = "亮兰色", .width = 16},
                     {.key = "C_10", .caption = "亮绿色", .width = 16},
                     {.key = "C_11", .caption = "亮青色", .width = 16},
                     {.key = "C_12", .caption = "亮红色", .width = 16},
                     {.key = "C_13", .caption = "亮洋红", .width = 16},
                     {.key = "C_14", .caption = "亮黄色", .width = 16},
                     {.key = "C_15", .caption = "亮白色", .width = 16},
                 }});
    return b;
}

// Status texts; the combo tools carry their initial text in this field.
const std::vector<std::pair<const char*, const char*>>& statusTexts() {
    static const std::vector<std::pair<const char*, const char*>> texts = {
        {"File_New", "Creates a new, blank file"},
        {"File_Open", "Opens or finds a file"},
        {"File_Save", "Saves current active file"},
        {"File_SaveAs", "Saves current file with a new name"},
        {"File_SaveAll", "Saves all open files"},
        {"File_PageSetup", "Set up printer properties"},
        {"File_PrintPreview", "Print preview current file"},
        {"File_Print", "Print current file"},
        {"File_PrintData", "Setup page properties"},
        {"Edit_Redo", "Repeat last action"},
        {"Edit_Undo", "Undo last action"},
        {"Edit_Cut", "Cut current selection to clipboard"},
        {"Edit_Copy", "Copy current selection to clipboard"},
        {"Paste_Paste", "Paste clipboard contents into document"},
        {"AllEdit_Find", "Replace a text string with another"},
        {"AllEdit_Del", "Clear current selection"},
        {"AllEdit_Select", "Select whole document"},
        {"Font_Bold", "Set current style to bold"},
        {"Font_Italic", "Set current style to italic"},
        {"Font_Underline", "Set current style to underlined"},
        {"Font_Left", "Align left"},
        {"Format_AlignLeft", "Align left"},
        {"Font_Center", "Align center"},
        {"Format_AlignCenter", "Align center"},
        {"Font_Right", "Align right"},
        {"Format_AlignRight", "Align right"},
        {"Format_AlignTop", "Align top"},
        {"Format_AlignMiddle", "Align middle"},
        {"Format_AlignBottom", "Align bottom"},
        {"File_Grid", "Display grid"},
        {"Font_FontName", "宋体"},
        {"Font_FontSize", "11"},
        {"Font_ItemKind", "变量"},
        {"Font_Format", ""},
    };
    return texts;
}

// Theme icon names, or "=" and the name of one of the program's own
// pictures.
const QHash<QString, QString>& iconNames() {
    static const QHash<QString, QString> names = [] {
        QHash<QString, QString> n;
        const auto add = [&n](const char* key, const char* icon) { n.insert(u8(key), u8(icon)); };
        // Menu-bar entries (their pictures are not drawn in the menu line)
        add("mFile", "document-new");
        add("mEdit", "edit-copy");
        add("mView", "view-list-icons");
        add("Back_pic", "=background-picture");
        add("mItem", "draw-rectangle");
        add("mFont", "font");
        add("mFormat", "align-horizontal-left");
        add("资料库", "database-index");
        add("Report", "office-report");
        add("mTool", "tools");
        add("mWindows", "document-multiple");
        add("mHelp", "help-contents");
        // 文件
        add("File_New", "document-new");
        add("File_Open", "document-open");
        add("File_Save", "document-save");
        add("File_SaveAs", "document-save-as");
        add("File_SaveAll", "document-save-all");
        add("File_PageSetup", "=page-setup");
        add("File_PrintPreview", "document-print-preview");
        add("File_Print", "document-print");
        add("File_Print1", "document-print");
        add("File_PrintAll", "document-print-direct");
        add("File_GroupPrint", "printer");
        add("File_PrintData", "document-import");
        add("File_Exit", "application-exit");
        for (const char* k : {"File_File1", "File_File2", "File_File3", "File_File4", "File_File5"})
            add(k, "document-open-recent");
        // 编辑: "撤消" undoes, "重复" repeats
        add("Edit_Redo", "edit-undo");
        add("Edit_Undo", "edit-redo");
        add("Edit_Cut", "edit-cut");
        add("Edit_Copy", "edit-copy");
        add("Paste_Paste", "edit-paste");
        add("AllEdit_Find", "edit-find-replace");
        add("AllEdit_Del", "edit-delete");
        add("AllEdit_Select", "edit-select-all");
        add("添加到文档", "list-add");
        // 视图
        add("View_Mnu", "show-menu");
        add("View_State", "kt-show-statusbar");
        add("View_LCT", "view-list-tree");
        add("View_Item", "view-list-details");
        add("View_Coordinate", "view-grid");
        add("View_Doc", "view-list-text");
        add("View_MSG", "view-conversation-balloon");
        add("View_Face", "edit-download");
        add("View_Tool", "configure-toolbars");
        for (const char* k : {"View_Tool_C", "View_Tool_Item", "View_Tool_Font", "View_Tool_Image",
                              "View_Tool_Format", "View_Tool_Edit", "View_Tool_Tool"})
            add(k, "configure-toolbars");
        add("View_视图", "view-list-icons");
        add("View_Des", "draw-rectangle");
        add("View_Image", "insert-image");
        // 底图
        add("pic_Back", "=background-picture");
        add("pic_File", "insert-image");
        add("pic_Tool", "scanner");
        add("pic_R", "transform-rotate");
        add("pic_90", "object-rotate-right");
        add("pic_180", "=rotate-180");
        add("pic_270", "object-rotate-left");
        // 项坐标
        add("Item_Item", "draw-rectangle");
        add("Edit_F4", "document-properties");
        add("Font_Lock", "lock");
        add("Item_Lock", "object-locked");
        // 字体
        add("Font_FontName", "font");
        add("Font_FontSize", "format-font-size-more");
        add("Font_Bold", "format-text-bold");
        add("Font_Italic", "format-text-italic");
        add("Font_Underline", "format-text-underline");
        add("Font_PrintLine", "format-border-set-external");
        add("Font_Left", "format-justify-left");
        add("Font_Center", "format-justify-center");
        add("Font_Right", "format-justify-right");
        add("Font_Justify", "format-justify-fill");
        add("Font_Top", "format-align-vertical-top");
        add("Font_Middle", "format-align-vertical-center");
        add("Font_Button", "format-align-vertical-bottom");
        add("C_Color", "format-text-color");
        add("Font_Format", "format-currency");
        add("Font_ItemName", "edit-rename");
        add("Font_ItemValue", "insert-text");
        add("Font_ItemKind", "code-variable");
        add("Font_Cols", "object-columns");
        add("Font_XSW", "format-precision-less");
        add("Font_BigRMB", "format-currency");
        add("Font_NumRMB", "format-text-uppercase");
        // 格式
        add("Format_对齐", "align-horizontal-left");
        add("Format_相同宽高", "=same-size");
        add("Format_水平间距", "distribute-horizontal-gaps");
        add("Format_垂直间距", "distribute-vertical-gaps");
        add("Format_AlignLeft", "align-horizontal-left");
        add("Format_AlignCenter", "align-horizontal-center");
        add("Format_AlignRight", "align-horizontal-right");
        add("Format_AlignTop", "align-vertical-top");
        add("Format_AlignMiddle", "align-vertical-center");
        add("Format_AlignBottom", "align-vertical-bottom");
        add("Format_宽度相同", "=same-width");
        add("Format_高度相同", "=same-height");
        add("Format_宽高都同", "=same-size");
        add("Format_水平间距相同", "distribute-horizontal-equal");
        add("Format_水平间距递增", "=hgap-more");
        add("Format_水平间距递减", "=hgap-less");
        add("Format_无水平间距", "=hgap-none");
        add("Format_垂直间距相同", "distribute-vertical-equal");
        add("Format_垂直间距递增", "=vgap-more");
        add("Format_垂直间距递减", "=vgap-less");
        add("Format_无垂直间距", "=vgap-none");
        add("Page_Page", "page-simple");
        add("Items_View", "view-list-text");
        add("mmm", "page-simple");
        // 常用资料, 统计报表
        add("定义资料库", "database-index");
        add("编辑资料", "document-edit");
        add("保存到资料库", "document-export");
        add("rep_Fields", "view-file-columns");
        add("rep_PrintDes", "document-print-frame");
        add("rep_DataFind", "edit-find");
        add("rep_PrintView", "document-print-preview");
        add("rep_Print", "document-print");
        add("rep_Save", "document-export-table");
        add("rep_SaveModel", "document-save-as-template");
        // 工具
        add("File_UP_ALL", "folder-sync");
        add("File_UP", "system-upgrade");
        add("File_Zip", "archive-insert");
        add("File_XF", "tools");
        add("File_PW", "document-encrypt");
        add("File_Options", "configure");
        add("File_CYGS", "bookmark-new");
        add("File_system", "system-users");
        add("File_Grid", "view-grid");
        // 窗口, 帮助
        add("Windows_层叠", "=windows-cascade");
        add("Windows_横向平铺", "=windows-tile-horizontal");
        add("Windows_纵向平铺", "=windows-tile-vertical");
        add("Windows_排列图标", "=windows-arrange-icons");
        add("Windows", "document-multiple");
        add("Help_mHelp", "help-contents");
        add("Help_About", "help-about");
        add("Help_演示教程", "media-playback-start");
        add("Help_高级教程", "help-hint");
        return n;
    }();
    return names;
}

QIcon colourSwatch(int index) {
    QIcon icon;
    for (int size : {16, 22, 32}) {
        QPixmap pixmap(size, size);
        pixmap.fill(Qt::transparent);
        QPainter p(&pixmap);
        p.setPen(QColor(0x23, 0x26, 0x29));
        p.setBrush(QBColor(index));
        p.drawRect(QRectF(1.5, 1.5, size - 3, size - 3));
        p.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

} // namespace

void Use_Icon_Theme() {
    const QString system = QStringLiteral("/usr/share/icons");
    QStringList paths = QIcon::themeSearchPaths();
    if (!paths.contains(system)) {
        paths << system;
        QIcon::setThemeSearchPaths(paths);
    }
    if (QIcon::themeName().isEmpty() || QIcon::themeName() == QLatin1String("hicolor"))
        QIcon::setThemeName(QStringLiteral("breeze"));
    QIcon::setFallbackThemeName(QStringLiteral("breeze"));
}

QIcon Own_Icon(const QString& name) {
    const QString resource = QStringLiteral(":/icons/") + name + QStringLiteral(".svg");
    if (QFileInfo::exists(resource)) return QIcon(resource);
    // Until the pictures are compiled into the program, they are read from
    // the source tree this file was built from.
    const QString source = QFileInfo(QStringLiteral(__FILE__)).absolutePath() +
                           QStringLiteral("/../../resources/icons/") + name + QStringLiteral(".svg");
    if (QFileInfo::exists(source)) return QIcon(QDir::cleanPath(source));
    return QIcon();
}

QIcon Tool_Icon(const QString& key) {
    if (key.size() == 4 && key.startsWith(QLatin1String("C_")) && key[2].isDigit() && key[3].isDigit())
        return colourSwatch(key.mid(2).toInt());
    const QString name = iconNames().value(key);
    if (name.startsWith(u'=')) return Own_Icon(name.mid(1));
    if (!name.isEmpty() && QIcon::hasThemeIcon(name)) return QIcon::fromTheme(name);
    // Unknown keys (window-list tools added at run time, say) and themes
    // without the picture get the program's plain tool picture.
    return Own_Icon(QStringLiteral("tool"));
}

QStringList Main_Bar_Row_Breaks() {
    return {QStringLiteral("BandItem"), QStringLiteral("BandEdit")};
}

void Build_Main_Bar(ActiveBar& bar) {
    for (const Row& r : looseTools())
        bar.addTool(u8(r.key), lookOf(r));

    for (const BandLayout& layout : bandLayouts()) {
        BarBand* band = bar.addBand(u8(layout.name), layout.kind);
        for (const Row& r : layout.rows) {
            const QString key = u8(r.key);
            const ToolLook look = lookOf(r);
            BarTool* tool = nullptr;
            if (r.flags & BandOnly) {
                tool = band->addTool(0, key, look);
            } else {
                tool = bar.addTool(key, look);
                band->append(tool, look);
            }
            if (r.flags & Hidden) tool->setVisible(false);
            if (r.flags & Disabled) tool->setEnabled(false);
            if (r.flags & Checked) tool->setChecked(true);
        }
    }

    for (const auto& [key, text] : statusTexts()) {
        if (BarTool* t = bar.tool(u8(key))) t->setStatusText(u8(text));
    }
    if (BarBand* main = bar.band(QStringLiteral("MainBand")))
        if (BarTool* print1 = main->tool(QStringLiteral("File_Print1")))
            print1->setStatusText(QStringLiteral("Print current file"));

    for (const auto& t : bar.tools())
        t->setIcon(Tool_Icon(t->key()));
    for (const auto& b : bar.bands())
        for (const auto& a : b->tools())
            if (!a->tool->inToolList()) a->tool->setIcon(Tool_Icon(a->tool->key()));
}

void Load_ToolLists(ActiveBar& bar, const QStringList& fontFamilies) {
    // Entries are appended to whatever the lists hold.
    const auto append = [&bar](const char* key, const QStringList& entries) {
        if (BarTool* t = bar.tool(u8(key))) t->setList(t->list() + entries);
    };
    QStringList formats;
    for (const char* f : {" ", "0.0", "0.00", "0.000", "#,##0.0", "#,##0.00", "#,##0.000", "0‰", "0.0‰",
                          "0.00‰", "0.000‰", "YYYY-MM-DD", "YYYY-M-D", "YY-MM-DD", "YY-M-D", "YYYY年M月D日"})
        formats << u8(f);
    append("Font_Format", formats);
    QStringList sizes;
    for (int size = 6; size <= 99; ++size)
        sizes << QString::number(size);
    append("Font_FontSize", sizes);
    append("Font_ItemKind", {QStringLiteral("变量"), QStringLiteral("常量")});
    append("Font_FontName", fontFamilies);
}

} // namespace jh
