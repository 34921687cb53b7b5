#pragma once

// An .xls workbook of Excel 5 and later read by its own records alone, every
// value as its cell's records hold it: FreeXL takes a record it cannot use
// for the end of the workbook, leaves cells it does not know (formulas)
// empty, answers "OK" for a workbook it gave up on, reads a text going on in
// another record from memory it never filled, and counts dates as if every
// century year were a leap year.

#include "platform/base/Variant.h"

#include <QList>
#include <QStringList>
#include <QString>

#include <vector>

namespace jh::external {

// A cell whose record holds a value.
struct XlsCell {
    enum class Kind : quint8 {
        Number,  // NUMBER, RK, MULRK of a number's format
        Date,    // NUMBER, RK, MULRK of a date's or time's format
        Text,    // LABEL, LABELSST, RSTRING (rich text)
        Boolean, // BOOLERR holding TRUE or FALSE
        Error,   // BOOLERR holding an error (#N/A, #DIV/0!, ...)
        Formula, // FORMULA, with its last result
        Other,   // none kept: what a place no cell takes is compared as
    };
    quint32 row = 0;
    quint16 column = 0;
    Kind kind = Kind::Number;
    bool integer = false; // a Number its record keeps as a whole number (RK); a Boolean
    qint32 formula = -1;  // the result's place in XlsSheetCells::formulas
    // A Number's value as its record holds it; a Date's as a day serial of
    // the program's calendar (Variant::fromDateSerial); a Boolean's 1 or 0.
    double number = 0;
    // A Text's place in XlsSheetCells::values, where it is kept whole as
    // its records hold it, however many CONTINUE records it goes on in.
    // -1 for none.
    qint32 value = -1;
};

// The cells with values of one worksheet, in the order of rows, then
// columns; none for a workbook of the single-sheet kinds of Excel 2 to 4,
// whose records are not walked (FreeXL reports their damage itself).
struct XlsSheetCells {
    bool walked = false;
    int sheet = -1; // the sheet's place in the workbook; -1 for none
    std::vector<XlsCell> cells;
    // The rows and columns the sheet's cells take, empty ones (a format
    // alone) too: what Excel writes as the sheet's dimensions.
    quint32 rows = 0;
    quint16 columns = 0;
    // The last results of formulas: a number,
    // a date or time by the cell's format, a text, 1 or 0 for TRUE or FALSE;
    // Null for an error or an empty text.
    QList<Variant> formulas;
    // The texts of cells (XlsCell::value): the workbook's shared texts
    // first, then those of the sheet's own records; Null for an empty one.
    QList<Variant> values;
    // The names of all the workbook's sheets, in its order.
    QStringList sheets;
};

// Checks the compound-file container of an .xls (sector sizes, the sector
// numbers of the allocation table and the directory within the file, the
// directory's chain free of loops, its entries' names within their 64
// bytes, a workbook stream whose chain covers its size) and walks the
// records of its workbook stream: the workbook's globals and each sheet
// whole from its first record to its last, no record longer than Excel
// writes, no sheet where the workbook says none begins, no password. The
// cells of the worksheet `sheet` (counted from 0 in the workbook's order;
// -1 for none) are gathered and checked: each once, within the sheet's
// dimensions, of a format the workbook has. Damage is refused as such,
// naming the sheet and cell where it is. A file that is no compound file is
// left to FreeXL.
XlsSheetCells Read_Xls_Workbook(const QString& path, int sheet);
// The same for the last worksheet named `sheet` in any case (none when no
// sheet is), so that a sheet asked for by name is walked once.
XlsSheetCells Read_Xls_Workbook(const QString& path, const QString& sheet);

// A cell as Excel names it ("B5" for the second column of the fifth row),
// from its row and column counted from 0.
QString Xls_Cell_Name(quint32 row, quint16 column);

} // namespace jh::external
