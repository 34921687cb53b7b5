/*
 * Builds Qt widgets for an ActiveBar and keeps them in step with it. The constructor turns the
 * first menu-bar band into the window's menu bar and each toolbar band into a QToolBar. Menus for
 * sub-bands and popups are filled from their bands. Each widget shown for an appearance is
 * recorded as an Item, and apply copies the tool's state into it. toolChanged reapplies all of a
 * tool's items, and bandChanged rebuilds a toolbar or menu whose number of tools changed. The
 * widgets report actions back through clickTool, chooseEntry and commitText.
 */
#include "platform/widgets/BarWidgets.h"

#include <QAction>
#include <QComboBox>
#include <QFocusEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QRegularExpression>
#include <QToolBar>
#include <QToolButton>
#include <QWidgetAction>

namespace jh {

namespace {

// The bar's units are pixels of a 96-dpi screen at the bar's 9-point font;
// the fields come out a little wider so that Chinese captions fit.
int fieldWidth(int units) {
    // Example: 100 units give 150 pixels. Zero or negative means no fixed width.
    return units > 0 ? units * 3 / 2 : 0;
}

QString withoutAccelerator(QString text) {
    // Removes a trailing parenthesised access letter as a whole, then any remaining ampersand.
    // Example: "&Open" becomes "Open".
    text.remove(QRegularExpression(QStringLiteral("\\(&.\\)$")));
    text.remove(u'&');
    return text;
}

// A combo tool. Qt treats Enter in an editable combo, and leaving it, as a
// choice when the typed text equals an entry; for the bar that is a finished
// text entry, so while such a key or focus change is handled, the choice
// signal is not taken as a list selection.
class BarCombo : public QComboBox {
public:
    explicit BarCombo(QWidget* parent) : QComboBox(parent) {
        setEditable(true);
        // With NoInsert, typed text never becomes a list entry; removing the completer stops
        // typing from being completed against the list.
        setInsertPolicy(QComboBox::NoInsert);
        setCompleter(nullptr);
        setMaxVisibleItems(20);
    }
    bool inTextEntry() const { return inTextEntry_; }

protected:
    void keyPressEvent(QKeyEvent* e) override {
        if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
            // The flag is raised only around the base handling, so an activated signal emitted
            // inside it is recognised as text entry.
            inTextEntry_ = true;
            QComboBox::keyPressEvent(e);
            inTextEntry_ = false;
            return;
        }
        QComboBox::keyPressEvent(e);
    }
    void focusOutEvent(QFocusEvent* e) override {
        // Does the same for leaving the field, which can also raise activated.
        inTextEntry_ = true;
        QComboBox::focusOutEvent(e);
        inTextEntry_ = false;
    }

private:
    bool inTextEntry_ = false;
};

bool isDescendantOf(const QObject* object, const QObject* ancestor) {
    // Walks the QObject parent chain; an object counts as its own descendant.
    for (const QObject* o = object; o; o = o->parent())
        if (o == ancestor) return true;
    return false;
}

} // namespace

BarWidgets::BarWidgets(ActiveBar& bar, QMainWindow& window, const QStringList& rowBreaks)
    : bar_(bar), window_(window) {
    for (const auto& band : bar_.bands()) {
        // Only the first menu-bar band becomes the menu bar, and later ones are skipped. Toolbars
        // go to the top area in band order, and a band named in rowBreaks starts a new row.
        if (band->kind() == BandKind::MenuBar && !menuBar_) {
            buildMenuBar(band.get());
        } else if (band->kind() == BandKind::Toolbar) {
            if (rowBreaks.contains(band->name())) window_.addToolBarBreak(Qt::TopToolBarArea);
            window_.addToolBar(Qt::TopToolBarArea, buildToolBar(band.get()));
        }
    }
    // Connected after building; the layout and repaint requests share one handler.
    connect(&bar_, &ActiveBar::toolChanged, this, &BarWidgets::onToolChanged);
    connect(&bar_, &ActiveBar::bandChanged, this, &BarWidgets::onBandChanged);
    connect(&bar_, &ActiveBar::popupRequested, this, &BarWidgets::onPopupRequested);
    connect(&bar_, &ActiveBar::layoutRequested, this, &BarWidgets::onLayoutRequested);
    connect(&bar_, &ActiveBar::repaintRequested, this, &BarWidgets::onLayoutRequested);
}

