// The value grid of the documents tab: the current document's manual value
// rows, the type check of an edited value, the editing right and the change
// stamp of the document.

#include "template_window/frmDocument.h"

#include "core/AppState.h"
#include "core/FileInUse.h"
#include "core/Helpers.h"
#include "core/Paths.h"
#include "core/Rights.h"
#include "output/ItemValues.h"
#include "output/TemplateStore.h"
#include "platform/base/Text.h"
#include "platform/base/Units.h"
#include "platform/db/Database.h"
#include "platform/db/Recordset.h"
#include "platform/dialogs/FileDialog.h"
#include "platform/dialogs/MessageBox.h"
#include "platform/widgets/ValueListPopup.h"
#include "template_window/DataControl.h"
#include "template_window/DatumRecords.h"
#include "template_window/DatumTables.h"
#include "template_window/ItemDefinitions.h"
#include "template_window/ValueEntry.h"
#include "template_window/ValueGrid.h"

#include <QAction>
#include <QApplication>
#include <QFileInfo>
#include <QHash>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMetaProperty>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QStyle>
#include <QStyleOptionButton>

#include <algorithm>

namespace jh {

namespace {

const auto kNumber = QStringLiteral("数字");
const auto kDate = QStringLiteral("日期");
const auto kPicture = QStringLiteral("图片");

} // namespace

// ---------------------------------------------------------------------------
// Type pictures

QIcon Item_Type_Icon(const QString& type) {
    static QHash<QString, QIcon> cache;
    if (auto it = cache.constFind(type); it != cache.constEnd()) return *it;
    struct Look {
        QColor colour;
        QString mark;
    };
    Look look{QColor(40, 90, 170), QStringLiteral("T")};
    if (type == kNumber) look = {QColor(30, 130, 60), QStringLiteral("#")};
    if (type == kDate) look = {QColor(200, 110, 20), QStringLiteral("D")};
    if (type == kPicture) look = {QColor(130, 50, 150), QStringLiteral("P")};
    QPixmap pixmap(19, 14);
    pixmap.fill(Qt::transparent);
    {
        QPainter p(&pixmap);
        p.setRenderHint(QPainter::Antialiasing);
        p.setBrush(look.colour);
        p.setPen(Qt::NoPen);
        p.drawRoundedRect(QRectF(0.5, 0.5, 18, 13), 3, 3);
        p.setPen(Qt::white);
        QFont f = p.font();
        f.setPixelSize(10);
        f.setBold(true);
        p.setFont(f);
        p.drawText(QRect(0, 0, 19, 14), Qt::AlignCenter, look.mark);
    }
    const QIcon icon(pixmap);
    cache.insert(type, icon);
    return icon;
}

// ---------------------------------------------------------------------------
// The model, the delegate and the grid

ValueModel::ValueModel(frmDocument& window, QObject* parent) : RecordsetModel(parent), window_(window) {}

Qt::ItemFlags ValueModel::flags(const QModelIndex& index) const {
    Qt::ItemFlags f = RecordsetModel::flags(index);
    if (index.column() != kValueColumn) f &= ~Qt::ItemIsEditable;
    return f;
}

QVariant ValueModel::data(const QModelIndex& index, int role) const {
    if (index.column() == kValueColumn && role == Qt::DisplayRole) {
        // A cell shows one line of its value: its beginning is all a cell
        // can show, and drawing more would lay out the whole of it.
        const QString value = RecordsetModel::data(index, role).toString();
        return value.size() > kCellChars ? value.left(kCellChars) : value;
    }
    if (index.column() == 0) {
        // The type shows as its picture instead of its text.
        const QString type = RecordsetModel::data(index, Qt::DisplayRole).toString();
        if (role == Qt::DecorationRole) return Item_Type_Icon(type);
        if (role == Qt::ToolTipRole) return type;
        if (role == Qt::DisplayRole) return QVariant();
    }
    return RecordsetModel::data(index, role);
}

bool ValueModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (role != Qt::EditRole || index.column() != kValueColumn) return false;
    if (!window_.TDBGrid1_BeforeCellEdit()) return false;
    // The check asks about the row being stored, so that row becomes current.
    setCurrentRow(index.row());
    if (!window_.TDBGrid1_BeforeColUpdate(value.toString())) return false;
    if (!RecordsetModel::setData(index, value, role)) return false;
    window_.TDBGrid1_AfterCellUpdate();
    return true;
}

