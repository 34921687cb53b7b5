// The print routine: a template with boxes on two pages printed to the
// built-in PDF printer (paper, orientation, offsets and pages read back from
// the PDF), the print count and stamp, failures, the template window's
// document list, and real jobs on a private CUPS queue.
#include "output/PrintDocument.h"

#include "core/AppState.h"
#include "core/Rights.h"
#include "core/Settings.h"
#include "CupsServer.h"
#include "output/AutoItems.h"
#include "output/DocumentListLink.h"
#include "output/ItemValues.h"
#include "output/PageRenderer.h"
#include "output/Printers.h"
#include "platform/db/Database.h"
#include "platform/db/Recordset.h"
#include "platform/dialogs/MessageBox.h"
#include "platform/draw/Fonts.h"
#include "support/MessageLog.h"
#include "support/OtherConnection.h"
#include "support/ProgramFolder.h"
#include "support/TemplateFixture.h"
#include "template_window/UnwritableTemplate.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPrinter>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <optional>

using namespace jh;

namespace {

QString u8(const char* s) {
    return QString::fromUtf8(s);
}

constexpr double kPtPerMm = 72 / 25.4;
// One dot of the 1200 dpi PDF printer, in points.
constexpr double kDotPt = 72.0 / 1200;

using test::MessageLog;

struct BoxDef {
    const char* item;
    const char* type;
    int page;
    double x, y, x1, y1;
};

// Page 0 holds a name, an amount and a computed total; page 1 a remark.
const BoxDef kBoxes[] = {
    {"名称", "文本", 0, 30, 20, 110, 28},
    {"金额", "数字", 0, 30, 40, 110, 48},
    {"合计", "数字", 0, 130, 40, 200, 48},
    {"备注", "文本", 1, 30, 20, 110, 28},
};

// A template with three documents (document 3 printed 5 times already,
// document 2 never counted) and a temporary document -1.
class PrintDocumentTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { Install_Font_Substitutions(); }

    void SetUp() override {
        App().PdfOutputFolder = folder.file(u8("输出"));
        path = folder.newTemplate(QStringLiteral("bill.ftd"));
        const test::TemplateFixture t(path);
        const QPair<const char*, const char*> items[] = {
            {"名称", "文本"}, {"金额", "数字"}, {"备注", "文本"}, {"单价", "数字"}, {"数量", "数字"}};
        for (const auto& [item, type] : items)
            t.item({.name = u8(item), .type = u8(type), .sample = u8("样本") + u8(item)});
        t.item({.name = u8("合计"), .type = u8("数字"), .automatic = true, .dflt = u8("[单价]*[数量]")});
        for (const BoxDef& b : kBoxes)
            t.box({.item = u8(b.item),
                   .page = b.page,
                   .x = b.x,
                   .y = b.y,
                   .x1 = b.x1,
                   .y1 = b.y1,
                   .fontName = u8("宋体"),
                   .fontSize = 12});
        for (int id = 1; id <= 3; ++id)
            t.document(
                {.name = QStringLiteral("doc%1").arg(id), .printCount = id == 3 ? Variant(5) : Variant()},
                values(QString::number(id)));
        for (const auto& [item, value] : values(u8("临时")))
            t.value(-1, item, value);
    }

    static QList<std::pair<QString, Variant>> values(const QString& tag) {
        return {{u8("名称"), u8("单据") + tag},
                {u8("金额"), QStringLiteral("100")},
                {u8("备注"), u8("备注") + tag},
                {u8("单价"), QStringLiteral("2")},
                {u8("数量"), QStringLiteral("3")}};
    }

    void setting(const char* key, const QString& value) { Save_File_Setting(path, u8(key), value); }

    Variant field(int id, const char* name) const {
        auto db = Database::open(path);
        return db->scalar(QStringLiteral("select [%1] from [TaoDa] where [id]=?").arg(u8(name)), {id});
    }

    // Every TaoDa row as text, to see that nothing changed.
    QStringList documents() const {
        auto db = Database::open(path);
        QStringList rows;
        auto rs = db->openRecordset(QStringLiteral("select * from [TaoDa] order by [id]"));
        for (; !rs->isEOF(); rs->MoveNext()) {
            QStringList cells;
            for (int i = 0; i < rs->fieldCount(); ++i)
                cells.append(rs->value(i).toText());
            rows.append(cells.join(u'|'));
        }
        return rows;
    }

    QStringList pdfs() const {
        QStringList files;
        for (const QFileInfo& f :
             QDir(Pdf_Output_Folder())
                 .entryInfoList({QStringLiteral("*.pdf")}, QDir::Files, QDir::Time | QDir::Reversed))
            files.append(f.absoluteFilePath());
        return files;
    }

    // Prints on the PDF printer; gives the file the job wrote, or "" when
    // it wrote none.
    QString print(int32_t docId, int16_t page = -1, bool usePrinterTable = false) {
        const QStringList before = pdfs();
        Print_Document(*printer, path, docId, page, usePrinterTable);
        QStringList after = pdfs();
        for (const QString& f : before)
            after.removeAll(f);
        EXPECT_LE(after.size(), 1);
        return after.isEmpty() ? QString() : after.first();
    }

    static test::PdfWord word(const QList<test::PdfWord>& words, const QString& text) {
        for (const test::PdfWord& w : words)
            if (w.text == text) return w;
        ADD_FAILURE() << "no word " << text.toStdString();
        return {};
    }

