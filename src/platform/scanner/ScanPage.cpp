/*
 * Collects the frames of one scanned page as they arrive and makes one picture of them. beginFrame
 * checks each frame's parameters against the depths, formats and pass order SANE allows, and
 * against the page's limits, before any of its bytes come. addBytes then appends bytes to the
 * newest frame, keeping the running total bytes_ within limits_. progress reports how far the page
 * has come, and picture turns the frames into an image. frames_ and last_ tie the calls together:
 * once the frame marked last has begun, no other may begin, and picture refuses until it has.
 */
#include "platform/scanner/ScanPage.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace jh {

using scanwire::FrameParameters;

namespace {

constexpr double kMetresPerInch = 0.0254;

QString tooLarge() {
    return QStringLiteral("扫描的图片太大。");
}

// Any format not listed gives 0 channels, which beginFrame refuses.
int channelsOf(qint32 format) {
    switch (format) {
    case scanwire::Gray:
    case scanwire::Red:
    case scanwire::Green:
    case scanwire::Blue:
        return 1;
    case scanwire::Rgb:
        return 3;
    default:
        return 0;
    }
}

// Sample `i` of a line scaled to 0..255, for the depths SANE uses. At depth 1
// the samples of a colour line go in groups of eight pixels, one byte per
// channel (red, green, blue), with the first pixel in the highest bit.
int sample(const uchar* line, int depth, int i, int channels = 1, int channel = 0) {
    switch (depth) {
    case 1: {
        // At depth 1, pixel 10 of a colour line's green channel (channels 3, channel 1) is in byte
        // (10/8)*3+1 = 4, bit 7-2 = 5.
        const uchar byte = line[(i / 8) * channels + channel];
        return ((byte >> (7 - i % 8)) & 1) ? 255 : 0;
    }
    case 8:
        return line[qsizetype(i) * channels + channel];
    case 16: {
        // Native byte order.
        quint16 v = 0;
        std::memcpy(&v, line + 2 * (qsizetype(i) * channels + channel), sizeof v);
        return v >> 8;
    }
    default:
        return 0;
    }
}

} // namespace

int ScanPage::Frame::lines() const {
    // beginFrame makes bytesPerLine at least one pixel's bytes, so the division never meets zero.
    // Only whole lines count: 1000 bytes at 300 a line are 3 lines.
    const int read = int(data.size() / parameters.bytesPerLine);
    // A hand scanner does not know its length beforehand (-1).
    return parameters.lines < 0 ? read : std::min(parameters.lines, read);
}

const uchar* ScanPage::Frame::line(int y) const {
    return reinterpret_cast<const uchar*>(data.constData()) + qsizetype(y) * parameters.bytesPerLine;
}

QString ScanPage::beginFrame(const FrameParameters& p) {
    if (last_) return QStringLiteral("扫描仪在最后一遍之后又送来图片。");
    const int channels = channelsOf(p.format);
    if (channels == 0) return QStringLiteral("扫描仪送来的图片格式（%1）无法使用。").arg(p.format);
    if (p.depth != 1 && p.depth != 8 && p.depth != 16)
        return QStringLiteral("扫描仪送来的图片每个样本 %1 位，无法使用。").arg(p.depth);
    if (p.pixelsPerLine <= 0)
        return QStringLiteral("扫描仪送来的图片每行 %1 像素，不对。").arg(p.pixelsPerLine);
    // -1 is the one negative count allowed (length unknown); 0 lines is refused.
    if (p.lines == 0 || p.lines < -1) return QStringLiteral("扫描仪送来的图片 %1 行，不对。").arg(p.lines);
    // What a line's pixels take: bits are packed eight to a byte, each
    // channel's byte of a group of eight pixels after the other.
    const qint64 needed = p.depth == 1 ? qint64(channels) * ((qint64(p.pixelsPerLine) + 7) / 8)
                                       : qint64(p.pixelsPerLine) * channels * (p.depth / 8);
    // 10 pixels in three channels need 3*((10+7)/8) = 6 bytes at depth 1, and 10*3*2 = 60 at depth
    // 16.
    if (p.bytesPerLine < needed)
        return QStringLiteral("扫描仪送来的图片每行 %1 字节，放不下 %2 像素（%3 色，每色 %4 位）。")
            .arg(p.bytesPerLine)
            .arg(p.pixelsPerLine)
            .arg(channels)
            .arg(p.depth);

    // A grey or colour frame is the page; red, green and blue frames come
    // one each, of one width, the last of them marked last.
    const bool whole = p.format == scanwire::Gray || p.format == scanwire::Rgb;
    if (whole) {
        if (!frames_.isEmpty() || !p.lastFrame)
            return QStringLiteral("扫描仪送来的图片遍数不对：%1 图片不是唯一的一遍。")
                .arg(p.format == scanwire::Gray ? QStringLiteral("灰度") : QStringLiteral("彩色"));
    } else {
        for (const Frame& f : frames_) {
            if (f.parameters.format == p.format) return QStringLiteral("扫描仪把同一种颜色送了两遍。");
            if (f.parameters.pixelsPerLine != p.pixelsPerLine)
                return QStringLiteral("扫描仪送来的各遍图片宽度不一致。");
        }
        // Only the third single-colour frame may be marked last, and it must be. With the
        // duplicate check above, the three frames are red, green and blue once each, in whatever
        // order they come.
        if (p.lastFrame ? frames_.size() != 2 : frames_.size() == 2)
            return QStringLiteral("扫描仪送来的彩色图片不是红、绿、蓝三遍。");
    }

    // A frame of unknown length is checked for one line here; addBytes checks the rest as its
    // lines arrive.
    if (qint64(p.pixelsPerLine) * std::max(p.lines, 1) > limits_.pixels) return tooLarge();
    Frame frame{p, {}};
    if (p.lines > 0) {
        const qint64 announced = qint64(p.lines) * p.bytesPerLine;
        // The announced size is compared with what is left of the page's byte budget after the
        // frames before it.
        if (announced > limits_.bytes - bytes_) return tooLarge();
        frame.data.reserve(qsizetype(announced));
    }
    frames_ << std::move(frame);
    last_ = p.lastFrame != 0;
    return {};
}

