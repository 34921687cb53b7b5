/*
 * Tests Render_Page, which draws one page of a template document onto a RecordingTarget; the tests
 * then check the recorded draw calls. Each test builds its own template through TemplateFixture:
 * item definitions with sample values, document 1 with its value rows, and Coordinate boxes placed
 * in millimetres. It then renders into a fresh target and reads back Print, Line, PaintPicture and
 * font calls, or the rows that rendering wrote. The groups cover which boxes are drawn and in what
 * order, page edges, font scale, computed and formatted values, pictures, vertical placement,
 * cells, frames, line styles, wrapping and yielding to the event loop.
 */
#include "output/PageRenderer.h"

#include "output/Expression.h"
#include "platform/base/Units.h"
#include "platform/db/Database.h"
#include "platform/db/Recordset.h"
#include "platform/draw/DrawTarget.h"
#include "support/ProgramFolder.h"
#include "support/TemplateFixture.h"

#include <QCoreApplication>
#include <QFile>
#include <QImage>
#include <QMetaObject>

#include <gtest/gtest.h>

#include <optional>

using namespace jh;

namespace {

// Converts with fromUtf8 so that the Chinese names and texts in these literals match what the
// template stores and what the target records.
QString u8(const char* s) {
    return QString::fromUtf8(s);
}

// Boxes are given in millimetres but draw calls are recorded in twips; the edge tests expect 567
// for 10 mm, that is 56.7 twips per millimetre.
constexpr double mm(double v) {
    return v * kTwipsPerMm;
}

// One Coordinate row; fields left at their defaults are not written.
struct Box {
    // Defaults to the item that SetUp creates, so a bare box({}) prints that item's value.
    const char* item = "文";
    int page = 0;
    // Millimetres: (x, y) is the top-left corner and (x1, y1) the bottom-right corner, as the
    // frame and picture tests show.
    double x = 10, y = 10, x1 = 50, y1 = 20;
    // 0 left, 1 right, 2 centre; 3 spreads the text from the left margin to the right margin (see
    // the wrapped-text test).
    int alignment = 0;
    // Vertical placement: 1 bottom, 2 middle, and 0 or any other value top (see the placement
    // cases).
    int zi = 0;
    const char* fontName = "宋体";
    double fontSize = 10;
    bool bold = false, italic = false, underline = false;
    // A palette index: 12 gives red and an index outside the palette gives black.
    int fontColor = 0;
    const char* format = nullptr;
    // Number of cells with one character each; values below 2 print ordinary wrapped text.
    int cols = 0;
    // Number of decimal cells at the right; the separator before them is drawn red.
    int xsw = 0;
    const char* bigRmb = nullptr;
    // Draws the box's four-line frame, and with cells also the separators, even when the value
    // prints nothing.
    bool printLine = false;
    // Line style for the frame; an unknown id leaves the current style as it is.
    int modelId = 0;
    // System boxes are never drawn.
    bool isSys = false;
};

// The recording target's default metrics at 10 points: a Chinese character
// 200 twips wide, any other character 100, a line 200 high.
constexpr double kWide = 200;
constexpr double kNarrow = 100;
// Wrapped lines are expected exactly kLine apart in the placement tests.
constexpr double kLine = 200;

// Every test starts from a fresh page.ftd holding document 1 (named 一) and item 文, whose sample is
// 样本 and whose document-1 value is 文字.
class PageRenderer : public ::testing::Test {
protected:
    // The document is created before the item so that item()'s value row goes to document 1, the
    // id a fresh template gives its first document.
    void SetUp() override {
        path = folder.newTemplate(QStringLiteral("page.ftd"));
        fixture().document(u8("一"));
        item("文", "文本", "样本", "文字");
    }

    // Returns a new fixture on each call; it keeps no state between calls, so every helper writes
    // straight into the file.
    test::TemplateFixture fixture() const { return test::TemplateFixture(path); }

    // An item with its sample value, and its value in document 1.
    void item(const char* name, const char* type, const char* sample, const char* value = nullptr) {
        // The sample value goes into the definition and is what document 0 prints.
        fixture().item({.name = u8(name), .type = u8(type), .sample = u8(sample)});
        // Without a value the item has no row in document 1, which the renderer treats as empty.
        if (value) fixture().value(1, u8(name), u8(value));
    }

    // Reads back document doc's row so a test can see what rendering wrote there, for example a
    // computed expression.
    QString stored(const char* name, qint64 doc = 1) const {
        return Database::open(path)
            ->scalar("select [Content] from [td_Item] where [TaoDa_id] = ? and [TheName] = ?",
                     {doc, u8(name)})
            .toText();
    }

    // The Item table's Content column holds the sample value.
    QString sample(const char* name) const {
        return Database::open(path)
            ->scalar("select [Content] from [Item] where [TheName] = ?", {u8(name)})
            .toText();
    }

