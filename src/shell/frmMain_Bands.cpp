/*
 * Describes each bar band as an ordered list of placements of tool keys, then builds the main bar
 * from that table. Each declaration that is not band-only is first added once to the bar with its
 * declared look. Each band then either appends that shared tool with its own look, or creates a
 * band-only tool inside itself. appearanceLook merges a placement's flags, width and caption over
 * the declaration, and shortcut visibility depends on whether the band is a popup. Bar tools get
 * their icons after all bands exist. The same table feeds Band_Layout_Keys, and Load_ToolLists
 * fills the combo tools' lists separately.
 */
#include "shell/frmMain_Bands.h"

#include "core/Helpers.h"
#include "platform/widgets/ActiveBar.h"
#include "shell/CommandTable.h"

#include <QDir>
#include <QFileInfo>
#include <QPainter>
#include <QPixmap>

#include <vector>

namespace jh {

namespace {

// What one appearance of a tool shows besides what its declaration says.
enum Flag : unsigned {
    // Each flag is its own bit so placements combine them with |, e.g. Sep | NoKeys is 9.
    // appearanceLook tests every bit separately.
    Sep = 1,      // separator before the tool
    IconText = 2, // drawn with icon and text
    TextOnly = 4, // drawn with text only
    // NoKeys is read only in Popup bands and Keys only in bands of any other kind, so each flag
    // does nothing in the other kind of band.
    NoKeys = 8,   // a menu entry that does not show the tool's shortcut
    Keys = 16,    // a toolbar button that shows the tool's shortcut
    // appearanceLook only clears the declared tooltip for this flag.
    NoTip = 32,   // the tooltip is the caption, not the declared tooltip
};

// One appearance: a declared key and its layout in this band.
struct Place {
    // A key whose declaration Find_Tool_Declaration cannot find makes Build_Main_Bar skip the
    // placement.
    const char* key = "";
    unsigned flags = 0;
    // Only negative widths mean "declared", so 0 is a real override: C_Color in BandItem gets
    // width 0.
    int width = -1;           // -1: the declared width
    // The override is detected by a non-NUL first character, so a placement cannot force an empty
    // caption.
    const char* caption = ""; // empty: the declared caption
};

// kind is passed to addBand and also selects the shortcut rule in appearanceLook.
struct BandLayout {
    const char* name;
    BandKind kind;
    std::vector<Place> places;
};

// Layout names and keys include non-ASCII literals, so they must be read as UTF-8 to match the
// QString keys of the declarations.
QString u8(const char* text) {
    return QString::fromUtf8(text);
}

// Copies only the declared fields; separatorBefore and style are left as ToolLook sets them and
// only appearanceLook changes them.
ToolLook declaredLook(const ToolDeclaration& d) {
    ToolLook look;
    look.caption = d.caption;
    look.toolTip = d.toolTip;
    look.kind = d.kind;
    look.shortcut = d.shortcut;
    look.width = d.width;
    look.subBand = d.subBand;
    return look;
}

// Overrides are applied in a fixed order. Because TextOnly is tested after IconText, a placement
// carrying both ends up text-only.
ToolLook appearanceLook(const ToolDeclaration& d, const Place& p, BandKind band) {
    ToolLook look = declaredLook(d);
    if (*p.caption) look.caption = u8(p.caption);
    if (p.flags & NoTip) look.toolTip.clear();
    if (p.width >= 0) look.width = p.width;
    // Menus show the shortcut beside the entry; toolbars only where marked.
    const bool showsKeys = band == BandKind::Popup ? !(p.flags & NoKeys) : (p.flags & Keys) != 0;
    if (!showsKeys) look.shortcut = QKeySequence();
    look.separatorBefore = (p.flags & Sep) != 0;
    if (p.flags & IconText) look.style = ToolStyle::IconAndText;
    if (p.flags & TextOnly) look.style = ToolStyle::TextOnly;
    return look;
}

// Only moves state away from a new tool's defaults: false flags and an empty status text leave the
// tool untouched, so it never re-shows or re-enables anything.
void applyDeclaredState(BarTool& tool, const ToolDeclaration& d) {
    if (d.hidden) tool.setVisible(false);
    if (d.disabled) tool.setEnabled(false);
    if (d.checked) tool.setChecked(true);
    if (!d.statusText.isEmpty()) tool.setStatusText(d.statusText);
}

// Shared by a popup band, MainBand and BandFormat. The Sep on Format_AlignTop divides the
// left/centre/right group from top/middle/bottom.
std::vector<Place> alignPlaces() {
    return {
        {.key = "Format_AlignLeft", .flags = Sep},
        {.key = "Format_AlignCenter"},
        {.key = "Format_AlignRight"},
        {.key = "Format_AlignTop", .flags = Sep},
        {.key = "Format_AlignMiddle"},
        {.key = "Format_AlignBottom"},
    };
}

// firstFlags lands only on the first entry. Popups pass 0, while toolbars pass Sep to divide the
// group from what precedes it.
std::vector<Place> sameSizePlaces(unsigned firstFlags) {
    return {{.key = "Format_宽度相同", .flags = firstFlags},
            {.key = "Format_高度相同"},
            {.key = "Format_宽高都同"}};
}

std::vector<Place> hSpacingPlaces(unsigned firstFlags) {
    return {{.key = "Format_水平间距相同", .flags = firstFlags},
            {.key = "Format_水平间距递增"},
            {.key = "Format_水平间距递减"},
            {.key = "Format_无水平间距"}};
}

std::vector<Place> vSpacingPlaces(unsigned firstFlags) {
    return {{.key = "Format_垂直间距相同", .flags = firstFlags},
            {.key = "Format_垂直间距递增"},
            {.key = "Format_垂直间距递减"},
            {.key = "Format_无垂直间距"}};
}

// The fold expression appends the lists in argument order. Each list is taken by value, so
// temporaries from the helpers can be passed directly; BandFormat joins 6+3+4+4+2 = 19 placements.
template <typename... Lists> std::vector<Place> join(Lists... lists) {
    std::vector<Place> out;
    (out.insert(out.end(), lists.begin(), lists.end()), ...);
    return out;
}

// The 27 bands in their order, each with its tools by key.
const std::vector<BandLayout>& bandLayouts() {
    // A function-local static, built on first call with the initialisation C++ guarantees once.
    // Build_Main_Bar and Band_Layout_Keys therefore read the same table, and its vector order is
    // the order in which bands are added.
    static const std::vector<BandLayout> bands = {
        {"MnuBand1",
         BandKind::MenuBar,
         {{.key = "mFile"},
          {.key = "mEdit"},
          {.key = "mView"},
          {.key = "Back_pic"},
          {.key = "mItem"},
          {.key = "mFont"},
          {.key = "mFormat"},
          {.key = "资料库"},
          {.key = "Report"},
          {.key = "mTool"},
          {.key = "mWindows"},
          {.key = "mHelp"}}},
        {"pFile",
         BandKind::Popup,
         {{.key = "File_New"},
          {.key = "File_Open"},
          {.key = "File_Save", .flags = Sep},
          {.key = "File_SaveAs"},
          {.key = "File_SaveAll"},
          {.key = "File_PageSetup", .flags = Sep},
          {.key = "File_PrintPreview"},
          {.key = "File_Print"},
          {.key = "File_PrintAll"},
          {.key = "File_GroupPrint"},
          {.key = "File_PrintData"},
          {.key = "File_Exit", .flags = Sep},
          {.key = "File_File1", .flags = Sep},
          {.key = "File_File2"},
          {.key = "File_File3"},
          {.key = "File_File4"},
          {.key = "File_File5"}}},
        {"pEdit",
         BandKind::Popup,
         {{.key = "Edit_Redo"},
          {.key = "Edit_Undo"},
          {.key = "Edit_Cut", .flags = Sep},
          {.key = "Edit_Copy"},
          {.key = "Paste_Paste"},
          {.key = "AllEdit_Find", .flags = Sep},
          {.key = "AllEdit_Del", .flags = Sep},
          {.key = "AllEdit_Select"},
          {.key = "添加到文档", .flags = Sep}}},
        {"pView",
         BandKind::Popup,
         {{.key = "View_Mnu"},
          {.key = "View_State"},
          {.key = "View_LCT"},
          {.key = "View_Item", .flags = Sep},
          {.key = "View_Coordinate"},
          {.key = "View_Doc"},
          {.key = "View_MSG"},
          {.key = "View_Tool", .flags = Sep}}},
        {"底图", BandKind::Popup, {{.key = "pic_File"}, {.key = "pic_Tool"}, {.key = "pic_R", .flags = Sep}}},
        {"pItem", BandKind::Popup, {{.key = "Item_Item"}, {.key = "Edit_F4"}, {.key = "Font_Lock"}}},
        {"pFont",
         BandKind::Popup,
         {{.key = "Font_FontName", .flags = Sep},
          {.key = "Font_FontSize"},
          {.key = "Font_Bold", .flags = Sep},
          {.key = "Font_Italic"},
          {.key = "Font_Underline"},
          {.key = "Font_PrintLine"},
          {.key = "Font_Left", .flags = Sep},
          {.key = "Font_Center"},
          {.key = "Font_Right"},
          {.key = "Font_Justify"},
          {.key = "Font_Top", .flags = Sep},
          {.key = "Font_Middle"},
          {.key = "Font_Button"},
          {.key = "C_Color", .flags = Sep | IconText},
          {.key = "Font_Format", .flags = Sep}}},
        {"pFormat",
         BandKind::Popup,
         {{.key = "Format_对齐"},
          {.key = "Format_相同宽高"},
          {.key = "Format_水平间距", .flags = Sep},
          {.key = "Format_垂直间距"},
          {.key = "Item_Lock", .flags = Sep}}},
        {"资料库",
         BandKind::Popup,
         {{.key = "定义资料库"}, {.key = "编辑资料"}, {.key = "保存到资料库", .flags = Sep}}},
        {"Report",
         BandKind::Popup,
         {{.key = "rep_Fields"},
          {.key = "rep_PrintDes"},
          {.key = "rep_DataFind", .flags = Sep},
          {.key = "rep_PrintView", .flags = Sep},
          {.key = "rep_Print"},
          {.key = "rep_Save", .flags = Sep},
          {.key = "rep_SaveModel"}}},
        {"工具",
         BandKind::Popup,
         {{.key = "File_UP_ALL"},
          {.key = "File_UP"},
          {.key = "File_Zip"},
          {.key = "File_XF"},
          {.key = "File_PW", .flags = Sep},
          {.key = "File_Options", .flags = Sep},
          {.key = "File_CYGS", .flags = Sep},
          {.key = "File_system", .flags = Sep}}},
        {"pWindows",
         BandKind::Popup,
         {{.key = "Windows_层叠"},
          {.key = "Windows_横向平铺"},
          {.key = "Windows_纵向平铺"},
          {.key = "Windows_排列图标"}}},
        {"pHelp",
         BandKind::Popup,
         {{.key = "Help_mHelp"}, {.key = "Help_About"}, {.key = "Help_演示教程", .flags = Sep}}},
        {"工具栏",
         BandKind::Popup,
         {{.key = "View_Tool_C"},
          {.key = "View_Tool_Item"},
          {.key = "View_Tool_Font"},
          {.key = "View_Tool_Image"},
          {.key = "View_Tool_Format"},
          {.key = "View_Tool_Edit"},
          {.key = "View_Tool_Tool"}}},
        {"对齐", BandKind::Popup, alignPlaces()},
        {"相同宽高", BandKind::Popup, sameSizePlaces(0)},
        {"水平间距", BandKind::Popup, hSpacingPlaces(0)},
        {"垂直间距", BandKind::Popup, vSpacingPlaces(0)},
        {"图象旋转", BandKind::Popup, {{.key = "pic_90"}, {.key = "pic_180"}, {.key = "pic_270"}}},
        {"pupLeft",
         BandKind::Popup,
         {{.key = "Edit_F4", .flags = Sep, .caption = "属性"},
          {.key = "Edit_Cut", .flags = Sep | NoKeys},
          {.key = "Edit_Copy", .flags = NoKeys},
          {.key = "Paste_Paste", .flags = NoKeys},
          {.key = "AllEdit_Del", .flags = Sep | NoKeys}}},
        {"MainBand", BandKind::Toolbar,
         join(std::vector<Place>{{.key = "File_New"},
                                 {.key = "File_Open"},
                                 {.key = "File_Save"},
                                 {.key = "File_PageSetup", .flags = Sep},
                                 {.key = "File_PrintPreview"},
                                 {.key = "File_Print1", .flags = Keys},
                                 {.key = "pic_Back", .flags = Sep}},
              alignPlaces(), sameSizePlaces(Sep),
              std::vector<Place>{{.key = "Format_水平间距相同", .flags = Sep},
                                 {.key = "Format_无水平间距"},
                                 {.key = "Format_垂直间距相同", .flags = Sep},
                                 {.key = "Format_无垂直间距"},
                                 {.key = "mmm", .flags = Sep, .width = 18, .caption = "页码"},
                                 {.key = "Page_Page", .flags = IconText},
                                 {.key = "mmm", .flags = Sep, .width = 21, .caption = "显示"},
                                 {.key = "Items_View"},
                                 {.key = "添加到文档", .flags = Sep | IconText}})},
        {"BandItem",
         BandKind::Toolbar,
         {{.key = "Item_Item", .flags = Sep | NoTip, .width = 30},
          {.key = "Edit_F4"},
          {.key = "Item_Lock"},
          {.key = "Font_Lock"},
          {.key = "Font_FontName", .flags = Sep, .width = 70},
          {.key = "Font_FontSize"},
          {.key = "Font_Bold", .flags = Sep},
          {.key = "Font_Italic"},
          {.key = "Font_Underline"},
          {.key = "Font_PrintLine"},
          {.key = "Font_Left", .flags = Sep},
          {.key = "Font_Center"},
          {.key = "Font_Right"},
          {.key = "Font_Justify"},
          {.key = "Font_Top", .flags = Sep},
          {.key = "Font_Middle"},
          {.key = "Font_Button"},
          {.key = "C_Color", .flags = Sep, .width = 0},
          {.key = "Font_Format", .flags = Sep, .width = 75}}},
        {"BandEdit",
         BandKind::Toolbar,
         {{.key = "Edit_Cut"},
          {.key = "Edit_Copy"},
          {.key = "Paste_Paste"},
          {.key = "AllEdit_Find", .flags = Sep},
          {.key = "AllEdit_Del", .flags = Sep},
          {.key = "AllEdit_Select", .flags = TextOnly}}},
        {"BandImage",
         BandKind::Toolbar,
         {{.key = "pic_File"},
          {.key = "pic_Tool"},
          {.key = "pic_90", .flags = Sep},
          {.key = "pic_180"},
          {.key = "pic_270"}}},
        {"BandFormat", BandKind::Toolbar,
         join(alignPlaces(), sameSizePlaces(Sep), hSpacingPlaces(Sep), vSpacingPlaces(Sep),
              std::vector<Place>{{.key = "Item_Lock", .flags = Sep}, {.key = "Font_Lock"}})},
        {"BandTool",
         BandKind::Toolbar,
         {{.key = "File_UP"},
          {.key = "File_Zip"},
          {.key = "File_XF"},
          {.key = "File_Options", .flags = Sep},
          {.key = "File_CYGS", .flags = Sep},
          {.key = "File_system", .flags = Sep}}},
        {"FontColor",
         BandKind::Palette,
         {{.key = "C_00"},
          {.key = "C_01"},
          {.key = "C_02"},
          {.key = "C_03"},
          {.key = "C_04"},
          {.key = "C_05"},
          {.key = "C_06"},
          {.key = "C_07"},
          {.key = "C_08"},
          {.key = "C_09"},
          {.key = "C_10"},
          {.key = "C_11"},
          {.key = "C_12"},
          {.key = "C_13"},
          {.key = "C_14"},
          {.key = "C_15"}}},
    };
    return bands;
}

// Draws the swatch at three sizes so the QIcon can pick the closest one, with transparent corners
// around the outlined square.
QIcon colourSwatch(int index) {
    QIcon icon;
    for (int size : {16, 22, 32}) {
        QPixmap pixmap(size, size);
        pixmap.fill(Qt::transparent);
        QPainter p(&pixmap);
        p.setPen(QColor(0x23, 0x26, 0x29));
        p.setBrush(QBColor(index));
        // The 1.5 inset with size - 3 keeps the one-pixel pen on pixel centres: at size 16 the
        // square spans 1.5 to 14.5.
        p.drawRect(QRectF(1.5, 1.5, size - 3, size - 3));
        // The painter must be finished before the pixmap is copied into the icon.
        p.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

} // namespace

// The system folder is appended only when absent, so repeated calls do not grow the search list.
void Use_Icon_Theme() {
    const QString system = QStringLiteral("/usr/share/icons");
    QStringList paths = QIcon::themeSearchPaths();
    if (!paths.contains(system)) {
        paths << system;
        QIcon::setThemeSearchPaths(paths);
    }
    // hicolor is treated like no theme at all and replaced; any other named theme stays, with
    // breeze only as its fallback.
    if (QIcon::themeName().isEmpty() || QIcon::themeName() == QLatin1String("hicolor"))
        QIcon::setThemeName(QStringLiteral("breeze"));
    QIcon::setFallbackThemeName(QStringLiteral("breeze"));
}

// The compiled-in resource wins. The source-tree path is resolved from __FILE__ and cleaned of its
// ".." parts, and an empty QIcon is returned when neither file exists.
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
    // Exactly "C_" plus two digits: "C_07" gives swatch 7. "C_Color" (7 characters) and "C_7" (3
    // characters) fall through to the declaration lookup.
    if (key.size() == 4 && key.startsWith(QLatin1String("C_")) && key[2].isDigit() && key[3].isDigit())
        return colourSwatch(key.mid(2).toInt());
    const ToolDeclaration* declared = Find_Tool_Declaration(key);
    const QString name = declared ? declared->icon : QString();
    // An icon name starting with '=' names the program's own picture without the '=', bypassing
    // the theme.
    if (name.startsWith(u'=')) return Own_Icon(name.mid(1));
    if (!name.isEmpty() && QIcon::hasThemeIcon(name)) return QIcon::fromTheme(name);
    // Unknown keys (window-list tools added at run time, say) and themes
    // without the picture get the program's plain tool picture.
    return Own_Icon(QStringLiteral("tool"));
}

// The names must match band names in bandLayouts to take effect.
QStringList Main_Bar_Row_Breaks() {
    return {QStringLiteral("BandItem"), QStringLiteral("BandEdit")};
}

void Build_Main_Bar(ActiveBar& bar) {
    // Every tool of the tool list first, as declared, so that a key shared
    // by several appearances (the labels "mmm") keeps its own caption there.
    const auto addDeclared = [&bar](const ToolDeclaration& d) {
        // Band-only declarations are not bar tools; each of their placements creates its own tool
        // in the loop below.
        if (d.bandOnly) return;
        BarTool* tool = bar.addTool(d.key, declaredLook(d));
        applyDeclaredState(*tool, d);
    };
    // Command-table declarations come first, then those without a command, so the bar's tool order
    // follows that sequence.
    for (const CommandEntry& e : Command_Table())
        for (const ToolDeclaration& d : e.tools)
            addDeclared(d);
    for (const ToolDeclaration& d : Tools_Without_Command())
        addDeclared(d);

    for (const BandLayout& layout : bandLayouts()) {
        BarBand* band = bar.addBand(u8(layout.name), layout.kind);
        for (const Place& p : layout.places) {
            // A key placed in several bands is looked up for each placement. A shared tool is
            // appended once per band, each time with that band's look.
            const ToolDeclaration* d = Find_Tool_Declaration(u8(p.key));
            // Every key of a layout is declared; a test holds the layouts to it.
            if (!d) continue;
            const ToolLook look = appearanceLook(*d, p, layout.kind);
            if (d->bandOnly) {
                // Each placement of a band-only key makes a separate tool, so its declared state
                // and icon are applied here for every copy.
                BarTool* tool = band->addTool(0, d->key, look);
                applyDeclaredState(*tool, *d);
                tool->setIcon(Tool_Icon(d->key));
            } else if (BarTool* tool = bar.tool(d->key)) {
                band->append(tool, look);
            }
        }
    }

    // Runs after every band is built, so each bar tool's icon is computed once from its key
    // whatever its placements.
    for (const auto& t : bar.tools())
        t->setIcon(Tool_Icon(t->key()));
}

// Converts each key with u8, so the list compares directly with the QString keys of the
// declarations, undeclared keys included.
QStringList Band_Layout_Keys() {
    QStringList keys;
    for (const BandLayout& layout : bandLayouts())
        for (const Place& p : layout.places)
            keys << u8(p.key);
    return keys;
}

// Appending means a second call duplicates every entry. A key with no tool is skipped. The lists
// gain 16 formats (the first a single space), 94 sizes, 2 item kinds and the given families.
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
