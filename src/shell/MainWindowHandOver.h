#pragma once

#include <functional>

namespace jh {

class frmMain;

// Where the start hands over to the main window after a successful login.
// The main window will be loaded here (its load opens the settings database,
// builds the template library and the lists, applies the options file and
// opens the start-up document); after pending events have run, whenLoaded is
// called (the start closes the splash screen and offers the tutorial there);
// then the main window is shown and the program runs until it is closed, and
// the exit code is given back. Until the main window exists, whenLoaded is
// called and 0 is given at once, so the start ends cleanly.
// registerCommands is called with the new window before it loads: the
// folders above the shell register their command handlers there
// (frmMain::Commands()).
int Show_Main_Window(const std::function<void()>& whenLoaded,
                     const std::function<void(frmMain&)>& registerCommands = {});

} // namespace jh
