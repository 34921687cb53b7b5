/*
 * Reads the stored records of a recordset into a cache by walking a clone of it, and shows that
 * cache as a table whose columns are either every field or the chosen columns, matched to fields
 * by name. While the recordset adds a row, one extra row sits past the cached rows; that row, and
 * any row being edited, read their values live from the recordset. Cell writes go through the
 * recordset and refresh the cached row afterwards. The delegate draws Yes/No cells as a check box
 * placed by the column's alignment, and Bind_Recordset_View keeps the view's current row and the
 * recordset's current row in step.
 */
#include "platform/widgets/RecordsetModel.h"

#include "platform/db/Database.h"
#include "platform/db/Recordset.h"
#include "platform/dialogs/MessageBox.h"

#include <QApplication>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QTableView>

namespace jh {

namespace {

// A function-local static, so the handler exists from its first use; until
// Set_Write_Refused_Handler replaces it, the error's description goes to a message box.
WriteRefusedHandler& writeRefused() {
    static WriteRefusedHandler handler = [](const DbError& error) { Msg_Box(error.description()); };
    return handler;
}

} // namespace

RecordsetModel::RecordsetModel(QObject* parent) : QAbstractTableModel(parent) {}

RecordsetModel::~RecordsetModel() = default;

void RecordsetModel::setRecordset(Recordset* recordset) {
    // Detaches every connection from the previous recordset, so its later changes no longer reset
    // this model.
    if (recordset_) disconnect(recordset_, nullptr, this, nullptr);
    recordset_ = recordset;
    if (recordset_) {
        connect(recordset_, &Recordset::rowsChanged, this, &RecordsetModel::onRowsChanged);
        connect(recordset_, &Recordset::currentChanged, this, &RecordsetModel::onCurrentChanged);
        // When the recordset is deleted, the model is reset.
        connect(recordset_, &QObject::destroyed, this, &RecordsetModel::reload);
    }
    // Runs even for a null recordset, which leaves no rows and no fields.
    reload();
}

void RecordsetModel::setColumns(const QList<Column>& columns) {
    beginResetModel();
    columns_ = columns;
    // Stored alignments belong to column positions of the old layout, so they start over at the
    // default.
    alignments_.clear();
    endResetModel();
}

QString RecordsetModel::columnField(int column) const {
    if (column < 0 || column >= columnCount()) return QString();
    // With no columns set, column n is simply the recordset's n-th field.
    if (columns_.isEmpty()) return fieldNames_.value(column);
    return columns_[column].field;
}

void RecordsetModel::setColumnAlignment(int column, Qt::Alignment alignment) {
    if (column < 0) return;
    // Grows the list with the default alignment. For example, setting column 3 on an empty list
    // adds four entries, and only the last takes the given alignment.
    while (alignments_.size() <= column)
        alignments_ << (Qt::AlignLeft | Qt::AlignVCenter);
    alignments_[column] = alignment;
    // Only the alignment role of the cells already shown is announced; a column not shown yet
    // keeps the alignment for later.
    if (rowCount() > 0 && column < columnCount())
        emit dataChanged(index(0, column), index(rowCount() - 1, column), {Qt::TextAlignmentRole});
}

Qt::Alignment RecordsetModel::columnAlignment(int column) const {
    return column >= 0 && column < alignments_.size() ? alignments_[column]
                                                      : (Qt::AlignLeft | Qt::AlignVCenter);
}

bool RecordsetModel::adding() const {
    return recordset_ && recordset_->EditMode() == Recordset::EditAdd;
}

void RecordsetModel::reload() {
    beginResetModel();
    rows_.clear();
    fieldNames_.clear();
    if (recordset_) {
        // Field names come from the recordset itself, so they are present even when the clone
        // fails.
        for (int i = 0; i < recordset_->fieldCount(); ++i)
            fieldNames_ << recordset_->fieldName(i);
        // A clone walks the rows, so the recordset itself does not move.
        try {
            auto walker = recordset_->Clone();
            // Moving is skipped on an empty recordset, which leaves no rows.
            if (walker->RecordCount() > 0) {
                walker->MoveFirst();
                while (!walker->isEOF()) {
                    QList<Variant> values;
                    values.reserve(walker->fieldCount());
                    for (int i = 0; i < walker->fieldCount(); ++i)
                        values << walker->value(i);
                    rows_ << values;
                    walker->MoveNext();
                }
            }
        } catch (const DbError&) {
            // What was read stays shown.
        }
    }
    // Set inside the reset, so rowCount already counts the add row when views re-read it.
    addRowShown_ = adding();
    endResetModel();
    lastCurrent_ = currentRow();
    // Always emitted after a reset, so a bound view selects the current row again even when its
    // number did not change.
    emit currentRowChanged(lastCurrent_);
}

void RecordsetModel::onRowsChanged() {
    // A cell written through the model refreshes its own row afterwards;
    // resetting the whole model under the editing grid would throw away its
    // current cell.
    if (writing_) return;
    // Any other change of rows re-reads every row.
    reload();
}

void RecordsetModel::onCurrentChanged() {
    const bool nowAdding = adding();
    if (nowAdding != addRowShown_) {
        // The add row always sits just past the cached rows. With 5 cached rows it is inserted or
        // removed as row 5.
        const int row = storedRows();
        if (nowAdding) {
            beginInsertRows(QModelIndex(), row, row);
            addRowShown_ = true;
            endInsertRows();
        } else {
            beginRemoveRows(QModelIndex(), row, row);
            addRowShown_ = false;
            endRemoveRows();
        }
    }
    const int current = currentRow();
    if (current != lastCurrent_) {
        lastCurrent_ = current;
        emit currentRowChanged(current);
    }
}

int RecordsetModel::currentRow() const {
    if (!recordset_) return -1;
    // Both checks are needed: the recordset may already be adding before onCurrentChanged has
    // inserted the row.
    if (addRowShown_ && adding()) return storedRows();
    return recordset_->AbsolutePosition();
}

bool RecordsetModel::setCurrentRow(int row) {
    if (!recordset_) return false;
    // Asking for the row that is already current moves nothing, so an edit in progress there
    // survives.
    if (row == currentRow()) return true;
    // The add row is not a stored record, so it cannot be moved to unless it is already current.
    if (row < 0 || row >= storedRows()) return false;
    try {
        recordset_->setAbsolutePosition(row);
    } catch (const DbError&) {
        return false;
    }
    return true;
}

int RecordsetModel::rowCount(const QModelIndex& parent) const {
    if (parent.isValid()) return 0;
    return storedRows() + (addRowShown_ ? 1 : 0);
}

int RecordsetModel::columnCount(const QModelIndex& parent) const {
    if (parent.isValid()) return 0;
    return columns_.isEmpty() ? int(fieldNames_.size()) : int(columns_.size());
}

int RecordsetModel::fieldOf(int column) const {
    const QString name = columnField(column);
    if (name.isEmpty()) return -1;
    // Names match regardless of case. A column naming a field the recordset lacks gives -1 and
    // shows empty and read-only.
    for (int i = 0; i < fieldNames_.size(); ++i)
        if (fieldNames_[i].compare(name, Qt::CaseInsensitive) == 0) return i;
    return -1;
}

bool RecordsetModel::isBoolean(int column) const {
    const int f = fieldOf(column);
    if (f < 0 || !recordset_) return false;
    try {
        return recordset_->field(f).type == FieldType::Boolean;
    } catch (const DbError&) {
        return false;
    }
}

Variant RecordsetModel::cell(int row, int column) const {
    const int f = fieldOf(column);
    if (f < 0 || !recordset_) return Variant();
    try {
        // The row being added or edited shows what is being typed.
        if (row == storedRows() || (row == currentRow() && recordset_->EditMode() != Recordset::EditNone))
            return recordset_->value(f);
    } catch (const DbError&) {
        return Variant();
    }
    // Guards against a cached row shorter than the field list, which can happen when reading
    // stopped at an error.
    if (row < 0 || row >= storedRows() || f >= rows_[row].size()) return Variant();
    return rows_[row][f];
}

QVariant RecordsetModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount() || index.column() >= columnCount()) return {};
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole: {
        // A Yes/No cell has no display text, which is what makes checkOnly draw it as a bare check
        // box; EditRole still gives the value as a bool.
        if (isBoolean(index.column()))
            return role == Qt::EditRole ? QVariant(cell(index.row(), index.column()).toBool()) : QVariant();
        return cell(index.row(), index.column()).toText();
    }
    case Qt::CheckStateRole:
        if (!isBoolean(index.column())) return {};
        return cell(index.row(), index.column()).toBool() ? Qt::Checked : Qt::Unchecked;
    case Qt::TextAlignmentRole:
        return QVariant::fromValue(columnAlignment(index.column()));
    default:
        return {};
    }
}

