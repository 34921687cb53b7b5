/*
 * Shows one ItemBox as a child widget of the paper, placed and sized by converting its twip edges
 * to pixels. Its look is cached in an image that drawSurface redraws only when dirty_ or the size
 * has changed; the handles are painted over that image on each paint. Mouse and key events become
 * the box's signals with runtime button, shift and key masks, then go to the box's own press, move
 * and release handlers. Because a signal handler may destroy the widget, each step after an emit
 * checks a QPointer first.
 */
#include "designer/vyqControl.h"

#include "designer/ItemBox.h"
#include "designer/PaperLayout.h"
#include "platform/draw/DrawTarget.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>

namespace jh {

namespace {

// 96 dots per inch: point sizes become pixels at 20 twips a point.
constexpr int kDotsPerMeter = 3780;

// A handle's square starts at the handle's twip origin and has kHandleSide on each side, converted
// to pixels.
QRect handlePixels(const QRectF& twips) {
    return {Canvas_Pixels(twips.x()), Canvas_Pixels(twips.y()), Canvas_Pixels(kHandleSide),
            Canvas_Pixels(kHandleSide)};
}

} // namespace

int Button_Mask(Qt::MouseButtons buttons) {
    // Each button sets its own bit, so left and right held together give 1 | 2 = 3.
    int mask = 0;
    if (buttons & Qt::LeftButton) mask |= 1;
    if (buttons & Qt::RightButton) mask |= 2;
    if (buttons & Qt::MiddleButton) mask |= 4;
    return mask;
}

int Shift_Mask(Qt::KeyboardModifiers modifiers) {
    int mask = 0;
    if (modifiers & Qt::ShiftModifier) mask |= 1;
    if (modifiers & Qt::ControlModifier) mask |= 2;
    if (modifiers & Qt::AltModifier) mask |= 4;
    return mask;
}

// The runtime's key code of a Qt key: letters and digits as their capitals,
// the keys the editors answer by their own codes.
int Runtime_Key_Code(int key) {
    switch (key) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return 13;
    case Qt::Key_Escape:
        return 27;
    case Qt::Key_Tab:
        return 9;
    case Qt::Key_Backspace:
        return 8;
    case Qt::Key_Delete:
        return 46;
    case Qt::Key_Left:
        return 37;
    case Qt::Key_Up:
        return 38;
    case Qt::Key_Right:
        return 39;
    case Qt::Key_Down:
        return 40;
    case Qt::Key_F4:
        return 115;
    default:
        break;
    }
    // Qt's codes for digits and letters equal their uppercase ASCII values, so Qt::Key_A gives 65
    // whether or not Shift is held.
    if ((key >= Qt::Key_0 && key <= Qt::Key_9) || (key >= Qt::Key_A && key <= Qt::Key_Z)) return key;
    return 0;
}

vyqControl::vyqControl(ItemBox& box, std::function<BoxView(const ItemBox&)> view, QWidget* paper)
    : QWidget(paper), box_(box), view_(std::move(view)) {
    // Tracking reports moves with no button down, which the pointer shape over the handles needs.
    setMouseTracking(true);
    setFocusPolicy(Qt::ClickFocus);
    setAttribute(Qt::WA_OpaquePaintEvent);
    place();
    setVisible(box_.Visible());
}

void vyqControl::place() {
    const int left = Canvas_Pixels(box_.Left());
    const int top = Canvas_Pixels(box_.Top());
    // Both edges are converted instead of the width, so two boxes that share an edge in twips meet
    // at the same pixel.
    const int right = Canvas_Pixels(box_.Left() + box_.Width());
    const int bottom = Canvas_Pixels(box_.Top() + box_.Height());
    const QSize before = size();
    // A box of zero width or height still gets one pixel.
    setGeometry(left, top, std::max(1, right - left), std::max(1, bottom - top));
    // Only a change of size forces a redraw; a move alone keeps the cached surface.
    if (size() != before) dirty_ = true;
}