    // Copies every Box field into the fixture's BoxDef; Box sets font, format and frame defaults
    // that BoxDef is not relied on to have.
    int box(const Box& b) {
        return int(fixture().box({.item = u8(b.item),
                                  .page = b.page,
                                  .x = b.x,
                                  .y = b.y,
                                  .x1 = b.x1,
                                  .y1 = b.y1,
                                  .alignment = b.alignment,
                                  .zi = b.zi,
                                  .fontColor = b.fontColor,
                                  .cols = b.cols,
                                  .xsw = b.xsw,
                                  .modelId = b.modelId,
                                  .fontName = u8(b.fontName),
                                  .format = test::Optional_Text(b.format),
                                  .bigRmb = test::Optional_Text(b.bigRmb),
                                  .fontSize = b.fontSize,
                                  .bold = b.bold,
                                  .italic = b.italic,
                                  .underline = b.underline,
                                  .printLine = b.printLine,
                                  .isSys = b.isSys}));
    }

    // The scale is a local copy because Render_Page may rewrite the variable it is given (0
    // becomes 1 in the font-scale test).
    void render(DrawTarget& target, qint32 docId = 1, int16_t page = 0, double scale = 1, double offX = 0,
                double offY = 0) {
        Render_Page(target, path, docId, page, scale, offX, offY);
    }

    // Print texts in drawing order, which follows the box order.
    static QStringList texts(const RecordingTarget& t) {
        QStringList out;
        for (const DrawCall& c : t.calls(DrawCall::Print))
            out.append(c.text);
        return out;
    }

