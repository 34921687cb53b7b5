#include "platform/widgets/ActiveBar.h"
#include "shell/frmMain.h"
#include "shell/frmMain_View.h"
#include "shell/frmOption.h"

namespace jh {

// Every command of the table, by its entry. The keys of the table are in
// CommandTable.cpp; this is where each entry meets its handler.
void frmMain::runCommand(Command command, const QString& key) {
    using C = Command;
    switch (command) {
    // Hidden tools that do nothing.
    case C::EditRedo:
    case C::EditUndo:
        emptyCommand(key);
        break;

    // View commands: tabs of the template window and the bars.
    case C::ViewMSG:
    case C::ViewDoc:
    case C::ViewCoordinate:
    case C::ViewItem:
    case C::ViewFace:
    case C::ViewMnu:
    case C::ViewToolC:
    case C::ViewToolEdit:
    case C::ViewToolImage:
    case C::ViewToolItem:
    case C::ViewToolFormat:
    case C::ViewToolTool:
    case C::ViewState:
    case C::ViewLCT:
        viewCommand(key);
        break;
    // The font toolbar switch has nothing of its own; the dispatcher still
    // re-lays out the bar.
    case C::ViewToolFont:
        emptyCommand(key);
        break;

    case C::FileOptions:
        File_Options_Click();
        break;
    case C::FileExit:
        File_Exit_Click();
        break;
    case C::FileRecent:
        File_File_Click(key);
        break;

    // Statistics report.
    case C::RepDataFind:
    case C::RepPrintView:
    case C::RepPrint:
    case C::RepFields:
    case C::RepSave:
        Report_Command(command);
        break;

    // Data libraries and adding a document from the canvas.
    case C::SaveToDatum:
    case C::EditDatum:
    case C::DefineDatum:
    case C::AddToDocument:
        Datum_Command(command);
        break;

    // Dialogs handed the active template.
    case C::FileGroupPrint:
    case C::FilePW:
    case C::FontLock:
    case C::FilePrintData:
    case C::EditF4:
    case C::FileSystem:
    case C::FileCYGS:
        Dialog_Command(command);
        break;

    // File maintenance.
    case C::FileUP:
    case C::FileUPAll:
    case C::FileZip:
    case C::FileXF:
        File_Maintenance_Command(command);
        break;

    // Background picture, scanner and preview.
    case C::PicBack:
    case C::PicFile:
    case C::FilePrintPreview:
    case C::PicTool:
    case C::Pic90:
    case C::Pic180:
    case C::Pic270:
        Picture_Command(command);
        break;

    // Opening and saving templates.
    case C::FileOpen:
    case C::FileNew:
    case C::FileSave:
    case C::FileSaveAll:
    case C::FileSaveAs:
        File_Command(command);
        break;

    // The template windows.
    case C::WindowsCascade:
    case C::WindowsTileHorizontal:
    case C::WindowsTileVertical:
    case C::WindowsArrangeIcons:
    case C::WindowsList:
        Window_Command(command, key);
        break;

    case C::HelpHelp:
    case C::HelpAbout:
    case C::HelpTutorial:
        Help_Command(command);
        break;

    case C::FilePageSetup:
    case C::FilePrint:
    case C::FilePrint1:
    case C::FilePrintAll:
        Print_Command(command);
        break;

    // Style of the selected item boxes and the current-item tools.
    case C::Colour:
    case C::FontCols:
    case C::FontXSW:
    case C::FontBigRMB:
    case C::FontNumRMB:
    case C::FontBold:
    case C::FontItalic:
    case C::FontUnderline:
    case C::FontPrintLine:
    case C::FontLeft:
    case C::FontCenter:
    case C::FontRight:
    case C::FontJustify:
    case C::FontTop:
    case C::FontMiddle:
    case C::FontButton:
    case C::ItemLock:
    case C::FontFontName:
    case C::FontFontSize:
    case C::FontFormat:
    case C::FontItemName:
    case C::FontItemKind:
    case C::FontItemValue:
    case C::ItemItem:
        Style_Command(command, key);
        break;

    // Alignment, size and spacing.
    case C::FormatAlignLeft:
    case C::FormatAlignTop:
    case C::FormatAlignRight:
    case C::FormatAlignBottom:
    case C::FormatAlignCenter:
    case C::FormatAlignMiddle:
    case C::FormatSameWidth:
    case C::FormatSameHeight:
    case C::FormatSameSize:
    case C::FormatHSpaceEqual:
    case C::FormatHSpaceMore:
    case C::FormatHSpaceLess:
    case C::FormatHSpaceNone:
    case C::FormatVSpaceEqual:
    case C::FormatVSpaceMore:
    case C::FormatVSpaceLess:
    case C::FormatVSpaceNone:
        Layout_Command(command);
        break;

    // Item clipboard and selection.
    case C::EditCopyCut:
    case C::PastePaste:
    case C::AllEditFind:
    case C::AllEditDel:
    case C::AllEditSelect:
        Clipboard_Command(command);
        break;
    }
}

void frmMain::emptyCommand(const QString&) {}

void frmMain::viewCommand(const QString& key) {
    // The table matched the key in any letter case; the view commands know
    // their tools by name.
    view_->Run(key);
}

void frmMain::File_Options_Click() {
    Options_Dialog()->exec();
}

void frmMain::File_Exit_Click() {
    close();
}

void frmMain::File_File_Click(const QString& key) {
    if (BarTool* t = bar_->tool(key)) FileOpen(t->caption());
}

// The handlers below receive their commands from the table and stand ready
// for the windows and dialogs they hand over to; until those exist the
// commands do nothing, as a command does when its window is missing.

void frmMain::Report_Command(Command) {}
void frmMain::Datum_Command(Command) {}
void frmMain::Dialog_Command(Command) {}
void frmMain::File_Maintenance_Command(Command) {}
void frmMain::Picture_Command(Command) {}
void frmMain::Style_Command(Command, const QString&) {}
void frmMain::Layout_Command(Command) {}
void frmMain::Clipboard_Command(Command) {}

} // namespace jh
