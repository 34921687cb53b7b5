#include "template_window/TemplateWindowCommands.h"

#include "shell/frmMain.h"
#include "template_window/frmDatum.h"
#include "template_window/frmDatumDB.h"
#include "template_window/frmDocument.h"
#include "template_window/ReportCommands.h"

#include <QMdiArea>
#include <QMdiSubWindow>

namespace jh {

void Register_Template_Window_Commands(frmMain& main) {
    // Without a template window the command has nothing to add to.
    main.Commands().Register_Command(QStringLiteral("添加到文档"), [&main](const QString&) {
        if (auto* window = dynamic_cast<frmDocument*>(main.ActiveForm())) window->AddNewDoc();
    });
    main.Commands().Register_Command(QStringLiteral("保存到资料库"), [&main](const QString&) {
        if (auto* window = dynamic_cast<frmDocument*>(main.ActiveForm())) window->SaveInfoToDatum();
    });
    main.Commands().Register_Command(QStringLiteral("编辑资料"),
                                     [&main](const QString&) { Show_Datum_Rows(&main); });
    main.Commands().Register_Command(QStringLiteral("定义资料库"), [&main](const QString&) {
        const QStringList names = Show_Datum_Definitions(&main);
        // With no library left, the lists keep what they offered.
        if (names.isEmpty() || !main.mdiArea()) return;
        for (QMdiSubWindow* sub : main.mdiArea()->subWindowList())
            if (auto* window = qobject_cast<frmDocument*>(sub->widget())) window->Refill_Library_List(names);
    });
    Register_Report_Commands(main);
}

} // namespace jh
