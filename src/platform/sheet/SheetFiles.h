#pragma once

#include <QString>

namespace jh {

class Sheet;

// Writes the sheet as an Excel workbook (.xlsx) of one worksheet: texts,
// numbers as numbers, fonts, bold, alignment (titles centred across their
// columns), lines, column widths, the title rows and the print area. Cells
// outside the used size are left out. Gives false, with the reason in
// `error`, when the file cannot be written.
bool Write_Sheet_Xlsx(const Sheet& sheet, const QString& path, QString* error = nullptr);

// Writes the used size as comma-separated values in UTF-8 with a byte-order
// mark (so spreadsheet programs take the Chinese texts as UTF-8): one line
// per row, numbers in their general form.
bool Write_Sheet_Csv(const Sheet& sheet, const QString& path, QString* error = nullptr);

// Replaces the sheet with the first worksheet of an .xlsx workbook: cell
// texts and numbers (a formula cell gives its stored result), fonts, bold,
// alignment, wrapping, lines and column widths. The used size becomes the
// workbook's last row and column that hold something. A file that is not
// such a workbook gives false, with the reason in `error`; the sheet is then
// left cleared.
bool Read_Sheet_Xlsx(const QString& path, Sheet& sheet, QString* error = nullptr);

} // namespace jh