void vyqControl::follow(unsigned changes) {
    if (changes & ItemBox::Geometry) place();
    if (changes & ItemBox::Drawing) dirty_ = true;
    if (changes & (ItemBox::Geometry | ItemBox::Handles | ItemBox::Drawing)) update();
    // The pointer is looked up again at its current screen position, because the box may have
    // moved beneath a still pointer.
    if (changes & ItemBox::Pointer) showPointer(Part_At(mapFromGlobal(QCursor::pos())));
    if (changes & ItemBox::Visibility) setVisible(box_.Visible());
    if (changes & ItemBox::Clicked) emit Click();
}

int vyqControl::Part_At(const QPoint& pos) const {
    if (box_.State() == 1 || box_.State() == 2) {
        // The first handle containing the point wins where handles overlap.
        for (int i = 0; i < 8; ++i)
            if (handlePixels(box_.Handle_Rect(i)).contains(pos)) return i;
    }
    return -1;
}

QPointF vyqControl::twipsIn(int part, const QPointF& pos) const {
    // Widget position plus the widget's place gives paper pixels, which are then made relative to
    // the box. At 15 twips a pixel, a press at x 10 in a widget at x 100 over a box whose Left is
    // 1500 gives 1650 − 1500 = 150.
    QPointF t(Canvas_Twips(x() + pos.x()) - box_.Left(), Canvas_Twips(y() + pos.y()) - box_.Top());
    if (part >= 0) t -= box_.Handle_Rect(part).topLeft();
    return t;
}

void vyqControl::showPointer(int part) {
    // Indexed by handle: 0 and 7 share one diagonal, 2 and 5 the other, 1 and 6 are vertical, and
    // 3 and 4 horizontal.
    static const Qt::CursorShape handles[8] = {Qt::SizeFDiagCursor, Qt::SizeVerCursor,  Qt::SizeBDiagCursor,
                                               Qt::SizeHorCursor,   Qt::SizeHorCursor,  Qt::SizeBDiagCursor,
                                               Qt::SizeVerCursor,   Qt::SizeFDiagCursor};
    if (part >= 0 && part < 8)
        setCursor(handles[part]);
    else if (box_.style.mousePointer == 15)
        setCursor(Qt::SizeAllCursor);
    else
        unsetCursor();
}

void vyqControl::drawSurface() {
    const qreal ratio = devicePixelRatioF();
    // The image holds device pixels, so on a screen with a device pixel ratio of 2 a 100×20 widget
    // gets a 200×40 image.
    surface_ = QImage(size() * ratio, QImage::Format_ARGB32_Premultiplied);
    surface_.setDevicePixelRatio(ratio);
    surface_.setDotsPerMeterX(kDotsPerMeter);
    surface_.setDotsPerMeterY(kDotsPerMeter);
    // The fill covers the whole image, which the opaque-paint attribute set in the constructor
    // relies on.
    surface_.fill(box_.style.backColor);
    QPainter painter(&surface_);
    painter.setRenderHint(QPainter::TextAntialiasing);
    // The box draws at its place on the paper, as the printer does.
    painter.translate(-x(), -y());
    const BoxView view = view_ ? view_(box_) : BoxView{};
    // The scale is pixels per twip, the inverse of one pixel's twips.
    PainterTarget target(painter, 1 / Canvas_Twips(1), view.pageHeight);
    Draw_Item_Box(target, box_, view);
    // Remembered so that Follow_View can tell whether a switch of the view leaves this surface
    // stale.
    drawnContentView_ = view.contentView;
    dirty_ = false;
}

void vyqControl::Follow_View(bool contentView) {
    // A pending redraw will read the current view anyway.
    if (dirty_ || contentView == drawnContentView_) return;
    dirty_ = true;
    update();
}

void vyqControl::paintEvent(QPaintEvent*) {
    // The size is compared in logical pixels, as the image's device-independent size.
    if (dirty_ || surface_.deviceIndependentSize().toSize() != size()) drawSurface();
    QPainter painter(this);
    painter.drawImage(0, 0, surface_);
    const int state = box_.State();
    if (state != 1 && state != 2) return;
    painter.setPen(Qt::black);
    // State 1 fills the handles white and state 2 navy; any other state draws none.
    const QColor fill = state == 1 ? QColor(255, 255, 255) : QColor(0, 0, 128);
    for (int i = 0; i < 8; ++i) {
        const QRect handle = handlePixels(box_.Handle_Rect(i));
        painter.fillRect(handle, fill);
        // The outline is shrunk by one pixel so that it stays on the filled square.
        painter.drawRect(handle.adjusted(0, 0, -1, -1));
    }
}

