#pragma once

#include <QString>

namespace jh {

class Database;
class Recordset;

// The text options of one item box, as its Coordinate row stores them.
struct BoxTextOptions {
    QString item{};   // Item: the item name, for the emptiness test
    QString format{}; // Format: number or date pattern; empty for none
    double xsw = 0;   // XSW: decimals printed without the decimal point, when above 0
    QString bigRmb{}; // BigRMB: money amount in capital numerals; its number is the digit count
    QString numRmb{}; // NumRMB: capital digits without units; its number is the digit count
    QString bigNum{}; // BigNum: number in capital numerals; its text as a whole number is the digit count
    double cols = 0;  // Cols: character cells of the box
    QString prefix{}; // pre
    QString suffix{}; // suf

    // The options of the row's current record; a field that cannot be read
    // counts as empty.
    static BoxTextOptions fromRow(const Recordset& row);
};

// The text printed for a box's value: enclosing single quotes removed, the
// format pattern applied (per-mille "‰" included), then either the decimals
// without their point or the value in Chinese capital numerals, nothing for a
// number item that has no value in the document, and the prefix and suffix
// around a text that is not empty. dataType is the item's ("文本", "数字",
// "日期"). Reads the template only to ask whether the item is empty.
QString Format_Box_Text(const QString& value, const QString& dataType, const BoxTextOptions& box,
                        const QString& templatePath, qint32 docId);
QString Format_Box_Text(const QString& value, const QString& dataType, const Recordset& row,
                        const QString& templatePath, qint32 docId);
// The same, asking a connection to the template that the caller holds open.
QString Format_Box_Text(const QString& value, const QString& dataType, const BoxTextOptions& box,
                        Database& templateDb, qint32 docId);
QString Format_Box_Text(const QString& value, const QString& dataType, const Recordset& row,
                        Database& templateDb, qint32 docId);

} // namespace jh
