// The scanners through SANE (libsane). SANE is started for each request and
// ended after it: its device list and handles are only valid in between, and
// a scanner plugged in since the last request is then seen at the next.

#include "platform/scanner/Scanner.h"

#include <sane/sane.h>
#include <sane/saneopts.h>

#include <QByteArray>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace jh {

namespace {

constexpr double kMetresPerInch = 0.0254;

QString saneText(SANE_String_Const text) {
    return text ? QString::fromUtf8(text) : QString();
}

QString statusText(SANE_Status status) {
    return saneText(sane_strstatus(status));
}

// SANE for the length of one request.
class SaneSession {
public:
    SaneSession() {
        SANE_Int version = 0;
        status_ = sane_init(&version, nullptr);
    }
    ~SaneSession() {
        if (ok()) sane_exit();
    }
    SaneSession(const SaneSession&) = delete;
    SaneSession& operator=(const SaneSession&) = delete;
    bool ok() const { return status_ == SANE_STATUS_GOOD; }
    SANE_Status status() const { return status_; }

private:
    SANE_Status status_ = SANE_STATUS_GOOD;
};

// An open device, closed again when it goes.
class SaneHandle {
public:
    explicit SaneHandle(const QString& name) {
        status_ = sane_open(name.toUtf8().constData(), &handle_);
        if (status_ != SANE_STATUS_GOOD) handle_ = nullptr;
    }
    ~SaneHandle() {
        if (handle_) sane_close(handle_);
    }
    SaneHandle(const SaneHandle&) = delete;
    SaneHandle& operator=(const SaneHandle&) = delete;
    SANE_Handle get() const { return handle_; }
    SANE_Status status() const { return status_; }

private:
    SANE_Handle handle_ = nullptr;
    SANE_Status status_ = SANE_STATUS_GOOD;
};

// The value of a range or list constraint nearest to `want`.
SANE_Word nearestAllowed(const SANE_Option_Descriptor& d, SANE_Word want) {
    switch (d.constraint_type) {
    case SANE_CONSTRAINT_RANGE: {
        const SANE_Range& r = *d.constraint.range;
        SANE_Word v = std::clamp(want, r.min, r.max);
        if (r.quant > 0) {
            v = r.min + SANE_Word(std::llround(double(v - r.min) / r.quant)) * r.quant;
            if (v > r.max) v -= r.quant;
        }
        return v;
    }
    case SANE_CONSTRAINT_WORD_LIST: {
        const SANE_Word* list = d.constraint.word_list;
        SANE_Word best = want;
        for (SANE_Word i = 1; i <= list[0]; ++i)
            if (i == 1 || std::llabs(qint64(list[i]) - want) < std::llabs(qint64(best) - want))
                best = list[i];
        return best;
    }
    default:
        return want;
    }
}

// Asks the device for kScanDpi, as near as it allows; gives the resolution it
// will scan at, 0 when it does not say.
double setResolution(SANE_Handle handle) {
    SANE_Int count = 0;
    if (sane_control_option(handle, 0, SANE_ACTION_GET_VALUE, &count, nullptr) != SANE_STATUS_GOOD) return 0;
    for (SANE_Int i = 1; i < count; ++i) {
        const SANE_Option_Descriptor* d = sane_get_option_descriptor(handle, i);
        if (!d || !d->name || std::strcmp(d->name, SANE_NAME_SCAN_RESOLUTION) != 0) continue;
        // One whole or fixed-point number; devices with separate x and y
        // resolutions are left as they are.
        const bool fixed = d->type == SANE_TYPE_FIXED;
        if ((!fixed && d->type != SANE_TYPE_INT) || d->size != SANE_Int(sizeof(SANE_Word)) ||
            !SANE_OPTION_IS_ACTIVE(d->cap))
            return 0;
        if (SANE_OPTION_IS_SETTABLE(d->cap)) {
            SANE_Word value = nearestAllowed(*d, fixed ? SANE_FIX(kScanDpi) : SANE_Word(kScanDpi));
            SANE_Int info = 0;
            sane_control_option(handle, i, SANE_ACTION_SET_VALUE, &value, &info);
        }
        SANE_Word value = 0;
        if (sane_control_option(handle, i, SANE_ACTION_GET_VALUE, &value, nullptr) != SANE_STATUS_GOOD)
            return 0;
        return fixed ? SANE_UNFIX(value) : double(value);
    }
    return 0;
}

// One frame of a scan: its parameters and its bytes.
struct Frame {
    SANE_Parameters parameters{};
    QByteArray data;

