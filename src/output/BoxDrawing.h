#pragma once

#include <QString>

#include <cstdint>

namespace jh {

class DrawTarget;

// Where and how one item box's text goes on a twip surface: its corners and
// the options of its Coordinate row that place the text.
struct BoxPlacement {
    double x = 0; // left, top, right and bottom edges in twips of the surface
    double y = 0;
    double x1 = 0;
    double y1 = 0;
    int16_t alignment = 0;  // 0 left, 1 right, 2 centre, 3 distributed
    double cols = 0;        // character cells; below 2 the text is wrapped
    double placement = 0;   // zi: 1 bottom, 2 middle, anything else top
    bool printLine = false; // cells get their separators drawn
    double decimals = 0;    // XSW: the separator in front of the decimals' cells is red
};

// Draws a box's finished text (Format_Box_Text) in the target's current font
// and colour: placed at the top, bottom or middle of the box, then wrapped
// between the box's edges, or one character per cell. The page renderer draws
// every printed box through here, and the designer's canvas draws its boxes
// the same way, so that what the canvas shows is what the paper gets.
// A step that fails is skipped.
void Draw_Box_Text(DrawTarget& target, const QString& text, const BoxPlacement& box);

} // namespace jh
