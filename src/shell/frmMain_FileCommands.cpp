// The file, window, help and print commands of the main window.

#include "core/AppState.h"
#include "core/DataStores.h"
#include "core/FileInUse.h"
#include "core/Helpers.h"
#include "core/Paths.h"
#include "core/Startup.h"
#include "output/frmPage.h"
#include "output/PrintDocument.h"
#include "output/Printers.h"
#include "platform/db/Database.h"
#include "platform/dialogs/FileDialog.h"
#include "platform/dialogs/MessageBox.h"
#include "platform/dialogs/PrintDialog.h"
#include "platform/widgets/ActiveBar.h"
#include "shell/frmAbout.h"
#include "shell/frmMain.h"
#include "shell/frmMain_ActiveForm.h"
#include "shell/frmTeach.h"
#include "shell/HelpWindow.h"
#include "shell/OpenError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPrinter>

namespace jh {

namespace {

const QString kTemplateFilter = QStringLiteral("套打文件(*.ftd)|*.ftd");

// A file copy that failed, numbered and described as the commands report it.
struct CopyFailure {
    int number = 0;
    QString description;
};

// Copies the reference template byte for byte to target (which does not
// exist). The copy is made writable: the reference template may lie in a
// read-only installation.
bool Copy_Reference_Template(const QString& target, CopyFailure& failure) {
    const QString source = App().BlankTemplateFile;
    if (!QFileInfo(source).isFile()) {
        failure = {53, QStringLiteral("文件未找到")};
        return false;
    }
    if (!QFileInfo(QFileInfo(target).absolutePath()).isDir()) {
        failure = {76, QStringLiteral("路径未找到")};
        return false;
    }
    QFile file(source);
    if (!file.copy(target)) {
        if (file.error() == QFileDevice::PermissionsError || QFileInfo::exists(target))
            failure = {70, QStringLiteral("没有权限")};
        else
            failure = {75, QStringLiteral("路径/文件访问错误")};
        return false;
    }
    QFile::setPermissions(target,
                          QFile::permissions(target) | QFileDevice::WriteOwner | QFileDevice::ReadOwner);
    return true;
}

} // namespace

// ---------------------------------------------------------------- open, new, save as

void frmMain::Open_FileDlg() {
    FileDialogRequest request;
    request.title = QStringLiteral("打开");
    request.filter = kTemplateFilter;
    request.parent = this;
    const QString path = Open_File_Dialog(request);
    if (path.isEmpty() || !QFileInfo(path).isFile()) return;
    try {
        Open_Template_File(path);
        // Already listed by the opening: the list stays as it is.
        Save_RecentFile(path);
    } catch (const DbError& e) {
        // A damaged template is named so, with the command that mends it.
        if (Is_File_Damaged_Error(e))
            Report_File_Damaged(QStringLiteral("打开文件失败"));
        else
            Report_Open_Error(e.number(), e.description());
    }
}

QString frmMain::Prepare_New_Template(const QString& title) {
    const QString appPath = Get_App_Path();
    const QString fileFolder = appPath + QStringLiteral("file");
    const QString start = QFileInfo(fileFolder).isDir() ? fileFolder : QDir(appPath).absolutePath();

    FileDialogRequest request;
    request.title = title;
    request.filter = kTemplateFilter;
    request.initialFolder = start;
    request.parent = this;
    QString path = Save_File_Dialog(request);
    if (path.isEmpty()) return {};
    // A name without a folder lies in the start folder; the name is used
    // exactly as given (no extension is added).
    path = QDir(start).absoluteFilePath(path);

    if (QFileInfo::exists(path)) {
        if (Msg_Box(QStringLiteral("是否原替换？"), vbYesNo | vbQuestion, QStringLiteral("文件已存在")) !=
            vbYes)
            return {};
        // A file some program holds open is never replaced under it.
        if (Is_Database_Locked(path)) {
            Msg_Box(path + QStringLiteral("已打开"), vbOKOnly);
            return {};
        }
        // A file that cannot be deleted makes the copy fail, which says so.
        QFile::remove(path);
    }

    CopyFailure failure;
    if (!Copy_Reference_Template(path, failure)) {
        Msg_Box(failure.description, vbOKOnly,
                QStringLiteral("错误 - - - ") + QString::number(failure.number));
        return {};
    }
    return path;
}

void frmMain::New_File() {
    const QString path = Prepare_New_Template(QStringLiteral("新建文件"));
    if (!path.isEmpty()) FileOpen(path);
}

void frmMain::SaveAs_File(const QString& oldPath) {
    TemplateWindowLink* window = ActiveForm();
    if (!window) return;
    const QString newPath = Prepare_New_Template(QStringLiteral("另存为"));
    if (newPath.isEmpty()) return;
    window->Commit_Edits();

    QString why;
    bool copied = false;
    try {
        copied = Copy_All_Tables(oldPath, newPath, &why);
    } catch (const DbError& e) {
        why = e.description();
    }
    if (!copied) {
        // An incomplete copy would lose documents without a word: the window
        // stays on its file and the half-made file goes.
        QFile::remove(newPath);
        Msg_Box(QStringLiteral("另存为没有完成，原文件未改变。\r\n") + why, vbOKOnly | vbCritical,
                QStringLiteral("另存为"));
        return;
    }

    window->setFileName(newPath);
    window->ReadData();
    Menu_Check(QStringLiteral("00"));
    Save_RecentFile(newPath);
}

// ---------------------------------------------------------------- save

void frmMain::File_Save() {
    TemplateWindowLink* window = ActiveForm();
    if (!window) return;
    window->SaveCoordinate();
    if (Is_Temp_Template(window->FileName())) Tool_Click(QStringLiteral("File_SaveAs"));
}

void frmMain::File_SaveAll() {
    for (QMdiSubWindow* sub : mdiArea_->subWindowList(QMdiArea::CreationOrder)) {
        auto* window = dynamic_cast<TemplateWindowLink*>(sub->widget());
        if (!window) continue;
        if (!Is_Temp_Template(window->FileName())) {
            window->SaveCoordinate();
        } else {
            // The scratch template becomes the active window and is saved
            // under a new name; its layout is not written first.
            mdiArea_->setActiveSubWindow(sub);
            Tool_Click(QStringLiteral("File_SaveAs"));
        }
    }
}

// ---------------------------------------------------------------- windows

void frmMain::Window_List_Click(const QString& key) {
    // The tool's status text is its window's caption, which names the file:
    // opening it again brings its window up (after its password).
    BarBand* band = bar_->band(QStringLiteral("pWindows"));
    BarTool* tool = band ? band->tool(key) : nullptr;
    if (!tool) return;
    const QString caption = tool->statusText();
    const QString separator = QStringLiteral(" - - - ");
    const qsizetype at = caption.indexOf(separator);
    if (at < 0) return;
    FileOpen(caption.mid(at + separator.size()));
}

// ---------------------------------------------------------------- help

void frmMain::Help_mHelp_Click() {
    // The program's help is an HTML document beside it, for the desktop's
    // browser; the build puts it there. A desktop with nothing to open it
    // with gets it in a window of the program's own.
    const QString help = Help_Document_Path();
    if (QFileInfo(help).isFile()) Open_Help(help, this);
}

QString Help_Document_Path() {
    return Get_App_Path() + QStringLiteral("help.html");
}

void frmMain::Help_About_Click() {
    frmAbout about(this);
    about.exec();
}

void frmMain::Help_Tutorial_Click() {
    if (!QFileInfo(Tutorial_Marker_Path()).isFile()) {
        Msg_Box(QStringLiteral("没有演示教程"));
        return;
    }
    Start_Program_File(Tutorial_Marker_Path());
}

// ---------------------------------------------------------------- print

qint32 frmMain::Document_To_Print(TemplateWindowLink& window) {
    if (window.CurrTab() != 2) return -1;
    return window.Current_Document_Id();
}

void frmMain::File_PageSetup(TemplateWindowLink& window) {
    frmPage page(this);
    page.FileName = window.FileName();
    page.exec();
    if (page.OK) window.Paint_XY();
}

namespace {

// The built-in PDF printer writes a new file in the PDF folder for each job.
void proposePdfFile(QPrinter& printer, const QString& templatePath, qint32 docId) {
    if (!Is_Pdf_Printer(printer)) return;
    const QString file = Propose_Pdf_File(Print_Job_Title(templatePath, docId));
    if (!file.isEmpty()) printer.setOutputFileName(file);
}

} // namespace

void frmMain::Show_Printed_File(const QString& pdfFile) {
    QLabel* panel = statusPanel(QStringLiteral("MSG"));
    if (!panel || pdfFile.isEmpty()) return;
    panel->setText(QStringLiteral("已写入 PDF 文件：%1").arg(QDir::toNativeSeparators(pdfFile)));
}

void frmMain::File_Print(TemplateWindowLink& window) {
    if (!window.Commit_Edits()) return;
    if (window.NeedsSave()) {
        window.SaveCoordinate();
        // The save has told why it failed (a file another program holds,
        // say); the print would only meet the same and tell it again, or
        // print a layout other than the one on the canvas.
        if (window.NeedsSave()) return;
    }

    std::unique_ptr<QPrinter> printer = Make_Printer(Current_Printer_Name());
    if (!printer) printer = Make_Printer(Pdf_Printer_Name());
    // The built-in PDF printer is the dialog's "print to file": it proposes
    // a new file in the PDF folder.
    proposePdfFile(*printer, window.FileName(), Document_To_Print(window));
    PrintDialogRequest request;
    request.printer = printer.get();
    request.title = QStringLiteral("打印");
    request.parent = this;
    if (!Show_Print_Dialog(request)) return;
    // The choice stays for the prints that ask nothing. A file chosen in the
    // dialog is for this job; later PDF jobs get new files again.
    Set_Current_Printer_Name(Printer_Device_Name(*printer));

    Show_Printed_File(
        Print_Document(*printer, window.FileName(), Document_To_Print(window), -1, false).pdfFile);
    window.Refresh_Values();
}

void frmMain::File_Print1(TemplateWindowLink& window) {
    if (!window.Commit_Edits()) return;
    std::unique_ptr<QPrinter> printer = Make_Printer(Current_Printer_Name());
    if (!printer) return;
    proposePdfFile(*printer, window.FileName(), Document_To_Print(window));
    Show_Printed_File(
        Print_Document(*printer, window.FileName(), Document_To_Print(window), -1, false).pdfFile);
}

} // namespace jh
