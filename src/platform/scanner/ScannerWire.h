#pragma once

// What the program and its scanner program ("jianheng-scanner") say to each
// other over their socket. Both run on the same machine, so numbers go in
// its own byte order. The scanner program links no Qt: this header uses the
// standard library only.
//
// Every message is a length (uint32, of what follows), a tag byte and a
// body. The program sends one request; the scanner program answers it and
// ends:
//   List → Devices (count, then name, vendor, model, type), or Error
//   Scan (device name, resolution asked in dots per inch)
//        → Opened, then for each frame Frame (its parameters) and Data (its
//          bytes, in pieces), then Page (the resolution scanned at); or
//          Error at any point.
// An Error carries a status, SANE's or one of Failure below, and the text
// the scanner library gave with it; the program words it for the user.

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace jh::scanwire {

enum class Request : std::uint8_t { List = 1, Scan = 2 };
enum class Answer : std::uint8_t { Devices = 1, Opened, Frame, Data, Page, Error };

// Why the scanner program gave up, where the scanner library did not say.
enum Failure : std::int32_t {
    NoLastFrame = -1, // three frames came and none was the last
};

// The largest message either side accepts; data comes in pieces far below.
inline constexpr std::uint32_t kMaxMessage = 1u << 20;
// The size of the pieces a frame's bytes are sent in.
inline constexpr std::size_t kDataPiece = 64 * 1024;

// The parameters of one frame as the device reports them. The formats have
// the scanner library's numbers.
enum FrameFormat : std::int32_t { Gray = 0, Rgb = 1, Red = 2, Green = 3, Blue = 4 };
struct FrameParameters {
    std::int32_t format = Gray;
    std::int32_t lastFrame = 1;
    std::int32_t bytesPerLine = 0;
    std::int32_t pixelsPerLine = 0;
    std::int32_t lines = 0; // -1: not known beforehand (a hand scanner)
    std::int32_t depth = 0;
};

// A message being written.
class Writer {
public:
    explicit Writer(std::uint8_t tag) { bytes_.assign(4, '\0') += char(tag); }
    Writer& i32(std::int32_t v) { return raw(&v, sizeof v); }
    Writer& f64(double v) { return raw(&v, sizeof v); }
    Writer& text(std::string_view s) {
        i32(std::int32_t(s.size()));
        return raw(s.data(), s.size());
    }
    Writer& raw(const void* data, std::size_t size) {
        bytes_.append(static_cast<const char*>(data), size);
        return *this;
    }
    // The whole message, its length filled in.
    const std::string& finished() {
        const auto length = std::uint32_t(bytes_.size() - 4);
        std::memcpy(bytes_.data(), &length, sizeof length);
        return bytes_;
    }

private:
    std::string bytes_;
};

// A message body being read. Reading past its end gives zeros and marks it
// broken; a text's length is checked against what is left before anything
// is taken.
class Reader {
public:
    Reader(const char* data, std::size_t size) : p_(data), left_(size) {}
    std::int32_t i32() {
        std::int32_t v = 0;
        take(&v, sizeof v);
        return v;
    }
    double f64() {
        double v = 0;
        take(&v, sizeof v);
        return v;
    }
    std::string text() {
        const std::int32_t n = i32();
        if (n < 0 || std::size_t(n) > left_) {
            ok_ = false;
            return {};
        }
        std::string s(p_, std::size_t(n));
        p_ += n;
        left_ -= std::size_t(n);
        return s;
    }
    bool ok() const { return ok_; }
    std::size_t left() const { return left_; }

private:
    void take(void* out, std::size_t size) {
        if (!ok_ || size > left_) {
            ok_ = false;
            return;
        }
        std::memcpy(out, p_, size);
        p_ += size;
        left_ -= size;
    }

    const char* p_;
    std::size_t left_;
    bool ok_ = true;
};

inline Writer& operator<<(Writer& w, const FrameParameters& f) {
    return w.i32(f.format)
        .i32(f.lastFrame)
        .i32(f.bytesPerLine)
        .i32(f.pixelsPerLine)
        .i32(f.lines)
        .i32(f.depth);
}

inline FrameParameters readFrame(Reader& r) {
    FrameParameters f;
    f.format = r.i32();
    f.lastFrame = r.i32();
    f.bytesPerLine = r.i32();
    f.pixelsPerLine = r.i32();
    f.lines = r.i32();
    f.depth = r.i32();
    return f;
}

} // namespace jh::scanwire
