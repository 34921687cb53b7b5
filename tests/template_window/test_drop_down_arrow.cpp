// The arrow of the value cell's drop-down button, for buttons of any shape.

#include "template_window/ValueGrid.h"

#include <gtest/gtest.h>

namespace jh {
namespace {

TEST(DropDownArrow, PointsDownCentredInsideTheButton) {
    const QRectF buttons[] = {
        {0, 0, 16, 16},      // square
        {100, 40, 16, 48},   // the value cell's: narrow and tall
        {10.5, 7.25, 60, 18}, // wide, off the pixel grid
        {0, 0, 2, 2},         // tiny
    };
    for (const QRectF& button : buttons) {
        SCOPED_TRACE(testing::Message() << button.x() << "," << button.y() << " " << button.width() << "x"
                                        << button.height());
        const QPolygonF arrow = Drop_Down_Arrow(button);
        ASSERT_EQ(arrow.size(), 3);
        const QPointF left = arrow[0], right = arrow[1], point = arrow[2];
        // A horizontal base above, the point below its middle.
        EXPECT_DOUBLE_EQ(left.y(), right.y());
        EXPECT_LT(left.x(), right.x());
        EXPECT_GT(point.y(), left.y());
        EXPECT_DOUBLE_EQ(point.x(), (left.x() + right.x()) / 2);
        // Centred, half the smaller side wide, and inside the button.
        EXPECT_DOUBLE_EQ(point.x(), button.center().x());
        EXPECT_DOUBLE_EQ((left.y() + point.y()) / 2, button.center().y());
        EXPECT_DOUBLE_EQ(right.x() - left.x(), std::min(button.width(), button.height()) / 2);
        for (const QPointF& p : arrow)
            EXPECT_TRUE(button.contains(p)) << p.x() << "," << p.y();
    }
}

} // namespace
} // namespace jh
