#include "platform/draw/Fonts.h"

#include <QFont>

namespace jh {

namespace {

struct Mapping {
    const char16_t* name;
    const char16_t* font;
};

const QString kFallback = QStringLiteral("WenQuanYi Zen Hei");

// 宋体 and 仿宋 are serif faces: AR PL UMing is the serif CJK font installed;
// 黑体 is the sans face; 楷体 the brush face.
constexpr Mapping kMappings[] = {
    {u"宋体", u"AR PL UMing CN"},    {u"SimSun", u"AR PL UMing CN"},    {u"仿宋_GB2312", u"AR PL UMing CN"},
    {u"黑体", u"WenQuanYi Zen Hei"}, {u"SimHei", u"WenQuanYi Zen Hei"}, {u"楷体_GB2312", u"AR PL UKai CN"},
};

} // namespace

QStringList Font_Substitutes(const QString& templateFontName) {
    for (const Mapping& m : kMappings) {
        if (templateFontName.compare(QString::fromUtf16(m.name), Qt::CaseInsensitive) != 0) continue;
        QStringList fonts{QString::fromUtf16(m.font)};
        if (fonts.first() != kFallback) fonts.append(kFallback);
        return fonts;
    }
    return {};
}

void Install_Font_Substitutions() {
    for (const Mapping& m : kMappings) {
        const QString name = QString::fromUtf16(m.name);
        // insertSubstitutions appends; removing first keeps a second call from
        // doubling the list.
        QFont::removeSubstitutions(name);
        QFont::insertSubstitutions(name, Font_Substitutes(name));
    }
}

} // namespace jh
