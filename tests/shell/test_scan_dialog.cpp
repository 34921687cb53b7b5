// The scan dialog: over scanners of the test's own, and over the scanner
// program with a device that stops half-way through its page and a backend
// whose search for scanners takes long, where 停止 is pressed with the
// mouse while the dialog keeps painting.

#include "platform/scanner/Scanner.h"
#include "platform/scanner/ScannerProcess.h"
#include "shell/ScanDialog.h"
#include "support/MessageLog.h"
#include "support/SaneTestConfig.h"
#include "support/TestPictures.h"
#include "support/scanner/ProcessWatch.h"

#include <QFile>
#include <QImageReader>
#include <QLabel>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

using namespace jh;

namespace {

// A page that comes at the next turn of the event loop (unless stopped).
class TestJob final : public ScanJob {
public:
    explicit TestJob(ScanResult result) {
        QTimer::singleShot(0, this, [this, result] {
            if (!stopped_) emit finished(result);
        });
    }
    void stop() override { stopped_ = true; }

private:
    bool stopped_ = false;
};

// A listing that comes at the next turn of the event loop (unless stopped).
class TestListJob final : public ScannerListJob {
public:
    explicit TestListJob(ScannerListing listing) {
        QTimer::singleShot(0, this, [this, listing] {
            if (!stopped_) emit finished(listing);
        });
    }
    void stop() override { stopped_ = true; }

private:
    bool stopped_ = false;
};

// Scanners of the test's own: the devices it lists and the page it scans.
class TestScanners final : public ScannerAccess {
public:
    std::unique_ptr<ScannerListJob> Start_Listing() override {
        ++listed;
        return std::make_unique<TestListJob>(ScannerListing{devices, {}});
    }
    std::unique_ptr<ScanJob> Start_Scan(const QString& deviceName) override {
        scannedOn << deviceName;
        return std::make_unique<TestJob>(result);
    }

    QList<ScannerDevice> devices;
    ScanResult result;
    QStringList scannedOn;
    int listed = 0;
};

class ScanDialog : public ::testing::Test {
protected:
    void SetUp() override {
        auto s = std::make_unique<TestScanners>();
        scanners = s.get();
        previous = Set_Scanner_Access(std::move(s));
        scanners->devices = {{"test:0", "Noname", "frontend-tester", "virtual device"},
                             {"epson2:net:10.0.0.5", "Epson", "GT-1500", "flatbed scanner"}};
        scanners->result.image = test::Asymmetric_Picture();
    }
    void TearDown() override { Set_Scanner_Access(std::move(previous)); }

    QTemporaryDir dir;
    TestScanners* scanners = nullptr;
    std::unique_ptr<ScannerAccess> previous;
};

} // namespace

TEST_F(ScanDialog, ListsTheScannersAndScansThePageIntoTheFileAsked) {
    const QString path = dir.filePath(QStringLiteral("a_0.bmp"));
    frmScan dialog({.fileName = path, .format = "bmp"});
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("图象扫描"));
    // The scanners come while the dialog waits in its event loop.
    EXPECT_TRUE(dialog.Listing());
    EXPECT_FALSE(dialog.cmdScan()->isEnabled());
    EXPECT_TRUE(dialog.cmdStop()->isEnabled());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog.Listing(); }, 20000));
    EXPECT_EQ(scanners->listed, 1);
    ASSERT_EQ(dialog.lstDevices()->count(), 2);
    EXPECT_EQ(dialog.lstDevices()->item(0)->text(), QStringLiteral("Noname frontend-tester (test:0)"));
    EXPECT_EQ(dialog.lstDevices()->item(1)->text(), QStringLiteral("Epson GT-1500 (epson2:net:10.0.0.5)"));
    EXPECT_EQ(dialog.lstDevices()->currentRow(), 0);
    EXPECT_TRUE(dialog.cmdScan()->isEnabled());
    EXPECT_FALSE(dialog.cmdStop()->isEnabled());

    dialog.lstDevices()->setCurrentRow(1);
    dialog.cmdScan()->click();
    // Under way: the page comes while the dialog waits in its event loop.
    EXPECT_TRUE(dialog.Scanning());
    EXPECT_TRUE(dialog.cmdStop()->isEnabled());
    EXPECT_FALSE(dialog.cmdScan()->isEnabled());
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog.result() == QDialog::Accepted; }, 20000));
    EXPECT_EQ(scanners->scannedOn, QStringList{"epson2:net:10.0.0.5"});
    EXPECT_EQ(dialog.ScannedFile(), path);
    QImageReader reader(path);
    reader.setDecideFormatFromContent(true);
    EXPECT_EQ(reader.format(), QByteArray("bmp"));
    EXPECT_EQ(reader.read().convertToFormat(QImage::Format_RGB32), test::Asymmetric_Picture());
}

