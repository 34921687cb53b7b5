#pragma once

// Shared by the evaluator (EngineExpression.cpp) and the engine's function
// library (EngineFunctions.cpp); not for use outside them.

#include "platform/base/Variant.h"
#include "platform/engine/EngineExpression.h"

#include <QDate>

#include <optional>
#include <vector>

namespace jh::engine {

// Thrown wherever the engine refuses an expression; the public entry points
// catch it and report the refusal.
struct Refusal {};
[[noreturn]] inline void refuse() {
    throw Refusal{};
}

// No text value grows beyond this: Space(2E9) or a concatenation chain would
// otherwise take all memory.
inline constexpr qsizetype kMaxTextLength = qsizetype(1) << 20;

// Day serials of 0100-01-01 and 10000-01-01: the engine's dates lie between.
inline constexpr double kFirstDateSerial = -657434;
inline constexpr double kAfterLastDateSerial = 2958466;

// Results, checked: numbers must be finite, whole numbers above the 32-bit
// range become Double as the engine widens them, dates must lie in the years
// 100 to 9999, texts must stay below kMaxTextLength.
Variant makeDouble(double v);
Variant makeWhole(qint64 v);
Variant makeDate(double serial);
Variant makeText(QString s);

// Boolean or Long: arithmetic on them stays whole.
inline bool isWhole(const Variant& v) {
    return v.type() == VarType::Boolean || v.type() == VarType::Long;
}

// The engine's text of a value: "" for Null, -1/0 for Booleans, numbers with at
// most 15 significant digits, dates as Date_To_Text.
QString textOf(const Variant& v);
// The number of a non-Null value: numbers and dates as they are, a text only when
// it is a number as a whole; anything else is a type mismatch.
double numberOf(const Variant& v);
// A whole-number argument: rounded half to even, refused when Null or beyond the
// 32-bit range.
qint64 wholeOf(const Variant& v);
// The truth of a non-Null value: non-zero numbers; a text must be a number or
// "True"/"False".
bool truthOf(const Variant& v);
// The day serial of a non-Null value: dates, numbers within the date range,
// texts that read as a date.
double serialOf(const Variant& v);
// Date texts: the platform's forms (Parse_Date) and, inside #...#, also the
// engine's own m/d/yyyy.
std::optional<double> parseDateText(QStringView text, bool allowMonthFirst);

// Serial <-> calendar date and second of the day, without a local QDateTime
// (whose times in a daylight-saving gap are invalid).
struct CalendarTime {
    QDate date;
    int secondOfDay = 0;
};
CalendarTime splitSerial(double serial);
double joinSerial(const QDate& date, int secondOfDay);

struct Function {
    const char* name;
    int minArgs;
    int maxArgs;
    // Null for IIf, whose branches the evaluator computes only when taken.
    Variant (*call)(const std::vector<Variant>& args, const EngineContext& ctx);
};
// The function of that name (any letter case), or null.
const Function* findFunction(QStringView name);

} // namespace jh::engine