BarWidgets::~BarWidgets() = default;

QToolBar* BarWidgets::toolBar(const QString& bandName) const {
    // Gives nullptr for a name that was not built as a toolbar.
    return toolBars_.value(bandName);
}

QMenu* BarWidgets::popupMenu(const QString& bandName) {
    // A popup is built once per band name, on its first request, and cached. Later band changes
    // reach it through bandMenus_.
    if (QMenu* m = popups_.value(bandName)) return m;
    BarBand* band = bar_.band(bandName);
    if (!band) return nullptr;
    auto* menu = new QMenu(&window_);
    menu->setTitle(band->name());
    // The bar font is applied only when setBarFont was called earlier.
    if (hasBarFont_) menu->setFont(barFont_);
    fillMenu(menu, band);
    bandMenus_.insert(band, menu);
    popups_.insert(bandName, menu);
    return menu;
}

QList<QAction*> BarWidgets::actions(const BarTool* tool) const {
    QList<QAction*> out;
    // One tool can have several items, one for each appearance.
    for (const Item& i : items_)
        if (i.tool == tool && i.action) out << i.action;
    return out;
}

QList<QComboBox*> BarWidgets::combos(const BarTool* tool) const {
    QList<QComboBox*> out;
    for (const Item& i : items_)
        if (i.tool == tool && i.combo) out << i.combo;
    return out;
}

QList<QLineEdit*> BarWidgets::lineEdits(const BarTool* tool) const {
    QList<QLineEdit*> out;
    for (const Item& i : items_)
        if (i.tool == tool && i.edit) out << i.edit;
    return out;
}

void BarWidgets::setBarFont(const QFont& font) {
    // Remembered so that popup menus built later get the font too.
    barFont_ = font;
    hasBarFont_ = true;
    if (menuBar_) menuBar_->setFont(font);
    for (QToolBar* tb : std::as_const(toolBars_))
        tb->setFont(font);
    // Entries whose menu has been deleted are null and skipped.
    for (auto it = bandMenus_.cbegin(); it != bandMenus_.cend(); ++it)
        if (it.value()) it.value()->setFont(font);
}

// ---------------------------------------------------------------------------
// Building

void BarWidgets::buildMenuBar(BarBand* band) {
    // Remembered so that onBandChanged can recognise the menu-bar band.
    menuBarBand_ = band;
    menuBar_ = new QMenuBar(&window_);
    window_.setMenuBar(menuBar_);
    for (const auto& a : band->tools()) {
        Item item;
        item.tool = a->tool;
        item.look = a.get();
        item.container = menuBar_;
        item.inMenuBar = true;
        // A sub-band entry becomes a submenu whose action is not connected to clickTool; only
        // plain entries are connected.
        if (!a->look.subBand.isEmpty()) {
            QMenu* sub = makeSubMenu(menuBar_, a->look.subBand);
            item.action = menuBar_->addMenu(sub);
        } else {
            item.action = menuBar_->addAction(a->look.caption);
            connectAction(item.action, a->tool);
        }
        addItem(item);
    }
    menuBar_->setVisible(band->visible());
}

QToolBar* BarWidgets::buildToolBar(BarBand* band) {
    auto* tb = new QToolBar(band->name(), &window_);
    // The object name is the band name, which QMainWindow uses to tell toolbars apart when saving
    // and restoring state.
    tb->setObjectName(band->name());
    tb->setIconSize(QSize(20, 20));
    tb->setToolButtonStyle(Qt::ToolButtonIconOnly);
    // Registered before filling, so toolBar() can find it from then on.
    toolBars_.insert(band->name(), tb);
    fillToolBar(tb, band);
    tb->setVisible(band->visible());
    return tb;
}

