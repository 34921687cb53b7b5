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

using namespace jh;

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
