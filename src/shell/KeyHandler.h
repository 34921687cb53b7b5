#pragma once

#include <QObject>
#include <Qt>

#include <functional>

class QWidget;

namespace jh {

class ActiveBar;

// The shared shortcut-key handler of the main window's panes and the
// template window. F9, F10 and F11 choose the placement of pasted item boxes
// (options file [ItemCopyInfo] "Left", "Top" and "MSG" = "1": side by side,
// offset, one under the other) whatever the modifiers, without consuming the
// key; Delete stays with the focused control unless allowDelete; any other
// key, F12 (the preview) among them, is offered to the bar as a shortcut, and when a
// tool takes it, keyCode and shift become 0 so that nothing else handles it.
// Key codes are Qt's.
void Handle_Key_Down(ActiveBar* bar, int& keyCode, Qt::KeyboardModifiers& shift, bool allowDelete);

// Hands the key presses of the widgets it watches to Handle_Key_Down and
// swallows those the bar took. allowDelete is asked at every key.
class KeyForwarder : public QObject {
public:
    KeyForwarder(ActiveBar& bar, std::function<bool()> allowDelete, QObject* parent = nullptr);

    void watch(QWidget* widget);

    // Whether the widget or one of its parents hands its keys to the
    // handler: such keys were offered already and must not reach the bar a
    // second way when the widget leaves them to its parents.
    static bool Forwards_Keys(const QWidget* widget);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    ActiveBar& bar_;
    std::function<bool()> allowDelete_;
};

} // namespace jh
