/*
 * Checks the drawing targets, which take positions and sizes in twips (1440 to the inch). It
 * covers font substitution for the names templates use, the rules RecordingTarget keeps for the
 * current position, and pixel placement by ImageTarget at several resolutions. It also checks
 * PrinterTarget's PDF placement, read back through pdftotext's word boxes, and Load_Picture.
 * ImageTarget is given its image and pixels per twip, dpi / 1440. Each drawing target is closed in
 * an inner scope before its image or file is read.
 */
#include "platform/draw/DrawTarget.h"
#include "platform/draw/Fonts.h"
#include "platform/draw/Picture.h"

#include <QFile>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QImage>
#include <QPageSize>
#include <QPainter>
#include <QPrinter>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace jh;

namespace {

QString u8(const char* s) {
    return QString::fromUtf8(s);
}

// 12 points on any device: 240 twips.
constexpr double kTwelvePointTwips = 240;

// Coordinates are in points with y growing down the page: 20 mm from the top reads as 56.7.
struct PdfWord {
    QString text;
    double xMin = 0, yMin = 0, xMax = 0, yMax = 0; // points
};

// Runs pdftotext -bbox with its HTML on stdout and waits up to 30 s. Each <word> element becomes
// one entry, in page order. The non-greedy text group keeps a match inside one element. If the
// tool gives no output, the list is empty and the size checks fail.
QList<PdfWord> pdfWords(const QString& pdf) {
    QProcess p;
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-bbox"), pdf, QStringLiteral("-")});
    p.waitForFinished(30000);
    const QString out = QString::fromUtf8(p.readAllStandardOutput());
    static const QRegularExpression re(QStringLiteral(
        R"re(<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">(.*?)</word>)re"));
    QList<PdfWord> words;
    for (auto it = re.globalMatch(out); it.hasNext();) {
        const auto m = it.next();
        words.append({m.captured(5), m.captured(1).toDouble(), m.captured(2).toDouble(),
                      m.captured(3).toDouble(), m.captured(4).toDouble()});
    }
    return words;
}

// ExactMatch keeps Qt from snapping the size to a standard sheet. A full page with no margins puts
// twip 0,0 at the sheet's corner.
void setUpPdf(QPrinter& printer, const QString& file, QSizeF mm) {
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(file);
    printer.setPageSize(QPageSize(mm, QPageSize::Millimeter, QStringLiteral("test"), QPageSize::ExactMatch));
    printer.setFullPage(true);
    printer.setPageMargins(QMarginsF(0, 0, 0, 0));
}

QImage whiteImage(int w, int h, int dpi) {
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(Qt::white);
    // Resolution is stored per metre: 96 dpi is 96 / 0.0254 ≈ 3779.5, rounded to 3780.
    img.setDotsPerMeterX(qRound(dpi / 0.0254));
    img.setDotsPerMeterY(qRound(dpi / 0.0254));
    return img;
}

// 128 counts only solid strokes, unlike inkBox's 200, which also takes in anti-aliased edges.
bool isDark(QRgb c) {
    return qGray(c) < 128;
}

// The bounding box of every non-white pixel.
QRect inkBox(const QImage& img) {
    // Left and top start at the far edges and right and bottom at -1, so the first ink pixel sets
    // all four. If right stays -1, there is no ink and the result is a null rectangle.
    int l = img.width(), t = img.height(), r = -1, b = -1;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (qGray(img.pixel(x, y)) < 200) {
                l = std::min(l, x);
                r = std::max(r, x);
                t = std::min(t, y);
                b = std::max(b, y);
            }
    return r < 0 ? QRect() : QRect(QPoint(l, t), QPoint(r, b));
}

class DrawTargetTest : public ::testing::Test {
protected:
    // Substitutions are installed once, before any test of the suite runs.
    static void SetUpTestSuite() { Install_Font_Substitutions(); }
};

} // namespace

// ------------------------------------------------------------ fonts

namespace {

struct FontCase {
    const char* templateName;
    const char* family;
};

// gtest names each parameter by its template font name instead of dumping the struct's bytes.
void PrintTo(const FontCase& c, std::ostream* os) {
    *os << c.templateName;
}

class DrawTargetFonts : public ::testing::TestWithParam<FontCase> {
protected:
    static void SetUpTestSuite() { Install_Font_Substitutions(); }
};

} // namespace

TEST_P(DrawTargetFonts, TemplateFontsResolveToInstalledCjkFonts) {
    QFont font(u8(GetParam().templateName));
    font.setPointSizeF(12);
    // QFontInfo reports the family actually matched, not the one asked for.
    EXPECT_EQ(QFontInfo(font).family(), u8(GetParam().family));
    const QStringList substitutes = QFont::substitutes(u8(GetParam().templateName));
    ASSERT_FALSE(substitutes.isEmpty());
    // The last substitute in each list is WenQuanYi Zen Hei, compared in lower case as Qt stores
    // it.
    EXPECT_EQ(substitutes.last().toLower(), QStringLiteral("wenquanyi zen hei"));
}

INSTANTIATE_TEST_SUITE_P(
    DrawTarget, DrawTargetFonts,
    ::testing::Values(FontCase{"宋体", "AR PL UMing CN"}, FontCase{"SimSun", "AR PL UMing CN"},
                      FontCase{"仿宋_GB2312", "AR PL UMing CN"}, FontCase{"黑体", "WenQuanYi Zen Hei"},
                      FontCase{"SimHei", "WenQuanYi Zen Hei"}, FontCase{"楷体_GB2312", "AR PL UKai CN"}));

TEST_F(DrawTargetTest, InstallingTwiceKeepsOneListOfSubstitutes) {
    // A second install must not append the same substitutes again. 宋体 keeps exactly two, and a
    // name outside the table gets none.
    Install_Font_Substitutions();
    Install_Font_Substitutions();
    // Qt keeps the names in lower case.
    EXPECT_EQ(QFont::substitutes(u8("宋体")).join(u'|').toLower(),
              QStringLiteral("ar pl uming cn|wenquanyi zen hei"));
    EXPECT_TRUE(Font_Substitutes(u8("Arial")).isEmpty());
}

// ------------------------------------------------------------ position rules

TEST_F(DrawTargetTest, PrintingMovesTheCurrentPosition) {
    RecordingTarget t([](const QString& s, const TargetFont&) { return 100.0 * s.size(); },
                      [](const QString&, const TargetFont&) { return 200.0; });
    t.setCurrentX(500);
    t.setCurrentY(700);
    t.Print(QStringLiteral("AB"), false);
    EXPECT_DOUBLE_EQ(t.CurrentX(), 700);
    EXPECT_DOUBLE_EQ(t.CurrentY(), 700);
    t.Print(QStringLiteral("C"), true);
    EXPECT_DOUBLE_EQ(t.CurrentX(), 0);
    EXPECT_DOUBLE_EQ(t.CurrentY(), 900);
    // An empty text with a line end still moves down one line.
    t.Print(QString(), true);
    EXPECT_DOUBLE_EQ(t.CurrentY(), 1100);

    // Line leaves the position at its end point, and LineTo starts there: (30,40) to (50,60).
    t.Line(10, 20, 30, 40, Qt::black);
    EXPECT_DOUBLE_EQ(t.CurrentX(), 30);
    EXPECT_DOUBLE_EQ(t.CurrentY(), 40);
    t.LineTo(50, 60, Qt::red);
    const DrawCall last = t.calls().last();
    EXPECT_EQ(last.kind, DrawCall::Line);
    EXPECT_EQ((QList<double>{last.x, last.y, last.x2, last.y2}), (QList<double>{30, 40, 50, 60}));
    EXPECT_EQ(last.colour, QColor(Qt::red));

    // Each Print is recorded at the position before it moved, so the second one stands at x 700.
    const QList<DrawCall> prints = t.calls(DrawCall::Print);
    ASSERT_EQ(prints.size(), 3);
    EXPECT_EQ(prints[0].text, QStringLiteral("AB"));
    EXPECT_DOUBLE_EQ(prints[0].x, 500);
    EXPECT_DOUBLE_EQ(prints[0].y, 700);
    EXPECT_DOUBLE_EQ(prints[1].x, 700);
    EXPECT_TRUE(prints[1].lineEnd);
}

TEST_F(DrawTargetTest, FontStateAndRefusedSizes) {
    RecordingTarget t;
    t.setFontName(u8("黑体"));
    t.setFontSize(10);
    // Zero and negative sizes leave the size at 10.
    t.setFontSize(0); // refused: a font has a size
    t.setFontSize(-3);
    t.setFontBold(true);
    t.setForeColor(Qt::blue);
    t.Print(QStringLiteral("x"), false);
    const DrawCall print = t.calls(DrawCall::Print).first();
    EXPECT_EQ(print.font.name, u8("黑体"));
    EXPECT_DOUBLE_EQ(print.font.size, 10);
    EXPECT_TRUE(print.font.bold);
    EXPECT_FALSE(print.font.italic);
    EXPECT_EQ(print.font.colour, QColor(Qt::blue));
    // Default metrics: full width for Chinese, half for ASCII, 20 twips a point.
    EXPECT_DOUBLE_EQ(t.TextWidth(u8("众A")), 300);
    EXPECT_DOUBLE_EQ(t.TextHeight(u8("重")), 200);
}

TEST_F(DrawTargetTest, RecordingInFrontOfAnotherTargetMeasuresWithIt) {
    QImage img = whiteImage(200, 100, 96);
    {
        ImageTarget image(img, 96 / 1440.0);
        RecordingTarget t(image);
        t.setFontName(u8("宋体"));
        t.setFontSize(12);
        // Wrapped around the image target, the recorder measures with the image's real font.
        EXPECT_DOUBLE_EQ(t.TextWidth(u8("众")), image.TextWidth(u8("众")));
        t.setCurrentX(150);
        t.setCurrentY(150);
        t.Print(u8("众"), false);
        EXPECT_DOUBLE_EQ(image.CurrentX(), 150 + image.TextWidth(u8("众")));
        EXPECT_EQ(image.FontName(), u8("宋体"));
        // The two setters for font, the two for position and Print make 5. The TextWidth calls are
        // not recorded.
        EXPECT_EQ(t.calls().size(), 5);
    }
    EXPECT_FALSE(inkBox(img).isNull()); // drawn on the image
}

// ------------------------------------------------------------ twips on devices

namespace {

struct DeviceCase {
    const char* name;
    int dpi;
};

class DrawTargetDevices : public ::testing::TestWithParam<DeviceCase> {
protected:
    static void SetUpTestSuite() { Install_Font_Substitutions(); }
};

} // namespace

// The font is sized in points for the device whatever its resolution: a
// full-width character of a 12 point font is 12 points wide.
TEST_P(DrawTargetDevices, FontsKeepTheirPointSize) {
    QImage img = whiteImage(100, 100, GetParam().dpi);
    ImageTarget t(img, GetParam().dpi / 1440.0);
    t.setFontName(u8("宋体"));
    t.setFontSize(12);
    // Screen resolutions round advances to whole pixels.
    const double pixel = 1440.0 / GetParam().dpi;
    EXPECT_NEAR(t.TextWidth(u8("众")), kTwelvePointTwips, pixel);
    EXPECT_NEAR(t.TextWidth(u8("众众众众")), 4 * kTwelvePointTwips, 4 * pixel);
    // At 6 points a full-width character is 120 twips.
    t.setFontSize(6);
    EXPECT_NEAR(t.TextWidth(u8("众")), kTwelvePointTwips / 2, pixel);
}

// Boxes set their whole font one property after another, mostly to what it
// was already: every change of size, weight or face still measures with the
// font set, also when it goes back to one measured before.
TEST_P(DrawTargetDevices, MeasuringFollowsEveryFontChange) {
    QImage img = whiteImage(100, 100, GetParam().dpi);
    ImageTarget t(img, GetParam().dpi / 1440.0);
    const QString text = QStringLiteral("WWWW");
    t.setFontName(u8("宋体"));
    t.setFontSize(12);
    const double regular = t.TextWidth(text);
    t.setForeColor(Qt::red); // the colour changes no glyph
    t.setFontName(u8("宋体"));
    t.setFontSize(12);
    EXPECT_DOUBLE_EQ(t.TextWidth(text), regular);
    t.setFontSize(24);
    // Double size doubles the width, within 8 pixels for four characters.
    EXPECT_NEAR(t.TextWidth(text), 2 * regular, 8 * 1440.0 / GetParam().dpi);
    t.setFontSize(12);
    EXPECT_DOUBLE_EQ(t.TextWidth(text), regular);
    t.setFontName(u8("黑体"));
    // 黑体 must measure differently from 宋体. Going back must give the first width again, not a width
    // from the font used before.
    EXPECT_NE(t.TextWidth(text), regular);
    t.setFontName(u8("宋体"));
    EXPECT_DOUBLE_EQ(t.TextWidth(text), regular);
}

INSTANTIATE_TEST_SUITE_P(DrawTarget, DrawTargetDevices,
                         ::testing::Values(DeviceCase{"screen", 96}, DeviceCase{"fax", 200},
                                           DeviceCase{"printer", 300}, DeviceCase{"fine", 1200}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(DrawTargetTest, TwipsBecomeDevicePixels) {
    // 0.1 pixel per twip: 100 twips are 10 pixels.
    QImage img = whiteImage(200, 120, 144);
    {
        ImageTarget t(img, 0.1);
        // 120 px at 0.1 px a twip is 1200 twips.
        EXPECT_DOUBLE_EQ(t.ScaleHeight(), 1200);
        t.Line(100, 300, 1500, 300, Qt::black); // pixel row 30, x 10..150
        t.Line(1800, 100, 1800, 1000, Qt::red); // pixel column 180
    }
    EXPECT_TRUE(isDark(img.pixel(80, 30)));
    // The line is thin: pixel row 33 stays light, and so do pixels outside x 10..150.
    EXPECT_FALSE(isDark(img.pixel(80, 33)));
    EXPECT_FALSE(isDark(img.pixel(5, 30)));
    EXPECT_FALSE(isDark(img.pixel(155, 30)));
    EXPECT_EQ(img.pixel(180, 50), qRgb(255, 0, 0));
    // The red column is narrow enough that two pixels to the right is still white.
    EXPECT_EQ(img.pixel(182, 50), qRgb(255, 255, 255));
}

TEST_F(DrawTargetTest, TextStandsBelowItsPosition) {
    QImage img = whiteImage(400, 200, 144);
    {
        ImageTarget t(img, 0.1);
        t.setFontName(u8("黑体"));
        t.setFontSize(20);
        // 1000,500 twips are 100,50 px. 20 points at 144 dpi is a 40 px cell.
        t.setCurrentX(1000);
        t.setCurrentY(500);
        t.Print(u8("重"), false);
    }
    const QRect ink = inkBox(img);
    ASSERT_FALSE(ink.isNull());
    // The line's top at 50 px, its left edge at 100 px; the glyph fills
    // most of its 40 px cell.
    EXPECT_GE(ink.top(), 50);
    EXPECT_LE(ink.top(), 58);
    EXPECT_GE(ink.left(), 100);
    EXPECT_LE(ink.left(), 106);
    EXPECT_GT(ink.height(), 25);
}

TEST_F(DrawTargetTest, PicturesAreStretchedToTheirRectangle) {
    QImage picture(2, 2, QImage::Format_RGB32);
    picture.fill(qRgb(0, 0, 255));
    QImage img = whiteImage(100, 100, 96);
    {
        ImageTarget t(img, 0.1);
        t.PaintPicture(picture, 100, 200, 500, 300); // pixels 10..60 x 20..50
    }
    EXPECT_EQ(img.pixel(10, 20), qRgb(0, 0, 255));
    // Pixel 59,49 is inside, while 60 and 50 are outside, so the rectangle's right and bottom
    // edges are exclusive.
    EXPECT_EQ(img.pixel(59, 49), qRgb(0, 0, 255));
    EXPECT_EQ(img.pixel(60, 30), qRgb(255, 255, 255));
    EXPECT_EQ(img.pixel(30, 50), qRgb(255, 255, 255));
    EXPECT_EQ(img.pixel(9, 30), qRgb(255, 255, 255));
}

namespace {

struct StyleCase {
    int style;
    int minInk; // pixels of a 200 px line that are drawn
    int maxInk;
};

class DrawTargetLineStyles : public ::testing::TestWithParam<StyleCase> {};

} // namespace

TEST_P(DrawTargetLineStyles, StyleDecidesWhichPartsAreDrawn) {
    QImage img = whiteImage(220, 20, 96);
    {
        ImageTarget t(img, 96 / 1440.0);
        t.setDrawStyle(GetParam().style);
        // At 96 dpi a pixel is 15 twips. The line starts at 150 twips (10 px) and is 3000 twips
        // long (200 px), and ink is counted on row 10 for x 10..209.
        t.Line(150, 150, 150 + 200 * 15, 150, Qt::black); // row 10, x 10..210
    }
    int ink = 0;
    for (int x = 10; x < 210; ++x)
        ink += isDark(img.pixel(x, 10)) ? 1 : 0;
    // Style 1 draws 18 of every 24 pixels, about 150 of 200, and style 2 about half. Style 5 draws
    // nothing, and styles 0 and 6 draw the whole line.
    EXPECT_GE(ink, GetParam().minInk);
    EXPECT_LE(ink, GetParam().maxInk);
}

// Dashes as a screen draws them: 18 on 6 off, dots 3 on 3 off.
INSTANTIATE_TEST_SUITE_P(DrawTarget, DrawTargetLineStyles,
                         ::testing::Values(StyleCase{0, 199, 200}, StyleCase{6, 199, 200},
                                           StyleCase{1, 140, 160}, StyleCase{2, 90, 110},
                                           StyleCase{5, 0, 0}));

// ------------------------------------------------------------ printer

TEST_F(DrawTargetTest, PdfPlacesTextAtItsTwips) {
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("t.pdf"));
    QPrinter printer(QPrinter::HighResolution);
    setUpPdf(printer, file, QSizeF(100, 50));
    {
        PrinterTarget t(printer);
        ASSERT_TRUE(t.isActive());
        // The drawing area is the whole sheet (rounded to whole points).
        EXPECT_NEAR(t.ScaleHeight(), 50 / 25.4 * 1440, 10);
        t.setFontName(u8("宋体"));
        t.setFontSize(12);
        EXPECT_DOUBLE_EQ(t.TextWidth(u8("众")), kTwelvePointTwips);
        // At 20 twips a point, 1701 twips is 85.05 pt and 1134 is 56.7 pt, the values the PDF
        // boxes are checked against.
        t.setCurrentX(1701); // 30 mm
        t.setCurrentY(1134); // 20 mm
        t.Print(u8("众重"), true);
        t.setCurrentX(1701);
        t.Print(u8("第二"), false);
        EXPECT_TRUE(t.newPage());
        t.setCurrentX(567);
        t.setCurrentY(567);
        t.Print(u8("次页"), false);
        EXPECT_TRUE(t.end());
    }
    const QList<PdfWord> words = pdfWords(file);
    ASSERT_EQ(words.size(), 3);
    EXPECT_EQ(words[0].text, u8("众重"));
    EXPECT_NEAR(words[0].xMin, 85.05, 0.1);
    // Two full-width characters at 12 points span 24 points.
    EXPECT_NEAR(words[0].xMax, 85.05 + 24, 0.1);
    EXPECT_NEAR(words[0].yMin, 56.7, 0.3);
    // The second line stands one line height below.
    EXPECT_EQ(words[1].text, u8("第二"));
    EXPECT_NEAR(words[1].xMin, 85.05, 0.1);
    QFont f(u8("宋体"));
    f.setPointSizeF(12);
    // Line spacing in the printer's device pixels, × 72 / resolution, gives points.
    const double lineHeightPt = QFontMetricsF(f, &printer).lineSpacing() * 72 / printer.resolution();
    EXPECT_NEAR(words[1].yMin - words[0].yMin, lineHeightPt, 0.05);
    EXPECT_EQ(words[2].text, u8("次页"));
    EXPECT_NEAR(words[2].xMin, 28.35, 0.1);
}

TEST_F(DrawTargetTest, PrinterThatCannotStartDrawsNothing) {
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    // The folder does not exist, so the printer cannot begin. Measuring and moving the position
    // must still work, while newPage reports failure.
    printer.setOutputFileName(QStringLiteral("/nonexistent-folder/x.pdf"));
    PrinterTarget t(printer);
    EXPECT_FALSE(t.isActive());
    t.setFontSize(12);
    t.Print(u8("众"), true); // no crash, position still moves
    EXPECT_GT(t.CurrentY(), 0);
    EXPECT_GT(t.TextWidth(u8("众")), 0);
    EXPECT_FALSE(t.newPage());
}

// ------------------------------------------------------------ pictures

TEST_F(DrawTargetTest, PicturesLoadByContent) {
    QTemporaryDir dir;
    QImage blue(4, 3, QImage::Format_RGB32);
    blue.fill(qRgb(0, 0, 255));
    // A JPEG under a misleading extension, a TIFF, and a file that is no picture.
    ASSERT_TRUE(blue.save(dir.filePath(QStringLiteral("a.bmp")), "JPEG"));
    ASSERT_TRUE(blue.save(dir.filePath(QStringLiteral("b.tif")), "TIFF"));
    QFile bad(dir.filePath(QStringLiteral("c.jpg")));
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    bad.write("not a picture at all");
    bad.close();

    // The picture is recognised by its content: a JPEG named .bmp still loads at 4×3. A text file,
    // a missing file and an empty path all give a null image.
    EXPECT_EQ(Load_Picture(dir.filePath(QStringLiteral("a.bmp"))).size(), QSize(4, 3));
    EXPECT_EQ(Load_Picture(dir.filePath(QStringLiteral("b.tif"))).pixel(1, 1), qRgb(0, 0, 255));
    EXPECT_TRUE(Load_Picture(dir.filePath(QStringLiteral("c.jpg"))).isNull());
    EXPECT_TRUE(Load_Picture(dir.filePath(QStringLiteral("missing.png"))).isNull());
    EXPECT_TRUE(Load_Picture(QString()).isNull());
}
