#pragma once

#include <QString>

#include <functional>

namespace jh {

class frmMain;
class TemplateWindowLink;

// How the main window makes template windows. The template window is built
// on top of the shell, so the shell cannot name it: the program sets these
// before the main window is shown (tests set windows of their own).
//
// create: a new template window in the main window's workspace, with its
// file name and caption set; nullptr when none could be made.
// bind: binds the new window to its file. A file that cannot be bound may
// close the window again during the call.
struct TemplateWindowFactory {
    std::function<TemplateWindowLink*(frmMain&, const QString& path, const QString& caption)> create;
    std::function<void(TemplateWindowLink&)> bind;
};

// The factory in use; empty until the program sets it, and FileOpen opens
// nothing while it is empty.
TemplateWindowFactory& Template_Window_Factory();

// Replaces the factory; gives the previous one back.
TemplateWindowFactory Set_Template_Window_Factory(TemplateWindowFactory factory);

// The caption of the window with number n for the file at path.
QString Template_Window_Caption(qint32 n, const QString& path);

// The path a template window's caption names: the text after the last
// " - - - ", empty when there is none.
QString Path_From_Window_Caption(const QString& caption);

// The caption of the window-list tool for a window caption: "n --- name",
// name being the file name after the last "\" or "/"; empty when the path
// has neither.
QString Get_WindowCaption(const QString& caption);

// The key of the window-list tool of window n: "Windows_" and n in at least
// three digits.
QString Window_List_Key(qint32 n);

} // namespace jh
