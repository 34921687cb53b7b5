#pragma once

#include "platform/dialogs/MessageBox.h"

#include <QString>

namespace jh {

class DbError;

// Tells the user that another program holds the file: "文件正被其它程序使用，
// 请稍后再试". A file in use is not broken: the same action succeeds once it is
// let go, so nothing is upgraded and no window closes.
//
// While one such message is open, another is not put on top of it: an
// action that meets the lock again under its own message (a focus change, a
// repaint) tells it once.
void Report_File_Busy();
// Its words, for a message that tells the held file among other things.
QString File_Busy_Text();

// Tells that the engine refused to read the file because it is damaged
// (Is_File_Damaged_Error), and names the command that mends it: "文件已损坏。"
// (or "文件已损坏，" and what could not be done, `refused`: "不能压缩",
// "不能升级"), then "请先用“修复文件”修复它。" on a line of its own. Nothing
// else mends such a file: neither an upgrade nor a second try.
QString File_Damaged_Text(const QString& refused = QString());
// Shows it (OK, critical icon), titled as the action's own box; like the
// held file's, never on top of one already open.
void Report_File_Damaged(const QString& title = QString());

// Shows a database error the way every action shows it: a file another
// program holds in the one wording of Report_File_Busy, whatever the engine
// said; a damaged file in the one wording of Report_File_Damaged; any other
// error with its description, in a box of the given style and title.
void Report_Db_Error(const DbError& error, int style = vbOKOnly, const QString& title = QString());

} // namespace jh
