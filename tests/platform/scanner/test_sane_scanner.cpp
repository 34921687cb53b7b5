// The scanner access through SANE in the scanner program, against SANE's
// `test` backend and a backend of faulty devices of our own, in a private
// configuration (never a real device).

#include "platform/scanner/SaneStatus.h"
#include "platform/scanner/Scanner.h"
#include "platform/scanner/ScannerProcess.h"
#include "support/SaneTestConfig.h"
#include "support/scanner/ProcessWatch.h"

#include <sane/sane.h>

#include <QEventLoop>
#include <QFile>
#include <QImageReader>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <ostream>

using namespace jh;

namespace {

using Options = QMap<QString, QString>;

// What one scan gave: its progress reports and its result.
struct Scanned {
    QList<ScanProgress> progress;
    ScanResult result;
    bool finished = false;
};

// A scanner program is gone: ended (a zombie left to a parent that does
// not reap counts as ended) or never there.
bool ended(pid_t pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) return true;
    const QByteArray text = stat.readAll();
    const qsizetype paren = text.lastIndexOf(')');
    return paren < 0 || text.mid(paren + 2, 1) == "Z";
}

class SaneScanner : public ::testing::Test {
protected:
    void SetUp() override {
        previous = Set_Scanner_Access(Make_Sane_Scanner_Access());
        limits = Scanner_Limits();
        // A program that does not let go of its device is killed sooner
        // than in the program, so the tests do not wait for it long.
        Scanner_Limits().releaseMilliseconds = 1000;
        config.Use_Test_Backend();
    }
    void TearDown() override {
        // Every scanner program ends, whatever its device did.
        EXPECT_TRUE(QTest::qWaitFor([] { return Scanner_Helpers().isEmpty(); }, 20000))
            << Scanner_Helpers().size() << " scanner programs left";
        Scanner_Limits() = limits;
        Set_Scanner_Access(std::move(previous));
    }

    Scanned scanOn(const QString& device) {
        Scanned s;
        const std::unique_ptr<ScanJob> job = Scanner_Access().Start_Scan(device);
        QEventLoop loop;
        QObject::connect(job.get(), &ScanJob::progress, [&](const ScanProgress& p) { s.progress << p; });
        QObject::connect(job.get(), &ScanJob::finished, [&](const ScanResult& r) {
            s.result = r;
            s.finished = true;
            loop.quit();
        });
        // A scan that never comes back fails here instead of the whole run.
        QTimer::singleShot(30000, &loop, &QEventLoop::quit);
        loop.exec();
        EXPECT_TRUE(s.finished) << "the scan did not come back";
        return s;
    }

    ScanResult scan(const Options& options, const QString& device = QStringLiteral("test:0")) {
        config.Use_Test_Backend(options);
        return scanOn(device).result;
    }

    // The scanners listed, or why they could not be.
    ScannerListing list() {
        ScannerListing listing;
        bool finished = false;
        const std::unique_ptr<ScannerListJob> job = Scanner_Access().Start_Listing();
        QObject::connect(job.get(), &ScannerListJob::finished, [&](const ScannerListing& l) {
            listing = l;
            finished = true;
        });
        EXPECT_TRUE(QTest::qWaitFor([&] { return finished; }, 30000)) << "the listing did not come back";
        return listing;
    }

    // Every pixel of the picture has this colour.
    static bool uniform(const QImage& image, QRgb colour) {
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (image.pixel(x, y) != colour) return false;
        return true;
    }

    test::SaneTestConfig& config = test::SaneTestConfig::instance();
    std::unique_ptr<ScannerAccess> previous;
    ScannerLimits limits;
};

} // namespace

