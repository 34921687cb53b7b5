#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>

namespace jh {

class Recordset;

// What the range dialogs (continuous and group printing) share: the reading
// of their number boxes, the rules each box applies when it loses the focus,
// the page list and the moves of the template window's document list.

// A box's value: the number at the start of its text (0 when none).
double Box_Value(const QString& text);
// The largest whole number not above the box's value, kept within the range
// of a 32-bit number.
int32_t Box_Whole(const QString& text);
// A whole number written back into a box.
QString Box_Text(int64_t n);

// The rule of the first-document box: at least 1 (else 1), its whole part,
// at most the total and at most the last-document box.
QString First_Box_Rule(const QString& first, const QString& sum, const QString& end);
// The rule of the last-document box: at most the total, at least the
// first-document box, else its whole part.
QString End_Box_Rule(const QString& end, const QString& sum, const QString& first);
// The rule of the copies box: at least 1 (else 1), its whole part.
QString Copies_Box_Rule(const QString& copies);

// The page list: "全部", then the distinct pages that have item boxes (system
// rows left out), ascending; "全部" alone when the template cannot be read.
QStringList Load_PageList(const QString& templatePath);
// The page a choice of the page list prints: -1 (every page) for "全部" (the
// first entry) or no choice, else the entry read as a whole number.
int16_t Page_Of_Choice(const QStringList& entries, int chosen);

// The document list's current document counted from 1 (the list's count + 1
// at its end).
int32_t List_Position(const Recordset& list);
// Moves the list to its first row, then forward by position - 1 rows.
void Move_List_To(Recordset& list, int32_t position);
// The ids of `count` documents from the list's current row on (fewer at the
// list's end); the list itself stays where it is.
QList<qint32> Range_Ids(const Recordset& list, int64_t count);
// The current row's id and name ("名称"); 0 and "" at either end.
int32_t List_Id(const Recordset& list);
QString List_Name(const Recordset& list);

} // namespace jh
