/*
 * Keeps a sparse worksheet: each held cell lives in one ordered map under the key row ×
 * (MaxColumns + 1) + column, so walking the map visits cells by row, then column, and `/` and `%`
 * by that base give the row and column back. Writers go through cellAt, which grows maxRow_ and
 * maxCol_ to take in the cell. Lowering the size calls dropBeyond to erase held cells past it.
 * Readers go through cell, whose null for an unheld cell makes the getters fall back to empty, 0
 * or the default format.
 */
#include "platform/sheet/Sheet.h"

#include "platform/base/Variant.h"

#include <algorithm>

namespace jh {

QString Cell_Reference(int row, int col) {
    QString letters;
    // Column letters without a zero digit: for col 28, n = 28 gives (27 % 26) = 1, so "B", then n
    // = 27 / 26 = 1 gives "A", making "AB"; a column of 0 or less gives no letters.
    for (int n = col; n > 0; n = (n - 1) / 26)
        letters.prepend(QChar(u'A' + (n - 1) % 26));
    return letters + QString::number(row);
}

QString Range_Reference(const CellRange& range) {
    const QString first = Cell_Reference(range.row1, range.col1);
    if (range.row1 == range.row2 && range.col1 == range.col2) return first;
    return first + u':' + Cell_Reference(range.row2, range.col2);
}

const Sheet::Cell* Sheet::cell(int row, int col) const {
    const auto it = cells_.find(key(row, col));
    return it == cells_.end() ? nullptr : &it->second;
}

Sheet::Cell& Sheet::cellAt(int row, int col) {
    maxRow_ = std::max(maxRow_, row);
    maxCol_ = std::max(maxCol_, col);
    return cells_[key(row, col)];
}

void Sheet::dropBeyond() {
    for (auto it = cells_.begin(); it != cells_.end();) {
        // The base 257 is above any column from 1 to 256, so the column part never carries into
        // the row.
        const int row = int(it->first / (MaxColumns + 1));
        const int col = int(it->first % (MaxColumns + 1));
        it = (row > maxRow_ || col > maxCol_) ? cells_.erase(it) : std::next(it);
    }
}

void Sheet::setMaxRow(int rows) {
    rows = std::clamp(rows, 0, MaxRows);
    // The comparison is made before maxRow_ changes because dropBeyond erases against the new
    // value.
    const bool shrink = rows < maxRow_;
    maxRow_ = rows;
    if (shrink) dropBeyond();
}

bool Sheet::setMaxCol(int cols) {
    if (cols > MaxColumns) return false;
    // Only too many columns is refused; a negative count is taken as 0.
    cols = std::max(cols, 0);
    const bool shrink = cols < maxCol_;
    maxCol_ = cols;
    if (shrink) dropBeyond();
    return true;
}

bool Sheet::setText(int row, int col, const QString& text) {
    if (!inside(row, col)) return false;
    Cell& c = cellAt(row, col);
    // An empty text still leaves a held cell, marked Empty, so a format on it is kept.
    c.kind = text.isEmpty() ? Kind::Empty : Kind::Text;
    c.text = text;
    c.number = 0;
    return true;
}

bool Sheet::setNumber(int row, int col, double number) {
    if (!inside(row, col)) return false;
    Cell& c = cellAt(row, col);
    c.kind = Kind::Number;
    c.text.clear();
    c.number = number;
    return true;
}

Sheet::Kind Sheet::kind(int row, int col) const {
    const Cell* c = cell(row, col);
    return c ? c->kind : Kind::Empty;
}

QString Sheet::text(int row, int col) const {
    const Cell* c = cell(row, col);
    if (!c) return QString();
    return c->kind == Kind::Number ? Number_To_Text(c->number) : c->text;
}

double Sheet::number(int row, int col) const {
    const Cell* c = cell(row, col);
    return c && c->kind == Kind::Number ? c->number : 0;
}

QList<std::pair<int, int>> Sheet::heldCells() const {
    QList<std::pair<int, int>> out;
    out.reserve(qsizetype(cells_.size()));
    for (const auto& entry : cells_)
        out.append({int(entry.first / (MaxColumns + 1)), int(entry.first % (MaxColumns + 1))});
    return out;
}

CellFormat Sheet::format(int row, int col) const {
    const Cell* c = cell(row, col);
    return c && c->format ? *c->format : CellFormat{};
}

bool Sheet::hasFormat(int row, int col) const {
    const Cell* c = cell(row, col);
    return c && c->format;
}

bool Sheet::applyFormat(const CellRange& range, const CellFormat& f) {
    if (!inside(range.row1, range.col1) || !inside(range.row2, range.col2)) return false;
    for (int r = range.row1; r <= range.row2; ++r) {
        for (int c = range.col1; c <= range.col2; ++c) {
            // For a 2 × 2 range with insideV Thin, the left cells get f.left on the left and Thin
            // on the right, and the right cells get Thin on the left and f.right on the right.
            CellFormat own = f;
            own.left = c == range.col1 ? f.left : f.insideV;
            own.right = c == range.col2 ? f.right : f.insideV;
            own.top = r == range.row1 ? f.top : f.insideH;
            own.bottom = r == range.row2 ? f.bottom : f.insideH;
            own.insideH = own.insideV = BorderLine::None;
            // This replaces the cell's whole format rather than merging with the old one.
            cellAt(r, c).format = own;
        }
    }
    return true;
}

CellFormat Sheet::selectionFormat() const {
    return format(selection_.row1, selection_.col1);
}

int Sheet::columnWidth(int col) const {
    const auto it = widths_.find(col);
    return it == widths_.end() ? DefaultColumnWidth : it->second;
}

bool Sheet::setColumnWidth(int col, int width) {
    if (col < 1 || col > MaxColumns || width < 0) return false;
    widths_[col] = width;
    return true;
}

void Sheet::clearRange(const CellRange& range) {
    // Column 0 sorts before any real column, so the walk starts at row1's first held cell. It
    // stops past row2 and skips cells outside the column span.
    for (auto it = cells_.lower_bound(key(range.row1, 0)); it != cells_.end();) {
        const int row = int(it->first / (MaxColumns + 1));
        const int col = int(it->first % (MaxColumns + 1));
        if (row > range.row2) break;
        it = range.contains(row, col) ? cells_.erase(it) : std::next(it);
    }
}

void Sheet::clear() {
    *this = Sheet();
}

} // namespace jh
