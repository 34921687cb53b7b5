// The preview and the print runs on a template or a settings database
// another program holds: the error is shown, the program goes on, the run
// ends cleanly (its pacing timer stopped) and nothing is counted as printed.

#include "core/Application.h"
#include "printing/ContinuousPrint.h"
#include "printing/frmPreView.h"
#include "printing/GroupPrint.h"
#include "printing/printDialog.h"
#include "printing/RangePrinting.h"
#include "PrintingFixture.h"
#include "support/OtherConnection.h"

#include <QAction>
#include <QFile>
#include <QLineEdit>
#include <QMetaObject>
#include <QPrinter>
#include <QProgressBar>
#include <QPushButton>
#include <QScopeGuard>
#include <QTest>

#include <functional>
#include <optional>

using namespace jh;
using jh::test::OtherConnection;

namespace {

// Another program that takes the template at the first of a run's yields
// where `when` holds (it looks after each event the run handles), and keeps
// it until let go.
class TakenAtYield {
public:
    TakenAtYield(QString path, std::function<bool()> when) : path_(std::move(path)), when_(std::move(when)) {
        lookLater();
    }
    bool taken() const { return other_.has_value(); }
    void letGo() { other_.reset(); }

private:
    void lookLater() {
        QMetaObject::invokeMethod(&context_, [this] { look(); }, Qt::QueuedConnection);
    }
    void look() {
        if (when_())
            other_.emplace(path_, OtherConnection::Hold::Immediate);
        else
            lookLater();
    }

    // Gone with this object, it takes the look still queued with it.
    QObject context_;
    QString path_;
    std::function<bool()> when_;
    std::optional<OtherConnection> other_;
};

class RunErrors : public test::PrintingFixture {
protected:
    void SetUp() override {
        ASSERT_NE(dynamic_cast<Application*>(QCoreApplication::instance()), nullptr);
        previousTimeout_ = Set_Busy_Timeout(50);
        makeTemplate(3);
    }
    void TearDown() override { Set_Busy_Timeout(previousTimeout_); }

    // Runs `step` from the event loop, as a window's event would.
    static void fromEventLoop(const std::function<void()>& step) {
        QObject context;
        QMetaObject::invokeMethod(&context, step, Qt::QueuedConnection);
        QCoreApplication::processEvents();
    }
    // The guard's messages, shown once the failing event has returned: the
    // held file in the one wording of every action.
    void expectDatabaseErrors() {
        QCoreApplication::processEvents();
        ASSERT_FALSE(messages.shown.isEmpty());
        for (const MsgBoxRequest& r : messages.shown)
            EXPECT_EQ(r.text, test::u8("文件正被其它程序使用，请稍后再试")) << r.text.toStdString();
        messages.shown.clear();
    }

    // Opens the preview on document 1 and shows it, as the command does.
    void showPreview(frmPreView& preview) {
        preview.FileName = path;
        preview.DocID = 1;
        preview.Form_Load();
        preview.show();
        QCoreApplication::processEvents();
    }

    // Opens the continuous-printing dialog on the documents first..last,
    // as the command does, and shows it.
    void showDialog(printDialog& dialog, int first, int last) {
        dialog.FN = path;
        dialog.RD = list.get();
        dialog.Form_Load();
        dialog.show();
        dialog.txtFirst->setText(QString::number(first));
        dialog.txtEnd->setText(QString::number(last));
    }

