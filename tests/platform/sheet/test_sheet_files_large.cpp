// Layout workbooks whose small zip container unpacks to very many shared
// strings or cells: only what the cells use is kept, and a worksheet beyond a
// layout workbook's size is refused.

#include "platform/sheet/Sheet.h"
#include "platform/sheet/SheetFiles.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace jh;

namespace {

// Writes a workbook with Python's zipfile: `strings` shared strings "s<i>"
// and, in the first worksheet, the given cells XML.
void writeWorkbook(const QString& path, int strings, const QString& cells) {
    // The script expands a cells argument starting with '*' into one row of that many empty cells,
    // all referenced "A1", so a huge worksheet needs only a short argument. The shared strings are
    // "s0" to "s<strings-1>". A failing ASSERT here ends only this helper, so the caller's read
    // then finds no workbook.
    QProcess py;
    py.start(
        QFile::exists(QStringLiteral("/usr/bin/python3")) ? QStringLiteral("/usr/bin/python3")
                                                          : QStringLiteral("python3"),
        {QStringLiteral("-c"),
         QStringLiteral(
             "import sys, zipfile\n"
             "path, n, cells = sys.argv[1], int(sys.argv[2]), sys.argv[3]\n"
             "if cells.startswith('*'):\n"
             "    count = int(cells[1:])\n"
             "    cells = '<row r=\"1\">' + '<c r=\"A1\"/>' * count + '</row>'\n"
             "z = zipfile.ZipFile(path, 'w', zipfile.ZIP_DEFLATED)\n"
             "z.writestr('xl/worksheets/sheet1.xml', '<?xml version=\"1.0\"?><worksheet "
             "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData>' + cells + "
             "'</sheetData></worksheet>')\n"
             "z.writestr('xl/sharedStrings.xml', '<?xml version=\"1.0\"?><sst "
             "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">' + "
             "''.join('<si><t>s%d</t></si>' % i for i in range(n)) + '</sst>')\n"
             "z.close()\n"),
         path, QString::number(strings), cells});
    ASSERT_TRUE(py.waitForFinished(60000));
    ASSERT_EQ(py.exitCode(), 0) << py.readAllStandardError().toStdString();
}

} // namespace

// Of the 300000 shared strings, index 299999 is the last one and gives "s299999". Index 300000 is
// one past the list and -1 is not an index, so both cells read as empty text. D2 has no t="s" and
// keeps its number 2.5, so column 4 (D) is the widest and maxCol is 4.
TEST(SheetXlsxLarge, CellsFindTheirSharedStringsAmongMany) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("many.xlsx"));
    writeWorkbook(
        path, 300000,
        QStringLiteral("<row r=\"1\"><c r=\"A1\" t=\"s\"><v>299999</v></c><c r=\"B1\" t=\"s\"><v>0</v></c>"
                       "<c r=\"C1\" t=\"s\"><v>7</v></c></row>"
                       "<row r=\"2\"><c r=\"A2\" t=\"s\"><v>300000</v></c><c r=\"B2\" t=\"s\"><v>-1</v></c>"
                       "<c r=\"C2\" t=\"s\"><v>7</v></c><c r=\"D2\"><v>2.5</v></c></row>"));
    Sheet s;
    QString error;
    ASSERT_TRUE(Read_Sheet_Xlsx(path, s, &error)) << error.toStdString();
    const struct {
        int row, col;
        const char* text;
    } cases[] = {
        {1, 1, "s299999"}, {1, 2, "s0"},  {1, 3, "s7"}, {2, 1, ""}, // beyond the list
        {2, 2, ""},                                                 // not an index
        {2, 3, "s7"},      {2, 4, "2.5"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(s.text(c.row, c.col), QString::fromUtf8(c.text)) << c.row << "," << c.col;
    EXPECT_EQ(s.maxCol(), 4);
}

TEST(SheetXlsxLarge, AWorksheetOfMoreCellsThanALayoutHoldsIsRefused) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("cells.xlsx"));
    // "*1000001" makes a row of 1000001 cells: more than a layout workbook may hold.
    writeWorkbook(path, 1, QStringLiteral("*1000001"));
    Sheet s;
    // The "before" cell shows that a refused read leaves the sheet cleared, not half-filled or
    // unchanged.
    s.setText(1, 1, QStringLiteral("before"));
    QString error;
    EXPECT_FALSE(Read_Sheet_Xlsx(path, s, &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_FALSE(s.holds(1, 1));
}
