#pragma once

#include <QIcon>
#include <QKeySequence>
#include <QObject>
#include <QPoint>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

namespace jh {

class ActiveBar;
class BarBand;

// What a tool is on screen.
enum class ToolKind {
    Button,
    DropDown, // a button with a drop-down band
    ComboBox, // a text field with a list
    TextBox,
    Label,
};

enum class BandKind { MenuBar, Popup, Toolbar, Palette };

// How a toolbar appearance is drawn.
enum class ToolStyle { Default, IconAndText, TextOnly };

// What one appearance of a tool shows. The same key may stand in several
// bands with different captions, widths or shortcuts (an item property tool
// reads "项属性" in one menu and "属性" in another); the state behind them is
// one.
struct ToolLook {
    QString caption; // "&" marks the menu access letter
    QString toolTip; // empty: the caption
    ToolKind kind = ToolKind::Button;
    QKeySequence shortcut;
    bool separatorBefore = false;
    int width = 0;   // combo and text boxes and labels, in the bar's units
    QString subBand; // the band a menu entry or a drop-down button opens
    ToolStyle style = ToolStyle::Default;
};

// One command of the bar, identified by its key (also its command key). Its
// enabled, checked and visible flags, its text, list, caption and status text
// belong to the key and show on every band it stands in.
class BarTool {
public:
    BarTool(ActiveBar* bar, QString key, int id, ToolLook look);

    const QString& key() const { return key_; }
    int id() const { return id_; }
    ToolKind kind() const { return look_.kind; }
    int width() const { return look_.width; }
    QKeySequence shortcut() const { return look_.shortcut; }
    // True for the tools of the bar's tool list; false for a tool that
    // stands in one band only.
    bool inToolList() const { return inToolList_; }

    QString caption() const { return look_.caption; }
    // Sets the caption on the tool and on every appearance of it.
    void setCaption(const QString& caption);
    QString toolTip() const { return look_.toolTip.isEmpty() ? look_.caption : look_.toolTip; }
    void setToolTip(const QString& toolTip);
    QString statusText() const { return statusText_; }
    void setStatusText(const QString& text);

    bool enabled() const { return enabled_; }
    void setEnabled(bool on);
    bool checked() const { return checked_; }
    void setChecked(bool on);
    bool visible() const { return visible_; }
    void setVisible(bool on);

    QString text() const { return text_; }
    void setText(const QString& text);

    const QStringList& list() const { return list_; }
    void addItem(const QString& entry);
    void setList(const QStringList& entries);
    void clearList();
    int listCount() const { return static_cast<int>(list_.size()); }
    QString listItem(int index) const {
        return index >= 0 && index < list_.size() ? list_[index] : QString();
    }

    QIcon icon() const { return icon_; }
    void setIcon(const QIcon& icon);

private:
    friend class ActiveBar;
    friend class BarBand;
    void changed();

    ActiveBar* bar_ = nullptr;
    QString key_;
    int id_ = 0;
    ToolLook look_;
    bool inToolList_ = false;
    QString statusText_;
    bool enabled_ = true;
    bool checked_ = false;
    bool visible_ = true;
    QString text_;
    QStringList list_;
    QIcon icon_;
};

// One appearance of a tool in a band.
struct BandTool {
    BarTool* tool = nullptr;
    ToolLook look;
};

// A menu bar, popup menu, toolbar or palette: a name (also the title of a
// floating toolbar), a kind, a visible flag and its tools in order.
class BarBand {
public:
    BarBand(ActiveBar* bar, QString name, BandKind kind);

    const QString& name() const { return name_; }
    BandKind kind() const { return kind_; }
    bool visible() const { return visible_; }
    void setVisible(bool on);

    const std::vector<std::unique_ptr<BandTool>>& tools() const { return tools_; }
    // The first appearance of the key in this band (letter case ignored).
    BarTool* tool(const QString& key) const;
    const BandTool* appearance(const QString& key) const;

    // Appends an appearance of a tool of the bar's tool list.
    BandTool* append(BarTool* tool, ToolLook look);
    // Adds a tool that belongs to this band only (the window list adds one
    // per opened template); it is not in the bar's tool list.
    BarTool* addTool(int id, const QString& key, ToolLook look = {});

private:
    ActiveBar* bar_ = nullptr;
    QString name_;
    BandKind kind_ = BandKind::Toolbar;
    bool visible_ = true;
    std::vector<std::unique_ptr<BandTool>> tools_;
    std::vector<std::unique_ptr<BarTool>> ownTools_;
};

// The toolbar-and-menu control of the main window: a tool list (every tool
// by key), bands showing appearances of those tools, and the shortcut keys of
// the tools. It holds state only; BarWidgets shows it as Qt menus and
// toolbars and reports the user's actions back through clickTool,
// chooseEntry and commitText, which raise the bar's three events.
class ActiveBar : public QObject {
    Q_OBJECT
public:
    explicit ActiveBar(QObject* parent = nullptr);
    ~ActiveBar() override;

    // Adds a tool to the tool list. A key already in the list gives the
    // existing tool.
    BarTool* addTool(const QString& key, ToolLook look, int id = 0);
    // The tool-list tool of a key, letter case ignored; nullptr when missing.
    BarTool* tool(const QString& key) const;
    const std::vector<std::unique_ptr<BarTool>>& tools() const { return tools_; }

    BarBand* addBand(const QString& name, BandKind kind);
    BarBand* band(const QString& name) const;
    const std::vector<std::unique_ptr<BarBand>>& bands() const { return bands_; }

    // Offers a key combination as a shortcut: the first tool of the tool list
    // that carries it (on any of its appearances) and is enabled runs its
    // click event, and the answer is true. Tools that stand in one band only
    // take no shortcut.
    bool OnKeyDown(int key, Qt::KeyboardModifiers modifiers);
    BarTool* shortcutTool(int key, Qt::KeyboardModifiers modifiers) const;

    // Re-lays out the bands after toolbars were shown or hidden.
    void RecalcLayout();
    // Repaints the bar.
    void Refresh();
    // Shows a popup band at a screen position.
    void PopupMenu(const QString& bandName, const QPoint& globalPos);

    // The widgets report the user's actions here.
    void clickTool(BarTool* tool);
    void chooseEntry(BarTool* tool, const QString& text);
    void commitText(BarTool* tool, const QString& text);

    int recalcLayoutCount() const { return recalcLayoutCount_; }

signals:
    void ToolClick(jh::BarTool* tool);
    void ComboChange(jh::BarTool* tool);
    void TextCommit(jh::BarTool* tool);

    // For the widgets: a tool's state or captions changed; a band's
    // visibility or tools changed; the layout or the paint is due; a popup
    // is to be shown.
    void toolChanged(jh::BarTool* tool);
    void bandChanged(jh::BarBand* band);
    void layoutRequested();
    void repaintRequested();
    void popupRequested(jh::BarBand* band, const QPoint& globalPos);

private:
    friend class BarTool;
    friend class BarBand;
    void notifyTool(BarTool* tool);
    void notifyBand(BarBand* band);
    void setCaptionEverywhere(BarTool* tool, const QString& caption);

    std::vector<std::unique_ptr<BarTool>> tools_;
    std::vector<std::unique_ptr<BarBand>> bands_;
    int recalcLayoutCount_ = 0;
};

// A key combination as the bar compares it (keypad and group-switch flags
// dropped).
QKeyCombination Bar_Key_Combination(int key, Qt::KeyboardModifiers modifiers);

} // namespace jh
