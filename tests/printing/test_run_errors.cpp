// The preview and the print runs on a template or a settings database
// another program holds: the error is shown, the program goes on, the run
// ends cleanly (its pacing timer stopped) and nothing is counted as printed.

#include "core/Application.h"
#include "printing/ContinuousPrint.h"
#include "printing/frmPreView.h"
#include "printing/GroupPrint.h"
#include "printing/printDialog.h"
#include "PrintingFixture.h"
#include "support/OtherConnection.h"

#include <QAction>
#include <QLineEdit>
#include <QMetaObject>
#include <QPushButton>
#include <QScopeGuard>
#include <QTest>

using namespace jh;
using jh::test::OtherConnection;

namespace {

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
    // The guard's messages, shown once the failing event has returned.
    void expectDatabaseErrors() {
        QCoreApplication::processEvents();
        ASSERT_FALSE(messages.shown.isEmpty());
        for (const MsgBoxRequest& r : messages.shown)
            EXPECT_TRUE(r.title.startsWith(QStringLiteral("错误号："))) << r.title.toStdString();
        messages.shown.clear();
    }

    int previousTimeout_ = 0;
};

TEST_F(RunErrors, ThePreviewTurningAPageOfAHeldTemplateShowsTheErrorAndStaysOpen) {
    frmPreView preview;
    preview.FileName = path;
    preview.DocID = 1;
    preview.Form_Load();
    preview.show();
    QCoreApplication::processEvents();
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

TEST_F(RunErrors, AContinuousRunOnAHeldTemplateEndsWithTheErrorAndCanStartAgain) {
    printDialog dialog;
    dialog.FN = path;
    dialog.RD = list.get();
    dialog.Form_Load();
    dialog.show();
    dialog.txtFirst->setText(QStringLiteral("1"));
    dialog.txtEnd->setText(QStringLiteral("2"));
    {
        OtherConnection other(path);
        QTest::mouseClick(dialog.OKButton, Qt::LeftButton);
        expectDatabaseErrors();
    }
    EXPECT_FALSE(dialog.run()->running());
    EXPECT_FALSE(dialog.run()->timer().isActive());
    EXPECT_TRUE(dialog.OKButton->isEnabled());
    EXPECT_FALSE(dialog.CancelButton->isEnabled());
    EXPECT_EQ(printCounts(), (QList<int>{0, 0, 0}));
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

} // namespace
