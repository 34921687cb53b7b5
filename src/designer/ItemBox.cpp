/*
 * Holds one item box's position, size, caption, columns and selection state, and turns pointer
 * gestures into changes to them. Each change is reported to the listener as a mask of change
 * flags, and only when a listener is set and the mask is nonzero. Dragging the body moves the box
 * by the pointer's travel since the press. A handle press records its start point; on release, the
 * handle's edges move by the whole travel. The box is then kept off the negative side of the
 * paper, a minimum size is restored, and Edited is reported only if the rectangle changed.
 */
#include "designer/ItemBox.h"

#include <cmath>

namespace jh {

namespace {

enum Edge { TopEdge, LeftEdge, RightEdge, BottomEdge };

// The edges a handle moves, in the order it moves them.
struct HandleEdges {
    Edge first;
    Edge second;
    bool two;
};

// Handles 0 to 7 run left to right and top to bottom over the corners and side midpoints, as in
// Handle_Rect. Handle 2, the top-right corner, moves the right edge and then the top; handle 1
// moves only the top.
constexpr HandleEdges kHandleEdges[8] = {
    {TopEdge, LeftEdge, true},       {TopEdge, TopEdge, false},     {RightEdge, TopEdge, true},
    {LeftEdge, LeftEdge, false},     {RightEdge, RightEdge, false}, {LeftEdge, BottomEdge, true},
    {BottomEdge, BottomEdge, false}, {RightEdge, BottomEdge, true},
};

} // namespace

void ItemBox::notify(unsigned changes) {
    if (listener_ && changes) listener_(*this, changes);
}

// The layout's copy of the style drops its content and mouse pointer; the box's own style keeps
// both.
BoxLayout ItemBox::Layout() const {
    BoxLayout layout{
        .rect = Rect(), .caption = caption_, .item = ToolTipText, .cols = cols_, .xsw = xsw_, .style = style};
    layout.style.content.clear();
    layout.style.mousePointer = 0;
    return layout;
}

void ItemBox::Move(double left, double top) {
    left_ = left;
    top_ = top;
    notify(Geometry);
}

void ItemBox::setVisible(bool on) {
    if (visible_ == on) return;
    visible_ = on;
    notify(Visibility);
}

void ItemBox::setState(int state) {
    state_ = state;
    notify(Handles);
}

// Unlike Fill_Caption, this also reports Clicked. Both return false and report nothing when the
// text is unchanged.
bool ItemBox::setCaption(const QString& text) {
    if (text == caption_) return false;
    caption_ = text;
    notify(Drawing | Clicked);
    return true;
}

bool ItemBox::Fill_Caption(const QString& text) {
    if (text == caption_) return false;
    caption_ = text;
    notify(Drawing);
    return true;
}

void ItemBox::setCols(int cols) {
    cols_ = cols;
    notify(Drawing);
}

void ItemBox::setXSW(int xsw) {
    xsw_ = xsw;
    notify(Drawing);
}

int ItemBox::FontSize() const {
    // The size is rounded half away from zero, so 10.5 points reads as 11.
    return int(std::lround(style.font.size));
}

void ItemBox::setFontSize(int points) {
    // Reports no change; the caller must redraw the box.
    style.font.size = points;
}

void ItemBox::setMousePointer(int pointer) {
    style.mousePointer = pointer;
    notify(Pointer);
}

void ItemBox::Refresh() {
    unsigned changes = Handles | Drawing;
    // A side whose length, less one handle, falls under 30 is reset to kLeastBoxSide, and Geometry
    // is added to the report.
    if (width_ - kHandleSide < 30) {
        width_ = kLeastBoxSide;
        changes |= Geometry;
    }
    if (height_ - kHandleSide < 30) {
        height_ = kLeastBoxSide;
        changes |= Geometry;
    }
    notify(changes);
}

QRectF ItemBox::Handle_Rect(int handle) const {
    const double right = width_ - kHandleSide;
    const double bottom = height_ - kHandleSide;
    const double middleX = right / 2;
    const double middleY = bottom / 2;
    static constexpr int column[8] = {0, 1, 2, 0, 2, 0, 1, 2};
    static constexpr int row[8] = {0, 0, 0, 1, 1, 2, 2, 2};
    // Handle 4 is column 2, row 1: x = width − kHandleSide and y = (height − kHandleSide) / 2. An
    // index outside 0 to 7 gives an empty rectangle.
    if (handle < 0 || handle > 7) return {};
    const double xs[3] = {0, middleX, right};
    const double ys[3] = {0, middleY, bottom};
    return {xs[column[handle]], ys[row[handle]], kHandleSide, kHandleSide};
}

void ItemBox::Body_Pressed(int button, double x, double y) {
    if (button == 1) {
        pressX_ = x;
        pressY_ = y;
    }
}

void ItemBox::Handle_Pressed(int button, double x, double y) {
    // A handle drag starts only with the left button and only in state 2.
    if (button == 1 && state_ == 2) {
        handleDrag_ = true;
        handlePressX_ = x;
        handlePressY_ = y;
    }
}

void ItemBox::Pointer_Over_Body(int buttons, int shift, double x, double y) {
    FX = -1;
    // Only a left-button drag without modifier keys moves the box, only in state 2, and not while
    // a handle drag is under way.
    if (buttons != 1 || shift != 0 || state_ != 2 || handleDrag_) return;
    const QPointF before(left_, top_);
    // The grabbed point stays under the pointer.
    left_ += x - pressX_;
    top_ += y - pressY_;
    keepOnPaper();
    // Edited is added only when the position really moved. A box held at left 0 and dragged
    // further left reports Geometry alone.
    notify(QPointF(left_, top_) == before ? Geometry : Geometry | Edited);
}

void ItemBox::Pointer_Over_Handle(int handle) {
    FX = handle;
}

// Each edge moves only if the box keeps a positive size. With width 100, moving the left edge by
// dx = 150 would leave −50, so that edge stays put.
void ItemBox::Move_Edges(int handle, double dx, double dy) {
    if (handle < 0 || handle > 7) return;
    const auto move = [&](Edge edge) {
        switch (edge) {
        case TopEdge:
            if (height_ - dy > 0) {
                top_ += dy;
                height_ -= dy;
            }
            break;
        case LeftEdge:
            if (width_ - dx > 0) {
                left_ += dx;
                width_ -= dx;
            }
            break;
        case RightEdge:
            if (width_ + dx > 0) width_ += dx;
            break;
        case BottomEdge:
            if (height_ + dy > 0) height_ += dy;
            break;
        }
    };
    const HandleEdges& edges = kHandleEdges[handle];
    move(edges.first);
    if (edges.two) move(edges.second);
    notify(Geometry);
}

void ItemBox::Handle_Released(int handle, int button, double x, double y) {
    const QRectF before = Rect();
    if (button == 1 && state_ == 2 && handle >= 0 && handle <= 7) {
        // The edge follows the pointer's travel, not where on the handle the
        // pointer happens to be: a handle is 90 twips wide, and measuring
        // from its corner would grow the box by a click.
        if (handleDrag_) Move_Edges(handle, x - handlePressX_, y - handlePressY_);
        handleDrag_ = false;
    }
    // Clamping and Refresh run on every release, even one with another button or outside the
    // handle range.
    keepOnPaper();
    notify(Geometry);
    Refresh();
    if (Rect() != before) notify(Edited);
}

// Only the left and top are held at zero; nothing limits the right or bottom edge.
void ItemBox::keepOnPaper() {
    if (left_ < 0) left_ = 0;
    if (top_ < 0) top_ = 0;
}

} // namespace jh
