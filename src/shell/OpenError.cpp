/*
 * Picks the message for a failed template open from the error number and description.
 */
#include "shell/OpenError.h"

#include "core/FileInUse.h"
#include "platform/db/Database.h"
#include "platform/dialogs/MessageBox.h"

namespace jh {

void Report_Open_Error(int number, const QString& description) {
    // The busy-file test runs first, so it takes precedence over the kCannotOpenFile message.
    if (Is_File_Busy_Error(DbError(number, description)))
        Report_File_Busy();
    else if (number == kCannotOpenFile)
        Msg_Box(QStringLiteral("只读文件或\r\n文件被其它程序以独占方式打开"), vbOKOnly | vbCritical,
                QStringLiteral("打开文件失败"));
    else
        Msg_Box(description, vbOKOnly | vbCritical, QStringLiteral("错误号：") + QString::number(number));
}

} // namespace jh
