#pragma once

#include "platform/sheet/Sheet.h"

#include <QList>

class QPainter;
class QPrinter;

namespace jh {

// A column width of the sheet (1/256 of a character) in twips, and back:
// one character is the digit width of the default font, 7 pixels at 96 dots
// per inch, and a column has 5 pixels of padding.
double Column_Width_To_Twips(int width);
int Twips_To_Column_Width(double twips);

// Rows of a print area cut into pages: the first page holds the title rows
// that lie in the area and as many body rows as fit; every later page
// repeats those title rows above its own body rows. Heights in twips.
struct SheetPages {
    QList<double> rowHeights; // by row of the area, first row at index 0
    QList<int> titleRows;     // rows repeated on every page
    QList<QList<int>> pages;  // body rows of each page
};
SheetPages Paginate_Sheet(const Sheet& sheet, const CellRange& area, double pageHeightTwips, double scale);

// Paints the area onto the printer, page by page: texts in their fonts and
// alignments (centred-across titles over their run of cells), numbers in
// their general form, cell lines. A sheet wider than the page is scaled down
// to the page's width. Gives the number of pages, 0 when nothing could be
// painted (no area, or the printer refused to start).
int Print_Sheet(const Sheet& sheet, const CellRange& area, QPrinter& printer);

} // namespace jh
