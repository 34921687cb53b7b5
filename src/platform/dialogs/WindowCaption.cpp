#include "platform/dialogs/WindowCaption.h"

#include <QFontMetrics>

namespace jh {

int Caption_Width(const QString& caption, const QFont& font) {
    // Window managers draw the caption in a bold face beside the window's
    // icon and its buttons, and many centre it, keeping the same room free
    // on the other side: four lines' height on each side.
    QFont titleFont(font);
    titleFont.setBold(true);
    const QFontMetrics metrics(titleFont);
    return metrics.horizontalAdvance(caption) + 8 * metrics.height();
}

} // namespace jh