QString Editor_Text(const QWidget* editor) {
    const QMetaProperty property = editor->metaObject()->userProperty();
    return property.isValid() ? property.read(editor).toString() : QString();
}

namespace {

// Keys that leave the cell being edited.
bool leavesCell(int key) {
    switch (key) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
        return true;
    default:
        return false;
    }
}

} // namespace

ValueDelegate::ValueDelegate(ValueGrid& grid) : RecordsetDelegate(&grid), grid_(grid) {}

QWidget* ValueDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                                     const QModelIndex& index) const {
    QWidget* editor = RecordsetDelegate::createEditor(parent, option, index);
    auto* line = qobject_cast<QLineEdit*>(editor);
    if (!line) return editor;
    if (index.column() != ValueModel::kValueColumn || grid_.window_.Value_List().isEmpty()) return editor;
    // The cell's drop-down button opens the value list; a pick hands the
    // value over at once, as leaving the cell would, marked as picked.
    QAction* drop = line->addAction(Drop_Down_Icon(line->palette()), QLineEdit::TrailingPosition);
    drop->setObjectName(QStringLiteral("ValueListButton"));
    connect(drop, &QAction::triggered, line, [this, line, drop] {
        QRect button;
        for (QObject* shown : drop->associatedObjects())
            if (auto* widget = qobject_cast<QWidget*>(shown);
                widget && widget != line && line->isAncestorOf(widget))
                button = widget->geometry();
        auto* popup = ValueListPopup::Drop_Down(line, line->rect(), button, grid_.window_.Value_List(),
                                                ValueListPopup::Side::Below);
        connect(popup, &ValueListPopup::picked, line, [this, line](int, const QString& entry) {
            line->setText(entry);
            grid_.window_.Mark_Value_Pick();
            emit const_cast<ValueDelegate*>(this)->commitData(line);
            emit const_cast<ValueDelegate*>(this)->closeEditor(line, QAbstractItemDelegate::NoHint);
        });
    });
    return editor;
}

void ValueDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const {
    RecordsetDelegate::paint(painter, option, index);
    const QRect button = grid_.Drop_Down_Rect(index);
    if (button.isEmpty()) return;
    QStyleOptionButton look;
    look.rect = button;
    look.state = QStyle::State_Enabled | QStyle::State_Raised;
    QStyle* style = grid_.style();
    style->drawControl(QStyle::CE_PushButtonBevel, &look, painter, &grid_);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(Qt::NoPen);
    painter->setBrush(option.palette.color(QPalette::ButtonText));
    painter->drawPolygon(Drop_Down_Arrow(button));
    painter->restore();
}

void ValueDelegate::setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const {
    Q_UNUSED(model);
    grid_.window_.Take_Value_Entry(index.row(), Editor_Text(editor));
}

bool ValueDelegate::eventFilter(QObject* object, QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        auto* editor = qobject_cast<QWidget*>(object);
        if (editor && leavesCell(key->key())) {
            grid_.End_Edit_With_Key(editor, key->key(), key->modifiers());
            return true;
        }
    }
    return RecordsetDelegate::eventFilter(object, event);
}

ValueGrid::ValueGrid(frmDocument& window, QWidget* parent) : QTableView(parent), window_(window) {}

bool ValueGrid::edit(const QModelIndex& index, EditTrigger trigger, QEvent* event) {
    // A picture row takes its value from a file chooser, not from typing.
    if (trigger == DoubleClicked && index.isValid() && window_.Value_Row_Type(index.row()) == kPicture) {
        window_.Choose_Value_Picture(index.row());
        return false;
    }
    // A value longer than a line holds is shown, not edited, in a line: put
    // into one it would be cut.
    if (index.isValid() && index.data(Qt::EditRole).toString().size() > kLineEditChars) return false;
    if (state() != EditingState && index.isValid() && (model()->flags(index) & Qt::ItemIsEditable)) {
        bool opens = trigger == AllEditTriggers || (editTriggers() & trigger);
        if (trigger == AnyKeyPressed && event && event->type() == QEvent::KeyPress)
            opens = opens && !static_cast<QKeyEvent*>(event)->text().isEmpty();
        if (opens && !window_.TDBGrid1_BeforeCellEdit()) return false;
    }
    return QTableView::edit(index, trigger, event);
}

