#pragma once

#include <QString>
#include <QStringList>

#include <functional>

class QWidget;

namespace jh {

// One request for a modal file dialog, in the terms the program's commands
// use: a title, a filter of description and pattern pairs separated by "|"
// ("套打文件(*.ftd)|*.ftd", several patterns of one pair separated by ";"),
// the file name shown when it opens and the folder it starts in.
struct FileDialogRequest {
    enum class Mode { Open, Save };
    Mode mode = Mode::Open;
    QString title;
    QString filter;
    QString fileName;      // empty: no name proposed
    QString initialFolder; // empty: the dialog's own choice
    QWidget* parent = nullptr;
};

// Gives the chosen path, or the empty text when the user cancels. The Save
// mode does not ask about overwriting an existing file: the commands that
// save ask that themselves.
using FileDialogHandler = std::function<QString(const FileDialogRequest&)>;

// Shows the dialog the request asks for. Every file dialog of the program
// goes through here, so tests can answer it.
QString Show_File_Dialog(const FileDialogRequest& request);
// The same with the mode set to Open or Save.
QString Open_File_Dialog(FileDialogRequest request);
QString Save_File_Dialog(FileDialogRequest request);

// The filter of the picture choosers: one pair "所有图片文件(...)" over every
// format the installed picture readers read (bitmap, JPEG and TIFF first,
// then the others, PNG among them, by name), the description listing the
// patterns as "*.bmp:*.jpg:..." and the patterns separated by ";".
QString Picture_File_Filter();

// The program's picture chooser: an open dialog titled "打开" with
// Picture_File_Filter(). Gives the chosen file, or the empty text when the
// user cancels or names no existing file.
QString Open_Picture_Dialog(QWidget* parent);

// Replaces the function that answers file dialogs; gives the previous one.
// An empty handler puts the real dialog back.
FileDialogHandler Set_File_Dialog_Handler(FileDialogHandler handler);

// "套打文件(*.ftd)|*.ftd" as the name filters of a Qt file dialog, each
// showing its patterns once in the form Qt reads them: "套打文件(*.ftd)",
// "所有图片文件(*.bmp:*.jpg)|*.bmp;*.jpg" as "所有图片文件(*.bmp *.jpg)",
// "Excel|*.xls" as "Excel (*.xls)". A pair without a pattern is dropped.
QStringList File_Dialog_Name_Filters(const QString& filter);

} // namespace jh
