/*
 * Implements the derived page and view readings shared by every tool set, and the two tool sets
 * themselves. BarTools passes each read, write and command to the main window, and LocalTools
 * keeps the same state in its own maps. Page_Shown, Page_Remark, Names_View and Content_View read
 * "Page_Page" and "Items_View" only through the virtual text(), so they give the same answers over
 * either set.
 */
#include "designer/CanvasTools.h"

#include "platform/base/Variant.h"
#include "platform/widgets/ActiveBar.h"
#include "shell/frmMain.h"

namespace jh {

// A fresh LocalTools holds "0" here, so it reports page 0 until the text is set.
int CanvasTools::Page_Shown() const {
    return int(Round_Half_Even(Val_Number(text(QStringLiteral("Page_Page")))));
}

QString CanvasTools::Page_Remark() const {
    return Number_To_Text(Val_Number(text(QStringLiteral("Page_Page"))));
}

// The match must be exact, so any other text, including the empty text of a missing bar tool,
// makes both Names_View and Content_View false.
bool CanvasTools::Names_View() const {
    return text(QStringLiteral("Items_View")) == QStringLiteral("名称");
}

bool CanvasTools::Content_View() const {
    return text(QStringLiteral("Items_View")) == QStringLiteral("内容");
}

// ---------------------------------------------------------------------------

QString BarTools::text(const QString& key) const {
    // A missing bar or a key with no tool reads as empty text, and the writers below drop the
    // write.
    const BarTool* tool = main_.ActiveBar1() ? main_.ActiveBar1()->tool(key) : nullptr;
    return tool ? tool->text() : QString();
}

void BarTools::setText(const QString& key, const QString& text) {
    if (BarTool* tool = main_.ActiveBar1() ? main_.ActiveBar1()->tool(key) : nullptr) tool->setText(text);
}

bool BarTools::checked(const QString& key) const {
    const BarTool* tool = main_.ActiveBar1() ? main_.ActiveBar1()->tool(key) : nullptr;
    // A missing tool reads as unchecked.
    return tool && tool->checked();
}

void BarTools::setChecked(const QString& key, bool on) {
    if (BarTool* tool = main_.ActiveBar1() ? main_.ActiveBar1()->tool(key) : nullptr) tool->setChecked(on);
}

QStringList BarTools::list(const QString& key) const {
    const BarTool* tool = main_.ActiveBar1() ? main_.ActiveBar1()->tool(key) : nullptr;
    return tool ? tool->list() : QStringList();
}

void BarTools::clearList(const QString& key) {
    if (BarTool* tool = main_.ActiveBar1() ? main_.ActiveBar1()->tool(key) : nullptr) tool->clearList();
}

void BarTools::addItem(const QString& key, const QString& entry) {
    if (BarTool* tool = main_.ActiveBar1() ? main_.ActiveBar1()->tool(key) : nullptr) tool->addItem(entry);
}

// Unlike the other members, this goes to the main window even when it has no bar.
void BarTools::Tool_Click(const QString& key) {
    main_.Tool_Click(key);
}

// ---------------------------------------------------------------------------

LocalTools::LocalTools() {
    texts[QStringLiteral("Page_Page")] = QStringLiteral("0");
    // With these defaults Content_View is true from the start.
    texts[QStringLiteral("Items_View")] = QStringLiteral("内容");
}

void LocalTools::setChecked(const QString& key, bool on) {
    // Pressed keys form a set, so pressing a key twice and releasing it once leaves it released.
    if (on)
        pressed.insert(key);
    else
        pressed.remove(key);
}

} // namespace jh