void vyqControl::mousePressEvent(QMouseEvent* event) {
    const int part = Part_At(event->position().toPoint());
    // Remembered so that moves and the release while the button is held go to the same part, even
    // after the pointer has left it.
    pressedPart_ = part;
    const int button = Button_Mask(event->button());
    const QPointF t = twipsIn(part, event->position());
    QPointer<vyqControl> alive(this);
    emit MouseDown(button, Shift_Mask(event->modifiers()), t.x(), t.y());
    if (!alive) return;
    // The box's own press handling runs after the signal, and only if the widget survived it.
    if (part < 0)
        box_.Body_Pressed(button, t.x(), t.y());
    else
        box_.Handle_Pressed(button, t.x(), t.y());
}

void vyqControl::mouseMoveEvent(QMouseEvent* event) {
    // -2 means no press was recorded, and the part is then taken from under the pointer.
    const bool held = event->buttons() != Qt::NoButton && pressedPart_ != -2;
    const int part = held ? pressedPart_ : Part_At(event->position().toPoint());
    const int buttons = Button_Mask(event->buttons());
    const int shift = Shift_Mask(event->modifiers());
    const QPointF t = twipsIn(part, event->position());
    QPointer<vyqControl> alive(this);
    if (part >= 0) {
        // On a handle the box learns the handle before the signal; on the body FX is cleared
        // first. Either way, listeners read the current FX.
        box_.Pointer_Over_Handle(part);
        emit MouseMove(buttons, shift, t.x(), t.y());
    } else {
        box_.FX = -1;
        emit MouseMove(buttons, shift, t.x(), t.y());
        if (alive) box_.Pointer_Over_Body(buttons, shift, t.x(), t.y());
    }
    if (alive) showPointer(part);
}

void vyqControl::mouseReleaseEvent(QMouseEvent* event) {
    const int part = pressedPart_ != -2 ? pressedPart_ : Part_At(event->position().toPoint());
    // The part is forgotten only once every button is up, so releasing one of two held buttons
    // keeps it.
    if (event->buttons() == Qt::NoButton) pressedPart_ = -2;
    const int button = Button_Mask(event->button());
    const QPointF t = twipsIn(part, event->position());
    QPointer<vyqControl> alive(this);
    emit MouseUp(button, Shift_Mask(event->modifiers()), t.x(), t.y());
    if (!alive) return;
    if (part >= 0) {
        box_.Handle_Released(part, button, t.x(), t.y());
        if (alive) emit Resize();
    } else if (button == 1 && !afterDoubleClick_ && rect().contains(event->position().toPoint())) {
        emit Click();
    }
    // The flag lasts exactly one release.
    if (alive) afterDoubleClick_ = false;
}

void vyqControl::mouseDoubleClickEvent(QMouseEvent* event) {
    const int part = Part_At(event->position().toPoint());
    // A double click on a handle, or with another button, is treated as a second press so that a
    // drag from it still works.
    if (part >= 0 || event->button() != Qt::LeftButton) {
        mousePressEvent(event);
        return;
    }
    // The body part makes the coming release go to the body branch, where afterDoubleClick_
    // suppresses Click.
    pressedPart_ = part;
    afterDoubleClick_ = true;
    emit DblClick();
}

void vyqControl::keyPressEvent(QKeyEvent* event) {
    QPointer<vyqControl> alive(this);
    emit KeyDown(event->key(), Shift_Mask(event->modifiers()));
    // KeyPress is raised only for keys that produce text, and carries the text's first UTF-16
    // unit.
    if (alive && !event->text().isEmpty()) emit KeyPress(event->text().at(0).unicode());
}

void vyqControl::keyReleaseEvent(QKeyEvent* event) {
    emit KeyUp(event->key(), Shift_Mask(event->modifiers()));
}

} // namespace jh