    static void addUser(const QString& name, bool mayPrint) {
        auto db = Database::open(App().SettingsDBFile);
        db->execute(
            QStringLiteral("insert into [UserOrder] ([Operator], [Run], [Design], [Edit], [Print], [Find]) "
                           "values (?, False, False, False, ?, False)"),
            {name, mayPrint});
    }

    test::ProgramFolder folder;
    test::NoCupsServer noQueues;
    MessageLog messages;
    QString path;
    std::unique_ptr<QPrinter> printer = Make_Printer(Pdf_Printer_Name());
};

// ------------------------------------------------------------ paper and orientation

struct PaperCase {
    const char* name;
    const char* paper;
    const char* width;
    const char* height;
    const char* orientation;
    double widthPt; // the PDF's pages
    double heightPt;
};

// 241 x 93 mm becomes 13665 x 5273 twips: 241.005 x 92.998 mm.
constexpr double kCustomW = 13665 / 56.7 * kPtPerMm;
constexpr double kCustomH = 5273 / 56.7 * kPtPerMm;

const PaperCase kPaperCases[] = {
    {"A4ByCode", "9", "", "", "1", 595.28, 841.89},
    {"A4LandscapeIgnoresTheOwnSize", "9", "241", "93", "2", 841.89, 595.28},
    {"OwnSizeWithEmptyCode", "", "241", "93", "", kCustomW, kCustomH},
    {"OwnSizeLandscape", "0", "241", "93", "2", kCustomH, kCustomW},
    {"NoPaperKeepsThePrinters", "", "", "", "1", 419.53, 595.28}, // A5, set before
    {"UnknownCodeKeepsThePrinters", "300", "241", "93", "1", 419.53, 595.28},
    {"A6ByACodeBeyondTheClassicList", "70", "", "", "1", 297, 420}, // Qt's A6, in whole points
    // A printer's paper without a code of its own: its size (Arch A).
    {"PrinterPaperBySize", "256", "228.6", "304.8", "1", 648, 864},
    {"PrinterPaperWithoutSizeKeepsThePrinters", "256", "", "", "1", 419.53, 595.28},
    {"NegativeSizeKeepsThePrinters", "0", "241", "-5", "1", 419.53, 595.28},
    {"A3WithOtherOrientationText", "8", "", "", "纵", 841.89, 1190.55},
    {"LetterOrientation3IsPortrait", "1", "", "", "3", 612, 792},
    {"OrientationRoundsTo2", "11", "", "", "2.4", 595.28, 419.53},
};

void PrintTo(const PaperCase& c, std::ostream* os) {
    *os << c.name;
}

class PrintDocumentPaper : public PrintDocumentTest, public ::testing::WithParamInterface<PaperCase> {};

TEST_P(PrintDocumentPaper, PagesHaveTheTemplatesPaperAndOrientation) {
    const PaperCase& c = GetParam();
    setting("纸张", u8(c.paper));
    setting("纸张宽度", u8(c.width));
    setting("纸张高度", u8(c.height));
    setting("Orientation", u8(c.orientation));
    printer->setPageSize(QPageSize(QPageSize::A5));

    const QString pdf = print(3);
    ASSERT_FALSE(pdf.isEmpty());
    const QList<QSizeF> pages = test::Pdf_Page_Sizes(pdf);
    ASSERT_EQ(pages.size(), 2);
    // Qt writes the sheet in whole points.
    for (const QSizeF& p : pages) {
        EXPECT_NEAR(p.width(), c.widthPt, 0.5);
        EXPECT_NEAR(p.height(), c.heightPt, 0.5);
    }
    // The printer keeps the set-up for the caller's next job.
    const QRectF sheet = printer->pageLayout().fullRectPoints();
    EXPECT_NEAR(sheet.width(), c.widthPt, 0.6);
    EXPECT_NEAR(sheet.height(), c.heightPt, 0.6);
    EXPECT_TRUE(printer->fullPage());
    EXPECT_TRUE(messages.shown.isEmpty());
}

