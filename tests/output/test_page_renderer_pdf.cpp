// A real page: a template with boxes at known millimetres printed into a PDF
// file, read back with poppler's pdftotext (text positions) and pdftoppm
// (lines and pictures), and drawn onto an image at two font scales.
#include "output/PageRenderer.h"

#include "platform/base/Units.h"
#include "platform/db/Database.h"
#include "platform/draw/DrawTarget.h"
#include "platform/draw/Fonts.h"
#include "support/ProgramFolder.h"
#include "support/TemplateFixture.h"

#include <QFontMetricsF>
#include <QImage>
#include <QPageSize>
#include <QPrinter>
#include <QProcess>
#include <QRegularExpression>

#include <gtest/gtest.h>

using namespace jh;

namespace {

QString u8(const char* s) {
    return QString::fromUtf8(s);
}

constexpr double kPaperWidthMm = 200;
constexpr double kPaperHeightMm = 120;
constexpr double kFontPoints = 12;
// Positions from pdftotext are in points, so the 0.2 mm tolerance is converted to points: 0.2 /
// 25.4 * 72 ≈ 0.57 pt.
constexpr double kTolerancePt = 0.2 / 25.4 * 72; // 0.2 mm
constexpr int kDpi = 300;

// Twips to points at 20 twips a point, e.g. 600 twips → 30 pt, the unit pdftotext reports.
double pt(double twips) {
    return twips / 20;
}
double twipsOf(double mm) {
    return mm * kTwipsPerMm;
}
// Pixel of a position in millimetres, on a page rendered at kDpi.
int px(double mm) {
    // Twips become inches at 1440 a inch, then pixels at kDpi, rounded to the nearest: 1440 twips
    // → 300 px.
    return int(std::lround(twipsOf(mm) / 1440 * kDpi));
}

// One word of pdftotext -bbox output, its box in points measured from the page's top-left corner,
// as the tests compare yMin with box tops.
struct Word {
    QString text;
    double xMin = 0, yMin = 0, xMax = 0, yMax = 0;
};

// One template box: corners x, y, x1, y1 in millimetres; alignment, zi, cols, xsw, bigRmb and
// printLine are handed to the template as they stand.
struct FixtureBox {
    const char* item;
    const char* type;
    const char* value;
    double x, y, x1, y1;
    int alignment = 0;
    int zi = 0;
    int cols = 0;
    int xsw = 0;
    const char* bigRmb = nullptr;
    bool printLine = false;
};

// Boxes of the fixture page, 12 point 宋体 throughout.
const FixtureBox kBoxes[] = {
    {"左", "文本", "左对齐文字", 20, 10, 90, 18},
    {"右", "文本", "右对齐", 100, 10, 180, 18, 1},
    {"中", "文本", "居中", 20, 25, 90, 33, 2},
    {"散", "文本", "分散对齐", 100, 25, 180, 33, 3},
    {"顶", "文本", "顶部", 20, 40, 60, 60, 0, 0},
    {"腰", "文本", "中部", 70, 40, 110, 60, 0, 2},
    {"底", "文本", "底部", 120, 40, 160, 60, 0, 1},
    {"格", "数字", "123.45", 20, 70, 68, 78, 1, 0, 8, 2, nullptr, true},
    {"额", "数字", "1234.5", 80, 70, 190, 78, 0, 0, 0, 0, "0"},
    {"图", "图片", "App.Path\\blue.png", 20, 85, 60, 105, 0, 0, 0, 0, nullptr, true},
};

// Linear search by item name; an unknown name throws rather than return a reference to nothing.
const FixtureBox& boxOf(const char* item) {
    for (const FixtureBox& b : kBoxes)
        if (qstrcmp(b.item, item) == 0) return b;
    throw std::logic_error("no such box");
}

class PageRendererPdf : public ::testing::Test {
protected:
    // Runs once for the suite, before any test draws with the 宋体 font.
    static void SetUpTestSuite() { Install_Font_Substitutions(); }

