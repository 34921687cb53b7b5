#pragma once

#include "platform/base/Variant.h"

#include <QDateTime>
#include <QString>
#include <QStringView>

#include <optional>

namespace jh {

// What an expression may know of the world: the moment Date, Now and Time read.
struct EngineContext {
    QDateTime now = QDateTime::currentDateTime();
};

// The database engine's expression language, computed by our own evaluator:
// numbers, 'text' (and "text") literals, #date# literals, the operators
// ^ - * / \ Mod + - & = <> < > <= >= Like Is Null Not And Or Xor, parentheses
// and the engine's functions (IIf, Int, Round, Left, Mid, Format, Year,
// DateAdd, Nz, ...). Keywords and function names are case-insensitive.
//
// The engine reads no table and writes nothing: a name that is not one of its
// functions is refused, as are syntax errors, type mismatches, a function without
// its arguments, division by zero, overflow and text after the expression.
// Refusal gives nothing.
std::optional<Variant> Evaluate_Engine_Expression(QStringView text, const EngineContext& ctx);

// The query step as callers need it: `text` is a select list of one or more
// comma-separated expressions computed over a one-row table; the first column is
// the result, as text: Null gives "", Booleans (comparisons) give -1 or 0,
// numbers their shortest text with at most 15 significant digits, dates
// Date_To_Text. When the engine refuses any column, the text comes back
// unchanged.
QString Engine_Query_Text(QStringView text, const EngineContext& ctx);

// Tokens the engine has read since the program started. The engine reads a text
// only as far as it parses it, so a text refused early costs little however long
// it is; tests bound that work by this count.
qint64 Engine_Tokens_Read();

} // namespace jh
