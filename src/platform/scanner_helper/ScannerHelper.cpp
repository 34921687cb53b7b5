// The scanner program's side: SANE (libsane) for one request. It is a
// program of its own because the backends SANE loads run reader threads,
// allocate and wait on devices: a backend whose reader thread is cancelled
// inside the allocator can hang for ever as it lets go of the device, and a
// device may never answer at all. The program kills this one when that
// happens; this one dies with the program.

#include "platform/scanner_helper/ScannerHelper.h"

#include "platform/scanner/ScannerWire.h"

#include <sane/sane.h>
#include <sane/saneopts.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <string>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace jh {

namespace {

using scanwire::Answer;
using scanwire::Writer;

// The device being scanned, for the watch on the socket.
std::atomic<SANE_Handle> scanning{nullptr};
// Set before the last answer leaves: from then on the program may close the
// socket while this one lets go of its device.
std::atomic<bool> answered{false};

// Why a request failed: the scanner library's status (or one of the
// program's own, scanwire::Failure) and the library's text for it.
struct Problem {
    std::int32_t status = SANE_STATUS_GOOD;
    std::string text;
    bool failed() const { return status != SANE_STATUS_GOOD; }
};

Problem problem(SANE_Status status) {
    const char* text = sane_strstatus(status);
    return {std::int32_t(status), text ? text : ""};
}

const char* orEmpty(SANE_String_Const text) {
    return text ? text : "";
}

// Sends a message; a program that is gone ends this one.
void send(Writer& message) {
    const std::string& bytes = message.finished();
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n = ::send(0, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) ::_exit(1);
        sent += std::size_t(n);
    }
}

void sendLast(Writer& message) {
    answered = true;
    send(message);
}

void sendError(const Problem& p) {
    Writer failed(std::uint8_t(Answer::Error));
    failed.i32(p.status).text(p.text.substr(0, 1000));
    sendLast(failed);
}

bool readAll(char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::read(0, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= std::size_t(n);
    }
    return true;
}

// Watches the socket: when the program closes it before the answer is
// complete (停止, or the program is gone), the scan is cancelled and this
// program ends. A backend whose cancel never returns is killed by the
// program.
void watchProgram() {
    pollfd p{0, POLLRDHUP, 0};
    while (::poll(&p, 1, -1) < 0 && errno == EINTR) {
    }
    if (answered) return;
    if (SANE_Handle handle = scanning.load()) sane_cancel(handle);
    ::_exit(0);
}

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
            if (i == 1 || std::llabs(std::int64_t(list[i]) - want) < std::llabs(std::int64_t(best) - want))
                best = list[i];
        return best;
    }
    default:
        return want;
    }
}

