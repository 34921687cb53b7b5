#pragma once

#include <QString>

#include <optional>

namespace jh {

// The highest page a layout row can hold (its page field is a 16-bit number).
inline constexpr int kHighestPage = 32767;

// A page number as the user types it, wherever a page is typed (the
// designer's page box, the item definitions' 页码): a whole number from 0 to
// kHighestPage, spaces around it allowed. Nothing for any other text: a sign,
// a fraction or a number beyond the range is refused as typed, never taken
// in part (-5 as 5, 1.5 as 15) or rounded (1.5 as 2, 0.4 as 0).
std::optional<int> Typed_Page_Number(const QString& text);

// Tells the user that what was typed is not a page number.
void Report_Page_Refused();

} // namespace jh
