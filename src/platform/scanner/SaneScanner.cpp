// The scanners through SANE (libsane). SANE is started for each request and
// ended after it: its device list and handles are only valid in between, and
// a scanner plugged in since the last request is then seen at the next.
//
// A page is scanned in a child process. Backends read the device on a thread
// of their own and end it with an asynchronous pthread_cancel when a scan is
// cancelled (sane_cancel); when that lands while the thread is inside malloc,
// the thread keeps its arena locked, locks it again as it exits, and
// sane_cancel waits for it for ever. A failing device takes exactly that
// path (sane_cancel at once after the failed read). In a child the program
// is immune: the child sends the page as soon as it is read, and a child
// that does not end after it is killed.

#include "platform/scanner/Scanner.h"

#include <sane/sane.h>
#include <sane/saneopts.h>

#include <QByteArray>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <thread>
#include <vector>

namespace jh {

namespace {

constexpr double kMetresPerInch = 0.0254;
// The most a page may hold: an A3 page in colour at 600 dots per inch,
// sixteen bits a sample, is about 400 MB.
constexpr qint64 kMaxPageBytes = qint64(512) << 20;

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

// Reads the frames of one page from a started device; the reason when it
// fails.
QString readFrames(SANE_Handle handle, QList<Frame>& frames) {
    // A three-pass scanner sends three frames; more means the device never
    // says which is the last.
    for (int pass = 0; pass < 3; ++pass) {
        if (const SANE_Status s = sane_start(handle); s != SANE_STATUS_GOOD) return statusText(s);
        Frame frame;
        if (const SANE_Status s = sane_get_parameters(handle, &frame.parameters); s != SANE_STATUS_GOOD)
            return statusText(s);
        if (frame.parameters.lines > 0 && frame.parameters.bytes_per_line > 0)
            frame.data.reserve(qsizetype(frame.parameters.lines) * frame.parameters.bytes_per_line);
        SANE_Byte buffer[64 * 1024];
        for (;;) {
            SANE_Int length = 0;
            const SANE_Status s = sane_read(handle, buffer, SANE_Int(sizeof buffer), &length);
            if (s == SANE_STATUS_EOF) break;
            if (s != SANE_STATUS_GOOD) return statusText(s);
            frame.data.append(reinterpret_cast<const char*>(buffer), length);
            if (frame.data.size() > kMaxPageBytes) return QStringLiteral("Page too large");
        }
        const bool last = frame.parameters.last_frame != SANE_FALSE;
        frames << std::move(frame);
        if (last) return {};
    }
    return QStringLiteral("No last frame");
}

// ------------------------------------------------------------ the scan's child process

// What the child writes: a header, the reason (UTF-8) and the frames, each
// with its parameters and bytes.
struct WireHeader {
    double dpi = 0;
    qint32 frameCount = 0;
    qint32 errorBytes = 0;
};
struct WireFrame {
    qint32 format = 0, lastFrame = 0, bytesPerLine = 0, pixelsPerLine = 0, lines = 0, depth = 0;
    qint64 size = 0;
};

constexpr qint32 kMaxErrorBytes = 4096;
// How long the page may take to arrive, and how long a child may take to
// let go of its device after it sent the page.
constexpr std::chrono::minutes kScanTime{5};
constexpr std::chrono::seconds kReleaseTime{3};

bool writeAll(int fd, const void* data, qint64 size) {
    auto* p = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = ::write(fd, p, size_t(std::min<qint64>(size, 1 << 20)));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        size -= n;
    }
    return true;
}

// Reads exactly `size` bytes before the deadline; false on the end of the
// pipe, an error or the time running out.
bool readAll(int fd, void* data, qint64 size, std::chrono::steady_clock::time_point deadline) {
    auto* p = static_cast<char*>(data);
    while (size > 0) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        pollfd wait{fd, POLLIN, 0};
        const int ready = ::poll(&wait, 1, int(std::min<qint64>(left.count(), 1000)));
        if (ready < 0 && errno != EINTR) return false;
        if (ready <= 0) continue;
        const ssize_t n = ::read(fd, p, size_t(std::min<qint64>(size, 1 << 20)));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        size -= n;
    }
    return true;
}