    test::ProgramFolder folder;
    QString path;
};

// ------------------------------------------------------------ rows

TEST_F(PageRenderer, PageWithoutBoxesLeavesTheTargetUntouched) {
    // One box on page 1 and one system box on page 0, so neither page 0 nor page 2 has anything to
    // draw.
    box({.page = 1});
    box({.isSys = true});
    RecordingTarget t;
    render(t, 1, 0);
    // Not even font calls are made when no box qualifies.
    EXPECT_TRUE(t.calls().isEmpty());
    render(t, 1, 2);
    EXPECT_TRUE(t.calls().isEmpty());
}

// An unreadable template gives an empty target rather than an exception.
TEST_F(PageRenderer, TemplateThatCannotBeReadDrawsNothing) {
    RecordingTarget t;
    double scale = 1;
    Render_Page(t, folder.file("missing.ftd"), 1, 0, scale, 0, 0);
    EXPECT_TRUE(t.calls().isEmpty());
}

// 乙 and 丙 share y = 10 and are inserted in that order, so the id breaks the tie (B before C); 甲 at
// y = 20 comes last, and its page-1 box is left out.
TEST_F(PageRenderer, BoxesInOrderOfTopEdgeThenId) {
    item("甲", "文本", "", "A");
    item("乙", "文本", "", "B");
    item("丙", "文本", "", "C");
    box({.item = "甲", .y = 20, .y1 = 30});
    box({.item = "乙", .y = 10, .y1 = 15});
    box({.item = "丙", .y = 10, .y1 = 15});
    box({.item = "甲", .page = 1});
    RecordingTarget t;
    render(t);
    EXPECT_EQ(texts(t), (QStringList{"B", "C", "A"}));
}

// Each box sets its whole font before drawing, in the fixed order FontName, FontSize,
// FontUnderline, FontBold, FontItalic, ForeColor.
TEST_F(PageRenderer, FontOfEachBoxSetInOrder) {
    box({.fontName = "黑体",
         .fontSize = 12,
         .bold = true,
         .italic = false,
         .underline = true,
         .fontColor = 12});
    box({.y = 30, .y1 = 40, .fontColor = 99}); // outside the palette: black
    RecordingTarget t;
    render(t);
    QList<DrawCall::Kind> kinds;
    // The first six calls belong to the first box, before its Print.
    for (const DrawCall& c : t.calls().mid(0, 6))
        kinds.append(c.kind);
    EXPECT_EQ(kinds, (QList<DrawCall::Kind>{DrawCall::FontName, DrawCall::FontSize, DrawCall::FontUnderline,
                                            DrawCall::FontBold, DrawCall::FontItalic, DrawCall::ForeColor}));
    // The font recorded with each Print shows that the second box does not inherit the first box's
    // bold or red.
    const QList<DrawCall> prints = t.calls(DrawCall::Print);
    ASSERT_EQ(prints.size(), 2);
    EXPECT_EQ(prints[0].font.name, u8("黑体"));
    EXPECT_DOUBLE_EQ(prints[0].font.size, 12);
    EXPECT_TRUE(prints[0].font.bold);
    EXPECT_TRUE(prints[0].font.underline);
    EXPECT_FALSE(prints[0].font.italic);
    EXPECT_EQ(prints[0].font.colour, QColor(255, 0, 0));
    EXPECT_EQ(prints[1].font.name, u8("宋体"));
    EXPECT_FALSE(prints[1].font.bold);
    EXPECT_EQ(prints[1].font.colour, QColor(0, 0, 0));
}

// ------------------------------------------------------------ page edges

struct EdgeCase {
    // Used as the test name suffix through the instantiation's name generator.
    const char* name;
    double x, y;
    double offX, offY;
    // Text starts 30 twips right of the box's left edge, so 1 mm gives 56.7 + 30.
    std::optional<QPointF> printedAt; // where the text starts; none: not drawn
};

// Gives gtest a readable parameter in failure output.
void PrintTo(const EdgeCase& c, std::ostream* os) {
    *os << c.name;
}

class PageRendererEdges : public PageRenderer, public ::testing::WithParamInterface<EdgeCase> {};

TEST_P(PageRendererEdges, LeftEdgeAtZeroIsOffThePageTopEdgeAtZeroIsNot) {
    const EdgeCase& c = GetParam();
    // The frame is switched on so that a box off the page is seen to lose its frame as well.
    box({.x = c.x, .y = c.y, .x1 = c.x + 40, .y1 = c.y + 10, .printLine = true});
    RecordingTarget t;
    render(t, 1, 0, 1, c.offX, c.offY);
    const QList<DrawCall> prints = t.calls(DrawCall::Print);
    if (!c.printedAt) {
        EXPECT_TRUE(prints.isEmpty());
        // A box off the page loses its frame as well as its text.
        EXPECT_TRUE(t.calls(DrawCall::Line).isEmpty()) << "not even the frame";
        return;
    }
    ASSERT_EQ(prints.size(), 1);
    EXPECT_NEAR(prints[0].x, c.printedAt->x(), 1e-9);
    EXPECT_NEAR(prints[0].y, c.printedAt->y(), 1e-9);
    // A drawn box has a frame of four lines.
    EXPECT_EQ(t.calls(DrawCall::Line).size(), 4);
}

// Offsets are in millimetres and are added before the edge check: 0 + 1 and −1 + 2 both give 1 mm
// (drawn), 1 − 1 gives 0 (left edge not drawn), 1 − 2 gives −1 (top above the page), while a top
// of exactly 0 is drawn; 10 + 2.5 and 10 − 1.5 place the text at mm(12.5) + 30 and mm(8.5).
INSTANTIATE_TEST_SUITE_P(
    PageRenderer, PageRendererEdges,
    ::testing::Values(EdgeCase{"LeftAtZero", 0, 10, 0, 0, std::nullopt},
                      EdgeCase{"LeftAtZeroMovedOneMm", 0, 10, 1, 0, QPointF(56.7 + 30, 567)},
                      EdgeCase{"LeftNegativeMovedOnto", -1, 10, 2, 0, QPointF(56.7 + 30, 567)},
                      EdgeCase{"LeftMovedOff", 1, 10, -1, 0, std::nullopt},
                      EdgeCase{"TopAtZero", 10, 0, 0, 0, QPointF(567 + 30, 0)},
                      EdgeCase{"TopMovedAbove", 10, 1, 0, -2, std::nullopt},
                      EdgeCase{"Offsets", 10, 10, 2.5, -1.5, QPointF(mm(12.5) + 30, mm(8.5))}),
    [](const auto& info) { return std::string(info.param.name); });

// ------------------------------------------------------------ font scale

TEST_F(PageRenderer, FontScaleSizesFontsAndMovesNothing) {
    // Two boxes give two FontSize calls per run; the second box also has a frame, so line
    // positions are compared too.
    box({.fontSize = 12});
    box({.x = 10, .y = 30, .x1 = 50, .y1 = 40, .fontSize = 9, .printLine = true});
    struct Run {
        double scale;
        double expectedScale;
        double size1, size2;
    };
    // Positions from the first run (scale 1); every later run must match them exactly.
    QList<DrawCall> reference;
    // A scale of 0 is treated as 1; 0.5 halves the sizes, 12 to 6 and 9 to 4.5.
    for (const Run& r : {Run{1, 1, 12, 9}, Run{0, 1, 12, 9}, Run{0.5, 0.5, 6, 4.5}}) {
        RecordingTarget t;
        double scale = r.scale;
        Render_Page(t, path, 1, 0, scale, 0, 0);
        // Render_Page writes the scale it actually used back into the caller's variable.
        EXPECT_DOUBLE_EQ(scale, r.expectedScale) << "caller's variable";
        const QList<DrawCall> sizes = t.calls(DrawCall::FontSize);
        ASSERT_EQ(sizes.size(), 2);
        EXPECT_DOUBLE_EQ(sizes[0].x, r.size1);
        EXPECT_DOUBLE_EQ(sizes[1].x, r.size2);
        // Left-aligned top text and the frame stay where they are.
        QList<DrawCall> placed = t.calls(DrawCall::Line);
        placed.append(t.calls(DrawCall::Print));
        if (reference.isEmpty()) reference = placed;
        ASSERT_EQ(placed.size(), reference.size());
        for (qsizetype i = 0; i < placed.size(); ++i) {
            EXPECT_DOUBLE_EQ(placed[i].x, reference[i].x) << r.scale;
            EXPECT_DOUBLE_EQ(placed[i].y, reference[i].y) << r.scale;
        }
    }
}

// ------------------------------------------------------------ values

TEST_F(PageRenderer, DocumentExpressionsAreComputedAndStored) {
    // Fixes the clock so that date{} gives a known date.
    Set_Expression_Clock([] { return QDateTime(QDate(2024, 3, 5), QTime(9, 0)); });
    item("a", "数字", "", "3");
    item("b", "数字", "", "4");
    item("积", "数字", "", "[a]*[b]");
    item("引", "数字", "", "[a]");
    item("日", "日期", "", "date{}");
    item("句", "文本", "", "[a]*[b]");
    box({.item = "积", .y = 10});
    box({.item = "引", .y = 20});
    box({.item = "日", .y = 30});
    box({.item = "句", .y = 40});
    RecordingTarget t;
    render(t);
    // Restored right after rendering so that later tests see the real clock.
    Set_Expression_Clock({});
    // 积 evaluates [a]*[b] = 3*4 = 12, while 引 prints the bare reference [a] as it stands; the text
    // item 句 is not evaluated, and date{} gives the fixed day.
    EXPECT_EQ(texts(t), (QStringList{"12", "[a]", "2024-03-05", "[a]*[b]"}));
    // Each printed result is also written into document 1's row.
    EXPECT_EQ(stored("积"), "12");
    EXPECT_EQ(stored("引"), "[a]");
    EXPECT_EQ(stored("日"), "2024-03-05");
    EXPECT_EQ(stored("句"), "[a]*[b]");
}

// A box shows the first row of its item's name, whatever the letter case:
// the sample value for document 0, the document's value row otherwise.
TEST_F(PageRenderer, BoxesShowTheFirstRowOfTheirItemInAnyLetterCase) {
    // Defined as Ab but referenced by the box as aB, so the item lookup ignores letter case.
    item("Ab", "文本", "样本Ab", "甲");
    item("重", "文本", "样本重", "先");
    // A second row for the same item and document; only the first one (先) is printed.
    fixture().value(1, u8("重"), u8("后"));
    box({.item = "aB", .y = 10});
    box({.item = "重", .y = 20});
    for (const qint32 doc : {1, 0}) {
        SCOPED_TRACE(doc);
        RecordingTarget t;
        render(t, doc);
        EXPECT_EQ(texts(t),
                  doc == 0 ? QStringList({u8("样本Ab"), u8("样本重")}) : QStringList({u8("甲"), u8("先")}));
    }
}

// A file whose Item table has no DataType column prints its values as text.
TEST_F(PageRenderer, ItemsWithoutADataTypeColumnPrintAsText) {
    // b does not exist; once the DataType column is gone the expression is not evaluated and
    // prints verbatim.
    item("a", "数字", "", "[b]*2");
    box({.item = "a", .y = 10});
    box({.item = "文", .y = 20});
    // Dropped after items and boxes are written, because the fixture writes DataType.
    Database::open(path)->dropField(QStringLiteral("Item"), QStringLiteral("DataType"));
    RecordingTarget t;
    render(t);
    EXPECT_EQ(texts(t), (QStringList{"[b]*2", u8("文字")}));
}

// The sample expression [a]*2 is printed as it stands, and neither the sample nor document 1's row
// is rewritten.
TEST_F(PageRenderer, DocumentZeroPrintsSampleValuesAndWritesNothing) {
    item("a", "数字", "3", "5");
    item("积", "数字", "[a]*2", "[a]*2");
    box({.item = "a", .y = 10});
    box({.item = "积", .y = 20});
    box({.item = "文", .y = 30});
    RecordingTarget t;
    render(t, 0);
    EXPECT_EQ(texts(t), (QStringList{"3", "[a]*2", u8("样本")}));
    EXPECT_EQ(sample("积"), "[a]*2");
    EXPECT_EQ(stored("积"), "[a]*2");
}

// An empty value prints nothing even with a 0.00 format, and a box whose item does not exist
// prints nothing either.
TEST_F(PageRenderer, ValuesAreFormattedForTheirBox) {
    item("额", "数字", "", "1234.5");
    item("空", "数字", "", "");
    box({.item = "额", .y = 10, .bigRmb = "0"});
    box({.item = "额", .y = 20, .format = "0.00"});
    box({.item = "空", .y = 30, .format = "0.00", .printLine = true});
    box({.item = "无此项", .y = 40});
    // The first argument measures text, here 10 twips per character, so the long capital amount
    // fits on one line of its box.
    RecordingTarget t([](const QString& s, const TargetFont&) { return 10.0 * s.size(); }, {});
    render(t);
    // bigRmb "0" spells 1234.5 as a capital amount and 0.00 pads it to 1234.50.
    EXPECT_EQ(texts(t), (QStringList{u8("壹仟贰佰叁拾肆元伍角整"), "1234.50"}));
    EXPECT_EQ(t.calls(DrawCall::Line).size(), 4) << "the empty box keeps its frame";
}

// A box whose item has no value in the printed document prints nothing,
// whatever the box makes of an empty value: the values decide, of document 0
// the template's sample values, of any other document its own rows, the
// temporary document -1 included (the print commands print -1 when no
// document is current). Each source holds the opposite of the others, so a
// look at the wrong one shows.
TEST_F(PageRenderer, EmptinessIsThatOfThePrintedDocument) {
    // Each case fills one source with the value and leaves the others empty, or the reverse.
    struct Case {
        const char* name;
        qint32 docId;
        const char* sample;
        const char* stored;    // document 1's value; nullptr: no row
        const char* temporary; // document -1's value; nullptr: no row
        bool printed;
    };
    // The last case has no row at all for document −1; a missing row counts as empty.
    const Case cases[] = {
        {"sample values, empty", 0, "", "1234.5", "1234.5", false},
        {"sample values", 0, "1234.5", "", "", true},
        {"stored document, empty", 1, "1234.5", "", "1234.5", false},
        {"stored document", 1, "", "1234.5", "", true},
        {"temporary document, empty", -1, "1234.5", "1234.5", "", false},
        {"temporary document", -1, "", "", "1234.5", true},
        {"no document: -1 has no rows", -1, "1234.5", "1234.5", nullptr, false},
    };
    // The five box kinds' renderings of 1234.5, in box order: capital amount, capital number,
    // capital digits, 0.00 pattern, plain.
    const QStringList whenPrinted = {u8("壹仟贰佰叁拾肆元伍角整"), u8("壹仟贰佰叁拾肆点伍"),
                                     u8("壹贰叁肆伍零"), "1234.50", "1234.5"};
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new template for each case, so rows left by one case cannot answer for the next.
        const test::TemplateFixture t(folder.newTemplate(QStringLiteral("empty%1.ftd").arg(++n)));
        test::ItemDef amount;
        amount.name = u8("额");
        amount.type = u8("数字");
        amount.sample = u8(c.sample);
        t.item(amount);
        // Confirms that document 1 exists for the value rows and the render.
        ASSERT_EQ(t.document(u8("一")), 1);
        if (c.stored) t.value(1, amount.name, u8(c.stored));
        if (c.temporary) t.value(-1, amount.name, u8(c.temporary));
        // One box of each kind, wide enough for every text on one line.
        const auto box = [&](double y, auto&& option) {
            test::BoxDef b;
            b.item = amount.name;
            b.y = y;
            b.x1 = 190;
            option(b);
            t.box(b);
        };
        box(10, [](test::BoxDef& b) { b.bigRmb = u8("0"); });    // capital amount
        box(20, [](test::BoxDef& b) { b.bigNum = u8("0"); });    // capital number
        box(30, [](test::BoxDef& b) { b.numRmb = u8("0"); });    // capital digits
        box(40, [](test::BoxDef& b) { b.format = u8("0.00"); }); // number pattern
        box(50, [](test::BoxDef&) {});                           // plain number
        RecordingTarget target;
        double scale = 1;
        // Renders the case's template, not the fixture's page.ftd.
        Render_Page(target, t.path(), c.docId, 0, scale, 0, 0);
        EXPECT_EQ(texts(target).join(u'|').toStdString(),
                  (c.printed ? whenPrinted : QStringList()).join(u'|').toStdString());
    }
}

