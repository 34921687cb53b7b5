// Layout workbooks read in the reader process: the sheet comes back whole,
// and a sheet message that is cut or corrupt gives nothing.

#include "platform/reader/ReaderProcess.h"
#include "platform/sheet/Sheet.h"
#include "platform/sheet/SheetFiles.h"
#include "platform/sheet/SheetReader.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace jh;

namespace {

// Cells of every kind and format, an empty formatted cell, a text of no
// characters, custom widths, a print area, a selection and title rows.
Sheet Varied_Sheet() {
    Sheet s;
    s.setText(1, 1, QStringLiteral("标题"));
    s.applyFormat({1, 1, 1, 4}, CellFormat{.fontName = QStringLiteral("黑体"),
                                           .fontSize = 14.5,
                                           .bold = true,
                                           .hAlign = HAlign::CentreAcross});
    s.applyFormat({2, 1, 3, 3}, CellFormat{.vAlign = VAlign::Top,
                                           .wrap = true,
                                           .left = BorderLine::Thin,
                                           .top = BorderLine::Hair,
                                           .right = BorderLine::Thin,
                                           .bottom = BorderLine::Thin,
                                           .insideH = BorderLine::Hair,
                                           .insideV = BorderLine::Thin});
    s.setNumber(2, 2, -0.125);
    s.setNumber(3, 3, 1e300);
    s.setText(3, 1, QString());
    s.setText(7, Sheet::MaxColumns, QStringLiteral("末列"));
    s.setText(Sheet::MaxRows, 1, QStringLiteral("末行"));
    s.setColumnWidth(1, 20 * 256);
    s.setColumnWidth(Sheet::MaxColumns, 0);
    s.setPrintArea(CellRange{1, 1, 5, 3});
    s.setSelection(CellRange{2, 2, 3, 3});
    s.setTitleRows(2);
    return s;
}

void expectSameSheets(const Sheet& a, const Sheet& b) {
    EXPECT_EQ(a.maxRow(), b.maxRow());
    EXPECT_EQ(a.maxCol(), b.maxCol());
    ASSERT_EQ(a.heldCells(), b.heldCells());
    for (const auto& [r, c] : a.heldCells()) {
        EXPECT_EQ(a.kind(r, c), b.kind(r, c)) << r << "," << c;
        EXPECT_EQ(a.text(r, c), b.text(r, c)) << r << "," << c;
        EXPECT_EQ(a.number(r, c), b.number(r, c)) << r << "," << c;
        EXPECT_EQ(a.hasFormat(r, c), b.hasFormat(r, c)) << r << "," << c;
        EXPECT_TRUE(a.format(r, c) == b.format(r, c)) << r << "," << c;
    }
    for (int c = 1; c <= Sheet::MaxColumns; ++c) {
        EXPECT_EQ(a.hasCustomWidth(c), b.hasCustomWidth(c)) << c;
        EXPECT_EQ(a.columnWidth(c), b.columnWidth(c)) << c;
    }
    EXPECT_EQ(a.printArea(), b.printArea());
    EXPECT_EQ(a.selection(), b.selection());
    EXPECT_EQ(a.titleRows(), b.titleRows());
}

QByteArray message(const Sheet& s) {
    ReaderMessage m;
    Put_Sheet(m.stream(), s);
    return m.bytes();
}

} // namespace

TEST(SheetMessage, ASheetComesBackWhole) {
    const Sheet s = Varied_Sheet();
    QDataStream in(message(s));
    Sheet back;
    back.setText(9, 9, QStringLiteral("旧"));
    ASSERT_TRUE(Take_Sheet(in, back));
    expectSameSheets(back, s);
}

TEST(SheetMessage, ACutOrCorruptMessageGivesAClearedSheet) {
    const QByteArray whole = message(Varied_Sheet());
    QByteArray badAlign = message([] {
        Sheet s;
        s.applyFormat({1, 1, 1, 1}, CellFormat{.hAlign = HAlign::Right});
        return s;
    }());
    // The format's horizontal alignment, after the cell's place, kind, text,
    // the format mark, the font name (a length and UTF-16), size and bold.
    const qsizetype align = 4 + 4 + 4 + 1 + 4 + 1 + 4 + 2 * 2 + 8 + 1;
    ASSERT_EQ(quint8(badAlign[align]), quint8(HAlign::Right));
    badAlign[align] = char(77);
    QByteArray hugeCount = whole;
    hugeCount[0] = char(0x7F);

    struct Case {
        const char* name;
        QByteArray bytes;
    } cases[] = {
        {"cut", whole.left(whole.size() - 3)},
        {"no alignment", badAlign},
        {"too many cells", hugeCount},
        {"empty", QByteArray()},
    };
    for (const Case& c : cases) {
        QDataStream in(c.bytes);
        Sheet back = Varied_Sheet();
        EXPECT_FALSE(Take_Sheet(in, back)) << c.name;
        EXPECT_TRUE(back.heldCells().isEmpty()) << c.name;
        EXPECT_EQ(back.maxRow(), 0) << c.name;
    }
}

TEST(SheetXlsx, ReadInTheReaderProcessAsHere) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("版式.xlsx"));
    Sheet s = Varied_Sheet();
    s.setText(Sheet::MaxRows, 1, QString()); // a workbook of a sensible size
    s.setMaxRow(7);
    ASSERT_TRUE(Write_Sheet_Xlsx(s, path));
    Sheet here, there;
    ASSERT_TRUE(Read_Sheet_Xlsx_Here(path, here));
    ASSERT_TRUE(Read_Sheet_Xlsx(path, there));
    expectSameSheets(there, here);

    // Without its reader process the workbook is not read at all, and the
    // reason is given.
    const ReaderLimits saved = Reader_Limits();
    Reader_Limits().program = QDir(QStringLiteral(JH_SOURCE_DIR)).filePath(QStringLiteral("no-such-reader"));
    QString error;
    Sheet none = Varied_Sheet();
    EXPECT_FALSE(Read_Sheet_Xlsx(path, none, &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_TRUE(none.heldCells().isEmpty());
    Reader_Limits() = saved;
}
