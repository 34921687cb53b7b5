#pragma once

#include <QString>

class QImage;

namespace jh {

// What the main window asks of the active template window (frmDocument):
// the template window implements this, and the main window finds it as the
// widget of its current child window. While no template window is open the
// main window's commands that need one do nothing.
class TemplateWindowLink {
public:
    virtual ~TemplateWindowLink() = default;

    // Full path of the template file.
    virtual QString FileName() const = 0;
    // Index of the current item box, 0 when none.
    virtual qint32 CurrID() const = 0;
    // Number of item boxes the canvas counts as selected.
    virtual int iSelected() const = 0;
    // The tab showing: 0 item definitions, 1 canvas, 2 documents, 3 message
    // board, 4 statistics report; setting it switches the tab.
    virtual int CurrTab() const = 0;
    virtual void setCurrTab(int tab) = 0;

    // Shows or clears the current page's background picture and checks the
    // picture tool to match.
    virtual void Picture_Info() = 0;
    // Shows the item boxes of a page on the canvas.
    virtual void Load_vyqC(int page) = 0;
    // Shows the kind and value of the named item in the toolbar.
    virtual void Read_Item_INFO(const QString& item) = 0;
    // Item boxes show names or contents as the caption-view tool says.
    virtual void Items_View() = 0;

    // The file commands. A window that lacks one of these does nothing for
    // it, as the commands skip a member a window does not have.

    // Stores a value still open in an editor, before a command reads or
    // prints the document. False when such a value was not stored (the
    // window has told why): the command then stops.
    virtual bool Commit_Edits() { return true; }
    // The canvas holds layout changes not yet saved.
    virtual bool NeedsSave() const { return false; }
    // Writes the canvas layout to the template when it changed.
    virtual void SaveCoordinate() {}
    // Redraws the canvas paper after its size or orientation changed.
    virtual void Paint_XY() {}
    // Points the window at another template file; ReadData binds it.
    virtual void setFileName(const QString&) {}
    virtual void ReadData() {}
    // The id of the current row of the document list; -1 when the list is
    // at its end (no current document).
    virtual qint32 Current_Document_Id() { return -1; }
    // Re-reads the current document's value grid.
    virtual void Refresh_Values() {}

    // The background picture commands.

    // Asks for a picture file for the current page's background, shows it
    // and stores it. Failures reach the caller.
    virtual void OpenPictureFile() {}
    // Puts a picture behind the item boxes on the canvas paper; a null
    // picture clears it.
    virtual void setPaperPicture(const QImage&) {}
};

} // namespace jh
