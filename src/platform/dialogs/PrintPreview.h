#pragma once

#include <QString>

#include <functional>

class QPrinter;
class QWidget;

namespace jh {

// One request for the modal print preview: the printer whose pages are
// shown (and printed, when the user prints from the preview), the function
// that paints every page onto it, the title and the owner.
struct PrintPreviewRequest {
    QPrinter* printer = nullptr;
    std::function<void(QPrinter*)> paint;
    QString title;
    QWidget* parent = nullptr;
};

using PrintPreviewHandler = std::function<void(const PrintPreviewRequest&)>;

// Shows Qt's print preview dialog. Every print preview of the program goes
// through here, so tests can answer it (for instance by painting the pages
// into a PDF file).
void Show_Print_Preview(const PrintPreviewRequest& request);

// Replaces the function that answers print previews; gives the previous one.
// An empty handler puts the real dialog back.
PrintPreviewHandler Set_Print_Preview_Handler(PrintPreviewHandler handler);

} // namespace jh
