/*
 * Lays out the sub-windows of an MDI workspace for the window menu's arrangements. Arrange_Windows
 * hands cascading to QMdiArea and does the tiling and the icon rows itself. Both of these work
 * only on the windows that shownWindows picks, in creation order, so repeated arrangements keep
 * the same order.
 */
#include "shell/WindowArrange.h"

#include <QMdiArea>
#include <QMdiSubWindow>

namespace jh {

namespace {

// Picks the windows that are not hidden and whose minimised state matches the flag.
QList<QMdiSubWindow*> shownWindows(QMdiArea& area, bool minimised) {
    QList<QMdiSubWindow*> out;
    for (QMdiSubWindow* sub : area.subWindowList(QMdiArea::CreationOrder))
        if (!sub->isHidden() && sub->isMinimized() == minimised) out.push_back(sub);
    return out;
}

void tile(QMdiArea& area, bool horizontal) {
    const QList<QMdiSubWindow*> windows = shownWindows(area, false);
    if (windows.isEmpty()) return;
    const QRect space = area.viewport()->rect();
    const int n = int(windows.size());
    for (int i = 0; i < n; ++i) {
        QMdiSubWindow* sub = windows[i];
        // A maximised window is restored first, so the new geometry applies to a normal window.
        if (sub->isMaximized()) sub->showNormal();
        // The last window takes what the division leaves over, so the
        // windows fill the workspace exactly.
        QRect r;
        if (horizontal) {
            // Example: a height of 100 and three windows give h = 33, with tops at 0, 33 and 66
            // and heights 33, 33 and 34.
            const int h = space.height() / n;
            r = QRect(space.left(), space.top() + i * h, space.width(),
                      i == n - 1 ? space.height() - i * h : h);
        } else {
            const int w = space.width() / n;
            r = QRect(space.left() + i * w, space.top(), i == n - 1 ? space.width() - i * w : w,
                      space.height());
        }
        sub->setGeometry(r);
    }
}

void arrangeIcons(QMdiArea& area) {
    const QList<QMdiSubWindow*> icons = shownWindows(area, true);
    const QRect space = area.viewport()->rect();
    int x = space.left();
    // The row's baseline starts one pixel below the workspace, so the first row's bottom edges sit
    // on the bottom line, and later rows stack upwards.
    int y = space.bottom() + 1;
    int rowHeight = 0;
    for (QMdiSubWindow* sub : icons) {
        const QSize size = sub->size();
        // The x > left test lets a window wider than the workspace still take an empty row, rather
        // than opening another one.
        if (x > space.left() && x + size.width() > space.right() + 1) {
            // A full row: the next one goes above it.
            x = space.left();
            y -= rowHeight;
            rowHeight = 0;
        }
        rowHeight = std::max(rowHeight, size.height());
        sub->move(x, y - size.height());
        x += size.width();
    }
}

} // namespace

void Arrange_Windows(QMdiArea& area, WindowArrangement arrangement) {
    switch (arrangement) {
    case WindowArrangement::Cascade:
        area.cascadeSubWindows();
        break;
    case WindowArrangement::TileHorizontal:
        tile(area, true);
        break;
    case WindowArrangement::TileVertical:
        tile(area, false);
        break;
    case WindowArrangement::ArrangeIcons:
        arrangeIcons(area);
        break;
    }
}

} // namespace jh
