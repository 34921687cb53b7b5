#pragma once

#include <QString>

#include <functional>

namespace jh {

class ActiveBar;
class TemplateWindowLink;

// What the view commands show, hide and ask besides the bar's own bands.
struct ViewPanes {
    std::function<void(bool)> showLeftPane;
    std::function<void(bool)> showStatusBar;
    std::function<TemplateWindowLink*()> activeForm;
    std::function<void(const QString&)> menuCheck;
};

// The view settings of the main window: the toolbars, the left pane and the
// status bar as the options file [ViewInfo] says at load, the commands that
// show and hide them (the toolbar switches write their choice back), and the
// five commands that switch the active template window's tab.
class ViewCommands {
public:
    ViewCommands(ActiveBar& bar, ViewPanes panes);

    // The load's view settings: the rights tool shown, the colour marks of
    // C_01 to C_15 cleared, the initial texts of the font, size, kind and
    // format tools, the bars from [ViewInfo], and the caption view from the
    // global setting "初始项内容或名称". Ends at a failing step.
    void Load_ViewInfo();

    // Whether the key is one of the view commands handled here.
    static bool Handles(const QString& key);
    // Runs a view command (exact key, as the dispatcher matched it in any
    // letter case).
    void Run(const QString& key);

    // The tab commands: View_Item, View_Coordinate, View_Doc, View_MSG,
    // View_Face.
    void Tab_Command(const QString& key);
    // The show-or-hide commands: View_Mnu, View_Tool_*, View_State, View_LCT.
    void Toggle_Command(const QString& key);

private:
    ActiveBar& bar_;
    ViewPanes panes_;
};

} // namespace jh
