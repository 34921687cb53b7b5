#pragma once

#include "platform/base/Variant.h"

#include <optional>
#include <span>

namespace jh {

class ItemBox;

// One field of Coordinate that the layout save writes from a box, and the
// value the box gives it; nullopt where the box leaves the stored value alone
// (a text colour outside the palette).
struct LayoutField {
    const char* name;
    std::optional<Variant> (*value)(const ItemBox& box);
};

// The fields in the order the save assigns them.
std::span<const LayoutField> Layout_Fields();

} // namespace jh
