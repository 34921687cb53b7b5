#pragma once

#include <QString>

namespace jh {

// Items and value rows are listed by their order number, then by id; an item
// without an order number comes first.
inline QString Item_Order_Key() { return QStringLiteral("auto_id, id"); }

} // namespace jh
