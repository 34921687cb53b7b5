#pragma once

#include "platform/base/Variant.h"
#include "platform/db/Recordset.h"

#include <QAbstractTableModel>
#include <QList>
#include <QPointer>
#include <QStyledItemDelegate>

#include <functional>

class QTableView;

namespace jh {

// How every grid tells the user why a cell could not be written: by default
// the engine's message. The application sets its own (a file another
// program holds in its one wording); gives the handler it replaces.
using WriteRefusedHandler = std::function<void(const DbError&)>;
WriteRefusedHandler Set_Write_Refused_Handler(WriteRefusedHandler handler);

// A recordset as a table for grids: one column per field (or per column set
// with setColumns), one row per record in the recordset's order. The
// recordset stays the one truth: the model's current row follows the
// recordset's current row, and setCurrentRow moves the recordset.
//
// While the recordset adds a row, the new row shows as one more row at the
// end; while it edits a row, that row shows the values being edited.
//
// Editable cells write through the recordset: Edit, setValue, Update (or only
// setValue when the recordset already edits or adds that row, leaving the
// save to whoever started it). A refused write puts the row back and is
// told through the one handler of every grid (Set_Write_Refused_Handler).
//
// Yes/No fields show as check boxes. The recordset is not owned.
class RecordsetModel : public QAbstractTableModel {
    Q_OBJECT
public:
    struct Column {
        QString field;   // empty: a column bound to no field, shown empty
        QString caption; // empty: the field name
    };

    explicit RecordsetModel(QObject* parent = nullptr);
    ~RecordsetModel() override;

    void setRecordset(Recordset* recordset);
    Recordset* recordset() const { return recordset_; }

    // The grid's columns; an empty list shows every field of the recordset.
    void setColumns(const QList<Column>& columns);
    QString columnField(int column) const;

    // Cell alignment of a column (the grid styling sets it by field type).
    void setColumnAlignment(int column, Qt::Alignment alignment);
    Qt::Alignment columnAlignment(int column) const;

    void setReadOnly(bool readOnly) { readOnly_ = readOnly; }
    bool readOnly() const { return readOnly_; }

    // The recordset's current row as a model row; -1 when there is none
    // (before the first or after the last record, or on a deleted one).
    int currentRow() const;
    // Moves the recordset to the row (which drops an edit in progress, as
    // any move of the recordset does). Gives false when the row does not
    // exist or the move fails.
    bool setCurrentRow(int row);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;

    // Re-reads the rows and the current row from the recordset.
    void reload();

signals:
    void currentRowChanged(int row);

private:
    void onRowsChanged();
    void onCurrentChanged();
    int fieldOf(int column) const; // index in the recordset, -1 when unbound
    bool isBoolean(int column) const;
    Variant cell(int row, int column) const;
    int storedRows() const { return int(rows_.size()); }
    bool adding() const;

    QPointer<Recordset> recordset_;
    QList<Column> columns_;
    QList<Qt::Alignment> alignments_;
    // Values of the stored records, read when the recordset's rows change.
    QList<QList<Variant>> rows_;
    QList<QString> fieldNames_;
    bool addRowShown_ = false;
    int lastCurrent_ = -1;
    bool readOnly_ = false;
    bool writing_ = false;
};

// Draws Yes/No cells as a check box placed by the column's alignment (the
// platform style puts it at the left whatever the alignment says), and lets a
// click on that box or the space bar toggle it. Every other cell is drawn as
// usual.
class RecordsetDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;

    // Where the check box of a Yes/No cell is drawn; empty for other cells.
    QRect checkRect(const QStyleOptionViewItem& option, const QModelIndex& index) const;

protected:
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;
};

// Puts the model into the view and keeps the view's current row and the
// recordset's current row in step both ways; the view selects whole rows and
// draws its cells with a RecordsetDelegate.
void Bind_Recordset_View(QTableView& view, RecordsetModel& model);

} // namespace jh