TEST_F(ScanDialog, TheScannersGivenAreNotListedAgain) {
    frmScan dialog({.fileName = dir.filePath(QStringLiteral("a_0.jpg")),
                    .format = "jpg",
                    .devices = {{"test:1", "", "", ""}}});
    EXPECT_EQ(scanners->listed, 0);
    ASSERT_EQ(dialog.lstDevices()->count(), 1);
    // Without vendor and model the name stands alone.
    EXPECT_EQ(dialog.lstDevices()->item(0)->text(), QStringLiteral("test:1"));
}

TEST_F(ScanDialog, AFailedScanKeepsTheDialogOpenWithTheReason) {
    const QString path = dir.filePath(QStringLiteral("a_0.jpg"));
    struct Case {
        const char* what;
        ScanResult result;
        QString fileName;
        QString reason;
    };
    const Case cases[] = {
        {"the device failed",
         {QImage(), QStringLiteral("Document feeder jammed")},
         path,
         QStringLiteral("Document feeder jammed")},
        // The page came but its file cannot be written.
        {"the file cannot be written",
         {test::Asymmetric_Picture(), {}},
         dir.filePath(QStringLiteral("none/a_0.jpg")),
         QStringLiteral("扫描失败")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        scanners->result = c.result;
        frmScan dialog({.fileName = c.fileName, .format = "jpg"});
        dialog.show();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog.Listing(); }, 20000));
        dialog.cmdScan()->click();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog.Scanning(); }, 20000));
        EXPECT_TRUE(dialog.isVisible());
        EXPECT_TRUE(dialog.ScannedFile().isEmpty());
        EXPECT_TRUE(dialog.lblStatus()->text().contains(c.reason))
            << dialog.lblStatus()->text().toStdString();
        EXPECT_TRUE(dialog.cmdScan()->isEnabled());
        EXPECT_FALSE(QFile::exists(c.fileName));

        // Cancelled: nothing scanned.
        dialog.cmdCancel()->click();
        EXPECT_EQ(dialog.result(), QDialog::Rejected);
        EXPECT_TRUE(dialog.ScannedFile().isEmpty());
    }
}

TEST_F(ScanDialog, WithoutScannersThereIsNothingToScanOn) {
    test::MessageLog messages;
    scanners->devices.clear();
    frmScan dialog({.fileName = dir.filePath(QStringLiteral("a_0.jpg")), .format = "jpg"});
    dialog.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog.Listing(); }, 20000));
    // The dialog goes, and says why.
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    ASSERT_EQ(messages.shown.size(), 1);
    EXPECT_EQ(messages.shown[0].text, QStringLiteral("没有安装扫描仪"));
    EXPECT_EQ(messages.shown[0].style, vbOKOnly);
    EXPECT_TRUE(messages.shown[0].title.isEmpty());
    EXPECT_EQ(dialog.lstDevices()->count(), 0);
    EXPECT_FALSE(dialog.cmdScan()->isEnabled());
    dialog.cmdScan_Click();
    EXPECT_TRUE(scanners->scannedOn.isEmpty());
    EXPECT_FALSE(dialog.Scanning());
}

