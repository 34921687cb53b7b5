#pragma once

#include "platform/base/Variant.h"

#include <QColor>
#include <QString>
#include <QStringList>

namespace jh {

class Recordset;

// Small shared readers and helpers. They hold no state.

// The field's value in the current row; a Null value gives the field's
// default (a text default without its double quotes, a Yes/No default as -1
// or 0); any failure (no such field, no current row) gives Null, which reads
// as the empty text and as 0.
Variant Get_Field_Or_Default(const Recordset& rs, const QString& fieldName);

// The empty text for Null, otherwise the value unchanged (a number stays a
// number).
Variant Nz_Text(const Variant& v);
// 0 for Null, otherwise the value's text read as a number (Val_Number).
double Nz_Number(const Variant& v);

// lo + (lo + 1) + ... + hi, after exchanging the two when hi < lo (the caller
// sees the exchange). Throws std::overflow_error beyond 32 bits.
qint32 Sum_Range(qint32& hi, qint32& lo);
// Column name in letters to its number: A and a give 1, Z 26, AA 27.
qint64 Letters_To_Number(const QString& text);
// Column number to its name in capital letters; empty for 0 and below.
QString Number_To_Letters(qint64 n);
// n mod d (both first cut down to whole numbers, the caller's variables too),
// or d when that is 0. Throws std::domain_error for d = 0.
qint64 Mod_Or_Divisor(double& n, double& d);
// n / d rounded down, one less when the division is exact. Throws
// std::domain_error for d = 0.
qint64 Div_Down(double n, double d);
// a / b rounded up. Throws std::domain_error for b = 0.
qint64 Ceil_Div(double a, double b);

// The standard 16-colour palette of item text colours.
QColor QBColor(int index); // indexes outside 0..15 give black
// The first palette index whose colour equals the colour exactly; 0 when none.
int QBColor_Index(const QColor& colour);

// The piece from open to close (letter case compared exactly): with
// inclusive, both delimiters belong to it; to the end of the text when close
// is missing; empty when open is missing.
QString Text_Between(const QString& text, const QString& open, const QString& close, bool inclusive);
// The piece strictly between the first open and the first close after it,
// found without regard to letter case; empty when either is missing.
QString Get_Between(const QString& text, const QString& open, const QString& close);
// True when some entry equals the text exactly (letter case counts).
bool List_Contains(const QStringList& entries, const QString& text);

// Key-press filters: the key when it is allowed, 0 to discard it. Characters
// are compared without regard to letter case; Backspace (8) is let through
// by Key_Allow only with allowBackspace, and refused by Key_Deny without it.
int Key_Allow(int keyAscii, const QString& allowedChars, bool allowBackspace);
int Key_Deny(int keyAscii, const QString& deniedChars, bool allowBackspace);

} // namespace jh
