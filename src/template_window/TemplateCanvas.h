#pragma once

#include <QList>
#include <QString>

#include <functional>
#include <memory>

class QImage;
class QWidget;

namespace jh {

class frmDocument;
class Recordset;

// What the window needs to know of an item box of the canvas: its index
// (the id of its Coordinate row; 0 is the hidden pattern box, no item box),
// whether it shows, its selection state (0 not selected, 1 selected, 2
// active), its tag ("New" for a box whose row was added since the last
// layout save, "Delete" appended for a box deleted on the canvas), its item
// name and the value it holds for its item.
struct ItemBoxInfo {
    qint32 index = 0;
    bool visible = false;
    int state = 0;
    QString tag{};
    QString name{};    // ToolTipText
    QString content{}; // the item's sample value as last typed on the canvas
};

// The design canvas of a template window, on its tab 套打坐标. The designer
// sits above the template window, so the window cannot name it: the window
// reaches its canvas through this, and the designer registers a factory for
// it at start-up.
//
// Everything that reaches the canvas comes through here: the window itself
// (tab loading, page buttons, closing), the main window's commands on the
// active window (through the window's TemplateWindowLink members), page
// setup (Paint_XY). The canvas keeps the window's NeedSave, iSelected and
// CurrID up to date; only SaveCoordinate clears NeedSave.
class TemplateCanvas {
public:
    virtual ~TemplateCanvas() = default;

    // Writes the layout to Coordinate when NeedSave is set (and clears it),
    // then brings the documents' value rows in step with the items and tidies
    // the items. Reports its own failures; nothing is thrown.
    virtual void SaveCoordinate() = 0;
    // Sizes the canvas to the template's paper and draws the rulers.
    virtual void Paint_XY() = 0;
    // Shows the item boxes of one page.
    virtual void Load_vyqC(int page) = 0;
    // The tab's load: Paint_XY, then Load_vyqC for page 0. A canvas that
    // reads its file does so once for both, so that a file another program
    // holds is met after one wait and told once.
    virtual void Load_Layout() {
        Paint_XY();
        Load_vyqC(0);
    }
    // The last load of the layout was refused by the file: the tab loads it
    // again when it is shown again.
    virtual bool Layout_Unread() const { return false; }
    // Shows or clears the current page's background picture.
    virtual void Picture_Info() = 0;
    // Asks for a background picture for the current page and stores it.
    // Failures reach the caller.
    virtual void OpenPictureFile() = 0;
    // The boxes of the current page show item names or contents, as the
    // main window's view tool says.
    virtual void Items_View() = 0;
    // Shows the box of that index in the main window's format tools.
    virtual void Read_Memuinfo(qint32 index) = 0;
    // Shows the kind and default of the item named in the item-name tool.
    virtual void ChangeItemInfo() = 0;
    // The same for the named item, the name taken as it is.
    virtual void Read_Item_INFO(const QString& item) = 0;
    // Moves and sizes the box of that index to the placement row (the
    // current row of a Coordinate recordset, in millimetres), at least
    // leastWidth by leastHeight twips. Failures reach the caller.
    virtual void Place_Item(const Recordset& placementRow, qint32 boxIndex, double leastWidth,
                            double leastHeight) = 0;
    // Every item box the canvas holds, hidden ones included.
    virtual QList<ItemBoxInfo> Item_Boxes() const = 0;
    // Makes the picture the paper's background, drawn at its own size from
    // the paper's top-left corner; a null picture clears it. The main
    // window's picture commands (show, hide, scan, turn) set it through the
    // window; a canvas without a paper ignores it.
    virtual void setPaperPicture(const QImage&) {}

    // What the item definitions ask of the box of an item's first placement
    // when they saved the placement (the window calls them in this order:
    // make the box when missing, Place_Item, then set it from its row). The
    // canvas without boxes has none of this to do.

    // Makes the box of that index from the hidden pattern and shows it; a
    // box that exists is left as it is, visible or not.
    virtual void Make_Item_Box(qint32 index) { (void)index; }
    // Hides the box of that index, when there is one.
    virtual void Hide_Item_Box(qint32 index) { (void)index; }
    // Sets the box of that index from its placement row (the current row of
    // a Coordinate recordset): alignment (0 when empty), bold, italic,
    // underline, size (11 when empty), font ("宋体" when empty), colour (the
    // palette colour of FontColor, an empty one black), the item name, the
    // given content (the item's sample value), the caption (the name or the
    // content, as the main window's view tool says), format, prefix and
    // suffix, and its page: it shows only while the canvas shows that page.
    // Then redraws it. Its place and size come from Place_Item.
    virtual void Set_Box_From_Row(const Recordset& placementRow, qint32 index, const QString& content) {
        (void)placementRow, (void)index, (void)content;
    }
};

// Makes the canvas of a template window. canvasTab is the page of the tab
// 套打坐标: the canvas puts its widgets under it (they go with the window).
// The window owns the canvas object itself and deletes it while its widgets
// still exist, so that object must not be one of canvasTab's children.
using TemplateCanvasFactory =
    std::function<std::unique_ptr<TemplateCanvas>(frmDocument& window, QWidget* canvasTab)>;

// The factory in use; empty until the designer registers one.
const TemplateCanvasFactory& Template_Canvas_Factory();
// Replaces the factory for the windows made from now on; gives the previous
// one back.
TemplateCanvasFactory Set_Template_Canvas_Factory(TemplateCanvasFactory factory);

// The canvas for a new window: the registered factory's, or, while there is
// none, a canvas without boxes that does nothing but let SaveCoordinate clear
// NeedSave.
std::unique_ptr<TemplateCanvas> Make_Template_Canvas(frmDocument& window, QWidget* canvasTab);

} // namespace jh
