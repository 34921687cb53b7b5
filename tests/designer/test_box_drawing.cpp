// How an item box draws itself: the text of the content view by the box's
// own options, the guides of its cells, where each line and each cell's
// character goes. Every expected value follows from the box's rules, with
// metrics fixed by the test: every character 100 twips wide (a carriage
// return 0), a line 200 twips high.

#include "designer/BoxPainting.h"
#include "designer/ItemBox.h"
#include "platform/draw/DrawTarget.h"

#include <QColor>
#include <QList>

#include <gtest/gtest.h>

#include <ostream>
#include <string>

using namespace jh;

namespace {

// Every measured character is 100 twips wide, so a line's width in the cases is 100 times its
// character count.
constexpr double kChar = 100;
constexpr double kLine = 200;

// The width measure adds 100 twips per character and 0 for a carriage return, so a line feed still
// counts 100; the height measure gives 200 for any text and font.
RecordingTarget fixedTarget() {
    return RecordingTarget(
        [](const QString& text, const TargetFont&) {
            double w = 0;
            for (QChar c : text)
                w += c == u'\r' ? 0 : kChar;
            return w;
        },
        [](const QString&, const TargetFont&) { return kLine; });
}

struct Printed {
    QString text;
    double x, y;
    // The defaulted comparison and the stream operator below let gtest compare drawn texts and
    // print them on a mismatch.
    bool operator==(const Printed&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Printed& p) {
    return os << p.text.toStdString() << "@(" << p.x << "," << p.y << ")";
}

// The visible text drawn, relative to the box's corner.
QList<Printed> printed(const RecordingTarget& target, const ItemBox& box) {
    // Prints made only of blanks are dropped, so spaces and empty lines don't count; positions are
    // made relative by subtracting the box's Left and Top.
    QList<Printed> out;
    for (const DrawCall& call : target.calls(DrawCall::Print))
        if (!call.text.trimmed().isEmpty()) out.append({call.text, call.x - box.Left(), call.y - box.Top()});
    return out;
}

ItemBox boxOf(double width, double height, const QString& caption) {
    // The box is placed at 1000, 500 twips, which is where the absolute guide positions in the
    // cell tests start.
    ItemBox box(1);
    box.Move(1000, 500);
    box.setWidth(width);
    box.setHeight(height);
    box.setCaption(caption);
    return box;
}

// ---------------------------------------------------------------------------
// The text

TEST(BoxShownText, TheContentViewRewritesTheValueByTheBoxsOwnOptions) {
    struct Case {
        const char* what;
        const char* value;
        const char* type; // the item's type: the box's text does not depend on it
        const char* format;
        int xsw;
        const char* bigRmb;
        const char* numRmb;
        const char* bigNum;
        int cols;
        const char* pre;
        const char* suf;
        const char* want;
    };
    // Worked: 12.5 with two decimals is 12.50, which loses its point to give 1250; 0.05 becomes
    // 005, keeping the integer zero; an empty value reads as 0.00, giving 000. With capital option
    // 8, the 1234 of 1234.56 is padded to eight integer places, 00001234, each written with its
    // unit.
    const Case cases[] = {
        // Decimals without the point.
        {"decimals", "12.5", "数字", "", 2, "", "", "", 1, "", "", "1250"},
        {"small decimals keep their zeros", "0.05", "数字", "", 2, "", "", "", 1, "", "", "005"},
        {"an empty number draws its zeros", "", "数字", "", 2, "", "", "", 1, "", "", "000"},
        {"an empty text as well", "", "文本", "", 2, "", "", "", 1, "", "", "000"},
        {"a text that is no number counts as 0", "abc", "文本", "0.00", 1, "", "", "", 1, "", "", "000"},
        {"decimals through a format, point removed", "12.5", "数字", "0.00", 2, "", "", "", 1, "", "",
         "1250"},
        {"decimals win over capitals", "12.5", "数字", "", 2, "0", "", "", 1, "", "", "1250"},
        // The format.
        {"per mille", "0.0123", "数字", "0.0‰", 0, "", "", "", 1, "", "", "12.3‰"},
        {"a format on a number in a text item", "3.14159", "文本", "0.00", 0, "", "", "", 1, "", "", "3.14"},
        {"a format on a date in a text item", "2024-3-5", "文本", "yyyy年m月d日", 0, "", "", "", 1, "", "",
         "2024年3月5日"},
        {"a format on a number in a date item", "1234.5", "日期", "#,##0.00", 0, "", "", "", 1, "", "",
         "1,234.50"},
        {"not a number nor a date: unformatted", "abc", "数字", "0.00", 0, "", "", "", 1, "", "", "abc"},
        {"an empty value under a format stays empty", "", "数字", "0.00", 0, "", "", "", 1, "￥", "元", ""},
        {"quotes are the value's own", "'12'", "文本", "", 0, "", "", "", 1, "", "", "'12'"},
        // Capital numerals: an empty or non-numeric value is 0.
        {"capital amount of nothing", "", "数字", "", 0, "0", "", "", 1, "", "", "零元整"},
        {"capital amount of a text", "abc", "文本", "", 0, "0", "", "", 1, "", "", "零元整"},
        {"capital amount with prefix and suffix", "", "文本", "", 0, "0", "", "", 1, "人民币", "正",
         "人民币零元整正"},
        {"capital amount folded without cells", "100", "数字", "", 0, "0", "", "", 1, "", "", "壹佰元整"},
        {"capital amount in full in cells", "100", "数字", "", 0, "0", "", "", 12, "", "",
         "壹佰零拾零元零角零分"},
        {"capital amount padded", "1234.56", "数字", "", 0, "8", "", "", 1, "", "",
         "零仟零佰零拾零万壹仟贰佰叁拾肆元伍角陆分"},
        {"capital amount before a format", "12.34", "数字", "0.0", 0, "0", "", "", 1, "", "",
         "壹拾贰元叁角肆分"},
        {"a blank capital option is none", "12.5", "数字", "", 0, "  ", "", "", 1, "", "", "12.5"},
        {"capital digits", "1234.56", "数字", "", 0, "", "0", "", 1, "", "", "壹贰叁肆伍陆"},
        {"capital digits of nothing", "", "文本", "", 0, "", "0", "", 1, "", "", "零零零"},
        {"capital number", "1234.56", "数字", "", 0, "", "", "0", 1, "", "", "壹仟贰佰叁拾肆点伍陆"},
        {"capital number of nothing", "", "数字", "", 0, "", "", "0", 1, "", "", "零"},
        {"capital digits before capital number", "5", "数字", "", 0, "", "0", "0", 1, "", "", "伍零零"},
        // Prefix, suffix and blanks.
        {"prefix and suffix around a value", "25", "文本", "", 0, "", "", "", 1, "￥", "元", "￥25元"},
        {"a value is trimmed inside them", "  25 ", "文本", "", 0, "", "", "", 1, "￥", "元", "￥25元"},
        {"a value with spaces but no options is trimmed", " 名 称 ", "文本", "", 0, "", "", "", 1, "", "",
         "名 称"},
        {"a blank value stays as it is", "   ", "文本", "", 0, "", "", "", 1, "￥", "元", "   "},
        {"an empty value gets nothing", "", "文本", "", 0, "", "", "", 1, "￥", "元", ""},
        // A negative value has no capital digits: it keeps its text.
        {"negative under capital digits", "-5", "数字", "", 0, "", "0", "", 1, "", "元", "-5元"},
    };
    for (const Case& c : cases) {
        ItemBox box(1);
        // The value goes in as the caption; with the content view on, the caption is rewritten by
        // the options set below.
        box.setCaption(QString::fromUtf8(c.value));
        box.style.vyqFormat = QString::fromUtf8(c.format);
        box.setXSW(c.xsw);
        box.setCols(c.cols);
        box.style.bigRmb = QString::fromUtf8(c.bigRmb);
        box.style.numRmb = QString::fromUtf8(c.numRmb);
        box.style.bigNum = QString::fromUtf8(c.bigNum);
        box.style.preString = QString::fromUtf8(c.pre);
        box.style.sufString = QString::fromUtf8(c.suf);
        // The item's data type travels in the view; some cases pair a number format with a text or
        // date type to show that the result does not rest on the type.
        const BoxView view{.contentView = true, .dataType = QString::fromUtf8(c.type)};
        // The texts are compared as std::string so that gtest prints them on a mismatch.
        EXPECT_EQ(Box_Shown_Text(box, view).toStdString(), std::string(c.want)) << c.what;
    }
}

// With the content view off, the caption comes back exactly, blanks included, even though the box
// has a prefix, a format, capitals and decimals.
TEST(BoxShownText, TheNamesViewShowsTheCaptionUntouched) {
    ItemBox box(1);
    box.style.preString = QStringLiteral("￥");
    box.style.vyqFormat = QStringLiteral("0.00");
    box.style.bigRmb = QStringLiteral("0");
    box.setXSW(2);
    for (const char* caption : {" 名 称 ", "12.5", ""}) {
        box.setCaption(QString::fromUtf8(caption));
        EXPECT_EQ(Box_Shown_Text(box, {.contentView = false}), QString::fromUtf8(caption)) << caption;
    }
}

// ---------------------------------------------------------------------------
// Counting lines

TEST(BoxLineCount, LinesEndAtReturnsAndWhereTheWidthIsReached) {
    struct Case {
        const char* text;
        double width;
        int want;
    };
    // Worked: at width 500 the fifth character brings a line to exactly 500, which counts a break,
    // so five characters give 2 lines; at 450 a line holds four, so ten give 4, 4 and 2, which is
    // 3 lines. A return breaks a line, \r\n counts once, and a trailing \r opens an empty second
    // line. At width 50 every character reaches the width, so three characters give 4 lines.
    const Case cases[] = {
        {"", 500, 1},
        {"一二", 500, 1},
        {"一二三四五", 500, 2}, // reaching the width exactly counts a break
        {"一二三四五六", 450, 2},
        {"一二三四五六七八九十", 450, 3},
        {"一\r二", 500, 2},
        {"一\r\n二", 500, 2},
        {"一\r", 500, 2},
        {"一二三", 50, 4}, // every character wider than the box
    };
    for (const Case& c : cases) {
        // Each case gets a fresh target so that no recorded calls carry over.
        RecordingTarget target = fixedTarget();
        EXPECT_EQ(Box_Line_Count(target, QString::fromUtf8(c.text), c.width), c.want)
            << c.text << " in " << c.width;
    }
}

// ---------------------------------------------------------------------------
// Lines and their places

TEST(BoxDrawing, LinesWrapByWidthAndArePlacedByTheAlignment) {
    struct Case {
        const char* what;
        const char* text;
        double width;
        int alignment;
        QList<Printed> want; // relative to the box's corner
    };
    // Worked: right alignment places a line at the width, less the line's width, less 56.7 twips
    // (1 mm), so 一二 in 1000 starts at 743.3 and a 400-twip line in 450 starts at -6.7. Centre puts
    // 一二 at (1000 - 200) / 2 = 400. Distributed splits the 700 twips left over into two gaps of
    // 350, giving 0, 450 and 900. A lone character too wide for the box stays at 0 rather than
    // -25. Unlike the line count, a line exactly as wide as the box is drawn as one line.
    const Case cases[] = {
        {"left", "一二三四五六", 450, 0, {{"一二三四", 0, 0}, {"五六", 0, kLine}}},
        {"exactly full: one line", "一二三四", 400, 0, {{"一二三四", 0, 0}}},
        {"two characters overflow whole", "一二", 150, 0, {{"一二", 0, 0}}},
        {"the last character cut off: a line of its own, right-aligned 1 mm before the edge",
         "一二三四五",
         450,
         1,
         {{"一二三四", 450 - 400 - 56.7, 0}, {"五", 450 - 100 - 56.7, kLine}}},
        {"right", "一二", 1000, 1, {{"一二", 1000 - 200 - 56.7, 0}}},
        {"a single character wider than the box is not split",
         "一二",
         50,
         2,
         {{"一", 0, 0}, {"二", 0, kLine}}},
        {"centre", "一二", 1000, 2, {{"一二", 400, 0}}},
        {"a return ends a line and is not drawn", "一\r\n二三", 1000, 0, {{"一", 0, 0}, {"二三", 0, kLine}}},
        {"distributed", "一二三", 1000, 3, {{"一", 0, 0}, {"二", 450, 0}, {"三", 900, 0}}},
        {"distributed, one character", "一", 1000, 3, {{"一", 0, 0}}},
    };
    for (const Case& c : cases) {
        // The box is 2000 twips high, so every line fits and only the horizontal rules decide
        // where the lines go.
        ItemBox box = boxOf(c.width, 2000, QString::fromUtf8(c.text));
        box.style.alignment = c.alignment;
        RecordingTarget target = fixedTarget();
        // An empty view draws the caption as it is, with no content rewriting.
        Draw_Item_Box(target, box, {});
        const QList<Printed> got = printed(target, box);
        ASSERT_EQ(got.size(), c.want.size()) << c.what;
        for (qsizetype i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].text, c.want[i].text) << c.what << " " << i;
            // The places are compared with a tolerance because 56.7 makes the right-aligned ones
            // fractional.
            EXPECT_NEAR(got[i].x, c.want[i].x, 1e-9) << c.what << " " << i;
            EXPECT_NEAR(got[i].y, c.want[i].y, 1e-9) << c.what << " " << i;
        }
    }
}

