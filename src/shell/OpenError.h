#pragma once

#include <QString>

namespace jh {

// The database engine cannot open the file: it is read-only, or another
// program holds it exclusively.
inline constexpr int kCannotOpenFile = 3051;

// Tells the user why a template could not be opened: kCannotOpenFile gets
// its fixed text, any other error its own description with the number in the
// title.
void Report_Open_Error(int number, const QString& description);

} // namespace jh
