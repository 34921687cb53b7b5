/*
 * Shows the template library as a tree and turns the user's actions on it into library calls. Each
 * node carries a key: "Root" for the single top node, "A" plus the id for a category, and "B" plus
 * the id for a file. kindOf and idOf read these keys back, and most commands first check the kind
 * of the selected node. Load_TreeList rebuilds the whole tree from TemplateLibrary. Context-menu
 * commands arrive by name through Pop2_Click and change the library first, touching the tree only
 * when that succeeded.
 */
#include "shell/TemplateTree.h"

#include "core/Paths.h"
#include "platform/db/Database.h"
#include "platform/dialogs/FileDialog.h"
#include "platform/dialogs/MessageBox.h"
#include "shell/TemplateLibrary.h"

#include <QApplication>
#include <QFileInfo>
#include <QLineEdit>
#include <QMouseEvent>
#include <QStyle>
#include <QStyledItemDelegate>

#include <functional>

namespace jh {

namespace {

// The key and image number live in their own roles beside the shown text, so a rename leaves a
// node's kind and id intact.
constexpr int kKeyRole = Qt::UserRole;
constexpr int kImageRole = Qt::UserRole + 1;

const QString kRootKey = QStringLiteral("Root");
const QString kRootText = QStringLiteral("票据模板列表");
const QString kNewCategoryName = QStringLiteral("类别名称");

// Images of the tree: 1 file, 2 closed category, 3 open category, 4 root,
// 5 selected file.
QIcon treeImage(int image) {
    // Icons come from the current application style; 5 and any other unlisted number give an empty
    // icon.
    QStyle* style = QApplication::style();
    switch (image) {
    case 1: {
        QIcon icon = style->standardIcon(QStyle::SP_FileIcon);
        // A file shows the open-dialog picture while selected, through the Selected mode of the
        // same icon.
        icon.addPixmap(style->standardIcon(QStyle::SP_DialogOpenButton).pixmap(16), QIcon::Selected);
        return icon;
    }
    case 2:
        return style->standardIcon(QStyle::SP_DirClosedIcon);
    case 3:
        return style->standardIcon(QStyle::SP_DirOpenIcon);
    case 4:
        return style->standardIcon(QStyle::SP_DriveHDIcon);
    default:
        return {};
    }
}

// Label edits end here: the text is written to the node only when the tree
// accepts it, so a refused name leaves the old one showing.
class LabelEditDelegate : public QStyledItemDelegate {
public:
    using Accept = std::function<bool(const QModelIndex&, const QString&)>;
    LabelEditDelegate(Accept accept, QObject* parent)
        : QStyledItemDelegate(parent), accept_(std::move(accept)) {}

    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override {
        // Only a line edit, the editor this delegate makes for text, is read; any other editor
        // leaves the node as it was.
        auto* line = qobject_cast<QLineEdit*>(editor);
        if (!line) return;
        const QString typed = line->text();
        // The node gets the text as typed while the library stores it trimmed, so the two can
        // differ by spaces until the next Load_TreeList.
        if (accept_(index, typed)) model->setData(index, typed, Qt::EditRole);
    }

private:
    Accept accept_;
};

qint64 idOf(const QTreeWidgetItem* node) {
    // Example: the key "A12" gives id 12, and the root's "Root" gives "oot", which converts to 0.
    return TemplateTree::Node_ID(node).toLongLong();
}

QChar kindOf(const QTreeWidgetItem* node) {
    const QString key = TemplateTree::Node_Key(node);
    // Gives 'A', 'B' or 'R' (for the root); a null node or a node without a key gives a null
    // character.
    return key.isEmpty() ? QChar() : key.at(0);
}

void reportDbError(const DbError& e) {
    Msg_Box(e.description(), vbOKOnly | vbExclamation);
}

} // namespace

TemplateTree::TemplateTree(QWidget* parent) : QTreeWidget(parent) {
    setHeaderHidden(true);
    setColumnCount(1);
    // With single selection, the first selected item that Selected_Node takes is the only one.
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::SelectedClicked | QAbstractItemView::EditKeyPressed);
    setItemDelegate(new LabelEditDelegate(
        [this](const QModelIndex& index, const QString& text) {
            // The delegate asks this before writing the node, so a blank name or a database error
            // keeps the old text.
            return TreeView1_AfterLabelEdit(itemFromIndex(index), text);
        },
        this));
    connect(this, &QTreeWidget::itemExpanded, this, &TemplateTree::updateCategoryImage);
    connect(this, &QTreeWidget::itemCollapsed, this, &TemplateTree::updateCategoryImage);
    connect(this, &QTreeWidget::itemDoubleClicked, this, [this] { TreeView1_DblClick(); });
}