// ------------------------------------------------------------ pictures

class PageRendererPictures : public PageRenderer {
protected:
    // Writes a real 4×2 blue PNG and a file called bad.png that is not an image.
    void SetUp() override {
        PageRenderer::SetUp();
        QImage blue(4, 2, QImage::Format_RGB32);
        blue.fill(qRgb(0, 0, 255));
        ASSERT_TRUE(blue.save(folder.file("blue.png")));
        QFile bad(folder.file("bad.png"));
        ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
        bad.write("not a picture");
    }
};

TEST_F(PageRendererPictures, StretchedToTheBoxFromBelowTheProgramFolder) {
    item("图", "图片", "", "App.Path\\blue.png");
    box({.item = "图", .x = 10, .y = 20, .x1 = 60, .y1 = 25});
    RecordingTarget t;
    render(t);
    const QList<DrawCall> pictures = t.calls(DrawCall::PaintPicture);
    // The picture is stretched to the box: x and y give its corner, and x2 and y2 give its width
    // and height rather than a second corner.
    ASSERT_EQ(pictures.size(), 1);
    EXPECT_DOUBLE_EQ(pictures[0].x, mm(10));
    EXPECT_DOUBLE_EQ(pictures[0].y, mm(20));
    EXPECT_DOUBLE_EQ(pictures[0].x2, mm(60) - mm(10));
    EXPECT_DOUBLE_EQ(pictures[0].y2, mm(25) - mm(20));
    EXPECT_EQ(pictures[0].pictureSize, QSize(4, 2));
    // A picture item prints no text.
    EXPECT_TRUE(t.calls(DrawCall::Print).isEmpty());
}