TEST_F(SaneScanner, ListsTheDevicesOfTheConfiguredBackends) {
    const ScannerListing listing = list();
    EXPECT_TRUE(listing.error.isEmpty()) << listing.error.toStdString();
    const QList<ScannerDevice>& devices = listing.devices;
    ASSERT_EQ(devices.size(), 2);
    EXPECT_EQ(devices[0].name, QStringLiteral("test:0"));
    EXPECT_EQ(devices[1].name, QStringLiteral("test:1"));
    EXPECT_EQ(devices[0].vendor, QStringLiteral("Noname"));
    EXPECT_EQ(devices[0].model, QStringLiteral("frontend-tester"));
    EXPECT_EQ(devices[0].type, QStringLiteral("virtual device"));

    // Each request starts SANE again, so a change of the machine's scanners
    // shows at the next one.
    config.Use_No_Scanner();
    const ScannerListing none = list();
    EXPECT_TRUE(none.devices.isEmpty());
    EXPECT_TRUE(none.error.isEmpty()) << none.error.toStdString();
    config.Use_Test_Backend({{"number_of_devices", "1"}});
    EXPECT_EQ(list().devices.size(), 1);
}

// A backend that searches the network for scanners may take long to list
// them: the listing does not hold its caller, 停止 ends it at once, and a
// search that never answers is given up like a silent device.
TEST_F(SaneScanner, ASlowListingCanBeStoppedAndIsGivenUpInTheEnd) {
    config.Use_Backend("jhfault", "list-delay 60000\n");
    bool finished = false;
    const std::unique_ptr<ScannerListJob> job = Scanner_Access().Start_Listing();
    QObject::connect(job.get(), &ScannerListJob::finished, [&] { finished = true; });
    ASSERT_TRUE(QTest::qWaitFor([] { return Scanner_Helpers().size() == 1; }, 20000));
    test::ProcessWatch helper(Scanner_Helpers().first());
    ASSERT_TRUE(helper.watching());
    QTest::qWait(300);
    EXPECT_FALSE(finished);
    ASSERT_TRUE(helper.running());
    job->stop();
    // Its scanner program ends through the call alone: the wait holds the
    // event loop, so no kill after a grace and no timer can act, and the
    // backend would answer only after a minute. The answer never comes.
    EXPECT_TRUE(helper.ended(20000)) << "the scanner program outlived the stop";
    EXPECT_TRUE(QTest::qWaitFor([] { return Scanner_Helpers().isEmpty(); }, 20000));
    QTest::qWait(100);
    EXPECT_FALSE(finished);

    Scanner_Limits().silenceMilliseconds = 1000;
    const ScannerListing silent = list();
    EXPECT_TRUE(silent.devices.isEmpty());
    EXPECT_TRUE(silent.error.contains(QStringLiteral("1 秒没有响应，已停止查找扫描仪")))
        << silent.error.toStdString();

    // One that answers late is waited for.
    Scanner_Limits() = limits;
    config.Use_Backend("jhfault", "list-delay 600\n");
    const ScannerListing late = list();
    EXPECT_TRUE(late.error.isEmpty()) << late.error.toStdString();
    ASSERT_EQ(late.devices.size(), 2);
    EXPECT_EQ(late.devices[0].name, QStringLiteral("jhfault:stuck"));
}

TEST_F(SaneScanner, ScansAtTheResolutionOfTheCanvas) {
    // The page is 80 x 100 mm; the device starts at 50 dpi and is asked for
    // 96, one pixel per 15 twips as the canvas shows it.
    const ScanResult r = scan({});
    ASSERT_FALSE(r.image.isNull()) << r.error.toStdString();
    EXPECT_TRUE(r.error.isEmpty());
    EXPECT_NEAR(r.image.width(), 80 / 25.4 * kScanDpi, 1.0);
    EXPECT_NEAR(r.image.height(), 100 / 25.4 * kScanDpi, 1.0);
    EXPECT_EQ(std::lround(r.image.dotsPerMeterX() * 0.0254), kScanDpi);
    EXPECT_EQ(std::lround(r.image.dotsPerMeterY() * 0.0254), kScanDpi);
}

// Every frame layout SANE sends reads as the same picture: solid pages give
// solid pictures of their colour, whatever the depth, the number of passes
// and whether the device knows the page's length beforehand.
struct LayoutCase {
    const char* mode;
    const char* depth;
    bool threePass;
    bool handScanner;
    const char* picture;
    QImage::Format format;
    QRgb colour;
};

