#include "template_window/PagePrinting.h"

#include "output/PrintDocument.h"
#include "output/Printers.h"
#include "template_window/frmDocument.h"

#include <QPrinter>

namespace jh {

QString Print_Template_Page(frmDocument& window, int page, qint32 docId) {
    // The page button belongs to this window's document list, whichever
    // window the workspace had active before the click.
    window.Activate_For_Printing();
    std::unique_ptr<QPrinter> printer = Make_Printer(Current_Printer_Name());
    if (!printer) return QString();
    return Print_Document(*printer, window.FileName(), docId, int16_t(page), false).pdfFile;
}

} // namespace jh
