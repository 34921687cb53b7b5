/*
 * Shows a fixed-size modal grid of a template's report columns: name, print flag, order, width and
 * calculation. A ValueListModel proxy sits between the RecordsetModel and the QTableView, turning
 * stored values into captions on read and captions back into values on write, and
 * ValueListDelegate edits those columns with a combo box. The dialog loads its data on first show.
 * When a handler is installed, Show_Report_Fields instead calls Form_Load itself and passes the
 * loaded dialog to the handler rather than running exec.
 */
#include "template_window/frmRepField.h"

#include "core/GridStyle.h"
#include "platform/db/Database.h"
#include "platform/widgets/RecordsetModel.h"
#include "template_window/DataControl.h"
#include "template_window/ReportColumns.h"
#include "platform/widgets/ChildLinks.h"

#include <QComboBox>
#include <QTableView>
#include <QVBoxLayout>

namespace jh {

// ---------------------------------------------------------------------------
// Value lists

void ValueListModel::setValueList(int column, const ValueList& list, bool yesNo) {
    // Entries are appended without checking for duplicates; find returns the first match, so a
    // later list for the same column is never used.
    columns_.append(Column{column, list, yesNo});
}

const ValueListModel::Column* ValueListModel::find(int column) const {
    for (const Column& c : columns_)
        if (c.column == column) return &c;
    return nullptr;
}

const ValueListModel::ValueList* ValueListModel::valueList(int column) const {
    const Column* c = find(column);
    return c ? &c->list : nullptr;
}

QVariant ValueListModel::data(const QModelIndex& index, int role) const {
    const Column* c = index.isValid() ? find(index.column()) : nullptr;
    if (!c) return QIdentityProxyModel::data(index, role);
    // Returning no check state stops the view drawing a checkbox, so a yes/no column shows only
    // its caption.
    if (role == Qt::CheckStateRole) return {};
    if (role != Qt::DisplayRole && role != Qt::EditRole) return QIdentityProxyModel::data(index, role);
    const QModelIndex source = mapToSource(index);
    int value = 0;
    if (c->yesNo) {
        // A checked source cell reads as -1 and anything else as 0, matching the -1/0 list the
        // dialog installs for column 1.
        value = source.data(Qt::CheckStateRole).toInt() == Qt::Checked ? -1 : 0;
    } else {
        const QString text = source.data(Qt::EditRole).toString();
        // Without this, toInt would turn empty text into 0 and show the caption for 0 on a blank
        // cell.
        if (text.isEmpty()) return QString();
        value = text.toInt();
    }
    for (const auto& [v, caption] : c->list)
        if (v == value) return caption;
    // A value with no caption is shown as its number, e.g. 7 displays as "7".
    return QString::number(value);
}

Qt::ItemFlags ValueListModel::flags(const QModelIndex& index) const {
    Qt::ItemFlags f = QIdentityProxyModel::flags(index);
    const Column* c = index.isValid() ? find(index.column()) : nullptr;
    // Yes/no columns trade the checkable flag for editable, so the delegate's combo box edits them
    // instead of a checkbox toggle.
    if (c && c->yesNo && (f & Qt::ItemIsUserCheckable))
        f = (f & ~Qt::ItemIsUserCheckable) | Qt::ItemIsEditable;
    return f;
}

bool ValueListModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    const Column* c = index.isValid() ? find(index.column()) : nullptr;
    if (!c) return QIdentityProxyModel::setData(index, value, role);
    if (role != Qt::EditRole) return false;
    std::optional<int> chosen;
    const QString text = value.toString();
    for (const auto& [v, caption] : c->list)
        if (caption == text || QString::number(v) == text) chosen = v;
    // Text matching nothing leaves the source untouched and reports failure.
    if (!chosen) return false;
    const QModelIndex source = mapToSource(index);
    if (c->yesNo)
        return sourceModel()->setData(source, *chosen != 0 ? Qt::Checked : Qt::Unchecked, Qt::CheckStateRole);
    return sourceModel()->setData(source, QString::number(*chosen), Qt::EditRole);
}

QWidget* ValueListDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                                         const QModelIndex& index) const {
    const auto* model = qobject_cast<const ValueListModel*>(index.model());
    const ValueListModel::ValueList* list = model ? model->valueList(index.column()) : nullptr;
    // Columns without a value list, or views over other models, fall back to the default editor.
    if (!list) return QStyledItemDelegate::createEditor(parent, option, index);
    auto* combo = new QComboBox(parent);
    for (const auto& item : *list)
        combo->addItem(item.second);
    return combo;
}

void ValueListDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const {
    if (auto* combo = qobject_cast<QComboBox*>(editor)) {
        // If the displayed text is a bare number not in the list, findText gives -1 and the combo
        // starts with nothing selected.
        combo->setCurrentIndex(combo->findText(index.data(Qt::DisplayRole).toString()));
        return;
    }
    QStyledItemDelegate::setEditorData(editor, index);
}

void ValueListDelegate::setModelData(QWidget* editor, QAbstractItemModel* model,
                                     const QModelIndex& index) const {
    if (auto* combo = qobject_cast<QComboBox*>(editor)) {
        // The caption is passed as-is; ValueListModel::setData maps it back to the stored value.
        model->setData(index, combo->currentText(), Qt::EditRole);
        return;
    }
    QStyledItemDelegate::setModelData(editor, model, index);
}

// ---------------------------------------------------------------------------
// The dialog

frmRepField::frmRepField(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint) {
    setWindowTitle(QStringLiteral("报表字段选择"));
    setModal(true);
    data_ = new DataControl(this);
    records_ = new RecordsetModel(this);
    records_->setColumns({{QStringLiteral("TheName"), QStringLiteral("字段")},
                          {QStringLiteral("isPrint"), QStringLiteral("是否打印")},
                          {QStringLiteral("PrintOrder"), QStringLiteral("顺序")},
                          {QStringLiteral("ColWidth"), QStringLiteral("列宽")},
                          {QStringLiteral("Calc"), QStringLiteral("运算")}});
    proxy_ = new ValueListModel(this);
    proxy_->setSourceModel(records_);
    // Column indices follow the setColumns order above: 1 is isPrint, 4 is Calc.
    proxy_->setValueList(1, {{-1, QStringLiteral("打印")}, {0, QStringLiteral("不打印")}}, true);
    proxy_->setValueList(4,
                         {{CalcNone, QStringLiteral("不运算")},
                          {CalcSum, QStringLiteral("求和")},
                          {CalcAverage, QStringLiteral("平均值")},
                          {CalcMax, QStringLiteral("最大值")},
                          {CalcMin, QStringLiteral("最小值")},
                          {CalcCount, QStringLiteral("记录数")}},
                         false);
    grid_ = new QTableView(this);
    grid_->setModel(proxy_);
    grid_->setItemDelegate(new ValueListDelegate(grid_));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(grid_);
    resize(560, 360);
    // Fixing the size to the size just set keeps the dialog at 560x360.
    setFixedSize(size());
    // Keeps the grid's model pointed at whatever recordset the data control currently holds.
    connect(data_, &DataControl::recordsetChanged, records_,
            [this](Recordset* rs) { records_->setRecordset(rs); });
}

frmRepField::~frmRepField() {
    // Nothing the base class deletes after this object's members may reach
    // them.
    Cut_Links_From_Children(*this);
    records_->setRecordset(nullptr);
}

bool frmRepField::Form_Load() {
    // Set before loading, so a failed load is not retried by showEvent.
    loaded_ = true;
    try {
        data_->setDatabaseName(FileName);
        data_->setRecordSource(Report_Columns_Source());
        data_->Refresh();
        records_->setRecordset(data_->recordset());
    } catch (const DbError&) {
        // On a database error the grid is left empty and unstyled, and the caller sees false.
        records_->setRecordset(nullptr);
        return false;
    }
    Style_Grid(*grid_, *records_);
    return true;
}

void frmRepField::showEvent(QShowEvent* event) {
    if (!loaded_) Form_Load();
    QDialog::showEvent(event);
    // Done after the base handler so the dialog's size is final; it places the dialog's centre on
    // the owner's centre in global coordinates.
    if (QWidget* owner = parentWidget()) move(owner->mapToGlobal(owner->rect().center()) - rect().center());
}

namespace {

RepFieldHandler& repFieldHandler() {
    // Function-local static, created on first use and shared by both functions below.
    static RepFieldHandler h;
    return h;
}

} // namespace

void Show_Report_Fields(const QString& templatePath, QWidget* parent) {
    frmRepField dialog(parent);
    dialog.FileName = templatePath;
    if (const RepFieldHandler& h = repFieldHandler()) {
        // The dialog is never shown on this path, so Form_Load must be called here; the dialog is
        // destroyed when the function returns.
        dialog.Form_Load();
        h(dialog);
        return;
    }
    dialog.exec();
}

RepFieldHandler Set_Report_Fields_Handler(RepFieldHandler handler) {
    // Returns the old handler so a caller can restore it; installing an empty handler brings back
    // the exec path.
    RepFieldHandler previous = std::move(repFieldHandler());
    repFieldHandler() = std::move(handler);
    return previous;
}

} // namespace jh
