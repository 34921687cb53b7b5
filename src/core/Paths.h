#pragma once

#include <QString>

namespace jh {

// Paths as the program stores and uses them. Stored paths may have been
// written with "\" and may begin with the macros "App.Path\" (the program
// folder) or "File.Path\" (the folder of the template holding the setting);
// on this system both separators are read as "/".

// The program folder, ending in "/".
QString Get_App_Path();
// The temporary template "Temp.ftd" of the program folder: a window on it is
// saved under a name the user chooses, never in place.
QString Temp_Template_Path();
// Whether a path names the temporary template.
bool Is_Temp_Template(const QString& path);
// The folder part of a path, up to and including its last separator, ending
// in "/"; a lone "/" for a path without any separator.
QString Get_Dir_Of_Path(const QString& path);
// The file name with its extension; the whole text when there is no separator.
QString Get_File_Name(const QString& path);
// The file name without folder and extension: the part after the last
// separator up to its first "."; empty for a path without a separator.
QString Get_File_Title(const QString& path);
// What names one file however its path is spelled (links and relative paths
// resolved): its canonical path, or its absolute path while it does not
// exist.
QString Same_File_Key(const QString& path);
// Replaces every "App.Path\" (any letter case, either separator) by the
// program folder, then every "File.Path\" by the folder of templatePath, and
// gives the result with "/" as its only separator.
QString Expand_Path_Macros(const QString& text, const QString& templatePath);

} // namespace jh
