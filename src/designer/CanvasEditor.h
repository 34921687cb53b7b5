#pragma once

#include "designer/CanvasModel.h"
#include "platform/base/Units.h"

#include <QRectF>
#include <QString>

#include <functional>
#include <vector>

namespace jh {

// What the canvas's gestures and commands need of the window around them:
// the window's selection count and current box, the main window's tool
// enabling and popup menu, the toolbar mirror of a box, the item rows of a
// new box, and the widgets' focus and stacking. Tests answer it without any
// window.
class CanvasHost {
public:
    virtual ~CanvasHost() = default;

    virtual int iSelected() const = 0;
    virtual void setISelected(int count) = 0;
    virtual qint32 CurrID() const = 0;
    virtual void setCurrID(qint32 index) = 0;
    // The main window's tool enabling with a state code ("01", "10",
    // "Format", "Edit").
    virtual void Menu_Check(const QString& state) = 0;
    // Shows the box in the main window's format tools (sets NeedSave).
    virtual void Read_Memuinfo(qint32 index) = 0;
    // The canvas's popup menu.
    virtual void Show_Popup() = 0;
    // Makes the item of that name a fresh manual item.
    virtual void New_Item(const QString& name) = 0;
    // The marks on the paper and the rulers changed (CanvasMarks).
    virtual void Marks_Changed() {}
    // The box takes the keyboard focus.
    virtual void Focus_Box(qint32 index) { (void)index; }
    // The box goes to the front of the paper.
    virtual void Raise_Box(qint32 index) { (void)index; }
    // The in-place value editor is hidden, and where the canvas asks for
    // it, the paper takes the focus.
    virtual void Hide_Value_Editor(bool focusPaper) { (void)focusPaper; }
    // The in-place value editor opens over the box (content view).
    virtual void Show_Value_Editor(qint32 index) { (void)index; }
};

// The box the in-place value editor edits: its index as text (the editor's
// Tag) and its item name (the editor's ToolTipText).
struct ValueTarget {
    QString tag;
    QString item;
};

// What the canvas shows besides the boxes: the bars over a box's extent on
// the rulers (lblBH, lblBV), the red guide lines at the pointer (HL, VH),
// and what is drawn on the paper: the band being dragged or the outlines of
// a Ctrl-drag copy, until the paper is cleared. Twips of the paper.
struct CanvasMarks {
    bool barsShown = false;
    double barLeft = 0;
    double barWidth = 0;
    double barTop = 0;
    double barHeight = 0;
    bool guidesShown = false;
    double guideX = 0; // HL, along the horizontal ruler
    double guideY = 0; // VH, along the vertical ruler
    std::vector<QRectF> outlines;
    // The paper's pointer: 2 the crosshair of the insert mode, else 0.
    int paperPointer = 0;
};

// One selected box as the spacing commands see it (ItemRect).
struct ItemRect {
    qint32 Index = 0;
    double Left = 0;
    double Top = 0;
    double Width = 0;
    double Height = 0;
};

// The selection's extent in whole twips, as RefeshCC leaves it.
struct SelectionExtent {
    qint32 SelMinLeft = 100000000;
    qint32 SelMaxRight = -100000000;
    qint32 SelMinTop = 100000000;
    qint32 SelMaxBottom = -100000000;
    qint32 SelSumWidth = 0;
    qint32 SelSumHeight = 0;
};

// The designer's gestures and commands over the boxes of a CanvasModel:
// selecting boxes by press, Shift and Ctrl, by bands and by select-all;
// drawing new boxes; moving and resizing the selection by mouse and arrow
// keys; copying it by Ctrl-drag; the style, alignment, size and spacing
// commands; the item clipboard. Geometry is in twips (doubles); buttons and
// shift are the runtime's masks (left 1, right 2; Shift 1, Ctrl 2, Alt 4).
//
// The handlers are called in the order the widgets raise the boxes' events:
// a box raises its event before it acts on the same pointer event itself
// (ItemBox::Body_Pressed, Pointer_Over_Body, Handle_Released).
class CanvasEditor {
public:
    CanvasEditor(CanvasModel& model, CanvasHost& host, bool& needSave);

