/*
 * Turns key presses into either placement settings or commands for the ActiveBar. F9, F10 and F11
 * write a placement into section ItemCopyInfo of the options file and stop there. Every other key,
 * Delete only when allowed, goes to the bar's OnKeyDown. A key the bar takes is cleared to code 0
 * with no modifiers, which is how callers learn it was used. KeyForwarder filters watched widgets
 * through this path, swallowing the keys the bar took, and marks them so Forwards_Keys can test a
 * widget or its ancestors.
 */
#include "shell/KeyHandler.h"

#include "core/AppState.h"
#include "core/Settings.h"
#include "platform/widgets/ActiveBar.h"

#include <QKeyEvent>
#include <QWidget>

namespace jh {

namespace {

void writePlacement(const char* left, const char* top) {
    const QString file = App().OptionsIniFile;
    const QString section = QStringLiteral("ItemCopyInfo");
    Write_Ini(file, section, QStringLiteral("Left"), QString::fromLatin1(left));
    Write_Ini(file, section, QStringLiteral("Top"), QString::fromLatin1(top));
    // Each placement key writes the same three values: Left, Top and MSG set to "1".
    Write_Ini(file, section, QStringLiteral("MSG"), QStringLiteral("1"));
}

} // namespace

void Handle_Key_Down(ActiveBar* bar, int& keyCode, Qt::KeyboardModifiers& shift, bool allowDelete) {
    switch (keyCode) {
    case Qt::Key_F9:
        writePlacement("2", "3");
        // Returning leaves keyCode untouched, so the event filter does not swallow these keys.
        return; // 横连
    case Qt::Key_F10:
        writePlacement("1", "1");
        return; // 偏移
    case Qt::Key_F11:
        writePlacement("3", "2");
        return; // 纵连
    case Qt::Key_Delete:
        // Without permission Delete returns unchanged and never reaches the bar.
        if (!allowDelete) return;
        break;
    default:
        break;
    }
    if (bar && bar->OnKeyDown(keyCode, shift)) {
        keyCode = 0;
        shift = Qt::NoModifier;
    }
}

KeyForwarder::KeyForwarder(ActiveBar& bar, std::function<bool()> allowDelete, QObject* parent)
    : QObject(parent), bar_(bar), allowDelete_(std::move(allowDelete)) {}

namespace {
const char kForwardsKeys[] = "jh_forwards_keys";
}

void KeyForwarder::watch(QWidget* widget) {
    if (!widget) return;
    widget->installEventFilter(this);
    // The same property name is read back by Forwards_Keys.
    widget->setProperty(kForwardsKeys, true);
}

bool KeyForwarder::Forwards_Keys(const QWidget* widget) {
    // The walk climbs the parent chain, so any child of a watched widget also counts.
    for (const QWidget* w = widget; w; w = w->parentWidget())
        if (w->property(kForwardsKeys).toBool()) return true;
    return false;
}

bool KeyForwarder::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        int code = key->key();
        Qt::KeyboardModifiers shift = key->modifiers();
        // The permission is asked on each press, and an empty function means Delete is never
        // forwarded.
        Handle_Key_Down(&bar_, code, shift, allowDelete_ && allowDelete_());
        // Returning true keeps a key the bar used from reaching the watched widget.
        if (code == 0) return true;
    }
    return QObject::eventFilter(watched, event);
}

} // namespace jh
