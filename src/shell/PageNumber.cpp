/*
 * Turns typed text into a page number, or shows the message that refuses it.
 */
#include "shell/PageNumber.h"

#include "platform/base/Variant.h"
#include "platform/dialogs/MessageBox.h"

#include <cmath>

namespace jh {

std::optional<int> Typed_Page_Number(const QString& text) {
    if (!Is_Numeric_Text(text)) return std::nullopt;
    const double page = Val_Number(text);
    // The negated range test also refuses NaN. The floor test refuses fractions, so "1.5" gives
    // nothing and "12" gives 12.
    if (!(page >= 0 && page <= kHighestPage) || page != std::floor(page)) return std::nullopt;
    return static_cast<int>(page);
}

void Report_Page_Refused() {
    Msg_Box(QStringLiteral("页码必须是 0 到 %1 之间的整数").arg(kHighestPage), vbOKOnly | vbExclamation,
            QStringLiteral("页码"));
}

} // namespace jh
