#pragma once

#include <QString>

#include <functional>

class QPrinter;
class QWidget;

namespace jh {

// One request for the modal printer dialog: the printer object the dialog
// sets up (its choice of printer, copies and file are written into it), the
// dialog's title and its owner. The page-range fields are left out: the
// commands that ask print whole documents.
struct PrintDialogRequest {
    QPrinter* printer = nullptr;
    QString title;
    QWidget* parent = nullptr;
};

// True when the user confirmed the dialog, false when they cancelled.
using PrintDialogHandler = std::function<bool(const PrintDialogRequest&)>;

// Shows the printer dialog. Every printer dialog of the program goes through
// here, so tests can answer it.
bool Show_Print_Dialog(const PrintDialogRequest& request);

// Replaces the function that answers printer dialogs; gives the previous one.
// An empty handler puts the real dialog back.
PrintDialogHandler Set_Print_Dialog_Handler(PrintDialogHandler handler);

// Opens a file with the program the desktop associates with it (the help
// file, for one). False when there is no file or nothing could open it. The
// desktop's launcher (xdg-open) finds the program only after it has started:
// when it then gives up (it exits with an error where nothing opens such
// files, no browser say), `failed` is called from the event loop.
using DesktopOpenHandler = std::function<bool(const QString& path)>;
bool Desktop_Open_File(const QString& path, std::function<void()> failed = {});
// Replaces the opener; gives the previous one. Empty puts the desktop back.
DesktopOpenHandler Set_Desktop_Open_Handler(DesktopOpenHandler handler);

} // namespace jh