// Only the good file paints a picture; the three framed boxes still give 3 × 4 = 12 lines.
TEST_F(PageRendererPictures, MissingOrUnreadableFilesPaintNothingButTheFrame) {
    item("好", "图片", "", "App.Path\\blue.png");
    item("缺", "图片", "", "App.Path\\none.png");
    item("坏", "图片", "", "App.Path\\bad.png");
    item("空", "图片", "", "");
    box({.item = "好", .y = 10, .y1 = 15});
    box({.item = "缺", .y = 20, .y1 = 25, .printLine = true});
    // After a picture that loaded, an unreadable file shows nothing rather
    // than the picture before it.
    box({.item = "坏", .y = 30, .y1 = 35, .printLine = true});
    box({.item = "空", .y = 40, .y1 = 45, .printLine = true});
    RecordingTarget t;
    render(t);
    const QList<DrawCall> pictures = t.calls(DrawCall::PaintPicture);
    ASSERT_EQ(pictures.size(), 1);
    EXPECT_DOUBLE_EQ(pictures[0].y, mm(10));
    EXPECT_EQ(t.calls(DrawCall::Line).size(), 12);
}

// ------------------------------------------------------------ vertical placement

struct PlacementCase {
    // Cases are given in twips so the expectations can be computed directly from kLine.
    const char* name;
    int zi;
    int cols;
    double y, y1; // twips
    const char* text;
    // Expected y of the first Print.
    double firstLineY;
    // Print count for wrapped text; unused for cell boxes.
    int lines;
};

