#pragma once

#include "platform/sheet/Sheet.h"

#include <QAbstractTableModel>
#include <QStyledItemDelegate>
#include <QTableView>

namespace jh {

// The sheet as a table for the view: one row and column per sheet row and
// column of the used size, and a margin of empty ones beyond it, as a
// spreadsheet shows them; headers A, B, … and 1, 2, ….
class SheetModel : public QAbstractTableModel {
    Q_OBJECT
public:
    static constexpr int SpareRows = 20;
    static constexpr int SpareCols = 5;

    explicit SheetModel(const Sheet& sheet, QObject* parent = nullptr)
        : QAbstractTableModel(parent), sheet_(sheet) {}
    // The sheet changed as a whole.
    void reload();

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    const Sheet& sheet_;
};

// Paints a cell's lines over its usual look.
class SheetDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    SheetDelegate(const Sheet& sheet, QObject* parent) : QStyledItemDelegate(parent), sheet_(sheet) {}
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    const Sheet& sheet_;
};

// A read-only view of a sheet: texts in their fonts and alignments, column
// widths as the sheet holds them. Widening or narrowing a column by hand
// writes the width into the sheet and tells it with columnWidthsChanged.
class SheetView : public QTableView {
    Q_OBJECT
public:
    explicit SheetView(QWidget* parent = nullptr);

    Sheet& sheet() { return sheet_; }
    const Sheet& sheet() const { return sheet_; }
    // Shows the sheet again after it was changed.
    void refresh();

signals:
    void columnWidthsChanged();

private:
    void sectionResized(int logicalIndex, int oldSize, int newSize);

    Sheet sheet_;
    SheetModel* model_ = nullptr;
    bool applyingWidths_ = false;
};

} // namespace jh
