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
    // The data type of the box's item ("文本", "数字", "日期", "图片").
    QString dataType{};
    // Multiplies every font size: the surface's resolution against the 96
    // dots per inch at which one pixel is 15 twips.
    double fontScale = 1;
    // The height of the paper in twips: middle placement keeps a text on it.
    double pageHeight = 16838;
    // The picture of a picture item's value (a file path); a null image when
    // it cannot be read.
    std::function<QImage(const QString& path)> picture{};
};

// The text a box shows: in the content view its value as the paper gets it
// (format, decimals without point, capital numerals, prefix and suffix, as
// the page renderer makes it for the template's own sample values), in the
// names view its caption unchanged.
QString Box_Shown_Text(const ItemBox& box, const BoxView& view);

// Draws the box on a surface measured in twips of the paper (the box at its
// own place): the separators of its character cells as guides (grey, orange
// in front of the decimals' cells; they are not printed), then its text in its
// font and colour, placed, wrapped or spread over the cells as printing places
// it, through the same drawing as the page renderer. A picture item's value is
// the picture, stretched over the box.
void Draw_Item_Box(DrawTarget& target, const ItemBox& box, const BoxView& view);

} // namespace jh