QMenu* BarWidgets::makeSubMenu(QWidget* parent, const QString& bandName) {
    auto* menu = new QMenu(parent);
    // An unknown band name gives an empty menu.
    if (BarBand* band = bar_.band(bandName)) {
        fillMenu(menu, band);
        // One band can be shown by several menus, all kept under the same key, and onBandChanged
        // refills each of them.
        bandMenus_.insert(band, menu);
    }
    return menu;
}

void BarWidgets::fillMenu(QMenu* menu, BarBand* band) {
    for (const auto& a : band->tools()) {
        Item item;
        item.tool = a->tool;
        item.look = a.get();
        item.container = menu;
        item.inMenu = true;
        // The separator is kept on the item so that apply can hide it together with the tool.
        if (a->look.separatorBefore) item.separator = menu->addSeparator();
        switch (a->look.kind) {
        case ToolKind::ComboBox:
        case ToolKind::TextBox:
        case ToolKind::Label: {
            auto* wa = new QWidgetAction(menu);
            // Field tools in a menu are embedded widgets; their actions are not connected to
            // clickTool.
            wa->setDefaultWidget(makeFieldWidget(item, menu, true));
            menu->addAction(wa);
            item.action = wa;
            break;
        }
        default:
            if (!a->look.subBand.isEmpty()) {
                QMenu* sub = makeSubMenu(menu, a->look.subBand);
                item.action = menu->addMenu(sub);
            } else {
                item.action = menu->addAction(a->look.caption);
                connectAction(item.action, a->tool);
            }
            break;
        }
        addItem(item);
    }
    // Records the number of appearances at build time. onBandChanged rebuilds only when this count
    // differs, so replacing tools while keeping the count triggers no rebuild.
    builtCounts_[band] = band->tools().size();
}

void BarWidgets::fillToolBar(QToolBar* tb, BarBand* band) {
    for (const auto& a : band->tools()) {
        Item item;
        item.tool = a->tool;
        item.look = a.get();
        item.container = tb;
        if (a->look.separatorBefore) item.separator = tb->addSeparator();
        switch (a->look.kind) {
        case ToolKind::ComboBox:
        case ToolKind::TextBox:
        case ToolKind::Label:
            // addWidget returns the action that holds the field, so apply can drive its visibility
            // and enabled state through it.
            item.action = tb->addWidget(makeFieldWidget(item, tb, false));
            break;
        default: {
            auto* action = new QAction(tb);
            // Added first so that widgetForAction can return the tool button created for the
            // action.
            tb->addAction(action);
            item.action = action;
            connectAction(action, a->tool);
            auto* button = qobject_cast<QToolButton*>(tb->widgetForAction(action));
            if (!a->look.subBand.isEmpty()) {
                // A drop-down button clicks its tool through the main part and opens the sub-band
                // from the arrow.
                action->setMenu(makeSubMenu(tb, a->look.subBand));
                if (button) button->setPopupMode(QToolButton::MenuButtonPopup);
            }
            if (button) {
                if (a->look.style == ToolStyle::IconAndText)
                    button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
                else if (a->look.style == ToolStyle::TextOnly)
                    button->setToolButtonStyle(Qt::ToolButtonTextOnly);
            }
            break;
        }
        }
        addItem(item);
    }
    builtCounts_[band] = band->tools().size();
}

