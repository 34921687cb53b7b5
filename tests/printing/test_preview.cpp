// The print preview: paper, zoom and its limits, layout, page and document
// commands, printing from the preview, and the page as it is drawn.
#include "printing/PreviewModel.h"

#include "core/AppState.h"
#include "output/PrintDocument.h"
#include "printing/frmPreView.h"
#include "PrintingFixture.h"
#include "support/OtherConnection.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QImage>
#include <QLabel>
#include <QMouseEvent>
#include <QPrinter>
#include <QProcess>
#include <QScopeGuard>
#include <QScreen>
#include <QTest>
#include <QTimer>

using namespace jh;
using jh::test::u8;

namespace {

constexpr double kA4W = 11907, kA4H = 16839.9;

class PreviewTest : public test::PrintingFixture {
protected:
    void SetUp() override { makeTemplate(9); }

    void setting(const char* key, const QString& value, const QString& remark = QString()) {
        Save_File_Setting(path, u8(key), value, remark);
    }

    PreviewModel open(int32_t doc) {
        PreviewModel m;
        m.FileName = path;
        m.DocID = doc;
        EXPECT_TRUE(m.Load());
        return m;
    }
};

struct PaperCase {
    const char* width;
    const char* height;
    const char* orientation;
    double sheetW, sheetH;
};

TEST_F(PreviewTest, PaperFollowsSizeAndOrientation) {
    const PaperCase cases[] = {
        {"210", "297", "1", kA4W, kA4H},
        {"210", "297", "2", kA4H, kA4W},
        {"", "297", "1", kA4W, kA4H},
        {"241", "0", "2", kA4H, kA4W},
        {"241", "93", "1", 241 * 56.7, 93 * 56.7},
    };
    for (const PaperCase& c : cases) {
        setting("纸张宽度", u8(c.width));
        setting("纸张高度", u8(c.height));
        setting("Orientation", u8(c.orientation));
        const PreviewModel m = open(0);
        EXPECT_NEAR(m.PaperWidth, c.sheetW, 1e-6) << c.width << " " << c.orientation;
        EXPECT_NEAR(m.PaperHeight, c.sheetH, 1e-6) << c.width << " " << c.orientation;
    }
}

TEST_F(PreviewTest, ZoomFitsClicksAndSteps) {
    PreviewModel m = open(0);
    m.Fit(15360, 9000);
    EXPECT_EQ(m.zoomText, QStringLiteral("53"));
    m.Fit(100000, 100000);
    EXPECT_EQ(m.zoomText, QStringLiteral("100"));

    const std::pair<const char*, const char*> clicks[] = {
        {"150", "125"}, {"99", "124"}, {"100", "75"}, {"75", "100"}};
    for (const auto& [before, after] : clicks) {
        m.zoomText = u8(before);
        m.Click();
        EXPECT_EQ(m.zoomText, u8(after)) << before;
    }
    m.zoomText = u8("130");
    m.DoubleClick();
    EXPECT_EQ(m.zoomText, QStringLiteral("100"));

    struct Step {
        const char* key;
        const char* before;
        const char* after;
    };
    const Step steps[] = {{"P+", "175", "200"}, {"P+", "180", "180"}, {"P-", "30", "5"},
                          {"P-", "25", "25"},   {"P+", "abc", "abc"}, {"实际大小", "37", "100"}};
    for (const Step& s : steps) {
        m.zoomText = u8(s.before);
        EXPECT_TRUE(m.ActivebarInfo(u8(s.key)));
        EXPECT_EQ(m.zoomText, u8(s.after)) << s.key << " " << s.before;
    }
    m.frameWidth = 200000;
    m.frameHeight = 200000;
    EXPECT_TRUE(m.ActivebarInfo(QStringLiteral("P+-")));
    EXPECT_EQ(m.zoomText, QStringLiteral("100"));
}

TEST_F(PreviewTest, ZoomIsClampedButTheTextStays) {
    PreviewModel m = open(0);
    const std::pair<const char*, int> cases[] = {
        {"5", 10}, {"abc", 10}, {"250", 200}, {"62.5", 62}, {"63.5", 64}};
    for (const auto& [text, used] : cases) {
        m.zoomText = u8(text);
        EXPECT_EQ(m.zoomUsed(), used) << text;
        EXPECT_EQ(m.zoomText, u8(text));
    }
    m.zoomText = QStringLiteral("5");
    EXPECT_TRUE(m.cursorZoomsIn());
    m.zoomText = QStringLiteral("100");
    EXPECT_FALSE(m.cursorZoomsIn());
    // At 100 the sheet is the paper at 15 twips a pixel.
    EXPECT_EQ(m.sheetPixels(), QSize(794, 1123));
    EXPECT_NEAR(m.zoomRatio(), 1.0, 0.001);
}

TEST_F(PreviewTest, LayoutCentresASmallSheetAndScrollsALargeOne) {
    PreviewModel m = open(0);
    m.zoomText = QStringLiteral("50");
    const QSize px = m.sheetPixels();
    const double w = px.width() * 15.0, h = px.height() * 15.0;
    PreviewModel::Layout l = m.layout(w * 2, h * 2);
    EXPECT_FALSE(l.hsVisible);
    EXPECT_FALSE(l.vsVisible);
    EXPECT_DOUBLE_EQ(l.sheet.x(), w / 2);
    EXPECT_DOUBLE_EQ(l.frame.width(), w * 2);
    // Exactly as wide as the page area: at the left, with a bar of no range.
    l = m.layout(w, h * 2);
    EXPECT_TRUE(l.hsVisible);
    EXPECT_EQ(l.hsMax, 0);
    EXPECT_DOUBLE_EQ(l.sheet.x(), 0);
    EXPECT_DOUBLE_EQ(l.frame.height(), h * 2 - 255);
    // Taller than the client: the vertical bar takes room from the width.
    l = m.layout(w * 2, h / 2);
    EXPECT_TRUE(l.vsVisible);
    EXPECT_DOUBLE_EQ(l.frame.width(), w * 2 - 255);
    EXPECT_EQ(l.vsMax, static_cast<int>(std::ceil((h - h / 2) / 56.7)));
}

TEST_F(PreviewTest, StoredDocumentsStepThroughTheirIds) {
    test::TemplateFixture(path).execute(QStringLiteral("delete from [TaoDa] where [id] not in (3, 7, 9)"));
    PreviewModel m = open(7);
    using S = PreviewModel::ToolStates;
    EXPECT_EQ(m.documentTools(), (S{true, true, true, true}));
    m.ActivebarInfo(QStringLiteral("NextD"));
    EXPECT_EQ(m.DocID, 9);
    EXPECT_EQ(m.documentTools(), (S{true, true, false, false}));
    m.ActivebarInfo(QStringLiteral("FirstD"));
    EXPECT_EQ(m.DocID, 3);
    EXPECT_EQ(m.documentTools(), (S{false, false, true, true}));
    m.ActivebarInfo(QStringLiteral("PreD"));
    EXPECT_EQ(m.DocID, 0); // nothing before: the template's sample values
    EXPECT_EQ(m.documentTools(), S{});
}

TEST_F(PreviewTest, TemporaryDocumentsStepThroughTheirNegativeIds) {
    const test::TemplateFixture t(path);
    for (int id : {-1, -2, -3})
        t.value(id, u8("名称"), QStringLiteral("T%1").arg(id));
    PreviewModel m = open(-1);
    using S = PreviewModel::ToolStates;
    EXPECT_EQ(m.documentTools(), (S{true, true, false, false}));
    m.ActivebarInfo(QStringLiteral("PreD"));
    EXPECT_EQ(m.DocID, -2);
    m.ActivebarInfo(QStringLiteral("FirstD"));
    EXPECT_EQ(m.DocID, -3);
    t.execute(QStringLiteral("delete from [td_Item] where [TaoDa_id] < -1"));
    EXPECT_EQ(open(-1).documentTools(), S{});
}

TEST_F(PreviewTest, PagesAndTheirToolsAndLabels) {
    test::TemplateFixture(path).box({.item = u8("名称"), .page = 2});
    PreviewModel m = open(1);
    using S = PreviewModel::ToolStates;
    EXPECT_EQ(m.pageCountCaption(), u8("共3页"));
    EXPECT_EQ(m.pageCaption(), u8("第0页"));
    EXPECT_EQ(m.pageTools(), (S{false, false, true, true}));
    m.ActivebarInfo(QStringLiteral("NextP"));
    EXPECT_EQ(m.pageTools(), (S{true, true, true, true}));
    m.ActivebarInfo(QStringLiteral("LastP"));
    EXPECT_EQ(m.currentPage(), 2);
    EXPECT_EQ(m.pageTools(), (S{true, true, false, false}));
    m.ActivebarInfo(QStringLiteral("NextP")); // beyond the end: nothing
    EXPECT_EQ(m.currentPage(), 2);
    // A key not in the table changes nothing and asks for no refresh.
    EXPECT_FALSE(m.ActivebarInfo(QStringLiteral("Nothing")));
    // Document changes keep the page.
    m.ActivebarInfo(QStringLiteral("NextD"));
    EXPECT_EQ(m.DocID, 2);
    EXPECT_EQ(m.currentPage(), 2);

    test::TemplateFixture(path).execute(QStringLiteral("delete from [Coordinate] where [Page] <> 0"));
    EXPECT_EQ(open(1).pageTools(), S{});
}

TEST_F(PreviewTest, PrintingCountsOnThePreviewedDocument) {
    test::TemplateFixture(path).execute(QStringLiteral("delete from [TaoDa] where [id] not in (7, 9)"));
    PreviewModel m = open(7);
    m.ActivebarInfo(QStringLiteral("NextD"));
    m.ActivebarInfo(QStringLiteral("NextP"));
    EXPECT_FALSE(m.ActivebarInfo(QStringLiteral("Print")));
    EXPECT_FALSE(m.ActivebarInfo(QStringLiteral("PrintAll")));
    const QStringList files = pdfs();
    ASSERT_EQ(files.size(), 2);
    QList<int> pages;
    for (const QString& f : files)
        pages.append(test::Pdf_Page_Sizes(f).size());
    std::sort(pages.begin(), pages.end());
    EXPECT_EQ(pages, (QList<int>{1, 2}));
    EXPECT_EQ(printCount(9), 2);
    EXPECT_EQ(printCount(7), 0);
    // The sample values print without a count.
    PreviewModel sample = open(0);
    sample.ActivebarInfo(QStringLiteral("Print"));
    EXPECT_EQ(pdfs().size(), 3);
}

TEST_F(PreviewTest, TheBackgroundIsShownWhenSwitchedOn) {
    // A red picture of 10 x 10 mm at 254 dots per inch for page 1, none that
    // loads for page 0.
    QImage red(100, 100, QImage::Format_RGB32);
    red.fill(Qt::red);
    red.setDotsPerMeterX(10000);
    red.setDotsPerMeterY(10000);
    ASSERT_TRUE(red.save(folder.file(QStringLiteral("bg1.png"))));
    setting("BackPicture", u8("File.Path\\bg1.png"), QStringLiteral("1"));
    setting("BackPicture", folder.file(QStringLiteral("missing.png")), QStringLiteral("0"));
    PreviewModel m = open(1);
    m.zoomText = QStringLiteral("100");
    const auto isRed = [](const QImage& img, int x, int y) {
        return img.pixelColor(x, y) == QColor(Qt::red);
    };
    EXPECT_FALSE(isRed(m.Paint_Page(), 5, 5));
    m.ActivebarInfo(QStringLiteral("NextP"));
    QImage page = m.Paint_Page();
    // 10 mm at 96 dots per inch is 37.8 pixels.
    EXPECT_TRUE(isRed(page, 5, 5));
    EXPECT_TRUE(isRed(page, 36, 36));
    EXPECT_FALSE(isRed(page, 40, 40));
    m.zoomText = QStringLiteral("50");
    page = m.Paint_Page();
    EXPECT_TRUE(isRed(page, 17, 17));
    EXPECT_FALSE(isRed(page, 20, 20));
    m.ActivebarInfo(QStringLiteral("Image"));
    EXPECT_FALSE(m.imageShown);
    EXPECT_FALSE(isRed(m.Paint_Page(), 5, 5));
    // Back to page 0: its picture does not load, and page 1's is not kept.
    m.ActivebarInfo(QStringLiteral("Image"));
    m.ActivebarInfo(QStringLiteral("FirstP"));
    EXPECT_FALSE(isRed(m.Paint_Page(), 5, 5));
}

TEST_F(PreviewTest, ValuesAreDrawnAtTheZoom) {
    PreviewModel m = open(1);
    const auto inked = [](const QImage& img) {
        int n = 0;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x)
                if (qGray(img.pixel(x, y)) < 250) ++n;
        return n;
    };
    m.zoomText = QStringLiteral("100");
    const int full = inked(m.Paint_Page());
    m.zoomText = QStringLiteral("50");
    const int half = inked(m.Paint_Page());
    EXPECT_GT(full, 0);
    // Text at half the size inks about a quarter of the pixels.
    EXPECT_GT(half, full / 8);
    EXPECT_LT(half, full / 2);
}

