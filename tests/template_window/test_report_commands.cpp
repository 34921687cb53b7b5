// The report tab of a template window and the main window's report tools:
// the sheet the tab shows, the column dialog, preview, print and saving.

#include "template_window/ReportCommands.h"

#include "core/AppState.h"
#include "platform/db/Database.h"
#include "platform/dialogs/FileDialog.h"
#include "platform/dialogs/PrintDialog.h"
#include "platform/dialogs/PrintPreview.h"
#include "platform/draw/Fonts.h"
#include "platform/sheet/SheetFiles.h"
#include "platform/sheet/SheetView.h"
#include "platform/widgets/RecordsetModel.h"
#include "shell/frmMain.h"
#include "support/MessageLog.h"
#include "support/OtherConnection.h"
#include "support/ProgramFolder.h"
#include "support/TemplateFixture.h"
#include "template_window/DocumentQuery.h"
#include "template_window/frmDocument.h"
#include "template_window/frmRepField.h"
#include "template_window/frmSearch.h"
#include "template_window/TemplateWindowCommands.h"

#include <QApplication>
#include <QComboBox>
#include <QDate>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPrinter>
#include <QProcess>
#include <QPushButton>
#include <QScopeGuard>
#include <QSettings>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace jh;
using namespace jh::test;

namespace {

// Turns a UTF-8 literal into a QString, which the Chinese item names, document names and expected
// cell texts below all need.
QString U(const char* utf8) {
    return QString::fromUtf8(utf8);
}

// Runs pdftotext with -layout and "-" so the page text is written to standard output, waits up to
// 60 seconds, and returns that output; if the tool cannot start or writes nothing, the result is
// an empty string and the contains() checks that use it fail.
QString Pdf_Text(const QString& pdf) {
    QProcess p;
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
    p.waitForFinished(60000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

// A template of 30 documents: a customer, an amount and detail lines x(1)
// to x(5) for every third document; a main window with the template open
// on its report tab.
class ReportTools : public ::testing::Test {
protected:
    // Fonts, owner name and operator are set before anything is drawn or built; the items and
    // documents are written before FileOpen reads the template, and the window factory is set
    // before FileOpen so the opened template becomes a frmDocument.
    void SetUp() override {
        Install_Font_Substitutions();
        App().AppUserName = U("笺衡商贸");
        App().CurOperator = QStringLiteral("SYSTEM");
        // Seven items with orders 1 to 7; x(1) to x(5) end up as a single report column, headed
        // "x" on the sheet and listed as "x(*)" in ReportCols().
        fixture.items({{.name = U("客户"), .order = 1},
                       {.name = U("金额"), .type = U("数字"), .order = 2},
                       {.name = U("x(1)"), .order = 3},
                       {.name = U("x(2)"), .order = 4},
                       {.name = U("x(3)"), .order = 5},
                       {.name = U("x(4)"), .order = 6},
                       {.name = U("x(5)"), .order = 7}});
        {
            // The batch covers only the 30 document writes and ends at the closing brace, before
            // the main window opens the file.
            TemplateFixture::Batch batch(fixture);
            for (int d = 1; d <= 30; ++d) {
                // The amount is d × 0.1 with one decimal: d = 3 gives "0.3" and d = 30 gives
                // "3.0".
                QList<std::pair<QString, Variant>> values{{U("客户"), U("客户%1").arg(d)},
                                                          {U("金额"), QString::number(d * 0.1, 'f', 1)}};
                // Documents 3, 6, … 30 (ten of them) get five detail lines each, so the report has
                // 20 one-row documents plus 10 × 5 rows, 70 body rows in all.
                if (d % 3 == 0)
                    for (int n = 1; n <= 5; ++n)
                        values.append({U("x(%1)").arg(n), U("明细%1-%2").arg(d).arg(n)});
                fixture.document(U("文档%1").arg(d), values);
            }
        }
        // Settings go to a temporary folder, set before frmMain is built, so the test never reads
        // or writes the user's own settings.
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settingsDir.path());
        // The previous factory is kept so TearDown can put it back for later tests.
        previousWindows = Set_Template_Window_Factory(Document_Window_Factory());
        main = std::make_unique<frmMain>();
        // Registers the template window's commands on the main window; Tool_Click dispatches the
        // rep_ commands through them.
        Register_Template_Window_Commands(*main);
        main->MDIForm_Load();
        main->show();
        main->FileOpen(fixture.path());
        window = dynamic_cast<frmDocument*>(main->ActiveForm());
        ASSERT_NE(window, nullptr);
        // Every test starts on the report tab, so the sheet has already been built from the
        // template.
        window->setCurrTab(frmDocument::TabReport);
    }
    // Sub-windows are deleted while the main window still exists, then the factory is restored and
    // the settings database dropped so the next test starts without it.
    void TearDown() override {
        for (QMdiSubWindow* sub : main->mdiArea()->subWindowList())
            delete sub;
        main.reset();
        Set_Template_Window_Factory(previousWindows);
        App().SettingsDB.reset();
    }
    const Sheet& sheet() const { return window->F1Book1->sheet(); }
    // Joins columns 1 to maxCol (1-based) with '|'; on the second detail line of document 3 the
    // customer and amount cells are empty, giving "||明细3-2".
    QString row(int r) const {
        QStringList cells;
        for (int c = 1; c <= sheet().maxCol(); ++c)
            cells << sheet().text(r, c);
        return cells.join(u'|');
    }

    QTemporaryDir settingsDir;
    QTemporaryDir out;
    ProgramFolder folder;
    // The template's name gives the report title "[发票]统计汇总表" and the default save name "发票.xlsx".
    TemplateFixture fixture{folder.newTemplate(QStringLiteral("发票.ftd"))};
    MessageLog messages;
    TemplateWindowFactory previousWindows;
    std::unique_ptr<frmMain> main;
    // Points into the main window's MDI area, which owns the window; it is only valid until
    // TearDown deletes the sub-windows.
    frmDocument* window = nullptr;
};

} // namespace

TEST_F(ReportTools, TheReportTabShowsTitlesHeadersOneRowPerDetailLineAndStatistics) {
    EXPECT_EQ(row(1), U("笺衡商贸||"));
    EXPECT_EQ(row(2), U("[发票]统计汇总表||"));
    EXPECT_EQ(row(3), U("||制表日期：") + QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")));
    EXPECT_EQ(row(4), U("客户|金额|x"));
    EXPECT_EQ(row(5), U("客户1|0.1|"));
    EXPECT_EQ(row(7), U("客户3|0.3|明细3-1"));
    EXPECT_EQ(row(8), U("||明细3-2"));
    // 30 documents, ten of them over five rows: 70 body rows.
    EXPECT_EQ(sheet().maxRow(), 4 + 70 + 2);
    EXPECT_EQ(sheet().text(75, 1), U("统计分析："));
    EXPECT_EQ(row(76), U("- - -|- - -|- - -"));
    // The view shows the sheet.
    EXPECT_EQ(window->F1Book1->model()->index(1, 0).data().toString(), U("[发票]统计汇总表"));
    EXPECT_EQ(window->ReportCols(), (QStringList{U("客户"), U("金额"), U("x(*)")}));
}

TEST_F(ReportTools, TheColumnDialogChangesColumnsAndStatisticsOfTheRebuiltReport) {
    EXPECT_FALSE(main->Commands().Unhandled_Commands().contains(QStringLiteral("rep_Fields")));
    QStringList headers;
    // The handler stands in for the user: grid row 0 is 客户 and row 1 is 金额, and the columns are
    // 字段, 是否打印, 顺序, 列宽, 运算.
    const RepFieldHandler previous = Set_Report_Fields_Handler([&](frmRepField& dialog) {
        EXPECT_EQ(dialog.windowTitle(), U("报表字段选择"));
        QAbstractItemModel* m = dialog.grid()->model();
        for (int c = 0; c < m->columnCount(); ++c)
            headers << m->headerData(c, Qt::Horizontal).toString();
        ASSERT_EQ(m->rowCount(), 3);
        EXPECT_EQ(m->index(0, 1).data().toString(), U("打印"));
        EXPECT_EQ(m->index(1, 4).data().toString(), U("不运算"));
        // 客户 not printed; 金额 summed and placed first.
        EXPECT_TRUE(m->setData(m->index(0, 1), U("不打印")));
        EXPECT_TRUE(m->setData(m->index(1, 4), U("求和")));
        EXPECT_TRUE(m->setData(m->index(1, 2), QStringLiteral("0")));
        EXPECT_EQ(m->index(0, 1).data().toString(), U("不打印"));
        // An operation outside the grid's choices is refused, and the value set earlier stays.
        EXPECT_FALSE(m->setData(m->index(1, 4), U("其他")));
    });
    main->Tool_Click(QStringLiteral("rep_Fields"));
    Set_Report_Fields_Handler(previous);
    EXPECT_EQ(headers, (QStringList{U("字段"), U("是否打印"), U("顺序"), U("列宽"), U("运算")}));
    // With 客户 no longer printed and 金额 at order 0, only two columns remain.
    EXPECT_EQ(row(4), U("金额|x"));
    // 0.1 + 0.2 + … + 3.0, added as written.
    EXPECT_EQ(row(sheet().maxRow()), U("Sum(46.5)|- - -"));
}

TEST_F(ReportTools, PreviewAndPrintGiveTheSameCellsOnPaper) {
    const QString previewPdf = out.filePath(QStringLiteral("preview.pdf"));
    const QString printPdf = out.filePath(QStringLiteral("print.pdf"));
    QString previewTitle;
    // The preview handler paints straight into a PDF instead of showing a window; the print
    // handler accepts its dialog after pointing the printer at a second PDF.
    const PrintPreviewHandler previousPreview = Set_Print_Preview_Handler([&](const PrintPreviewRequest& r) {
        previewTitle = r.title;
        r.printer->setOutputFormat(QPrinter::PdfFormat);
        r.printer->setOutputFileName(previewPdf);
        r.paint(r.printer);
    });
    const PrintDialogHandler previousPrint = Set_Print_Dialog_Handler([&](const PrintDialogRequest& r) {
        r.printer->setOutputFormat(QPrinter::PdfFormat);
        r.printer->setOutputFileName(printPdf);
        return true;
    });
    main->Tool_Click(QStringLiteral("rep_PrintView"));
    main->Tool_Click(QStringLiteral("rep_Print"));
    Set_Print_Preview_Handler(previousPreview);
    Set_Print_Dialog_Handler(previousPrint);

    EXPECT_EQ(previewTitle, U("预览统计报表"));
    // The print area covers rows 1 to 76 and the three columns; the selection goes back to A1
    // after printing.
    EXPECT_EQ(sheet().printArea(), (CellRange{1, 1, 76, 3}));
    EXPECT_EQ(sheet().selection(), (CellRange{1, 1, 1, 1}));
    const QString preview = Pdf_Text(previewPdf);
    // "2.7" is the amount of document 27, far enough down the sheet to prove later pages reach the
    // paper.
    for (const char* cell :
         {"笺衡商贸", "[发票]统计汇总表", "制表日期", "客户1", "明细30-5", "统计分析", "2.7"})
        EXPECT_TRUE(preview.contains(U(cell))) << cell;
    EXPECT_EQ(Pdf_Text(printPdf), preview);
    // Long reports repeat the title and header rows on every page.
    EXPECT_GE(preview.count(U("[发票]统计汇总表")), 2);
}

TEST_F(ReportTools, APrintDialogCancelledPrintsNothing) {
    // Returning false answers the print dialog as cancelled; Print_Report is called directly,
    // without going through a tool.
    const PrintDialogHandler previousPrint = Set_Print_Dialog_Handler([](const PrintDialogRequest& r) {
        r.printer->setOutputFormat(QPrinter::PdfFormat);
        r.printer->setOutputFileName(QStringLiteral("/nonexistent/never.pdf"));
        return false;
    });
    Print_Report(*window);
    Set_Print_Dialog_Handler(previousPrint);
    EXPECT_FALSE(QFileInfo::exists(QStringLiteral("/nonexistent/never.pdf")));
}

TEST_F(ReportTools, SavingWritesTheSheetAsAWorkbookOrCsvWhereTheUserChooses) {
    QList<FileDialogRequest> asked;
    // Five saves take these answers in order: a workbook, a CSV file, a name without a suffix
    // (saved with .xlsx added), an empty answer (cancelled, nothing said) and a path in a missing
    // folder (one error message).
    QStringList answers{out.filePath(U("报表.xlsx")), out.filePath(U("报表.csv")), out.filePath(U("无后缀")),
                        QString(), U("/nonexistent/folder/r.xlsx")};
    const FileDialogHandler previous = Set_File_Dialog_Handler([&](const FileDialogRequest& r) {
        asked << r;
        return answers.takeFirst();
    });
    for (int i = 0; i < 5; ++i)
        main->Tool_Click(QStringLiteral("rep_Save"));
    Set_File_Dialog_Handler(previous);

    ASSERT_EQ(asked.size(), 5);
    EXPECT_EQ(asked[0].title, U("存为Excel"));
    EXPECT_EQ(asked[0].mode, FileDialogRequest::Mode::Save);
    // chopped(3) drops the "ftd" of the template path, so "发票.ftd" is offered as "发票.xlsx".
    EXPECT_EQ(asked[0].fileName, fixture.path().chopped(3) + U("xlsx"));

    Sheet saved;
    ASSERT_TRUE(Read_Sheet_Xlsx(out.filePath(U("报表.xlsx")), saved));
    EXPECT_EQ(saved.maxRow(), sheet().maxRow());
    for (int r = 1; r <= sheet().maxRow(); ++r)
        for (int c = 1; c <= 3; ++c)
            ASSERT_EQ(saved.text(r, c), sheet().text(r, c)) << r << "," << c;
    // Row 5, column 2 is the amount 0.1, which stays a number in the workbook instead of becoming
    // text.
    EXPECT_EQ(saved.kind(5, 2), Sheet::Kind::Number);
    QFile csv(out.filePath(U("报表.csv")));
    ASSERT_TRUE(csv.open(QIODevice::ReadOnly));
    // The CSV row has an empty third cell and ends in CRLF.
    EXPECT_TRUE(QString::fromUtf8(csv.readAll()).contains(U("客户1,0.1,\r\n")));
    EXPECT_TRUE(QFileInfo::exists(out.filePath(U("无后缀.xlsx"))));
    // Cancelling says nothing; a folder that does not exist cannot be written.
    ASSERT_EQ(messages.shown.size(), 1);
    EXPECT_EQ(messages.shown[0].text, U("不能存盘"));
    EXPECT_EQ(messages.shown[0].title, U("存盘出错"));
}

TEST_F(ReportTools, AColumnWidenedOnTheSheetKeepsItsWidthInTheNextBuild) {
    QHeaderView* header = window->F1Book1->horizontalHeader();
    // Header section 1 is 0-based, so this widens sheet column 2, 金额; the new width is written to
    // that item's ColWidth in the Report table.
    header->resizeSection(1, header->sectionSize(1) + 70);
    const int width = sheet().columnWidth(2);
    EXPECT_GT(width, Sheet::DefaultColumnWidth);
    auto db = fixture.db();
    EXPECT_EQ(db->scalar(U("select ColWidth from Report where TheName = ?"), {Variant(U("金额"))}).toLong(),
              width);
    // The test's own connection is closed before the report is rebuilt from the file.
    db.reset();
    window->Load_Report_Data();
    EXPECT_EQ(sheet().columnWidth(2), width);
}

TEST_F(ReportTools, TheReportCanCoverAQuerysDocuments) {
    // Documents 2 and 3 give 1 + 5 = 6 body rows; clearing the query brings back all 70.
    window->setReportQuery(
        frmDocument::ReportQuery{U("名称 in (?, ?)"), {Variant(U("文档2")), Variant(U("文档3"))}});
    window->Load_Report_Data();
    EXPECT_EQ(row(5), U("客户2|0.2|"));
    EXPECT_EQ(row(6), U("客户3|0.3|明细3-1"));
    EXPECT_EQ(sheet().maxRow(), 4 + 6 + 2);
    window->setReportQuery(std::nullopt);
    window->Load_Report_Data();
    EXPECT_EQ(sheet().maxRow(), 4 + 70 + 2);
}

// 报表数据查询: the query narrows the window's documents and the report is
// built again from what it leaves; a cancelled query brings every document back.
TEST_F(ReportTools, TheDataQueryRebuildsTheReportFromTheDocumentsItLeaves) {
    // 文档名称 = 文档3 leaves one document with five detail lines: 5 body rows.
    std::optional<DocumentQuery> answer =
        Build_Document_Query({{QueryConnector::None, U("{文档名称}"), QueryOperator::Equal, U("文档3")}});
    const DocumentQueryAsker previous =
        Set_Document_Query_Asker([&](const QString&, QWidget*) { return answer; });
    // The guard restores the asker even if a failed assertion ends the test early.
    const auto restore = qScopeGuard([&] { Set_Document_Query_Asker(previous); });

    main->Tool_Click(QStringLiteral("rep_DataFind"));
    EXPECT_EQ(row(5), U("客户3|0.3|明细3-1"));
    EXPECT_EQ(sheet().maxRow(), 4 + 5 + 2);

    // An empty query leaves all 30 documents, so the report has 70 body rows again.
    answer = DocumentQuery{};
    main->Tool_Click(QStringLiteral("rep_DataFind"));
    EXPECT_EQ(sheet().maxRow(), 4 + 70 + 2);
}

// 报表数据查询 through the query dialog itself: amounts compare as numbers, and
// while the query holds the documents tab and the report say so; 取消 brings
// every document back and takes the notes away.
TEST_F(ReportTools, TheDataQueryComparesAmountsAsNumbersAndShowsThatItIsOn) {
    // Amounts 88, 175 and 1234.5 for documents 1 to 3; the other documents stay at 3.0 or less.
    // Compared as text, "88" > "150" and "1234.5" < "150"; only a numeric comparison keeps exactly
    // documents 2 and 3.
    for (const auto& [doc, amount] : {std::pair{"文档1", "88"}, {"文档2", "175"}, {"文档3", "1234.5"}})
        fixture.execute(
            U("update [td_Item] set [Content] = ? where [TheName] = '金额' and [TaoDa_id] = (select "
              "[id] from [TaoDa] where [名称] = ?)"),
            {U(amount), U(doc)});
    // Fills in the dialog as the user does, then closes it with 确定 or 取消.
    auto answer = [](bool ok) {
        // Runs once the modal dialog's event loop is going; a failed ASSERT here leaves only this
        // lambda, not the test.
        QTimer::singleShot(0, [ok] {
            auto* dialog = qobject_cast<frmSearch*>(QApplication::activeModalWidget());
            ASSERT_NE(dialog, nullptr);
            if (ok) {
                dialog->cmdField->setCurrentText(U("[金额]"));
                dialog->cmdCondition->setCurrentText(U(">"));
                QTest::keyClicks(dialog->txtValue, QStringLiteral("150"));
                dialog->cmdAdd->click();
            }
            (ok ? dialog->cmdOK : dialog->cmdCancel)->click();
        });
    };
    EXPECT_FALSE(window->Query_Active());
    EXPECT_TRUE(window->lblQuery->isHidden());

    answer(true);
    main->Tool_Click(QStringLiteral("rep_DataFind"));
    EXPECT_EQ(row(5), U("客户2|175|"));
    EXPECT_EQ(row(6), U("客户3|1234.5|明细3-1"));
    EXPECT_EQ(sheet().maxRow(), 4 + 6 + 2);
    EXPECT_TRUE(window->Query_Active());
    EXPECT_FALSE(window->lblQuery->isHidden());
    // The banner counts the two documents the query left.
    EXPECT_TRUE(window->lblQuery->text().contains(U("2 份文档")));
    // The banner takes its room above the sheet.
    EXPECT_GE(window->F1Book1->y(), window->lblQuery->geometry().bottom());
    window->setCurrTab(frmDocument::TabDocuments);
    EXPECT_TRUE(window->Frame3[0]->title().startsWith(U("查询结果：2 份文档")));
    EXPECT_TRUE(window->cmdFind->isChecked());

    // The 查 询 button cancelled: every document, no note.
    answer(false);
    // Clicking 查 询 while the query holds opens the dialog again; 取消 restores all 30 documents in
    // the list model.
    window->cmdFind->click();
    EXPECT_EQ(window->model4->rowCount(), 30);
    EXPECT_FALSE(window->Query_Active());
    EXPECT_TRUE(window->Frame3[0]->title().isEmpty());
    EXPECT_FALSE(window->cmdFind->isChecked());
    EXPECT_TRUE(window->lblQuery->isHidden());
    window->setCurrTab(frmDocument::TabReport);
    EXPECT_EQ(sheet().maxRow(), 4 + 70 + 2);
    EXPECT_TRUE(messages.shown.isEmpty());
}

// A template another program holds: the report tab says so in the one
// wording, on the sheet too, instead of an empty sheet; nothing of it can be
// previewed, printed or saved, nor its column widths stored, and every
// command and visit of the tab builds it again, which succeeds once the
// file is let go.
TEST_F(ReportTools, AHeldTemplateIsToldAndTheReportIsBuiltWhenShownAgain) {
    // Busy waits are shortened to 50 so each attempt on the held file gives up quickly; the guard
    // restores the old value.
    const int busy = Set_Busy_Timeout(50);
    const auto restore = qScopeGuard([&] { Set_Busy_Timeout(busy); });
    // Joins every Report row as name:order:width, so any change to report settings while the file
    // is held shows up as a different string.
    const auto reportRows = [&] {
        return fixture
            .scalar(U("select group_concat(TheName || ':' || PrintOrder || ':' || ifnull(ColWidth, ''), '|') "
                      "from Report"))
            .toText();
    };
    const QString before = reportRows();
    ASSERT_FALSE(before.isEmpty());
    int previews = 0, printDialogs = 0, fileDialogs = 0;
    const PrintPreviewHandler previousPreview =
        Set_Print_Preview_Handler([&](const PrintPreviewRequest&) { ++previews; });
    const PrintDialogHandler previousPrint = Set_Print_Dialog_Handler([&](const PrintDialogRequest&) {
        ++printDialogs;
        return false;
    });
    const FileDialogHandler previousFile = Set_File_Dialog_Handler([&](const FileDialogRequest&) {
        ++fileDialogs;
        return QString();
    });
    const auto handlers = qScopeGuard([&] {
        Set_Print_Preview_Handler(previousPreview);
        Set_Print_Dialog_Handler(previousPrint);
        Set_File_Dialog_Handler(previousFile);
    });
    const QString busyText = U("文件正被其它程序使用，请稍后再试");
    {
        // The file stays held until the closing brace; leaving the report tab and coming back
        // makes the window try to build the report again.
        const OtherConnection other(fixture.path(), OtherConnection::Hold::Exclusive);
        window->setCurrTab(frmDocument::TabItems);
        window->setCurrTab(frmDocument::TabReport);
        EXPECT_EQ(messages.texts(), QStringList{busyText});
        EXPECT_TRUE(window->Report_Unread());
        EXPECT_EQ(sheet().text(1, 1), busyText);
        EXPECT_EQ(sheet().maxRow(), 1);
        EXPECT_TRUE(window->ReportCols().isEmpty());
        QHeaderView* header = window->F1Book1->horizontalHeader();
        // Widening a column while the file is held must store nothing; reportRows() is compared
        // with before once the hold ends.
        header->resizeSection(0, header->sectionSize(0) + 70);
        messages.shown.clear();
        // Each command only repeats the busy message and opens none of the dialogs, so all three
        // counters stay at 0.
        for (const char* command : {"rep_PrintView", "rep_Print", "rep_Save"}) {
            SCOPED_TRACE(command);
            main->Tool_Click(U(command));
            EXPECT_EQ(messages.texts(), QStringList{busyText});
            messages.shown.clear();
        }
    }
    EXPECT_EQ((QList<int>{previews, printDialogs, fileDialogs}), (QList<int>{0, 0, 0}));
    EXPECT_EQ(reportRows(), before);

    // Let go: the preview builds the report first and shows it.
    main->Tool_Click(QStringLiteral("rep_PrintView"));
    EXPECT_EQ(previews, 1);
    EXPECT_FALSE(window->Report_Unread());
    EXPECT_EQ(row(1), U("笺衡商贸||"));
    EXPECT_EQ(row(4), U("客户|金额|x"));
    EXPECT_EQ(row(5), U("客户1|0.1|"));
    EXPECT_TRUE(messages.shown.isEmpty()) << messages.texts().join(u'|').toStdString();
}
