// How an item box draws itself: its text in the content view as the paper
// gets it, the guides of its cells, and the same drawing calls as printing.

#include "CanvasFixture.h"

#include "designer/BoxPainting.h"
#include "output/PageRenderer.h"
#include "platform/draw/DrawTarget.h"

using namespace jh;
using jh::test::BoxDef;

namespace {

struct Printed {
    QString text;
    double x, y;
    bool operator==(const Printed&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Printed& p) {
    return os << p.text.toStdString() << "@(" << p.x << "," << p.y << ")";
}

QList<Printed> printed(const RecordingTarget& target) {
    QList<Printed> out;
    for (const DrawCall& call : target.calls(DrawCall::Print))
        if (!call.text.trimmed().isEmpty()) out.append({call.text, call.x, call.y});
    return out;
}

ItemBox cellBox(int cols, int xsw, int alignment, const QString& caption) {
    ItemBox box(1);
    box.Move(1000, 500);
    box.setWidth(2000);
    box.setHeight(400);
    box.setCols(cols);
    box.setXSW(xsw);
    box.style.alignment = alignment;
    box.setCaption(caption);
    return box;
}

using BoxShownText = test::CanvasModelTest;

TEST_F(BoxShownText, ContentViewShowsTheValueAsItPrints) {
    struct Case {
        const char* what;
        const char* value; // the item's sample value, which the box shows
        const char* type;
        const char* format;
        int xsw;
        const char* bigRmb;
        const char* want;
    };
    const Case cases[] = {
        {"decimals without point", "12.5", "数字", "", 2, "", "1250"},
        {"small decimals keep their zeros", "0.05", "数字", "", 2, "", "005"},
        {"an empty text value", "", "文本", "", 2, "", "000"},
        {"an empty number prints nothing", "", "数字", "", 2, "", ""},
        {"decimals with a format", "12.5", "文本", "0.00", 2, "", "1250"},
        {"per mille", "0.0123", "数字", "0.0‰", 0, "", "12.3‰"},
        {"capital amount of nothing", "", "文本", "", 0, "0", "零元整"},
        {"capital amount", "1203.5", "数字", "", 0, "0", "壹仟贰佰零叁元伍角整"},
        {"not a number under a format", "abc", "数字", "0.00", 0, "", "abc"},
        {"a date", "2024-3-5", "日期", "yyyy年m月d日", 0, "", "2024年3月5日"},
    };
    int n = 0;
    for (const Case& c : cases) {
        const QString item = QStringLiteral("项%1").arg(++n);
        fixture.item({.name = item, .type = QString::fromUtf8(c.type), .sample = QString::fromUtf8(c.value)});
        ItemBox box(n);
        box.ToolTipText = item;
        box.setCaption(QString::fromUtf8(c.value));
        box.style.vyqFormat = QString::fromUtf8(c.format);
        box.setXSW(c.xsw);
        box.style.bigRmb = QString::fromUtf8(c.bigRmb);
        const BoxView view{
            .contentView = true, .templatePath = fixture.path(), .dataType = QString::fromUtf8(c.type)};
        EXPECT_EQ(Box_Shown_Text(box, view).toStdString(), std::string(c.want)) << c.what;
    }
}

TEST(BoxText, PrefixAndSuffixGoAroundAValueAndTheNamesViewShowsTheCaption) {
    ItemBox box(1);
    box.style.preString = QStringLiteral("￥");
    box.style.sufString = QStringLiteral("元");
    box.setCaption(QStringLiteral("25"));
    EXPECT_EQ(Box_Shown_Text(box, {.contentView = true, .dataType = QStringLiteral("文本")}),
              QStringLiteral("￥25元"));
    box.setCaption(QString());
    EXPECT_EQ(Box_Shown_Text(box, {.contentView = true, .dataType = QStringLiteral("文本")}), QString());
    box.setCaption(QStringLiteral(" 名 称 "));
    EXPECT_EQ(Box_Shown_Text(box, {.contentView = false}), QStringLiteral(" 名 称 "));
}

TEST(BoxDrawing, CellsGetGreyGuidesAndAnOrangeOneBeforeTheDecimals) {
    struct Case {
        int cols, xsw;
        QList<bool> orange; // per separator, from the left
    };
    const Case cases[] = {
        {4, 0, {false, false, false}},
        {5, 2, {false, false, true, false}},
        {5, 5, {false, false, false, false}},
        {1, 0, {}},
    };
    for (const Case& c : cases) {
        RecordingTarget target;
        Draw_Item_Box(target, cellBox(c.cols, c.xsw, 0, QStringLiteral("名称")), {});
        const QList<DrawCall> lines = target.calls(DrawCall::Line);
        ASSERT_EQ(lines.size(), c.orange.size()) << c.cols;
        for (qsizetype k = 0; k < lines.size(); ++k) {
            const double x = 1000 + (k + 1) * 2000.0 / c.cols;
            EXPECT_DOUBLE_EQ(lines[k].x, x) << c.cols << " " << k;
            EXPECT_DOUBLE_EQ(lines[k].y, 500);
            EXPECT_DOUBLE_EQ(lines[k].y2, 900);
            EXPECT_EQ(lines[k].colour, c.orange[k] ? QColor(255, 150, 10) : QColor(200, 200, 200));
        }
    }
}

TEST(BoxDrawing, CellsTakeOneCharacterEachFromTheLeftOrTheRight) {
    struct Case {
        int cols, alignment;
        const char* caption;
        QList<int> cells; // cell of each drawn character
        const char* drawn;
    };
    const Case cases[] = {
        {4, 0, "名称", {0, 1}, "名称"},
        {4, 1, "名称", {2, 3}, "名称"},
        {3, 1, "12345", {0, 1, 2}, "345"},
        {3, 0, "12345", {0, 1, 2}, "123"},
    };
    for (const Case& c : cases) {
        RecordingTarget target;
        Draw_Item_Box(target, cellBox(c.cols, 0, c.alignment, QString::fromUtf8(c.caption)), {});
        const QList<Printed> chars = printed(target);
        const QString drawn = QString::fromUtf8(c.drawn);
        ASSERT_EQ(chars.size(), drawn.size()) << c.caption;
        const double cell = 2000.0 / c.cols;
        for (qsizetype i = 0; i < chars.size(); ++i) {
            EXPECT_EQ(chars[i].text, drawn.mid(i, 1)) << c.caption;
            EXPECT_GE(chars[i].x, 1000 + c.cells[i] * cell) << c.caption << " " << i;
            EXPECT_LT(chars[i].x, 1000 + (c.cells[i] + 1) * cell) << c.caption << " " << i;
        }
    }
}

using CanvasAsPrinted = test::CanvasModelTest;

// The canvas's content view of the template's own values makes the same
// drawing calls as printing the template's sample document.
TEST_F(CanvasAsPrinted, ContentViewDrawsWhatThePageRendererPrints) {
    fixture.items(
        {{.name = QStringLiteral("金额"), .type = QStringLiteral("数字"), .sample = QStringLiteral("1234.5")},
         {.name = QStringLiteral("大写"), .type = QStringLiteral("数字"), .sample = QStringLiteral("1234.5")},
         {.name = QStringLiteral("备注"), .sample = QStringLiteral("第一行很长的备注文字需要折行显示")},
         {.name = QStringLiteral("日期"),
          .type = QStringLiteral("日期"),
          .sample = QStringLiteral("2024-3-5")}});
    box({.item = QStringLiteral("金额"),
         .x = 10,
         .y = 10,
         .x1 = 60,
         .y1 = 18,
         .alignment = 1,
         .cols = 9,
         .xsw = 2});
    box({.item = QStringLiteral("大写"),
         .x = 10,
         .y = 20,
         .x1 = 120,
         .y1 = 28,
         .zi = 2,
         .bigRmb = QStringLiteral("0")});
    box({.item = QStringLiteral("备注"), .x = 10, .y = 30, .x1 = 50, .y1 = 60, .alignment = 2, .zi = 1});
    box({.item = QStringLiteral("日期"),
         .x = 70,
         .y = 30,
         .x1 = 120,
         .y1 = 40,
         .alignment = 3,
         .format = QStringLiteral("yyyy年m月d日"),
         .pre = QStringLiteral("于"),
         .fontSize = 14,
         .italic = true});

    RecordingTarget paper;
    double scale = 1;
    Render_Page(paper, fixture.path(), 0, 0, scale, 0, 0);
    const QList<Printed> printedOnPaper = printed(paper);
    ASSERT_GE(printedOnPaper.size(), 4);

    model().Load_vyqC(0);
    RecordingTarget canvas;
    // Printing goes top to bottom; so does the canvas here.
    QList<const ItemBox*> boxes;
    for (const auto& [index, b] : model().All_Boxes())
        if (index > 0) boxes << b.get();
    std::stable_sort(boxes.begin(), boxes.end(),
                     [](const ItemBox* a, const ItemBox* b) { return a->Top() < b->Top(); });
    for (const ItemBox* b : boxes) {
        const BoxView view{.contentView = true,
                           .templatePath = fixture.path(),
                           .dataType = model().Item_Type(b->ToolTipText),
                           .pageHeight = paper.ScaleHeight()};
        Draw_Item_Box(canvas, *b, view);
    }
    EXPECT_EQ(printed(canvas), printedOnPaper);
    // The fonts too.
    const QList<DrawCall> a = paper.calls(DrawCall::Print);
    const QList<DrawCall> b = canvas.calls(DrawCall::Print);
    ASSERT_EQ(a.size(), b.size());
    for (qsizetype i = 0; i < a.size(); ++i)
        EXPECT_EQ(a[i].font, b[i].font) << i;
}

} // namespace