    CanvasModel& Model() const { return model_; }
    const CanvasMarks& Marks() const { return marks_; }
    // Where the in-place value editor points; a click on a box moves it.
    ValueTarget Value_Target;

    // The layout is locked: the template setting "锁定" is "-1".
    bool Layout_Locked() const;
    // The state a box gets when it becomes the current one: 1 in a locked
    // layout or for a locked box, else 2.
    int Active_State(const ItemBox& box) const;
    // A box of the page shown.
    bool On_Shown_Page(const ItemBox& box) const;

    // --- item boxes' events -------------------------------------------------
    void Box_Press(qint32 index, int button, int shift, double x, double y);
    void Box_Release(qint32 index, int button, int shift, double x, double y);
    void Box_Pointer_Move(qint32 index, int button, int shift, double x, double y);
    void Box_Click(qint32 index);
    void Box_Double_Click(qint32 index);
    void Box_Key_Down(qint32 index, int keyCode, int shift);

    // Ctrl with an arrow key (37 left, 38 up, 39 right, 40 down): the
    // selected shown boxes of the page move by a quarter millimetre.
    void Move_Item_F4(int keyCode);
    // Shift with an arrow key: the selected boxes of the page grow or shrink
    // by a quarter millimetre.
    void Change_Item_F4(int keyCode);

    // --- the paper's events -------------------------------------------------
    void Canvas_Press(int button, int shift, double x, double y);
    void Canvas_Pointer_Move(int button, int shift, double x, double y);
    void Canvas_Release(int button, int shift, double x, double y);
    void Canvas_Click();

    // --- spacing --------------------------------------------------------
    // Collects the selected shown boxes of the page, sorted by Left ("H" in
    // any case) or by Top (any other text, left as "V").
    void RefeshCC(QString& hv);
    const std::vector<ItemRect>& SelItems() const { return selItems_; }
    const SelectionExtent& Extent() const { return extent_; }

    // --- commands of the main window -------------------------------------
    // The style setters (C_00..C_15, Font_*), Item_Lock and Font_Lock; the
    // texts come from the tools of the same keys. False for another key.
    bool Style_Command(const QString& key);
    // The alignment, size and spacing commands (Format_*). False for another
    // key.
    bool Format_Command(const QString& key);
    // Edit_Copy and Edit_Cut: the selected shown boxes of the page to the
    // item clipboard of the options file.
    void Copy_Selection(const QString& kind);
    // Pastes every clip of the item clipboard; gives the count pasted.
    int Paste_All();
    // One clip of the item clipboard as a new box on the page shown.
    void Paste_vyqC(int clip);
    // Hides every selected box for deletion at the next save.
    void Delete_Selection();
    // Selects every shown box of the page, unless the layout is locked.
    void Select_All();

private:
    int count() const { return host_.iSelected(); }
    void setCount(int n) { host_.setISelected(n); }
    // Every box unselected, the pattern hidden too.
    void clearSelection(bool hidePattern = true);
    void unselectPattern();
    void handlePreview(const ItemBox& box, double x, double y);
    void groupMove(const ItemBox& dragged, double x, double y);
    void groupResize(qint32 released, double x, double y);
    void copyOutlines(double x, double y);
    void copySelection(double x, double y);
    void newBox(double x, double y);
    void bandSelect(int shift, double x, double y);
    QString newItemName(qint32 id) const;
    void setter(const std::function<void(ItemBox&)>& change);
    void alignTo(const QString& key);
    void space(const QString& key);
    void marksChanged() { host_.Marks_Changed(); }

    CanvasModel& model_;
    CanvasHost& host_;
    bool& needSave_;
    CanvasMarks marks_;
    // The last left press on a box, relative to the box or the handle.
    double downX_ = 0;
    double downY_ = 0;
    bool pressedWasSelected_ = false;
    // The layout lock as the last press on a box found it: a drag cannot
    // change it, and reading it from the file at every mouse move would
    // slow the drag down.
    bool lockedAtPress_ = false;
    double bandStartX_ = 0;
    double bandStartY_ = 0;
    bool bandSelected_ = false;
    std::vector<ItemRect> selItems_;
    SelectionExtent extent_;
};

// The step of the arrow keys: a quarter of a millimetre, in twips.
inline constexpr double kArrowStep = kTwipsPerMm / 4;

} // namespace jh
