/*
 * Registers the 数据接口 command, which opens the external-data dialog modally on the active
 * template's file and document records.
 */
#include "printing/ExternalDataCommands.h"

#include "printing/frmData.h"
#include "shell/frmMain.h"
#include "template_window/frmDocument.h"

namespace jh {

void Register_External_Data_Commands(frmMain& main) {
    main.Commands().Register_Command(QStringLiteral("File_PrintData"), [&main](const QString&) {
        auto* window = dynamic_cast<frmDocument*>(main.ActiveForm());
        // Nothing happens when the active window is not a template window.
        if (!window) return;
        frmData dialog(window->FileName(), window->Data5Recordset(), &main);
        dialog.exec();
    });
}

} // namespace jh
