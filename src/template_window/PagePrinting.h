#pragma once

#include <QString>

namespace jh {

class frmDocument;

// Prints one page of a document of the window's template on the current
// printer, through the program's print routine (which checks the right
// "Print", counts the print and stamps the document). A document id below 1
// prints nothing. Gives the file the built-in PDF printer wrote, if any.
QString Print_Template_Page(frmDocument& window, int page, qint32 docId);

} // namespace jh
