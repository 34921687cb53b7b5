// The overlay value editor of the documents tab: a borderless line laid
// exactly over the value cell of the current row, in which a clerk types the
// values of a document row after row.

#include "template_window/frmDocument.h"

#include "core/FileInUse.h"
#include "core/GridStyle.h"
#include "core/Rights.h"
#include "platform/db/Database.h"
#include "platform/dialogs/MessageBox.h"
#include "template_window/DataControl.h"
#include "template_window/ValueGrid.h"

#include <QApplication>
#include <QFocusEvent>
#include <QGroupBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QScrollBar>

namespace jh {

namespace {

const auto kPicture = QStringLiteral("图片");

} // namespace

QColor Overlay_Back_Colour(const GridLook& look, int rowInView) {
    // The grid's row styles by the row's place in view: the top row takes
    // the odd-row style, the next the even-row one. A scheme without row
    // styles leaves the grid's own background.
    const std::optional<QColor>& style = rowInView % 2 == 1 ? look.evenRowBack : look.oddRowBack;
    return style.value_or(look.background);
}

void frmDocument::buildOverlay() {
    Text3->setObjectName(QStringLiteral("Text3"));
    Text3->installEventFilter(this);
    connect(Text3, &QLineEdit::textEdited, this, [this] { Text3_Edited(); });
    // Resizing a column or scrolling moves the value cell: the overlay
    // follows it. While the scroll bar is dragged the grid has the focus and
    // the overlay waits for the drag to end.
    connect(TDBGrid1->horizontalHeader(), &QHeaderView::sectionResized, this, [this] { Place_Text3(false); });
    QScrollBar* scroll = TDBGrid1->verticalScrollBar();
    connect(scroll, &QScrollBar::sliderPressed, this, [this] {
        TDBGrid1->setFocus();
        Text3->hide();
    });
    connect(scroll, &QScrollBar::sliderReleased, this, [this] { Place_Text3(false); });
    connect(scroll, &QScrollBar::valueChanged, this, [this, scroll] {
        if (!scroll->isSliderDown()) Place_Text3(false);
    });
    // Rows bound to another document, or none.
    connect(model1, &QAbstractItemModel::modelReset, this, [this] { Place_Text3(false); });
    // The grid and its rows move once the tab is laid out and the header
    // takes its height, which comes after the rows were first bound: the
    // overlay moves with them.
    TDBGrid1->installEventFilter(this);
    TDBGrid1->viewport()->installEventFilter(this);
}

void frmDocument::overlayCellMoved(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::Move || !Text3 || !Text3->isVisible()) return;
    if (watched == TDBGrid1 || watched == TDBGrid1->viewport()) Place_Text3(false);
}

void frmDocument::Place_Text3(bool toFront) {
    if (!Text3 || closing_) return;
    const int row = model1->currentRow();
    const QModelIndex cell = row >= 0 ? model1->index(row, ValueModel::kValueColumn) : QModelIndex();
    QRect rect = cell.isValid() ? TDBGrid1->visualRect(cell) : QRect();
    const QRect view = TDBGrid1->viewport()->rect();
    if (!cell.isValid() || rect.isEmpty() || rect.top() < 0 || rect.top() >= view.height()) {
        // The focus goes to the grid rather than to wherever Qt would send it
        // from a hidden line; the overlay is left as any leaving does.
        if (Text3->hasFocus()) TDBGrid1->setFocus();
        Text3->hide();
        return;
    }
    // Over the cell, clipped to the rows in view, leaving 240 twips free at
    // its right end for the cell's drop-down button.
    rect.setBottom(std::min(rect.bottom(), view.bottom()));
    rect.setWidth(std::max(0, rect.width() - px(240)));
    const QPoint topLeft = TDBGrid1->viewport()->mapTo(Frame3[1], rect.topLeft());
    Text3->setGeometry(QRect(topLeft, rect.size()));
    Text3->setFont(TDBGrid1->font());
    QPalette palette = Text3->palette();
    palette.setColor(QPalette::Base, Overlay_Back_Colour(valueLook_, row - TDBGrid1->rowAt(0)));
    Text3->setPalette(palette);
    Text3->show();
    if (toFront) Text3->raise();

    // The overlay takes the focus while the user works in the values; a move
    // made from elsewhere (the document list, a command) leaves the focus
    // where it is.
    const QWidget* focus = QApplication::focusWidget();
    const bool inValues = focus && (focus == Text3 || focus == TDBGrid1 || TDBGrid1->isAncestorOf(focus));
    if (inValues && !TDBGrid1->Editing()) {
        Text3->setFocus();
        Text3->selectAll();
    }
}

