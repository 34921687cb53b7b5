#pragma once

#include <QString>

namespace jh {

class ActiveBar;
class TemplateWindowLink;

// The groups the tool enabling switches together, chosen by the beginning of
// a tool's key (letter case counts).
enum class ToolGroup {
    Font,
    Format,
    Item,
    Page,
    Colour,
    Edit,
    AllEdit,
    Picture,
    Report,
    ItemsView,
    Paste,
    Other
};

ToolGroup Tool_Group(const QString& key);

// What a state code does to a group: enable, disable, or leave it.
enum class GroupEffect { On, Off, Keep };

GroupEffect Group_Effect(ToolGroup group, const QString& state);

// Enables and disables the tools of the bar's tool list for the situation of
// the active template window (nullptr when none is active): "00" not on the
// canvas or nothing open, "01" canvas with nothing selected, "10" canvas
// with one box, "Format" several boxes, "Edit" after a selection change,
// "AllEdit", "Report" the statistics tab, any other code a general state.
// Then settles the print tools, the scanner tools (off while the picture
// tools are switched off), the property tool (one box selected) and the
// add-to-document tool (canvas showing). The options-file switch
// [ViewInfo] "菜单按钮不随属性变化" = "1" freezes it all. Errors reach the
// caller.
void Menu_Check(ActiveBar& bar, const QString& state, TemplateWindowLink* active);

} // namespace jh