QString ScanPage::addBytes(const char* data, qsizetype size) {
    if (frames_.isEmpty()) return QStringLiteral("扫描仪在图片参数之前送来字节。");
    Frame& f = frames_.last();
    const FrameParameters& p = f.parameters;
    const qint64 after = qint64(f.data.size()) + size;
    // Only a frame with a known line count has a fixed size; one of unknown length is bounded by
    // the limits alone.
    if (p.lines > 0 && after > qint64(p.lines) * p.bytesPerLine)
        return QStringLiteral("扫描仪送来的字节比它说的 %1 行（每行 %2 字节）多。")
            .arg(p.lines)
            .arg(p.bytesPerLine);
    // The pixel limit is checked on the whole lines the frame would hold after these bytes.
    if (size > limits_.bytes - bytes_ || (after / p.bytesPerLine) * p.pixelsPerLine > limits_.pixels)
        return tooLarge();
    f.data.append(data, size);
    bytes_ += size;
    return {};
}

ScanProgress ScanPage::progress() const {
    ScanProgress p;
    p.started = true;
    p.bytes = bytes_;
    p.frame = int(frames_.size());
    if (frames_.isEmpty()) return p;
    const Frame& f = frames_.last();
    // A red, green or blue frame is one of three passes; frame is the number of frames begun so
    // far.
    if (f.parameters.format != scanwire::Gray && f.parameters.format != scanwire::Rgb) p.frames = 3;
    p.lines = f.lines();
    p.frameLines = f.parameters.lines;
    return p;
}

ScanResult ScanPage::picture(double dpi) const {
    // Without the frame marked last, the page is unfinished even if bytes have come.
    if (frames_.isEmpty() || !last_) return {{}, QStringLiteral("扫描仪没有送来完整的图片。")};
    const int width = frames_[0].parameters.pixelsPerLine;
    // The height is the fewest whole lines of any frame, so a frame cut short crops the whole
    // picture.
    int height = frames_[0].lines();
    for (const Frame& f : frames_)
        height = std::min(height, f.lines());
    if (height <= 0) return {{}, QStringLiteral("扫描仪没有送来图片。")};

    const QImage::Format format =
        frames_[0].parameters.format == scanwire::Gray ? QImage::Format_Grayscale8 : QImage::Format_RGB32;
    QImage image(width, height, format);
    if (image.isNull()) return {{}, QStringLiteral("内存不足，放不下扫描的图片。")};

    if (format == QImage::Format_Grayscale8) {
        const Frame& f = frames_[0];
        const int depth = f.parameters.depth;
        for (int y = 0; y < height; ++y) {
            uchar* out = image.scanLine(y);
            const uchar* in = f.line(y);
            for (int x = 0; x < width; ++x) {
                const int v = sample(in, depth, x);
                // At depth 1 a set bit is black.
                out[x] = uchar(depth == 1 ? 255 - v : v);
            }
        }
    } else {
        image.fill(Qt::black);
        for (const Frame& f : frames_) {
            const int depth = f.parameters.depth;
            // -1: all three channels.
            const int channel =
                f.parameters.format == scanwire::Rgb ? -1 : f.parameters.format - scanwire::Red;
            for (int y = 0; y < height; ++y) {
                auto* out = reinterpret_cast<QRgb*>(image.scanLine(y));
                const uchar* in = f.line(y);
                for (int x = 0; x < width; ++x) {
                    // Each single-colour pass writes its own channel and keeps the ones earlier
                    // passes wrote.
                    int rgb[3] = {qRed(out[x]), qGreen(out[x]), qBlue(out[x])};
                    if (channel < 0)
                        for (int c = 0; c < 3; ++c)
                            rgb[c] = sample(in, depth, x, 3, c);
                    else
                        rgb[channel] = sample(in, depth, x);
                    out[x] = qRgb(rgb[0], rgb[1], rgb[2]);
                }
            }
        }
    }
    // A resolution past any device's is nonsense and left out.
    if (std::isfinite(dpi) && dpi > 0 && dpi <= 100000) {
        // At 300 dots per inch: 300 / 0.0254 = 11811.02, stored as 11811 dots per metre.
        const int perMetre = int(std::lround(dpi / kMetresPerInch));
        image.setDotsPerMeterX(perMetre);
        image.setDotsPerMeterY(perMetre);
    }
    return {image, {}};
}

} // namespace jh
