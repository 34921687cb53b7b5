// Continuous printing of a range: the number boxes and their rules, the
// stored pacing and queue settings, and real runs on a private CUPS queue
// (paused to fill it, resumed to drain it) and on the built-in PDF printer.
#include "printing/ContinuousPrint.h"

#include "printing/PrintPacing.h"
#include "printing/RangePrinting.h"
#include "PrintingFixture.h"

#include <QPrinter>
#include <QTimer>

using namespace jh;
using jh::test::u8;

namespace {

// ------------------------------------------------------------ box rules

struct FirstCase {
    // Text of the box being normalised. It is the first box here and the end box in
    // LastDocumentBoxRule, which reuses this struct.
    const char* first;
    // Number of documents, the upper bound for either box.
    const char* sum;
    // Text of the other box, which bounds the result: from above for the first box, from below for
    // the end box.
    const char* end;
    const char* expected;
};

TEST(RangeBoxes, FirstDocumentBoxRule) {
    // Traced: '0', '' and 'abc' give 1, and '2.9' is cut to 2. '15' is held to the 10 documents,
    // '8' is held to the end box's 6, and '4x' reads its leading 4.
    const FirstCase cases[] = {
        {"0", "10", "10", "1"},   {"", "10", "10", "1"}, {"abc", "10", "10", "1"}, {"2.9", "10", "10", "2"},
        {"15", "10", "10", "10"}, {"8", "10", "6", "6"}, {"3", "10", "10", "3"},   {"4x", "10", "10", "4"},
    };
    for (const FirstCase& c : cases)
        EXPECT_EQ(First_Box_Rule(u8(c.first), u8(c.sum), u8(c.end)), u8(c.expected))
            << c.first << " " << c.end;
}

TEST(RangeBoxes, LastDocumentBoxRule) {
    // Traced: '15' is held to the 10 documents, and '1' is raised to the first box's 4. '3.7' is
    // cut to 3, and an empty end takes the first box's 2.
    const FirstCase cases[] = {
        // end, sum, first
        {"15", "10", "1", "10"}, {"1", "10", "4", "4"}, {"3.7", "10", "2", "3"},
        {"", "10", "2", "2"},    {"7", "10", "2", "7"},
    };
    for (const FirstCase& c : cases)
        EXPECT_EQ(End_Box_Rule(u8(c.first), u8(c.sum), u8(c.end)), u8(c.expected)) << c.first;
}

TEST(RangeBoxes, CopiesBoxRule) {
    // Copies come out whole and at least 1: '2.5' gives 2, while zero, empty and negative text
    // give 1.
    const std::pair<const char*, const char*> cases[] = {
        {"0", "1"}, {"", "1"}, {"2.5", "2"}, {"3", "3"}, {"-4", "1"}};
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(Copies_Box_Rule(u8(text)), u8(expected)) << text;
}

TEST(RangeBoxes, StoredIntervalAndQueueLimit) {
    // Only a whole number from 1 to 60 is kept as the interval in seconds. Zero, 75, empty, '5.5'
    // and other text all give 30.
    const std::pair<const char*, int> intervals[] = {{"0", 30}, {"75", 30}, {"", 30},    {"30", 30},
                                                     {"1", 1},  {"60", 60}, {"5.5", 30}, {"x", 30}};
    for (const auto& [stored, seconds] : intervals)
        EXPECT_EQ(Stored_Print_Interval(u8(stored)), seconds) << stored;
    // The stored job limit is kept when it lies from 1 to 100; empty, zero and 101 give 10.
    const std::pair<const char*, int> limits[] = {{"", 10}, {"0", 10}, {"101", 10}, {"100", 100}, {"2", 2}};
    for (const auto& [stored, limit] : limits)
        EXPECT_EQ(Stored_Print_Jobs(u8(stored)), limit) << stored;
}

TEST(RangeBoxes, PageChoice) {
    // Entry 0 stands for all pages and gives -1, as does -1 for no choice. Any other entry is read
    // as its page number, so entry 2, '2', gives page 2.
    const QStringList entries{u8("全部"), QStringLiteral("0"), QStringLiteral("2")};
    EXPECT_EQ(Page_Of_Choice(entries, -1), -1);
    EXPECT_EQ(Page_Of_Choice(entries, 0), -1);
    EXPECT_EQ(Page_Of_Choice(entries, 1), 0);
    EXPECT_EQ(Page_Of_Choice(entries, 2), 2);
}

// ------------------------------------------------------------ runs

class ContinuousRunTest : public test::PrintingFixture {
protected:
    // Eight documents, doc1 to doc8, with ids 1 to 8.
    void SetUp() override { makeTemplate(8); }