    int previousTimeout_ = 0;
};

TEST_F(RunErrors, ThePreviewTurningAPageOfAHeldTemplateShowsTheErrorAndStaysOpen) {
    frmPreView preview;
    showPreview(preview);
    ASSERT_TRUE(preview.tool(QStringLiteral("NextP"))->isEnabled());
    {
        OtherConnection other(path);
        fromEventLoop([&] { preview.tool(QStringLiteral("NextP"))->trigger(); });
        expectDatabaseErrors();
    }
    EXPECT_TRUE(preview.isVisible());
    // Let go, the preview turns its pages again.
    preview.tool(QStringLiteral("LastP"))->trigger();
    EXPECT_TRUE(messages.shown.isEmpty());
    EXPECT_FALSE(preview.sheet().isNull());
}

// Turning to a document whose automatic items are to be computed, while
// another program writes to the template: told once, the preview stays on
// the document it shows; let go, it turns.
TEST_F(RunErrors, ThePreviewTurningToAChangedDocumentOfAHeldTemplateStaysWhereItIs) {
    db->execute(QStringLiteral("update [TaoDa] set [isChange]=True where [id]=2"));
    frmPreView preview;
    showPreview(preview);
    {
        OtherConnection other(path, OtherConnection::Hold::Immediate);
        fromEventLoop([&] { preview.tool(QStringLiteral("NextD"))->trigger(); });
    }
    EXPECT_EQ(messages.texts(), QStringList{test::u8("文件正被其它程序使用，请稍后再试")});
    EXPECT_EQ(preview.DocID, 1);
    EXPECT_TRUE(preview.isVisible());
    messages.shown.clear();

    preview.tool(QStringLiteral("NextD"))->trigger();
    EXPECT_TRUE(messages.shown.isEmpty());
    EXPECT_EQ(preview.DocID, 2);
    EXPECT_FALSE(db->scalar(QStringLiteral("select [isChange] from [TaoDa] where [id]=2")).toBool());
}

// The run tells the held file itself (no error leaves the button's
// handler), then how far it got.
TEST_F(RunErrors, AContinuousRunOnAHeldTemplateEndsWithTheErrorAndCanStartAgain) {
    printDialog dialog;
    showDialog(dialog, 1, 2);
    {
        OtherConnection other(path);
        QTest::mouseClick(dialog.OKButton, Qt::LeftButton);
        QCoreApplication::processEvents();
    }
    EXPECT_EQ(messages.texts(),
              (QStringList{test::u8("文件正被其它程序使用，请稍后再试"), test::u8("已打印 0 份")}));
    EXPECT_FALSE(dialog.run()->running());
    EXPECT_FALSE(dialog.run()->timer().isActive());
    EXPECT_TRUE(dialog.OKButton->isEnabled());
    EXPECT_FALSE(dialog.CancelButton->isEnabled());
    EXPECT_EQ(printCounts(), (QList<int>{0, 0, 0}));
}

// Another program takes the template once document 1 of a continuous run
// is printed: document 2 is refused. The dialog's bar shows the one document
// printed, never the one refused, and the run says how far it got.
TEST_F(RunErrors, AContinuousRunRefusedAfterOneDocumentShowsAndSaysThatOne) {
    printDialog dialog;
    showDialog(dialog, 1, 3);
    dialog.run()->timer().setInterval(20);
    QStringList bars; // the bar behind each message
    messages.onShown = [&](const MsgBoxRequest&) {
        bars << QStringLiteral("%1/%2").arg(dialog.PB->value()).arg(dialog.PB->maximum());
    };
    TakenAtYield other(path, [&] { return printCount(1) == 1; });
    QTest::mouseClick(dialog.OKButton, Qt::LeftButton);
    ASSERT_TRUE(other.taken());
    other.letGo();
    EXPECT_EQ(messages.texts(),
              (QStringList{test::u8("文件正被其它程序使用，请稍后再试"), test::u8("已打印 1 份")}));
    EXPECT_EQ(messages.shown.value(1).title, test::u8("打印"));
    EXPECT_EQ(bars, (QStringList{QStringLiteral("1/3"), QStringLiteral("1/3")}));
    EXPECT_EQ(printCounts(), (QList<int>{1, 0, 0}));
    EXPECT_TRUE(dialog.OKButton->isEnabled());
    EXPECT_TRUE(dialog.PB->isHidden());
}

TEST_F(RunErrors, AGroupRunWithTheSettingsHeldEndsWithTheError) {
    GroupRun run(path, *list);
    run.timer().setInterval(20);
    {
        OtherConnection other(App().SettingsDBFile);
        fromEventLoop([&] { run.run({Pdf_Printer_Name()}, 1, 2, 10, RunView{}); });
        expectDatabaseErrors();
    }
    EXPECT_FALSE(run.running());
    EXPECT_FALSE(run.timer().isActive());
    EXPECT_EQ(printCounts(), (QList<int>{0, 0, 0}));
}

// The settings database, where a group run keeps its pacing flag, written to
// by another program: the run cannot pace its jobs; told once, it prints
// nothing. Let go, it prints.
TEST_F(RunErrors, AGroupRunWhosePacingFlagIsHeldIsToldOnceAndPrintsNothing) {
    Sync_Printers_Table({Pdf_Printer_Name()});
    GroupRun run(path, *list);
    run.timer().setInterval(20);
    {
        OtherConnection other(App().SettingsDBFile, OtherConnection::Hold::Immediate);
        run.run({Pdf_Printer_Name()}, 1, 2, 10, RunView{});
    }
    EXPECT_EQ(messages.texts(), QStringList{test::u8("文件正被其它程序使用，请稍后再试")});
    EXPECT_FALSE(run.timer().isActive());
    EXPECT_EQ(printCounts(), (QList<int>{0, 0, 0}));
    EXPECT_TRUE(pdfs().isEmpty());

    messages.shown.clear();
    run.run({Pdf_Printer_Name()}, 1, 2, 10, RunView{});
    EXPECT_TRUE(messages.shown.isEmpty()) << messages.texts().join(u'|').toStdString();
    EXPECT_EQ(printCounts(), (QList<int>{1, 1, 0}));
}

// A group run's bar moves once a document has printed, never before: each
// value it shows is the number of files printed by then. Another program
// takes the template once document 1 is printed (again): document 2 is
// refused, told once, and the bar stays at the one document printed.
TEST_F(RunErrors, AGroupRunsBarCountsOnlyWhatHasPrinted) {
    Sync_Printers_Table({Pdf_Printer_Name()});
    GroupRun run(path, *list);
    run.timer().setInterval(20);
    QStringList bars; // value/maximum, then the files printed when it showed
    RunView view;
    view.progress = [&](int value, int maximum) {
        bars << QStringLiteral("%1/%2 %3").arg(value).arg(maximum).arg(pdfs().size());
    };
    run.run({Pdf_Printer_Name()}, 1, 2, 10, view);
    EXPECT_EQ(bars, (QStringList{QStringLiteral("0/2 0"), QStringLiteral("1/2 1"), QStringLiteral("2/2 2")}));
    EXPECT_TRUE(messages.shown.isEmpty()) << messages.texts().join(u'|').toStdString();

    bars.clear();
    TakenAtYield other(path, [&] { return printCount(1) == 2; });
    run.run({Pdf_Printer_Name()}, 1, 3, 10, view);
    ASSERT_TRUE(other.taken());
    other.letGo();
    EXPECT_EQ(messages.texts(), QStringList{test::u8("文件正被其它程序使用，请稍后再试")});
    EXPECT_EQ(bars, (QStringList{QStringLiteral("0/3 2"), QStringLiteral("1/3 3")}));
    EXPECT_EQ(printCounts(), (QList<int>{2, 1, 0}));
    EXPECT_FALSE(run.running());
}

// Another program takes the template while a continuous run waits for its
// pacing tick after document 1: the tick cannot clear the flag, and the wait
// ends instead of lasting as long as that program keeps the file. The next
// document finds the file held and is told once; a run with no next
// document ends without a word, everything it printed counted.
TEST_F(RunErrors, ATemplateTakenDuringThePacingWaitIsToldOnlyWhenAJobFollows) {
    for (const int last : {1, 2}) {
        SCOPED_TRACE(last);
        db->execute(QStringLiteral("update [TaoDa] set [打印数量]=0"));
        for (const QString& pdf : pdfs())
            QFile::remove(pdf);
        Move_List_To(*list, 1);
        ContinuousRun run(path, *list);
        run.timer().setInterval(20);
        std::unique_ptr<QPrinter> printer = Make_Printer(Pdf_Printer_Name());
        ASSERT_NE(printer, nullptr);
        // Takes the file once document 1 is counted.
        TakenAtYield other(path, [&] { return printCount(1) == 1; });
        run.run(*printer, 1, 1, last, RunView{});
        ASSERT_TRUE(other.taken());
        other.letGo();
        EXPECT_EQ(messages.texts(),
                  last == 1 ? QStringList() : QStringList{test::u8("文件正被其它程序使用，请稍后再试")});
        EXPECT_EQ(printCounts(), (QList<int>{1, 0, 0}));
        EXPECT_EQ(pdfs().size(), 1);
        EXPECT_FALSE(run.timer().isActive());
        messages.shown.clear();
    }
}

// A job went out and its count could not be stored: another program took
// the template while the page was drawn. The user is told once, and the run
// stops on that document instead of printing the next ones uncounted; let
// go, it prints and counts from there.
TEST_F(RunErrors, ARunWhoseCountCannotBeStoredStopsOnThatDocument) {
    ContinuousRun run(path, *list);
    run.timer().setInterval(20);
    std::unique_ptr<QPrinter> printer = Make_Printer(Pdf_Printer_Name());
    ASSERT_NE(printer, nullptr);
    // Takes the file once a page is drawn.
    TakenAtYield other(path, [&] { return printer->paintingActive(); });
    run.run(*printer, 1, 1, 3, RunView{});
    ASSERT_TRUE(other.taken());
    other.letGo();
    ASSERT_EQ(messages.shown.size(), 1) << messages.texts().join(u'|').toStdString();
    EXPECT_TRUE(messages.shown[0].text.contains(test::u8("打印数量")));
    EXPECT_EQ(pdfs().size(), 1);
    EXPECT_EQ(printCounts(), (QList<int>{0, 0, 0}));
    EXPECT_EQ(List_Id(*list), 1);
    EXPECT_FALSE(run.running());
    EXPECT_FALSE(run.timer().isActive());

    messages.shown.clear();
    run.run(*printer, 1, 1, 3, RunView{});
    EXPECT_TRUE(messages.shown.isEmpty()) << messages.texts().join(u'|').toStdString();
    EXPECT_EQ(printCounts(), (QList<int>{1, 1, 1}));
    EXPECT_EQ(pdfs().size(), 4);
}

} // namespace
