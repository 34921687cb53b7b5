/*
 * Fills a list widget with the frequently used templates and runs their popup commands. Each item
 * stores a key string built as the id padded to six digits, "_" and the path. Item_ID and
 * Item_Path split that key again, so every command works from the selected item alone. Label edits
 * go through a delegate, which writes the new text only when ListView1_AfterLabelEdit has stored
 * it. Database errors from a rename or a removal are shown in a message box and leave the item
 * unchanged.
 */
#include "shell/ModelListView.h"

#include "platform/db/Database.h"
#include "platform/dialogs/MessageBox.h"
#include "shell/TemplateLibrary.h"

#include <QApplication>
#include <QFileInfo>
#include <QLineEdit>
#include <QMap>
#include <QMouseEvent>
#include <QStyle>
#include <QStyledItemDelegate>

#include <functional>

namespace jh {

namespace {

// This is the data role that holds the item key, apart from the text shown.
constexpr int kKeyRole = Qt::UserRole;

// The editor's text reaches the model only when accept_ returns true, so a refused rename leaves
// the old label on the item.
class LabelEditDelegate : public QStyledItemDelegate {
public:
    using Accept = std::function<bool(const QModelIndex&, const QString&)>;
    LabelEditDelegate(Accept accept, QObject* parent)
        : QStyledItemDelegate(parent), accept_(std::move(accept)) {}

    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override {
        auto* line = qobject_cast<QLineEdit*>(editor);
        // An editor other than a line edit stores nothing.
        if (!line) return;
        const QString typed = line->text();
        if (accept_(index, typed)) model->setData(index, typed, Qt::EditRole);
    }

private:
    Accept accept_;
};

// The result is the trimmed path, or empty unless it names an existing file.
QString existingPath(const QString& path) {
    const QString p = path.trimmed();
    return !p.isEmpty() && QFileInfo(p).isFile() ? p : QString();
}

} // namespace

ModelListView::ModelListView(QWidget* parent) : QListWidget(parent) {
    // With single selection, Selected_Item's first selected item is the only one.
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::SelectedClicked | QAbstractItemView::EditKeyPressed);
    // The view is the delegate's parent and so owns it. Every accepted edit passes through
    // ListView1_AfterLabelEdit.
    setItemDelegate(new LabelEditDelegate(
        [this](const QModelIndex& index, const QString& text) {
            return ListView1_AfterLabelEdit(itemFromIndex(index), text);
        },
        this));
    connect(this, &QListWidget::itemDoubleClicked, this, [this] { ListView1_DblClick(); });
}

// A null item gives an empty key, so Item_ID gives 0 and Item_Path gives empty.
QString ModelListView::Item_Key(const QListWidgetItem* item) {
    return item ? item->data(kKeyRole).toString() : QString();
}

qint64 ModelListView::Item_ID(const QListWidgetItem* item) {
    // The id is written with at least six digits; reading up to the "_"
    // keeps ids beyond 999999 whole as well.
    const QString key = Item_Key(item);
    // For example, the key "000042_C:/t.mdb" gives "000042", which becomes 42.
    return key.left(key.indexOf(QLatin1Char('_'))).toLongLong();
}

QString ModelListView::Item_Path(const QListWidgetItem* item) {
    const QString key = Item_Key(item);
    // Only the first "_" splits the key, so the path "C:/a_b.mdb" stays whole. A key without "_"
    // gives no path.
    const qsizetype separator = key.indexOf(QLatin1Char('_'));
    return separator < 0 ? QString() : key.mid(separator + 1);
}

// A blank name shows the id padded to four digits, so id 7 shows as "0007" and gets the key
// "000007_" followed by the path.
QListWidgetItem* ModelListView::Add_Item(qint64 id, const QString& theName, const QString& path) {
    const QString name = theName.trimmed();
    auto* item = new QListWidgetItem(
        QApplication::style()->standardIcon(QStyle::SP_FileIcon),
        name.isEmpty() ? QStringLiteral("%1").arg(id, 4, 10, QLatin1Char('0')) : name, this);
    item->setData(kKeyRole, QStringLiteral("%1").arg(id, 6, 10, QLatin1Char('0')) + QLatin1Char('_') + path);
    // Without this flag the edit triggers set in the constructor would not open an editor.
    item->setFlags(item->flags() | Qt::ItemIsEditable);
    return item;
}