QWidget* BarWidgets::makeFieldWidget(Item& item, QWidget* parent, bool inMenu) {
    // The item is filled in place here; addItem copies it once the widgets are set.
    const ToolLook& look = item.look->look;
    BarTool* tool = item.tool;
    auto* box = new QWidget(parent);
    auto* layout = new QHBoxLayout(box);
    // Fields in menus get a 24-pixel left inset and small vertical margins; toolbar fields get 2
    // pixels on the sides and none above or below.
    layout->setContentsMargins(inMenu ? 24 : 2, inMenu ? 2 : 0, 2, inMenu ? 2 : 0);
    layout->setSpacing(4);

    if (look.kind == ToolKind::Label) {
        item.label = new QLabel(box);
        if (look.width > 0) item.label->setMinimumWidth(fieldWidth(look.width));
        item.label->setAlignment(Qt::AlignCenter);
        layout->addWidget(item.label);
        return box;
    }
    if (inMenu) {
        // In a menu the caption, without its access marker, comes before the field. In a toolbar
        // only IconAndText style adds a 16-pixel icon.
        auto* caption = new QLabel(withoutAccelerator(look.caption), box);
        layout->addWidget(caption);
    } else if (look.style == ToolStyle::IconAndText) {
        auto* picture = new QLabel(box);
        picture->setPixmap(tool->icon().pixmap(16, 16));
        layout->addWidget(picture);
    }
    if (look.kind == ToolKind::ComboBox) {
        auto* combo = new BarCombo(box);
        if (look.width > 0) combo->setFixedWidth(fieldWidth(look.width));
        item.combo = combo;
        layout->addWidget(combo);
        // Ignored while Enter or a focus change is being handled, so only a real pick from the
        // list reaches chooseEntry.
        connect(combo, &QComboBox::activated, this, [this, tool, combo](int index) {
            if (combo->inTextEntry()) return;
            bar_.chooseEntry(tool, combo->itemText(index));
        });
        // editingFinished fires on Enter or on leaving the field, so Enter in a combo is reported
        // only as a commit.
        connect(combo->lineEdit(), &QLineEdit::editingFinished, this,
                [this, tool, combo] { bar_.commitText(tool, combo->currentText()); });
    } else {
        auto* edit = new QLineEdit(box);
        if (look.width > 0) edit->setFixedWidth(fieldWidth(look.width));
        item.edit = edit;
        layout->addWidget(edit);
        connect(edit, &QLineEdit::editingFinished, this,
                [this, tool, edit] { bar_.commitText(tool, edit->text()); });
    }
    return box;
}

void BarWidgets::connectAction(QAction* action, BarTool* tool) {
    connect(action, &QAction::triggered, this, [this, tool] {
        // The command decides the check mark; undo the toggle Qt made.
        onToolChanged(tool);
        bar_.clickTool(tool);
    });
}

void BarWidgets::addItem(Item item) {
    // The item is applied straight away so the new widget shows the tool's current state.
    items_.push_back(item);
    apply(items_.back());
}

void BarWidgets::clearMenu(QMenu* menu) {
    // Drops the items inside the menu or its submenus, and items whose container is null.
    std::erase_if(items_,
                  [menu](const Item& i) { return !i.container || isDescendantOf(i.container, menu); });
    for (auto it = bandMenus_.begin(); it != bandMenus_.end();) {
        // Drops the entries for submenus and dead menus; the menu's own entry stays because it is
        // about to be refilled.
        if (!it.value() || (it.value() != menu && isDescendantOf(it.value(), menu)))
            it = bandMenus_.erase(it);
        else
            ++it;
    }
    // The submenus are collected before clear, which leaves these child menus in place, and are
    // then deleted.
    const QList<QMenu*> subMenus = menu->findChildren<QMenu*>(Qt::FindDirectChildrenOnly);
    menu->clear();
    qDeleteAll(subMenus);
}

// ---------------------------------------------------------------------------
// Mirroring the bar

