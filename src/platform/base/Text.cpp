/*
 * Trims only U+0020 blanks, by scanning indexes inward from each end; Trim_Spaces trims the right
 * end first, then the left.
 */
#include "platform/base/Text.h"

namespace jh {

QString LTrim_Spaces(const QString& text) {
    qsizetype start = 0;
    while (start < text.size() && text[start] == u' ')
        ++start;
    return text.mid(start);
}

QString RTrim_Spaces(const QString& text) {
    qsizetype end = text.size();
    while (end > 0 && text[end - 1] == u' ')
        --end;
    return text.left(end);
}

QString Trim_Spaces(const QString& text) {
    return LTrim_Spaces(RTrim_Spaces(text));
}

} // namespace jh
