#pragma once

#include "platform/base/Variant.h"

#include <QString>

namespace jh {

// Chinese capital numerals (大写) as bills print them. Every writer works on the
// decimal text of the value (15 significant digits), never on its binary
// form, so 1.005 is a half cent exactly as the user typed it.
//
// `digits` is the minimum count of integer digits: 1 or more pads with 零 in
// front (for printing one character per pre-printed cell), 0 or less means
// "as many as the value has". At most 12 integer digits fit any form; beyond
// that, or with `digits` above 12, the result is the empty text.

// 零壹贰叁肆伍陆柒捌玖 for 0 to 9; the empty text for anything else.
QString Capital_Digit(int d);

// Reads an amount typed by a user: every "(" and ")" is dropped, then the text
// is taken as a number in the user's locale (sign, thousands separators,
// exponent, blanks around it); a text that is not such a number gives the
// number at its start (Val_Number), 0 when there is none.
double To_Number(const Variant& v);

// Money form with 元角分 units, rounded to the cent with halves away from
// zero. The sign is dropped. With `simplify` (honoured only when `digits` is 0
// or less) zeros are folded: 1001.01 gives 壹仟零壹元壹分, 100 gives
// 壹佰元整; otherwise every position is written: 壹佰零拾零元零角零分.
QString Capital_Amount(double x, int digits, bool simplify);

// The digits of the amount with two decimals, without units: 1234.56 gives
// 壹贰叁肆伍陆. A negative x has no capital form and throws
// std::invalid_argument.
QString Capital_Digits(double x, int digits);

// Number form with 点 for the decimal point: the whole part with its units
// (folded with `simplify` when `digits` is 0 or less), then the decimals as
// plain capital digits: 1234.56 gives 壹仟贰佰叁拾肆点伍陆. A negative x
// throws std::invalid_argument.
QString Capital_Number(double x, int digits, bool simplify);

} // namespace jh
