/*
 * Two constant tables drive the main window's view commands. Each Switch row ties a view tool to a
 * band, the left pane or the status bar, and to the [ViewInfo] key the load reads. Each TabCommand
 * row ties a tool to a tab of the active template window. Load_ViewInfo resets the toolbar's tools
 * and applies the Switch rows from the options file. Run sends a key to Tab_Command or
 * Toggle_Command once a case-insensitive search finds it in a table. Anything outside the bar is
 * reached only through the ViewPanes callbacks, and each callback is checked before it is called.
 */
#include "shell/frmMain_View.h"

#include "core/AppState.h"
#include "core/Rights.h"
#include "core/Settings.h"
#include "platform/db/Database.h"
#include "platform/widgets/ActiveBar.h"
#include "shell/frmMain_ActiveForm.h"

#include <array>

namespace jh {

namespace {

// Where a Switch row acts: a band of the bar found by name, or one of the two ViewPanes callbacks.
enum class Target { Band, LeftPane, StatusBar };

// How a [ViewInfo] value shows its bar at load.
enum class ShownWhen { NotZero, One, Never };

// One row serves both the load and the toggle. Its tool, band and iniKey are UTF-8 literals that
// u8 converts on every use.
struct Switch {
    const char* tool; // the view tool carrying the check mark
    Target target;
    const char* band;    // for Target::Band
    const char* iniKey;  // read at load; written by the toolbar switches only
    ShownWhen shownWhen; // how the load reads iniKey
    // True only for the six toolbar rows. Toggling View_State, View_LCT or View_Mnu changes the
    // window without saving anything, so the next load goes back to the file's value.
    bool writesIni;
};

// View_Mnu is marked Never, so the load skips it. Its band is changed only by Toggle_Command.
constexpr std::array<Switch, 9> kSwitches = {{
    {"View_Mnu", Target::Band, "MnuBand1", "", ShownWhen::Never, false},
    {"View_Tool_C", Target::Band, "MainBand", "工具栏", ShownWhen::NotZero, true},
    {"View_Tool_Item", Target::Band, "BandItem", "项工具栏", ShownWhen::NotZero, true},
    {"View_Tool_Edit", Target::Band, "BandEdit", "编辑工具栏", ShownWhen::One, true},
    {"View_Tool_Image", Target::Band, "BandImage", "底图工具栏", ShownWhen::NotZero, true},
    {"View_Tool_Format", Target::Band, "BandFormat", "格式工具栏", ShownWhen::One, true},
    {"View_Tool_Tool", Target::Band, "BandTool", "工具工具栏", ShownWhen::One, true},
    {"View_State", Target::StatusBar, "", "状态栏", ShownWhen::NotZero, false},
    {"View_LCT", Target::LeftPane, "", "工具箱", ShownWhen::NotZero, false},
}};

// tab is the index passed to setCurrTab, needsDesign asks for the design right first, and state is
// the text handed to menuCheck.
struct TabCommand {
    const char* tool;
    int tab;
    bool needsDesign;
    const char* state;
};

// View_MSG and View_Face both select tab 3. Only View_Coordinate sends "01" to menuCheck.
constexpr std::array<TabCommand, 5> kTabCommands = {{
    {"View_Item", 0, true, "00"},
    {"View_Coordinate", 1, true, "01"},
    {"View_Doc", 2, false, "00"},
    {"View_MSG", 3, false, "00"},
    {"View_Face", 3, false, "00"},
}};

QString u8(const char* text) {
    return QString::fromUtf8(text);
}

// A linear search that ignores letter case and returns the first match, or null when the key is in
// neither table.
const Switch* findSwitch(const QString& key) {
    for (const Switch& s : kSwitches)
        if (key.compare(u8(s.tool), Qt::CaseInsensitive) == 0) return &s;
    return nullptr;
}

const TabCommand* findTab(const QString& key) {
    for (const TabCommand& t : kTabCommands)
        if (key.compare(u8(t.tool), Qt::CaseInsensitive) == 0) return &t;
    return nullptr;
}

} // namespace

ViewCommands::ViewCommands(ActiveBar& bar, ViewPanes panes) : bar_(bar), panes_(std::move(panes)) {}

void ViewCommands::Load_ViewInfo() {
    try {
        if (BarTool* t = bar_.tool(QStringLiteral("File_system"))) t->setVisible(true);
        // Builds the names C_01 to C_15 with zero padding to two digits; for example, i = 7 gives
        // "C_07".
        for (int i = 1; i <= 15; ++i)
            if (BarTool* t = bar_.tool(QStringLiteral("C_%1").arg(i, 2, 10, QLatin1Char('0'))))
                t->setChecked(false);
        const std::pair<const char*, const char*> initial[] = {{"Font_FontName", "宋体"},
                                                               {"Font_FontSize", "11"},
                                                               {"Font_ItemKind", "变量"},
                                                               {"Font_Format", ""}};
        for (const auto& [key, text] : initial)
            if (BarTool* t = bar_.tool(u8(key))) t->setText(u8(text));

        for (const Switch& s : kSwitches) {
            if (s.shownWhen == ShownWhen::Never) continue;
            const QString value = Read_Ini(App().OptionsIniFile, QStringLiteral("ViewInfo"), u8(s.iniKey));
            // NotZero shows the bar for any value but "0", while One shows it only for "1". A
            // stored "2" therefore shows 工具栏 but hides 编辑工具栏.
            const bool shown =
                s.shownWhen == ShownWhen::NotZero ? value != QLatin1String("0") : value == QLatin1String("1");
            if (BarTool* t = bar_.tool(u8(s.tool))) t->setChecked(shown);
            // The switch has no default, so a new Target value also needs a case here and in
            // Toggle_Command.
            switch (s.target) {
            case Target::Band:
                if (BarBand* b = bar_.band(u8(s.band))) b->setVisible(shown);
                break;
            case Target::LeftPane:
                if (panes_.showLeftPane) panes_.showLeftPane(shown);
                break;
            case Target::StatusBar:
                if (panes_.showStatusBar) panes_.showStatusBar(shown);
                break;
            }
        }

        if (BarTool* view = bar_.tool(QStringLiteral("Items_View"))) {
            view->setList({QStringLiteral("内容"), QStringLiteral("名称")});
            const QString initialView = Get_Setting(QStringLiteral("初始项内容或名称"));
            // Any stored value other than "内容", including a missing setting, shows "名称".
            view->setText(initialView == QStringLiteral("内容") ? QStringLiteral("内容")
                                                                : QStringLiteral("名称"));
        }
    } catch (const DbError&) {
        // An unreadable settings database leaves the caption view as it is.
    }
}

bool ViewCommands::Handles(const QString& key) {
    return findSwitch(key) || findTab(key);
}

// No tool name appears in both tables, so checking the tab table first never hides a toggle.
void ViewCommands::Run(const QString& key) {
    if (findTab(key))
        Tab_Command(key);
    else if (findSwitch(key))
        Toggle_Command(key);
}

void ViewCommands::Tab_Command(const QString& key) {
    const TabCommand* command = findTab(key);
    if (!command) return;
    if (command->needsDesign) {
        bool granted = false;
        try {
            // Only View_Item and View_Coordinate reach this check. Without the right they do
            // nothing at all: no mark, no tab and no menuCheck.
            granted = Check_Right(QString::fromLatin1(kRightDesign));
        } catch (const DbError&) {
            // A rights table that cannot be read grants nothing.
        }
        if (!granted) return;
    }
    // With no active window, the tool marks and menuCheck still change, but no tab is switched.
    TemplateWindowLink* active = panes_.activeForm ? panes_.activeForm() : nullptr;
    if (command->tab == 1 && active) active->Picture_Info();

    // Checks the command's own tool and clears the other four. View_MSG and View_Face share tab 3,
    // yet only the one that was run stays checked.
    const auto markOnlyThis = [this, command] {
        for (const TabCommand& t : kTabCommands)
            if (BarTool* tool = bar_.tool(u8(t.tool))) tool->setChecked(&t == command);
    };
    const auto showTab = [this, command, active] {
        if (active) active->setCurrTab(command->tab);
        if (panes_.menuCheck) panes_.menuCheck(u8(command->state));
    };
    // View_MSG switches the tab before setting the marks, while every other tab command sets the
    // marks first.
    if (QLatin1String(command->tool) == QLatin1String("View_MSG")) {
        showTab();
        markOnlyThis();
    } else {
        markOnlyThis();
        showTab();
    }
}

void ViewCommands::Toggle_Command(const QString& key) {
    const Switch* s = findSwitch(key);
    BarTool* tool = s ? bar_.tool(u8(s->tool)) : nullptr;
    if (!tool) return;
    // The new state is read back from the flipped mark, so the target follows the mark even when
    // the two were out of step before.
    tool->setChecked(!tool->checked());
    const bool shown = tool->checked();
    switch (s->target) {
    case Target::Band:
        if (BarBand* b = bar_.band(u8(s->band))) b->setVisible(shown);
        break;
    case Target::LeftPane:
        if (panes_.showLeftPane) panes_.showLeftPane(shown);
        break;
    case Target::StatusBar:
        if (panes_.showStatusBar) panes_.showStatusBar(shown);
        break;
    }
    // Writes "1" or "0", which both the NotZero and the One rules read back as the same state at
    // the next load.
    if (s->writesIni)
        Write_Ini(App().OptionsIniFile, QStringLiteral("ViewInfo"), u8(s->iniKey),
                  shown ? QStringLiteral("1") : QStringLiteral("0"));
}

} // namespace jh
