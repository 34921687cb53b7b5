// Group printing: the printer table kept in step with the installed
// printers, and runs spread over several private cups-pdf queues.
#include "printing/GroupPrint.h"

#include "output/PrintDocument.h"
#include "printing/RangePrinting.h"
#include "PrintingFixture.h"

#include <QPrinter>

#include <QTimer>

using namespace jh;
using jh::test::u8;

namespace {

// One row of the settings table [Printers] as the tests compare it; the defaulted == lets
// EXPECT_EQ compare whole lists of rows.
struct PrinterRow {
    QString name;
    bool selected;
    bool deleted;
    bool operator==(const PrinterRow&) const = default;
};

// Reads every row of [Printers] in the order the recordset gives them, so the expected lists below
// also fix the order of rows.
QList<PrinterRow> printerRows() {
    QList<PrinterRow> rows;
    auto rs = Database::open(App().SettingsDBFile)->openRecordset(QStringLiteral("select * from [Printers]"));
    for (; !rs->isEOF(); rs->MoveNext())
        rows.append({rs->value(QStringLiteral("DeviceName")).toText(),
                     rs->value(QStringLiteral("Selected")).toBool(),
                     rs->value(QStringLiteral("isDel")).toBool()});
    return rows;
}

// The first sync selects only the first name given. A removed printer keeps its row, marked
// deleted, and UseThePrinter says no even though Selected stays true. A reinstall appends a fresh
// unselected row instead of reviving the old one.
TEST(PrintersTable, RowsFollowTheInstalledPrinters) {
    test::ProgramFolder folder;
    const QString p1 = QStringLiteral("P1"), p2 = QStringLiteral("P2");
    // First use: a row for each, only the first listed takes part.
    Sync_Printers_Table({p1, p2});
    EXPECT_EQ(printerRows(), (QList<PrinterRow>{{p1, true, false}, {p2, false, false}}));
    EXPECT_TRUE(UseThePrinter(p1));
    EXPECT_FALSE(UseThePrinter(p2));
    // P1 removed from the machine: its row is marked and leaves the group.
    Sync_Printers_Table({p2});
    EXPECT_EQ(printerRows(), (QList<PrinterRow>{{p1, true, true}, {p2, false, false}}));
    EXPECT_FALSE(UseThePrinter(p1));
    // Reinstalled, listed second: a new row that does not take part.
    Sync_Printers_Table({p2, p1});
    EXPECT_EQ(printerRows(), (QList<PrinterRow>{{p1, true, true}, {p2, false, false}, {p1, false, false}}));
    // P2 was never selected, so stopping it must leave it out of the group.
    StopThePrinter(p2);
    EXPECT_FALSE(UseThePrinter(p2));
}

class GroupRunCups : public test::PrintingFixture {
protected:
    // Ten documents give printCounts ten entries. The group is the server's own queue plus two
    // restricted A4 queues, where an empty name means the queue could not be made. The first sync
    // selects only queues[0], so the update selects all three.
    void SetUp() override {
        if (!test::CupsServer::installed()) GTEST_SKIP() << test::CupsServer::missingMessage().toStdString();
        makeTemplate(10);
        ASSERT_TRUE(cups.start()) << cups.error().toStdString();
        queues = {cups.queue()};
        for (int i = 0; i < 2; ++i) {
            queues.append(cups.addRestrictedQueue({QStringLiteral("A4")}));
            ASSERT_FALSE(queues.last().isEmpty()) << cups.error().toStdString();
        }
        Sync_Printers_Table(queues);
        Database::open(App().SettingsDBFile)
            ->execute(QStringLiteral("update [Printers] set [Selected]=True"));
    }

    // Disabled queues hold their jobs, so jobDocuments can still read what each queue was given
    // after the run.
    void pauseAll() {
        for (const QString& q : queues)
            ASSERT_TRUE(cups.run(QStringLiteral("cupsdisable"), {q}));
    }

    // paceMs is the timer interval between documents. progress keeps the last value the run
    // reports.
    void runRange(GroupRun& run, int first, int last, int limit, const QStringList& printers,
                  int paceMs = 20) {
        run.timer().setInterval(paceMs);
        RunView view;
        view.progress = [this](int value, int) { progress = value; };
        run.run(printers, first, last, limit, view);
    }

