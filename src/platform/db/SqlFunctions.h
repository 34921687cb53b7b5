#pragma once

#include <QStringView>

struct sqlite3;

namespace jh {

// The engine's functions that statements of this program use, registered on
// every connection: left, right, mid, len, ucase, lcase, nz, isnull, now,
// jet_cat (the "&" operator) and LIKE with the engine's patterns; and two of
// this program's own for values kept as text: typed_number(v), the number a
// whole text stands for (Is_Numeric_Text, Val_Number), and typed_date(v), the
// day serial of a text that reads as a date (Parse_Date); each Null for a
// text that is no such value, so that it meets no comparison.
void Register_Sql_Functions(sqlite3* db);

// The engine's LIKE: "*" any run of characters, "?" one character, "#" one
// digit, [abc], [a-z] and [!abc] one character of (not of) a list; letter case
// is ignored.
bool Jet_Like(QStringView text, QStringView pattern);

} // namespace jh
