#pragma once

class QString;

namespace jh {

class Recordset;

// What the print routine needs of the active template window: its document
// list and the flag that keeps the list from rebinding its value grid while a
// print count is written through it. The template window implements this
// (beside what the main window asks of it) and registers itself while it is
// the active one; with no window open the routine prints without it.
class DocumentListLink {
public:
    virtual ~DocumentListLink() = default;

    // The window's document list (the recordset of its data control Data5):
    // its current row is the current document, its field "id" the document
    // id. nullptr when the window has none; at BOF or EOF there is no current
    // document.
    virtual Recordset* Data5Recordset() = 0;

    // The window's SkipReposition flag. The print routine sets it just before
    // it writes the print count through the list's current row; the list's
    // reposition handler then skips rebinding the value grid once and clears
    // it.
    virtual void setSkipReposition(bool skip) = 0;

    // The print routine found that the template at templatePath lacks a
    // table or field it writes (an older structure). The window showing
    // that file closes and has it upgraded, as when its binding fails, once
    // the print has returned; true when it takes that on. False when it
    // shows another file, or while a dialog over it (a print run, the
    // preview) still works on its lists: the routine then tells the user to
    // upgrade the file.
    virtual bool Upgrade_Old_Structure(const QString& templatePath) {
        (void)templatePath;
        return false;
    }
};

namespace detail {
inline DocumentListLink* activeDocumentList = nullptr;
} // namespace detail

// The active template window's link; nullptr when no template window is open.
inline DocumentListLink* Active_Document_List() {
    return detail::activeDocumentList;
}
inline void Set_Active_Document_List(DocumentListLink* window) {
    detail::activeDocumentList = window;
}

} // namespace jh