void BarWidgets::apply(Item& item) {
    BarTool* t = item.tool;
    const ToolLook& look = item.look->look;
    if (item.separator) item.separator->setVisible(t->visible());
    if (!item.action) return;

    QAction* a = item.action;
    // Blocks the action's signals so the state set here does not reach connected slots.
    const QSignalBlocker block(a);
    const bool field = item.combo || item.edit || item.label;
    if (!field) {
        QString text = look.caption;
        // In menus the shortcut is only shown as text after a tab; the action is given no
        // shortcut.
        if (item.inMenu && !look.shortcut.isEmpty())
            text += u'\t' + look.shortcut.toString(QKeySequence::NativeText);
        a->setText(text);
        a->setIconText(withoutAccelerator(look.caption));
        // Menu-bar entries get no icon.
        if (!item.inMenuBar) a->setIcon(t->icon());
        a->setStatusTip(t->statusText());
        // The action is checkable only while the tool is checked, so an unchecked tool shows no
        // check mark. The check is cleared before checkable is turned off.
        if (t->checked()) {
            a->setCheckable(true);
            a->setChecked(true);
        } else {
            a->setChecked(false);
            a->setCheckable(false);
        }
    }
    a->setToolTip(withoutAccelerator(look.toolTip.isEmpty() ? look.caption : look.toolTip));
    a->setEnabled(t->enabled());
    a->setVisible(t->visible());

    if (item.combo) {
        const QSignalBlocker blockCombo(item.combo);
        QStringList shown;
        for (int i = 0; i < item.combo->count(); ++i)
            shown << item.combo->itemText(i);
        // The list is replaced only when its entries differ, so an unchanged list keeps its
        // current index.
        if (shown != t->list()) {
            item.combo->clear();
            item.combo->addItems(t->list());
        }
        // When the text is in the list, that entry is selected; otherwise the edit text is set
        // directly. Example: list a, b with text c gives index -1, and the field shows c.
        const int index = t->list().indexOf(t->text());
        if (index >= 0 && item.combo->currentIndex() != index) item.combo->setCurrentIndex(index);
        if (item.combo->currentText() != t->text()) item.combo->setEditText(t->text());
        item.combo->setToolTip(withoutAccelerator(look.toolTip.isEmpty() ? look.caption : look.toolTip));
        item.combo->setEnabled(t->enabled());
    }
    if (item.edit) {
        const QSignalBlocker blockEdit(item.edit);
        if (item.edit->text() != t->text()) item.edit->setText(t->text());
        item.edit->setEnabled(t->enabled());
    }
    // A label shows the caption, not the tool's text.
    if (item.label) item.label->setText(look.caption);
}

void BarWidgets::onToolChanged(BarTool* tool) {
    for (Item& i : items_)
        if (i.tool == tool) apply(i);
}

void BarWidgets::onBandChanged(BarBand* band) {
    // The menu-bar band only follows visibility; its entries are never rebuilt here.
    if (band == menuBarBand_) {
        if (menuBar_) menuBar_->setVisible(band->visible());
        return;
    }
    if (QToolBar* tb = toolBars_.value(band->name())) {
        // The toolbar is rebuilt only when the number of appearances changed; in every case it
        // then follows the band's visibility.
        if (builtCounts_.value(band) != band->tools().size()) {
            std::erase_if(items_,
                          [tb](const Item& i) { return !i.container || isDescendantOf(i.container, tb); });
            const QList<QMenu*> subMenus = tb->findChildren<QMenu*>(Qt::FindDirectChildrenOnly);
            tb->clear();
            qDeleteAll(subMenus);
            fillToolBar(tb, band);
        }
        tb->setVisible(band->visible());
        return;
    }
    if (builtCounts_.value(band) != band->tools().size()) {
        // Iterates over a copy, because clearMenu erases entries from bandMenus_.
        const QList<QPointer<QMenu>> menus = bandMenus_.values(band);
        for (const QPointer<QMenu>& m : menus) {
            if (!m) continue;
            clearMenu(m);
            fillMenu(m, band);
        }
    }
}

void BarWidgets::onPopupRequested(BarBand* band, const QPoint& globalPos) {
    // Builds the popup on first use.
    if (QMenu* menu = popupMenu(band->name())) menu->popup(globalPos);
}

void BarWidgets::onLayoutRequested() {
    // Both layout and repaint requests end here: each toolbar is asked for new geometry, then the
    // window repaints.
    for (QToolBar* tb : std::as_const(toolBars_))
        tb->updateGeometry();
    window_.update();
}

} // namespace jh
