#pragma once

namespace jh {

class frmMain;

// The wiring of the whole program, in the one layer that sees every folder.
// The shell cannot name the folders above it; these hand it what they bring.

// Gives the main window the handlers of the commands the folders above the
// shell carry out (the template window's, the designer's, the print runs'
// and the external data's). With the shell's own, every command of the
// table that does something then has its handler.
void Register_Program_Commands(frmMain& main);

// Makes the main window open templates in template windows whose canvas tab
// is the designer's.
void Install_Program_Windows();

} // namespace jh