void PrintTo(const LayoutCase& c, std::ostream* os) {
    *os << c.mode << ' ' << c.depth << (c.threePass ? " three-pass" : "") << (c.handScanner ? " hand" : "")
        << ' ' << c.picture;
}

class SaneFrameLayouts : public SaneScanner, public ::testing::WithParamInterface<LayoutCase> {};

TEST_P(SaneFrameLayouts, SolidPageGivesSolidPicture) {
    const LayoutCase& c = GetParam();
    const ScanResult r = scan({{"mode", c.mode},
                               {"depth", c.depth},
                               {"three-pass", c.threePass ? "true" : "false"},
                               {"hand-scanner", c.handScanner ? "true" : "false"},
                               {"test-picture", QStringLiteral("\"%1\"").arg(c.picture)}});
    ASSERT_FALSE(r.image.isNull()) << r.error.toStdString();
    EXPECT_EQ(r.image.format(), c.format);
    // A hand scanner has a width of its own and no length known beforehand.
    if (!c.handScanner) {
        EXPECT_NEAR(r.image.width(), 80 / 25.4 * kScanDpi, 1.0);
        EXPECT_NEAR(r.image.height(), 100 / 25.4 * kScanDpi, 1.0);
    }
    EXPECT_GT(r.image.height(), 0);
    EXPECT_TRUE(uniform(r.image, c.colour));
}

constexpr QRgb kBlack = 0xff000000;
constexpr QRgb kWhite = 0xffffffff;
constexpr auto kGrey = QImage::Format_Grayscale8;
constexpr auto kColour = QImage::Format_RGB32;

INSTANTIATE_TEST_SUITE_P(
    Layouts, SaneFrameLayouts,
    ::testing::Values(LayoutCase{"Gray", "8", false, false, "Solid black", kGrey, kBlack},
                      LayoutCase{"Gray", "8", false, false, "Solid white", kGrey, kWhite},
                      LayoutCase{"Gray", "1", false, false, "Solid black", kGrey, kBlack},
                      LayoutCase{"Gray", "1", false, false, "Solid white", kGrey, kWhite},
                      LayoutCase{"Gray", "16", false, false, "Solid white", kGrey, kWhite},
                      LayoutCase{"Gray", "8", false, true, "Solid white", kGrey, kWhite},
                      LayoutCase{"Color", "8", false, false, "Solid white", kColour, kWhite},
                      LayoutCase{"Color", "8", false, false, "Solid black", kColour, kBlack},
                      LayoutCase{"Color", "1", false, false, "Solid white", kColour, kWhite},
                      LayoutCase{"Color", "1", false, false, "Solid black", kColour, kBlack},
                      LayoutCase{"Color", "16", false, false, "Solid white", kColour, kWhite},
                      LayoutCase{"Color", "8", true, false, "Solid white", kColour, kWhite},
                      LayoutCase{"Color", "1", true, false, "Solid white", kColour, kWhite},
                      LayoutCase{"Color", "8", true, true, "Solid white", kColour, kWhite}),
    [](const ::testing::TestParamInfo<LayoutCase>& info) {
        const LayoutCase& c = info.param;
        QString name = QStringLiteral("%1%2%3%4_%5")
                           .arg(QLatin1String(c.mode), QLatin1String(c.depth),
                                QLatin1String(c.threePass ? "_ThreePass" : ""),
                                QLatin1String(c.handScanner ? "_Hand" : ""), QLatin1String(c.picture));
        return name.remove(u' ').toStdString();
    });

