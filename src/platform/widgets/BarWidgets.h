#pragma once

#include "platform/widgets/ActiveBar.h"

#include <QAction>
#include <QComboBox>
#include <QFont>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QObject>
#include <QPointer>
#include <QStringList>

#include <vector>

class QMainWindow;
class QToolBar;

namespace jh {

// Shows an ActiveBar in a main window: its menu bar band as the window's menu
// bar, its toolbars docked at the top (a new row before each band named in
// rowBreaks), its popup and palette bands as menus, and combo and text tools
// as widgets. Every widget mirrors the state of its tool; the user's clicks,
// choices and finished entries go back to the bar, which raises its events.
// The widgets belong to the window; this object must go before the bar.
class BarWidgets : public QObject {
    Q_OBJECT
public:
    BarWidgets(ActiveBar& bar, QMainWindow& window, const QStringList& rowBreaks = {});
    ~BarWidgets() override;

    QMenuBar* menuBar() const { return menuBar_; }
    QToolBar* toolBar(const QString& bandName) const;
    // The menu a popup band shows at the mouse (made once).
    QMenu* popupMenu(const QString& bandName);

    // The actions and widgets standing for a tool, on every band.
    QList<QAction*> actions(const BarTool* tool) const;
    QList<QComboBox*> combos(const BarTool* tool) const;
    QList<QLineEdit*> lineEdits(const BarTool* tool) const;

    void setBarFont(const QFont& font);

private:
    struct Item {
        BarTool* tool = nullptr;
        const BandTool* look = nullptr;
        QPointer<QWidget> container; // the menu, menu bar or toolbar it stands in
        QPointer<QAction> action;
        QPointer<QAction> separator;
        QPointer<QComboBox> combo;
        QPointer<QLineEdit> edit;
        QPointer<QLabel> label;
        bool inMenu = false;
        bool inMenuBar = false;
    };

    void buildMenuBar(BarBand* band);
    QToolBar* buildToolBar(BarBand* band);
    void fillMenu(QMenu* menu, BarBand* band);
    void fillToolBar(QToolBar* toolBar, BarBand* band);
    QMenu* makeSubMenu(QWidget* parent, const QString& bandName);
    void clearMenu(QMenu* menu);
    void addItem(Item item);
    void apply(Item& item);
    void connectAction(QAction* action, BarTool* tool);
    QWidget* makeFieldWidget(Item& item, QWidget* parent, bool inMenu);

    void onToolChanged(BarTool* tool);
    void onBandChanged(BarBand* band);
    void onPopupRequested(BarBand* band, const QPoint& globalPos);
    void onLayoutRequested();

    ActiveBar& bar_;
    QMainWindow& window_;
    QPointer<QMenuBar> menuBar_;
    BarBand* menuBarBand_ = nullptr;
    QHash<QString, QToolBar*> toolBars_;
    QHash<QString, QMenu*> popups_;
    QMultiHash<BarBand*, QPointer<QMenu>> bandMenus_;
    QHash<BarBand*, std::size_t> builtCounts_;
    std::vector<Item> items_;
    QFont barFont_;
    bool hasBarFont_ = false;
};

} // namespace jh