void ValueGrid::Commit_Edit() {
    move_.reset();
    if (state() != EditingState) return;
    QWidget* editor = nullptr;
    if (QWidget* focus = QApplication::focusWidget(); focus && viewport()->isAncestorOf(focus))
        editor = focus;
    if (!editor) {
        for (QWidget* child : viewport()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            if (child->isVisible()) editor = child;
    }
    if (!editor) return;
    commitData(editor);
    closeEditor(editor, QAbstractItemDelegate::NoHint);
}

void ValueGrid::End_Edit_With_Key(QWidget* editor, int key, Qt::KeyboardModifiers modifiers) {
    // The commit only hands the text over; the editor goes before any
    // question comes.
    commitData(editor);
    closeEditor(editor, QAbstractItemDelegate::NoHint);
    if (window_.Has_Value_Entry())
        move_ = Move{key, modifiers, {}};
    else
        Move_By_Key(key, modifiers);
}

void ValueGrid::Finish_Move(bool stored) {
    if (!move_) return;
    const Move move = *std::exchange(move_, std::nullopt);
    if (!stored || !model() || model()->rowCount() == 0) return;
    if (move.target.isValid())
        setCurrentIndex(move.target);
    else if (move.key != 0)
        Move_By_Key(move.key, move.modifiers);
}

void ValueGrid::Move_By_Key(int key, Qt::KeyboardModifiers modifiers) {
    QKeyEvent replay(QEvent::KeyPress, key, modifiers);
    keyPressEvent(&replay);
}

void ValueGrid::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        QKeyEvent down(QEvent::KeyPress, Qt::Key_Down, event->modifiers());
        QTableView::keyPressEvent(&down);
        event->accept();
        return;
    }
    QTableView::keyPressEvent(event);
}

QRect ValueGrid::Drop_Down_Rect(const QModelIndex& index) const {
    if (!index.isValid() || index.column() != ValueModel::kValueColumn || index != currentIndex() ||
        window_.Value_List().isEmpty())
        return {};
    const QRect cell = visualRect(index);
    const int width = std::min(cell.width(), Twips_To_Pixels(240, logicalDpiX()));
    return QRect(cell.right() - width + 1, cell.top(), width, cell.height());
}

void ValueGrid::Open_Value_List() {
    // What the overlay held goes to the row first, so that the list opens on
    // the stored value.
    window_.Settle_Value_Entry();
    const QModelIndex cell = currentIndex();
    const QRect button = Drop_Down_Rect(cell);
    if (button.isEmpty() || !window_.TDBGrid1_BeforeCellEdit()) return;
    // The list drops from the cell; a pick is stored as a value typed into
    // the cell and picked from its list.
    auto* popup = ValueListPopup::Drop_Down(viewport(), visualRect(cell), button, window_.Value_List(),
                                            ValueListPopup::Side::Below);
    const QPersistentModelIndex picking(cell);
    connect(popup, &ValueListPopup::picked, this, [this, picking](int, const QString& entry) {
        if (!picking.isValid()) return;
        window_.Mark_Value_Pick();
        window_.Take_Value_Entry(picking.row(), entry, frmDocument::ValueSource::Cell);
    });
    // Closed without a pick: the row is as it was, and the overlay takes the
    // keys again.
    connect(popup, &ValueListPopup::dismissed, this, [this] { window_.Place_Text3(false); });
}

void ValueGrid::paintEvent(QPaintEvent* event) {
    QTableView::paintEvent(event);
    if (!window_.Values_Unread()) return;
    // Rows that could not be read are not an empty document: the grid says
    // why it is empty.
    QPainter painter(viewport());
    painter.setPen(palette().color(QPalette::WindowText));
    const QRect area = viewport()->rect().adjusted(8, 8, -8, -8);
    painter.drawText(area, Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, window_.Values_Unread_Text());
}