QString TemplateTree::Node_Key(const QTreeWidgetItem* node) {
    return node ? node->data(0, kKeyRole).toString() : QString();
}

QString TemplateTree::Node_ID(const QTreeWidgetItem* node) {
    return Node_Key(node).mid(1).trimmed();
}

QTreeWidgetItem* TemplateTree::Root_Node() const {
    return topLevelItemCount() > 0 ? topLevelItem(0) : nullptr;
}

QTreeWidgetItem* TemplateTree::Selected_Node() const {
    const QList<QTreeWidgetItem*> selected = selectedItems();
    return selected.isEmpty() ? nullptr : selected.first();
}

QTreeWidgetItem* TemplateTree::Node_By_Key(const QString& key) const {
    // Walks every node depth first and gives the first one with that key. The const_cast is needed
    // because the iterator takes a non-const tree.
    for (QTreeWidgetItemIterator it(const_cast<TemplateTree*>(this)); *it; ++it)
        if (Node_Key(*it) == key) return *it;
    return nullptr;
}

void TemplateTree::setNodeImage(QTreeWidgetItem* node, int image) {
    node->setData(0, kImageRole, image);
    node->setIcon(0, treeImage(image));
}

void TemplateTree::updateCategoryImage(QTreeWidgetItem* node) {
    if (kindOf(node) == u'A') setNodeImage(node, node->isExpanded() ? 3 : 2);
}

QTreeWidgetItem* TemplateTree::addCategoryNode(qint64 id, const QString& name) {
    // Callers make sure the root exists first; New_Category loads the tree when it has none.
    auto* node = new QTreeWidgetItem(Root_Node(), QStringList{name});
    node->setData(0, kKeyRole, QStringLiteral("A%1").arg(id));
    node->setFlags(node->flags() | Qt::ItemIsEditable);
    setNodeImage(node, 2);
    return node;
}

QTreeWidgetItem* TemplateTree::addFileNode(QTreeWidgetItem* category, qint64 id, const QString& name) {
    auto* node = new QTreeWidgetItem(category, QStringList{name});
    node->setData(0, kKeyRole, QStringLiteral("B%1").arg(id));
    node->setFlags(node->flags() | Qt::ItemIsEditable);
    setNodeImage(node, 1);
    return node;
}

void TemplateTree::Load_TreeList() {
    clear();
    setIndentation(10); // 150 twips
    auto* root = new QTreeWidgetItem(this, QStringList{kRootText});
    root->setData(0, kKeyRole, kRootKey);
    root->setFlags(root->flags() & ~Qt::ItemIsEditable);
    setNodeImage(root, 4);
    root->setExpanded(true);

    const TemplateLibrary library;
    for (const LibraryEntry& category : library.Categories()) {
        QTreeWidgetItem* node = addCategoryNode(category.id, category.name);
        // Only files that exist are shown, the default of Category_Files. Rows whose file is gone
        // stay in the library unseen.
        for (const LibraryEntry& file : library.Category_Files(category.id))
            addFileNode(node, file.id, file.name);
    }
}