    // Writes an 8 × 4 solid blue picture that the 图 box names by App.Path, then builds one item,
    // one value and one box for each entry of kBoxes.
    void SetUp() override {
        QImage blue(8, 4, QImage::Format_RGB32);
        blue.fill(qRgb(0, 0, 255));
        ASSERT_TRUE(blue.save(folder.file("blue.png")));
        path = folder.newTemplate(QStringLiteral("bill.ftd"));
        const test::TemplateFixture t(path);
        t.document(u8("一"));
        for (const FixtureBox& b : kBoxes) {
            t.item({.name = u8(b.item), .type = u8(b.type), .sample = u8("")});
            // The value is stored under 1, the same number later passed to Render_Page.
            t.value(1, u8(b.item), u8(b.value));
            t.box({.item = u8(b.item),
                   .x = b.x,
                   .y = b.y,
                   .x1 = b.x1,
                   .y1 = b.y1,
                   .alignment = b.alignment,
                   .zi = b.zi,
                   .cols = b.cols,
                   .xsw = b.xsw,
                   .fontName = u8("宋体"),
                   .bigRmb = test::Optional_Text(b.bigRmb),
                   .fontSize = kFontPoints,
                   .printLine = b.printLine});
        }
    }

    // Exact 200 × 120 mm paper, full page and zero margins, so a position in millimetres on the
    // template is the same distance from the PDF page's corner.
    void setUpPrinter(QPrinter& printer) const {
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(pdfFile());
        printer.setPageSize(QPageSize(QSizeF(kPaperWidthMm, kPaperHeightMm), QPageSize::Millimeter,
                                      QStringLiteral("bill"), QPageSize::ExactMatch));
        printer.setFullPage(true);
        printer.setPageMargins(QMarginsF(0, 0, 0, 0));
    }

    QString pdfFile() const { return folder.file("bill.pdf"); }

    // Prints the page; gives the line height of the boxes' font in twips.
    double printPdf() {
        QPrinter printer(QPrinter::HighResolution);
        setUpPrinter(printer);
        PrinterTarget target(printer);
        EXPECT_TRUE(target.isActive());
        double scale = 1;
        // Font scale 1: glyphs at their stored point size.
        Render_Page(target, path, 1, 0, scale, 0, 0);
        // Ends the print job so the PDF file is complete before pdftotext or pdftoppm read it.
        target.end();
        QFont font(u8("宋体"));
        font.setPointSizeF(kFontPoints);
        // Line spacing comes in device pixels; times 1440 over the dots per inch gives twips, e.g.
        // 200 px at 1200 dpi → 240 twips.
        return QFontMetricsF(font, &printer).lineSpacing() * 1440 / printer.resolution();
    }

    // No exit code is checked: a missing or failing program yields empty output, and the tests
    // then fail when a word or image is not found.
    static QString run(const QString& program, const QStringList& args) {
        QProcess p;
        p.start(program, args);
        p.waitForFinished(60000);
        return QString::fromUtf8(p.readAllStandardOutput());
    }