namespace {

// Counts the paint events a widget receives.
class PaintCounter : public QObject {
public:
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Paint) ++paints;
        return false;
    }
    int paints = 0;
};

// The dialog over the scanner program and SANE's backend of faulty devices.
class ScanDialogOverSane : public ::testing::Test {
protected:
    void SetUp() override {
        previous = Set_Scanner_Access(Make_Sane_Scanner_Access());
        test::SaneTestConfig::instance().Use_Backend("jhfault");
    }
    void TearDown() override {
        EXPECT_TRUE(QTest::qWaitFor([] { return Scanner_Helpers().isEmpty(); }, 20000));
        Set_Scanner_Access(std::move(previous));
    }

    QTemporaryDir dir;
    std::unique_ptr<ScannerAccess> previous;
};

} // namespace

TEST_F(ScanDialogOverSane, StopHalfWayEndsTheScanAtOnce) {
    // 100 lines of 100 pixels, of which the device sends 50 and then says
    // nothing more; after it a device with a small sound page.
    const QString path = dir.filePath(QStringLiteral("a_0.jpg"));
    frmScan dialog({.fileName = path,
                    .format = "jpg",
                    .devices = {{"jhfault:gray,8,100,100,100,5000|stall", "JH", "stall", "virtual device"},
                                {"jhfault:gray,8,10,10,4,40", "JH", "sound", "virtual device"}}});
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    PaintCounter painted;
    dialog.barProgress()->installEventFilter(&painted);

    QTest::mouseClick(dialog.cmdScan(), Qt::LeftButton);
    ASSERT_TRUE(dialog.Scanning());
    // The progress shows, and is painted, while the page comes.
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog.barProgress()->value() == 50; }, 20000))
        << dialog.lblStatus()->text().toStdString();
    EXPECT_EQ(dialog.barProgress()->maximum(), 100);
    EXPECT_TRUE(dialog.lblStatus()->text().contains(QStringLiteral("已收到 50 行")))
        << dialog.lblStatus()->text().toStdString();
    EXPECT_TRUE(QTest::qWaitFor([&] { return painted.paints > 0; }, 20000));
    ASSERT_EQ(Scanner_Helpers().size(), 1);
    const pid_t helper = Scanner_Helpers().first();
    test::ProcessWatch watch(helper);
    ASSERT_TRUE(watch.running());

    // 停止: the dialog is idle as the click returns; the scanner program
    // lets go of the device and ends through the click alone (the wait for
    // its end holds the event loop, so nothing done later can end it).
    QTest::mouseClick(dialog.cmdStop(), Qt::LeftButton);
    EXPECT_FALSE(dialog.Scanning());
    EXPECT_EQ(dialog.lblStatus()->text(), QStringLiteral("已停止扫描。"));
    EXPECT_TRUE(dialog.cmdScan()->isEnabled());
    EXPECT_FALSE(dialog.cmdStop()->isEnabled());
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_TRUE(watch.ended(20000)) << "the scanner program outlived the stop";
    EXPECT_TRUE(QTest::qWaitFor([&] { return !Scanner_Helpers().contains(helper); }, 20000));
    EXPECT_FALSE(QFile::exists(path));

    // The next scan goes through.
    dialog.lstDevices()->setCurrentRow(1);
    QTest::mouseClick(dialog.cmdScan(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog.result() == QDialog::Accepted; }, 20000))
        << dialog.lblStatus()->text().toStdString();
    EXPECT_EQ(QImage(path).size(), QSize(10, 4));
}