    // Runs over first..last from the list's position first, pacing every
    // 20 ms; the run's own waits are the real ones.
    RunResult runRange(ContinuousRun& run, QPrinter& printer, int copies, int first, int last) {
        // The run starts from wherever the list stands, so the list is placed on the first
        // document of the range.
        Move_List_To(*list, first);
        // Pacing ticks every 20 ms instead of at the stored interval.
        run.timer().setInterval(20);
        // The view records each document shown and the last progress pair, and answers the page
        // choice from page.
        RunView view;
        view.showDocument = [this](const QString& name) { shown.append(name); };
        view.progress = [this](int value, int maximum) {
            progress = value;
            progressMax = maximum;
        };
        view.page = [this] { return page; };
        return run.run(printer, copies, first, last, view);
    }

    QStringList shown;
    int progress = -1, progressMax = -1;
    // -1 means every page; one test sets 1 to print only that page.
    int16_t page = -1;
};

TEST_F(ContinuousRunTest, ThePdfPrinterWritesOneFilePerCopy) {
    const auto printer = Make_Printer(Pdf_Printer_Name());
    ContinuousRun run(path, *list);
    const RunResult result = runRange(run, *printer, 2, 2, 3);
    // Two copies of documents 2 and 3 give four prints. Each copy is a PDF file of its own, and
    // each document is counted twice.
    EXPECT_EQ(result.printed, 4);
    EXPECT_FALSE(result.endedEarly);
    EXPECT_EQ(pdfs().size(), 4);
    EXPECT_EQ(printCounts(), (QList<int>{0, 2, 2, 0, 0, 0, 0, 0}));
    EXPECT_EQ(shown, (QStringList{QStringLiteral("doc2"), QStringLiteral("doc3")}));
    // Progress counts copies, 4 of 4, not documents.
    EXPECT_EQ(progress, 4);
    EXPECT_EQ(progressMax, 4);
    // The second row after the last printed document.
    EXPECT_EQ(List_Position(*list), 5);
    EXPECT_FALSE(run.running());
    // A run that ends normally leaves StartPrint written as False.
    EXPECT_EQ(Get_File_Setting(path, QStringLiteral("StartPrint")), QStringLiteral("False"));
}

// The run brings the automatic items of its changed documents up to date,
// and only those of its range.
TEST_F(ContinuousRunTest, TheRangesChangedDocumentsAreComputedAndNoOthers) {
    const test::TemplateFixture t(path);
    // Adds an automatic item whose value comes from [名称], and marks every document as changed.
    t.item({.name = QStringLiteral("编号"), .automatic = true, .dflt = QStringLiteral("[名称]-X")});
    t.execute(QStringLiteral("update [TaoDa] set [isChange] = True"));
    const auto printer = Make_Printer(Pdf_Printer_Name());
    ContinuousRun run(path, *list);
    runRange(run, *printer, 1, 3, 5);
    for (int id = 1; id <= 8; ++id) {
        SCOPED_TRACE(id);
        const bool inRange = id >= 3 && id <= 5;
        // Documents 3 to 5 lose their mark and get 编号 computed, with 名称 quoted as text, so
        // document 3 gets 'N3'-X. The others keep their mark and have an empty value.
        EXPECT_EQ(t.scalar(QStringLiteral("select [isChange] from [TaoDa] where [id]=?"), {id}).toBool(), !inRange);
        EXPECT_EQ(t.scalar(QStringLiteral("select Content from td_Item where TaoDa_id=? and TheName=?"),
                           {id, QStringLiteral("编号")})
                      .toText(),
                  inRange ? QStringLiteral("'N%1'-X").arg(id) : QString());
    }
}

TEST(RangeIds, CountedFromTheCurrentRowAndLeavingItThere) {
    // A template of its own, holding four documents with ids 1 to 4.
    test::ProgramFolder folder;
    const QString path = folder.newTemplate(QStringLiteral("ids.ftd"));
    const test::TemplateFixture t(path);
    for (int id = 1; id <= 4; ++id)
        t.document(QStringLiteral("d%1").arg(id));
    auto list = Database::open(path)->openRecordset(Documents_Source());
    Move_List_To(*list, 2);
    const struct {
        int64_t count;
        QList<qint32> ids;
    } cases[] = {{0, {}}, {1, {2}}, {3, {2, 3, 4}}, {9, {2, 3, 4}}};
    for (const auto& c : cases) {
        EXPECT_EQ(Range_Ids(*list, c.count), c.ids) << c.count;
        EXPECT_EQ(List_Position(*list), 2);
    }
    // Past the last document there is nothing left to count.
    list->MoveLast();
    list->MoveNext();
    EXPECT_TRUE(Range_Ids(*list, 3).isEmpty());
}

TEST_F(ContinuousRunTest, ARangeToTheEndLeavesTheListAtItsEnd) {
    const auto printer = Make_Printer(Pdf_Printer_Name());
    ContinuousRun run(path, *list);
    // For documents 7 and 8 the row after the range does not exist, so the list ends at EOF.
    runRange(run, *printer, 1, 7, 8);
    EXPECT_EQ(printCounts(), (QList<int>{0, 0, 0, 0, 0, 0, 1, 1}));
    EXPECT_TRUE(list->isEOF());
}

TEST_F(ContinuousRunTest, WithoutThePrintRightTheRunStillWalksTheRange) {
    // An operator whose UserOrder row denies Print.
    App().CurOperator = QStringLiteral("clerk");
    Database::open(App().SettingsDBFile)
        ->execute(
            QStringLiteral("insert into [UserOrder] ([Operator], [Run], [Design], [Edit], [Print], [Find]) "
                           "values ('clerk', True, False, False, False, False)"));
    const auto printer = Make_Printer(Pdf_Printer_Name());
    ContinuousRun run(path, *list);
    runRange(run, *printer, 1, 1, 2);
    // No file is written and no count rises, yet both documents are shown and each gets its own
    // message.
    EXPECT_TRUE(pdfs().isEmpty());
    EXPECT_EQ(printCounts(), (QList<int>(8, 0)));
    EXPECT_EQ(shown.size(), 2);
    EXPECT_EQ(messages.shown.size(), 2);
}

TEST_F(ContinuousRunTest, QueueLimitIsTheStoredNumberAtLeastOne) {
    // Unlike the stored job limit, the queue limit has no default of 10 and no cap of 100: empty
    // and 0 give 1, '2.7' gives 2, and 250 stays.
    const std::pair<const char*, int> cases[] = {{"", 1}, {"0", 1}, {"3", 3}, {"250", 250}, {"2.7", 2}};
    for (const auto& [stored, limit] : cases) {
        Save_File_Setting(path, QStringLiteral("PrintJobs"), u8(stored));
        EXPECT_EQ(ContinuousRun::Queue_Limit(path), limit) << stored;
    }
}

class ContinuousRunCups : public ContinuousRunTest {
protected:
    void SetUp() override {
        // Without CUPS on the machine the whole suite is skipped, with the server's own message.
        if (!test::CupsServer::installed()) GTEST_SKIP() << test::CupsServer::missingMessage().toStdString();
        ContinuousRunTest::SetUp();
        ASSERT_TRUE(cups.start()) << cups.error().toStdString();
        // A QPrinter on the private server's queue.
        printer = Make_Printer(cups.queue());
        ASSERT_NE(printer, nullptr);
    }

