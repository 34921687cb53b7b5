#pragma once

#include <QFont>
#include <QString>

namespace jh {

// The width a window needs for its caption to show whole in a title bar
// drawn in the given font (made bold), with the window's icon and buttons.
// A dialog whose content is narrow (a short message, the about box without
// links) is made at least this wide; otherwise the window manager cuts the
// caption to "设…功".
int Caption_Width(const QString& caption, const QFont& font);

} // namespace jh
