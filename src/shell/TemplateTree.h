#pragma once

#include <QMap>
#include <QPoint>
#include <QString>
#include <QTreeWidget>

namespace jh {

// The template library tree of the main window's left pane: categories
// (table TreeList1) with the template files registered under them (table
// TreeList2), both in the settings database and kept by TemplateLibrary. The
// tables are the truth; the nodes are rebuilt from them by Load_TreeList. Registering, removing and
// deleting change only the rows: no template file is ever copied, moved or
// deleted here.
//
// Node keys: "Root" for the root, "A" followed by the TreeList1 ID for a
// category, "B" followed by the TreeList2 ID for a file.
//
// The popup menu Pop2 is a band of the main window's bar: a right click asks
// for it with pop2Requested, and the main window calls Pop2_Click (or the
// command methods) when one of its tools is clicked.
class TemplateTree : public QTreeWidget {
    Q_OBJECT
public:
    explicit TemplateTree(QWidget* parent = nullptr);

    // Rebuilds every node from the tables; a failing step is skipped.
    void Load_TreeList();

    // Node keys.
    static QString Node_Key(const QTreeWidgetItem* node);
    // The id of a node: its key without the first character, trimmed.
    static QString Node_ID(const QTreeWidgetItem* node);
    QTreeWidgetItem* Node_By_Key(const QString& key) const;
    QTreeWidgetItem* Root_Node() const;
    QTreeWidgetItem* Selected_Node() const;

    // The tools of Pop2 by name ("新建类别", "删除类别", "导入文件",
    // "打开文件", "移除文件", "重命名", "刷新") and whether each is enabled
    // for the selected node.
    QMap<QString, bool> Pop2_Enabled() const;

    // The right mouse button released over the tree: works out the enabled
    // tools of Pop2 and asks for the popup. Other buttons do nothing.
    void TreeView1_MouseUp(Qt::MouseButton button, const QPoint& globalPos);
    // A double click: opens the selected node when it is a file.
    void TreeView1_DblClick();
    // The start of a label edit: refused for the root.
    bool TreeView1_BeforeLabelEdit(const QTreeWidgetItem* node) const;
    // The end of a label edit with the new text: stores the trimmed name and
    // gives true, or refuses a blank name (or one the database refuses) with
    // false, the node keeping its old text.
    bool TreeView1_AfterLabelEdit(QTreeWidgetItem* node, const QString& newText);

    // The tools of Pop2, by name; an unknown name does nothing.
    void Pop2_Click(const QString& toolName);
    void New_Category();    // 新建类别
    void Delete_Category(); // 删除类别
    void Import_File();     // 导入文件
    void Open_File();       // 打开文件
    void Remove_File();     // 移除文件
    void Rename_Node();     // 重命名
    void Refresh_Tree();    // 刷新

signals:
    // A registered template is to be opened (its path, macros expanded).
    void openRequested(const QString& path);
    // Show the popup Pop2 at the given screen position with these tools
    // enabled (names as Pop2_Enabled gives them).
    void pop2Requested(const QMap<QString, bool>& enabledTools, const QPoint& globalPos);

protected:
    using QTreeWidget::edit;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    bool edit(const QModelIndex& index, EditTrigger trigger, QEvent* event) override;

private:
    QTreeWidgetItem* addCategoryNode(qint64 id, const QString& name);
    QTreeWidgetItem* addFileNode(QTreeWidgetItem* category, qint64 id, const QString& name);
    void setNodeImage(QTreeWidgetItem* node, int image);
    void updateCategoryImage(QTreeWidgetItem* node);
};

} // namespace jh
