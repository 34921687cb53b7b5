#pragma once

#include <QColor>
#include <QRectF>
#include <QString>

#include <functional>

namespace jh {

// Lengths of an item box, in twips.
inline constexpr double kHandleSide = 90;    // the eight sizing handles
inline constexpr double kLeastBoxSide = 120; // Refresh keeps a box at least this wide and high

// The font sizes a box takes, in points: those the font-size tool lists.
inline constexpr int kSmallestFontSize = 6;
inline constexpr int kLargestFontSize = 99;
// Cells and decimals are 16-bit counts: the printer lays out no more cells,
// and more would have the canvas draw billions of separators.
inline constexpr int kMostCells = 32767;
inline constexpr int kFewestCells = -32768;

// The font of an item box. The size is kept as stored (a template may hold
// 10.5 points); the box reads it as a whole number.
struct BoxFont {
    QString name = QStringLiteral("宋体");
    double size = 9;
    bool bold = false;
    bool italic = false;
    bool underline = false;

    bool operator==(const BoxFont&) const = default;
};

// The properties of an item box that are only stored when set: nothing is
// redrawn until the box's Refresh (or a change of Caption, Cols or XSW).
struct BoxStyle {
    QString content{};   // the item's value as stored in the template; not drawn
    QString vyqFormat{}; // number or date pattern, "‰" allowed
    QString preString{}; // prefix of a non-blank value in the content view
    QString sufString{}; // suffix of a non-blank value in the content view
    QString bigRmb{};    // non-blank: a capital money amount; its number is the digit count
    QString numRmb{};    // non-blank: capital digits without units
    QString bigNum{};    // non-blank: a capital number
    int alignment = 0;   // 0 left, 1 right, 2 centre, 3 distributed
    int alignmentV = 0;  // 0 top, 1 bottom, 2 middle
    bool printLine = false;
    bool locked = false;
    int page = 0;
    BoxFont font{};
    QColor foreColor = Qt::black;
    QColor backColor = QColor(255, 255, 255);
    int mousePointer = 0;

    bool operator==(const BoxStyle&) const = default;
};

// What of a box the layout keeps: its place and size, caption, item, cells,
// decimals and style (without its value and pointer, which the layout does
// not hold). A change of any of it is a change of the layout.
struct BoxLayout {
    QRectF rect{};
    QString caption{};
    QString item{};
    int cols = 1;
    int xsw = 0;
    BoxStyle style{};

    bool operator==(const BoxLayout&) const = default;
};

// One item box of the design canvas (the control vyqControl), without a
// window: its place and size on the paper in twips (doubles, never rounded
// to pixels), its visibility, selection state, tag, item name, caption and
// style, and the rules by which a mouse gesture moves or sizes it. The
// widget that shows it follows it through the box's listener; tests drive
// boxes without any widget.
//
// Selection state: 0 not selected, 1 selected (white handles), 2 the active
// box (dark blue handles), the only one that moves and sizes itself.
class ItemBox {
public:
    // What changed, for the listener.
    enum Change : unsigned {
        Geometry = 1,   // Left, Top, Width or Height
        Visibility = 2, // Visible
        Handles = 4,    // State, or the handles were placed again
        Drawing = 8,    // the box must be drawn again
        Clicked = 16,   // the box raises Click (a click, or a new Caption)
        Pointer = 32,   // MousePointer
        Edited = 64,    // the box moved or resized itself under the pointer
    };
    using Listener = std::function<void(ItemBox& box, unsigned changes)>;

    explicit ItemBox(qint32 index = 0) : index_(index) {}

    qint32 Index() const { return index_; }

    double Left() const { return left_; }
    double Top() const { return top_; }
    double Width() const { return width_; }
    double Height() const { return height_; }
    void setLeft(double twips) { setPlace(left_, twips); }
    void setTop(double twips) { setPlace(top_, twips); }
    void setWidth(double twips) { setPlace(width_, twips); }
    void setHeight(double twips) { setPlace(height_, twips); }
    void Move(double left, double top);
    QRectF Rect() const { return {left_, top_, width_, height_}; }
    BoxLayout Layout() const;

