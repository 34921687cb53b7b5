// The sheet on paper: widths, pages with repeated title rows, and the text a
// PDF printer receives.

#include "platform/base/Units.h"
#include "platform/draw/Fonts.h"
#include "platform/sheet/Sheet.h"
#include "platform/sheet/SheetPrinting.h"

#include <QPageSize>
#include <QPrinter>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>

using namespace jh;

namespace {

struct PdfWord {
    QString text;
    double xMin = 0, yMin = 0, xMax = 0, yMax = 0; // points
};

QList<PdfWord> pdfWords(const QString& pdf) {
    QProcess p;
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-bbox"), pdf, QStringLiteral("-")});
    p.waitForFinished(60000);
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

} // namespace

TEST(SheetPrinting, ColumnWidthsConvertBothWays) {
    for (int width : {0, 256, 2304, 20 * 256, 32767})
        EXPECT_NEAR(Twips_To_Column_Width(Column_Width_To_Twips(width)), width, 1) << width;
    // Ten characters: 75 pixels at 96 dpi.
    EXPECT_DOUBLE_EQ(Column_Width_To_Twips(2560), Device_To_Twips(75, 96));
}

TEST(SheetPrinting, TitleRowsRepeatOnEveryPage) {
    Sheet s;
    for (int r = 1; r <= 100; ++r)
        s.setNumber(r, 1, r);
    s.setTitleRows(4);
    const double row = Paginate_Sheet(s, {1, 1, 1, 1}, 1e6, 1.0).rowHeights[0];
    ASSERT_GE(row, Points_To_Twips(13.5));
    // Room for the four title rows and ten body rows.
    const SheetPages pages = Paginate_Sheet(s, {1, 1, 100, 1}, row * 14 + 1, 1.0);
    EXPECT_EQ(pages.titleRows, (QList<int>{1, 2, 3, 4}));
    ASSERT_EQ(pages.pages.size(), 10);
    EXPECT_EQ(pages.pages[0].first(), 5);
    EXPECT_EQ(pages.pages[0].size(), 10);
    EXPECT_EQ(pages.pages[9].last(), 100);
    // A row that does not fit goes to the next page, never lost or repeated.
    int body = 0;
    for (const QList<int>& p : pages.pages)
        body += int(p.size());
    EXPECT_EQ(body, 96);
}

TEST(SheetPrinting, APdfOfTheSheetHoldsItsCells) {
    Install_Font_Substitutions();
    QTemporaryDir dir;
    const QString pdf = dir.filePath(QStringLiteral("s.pdf"));
    Sheet s;
    s.setMaxCol(3);
    s.applyFormat({1, 1, 1, 3}, CellFormat{.fontSize = 16, .bold = true, .hAlign = HAlign::CentreAcross});
    s.setText(1, 1, QStringLiteral("统计汇总表"));
    s.setText(2, 1, QStringLiteral("客户"));
    s.setText(2, 3, QStringLiteral("金额"));
    s.setText(3, 1, QStringLiteral("甲公司"));
    s.setNumber(3, 3, 12.5);
    s.setTitleRows(2);
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(pdf);
    printer.setPageSize(QPageSize(QPageSize::A4));
    ASSERT_EQ(Print_Sheet(s, {1, 1, 3, 3}, printer), 1);
    QProcess p;
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
    ASSERT_TRUE(p.waitForFinished(60000));
    const QString text = QString::fromUtf8(p.readAllStandardOutput());
    for (const char* expected : {"统计汇总表", "客户", "金额", "甲公司", "12.5"})
        EXPECT_TRUE(text.contains(QString::fromUtf8(expected))) << expected << "\n" << text.toStdString();
    // The title stands centred over the three columns: right of the header's
    // first cell.
    const QStringList lines = text.split(u'\n');
    const qsizetype title = lines.indexOf(QRegularExpression(QStringLiteral(".*统计汇总表.*")));
    ASSERT_GE(title, 0);
    EXPECT_GT(lines[title].indexOf(QStringLiteral("统计")), 3);
}

// A text wider than its column is printed whole inside the column, over as
// many lines as it takes, as the sheet on screen shows it; its row grows so
// that the row below stays clear. Before, a centred "Sum(420369.66)" came out
// as "m(420369.6", cut on both sides by its cell's edges.
TEST(SheetPrinting, TextWiderThanItsColumnPrintsWholeInsideIt) {
    Install_Font_Substitutions();
    struct Case {
        const char* what;
        const char* text;
        CellFormat format;
        bool number = false;
    };
    const CellFormat statistic{
        .bold = true, .hAlign = HAlign::Centre, .vAlign = VAlign::Centre, .wrap = true};
    const std::vector<Case> cases = {
        {"a statistic centred in a wrapping cell", "Sum(420369.66)", statistic},
        {"a statistic with a space", "AVG(13.5) 420369.66", statistic},
        {"right-aligned, not wrapping", "制表日期：2024-03-05",
         CellFormat{.bold = true, .hAlign = HAlign::Right}},
        {"left-aligned, not wrapping", "甲乙丙丁戊己庚辛壬癸公司", CellFormat{.hAlign = HAlign::Left}},
        {"general text", "ABCDEFGHIJKLMNOPQRST", CellFormat{}},
        {"a number", "12345678901234.5", CellFormat{}, true},
        {"a short text stays on one line", "金额", statistic},
    };
    QTemporaryDir dir;
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString text = QString::fromUtf8(c.text);
        Sheet s;
        s.setMaxCol(3);
        // The neighbours hold texts: nothing may spill over them.
        s.setText(1, 1, QStringLiteral("左"));
        s.setText(1, 3, QStringLiteral("右"));
        if (c.number)
            s.setNumber(1, 2, text.toDouble());
        else
            s.setText(1, 2, text);
        s.applyFormat({1, 2, 1, 2}, c.format);
        s.setText(2, 2, QStringLiteral("下行"));

        const QString pdf = dir.filePath(QStringLiteral("w%1.pdf").arg(++n));
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(pdf);
        printer.setPageSize(QPageSize(QPageSize::A4));
        ASSERT_EQ(Print_Sheet(s, {1, 1, 2, 3}, printer), 1);

        const double origin = printer.pageLayout().paintRect(QPageLayout::Point).left();
        const double columnPoints = Twips_To_Points(Column_Width_To_Twips(Sheet::DefaultColumnWidth));
        const double left = origin + columnPoints;
        const double right = left + columnPoints;
        QList<PdfWord> cell;
        double below = -1;
        for (const PdfWord& w : pdfWords(pdf)) {
            if (w.text == QStringLiteral("下行"))
                below = w.yMin;
            else if (w.text != QStringLiteral("左") && w.text != QStringLiteral("右"))
                cell << w;
        }
        ASSERT_GT(below, 0);
        std::sort(cell.begin(), cell.end(), [](const PdfWord& a, const PdfWord& b) {
            return a.yMin + 1 < b.yMin || (std::abs(a.yMin - b.yMin) <= 1 && a.xMin < b.xMin);
        });
        QString printed;
        for (const PdfWord& w : cell) {
            printed += w.text;
            // Half a point of slack for the printer's own glyph widths.
            EXPECT_GE(w.xMin, left - 0.5) << w.text.toStdString();
            EXPECT_LE(w.xMax, right + 0.5) << w.text.toStdString();
            EXPECT_LE(w.yMax, below) << w.text.toStdString() << ": runs into the row below";
        }
        EXPECT_EQ(printed.toStdString(), QString(text).remove(u' ').toStdString());
        if (c.text == std::string("金额")) {
            EXPECT_EQ(cell.size(), 1);
        }
    }
}
