// The item box without a window: caption, least size, handles, and how a
// gesture moves or sizes it.

#include "designer/ItemBox.h"

#include <QList>

#include <gtest/gtest.h>

using namespace jh;

namespace {

// Builds box 7 at the given place and size. The default state 2 is the one these tests treat as
// the active box, and 1 is the selected but not active one.
ItemBox boxAt(double left, double top, double width, double height, int state = 2) {
    ItemBox box(7);
    box.Move(left, top);
    box.setWidth(width);
    box.setHeight(height);
    box.setState(state);
    return box;
}

// Four sets give three notices. Repeating the same text returns false and tells the listener
// nothing, and each real change reports Drawing and Clicked together.
TEST(ItemBox, CaptionRedrawsAndClicksOnlyWhenItsTextChanges) {
    ItemBox box(3);
    QList<unsigned> heard;
    box.setListener([&](ItemBox&, unsigned changes) { heard << changes; });
    EXPECT_TRUE(box.setCaption(QStringLiteral("金额")));
    EXPECT_FALSE(box.setCaption(QStringLiteral("金额")));
    EXPECT_TRUE(box.setCaption(QStringLiteral("Amount")));
    EXPECT_TRUE(box.setCaption(QStringLiteral("amount"))); // letter case counts
    ASSERT_EQ(heard.size(), 3);
    for (unsigned changes : heard)
        EXPECT_EQ(changes, unsigned(ItemBox::Drawing | ItemBox::Clicked));
}

TEST(ItemBox, RefreshKeepsTheLeastSide) {
    struct Case {
        double width, height, wantWidth, wantHeight;
    };
    // Refresh raises any side under 120 to 120 and leaves larger sides alone: 100 by 500 becomes
    // 120 by 500, and 119.9 by 0 becomes 120 by 120.
    const Case cases[] = {
        {100, 500, 120, 500}, {120, 120, 120, 120}, {119.9, 0, 120, 120}, {2268, 283.5, 2268, 283.5}};
    for (const Case& c : cases) {
        ItemBox box = boxAt(0, 0, c.width, c.height);
        box.Refresh();
        EXPECT_DOUBLE_EQ(box.Width(), c.wantWidth) << c.width;
        EXPECT_DOUBLE_EQ(box.Height(), c.wantHeight) << c.height;
    }
}

TEST(ItemBox, HandlesStandAtCornersAndMiddles) {
    const ItemBox box = boxAt(0, 0, 1000, 400);
    // Handles are 90 square. For 1000 by 400, the middle column starts at (1000 - 90) / 2 = 455
    // and the far one at 1000 - 90 = 910; the middle row starts at (400 - 90) / 2 = 155 and the
    // bottom row at 310.
    const QPointF expected[8] = {{0, 0},     {455, 0}, {910, 0},   {0, 155},
                                 {910, 155}, {0, 310}, {455, 310}, {910, 310}};
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(box.Handle_Rect(i).topLeft(), expected[i]) << i;
        EXPECT_EQ(box.Handle_Rect(i).size(), QSizeF(90, 90)) << i;
    }
}

TEST(ItemBox, HandleReleaseMovesTheHandlesEdgesByThePointersTravel) {
    struct Case {
        const char* what;
        int handle, button, state;
        double x, y; // the pointer's travel from the press to the release
        QRectF want; // from a box at (1000, 1000), 1000 x 500
    };
    // The top-left handle moved by (100, 50) shifts the left and top edges: left 1100, width 1000
    // - 100 = 900, top 1050, height 450. A side handle ignores the other axis, as the right
    // handle's 999 shows. The left handle moved by -1500 stops at 0 with the right edge still at
    // 2000, so the width is 2500.
    const Case cases[] = {
        {"top-left", 0, 1, 2, 100, 50, {1100, 1050, 900, 450}},
        {"top", 1, 1, 2, 100, 50, {1000, 1050, 1000, 450}},
        {"top-right", 2, 1, 2, 100, 50, {1000, 1050, 1100, 450}},
        {"left", 3, 1, 2, -300, 0, {700, 1000, 1300, 500}},
        {"right", 4, 1, 2, -200, 999, {1000, 1000, 800, 500}},
        {"bottom-left", 5, 1, 2, 100, 100, {1100, 1000, 900, 600}},
        {"bottom", 6, 1, 2, 100, -100, {1000, 1000, 1000, 400}},
        {"bottom-right", 7, 1, 2, 100, 100, {1000, 1000, 1100, 600}},
        // Past the opposite edge: that edge does not move.
        {"left by the full width", 3, 1, 2, 1000, 0, {1000, 1000, 1000, 500}},
        {"left past the paper", 3, 1, 2, -1500, 0, {0, 1000, 2500, 500}},
        {"right to nothing", 4, 1, 2, -1000, 0, {1000, 1000, 1000, 500}},
        // Only a left release on the active box resizes.
        {"right button", 7, 2, 2, 100, 100, {1000, 1000, 1000, 500}},
        {"selected, not active", 7, 1, 1, 100, 100, {1000, 1000, 1000, 500}},
    };
    for (const Case& c : cases) {
        // Pressed off the handle's corner: only the travel counts.
        ItemBox box = boxAt(1000, 1000, 1000, 500, c.state);
        box.Handle_Pressed(c.button, 30, 60);
        box.Handle_Released(c.handle, c.button, 30 + c.x, 60 + c.y);
        EXPECT_EQ(box.Rect(), c.want) << c.what;
    }
}

