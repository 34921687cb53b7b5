// The sheet's cells, formats, sizes and selection.

#include "platform/sheet/Sheet.h"
#include "platform/sheet/SheetView.h"

#include <QHeaderView>

#include <gtest/gtest.h>

using namespace jh;

// Cells are addressed 1-based as (row, column). A number keeps its exact double, which number()
// returns, while text() gives the short form the sheet shows. For example, 0.1 + 0.2 is stored as
// 0.30000000000000004 but reads back as "0.3".
TEST(SheetCells, TextsAndNumbersReadBackAsTheSheetShowsThem) {
    Sheet s;
    s.setText(2, 3, QStringLiteral("甲"));
    s.setNumber(1, 1, 0.1 + 0.2);
    s.setNumber(1, 2, -5);
    s.setText(3, 1, QStringLiteral("12"));
    EXPECT_EQ(s.text(1, 1), QStringLiteral("0.3"));
    EXPECT_DOUBLE_EQ(s.number(1, 1), 0.1 + 0.2);
    EXPECT_EQ(s.text(1, 2), QStringLiteral("-5"));
    EXPECT_EQ(s.kind(2, 3), Sheet::Kind::Text);
    // A text reads as 0, whatever it looks like; an empty cell too.
    EXPECT_EQ(s.number(3, 1), 0);
    EXPECT_EQ(s.number(9, 9), 0);
    EXPECT_EQ(s.text(9, 9), QString());
    // maxRow and maxCol follow the furthest cells written: (3,1) sets row 3 and (2,3) sets column
    // 3.
    EXPECT_EQ(s.maxRow(), 3);
    EXPECT_EQ(s.maxCol(), 3);
    // An empty text leaves an empty cell.
    s.setText(2, 3, QString());
    EXPECT_EQ(s.kind(2, 3), Sheet::Kind::Empty);
}

// Rows run from 1 to MaxRows and columns from 1 to MaxColumns. A setter outside that range returns
// false and does not grow maxRow or maxCol.
TEST(SheetCells, CellsOutsideTheSheetAreRefused) {
    Sheet s;
    EXPECT_FALSE(s.setText(0, 1, QStringLiteral("x")));
    EXPECT_FALSE(s.setNumber(1, Sheet::MaxColumns + 1, 1));
    EXPECT_TRUE(s.setNumber(1, Sheet::MaxColumns, 1));
    EXPECT_FALSE(s.setText(Sheet::MaxRows + 1, 1, QStringLiteral("x")));
    // Only the accepted cell counts, so the row stays 1.
    EXPECT_EQ(s.maxRow(), 1);
    EXPECT_FALSE(s.setMaxCol(Sheet::MaxColumns + 1));
    EXPECT_EQ(s.maxCol(), Sheet::MaxColumns);
}

// Lowering the size deletes the cells beyond it. Raising the size again does not bring them back,
// as the empty text at (5,5) shows.
TEST(SheetCells, LoweringTheSizeDropsWhatLiesBeyond) {
    Sheet s;
    s.setText(5, 5, QStringLiteral("x"));
    s.setText(2, 2, QStringLiteral("y"));
    s.setMaxCol(4);
    EXPECT_FALSE(s.holds(5, 5));
    s.setMaxCol(6);
    EXPECT_EQ(s.text(5, 5), QString());
    s.setMaxRow(1);
    EXPECT_FALSE(s.holds(2, 2));
    EXPECT_EQ(s.maxRow(), 1);
}

// A CellRange is listed as top row, left column, bottom row, right column. Clearing rows 2 to 3
// and columns 2 to 3 leaves formats outside that range and the column widths alone. maxRow stays 3
// because (3,1) still holds 31.
TEST(SheetCells, ClearingARangeTakesContentsAndFormatsAndNothingElse) {
    Sheet s;
    for (int r = 1; r <= 3; ++r)
        for (int c = 1; c <= 3; ++c)
            s.setNumber(r, c, r * 10 + c);
    s.applyFormat({1, 1, 3, 3}, CellFormat{.bold = true});
    s.setColumnWidth(2, 5000);
    s.clearRange({2, 2, 3, 3});
    EXPECT_FALSE(s.holds(2, 2));
    EXPECT_FALSE(s.holds(3, 3));
    EXPECT_EQ(s.text(2, 1), QStringLiteral("21"));
    EXPECT_TRUE(s.format(1, 2).bold);
    EXPECT_EQ(s.columnWidth(2), 5000);
    EXPECT_EQ(s.maxRow(), 3);
}