void ValueGrid::mousePressEvent(QMouseEvent* event) {
    // A click on a grid whose rows could not be read reads them again.
    if (window_.Values_Unread()) {
        event->accept();
        window_.Reread_Values(true);
        return;
    }
    if (event->button() == Qt::LeftButton &&
        Drop_Down_Rect(currentIndex()).contains(event->position().toPoint())) {
        event->accept();
        Open_Value_List();
        return;
    }
    // The click took the focus from an editor whose value now waits to be
    // settled: the click moves the grid only once that value is stored.
    if (window_.Has_Value_Entry()) {
        move_ = Move{0, Qt::NoModifier, QPersistentModelIndex(indexAt(event->position().toPoint()))};
        event->accept();
        return;
    }
    QTableView::mousePressEvent(event);
}

// ---------------------------------------------------------------------------
// The window's handling

void frmDocument::buildValueEditing() {
    QAbstractItemDelegate* plain = TDBGrid1->itemDelegate();
    TDBGrid1->setItemDelegate(new ValueDelegate(*TDBGrid1));
    delete plain;
    // The content view edits the current value like the grid's cell does;
    // its text is handed over when it loses the focus.
    Text4->setReadOnly(false);
    Text4->installEventFilter(this);
    connect(model1, &QAbstractItemModel::dataChanged, this, [this] {
        if (!Text4->document()->isModified()) Show_Current_Value();
    });
    connect(model1, &QAbstractItemModel::modelReset, this, [this] {
        if (!Text4->document()->isModified()) Show_Current_Value();
    });
}

void frmDocument::Data1_Reposition() {
    Show_Current_Value();
    oldContent_ = Text3->text();
    // The right is asked again for the row now current.
    overlayRight_ = false;
}

ValueView Value_View_Text(const QString& value) {
    const auto shortLines = [&] {
        for (qsizetype start = 0; start <= value.size();) {
            qsizetype end = value.indexOf(QLatin1Char('\n'), start);
            if (end < 0) end = value.size();
            if (end - start > kViewLineChars) return false;
            start = end + 1;
        }
        return true;
    };
    if (value.size() <= kViewChars && shortLines()) return {value, true};
    // The beginning of the value, its long lines cut into pieces, at a blank
    // in the second half of a piece where there is one.
    QString text;
    text.reserve(kViewChars + kViewChars / kViewPieceChars + 64);
    qsizetype taken = 0;
    for (qsizetype start = 0; start < value.size() && taken < kViewChars;) {
        qsizetype end = value.indexOf(QLatin1Char('\n'), start);
        if (end < 0) end = value.size();
        for (qsizetype at = start; at < end && taken < kViewChars;) {
            qsizetype length = std::min({end - at, kViewPieceChars, kViewChars - taken});
            if (length == kViewPieceChars && at + length < end) {
                const qsizetype blank = value.lastIndexOf(QLatin1Char(' '), at + length - 1);
                if (blank >= at + length / 2) length = blank - at + 1;
            }
            text += QStringView(value).mid(at, length);
            at += length;
            taken += length;
            if (at < end) text += QLatin1Char('\n');
        }
        if (end < value.size()) text += QLatin1Char('\n');
        start = end + 1;
    }
    text += QStringLiteral("\n\n（共 %1 个字符，过长，这里只显示开头，不能修改）").arg(value.size());
    return {text, false};
}

void frmDocument::Show_Current_Value() {
    QString content;
    const bool hasRow = Data1->hasCurrentRow();
    if (hasRow) {
        try {
            content = Nz_Text(Data1->recordset()->value(QStringLiteral("Content"))).toText();
        } catch (const DbError&) {
        }
    }
    // A value too long to lay out at once shows its beginning, which cannot
    // be edited: what is shown is not the value, and must never be stored
    // as it.
    const ValueView view = Value_View_Text(content);
    if (Text4->toPlainText() != view.text) Text4->setPlainText(view.text);
    Text4->document()->setModified(false);
    // Without a row there is nothing the typed text could be stored in.
    Text4->setReadOnly(!hasRow || !view.whole);
    // The overlay keeps what is typed into it until it is stored. A value
    // longer than the line holds shows its beginning there, read only.
    if (!Text3->isModified()) {
        if (Text3->text() != content) Text3->setText(content);
        Text3->setReadOnly(content.size() > kLineEditChars);
        overlayText_ = content;
    }
}

