// Selecting boxes by press, Shift and Ctrl, by bands and by drawing; moving,
// resizing and copying them by mouse and by the arrow keys: on the model.

#include "EditorFixture.h"

#include "designer/CanvasTools.h"

#include <functional>

using namespace jh;

namespace {

using Selection = test::CanvasEditorTest;
using Bands = test::CanvasEditorTest;
using Dragging = test::CanvasEditorTest;
using ArrowKeys = test::CanvasEditorTest;

} // namespace

// Each row presses box 2 once after resetting all three boxes, the lock and the host's counters,
// so no case inherits another's state. The rows show state 2 as the active box, 1 as another
// selected box and 0 as unselected. Trace "plain press in a selection of three": {1, 1, 2} becomes
// {1, 2, 1} with the count kept at 3, so a plain press on a selected box only moves the active
// state.
TEST_F(Selection, PressesChangeStatesAndCountAsTheGestureTableSays) {
    struct Case {
        const char* what;
        QList<int> before; // states of boxes 1..3
        int countBefore;
        bool locked;
        bool boxLocked; // box 2's own lock
        // button is 1 for the left and 2 for the right. shift is a bit set, with 1 for Shift and 2
        // for Ctrl, matching the row labels.
        int button, shift;
        QList<int> after;
        // The count the host is expected to hold after the press, checked against host.count.
        int countAfter;
    };
    const Case cases[] = {
        {"plain press on an unselected box", {2, 0, 1}, 2, false, false, 1, 0, {0, 2, 0}, 1},
        {"plain press in a selection of three", {1, 1, 2}, 3, false, false, 1, 0, {1, 2, 1}, 3},
        {"plain press on the only selected box", {0, 2, 0}, 1, false, false, 1, 0, {0, 2, 0}, 1},
        {"locked layout: state 1", {0, 0, 0}, 0, true, false, 1, 0, {0, 1, 0}, 1},
        {"locked box: state 1", {0, 0, 0}, 0, false, true, 1, 0, {0, 1, 0}, 1},
        {"Shift press, unlocked", {2, 0, 0}, 1, false, false, 1, 1, {1, 2, 0}, 1},
        {"Shift press, locked: only the box", {1, 0, 1}, 2, true, false, 1, 1, {0, 1, 0}, 1},
        {"Ctrl press adds", {2, 0, 0}, 1, false, false, 1, 2, {2, 2, 0}, 2},
        {"Ctrl press on a selected box", {2, 1, 0}, 2, false, false, 1, 2, {2, 2, 0}, 2},
        {"right press in a selection", {1, 1, 2}, 3, false, false, 2, 0, {0, 2, 0}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // "-1" in the "锁定" setting gives the locked-layout rows; "0" gives the unlocked ones.
        fixture.setting(QStringLiteral("锁定"), c.locked ? QStringLiteral("-1") : QStringLiteral("0"));
        for (qint32 i = 1; i <= 3; ++i) {
            // The boxes sit at x = 600, 2600 and 4600, each 1200 wide, so they never overlap and
            // the press on box 2 reaches it alone.
            place(i, 600 + 2000 * (i - 1), 600, 1200, 300).setState(c.before[i - 1]);
            // Each pass rewrites the box lock on every box. Otherwise the "locked box" row would
            // leave box 2 locked for the rows after it.
            at(i).style.locked = i == 2 && c.boxLocked;
        }
        // The row's count and a zero popup counter are set by hand each pass, because host keeps
        // its values across the loop.
        host.count = c.countBefore;
        host.popups = 0;
        pressBody(2, c.button, c.shift);
        EXPECT_EQ(states(3), c.after);
        EXPECT_EQ(host.count, c.countAfter);
        // The pressed box becomes current in every row, including the locked ones and the right
        // press.
        EXPECT_EQ(host.current, 2);
        // A popup is expected only for the right button, and then exactly one.
        EXPECT_EQ(host.popups, c.button == 2 ? 1 : 0);
    }
}

// Cursor 15 is set on a plain left press of the active box and reset to 0 on release. In a locked
// layout the press leaves it at 0.
TEST_F(Selection, ThePlainPressOfTheActiveBoxShowsTheSizingPointerUntilTheRelease) {
    place(1, 600, 600, 1200, 300);
    pressBody(1, 1, 0);
    EXPECT_EQ(at(1).style.mousePointer, 15);
    releaseBody(1, 1, 0);
    EXPECT_EQ(at(1).style.mousePointer, 0);

    lockLayout();
    pressBody(1, 1, 0);
    EXPECT_EQ(at(1).style.mousePointer, 0);
}

// Each Shift-click on an unselected box adds one to the count and takes the active state: 1, then
// 2, then 3 boxes, with box 3 active last.
TEST_F(Selection, ShiftClicksCountEachNewBoxOnceAndMoveTheActiveState) {
    for (qint32 i = 1; i <= 3; ++i)
        place(i, 600 + 2000 * (i - 1), 600, 1200, 300);
    click(1);
    click(2, 1);
    click(3, 1);
    EXPECT_EQ(states(3), (QList<int>{1, 1, 2}));
    EXPECT_EQ(host.count, 3);
    // Shift-clicking a selected box makes it active, the count stays.
    click(1, 1);
    EXPECT_EQ(states(3), (QList<int>{2, 1, 1}));
    EXPECT_EQ(host.count, 3);
}

// A left release reports "10" before the rest. "Format" appears only once two boxes are selected,
// and "Edit" always comes last.
TEST_F(Selection, TheReleaseReportsTenOnlyAfterTheLeftButtonFormatOnlyForSeveralAndEditLast) {
    for (qint32 i = 1; i <= 2; ++i)
        place(i, 600 + 2000 * (i - 1), 600, 1200, 300);
    click(1);
    EXPECT_EQ(host.reports, (QStringList{"10", "Edit"}));
    // The single click records box 1 in host.mirrored.
    EXPECT_EQ(host.mirrored, QList<qint32>{1});
    host.reports.clear();
    click(2, 1);
    EXPECT_EQ(host.reports, (QStringList{"10", "Format", "Edit"}));
    host.reports.clear();
    // A right press and release on the already selected box 2, checked for the reports each gives.
    pressBody(2, 2, 0);
    releaseBody(2, 2, 0);
    // The right press reports "Edit" itself; its release adds no "10".
    EXPECT_EQ(host.reports, (QStringList{"Edit", "Edit"}));
}

// Both boxes start selected with a count of 2. With Items_View reading "名称", the double-click cuts
// the selection to the clicked box and clicks Edit_F4 once.
TEST_F(Selection, DoubleClickInTheNamesViewOpensThePropertiesOfTheOnlySelectedBox) {
    for (qint32 i = 1; i <= 2; ++i)
        place(i, 600 + 2000 * (i - 1), 600, 1200, 300).setState(1);
    host.count = 2;
    tools.setText(QStringLiteral("Items_View"), QStringLiteral("名称"));
    editor().Box_Double_Click(2);
    EXPECT_EQ(states(2), (QList<int>{0, 2}));
    EXPECT_EQ(host.count, 1);
    EXPECT_EQ(tools.clicked, QStringList{"Edit_F4"});

    // With "内容" in Items_View, the double-click still makes box 1 the only selected box.
    // tools.clicked keeps its single entry, so no second Edit_F4 is clicked.
    tools.setText(QStringLiteral("Items_View"), QStringLiteral("内容"));
    at(1).setState(1);
    editor().Box_Double_Click(1);
    EXPECT_EQ(states(2), (QList<int>{2, 0}));
    EXPECT_EQ(tools.clicked, QStringList{"Edit_F4"});
}

// ---------------------------------------------------------------------------
// Bands

TEST_F(Bands, ABandSelectsTheShownBoxesOfThePageItOverlaps) {
    // band is the rectangle from the press point (left, top) to the release point (right, bottom).
    // A negative width or height means the band was drawn up or to the left.
    struct Case {
        const char* what;
        QRectF band; // press to release point
        int shift;
        QList<int> before;
        QList<int> after;
        int count;
        QStringList reports;
    };
    // Boxes: 1 (600..1800, 600..900), 2 (2600..3800), 3 (4600..5800); box 4
    // on page 1 under the band; box 5 hidden.
    const Case cases[] = {
        {"over boxes 1 and 2", {500, 500, 2200, 500}, 0, {0, 0, 0}, {1, 1, 0}, 2, {"Format", "Edit"}},
        {"drawn backwards", {2700, 1000, -2200, -500}, 0, {0, 0, 0}, {1, 1, 0}, 2, {"Format", "Edit"}},
        {"touching box 1 only along its right edge", {1800, 500, 500, 500}, 0, {0, 0, 0}, {0, 0, 0}, 0, {}},
        {"the active box kept", {500, 500, 2200, 500}, 0, {2, 0, 1}, {2, 1, 0}, 2, {"Format", "Edit"}},
        {"with Shift: added, the selected not counted again",
         {2500, 500, 2200, 500},
         1,
         {2, 1, 0},
         {2, 1, 1},
         3,
         {"Format", "Edit"}},
        {"hitting nothing unselects all, reports nothing",
         {6000, 500, 500, 500},
         0,
         {2, 1, 0},
         {0, 0, 0},
         0,
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (qint32 i = 1; i <= 3; ++i)
            place(i, 600 + 2000 * (i - 1), 600, 1200, 300).setState(c.before[i - 1]);
        // Box 4 lies under the bands but on page 1, and box 5 is hidden. Both are checked to stay
        // unselected.
        place(4, 600, 600, 1200, 300, 1).setState(0);
        place(5, 2600, 600, 300, 300).setVisible(false);
        // The host's count starts as the number of boxes with a nonzero state in the row's before
        // list.
        host.count = int(std::count_if(c.before.begin(), c.before.end(), [](int s) { return s != 0; }));
        host.reports.clear();
        editor().Canvas_Press(1, c.shift, c.band.left(), c.band.top());
        editor().Canvas_Pointer_Move(1, c.shift, c.band.right(), c.band.bottom());
        // During the drag, exactly one outline is drawn: the band, normalized.
        ASSERT_EQ(editor().Marks().outlines.size(), 1u);
        EXPECT_EQ(editor().Marks().outlines[0], c.band.normalized());
        editor().Canvas_Release(1, c.shift, c.band.right(), c.band.bottom());
        EXPECT_TRUE(editor().Marks().outlines.empty());
        EXPECT_EQ(states(3), c.after);
        EXPECT_EQ(at(4).State(), 0);
        EXPECT_EQ(at(5).State(), 0);
        EXPECT_EQ(host.count, c.count);
        EXPECT_EQ(host.reports, c.reports);
        // The click that follows clears only when the band hit nothing.
        editor().Canvas_Click();
        EXPECT_EQ(host.reports.endsWith(QStringLiteral("01")), c.reports.isEmpty());
    }
}

// A right press and release on the paper, away from the box, brings up one popup. The active box
// and the count stay as they were.
TEST_F(Bands, TheRightPressOnThePaperShowsThePopupAndKeepsTheSelection) {
    place(1, 600, 600, 1200, 300).setState(2);
    host.count = 1;
    editor().Canvas_Press(2, 0, 100, 100);
    editor().Canvas_Release(2, 0, 100, 100);
    EXPECT_EQ(host.popups, 1);
    EXPECT_EQ(at(1).State(), 2);
    EXPECT_EQ(host.count, 1);
}

// With Item_Item checked and InsertItemMode set, one press-release creates a box instead of a
// band. Both flags are cleared afterwards.
TEST_F(Bands, TheInsertModeDrawsOneNewActiveBoxAndEndsItself) {
    struct Case {
        const char* what;
        QRectF band;
        bool locked;
        QRectF box;
        int state;
    };
    const Case cases[] = {
        {"a drag", {567, 1134, 1134, 567}, false, {567, 1134, 1134, 567}, 2},
        {"drawn backwards", {1701, 1701, -1134, -567}, false, {567, 1134, 1134, 567}, 2},
        {"a click", {300, 400, 0, 0}, false, {300, 400, 120, 120}, 2},
        {"in a locked layout", {567, 1134, 1134, 567}, true, {567, 1134, 1134, 567}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fixture.setting(QStringLiteral("锁定"), c.locked ? QStringLiteral("-1") : QStringLiteral("0"));
        // Box 1 starts active so the case can check that drawing drops it to 0.
        place(1, 5000, 5000, 1200, 300).setState(2);
        host.reports.clear();
        host.newItems.clear();
        tools.setChecked(QStringLiteral("Item_Item"), true);
        App().InsertItemMode = true;
        editor().Canvas_Press(1, 0, c.band.left(), c.band.top());
        editor().Canvas_Release(1, 0, c.band.right(), c.band.bottom());
        // The new box's id comes from host.current, which the drawing sets. It must exceed 1,
        // since box 1 already exists.
        const qint32 id = host.current;
        ASSERT_GT(id, 1);
        EXPECT_TRUE(rowExists(id));
        const ItemBox& b = at(id);
        EXPECT_EQ(b.Rect(), c.box);
        EXPECT_TRUE(b.Visible());
        EXPECT_EQ(b.State(), c.state);
        EXPECT_EQ(at(1).State(), 0);
        EXPECT_EQ(b.Tag, QStringLiteral("New"));
        // The name is "Item_" followed by the id minus 2, and it is also the single name sent to
        // host.newItems.
        EXPECT_EQ(b.ToolTipText, QStringLiteral("Item_%1").arg(id - 2));
        EXPECT_EQ(host.newItems, QStringList{b.ToolTipText});
        EXPECT_EQ(b.FontSize(), 11);
        EXPECT_EQ(host.count, 1);
        EXPECT_EQ(host.reports, (QStringList{"10", "Format", "Edit"}));
        EXPECT_FALSE(App().InsertItemMode);
        EXPECT_FALSE(tools.checked(QStringLiteral("Item_Item")));
        // The click after the drawing keeps the new box selected.
        editor().Canvas_Click();
        EXPECT_EQ(b.State(), c.state);
    }
    // The next drag is a band again.
    const qint32 before = host.current;
    editor().Canvas_Press(1, 0, 0, 0);
    editor().Canvas_Release(1, 0, 100, 100);
    EXPECT_EQ(host.current, before);
}

TEST_F(Bands, ANewBoxDoesNotTakeTheNameOfAnItemThatExists) {
    // The new row's id is known before it is drawn: the item of the name
    // the id gives holds an expression that must stay.
    const qint32 next =
        qint32(fixture.scalar(QStringLiteral("select coalesce(max(id),0)+1 from Coordinate")).toLong());
    // The names derived from next - 2 and next - 1 are both taken. For example, with next = 10,
    // Item_8 and Item_9 exist and the box must be named Item_10.
    fixture.item({.name = QStringLiteral("Item_%1").arg(next - 2),
                  .automatic = true,
                  .dflt = QStringLiteral("[金额]*2")});
    fixture.item({.name = QStringLiteral("Item_%1").arg(next - 1)});
    App().InsertItemMode = true;
    editor().Canvas_Press(1, 0, 100, 100);
    editor().Canvas_Release(1, 0, 1000, 400);
    ASSERT_EQ(host.current, next);
    EXPECT_EQ(at(next).ToolTipText, QStringLiteral("Item_%1").arg(next));
    EXPECT_EQ(host.newItems, QStringList{QStringLiteral("Item_%1").arg(next)});
}

// ---------------------------------------------------------------------------
// Dragging

TEST_F(Dragging, ABodyDragMovesTheSelectionOfThePageTogether) {
    place(1, 600, 600, 1200, 300).setState(1);
    place(2, 2600, 600, 1200, 300).setState(1);
    place(3, 4600, 600, 1200, 300).setState(0);
    place(4, 600, 2000, 1200, 300, 1).setState(1); // selected on page 1
    host.count = 3;
    // The press is at 100,50 inside box 2. Box 4 is selected too, but it is on page 1.
    pressBody(2, 1, 0, 100, 50);
    ASSERT_EQ(at(2).State(), 2);
    // Ten millimetres right, in two moves; the pointer is told relative to
    // the box, which follows it.
    moveBody(2, 1, 0, 100 + 300, 50);
    moveBody(2, 1, 0, 100 + 267, 50);
    // Releasing at the pressed point adds no further travel.
    releaseBody(2, 1, 0, 100, 50);
    EXPECT_EQ(at(1).Rect(), QRectF(600 + 567, 600, 1200, 300));
    EXPECT_EQ(at(2).Rect(), QRectF(2600 + 567, 600, 1200, 300));
    EXPECT_EQ(at(3).Rect(), QRectF(4600, 600, 1200, 300));
    EXPECT_EQ(at(4).Rect(), QRectF(600, 2000, 1200, 300));
    EXPECT_TRUE(needSave);
}

// The drag is -500,-1000. Box 1, 100 from the left edge, stops at 0, while box 2 travels the full
// 500 to 2100. Both tops stop at 0, so each box is clamped separately.
TEST_F(Dragging, EachBoxStopsAtTheEdgeOnItsOwn) {
    place(1, 100, 600, 1200, 300).setState(1);
    place(2, 2600, 600, 1200, 300).setState(1);
    host.count = 2;
    pressBody(2, 1, 0, 100, 50);
    moveBody(2, 1, 0, 100 - 500, 50 - 1000);
    EXPECT_EQ(at(1).Rect(), QRectF(0, 0, 1200, 300));
    EXPECT_EQ(at(2).Rect(), QRectF(2100, 0, 1200, 300));
}

// Runs once with the whole layout locked and once with only box 2 locked. Box 2 is reset on each
// pass.
TEST_F(Dragging, NothingMovesInALockedLayoutOrWithALockedBox) {
    for (const bool layout : {true, false}) {
        SCOPED_TRACE(layout ? "locked layout" : "locked box");
        fixture.setting(QStringLiteral("锁定"), layout ? QStringLiteral("-1") : QStringLiteral("0"));
        place(1, 600, 600, 1200, 300).setState(1);
        place(2, 2600, 600, 1200, 300).setState(1);
        at(2).style.locked = !layout;
        host.count = 2;
        pressBody(2, 1, 0, 100, 50);
        // In both modes the press leaves box 2 at state 1 instead of making it active.
        EXPECT_EQ(at(2).State(), 1);
        moveBody(2, 1, 0, 700, 50);
        releaseBody(2, 1, 0, 700, 50);
        EXPECT_EQ(at(1).Left(), 600);
        EXPECT_EQ(at(2).Left(), 2600);
        // The bars still follow the box.
        EXPECT_TRUE(editor().Marks().barsShown);
        EXPECT_EQ(editor().Marks().barLeft, 2600);
    }
}

TEST_F(Dragging, AHandleResizesTheActiveBoxAndTheOtherSelectedBoxesByItsEdges) {
    // The handles run 0..7: the top-left, top, top-right, left, right, bottom-left, bottom and
    // bottom-right corners and edges, as the expected rectangles show.
    struct Case {
        int handle;
        QRectF active; // box 2, whose handle is dragged
        QRectF other;  // box 1: both by the pointer's movement since the press, (+100, +60)
    };
    // Box 1: 600, 600, 1200 x 300; box 2: 2600, 600, 1200 x 300.
    const Case cases[] = {
        {0, {2700, 660, 1100, 240}, {700, 660, 1100, 240}},
        {1, {2600, 660, 1200, 240}, {600, 660, 1200, 240}},
        {2, {2600, 660, 1300, 240}, {600, 660, 1300, 240}},
        {3, {2700, 600, 1100, 300}, {700, 600, 1100, 300}},
        {4, {2600, 600, 1300, 300}, {600, 600, 1300, 300}},
        {5, {2700, 600, 1100, 360}, {700, 600, 1100, 360}},
        {6, {2600, 600, 1200, 360}, {600, 600, 1200, 360}},
        {7, {2600, 600, 1300, 360}, {600, 600, 1300, 360}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.handle);
        place(1, 600, 600, 1200, 300).setState(1);
        place(2, 2600, 600, 1200, 300).setState(1);
        place(3, 4600, 600, 1200, 300).setState(0);
        host.count = 2;
        // The pointer goes from 20,20 to 120,80, so every dragged edge moves by +100,+60.
        pressHandle(2, c.handle, 1, 0, 20, 20);
        moveHandle(2, c.handle, 1, 0, 120, 80);
        // While the handle is dragged nothing moves.
        EXPECT_EQ(at(1).Rect(), QRectF(600, 600, 1200, 300));
        EXPECT_EQ(at(2).Rect(), QRectF(2600, 600, 1200, 300));
        // The resize is applied only on release, to the active box and to box 1, which is
        // selected, but not to box 3.
        releaseHandle(2, c.handle, 1, 0, 120, 80);
        EXPECT_EQ(at(1).Rect(), c.other);
        EXPECT_EQ(at(3).Rect(), QRectF(4600, 600, 1200, 300));
        EXPECT_EQ(at(2).Rect(), c.active);
    }
}

// Handle 4 of box 3 is dragged 200 to the left, so each selected box on page 0 is asked to lose
// 200 of width.
TEST_F(Dragging, AGroupResizeKeepsSizesThatWouldVanishAndWidensNarrowBoxes) {
    place(1, 600, 600, 150, 300).setState(1);  // would be 150 - 200: kept
    place(2, 2600, 600, 250, 300).setState(1); // shrinks to 50: widened to 120
    place(3, 4600, 600, 1200, 300).setState(1);
    place(4, 600, 2000, 1200, 300, 1).setState(1); // another page: left alone
    host.count = 4;
    pressHandle(3, 4, 1, 0, 40, 40);
    releaseHandle(3, 4, 1, 0, 40 - 200, 40);
    EXPECT_EQ(at(1).Width(), 150);
    EXPECT_EQ(at(2).Width(), 120);
    EXPECT_EQ(at(3).Width(), 1000); // its own resize: the same travel
    EXPECT_EQ(at(4).Width(), 1200);
}

// Rows whose new height or width is 30 or less keep that bar at the box's own extent: height 40 is
// shown, but 30 is not, and width 20 is not.
TEST_F(Dragging, TheRulerPreviewOfAHandleStopsAtThirtyTwips) {
    struct Case {
        int handle;
        double x, y;
        double barLeft, barWidth, barTop, barHeight;
    };
    // Box at 600, 600, 1200 x 300; bars start at the box's extent.
    const Case cases[] = {
        {0, 100, 50, 700, 1100, 650, 250},    {4, 100, 0, 600, 1300, 600, 300},
        {6, 0, -260, 600, 1200, 600, 40},     {6, 0, -270, 600, 1200, 600, 300}, // 30 twips: the bar stays
        {3, 1180, 0, 600, 1200, 600, 300},                                       // 20 twips wide: stays
        {7, -1000, -100, 600, 200, 600, 200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.handle);
        place(1, 600, 600, 1200, 300).setState(2);
        host.count = 1;
        // A hover over the box, with no button down, comes before the handle move in every row.
        editor().Box_Pointer_Move(1, 0, 0, 10, 10);
        // The move carries button 1 without a pressHandle, so only the ruler preview is checked.
        moveHandle(1, c.handle, 1, 0, c.x, c.y);
        const CanvasMarks& m = editor().Marks();
        EXPECT_EQ(m.barLeft, c.barLeft);
        EXPECT_EQ(m.barWidth, c.barWidth);
        EXPECT_EQ(m.barTop, c.barTop);
        EXPECT_EQ(m.barHeight, c.barHeight);
        EXPECT_FALSE(m.guidesShown);
    }
}

// needSave is cleared before each gesture and must be set only when a box's rectangle really
// changed.
TEST_F(Dragging, OnlyAGestureThatChangesABoxMarksTheLayoutChanged) {
    struct Case {
        const char* what;
        std::function<void()> gesture;
        bool changed;
    };
    // Box 1 the active one, box 2 selected with it, box 3 at the paper's
    // left edge.
    const Case cases[] = {
        {"hovering over a box", [&] { editor().Box_Pointer_Move(1, 0, 0, 10, 10); }, false},
        {"hovering over a handle", [&] { moveHandle(1, 4, 0, 0, 40, 40); }, false},
        {"a click on the body",
         [&] {
             pressBody(1, 1, 0, 100, 50);
             releaseBody(1, 1, 0, 100, 50);
         },
         false},
        {"a press and a move back to the same point",
         [&] {
             pressBody(1, 1, 0, 100, 50);
             // The move returns the pointer to the pressed point, a travel of zero.
             moveBody(1, 1, 0, 100, 50);
             releaseBody(1, 1, 0, 100, 50);
         },
         false},
        {"a drag of the body",
         [&] {
             pressBody(1, 1, 0, 100, 50);
             moveBody(1, 1, 0, 130, 50);
             releaseBody(1, 1, 0, 100, 50);
         },
         true},
        {"a drag left of a box at the paper's edge, alone",
         [&] {
             // Boxes 1 and 2 are unselected first, so box 3 moves alone. Already at x = 0, it
             // cannot go left, and nothing changes.
             for (qint32 i : {1, 2})
                 at(i).setState(0);
             host.count = 0;
             pressBody(3, 1, 0, 100, 50);
             moveBody(3, 1, 0, 50, 50);
             releaseBody(3, 1, 0, 50, 50);
         },
         false},
        {"a click on a handle",
         [&] {
             pressHandle(1, 4, 1, 0, 40, 40);
             releaseHandle(1, 4, 1, 0, 40, 40);
         },
         false},
        {"a drag of a handle",
         [&] {
             pressHandle(1, 4, 1, 0, 40, 40);
             moveHandle(1, 4, 1, 0, 70, 40);
             releaseHandle(1, 4, 1, 0, 70, 40);
         },
         true},
        {"the right button on a handle", [&] { releaseHandle(1, 4, 2, 0, 70, 40); }, false},
        {"Ctrl with an arrow", [&] { editor().Box_Key_Down(1, 39, 2); }, true},
        {"Shift with an arrow", [&] { editor().Box_Key_Down(1, 40, 1); }, true},
        {"an arrow alone", [&] { editor().Box_Key_Down(1, 39, 0); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        place(1, 600, 600, 1200, 300).setState(2);
        place(2, 2600, 600, 1200, 300).setState(1);
        place(3, 0, 1200, 1200, 300).setState(0);
        host.count = 2;
        needSave = false;
        c.gesture();
        EXPECT_EQ(needSave, c.changed);
    }
}

TEST_F(Dragging, ACtrlDragOutlinesAndCopiesTheSelectedShownBoxesOfThePage) {
    // placeRow makes new rows whose ids the model assigns, so box b is later addressed through
    // Index().
    ItemBox& a = placeRow(600, 600, 1200, 300);
    a.setState(1);
    a.ToolTipText = QStringLiteral("金额");
    a.style.foreColor = QColor(255, 0, 0);
    a.style.printLine = true;
    a.setCols(3);
    ItemBox& b = placeRow(2600, 600, 1200, 600);
    b.setState(1);
    ItemBox& hidden = placeRow(4600, 600, 1200, 300);
    hidden.setState(1);
    hidden.setVisible(false);
    ItemBox& otherPage = placeRow(600, 600, 1200, 300, 1);
    otherPage.setState(1);
    host.count = 4;
    const qint32 i = b.Index();
    // shift 2 is Ctrl. The pointer goes from 100,100 to 400,0, a travel of +300,-100.
    pressBody(i, 1, 2, 100, 100);
    moveBody(i, 1, 2, 400, 0);
    ASSERT_EQ(editor().Marks().outlines.size(), 2u);
    // The outlines are the selected boxes moved by +300,-100: box a at 600,600 becomes 900,500.
    // The hidden box and the box on page 1 get none.
    EXPECT_EQ(editor().Marks().outlines[0], QRectF(900, 500, 1200, 300));
    EXPECT_EQ(editor().Marks().outlines[1], QRectF(2900, 500, 1200, 600));
    // A body drag with Ctrl moves nothing.
    EXPECT_EQ(b.Left(), 2600);
    releaseBody(i, 1, 2, 400, 0);
    EXPECT_TRUE(editor().Marks().outlines.empty());
    // The copies take consecutive ids in the order of their originals: the copy of b is current,
    // and the copy of a comes just before it.
    const qint32 first = host.current - 1;
    ASSERT_NE(model().Box(first), nullptr);
    const ItemBox& copy = at(first);
    EXPECT_EQ(copy.Rect(), QRectF(900, 500, 1200, 300));
    EXPECT_EQ(copy.ToolTipText, QStringLiteral("金额"));
    EXPECT_EQ(copy.style.foreColor, QColor(255, 0, 0));
    EXPECT_TRUE(copy.style.printLine);
    EXPECT_EQ(copy.Cols(), 3);
    EXPECT_EQ(copy.State(), 1);
    EXPECT_EQ(copy.Tag, QStringLiteral("New"));
    EXPECT_TRUE(copy.Visible());
    EXPECT_TRUE(rowExists(first));
    EXPECT_EQ(at(host.current).Rect(), QRectF(2900, 500, 1200, 600));
    EXPECT_EQ(at(host.current).State(), 2);
    EXPECT_EQ(a.State(), 0);
    EXPECT_EQ(b.State(), 0);
    EXPECT_EQ(hidden.State(), 1);
    EXPECT_EQ(otherPage.State(), 1);
    // The two copies replace their two originals in the selection, and the hidden box and the box
    // on page 1 stay selected, so the count is still 4.
    EXPECT_EQ(host.count, 4);
}

// ---------------------------------------------------------------------------
// Arrow keys

TEST_F(ArrowKeys, CtrlArrowsMoveAndShiftArrowsResizeTheSelectionOfThePage) {
    struct Case {
        const char* what;
        int key, shift;
        QRectF box; // before
        QRectF after;
    };
    // The distance one key press moves an edge or a box.
    const double s = 14.175;
    // Keys 37..40 are left, up, right and down, as the row labels give them. shift is 1 for Shift,
    // 2 for Ctrl, 4 for Alt, and 3 for Shift with Ctrl.
    const Case cases[] = {
        {"Ctrl left", 37, 2, {600, 600, 1200, 300}, {600 - s, 600, 1200, 300}},
        {"Ctrl up", 38, 2, {600, 600, 1200, 300}, {600, 600 - s, 1200, 300}},
        {"Ctrl right", 39, 2, {600, 600, 1200, 300}, {600 + s, 600, 1200, 300}},
        {"Ctrl down", 40, 2, {600, 600, 1200, 300}, {600, 600 + s, 1200, 300}},
        {"Ctrl left at the edge", 37, 2, {s, 600, 1200, 300}, {s, 600, 1200, 300}},
        {"Ctrl up at the edge", 38, 2, {600, 10, 1200, 300}, {600, 10, 1200, 300}},
        {"Shift left", 37, 1, {600, 600, 1200, 300}, {600, 600, 1200 - s, 300}},
        {"Shift up", 38, 1, {600, 600, 1200, 300}, {600, 600, 1200, 300 - s}},
        {"Shift right", 39, 1, {600, 600, 1200, 300}, {600, 600, 1200 + s, 300}},
        {"Shift down", 40, 1, {600, 600, 1200, 300}, {600, 600, 1200, 300 + s}},
        {"Shift left stops at 120", 37, 1, {600, 600, 125, 300}, {600, 600, 120, 300}},
        {"Alt", 39, 4, {600, 600, 1200, 300}, {600, 600, 1200, 300}},
        {"Shift with Ctrl", 39, 3, {600, 600, 1200, 300}, {600, 600, 1200, 300}},
        {"an arrow alone", 39, 0, {600, 600, 1200, 300}, {600, 600, 1200, 300}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Boxes 1 and 2 share the rectangle and are both selected. Box 3 is unselected, and box 4
        // is selected on page 1; neither of those two may change.
        place(1, c.box.left(), c.box.top(), c.box.width(), c.box.height()).setState(2);
        place(2, c.box.left(), c.box.top(), c.box.width(), c.box.height()).setState(1);
        place(3, 5000, 5000, 1200, 300).setState(0);
        place(4, 5000, 5000, 1200, 300, 1).setState(1);
        editor().Box_Key_Down(1, c.key, c.shift);
        EXPECT_EQ(at(1).Rect(), c.after);
        EXPECT_EQ(at(2).Rect(), c.after);
        EXPECT_EQ(at(3).Rect(), QRectF(5000, 5000, 1200, 300));
        EXPECT_EQ(at(4).Rect(), QRectF(5000, 5000, 1200, 300));
    }
}
