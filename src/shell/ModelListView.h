#pragma once

#include <QListWidget>
#include <QPoint>
#include <QString>

namespace jh {

// The frequently used templates (常用格式) of the main window's left pane: a
// view of the settings table Model (kept by TemplateLibrary), refilled by
// ModelList. Removing an entry
// removes its row only; the template file stays.
//
// Each item carries its key, the ID written with six digits, "_" and the
// expanded path: the commands read the id and the path back from it.
//
// The popup menu pop1 is a band of the main window's bar: a right click on an
// item asks for it with pop1Requested, and the main window calls pop1_Click
// (or the command methods) when one of its tools is clicked.
class ModelListView : public QListWidget {
    Q_OBJECT
public:
    explicit ModelListView(QWidget* parent = nullptr);

    // Refills the list from Model: one item for each row with an ID above 0
    // whose path names an existing file. An error ends the filling at that
    // row, keeping the items added so far.
    void ModelList();

    // The key of an item, and the id and path read back from it.
    static QString Item_Key(const QListWidgetItem* item);
    static qint64 Item_ID(const QListWidgetItem* item);
    static QString Item_Path(const QListWidgetItem* item);
    // Adds an item as ModelList makes it (key, text, icon).
    QListWidgetItem* Add_Item(qint64 id, const QString& theName, const QString& path);
    QListWidgetItem* Selected_Item() const;

    // The right mouse button released: asks for pop1 when an item is selected.
    void ListView1_MouseUp(Qt::MouseButton button, const QPoint& globalPos);
    // A double click: opens the selected item's file.
    void ListView1_DblClick();
    // The end of a label edit: stores the text as typed as the entry's name.
    // False when the database refused it (the item then keeps its old text).
    bool ListView1_AfterLabelEdit(QListWidgetItem* item, const QString& newText);

    // The tools of pop1 by name ("vyqOpen", "vyqChong", "vyqDelModel",
    // "vyqDOC", "vyqRefresh"); an unknown name does nothing.
    void pop1_Click(const QString& toolName);
    void vyqOpen_Click();     // 打开
    void vyqChong_Click();    // 重命名
    void vyqDelModel_Click(); // 删除
    void vyqDOC_Click();      // 设为启动文档

signals:
    // A frequently used template is to be opened.
    void openRequested(const QString& path);
    // Show the popup pop1 at the given screen position.
    void pop1Requested(const QPoint& globalPos);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
};

} // namespace jh
