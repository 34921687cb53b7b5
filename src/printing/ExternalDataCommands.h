#pragma once

namespace jh {

class frmMain;

// 数据接口 (File_PrintData): the external-data window on the active template.
void Register_External_Data_Commands(frmMain& main);

} // namespace jh
