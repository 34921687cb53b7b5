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

// Shows a database error the way every action shows it: a file another
// program holds in the one wording of Report_File_Busy, whatever the engine
// said; any other error with its description, in a box of the given style
// and title.
void Report_Db_Error(const DbError& error, int style = vbOKOnly, const QString& title = QString());

} // namespace jh