    QList<Word> words() const {
        const QString out =
            run(QStringLiteral("pdftotext"), {QStringLiteral("-bbox"), pdfFile(), QStringLiteral("-")});
        // Built once; the lazy (.*?) stops each match at its own </word>, and groups 1–4 are the
        // box, group 5 the text.
        static const QRegularExpression re(QStringLiteral(
            R"re(<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">(.*?)</word>)re"));
        QList<Word> list;
        for (auto it = re.globalMatch(out); it.hasNext();) {
            const auto m = it.next();
            list.append({m.captured(5), m.captured(1).toDouble(), m.captured(2).toDouble(),
                         m.captured(3).toDouble(), m.captured(4).toDouble()});
        }
        return list;
    }

    QImage pageImage() const {
        const QString prefix = folder.file("page");
        // -singlefile writes prefix.png without a page-number suffix, which is the name read back
        // below.
        run(QStringLiteral("pdftoppm"), {QStringLiteral("-r"), QString::number(kDpi), QStringLiteral("-png"),
                                         QStringLiteral("-singlefile"), pdfFile(), prefix});
        // Converted to RGB32 so pixel() can be compared with qRgb values directly; a missing file
        // gives a null image.
        return QImage(prefix + QStringLiteral(".png")).convertToFormat(QImage::Format_RGB32);
    }

    static Word find(const QList<Word>& list, const QString& text) {
        for (const Word& w : list)
            if (w.text == text) return w;
        // Records the failure but returns a zeroed Word so the remaining checks still run.
        ADD_FAILURE() << "no word " << text.toStdString();
        return {};
    }

    test::ProgramFolder folder;
    QString path;
};

// The darkest pixel within two pixels of (x, y) along one axis.
QRgb darkestNear(const QImage& img, int x, int y, bool alongX) {
    // Starting from white, any darker pixel among the five replaces it, which absorbs rounding of
    // px() and the line's own width.
    QRgb best = qRgb(255, 255, 255);
    for (int d = -2; d <= 2; ++d) {
        const QRgb c = alongX ? img.pixel(x + d, y) : img.pixel(x, y + d);
        if (qGray(c) < qGray(best)) best = c;
    }
    return best;
}

// Loose thresholds, since anti-aliasing mixes a red line with the white paper.
bool isRed(QRgb c) {
    return qRed(c) > 150 && qGreen(c) < 110 && qBlue(c) < 110;
}

bool isBlue(QRgb c) {
    return qBlue(c) > 200 && qRed(c) < 60 && qGreen(c) < 60;
}

} // namespace

TEST_F(PageRendererPdf, TextStandsWhereTheBoxesPutIt) {
    const double lineHeight = printPdf();
    const QList<Word> list = words();

    const FixtureBox& left = boxOf("左");
    const Word l = find(list, u8("左对齐文字"));
    // Left-aligned text starts 30 twips (1.5 pt) inside the box's left edge.
    EXPECT_NEAR(l.xMin, pt(twipsOf(left.x) + 30), kTolerancePt);
    // zi 0 puts the text at the box top.
    EXPECT_NEAR(l.yMin, pt(twipsOf(left.y)), kTolerancePt);

    const FixtureBox& right = boxOf("右");
    const Word r = find(list, u8("右对齐"));
    // Right alignment keeps the same 30-twip inset from the right edge.
    EXPECT_NEAR(r.xMax, pt(twipsOf(right.x1) - 30), kTolerancePt);
    EXPECT_NEAR(r.yMin, pt(twipsOf(right.y)), kTolerancePt);

    const FixtureBox& centre = boxOf("中");
    const Word c = find(list, u8("居中"));
    // The midpoint of the word lies on the box's centre line, (20 + 90) / 2 = 55 mm.
    EXPECT_NEAR((c.xMin + c.xMax) / 2, pt(twipsOf((centre.x + centre.x1) / 2)), kTolerancePt);

    // Distributed: first character at the left inset, last one ending at the
    // right inset, equal gaps.
    const FixtureBox& spread = boxOf("散");
    const QStringList chars = {u8("分"), u8("散"), u8("对"), u8("齐")};
    // A full-width glyph is one em wide: 12 pt × 20 = 240 twips.
    const double charWidth = kFontPoints * 20; // full-width: one em
    // The box width less both 30-twip insets, less four em widths, split into the three gaps
    // between four characters.
    const double gap = ((twipsOf(spread.x1 - spread.x) - 60) - 4 * charWidth) / 3;
    for (int j = 0; j < 4; ++j) {
        const Word w = find(list, chars[j]);
        // Character j starts j steps of one em plus one gap past the left inset.
        EXPECT_NEAR(w.xMin, pt(twipsOf(spread.x) + 30 + j * (charWidth + gap)), kTolerancePt) << j;
    }
    EXPECT_NEAR(find(list, u8("齐")).xMax, pt(twipsOf(spread.x1) - 30), kTolerancePt);

    // Vertical placement: top, middle, bottom of 20 mm high boxes.
    EXPECT_NEAR(find(list, u8("顶部")).yMin, pt(twipsOf(boxOf("顶").y)), kTolerancePt);
    const FixtureBox& middle = boxOf("腰");
    // Middle: the box top plus half of what the box height leaves over after one line.
    EXPECT_NEAR(find(list, u8("中部")).yMin,
                pt(twipsOf(middle.y) + (twipsOf(middle.y1 - middle.y) - lineHeight) / 2), kTolerancePt);
    // Bottom: one line height above the box's bottom edge.
    EXPECT_NEAR(find(list, u8("底部")).yMin, pt(twipsOf(boxOf("底").y1) - lineHeight), kTolerancePt);

    // Capital numerals, left-aligned.
    const Word amount = find(list, u8("壹仟贰佰叁拾肆元伍角整"));
    // With bigRmb set, 1234.5 is expected as one capital-numeral word starting at the left inset.
    EXPECT_NEAR(amount.xMin, pt(twipsOf(boxOf("额").x) + 30), kTolerancePt);
    EXPECT_NEAR(amount.yMin, pt(twipsOf(boxOf("额").y)), kTolerancePt);
}

TEST_F(PageRendererPdf, DigitsStandCentredInTheirCells) {
    printPdf();
    const QList<Word> list = words();
    const FixtureBox& cells = boxOf("格");
    // Cell width: (68 − 20) / 8 = 6 mm.
    const double w = (cells.x1 - cells.x) / cells.cols;
    // 123.45 without its point, right-aligned: 12345 in cells 4 to 8.
    const QStringList digits = {"1", "2", "3", "4", "5"};
    for (int i = 0; i < 5; ++i) {
        const Word d = find(list, digits[i]);
        // Cells 4 to 8 are indices 3 to 7; digit 1's centre is 20 + 3.5 × 6 = 41 mm.
        const double cellCentre = cells.x + (3 + i + 0.5) * w;
        EXPECT_NEAR((d.xMin + d.xMax) / 2, pt(twipsOf(cellCentre)), kTolerancePt) << "digit " << i + 1;
        EXPECT_NEAR(d.yMin, pt(twipsOf(cells.y)), kTolerancePt);
    }
}

TEST_F(PageRendererPdf, SeparatorsFrameAndPictureWhereTheyBelong) {
    printPdf();
    const QImage img = pageImage();
    ASSERT_FALSE(img.isNull());
    // 200 / 25.4 × 300 ≈ 2362 px wide, within 3 px.
    ASSERT_NEAR(img.width(), kPaperWidthMm / 25.4 * kDpi, 3);

    const FixtureBox& cells = boxOf("格");
    const double w = (cells.x1 - cells.x) / cells.cols;
    // Near the box's bottom, below the digits.
    const int lowY = px(cells.y1 - 1);
    for (int i = 1; i < cells.cols; ++i) {
        const QRgb line = darkestNear(img, px(cells.x + i * w), lowY, true);
        // Separator 6 stands at 56 mm, before cells 7 and 8 that hold xsw = 2 decimals.
        if (i == 6)
            EXPECT_TRUE(isRed(line)) << "the separator before the decimals is red";
        else
            EXPECT_LT(qGray(line), 100) << "separator " << i;
        // Halfway between two separators the cell is empty near its bottom.
        EXPECT_EQ(img.pixel(px(cells.x + (i - 0.5) * w), lowY), qRgb(255, 255, 255)) << "inside cell " << i;
    }
    // The frame's four edges.
    EXPECT_LT(qGray(darkestNear(img, px(cells.x), lowY, true)), 100);
    EXPECT_LT(qGray(darkestNear(img, px(cells.x1), lowY, true)), 100);
    // The first cell holds no digit, so its top and bottom frame lines are checked at its centre,
    // 23 mm.
    const int midX = px(cells.x + 0.5 * w);
    EXPECT_LT(qGray(darkestNear(img, midX, px(cells.y), false)), 100);
    EXPECT_LT(qGray(darkestNear(img, midX, px(cells.y1), false)), 100);
    // Nothing just outside it.
    EXPECT_EQ(img.pixel(px(cells.x) - 6, lowY), qRgb(255, 255, 255));
    EXPECT_EQ(img.pixel(midX, px(cells.y1) + 6), qRgb(255, 255, 255));

    // The picture fills its box exactly.
    const FixtureBox& pic = boxOf("图");
    // Three pixels inside two opposite corners and the centre: the 8 × 4 picture is stretched over
    // the whole 40 × 20 mm box.
    for (const QPoint p : {QPoint(px(pic.x) + 3, px(pic.y) + 3), QPoint(px(pic.x1) - 3, px(pic.y1) - 3),
                           QPoint(px((pic.x + pic.x1) / 2), px((pic.y + pic.y1) / 2))})
        EXPECT_TRUE(isBlue(img.pixel(p))) << p.x() << "," << p.y();
    EXPECT_EQ(img.pixel(px(pic.x) - 5, px(pic.y) + 10), qRgb(255, 255, 255));
    EXPECT_EQ(img.pixel(px(pic.x1) + 5, px(pic.y) + 10), qRgb(255, 255, 255));
    EXPECT_EQ(img.pixel(px(pic.x) + 10, px(pic.y1) + 5), qRgb(255, 255, 255));
}

// The preview draws the same page on an image and zooms fonts by the font
// scale: the boxes stay where they are, the glyphs shrink.
TEST_F(PageRendererPdf, ImageAtHalfFontScaleKeepsPositionsAndHalvesGlyphs) {
    struct Result {
        QImage image;
        QList<DrawCall> calls;
    };
    const auto draw = [&](double scale) {
        // px(200) × px(120) = 2362 × 1417 pixels, the page at kDpi.
        QImage img(px(kPaperWidthMm), px(kPaperHeightMm), QImage::Format_RGB32);
        img.fill(Qt::white);
        // 300 / 0.0254 ≈ 11811 dots per metre, so the image claims the same dpi the drawing uses.
        img.setDotsPerMeterX(qRound(kDpi / 0.0254));
        img.setDotsPerMeterY(qRound(kDpi / 0.0254));
        Result r;
        {
            // Pixels per twip: 300 / 1440 ≈ 0.208.
            ImageTarget image(img, kDpi / 1440.0);
            RecordingTarget target(image);
            Render_Page(target, path, 1, 0, scale, 0, 0);
            // Calls are copied while the targets exist; the block then closes them before the
            // image is copied out below.
            r.calls = target.calls();
        }
        r.image = img;
        return r;
    };
    const Result full = draw(1);
    const Result half = draw(0.5);

    // Frames, separators and pictures identical; fonts halved.
    const auto ofKind = [](const QList<DrawCall>& calls, DrawCall::Kind kind) {
        QList<DrawCall> out;
        for (const DrawCall& c : calls)
            if (c.kind == kind) out.append(c);
        return out;
    };
    for (DrawCall::Kind kind : {DrawCall::Line, DrawCall::PaintPicture}) {
        const QList<DrawCall> a = ofKind(full.calls, kind);
        const QList<DrawCall> b = ofKind(half.calls, kind);
        // Both scales must issue the same lines and pictures in the same order, or the pairwise
        // comparison would be meaningless.
        ASSERT_EQ(a.size(), b.size());
        for (qsizetype i = 0; i < a.size(); ++i)
            EXPECT_EQ((QList<double>{a[i].x, a[i].y, a[i].x2, a[i].y2}),
                      (QList<double>{b[i].x, b[i].y, b[i].x2, b[i].y2}));
    }
    const QList<DrawCall> fullPrints = ofKind(full.calls, DrawCall::Print);
    const QList<DrawCall> halfPrints = ofKind(half.calls, DrawCall::Print);
    ASSERT_FALSE(fullPrints.isEmpty());
    // The first Print call is the 左 box, first in kBoxes.
    EXPECT_DOUBLE_EQ(fullPrints.first().font.size, kFontPoints);
    EXPECT_DOUBLE_EQ(halfPrints.first().font.size, kFontPoints / 2);
    // The left-aligned top text starts at the same point.
    EXPECT_EQ(fullPrints.first().text, u8("左对齐文字"));
    EXPECT_EQ(halfPrints.first().text, u8("左对齐文字"));
    EXPECT_DOUBLE_EQ(fullPrints.first().x, halfPrints.first().x);
    EXPECT_DOUBLE_EQ(fullPrints.first().y, halfPrints.first().y);

    // On the pixels: the ink of the left box starts at the same place and is
    // half as wide and half as high.
    const FixtureBox& left = boxOf("左");
    // The 左 box in pixels, the only area searched for ink.
    const QRect area(px(left.x), px(left.y), px(left.x1) - px(left.x), px(left.y1) - px(left.y));
    const auto ink = [&](const QImage& img) {
        QRect box;
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x)
                if (qGray(img.pixel(x, y)) < 160) box |= QRect(x, y, 1, 1);
        return box;
    };
    const QRect a = ink(full.image);
    const QRect b = ink(half.image);
    ASSERT_FALSE(a.isEmpty());
    ASSERT_FALSE(b.isEmpty());
    // 30 / kTwipsPerMm turns the 30-twip inset into millimetres.
    const int textLeft = px(left.x + 30 / kTwipsPerMm);
    EXPECT_NEAR(a.left(), textLeft, 3);
    EXPECT_NEAR(b.left(), textLeft, 3);
    // Half the glyph size shows in the width within 0.06 and in the height, less exact after
    // rasterising, within 0.1.
    EXPECT_NEAR(double(b.width()) / a.width(), 0.5, 0.06);
    EXPECT_NEAR(double(b.height()) / a.height(), 0.5, 0.1);
    // Five full-width characters of 12 points: 60 points wide at full scale.
    EXPECT_NEAR(a.width(), 60.0 / 72 * kDpi, 8);
}