TEST(BoxDrawing, TheTextStartsAtTheTopBottomOrMiddle) {
    struct Case {
        const char* what;
        const char* text;
        double width, height;
        int cols, placement;
        double wantY;
    };
    // Worked: bottom puts two 200-twip lines at 1000 - 400 = 600, and middle puts them at (1000 -
    // 400) / 2 = 300; when the lines are taller than the box, 400 against 300, both start at 0. In
    // cells, middle uses a single line's height, giving 400, while bottom counts the lines of the
    // whole text at the box's width: six characters in 400 make two lines, giving 600.
    const Case cases[] = {
        {"top", "一二", 1000, 1000, 1, 0, 0},
        {"bottom, two lines", "一二三四五六", 450, 1000, 1, 1, 1000 - 2 * kLine},
        {"bottom, taller than the box", "一二三四五六", 450, 300, 1, 1, 0},
        {"middle", "一二", 1000, 1000, 1, 2, (1000 - kLine) / 2},
        {"middle, two lines", "一二三四五六", 450, 1000, 1, 2, (1000 - 2 * kLine) / 2},
        {"middle, taller than the box: the top", "一二三四五六", 450, 300, 1, 2, 0},
        {"middle, in cells: one line's height", "一二三四五六", 400, 1000, 4, 2, (1000 - kLine) / 2},
        {"bottom, in cells: the lines of the whole text", "一二三四五六", 400, 1000, 4, 1, 1000 - 2 * kLine},
    };
    for (const Case& c : cases) {
        ItemBox box = boxOf(c.width, c.height, QString::fromUtf8(c.text));
        box.setCols(c.cols);
        box.style.alignmentV = c.placement;
        RecordingTarget target = fixedTarget();
        Draw_Item_Box(target, box, {});
        const QList<Printed> got = printed(target, box);
        ASSERT_FALSE(got.isEmpty()) << c.what;
        // Only the first drawn line's place is checked.
        EXPECT_NEAR(got.first().y, c.wantY, 1e-9) << c.what;
    }
}

