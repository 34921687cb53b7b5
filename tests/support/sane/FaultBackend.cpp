// A SANE backend for tests ("jhfault") with faulty devices, chosen by the
// name they are opened with (SANE's dll backend finds the backend through
// LD_LIBRARY_PATH and passes the part after "jhfault:"):
//
//   stuck   reads fail at once and cancel never returns, as a backend does
//           whose reader thread cannot end
//   silent  starting a scan never returns: the device never answers
//   FRAMES[|OPTION...]
//           frames as given, separated by "/", each
//           "format,depth,pixels per line,bytes per line,lines,bytes sent"
//           with format one of gray, rgb, red, green, blue (the last one is
//           the last frame); byte i of a frame is i % 251. Options: "hang",
//           cancel never returns; "stall", after the last frame's bytes
//           reads never return; "slow", each read gives at most 100 bytes
//           after a fiftieth of a second.
//
// Example: "gray,8,10,10,4,40|hang" sends a 10 x 4 grey page, then hangs as
// it lets go.
//
// "list-delay MS" in jhfault.conf (in SANE_CONFIG_DIR) makes listing the
// devices take that long, as a network backend's search for scanners can.

#include <sane/sane.h>
#include <sane/saneopts.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

struct Frame {
    SANE_Parameters parameters{};
    long bytes = 0;
};

struct Device {
    bool stuck = false;
    bool silent = false;
    bool hangOnCancel = false;
    bool stall = false;
    bool slow = false;
    std::vector<Frame> frames;
    int frame = -1; // the frame being read
    long sent = 0;  // its bytes sent
};

[[noreturn]] void hang() {
    for (;;)
        pause();
}

bool parseFrame(const std::string& text, Frame& frame) {
    const std::size_t comma = text.find(',');
    if (comma == std::string::npos) return false;
    const std::string format = text.substr(0, comma);
    static const struct {
        const char* name;
        SANE_Frame frame;
    } formats[] = {{"gray", SANE_FRAME_GRAY},
                   {"rgb", SANE_FRAME_RGB},
                   {"red", SANE_FRAME_RED},
                   {"green", SANE_FRAME_GREEN},
                   {"blue", SANE_FRAME_BLUE}};
    bool known = false;
    for (const auto& f : formats)
        if (format == f.name) {
            frame.parameters.format = f.frame;
            known = true;
        }
    if (!known) frame.parameters.format = SANE_Frame(std::atoi(format.c_str()));
    int depth = 0, pixels = 0, bytesPerLine = 0, lines = 0;
    long bytes = 0;
    if (std::sscanf(text.c_str() + comma + 1, "%d,%d,%d,%d,%ld", &depth, &pixels, &bytesPerLine, &lines,
                    &bytes) != 5)
        return false;
    frame.parameters.depth = depth;
    frame.parameters.pixels_per_line = pixels;
    frame.parameters.bytes_per_line = bytesPerLine;
    frame.parameters.lines = lines;
    frame.bytes = bytes;
    return true;
}

bool parse(const std::string& name, Device& device) {
    if (name == "stuck") return device.stuck = true;
    if (name == "silent") return device.silent = true;
    std::string frames = name;
    const std::size_t bar = name.find('|');
    if (bar != std::string::npos) {
        frames = name.substr(0, bar);
        const std::string options = name.substr(bar);
        device.hangOnCancel = options.find("|hang") != std::string::npos;
        device.stall = options.find("|stall") != std::string::npos;
        device.slow = options.find("|slow") != std::string::npos;
    }
    std::size_t at = 0;
    while (at <= frames.size()) {
        std::size_t end = frames.find('/', at);
        if (end == std::string::npos) end = frames.size();
        Frame frame;
        if (!parseFrame(frames.substr(at, end - at), frame)) return false;
        device.frames.push_back(frame);
        at = end + 1;
    }
    for (std::size_t i = 0; i < device.frames.size(); ++i)
        device.frames[i].parameters.last_frame = i + 1 == device.frames.size() ? SANE_TRUE : SANE_FALSE;
    return !device.frames.empty();
}

// The value of a line "name N" of jhfault.conf; 0 when there is none.
int confValue(const char* name) {
    const char* dir = std::getenv("SANE_CONFIG_DIR");
    if (!dir) return 0;
    FILE* conf = std::fopen((std::string(dir) + "/jhfault.conf").c_str(), "r");
    if (!conf) return 0;
    int value = 0;
    char line[200];
    char key[100];
    int v = 0;
    while (std::fgets(line, sizeof line, conf))
        if (std::sscanf(line, "%99s %d", key, &v) == 2 && std::strcmp(key, name) == 0) value = v;
    std::fclose(conf);
    return value;
}

} // namespace

