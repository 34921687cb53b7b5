// Printers, paper codes, paper forms, the spool queue and the built-in PDF
// printer; the queue tests run on a private CUPS server with cups-pdf.
#include "output/Printers.h"

#include "core/AppState.h"
#include "CupsServer.h"
#include "platform/db/Database.h"
#include "platform/draw/DrawTarget.h"
#include "support/ProgramFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPrinter>
#include <QStandardPaths>

#include <gtest/gtest.h>

using namespace jh;

namespace {

// Decodes each literal as UTF-8, so the captions, printer names and folder names written in this
// source compare equal to the QStrings the printer code returns.
QString u8(const char* s) {
    return QString::fromUtf8(s);
}

// A PDF page is measured in points, 72 to the inch, and an inch is 25.4 mm; for example 241 mm ×
// 93 mm becomes about 683.1 pt × 263.6 pt, which is what the page-size checks expect.
constexpr double kPtPerMm = 72 / 25.4;

// Draws one short text on each page.
void onePage(PrinterTarget& target) {
    // Font, size and position are all set before Print, so every page of every job gets the same
    // visible text whatever state the target was left in.
    target.setFontName(u8("宋体"));
    target.setFontSize(12);
    target.setCurrentX(1701);
    target.setCurrentY(1701);
    target.Print(QStringLiteral("Page"), false);
}

// Lists only the PDF files directly inside the folder, sorted by name and with absolute paths; a
// folder that does not exist gives an empty list, so a count of 0 also covers the folder never
// having been made.
QStringList pdfsIn(const QString& folder) {
    QStringList files;
    for (const QFileInfo& f : QDir(folder).entryInfoList({QStringLiteral("*.pdf")}, QDir::Files, QDir::Name))
        files.append(f.absoluteFilePath());
    return files;
}

// ------------------------------------------------------------ paper codes

struct CodeCase {
    // Each code is also its index in Paper_Codes(), which the first test checks before it indexes
    // that list with it.
    int code;
    const char* caption;
    double widthMm; // -1: no size of its own
    double heightMm;
};

// A sample of the code list, not every code; codes 1 and 2, and 9 and 10, share a size, and 36 and
// 38 share a caption, so neither captions nor sizes are unique across codes.
const CodeCase kCodes[] = {
    {0, "用户自定义纸张", -1, -1},
    {1, "信笺", 215.9, 279.4},
    {2, "+A611小型信笺", 215.9, 279.4},
    {3, "小型报", 279.4, 431.8},
    {4, "分类帐", 431.8, 279.4},
    {7, "行政文件", 184.2, 266.7},
    {9, "A4", 210, 297},
    {10, "A4小号", 210, 297},
    {12, "B4", 257, 364},
    {14, "对开本", 215.9, 330.2},
    {16, "10x14英寸。", 254, 355.6},
    {17, "11x17英寸。", 279.4, 431.8},
    {24, "C尺寸工作单", 431.8, 558.8},
    {26, "E尺寸工作单", 863.6, 1117.6},
    {27, "DL型信封", 110, 220},
    {35, "B6型信封", 176, 125},
    {36, "信封", 110, 230},
    {38, "信封", 92.08, 165.1},
    {41, "德国法律复写簿", 215.9, 330.2},
};

} // namespace

TEST(PrintersPaperCodes, EveryCodeHasItsCaptionAndSize) {
    const QList<PaperCode>& codes = Paper_Codes();
    // The classic list has exactly 42 entries, codes 0 to 41, and every entry except code 0
    // carries a valid size.
    ASSERT_EQ(codes.size(), 42);
    for (qsizetype i = 0; i < codes.size(); ++i) {
        EXPECT_EQ(codes[i].code, i);
        if (i > 0) {
            EXPECT_TRUE(codes[i].size.isValid()) << "code " << i;
        }
    }
    for (const CodeCase& c : kCodes) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(codes[c.code].caption, u8(c.caption));
        const QPageSize size = Paper_Size_Of_Code(c.code);
        if (c.widthMm < 0) {
            EXPECT_FALSE(size.isValid());
            continue;
        }
        ASSERT_TRUE(size.isValid());
        EXPECT_NEAR(size.size(QPageSize::Millimeter).width(), c.widthMm, 0.5);
        EXPECT_NEAR(size.size(QPageSize::Millimeter).height(), c.heightMm, 0.5);
    }
    // Negative codes, code 0 and codes such as 48, 49, 119 and higher have no size, even though
    // the next test shows that some codes past 41 do.
    for (int code : {-1, 0, 48, 49, 119, 256, 1000})
        EXPECT_FALSE(Paper_Size_Of_Code(code).isValid()) << code;
}

