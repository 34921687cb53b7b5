#pragma once

namespace jh {

class frmMain;

// Registers with the main window the commands that the template window
// carries out on the active template window, 添加到文档 (AddNewDoc) and
// 保存到资料库 (SaveInfoToDatum), the data-library dialogs 编辑资料 and
// 定义资料库 (which then refills every template window's library list), and
// the statistics-report tools (ReportCommands.h).
void Register_Template_Window_Commands(frmMain& main);

} // namespace jh