INSTANTIATE_TEST_SUITE_P(PrintDocument, PrintDocumentPaper, ::testing::ValuesIn(kPaperCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(PrintDocumentOrientation, OnlyAStored2IsLandscape) {
    test::ProgramFolder folder;
    const QString path = folder.newTemplate(QStringLiteral("o.ftd"));
    const struct {
        const char* stored;
        int16_t expected;
    } cases[] = {{"2", 2},   {"1", 1},   {"", 1},      {"3", 1}, {"纵", 1},
                 {"2.4", 2}, {"2.6", 1}, {" 2abc", 2}, {"-2", 1}};
    for (const auto& c : cases) {
        Save_File_Setting(path, QStringLiteral("Orientation"), u8(c.stored));
        EXPECT_EQ(Get_File_Orientation(path), c.expected) << c.stored;
    }
    EXPECT_EQ(Get_File_Orientation(folder.file(QStringLiteral("missing.ftd"))), 1);
}

// ------------------------------------------------------------ positions

class PrintDocumentOffsets : public PrintDocumentTest {
protected:
    QList<test::PdfWord> printedWords(bool usePrinterTable = false) {
        const QString pdf = print(3, 0, usePrinterTable);
        EXPECT_FALSE(pdf.isEmpty());
        return test::Pdf_Words(pdf);
    }
};

TEST_F(PrintDocumentOffsets, BoxesStandAtTheirMillimetresFromTheSheetsCorner) {
    setting("纸张", QStringLiteral("0"));
    setting("纸张宽度", QStringLiteral("241"));
    setting("纸张高度", QStringLiteral("93"));
    const test::PdfWord name = word(printedWords(), u8("单据3"));
    // Left-aligned text starts 30 twips inside its box.
    EXPECT_NEAR(name.xMin, (30 * 56.7 + 30) / 20, 0.2 * kPtPerMm);
    EXPECT_NEAR(name.yMin, 20 * 56.7 / 20, 0.2 * kPtPerMm);
}

TEST_F(PrintDocumentOffsets, OffsetsMoveEveryBoxRightAndDown) {
    const QList<test::PdfWord> plain = printedWords();
    setting("左边距", QStringLiteral("5"));
    setting("右边距", QStringLiteral("-3"));
    const QList<test::PdfWord> moved = printedWords();

    ASSERT_EQ(plain.size(), moved.size());
    ASSERT_EQ(plain.size(), 2);
    for (qsizetype i = 0; i < plain.size(); ++i) {
        SCOPED_TRACE(plain[i].text.toStdString());
        EXPECT_EQ(moved[i].text, plain[i].text);
        EXPECT_NEAR(moved[i].xMin - plain[i].xMin, 5 * 56.7 / 20, kDotPt);
        EXPECT_NEAR(moved[i].yMin - plain[i].yMin, -3 * 56.7 / 20, kDotPt);
    }
}

// The same printer object prints job after job: each job reads the template
// as it is then, a value changed and a box moved since the last one included.
TEST_F(PrintDocumentOffsets, TheNextJobPrintsWhatChangedSinceTheLast) {
    const test::PdfWord before = word(printedWords(), u8("单据3"));
    Save_Doc_Item_Content(path, 3, u8("名称"), u8("改过"));
    Database::open(path)->execute(
        QStringLiteral("update [Coordinate] set [X] = [X] + 10, [X1] = [X1] + 10 where [Item] = ?"),
        {u8("名称")});

    const QList<test::PdfWord> words = printedWords();
    const test::PdfWord after = word(words, u8("改过"));
    EXPECT_NEAR(after.xMin - before.xMin, 10 * kPtPerMm, kDotPt);
    EXPECT_NEAR(after.yMin, before.yMin, kDotPt);
    for (const test::PdfWord& w : words)
        EXPECT_NE(w.text, u8("单据3"));
}

TEST_F(PrintDocumentOffsets, ThePrinterTableReplacesTheTemplatesOffsets) {
    const QList<test::PdfWord> plain = printedWords();
    setting("左边距", QStringLiteral("20"));
    setting("右边距", QStringLiteral("20"));
    {
        auto db = Database::open(App().SettingsDBFile);
        db->execute(
            QStringLiteral("insert into [Printers] ([DeviceName], [Left], [Top], [isDel]) values (?, 5, -3, "
                           "False)"),
            {Pdf_Printer_Name()});
    }
    const QList<test::PdfWord> moved = printedWords(true);
    ASSERT_EQ(plain.size(), moved.size());
    for (qsizetype i = 0; i < plain.size(); ++i) {
        EXPECT_NEAR(moved[i].xMin - plain[i].xMin, 5 * 56.7 / 20, kDotPt);
        EXPECT_NEAR(moved[i].yMin - plain[i].yMin, -3 * 56.7 / 20, kDotPt);
    }
}

// ------------------------------------------------------------ pages

TEST_F(PrintDocumentTest, PagesThatHaveBoxesBecomeSheets) {
    struct Case {
        int16_t page;
        QList<QStringList> sheets; // the words of each sheet
    };
    const Case cases[] = {
        {-1, {{u8("单据3"), QStringLiteral("100")}, {u8("备注3")}}},
        {0, {{u8("单据3"), QStringLiteral("100")}}},
        {1, {{u8("备注3")}}},
        {2, {}},
        {-2, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.page);
        const QString pdf = print(3, c.page);
        if (c.sheets.isEmpty()) {
            EXPECT_TRUE(pdf.isEmpty()) << "no job at all";
            continue;
        }
        ASSERT_FALSE(pdf.isEmpty());
        EXPECT_EQ(test::Pdf_Page_Sizes(pdf).size(), c.sheets.size());
        QList<QStringList> sheets(c.sheets.size());
        for (const test::PdfWord& w : test::Pdf_Words(pdf))
            sheets[w.page - 1].append(w.text);
        for (QStringList& s : sheets)
            s.sort();
        QList<QStringList> expected = c.sheets;
        for (QStringList& s : expected)
            s.sort();
        EXPECT_EQ(sheets, expected);
    }
    // Only the printed jobs were counted: -1, 0 and 1.
    EXPECT_EQ(field(3, "打印数量").toLong(), 8);
}

TEST_F(PrintDocumentTest, SystemRowsAreNoPages) {
    {
        const test::TemplateFixture t(path);
        t.execute(QStringLiteral("delete from [Coordinate] where [isSYS]<>True"));
        t.box({.item = u8("名称"), .page = 4, .x = 30, .y = 20, .x1 = 60, .y1 = 28, .isSys = true});
    }
    EXPECT_TRUE(print(3, -1).isEmpty());
    EXPECT_TRUE(print(3, 4).isEmpty());
    EXPECT_EQ(field(3, "打印数量").toLong(), 5);
    EXPECT_TRUE(messages.shown.isEmpty());
}

// ------------------------------------------------------------ count and stamp

TEST_F(PrintDocumentTest, TwoPrintsCountTwoAndStampOperatorAndTime) {
    addUser(u8("张三"), true);
    App().CurOperator = u8("张三");
    const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
    ASSERT_FALSE(print(3).isEmpty());
    const QDateTime first = field(3, "PrintDate").toDateTime();
    ASSERT_FALSE(print(3, 1).isEmpty());
    const QDateTime after = QDateTime::currentDateTime().addSecs(1);

    EXPECT_EQ(field(3, "打印数量").toLong(), 7);
    EXPECT_EQ(field(3, "PrintMan").toText(), u8("张三"));
    const QDateTime second = field(3, "PrintDate").toDateTime();
    EXPECT_GE(second, first);
    EXPECT_GE(first, before);
    EXPECT_LE(second, after);
    // The other documents are not touched; a count that was never set
    // starts from 0.
    EXPECT_TRUE(field(2, "PrintMan").isNull());
    ASSERT_FALSE(print(2).isEmpty());
    EXPECT_EQ(field(2, "打印数量").toLong(), 1);
    EXPECT_EQ(field(1, "打印数量").toLong(), 0);
    EXPECT_TRUE(messages.shown.isEmpty());
}

TEST_F(PrintDocumentTest, SampleValuesAndTemporaryDocumentsPrintWithoutCount) {
    const QStringList unchanged = documents();
    const QString sample = print(0, 1);
    const QString temporary = print(-1, 1);
    ASSERT_FALSE(sample.isEmpty());
    ASSERT_FALSE(temporary.isEmpty());
    EXPECT_EQ(word(test::Pdf_Words(sample), u8("样本备注")).page, 1);
    EXPECT_EQ(word(test::Pdf_Words(temporary), u8("备注临时")).page, 1);
    EXPECT_EQ(documents(), unchanged);
}

TEST_F(PrintDocumentTest, AChangedDocumentIsComputedBeforeItPrints) {
    {
        auto db = Database::open(path);
        db->execute(QStringLiteral("update [TaoDa] set [isChange]=True where [id]=2"));
        db->execute(QStringLiteral("update [td_Item] set [Content]='7' where [TaoDa_id]=2 and [TheName]=?"),
                    {u8("单价")});
    }
    const QString pdf = print(2, 0);
    ASSERT_FALSE(pdf.isEmpty());
    const test::PdfWord total = word(test::Pdf_Words(pdf), QStringLiteral("21"));
    EXPECT_NEAR(total.xMin, (130 * 56.7 + 30) / 20, 0.2 * kPtPerMm);
    EXPECT_FALSE(field(2, "isChange").toBool());
}

// ------------------------------------------------------------ file names

// The PDF printer names each file after the template, the document and the
// time; the template printed itself (its sample values, or no document) after
// the template and the time alone. A document's name is typed by users:
// whatever it holds, the file stays in the folder.
TEST_F(PrintDocumentTest, PdfFilesAreNamedAfterTemplateDocumentAndTime) {
    const test::TemplateFixture t(path);
    const auto rename = [&](int id, const QString& name) {
        t.execute(QStringLiteral("update [TaoDa] set [名称]=? where [id]=?"), {name, id});
    };
    rename(1, u8("../../外\t面/"));
    rename(2, QStringLiteral("  "));
    rename(3, u8("张三"));
    const struct {
        int32_t docId;
        const char* start;
    } cases[] = {
        {3, "bill_3_张三_"}, {1, "bill_1_.._.._外_面__"}, {2, "bill_2_"}, {0, "bill_"}, {-1, "bill_"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.docId);
        const QString pdf = print(c.docId, 1);
        ASSERT_FALSE(pdf.isEmpty());
        const QFileInfo file(pdf);
        EXPECT_EQ(file.absolutePath(), QDir(Pdf_Output_Folder()).absolutePath());
        const QString rest = file.fileName().mid(u8(c.start).size());
        EXPECT_TRUE(file.fileName().startsWith(u8(c.start))) << file.fileName().toStdString();
        EXPECT_TRUE(
            QRegularExpression(QStringLiteral("^\\d{8}-\\d{6}( \\(\\d+\\))?\\.pdf$")).match(rest).hasMatch())
            << file.fileName().toStdString();
    }

    // A name too long for a file name is cut.
    rename(3, QString(255, QChar(0x7968))); // 票, the longest name a document has
    const QString pdf = print(3, 1);
    ASSERT_FALSE(pdf.isEmpty());
    EXPECT_LE(QFileInfo(pdf).fileName().toUtf8().size(), 255);
    EXPECT_TRUE(messages.shown.isEmpty());
}

// ------------------------------------------------------------ failures

TEST_F(PrintDocumentTest, AFailedJobSaysSoAndCountsNothing) {
    // Something that is not a folder where the PDFs should go.
    QFile blocker(Pdf_Output_Folder());
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const QStringList unchanged = documents();

    Print_Document(*printer, path, 3, -1);
    ASSERT_EQ(messages.shown.size(), 1);
    EXPECT_EQ(messages.shown[0].title, u8("打印失败"));
    EXPECT_TRUE(messages.shown[0].text.contains(QDir::toNativeSeparators(Pdf_Output_Folder())));
    EXPECT_TRUE(messages.shown[0].text.contains(u8("这次打印没有计入打印数量")));
    EXPECT_EQ(messages.shown[0].style & vbCritical, vbCritical);
    EXPECT_EQ(documents(), unchanged);

    // The template's own values have no count to mention.
    Print_Document(*printer, path, 0, -1);
    ASSERT_EQ(messages.shown.size(), 2);
    EXPECT_FALSE(messages.shown[1].text.contains(u8("打印数量")));
}

TEST_F(PrintDocumentTest, WithoutThePrintRightNothingHappens) {
    addUser(u8("李四"), false);
    App().CurOperator = u8("李四");
    {
        auto db = Database::open(path);
        db->execute(QStringLiteral("update [TaoDa] set [isChange]=True where [id]=3"));
    }
    const QStringList unchanged = documents();
    EXPECT_TRUE(print(3).isEmpty());
    ASSERT_EQ(messages.shown.size(), 1);
    EXPECT_EQ(messages.shown[0].text, u8("你无权使用该功能"));
    EXPECT_EQ(documents(), unchanged);
}

// Pages yield to window events while they are drawn, so a print run's timer
// may ask for its next document before the printer is free.
TEST_F(PrintDocumentTest, APrintAskedForWhileAPageIsDrawnIsRefused) {
    int asked = 0;
    QTimer::singleShot(0, [&] {
        ++asked;
        Print_Document(*printer, path, 2, -1);
    });
    ASSERT_FALSE(print(3).isEmpty());
    EXPECT_EQ(asked, 1);
    ASSERT_EQ(messages.shown.size(), 1);
    EXPECT_TRUE(messages.shown[0].text.contains(u8("正在打印另一份文档")));
    EXPECT_EQ(field(3, "打印数量").toLong(), 6);
    EXPECT_TRUE(field(2, "打印数量").isNull());
}

TEST_F(PrintDocumentTest, ATemplateThatCannotBeOpenedSaysSo) {
    const QString missing = folder.file(QStringLiteral("missing.ftd"));
    Print_Document(*printer, missing, 3, -1);
    ASSERT_EQ(messages.shown.size(), 1);
    EXPECT_TRUE(messages.shown[0].text.contains(missing));
    EXPECT_TRUE(pdfs().isEmpty());
}

// Another program holds the template (a write transaction of its own): the
// print is refused before anything is drawn, for a document up to date as
// for one whose automatic items are to be computed, and counts nothing. The
// template's own sample values write nothing and print. Once the file is let
// go, the document prints and counts.
TEST_F(PrintDocumentTest, ATemplateAnotherProgramHoldsIsToldBeforeAnythingIsDrawn) {
    const int previousTimeout = Set_Busy_Timeout(100);
    const auto restore = qScopeGuard([&] { Set_Busy_Timeout(previousTimeout); });
    {
        auto db = Database::open(path);
        db->execute(QStringLiteral("update [TaoDa] set [isChange]=True where [id]=2"));
    }
    const QStringList unchanged = documents();
    for (const int32_t docId : {3, 2}) {
        SCOPED_TRACE(docId);
        {
            test::OtherConnection other(path, test::OtherConnection::Hold::Immediate);
            const PrintResult r = Print_Document(*printer, path, docId, -1);
            EXPECT_FALSE(r.printed);
            EXPECT_TRUE(r.stopRun);
            EXPECT_EQ(messages.texts(), QStringList{u8("文件正被其它程序使用，请稍后再试")});
            EXPECT_TRUE(pdfs().isEmpty());
            messages.shown.clear();

            const PrintResult sample = Print_Document(*printer, path, 0, -1);
            EXPECT_TRUE(sample.printed);
            EXPECT_FALSE(sample.stopRun);
            EXPECT_TRUE(messages.shown.isEmpty());
        }
        EXPECT_EQ(documents(), unchanged);
        for (const QString& pdf : pdfs())
            QFile::remove(pdf);
    }

    EXPECT_FALSE(print(2).isEmpty());
    EXPECT_EQ(field(2, "打印数量").toLong(), 1);
    EXPECT_FALSE(field(2, "isChange").toBool());
    EXPECT_TRUE(messages.shown.isEmpty());
}

// The job went out, and its count and stamp cannot be stored: another
// program took the file while the page was drawn. The user is told, and a
// run stops.
TEST_F(PrintDocumentTest, APrintWhoseCountCannotBeStoredSaysSoAndStopsARun) {
    const int previousTimeout = Set_Busy_Timeout(100);
    const auto restore = qScopeGuard([&] { Set_Busy_Timeout(previousTimeout); });
    std::optional<test::OtherConnection> other;
    struct Case {
        const char* what;
        std::function<void()> spoil; // before the job
        const char* why;
    } cases[] = {
        {"taken while the page is drawn",
         [&] {
             // Handled at the first yield of the drawing: the file was free
             // when the job began.
             QTimer::singleShot(0, [&] { other.emplace(path, test::OtherConnection::Hold::Immediate); });
         },
         "文件正被其它程序使用"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.spoil();
        const QStringList before = pdfs();
        const PrintResult r = Print_Document(*printer, path, 3, -1);
        other.reset();
        EXPECT_TRUE(r.printed);
        EXPECT_TRUE(r.stopRun);
        EXPECT_EQ(pdfs().size(), before.size() + 1);
        ASSERT_EQ(messages.shown.size(), 1);
        EXPECT_TRUE(messages.shown[0].text.contains(u8("打印数量"))) << messages.shown[0].text.toStdString();
        EXPECT_TRUE(messages.shown[0].text.contains(u8(c.why))) << messages.shown[0].text.toStdString();
        EXPECT_EQ(messages.shown[0].style & vbCritical, vbCritical);
        EXPECT_EQ(field(3, "打印数量").toLong(), 5);
        messages.shown.clear();
    }
}

// A template this program may not write at all (a read-only file or
// folder): the document still prints, and the count it could not store is
// told.
TEST_F(PrintDocumentTest, AReadOnlyTemplatePrintsAndTellsTheCountItCouldNotStore) {
    // The PDFs are written under the identity the template is read with.
    QDir().mkpath(Pdf_Output_Folder());
    QFile::setPermissions(Pdf_Output_Folder(),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                              QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup |
                              QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther);
    PrintResult r;
    {
        const test::UnwritableTemplate readOnly(path);
        r = Print_Document(*printer, path, 3, -1);
    }
    EXPECT_TRUE(r.printed) << messages.texts().join(u'|').toStdString();
    EXPECT_TRUE(r.stopRun);
    EXPECT_EQ(pdfs().size(), 1);
    ASSERT_EQ(messages.shown.size(), 1);
    EXPECT_TRUE(messages.shown[0].text.contains(u8("打印数量"))) << messages.shown[0].text.toStdString();
    EXPECT_EQ(field(3, "打印数量").toLong(), 5);
}

// A print asked for from a handler run while a refresh of the same template
// yields (the refresh of a print run's documents, of the statistics report):
// it cannot wait for that refresh, which goes on only once the handler has
// returned. A document the refresh has still to compute is refused with a
// message and not drawn with its old values; a document up to date prints.
TEST_F(PrintDocumentTest, APrintDuringARefreshOfItsTemplateNeverDrawsOldValues) {
    {
        auto db = Database::open(path);
        db->execute(QStringLiteral("update [TaoDa] set [isChange]=True where [id]=2"));
        db->execute(QStringLiteral("update [td_Item] set [Content]='7' where [TaoDa_id]=2 and [TheName]=?"),
                    {u8("单价")});
    }
    std::optional<PrintResult> marked, upToDate;
    QTimer::singleShot(0, [&] {
        marked = Print_Document(*printer, path, 2, 0);
        upToDate = Print_Document(*printer, path, 3, 0);
    });
    Refresh_Public_Items(path, QList<qint32>{2});
    ASSERT_TRUE(marked && upToDate);
    EXPECT_FALSE(marked->printed);
    EXPECT_TRUE(marked->stopRun);
    EXPECT_TRUE(upToDate->printed);
    ASSERT_EQ(messages.shown.size(), 1);
    EXPECT_EQ(messages.shown[0].text, u8("正在计算这个模板的自动项，请稍后再打印"));
    EXPECT_EQ(pdfs().size(), 1);
    EXPECT_TRUE(field(2, "打印数量").isNull());
    EXPECT_EQ(field(3, "打印数量").toLong(), 6);

    // Computed since, it prints its new total.
    EXPECT_FALSE(field(2, "isChange").toBool());
    const QString pdf = print(2, 0);
    ASSERT_FALSE(pdf.isEmpty());
    word(test::Pdf_Words(pdf), QStringLiteral("21"));
}

// ------------------------------------------------------------ the template window

// The template window's side of the link: its document list over TaoDa, and
// the reposition flag as the list's handler would see it.
class Window : public DocumentListLink {
public:
    explicit Window(const QString& path)
        : db_(Database::open(path)),
          list_(db_->openRecordset(QStringLiteral("select * from [TaoDa] order by [id]"))) {
        QObject::connect(list_.get(), &Recordset::rowsChanged, [this] { skipWhenRowsChanged.append(skip); });
        Set_Active_Document_List(this);
    }
    ~Window() override { Set_Active_Document_List(nullptr); }

    Recordset* Data5Recordset() override { return list_.get(); }
    void setSkipReposition(bool value) override { skip = value; }

    void moveTo(int id) {
        list_->FindFirst(QStringLiteral("id=%1").arg(id));
        ASSERT_FALSE(list_->NoMatch());
    }
    void moveToEnd() {
        list_->MoveLast();
        list_->MoveNext();
    }

    bool skip = false;
    QList<bool> skipWhenRowsChanged;

private:
    std::unique_ptr<Database> db_;
    std::unique_ptr<Recordset> list_;
};

TEST_F(PrintDocumentTest, TheCountGoesThroughTheListRowItStandsOn) {
    Window window(path);
    window.moveTo(3);
    ASSERT_FALSE(print(3).isEmpty());
    // The list shows the new count without being read again.
    EXPECT_EQ(window.Data5Recordset()->value(u8("打印数量")).toLong(), 6);
    EXPECT_EQ(window.Data5Recordset()->value(QStringLiteral("PrintMan")).toText(), QStringLiteral("SYSTEM"));
    EXPECT_EQ(field(3, "打印数量").toLong(), 6);
    // The flag was up when the row was stored.
    ASSERT_FALSE(window.skipWhenRowsChanged.isEmpty());
    EXPECT_TRUE(window.skipWhenRowsChanged.first());
}

TEST_F(PrintDocumentTest, TheCountGoesToThePrintedDocumentWhereverTheListStands) {
    Window window(path);
    window.moveTo(2);
    ASSERT_FALSE(print(3).isEmpty());
    EXPECT_EQ(field(3, "打印数量").toLong(), 6);
    EXPECT_EQ(field(2, "打印数量").toLong(), 0);
    EXPECT_EQ(window.Data5Recordset()->value(QStringLiteral("id")).toLong(), 2);
    EXPECT_FALSE(window.skip);
}

// A template of an older structure, without a field the count or the stamp
// is stored in or without the documents' table: nothing is printed, since
// every print would go out uncounted. Without a template window on the file
// that could close for the upgrade, the user is told to upgrade it; a run
// stops. Sample values and temporary documents have no count and print.
TEST_F(PrintDocumentTest, ATemplateWithoutTheCountsFieldsPrintsNothingAndAsksForTheUpgrade) {
    const char* const lacks[] = {"打印数量", "PrintMan", "PrintDate", ""};
    for (const char* field : lacks) {
        SCOPED_TRACE(*field ? field : "no TaoDa");
        const QString old = folder.file(QStringLiteral("old.ftd"));
        QFile::remove(old);
        ASSERT_TRUE(QFile::copy(path, old));
        {
            auto db = Database::open(old);
            if (*field)
                db->dropField(QStringLiteral("TaoDa"), u8(field));
            else
                db->dropTable(QStringLiteral("TaoDa"));
        }
        for (const bool withList : {false, true}) {
            SCOPED_TRACE(withList ? "a window on another file" : "no window");
            // The test's link stands for a window that cannot take the
            // upgrade on.
            std::optional<Window> window;
            if (withList) window.emplace(path);
            const QStringList before = pdfs();
            const PrintResult r = Print_Document(*printer, old, 3, -1);
            EXPECT_FALSE(r.printed);
            EXPECT_TRUE(r.stopRun);
            EXPECT_EQ(pdfs(), before);
            ASSERT_EQ(messages.shown.size(), 1);
            EXPECT_EQ(messages.shown[0].text, u8("请关闭文件后升级该文件"));
            messages.shown.clear();
        }
        if (!*field) continue;
        for (const int32_t docId : {0, -1}) {
            const QStringList before = pdfs();
            EXPECT_TRUE(Print_Document(*printer, old, docId, -1).printed) << docId;
            EXPECT_EQ(pdfs().size(), before.size() + 1);
        }
        EXPECT_TRUE(messages.shown.isEmpty()) << messages.texts().join(u'|').toStdString();
    }
}

// The list's row cannot take the count (another program took the file while
// the page was drawn): no row change came to use the skip up, and it must not
// outlive the print, or the list's next move would keep the rows of this
// document under another one.
TEST_F(PrintDocumentTest, ACountTheListRowCannotStoreLeavesNoSkipBehind) {
    const int previousTimeout = Set_Busy_Timeout(50);
    const auto restore = qScopeGuard([&] { Set_Busy_Timeout(previousTimeout); });
    Window window(path);
    window.moveTo(3);
    std::optional<test::OtherConnection> other;
    QTimer::singleShot(0, [&] { other.emplace(path, test::OtherConnection::Hold::Immediate); });
    const PrintResult r = Print_Document(*printer, path, 3, -1);
    other.reset();
    EXPECT_TRUE(r.printed);
    EXPECT_TRUE(r.stopRun);
    EXPECT_EQ(field(3, "打印数量").toLong(), 5);
    EXPECT_TRUE(window.skipWhenRowsChanged.isEmpty());
    EXPECT_FALSE(window.skip);
    ASSERT_EQ(messages.shown.size(), 1);
    EXPECT_TRUE(messages.shown[0].text.contains(u8("打印数量")));
}

TEST_F(PrintDocumentTest, AListWithoutCurrentDocumentPrintsOnlyWhatTheCallerBuilt) {
    Window window(path);
    window.moveToEnd();
    const QStringList unchanged = documents();
    EXPECT_TRUE(print(3).isEmpty());
    EXPECT_FALSE(print(0).isEmpty());
    EXPECT_FALSE(print(-1).isEmpty()); // has values
    {
        auto db = Database::open(path);
        db->execute(QStringLiteral("delete from [td_Item] where [TaoDa_id]<0"));
    }
    EXPECT_TRUE(print(-1).isEmpty()); // "no document"
    EXPECT_EQ(documents(), unchanged);
    EXPECT_TRUE(messages.shown.isEmpty());
}

// Off the documents tab the print commands print document -1, which then
// has no values: a box that writes an empty amount in capitals prints
// nothing, although the template's sample value of the item is not empty.
TEST_F(PrintDocumentTest, NoDocumentPrintsNoCapitalAmount) {
    const test::TemplateFixture t(path);
    t.execute(QStringLiteral("delete from [td_Item] where [TaoDa_id]<0"));
    test::BoxDef amount;
    amount.item = u8("金额");
    amount.y = 60;
    amount.x1 = 190;
    amount.bigRmb = QStringLiteral("0");
    t.box(amount);
    Window window(path);
    window.moveTo(3);

    const QString none = print(-1, 0);
    ASSERT_FALSE(none.isEmpty());
    EXPECT_TRUE(test::Pdf_Words(none).isEmpty());
    // The document on the list has its amount.
    const QString doc = print(3, 0);
    EXPECT_EQ(word(test::Pdf_Words(doc), u8("壹佰元整")).page, 1);
    EXPECT_TRUE(messages.shown.isEmpty());
}

// ------------------------------------------------------------ a real queue

class PrintDocumentCups : public PrintDocumentTest {
protected:
    void SetUp() override {
        if (!test::CupsServer::installed()) GTEST_SKIP() << test::CupsServer::missingMessage().toStdString();
        PrintDocumentTest::SetUp();
        ASSERT_TRUE(cups.start()) << cups.error().toStdString();
        queuePrinter = Make_Printer(cups.queue());
        ASSERT_NE(queuePrinter, nullptr);
    }
    void TearDown() override {
        Printer_VYQ helper;
        helper.PrinterName = narrowQueue;
        helper.RemoveForm(kCustomFormName);
    }

    void ownPaper(const char* width, const char* height) {
        setting("纸张", QStringLiteral("0"));
        setting("纸张宽度", u8(width));
        setting("纸张高度", u8(height));
    }

    test::CupsServer cups;
    std::unique_ptr<QPrinter> queuePrinter;
    QString narrowQueue;
};

TEST_F(PrintDocumentCups, ADocumentBecomesAJobOnTheTemplatesPaper) {
    ownPaper("241", "93");
    Print_Document(*queuePrinter, path, 3, -1);
    EXPECT_TRUE(messages.shown.isEmpty());
    ASSERT_TRUE(cups.waitForPdfs(1)) << cups.error().toStdString();
    const QStringList files = cups.pdfFiles();
    ASSERT_EQ(files.size(), 1);
    // The queue's PDF is drawn anew by Ghostscript, in whole points.
    const QList<QSizeF> pages = test::Pdf_Page_Sizes(files[0]);
    ASSERT_EQ(pages.size(), 2);
    for (const QSizeF& p : pages) {
        EXPECT_NEAR(p.width(), 241 * kPtPerMm, 1.5);
        EXPECT_NEAR(p.height(), 93 * kPtPerMm, 1.5);
    }
    EXPECT_EQ(field(3, "打印数量").toLong(), 6);
    // Nothing went to the PDF printer's folder.
    EXPECT_TRUE(pdfs().isEmpty());
}

TEST_F(PrintDocumentCups, APausedQueueHoldsEveryJob) {
    ASSERT_TRUE(cups.run(QStringLiteral("cupsdisable"), {cups.queue()}));
    for (int i = 0; i < 12; ++i)
        Print_Document(*queuePrinter, path, 3, 0);
    EXPECT_EQ(Get_Printer_Job_Count(cups.queue()), 12);
    EXPECT_EQ(field(3, "打印数量").toLong(), 17);

    ASSERT_TRUE(cups.run(QStringLiteral("cupsenable"), {cups.queue()}));
    ASSERT_TRUE(cups.waitForPdfs(12)) << cups.error().toStdString();
    EXPECT_EQ(cups.pdfFiles().size(), 12);
    EXPECT_EQ(Get_Printer_Job_Count(cups.queue()), 0);
    for (const QSizeF& p : test::Pdf_Page_Sizes(cups.pdfFiles().last())) {
        EXPECT_NEAR(p.width(), 595.28, 1.5); // A4, the queue's paper
        EXPECT_NEAR(p.height(), 841.89, 1.5);
    }
}

TEST_F(PrintDocumentCups, AQueueThatRefusesJobsCountsNothing) {
    ASSERT_TRUE(cups.run(QStringLiteral("cupsreject"), {cups.queue()}));
    const QStringList unchanged = documents();
    Print_Document(*queuePrinter, path, 3, -1);
    ASSERT_EQ(messages.shown.size(), 1);
    EXPECT_TRUE(messages.shown[0].text.contains(cups.queue()));
    EXPECT_TRUE(messages.shown[0].text.contains(u8("这次打印没有计入打印数量")));
    EXPECT_EQ(documents(), unchanged);
    EXPECT_EQ(Get_Printer_Job_Count(cups.queue()), 0);
}

// What the queue's driver offers is kept for the jobs of a moment; whether
// the queue is there to take a job is asked for every job.
TEST_F(PrintDocumentCups, AQueueRemovedAfterAJobFailsTheNextOne) {
    ownPaper("241", "93");
    ASSERT_TRUE(Print_Document(*queuePrinter, path, 3, 0));
    ASSERT_TRUE(cups.run(QStringLiteral("lpadmin"), {QStringLiteral("-x"), cups.queue()}));
    EXPECT_FALSE(Print_Document(*queuePrinter, path, 3, 0));
    ASSERT_EQ(messages.shown.size(), 1);
    EXPECT_TRUE(messages.shown[0].text.contains(cups.queue()));
    EXPECT_EQ(field(3, "打印数量").toLong(), 6);
}

TEST_F(PrintDocumentCups, APrinterWithoutThePaperFallsBackToAFormOfThatSize) {
    narrowQueue = cups.addRestrictedQueue({QStringLiteral("A4"), QStringLiteral("Letter")});
    ASSERT_FALSE(narrowQueue.isEmpty()) << cups.error().toStdString();
    const auto narrow = Make_Printer(narrowQueue);
    ASSERT_NE(narrow, nullptr);

    // A standard paper it does not have: it keeps its own.
    setting("纸张", QStringLiteral("8"));
    Print_Document(*narrow, path, 3, 0);
    EXPECT_EQ(narrow->pageLayout().pageSize().id(), QPageSize::A4);

    // An own size that one of its forms has: that form.
    narrow->setPageSize(QPageSize(QPageSize::Letter));
    ownPaper("210", "297");
    Print_Document(*narrow, path, 3, 0);
    EXPECT_EQ(narrow->pageLayout().pageSize().key(), QStringLiteral("A4"));

    // Any other own size: the custom form, made for this job.
    ownPaper("241", "93");
    Print_Document(*narrow, path, 3, 0);
    const QSizeF mm = narrow->pageLayout().pageSize().size(QPageSize::Millimeter);
    EXPECT_NEAR(mm.width(), 241, 0.01);
    EXPECT_NEAR(mm.height(), 93, 0.01);
    QString form;
    EXPECT_GT(Find_Form_By_Size(narrowQueue, 241000, 93000, form), 0);
    EXPECT_EQ(form, kCustomFormName);

    EXPECT_TRUE(messages.shown.isEmpty());
    ASSERT_TRUE(cups.waitForPdfs(3)) << cups.error().toStdString();
    EXPECT_EQ(field(3, "打印数量").toLong(), 8);
}

} // namespace
