#pragma once

#include <QString>

namespace jh {

// The database engine cannot open the file: it is read-only, or another
// program holds it exclusively.
inline constexpr int kCannotOpenFile = 3051;

// Tells the user why a template could not be opened: a file another program
// holds in the one wording every action uses (the same opening works once it
// is let go), kCannotOpenFile with its fixed text, any other error with its
// own description and the number in the title.
void Report_Open_Error(int number, const QString& description);

} // namespace jh