    // Calls `step` every 50 ms while a run goes on.
    void during(const std::function<void()>& step) {
        // The watcher can only fire while the run spins the event loop in its waits, and these
        // tests rely on that to act in the middle of a run.
        watcher.setInterval(50);
        QObject::connect(&watcher, &QTimer::timeout, step);
        watcher.start();
    }

    test::CupsServer cups;
    std::unique_ptr<QPrinter> printer;
    QTimer watcher;
};

TEST_F(ContinuousRunCups, CopiesFollowEachOtherAsSeparateJobs) {
    // A limit of 100 never holds this run, and the disabled queue keeps every job so their order
    // can be read.
    Save_File_Setting(path, QStringLiteral("PrintJobs"), QStringLiteral("100"));
    ASSERT_TRUE(cups.run(QStringLiteral("cupsdisable"), {cups.queue()}));
    ContinuousRun run(path, *list);
    runRange(run, *printer, 2, 4, 6);
    // Each copy is a job of its own, with both copies of a document before the next document: 4,
    // 4, 5, 5, 6, 6.
    EXPECT_EQ(jobDocuments(cups.queue()), (QList<int>{4, 4, 5, 5, 6, 6}));
    EXPECT_EQ(printCounts(), (QList<int>{0, 0, 0, 2, 2, 2, 0, 0}));
    // Position 8 is the second row after document 6.
    EXPECT_EQ(List_Position(*list), 8);
    // Enabled again, the queue drains, and all six jobs reach PDF files.
    ASSERT_TRUE(cups.run(QStringLiteral("cupsenable"), {cups.queue()}));
    ASSERT_TRUE(cups.waitForPdfs(6)) << cups.error().toStdString();
}

TEST_F(ContinuousRunCups, OnePageChosenMakesOnePageJobs) {
    // Prints only page 1 of the two-page template.
    page = 1;
    ContinuousRun run(path, *list);
    runRange(run, *printer, 1, 1, 1);
    ASSERT_TRUE(cups.waitForPdfs(1)) << cups.error().toStdString();
    // The single PDF file of the job holds one page.
    EXPECT_EQ(test::Pdf_Page_Sizes(cups.pdfFiles().first()).size(), 1);
}

TEST_F(ContinuousRunCups, AFullQueueHoldsTheRunUntilItDrains) {
    // Limit 2 with the queue paused: the run must stop at two jobs.
    Save_File_Setting(path, QStringLiteral("PrintJobs"), QStringLiteral("2"));
    ASSERT_TRUE(cups.run(QStringLiteral("cupsdisable"), {cups.queue()}));
    int heldPolls = 0;
    bool resumed = false;
    during([&] {
        // Acts only once the queue holds two jobs. It then lets ten polls (about half a second)
        // pass to show the run is held.
        if (resumed || Get_Printer_Job_Count(cups.queue()) != 2) return;
        // The run stays at two jobs while the queue is paused.
        if (++heldPolls < 10) return;
        // While held, the run has printed documents 1 and 2 and no more.
        EXPECT_EQ(printCounts(), (QList<int>{1, 1, 0, 0, 0, 0, 0, 0}));
        resumed = cups.run(QStringLiteral("cupsenable"), {cups.queue()});
    });
    ContinuousRun run(path, *list);
    runRange(run, *printer, 1, 1, 4);
    EXPECT_TRUE(resumed);
    // Once the queue drains, the run goes on to documents 3 and 4.
    EXPECT_EQ(printCounts(), (QList<int>{1, 1, 1, 1, 0, 0, 0, 0}));
    ASSERT_TRUE(cups.waitForPdfs(4)) << cups.error().toStdString();
}

TEST_F(ContinuousRunCups, StoppingDuringTheQueueWaitEndsTheRunAtOnce) {
    // Limit 1 with three copies: the first copy queues and the second waits. The fifth poll after
    // that stops the run.
    Save_File_Setting(path, QStringLiteral("PrintJobs"), QStringLiteral("1"));
    ASSERT_TRUE(cups.run(QStringLiteral("cupsdisable"), {cups.queue()}));
    ContinuousRun run(path, *list);
    int polls = 0;
    during([&] {
        if (Get_Printer_Job_Count(cups.queue()) == 1 && ++polls == 5) run.stop();
    });
    const RunResult result = runRange(run, *printer, 3, 1, 8);
    EXPECT_FALSE(run.running());
    EXPECT_EQ(printCounts(), (QList<int>{1, 0, 0, 0, 0, 0, 0, 0}));
    // The copy printed, not the second one that was waiting.
    EXPECT_EQ(progress, 1);
    // The run reports one print and that it ended early; the job left in the paused queue stays
    // there.
    EXPECT_EQ(result.printed, 1);
    EXPECT_TRUE(result.endedEarly);
    EXPECT_EQ(Get_Printer_Job_Count(cups.queue()), 1);
}

TEST_F(ContinuousRunCups, StoppingDuringThePacingWaitEndsTheRunAtOnce) {
    // The queue limit is out of the way, so only the pacing wait can hold the run.
    Save_File_Setting(path, QStringLiteral("PrintJobs"), QStringLiteral("100"));
    ContinuousRun run(path, *list);
    during([&] {
        // Stops the run once document 1 has been counted, while it waits out the 60 s tick.
        if (run.running() && printCount(1) == 1) run.stop();
    });
    Move_List_To(*list, 1);
    run.timer().setInterval(60 * 1000); // the slowest pace: only the stop ends the wait
    // Runs with no view callbacks set.
    run.run(*printer, 1, 1, 8, RunView{});
    // Only document 1 was printed before the stop.
    EXPECT_EQ(printCounts(), (QList<int>{1, 0, 0, 0, 0, 0, 0, 0}));
    // A stop during the wait leaves the flag set; the next run writes it first.
    EXPECT_EQ(Get_File_Setting(path, QStringLiteral("StartPrint")), QStringLiteral("True"));
}

TEST_F(ContinuousRunCups, AnUnreadableQueueAsksWhetherToGoOn) {
    // Deleting the queue makes its job count unreadable, so each document asks before it prints.
    ASSERT_TRUE(cups.run(QStringLiteral("lpadmin"), {QStringLiteral("-x"), cups.queue()}));
    // Yes gives up the document's copies and goes on with the next one.
    messages.answers = {vbYes, vbYes, vbNo};
    ContinuousRun run(path, *list);
    // Documents 4 to 7, two copies each. Yes at doc4 and doc5 gives up their copies and goes on,
    // and No at doc6 ends the run, so doc7 is never shown.
    runRange(run, *printer, 2, 4, 7);
    ASSERT_EQ(messages.shown.size(), 3);
    for (const MsgBoxRequest& m : messages.shown) {
        EXPECT_EQ(m.text, u8("是否继续打印"));
        EXPECT_EQ(m.title, u8("打印机错误"));
        // The low three style bits hold the buttons: Yes and No.
        EXPECT_EQ(m.style & 7, vbYesNo);
    }
    EXPECT_EQ(shown, (QStringList{QStringLiteral("doc4"), QStringLiteral("doc5"), QStringLiteral("doc6")}));
    EXPECT_EQ(progress, 0); // nothing reached the printer
    // No document was counted.
    EXPECT_EQ(printCounts(), (QList<int>(8, 0)));
}

} // namespace
