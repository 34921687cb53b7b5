#pragma once

namespace jh {

// Tells the user that another program holds the template: "文件正被其它程序
// 使用，请稍后再试". A file in use is not broken: the same action succeeds
// once it is let go, so nothing is upgraded and no window closes.
//
// While one such message is open, another is not put on top of it: an
// action that meets the lock again under its own message (a focus change, a
// repaint) tells it once.
void Report_File_Busy();

} // namespace jh