TEST_F(SaneScanner, PatternsReadTheSameInEveryLayout) {
    // The colour pattern in one pass, in three passes in either order, and
    // (at depth 1) bit-packed: the same pixels each time, which only holds
    // when channels, bit order and byte groups are read right.
    for (const char* depth : {"8", "1", "16"}) {
        SCOPED_TRACE(depth);
        const Options colour = {{"mode", "Color"}, {"depth", depth}, {"test-picture", "\"Color pattern\""}};
        const ScanResult onePass = scan(colour);
        ASSERT_FALSE(onePass.image.isNull()) << onePass.error.toStdString();
        for (const char* order : {"RGB", "BGR"}) {
            Options threePass = colour;
            threePass["three-pass"] = "true";
            threePass["three-pass-order"] = order;
            const ScanResult r = scan(threePass);
            ASSERT_FALSE(r.image.isNull()) << r.error.toStdString();
            EXPECT_EQ(r.image, onePass.image) << order;
        }
        // Not one colour: the pattern really has colours in it.
        EXPECT_FALSE(uniform(onePass.image, onePass.image.pixel(0, 0)));
    }
    // A grey grid at depth 1 (set bits black) and at depth 8 and 16.
    const Options grid = {{"mode", "Gray"}, {"test-picture", "\"Grid\""}};
    Options grid1 = grid, grid8 = grid, grid16 = grid;
    grid1["depth"] = "1";
    grid8["depth"] = "8";
    grid16["depth"] = "16";
    const QImage bits = scan(grid1).image;
    const QImage bytes = scan(grid8).image;
    const QImage words = scan(grid16).image;
    ASSERT_FALSE(bytes.isNull());
    EXPECT_FALSE(uniform(bytes, bytes.pixel(0, 0)));
    EXPECT_EQ(bits, bytes);
    EXPECT_EQ(words, bytes);
}

TEST_F(SaneScanner, LinesLongerThanTheirPixelsLeaveTheRestOut) {
    // The device reports five pixels fewer per line than its lines hold.
    const ScanResult full = scan({{"test-picture", "\"Solid white\""}});
    const ScanResult fewer = scan({{"test-picture", "\"Solid white\""}, {"ppl-loss", "5"}});
    ASSERT_FALSE(fewer.image.isNull()) << fewer.error.toStdString();
    EXPECT_EQ(fewer.image.width(), full.image.width() - 5);
    EXPECT_EQ(fewer.image.height(), full.image.height());
    EXPECT_TRUE(uniform(fewer.image, kWhite));
}

TEST_F(SaneScanner, ProgressComesAsTheLinesArrive) {
    // 50 lines of 100 pixels, a line every fiftieth of a second.
    config.Use_Backend("jhfault");
    const Scanned s = scanOn(QStringLiteral("jhfault:gray,8,100,100,50,5000|slow"));
    ASSERT_FALSE(s.result.image.isNull()) << s.result.error.toStdString();
    ASSERT_FALSE(s.progress.isEmpty());
    EXPECT_TRUE(s.progress.first().started);
    // Bytes and lines only grow, and part of the page was reported while
    // the rest was still to come.
    bool partial = false;
    for (qsizetype i = 0; i < s.progress.size(); ++i) {
        if (i > 0) {
            EXPECT_GE(s.progress[i].bytes, s.progress[i - 1].bytes);
            EXPECT_GE(s.progress[i].lines, s.progress[i - 1].lines);
        }
        partial = partial || (s.progress[i].lines > 0 && s.progress[i].lines < 50);
    }
    EXPECT_TRUE(partial);
    const ScanProgress& last = s.progress.last();
    EXPECT_EQ(last.frame, 1);
    EXPECT_EQ(last.frames, 1);
    EXPECT_EQ(last.frameLines, 50);
    EXPECT_EQ(last.lines, 50);
    EXPECT_EQ(last.bytes, 5000);
}

TEST_F(SaneScanner, FailuresGiveTheReasonAndNoPicture) {
    // SANE's reasons come in Chinese.
    const ScanResult unknown = scanOn(QStringLiteral("test:9")).result;
    EXPECT_TRUE(unknown.image.isNull());
    EXPECT_EQ(unknown.error, Sane_Status_Text(SANE_STATUS_INVAL) + u'。');

    // The device stops with an error while the page is read.
    const ScanResult jammed = scan({{"read-status-code", "\"SANE_STATUS_JAMMED\""}});
    EXPECT_TRUE(jammed.image.isNull());
    EXPECT_EQ(jammed.error, QStringLiteral("进纸器卡纸。"));

    config.Use_No_Scanner();
    EXPECT_TRUE(scanOn(QStringLiteral("test:0")).result.image.isNull());
}