// Templates set up on other printers store the further codes of the same
// numbering.
TEST(PrintersPaperCodes, CodesBeyondTheClassicListHaveTheirSizes) {
    const struct {
        int code;
        double widthMm, heightMm;
    } cases[] = {{42, 250, 353}, {66, 420, 594}, {70, 105, 148}, {93, 146, 215}, {118, 324, 458}};
    for (const auto& c : cases) {
        // The size is read back in millimetres and compared within 0.5 mm, so rounding in the
        // stored units does not fail the test.
        const QSizeF mm = Paper_Size_Of_Code(c.code).size(QPageSize::Millimeter);
        EXPECT_NEAR(mm.width(), c.widthMm, 0.5) << c.code;
        EXPECT_NEAR(mm.height(), c.heightMm, 0.5) << c.code;
    }
}

// Paper_Code_Of_Size returns the lowest code whose size matches the same way round; only if none
// does is the turned-round size tried, and 0 means no code at all.
TEST(PrintersPaperCodes, SizesFindTheirFirstCodeTheSameWayRoundFirst) {
    const auto mm = [](double w, double h) { return QPageSize(QSizeF(w, h), QPageSize::Millimeter); };
    EXPECT_EQ(Paper_Code_Of_Size(QPageSize(QPageSize::A4)), 9);
    // 297 × 210 has no code of its own, so the turned-round match gives A4's code 9.
    EXPECT_EQ(Paper_Code_Of_Size(mm(297, 210)), 9);
    EXPECT_EQ(Paper_Code_Of_Size(QPageSize(QPageSize::Letter)), 1);
    EXPECT_EQ(Paper_Code_Of_Size(QPageSize(QPageSize::Tabloid)), 3);
    EXPECT_EQ(Paper_Code_Of_Size(QPageSize(QPageSize::Ledger)), 4); // Tabloid turned round
    // Codes 29 and 118 both measure 324 × 458 mm, and the lower one wins.
    EXPECT_EQ(Paper_Code_Of_Size(mm(324, 458)), 29);                // C3, before PRC envelope 10
    EXPECT_EQ(Paper_Code_Of_Size(QPageSize(QPageSize::A6)), 70);
    EXPECT_EQ(Paper_Code_Of_Size(QPageSize(QPageSize::Prc16K)), 93);
    // A size with no code, a valid standard size outside the list, and an invalid QPageSize all
    // map to 0.
    EXPECT_EQ(Paper_Code_Of_Size(mm(241, 93)), 0);
    EXPECT_EQ(Paper_Code_Of_Size(QPageSize(QPageSize::A0)), 0);
    EXPECT_EQ(Paper_Code_Of_Size(QPageSize()), 0);
}

// ------------------------------------------------------------ the built-in PDF printer

class PrintersPdf : public ::testing::Test {
protected:
    // Points the PDF output setting at a path in the test's folder that does not exist yet, so
    // tests can check whether a job creates it.
    void SetUp() override { App().PdfOutputFolder = folder.file(QStringLiteral("输出")); }

    test::ProgramFolder folder;
    // Held for the whole fixture; while it exists the tests expect no CUPS queue to be listed,
    // leaving the PDF printer alone.
    test::NoCupsServer noQueues;
};

