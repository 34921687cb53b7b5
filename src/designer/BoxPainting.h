#pragma once

#include <QImage>
#include <QString>

#include <functional>

namespace jh {

class DrawTarget;
class ItemBox;

// What drawing an item box needs beyond the box itself.
struct BoxView {
    // The boxes show their items' values ("内容"), else their names.
    bool contentView = false;
    QString templatePath{};
    // The data type of the box's item ("文本", "数字", "日期", "图片"): only a
    // picture item draws differently.
    QString dataType{};
    // Multiplies every font size: the surface's resolution against the 96
    // dots per inch at which one pixel is 15 twips.
    double fontScale = 1;
    // The height of the paper in twips (the surface the box is drawn on).
    double pageHeight = 16838;
    // The picture of a picture item's value (a file path); a null image when
    // it cannot be read.
    std::function<QImage(const QString& path)> picture{};
};

// The text a box shows. In the names view its caption unchanged. In the
// content view its value rewritten by the box's own options: without
// decimals cells, the first capital-numeral option set (an empty or
// non-numeric value counts as 0), else the format when the value reads as a
// number or a date ("‰" shows thousandths); with decimals (XSW 1 or more) the
// value as a number with its decimals but without the point. A value that is
// not blank is then trimmed and put between the prefix and the suffix; a
// blank one stays as it is. The box's rules, not the printer's: the box has
// no document to ask whether its item is empty, so an empty number shows
// what the options make of 0.
QString Box_Shown_Text(const ItemBox& box, const BoxView& view);

// Draws the box on a surface measured in twips of the paper (the box at its
// own place, the surface clipped to it): the separators of its character
// cells as guides (grey, orange in front of the decimals' cells; they are not
// printed), then its text in its font and colour, placed at the top, bottom
// or middle and either wrapped by measured width between the box's edges or
// spread one character a cell. A picture item's value is the picture,
// stretched over the box. A step that fails is skipped.
void Draw_Item_Box(DrawTarget& target, const ItemBox& box, const BoxView& view);

// The number of lines a text takes when it is wrapped at `width` twips, as
// the box counts them to place it at the bottom or the middle: a carriage
// return (or a CR LF pair) and a segment reaching the width end a line; an
// empty text takes one line.
int Box_Line_Count(const DrawTarget& target, const QString& text, double width);

} // namespace jh
