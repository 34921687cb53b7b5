#pragma once

#include <QIcon>
#include <QString>
#include <QStringList>

namespace jh {

class ActiveBar;

// The layout of the main window's bar: every band with its tools, their
// captions, kinds, shortcuts, pictures and initial states, and the tools that
// stand in no band. The 27 bands in their order: the menu bar, the popup
// menus, the six toolbars and the colour palette.
void Build_Main_Bar(ActiveBar& bar);

// Fills the lists of the combo tools: formats, font sizes 6 to 99, the two
// item kinds and the given font names.
void Load_ToolLists(ActiveBar& bar, const QStringList& fontFamilies);

// Toolbars start on a new row before these bands.
QStringList Main_Bar_Row_Breaks();

// The picture of a tool: an icon of the freedesktop theme where one fits,
// otherwise one of the program's own; the colour tools show their colour.
QIcon Tool_Icon(const QString& key);

// Makes the freedesktop icon theme usable when the platform names none:
// "breeze" from /usr/share/icons, also as the fallback of another theme.
void Use_Icon_Theme();

// The program's own pictures by name ("same-width", "windows-cascade", ...).
QIcon Own_Icon(const QString& name);

} // namespace jh
