#include "core/FileInUse.h"

#include "platform/db/Database.h"

#include <QScopeGuard>

namespace jh {

QString File_Busy_Text() {
    return QStringLiteral("文件正被其它程序使用，请稍后再试");
}

void Report_File_Busy() {
    static bool showing = false;
    if (showing) return;
    showing = true;
    const auto shown = qScopeGuard([] { showing = false; });
    Msg_Box(File_Busy_Text(), vbOKOnly | vbExclamation);
}

void Report_Db_Error(const DbError& error, int style, const QString& title) {
    if (Is_File_Busy_Error(error))
        Report_File_Busy();
    else
        Msg_Box(error.description(), style, title);
}

} // namespace jh