// With no queues the PDF printer is the only printer and the default; an unknown name or an empty
// name gives no printer.
TEST_F(PrintersPdf, WithoutAnyQueueThePdfPrinterIsTheOnlyAndDefaultPrinter) {
    EXPECT_EQ(Printer_Names(), QStringList{u8("PDF 文件")});
    EXPECT_EQ(Default_Printer_Name(), u8("PDF 文件"));
    EXPECT_EQ(Make_Printer(u8("没有这台打印机")), nullptr);
    EXPECT_EQ(Make_Printer(QString()), nullptr);

    const auto printer = Make_Printer(Pdf_Printer_Name());
    ASSERT_NE(printer, nullptr);
    EXPECT_TRUE(Is_Pdf_Printer(*printer));
    EXPECT_EQ(Printer_Device_Name(*printer), u8("PDF 文件"));
    // A fresh PDF printer has no output file of its own, A4 portrait paper and full-page mode.
    EXPECT_TRUE(printer->outputFileName().isEmpty());
    EXPECT_EQ(printer->pageLayout().pageSize().id(), QPageSize::A4);
    EXPECT_EQ(printer->pageLayout().orientation(), QPageLayout::Portrait);
    EXPECT_TRUE(printer->fullPage());

    // The PDF printer never holds jobs, so its count is 0; -1 marks a name that matches no
    // printer, the empty name included.
    EXPECT_EQ(Get_Printer_Job_Count(u8("PDF 文件")), 0);
    EXPECT_EQ(Get_Printer_Job_Count(u8("没有这台打印机")), -1);
    EXPECT_EQ(Get_Printer_Job_Count(QString()), -1);
}

// An empty setting falls back to a fixed subfolder of the Documents location, or of the home
// folder when Documents is unknown.
TEST_F(PrintersPdf, OutputFolderIsTheSettingOrTheDocumentsFolder) {
    EXPECT_EQ(Pdf_Output_Folder(), folder.file(QStringLiteral("输出")));
    App().PdfOutputFolder.clear();
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    EXPECT_EQ(Pdf_Output_Folder(),
              QDir(documents.isEmpty() ? QDir::homePath() : documents).filePath(u8("笺衡")));
}

TEST_F(PrintersPdf, EveryJobIsANewFileOfThePrintersPaper) {
    const auto printer = Make_Printer(Pdf_Printer_Name());
    ASSERT_NE(printer, nullptr);
    // ExactMatch keeps the 241 × 93 mm custom size instead of letting Qt snap it to a nearby
    // standard size.
    printer->setPageSize(QPageSize(QSizeF(241, 93), QPageSize::Millimeter, QString(), QPageSize::ExactMatch));

    const PrintJobResult first = Run_Print_Job(*printer, u8("票据/3"), onePage);
    const PrintJobResult second = Run_Print_Job(*printer, u8("票据/3"), [](PrinterTarget& t) {
        onePage(t);
        t.newPage();
        onePage(t);
    });
    ASSERT_TRUE(first.ok) << first.error.toStdString();
    ASSERT_TRUE(second.ok) << second.error.toStdString();
    // Two jobs with the same name still get different files, since the name is only the start of
    // the file name.
    EXPECT_NE(first.pdfFile, second.pdfFile);
    EXPECT_EQ(pdfsIn(Pdf_Output_Folder()).size(), 2);
    // Named after the job, with the folder separator made harmless.
    EXPECT_TRUE(QFileInfo(first.pdfFile).fileName().startsWith(u8("票据_3_"))) << first.pdfFile.toStdString();
    EXPECT_EQ(QFileInfo(first.pdfFile).absolutePath(), QDir(Pdf_Output_Folder()).absolutePath());
    // The printer is ready for the next job on a new file.
    EXPECT_TRUE(printer->outputFileName().isEmpty());

    // The second job drew two pages, and both keep the printer's custom paper, checked in points
    // against kPtPerMm.
    const QList<QSizeF> pages = test::Pdf_Page_Sizes(second.pdfFile);
    ASSERT_EQ(pages.size(), 2);
    for (const QSizeF& p : pages) {
        EXPECT_NEAR(p.width(), 241 * kPtPerMm, 0.5);
        EXPECT_NEAR(p.height(), 93 * kPtPerMm, 0.5);
    }
}

TEST_F(PrintersPdf, AFolderThatCannotBeMadeFailsTheJob) {
    // A plain file at the output folder's path stops the folder from being created.
    QFile blocker(Pdf_Output_Folder());
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const auto printer = Make_Printer(Pdf_Printer_Name());
    bool drawn = false;
    // The draw callback must not run; the job fails first, and its error quotes the folder in
    // native separators.
    const PrintJobResult job =
        Run_Print_Job(*printer, QStringLiteral("x"), [&](PrinterTarget&) { drawn = true; });
    EXPECT_FALSE(job.ok);
    EXPECT_FALSE(drawn);
    EXPECT_TRUE(job.error.contains(QDir::toNativeSeparators(Pdf_Output_Folder()))) << job.error.toStdString();
    EXPECT_TRUE(job.pdfFile.isEmpty());
}

