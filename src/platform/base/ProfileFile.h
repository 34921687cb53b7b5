#pragma once

#include <QString>

namespace jh {

// Private-profile text files ("[section]" lines followed by "key=value"
// lines), read and written in UTF-8. Section and key names are matched
// without regard to letter case; the first matching section and key win.
// A value enclosed in a pair of double or single quotes is read without
// them, as the platform's profile reader does.

// The value, or nothing when the file, the section or the key is missing.
QString Read_Profile_String(const QString& file, const QString& section, const QString& key,
                            bool* found = nullptr);

// Writes the value, creating the file, the section and the key as needed and
// replacing an existing value; the rest of the file is kept as it was. The
// file is replaced in one step, so a failure leaves the old file whole.
// Gives false when the file cannot be written (its folder is missing, no
// right to write).
bool Write_Profile_String(const QString& file, const QString& section, const QString& key,
                          const QString& value);

} // namespace jh
