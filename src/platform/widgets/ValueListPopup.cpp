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

#include <algorithm>

namespace jh {

namespace {

ValueListPopup* openList = nullptr;

bool navigates(int key) {
    switch (key) {
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
    case Qt::Key_Home:
    case Qt::Key_End:
        return true;
    default:
        return false;
    }
}

// A key that types a character.
bool types(const QKeyEvent* key) {
    const Qt::KeyboardModifiers chord =
        key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    return !key->text().isEmpty() && key->text().at(0).isPrint() && chord == Qt::NoModifier;
}

// The keys the open list answers.
bool answers(const QKeyEvent* key) {
    switch (key->key()) {
    case Qt::Key_Escape:
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return true;
    default:
        return (navigates(key->key()) && !(key->modifiers() & Qt::AltModifier)) || types(key);
    }
}

} // namespace

ValueListPopup::ValueListPopup(QWidget* owner, const QStringList& entries)
    : QFrame(owner, Qt::ToolTip | Qt::FramelessWindowHint), owner_(owner) {
    setObjectName(QStringLiteral("ValueListPopup"));
    setAttribute(Qt::WA_DeleteOnClose);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFocusPolicy(Qt::NoFocus);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    list_ = new QListView(this);
    list_->setObjectName(QStringLiteral("ValueList"));
    list_->setFocusPolicy(Qt::NoFocus);
    list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list_->setModel(new QStringListModel(entries, list_));
    // The list is as high as its entries, whatever a list would want, and
    // shows the entry gone to in the colours of a list with the focus.
    list_->setMinimumSize(1, 1);
    setMinimumSize(1, 1);
    QPalette colours = list_->palette();
    for (const QPalette::ColorRole role : {QPalette::Highlight, QPalette::HighlightedText})
        colours.setColor(QPalette::Inactive, role, colours.color(QPalette::Active, role));
    list_->setPalette(colours);
    layout->addWidget(list_);
    // A click is a press and a release on the same entry: a press that only
    // ends over an entry picks nothing.
    connect(list_, &QListView::clicked, this, [this](const QModelIndex& index) { pick(index.row()); });
}

ValueListPopup::~ValueListPopup() {
    // Gone with its owner while open: it watches nothing any more.
    if (QCoreApplication* app = QCoreApplication::instance()) app->removeEventFilter(this);
    if (openList == this) openList = nullptr;
}

ValueListPopup* ValueListPopup::Drop_Down(QWidget* owner, const QRect& field, const QRect& button,
                                          const QStringList& entries, Side side) {
    // One list at a time.
    if (openList) openList->dismiss();
    auto* popup = new ValueListPopup(owner, entries);
    popup->setFont(owner->font());
    popup->button_ = QRect(owner->mapToGlobal(button.topLeft()), button.size());
    QListView* list = popup->list_;
    const int rows = std::clamp(int(entries.size()), 1, kVisibleEntries);
    const int rowHeight = std::max(1, list->sizeHintForRow(0));
    const int frame = 2 * list->frameWidth();
    const int scrollBar =
        int(entries.size()) > kVisibleEntries ? list->verticalScrollBar()->sizeHint().width() : 0;
    const QSize size(std::max(field.width(), list->sizeHintForColumn(0) + frame + scrollBar),
                     rows * rowHeight + frame);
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
    popup->raise();
    openList = popup;
    qApp->installEventFilter(popup);
    return popup;
}

ValueListPopup* ValueListPopup::Open_List() {
    return openList;
}

void ValueListPopup::finish() {
    done_ = true;
    qApp->removeEventFilter(this);
    if (openList == this) openList = nullptr;
    close();
}

void ValueListPopup::pick(int row) {
    if (done_ || row < 0 || row >= list_->model()->rowCount()) return;
    const QString entry = list_->model()->index(row, 0).data().toString();
    finish();
    emit picked(row, entry);
}

void ValueListPopup::dismiss() {
    if (done_) return;
    finish();
    emit dismissed();
}

bool ValueListPopup::key(QKeyEvent* event) {
    switch (event->key()) {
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
    if (navigates(event->key()) && !(event->modifiers() & Qt::AltModifier)) {
        QKeyEvent moved(QEvent::KeyPress, event->key(), event->modifiers());
        QCoreApplication::sendEvent(list_, &moved);
        return true;
    }
    // Letters would move the pick to the next entry they begin.
    if (types(event)) return true;
    // Lone modifiers wait for their key; any other key (Tab, a shortcut)
    // leaves the list and does what it does.
    if (event->key() == Qt::Key_Shift || event->key() == Qt::Key_Control || event->key() == Qt::Key_Alt ||
        event->key() == Qt::Key_Meta)
        return false;
    dismiss();
    return false;
}

bool ValueListPopup::eventFilter(QObject* watched, QEvent* event) {
    if (done_) return false;
    auto* widget = qobject_cast<QWidget*>(watched);
    // The list's own events, and the windows' before they reach a widget.
    if (!widget || widget == this || isAncestorOf(widget)) return false;
    const bool ownersWindow = owner_ && widget->window() == owner_->window();
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick: {
        // The press on the list's own button only closes it: passed on, it
        // would open the list again. Any other goes on where it was.
        const auto* mouse = static_cast<QMouseEvent*>(event);
        const bool onButton = ownersWindow && button_.contains(mouse->globalPosition().toPoint());
        dismiss();
        return onButton;
    }
    case QEvent::ShortcutOverride:
    case QEvent::KeyPress:
    case QEvent::InputMethod:
        // Keys for another window (a message that came meanwhile) are that
        // window's, and the list goes.
        if (!ownersWindow) {
            dismiss();
            return false;
        }
        if (event->type() == QEvent::KeyPress) return key(static_cast<QKeyEvent*>(event));
        // Typed through an input method: discarded as letters are. The
        // list's keys are no shortcuts while it is open.
        if (event->type() == QEvent::InputMethod) return true;
        if (!answers(static_cast<QKeyEvent*>(event))) return false;
        event->accept();
        return true;
    case QEvent::Hide:
        if (widget == owner_) dismiss();
        return false;
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::WindowDeactivate:
        if (owner_ && widget == owner_->window()) dismiss();
        return false;
    default:
        return false;
    }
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
