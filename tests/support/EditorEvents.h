#pragma once

#include "platform/widgets/ValueListPopup.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QListView>
#include <QTest>
#include <QWidget>
#include <QWindow>

namespace jh::test {

// Return in an in-place editor commits through a queued call, and the
// closed editor goes later still: let both happen.
inline void Settle_Events() {
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Commits an in-place editor as the user does, with Return.
inline void Commit_Edit(QWidget* editor) {
    QTest::keyClick(editor, Qt::Key_Return);
    Settle_Events();
}

// A press or a release of the left button at a point of a widget, given to
// the widget's window as the window system gives it: the pointer goes there
// first.
inline void Window_Press(QWidget* widget, QPoint at) {
    QWindow* window = widget->window()->windowHandle();
    const QPoint there = widget->mapTo(widget->window(), at);
    QTest::mouseMove(window, there);
    QTest::mousePress(window, Qt::LeftButton, {}, there);
}
inline void Window_Release(QWidget* widget, QPoint at) {
    QTest::mouseRelease(widget->window()->windowHandle(), Qt::LeftButton, {},
                        widget->mapTo(widget->window(), at));
}
inline void Window_Click(QWidget* widget, QPoint at) {
    // What the press set off comes before the release, as it does for a
    // user's hand.
    Window_Press(widget, at);
    Settle_Events();
    Window_Release(widget, at);
    Settle_Events();
}

// The value list open now, if any.
inline ValueListPopup* Open_Value_List() {
    return ValueListPopup::Open_List();
}

// A key pressed and released on the keyboard: it goes to the widget with the
// focus.
inline void Key_Click(Qt::Key key, Qt::KeyboardModifiers modifiers = {}) {
    if (QWidget* focus = QApplication::focusWidget()) QTest::keyClick(focus, key, modifiers);
}

// Where an entry of the open value list lies, in its list's viewport; an
// invalid point when it has no such entry.
inline QPoint Value_List_Entry(ValueListPopup* popup, const QString& entry) {
    QAbstractItemModel* model = popup->list()->model();
    for (int row = 0; row < model->rowCount(); ++row)
        if (model->index(row, 0).data().toString() == entry)
            return popup->list()->visualRect(model->index(row, 0)).center();
    return {-1, -1};
}

// Picks an entry of the open value list with a click, as the pointer does.
inline bool Pick_Value(const QString& entry) {
    ValueListPopup* popup = Open_Value_List();
    if (!popup) return false;
    const QPoint at = Value_List_Entry(popup, entry);
    if (at.x() < 0) return false;
    Window_Click(popup->list()->viewport(), at);
    return true;
}

} // namespace jh::test
