#pragma once

#include "designer/ItemBox.h"

#include <QColor>
#include <QString>
#include <QStringList>

namespace jh {

class CanvasEditor;
class CanvasHost;
class Database;

// How the in-place value editor lies over a box in the content view: it
// covers the box, its list drops above it when the paper has room there
// (style 1), else below; it shows the box's
// value wholly selected in the box's alignment (distributed shown centred),
// colour and font (name, size, italic). Twips of the paper.
struct ValueEditorOpening {
    double left = 0;
    double top = 0;
    double width = 0;
    double textBoxHeight = 0;
    int style = 0;
    int alignment = 0;
    QColor foreColor;
    QString fontName;
    double fontSize = 9;
    bool italic = false;
    QString text;
};
ValueEditorOpening Value_Editor_Opening(const ItemBox& box);

// The in-place value editing of the canvas, without a widget: the list of
// values offered for a box, the commit of a typed value as the item's
// sample value (Item.Content) through the same right and type check as a
// value typed in the value grid, the data-library look-up of a picked
// value, and the right click in the editor. The editor's target (the box
// index as text and its item name) is the canvas editor's ValueTarget, set
// by the box click.
class CanvasValueEditing {
public:
    CanvasValueEditing(CanvasEditor& editor, CanvasHost& host);

    // The values offered for the box of that index: the distinct values of
    // the item's library field, or, when the item has no library or the
    // library cannot be read, its values in the 20 newest documents.
    QStringList Fill_InputList(qint32 index, Database& settings) const;
    // The editor lost the focus with that text: after the editing right and
    // the type check, the item's sample value is written, and every box of
    // the item shows it (the item name in the names view). False, and
    // nothing changed, when the right or the check refused it.
    bool Editor_Commit(const QString& text);
    // An entry was picked: when the item is bound to its library's key, the
    // library row of that key gives the boxes of the bound items their
    // values (only the boxes; no table is written).
    void Editor_Pick(Database& settings, const QString& picked);
    // A button went down in the editor: the right button selects the edited
    // box alone and opens the canvas's popup menu.
    void Editor_Press(int button, int shift, double x, double y);

private:
    CanvasEditor& editor_;
    CanvasHost& host_;
};

} // namespace jh
