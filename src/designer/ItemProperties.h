#pragma once

#include <QString>
#include <QStringList>

namespace jh {

class Database;
class ItemBox;

// What the item property dialog shows and writes back: the box's item and
// the item's definition, the box's edges in millimetres, its font and look,
// and its format (number or date pattern, prefix, suffix, cells, decimals
// without the point, capital numerals).
struct ItemPropertyFields {
    // "项/坐标"
    QString name;
    QString type = QStringLiteral("文本");
    QString dflt;
    bool automatic = false; // "自动", else "手工"
    QString order;          // digits; empty: not stored
    QString left, right, top, bottom;
    // "字体"
    QString fontName;
    QString fontSize;
    int color = 0; // palette index
    int alignH = 0;
    int alignV = 0;
    bool bold = false;
    bool italic = false;
    bool underline = false;
    bool frame = false;
    // "格式"
    QString format;
    QString pre;
    QString suf;
    QString cols;
    int xsw = 0;
    // Empty: the option is off; else the index of the digit position the
    // capital text is padded up to, as text.
    QString bigRmb, numRmb, bigNum;
    // The box's value, for the format tab's sample; not written.
    QString content;
};

// The box's side of the fields (everything but the item's definition).
ItemPropertyFields Read_Box_Fields(const ItemBox& box);
// The item's definition for the name the fields hold: its kind, default,
// order and type; for a name without a row, "手工", no default, the order
// shown when it is a number other than 0 (else the largest order + 1) and
// the type shown. A blank type reads "文本". Failures are passed over.
void Read_Item_Info(Database& db, const QString& templatePath, ItemPropertyFields& fields);
// Writes the fields to the box and redraws it; namesShown: the canvas shows
// item names, so the caption becomes the name too.
void Write_Box_Fields(ItemBox& box, const ItemPropertyFields& fields, bool namesShown);
// Writes the item's definition under its name: the first row of that name
// is updated, or one is added with its own id as order. Gives whether a row
// was added. An empty order is not stored. Failures are passed over.
bool Write_Item_Info(Database& db, const ItemPropertyFields& fields);

// The text the box would show and print for its value with these fields'
// format, by the canvas's and the printer's own formatting (a box without a
// value shows today for a date and its name for a text).
QString Format_Sample(const ItemPropertyFields& fields, const QString& templatePath);

// The format patterns offered for an item type, the empty entry first; only
// the empty entry for a type without patterns.
QStringList Format_Patterns(const QString& type);
// The prefixes offered.
QStringList Prefix_Entries();
// The digit positions of the zero fill ("自动" to "千亿位").
QStringList Zero_Fill_Entries();
// The capital options of the format tab, in the order of the box's fields
// BigRMB, NumRMB, BigNum: each one's caption, and a tip that says what the
// box prints with it. The amount and the number are written in full (every
// position with its unit) only where the box needs it: the amount in a box
// of character cells (列数 2 or more) or with a zero fill chosen, the number
// with a zero fill chosen; otherwise their zeros are folded (100: 壹佰元整,
// 壹佰).
struct CapitalOption {
    QString caption;
    QString tip;
};
QList<CapitalOption> Capital_Options();
// The palette colours' names, by palette index.
QStringList Colour_Names();

} // namespace jh