TEST_F(PreviewTest, ThePreviewIsThePrintedPage) {
    // Larger values, so that the comparison has ink to compare.
    const test::TemplateFixture t(path);
    t.execute(u8("update [td_Item] set [Content]='北京市海淀区中关村大街一号 No. 12345' where [TaoDa_id]=1"));
    t.execute(u8("update [Coordinate] set [FontSize]=16, [X1]=180"));
    const auto printer = Make_Printer(Pdf_Printer_Name());
    Print_Document(*printer, path, 1, 0);
    ASSERT_EQ(pdfs().size(), 1);
    QProcess render;
    const QString prefix = folder.file(QStringLiteral("page"));
    render.start(QStringLiteral("pdftoppm"),
                 {QStringLiteral("-r"), QStringLiteral("96"), QStringLiteral("-png"),
                  QStringLiteral("-singlefile"), pdfs().first(), prefix});
    if (!render.waitForFinished(60000) || render.exitCode() != 0) GTEST_SKIP() << "pdftoppm is not there";
    const QImage paper = QImage(prefix + QStringLiteral(".png")).convertToFormat(QImage::Format_RGB32);

    PreviewModel m = open(1);
    m.zoomText = QStringLiteral("100");
    const QImage sheet = m.Paint_Page();
    ASSERT_EQ(sheet.size(), paper.size());
    // The ink of the two stands in the same place at the same size. Glyph
    // advances measured at screen resolution run slightly apart from the
    // printer's along a line, so the right edge is allowed 2 % of the line.
    const auto inkBox = [](const QImage& img) {
        QRect box;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x)
                if (qGray(img.pixel(x, y)) < 128) box |= QRect(x, y, 1, 1);
        return box;
    };
    const QRect a = inkBox(sheet), b = inkBox(paper);
    ASSERT_FALSE(a.isEmpty());
    EXPECT_NEAR(a.left(), b.left(), 2);
    EXPECT_NEAR(a.top(), b.top(), 2);
    EXPECT_NEAR(a.bottom(), b.bottom(), 2);
    EXPECT_NEAR(a.width(), b.width(), b.width() / 50.0 + 2);
}