TEST_F(PrintersPdf, AFileTheUserChoseIsWrittenAndKept) {
    const auto printer = Make_Printer(Pdf_Printer_Name());
    const QString chosen = folder.file(QStringLiteral("chosen.pdf"));
    // A file the user set on the printer replaces the generated name; it is written, reported in
    // pdfFile and left on the printer, and the output folder is never created.
    printer->setOutputFileName(chosen);
    const PrintJobResult job = Run_Print_Job(*printer, QStringLiteral("x"), onePage);
    ASSERT_TRUE(job.ok);
    EXPECT_EQ(job.pdfFile, chosen);
    EXPECT_EQ(printer->outputFileName(), chosen);
    EXPECT_EQ(test::Pdf_Page_Sizes(chosen).size(), 1);
    EXPECT_FALSE(QFileInfo::exists(Pdf_Output_Folder()));
}

TEST_F(PrintersPdf, OrientationIsTheJobsAndPrintingOneSided) {
    const auto printer = Make_Printer(Pdf_Printer_Name());
    printer->setDuplex(QPrinter::DuplexLongSide);
    // Orientation 2 means landscape; setting it here also switched duplex off.
    Set_Printer_Orientation(*printer, 2);
    EXPECT_EQ(printer->pageLayout().orientation(), QPageLayout::Landscape);
    EXPECT_EQ(printer->duplex(), QPrinter::DuplexNone);
    // Any value other than 2, including 0 and negatives, gives portrait.
    for (int16_t other : {1, 0, 3, -2}) {
        Set_Printer_Orientation(*printer, other);
        EXPECT_EQ(printer->pageLayout().orientation(), QPageLayout::Portrait) << other;
    }
}

// ------------------------------------------------------------ paper forms

class PrintersForms : public PrintersPdf {
protected:
    void SetUp() override {
        // The base SetUp runs first so the output folder setting is in place; any custom form left
        // by an earlier run is removed before the printer is made.
        PrintersPdf::SetUp();
        helper.PrinterName = Pdf_Printer_Name();
        helper.RemoveForm(kCustomFormName);
        printer = Make_Printer(Pdf_Printer_Name());
        // The printer starts on A5, so a test can tell whether a call changed the paper or left it
        // alone.
        printer->setPageSize(QPageSize(QPageSize::A5));
    }
    // The custom form is removed again so it cannot carry over into the next test.
    void TearDown() override { helper.RemoveForm(kCustomFormName); }

    // Filters the PDF printer's forms by the custom name; more than one result would mean a
    // duplicate form.
    QList<PaperForm> customForms() const {
        QList<PaperForm> found;
        for (const PaperForm& f : Printer_Forms(Pdf_Printer_Name()))
            if (f.name == kCustomFormName) found.append(f);
        return found;
    }
    QSizeF paperMm() const { return printer->pageLayout().pageSize().size(QPageSize::Millimeter); }

    Printer_VYQ helper;
    std::unique_ptr<QPrinter> printer;
};

// Sizes are in thousandths of a millimetre (210000 is 210 mm); the result is the 1-based position
// of the first form of exactly that size, or 0, and the name is written only when a form is found.
TEST_F(PrintersForms, FormsAreFoundByExactSizeFirstOneFirst) {
    struct Case {
        int32_t width, height;
        int16_t position;
        const char* name;
    };
    const Case cases[] = {
        {210000, 297000, 9, "A4"},                              // not A4 Small, which has the same size
        {215900, 279400, 1, "Letter"},                          // not Letter Small or Note
        {297000, 420000, 8, "A3"},     {297000, 210000, 0, ""}, // a form is not turned round
        {210001, 297000, 0, ""},       {241000, 93000, 0, ""},  {0, 0, 0, ""},
    };
    for (const Case& c : cases) {
        QString name = QStringLiteral("unchanged");
        EXPECT_EQ(Find_Form_By_Size(Pdf_Printer_Name(), c.width, c.height, name), c.position)
            << c.width << "x" << c.height;
        EXPECT_EQ(name, c.position ? u8(c.name) : QStringLiteral("unchanged"));
    }
    QString name;
    // A printer that does not exist has no forms, so nothing is found.
    EXPECT_EQ(Find_Form_By_Size(u8("没有这台打印机"), 210000, 297000, name), 0);
}

