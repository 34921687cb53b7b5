#pragma once

class QMdiArea;

namespace jh {

// The arrangements of the window menu, numbered as the commands number them.
enum class WindowArrangement {
    Cascade = 0,
    TileHorizontal = 1, // one above the other, each as wide as the workspace
    TileVertical = 2,   // side by side, each as high as the workspace
    ArrangeIcons = 3,   // minimised windows in a row along the bottom
};

// Arranges the workspace's windows. Hidden windows are left alone; the
// tiling and cascading modes leave minimised windows where they are.
void Arrange_Windows(QMdiArea& area, WindowArrangement arrangement);

} // namespace jh