bool frmDocument::overlayFilter(QEvent* event) {
    switch (event->type()) {
    case QEvent::KeyPress: {
        auto* key = static_cast<QKeyEvent*>(event);
        int code = key->key();
        Text3_KeyDown(code);
        return code == 0;
    }
    case QEvent::FocusOut: {
        // A context menu, a question or another application taking the focus
        // leaves the text where it is; the user is still at it.
        const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
        if (reason != Qt::PopupFocusReason && reason != Qt::ActiveWindowFocusReason) Text3_LostFocus();
        return false;
    }
    case QEvent::MouseButtonDblClick:
        if (model1->currentRow() >= 0 && Value_Row_Type(model1->currentRow()) == kPicture) {
            Text3_DblClick();
            return true;
        }
        return false;
    default:
        return false;
    }
}

void frmDocument::Text3_KeyDown(int& keyCode) {
    if (keyCode == Qt::Key_Return || keyCode == Qt::Key_Enter) keyCode = Qt::Key_Down;
    if (keyCode != Qt::Key_Up && keyCode != Qt::Key_Down) {
        // Every other key, also one that changes nothing; a text change the
        // editing right refuses takes this back.
        contentEditedBefore_ = ContentEdited;
        ContentEdited = true;
        return;
    }
    const int key = keyCode;
    keyCode = 0; // the line itself has no use for them, and Enter types nothing
    const int row = model1->currentRow();
    if (row < 0) return;
    // Checked whether or not anything was typed: a stored value that fails
    // its type is questioned each time the user tries to leave its row.
    if (!Check_Value_Format(Text3->text(), QStringLiteral("{["))) {
        Text3->setText(oldContent_);
        overlayText_ = oldContent_;
        Text3->selectAll();
        return;
    }
    if (Text3->isModified()) {
        Take_Value_Entry(row, Text3->text(), ValueSource::Overlay);
        Text3->setModified(false);
        if (!Settle_Value_Entry()) return;
    }
    // Up on the first row and Down on the last keep the row: the row source
    // settles on it again, which makes the stored text the one a later
    // refusal goes back to.
    const int target = key == Qt::Key_Up ? std::max(0, row - 1) : std::min(model1->rowCount() - 1, row + 1);
    if (target != row) {
        TDBGrid1->setCurrentIndex(model1->index(target, ValueModel::kValueColumn));
        return;
    }
    oldContent_ = Text3->text();
    Text3->selectAll();
}

void frmDocument::Text3_Edited() {
    if (overlayRight_) {
        overlayText_ = Text3->text();
        return;
    }
    bool granted = false;
    try {
        granted = Check_Right(QLatin1String(kRightEdit));
    } catch (const DbError& e) {
        Report_Db_Error(e);
    }
    if (granted) {
        overlayRight_ = true;
        overlayText_ = Text3->text();
        return;
    }
    // Without the right the key is discarded: the text and the mark go back
    // to what they were.
    Text3->setText(overlayText_);
    ContentEdited = contentEditedBefore_;
}

void frmDocument::Take_Overlay_Entry() {
    if (!Text3 || !Text3->isModified()) return;
    const int row = model1->currentRow();
    if (row >= 0) Take_Value_Entry(row, Text3->text(), ValueSource::Overlay);
    Text3->setModified(false);
}

void frmDocument::Text3_LostFocus() {
    // Written unchecked: only Up, Down and Enter question the text.
    Take_Overlay_Entry();
    if (!ContentEdited) return;
    // Typed into: the document is stamped on every leaving until another
    // document is chosen. The stamp is a change of the document too, so it
    // is made only for an operator who may edit (asked quietly: the keys
    // asked already).
    bool mayStamp = false;
    try {
        mayStamp = Holds_Right(QLatin1String(kRightEdit));
    } catch (const DbError&) {
    }
    if (mayStamp) Stamp_Document_Edit();
}

void frmDocument::Text3_DblClick() {
    const int row = model1->currentRow();
    if (row < 0 || Value_Row_Type(row) != kPicture) return;
    // What was typed goes first, so that the chosen picture is the last
    // word.
    Take_Overlay_Entry();
    Settle_Value_Entry();
    Choose_Value_Picture(row);
}

} // namespace jh
