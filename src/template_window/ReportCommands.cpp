#include "template_window/ReportCommands.h"

#include "platform/dialogs/FileDialog.h"
#include "platform/dialogs/MessageBox.h"
#include "platform/dialogs/PrintDialog.h"
#include "platform/dialogs/PrintPreview.h"
#include "platform/sheet/SheetFiles.h"
#include "platform/sheet/SheetPrinting.h"
#include "platform/sheet/SheetView.h"
#include "shell/frmMain.h"
#include "template_window/frmDocument.h"
#include "template_window/frmRepField.h"

#include <QFileInfo>
#include <QPrinter>

#include <algorithm>

namespace jh {

namespace {

// The used part of the sheet becomes its print area; the selection goes
// back to the first cell.
CellRange Set_Print_Area(Sheet& sheet) {
    sheet.setSelection({1, 1, std::max(sheet.maxRow(), 1), std::max(sheet.maxCol(), 1)});
    const CellRange area = sheet.selection();
    sheet.setPrintArea(area);
    sheet.setSelection({1, 1, 1, 1});
    return area;
}

void On_Active_Window(frmMain& main, void (*work)(frmDocument&)) {
    if (auto* window = dynamic_cast<frmDocument*>(main.ActiveForm())) work(*window);
}

// A sheet whose build the held file refused holds no report: it is built
// again first, and nothing is previewed, printed or saved while the file
// still refuses (the build has said so).
bool Report_Read(frmDocument& window) {
    if (window.Report_Unread()) window.Load_Report_Data();
    return !window.Report_Unread();
}

} // namespace

void Preview_Report(frmDocument& window) {
    if (!Report_Read(window)) return;
    Sheet& sheet = window.F1Book1->sheet();
    const CellRange area = Set_Print_Area(sheet);
    QPrinter printer(QPrinter::HighResolution);
    Show_Print_Preview({.printer = &printer,
                        .paint = [&sheet, area](QPrinter* p) { Print_Sheet(sheet, area, *p); },
                        .title = QStringLiteral("预览统计报表"),
                        .parent = &window});
}

void Print_Report(frmDocument& window) {
    if (!Report_Read(window)) return;
    Sheet& sheet = window.F1Book1->sheet();
    const CellRange area = Set_Print_Area(sheet);
    QPrinter printer(QPrinter::HighResolution);
    if (!Show_Print_Dialog({.printer = &printer, .title = QStringLiteral("打印统计报表"), .parent = &window}))
        return;
    Print_Sheet(sheet, area, printer);
}

void Choose_Report_Fields(frmDocument& window) {
    Show_Report_Fields(window.FileName(), &window);
    window.Load_Report_Data();
}

void Query_Report(frmDocument& window) {
    // The query narrows the window's document list; the report is built from
    // that list.
    window.cmdFind_Click();
    window.Load_Report_Data();
}

void Save_Report(frmDocument& window) {
    if (!Report_Read(window)) return;
    const QString path = window.FileName();
    FileDialogRequest request;
    request.title = QStringLiteral("存为Excel");
    request.filter = QStringLiteral("Excel 工作簿(*.xlsx)|*.xlsx|CSV 文件(*.csv)|*.csv");
    // The old binary ".xls" has no maintained writer: the workbook is .xlsx.
    request.fileName = path.chopped(std::min<qsizetype>(3, path.size())) + QStringLiteral("xlsx");
    request.parent = &window;
    QString chosen = Save_File_Dialog(request);
    if (chosen.isEmpty()) return;
    const QString suffix = QFileInfo(chosen).suffix().toLower();
    if (suffix.isEmpty()) chosen += QStringLiteral(".xlsx");
    const Sheet& sheet = window.F1Book1->sheet();
    const bool written = suffix == u"csv" ? Write_Sheet_Csv(sheet, chosen) : Write_Sheet_Xlsx(sheet, chosen);
    if (!written) Msg_Box(QStringLiteral("不能存盘"), vbOKOnly, QStringLiteral("存盘出错"));
}

void Register_Report_Commands(frmMain& main) {
    CommandDispatcher& commands = main.Commands();
    commands.Register_Command(QStringLiteral("rep_DataFind"),
                              [&main](const QString&) { On_Active_Window(main, Query_Report); });
    commands.Register_Command(QStringLiteral("rep_PrintView"),
                              [&main](const QString&) { On_Active_Window(main, Preview_Report); });
    commands.Register_Command(QStringLiteral("rep_Print"),
                              [&main](const QString&) { On_Active_Window(main, Print_Report); });
    commands.Register_Command(QStringLiteral("rep_Fields"),
                              [&main](const QString&) { On_Active_Window(main, Choose_Report_Fields); });
    commands.Register_Command(QStringLiteral("rep_Save"),
                              [&main](const QString&) { On_Active_Window(main, Save_Report); });
}

} // namespace jh