QVariant RecordsetModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (role != Qt::DisplayRole) return QAbstractTableModel::headerData(section, orientation, role);
    if (orientation == Qt::Vertical) return {};
    if (section < 0 || section >= columnCount()) return {};
    if (!columns_.isEmpty() && !columns_[section].caption.isEmpty()) return columns_[section].caption;
    return columnField(section);
}

Qt::ItemFlags RecordsetModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsSelectable | Qt::ItemIsEnabled;
    const int field = fieldOf(index.column());
    // Any cell is left read-only when the model is read-only, the column is unbound, or the
    // recordset cannot be updated; the same holds for auto-increment fields.
    if (readOnly_ || field < 0 || !recordset_ || !recordset_->updatable()) return f;
    try {
        if (recordset_->field(field).autoIncrement) return f;
    } catch (const DbError&) {
        return f;
    }
    // Yes/No cells are checkable rather than editable, so the delegate toggles them instead of
    // opening an editor.
    return f | (isBoolean(index.column()) ? Qt::ItemIsUserCheckable : Qt::ItemIsEditable);
}

bool RecordsetModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (!index.isValid() || !(flags(index) & (Qt::ItemIsEditable | Qt::ItemIsUserCheckable))) return false;
    const bool boolean = isBoolean(index.column());
    // Each kind of cell accepts exactly one role: check state for Yes/No cells, edit text for all
    // others.
    if (boolean ? role != Qt::CheckStateRole : role != Qt::EditRole) return false;
    const int field = fieldOf(index.column());
    Recordset& rs = *recordset_;
    const FieldDef def = rs.field(field);

    Variant v;
    if (boolean) {
        v = Variant(value.toInt() == Qt::Checked);
    } else {
        const QString text = value.toString();
        // An emptied cell of a number or date field holds nothing.
        const bool keepsEmptyText =
            (def.type == FieldType::Text || def.type == FieldType::Memo) && def.allowZeroLength;
        // For example, emptying a Number cell stores no value; a Text field that allows zero
        // length keeps the empty string.
        v = text.isEmpty() && !keepsEmptyText ? Variant() : Variant(text);
    }

    const int row = index.row();
    // An own edit is needed unless this row is current and the recordset is already editing or
    // adding. Otherwise only setValue runs, and the save is left to whoever started the edit.
    const bool ownEdit = !(row == currentRow() && rs.EditMode() != Recordset::EditNone);
    // Held during the write, so rowsChanged raised by Update does not reset the model under the
    // editing grid.
    writing_ = true;
    try {
        if (ownEdit) {
            if (!setCurrentRow(row)) {
                writing_ = false;
                return false;
            }
            rs.Edit();
        }
        rs.setValue(field, v);
        if (ownEdit) rs.Update();
    } catch (const DbError& e) {
        // An edit this call started is cancelled, so the recordset is not left editing a refused
        // value.
        if (ownEdit && rs.EditMode() != Recordset::EditNone) rs.CancelUpdate();
        writing_ = false;
        writeRefused()(e);
        // The whole row is announced, so views show the values the recordset kept instead of the
        // refused input.
        emit dataChanged(this->index(row, 0), this->index(row, columnCount() - 1));
        return false;
    }
    writing_ = false;
    // Only an own edit of a stored row is cached again. The add row and rows edited by others are
    // read live by cell().
    if (ownEdit && row < storedRows()) {
        QList<Variant> values;
        for (int i = 0; i < rs.fieldCount(); ++i)
            values << rs.value(i);
        rows_[row] = values;
    }
    emit dataChanged(this->index(row, 0), this->index(row, columnCount() - 1));
    return true;
}