// A scanner program that cannot be started is named, with what is wrong
// with it, for the scan and for the listing alike: not there, or there and
// not a program the machine can run.
TEST_F(SaneScanner, AScannerProgramThatCannotStartIsNamed) {
    config.Use_Test_Backend();
    QTemporaryDir dir;
    QFile text(dir.filePath(QStringLiteral("jianheng-scanner")));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("not a program\n");
    text.close();
    const struct {
        QString program;
        QString reason;
    } cases[] = {
        {QStringLiteral("/nonexistent/jianheng-scanner"),
         QStringLiteral("找不到扫描程序“/nonexistent/jianheng-scanner”。")},
        {text.fileName(), QStringLiteral("无法运行扫描程序“%1”：没有执行它的权限。").arg(text.fileName())},
        {dir.path(), QStringLiteral("无法运行扫描程序“%1”：没有执行它的权限。").arg(dir.path())},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.program.toStdString());
        Scanner_Limits().program = c.program;
        const ScanResult scanned = scanOn(QStringLiteral("test:0")).result;
        EXPECT_TRUE(scanned.image.isNull());
        EXPECT_EQ(scanned.error, c.reason);
        const ScannerListing listing = list();
        EXPECT_TRUE(listing.devices.isEmpty());
        EXPECT_EQ(listing.error, c.reason);
    }
    // Executable, but not a program of this machine.
    ASSERT_TRUE(text.setPermissions(text.permissions() | QFileDevice::ExeOwner));
    Scanner_Limits().program = text.fileName();
    EXPECT_EQ(list().error,
              QStringLiteral("无法运行扫描程序“%1”：它不是这台机器能运行的程序。").arg(text.fileName()));
}

