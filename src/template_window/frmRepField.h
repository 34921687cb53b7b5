#pragma once

#include <QDialog>
#include <QIdentityProxyModel>
#include <QList>
#include <QString>
#include <QStyledItemDelegate>

#include <functional>

#include <utility>

class QTableView;

namespace jh {

class DataControl;
class RecordsetModel;

// Shows the values of chosen columns of a grid by their captions (a Yes/No
// field as "打印"/"不打印", a code as "求和", …) and takes a caption or a
// value back, writing the value through the grid's model.
class ValueListModel : public QIdentityProxyModel {
    Q_OBJECT
public:
    using ValueList = QList<std::pair<int, QString>>; // value, caption
    explicit ValueListModel(QObject* parent = nullptr) : QIdentityProxyModel(parent) {}
    void setValueList(int column, const ValueList& list, bool yesNo);
    const ValueList* valueList(int column) const;

    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;

private:
    struct Column {
        int column;
        ValueList list;
        bool yesNo;
    };
    const Column* find(int column) const;
    QList<Column> columns_;
};

// Edits a value-list column with a drop-down list of its captions.
class ValueListDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;
};

// 报表字段选择: the template's Report rows in a grid bound to the file, where
// the user chooses the statistics report's columns, their order, widths and
// statistics. Edits are stored as they are made; the window's close box
// ends it.
class frmRepField : public QDialog {
    Q_OBJECT
public:
    explicit frmRepField(QWidget* parent = nullptr);
    ~frmRepField() override;

    // The template file to edit; set before the dialog is shown.
    QString FileName;

    // Binds the grid to FileName's Report rows (the dialog's load). False
    // when the file cannot be bound; the grid is then empty.
    bool Form_Load();

    QTableView* grid() const { return grid_; }
    ValueListModel* model() const { return proxy_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    DataControl* data_ = nullptr;
    RecordsetModel* records_ = nullptr;
    ValueListModel* proxy_ = nullptr;
    QTableView* grid_ = nullptr;
    bool loaded_ = false;
};

// rep_Fields: the column dialog for the template, shown modally. Tests may
// answer it instead of a user (the handler receives the loaded dialog).
using RepFieldHandler = std::function<void(frmRepField&)>;
void Show_Report_Fields(const QString& templatePath, QWidget* parent);
RepFieldHandler Set_Report_Fields_Handler(RepFieldHandler handler);

} // namespace jh