namespace {

// A cell that shows only a check box.
bool checkOnly(const QModelIndex& index) {
    return index.data(Qt::CheckStateRole).isValid() && index.data(Qt::DisplayRole).toString().isEmpty();
}

QStyle* styleOf(const QStyleOptionViewItem& option) {
    return option.widget ? option.widget->style() : QApplication::style();
}

} // namespace

QRect RecordsetDelegate::checkRect(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    if (!checkOnly(index)) return {};
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    // The style's own check indicator gives only the size. The box is then aligned horizontally by
    // the column's alignment and centred vertically, so a right-aligned column draws it at the
    // cell's right edge.
    const QRect natural =
        styleOf(opt)->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &opt, opt.widget);
    const Qt::Alignment horizontal = opt.displayAlignment & Qt::AlignHorizontal_Mask;
    return QStyle::alignedRect(opt.direction, horizontal | Qt::AlignVCenter, natural.size(), opt.rect);
}

void RecordsetDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const {
    if (!checkOnly(index)) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    const QRect box = checkRect(option, index);
    QStyle* style = styleOf(opt);
    // The cell's background and selection without the box, then the box.
    QStyleOptionViewItem cell = opt;
    // The cell is painted first without its indicator, so the style's box at the left does not
    // appear beside the placed one.
    cell.features &= ~QStyleOptionViewItem::HasCheckIndicator;
    style->drawControl(QStyle::CE_ItemViewItem, &cell, painter, opt.widget);
    QStyleOptionViewItem check = opt;
    check.rect = box;
    // The focus frame belongs to the cell, not to the box.
    check.state &= ~QStyle::State_HasFocus;
    check.state |= opt.checkState == Qt::Checked ? QStyle::State_On : QStyle::State_Off;
    style->drawPrimitive(QStyle::PE_IndicatorItemViewItemCheck, &check, painter, opt.widget);
}