QMap<QString, bool> TemplateTree::Pop2_Enabled() const {
    QMap<QString, bool> enabled{
        {QStringLiteral("新建类别"), false}, {QStringLiteral("删除类别"), false},
        {QStringLiteral("导入文件"), false}, {QStringLiteral("打开文件"), false},
        {QStringLiteral("移除文件"), false}, {QStringLiteral("重命名"), true},
        {QStringLiteral("刷新"), true},
    };
    const QTreeWidgetItem* node = Selected_Node();
    // No selection is read as 'R', the letter the root's key starts with. So both enable only
    // 新建类别, beside the always-on 重命名 and 刷新.
    switch (node ? kindOf(node).unicode() : u'R') {
    case u'B':
        enabled[QStringLiteral("打开文件")] = true;
        enabled[QStringLiteral("移除文件")] = true;
        break;
    case u'A':
        enabled[QStringLiteral("删除类别")] = true;
        enabled[QStringLiteral("导入文件")] = true;
        break;
    case u'R':
        // With nothing selected a new category is still the one thing to do.
        enabled[QStringLiteral("新建类别")] = true;
        break;
    default:
        break;
    }
    return enabled;
}

void TemplateTree::TreeView1_MouseUp(Qt::MouseButton button, const QPoint& globalPos) {
    if (button != Qt::RightButton) return;
    // The tree only reports which commands apply and where; it builds no menu itself.
    emit pop2Requested(Pop2_Enabled(), globalPos);
}

void TemplateTree::TreeView1_DblClick() {
    if (kindOf(Selected_Node()) == u'B') Open_File();
}

bool TemplateTree::TreeView1_BeforeLabelEdit(const QTreeWidgetItem* node) const {
    // Refuses a null node and the root, so categories and files may be renamed.
    return node && node != Root_Node();
}

bool TemplateTree::TreeView1_AfterLabelEdit(QTreeWidgetItem* node, const QString& newText) {
    if (!node) return false;
    const TemplateLibrary library;
    try {
        // Any node that is not a category is renamed as a file; the root never gets here because
        // its edit is refused.
        return kindOf(node) == u'A' ? library.Rename_Category(idOf(node), newText)
                                    : library.Rename_File(idOf(node), newText);
    } catch (const DbError& e) {
        reportDbError(e);
        return false;
    }
}

void TemplateTree::Pop2_Click(const QString& toolName) {
    // Maps each menu text to its member and is built once, on the first call; an unknown text does
    // nothing.
    static const QMap<QString, void (TemplateTree::*)()> commands{
        {QStringLiteral("新建类别"), &TemplateTree::New_Category},
        {QStringLiteral("删除类别"), &TemplateTree::Delete_Category},
        {QStringLiteral("导入文件"), &TemplateTree::Import_File},
        {QStringLiteral("打开文件"), &TemplateTree::Open_File},
        {QStringLiteral("移除文件"), &TemplateTree::Remove_File},
        {QStringLiteral("重命名"), &TemplateTree::Rename_Node},
        {QStringLiteral("刷新"), &TemplateTree::Refresh_Tree},
    };
    const auto command = commands.constFind(toolName);
    if (command != commands.constEnd()) (this->*command.value())();
}

void TemplateTree::New_Category() {
    // A new category needs the root as its parent, so an empty tree is loaded first.
    if (!Root_Node()) Load_TreeList();
    const TemplateLibrary library;
    qint64 id = 0;
    try {
        id = library.Add_Category(kNewCategoryName);
    } catch (const DbError& e) {
        reportDbError(e);
        return;
    }
    // Zero means there is no settings connection: nothing was added, so nothing is shown.
    if (id == 0) return;
    QTreeWidgetItem* node = addCategoryNode(id, kNewCategoryName);
    // Entries left behind by an earlier category of the same id come along,
    // whether or not their files are still there.
    for (const LibraryEntry& file : library.Category_Files(id, TemplateLibrary::Files::All))
        addFileNode(node, file.id, file.name);
    setCurrentItem(node);
    // The new node is selected and opened for editing so its placeholder name can be replaced at
    // once.
    editItem(node);
}