// Every handle, pressed and released at the same point anywhere from (0, 0) to (89, 89), must
// leave the odd-sized box exactly as it was and end the handle drag.
TEST(ItemBox, AClickOnAHandleWithoutMovingChangesNothing) {
    // Anywhere on any handle, corners and middle alike.
    const QPointF points[] = {{0, 0}, {45, 45}, {89, 89}, {89, 0}, {0, 89}};
    for (int handle = 0; handle < 8; ++handle) {
        for (const QPointF& p : points) {
            ItemBox box = boxAt(1000, 1000, 5556.6, 340.2);
            box.Handle_Pressed(1, p.x(), p.y());
            box.Handle_Released(handle, 1, p.x(), p.y());
            EXPECT_EQ(box.Rect(), QRectF(1000, 1000, 5556.6, 340.2))
                << handle << " " << p.x() << "," << p.y();
            EXPECT_FALSE(box.Dragging_Handle());
        }
    }
}

TEST(ItemBox, AnyHandleReleaseKeepsTheBoxOnThePaperAndRefreshes) {
    ItemBox box = boxAt(-50, -20, 100, 100, 1);
    unsigned heard = 0;
    box.setListener([&](ItemBox&, unsigned changes) { heard |= changes; });
    // No press came first, the button is 2 and the box is only selected, yet the release still
    // pulls the box from (-50, -20) onto the paper at (0, 0) and refreshes it to the 120 least
    // size.
    box.Handle_Released(4, 2, 0, 0);
    EXPECT_EQ(box.Rect(), QRectF(0, 0, 120, 120));
    EXPECT_TRUE(heard & ItemBox::Drawing);
}

TEST(ItemBox, OnlyAPlainLeftDragOfTheActiveBodyMovesIt) {
    struct Case {
        const char* what;
        int buttons, shift, state;
        bool handleDrag;
        QPointF want;
    };
    // Pressed at (200, 100) and moved to (500, 50), the travel is (300, -50), so a plain left drag
    // puts the corner at (1300, 950). The shift argument's 1 and 2 stand for Shift and Ctrl, and
    // buttons 3 means both.
    const Case cases[] = {
        {"plain left drag", 1, 0, 2, false, {1300, 950}},
        {"with Shift", 1, 1, 2, false, {1000, 1000}},
        {"with Ctrl", 1, 2, 2, false, {1000, 1000}},
        {"right button", 2, 0, 2, false, {1000, 1000}},
        {"both buttons", 3, 0, 2, false, {1000, 1000}},
        {"selected, not active", 1, 0, 1, false, {1000, 1000}},
        {"during a handle drag", 1, 0, 2, true, {1000, 1000}},
    };
    for (const Case& c : cases) {
        ItemBox box = boxAt(1000, 1000, 1000, 500, c.state);
        box.Body_Pressed(1, 200, 100);
        // A handle press between the body press and the move makes the body drag give way to the
        // handle drag.
        if (c.handleDrag) box.Handle_Pressed(1, 0, 0);
        box.Pointer_Over_Body(c.buttons, c.shift, 500, 50);
        EXPECT_EQ(box.Rect().topLeft(), c.want) << c.what;
        // Every case ends with the pointer over the body, so FX is back at -1 whether or not the
        // box moved.
        EXPECT_EQ(box.FX, -1) << c.what;
    }
}

TEST(ItemBox, ABodyDragStopsAtThePapersEdges) {
    ItemBox box = boxAt(100, 100, 1000, 500);
    box.Body_Pressed(1, 500, 200);
    // The travel (-500, -200) would put the corner at (-400, -100); each axis stops at 0 and the
    // size is kept.
    box.Pointer_Over_Body(1, 0, 0, 0);
    EXPECT_EQ(box.Rect(), QRectF(0, 0, 1000, 500));
}

TEST(ItemBox, FxStaysOnAHandleUntilThePointerIsOverTheBody) {
    ItemBox box = boxAt(0, 0, 1000, 500);
    // FX follows the last handle the pointer was over.
    box.Pointer_Over_Handle(5);
    EXPECT_EQ(box.FX, 5);
    box.Pointer_Over_Handle(2);
    EXPECT_EQ(box.FX, 2);
    box.Pointer_Over_Body(0, 0, 10, 10);
    EXPECT_EQ(box.FX, -1);
}

} // namespace