    int lines() const {
        const int bpl = parameters.bytes_per_line;
        if (bpl <= 0) return 0;
        const int read = int(data.size() / bpl);
        // A hand scanner does not know its length beforehand (-1).
        return parameters.lines < 0 ? read : std::min(parameters.lines, read);
    }
    const uchar* line(int y) const {
        return reinterpret_cast<const uchar*>(data.constData()) + qsizetype(y) * parameters.bytes_per_line;
    }
};

// Sample `i` of a line scaled to 0..255, for the depths SANE uses. At depth 1
// the samples of a colour line go in groups of eight pixels, one byte per
// channel (red, green, blue), with the first pixel in the highest bit.
int sample(const uchar* line, int depth, int i, int channels = 1, int channel = 0) {
    switch (depth) {
    case 1: {
        const uchar byte = line[(i / 8) * channels + channel];
        return ((byte >> (7 - i % 8)) & 1) ? 255 : 0;
    }
    case 8:
        return line[i * channels + channel];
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

// The frames of one scan as a picture: one grey frame, one colour frame, or
// the red, green and blue frames of a three-pass scanner.
ScanResult framesToImage(const QList<Frame>& frames) {
    if (frames.isEmpty()) return {{}, QStringLiteral("No picture")};
    const int width = frames[0].parameters.pixels_per_line;
    int height = frames[0].lines();
    for (const Frame& f : frames) {
        const int depth = f.parameters.depth;
        if (depth != 1 && depth != 8 && depth != 16)
            return {{}, QStringLiteral("Unsupported depth %1").arg(depth)};
        if (f.parameters.pixels_per_line != width) return {{}, QStringLiteral("Frames differ in width")};
        height = std::min(height, f.lines());
    }
    if (width <= 0 || height <= 0) return {{}, QStringLiteral("No picture")};

    const SANE_Frame first = frames[0].parameters.format;
    if (frames.size() == 1 && first == SANE_FRAME_GRAY) {
        QImage image(width, height, QImage::Format_Grayscale8);
        const int depth = frames[0].parameters.depth;
        for (int y = 0; y < height; ++y) {
            uchar* out = image.scanLine(y);
            const uchar* in = frames[0].line(y);
            for (int x = 0; x < width; ++x) {
                const int v = sample(in, depth, x);
                // At depth 1 a set bit is black.
                out[x] = uchar(depth == 1 ? 255 - v : v);
            }
        }
        return {image, {}};
    }

    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::black);
    for (const Frame& f : frames) {
        const int depth = f.parameters.depth;
        int channel = -1; // -1: all three
        switch (f.parameters.format) {
        case SANE_FRAME_RGB:
            break;
        case SANE_FRAME_RED:
            channel = 0;
            break;
        case SANE_FRAME_GREEN:
            channel = 1;
            break;
        case SANE_FRAME_BLUE:
            channel = 2;
            break;
        default:
            return {{}, QStringLiteral("Unexpected frame")};
        }
        for (int y = 0; y < height; ++y) {
            auto* out = reinterpret_cast<QRgb*>(image.scanLine(y));
            const uchar* in = f.line(y);
            for (int x = 0; x < width; ++x) {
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
    return {image, {}};
}

// Reads the frames of one page from a started device.
ScanResult readPage(SANE_Handle handle) {
    QList<Frame> frames;
    // A three-pass scanner sends three frames; more means the device never
    // says which is the last.
    for (int pass = 0; pass < 3; ++pass) {
        if (const SANE_Status s = sane_start(handle); s != SANE_STATUS_GOOD) return {{}, statusText(s)};
        Frame frame;
        if (const SANE_Status s = sane_get_parameters(handle, &frame.parameters); s != SANE_STATUS_GOOD)
            return {{}, statusText(s)};
        if (frame.parameters.lines > 0 && frame.parameters.bytes_per_line > 0)
            frame.data.reserve(qsizetype(frame.parameters.lines) * frame.parameters.bytes_per_line);
        SANE_Byte buffer[64 * 1024];
        for (;;) {
            SANE_Int length = 0;
            const SANE_Status s = sane_read(handle, buffer, SANE_Int(sizeof buffer), &length);
            if (s == SANE_STATUS_EOF) break;
            if (s != SANE_STATUS_GOOD) return {{}, statusText(s)};
            frame.data.append(reinterpret_cast<const char*>(buffer), length);
        }
        const bool last = frame.parameters.last_frame != SANE_FALSE;
        frames << std::move(frame);
        if (last) return framesToImage(frames);
    }
    return {{}, QStringLiteral("No last frame")};
}

class SaneScannerAccess final : public ScannerAccess {
public:
    QList<ScannerDevice> Devices() override {
        QList<ScannerDevice> devices;
        const SaneSession session;
        if (!session.ok()) return devices;
        const SANE_Device** list = nullptr;
        if (sane_get_devices(&list, SANE_FALSE) != SANE_STATUS_GOOD || !list) return devices;
        for (; *list; ++list)
            devices << ScannerDevice{saneText((*list)->name), saneText((*list)->vendor),
                                     saneText((*list)->model), saneText((*list)->type)};
        return devices;
    }

    ScanResult Scan_Page(const QString& deviceName) override {
        const SaneSession session;
        if (!session.ok()) return {{}, statusText(session.status())};
        const SaneHandle device(deviceName);
        if (!device.get()) return {{}, statusText(device.status())};
        const double dpi = setResolution(device.get());
        ScanResult result = readPage(device.get());
        sane_cancel(device.get());
        if (dpi > 0 && !result.image.isNull()) {
            const int perMetre = int(std::lround(dpi / kMetresPerInch));
            result.image.setDotsPerMeterX(perMetre);
            result.image.setDotsPerMeterY(perMetre);
        }
        return result;
    }
};

} // namespace

std::unique_ptr<ScannerAccess> Make_Sane_Scanner_Access() {
    return std::make_unique<SaneScannerAccess>();
}

} // namespace jh