// ---------------------------------------------------------------------------
// Cells

TEST(BoxDrawing, CellsGetGreyGuidesAndAnOrangeOneBeforeTheDecimals) {
    struct Case {
        int cols, xsw;
        QList<bool> orange; // per separator, from the left
    };
    // Worked: with 5 cells and 2 decimals, separators follow cells 1 to 4, and the third, which
    // has 5 - 2 = 3 cells to its left, is orange. With 5 decimals in 5 cells that point is the
    // box's left edge, where no separator is drawn, so all stay grey. One cell or none draws no
    // separators.
    const Case cases[] = {
        {4, 0, {false, false, false}},
        {5, 2, {false, false, true, false}},
        {5, 5, {false, false, false, false}},
        {1, 0, {}},
        {0, 0, {}},
    };
    for (const Case& c : cases) {
        ItemBox box = boxOf(2000, 400, QStringLiteral("名称"));
        box.setCols(c.cols);
        box.setXSW(c.xsw);
        RecordingTarget target = fixedTarget();
        Draw_Item_Box(target, box, {});
        const QList<DrawCall> lines = target.calls(DrawCall::Line);
        ASSERT_EQ(lines.size(), c.orange.size()) << c.cols;
        for (qsizetype k = 0; k < lines.size(); ++k) {
            // Separator k stands at the box's left, 1000, plus k + 1 cell widths, and runs the
            // box's height from 500 to 900.
            const double x = 1000 + double(k + 1) * 2000.0 / c.cols;
            EXPECT_DOUBLE_EQ(lines[k].x, x) << c.cols << " " << k;
            EXPECT_DOUBLE_EQ(lines[k].x2, x);
            EXPECT_DOUBLE_EQ(lines[k].y, 500);
            EXPECT_DOUBLE_EQ(lines[k].y2, 900);
            // Plain guides are grey; only the guide before the decimals is this orange.
            EXPECT_EQ(lines[k].colour, c.orange[k] ? QColor(255, 150, 10) : QColor(200, 200, 200));
        }
    }
}

