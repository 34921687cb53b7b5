// Saving the sheet as .xlsx and CSV, and reading layout workbooks back.

#include "platform/sheet/Sheet.h"
#include "platform/sheet/SheetFiles.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace jh;

namespace {

// A small report: a centred-across title, a header with lines, texts and
// numbers, a wide column.
Sheet Sample_Sheet() {
    // The column count is fixed at 3 before anything is written. The title is formatted before it
    // gets its text.
    Sheet s;
    s.setMaxCol(3);
    s.applyFormat({1, 1, 1, 3}, CellFormat{.fontSize = 16, .bold = true, .hAlign = HAlign::CentreAcross});
    s.setText(1, 1, QStringLiteral("[发票]统计汇总表"));
    const CellFormat header{.bold = true,
                            .hAlign = HAlign::Centre,
                            .vAlign = VAlign::Centre,
                            .wrap = true,
                            .left = BorderLine::Thin,
                            .top = BorderLine::Thin,
                            .right = BorderLine::Thin,
                            .bottom = BorderLine::Thin,
                            .insideV = BorderLine::Thin};
    s.applyFormat({2, 1, 2, 3}, header);
    s.setText(2, 1, QStringLiteral("客户"));
    s.setText(2, 2, QStringLiteral("金额"));
    s.setText(2, 3, QStringLiteral("日期"));
    s.setText(3, 1, QStringLiteral("甲公司"));
    s.setNumber(3, 2, 12.5);
    // This cell's own format supplies the Right alignment and the Hair top that the read-back test
    // checks.
    s.applyFormat({3, 2, 3, 2},
                  CellFormat{.hAlign = HAlign::Right, .left = BorderLine::Thin, .top = BorderLine::Hair});
    s.setText(3, 3, QStringLiteral("2003-7-1"));
    // Row 4 holds only a whole negative number. The other reader sees it as int, while 12.5 comes
    // back as float.
    s.setNumber(4, 2, -3);
    s.setColumnWidth(1, 20 * 256);
    // Rows 1 and 2 are marked as title rows.
    s.setTitleRows(2);
    return s;
}

} // namespace

// The round trip must match the text and kind of every cell in rows 1 to 4 and columns 1 to 3, and
// the formats checked below.
TEST(SheetXlsx, WrittenWorkbookReadsBackWithTextsNumbersFormatsAndWidths) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("报表.xlsx"));
    const Sheet s = Sample_Sheet();
    QString error;
    ASSERT_TRUE(Write_Sheet_Xlsx(s, path, &error)) << error.toStdString();

    Sheet back;
    ASSERT_TRUE(Read_Sheet_Xlsx(path, back, &error)) << error.toStdString();
    EXPECT_EQ(back.maxRow(), 4);
    EXPECT_EQ(back.maxCol(), 3);
    for (int r = 1; r <= 4; ++r)
        for (int c = 1; c <= 3; ++c) {
            EXPECT_EQ(back.text(r, c), s.text(r, c)) << r << "," << c;
            EXPECT_EQ(back.kind(r, c), s.kind(r, c)) << r << "," << c;
        }
    EXPECT_EQ(back.format(1, 3).hAlign, HAlign::CentreAcross);
    EXPECT_EQ(back.format(1, 1).fontSize, 16);
    EXPECT_TRUE(back.format(1, 1).bold);
    // Sample_Sheet never sets a font name, so this name comes from a default on the write or read
    // path.
    EXPECT_EQ(back.format(1, 1).fontName, QStringLiteral("宋体"));
    EXPECT_EQ(back.format(2, 2).left, BorderLine::Thin);
    EXPECT_EQ(back.format(2, 2).vAlign, VAlign::Centre);
    EXPECT_TRUE(back.format(2, 2).wrap);
    EXPECT_EQ(back.format(3, 2).hAlign, HAlign::Right);
    EXPECT_EQ(back.format(3, 2).top, BorderLine::Hair);
    // (4,2) holds a number but was never formatted, and the round trip must not give it a format.
    EXPECT_FALSE(back.hasFormat(4, 2));
    EXPECT_EQ(back.columnWidth(1), 20 * 256);
    // Column 2 was never sized, so it must keep the default width.
    EXPECT_EQ(back.columnWidth(2), Sheet::DefaultColumnWidth);
}