// Each border side reaches only the cells on that edge of the range. Here the range is rows 2 to 3
// and columns 1 to 2, so the edges between its cells stay None.
TEST(SheetFormats, AnOutlineFrameGoesAroundTheRangeAndInsideLinesBetweenItsCells) {
    Sheet s;
    CellFormat frame{.left = BorderLine::Thin,
                     .top = BorderLine::Hair,
                     .right = BorderLine::Thin,
                     .bottom = BorderLine::Thin};
    s.applyFormat({2, 1, 3, 2}, frame);
    // Top-left: left and top; bottom-right: right and bottom; nothing inside.
    EXPECT_EQ(s.format(2, 1).left, BorderLine::Thin);
    EXPECT_EQ(s.format(2, 1).top, BorderLine::Hair);
    EXPECT_EQ(s.format(2, 1).right, BorderLine::None);
    EXPECT_EQ(s.format(2, 1).bottom, BorderLine::None);
    EXPECT_EQ(s.format(3, 2).right, BorderLine::Thin);
    EXPECT_EQ(s.format(3, 2).bottom, BorderLine::Thin);
    EXPECT_EQ(s.format(3, 2).left, BorderLine::None);

    CellFormat grid = frame;
    grid.insideH = grid.insideV = BorderLine::Thin;
    // With insideV set, the middle cell (5,2) of a one-row range gets Thin on both sides. Its top
    // still comes from the outline.
    s.applyFormat({5, 1, 5, 3}, grid);
    EXPECT_EQ(s.format(5, 2).left, BorderLine::Thin);
    EXPECT_EQ(s.format(5, 2).right, BorderLine::Thin);
    EXPECT_EQ(s.format(5, 2).top, BorderLine::Hair);
}

// selectionFormat copies the first cell's format and clears the inside lines. That cell's right
// edge is already Thin, because insideV drew the line between columns 1 and 2.
TEST(SheetFormats, TheSelectionsFormatIsItsFirstCellsWithoutInsideLines) {
    Sheet s;
    CellFormat f{.fontSize = 12, .bold = true, .hAlign = HAlign::CentreAcross, .insideV = BorderLine::Thin};
    s.applyFormat({1, 1, 1, 3}, f);
    s.setSelection({1, 1, 1, 3});
    const CellFormat taken = s.selectionFormat();
    EXPECT_EQ(taken.fontSize, 12);
    EXPECT_TRUE(taken.bold);
    EXPECT_EQ(taken.hAlign, HAlign::CentreAcross);
    EXPECT_EQ(taken.insideV, BorderLine::None);
    EXPECT_EQ(taken.right, BorderLine::Thin); // the first cell's own right edge
    // Rows never formatted report no format and hand back a default CellFormat.
    EXPECT_FALSE(s.hasFormat(2, 1));
    EXPECT_EQ(s.format(2, 1), CellFormat{});
}

TEST(SheetReferences, CellsAndRangesAreNamedInLettersAndRowNumbers) {
    struct Case {
        CellRange range;
        const char* expected;
    };
    const Case cases[] = {
        {{1, 1, 1, 1}, "A1"},
        {{1, 1, 6, 3}, "A1:C6"},
        {{2, 26, 2, 27}, "Z2:AA2"},
        {{1, 256, 4, 256}, "IV1:IV4"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Range_Reference(c.range), QString::fromUtf8(c.expected));
    Sheet s;
    s.setSelection({1, 1, 6, 3});
    EXPECT_EQ(s.selectionReference(), QStringLiteral("A1:C6"));
}

// The view's model is 0-based, so sheet cell (2,2) is model index (1,1), and a title centred
// across sheet columns 1 to 3 shows as a span of 3 starting at (0,0). Widths are in 1/256ths of a
// character, so 20 * 256 is a 20-character column.
TEST(SheetViewing, TheViewShowsCellsWidthsAndTitlesCentredAcrossTheirColumns) {
    SheetView view;
    Sheet& s = view.sheet();
    s.applyFormat({1, 1, 1, 3}, CellFormat{.hAlign = HAlign::CentreAcross});
    s.setText(1, 1, QStringLiteral("标题"));
    s.setNumber(2, 2, 0.5);
    s.setColumnWidth(2, 20 * 256);
    view.refresh();
    EXPECT_EQ(view.columnSpan(0, 0), 3);
    EXPECT_EQ(view.model()->index(1, 1).data().toString(), QStringLiteral("0.5"));
    EXPECT_GT(view.columnWidth(1), view.columnWidth(0));
    // A width changed by hand goes into the sheet and is announced.
    int announced = 0;
    // Resizing header section 0 writes the new width back into sheet column 1 and emits exactly
    // one signal.
    QObject::connect(&view, &SheetView::columnWidthsChanged, [&] { ++announced; });
    view.horizontalHeader()->resizeSection(0, view.columnWidth(0) + 70);
    EXPECT_EQ(announced, 1);
    EXPECT_GT(s.columnWidth(1), Sheet::DefaultColumnWidth);
}
