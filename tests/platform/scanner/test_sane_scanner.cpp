// The scanner access through SANE, against SANE's `test` backend in a
// private configuration (never a real device).

#include "platform/scanner/Scanner.h"
#include "support/SaneTestConfig.h"

#include <QFile>
#include <QImageReader>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <ostream>
#include <thread>

using namespace jh;

namespace {

using Options = QMap<QString, QString>;

class SaneScanner : public ::testing::Test {
protected:
    void SetUp() override {
        previous = Set_Scanner_Access(Make_Sane_Scanner_Access());
        config.Use_Test_Backend();
    }
    void TearDown() override { Set_Scanner_Access(std::move(previous)); }

    ScanResult scan(const Options& options, const QString& device = QStringLiteral("test:0")) {
        config.Use_Test_Backend(options);
        return Scanner_Access().Scan_Page(device);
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
    EXPECT_TRUE(Scanner_Available());

    // Each request starts SANE again, so a change of the machine's scanners
    // shows at the next one.
    config.Use_No_Scanner();
    EXPECT_TRUE(Scanner_Access().Devices().isEmpty());
    EXPECT_FALSE(Scanner_Available());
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

TEST_F(SaneScanner, FailuresGiveTheReasonAndNoPicture) {
    const ScanResult unknown = Scanner_Access().Scan_Page(QStringLiteral("test:9"));
    EXPECT_TRUE(unknown.image.isNull());
    EXPECT_FALSE(unknown.error.isEmpty());

    // The device stops with an error while the page is read.
    const ScanResult jammed = scan({{"read-status-code", "\"SANE_STATUS_JAMMED\""}});
    EXPECT_TRUE(jammed.image.isNull());
    EXPECT_FALSE(jammed.error.isEmpty());

    config.Use_No_Scanner();
    EXPECT_TRUE(Scanner_Access().Scan_Page(QStringLiteral("test:0")).image.isNull());
}

// A device whose failure leaves it unable to let go (its cancel never
// returns, as when a backend's reader thread cannot end) still gives the
// failure back, and the next scan is not held up by it.
TEST_F(SaneScanner, ADeviceThatHangsAsItLetsGoStillAnswers) {
    const QByteArray libraryPath = qgetenv("LD_LIBRARY_PATH");
    qputenv("LD_LIBRARY_PATH", QByteArray(JH_SANE_BACKEND_DIR));
    config.Use_Backend("jhstuck");

    // A hang ends the test program instead of the whole run.
    std::promise<void> answered;
    std::thread watchdog([done = answered.get_future()] {
        if (done.wait_for(std::chrono::seconds(30)) == std::future_status::timeout) {
            std::fputs("the scan did not come back\n", stderr);
            std::_Exit(1);
        }
    });
    const ScanResult stuck = Scanner_Access().Scan_Page(QStringLiteral("jhstuck:stuck"));
    answered.set_value();
    watchdog.join();
    qputenv("LD_LIBRARY_PATH", libraryPath);
    EXPECT_TRUE(stuck.image.isNull());
    EXPECT_FALSE(stuck.error.isEmpty());

    const ScanResult next = scan({});
    EXPECT_FALSE(next.image.isNull()) << next.error.toStdString();
}

TEST_F(SaneScanner, ScanToFileWritesThePictureInTheFormatAsked) {
    QTemporaryDir dir;
    for (const char* format : {"jpg", "bmp"}) {
        SCOPED_TRACE(format);
        const QString path = dir.filePath(QStringLiteral("page_0.") + QLatin1String(format));
        QString error;
        ASSERT_TRUE(Scan_Page_To_File(QStringLiteral("test:0"), path, format, &error)) << error.toStdString();
        QImageReader reader(path);
        reader.setDecideFormatFromContent(true);
        EXPECT_EQ(reader.format(), QByteArray(format) == "jpg" ? QByteArray("jpeg") : QByteArray(format));
        const QImage read = reader.read();
        EXPECT_NEAR(read.width(), 80 / 25.4 * kScanDpi, 1.0);
        EXPECT_NEAR(read.height(), 100 / 25.4 * kScanDpi, 1.0);
    }

    const QString none = dir.filePath(QStringLiteral("none.jpg"));
    QString error;
    EXPECT_FALSE(Scan_Page_To_File(QStringLiteral("test:9"), none, "jpg", &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_FALSE(QFile::exists(none));
}