void frmDocument::Rebind_Values(bool tell) {
    try {
        bindValueRows();
        valuesUnread_ = false;
    } catch (const DbError& e) {
        // No operation is there to receive the error when the user moved
        // the list; binding the window reads it from here.
        repositionError_ = e.number();
        repositionErrorText_ = e.description();
        repositionDamaged_ = Is_File_Damaged_Error(e);
        Data1->clearRecordset();
        valuesUnread_ = true;
        if (tell && !valuesTellQueued_) {
            // Told once the list's move is over: a message box's own event
            // loop must not run inside the grid's change of row.
            valuesTellQueued_ = true;
            QMetaObject::invokeMethod(this, &frmDocument::Tell_Values_Unread, Qt::QueuedConnection);
        }
    }
    if (TDBGrid1) TDBGrid1->viewport()->update();
}

DbError frmDocument::repositionError() const {
    DbError error(repositionError_, repositionErrorText_);
    if (repositionDamaged_) error.markFileDamaged();
    return error;
}

void frmDocument::Tell_Values_Unread() {
    valuesTellQueued_ = false;
    // Read meanwhile, or a window that is closing (binding it failed, and
    // that was told as the window's own failure).
    if (!valuesUnread_ || closing_ || upgrading_ || !Data5->recordset()) return;
    // A run's dialog over the window has told its own refusal; the rows are
    // read again when it is closed.
    if (QApplication::activeModalWidget()) return;
    const DbError error = repositionError();
    if (Is_Missing_Structure_Error(error)) {
        // The rows lack a field the window reads (a file changed by another
        // program while open): an older structure, which the upgrade mends.
        Close_And_Upgrade(QString());
        return;
    }
    Report_Db_Error(error, vbOKOnly | vbCritical, QStringLiteral("错误号：%1").arg(error.number()));
}

bool frmDocument::Reread_Values(bool tell) {
    if (!valuesUnread_) return true;
    Rebind_Values(tell);
    if (!valuesUnread_) {
        ContentEdited = false;
        showDocumentName();
    }
    return !valuesUnread_;
}

QString frmDocument::Values_Unread_Text() const {
    const DbError error = repositionError();
    const QString why = Is_File_Busy_Error(error)      ? File_Busy_Text()
                        : Is_File_Damaged_Error(error) ? File_Damaged_Text().remove(u'\r')
                                                       : error.description();
    return why + QStringLiteral("\n（点击这里重新读取文档内容）");
}

QString frmDocument::Value_Row_Type(int row) const {
    Recordset* rows = Data1->recordset();
    if (!rows || row < 0 || row >= model1->rowCount()) return QString();
    try {
        auto walker = rows->Clone();
        walker->setAbsolutePosition(row);
        return Nz_Text(walker->value(QStringLiteral("DataType"))).toText();
    } catch (const DbError&) {
        return QString();
    }
}

void frmDocument::Choose_Value_Picture(int row) {
    const QString file = Open_Picture_Dialog(this);
    if (file.isEmpty()) return;
    try {
        if (!Check_Right(QLatin1String(kRightEdit))) return;
    } catch (const DbError& e) {
        Report_Db_Error(e);
        return;
    }
    Take_Value_Entry(row, Picture_Default_Text(file, fileName_), ValueSource::Picture);
}

void frmDocument::Text4_LostFocus() {
    if (!Text4->document()->isModified()) return;
    const int row = model1->currentRow();
    if (row >= 0) Take_Value_Entry(row, Text4->toPlainText(), ValueSource::ContentView);
    Text4->document()->setModified(false);
}

