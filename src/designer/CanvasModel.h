#pragma once

#include "designer/ItemBox.h"
#include "platform/base/Variant.h"

#include <QHash>
#include <QList>
#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace jh {

class CanvasTools;
class Database;
class Recordset;

// The designer's working copy of a template's layout: the item boxes of the
// canvas (the control array vyqC), indexed by the id of their Coordinate
// row, with the hidden pattern box at index 0. A box is created once, from
// its row or for a new row, and lives until the window closes; it is never
// read from the table again, so unsaved moves and styles survive page
// changes. Only Save_Layout writes the boxes back.
//
// The model works on the window's connection to its template, the main
// window's tools (page, caption view) and the window's NeedSave flag, all
// handed in; it makes no widget. The canvas shows its boxes through the
// boxes' listener.
class CanvasModel {
public:
    using Boxes = std::map<qint32, std::unique_ptr<ItemBox>>;

    CanvasModel(std::function<QString()> fileName, std::function<Database&()> database, CanvasTools& tools,
                bool& needSave);
    ~CanvasModel();

    QString FileName() const { return fileName_(); }
    // The layout changed where the model cannot see it (the window's NeedSave).
    void Mark_Changed() { needSave_ = true; }
    CanvasTools& Tools() const { return tools_; }
    // The window's connection to its template.
    Database& Connection() const { return database_(); }

    // Every box, the pattern included, by index.
    const Boxes& All_Boxes() const { return boxes_; }
    ItemBox& Pattern() const { return *boxes_.at(0); }
    // The box of that index; nullptr when there is none.
    ItemBox* Box(qint32 index) const;
    // A new box of that index from the pattern box: its font, the initial
    // values of every other property, hidden. An existing box is given back
    // as it is.
    ItemBox& Create_Box(qint32 index);

    // Called for every change of every box, present and future: the canvas
    // shows the boxes through it.
    void setBoxListener(ItemBox::Listener listener);

    // The page last loaded.
    int CurrentPage = 0;

    // Shows the boxes of one page: creates the boxes of its rows that do not
    // exist yet (styled from their rows), hides every other box and shows the
    // page's boxes but those deleted on the canvas, each with the caption of
    // the view in force (Caption_Shown_Boxes). The page's rows are read
    // first: when the file refuses them (another program holds it), nothing
    // shown changes and the DbError reaches the caller; a page read is never
    // taken for a page without boxes. Failures of single rows and fields are
    // passed over.
    void Load_vyqC(int page);
    // The two halves of Load_vyqC, for a caller that reads more of the file
    // before it shows anything: the page's placement rows (DbError when the
    // file refuses them), and showing them.
    std::unique_ptr<Recordset> Page_Rows(int page) const;
    void Show_Page(int page, Recordset& rows);
    // Places and sizes a box from its placement row (millimetres), at least
    // leastWidth by leastHeight twips; a right or bottom edge that is missing
    // or not beyond the left or top edge gives 1134 or 300 twips. Failures
    // (a Null X or Y) reach the caller and leave the rest undone.
    void Place_Item(const Recordset& row, qint32 index, double& leastWidth, double& leastHeight);
    // Sets the box of that index from an item's first placement row, as the
    // item definitions ask when they saved it: alignment, font, colour, item
    // name, the given content, the caption of the current view, format,
    // prefix and suffix, and its page, on which alone it shows (a box
    // deleted on the canvas stays hidden); then redraws it. Each field that
    // cannot be read leaves the box's own. Does nothing when there is no box
    // of that index.
    void Set_Box_From_Row(const Recordset& row, qint32 index, const QString& content);
    // The item's sample value (Item.Content); "" when there is none.
    QString Get_Item_Content(const QString& itemName) const;
    // The boxes shown on the current page take the item names or the items'
    // sample values, as the caption-view tool says.
    void Items_View();
    // The caption the view in force asks of a box: its item's name in the
    // names view, else the value it holds.
    QString View_Caption(const ItemBox& box) const;
    // Every box shown takes the caption of the view in force: a box keeps the
    // caption it was given under the view of that moment (made, pasted,
    // placed by the item definitions, captioned on its page) until its page
    // is shown again. Nothing is read, no value changes and no box counts as
    // clicked or changed: the in-place editor keeps its target, the values
    // typed or looked up stay, and the layout is not marked changed.
    void Caption_Shown_Boxes();

    // Adds the Coordinate row of a new box on the current page and gives its
    // id, the index of the new box; sets NeedSave. Failures reach the caller.
    qint32 LoadNewC();

    // The item's data type for drawing it ("文本" when blank or unknown).
    // Read once per load of a page or change of view.
    QString Item_Type(const QString& itemName) const;

    // The boxes' placement and style back to their Coordinate rows (when
    // NeedSave is set), the rows of boxes deleted on the canvas deleted, blank
    // item types made "文本" and the items' facts copied into the documents'
    // value rows: in one transaction. A field the table lacks is not written
    // (the rest is); a statement the file refuses undoes the whole save and
    // leaves NeedSave set. Its result is false when either happened, and
    // tells which. A box whose position and style did not change since its
    // row was read or written keeps its row exactly as stored.
    enum class SaveEnd {
        Saved,
        FieldsMissing, // written as far as the table has fields; NeedSave cleared
        Refused,       // undone; NeedSave stays set
        FileBusy,      // another program holds the file: nothing written, NeedSave stays set
        FileDamaged,   // the engine refused the file's pages as damaged: nothing written, NeedSave stays set
    };
    struct SaveResult {
        SaveEnd end = SaveEnd::Saved;
        explicit operator bool() const { return end == SaveEnd::Saved; }
    };
    SaveResult Save_Layout();

private:
    // What each layout field of a box's row holds, as the box last read or
    // wrote it (nullopt: a value the box does not decide, such as a colour
    // outside the palette).
    using Stored = std::vector<std::optional<Variant>>;
    // The listener every box gets: it marks NeedSave for a box's own edit
    // and passes every change on to the canvas's listener.
    ItemBox::Listener boxListener();
    void styleFromRow(ItemBox& box, const Recordset& row);
    void remember(const ItemBox& box);
    void readItemTypes() const;

    std::function<QString()> fileName_;
    std::function<Database&()> database_;
    CanvasTools& tools_;
    bool& needSave_;
    Boxes boxes_;
    ItemBox::Listener listener_;
    std::map<qint32, Stored> stored_;
    mutable QHash<QString, QString> itemTypes_;
    mutable bool itemTypesRead_ = false;
};

} // namespace jh