    bool Visible() const { return visible_; }
    void setVisible(bool on);

    int State() const { return state_; }
    // Stores the state and shows the handles of states 1 and 2; does not
    // redraw the box.
    void setState(int state);

    const QString& Caption() const { return caption_; }
    // A text that differs (case-sensitively) is stored and drawn, and the box
    // raises Click; the same text does nothing. Gives whether it changed.
    bool setCaption(const QString& text);
    // As setCaption, but without the Click: a value put into the box from
    // elsewhere (a data-library look-up) or the caption of the view in force
    // given when its page is shown is no click on it.
    bool Fill_Caption(const QString& text);

    int Cols() const { return cols_; }
    void setCols(int cols);
    int XSW() const { return xsw_; }
    void setXSW(int xsw);

    // The font size as the box reports it: rounded to a whole number.
    int FontSize() const;
    void setFontSize(int points);
    void setMousePointer(int pointer);

    // Enforces the least size, places the handles and redraws.
    void Refresh();

    // Where handle i (0 to 7) stands inside the box, in twips.
    QRectF Handle_Rect(int handle) const;

    // --- the box's own answers to the mouse --------------------------------
    // The box's own part of a gesture; the widget raises the box's events
    // around these calls in the order the control raises them. Buttons and
    // shift are the runtime's masks (left 1, right 2; Shift 1, Ctrl 2, Alt 4);
    // x and y are twips relative to the body or to the handle.

    // A button went down on the body: a left press remembers where.
    void Body_Pressed(int button, double x, double y);
    // A button went down on a handle at (x, y), after the canvas saw it: a
    // left press on the active box starts a handle drag from there.
    void Handle_Pressed(int button, double x, double y);
    // The pointer moved over the body or over a handle: FX follows it, and
    // the active box follows a plain left drag of its body.
    void Pointer_Over_Body(int buttons, int shift, double x, double y);
    void Pointer_Over_Handle(int handle);
    // A button went up on a handle at (x, y), after the canvas saw it: a
    // left release that ends a handle drag of the active box moves the
    // handle's edges by the pointer's travel since the press (a click
    // without moving changes nothing, wherever on the handle it fell); the
    // box is then kept on the paper and refreshed.
    void Handle_Released(int handle, int button, double x, double y);
    bool Dragging_Handle() const { return handleDrag_; }
    // Moves the edges that a handle moves (top, left, right, bottom, in the
    // handle's order) by dx and dy; an edge whose move would leave a width
    // or height of 0 or less stays. Nothing is held on the paper or drawn.
    void Move_Edges(int handle, double dx, double dy);

    // The part of the box under the pointer at the last move: a handle's
    // index, or -1 for the body.
    int FX = 0;
    // The item name.
    QString ToolTipText{};
    // "New" for a box made since the last layout save, "Delete" appended
    // when the box is deleted on the canvas.
    QString Tag{};
    BoxStyle style{};

    void setListener(Listener listener) { listener_ = std::move(listener); }
    // Tells the listener (the widget) of a change made to `style` directly.
    void changed(unsigned changes) { notify(changes); }

private:
    void notify(unsigned changes);
    void setPlace(double& side, double twips) {
        side = twips;
        notify(Geometry);
    }
    void keepOnPaper();

    qint32 index_ = 0;
    double left_ = 0;
    double top_ = 0;
    double width_ = 1200;
    double height_ = 300;
    bool visible_ = false;
    int state_ = 0;
    QString caption_{};
    int cols_ = 1;
    int xsw_ = 0;
    double pressX_ = 0;
    double pressY_ = 0;
    // Where the handle drag started, relative to the handle.
    double handlePressX_ = 0;
    double handlePressY_ = 0;
    bool handleDrag_ = false;
    Listener listener_;
};

} // namespace jh
