// The value grid of the documents tab: the current document's manual value
// rows, the type check of an edited value, the editing right and the change
// stamp of the document.

#include "template_window/frmDocument.h"

#include "core/AppState.h"
#include "core/Helpers.h"
#include "core/Paths.h"
#include "core/Rights.h"
#include "output/ItemValues.h"
#include "platform/base/Text.h"
#include "platform/db/Recordset.h"
#include "platform/dialogs/MessageBox.h"
#include "template_window/DataControl.h"
#include "template_window/ValueGrid.h"

#include <QApplication>
#include <QFileInfo>
#include <QHash>
#include <QKeyEvent>
#include <QPainter>
#include <QPixmap>
#include <QPlainTextEdit>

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
// The model and the grid

ValueModel::ValueModel(frmDocument& window, QObject* parent) : RecordsetModel(parent), window_(window) {}

Qt::ItemFlags ValueModel::flags(const QModelIndex& index) const {
    Qt::ItemFlags f = RecordsetModel::flags(index);
    if (index.column() != kValueColumn) f &= ~Qt::ItemIsEditable;
    return f;
}

QVariant ValueModel::data(const QModelIndex& index, int role) const {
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

ValueGrid::ValueGrid(frmDocument& window, QWidget* parent) : QTableView(parent), window_(window) {}

bool ValueGrid::edit(const QModelIndex& index, EditTrigger trigger, QEvent* event) {
    if (state() != EditingState && index.isValid() && (model()->flags(index) & Qt::ItemIsEditable)) {
        bool opens = trigger == AllEditTriggers || (editTriggers() & trigger);
        if (trigger == AnyKeyPressed && event && event->type() == QEvent::KeyPress)
            opens = opens && !static_cast<QKeyEvent*>(event)->text().isEmpty();
        if (opens && !window_.TDBGrid1_BeforeCellEdit()) return false;
    }
    return QTableView::edit(index, trigger, event);
}

void ValueGrid::Commit_Edit() {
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

void ValueGrid::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        QKeyEvent down(QEvent::KeyPress, Qt::Key_Down, event->modifiers());
        QTableView::keyPressEvent(&down);
        event->accept();
        return;
    }
    QTableView::keyPressEvent(event);
}

// ---------------------------------------------------------------------------
// The window's handling

void frmDocument::Data1_Reposition() {
    QString content;
    if (Data1->hasCurrentRow()) {
        try {
            content = Nz_Text(Data1->recordset()->value(QStringLiteral("Content"))).toText();
        } catch (const DbError&) {
        }
    }
    oldContent_ = content;
    if (Text4->toPlainText() != content) Text4->setPlainText(content);
}

bool frmDocument::Check_Value_Format(const QString& text, const QString& exemptChars) {
    QString itemName;
    if (Data1->hasCurrentRow()) {
        try {
            itemName = Nz_Text(Data1->recordset()->value(QStringLiteral("TheName"))).toText();
        } catch (const DbError&) {
        }
    }
    // The item's definition decides, not the row's own copy of the type: the
    // type may have changed since the document was made.
    const QString type = Get_Item_DataType(fileName_, itemName);
    bool fails = false;
    if (type == kNumber) {
        fails = !Is_Numeric_Text(text);
    } else if (type == kDate) {
        fails = !Reads_As_Date(text);
    } else if (type == kPicture) {
        fails = !text.isEmpty() && !QFileInfo::exists(Expand_Path_Macros(text, fileName_));
    }
    // Blanks only: tabs and line breaks are text like any other.
    if (!fails || Trim_Spaces(text).isEmpty()) return true;
    // Texts calling functions or naming items are left to the expression
    // evaluation at print time.
    for (const QChar c : exemptChars)
        if (text.contains(c)) return true;
    return Msg_Box(QStringLiteral("无效的") + type + QStringLiteral("格式"),
                   vbYesNo | vbQuestion | vbDefaultButton2, QStringLiteral("是否保存")) == vbYes;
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
        Data1->openDatabase().execute(
            QStringLiteral("update TaoDa set isChange=True, EditMan=?, EditDate=Now() where id=?"),
            {Variant(App().CurOperator), docId});
    } catch (const DbError&) {
        // A document row that cannot take its stamp belongs to an older
        // file structure.
        Close_And_Upgrade(QString());
    }
}

bool frmDocument::TDBGrid1_BeforeCellEdit() {
    try {
        return Check_Right(QLatin1String(kRightEdit));
    } catch (const DbError& e) {
        Msg_Box(e.description());
        return false;
    }
}

bool frmDocument::TDBGrid1_BeforeColUpdate(const QString& text) {
    return Check_Value_Format(text, QStringLiteral("{"));
}

void frmDocument::TDBGrid1_AfterCellUpdate() {
    Stamp_Document_Edit();
}

void frmDocument::TDBGrid1_RowChange() {
    // The value column stays the current one. The value list and the overlay
    // editor come with the value editing.
    const QModelIndex current = TDBGrid1->currentIndex();
    if (current.isValid() && current.column() != ValueModel::kValueColumn)
        TDBGrid1->setCurrentIndex(model1->index(current.row(), ValueModel::kValueColumn));
}

} // namespace jh