void TemplateTree::Delete_Category() {
    QTreeWidgetItem* node = Selected_Node();
    if (kindOf(node) != u'A') return;
    if (Msg_Box(QStringLiteral("是否删除") + node->text(0), vbYesNo | vbQuestion, QStringLiteral("请确认")) !=
        vbYes)
        return;
    try {
        // The category's file entries stay in TreeList2; they are simply no
        // longer shown.
        if (!TemplateLibrary().Delete_Category(idOf(node))) return;
    } catch (const DbError& e) {
        reportDbError(e);
        return;
    }
    // Deleting the item takes its file nodes with it.
    delete node;
}

void TemplateTree::Import_File() {
    QTreeWidgetItem* category = Selected_Node();
    if (kindOf(category) != u'A') return;
    FileDialogRequest request;
    request.title = QStringLiteral("打开");
    // The filter is in the text|pattern form that the file dialog request takes.
    request.filter = QStringLiteral("套打文件(*.ftd)|*.ftd");
    request.parent = this;
    const QString path = Open_File_Dialog(request);
    // A cancelled dialog gives empty text, and a path that is not a file is dropped too.
    if (path.isEmpty() || !QFileInfo(path).isFile()) return;
    const QString title = Get_File_Title(path);
    if (title.isEmpty()) {
        Msg_Box(QStringLiteral("文件名错误"), vbOKOnly);
        return;
    }
    qint64 id = 0;
    try {
        // The file's title becomes its shown name, and Add_File stores the path in program-folder
        // form.
        id = TemplateLibrary().Add_File(idOf(category), path, title);
    } catch (const DbError& e) {
        reportDbError(e);
        return;
    }
    if (id != 0) addFileNode(category, id, title);
}

void TemplateTree::Open_File() {
    const QTreeWidgetItem* node = Selected_Node();
    if (kindOf(node) != u'B') return;
    // The path is read afresh from the library instead of being kept on the node, and a blank or
    // missing file is never offered for opening.
    const QString path = TemplateLibrary().File_Path(idOf(node));
    if (path.trimmed().isEmpty() || !QFileInfo(path).isFile()) return;
    emit openRequested(path);
}

void TemplateTree::Remove_File() {
    QTreeWidgetItem* node = Selected_Node();
    if (kindOf(node) != u'B') return;
    if (Msg_Box(node->text(0), vbYesNo | vbQuestion, QStringLiteral("是否移除文件")) != vbYes) return;
    try {
        if (!TemplateLibrary().Remove_File(idOf(node))) return;
    } catch (const DbError& e) {
        reportDbError(e);
        return;
    }
    delete node;
}

void TemplateTree::Rename_Node() {
    QTreeWidgetItem* node = Selected_Node();
    // This goes through the same check as a click or key would, so the root is never edited.
    if (TreeView1_BeforeLabelEdit(node)) editItem(node);
}

void TemplateTree::Refresh_Tree() {
    Load_TreeList();
}

void TemplateTree::mousePressEvent(QMouseEvent* event) {
    // A right click acts on the node already selected; it does not select.
    if (event->button() == Qt::RightButton) {
        // Accepting without calling the base keeps the selection and the current node unchanged.
        event->accept();
        return;
    }
    QTreeWidget::mousePressEvent(event);
}

void TemplateTree::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::RightButton) {
        event->accept();
        // The menu is requested on release, at the pointer's screen position.
        TreeView1_MouseUp(Qt::RightButton, event->globalPosition().toPoint());
        return;
    }
    QTreeWidget::mouseReleaseEvent(event);
}

bool TemplateTree::edit(const QModelIndex& index, EditTrigger trigger, QEvent* event) {
    // An invalid index is passed on to the base, which decides by itself.
    if (index.isValid() && !TreeView1_BeforeLabelEdit(itemFromIndex(index))) return false;
    return QTreeWidget::edit(index, trigger, event);
}

} // namespace jh