void frmDocument::Take_Value_Entry(int row, const QString& text, ValueSource source) {
    Recordset* rows = Data1->recordset();
    if (!rows || row < 0 || row >= model1->rowCount()) return;
    const bool picked = source == ValueSource::Cell && std::exchange(pickPending_, false);
    // A value left as it was is no edit: nothing to check, store or stamp.
    // The cell's edit still ends (picked from the list, the key still looks
    // its library row up).
    if (model1->index(row, ValueModel::kValueColumn).data(Qt::EditRole).toString() == text) {
        if (source == ValueSource::Cell)
            QMetaObject::invokeMethod(
                this, [this, picked] { TDBGrid1_AfterCellEdit(picked); }, Qt::QueuedConnection);
        return;
    }
    try {
        auto walker = rows->Clone();
        walker->setAbsolutePosition(row);
        valueEntry_ = ValueEntry{rows, walker->Bookmark(), text, picked, source};
    } catch (const DbError&) {
        return;
    }
    queueSettling();
}

void frmDocument::queueSettling() {
    if (settleQueued_) return;
    settleQueued_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            settleQueued_ = false;
            Settle_Value_Entry();
        },
        Qt::QueuedConnection);
}

bool frmDocument::Settle_Value_Entry() {
    // A question's own event loop may run the queued settling meanwhile.
    if (settling_ || !valueEntry_) return true;
    const ValueEntry entry = *std::exchange(valueEntry_, std::nullopt);
    bool stored = false;
    Recordset* rows = Data1->recordset();
    // Rows bound to another document since: the entry has no row to go to.
    if (rows && rows == entry.rows) {
        int row = -1;
        try {
            auto walker = rows->Clone();
            walker->setBookmark(entry.bookmark);
            row = walker->AbsolutePosition();
        } catch (const DbError&) {
        }
        if (row >= 0) {
            settling_ = true;
            storeUnchecked_ = entry.source == ValueSource::Overlay;
            stored = model1->setData(model1->index(row, ValueModel::kValueColumn), entry.text);
            storeUnchecked_ = false;
            settling_ = false;
        }
    }
    // An entry taken while the question was up waits for its own turn.
    if (valueEntry_) queueSettling();
    // The content view shows what the row holds now: the stored text, or the
    // previous value after a refusal.
    if (Data1->recordset()) Show_Current_Value();
    TDBGrid1->Finish_Move(stored);
    // A refused cell keeps its editor's end to itself: no look-up, and the
    // overlay stays where the refusal left the focus.
    if (stored && entry.source == ValueSource::Cell) TDBGrid1_AfterCellEdit(entry.picked);
    return stored;
}

bool frmDocument::Check_Value_Format(const QString& text, const QString& exemptChars) {
    QString itemName;
    if (Data1->hasCurrentRow()) {
        try {
            itemName = Nz_Text(Data1->recordset()->value(QStringLiteral("TheName"))).toText();
        } catch (const DbError&) {
        }
    }
    return Value_Format_Accepted(fileName_, itemName, text, exemptChars);
}

void frmDocument::Stamp_Document_Edit() {
    Variant docId;
    try {
        if (Data1->hasCurrentRow())
            docId = Data1->recordset()->value(QStringLiteral("TaoDa_id"));
        else if (Data5->hasCurrentRow())
            docId = Data5->recordset()->value(QStringLiteral("id"));
        else
            return;
        TemplateStore(Data1->openDatabase()).Stamp_Edit(qint32(docId.toLong()), App().CurOperator);
    } catch (const DbError& e) {
        Stamp_Failed(e);
    }
}

bool frmDocument::TDBGrid1_BeforeCellEdit() {
    try {
        return Check_Right(QLatin1String(kRightEdit));
    } catch (const DbError& e) {
        Report_Db_Error(e);
        return false;
    }
}

bool frmDocument::TDBGrid1_BeforeColUpdate(const QString& text) {
    if (storeUnchecked_) return true;
    return Check_Value_Format(text, QStringLiteral("{"));
}

void frmDocument::TDBGrid1_AfterCellUpdate() {
    Stamp_Document_Edit();
}

void frmDocument::TDBGrid1_RowChange() {
    // The value column stays the current one; the value list is the current
    // row's, and the overlay editor lies over its value cell.
    const QModelIndex current = TDBGrid1->currentIndex();
    if (current.isValid() && current.column() != ValueModel::kValueColumn)
        TDBGrid1->setCurrentIndex(model1->index(current.row(), ValueModel::kValueColumn));
    Refresh_Value_List();
    Place_Text3(true);
}

} // namespace jh
