#pragma once

#include <QString>
#include <QStringList>

namespace jh {

// Templates name the Chinese fonts of the systems they were designed on
// ("宋体", "黑体", "楷体_GB2312", "仿宋_GB2312", SimSun, SimHei), none of which
// exists here. Maps each of them to the installed CJK font of the same style,
// with "WenQuanYi Zen Hei" as the last fallback, so that a box drawn in "宋体"
// is measured and drawn in one font with Chinese glyph shapes. Called once at
// start-up, before any text is measured; calling it again changes nothing.
void Install_Font_Substitutions();

// The installed fonts tried, in order, for a template's font name; empty for
// a name that is not mapped.
QStringList Font_Substitutes(const QString& templateFontName);

} // namespace jh
