#pragma once

#include "platform/widgets/ActiveBar.h"

#include <QKeySequence>
#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

namespace jh {

// The tools of the main window's bar, each declared once by its key. What
// belongs to the key is here: caption, tooltip, picture, shortcut, status
// text, kind, initial state. What belongs to one appearance in one band
// (separator before, width, a caption that band shows instead, whether a
// menu shows the shortcut) is in the band layouts of frmMain_Bands.cpp,
// which name keys only.
struct ToolDeclaration {
    QString key;
    QString caption; // "&" marks the menu access letter
    QString toolTip; // empty: the caption
    QKeySequence shortcut;
    QString statusText; // combo boxes carry their initial text here
    // A freedesktop theme icon name, or "=" and one of the program's own
    // pictures; empty for the colour tools, which show their colour.
    QString icon;
    ToolKind kind = ToolKind::Button;
    int width = 0; // combo and text boxes, labels and palette tools
    QString subBand;
    bool hidden = false;
    bool disabled = false;
    bool checked = false;
    // Stands in one band only and is not in the bar's tool list.
    bool bandOnly = false;
};

enum class CommandKind {
    // Runs the handler registered for it; until one is, it does nothing and
    // is listed by Unhandled_Commands.
    Handled,
    // Does nothing on purpose (whyNothing says why); no handler is taken.
    DoesNothing,
};

// One entry of the command table: one key, several keys sharing one handler,
// or the range of window-list keys from "Windows_001" to "Windows_" and the
// number of template windows opened in the run.
struct CommandEntry {
    int number = 0; // position in the table, from 1
    std::vector<ToolDeclaration> tools;
    QStringList keys; // the keys of `tools`, in order
    bool windowRange = false;
    CommandKind kind = CommandKind::Handled;
    QString whyNothing;
};

// The command table, in matching order.
const std::vector<CommandEntry>& Command_Table();
// The tools whose names run no command: menu titles, sub-menu openers, the
// page and caption-view combos, the colour drop-down, labels and the tools
// kept without a command.
const std::vector<ToolDeclaration>& Tools_Without_Command();
// The declaration of a key (its exact text) among both; nullptr for a key
// that is not declared, such as a window-list tool made at run time.
const ToolDeclaration* Find_Tool_Declaration(const QString& key);
// Every declared key: the commands' keys in table order, then the tools
// without command.
QStringList Declared_Keys();

// The first entry whose key equals the given key without regard to letter
// case (whole texts: no trimming, no prefixes); for the window-list range,
// the key in lower case lies, in ordinal text order, between "windows_001"
// and "windows_" followed by documentCount in three digits. nullptr when
// nothing matches.
const CommandEntry* Find_Command(const QString& key, qint32 documentCount);

// Whether a key asks for the bar to be re-laid out after its command: it
// begins with "View_Tool_" in any letter case.
bool Relays_Out_Toolbars(const QString& key);

// What a command does; it is given the key as the caller spelled it (the
// colour, recent-file and window-list commands read their number from it).
using CommandHandler = std::function<void(const QString& key)>;

// The main window's single entry point for commands, and the handlers of the
// table's entries. The folder that owns a command registers its handler at
// start-up; the dispatcher matches a key against the table, runs the
// handler of the entry (an error inside it is swallowed: no error leaves a
// command), then re-lays out the bar for the toolbar switches.
class CommandDispatcher {
public:
    CommandDispatcher(std::function<qint32()> documentCount, std::function<void()> relayout);

    // Gives the entry holding `key` (exact text, any letter case) its
    // handler, replacing an earlier one. One key of a group registers the
    // whole group (C_00 stands for C_00..C_15); the window list registers
    // with Window_List_Key(1). False, and nothing registered, for a key that
    // is no command or a command that does nothing on purpose.
    bool Register_Command(const QString& key, CommandHandler handler);
    bool Has_Handler(const QString& key) const;

    // The keys of the commands that do something but have no handler yet,
    // in table order; a group lists each of its keys.
    QStringList Unhandled_Commands() const;

    void Tool_Click(const QString& key) const;

private:
    std::vector<CommandHandler> handlers_; // by entry number - 1
    std::function<qint32()> documentCount_;
    std::function<void()> relayout_;
};

} // namespace jh
