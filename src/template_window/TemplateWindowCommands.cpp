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
    // The value lists of the template windows offer what the libraries hold
    // once their windows close: a deleted library, or a deleted value,
    // offers nothing any more.
    auto templateWindows = [&main] {
        QList<frmDocument*> windows;
        if (main.mdiArea())
            for (QMdiSubWindow* sub : main.mdiArea()->subWindowList())
                if (auto* window = qobject_cast<frmDocument*>(sub->widget())) windows << window;
        return windows;
    };
    main.Commands().Register_Command(QStringLiteral("编辑资料"), [&main, templateWindows](const QString&) {
        Show_Datum_Rows(&main);
        for (frmDocument* window : templateWindows())
            window->Refresh_Value_List();
    });
    main.Commands().Register_Command(QStringLiteral("定义资料库"), [&main, templateWindows](const QString&) {
        const std::optional<QStringList> names = Show_Datum_Definitions(&main);
        for (frmDocument* window : templateWindows()) {
            // Names that cannot be read leave the lists as they were.
            if (names) window->Refill_Library_List(*names);
            window->Refresh_Value_List();
        }
    });
    Register_Report_Commands(main);
}

} // namespace jh