TEST_F(PreviewTest, AutomaticItemsAreRecomputedOncePerDocumentReached) {
    // The load brings its document up to date; the painting then has
    // nothing to do.
    PreviewModel m = open(1);
    EXPECT_EQ(m.LastRefreshedDoc, 1);
    m.Paint_Page();
    EXPECT_EQ(m.LastRefreshedDoc, 1);
    m.ActivebarInfo(QStringLiteral("NextD"));
    m.Paint_Page();
    EXPECT_EQ(m.LastRefreshedDoc, 2);
    PreviewModel sample = open(0);
    sample.Paint_Page();
    EXPECT_FALSE(sample.LastRefreshedDoc.has_value());
}

// Opened as the program opens it, through exec(): the first fit is made on
// the maximised window, so the sheet fills the page area in the direction
// that limits it.
TEST_F(PreviewTest, ThePreviewOpensFittedToItsMaximisedWindow) {
    struct Case {
        const char* width;
        const char* height;
        bool byWidth; // the limiting direction
    } cases[] = {
        {"241", "93", true}, // a bill fills the width
        {"", "", false},     // no paper size: an A4 sheet fills the height
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        setting("纸张宽度", u8(c.width));
        setting("纸张高度", u8(c.height));
        setting("Orientation", QStringLiteral("1"));
        frmPreView window;
        window.FileName = path;
        window.DocID = 0;
        QSize area, sheet, shownIn;
        bool maximised = false;
        QTimer look;
        look.setInterval(10);
        QObject::connect(&look, &QTimer::timeout, [&] {
            if (!window.isVisible() || window.sheet().isNull()) return;
            look.stop();
            area = window.Frame1->parentWidget()->size();
            sheet = window.Prv->size();
            shownIn = window.size();
            maximised = window.isMaximized();
            window.ActivebarInfo(QStringLiteral("Exit"));
        });
        look.start();
        window.exec();

        ASSERT_TRUE(maximised);
        const QSize screen = window.screen()->availableGeometry().size();
        EXPECT_GE(shownIn.width(), screen.width() * 0.9);
        EXPECT_GE(shownIn.height(), screen.height() * 0.9);
        EXPECT_LE(sheet.width(), area.width());
        EXPECT_LE(sheet.height(), area.height());
        if (c.byWidth)
            EXPECT_GE(sheet.width(), area.width() * 0.97) << sheet.width() << " of " << area.width();
        else
            EXPECT_GE(sheet.height(), area.height() * 0.97) << sheet.height() << " of " << area.height();
    }
}