// Asks the device for `dpi`, as near as it allows; gives the resolution it
// will scan at, 0 when it does not say.
double setResolution(SANE_Handle handle, int dpi) {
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
            SANE_Word value = nearestAllowed(*d, fixed ? SANE_FIX(dpi) : SANE_Word(dpi));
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

// Sends the frames of one page from the open device as they are read; the
// reason when it fails. The program checks each frame's parameters and
// bytes.
Problem sendFrames(SANE_Handle handle) {
    // A three-pass scanner sends three frames; more means the device never
    // says which is the last.
    for (int pass = 0; pass < 3; ++pass) {
        if (const SANE_Status s = sane_start(handle); s != SANE_STATUS_GOOD) return problem(s);
        SANE_Parameters p{};
        if (const SANE_Status s = sane_get_parameters(handle, &p); s != SANE_STATUS_GOOD) return problem(s);
        scanwire::FrameParameters frame;
        frame.format = std::int32_t(p.format);
        frame.lastFrame = p.last_frame ? 1 : 0;
        frame.bytesPerLine = p.bytes_per_line;
        frame.pixelsPerLine = p.pixels_per_line;
        frame.lines = p.lines;
        frame.depth = p.depth;
        Writer parameters(std::uint8_t(Answer::Frame));
        parameters << frame;
        send(parameters);
        // Each read's bytes go at once: a device that then stalls has its
        // progress shown up to there.
        static SANE_Byte buffer[scanwire::kDataPiece];
        for (;;) {
            SANE_Int length = 0;
            const SANE_Status s = sane_read(handle, buffer, SANE_Int(sizeof buffer), &length);
            if (s == SANE_STATUS_EOF) break;
            if (s != SANE_STATUS_GOOD) return problem(s);
            if (length <= 0) continue;
            Writer data(std::uint8_t(Answer::Data));
            data.raw(buffer, std::size_t(std::min<SANE_Int>(length, SANE_Int(sizeof buffer))));
            send(data);
        }
        if (p.last_frame) return {};
    }
    return {scanwire::NoLastFrame, "No last frame"};
}

int listDevices() {
    SANE_Int version = 0;
    const SANE_Status started = sane_init(&version, nullptr);
    const SANE_Device** list = nullptr;
    const SANE_Status listed = started == SANE_STATUS_GOOD ? sane_get_devices(&list, SANE_FALSE) : started;
    if (listed != SANE_STATUS_GOOD) {
        sendError(problem(listed));
    } else {
        Writer answer(std::uint8_t(Answer::Devices));
        std::int32_t count = 0;
        while (list && list[count])
            ++count;
        answer.i32(count);
        for (std::int32_t i = 0; i < count; ++i)
            answer.text(orEmpty(list[i]->name))
                .text(orEmpty(list[i]->vendor))
                .text(orEmpty(list[i]->model))
                .text(orEmpty(list[i]->type));
        sendLast(answer);
    }
    if (started == SANE_STATUS_GOOD) sane_exit();
    return 0;
}

int scan(const std::string& deviceName, int resolution) {
    SANE_Int version = 0;
    const SANE_Status started = sane_init(&version, nullptr);
    Problem error;
    SANE_Handle handle = nullptr;
    double dpi = 0;
    if (started != SANE_STATUS_GOOD) {
        error = problem(started);
    } else if (const SANE_Status opened = sane_open(deviceName.c_str(), &handle);
               opened != SANE_STATUS_GOOD) {
        handle = nullptr;
        error = problem(opened);
    } else {
        scanning = handle;
        Writer open(std::uint8_t(Answer::Opened));
        send(open);
        dpi = setResolution(handle, resolution);
        error = sendFrames(handle);
    }
    if (!error.failed()) {
        Writer page(std::uint8_t(Answer::Page));
        page.f64(dpi);
        sendLast(page);
    } else {
        sendError(error);
    }
    // Letting go: the program has its answer and kills this program if the
    // backend hangs here.
    if (handle) {
        sane_cancel(handle);
        sane_close(handle);
    }
    if (started == SANE_STATUS_GOOD) sane_exit();
    return 0;
}

} // namespace

int Scanner_Helper_Main(int argc, char** argv) {
    long parent = 0;
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "--parent") == 0) parent = std::strtol(argv[i + 1], nullptr, 10);
    // Dies with the program; a program that died before this line leaves
    // this one to another parent.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (parent <= 0 || ::getppid() != pid_t(parent)) return 3;
    rlimit core{0, 0};
    ::setrlimit(RLIMIT_CORE, &core);
    std::signal(SIGPIPE, SIG_IGN);

    std::uint32_t length = 0;
    if (!readAll(reinterpret_cast<char*>(&length), sizeof length)) return 0; // the program closed us
    if (length < 1 || length > scanwire::kMaxMessage) return 2;
    std::string request(length, '\0');
    if (!readAll(request.data(), length)) return 2;
    std::thread(watchProgram).detach();

    scanwire::Reader in(request.data() + 1, request.size() - 1);
    switch (scanwire::Request(std::uint8_t(request[0]))) {
    case scanwire::Request::List:
        return listDevices();
    case scanwire::Request::Scan: {
        const std::string device = in.text();
        const std::int32_t dpi = in.i32();
        if (!in.ok() || dpi <= 0) return 2;
        return scan(device, dpi);
    }
    }
    return 2;
}

} // namespace jh
