#pragma once

#include "platform/base/Variant.h"

#include <QString>
#include <QStringView>

namespace jh {

// The one number and date formatter of the program. Item boxes, the expression
// function Format and the designer's box drawing all print through it, so a
// pattern stored with a template gives the same text everywhere.
//
// Number patterns: "0" a required digit, "#" an optional digit, "." the decimal
// point, "," between digit places groups thousands (a "," right before the point
// or at the end of the digit places divides by 1000), "%" and the fullwidth "％"
// multiply by 100 and show the sign as written. Up to three sections separated by
// ";" serve positive, negative and zero values; a negative value shown by the
// first section gets a leading "-". Digits are rounded half away from zero,
// decided on the value's decimal text (15 significant digits): 2.675 with "0.00"
// gives 2.68.
//
// Date patterns, letters in any case: Y year (one or two letters: two digits,
// more: four), M month, D day, H hour, N minute, S second; one letter shows the
// number as it is, two letters pad it to two digits. M right after an hour (with
// only separators between) is the minute, so "HH:MM" is a time. A half-day
// designator puts every hour of the pattern on the 12-hour clock (0 and 12 show
// as 12): "AM/PM" and "A/P" show the half as the pattern writes it ("am/pm"
// gives "pm", "A/P" gives "P"), "AMPM" shows "AM" or "PM".
//
// In both kinds, text in double quotes and a character after "\" are shown as
// written, and so is every character that is not a pattern character. A blank
// pattern gives the value's own text.

// A number pattern; a pattern made only of date parts formats the number as a
// day serial.
QString Format_Number(double v, QStringView pattern);
// A date pattern; a pattern made only of digit places formats the day serial as
// a number.
QString Format_Date(double serial, QStringView pattern);
// Dates by the date rules; numbers and texts that are numbers by the number rules
// (a Boolean is the number -1 or 0); texts that read as dates by the date rules;
// any other text unchanged; Null gives "".
QString Format_Value(const Variant& v, QStringView pattern);
// Per-mille: when the pattern holds "‰", the value times 10 is formatted with
// "%" in the place of every "‰", and every "%" of the outcome becomes "‰" again
// (0.0125 with "0.0‰" gives 12.5‰). Without "‰" it is Format_Number.
QString Format_Per_Mille(double v, QStringView pattern);

} // namespace jh