bool RecordsetDelegate::editorEvent(QEvent* event, QAbstractItemModel* model,
                                    const QStyleOptionViewItem& option, const QModelIndex& index) {
    if (!checkOnly(index)) return QStyledItemDelegate::editorEvent(event, model, option, index);
    const Qt::ItemFlags flags = model->flags(index);
    // A cell that cannot be toggled takes no event, so views handle them as usual.
    if (!(flags & Qt::ItemIsUserCheckable) || !(flags & Qt::ItemIsEnabled)) return false;
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick: {
        const auto* me = static_cast<QMouseEvent*>(event);
        // Only left-button clicks inside the box count; a click elsewhere in the cell only selects
        // it.
        if (me->button() != Qt::LeftButton || !checkRect(option, index).contains(me->position().toPoint()))
            return false;
        // Press and double click are taken so that only the release toggles.
        if (event->type() != QEvent::MouseButtonRelease) return true;
        break;
    }
    case QEvent::KeyPress: {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key != Qt::Key_Space && key != Qt::Key_Select) return false;
        break;
    }
    default:
        return false;
    }
    const bool checked = index.data(Qt::CheckStateRole).toInt() == Qt::Checked;
    // Toggling goes through setData, so the write follows the same recordset path and refusal
    // handling as typed values.
    return model->setData(index, checked ? Qt::Unchecked : Qt::Checked, Qt::CheckStateRole);
}

void Bind_Recordset_View(QTableView& view, RecordsetModel& model) {
    view.setModel(&model);
    // An existing RecordsetDelegate is kept; a new one is parented to the view, which then deletes
    // it.
    if (!qobject_cast<RecordsetDelegate*>(view.itemDelegate()))
        view.setItemDelegate(new RecordsetDelegate(&view));
    view.setSelectionBehavior(QAbstractItemView::SelectRows);
    view.setSelectionMode(QAbstractItemView::SingleSelection);

    auto showCurrent = [&view, &model](int row) {
        QItemSelectionModel* selection = view.selectionModel();
        if (!selection) return;
        if (row < 0) {
            selection->clear();
            return;
        }
        // A row the view already shows as current is left alone, which ends the loop between the
        // two connections.
        if (view.currentIndex().row() == row) return;
        const int column = std::max(0, view.currentIndex().column());
        // The view's column is kept where possible. With the current cell in column 4 and three
        // columns, the target is column 2.
        const QModelIndex target = model.index(row, std::min(column, std::max(0, model.columnCount() - 1)));
        selection->setCurrentIndex(target, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        view.scrollTo(target);
    };
    // The model is the context, so this connection ends with the model.
    QObject::connect(view.selectionModel(), &QItemSelectionModel::currentRowChanged, &model,
                     [&view, &model, showCurrent](const QModelIndex& current, const QModelIndex&) {
                         if (!current.isValid() || current.row() == model.currentRow()) return;
                         // A row the recordset cannot go to: back to where it is.
                         if (!model.setCurrentRow(current.row())) showCurrent(model.currentRow());
                     });
    QObject::connect(&model, &RecordsetModel::currentRowChanged, &view, showCurrent);
    // The view starts on the recordset's current row, or with no selection when there is none.
    showCurrent(model.currentRow());
}

WriteRefusedHandler Set_Write_Refused_Handler(WriteRefusedHandler handler) {
    // The handler it replaces is returned, so a caller can put it back later.
    return std::exchange(writeRefused(), std::move(handler));
}

} // namespace jh