// Every status SANE's header defines (and the two it keeps for later
// versions) reads in Chinese; SANE's own English for it adds nothing and is
// left out, other text is kept after the Chinese.
TEST(SaneStatusText, EveryStatusReadsInChinese) {
    QStringList seen;
    for (int status = SANE_STATUS_GOOD; status <= 13; ++status) {
        SCOPED_TRACE(status);
        const QString english = QString::fromLatin1(sane_strstatus(SANE_Status(status)));
        const QString text = Sane_Status_Text(status, english);
        EXPECT_EQ(text, Sane_Status_Text(status));
        EXPECT_FALSE(text.contains(QStringLiteral("未知")));
        ASSERT_FALSE(text.isEmpty());
        for (const QChar c : text)
            EXPECT_FALSE(c.isLetter() && c.unicode() < 0x80) << text.toStdString();
        EXPECT_FALSE(seen.contains(text)) << text.toStdString();
        seen << text;
    }
    const struct {
        int status;
        const char* original;
        const char* shown;
    } cases[] = {
        {SANE_STATUS_JAMMED, "Document feeder jammed", "进纸器卡纸"},
        {SANE_STATUS_JAMMED, "document feeder jammed.", "进纸器卡纸"},
        {SANE_STATUS_DEVICE_BUSY, "Device busy", "扫描仪正忙，请稍后再试"},
        {SANE_STATUS_CANCELLED, "Operation was cancelled", "操作已取消"},
        {SANE_STATUS_COVER_OPEN, "", "扫描仪的盖子开着"},
        {12, "Unknown SANE status code 12", "扫描仪的灯管还没有预热好，请稍后再试"},
        {12, "Lamp not ready, please retry", "扫描仪的灯管还没有预热好，请稍后再试"},
        // A backend's own words say more.
        {SANE_STATUS_IO_ERROR, "USB timeout on endpoint 0x81",
         "与扫描仪通信时出错（USB timeout on endpoint 0x81）"},
        // A status SANE does not define.
        {42, "Unknown SANE status code 42", "扫描仪报告了未知的状态 42"},
        {42, "Paper too thick", "扫描仪报告了未知的状态 42（Paper too thick）"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Sane_Status_Text(c.status, QString::fromUtf8(c.original)), QString::fromUtf8(c.shown))
            << c.status << ' ' << c.original;
}

// A device whose failure leaves it unable to let go (its cancel never
// returns, as when a backend's reader thread cannot end) still gives the
// failure back, its scanner program is killed, and the next scan is not
// held up by it. So does one that hangs after a good page.
TEST_F(SaneScanner, ADeviceThatHangsAsItLetsGoStillAnswers) {
    config.Use_Backend("jhfault");
    const ScanResult stuck = scanOn(QStringLiteral("jhfault:stuck")).result;
    EXPECT_TRUE(stuck.image.isNull());
    EXPECT_FALSE(stuck.error.isEmpty());

    const ScanResult page = scanOn(QStringLiteral("jhfault:gray,8,10,10,4,40|hang")).result;
    ASSERT_FALSE(page.image.isNull()) << page.error.toStdString();
    EXPECT_EQ(page.image.size(), QSize(10, 4));

    const ScanResult next = scan({});
    EXPECT_FALSE(next.image.isNull()) << next.error.toStdString();
}

TEST_F(SaneScanner, ADeviceThatNeverAnswersIsGivenUp) {
    Scanner_Limits().silenceMilliseconds = 1000;
    config.Use_Backend("jhfault");
    const ScanResult r = scanOn(QStringLiteral("jhfault:silent")).result;
    EXPECT_TRUE(r.image.isNull());
    EXPECT_TRUE(r.error.contains(QStringLiteral("1 秒没有响应"))) << r.error.toStdString();
    // And one that stops half-way through its page.
    const ScanResult half = scanOn(QStringLiteral("jhfault:gray,8,100,100,100,5000|stall")).result;
    EXPECT_TRUE(half.image.isNull());
    EXPECT_TRUE(half.error.contains(QStringLiteral("没有响应"))) << half.error.toStdString();
}

TEST_F(SaneScanner, APageThatTakesTooLongIsGivenUp) {
    // Bytes keep coming, a few at a time: never silent, and done only after
    // twenty seconds at the very least.
    Scanner_Limits().pageMilliseconds = 2000;
    config.Use_Backend("jhfault");
    const ScanResult r = scanOn(QStringLiteral("jhfault:gray,8,100,100,1000,100000|slow")).result;
    EXPECT_TRUE(r.image.isNull());
    EXPECT_TRUE(r.error.contains(QStringLiteral("2 秒还没有完成"))) << r.error.toStdString();
}

// 停止 in the middle of a page: a device that lets go when cancelled ends
// its scanner program through the stop alone; one whose cancel never
// returns keeps it until its moment to stop has passed, and the next turn
// of the event loop kills it. Neither scan reports back.
TEST_F(SaneScanner, StoppingEndsTheScannerProgram) {
    config.Use_Backend("jhfault");
    // Its moment to stop, unlike the one it has to let go after a page.
    Scanner_Limits().stopMilliseconds = 300;
    const struct {
        const char* device;
        bool letsGo;
    } cases[] = {
        {"jhfault:gray,8,100,100,100,5000|stall", true},
        {"jhfault:gray,8,100,100,100,5000|stall|hang", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.device);
        const std::unique_ptr<ScanJob> job = Scanner_Access().Start_Scan(QString::fromLatin1(c.device));
        qint64 received = 0;
        bool finished = false;
        QObject::connect(job.get(), &ScanJob::progress, [&](const ScanProgress& p) { received = p.bytes; });
        QObject::connect(job.get(), &ScanJob::finished, [&] { finished = true; });
        // Half the page has come; the device says nothing more.
        ASSERT_TRUE(QTest::qWaitFor([&] { return received == 5000; }, 20000));
        ASSERT_EQ(Scanner_Helpers().size(), 1);
        test::ProcessWatch helper(Scanner_Helpers().first());
        ASSERT_TRUE(helper.running());
        job->stop();
        if (c.letsGo) {
            // Nothing the event loop would do later is waited for.
            EXPECT_TRUE(helper.ended(20000)) << "the scanner program outlived the stop";
        } else {
            // It cannot end by itself, and the program's kill waits for the
            // event loop: still there once its moment has passed...
            QThread::msleep(Scanner_Limits().stopMilliseconds + 100);
            ASSERT_TRUE(helper.running());
            // ...and killed at the next turns (a few, each firing whatever
            // timer is due), not a timer's interval later.
            for (int turn = 0; turn < 3; ++turn)
                QCoreApplication::processEvents();
            EXPECT_TRUE(helper.ended(20000)) << "the scanner program was not killed";
        }
        EXPECT_TRUE(QTest::qWaitFor([] { return Scanner_Helpers().isEmpty(); }, 20000));
        QTest::qWait(100);
        EXPECT_FALSE(finished);
    }
}

// The scanner program does not outlive the program that started it, whether
// that dies (killed) or ends with the scan under way.
TEST_F(SaneScanner, TheScannerProgramEndsWithTheProgram) {
    config.Use_Backend("jhfault");
    for (const char* how : {"wait", "exit"}) {
        SCOPED_TRACE(how);
        QProcess parent;
        parent.start(QStringLiteral(JH_SCAN_PARENT),
                     {QStringLiteral("jhfault:silent"), QString::fromLatin1(how)});
        ASSERT_TRUE(parent.waitForStarted(20000));
        ASSERT_TRUE(QTest::qWaitFor([&] { return parent.canReadLine(); }, 20000));
        const pid_t helper = pid_t(parent.readLine().trimmed().toLongLong());
        ASSERT_GT(helper, 0);
        if (QByteArray(how) == "wait") {
            // Still scanning (the device never answers) until its program
            // dies.
            QFile comm(QStringLiteral("/proc/%1/comm").arg(helper));
            ASSERT_TRUE(comm.open(QIODevice::ReadOnly));
            EXPECT_TRUE(comm.readAll().startsWith("jianheng-scan"));
            ::kill(pid_t(parent.processId()), SIGKILL);
        }
        // (Ended already, when it ended at once.)
        EXPECT_TRUE(parent.state() == QProcess::NotRunning || parent.waitForFinished(20000));
        EXPECT_TRUE(QTest::qWaitFor([&] { return ended(helper); }, 20000));
    }
}

// Frames whose parameters disagree with their bytes or with each other are
// refused before a byte is placed; a page that simply ends early gives the
// lines that came.
struct FrameCase {
    const char* frames;  // as the faulty backend takes them
    const char* refusal; // part of the reason; nullptr: a picture
    QSize size;
    int stride = 0; // of a grey picture at depth 8 whose bytes are checked: the bytes per line
};

void PrintTo(const FrameCase& c, std::ostream* os) {
    *os << c.frames;
}

class SaneFrameChecks : public SaneScanner, public ::testing::WithParamInterface<FrameCase> {};

TEST_P(SaneFrameChecks, FramesAreCheckedAgainstTheirBytes) {
    const FrameCase& c = GetParam();
    config.Use_Backend("jhfault");
    const ScanResult r = scanOn(QStringLiteral("jhfault:") + QLatin1String(c.frames)).result;
    if (c.refusal) {
        EXPECT_TRUE(r.image.isNull());
        EXPECT_TRUE(r.error.contains(QString::fromUtf8(c.refusal))) << r.error.toStdString();
        return;
    }
    ASSERT_FALSE(r.image.isNull()) << r.error.toStdString();
    EXPECT_EQ(r.image.size(), c.size);
    // Byte i of a frame is i % 251: each pixel is the byte at its place.
    if (c.stride <= 0) return;
    for (int y = 0; y < r.image.height(); ++y)
        for (int x = 0; x < r.image.width(); ++x) {
            ASSERT_EQ(qGray(r.image.pixel(x, y)), (y * c.stride + x) % 251) << x << ',' << y;
        }
}

INSTANTIATE_TEST_SUITE_P(
    Frames, SaneFrameChecks,
    ::testing::Values(
        // Bytes per line too few for the pixels, channels and depth.
        FrameCase{"gray,8,10,5,4,20", "每行 5 字节，放不下 10 像素", {}},
        FrameCase{"gray,16,10,10,4,40", "放不下", {}}, FrameCase{"gray,1,17,2,4,8", "放不下", {}},
        FrameCase{"rgb,8,10,20,4,80", "放不下", {}}, FrameCase{"rgb,1,10,5,4,20", "放不下", {}},
        // Values no device can mean.
        FrameCase{"gray,7,10,10,4,40", "7 位", {}}, FrameCase{"9,8,10,10,4,40", "格式", {}},
        FrameCase{"gray,8,0,10,4,40", "每行 0 像素", {}}, FrameCase{"gray,8,-3,10,4,40", "像素", {}},
        FrameCase{"gray,8,10,10,0,0", "0 行", {}}, FrameCase{"gray,8,10,10,-7,40", "-7 行", {}},
        // More bytes than the lines announced.
        FrameCase{"gray,8,10,10,4,41", "多", {}},
        // A page too large to hold, refused before its bytes.
        FrameCase{"gray,8,1000000,1000000,1000000,0", "太大", {}},
        // Frames that do not make one page.
        FrameCase{"gray,8,10,10,2,20/gray,8,10,10,2,20", "遍数", {}},
        FrameCase{"red,8,10,10,2,20/green,8,12,12,2,24/blue,8,10,10,2,20", "宽度不一致", {}},
        FrameCase{"red,8,10,10,2,20/red,8,10,10,2,20/blue,8,10,10,2,20", "两遍", {}},
        FrameCase{"red,8,10,10,2,20/blue,8,10,10,2,20", "三遍", {}},
        FrameCase{"gray,8,10,10,4,0", "没有送来图片", {}},
        // Sound frames: a short page keeps its whole lines, padding after
        // the pixels is left out, a length not known beforehand is what
        // came, and three passes make one colour picture.
        FrameCase{"gray,8,10,10,4,25", nullptr, {10, 2}, 10},
        FrameCase{"gray,8,10,12,3,36", nullptr, {10, 3}, 12},
        FrameCase{"gray,8,10,10,-1,35", nullptr, {10, 3}, 10}, FrameCase{"rgb,1,10,6,2,12", nullptr, {10, 2}},
        FrameCase{"rgb,16,10,60,1,60", nullptr, {10, 1}},
        FrameCase{"red,8,10,10,2,20/green,1,10,2,2,4/blue,16,10,20,2,40", nullptr, {10, 2}}));

TEST_F(SaneScanner, ScanToFileWritesThePictureInTheFormatAsked) {
    QTemporaryDir dir;
    const ScanResult r = scan({});
    ASSERT_FALSE(r.image.isNull()) << r.error.toStdString();
    for (const char* format : {"jpg", "bmp"}) {
        SCOPED_TRACE(format);
        const QString path = dir.filePath(QStringLiteral("page_0.") + QLatin1String(format));
        QString error;
        ASSERT_TRUE(Save_Scanned_Page(r.image, path, format, &error)) << error.toStdString();
        QImageReader reader(path);
        reader.setDecideFormatFromContent(true);
        EXPECT_EQ(reader.format(), QByteArray(format) == "jpg" ? QByteArray("jpeg") : QByteArray(format));
        const QImage read = reader.read();
        EXPECT_EQ(read.size(), r.image.size());
        // The test device's page, at the canvas's resolution.
        EXPECT_NEAR(read.width(), 80 / 25.4 * kScanDpi, 1.0);
        EXPECT_NEAR(read.height(), 100 / 25.4 * kScanDpi, 1.0);
    }

    QString error;
    EXPECT_FALSE(Save_Scanned_Page(r.image, dir.filePath(QStringLiteral("none/page.jpg")), "jpg", &error));
    EXPECT_FALSE(error.isEmpty());
}