    test::CupsServer cups;
    QStringList queues;
    // Lets a test act while run() is in progress.
    QTimer watcher;
    int progress = 0;
};

// Documents 1 to 7 are dealt out in turn over the three queues: document n goes to
// queues[(n-1)%3], giving 1,4,7 / 2,5 / 3,6. Documents 8 to 10 stay unprinted, and the list
// position ends one past 7.
TEST_F(GroupRunCups, DocumentsGoToThePrintersInTurn) {
    pauseAll();
    Set_Current_Printer_Name(Pdf_Printer_Name());
    GroupRun run(path, *list);
    runRange(run, 1, 7, 10, queues);
    EXPECT_EQ(jobDocuments(queues[0]), (QList<int>{1, 4, 7}));
    EXPECT_EQ(jobDocuments(queues[1]), (QList<int>{2, 5}));
    EXPECT_EQ(jobDocuments(queues[2]), (QList<int>{3, 6}));
    EXPECT_EQ(printCounts(), (QList<int>{1, 1, 1, 1, 1, 1, 1, 0, 0, 0}));
    EXPECT_EQ(progress, 7);
    // The run chose its printers itself: the current printer is untouched.
    EXPECT_EQ(Current_Printer_Name(), Pdf_Printer_Name());
    EXPECT_EQ(List_Position(*list), 8);
    EXPECT_EQ(Get_Setting(QStringLiteral("StartPrint")), QStringLiteral("False"));
}

// With queues[1] stopped, documents 3 to 7 alternate between the other two: 3,5,7 and 4,6.
TEST_F(GroupRunCups, APrinterThatDoesNotTakePartIsPassedOver) {
    pauseAll();
    StopThePrinter(queues[1]);
    GroupRun run(path, *list);
    runRange(run, 3, 7, 10, queues);
    EXPECT_EQ(jobDocuments(queues[0]), (QList<int>{3, 5, 7}));
    EXPECT_EQ(jobDocuments(queues[1]), QList<int>{});
    EXPECT_EQ(jobDocuments(queues[2]), (QList<int>{4, 6}));
    EXPECT_EQ(List_Position(*list), 8);
    // The run chose its printers itself: the current printer is untouched.
    EXPECT_EQ(Current_Printer_Name(), Pdf_Printer_Name());
}

// Jobs stay queued because the queues are paused, so each count below is what the run sees when it
// checks the limit.
TEST_F(GroupRunCups, AQueueWithMoreJobsThanTheLimitIsPassedOver) {
    pauseAll();
    const auto first = Make_Printer(queues[0]);
    const auto second = Make_Printer(queues[1]);
    for (int i = 0; i < 3; ++i)
        Print_Document(*first, path, 10, 0);
    Print_Document(*second, path, 10, 0);
    GroupRun run(path, *list);
    runRange(run, 1, 2, 2, {queues[0], queues[1]});
    // Three jobs are above the limit of 2; one is within it, and so are two
    // (the second document).
    EXPECT_EQ(jobDocuments(queues[0]), (QList<int>{10, 10, 10}));
    EXPECT_EQ(jobDocuments(queues[1]), (QList<int>{10, 1, 2}));
}

// Once document 1 has printed, the watcher deletes queues[1]. Document 2, due to that queue, is
// caught by the removal and goes to queues[2] instead. After that the run alternates between the
// two queues left: 1,3,5 and 2,4,6.
TEST_F(GroupRunCups, AQueueRemovedDuringTheRunIsReportedOnceAndTakenOut) {
    pauseAll();
    bool removed = false;
    watcher.setInterval(20);
    QObject::connect(&watcher, &QTimer::timeout, [&] {
        if (!removed && printCount(1) == 1)
            removed = cups.run(QStringLiteral("lpadmin"), {QStringLiteral("-x"), queues[1]});
    });
    watcher.start();
    GroupRun run(path, *list);
    int refreshed = 0;
    run.printerStopped = [&] { ++refreshed; };
    // Slow enough that the queue goes before the next document is given.
    runRange(run, 1, 6, 10, queues, 500);
    ASSERT_TRUE(removed);
    // Exactly one critical message names the lost queue, and printerStopped fires once, so the
    // removal is not reported again on later turns.
    ASSERT_EQ(messages.shown.size(), 1);
    EXPECT_EQ(messages.shown[0].text, queues[1]);
    EXPECT_EQ(messages.shown[0].title, u8("打印机错误"));
    EXPECT_EQ(messages.shown[0].style & vbCritical, vbCritical);
    EXPECT_EQ(refreshed, 1);
    EXPECT_FALSE(UseThePrinter(queues[1]));
    EXPECT_EQ(jobDocuments(queues[0]), (QList<int>{1, 3, 5}));
    EXPECT_EQ(jobDocuments(queues[2]), (QList<int>{2, 4, 6}));
    EXPECT_EQ(printCounts(), (QList<int>{1, 1, 1, 1, 1, 1, 0, 0, 0, 0}));
}

// With nothing selected, the run shows one message and stops before printing anything.
// QList<int>(10, 0) is ten zeros.
TEST_F(GroupRunCups, WithNoPrinterTakingPartTheRunSaysSoAndEnds) {
    for (const QString& q : queues)
        StopThePrinter(q);
    GroupRun run(path, *list);
    runRange(run, 1, 3, 10, queues);
    ASSERT_EQ(messages.shown.size(), 1);
    EXPECT_EQ(messages.shown[0].text, u8("没有参加集群打印的打印机"));
    EXPECT_FALSE(run.running());
    EXPECT_EQ(printCounts(), (QList<int>(10, 0)));
}

// A one-minute pace leaves the run waiting after document 1; stop() must end it there without
// printing document 2.
TEST_F(GroupRunCups, StoppingEndsTheRunAtOnce) {
    pauseAll();
    GroupRun run(path, *list);
    watcher.setInterval(20);
    QObject::connect(&watcher, &QTimer::timeout, [&] {
        if (printCount(1) == 1) run.stop();
    });
    watcher.start();
    run.timer().setInterval(60 * 1000);
    run.run(queues, 1, 10, 10, RunView{});
    EXPECT_EQ(printCounts(), (QList<int>{1, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_FALSE(run.running());
}

} // namespace
