// The page's limits, which a scan through a real backend cannot reach in a
// test: a page assembled under small limits of bytes and pixels.

#include "platform/scanner/ScanPage.h"

#include <limits>

#include <gtest/gtest.h>

using namespace jh;
using scanwire::FrameParameters;

namespace {

FrameParameters grey(int pixels, int lines, bool last = true) {
    return {scanwire::Gray, last ? 1 : 0, pixels, pixels, lines, 8};
}

} // namespace

TEST(ScanPage, TheLimitsHoldWhateverTheDeviceAnnounces) {
    const QByteArray line(10, '\x7f');
    struct Case {
        const char* what;
        ScanPage::Limits limits;
        FrameParameters frame;
        int lines;           // lines of bytes sent
        bool refusedAtStart; // the frame itself is refused
        bool refusedBytes;   // its bytes are
    };
    const Case cases[] = {
        {"announced lines within the limits", {100, 100}, grey(10, 10), 10, false, false},
        {"announced bytes over the limit", {99, 1000}, grey(10, 10), 0, true, false},
        {"announced pixels over the limit", {1000, 99}, grey(10, 10), 0, true, false},
        // A length not known beforehand: the bytes are stopped when they
        // pass a limit.
        {"unknown length within the limits", {100, 100}, grey(10, -1), 10, false, false},
        {"unknown length past the bytes", {95, 1000}, grey(10, -1), 10, false, true},
        {"unknown length past the pixels", {1000, 95}, grey(10, -1), 10, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScanPage page(c.limits);
        const QString atStart = page.beginFrame(c.frame);
        EXPECT_EQ(!atStart.isEmpty(), c.refusedAtStart) << atStart.toStdString();
        if (!atStart.isEmpty()) continue;
        QString refused;
        for (int i = 0; i < c.lines && refused.isEmpty(); ++i)
            refused = page.addBytes(line.constData(), line.size());
        EXPECT_EQ(!refused.isEmpty(), c.refusedBytes) << refused.toStdString();
        if (!refused.isEmpty()) {
            EXPECT_TRUE(refused.contains(QStringLiteral("太大"))) << refused.toStdString();
            continue;
        }
        const ScanResult r = page.picture(96);
        ASSERT_FALSE(r.image.isNull()) << r.error.toStdString();
        EXPECT_EQ(r.image.size(), QSize(10, c.lines));
    }
}

TEST(ScanPage, BytesAndFramesOutOfOrderAreRefused) {
    const char bytes[10] = {};
    ScanPage page;
    // Bytes before any frame.
    EXPECT_FALSE(page.addBytes(bytes, sizeof bytes).isEmpty());
    // A page not finished has no picture.
    ASSERT_TRUE(page.beginFrame({scanwire::Red, 0, 10, 10, 1, 8}).isEmpty());
    ASSERT_TRUE(page.addBytes(bytes, sizeof bytes).isEmpty());
    EXPECT_TRUE(page.picture(96).image.isNull());
    ASSERT_TRUE(page.beginFrame({scanwire::Green, 0, 10, 10, 1, 8}).isEmpty());
    ASSERT_TRUE(page.beginFrame({scanwire::Blue, 1, 10, 10, 1, 8}).isEmpty());
    // A frame after the last.
    EXPECT_FALSE(page.beginFrame(grey(10, 1)).isEmpty());
}

TEST(ScanPage, ANonsenseResolutionIsLeftOut) {
    for (const double dpi : {0.0, -5.0, 1e300, std::numeric_limits<double>::quiet_NaN(),
                             std::numeric_limits<double>::infinity()}) {
        ScanPage page;
        ASSERT_TRUE(page.beginFrame(grey(4, 1)).isEmpty());
        ASSERT_TRUE(page.addBytes("abcd", 4).isEmpty());
        const ScanResult r = page.picture(dpi);
        ASSERT_FALSE(r.image.isNull());
        // Qt's default for a picture of unknown resolution.
        EXPECT_EQ(r.image.dotsPerMeterX(), QImage(1, 1, QImage::Format_Grayscale8).dotsPerMeterX()) << dpi;
    }
}
