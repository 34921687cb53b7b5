#pragma once

#include <QString>

namespace jh {

// Trimming as the system's texts are trimmed: blanks (U+0020) only. Tabs,
// line breaks and other white space are kept; where a rule says "without
// leading and trailing blanks" this is the function, not QString::trimmed().
QString Trim_Spaces(const QString& text);
QString LTrim_Spaces(const QString& text);
QString RTrim_Spaces(const QString& text);

} // namespace jh
