#pragma once

// The values of Jet files (Access databases and the templates of older
// versions) decoded from the bytes of the row itself, one way for every
// reader of such files: the Access source of external data and the
// conversion of old templates. libmdb's texts of the same values are not
// used for them: its date texts are wrong outside the years 1900 to 9998 and
// its number texts round.

#include "platform/base/Variant.h"

#include <QString>

#include <mdbtools.h>

#include <optional>

namespace jh {

// A Jet date/time is a double: the whole days since 1899-12-30 and, as the
// fraction, the time of day. Before that day the whole part counts back and
// the fraction still counts forward within the day, so -1.25 is 1899-12-29
// 06:00. The date a stored value holds, to the second; nothing for one that
// is no date the engine can hold (not a number, or outside the years 100 to
// 9999). A time in the last half second of 9999-12-31 is 23:59:59 of that
// day, not the midnight after it.
std::optional<Variant> Jet_Date(double stored);

// Whether a column's value has a fixed size and so comes from the row's
// bytes (numbers and dates; Yes/No lives in the row's null mask).
bool Jet_Is_Fixed(int colType);

// The value of a fixed-size column of the row just fetched: a number, a date
// or Null. Nothing when the stored bytes cannot be the column's value (too
// short for its type, outside the page, a date no calendar holds).
std::optional<Variant> Jet_Fixed_Value(const MdbHandle* mdb, const MdbColumn* col);

// The column list of a table whose definition libmdb has read: reads it and
// checks it against what the definition claims. False, with the reason for
// the user in `why`, when it cannot be true: more columns or indexes than the
// engine allows, or a list that cannot be read whole.
bool Jet_Read_Columns(MdbTableDef* table, QString* why);

} // namespace jh