TEST_F(PrintersForms, UseFormSelectsAnExistingFormOfThatSize) {
    QString form = kCustomFormName;
    // An existing form of the size is selected and true is returned; the name is replaced by that
    // form's name and no custom form is made.
    EXPECT_TRUE(helper.UseForm(*printer, form, 210000, 297000));
    EXPECT_EQ(form, u8("A4"));
    EXPECT_EQ(printer->pageLayout().pageSize().id(), QPageSize::A4);
    EXPECT_TRUE(customForms().isEmpty());
}

TEST_F(PrintersForms, UseFormMakesTheCustomFormForANewSizeAndRemakesItForTheNext) {
    QString form = kCustomFormName;
    // With no form of this size, false is returned, the custom form is added under the given name
    // and the printer's paper becomes 241 × 93 mm.
    EXPECT_FALSE(helper.UseForm(*printer, form, 241000, 93000));
    EXPECT_EQ(form, kCustomFormName);
    ASSERT_EQ(customForms().size(), 1);
    EXPECT_EQ(customForms()[0].width, 241000);
    EXPECT_EQ(customForms()[0].height, 93000);
    EXPECT_NEAR(paperMm().width(), 241, 0.01);
    EXPECT_NEAR(paperMm().height(), 93, 0.01);
    // The custom form is the last of the printer's forms.
    QString found;
    // Being the last form, the custom form's 1-based position equals the number of forms.
    EXPECT_EQ(Find_Form_By_Size(Pdf_Printer_Name(), 241000, 93000, found),
              Printer_Forms(Pdf_Printer_Name()).size());

    // The same size again finds the form it made.
    EXPECT_TRUE(helper.UseForm(*printer, form = QStringLiteral("A4"), 241000, 93000));
    EXPECT_EQ(form, kCustomFormName);

    // Another size: the old custom form goes, one of the new size comes.
    EXPECT_FALSE(helper.UseForm(*printer, form = kCustomFormName, 100000, 50000));
    ASSERT_EQ(customForms().size(), 1);
    EXPECT_EQ(customForms()[0].width, 100000);
    EXPECT_NEAR(paperMm().width(), 100, 0.01);
}

TEST_F(PrintersForms, ANoughtSizeSelectsNothingAndThePrinterKeepsItsPaper) {
    QString form = kCustomFormName;
    // A zero size adds no form and selects nothing, so the paper stays A5 and the name is
    // unchanged.
    EXPECT_FALSE(helper.UseForm(*printer, form, 0, 0));
    EXPECT_EQ(form, kCustomFormName);
    EXPECT_TRUE(customForms().isEmpty());
    EXPECT_EQ(printer->pageLayout().pageSize().id(), QPageSize::A5);
}

TEST_F(PrintersForms, SelectPaperFormResults) {
    // Added, then found.
    QString form = kCustomFormName;
    // 2 means the form was added and selected; 1 means an existing form was selected.
    EXPECT_EQ(Select_Paper_Form(*printer, form, 241000, 93000), 2);
    form = kCustomFormName;
    EXPECT_EQ(Select_Paper_Form(*printer, form, 241000, 93000), 1);
    // An old custom form of another size is in the way: nothing is selected.
    form = kCustomFormName;
    // Unlike UseForm, this call does not replace a custom form of another size: it returns 0 and
    // the paper keeps the earlier 241 mm width.
    EXPECT_EQ(Select_Paper_Form(*printer, form, 120000, 60000), 0);
    EXPECT_NEAR(paperMm().width(), 241, 0.01);
    // A form chosen by name.
    form = QStringLiteral("A3");
    // With a zero size the form is looked up by its name instead.
    EXPECT_EQ(Select_Paper_Form(*printer, form, 0, 0), 1);
    EXPECT_EQ(printer->pageLayout().pageSize().id(), QPageSize::A3);
    form = QStringLiteral("No such form");
    EXPECT_EQ(Select_Paper_Form(*printer, form, 0, 0), 0);
}

