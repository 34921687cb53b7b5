/*
 * Supplies the fixed wording for a file another program holds or a damaged file, and shows it.
 * Each kind of box has its own static flag, so a report of that kind made while one is already
 * open is dropped. Report_Db_Error chooses between the two and the plain description.
 */
#include "core/FileInUse.h"

#include "platform/db/Database.h"
#include "platform/widgets/RecordsetModel.h"

#include <QScopeGuard>

namespace jh {

QString File_Busy_Text() {
    return QStringLiteral("文件正被其它程序使用，请稍后再试");
}

namespace {

// Every grid's refused write is told as every action tells it.
const bool gridsReport = [] {
    // Set during static initialisation, so every grid's refused write goes through Report_Db_Error
    // with its default style.
    Set_Write_Refused_Handler([](const DbError& error) { Report_Db_Error(error); });
    return true;
}();

} // namespace

void Report_File_Busy() {
    static bool showing = false;
    if (showing) return;
    showing = true;
    const auto shown = qScopeGuard([] { showing = false; });
    Msg_Box(File_Busy_Text(), vbOKOnly | vbExclamation);
}

QString File_Damaged_Text(const QString& refused) {
    return QStringLiteral("文件已损坏") +
           (refused.isEmpty() ? QStringLiteral("。") : u'，' + refused + u'。') +
           QStringLiteral("\r请先用“修复文件”修复它。");
}

void Report_File_Damaged(const QString& title) {
    static bool showing = false;
    if (showing) return;
    showing = true;
    const auto shown = qScopeGuard([] { showing = false; });
    Msg_Box(File_Damaged_Text(), vbOKOnly | vbCritical, title);
}

void Report_Db_Error(const DbError& error, int style, const QString& title) {
    if (Is_File_Busy_Error(error))
        Report_File_Busy();
    else if (Is_File_Damaged_Error(error))
        Report_File_Damaged(title);
    else
        Msg_Box(error.description(), style, title);
}

} // namespace jh
