#include "template_window/ValueEntry.h"

#include "core/Paths.h"
#include "core/Rights.h"
#include "output/ItemValues.h"
#include "platform/base/Text.h"
#include "platform/base/Variant.h"
#include "platform/dialogs/MessageBox.h"

#include <QFileInfo>

#include <cmath>

namespace jh {

bool Value_Format_Accepted(const QString& templatePath, const QString& itemName, const QString& text,
                           const QString& exemptChars) {
    // The item's definition decides, not a value row's own copy of the type:
    // the type may have changed since the document was made.
    const QString type = Get_Item_DataType(templatePath, itemName);
    bool fails = false;
    if (type == QStringLiteral("数字")) {
        // Digits beyond what a number holds (1e400) read as infinite: no
        // sum, format or report can use them.
        fails = !Is_Numeric_Text(text) || !std::isfinite(Val_Number(text));
    } else if (type == QStringLiteral("日期")) {
        fails = !Reads_As_Date(text);
    } else if (type == QStringLiteral("图片")) {
        fails = !text.isEmpty() && !QFileInfo::exists(Expand_Path_Macros(text, templatePath));
    }
    // Blanks only: tabs and line breaks are text like any other.
    if (!fails || Trim_Spaces(text).isEmpty()) return true;
    for (const QChar c : exemptChars)
        if (text.contains(c)) return true;
    return Msg_Box(QStringLiteral("无效的") + type + QStringLiteral("格式"),
                   vbYesNo | vbQuestion | vbDefaultButton2, QStringLiteral("是否保存")) == vbYes;
}

bool Value_Entry_Accepted(const QString& templatePath, const QString& itemName, const QString& text,
                          const QString& exemptChars) {
    return Check_Right(QLatin1String(kRightEdit)) &&
           Value_Format_Accepted(templatePath, itemName, text, exemptChars);
}

} // namespace jh
