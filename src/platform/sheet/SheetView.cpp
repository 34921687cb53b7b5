/*
 * Shows a Sheet in a Qt table. SheetModel maps the view's zero-based rows and columns to the
 * sheet's one-based cells and supplies text, font and alignment for each. SheetDelegate draws each
 * cell's border lines over the standard painting. SheetView owns the sheet that both read. refresh
 * resets the model, rebuilds the centred-across spans and sets column widths from the sheet. A
 * column the user resizes writes its width back into the sheet and raises columnWidthsChanged,
 * except while refresh is setting widths itself.
 */
#include "platform/sheet/SheetView.h"

#include "platform/base/Units.h"
#include "platform/sheet/SheetPrinting.h"

#include <QFont>
#include <QHeaderView>
#include <QPainter>

#include <algorithm>

namespace jh {

void SheetModel::reload() {
    // The model holds no copy of the cells, so an empty begin/end reset is enough to make the view
    // ask the sheet again for counts and data.
    beginResetModel();
    endResetModel();
}

int SheetModel::rowCount(const QModelIndex& parent) const {
    // Example: maxRow 10 gives 30 rows, 20 of them empty past the used range. Child indexes have
    // no rows, as in any flat table.
    return parent.isValid() ? 0 : sheet_.maxRow() + SpareRows;
}

int SheetModel::columnCount(const QModelIndex& parent) const {
    // The spare columns are clamped so the count never passes the sheet's column limit.
    return parent.isValid() ? 0 : std::min(sheet_.maxCol() + SpareCols, int(Sheet::MaxColumns));
}

QVariant SheetModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid()) return {};
    // View indexes are zero-based and sheet cells one-based, so both are shifted by one.
    const int row = index.row() + 1;
    const int col = index.column() + 1;
    // Cells the sheet does not hold, such as the spare rows and columns, give no data for any role
    // and draw with the view's defaults.
    if (!sheet_.holds(row, col)) return {};
    switch (role) {
    case Qt::DisplayRole:
        return sheet_.text(row, col);
    case Qt::FontRole: {
        const CellFormat f = sheet_.format(row, col);
        QFont font(f.fontName);
        // A zero or negative size falls back to 9 points.
        font.setPointSizeF(f.fontSize > 0 ? f.fontSize : 9);
        font.setBold(f.bold);
        return font;
    }
    case Qt::TextAlignmentRole: {
        const CellFormat f = sheet_.format(row, col);
        // The default follows the cell's kind: numbers right, everything else left. An explicit
        // horizontal alignment overrides it, and the vertical alignment is always centred.
        Qt::Alignment h = sheet_.kind(row, col) == Sheet::Kind::Number ? Qt::AlignRight : Qt::AlignLeft;
        if (f.hAlign == HAlign::Left)
            h = Qt::AlignLeft;
        else if (f.hAlign == HAlign::Right)
            h = Qt::AlignRight;
        else if (f.hAlign == HAlign::Centre || f.hAlign == HAlign::CentreAcross)
            h = Qt::AlignHCenter;
        return QVariant::fromValue(h | Qt::AlignVCenter);
    }
    default:
        return {};
    }
}

QVariant SheetModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (role != Qt::DisplayRole) return QAbstractTableModel::headerData(section, orientation, role);
    if (orientation == Qt::Vertical) return section + 1;
    // Takes the reference of the cell in row 1 of this column and drops its last character, the
    // row digit, which leaves the column letters.
    return Cell_Reference(1, section + 1).chopped(1);
}

void SheetDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    // The standard painting runs first so the lines land on top of it.
    QStyledItemDelegate::paint(painter, option, index);
    const int row = index.row() + 1;
    const int col = index.column() + 1;
    // Cells without a format have no lines to draw and skip the format lookup.
    if (!sheet_.hasFormat(row, col)) return;
    const CellFormat f = sheet_.format(row, col);
    const QRect r = option.rect;
    auto line = [painter](BorderLine kind, QPoint a, QPoint b) {
        if (kind == BorderLine::None) return;
        // Thin lines are black and any other kind except None is dark grey; every line is one
        // pixel wide.
        painter->setPen(QPen(kind == BorderLine::Thin ? Qt::black : Qt::darkGray, 1));
        painter->drawLine(a, b);
    };
    // save and restore keep the pen change from reaching later painting.
    painter->save();
    line(f.left, r.topLeft(), r.bottomLeft());
    line(f.right, r.topRight(), r.bottomRight());
    line(f.top, r.topLeft(), r.topRight());
    line(f.bottom, r.bottomLeft(), r.bottomRight());
    painter->restore();
}

SheetView::SheetView(QWidget* parent) : QTableView(parent) {
    // The model and the delegate keep references to sheet_, a member of this view, and both are
    // children of the view.
    model_ = new SheetModel(sheet_, this);
    setModel(model_);
    setItemDelegate(new SheetDelegate(sheet_, this));
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setWordWrap(true);
    // refresh raises applyingWidths_ so that the widths it sets itself are not written back
    // through this connection.
    connect(horizontalHeader(), &QHeaderView::sectionResized, this, &SheetView::sectionResized);
    refresh();
}

void SheetView::refresh() {
    // The header's own resizing while the model resets is no user's change.
    applyingWidths_ = true;
    model_->reload();
    // A centred-across text spans the empty cells to its right that are
    // centred across too, as it does on paper.
    clearSpans();
    for (int r = 1; r <= sheet_.maxRow(); ++r) {
        for (int c = 1; c <= sheet_.maxCol(); ++c) {
            // Only a centred-across cell that has text can start a span.
            if (sheet_.format(r, c).hAlign != HAlign::CentreAcross || sheet_.text(r, c).isEmpty()) continue;
            int last = c;
            // Extends the span while the next cell is also centred-across and empty, and stops at
            // maxCol. Example: text in column 3 and empty centred-across cells in columns 4 and 5
            // give one span of 3, starting at view column 2.
            while (last < sheet_.maxCol() && sheet_.format(r, last + 1).hAlign == HAlign::CentreAcross &&
                   sheet_.text(r, last + 1).isEmpty())
                ++last;
            if (last > c) setSpan(r - 1, c - 1, 1, last - c + 1);
            // Jumps past the covered cells so none of them starts a span of its own.
            c = last;
        }
    }
    const double dpi = logicalDpiX();
    for (int c = 0; c < model_->columnCount(); ++c)
        setColumnWidth(c, Twips_To_Pixels(Column_Width_To_Twips(sheet_.columnWidth(c + 1)), dpi));
    applyingWidths_ = false;
}

void SheetView::sectionResized(int logicalIndex, int, int newSize) {
    if (applyingWidths_) return;
    // Runs the reverse conversion, from pixels to twips to sheet units; logicalIndex plus one
    // addresses the one-based sheet column.
    sheet_.setColumnWidth(logicalIndex + 1, Twips_To_Column_Width(Device_To_Twips(newSize, logicalDpiX())));
    emit columnWidthsChanged();
}

} // namespace jh