TEST_F(PreviewTest, TheWindowFitsAtItsFirstShowingAndZoomsOnClicks) {
    frmPreView window;
    window.FileName = path;
    window.DocID = 7;
    window.Form_Load();
    window.resize(1000, 700);
    window.show();
    QCoreApplication::processEvents(); // the first activation
    ASSERT_FALSE(window.sheet().isNull());
    const QString fitted = window.zoomBox()->currentText();
    EXPECT_LT(fitted.toInt(), 100);
    EXPECT_EQ(window.model().pageCaption(), u8("第0页"));
    QTest::mouseClick(window.Prv, Qt::LeftButton);
    EXPECT_EQ(window.zoomBox()->currentText(), QString::number(fitted.toInt() + 25));
    EXPECT_EQ(window.Prv->size(), window.model().sheetPixels());
    window.ActivebarInfo(QStringLiteral("实际大小"));
    EXPECT_EQ(window.sheet().size(), QSize(794, 1123));
    window.ActivebarInfo(QStringLiteral("NextD"));
    EXPECT_EQ(window.DocID, 8);
    window.ActivebarInfo(QStringLiteral("Exit"));
    EXPECT_FALSE(window.isVisible());
}

// A template another program holds: the preview cannot read its pages and
// paper, says so in the one wording and does not open; once the file is let
// go it shows the pages.
TEST_F(PreviewTest, OnAHeldTemplateThePreviewSaysSoAndDoesNotOpen) {
    const int busy = Set_Busy_Timeout(50);
    const auto restore = qScopeGuard([&] { Set_Busy_Timeout(busy); });
    const auto run = [&] {
        frmPreView window;
        window.FileName = path;
        window.DocID = 1;
        QString shownCount;
        QTimer::singleShot(0, &window, [&] {
            if (!window.isVisible()) return;
            for (QLabel* label : window.findChildren<QLabel*>())
                if (label->text().startsWith(u8("共"))) shownCount = label->text();
            window.reject();
        });
        const int result = window.exec();
        return std::pair(result, shownCount);
    };
    {
        const test::OtherConnection other(path, test::OtherConnection::Hold::Exclusive);
        EXPECT_EQ(run(), std::pair(int(QDialog::Rejected), QString()));
    }
    EXPECT_EQ(messages.texts(), QStringList{u8("文件正被其它程序使用，请稍后再试")});
    messages.shown.clear();
    EXPECT_EQ(run(), std::pair(int(QDialog::Rejected), u8("共2页")));
    EXPECT_TRUE(messages.shown.isEmpty()) << messages.texts().join(u'|').toStdString();
}

