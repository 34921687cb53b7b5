/*
 * Turns pointer and arrow-key events on item boxes and on the bare paper into selecting, moving,
 * resizing, copying and creating boxes in the model. A box's state is 0 when unselected, 1 when it
 * is a member of the selection and 2 when it is the active box. The box at index 0 is left out of
 * every group edit. A press records the pointer, whether the box was selected and the layout lock;
 * later moves and the release measure from that press. The marks_ (guides, bars and outlines) are
 * published through marksChanged(), and any edit that changes a box's rectangle sets the caller's
 * needSave flag.
 */
#include "designer/CanvasEditor.h"

#include "core/AppState.h"
#include "core/Settings.h"
#include "designer/CanvasTools.h"
#include "platform/base/Variant.h"
#include "platform/db/Database.h"

#include <QScopeGuard>

#include <algorithm>
#include <utility>

namespace jh {

namespace {

// A box overlaps a band when they share more than an edge.
bool overlaps(const ItemBox& box, double left, double top, double right, double bottom) {
    // Strict comparisons, so touching edges do not count: a box from left 100 with width 50 ends
    // at 150 and misses a band starting at 150.
    return box.Left() + box.Width() > left && box.Left() < right && box.Top() + box.Height() > top &&
           box.Top() < bottom;
}

} // namespace

// needSave is the caller's flag, held by reference; the editor only ever sets it to true.
CanvasEditor::CanvasEditor(CanvasModel& model, CanvasHost& host, bool& needSave)
    : model_(model), host_(host), needSave_(needSave) {}

bool CanvasEditor::Layout_Locked() const {
    // Only the file setting value "-1" locks the layout; any other value leaves it unlocked.
    return Get_File_Setting(model_.FileName(), QStringLiteral("锁定")) == QStringLiteral("-1");
}

int CanvasEditor::Active_State(const ItemBox& box) const {
    // A locked box, or any box in a locked layout, can be selected (1) but never becomes active
    // (2), and groupMove and the drag pointer both need state 2.
    return box.style.locked || Layout_Locked() ? 1 : 2;
}

bool CanvasEditor::On_Shown_Page(const ItemBox& box) const {
    return box.style.page == model_.Tools().Page_Shown();
}

void CanvasEditor::unselectPattern() {
    ItemBox& pattern = model_.Pattern();
    pattern.setVisible(false);
    pattern.setState(0);
}

// Every box, including the one at index 0, goes back to state 0.
void CanvasEditor::clearSelection(bool hidePattern) {
    for (const auto& [index, box] : model_.All_Boxes())
        box->setState(0);
    if (hidePattern) unselectPattern();
}

// ---------------------------------------------------------------------------
// Pressing, releasing and clicking a box

void CanvasEditor::Box_Press(qint32 index, int button, int shift, double x, double y) {
    // Index 0 and indexes the model does not know are ignored by every box handler.
    ItemBox* pressed = index == 0 ? nullptr : model_.Box(index);
    if (!pressed) return;
    ItemBox& box = *pressed;
    // Box_Release reads this to count a shift-click only once, for a box that was not selected
    // before.
    pressedWasSelected_ = box.State() != 0;
    // Kept for the whole drag, so groupMove follows the lock as it was when the press began.
    lockedAtPress_ = Layout_Locked();
    // Pressing an unselected box without a modifier starts a new count, so count() > 1 below means
    // the pressed box was already selected.
    if (box.State() == 0 && shift == 0) setCount(0);
    host_.setCurrID(index);
    if (button == 1) {
        downX_ = x;
        downY_ = y;
        if (shift == 0) {
            // Pressing one box of a multiple selection leaves the others as members; the pressed
            // box becomes the active one at the end.
            if (count() > 1) {
                // The pressed box belongs to a selection that stays.
                for (const auto& [i, b] : model_.All_Boxes())
                    if (i != 0 && b->State() != 0) b->setState(1);
            } else {
                setCount(1);
                clearSelection();
            }
        } else if (shift == 1) {
            const bool locked = Layout_Locked();
            if (locked) setCount(1);
            for (const auto& [i, b] : model_.All_Boxes())
                if (i != 0 && i != index && b->Visible() && b->State() != 0) b->setState(locked ? 0 : 1);
        } else if (box.State() == 0) {
            setCount(count() + 1);
        }
        box.setState(Active_State(box));
        // Pointer 15 only for an active box pressed without a modifier.
        if (box.State() == 2 && shift == 0) box.setMousePointer(15);
    } else if (button == 2) {
        // A right press reduces the selection to this box before the popup menu opens.
        clearSelection();
        box.setState(Active_State(box));
        setCount(1);
        host_.Read_Memuinfo(index);
        host_.Menu_Check(QStringLiteral("Edit"));
        host_.Show_Popup();
    }
}

void CanvasEditor::Box_Release(qint32 index, int button, int shift, double x, double y) {
    ItemBox* released = index == 0 ? nullptr : model_.Box(index);
    if (!released) return;
    ItemBox& box = *released;
    host_.Raise_Box(index);
    box.setMousePointer(0);
    if (button == 1) {
        if (shift == 0) {
            // The end of a plain drag: groupResize carries a handle drag over to the other
            // members.
            groupResize(index, x, y);
        } else if (shift == 1 && !Layout_Locked()) {
            if (!pressedWasSelected_) setCount(count() + 1);
            for (const auto& [i, b] : model_.All_Boxes())
                if (i != index && b->State() == 2) b->setState(1);
            box.setState(Active_State(box));
        } else if (shift == 2) {
            copySelection(x, y);
        }
        host_.Menu_Check(QStringLiteral("10"));
    }
    if (count() > 0) host_.Read_Memuinfo(index);
    if (count() > 1) host_.Menu_Check(QStringLiteral("Format"));
    host_.Menu_Check(QStringLiteral("Edit"));
}

void CanvasEditor::Box_Click(qint32 index) {
    ItemBox* box = index == 0 ? nullptr : model_.Box(index);
    if (!box) return;
    host_.Hide_Value_Editor(false);
    // The target records the index as text and the box's item name, which newBox stores in
    // ToolTipText.
    Value_Target = {QString::number(index), box->ToolTipText};
    box->style.content = model_.Get_Item_Content(box->ToolTipText);
}

void CanvasEditor::Box_Double_Click(qint32 index) {
    ItemBox* clicked = index == 0 ? nullptr : model_.Box(index);
    if (!clicked) return;
    Box_Click(index);
    ItemBox& box = *clicked;
    // In the names view the item editor opens through the Edit_F4 tool; otherwise the value editor
    // opens for this box.
    if (model_.Tools().Names_View()) {
        clearSelection();
        box.setState(Active_State(box));
        setCount(1);
        host_.Read_Memuinfo(index);
        host_.Menu_Check(QStringLiteral("Edit"));
        model_.Tools().Tool_Click(QStringLiteral("Edit_F4"));
    } else {
        // The pattern keeps its visibility here.
        clearSelection(false);
        box.setState(Active_State(box));
        setCount(1);
        host_.Show_Value_Editor(index);
    }
}

// ---------------------------------------------------------------------------
// Dragging

void CanvasEditor::Box_Pointer_Move(qint32 index, int button, int shift, double x, double y) {
    ItemBox* over = index == 0 ? nullptr : model_.Box(index);
    if (!over) return;
    ItemBox& box = *over;
    // The guides follow the box's top-left corner but stay hidden while the pointer is over a box.
    marks_.guideY = box.Top();
    marks_.guideX = box.Left();
    marks_.guidesShown = false;
    // Hovering changes nothing: only a box that moves marks the layout (the
    // box's own drag through the model, the others' in groupMove).
    marks_.barsShown = true;
    marks_.barTop = box.Top();
    marks_.barLeft = box.Left();
    // Hovering without a button keeps the bars at the box's own size.
    if (button == 0) {
        marks_.barWidth = box.Width();
        marks_.barHeight = box.Height();
    } else if (button == 1 && shift == 0) {
        handlePreview(box, x, y);
        groupMove(box, x, y);
    } else if (button == 1 && shift == 2) {
        // A drag with shift value 2 only shows where copies would land; copySelection makes them
        // on release.
        copyOutlines(x, y);
    }
    marksChanged();
}

void CanvasEditor::handlePreview(const ItemBox& box, double pointerX, double pointerY) {
    const double l = box.Left();
    const double t = box.Top();
    const double w = box.Width();
    const double h = box.Height();
    // The bars show what the release will make: the edges moved by the
    // pointer's travel since the press.
    const double x = pointerX - downX_;
    const double y = pointerY - downY_;
    // A bar follows only while the size it shows stays above 30 twips.
    const auto fromLeft = [&] {
        // FX names the handle being dragged: 0–2 are the top corners and edge, 3 and 4 the sides,
        // 5–7 the bottom. Example: width 1000 and a travel of -200 on the left handle give barLeft
        // = l - 200 and barWidth 1200. A travel of 980 would leave 20, so the bar keeps its last
        // place.
        if (w - x > 30) {
            marks_.barLeft = l + x;
            marks_.barWidth = w - x;
        }
    };
    const auto toRight = [&] {
        if (w + x > 30) marks_.barWidth = w + x;
    };
    const auto fromTop = [&] {
        if (h - y > 30) {
            marks_.barTop = t + y;
            marks_.barHeight = h - y;
        }
    };
    const auto toBottom = [&] {
        if (h + y > 30) marks_.barHeight = h + y;
    };
    switch (box.FX) {
    case 0:
        fromLeft();
        fromTop();
        break;
    case 1:
        fromTop();
        break;
    case 2:
        toRight();
        fromTop();
        break;
    case 3:
        fromLeft();
        break;
    case 4:
        toRight();
        break;
    case 5:
        fromLeft();
        toBottom();
        break;
    case 6:
        toBottom();
        break;
    case 7:
        toRight();
        toBottom();
        break;
    default:
        break;
    }
}

void CanvasEditor::groupMove(const ItemBox& dragged, double x, double y) {
    // Only an active box dragged in a layout that was unlocked at the press moves the group; an FX
    // other than -1 means a handle drag, which groupResize finishes on release.
    if (dragged.State() != 2 || lockedAtPress_) return;
    unselectPattern();
    if (dragged.FX != -1) return;
    const double dx = x - downX_;
    const double dy = y - downY_;
    // Only the page shown: a box selected on another page stays where it is.
    const int page = model_.Tools().Page_Shown();
    for (const auto& [index, box] : model_.All_Boxes()) {
        // Members only: the dragged box itself is in state 2 and is left out.
        if (index == 0 || box->State() != 1 || box->style.page != page) continue;
        const QRectF before = box->Rect();
        // Positions are clamped at 0, so a box at left 100 dragged by -300 lands at left 0.
        box->Move(std::max(0.0, box->Left() + dx), std::max(0.0, box->Top() + dy));
        if (box->Rect() != before) needSave_ = true;
    }
}

void CanvasEditor::groupResize(qint32 released, double x, double y) {
    // Here the lock is read again, not taken from the press; a single selection has nothing to
    // carry over.
    if (count() <= 1 || Layout_Locked()) return;
    const ItemBox& handleBox = *model_.Box(released);
    const double dx = x - downX_;
    const double dy = y - downY_;
    const int page = model_.Tools().Page_Shown();
    for (const auto& [index, box] : model_.All_Boxes()) {
        if (index == 0 || index == released || box->State() != 1 || box->style.page != page) continue;
        const QRectF before = box->Rect();
        // Each other member on the shown page moves the same edges as the released box's handle,
        // by the pointer's travel since the press.
        box->Move_Edges(handleBox.FX, dx, dy);
        box->Refresh();
        if (box->Rect() != before) needSave_ = true;
    }
}

void CanvasEditor::copyOutlines(double x, double y) {
    // Rebuilt on every move: one outline per visible selected box on the shown page, shifted by
    // the travel since the press.
    marks_.outlines.clear();
    const double dx = x - downX_;
    const double dy = y - downY_;
    for (const auto& [index, box] : model_.All_Boxes()) {
        if (index == 0 || !On_Shown_Page(*box) || box->State() == 0 || !box->Visible()) continue;
        marks_.outlines.emplace_back(box->Left() + dx, box->Top() + dy, box->Width(), box->Height());
    }
}

void CanvasEditor::copySelection(double x, double y) {
    marks_.outlines.clear();
    marksChanged();
    const double dx = x - downX_;
    const double dy = y - downY_;
    // The copies made here are not copied again.
    std::vector<ItemBox*> sources;
    for (const auto& [index, box] : model_.All_Boxes())
        if (index != 0 && On_Shown_Page(*box) && box->State() != 0 && box->Visible())
            sources.push_back(box.get());
    // Each copy takes a fresh id and the source's geometry, shifted by the travel, plus its item
    // name, caption, style, decimals and cells. It also takes over the source's selection state
    // while the source is unselected, so the selection passes to the copies. The last copy ends as
    // the current box.
    for (ItemBox* source : sources) {
        const qint32 id = model_.LoadNewC();
        ItemBox& copy = model_.Create_Box(id);
        copy.setWidth(source->Width());
        copy.setHeight(source->Height());
        copy.Move(source->Left() + dx, source->Top() + dy);
        copy.ToolTipText = source->ToolTipText;
        copy.setCaption(source->Caption());
        copy.style = source->style;
        copy.style.mousePointer = 0;
        copy.setXSW(source->XSW());
        copy.setCols(source->Cols());
        copy.setState(source->State());
        copy.Tag = QStringLiteral("New");
        copy.Refresh();
        copy.setVisible(true);
        host_.setCurrID(id);
        source->setState(0);
    }
}

// ---------------------------------------------------------------------------
// Arrow keys

void CanvasEditor::Box_Key_Down(qint32 index, int keyCode, int shift) {
    (void)index;
    // Codes 37 to 40 are left, up, right and down. Shift value 2 moves the selection, 1 resizes
    // it, and any other value does nothing.
    if (keyCode < 37 || keyCode > 40) return;
    if (shift == 2)
        Move_Item_F4(keyCode);
    else if (shift == 1)
        Change_Item_F4(keyCode);
}

void CanvasEditor::Move_Item_F4(int keyCode) {
    unselectPattern();
    for (const auto& [index, box] : model_.All_Boxes()) {
        if (index == 0 || !box->Visible() || !On_Shown_Page(*box) || box->State() == 0) continue;
        const QRectF before = box->Rect();
        switch (keyCode) {
        case 37:
            // Left and up steps happen only while the result stays above 0; right and down steps
            // have no bound.
            if (box->Left() - kArrowStep > 0) box->setLeft(box->Left() - kArrowStep);
            break;
        case 38:
            if (box->Top() - kArrowStep > 0) box->setTop(box->Top() - kArrowStep);
            break;
        case 39:
            box->setLeft(box->Left() + kArrowStep);
            break;
        case 40:
            box->setTop(box->Top() + kArrowStep);
            break;
        default:
            break;
        }
        if (box->Rect() != before) needSave_ = true;
    }
}

void CanvasEditor::Change_Item_F4(int keyCode) {
    unselectPattern();
    for (const auto& [index, box] : model_.All_Boxes()) {
        if (index == 0 || !On_Shown_Page(*box) || box->State() == 0) continue;
        const QRectF before = box->Rect();
        switch (keyCode) {
        case 37:
            // A width or height shrinks only while it stays above 0.
            if (box->Width() - kArrowStep > 0) box->setWidth(box->Width() - kArrowStep);
            break;
        case 38:
            if (box->Height() - kArrowStep > 0) box->setHeight(box->Height() - kArrowStep);
            break;
        case 39:
            box->setWidth(box->Width() + kArrowStep);
            break;
        case 40:
            box->setHeight(box->Height() + kArrowStep);
            break;
        default:
            break;
        }
        box->Refresh();
        if (box->Rect() != before) needSave_ = true;
    }
}

// ---------------------------------------------------------------------------
// The bare paper: bands and new boxes

void CanvasEditor::Canvas_Press(int button, int shift, double x, double y) {
    (void)shift;
    // Cleared on each press so that Canvas_Click can tell a band that selected boxes from a bare
    // click.
    bandSelected_ = false;
    if (button == 1) {
        bandStartX_ = x;
        bandStartY_ = y;
    } else if (button == 2) {
        host_.Show_Popup();
    }
}

void CanvasEditor::Canvas_Pointer_Move(int button, int shift, double x, double y) {
    (void)shift;
    marks_.guidesShown = true;
    marks_.guideX = x;
    marks_.guideY = y;
    marks_.paperPointer = App().InsertItemMode ? 2 : 0;
    if (button == 1) {
        // One outline from the band's start to the pointer, normalized so that a drag in any
        // direction gives a positive size.
        marks_.outlines.assign(1, QRectF(QPointF(bandStartX_, bandStartY_), QPointF(x, y)).normalized());
    }
    marks_.barsShown = false;
    marksChanged();
}

void CanvasEditor::Canvas_Release(int button, int shift, double x, double y) {
    if (button != 1) return;
    marks_.outlines.clear();
    marksChanged();
    if (App().InsertItemMode)
        newBox(x, y);
    else
        bandSelect(shift, x, y);
    // bandSelected_ is set only when a box was made or the band touched a box.
    if (bandSelected_) {
        if (count() >= 1) host_.Menu_Check(QStringLiteral("Format"));
        host_.Menu_Check(QStringLiteral("Edit"));
    }
}

void CanvasEditor::Canvas_Click() {
    host_.Hide_Value_Editor(true);
    // The click that follows a release which made or selected boxes keeps that selection.
    if (bandSelected_) return;
    setCount(0);
    clearSelection();
    host_.Menu_Check(QStringLiteral("01"));
}

QString CanvasEditor::newItemName(qint32 id) const {
    // The name the new box's id gives, unless an item holds it already: that
    // item would be made a blank manual item and lose its expression.
    Database& db = model_.Connection();
    // Starts at Item_(id - 2) and counts up until no Item row has the name; for id 10 it tries
    // Item_8, then Item_9, and so on.
    for (qint64 n = qint64(id) - 2;; ++n) {
        const QString name = QStringLiteral("Item_") + QString::number(n);
        if (db.scalar(QStringLiteral("select count(*) from Item where TheName=?"), {name}).toLong() == 0)
            return name;
    }
}

void CanvasEditor::newBox(double x, double y) {
    // One drawing, one box: the insert mode ends with this drawing, also when
    // the box could not be made (the file held by another program, say), so
    // that the next drag is a band and the next press of the tool turns the
    // mode on, as after a box that was made.
    CanvasTools& tools = model_.Tools();
    const auto drawn = qScopeGuard([&] {
        App().InsertItemMode = false;
        tools.setChecked(QStringLiteral("Item_Item"), false);
        bandStartX_ = 0;
        bandStartY_ = 0;
    });
    // Every box, including the one at index 0, is unselected before the new one is made.
    for (const auto& [index, box] : model_.All_Boxes())
        box->setState(0);
    const qint32 id = model_.LoadNewC();
    ItemBox& box = model_.Create_Box(id);
    // Swapping lets a drag in any direction give the box's top-left corner; a press at (500, 400)
    // with a release at (200, 100) gives a 300 × 300 box at (200, 100).
    if (bandStartX_ > x) std::swap(bandStartX_, x);
    if (bandStartY_ > y) std::swap(bandStartY_, y);
    box.Move(bandStartX_, bandStartY_);
    box.setWidth(x - bandStartX_);
    box.setHeight(y - bandStartY_);
    box.setVisible(true);
    const QString name = newItemName(id);
    // The caption shows the name only in the names view; the tooltip always keeps the item name.
    if (tools.Names_View()) box.setCaption(name);
    box.ToolTipText = name;
    host_.New_Item(name);
    box.style.font.name = QStringLiteral("宋体");
    box.setFontSize(11);
    box.style.page = tools.Page_Shown();
    box.setState(2);
    setCount(1);
    host_.Menu_Check(QStringLiteral("10"));
    host_.Read_Memuinfo(id);
    box.Refresh();
    host_.Focus_Box(id);
    host_.setCurrID(id);
    // Keeps the click that follows this release from clearing the new box's selection.
    bandSelected_ = true;
    // In a locked layout the new box drops from active to member here.
    box.setState(Active_State(box));
    box.Tag = QStringLiteral("New");
}

void CanvasEditor::bandSelect(int shift, double x, double y) {
    if (x < bandStartX_) std::swap(bandStartX_, x);
    if (y < bandStartY_) std::swap(bandStartY_, y);
    const double left = bandStartX_;
    const double top = bandStartY_;
    // Without a modifier the band starts a new selection: only active boxes it touches stay
    // selected and are counted again, and all others are cleared.
    if (shift == 0) {
        setCount(0);
        for (const auto& [index, box] : model_.All_Boxes()) {
            if (box->State() == 2 && overlaps(*box, left, top, x, y))
                setCount(count() + 1);
            else
                box->setState(0);
        }
    }
    const int page = model_.Tools().Page_Shown();
    for (const auto& [index, box] : model_.All_Boxes()) {
        if (index == 0) {
            // Meeting index 0 hides the pattern.
            unselectPattern();
            continue;
        }
        if (!box->Visible() || box->style.page != page || !overlaps(*box, left, top, x, y)) continue;
        bandSelected_ = true;
        // Boxes already selected are not counted twice, so a shift band only adds to the
        // selection.
        if (box->State() == 0) {
            setCount(count() + 1);
            box->setState(1);
            box->Refresh();
        }
    }
}

} // namespace jh
