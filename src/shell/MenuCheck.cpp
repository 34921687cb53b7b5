/*
 * Sets which tools of the bar are enabled for the state of the active template window. Tool_Group
 * sorts each tool key into a group by its beginning, and rowOf gives that group's row of a fixed
 * table with one effect per state code. Menu_Check reads the freeze switch, turns the print tools
 * on, applies the table to every tool, and then sets a few single tools by name. The order matters
 * because each later step overrides what the table did. Refresh runs last.
 */
#include "shell/MenuCheck.h"

#include "core/AppState.h"
#include "core/Settings.h"
#include "platform/widgets/ActiveBar.h"
#include "shell/frmMain_ActiveForm.h"

#include <array>

namespace jh {

namespace {

// The columns of the state table, in this order: "00", "01", "10", "Format",
// "Edit", "AllEdit", "Report", any other code.
constexpr int kStates = 8;

// Only an exact, case-sensitive match picks a named column, and any other code falls to the last
// one. For example, "Format" gives 3, "AllEdit" gives 5 and "xyz" gives 7.
int stateColumn(const QString& state) {
    static const std::array<QString, kStates - 1> codes = {
        QStringLiteral("00"),   QStringLiteral("01"),      QStringLiteral("10"),    QStringLiteral("Format"),
        QStringLiteral("Edit"), QStringLiteral("AllEdit"), QStringLiteral("Report")};
    for (int i = 0; i < kStates - 1; ++i)
        if (state == codes[i]) return i;
    return kStates - 1;
}

constexpr GroupEffect On = GroupEffect::On;
constexpr GroupEffect Off = GroupEffect::Off;
constexpr GroupEffect Keep = GroupEffect::Keep;

using RowEffects = std::array<GroupEffect, kStates>;

// For example, an Item tool is On under "10", left as it is under "Format" and Off under "Report".
// The Paste row is Keep in every column, so Menu_Check never changes Paste_Paste.
const RowEffects& rowOf(ToolGroup group) {
    //                                  00   01   10   Format Edit AllEdit Report other
    static const RowEffects font = {Off, Off, On, Keep, Keep, Keep, Off, On};
    static const RowEffects format = {Off, Off, Off, On, Keep, Keep, Off, Off};
    static const RowEffects item = {Off, On, On, Keep, Keep, Keep, Off, On};
    static const RowEffects page = {Off, On, Off, Keep, Keep, Keep, Off, On};
    static const RowEffects colour = {Off, Off, On, Keep, Keep, Keep, Off, On};
    static const RowEffects edit = {Off, Off, Off, Keep, On, Keep, Off, Off};
    static const RowEffects allEdit = {Off, On, On, Keep, Keep, On, Off, Off};
    static const RowEffects picture = {Off, On, Off, Keep, Keep, Keep, Off, On};
    static const RowEffects report = {Off, Off, Off, Keep, Keep, Keep, On, On};
    static const RowEffects itemsView = {Off, On, On, Keep, Keep, Keep, Off, On};
    static const RowEffects paste = {Keep, Keep, Keep, Keep, Keep, Keep, Keep, Keep};
    static const RowEffects other = {On, On, On, Keep, Keep, Keep, On, On};
    switch (group) {
    case ToolGroup::Font:
        return font;
    case ToolGroup::Format:
        return format;
    case ToolGroup::Item:
        return item;
    case ToolGroup::Page:
        return page;
    case ToolGroup::Colour:
        return colour;
    case ToolGroup::Edit:
        return edit;
    case ToolGroup::AllEdit:
        return allEdit;
    case ToolGroup::Picture:
        return picture;
    case ToolGroup::Report:
        return report;
    case ToolGroup::ItemsView:
        return itemsView;
    case ToolGroup::Paste:
        return paste;
    case ToolGroup::Other:
        return other;
    }
    // This line is reached only for a value outside the listed enumerators.
    return other;
}

// A key the bar does not have is skipped without error.
void setEnabled(ActiveBar& bar, const char* key, bool on) {
    if (BarTool* t = bar.tool(QString::fromUtf8(key))) t->setEnabled(on);
}

} // namespace

// The two exact keys are tested first because neither matches a prefix: "Items_View" does not
// begin with "Item_", and both would otherwise land in Other. The first matching prefix wins and
// case counts, so "pic_90" is Picture but "PIC_90" is Other.
ToolGroup Tool_Group(const QString& key) {
    if (key == QLatin1String("Items_View")) return ToolGroup::ItemsView;
    if (key == QLatin1String("Paste_Paste")) return ToolGroup::Paste;
    static const std::array<std::pair<QLatin1String, ToolGroup>, 9> prefixes = {{
        {QLatin1String("Font_"), ToolGroup::Font},
        {QLatin1String("Format_"), ToolGroup::Format},
        {QLatin1String("Item_"), ToolGroup::Item},
        {QLatin1String("Page_"), ToolGroup::Page},
        {QLatin1String("C_"), ToolGroup::Colour},
        {QLatin1String("Edit_"), ToolGroup::Edit},
        {QLatin1String("AllEdit_"), ToolGroup::AllEdit},
        {QLatin1String("pic_"), ToolGroup::Picture},
        {QLatin1String("rep_"), ToolGroup::Report},
    }};
    for (const auto& [prefix, group] : prefixes)
        if (key.startsWith(prefix, Qt::CaseSensitive)) return group;
    return ToolGroup::Other;
}

// This is the same lookup Menu_Check makes for each tool.
GroupEffect Group_Effect(ToolGroup group, const QString& state) {
    return rowOf(group)[stateColumn(state)];
}

void Menu_Check(ActiveBar& bar, const QString& state, TemplateWindowLink* active) {
    // The options file is read again on every call, so a change to the switch takes effect at the
    // next check.
    if (Read_Ini(App().OptionsIniFile, QStringLiteral("ViewInfo"), QStringLiteral("菜单按钮不随属性变化")) ==
        QLatin1String("1"))
        return;

    // These File_ tools belong to Other, which the table keeps in "Format", "Edit" and "AllEdit".
    // Enabling them first leaves them on in those states too.
    for (const char* key : {"File_PageSetup", "File_PrintPreview", "File_Print"})
        setEnabled(bar, key, true);

    // The column depends only on the state, so it is worked out once for all tools.
    const int column = stateColumn(state);
    for (const auto& tool : bar.tools()) {
        switch (rowOf(Tool_Group(tool->key()))[column]) {
        case GroupEffect::On:
            tool->setEnabled(true);
            break;
        case GroupEffect::Off:
            tool->setEnabled(false);
            break;
        case GroupEffect::Keep:
            break;
        }
    }

    // Picture_Info runs after the table and before the overrides below.
    if (state == QLatin1String("01") && active) active->Picture_Info();
    // The table turns Other tools on under "Report", so the print tools have to be turned off
    // again here, after it.
    if (state == QLatin1String("Report"))
        for (const char* key : {"File_PageSetup", "File_PrintPreview", "File_Print"})
            setEnabled(bar, key, false);

    // This overrides whatever the Picture row gave these four tools.
    if (!App().PictureToolsOn)
        for (const char* key : {"pic_Tool", "pic_90", "pic_180", "pic_270"})
            setEnabled(bar, key, false);

    if (active) {
        // Edit_F4 is an Edit tool, but its table effect is replaced here. It is on only when the
        // current id is above 0 and exactly one box is selected.
        setEnabled(bar, "Edit_F4", active->CurrID() > 0 && active->iSelected() == 1);
        // This tool is in Other and is on only while tab 1 is showing.
        setEnabled(bar, "添加到文档", active->CurrTab() == 1);
    } else {
        // With no active window, both tools are off in every state.
        setEnabled(bar, "Edit_F4", false);
        setEnabled(bar, "添加到文档", false);
    }

    // Refresh runs once, after every change has been made.
    bar.Refresh();
}

} // namespace jh