// A page the held file does not let the preview read is told, and the
// preview stays on the page it showed, instead of showing a page without
// values; once the file is let go the page is drawn.
TEST_F(PreviewTest, APageTheHeldFileRefusesKeepsThePageShown) {
    const int busy = Set_Busy_Timeout(50);
    const auto restore = qScopeGuard([&] { Set_Busy_Timeout(busy); });
    frmPreView window;
    window.FileName = path;
    window.DocID = 1;
    window.Form_Load();
    window.resize(1000, 700);
    window.show();
    QCoreApplication::processEvents(); // the first activation
    ASSERT_FALSE(window.sheet().isNull());
    const QImage first = window.sheet();
    {
        const test::OtherConnection other(path, test::OtherConnection::Hold::Exclusive);
        window.ActivebarInfo(QStringLiteral("NextP"));
        window.ActivebarInfo(QStringLiteral("P+"));
    }
    EXPECT_EQ(messages.texts(),
              (QStringList{u8("文件正被其它程序使用，请稍后再试"), u8("文件正被其它程序使用，请稍后再试")}));
    messages.shown.clear();
    EXPECT_EQ(window.model().pageCaption(), u8("第0页"));
    EXPECT_EQ(window.sheet(), first);
    EXPECT_TRUE(window.isVisible());
    window.ActivebarInfo(QStringLiteral("NextP"));
    EXPECT_EQ(window.model().pageCaption(), u8("第1页"));
    EXPECT_NE(window.sheet(), first);
    EXPECT_TRUE(messages.shown.isEmpty()) << messages.texts().join(u'|').toStdString();
}

} // namespace