// Gives gtest a readable parameter in failure output.
void PrintTo(const PlacementCase& c, std::ostream* os) {
    *os << c.name;
}

class PageRendererPlacement : public PageRenderer, public ::testing::WithParamInterface<PlacementCase> {};

// A box 1134 twips wide holds five characters of 200 twips; the page is 3000
// twips high.
TEST_P(PageRendererPlacement, PlacesTheFirstLine) {
    const PlacementCase& c = GetParam();
    item("值", "文本", "", c.text);
    // Twips are converted back to millimetres because boxes are placed in millimetres.
    box({.item = "值",
         .x = 10,
         .y = c.y / kTwipsPerMm,
         .x1 = 30,
         .y1 = c.y1 / kTwipsPerMm,
         .zi = c.zi,
         .cols = c.cols});
    // The third argument sets the page height to 3000 twips, so boxes can cross the page top or
    // bottom.
    RecordingTarget t({}, {}, 3000);
    render(t);
    const QList<DrawCall> prints = t.calls(DrawCall::Print);
    ASSERT_FALSE(prints.isEmpty());
    EXPECT_NEAR(prints[0].y, c.firstLineY, 1e-6);
    // Without cells, each wrapped line is one Print, kLine below the one before.
    if (c.cols < 2) {
        ASSERT_EQ(prints.size(), c.lines);
        for (int i = 1; i < c.lines; ++i)
            EXPECT_NEAR(prints[i].y, c.firstLineY + i * kLine, 1e-6);
    } else {
        for (const DrawCall& p : prints)
            EXPECT_NEAR(p.y, c.firstLineY, 1e-6) << "cells stand on one line";
    }
}

