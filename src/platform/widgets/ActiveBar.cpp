/*
 * Holds the state of a menu-and-toolbar control in plain objects. ActiveBar owns the tool list and
 * the bands. Each BarBand owns its appearances and any tools that belong to that band alone. Each
 * BarTool keeps the state shared by every appearance of its key. Setters that change something
 * report through the bar's toolChanged or bandChanged signals so that widgets can mirror the
 * change. The user's actions come back through clickTool, chooseEntry and commitText, which raise
 * ToolClick, ComboChange and TextCommit. The bar's lookups try an exact match first and then
 * ignore letter case.
 */
#include "platform/widgets/ActiveBar.h"

namespace jh {

QKeyCombination Bar_Key_Combination(int key, Qt::KeyboardModifiers modifiers) {
    // Drops the keypad and group-switch flags, so a key pressed on the number pad or in another
    // layout group compares equal to a stored shortcut.
    modifiers &= ~(Qt::KeypadModifier | Qt::GroupSwitchModifier);
    return QKeyCombination(modifiers, static_cast<Qt::Key>(key));
}

// ---------------------------------------------------------------------------
// BarTool

BarTool::BarTool(ActiveBar* bar, QString key, int id, ToolLook look)
    : bar_(bar), key_(std::move(key)), id_(id), look_(std::move(look)) {}

void BarTool::changed() {
    // A tool without a bar changes without telling anyone.
    if (bar_) bar_->notifyTool(this);
}

void BarTool::setCaption(const QString& caption) {
    // With a bar, the caption is written to the tool and to every band appearance of it. Without a
    // bar, only the tool's own look changes.
    if (bar_)
        bar_->setCaptionEverywhere(this, caption);
    else
        look_.caption = caption;
}

void BarTool::setToolTip(const QString& toolTip) {
    // Like the other setters, returns early when the value is unchanged so that no needless
    // toolChanged is raised.
    if (look_.toolTip == toolTip) return;
    look_.toolTip = toolTip;
    changed();
}

void BarTool::setStatusText(const QString& text) {
    if (statusText_ == text) return;
    statusText_ = text;
    changed();
}

void BarTool::setEnabled(bool on) {
    if (enabled_ == on) return;
    enabled_ = on;
    changed();
}

void BarTool::setChecked(bool on) {
    if (checked_ == on) return;
    checked_ = on;
    changed();
}

void BarTool::setVisible(bool on) {
    if (visible_ == on) return;
    visible_ = on;
    changed();
}

void BarTool::setText(const QString& text) {
    if (text_ == text) return;
    text_ = text;
    changed();
}

void BarTool::addItem(const QString& entry) {
    // Duplicate entries are appended as they are, and every call notifies.
    list_.append(entry);
    changed();
}

void BarTool::setList(const QStringList& entries) {
    if (list_ == entries) return;
    list_ = entries;
    changed();
}

void BarTool::clearList() {
    if (list_.isEmpty()) return;
    list_.clear();
    changed();
}

void BarTool::setIcon(const QIcon& icon) {
    // Makes no comparison, so every call notifies.
    icon_ = icon;
    changed();
}

// ---------------------------------------------------------------------------
// BarBand

BarBand::BarBand(ActiveBar* bar, QString name, BandKind kind)
    : bar_(bar), name_(std::move(name)), kind_(kind) {}

void BarBand::setVisible(bool on) {
    if (visible_ == on) return;
    visible_ = on;
    // Goes through the bar so that widgets can show or hide the band.
    if (bar_) bar_->notifyBand(this);
}

BarTool* BarBand::tool(const QString& key) const {
    const BandTool* a = appearance(key);
    return a ? a->tool : nullptr;
}

const BandTool* BarBand::appearance(const QString& key) const {
    // Letter case is ignored; when the key appears twice in the band, the first appearance wins.
    for (const auto& t : tools_)
        if (t->tool->key().compare(key, Qt::CaseInsensitive) == 0) return t.get();
    return nullptr;
}

BandTool* BarBand::append(BarTool* tool, ToolLook look) {
    // Appearances are held through unique_ptr so the returned pointer stays valid as the vector
    // grows; BarWidgets keeps such pointers.
    tools_.push_back(std::make_unique<BandTool>(BandTool{tool, std::move(look)}));
    if (bar_) bar_->notifyBand(this);
    return tools_.back().get();
}

BarTool* BarBand::addTool(int id, const QString& key, ToolLook look) {
    // The band owns this tool. It gets the band's bar pointer, so its setters still notify, but it
    // is never put into the bar's tools_, so tool() and shortcutTool cannot find it.
    ownTools_.push_back(std::make_unique<BarTool>(bar_, key, id, look));
    BarTool* tool = ownTools_.back().get();
    append(tool, std::move(look));
    return tool;
}

// ---------------------------------------------------------------------------
// ActiveBar

ActiveBar::ActiveBar(QObject* parent) : QObject(parent) {}

ActiveBar::~ActiveBar() = default;

BarTool* ActiveBar::addTool(const QString& key, ToolLook look, int id) {
    // A key already present, letter case ignored, returns the existing tool unchanged, and the new
    // look and id are dropped.
    if (BarTool* existing = tool(key)) return existing;
    tools_.push_back(std::make_unique<BarTool>(this, key, id, std::move(look)));
    // Set only here, which marks the tools created through the bar's list.
    tools_.back()->inToolList_ = true;
    return tools_.back().get();
}

BarTool* ActiveBar::tool(const QString& key) const {
    // The exact pass runs first, so of two keys that differ only in case the exact one wins; the
    // case-insensitive pass runs after it.
    for (const auto& t : tools_)
        if (t->key() == key) return t.get();
    for (const auto& t : tools_)
        if (t->key().compare(key, Qt::CaseInsensitive) == 0) return t.get();
    return nullptr;
}

BarBand* ActiveBar::addBand(const QString& name, BandKind kind) {
    // Follows the same rule as addTool: an existing name, letter case ignored, returns the
    // existing band, and its kind is kept.
    if (BarBand* existing = band(name)) return existing;
    bands_.push_back(std::make_unique<BarBand>(this, name, kind));
    return bands_.back().get();
}

BarBand* ActiveBar::band(const QString& name) const {
    for (const auto& b : bands_)
        if (b->name() == name) return b.get();
    for (const auto& b : bands_)
        if (b->name().compare(name, Qt::CaseInsensitive) == 0) return b.get();
    return nullptr;
}

BarTool* ActiveBar::shortcutTool(int key, Qt::KeyboardModifiers modifiers) const {
    // 0 and Key_unknown stand for no key and match nothing.
    if (key == 0 || key == Qt::Key_unknown) return nullptr;
    const QKeySequence pressed(Bar_Key_Combination(key, modifiers));
    auto carries = [&](const BarTool* t) {
        // A tool carries the shortcut when its own look has it or when any of its appearances in
        // any band has it.
        if (!t->shortcut().isEmpty() && t->shortcut() == pressed) return true;
        for (const auto& b : bands_)
            for (const auto& a : b->tools())
                if (a->tool == t && !a->look.shortcut.isEmpty() && a->look.shortcut == pressed) return true;
        return false;
    };
    // Searches only the tool-list tools, in the order they were added. The first carrier is
    // returned even when it is disabled.
    for (const auto& t : tools_)
        if (carries(t.get())) return t.get();
    return nullptr;
}

bool ActiveBar::OnKeyDown(int key, Qt::KeyboardModifiers modifiers) {
    BarTool* t = shortcutTool(key, modifiers);
    // A disabled first carrier makes the call fail; no later tool is tried.
    if (!t || !t->enabled()) return false;
    emit ToolClick(t);
    return true;
}

void ActiveBar::RecalcLayout() {
    // Counts every layout request.
    ++recalcLayoutCount_;
    emit layoutRequested();
}

void ActiveBar::Refresh() {
    emit repaintRequested();
}

void ActiveBar::PopupMenu(const QString& bandName, const QPoint& globalPos) {
    if (BarBand* b = band(bandName)) emit popupRequested(b, globalPos);
}

void ActiveBar::clickTool(BarTool* tool) {
    // A null or disabled tool raises nothing.
    if (tool && tool->enabled()) emit ToolClick(tool);
}

void ActiveBar::chooseEntry(BarTool* tool, const QString& text) {
    if (!tool) return;
    // The text is set before the signal so that handlers read the chosen entry through text().
    // setText also raises toolChanged first when the text differs.
    tool->setText(text);
    emit ComboChange(tool);
}

void ActiveBar::commitText(BarTool* tool, const QString& text) {
    if (!tool) return;
    tool->setText(text);
    // Uses the same order as chooseEntry, so handlers read the committed text through text().
    emit TextCommit(tool);
}

void ActiveBar::notifyTool(BarTool* tool) {
    emit toolChanged(tool);
}

void ActiveBar::notifyBand(BarBand* band) {
    emit bandChanged(band);
}

void ActiveBar::setCaptionEverywhere(BarTool* tool, const QString& caption) {
    // Writes look_ directly rather than through setCaption, which would call back here, and raises
    // toolChanged once after every appearance is updated.
    tool->look_.caption = caption;
    for (const auto& b : bands_)
        for (const auto& a : b->tools())
            if (a->tool == tool) a->look.caption = caption;
    emit toolChanged(tool);
}

} // namespace jh