TEST_F(PrintersForms, AddingAndRemovingForms) {
    const QString pdf = Pdf_Printer_Name();
    // "none" is returned for a zero or negative size, an unknown printer, one of the driver's own
    // form names, or a name already taken.
    EXPECT_EQ(Add_Paper_Form(pdf, 0, 93000, kCustomFormName), u8("none"));
    EXPECT_EQ(Add_Paper_Form(pdf, 241000, -1, kCustomFormName), u8("none"));
    EXPECT_EQ(Add_Paper_Form(u8("没有这台打印机"), 241000, 93000, kCustomFormName), u8("none"));
    EXPECT_EQ(Add_Paper_Form(pdf, 241000, 93000, QStringLiteral("A4")), u8("none")); // the driver's name
    EXPECT_EQ(Add_Paper_Form(pdf, 241000, 93000, kCustomFormName), kCustomFormName);
    // A taken name keeps its first size, 93000 high, rather than being overwritten.
    EXPECT_EQ(Add_Paper_Form(pdf, 100000, 50000, kCustomFormName), u8("none")); // taken
    ASSERT_EQ(customForms().size(), 1);
    EXPECT_EQ(customForms()[0].height, 93000);

    // The driver's forms cannot be removed; the custom form is removed once, a second removal
    // fails, and so does one on an unknown printer.
    EXPECT_FALSE(helper.RemoveForm(QStringLiteral("A4")));
    EXPECT_TRUE(helper.RemoveForm(kCustomFormName));
    EXPECT_FALSE(helper.RemoveForm(kCustomFormName));
    Printer_VYQ elsewhere;
    elsewhere.PrinterName = u8("没有这台打印机");
    EXPECT_FALSE(elsewhere.RemoveForm(kCustomFormName));
}

TEST(PrintersText, StrFromAnsiPtrReadsUpToTheZeroWithin512Bytes) {
    // A null pointer and an empty string both give a null QString.
    EXPECT_EQ(Str_From_Ansi_Ptr(nullptr), QString());
    EXPECT_EQ(Str_From_Ansi_Ptr("abc\0def"), QStringLiteral("abc"));
    EXPECT_EQ(Str_From_Ansi_Ptr(""), QString());
    // Non-ASCII bytes come through as the same text; the literal is UTF-8, like u8.
    EXPECT_EQ(Str_From_Ansi_Ptr("纸张"), u8("纸张"));
    QByteArray longest(511, 'x');
    // Here the QByteArray's own terminating zero sits at index 511, the last byte that is still
    // read.
    EXPECT_EQ(Str_From_Ansi_Ptr(longest.constData()), QString(511, u'x'));
    QByteArray tooLong(600, 'x');
    // With 512 non-zero bytes before the first zero, nothing is returned rather than a cut-off
    // string.
    tooLong[512] = '\0';
    EXPECT_EQ(Str_From_Ansi_Ptr(tooLong.constData()), QString());
}

// ------------------------------------------------------------ printer offsets

TEST(PrintersOffsets, OffsetsComeFromTheRowNotMarkedDeleted) {
    test::ProgramFolder folder;
    {
        // The database handle lives only in this scope, so it is released before the getters read
        // the same file.
        auto db = Database::open(App().SettingsDBFile);
        const QString insert = QStringLiteral(
            "insert into [Printers] ([DeviceName], [Left], [Top], [isDel]) values (?, ?, ?, ?)");
        // Rows marked isDel are skipped; a device with both kinds of row takes its offsets from
        // the row that is not deleted.
        db->execute(insert, {u8("左边的打印机"), 5.5, -3, false});
        db->execute(insert, {u8("删掉的"), 7, 8, true});
        db->execute(insert, {u8("删掉的"), 1, 2, false});
        db->execute(insert, {u8("只删掉的"), 7, 8, true});
        db->execute(QStringLiteral("insert into [Printers] ([DeviceName], [Left], [Top], [isDel]) values (?, "
                                   "Null, Null, False)"),
                    {u8("空的")});
    }
    struct Case {
        const char* name;
        double left, top;
    };
    const Case cases[] = {
        {"左边的打印机", 5.5, -3}, {"删掉的", 1, 2}, {"只删掉的", 0, 0}, {"空的", 0, 0}, {"没有", 0, 0},
    };
    for (const Case& c : cases) {
        EXPECT_DOUBLE_EQ(Get_Printer_Left(u8(c.name)), c.left) << c.name;
        EXPECT_DOUBLE_EQ(Get_Printer_Top(u8(c.name)), c.top) << c.name;
    }
    // Without the settings file the getter throws DbError instead of returning 0, so 0 stands for
    // a missing row, not a missing database.
    QFile::remove(App().SettingsDBFile);
    EXPECT_THROW(Get_Printer_Left(u8("左边的打印机")), DbError);
}

