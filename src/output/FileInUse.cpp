/*
 * Shows the file-busy message, dropping any report that arrives while its box is still open.
 */
#include "output/FileInUse.h"

#include "platform/dialogs/MessageBox.h"

#include <QScopeGuard>
#include <QString>

namespace jh {

void Report_File_Busy() {
    static bool showing = false;
    if (showing) return;
    showing = true;
    // Reset on every exit, an exception included, so later reports show again.
    const auto shown = qScopeGuard([] { showing = false; });
    Msg_Box(QStringLiteral("文件正被其它程序使用，请稍后再试"), vbOKOnly | vbExclamation);
}

} // namespace jh
