#pragma once

#include <QString>

#include <cstdint>

namespace jh {

class Database;
class DrawTarget;

// Draws every item box of one page of a template onto the target, which must
// measure in twips of paper: each box's value (document 0: the template's
// sample values; any other id: that document's values) formatted and placed
// at its millimetre corners plus the offsets (millimetres), in its font and
// colour, wrapped or one character per cell, with its frame; picture items
// are stretched to their box. Boxes are drawn in the order of their top edge,
// then of their id; a box whose left edge is at 0 or less or whose top edge is
// above 0 is not drawn.
//
// fontScale multiplies every font size and nothing else; a scale of 0 is
// replaced by 1 in the caller's variable. Number values holding an item
// reference and an operator, and date values holding a function call, are
// computed and the result is stored back into the document.
//
// Starts no page and ends nothing: the page and the document are the caller's.
// Yields to pending window events before each box, so the caller must expect
// to be re-entered. A step that fails is skipped and the box goes on; a
// template that cannot be read draws nothing.
void Render_Page(DrawTarget& target, const QString& templatePath, int32_t docId, int16_t page,
                 double& fontScale, double offsetX, double offsetY);
// The same over a connection to the template that the caller holds open for
// the whole job (templatePath still names the file, for the paths of picture
// items and the values stored back).
void Render_Page(DrawTarget& target, Database& templateDb, const QString& templatePath, int32_t docId,
                 int16_t page, double& fontScale, double offsetX, double offsetY);

} // namespace jh