// A backend that searches long for scanners: the dialog shows the search
// going on, keeps painting and taking input, and 停止 ends the search (its
// scanner program with it) and the dialog at once.
TEST_F(ScanDialogOverSane, ALongSearchForScannersShowsItsProgressAndStops) {
    test::MessageLog messages;
    test::SaneTestConfig::instance().Use_Backend("jhfault", "list-delay 60000\n");
    frmScan dialog({.fileName = dir.filePath(QStringLiteral("a_0.jpg")), .format = "jpg"});
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    PaintCounter painted;
    dialog.lblStatus()->installEventFilter(&painted);
    ASSERT_TRUE(dialog.Listing());
    EXPECT_EQ(dialog.lblStatus()->text(), QStringLiteral("正在查找扫描仪…"));
    EXPECT_EQ(dialog.barProgress()->maximum(), 0); // busy
    EXPECT_TRUE(dialog.cmdStop()->isEnabled());
    EXPECT_FALSE(dialog.cmdScan()->isEnabled());
    EXPECT_FALSE(dialog.lstDevices()->isEnabled());
    ASSERT_TRUE(QTest::qWaitFor([] { return Scanner_Helpers().size() == 1; }, 20000));
    test::ProcessWatch helper(Scanner_Helpers().first());
    ASSERT_TRUE(helper.watching());

    // Seconds on, the dialog tells how long the search has taken (on a busy
    // machine its clock may pass a second between two looks), and has been
    // painted meanwhile.
    const QRegularExpression seconds(QStringLiteral("^正在查找扫描仪…（[1-9][0-9]* 秒）$"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return seconds.match(dialog.lblStatus()->text()).hasMatch(); }, 20000))
        << dialog.lblStatus()->text().toStdString();
    EXPECT_TRUE(QTest::qWaitFor([&] { return painted.paints > 0; }, 20000));
    EXPECT_TRUE(dialog.Listing());

    // The search and the dialog end with the click, and so does the
    // scanner program: the wait for its end holds the event loop, so
    // nothing done later (a kill after a grace, a deferred deletion) can
    // be what ends it, and the backend would answer only after a minute.
    ASSERT_TRUE(helper.running());
    QTest::mouseClick(dialog.cmdStop(), Qt::LeftButton);
    EXPECT_FALSE(dialog.Listing());
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    EXPECT_TRUE(helper.ended(20000)) << "the scanner program outlived the stop";
    EXPECT_TRUE(QTest::qWaitFor([] { return Scanner_Helpers().isEmpty(); }, 20000));
    // Stopped by the user: no message.
    EXPECT_TRUE(messages.shown.isEmpty());
}

TEST_F(ScanDialogOverSane, ASearchThatAnswersLateShowsTheScanners) {
    test::MessageLog messages;
    test::SaneTestConfig::instance().Use_Backend("jhfault", "list-delay 600\n");
    frmScan dialog({.fileName = dir.filePath(QStringLiteral("a_0.jpg")), .format = "jpg"});
    dialog.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog.Listing(); }, 20000));
    EXPECT_TRUE(dialog.isVisible());
    ASSERT_EQ(dialog.lstDevices()->count(), 2);
    EXPECT_EQ(dialog.lstDevices()->item(0)->text(), QStringLiteral("JH stuck (jhfault:stuck)"));
    EXPECT_TRUE(dialog.lstDevices()->isEnabled());
    EXPECT_TRUE(dialog.cmdScan()->isEnabled());
    EXPECT_FALSE(dialog.cmdStop()->isEnabled());
    EXPECT_TRUE(dialog.lblStatus()->text().isEmpty());
    EXPECT_EQ(dialog.barProgress()->maximum(), 1);
    EXPECT_TRUE(messages.shown.isEmpty());
}

TEST_F(ScanDialogOverSane, ClosingTheDialogStopsTheScan) {
    frmScan dialog({.fileName = dir.filePath(QStringLiteral("a_0.jpg")),
                    .format = "jpg",
                    .devices = {{"jhfault:silent", "JH", "silent", "virtual device"}}});
    dialog.show();
    QTest::mouseClick(dialog.cmdScan(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([] { return Scanner_Helpers().size() == 1; }, 20000));
    QTest::keyClick(&dialog, Qt::Key_Escape);
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    EXPECT_FALSE(dialog.Scanning());
    EXPECT_TRUE(QTest::qWaitFor([] { return Scanner_Helpers().isEmpty(); }, 20000));
}
