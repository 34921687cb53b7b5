#pragma once

#include <QString>
#include <QStringList>

namespace jh {

class Database;
class Sheet;

// The columns of the statistics report are the rows of the template table
// Report: a report name (an item's name, or x(*) for the family of items
// x(1), x(2), …), whether it is printed, its place, width and statistic.

// The statistic codes of Report.Calc and their captions in the column dialog.
enum ReportCalc { CalcNone = 0, CalcSum = 1, CalcAverage = 2, CalcMax = 3, CalcMin = 4, CalcCount = 5 };

// An item's report name: a name holding both "(" and ")" anywhere gives the
// text up to and including its first "(" followed by "*)" (x(10) and 金额(元)
// give x(*) and 金额(*)); any other name is its own report name.
QString Report_Name(const QString& itemName);

// Whether a report name stands for a family of items.
inline bool Is_Grouped_Report_Name(const QString& reportName) {
    return reportName.contains(QStringLiteral("(*)"));
}

// The record source of the column dialog: every Report row.
QString Report_Columns_Source();

// Adds a Report row for every item (in Auto_ID order) whose report name has
// none yet: printed unless the item is automatic, placed at the item's
// Auto_ID. The first member of a family thus decides the family's row. Rows
// are never removed. Names are compared as the template database compares
// text. DbError when a query fails.
void EditPrintCol(Database& db, const QString& templatePath);

// Stores the sheet's current column widths into the Report rows of the
// columns last built (reportCols, by column from 1): the first row whose
// name equals the column's. Nothing happens before a first build (an empty
// list). A width that fails (no such row, a width beyond 16 bits, a query
// that fails) is skipped and the next column is tried.
void Save_Report_Column_Widths(Database& db, const QStringList& reportCols, const Sheet& sheet);

} // namespace jh
