#pragma once

#include "designer/BoxPainting.h"

#include <QImage>
#include <QWidget>

#include <functional>

namespace jh {

class ItemBox;

// The widget of an item box on the paper: it shows its ItemBox (placed at
// 15 twips per pixel, drawn through the printer's text drawing, with the
// eight handles of its selection state) and turns mouse and keys into the
// box's events, in the order the control raises them. Coordinates of the
// events are twips relative to the box's body, or to the handle under the
// pointer (FX tells which).
class vyqControl : public QWidget {
    Q_OBJECT
public:
    // view: what drawing the box needs at the moment it is drawn.
    vyqControl(ItemBox& box, std::function<BoxView(const ItemBox&)> view, QWidget* paper);

    ItemBox& Box() const { return box_; }
    // Follows a change of the box (its listener's changes).
    void follow(unsigned changes);
    // Draws again when it was drawn in the other caption view: a box whose
    // caption stayed the same over a switch of the view still shows the
    // other view's text (formats, prefix and suffix apply to values only).
    void Follow_View(bool contentView);

    // The part of the box at a point of the widget: a handle's index, or -1
    // for the body. Handles count only while they show (state 1 or 2).
    int Part_At(const QPoint& pos) const;

signals:
    void Change();
    void KeyDown(int keyCode, int shift);
    void KeyUp(int keyCode, int shift);
    void KeyPress(int keyAscii);
    void Resize();
    void MouseDown(int button, int shift, double x, double y);
    void MouseMove(int button, int shift, double x, double y);
    void MouseUp(int button, int shift, double x, double y);
    void Click();
    void DblClick();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;

private:
    void place();
    void drawSurface();
    void showPointer(int part);
    // The pointer relative to the body or to a handle, in twips.
    QPointF twipsIn(int part, const QPointF& pos) const;

    ItemBox& box_;
    std::function<BoxView(const ItemBox&)> view_;
    QImage surface_; // what the box has drawn, kept until it draws again
    bool dirty_ = true;
    bool drawnContentView_ = false; // the view of what the surface holds
    int pressedPart_ = -2;          // the part a button went down on, while it is held
    bool afterDoubleClick_ = false; // the release of a double click is no click
};

// The runtime's masks of a mouse event: buttons (left 1, right 2, middle 4)
// and shift (Shift 1, Ctrl 2, Alt 4).
int Button_Mask(Qt::MouseButtons buttons);
int Shift_Mask(Qt::KeyboardModifiers modifiers);
// The runtime's key code of a Qt key: letters and digits as their capitals,
// Enter 13, Esc 27, Tab 9, Backspace 8, Delete 46, the arrows 37 to 40, F4
// 115; 0 for any other key.
int Runtime_Key_Code(int key);

} // namespace jh
