#include "platform/dialogs/PrintDialog.h"

#include <QApplication>
#include <QDesktopServices>
#include <QFileInfo>
#include <QPrintDialog>
#include <QPrinter>
#include <QUrl>

namespace jh {

namespace {

PrintDialogHandler& printHandler() {
    static PrintDialogHandler h;
    return h;
}

DesktopOpenHandler& openHandler() {
    static DesktopOpenHandler h;
    return h;
}

bool showPrintDialog(const PrintDialogRequest& r) {
    QPrintDialog dialog(r.printer, r.parent ? r.parent : QApplication::activeWindow());
    dialog.setWindowTitle(r.title);
    // Whole documents only: no page range, no selection, no current page.
    dialog.setOption(QAbstractPrintDialog::PrintToFile, true);
    dialog.setOption(QAbstractPrintDialog::PrintPageRange, false);
    dialog.setOption(QAbstractPrintDialog::PrintSelection, false);
    dialog.setOption(QAbstractPrintDialog::PrintCurrentPage, false);
    return dialog.exec() == QDialog::Accepted;
}

} // namespace

bool Show_Print_Dialog(const PrintDialogRequest& request) {
    if (!request.printer) return false;
    if (const PrintDialogHandler& h = printHandler()) return h(request);
    return showPrintDialog(request);
}

PrintDialogHandler Set_Print_Dialog_Handler(PrintDialogHandler handler) {
    PrintDialogHandler previous = std::move(printHandler());
    printHandler() = std::move(handler);
    return previous;
}

bool Desktop_Open_File(const QString& path) {
    if (!QFileInfo(path).isFile()) return false;
    if (const DesktopOpenHandler& h = openHandler()) return h(path);
    return QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath()));
}

DesktopOpenHandler Set_Desktop_Open_Handler(DesktopOpenHandler handler) {
    DesktopOpenHandler previous = std::move(openHandler());
    openHandler() = std::move(handler);
    return previous;
}

} // namespace jh