extern "C" {

SANE_Status sane_jhfault_init(SANE_Int* version, SANE_Auth_Callback) {
    if (version) *version = SANE_VERSION_CODE(1, 0, 0);
    return SANE_STATUS_GOOD;
}

void sane_jhfault_exit() {}

SANE_Status sane_jhfault_get_devices(const SANE_Device*** list, SANE_Bool) {
    if (const int ms = confValue("list-delay"); ms > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    static const SANE_Device stuck{"stuck", "JH", "stuck", "virtual device"};
    static const SANE_Device silent{"silent", "JH", "silent", "virtual device"};
    static const SANE_Device* devices[] = {&stuck, &silent, nullptr};
    *list = devices;
    return SANE_STATUS_GOOD;
}

SANE_Status sane_jhfault_open(SANE_String_Const name, SANE_Handle* handle) {
    auto* device = new Device;
    if (!name || !parse(name, *device)) {
        delete device;
        return SANE_STATUS_INVAL;
    }
    *handle = device;
    return SANE_STATUS_GOOD;
}

void sane_jhfault_close(SANE_Handle handle) {
    delete static_cast<Device*>(handle);
}

const SANE_Option_Descriptor* sane_jhfault_get_option_descriptor(SANE_Handle, SANE_Int option) {
    static const SANE_Option_Descriptor count{
        SANE_NAME_NUM_OPTIONS, SANE_TITLE_NUM_OPTIONS, SANE_DESC_NUM_OPTIONS,
        SANE_TYPE_INT,         SANE_UNIT_NONE,         SANE_Int(sizeof(SANE_Word)),
        SANE_CAP_SOFT_DETECT,  SANE_CONSTRAINT_NONE,   {nullptr}};
    return option == 0 ? &count : nullptr;
}

SANE_Status sane_jhfault_control_option(SANE_Handle, SANE_Int option, SANE_Action action, void* value,
                                        SANE_Int*) {
    if (option != 0 || action != SANE_ACTION_GET_VALUE) return SANE_STATUS_INVAL;
    *static_cast<SANE_Int*>(value) = 1;
    return SANE_STATUS_GOOD;
}

SANE_Status sane_jhfault_get_parameters(SANE_Handle handle, SANE_Parameters* p) {
    const Device& d = *static_cast<Device*>(handle);
    if (d.stuck) {
        *p = SANE_Parameters{SANE_FRAME_GRAY, SANE_TRUE, 10, 10, 10, 8};
        return SANE_STATUS_GOOD;
    }
    if (d.frame < 0 || d.frame >= int(d.frames.size())) return SANE_STATUS_INVAL;
    *p = d.frames[std::size_t(d.frame)].parameters;
    return SANE_STATUS_GOOD;
}

SANE_Status sane_jhfault_start(SANE_Handle handle) {
    Device& d = *static_cast<Device*>(handle);
    if (d.silent) hang();
    if (d.stuck) return SANE_STATUS_GOOD;
    if (d.frame + 1 >= int(d.frames.size())) return SANE_STATUS_NO_DOCS;
    ++d.frame;
    d.sent = 0;
    return SANE_STATUS_GOOD;
}

SANE_Status sane_jhfault_read(SANE_Handle handle, SANE_Byte* data, SANE_Int size, SANE_Int* length) {
    Device& d = *static_cast<Device*>(handle);
    *length = 0;
    if (d.stuck) return SANE_STATUS_JAMMED;
    const Frame& f = d.frames[std::size_t(d.frame)];
    if (d.sent >= f.bytes) {
        if (d.stall && d.frame + 1 == int(d.frames.size())) hang();
        return SANE_STATUS_EOF;
    }
    long n = std::min<long>(size, f.bytes - d.sent);
    if (d.slow) {
        usleep(20000);
        n = std::min<long>(n, 100);
    }
    for (long i = 0; i < n; ++i)
        data[i] = SANE_Byte((d.sent + i) % 251);
    d.sent += n;
    *length = SANE_Int(n);
    return SANE_STATUS_GOOD;
}

void sane_jhfault_cancel(SANE_Handle handle) {
    const Device& d = *static_cast<Device*>(handle);
    if (d.stuck || d.hangOnCancel) hang();
}

SANE_Status sane_jhfault_set_io_mode(SANE_Handle, SANE_Bool) {
    return SANE_STATUS_UNSUPPORTED;
}

SANE_Status sane_jhfault_get_select_fd(SANE_Handle, SANE_Int*) {
    return SANE_STATUS_UNSUPPORTED;
}

} // extern "C"
