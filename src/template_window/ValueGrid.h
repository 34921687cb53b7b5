#pragma once

#include "platform/widgets/RecordsetModel.h"

#include <QTableView>

namespace jh {

class frmDocument;

// The value rows of the current document as the value grid shows them: type,
// name and value, of which only the value can be changed. A value goes
// through the window's right and type checks before it is stored, and a
// stored value stamps the document as edited.
class ValueModel : public RecordsetModel {
    Q_OBJECT
public:
    static constexpr int kValueColumn = 2;

    ValueModel(frmDocument& window, QObject* parent = nullptr);
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;

private:
    frmDocument& window_;
};

// The value grid: asks for the editing right before a cell opens its editor,
// and turns Enter into Down so that Enter moves to the next row.
class ValueGrid : public QTableView {
    Q_OBJECT
public:
    ValueGrid(frmDocument& window, QWidget* parent = nullptr);

    // Stores what an open cell editor holds and closes it, as leaving the
    // cell does. Commands reached without leaving the cell (a toolbar
    // button, closing the window) call it first, so that what the user
    // typed is what they print or keep.
    void Commit_Edit();

protected:
    bool edit(const QModelIndex& index, EditTrigger trigger, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    frmDocument& window_;
};

// Small pictures standing for the item types "文本", "数字", "日期" and
// "图片" in the value grid's first column.
QIcon Item_Type_Icon(const QString& type);

} // namespace jh