QListWidgetItem* ModelListView::Selected_Item() const {
    const QList<QListWidgetItem*> selected = selectedItems();
    return selected.isEmpty() ? nullptr : selected.first();
}

// The list is cleared first, so no item or key from an earlier fill remains.
void ModelListView::ModelList() {
    clear();
    for (const LibraryEntry& entry : TemplateLibrary().Frequently_Used())
        Add_Item(entry.id, entry.name, entry.path);
}

void ModelListView::ListView1_MouseUp(Qt::MouseButton button, const QPoint& globalPos) {
    // The popup is requested only when the press left an item selected (see mousePressEvent).
    if (button == Qt::RightButton && Selected_Item()) emit pop1Requested(globalPos);
}

void ModelListView::ListView1_DblClick() {
    vyqOpen_Click();
}

bool ModelListView::ListView1_AfterLabelEdit(QListWidgetItem* item, const QString& newText) {
    // The rename uses the id from the item's key. False from the library or a database error
    // refuses the edit.
    if (!item) return false;
    try {
        // The text is stored exactly as typed; the list trims it when it is
        // next filled. A row that has gone meanwhile stores nothing.
        if (!TemplateLibrary().Rename_Frequently_Used(Item_ID(item), newText)) return false;
    } catch (const DbError& e) {
        Msg_Box(e.description(), vbOKOnly | vbExclamation);
        return false;
    }
    return true;
}

void ModelListView::pop1_Click(const QString& toolName) {
    // Each tool name maps to a member function. "vyqRefresh" refills the whole list.
    static const QMap<QString, void (ModelListView::*)()> commands{
        {QStringLiteral("vyqOpen"), &ModelListView::vyqOpen_Click},
        {QStringLiteral("vyqChong"), &ModelListView::vyqChong_Click},
        {QStringLiteral("vyqDelModel"), &ModelListView::vyqDelModel_Click},
        {QStringLiteral("vyqDOC"), &ModelListView::vyqDOC_Click},
        {QStringLiteral("vyqRefresh"), &ModelListView::ModelList},
    };
    const auto command = commands.constFind(toolName);
    if (command != commands.constEnd()) (this->*command.value())();
}

void ModelListView::vyqOpen_Click() {
    // The path comes from the item, so an entry whose row has gone still
    // opens its file.
    const QString path = existingPath(Item_Path(Selected_Item()));
    // With nothing selected, or with a file that no longer exists, no signal is sent.
    if (!path.isEmpty()) emit openRequested(path);
}

void ModelListView::vyqChong_Click() {
    // The edit ends in the delegate, which stores the name through ListView1_AfterLabelEdit.
    if (QListWidgetItem* item = Selected_Item()) editItem(item);
}

void ModelListView::vyqDelModel_Click() {
    QListWidgetItem* item = Selected_Item();
    if (!item) return;
    const qint64 id = Item_ID(item);
    // Ids of 0 or below, including an unreadable key, are refused before the user is asked
    // anything.
    if (id <= 0) {
        Msg_Box(QStringLiteral("不能删除该模板"), vbOKOnly | vbExclamation);
        return;
    }
    if (Msg_Box(QStringLiteral("是否删除？"), vbYesNo | vbQuestion) != vbYes) return;
    try {
        // If the library removes no row, the item stays in the list.
        if (!TemplateLibrary().Remove_Frequently_Used(id)) return;
    } catch (const DbError& e) {
        Msg_Box(e.description(), vbOKOnly | vbExclamation);
        return;
    }
    // The item is deleted only after its row is gone, and deleting it takes it out of the list.
    delete item;
}

void ModelListView::vyqDOC_Click() {
    // The path is passed as read from the key, without the existence check that vyqOpen makes.
    TemplateLibrary().Set_Startup_Document(Item_Path(Selected_Item()));
}

void ModelListView::mousePressEvent(QMouseEvent* event) {
    // Any press starts from no selection, so a right click beside the items
    // leaves nothing selected and brings up no popup.
    clearSelection();
    QListWidget::mousePressEvent(event);
}

void ModelListView::mouseReleaseEvent(QMouseEvent* event) {
    // The base class handles the release first, and then only the right button asks for the popup.
    QListWidget::mouseReleaseEvent(event);
    if (event->button() == Qt::RightButton)
        ListView1_MouseUp(Qt::RightButton, event->globalPosition().toPoint());
}

} // namespace jh