// Twelve wide characters wrap as 5 + 5 + 2 = 3 lines. Bottom puts the first line at y1 − 600, so
// 800 − 600 = 200 rises above the box top of 300, and 500 − 600 is clamped to the page top at 0.
// Middle centres the lines: 600 + (600 − 200)/2 = 800 and 600 + (1200 − 600)/2 = 900. Text that
// would run above the page (100 + (200 − 600)/2 < 0) or below it (2875 + 200 > 3000) starts at the
// box top instead. Cells are centred without that check (2875), and bottom cells still count the
// two lines ten characters would wrap to: 1800 − 400.
INSTANTIATE_TEST_SUITE_P(
    PageRenderer, PageRendererPlacement,
    ::testing::Values(
        PlacementCase{"Top", 0, 0, 600, 1800, "一二三四五六七八九十一二", 600, 3},
        PlacementCase{"TopAnyOtherValue", 7, 0, 600, 1800, "一二", 600, 1},
        PlacementCase{"BottomThreeLines", 1, 0, 600, 1800, "一二三四五六七八九十一二", 1800 - 3 * kLine, 3},
        PlacementCase{"BottomRisesAboveTheBox", 1, 0, 300, 800, "一二三四五六七八九十一二", 800 - 3 * kLine,
                      3},
        PlacementCase{"BottomStopsAtThePageTop", 1, 0, 100, 500, "一二三四五六七八九十一二", 0, 3},
        PlacementCase{"MiddleOneLine", 2, 0, 600, 1200, "一二", 800, 1},
        PlacementCase{"MiddleThreeLines", 2, 0, 600, 1800, "一二三四五六七八九十一二", 900, 3},
        PlacementCase{"MiddleAboveThePageStartsAtTheTop", 2, 0, 100, 300, "一二三四五六七八九十一二", 100, 3},
        PlacementCase{"MiddleBelowThePageStartsAtTheTop", 2, 0, 2850, 3100, "一二", 2850, 1},
        PlacementCase{"MiddleCellsOneLineWithoutBounds", 2, 4, 2850, 3100, "一二三四五六七八九十", 2875, 0},
        PlacementCase{"BottomCellsCountWrappedLines", 1, 4, 600, 1800, "一二三四五六七八九十",
                      1800 - 2 * kLine, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// ------------------------------------------------------------ cells and frames

TEST_F(PageRenderer, CellsWithDecimalsAndFrame) {
    // 123.45 loses its decimal point and prints right-aligned as the digits 12345.
    item("额", "数字", "", "123.45");
    // Eight cells of 5 mm, the last two for the decimals.
    box({.item = "额",
         .x = 10,
         .y = 20,
         .x1 = 50,
         .y1 = 28,
         .alignment = 1,
         .cols = 8,
         .xsw = 2,
         .printLine = true});
    RecordingTarget t;
    render(t);
    // Cell width in twips: a 40 mm box over 8 cells.
    const double w = mm(40) / 8;
    const QList<DrawCall> lines = t.calls(DrawCall::Line);
    // Seven inner separators followed by a four-line frame.
    ASSERT_EQ(lines.size(), 7 + 4);
    for (int i = 1; i <= 7; ++i) {
        const DrawCall& l = lines[i - 1];
        EXPECT_NEAR(l.x, mm(10) + i * w, 1e-9);
        EXPECT_NEAR(l.x2, mm(10) + i * w, 1e-9);
        EXPECT_DOUBLE_EQ(l.y, mm(20));
        EXPECT_DOUBLE_EQ(l.y2, mm(28));
        // The sixth separator is the one before the two decimal cells.
        EXPECT_EQ(l.colour, i == 6 ? QColor(255, 0, 0) : QColor(0, 0, 0)) << "separator " << i;
    }
    // The frame, after the separators.
    const QList<QList<double>> frame = {{mm(10), mm(20), mm(10), mm(28)},
                                        {mm(10), mm(28), mm(50), mm(28)},
                                        {mm(50), mm(28), mm(50), mm(20)},
                                        {mm(50), mm(20), mm(10), mm(20)}};
    for (int i = 0; i < 4; ++i) {
        const DrawCall& l = lines[7 + i];
        EXPECT_EQ((QList<double>{l.x, l.y, l.x2, l.y2}), frame[i]) << "frame line " << i;
        EXPECT_EQ(l.colour, QColor(0, 0, 0));
    }
    // 12345 in cells 4 to 8, each character centred in its cell, on the box's top.
    const QList<DrawCall> prints = t.calls(DrawCall::Print);
    ASSERT_EQ(prints.size(), 8);
    const QStringList expected = {" ", " ", " ", "1", "2", "3", "4", "5"};
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(prints[i].text, expected[i]);
        // Each character is centred in its own cell: the cell's left edge plus (w − 100)/2 for a
        // narrow character.
        EXPECT_NEAR(prints[i].x, mm(10) + i * w + (w - kNarrow) / 2, 1e-9) << "cell " << i + 1;
        EXPECT_DOUBLE_EQ(prints[i].y, mm(20));
        EXPECT_FALSE(prints[i].lineEnd);
    }
}

struct CellCase {
    const char* name;
    int alignment;
    const char* text;
    QStringList cells;
};

void PrintTo(const CellCase& c, std::ostream* os) {
    *os << c.name;
}

class PageRendererCells : public PageRenderer, public ::testing::WithParamInterface<CellCase> {};

// Four cells in a 20 mm box; without printLine neither separators nor a frame are drawn.
TEST_P(PageRendererCells, OneCharacterPerCell) {
    item("值", "文本", "", GetParam().text);
    box({.item = "值", .x = 10, .y = 20, .x1 = 30, .y1 = 28, .alignment = GetParam().alignment, .cols = 4});
    RecordingTarget t;
    render(t);
    EXPECT_EQ(texts(t), GetParam().cells);
    EXPECT_TRUE(t.calls(DrawCall::Line).isEmpty()) << "no frame, no separators";
}

// Overlong text loses its tail when left-aligned or centred and its head when right-aligned; short
// text is padded with spaces on the right-aligned side but leaves empty strings in the
// left-aligned cells.
INSTANTIATE_TEST_SUITE_P(
    PageRenderer, PageRendererCells,
    ::testing::Values(CellCase{"LeftKeepsTheFirst", 0, "123456", {"1", "2", "3", "4"}},
                      CellCase{"RightKeepsTheLast", 1, "123456", {"3", "4", "5", "6"}},
                      CellCase{"RightPadsWithSpaces", 1, "12", {" ", " ", "1", "2"}},
                      CellCase{"LeftLeavesEmptyCells", 0, "12", {"1", "2", "", ""}},
                      CellCase{"CentreFillsFromTheLeft", 2, "一二三四五", {"一", "二", "三", "四"}}),
    [](const auto& info) { return std::string(info.param.name); });

// Two cells of mm(20)/2 twips each: 一 is centred by 200 twips, A by 100.
TEST_F(PageRenderer, CellCharactersCentredByTheirOwnWidth) {
    item("值", "文本", "", "一A");
    box({.item = "值", .x = 10, .y = 20, .x1 = 30, .y1 = 28, .cols = 2});
    RecordingTarget t;
    render(t);
    const QList<DrawCall> prints = t.calls(DrawCall::Print);
    ASSERT_EQ(prints.size(), 2);
    const double w = mm(20) / 2;
    EXPECT_NEAR(prints[0].x, mm(10) + (w - kWide) / 2, 1e-9);
    EXPECT_NEAR(prints[1].x, mm(10) + w + (w - kNarrow) / 2, 1e-9);
}

// The third box has no modelId of its own, so its separators are drawn in the style left by the
// second box's frame; the fourth box's unknown id 9 keeps style 0 from the third.
TEST_F(PageRenderer, LineStyleCarriesFromBoxToBox) {
    item("值", "文本", "", "123");
    // Before any frame the separators use the target's own style.
    box({.item = "值", .y = 5, .y1 = 8, .cols = 3, .printLine = true, .modelId = 0});
    box({.item = "值", .y = 10, .y1 = 15, .printLine = true, .modelId = 2});
    box({.item = "值", .y = 20, .y1 = 25, .cols = 3, .printLine = true, .modelId = 0});
    box({.item = "值", .y = 30, .y1 = 35, .printLine = true, .modelId = 9}); // no such style: unchanged
    RecordingTarget t;
    // Sets a style before rendering and clears the recorded call, so only the rendering's lines
    // are compared.
    t.setDrawStyle(4);
    t.clear();
    render(t);
    QList<int> styles;
    for (const DrawCall& l : t.calls(DrawCall::Line))
        styles.append(l.style);
    EXPECT_EQ(styles, (QList<int>{4, 4, 0, 0, 0, 0, // first box: separators, frame
                                  2, 2, 2, 2,       // second box: frame
                                  2, 2, 0, 0, 0, 0, // third box: separators in the carried style
                                  0, 0, 0, 0}));    // fourth box keeps the style
    // The last style applied stays on the target after rendering.
    EXPECT_EQ(t.DrawStyle(), 0);
}

// ------------------------------------------------------------ wrapped text

TEST_F(PageRenderer, AlignmentReachesTheWrappedText) {
    // AB is two narrow characters, 200 twips. Right alignment ends them 30 twips inside the right
    // edge, centre alignment centres them in the full width without margins, and alignment 3 gives
    // three Prints from left + 30 to right − 30.
    item("值", "文本", "", "AB");
    box({.item = "值", .x = 10, .y = 10, .x1 = 50, .y1 = 20, .alignment = 1});
    box({.item = "值", .x = 10, .y = 20, .x1 = 50, .y1 = 30, .alignment = 2});
    box({.item = "值", .x = 10, .y = 30, .x1 = 50, .y1 = 40, .alignment = 3});
    RecordingTarget t;
    render(t);
    const QList<DrawCall> prints = t.calls(DrawCall::Print);
    ASSERT_EQ(prints.size(), 1 + 1 + 3);
    EXPECT_NEAR(prints[0].x, mm(50) - 2 * kNarrow - 30, 1e-9);
    EXPECT_NEAR(prints[1].x, mm(10) + (mm(40) - 2 * kNarrow) / 2, 1e-9);
    EXPECT_NEAR(prints[2].x, mm(10) + 30, 1e-9);
    EXPECT_NEAR(prints[3].x + kNarrow, mm(50) - 30, 1e-9);
}

TEST_F(PageRenderer, OverlongTextIsNotDrawnButItsFrameIs) {
    item("长", "文本", "", "");
    // Bypasses the fixture to store a 40000-character value in document 1's row.
    Database::open(path)->execute("update [td_Item] set [Content] = ? where [TheName] = ?",
                                  {QString(40000, u'A'), u8("长")});
    box({.item = "长", .printLine = true});
    RecordingTarget t;
    render(t);
    // The text is dropped rather than drawn in part, but the frame is still drawn.
    EXPECT_TRUE(t.calls(DrawCall::Print).isEmpty());
    EXPECT_EQ(t.calls(DrawCall::Line).size(), 4);
}

// ------------------------------------------------------------ yielding

TEST_F(PageRenderer, YieldsBeforeEachBoxAndMayBeReentered) {
    // Two boxes on page 0 and one on page 1, so the outer and inner renders can be told apart by
    // their counts.
    item("值", "文本", "", "X");
    box({.item = "值", .y = 10, .y1 = 15});
    box({.item = "值", .y = 20, .y1 = 25});
    box({.item = "值", .page = 1});
    RecordingTarget outer;
    RecordingTarget inner;
    std::optional<qsizetype> callsWhenYielded;
    // The queued call can only run when Render_Page processes events; its snapshot of the outer
    // count shows where the yield happens.
    QMetaObject::invokeMethod(
        qApp,
        [&] {
            callsWhenYielded = outer.calls().size();
            // Another page rendered while this one is half drawn.
            render(inner, 1, 1);
        },
        Qt::QueuedConnection);
    render(outer);
    ASSERT_TRUE(callsWhenYielded.has_value());
    EXPECT_EQ(*callsWhenYielded, 0) << "the yield comes before the first box";
    // The outer render still draws both of its boxes after the inner one has run.
    EXPECT_EQ(texts(outer), (QStringList{"X", "X"}));
    EXPECT_EQ(texts(inner), (QStringList{"X"}));
}

} // namespace
