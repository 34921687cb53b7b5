#pragma once

#include <QFrame>
#include <QPolygonF>
#include <QRect>
#include <QStringList>

class QIcon;
class QListView;
class QPalette;

namespace jh {

// The list of values that drops down from a field's button for the user to
// pick from: the value grid's cells and the canvas's in-place editor.
//
// It is a popup: while it is open it has the mouse and the keys. It takes a
// value only when the user picks one (a click on an entry, or Enter on the
// entry the arrow keys went to) and closes without a value on Escape, on a
// click outside it (the click then goes on to whatever lies under it: a
// cell, another control, the menu bar) and on a click on the button that
// opened it (which then closes it and does not open it again). Letters typed
// into it are discarded, so that typing never moves the pick. It goes by
// itself once closed.
class ValueListPopup : public QFrame {
    Q_OBJECT
public:
    // At most this many entries are shown at a time; the list scrolls.
    static constexpr int kVisibleEntries = 5;

    enum class Side { Below, Above };

    // Opens the list at `field` (a rectangle of `owner`, the list as wide as
    // it at least), below it or, on `Side::Above`, above it, either turned
    // round when the screen has no room there. `button` is the rectangle of
    // `owner` holding the button that opened the list. The popup belongs to
    // `owner` and goes with it.
    static ValueListPopup* Drop_Down(QWidget* owner, const QRect& field, const QRect& button,
                                     const QStringList& entries, Side side);

    QListView* list() const { return list_; }

signals:
    // The user picked the entry at `row`.
    void picked(int row, const QString& entry);
    // The list closed without a pick (Escape, a click outside or on its
    // button).
    void dismissed();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    ValueListPopup(QWidget* owner, const QStringList& entries);
    void pick(int row);
    void dismiss();

    QListView* list_ = nullptr;
    QRect button_; // global
    bool done_ = false;
};

// Passes a press of the pointer at `global` on to the window under it, as
// the window system would have given it there: for a popup that closes on
// the press.
void Pass_Press_On(QPointF global, Qt::MouseButton button, Qt::MouseButtons buttons,
                   Qt::KeyboardModifiers modifiers);

// The arrow of a drop-down button: a triangle pointing down, its base
// horizontal, centred in the button and half as wide as the button's
// smaller side. Drawn by hand: a style's own down arrow may be a chevron,
// which squeezed into a narrow button reads as a check mark.
QPolygonF Drop_Down_Arrow(const QRectF& button);

// A 16 × 16 icon of that arrow in the palette's button-text colour.
QIcon Drop_Down_Icon(const QPalette& palette);

} // namespace jh
