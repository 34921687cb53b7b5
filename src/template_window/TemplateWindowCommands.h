#pragma once

namespace jh {

class frmMain;

// Registers with the main window the commands that the template window
// carries out on the active template window: 添加到文档 (AddNewDoc) and the
// statistics-report tools (ReportCommands.h).
void Register_Template_Window_Commands(frmMain& main);

} // namespace jh
