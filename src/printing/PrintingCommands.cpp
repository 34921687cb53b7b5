#include "printing/PrintingCommands.h"

#include "platform/db/Recordset.h"
#include "platform/dialogs/MessageBox.h"
#include "printing/ExternalDataRun.h"
#include "printing/frmGroupPrint.h"
#include "printing/frmPreView.h"
#include "printing/printDialog.h"
#include "shell/frmMain.h"
#include "template_window/frmDocument.h"

#include <QApplication>
#include <QPointer>

namespace jh {

namespace {

frmDocument* activeWindow(frmMain& main) {
    return dynamic_cast<frmDocument*>(main.ActiveForm());
}

void File_PrintAll(frmMain& main) {
    frmDocument* window = activeWindow(main);
    if (!window) return;
    if (!window->Commit_Edits()) return;
    Recordset* documents = window->Data5Recordset();
    if (!documents || documents->RecordCount() == 0) {
        Msg_Box(QStringLiteral("没有文档"), vbOKOnly, QStringLiteral("不能打印"));
        return;
    }
    printDialog dialog(&main);
    dialog.FN = window->FileName();
    dialog.RD = documents;
    const QPointer<frmDocument> shown(window);
    dialog.exec();
    // The run moved the list: value rows it could not read are read now.
    if (shown) shown->Refresh_Values();
}

void File_PrintPreview(frmMain& main) {
    frmDocument* window = activeWindow(main);
    if (!window) return;
    if (!window->Commit_Edits()) return;
    if (window->NeedsSave()) {
        window->SaveCoordinate();
        // Not saved (told already): the preview would show the layout as
        // stored, not the one on the canvas.
        if (window->NeedsSave()) return;
    }
    frmPreView preview(&main);
    preview.FileName = window->FileName();
    // The documents tab previews its current document, every other tab the
    // template's sample values.
    const qint32 current = window->CurrTab() == 2 ? window->Current_Document_Id() : -1;
    preview.DocID = current == -1 ? 0 : current;
    preview.exec();
    window->Refresh_Values();
}

void File_GroupPrint(frmMain& main) {
    frmDocument* window = activeWindow(main);
    if (!window) return;
    if (!window->Commit_Edits()) return;
    frmGroupPrint dialog(&main);
    dialog.RD = window->Data5Recordset();
    dialog.FileName = window->FileName();
    const QPointer<frmDocument> shown(window);
    dialog.exec();
    // The run moved the list: value rows it could not read are read now.
    if (shown) shown->Refresh_Values();
}

} // namespace

void Register_Printing_Commands(frmMain& main) {
    CommandDispatcher& commands = main.Commands();
    commands.Register_Command(QStringLiteral("File_PrintAll"),
                              [&main](const QString&) { File_PrintAll(main); });
    commands.Register_Command(QStringLiteral("File_GroupPrint"),
                              [&main](const QString&) { File_GroupPrint(main); });
    commands.Register_Command(QStringLiteral("File_PrintPreview"),
                              [&main](const QString&) { File_PrintPreview(main); });
    // The external-data window previews its temporary document here.
    Set_Data_Preview_Opener([](const QString& templatePath, int32_t docId) {
        frmPreView preview(QApplication::activeWindow());
        preview.FileName = templatePath;
        preview.DocID = docId;
        preview.exec();
    });
}

} // namespace jh