// ------------------------------------------------------------ CUPS queues

class PrintersCups : public ::testing::Test {
protected:
    void SetUp() override {
        // Skipping in SetUp skips the test body too, so these tests pass silently on a machine
        // without CUPS.
        if (!test::CupsServer::installed()) GTEST_SKIP() << test::CupsServer::missingMessage().toStdString();
        ASSERT_TRUE(cups.start()) << cups.error().toStdString();
        App().PdfOutputFolder = folder.file(QStringLiteral("输出"));
    }

    test::ProgramFolder folder;
    test::CupsServer cups;
};

// Queues are listed first and the PDF printer last; it stays the default until lpadmin -d names a
// default queue.
TEST_F(PrintersCups, QueuesAreListedBeforeThePdfPrinter) {
    const QStringList names = Printer_Names();
    ASSERT_EQ(names.size(), 2);
    EXPECT_EQ(names[0], cups.queue());
    EXPECT_EQ(names[1], u8("PDF 文件"));
    // No default queue set: the PDF printer is the default.
    EXPECT_EQ(Default_Printer_Name(), u8("PDF 文件"));
    ASSERT_TRUE(cups.run(QStringLiteral("lpadmin"), {QStringLiteral("-d"), cups.queue()}));
    EXPECT_EQ(Default_Printer_Name(), cups.queue());

    const auto printer = Make_Printer(cups.queue());
    ASSERT_NE(printer, nullptr);
    EXPECT_FALSE(Is_Pdf_Printer(*printer));
    EXPECT_EQ(Printer_Device_Name(*printer), cups.queue());
    // A printer made for the queue starts on A4.
    EXPECT_EQ(printer->pageLayout().pageSize().id(), QPageSize::A4);
}

TEST_F(PrintersCups, JobCountCountsEveryWaitingJob) {
    EXPECT_EQ(Get_Printer_Job_Count(cups.queue()), 0);
    EXPECT_EQ(Get_Printer_Job_Count(u8("没有这台打印机")), -1);

    // A disabled queue still accepts jobs but does not print them, so all three wait and are
    // counted.
    ASSERT_TRUE(cups.run(QStringLiteral("cupsdisable"), {cups.queue()}));
    const auto printer = Make_Printer(cups.queue());
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(Run_Print_Job(*printer, QStringLiteral("job%1").arg(i), onePage).ok);
    EXPECT_EQ(Get_Printer_Job_Count(cups.queue()), 3);

    ASSERT_TRUE(cups.run(QStringLiteral("cupsenable"), {cups.queue()}));
    // Once the queue is enabled again, the three jobs are printed by cups-pdf and the count drops
    // back to 0.
    ASSERT_TRUE(cups.waitForPdfs(3)) << cups.error().toStdString();
    EXPECT_EQ(Get_Printer_Job_Count(cups.queue()), 0);
    // The PDF printer's files are not involved.
    EXPECT_FALSE(QFileInfo::exists(Pdf_Output_Folder()));
}

