#pragma once

namespace jh {

class frmMain;

// Registers with the main window the print runs and the preview on the
// active template window: 打印预缆 (File_PrintPreview), 连续打印
// (File_PrintAll) and 集群打印 (File_GroupPrint).
void Register_Printing_Commands(frmMain& main);

} // namespace jh
