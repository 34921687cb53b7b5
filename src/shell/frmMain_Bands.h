#pragma once

#include <QIcon>
#include <QString>
#include <QStringList>

namespace jh {

class ActiveBar;

// Builds the main window's bar: every tool declared in the command table
// (CommandTable.h) with its caption, picture, shortcut, status text and
// initial state, then the 27 bands in their order (the menu bar, the popup
// menus, the six toolbars and the colour palette), each placing declared
// tools by key with the separators, widths and captions of that band.
void Build_Main_Bar(ActiveBar& bar);

// Every key the band layouts place, band by band, in order (a key standing
// in several bands comes once for each).
QStringList Band_Layout_Keys();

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
