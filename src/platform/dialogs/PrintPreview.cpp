/*
 * Shows Qt's print preview for a printer and a paint function, or hands the request to a test
 * handler kept as a function-local static.
 */
#include "platform/dialogs/PrintPreview.h"

#include <QApplication>
#include <QPrinter>
#include <QPrintPreviewDialog>

namespace jh {

namespace {

PrintPreviewHandler& previewHandler() {
    static PrintPreviewHandler h;
    return h;
}

} // namespace

void Show_Print_Preview(const PrintPreviewRequest& request) {
    // A request lacking a printer or a paint function shows nothing and reaches no handler.
    if (!request.printer || !request.paint) return;
    if (const PrintPreviewHandler& h = previewHandler()) return h(request);
    QPrintPreviewDialog dialog(request.printer,
                               request.parent ? request.parent : QApplication::activeWindow());
    dialog.setWindowTitle(request.title);
    // Capturing the request by reference holds because exec blocks until the dialog closes; Qt may
    // ask for the pages again while the preview is open.
    QObject::connect(&dialog, &QPrintPreviewDialog::paintRequested, &dialog,
                     [&request](QPrinter* printer) { request.paint(printer); });
    dialog.exec();
}

PrintPreviewHandler Set_Print_Preview_Handler(PrintPreviewHandler handler) {
    PrintPreviewHandler previous = std::move(previewHandler());
    previewHandler() = std::move(handler);
    return previous;
}

} // namespace jh