TEST(BoxDrawing, CellsTakeOneCharacterEachCentredAndShiftedRight) {
    struct Case {
        int cols, alignment;
        const char* caption;
        QList<int> cells; // cell of each drawn character
        const char* drawn;
    };
    // Worked: right alignment fills the last cells, so 名称 in 4 cells goes to cells 2 and 3, and
    // 12345 in 3 cells keeps only its last three characters, while left alignment keeps the first
    // three. Centre behaves like left in cells.
    const Case cases[] = {
        {4, 0, "名称", {0, 1}, "名称"},    {4, 1, "名称", {2, 3}, "名称"},    {4, 2, "名称", {0, 1}, "名称"},
        {3, 1, "12345", {0, 1, 2}, "345"}, {3, 0, "12345", {0, 1, 2}, "123"},
    };
    for (const Case& c : cases) {
        ItemBox box = boxOf(2000, 400, QString::fromUtf8(c.caption));
        box.setCols(c.cols);
        box.style.alignment = c.alignment;
        RecordingTarget target = fixedTarget();
        Draw_Item_Box(target, box, {});
        const QList<Printed> got = printed(target, box);
        const QString drawn = QString::fromUtf8(c.drawn);
        ASSERT_EQ(got.size(), drawn.size()) << c.caption;
        const double cell = 2000.0 / c.cols;
        for (qsizetype i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].text, drawn.mid(i, 1)) << c.caption;
            // Each character is centred in its cell and moved 10 twips right: with cells 500 wide
            // and characters 100, cell 0's character is at (500 - 100) / 2 + 10 = 210.
            EXPECT_NEAR(got[i].x, c.cells[i] * cell + (cell - kChar) / 2 + 10, 1e-9) << c.caption << " " << i;
            EXPECT_EQ(got[i].y, 0);
        }
    }
}

