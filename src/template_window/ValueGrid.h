#pragma once

#include "core/GridStyle.h"
#include "platform/widgets/RecordsetModel.h"
#include "platform/widgets/ValueListPopup.h"

#include <QPersistentModelIndex>
#include <QPolygonF>
#include <QTableView>

#include <optional>

namespace jh {

class frmDocument;
class ValueGrid;

// The value rows of the current document as the value grid shows them: type,
// name and value, of which only the value can be changed. A value goes
// through the window's right and type checks before it is stored, and a
// stored value stamps the document as edited.
//
// setData asks its questions (the type check, the engine's refusal) in
// message boxes: it must never run inside the commit of a cell editor, which
// the grid's delegate takes care of.
class ValueModel : public RecordsetModel {
    Q_OBJECT
public:
    static constexpr int kValueColumn = 2;
    // The characters of a value its cell shows at most: more than any
    // cell is wide.
    static constexpr qsizetype kCellChars = 1000;

    ValueModel(frmDocument& window, QObject* parent = nullptr);
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;

private:
    frmDocument& window_;
};

// The cell editors of the value grid. A commit only hands the typed text to
// the window, which checks and stores it once the editor is gone: a message
// box shown inside the commit runs its own event loop, in which the view
// closes and destroys the very editor it is committing (Return queues a
// second commit of the same editor), and the view then touches the dead
// editor. The keys that leave the cell end the edit here, before the view
// moves, so that the move waits for the answer.
class ValueDelegate : public RecordsetDelegate {
    Q_OBJECT
public:
    explicit ValueDelegate(ValueGrid& grid);
    // The value cell of a row with a value list gets a drop-down button that
    // opens the list.
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override;
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;
    // The current value cell of a row with a value list shows its drop-down
    // button at its right end, beside the overlay editor.
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

protected:
    bool eventFilter(QObject* object, QEvent* event) override;

private:
    ValueGrid& grid_;
};

// The value grid: asks for the editing right before a cell opens its editor,
// and turns Enter into Down so that Enter moves to the next row.
//
// An edited value is checked and stored before the grid leaves its row: a
// key or a click that ends an edit is held back until the value is settled,
// and carried out only when the value was stored (a refused value keeps its
// row current, as the overlay editor does).
class ValueGrid : public QTableView {
    Q_OBJECT
public:
    ValueGrid(frmDocument& window, QWidget* parent = nullptr);

    // Hands what an open cell editor holds to the window and closes the
    // editor, as leaving the cell does; the caller settles the value.
    // Commands reached without leaving the cell (a toolbar button, closing
    // the window) call it first, so that what the user typed is what they
    // print or keep.
    void Commit_Edit();

    // The window settled the value that a key or a click left behind: that
    // key or click is carried out now when the value was stored.
    void Finish_Move(bool stored);

    // A cell editor is open.
    bool Editing() const { return state() == EditingState; }

    // Where the drop-down button of the value cell lies (the 240 twips at
    // its right end that the overlay editor leaves free), in viewport
    // coordinates; empty unless the cell is the current one and its row has
    // a value list.
    QRect Drop_Down_Rect(const QModelIndex& index) const;
    // The button pressed: the current cell's value list drops down, for an
    // operator with the editing right.
    void Open_Value_List();

protected:
    bool edit(const QModelIndex& index, EditTrigger trigger, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    friend class ValueDelegate;
    // The edit of `editor` ends with a key that leaves the cell.
    void End_Edit_With_Key(QWidget* editor, int key, Qt::KeyboardModifiers modifiers);
    void Move_By_Key(int key, Qt::KeyboardModifiers modifiers);

    // What ended an edit and waits for the value: a key, or a click on a
    // cell (then `target` is set).
    struct Move {
        int key = 0;
        Qt::KeyboardModifiers modifiers;
        QPersistentModelIndex target;
    };

    frmDocument& window_;
    ValueDelegate* delegate_ = nullptr;
    std::optional<Move> move_;
};

// The longest value a one-line editor (the overlay, a cell's editor)
// takes: a line holds no more, and would cut a longer value. A longer value
// shows its beginning in the overlay, read only, and opens no cell editor.
inline constexpr qsizetype kLineEditChars = 32767;

// What the content view shows of a value. Laying out a line of text takes
// time that grows with the square of its length, so a value is shown whole,
// to be edited, only while it and each of its lines are short; otherwise
// the view shows its beginning, long lines cut into pieces, followed by a
// note of its length, and `whole` is false: that text is only to be read.
inline constexpr qsizetype kViewChars = 100000;
inline constexpr qsizetype kViewLineChars = 10000;
inline constexpr qsizetype kViewPieceChars = 1000;
struct ValueView {
    QString text;
    bool whole = true;
};
ValueView Value_View_Text(const QString& value);

// The back colour of the overlay value editor on the row `rowInView` places
// below the grid's top row in view.
QColor Overlay_Back_Colour(const GridLook& look, int rowInView);

// The text a cell editor holds (its user property).
QString Editor_Text(const QWidget* editor);

// Small pictures standing for the item types "文本", "数字", "日期" and
// "图片" in the value grid's first column.
QIcon Item_Type_Icon(const QString& type);

} // namespace jh