// The child: scans, writes the page to `out`, then lets go of the device
// and ends without running anything of the program's own.
[[noreturn]] void scanInChild(const QByteArray& deviceName, int out) {
    // Only the pipe stays open: a child that lingers holds nothing of the
    // program's (its windows' connection, a test runner's output).
    if (out != 3) {
        ::dup2(out, 3);
        out = 3;
    }
    const int null = ::open("/dev/null", O_RDWR);
    if (null >= 0) {
        ::dup2(null, 0);
        ::dup2(null, 1);
        ::dup2(null, 2);
    }
    ::close_range(4, ~0U, 0);

    QList<Frame> frames;
    QString error;
    double dpi = 0;
    SANE_Handle handle = nullptr;
    SANE_Int version = 0;
    const SANE_Status started = sane_init(&version, nullptr);
    if (started != SANE_STATUS_GOOD) {
        error = statusText(started);
    } else if (const SANE_Status opened = sane_open(deviceName.constData(), &handle);
               opened != SANE_STATUS_GOOD) {
        handle = nullptr;
        error = statusText(opened);
    } else {
        dpi = setResolution(handle);
        error = readFrames(handle, frames);
    }

    const QByteArray reason = error.toUtf8().left(kMaxErrorBytes);
    WireHeader header;
    header.dpi = dpi;
    header.frameCount = error.isEmpty() ? qint32(frames.size()) : 0;
    header.errorBytes = qint32(reason.size());
    bool sent = writeAll(out, &header, sizeof header) && writeAll(out, reason.constData(), reason.size());
    for (qint32 i = 0; sent && i < header.frameCount; ++i) {
        const Frame& f = frames[i];
        const WireFrame w{qint32(f.parameters.format),
                          qint32(f.parameters.last_frame),
                          qint32(f.parameters.bytes_per_line),
                          qint32(f.parameters.pixels_per_line),
                          qint32(f.parameters.lines),
                          qint32(f.parameters.depth),
                          qint64(f.data.size())};
        sent = writeAll(out, &w, sizeof w) && writeAll(out, f.data.constData(), f.data.size());
    }
    ::close(out);

    if (handle) {
        sane_cancel(handle);
        sane_close(handle);
    }
    if (started == SANE_STATUS_GOOD) sane_exit();
    ::_exit(sent ? 0 : 1);
}

// Children that sent their page and may still be letting go of their
// device. The next scan waits for them (the device is busy until then); a
// child stuck longer than kReleaseTime is killed, also when the program
// ends.
class ScanChildren {
public:
    ~ScanChildren() { settle(); }

    void finish(pid_t pid) { pending_.push_back(pid); }

    void settle() {
        const auto deadline = std::chrono::steady_clock::now() + kReleaseTime;
        for (pid_t pid : pending_) {
            for (;;) {
                const pid_t done = ::waitpid(pid, nullptr, WNOHANG);
                if (done == pid || (done < 0 && errno != EINTR)) break;
                if (std::chrono::steady_clock::now() >= deadline) {
                    ::kill(pid, SIGKILL);
                    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
                    }
                    break;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        }
        pending_.clear();
    }

private:
    std::vector<pid_t> pending_;
};

ScanChildren& scanChildren() {
    static ScanChildren children;
    return children;
}

// Scans one page in a child process and reads it from the pipe.
ScanResult scanPage(const QString& deviceName) {
    scanChildren().settle();
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) return {{}, QStringLiteral("Cannot start the scan")};
    const QByteArray name = deviceName.toUtf8();
    const pid_t pid = ::fork();
    if (pid < 0) {
        ::close(pipeFds[0]);
        ::close(pipeFds[1]);
        return {{}, QStringLiteral("Cannot start the scan")};
    }
    if (pid == 0) {
        ::close(pipeFds[0]);
        scanInChild(name, pipeFds[1]);
    }
    ::close(pipeFds[1]);
    const int in = pipeFds[0];
    const auto deadline = std::chrono::steady_clock::now() + kScanTime;

    ScanResult result;
    double dpi = 0;
    QList<Frame> frames;
    WireHeader header;
    bool ok = readAll(in, &header, sizeof header, deadline) && header.errorBytes >= 0 &&
              header.errorBytes <= kMaxErrorBytes && header.frameCount >= 0 && header.frameCount <= 3;
    if (ok) {
        QByteArray reason(header.errorBytes, Qt::Uninitialized);
        ok = readAll(in, reason.data(), reason.size(), deadline);
        result.error = QString::fromUtf8(reason);
        dpi = header.dpi;
    }
    qint64 total = 0;
    for (qint32 i = 0; ok && i < header.frameCount; ++i) {
        WireFrame w;
        ok = readAll(in, &w, sizeof w, deadline) && w.size >= 0 && (total += w.size) <= kMaxPageBytes;
        if (!ok) break;
        Frame f;
        f.parameters.format = SANE_Frame(w.format);
        f.parameters.last_frame = SANE_Bool(w.lastFrame);
        f.parameters.bytes_per_line = w.bytesPerLine;
        f.parameters.pixels_per_line = w.pixelsPerLine;
        f.parameters.lines = w.lines;
        f.parameters.depth = w.depth;
        f.data = QByteArray(qsizetype(w.size), Qt::Uninitialized);
        ok = readAll(in, f.data.data(), w.size, deadline);
        frames << std::move(f);
    }
    ::close(in);
    if (!ok) {
        // Nothing usable came: the child is of no more use.
        ::kill(pid, SIGKILL);
        scanChildren().finish(pid);
        return {{}, QStringLiteral("The scanner did not answer")};
    }
    scanChildren().finish(pid);
    if (!result.error.isEmpty()) return result;

    result = framesToImage(frames);
    if (dpi > 0 && !result.image.isNull()) {
        const int perMetre = int(std::lround(dpi / kMetresPerInch));
        result.image.setDotsPerMeterX(perMetre);
        result.image.setDotsPerMeterY(perMetre);
    }
    return result;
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

    ScanResult Scan_Page(const QString& deviceName) override { return scanPage(deviceName); }
};

} // namespace

std::unique_ptr<ScannerAccess> Make_Sane_Scanner_Access() {
    return std::make_unique<SaneScannerAccess>();
}

} // namespace jh