TEST(BoxDrawing, TheContentViewDrawsTheRewrittenValueInCells) {
    // Nine cells for an amount with two decimals without the point: the value
    // right-aligned over the orange guide.
    ItemBox box = boxOf(900, 400, QStringLiteral("1234.5"));
    box.setCols(9);
    box.setXSW(2);
    box.style.alignment = 1;
    RecordingTarget target = fixedTarget();
    Draw_Item_Box(target, box, {.contentView = true, .dataType = QStringLiteral("数字")});
    QString drawn;
    for (const Printed& p : printed(target, box))
        drawn += p.text;
    EXPECT_EQ(drawn, QStringLiteral("123450"));
    const QList<Printed> got = printed(target, box);
    ASSERT_EQ(got.size(), 6);
    // The six characters of 123450 are right-aligned over nine 100-twip cells, so the first lands
    // in cell 3, at 3 * 100 + (100 - 100) / 2 + 10 = 310.
    EXPECT_NEAR(got.first().x, 3 * 100 + 10, 1e-9);
}

TEST(BoxDrawing, ABoxWithTooManyCellsDrawsNothing) {
    // A damaged row asking for two thousand million cells must not keep the
    // canvas drawing separators.
    ItemBox box = boxOf(2000, 400, QStringLiteral("名称"));
    // Two thousand million cells in 2000 twips would be 0.000001 twips each; the box must draw
    // neither separators nor text.
    box.setCols(2000000000);
    RecordingTarget target = fixedTarget();
    Draw_Item_Box(target, box, {});
    EXPECT_TRUE(target.calls(DrawCall::Line).isEmpty());
    EXPECT_TRUE(printed(target, box).isEmpty());
}

} // namespace
