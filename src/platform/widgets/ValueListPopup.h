#pragma once

#include <QFrame>
#include <QPointer>
#include <QPolygonF>
#include <QRect>
#include <QStringList>

class QIcon;
class QKeyEvent;
class QListView;
class QPalette;

namespace jh {

// The list of values that drops down from a field's button for the user to
// pick from: the value grid's cells and the canvas's in-place editor.
//
// It takes a value only when the user picks one (a click on an entry, or
// Enter on the entry the arrow keys went to) and closes without a value on
// Escape, on a click outside it and on a click on the button that opened it
// (which then does not open it again). A click outside it goes on to what
// it was on: a cell, another control, the menu bar.
//
// It is a window of its own that takes neither the pointer nor the focus:
// the keys stay with the field, and while the list is open it watches the
// program's events for the keys it answers (the arrows, Enter, Escape;
// letters are discarded, so that typing never moves the pick) and for the
// clicks that close it. A popup that grabs the pointer would eat the click
// that closes it where the window system refuses the grab, and pass it on
// late or to the wrong place elsewhere. It goes by itself once closed.
class ValueListPopup : public QFrame {
    Q_OBJECT
public:
    // At most this many entries are shown at a time; the list scrolls.
    static constexpr int kVisibleEntries = 5;

    enum class Side { Below, Above };

    // Opens the list at `field` (a rectangle of `owner`, the list as wide as
    // it at least), below it or, on `Side::Above`, above it, either turned
    // round when the screen has no room there. `button` is the rectangle of
    // `owner` holding the button that opened it. The list belongs to
    // `owner`, goes with it, and closes when it is hidden or its window
    // moves or is left.
    static ValueListPopup* Drop_Down(QWidget* owner, const QRect& field, const QRect& button,
                                     const QStringList& entries, Side side);
    // The list open now, if any.
    static ValueListPopup* Open_List();

    ~ValueListPopup() override;

    QListView* list() const { return list_; }

signals:
    // The user picked the entry at `row`.
    void picked(int row, const QString& entry);
    // The list closed without a pick.
    void dismissed();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    ValueListPopup(QWidget* owner, const QStringList& entries);
    // A key while the list is open: true when the list took it.
    bool key(QKeyEvent* event);
    void pick(int row);
    void dismiss();
    void finish();

    QListView* list_ = nullptr;
    QPointer<QWidget> owner_;
    QRect button_; // global
    bool done_ = false;
};

// The arrow of a drop-down button: a triangle pointing down, its base
// horizontal, centred in the button and half as wide as the button's
// smaller side. Drawn by hand: a style's own down arrow may be a chevron,
// which squeezed into a narrow button reads as a check mark.
QPolygonF Drop_Down_Arrow(const QRectF& button);

// A 16 × 16 icon of that arrow in the palette's button-text colour.
QIcon Drop_Down_Icon(const QPalette& palette);

} // namespace jh