TEST_F(PrintersCups, ThePdfPrinterWritesEveryJobToANewFileWhileQueuesExist) {
    ASSERT_TRUE(cups.run(QStringLiteral("lpadmin"), {QStringLiteral("-d"), cups.queue()}));
    // Paused, the queue keeps whatever reaches it.
    ASSERT_TRUE(cups.run(QStringLiteral("cupsdisable"), {cups.queue()}));
    // Even with a default queue, the PDF printer writes to a file each time; the paused queue
    // would have held anything sent to it.
    const auto printer = Make_Printer(u8("PDF 文件"));
    ASSERT_NE(printer, nullptr);
    QStringList written;
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(Is_Pdf_Printer(*printer));
        EXPECT_EQ(Printer_Device_Name(*printer), u8("PDF 文件"));
        const PrintJobResult job = Run_Print_Job(*printer, QStringLiteral("job%1").arg(i), onePage);
        ASSERT_TRUE(job.ok) << job.error.toStdString();
        // Each file must be non-empty, and removing duplicates checks that each of the three jobs
        // has its own file.
        EXPECT_TRUE(QFileInfo(job.pdfFile).size() > 0) << job.pdfFile.toStdString();
        written.append(job.pdfFile);
    }
    written.removeDuplicates();
    EXPECT_EQ(written.size(), 3);
    EXPECT_EQ(pdfsIn(Pdf_Output_Folder()).size(), 3);
    // Nothing reached the machine's queue.
    EXPECT_EQ(Get_Printer_Job_Count(cups.queue()), 0);
}

TEST_F(PrintersCups, AJobTheQueueRefusesFails) {
    // cupsreject makes the queue refuse new jobs.
    ASSERT_TRUE(cups.run(QStringLiteral("cupsreject"), {cups.queue()}));
    const auto printer = Make_Printer(cups.queue());
    bool drawn = false;
    // The refusal comes before drawing; the error names the queue and no job is left waiting.
    const PrintJobResult job = Run_Print_Job(*printer, QStringLiteral("x"), [&](PrinterTarget& t) {
        drawn = true;
        onePage(t);
    });
    EXPECT_FALSE(job.ok);
    EXPECT_FALSE(drawn);
    EXPECT_TRUE(job.error.contains(cups.queue())) << job.error.toStdString();
    EXPECT_EQ(Get_Printer_Job_Count(cups.queue()), 0);
}

TEST_F(PrintersCups, AQueueThatGoesAwayFailsTheJobAfterDrawing) {
    const auto printer = Make_Printer(cups.queue());
    const PrintJobResult job = Run_Print_Job(*printer, QStringLiteral("x"), [&](PrinterTarget& t) {
        onePage(t);
        // Removed while the job is being drawn.
        cups.run(QStringLiteral("lpadmin"), {QStringLiteral("-x"), cups.queue()});
    });
    EXPECT_FALSE(job.ok);
    EXPECT_FALSE(job.error.isEmpty());
}

TEST_F(PrintersCups, PaperAndFormsFollowTheDriver) {
    // The restricted queue offers only A4 and Letter.
    const QString narrow = cups.addRestrictedQueue({QStringLiteral("A4"), QStringLiteral("Letter")});
    ASSERT_FALSE(narrow.isEmpty()) << cups.error().toStdString();
    const QPageSize custom(QSizeF(241, 93), QPageSize::Millimeter, QString(), QPageSize::ExactMatch);
    struct Case {
        QString printer;
        QPageSize size;
        bool supported;
    };
    const Case cases[] = {
        {cups.queue(), QPageSize(QPageSize::A3), true},
        {cups.queue(), custom, true}, // the driver takes any size
        {narrow, QPageSize(QPageSize::A4), true},
        {narrow, QPageSize(QSizeF(297, 210), QPageSize::Millimeter), true},
        {narrow, QPageSize(QPageSize::A3), false},
        {narrow, custom, false},
        {u8("没有这台打印机"), QPageSize(QPageSize::A4), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Printer_Supports_Paper(c.printer, c.size), c.supported)
            << c.printer.toStdString() << " " << c.size.name().toStdString();

    QString name;
    // The restricted queue's forms are exactly its two papers, so A4 is found and A3 is not.
    EXPECT_GT(Find_Form_By_Size(narrow, 210000, 297000, name), 0);
    EXPECT_EQ(name, QStringLiteral("A4"));
    EXPECT_EQ(Find_Form_By_Size(narrow, 297000, 420000, name), 0);
    EXPECT_EQ(Printer_Forms(narrow).size(), 2);
}
