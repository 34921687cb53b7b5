#pragma once

#include <QString>

namespace jh {

// How a typed value is let into a template, wherever it is typed (the value
// grid, the overlay editor, the canvas's in-place editor): one check, one
// question, one right.

// The type check of a typed value against the item's definition in the
// template: a value that does not read as the item's type ("数字", "日期",
// or a "图片" file that does not exist) is put to the user ("无效的<type>格式",
// Yes to keep it, No the default). Blank values, and values that hold one of
// exemptChars (functions and item references, evaluated at print time), are
// never questioned. True when the value may be stored.
bool Value_Format_Accepted(const QString& templatePath, const QString& itemName, const QString& text,
                           const QString& exemptChars);

// The same, after the operator's right to edit values ("Edit"), which shows
// its own refusal. DbError when the right cannot be read.
bool Value_Entry_Accepted(const QString& templatePath, const QString& itemName, const QString& text,
                          const QString& exemptChars);

} // namespace jh
