// The scanner access through SANE in the scanner program, against SANE's
// `test` backend and a backend of faulty devices of our own, in a private
// configuration (never a real device).

#include "platform/scanner/Scanner.h"
#include "platform/scanner/ScannerProcess.h"
#include "support/SaneTestConfig.h"

#include <QEventLoop>
#include <QFile>
#include <QImageReader>
#include <QProcess>
#include <QTemporaryDir>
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
        const QByteArray path = qgetenv("LD_LIBRARY_PATH");
        if (!path.contains(JH_SANE_BACKEND_DIR))
            qputenv("LD_LIBRARY_PATH", QByteArray(JH_SANE_BACKEND_DIR) + (path.isEmpty() ? "" : ":" + path));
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
        if (options.value(QStringLiteral("three-pass")) != QStringLiteral("true"))
            return scanOn(device).result;
        // Now and then the test backend hangs as it starts its second pass
        // (its first pass's reader thread was cancelled while it held the
        // loader's lock). The program gives it up as a silent device; the
        // test waits less long for that, and asks once more.
        const int silence = Scanner_Limits().silenceMilliseconds;
        Scanner_Limits().silenceMilliseconds = 5000;
        ScanResult r = scanOn(device).result;
        if (r.image.isNull() && r.error.contains(QStringLiteral("没有响应"))) r = scanOn(device).result;
        Scanner_Limits().silenceMilliseconds = silence;
        return r;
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
    const QList<ScannerDevice> devices = Scanner_Access().Devices();
    ASSERT_EQ(devices.size(), 2);
    EXPECT_EQ(devices[0].name, QStringLiteral("test:0"));
    EXPECT_EQ(devices[1].name, QStringLiteral("test:1"));
    EXPECT_EQ(devices[0].vendor, QStringLiteral("Noname"));
    EXPECT_EQ(devices[0].model, QStringLiteral("frontend-tester"));
    EXPECT_EQ(devices[0].type, QStringLiteral("virtual device"));

    // Each request starts SANE again, so a change of the machine's scanners
    // shows at the next one.
    config.Use_No_Scanner();
    EXPECT_TRUE(Scanner_Access().Devices().isEmpty());
    config.Use_Test_Backend({{"number_of_devices", "1"}});
    EXPECT_EQ(Scanner_Access().Devices().size(), 1);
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
    const ScanResult unknown = scanOn(QStringLiteral("test:9")).result;
    EXPECT_TRUE(unknown.image.isNull());
    EXPECT_FALSE(unknown.error.isEmpty());

    // The device stops with an error while the page is read.
    const ScanResult jammed = scan({{"read-status-code", "\"SANE_STATUS_JAMMED\""}});
    EXPECT_TRUE(jammed.image.isNull());
    EXPECT_FALSE(jammed.error.isEmpty());

    config.Use_No_Scanner();
    EXPECT_TRUE(scanOn(QStringLiteral("test:0")).result.image.isNull());

    // No scanner program where it should be.
    Scanner_Limits().program = QStringLiteral("/nonexistent/jianheng-scanner");
    const ScanResult missing = scan({});
    EXPECT_TRUE(missing.image.isNull());
    EXPECT_TRUE(missing.error.contains(QStringLiteral("/nonexistent/jianheng-scanner")))
        << missing.error.toStdString();
    EXPECT_TRUE(Scanner_Access().Devices().isEmpty());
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

TEST_F(SaneScanner, StoppingEndsTheScannerProgram) {
    config.Use_Backend("jhfault");
    const std::unique_ptr<ScanJob> job =
        Scanner_Access().Start_Scan(QStringLiteral("jhfault:gray,8,100,100,100,5000|stall"));
    qint64 received = 0;
    bool finished = false;
    QObject::connect(job.get(), &ScanJob::progress, [&](const ScanProgress& p) { received = p.bytes; });
    QObject::connect(job.get(), &ScanJob::finished, [&] { finished = true; });
    // Half the page has come; the device says nothing more.
    ASSERT_TRUE(QTest::qWaitFor([&] { return received == 5000; }, 20000));
    ASSERT_EQ(Scanner_Helpers().size(), 1);
    job->stop();
    // Killed after its moment to stop; the scan does not report back.
    EXPECT_TRUE(QTest::qWaitFor([] { return Scanner_Helpers().isEmpty(); }, 20000));
    EXPECT_FALSE(finished);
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
