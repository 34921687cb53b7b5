#pragma once

namespace jh {

class frmMain;

// Registers with the main window the commands the designer carries out on
// the canvas of the active template window: the colour and style setters,
// the two locks, the insert mode, alignment, sizes and spacing, copy, cut,
// paste, delete and select all, and find and replace.
void Register_Designer_Commands(frmMain& main);

} // namespace jh
