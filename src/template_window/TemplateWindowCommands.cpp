#include "template_window/TemplateWindowCommands.h"

#include "shell/frmMain.h"
#include "template_window/frmDocument.h"
#include "template_window/ReportCommands.h"

namespace jh {

void Register_Template_Window_Commands(frmMain& main) {
    // Without a template window the command has nothing to add to.
    main.Commands().Register_Command(QStringLiteral("添加到文档"), [&main](const QString&) {
        if (auto* window = dynamic_cast<frmDocument*>(main.ActiveForm())) window->AddNewDoc();
    });
    Register_Report_Commands(main);
}

} // namespace jh
