#pragma once

#include <QString>

namespace jh {

// The five rights a user may hold: Yes/No columns of the settings table
// "UserOrder", one row per user (column "Operator").
inline constexpr char kRightRun[] = "Run";       // user management
inline constexpr char kRightDesign[] = "Design"; // template design
inline constexpr char kRightEdit[] = "Edit";     // document editing
inline constexpr char kRightPrint[] = "Print";   // document printing
inline constexpr char kRightFind[] = "Find";     // data query

// Whether the logged-in operator holds the right (a column name of
// "UserOrder", any letter case). A blank operator is taken as, and becomes,
// "SYSTEM"; "SYSTEM" exactly holds every right and no table is read.
// Otherwise the operator's row decides: no row, a Null or a False value
// refuses. A refusal is reported here ("你无权使用该功能"), so callers only
// stop. A settings database that cannot be opened, or a name that is no
// right column, throws DbError without that message.
bool Check_Right(const QString& rightName);

// The same question without the refusal message, for the places that only
// decide quietly whether a follow-up write belongs to the operator.
bool Holds_Right(const QString& rightName);

} // namespace jh