// A second, independent reader of the same file, where the system has one.
TEST(SheetXlsx, AnotherReaderSeesTheSameCellsNumbersAndWidths) {
    // The test runs only if python3 exists at this fixed path and can import openpyxl.
    const QString python = QStringLiteral("/usr/bin/python3");
    if (!QFileInfo::exists(python) ||
        QProcess::execute(python, {QStringLiteral("-c"), QStringLiteral("import openpyxl")}) != 0)
        GTEST_SKIP() << "python3-openpyxl is not installed";
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("r.xlsx"));
    ASSERT_TRUE(Write_Sheet_Xlsx(Sample_Sheet(), path));
    QProcess p;
    // The script prints rows 1 to 4, columns 1 to 3, as type:value separated by "|". It then
    // prints A1's alignment, bold flag and size, and column A's width rounded. The path to read
    // arrives as sys.argv[1].
    p.start(python, {QStringLiteral("-c"), QStringLiteral(R"(
import sys, openpyxl
ws = openpyxl.load_workbook(sys.argv[1]).worksheets[0]
for row in ws.iter_rows(min_row=1, max_row=4, max_col=3):
    print("|".join("%s:%s" % (type(c.value).__name__, c.value) for c in row))
print(ws["A1"].alignment.horizontal, ws["A1"].font.b, ws["A1"].font.sz)
print(round(ws.column_dimensions["A"].width))
)"),
                     path});
    ASSERT_TRUE(p.waitForFinished(60000));
    const QStringList lines = QString::fromUtf8(p.readAllStandardOutput()).split(u'\n');
    // Six printed lines end in a newline, so the split gives a trailing empty entry, and checking
    // for at least 6 is enough.
    ASSERT_GE(lines.size(), 6) << p.readAllStandardError().toStdString();
    EXPECT_EQ(lines[0], QStringLiteral("str:[发票]统计汇总表|NoneType:None|NoneType:None"));
    EXPECT_EQ(lines[1], QStringLiteral("str:客户|str:金额|str:日期"));
    EXPECT_EQ(lines[2], QStringLiteral("str:甲公司|float:12.5|str:2003-7-1"));
    EXPECT_EQ(lines[3], QStringLiteral("NoneType:None|int:-3|NoneType:None"));
    // CentreAcross is stored as the xlsx alignment centerContinuous, and font size 16 comes back
    // as a float.
    EXPECT_EQ(lines[4], QStringLiteral("centerContinuous True 16.0"));
    // Excel's stored width: 20 characters and the padding.
    EXPECT_EQ(lines[5], QStringLiteral("21"));
}

TEST(SheetXlsx, ADamagedWorkbookIsRefusedAndLeavesTheSheetCleared) {
    QTemporaryDir dir;
    const QString good = dir.filePath(QStringLiteral("good.xlsx"));
    ASSERT_TRUE(Write_Sheet_Xlsx(Sample_Sheet(), good));
    QFile in(good);
    ASSERT_TRUE(in.open(QIODevice::ReadOnly));
    const QByteArray bytes = in.readAll();

    struct Case {
        const char* name;
        QByteArray content;
    };
    // The cut case is the first half of a valid workbook's bytes. No file is written for the
    // missing case.
    const Case cases[] = {
        {"empty", QByteArray()},
        {"text", QByteArray("not a workbook at all")},
        {"cut", bytes.left(bytes.size() / 2)},
        {"missing", QByteArray()},
    };
    for (const Case& c : cases) {
        // The .vts suffix means the reader cannot rely on the file name to recognise a workbook.
        const QString path = dir.filePath(QString::fromUtf8(c.name) + QStringLiteral(".vts"));
        if (QByteArrayView(c.name) != "missing") {
            QFile out(path);
            ASSERT_TRUE(out.open(QIODevice::WriteOnly));
            out.write(c.content);
        }
        Sheet s = Sample_Sheet();
        // The target starts filled with Sample_Sheet, yet every failed read must leave it empty,
        // with maxRow 0.
        EXPECT_FALSE(Read_Sheet_Xlsx(path, s)) << c.name;
        EXPECT_EQ(s.maxRow(), 0) << c.name;
        EXPECT_FALSE(s.holds(1, 1)) << c.name;
    }
}

// Fields holding a comma or a quote are quoted, with each inner quote doubled. The file starts
// with a UTF-8 BOM and ends each row with CRLF. The empty cell (2,1) becomes an empty field, and
// 0.1 + 0.2 is written as shown, "0.3".
TEST(SheetCsv, RowsBecomeLinesWithQuotedFieldsWhereNeeded) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("r.csv"));
    Sheet s;
    s.setText(1, 1, QStringLiteral("甲,乙"));
    s.setText(1, 2, QStringLiteral("说\"好\""));
    s.setNumber(2, 2, 0.1 + 0.2);
    ASSERT_TRUE(Write_Sheet_Csv(s, path));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(),
              QByteArray("\xEF\xBB\xBF") + QStringLiteral("\"甲,乙\",\"说\"\"好\"\"\"\r\n,0.3\r\n").toUtf8());
}
