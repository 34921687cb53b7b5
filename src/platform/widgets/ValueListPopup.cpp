#include "platform/widgets/ValueListPopup.h"

#include <QApplication>
#include <QIcon>
#include <QKeyEvent>
#include <QListView>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QScreen>
#include <QScrollBar>
#include <QStringListModel>
#include <QVBoxLayout>
#include <QWindow>

#include <algorithm>

namespace jh {

ValueListPopup::ValueListPopup(QWidget* owner, const QStringList& entries) : QFrame(owner, Qt::Popup) {
    setObjectName(QStringLiteral("ValueListPopup"));
    setAttribute(Qt::WA_DeleteOnClose);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    list_ = new QListView(this);
    list_->setObjectName(QStringLiteral("ValueList"));
    list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The list is as high as its entries, whatever a list would want.
    list_->setMinimumSize(1, 1);
    setMinimumSize(1, 1);
    list_->setModel(new QStringListModel(entries, list_));
    list_->installEventFilter(this);
    layout->addWidget(list_);
    setFocusProxy(list_);
    // A click is a press and a release on the same entry: a press that only
    // ends over an entry (the one that opened the list, say) picks nothing.
    connect(list_, &QListView::clicked, this, [this](const QModelIndex& index) { pick(index.row()); });
}

ValueListPopup* ValueListPopup::Drop_Down(QWidget* owner, const QRect& field, const QRect& button,
                                          const QStringList& entries, Side side) {
    auto* popup = new ValueListPopup(owner, entries);
    popup->setFont(owner->font());
    popup->button_ = QRect(owner->mapToGlobal(button.topLeft()), button.size());
    QListView* list = popup->list_;
    const int rows = std::clamp(int(entries.size()), 1, kVisibleEntries);
    const int rowHeight = std::max(1, list->sizeHintForRow(0));
    const int frame = 2 * list->frameWidth();
    const int width = std::max(
        field.width(),
        list->sizeHintForColumn(0) + frame +
            (int(entries.size()) > kVisibleEntries ? list->verticalScrollBar()->sizeHint().width() : 0));
    const QSize size(width, rows * rowHeight + frame);
    const QPoint top = owner->mapToGlobal(field.topLeft());
    const QPoint below(top.x(), top.y() + field.height());
    const QPoint above(top.x(), top.y() - size.height());
    QPoint at = side == Side::Above ? above : below;
    if (const QScreen* screen = owner->screen()) {
        const QRect room = screen->availableGeometry();
        if (side == Side::Above && above.y() < room.top())
            at = below;
        else if (side == Side::Below && below.y() + size.height() > room.bottom() + 1 &&
                 above.y() >= room.top())
            at = above;
        at.setX(std::clamp(at.x(), room.left(), std::max(room.left(), room.right() + 1 - size.width())));
    }
    popup->setGeometry(QRect(at, size));
    popup->show();
    list->setFocus(Qt::PopupFocusReason);
    // No entry is gone to yet (the list's focus goes to its first): the
    // first Down goes to the first.
    list->selectionModel()->clearCurrentIndex();
    return popup;
}

void ValueListPopup::pick(int row) {
    if (done_ || row < 0 || row >= list_->model()->rowCount()) return;
    done_ = true;
    const QString entry = list_->model()->index(row, 0).data().toString();
    close();
    emit picked(row, entry);
}

void ValueListPopup::dismiss() {
    if (done_) return;
    done_ = true;
    close();
    emit dismissed();
}

void ValueListPopup::mousePressEvent(QMouseEvent* event) {
    // While the list is open, a press anywhere comes here first.
    if (rect().contains(event->position().toPoint())) {
        QFrame::mousePressEvent(event);
        return;
    }
    event->accept();
    // Qt passes such a press on by itself only where the popup could grab
    // the pointer; it is passed on here instead, on every platform alike.
    setAttribute(Qt::WA_NoMouseReplay);
    const QPointF global = event->globalPosition();
    const Qt::MouseButton button = event->button();
    const Qt::MouseButtons buttons = event->buttons();
    const Qt::KeyboardModifiers modifiers = event->modifiers();
    dismiss();
    // The press on the list's own button only closes it: passed on, it
    // would open the list again.
    if (!button_.contains(global.toPoint())) Pass_Press_On(global, button, buttons, modifiers);
}

void Pass_Press_On(QPointF global, Qt::MouseButton button, Qt::MouseButtons buttons,
                   Qt::KeyboardModifiers modifiers) {
    QWidget* under = QApplication::widgetAt(global.toPoint());
    if (!under) return;
    // A modal dialog open meanwhile takes the clicks of the other windows.
    if (QWidget* modal = QApplication::activeModalWidget();
        modal && under->window() != modal && !modal->isAncestorOf(under))
        return;
    QWindow* window = under->window()->windowHandle();
    if (!window) return;
    if (!under->isActiveWindow()) under->activateWindow();
    // Posted, as the window system's own events come: it is handled once the
    // list is gone, like any press on that window.
    const QPointF local = window->mapFromGlobal(global);
    QCoreApplication::postEvent(
        window, new QMouseEvent(QEvent::MouseButtonPress, local, local, global, button, buttons, modifiers));
}

bool ValueListPopup::eventFilter(QObject* watched, QEvent* event) {
    if (watched != list_ || event->type() != QEvent::KeyPress) return QFrame::eventFilter(watched, event);
    auto* key = static_cast<QKeyEvent*>(event);
    switch (key->key()) {
    case Qt::Key_Escape:
        dismiss();
        return true;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // Enter takes the entry the arrow keys went to; with none, it
        // closes the list as Escape does.
        if (list_->currentIndex().isValid() && list_->selectionModel()->isSelected(list_->currentIndex()))
            pick(list_->currentIndex().row());
        else
            dismiss();
        return true;
    default:
        break;
    }
    // Letters would move the pick to the next entry they begin.
    const Qt::KeyboardModifiers chord =
        key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    return !key->text().isEmpty() && key->text().at(0).isPrint() && chord == Qt::NoModifier;
}

QPolygonF Drop_Down_Arrow(const QRectF& button) {
    const double width = std::min(button.width(), button.height()) / 2;
    const QPointF centre = button.center();
    return QPolygonF({QPointF(centre.x() - width / 2, centre.y() - width / 4),
                      QPointF(centre.x() + width / 2, centre.y() - width / 4),
                      QPointF(centre.x(), centre.y() + width / 4)});
}

QIcon Drop_Down_Icon(const QPalette& palette) {
    QPixmap arrow(16, 16);
    arrow.fill(Qt::transparent);
    {
        QPainter p(&arrow);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(palette.color(QPalette::ButtonText));
        p.drawPolygon(Drop_Down_Arrow(QRectF(arrow.rect())));
    }
    return QIcon(arrow);
}

} // namespace jh
