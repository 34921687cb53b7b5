#include "output/WrappedText.h"

#include "platform/draw/DrawTarget.h"

#include <iconv.h>

#include <bitset>
#include <memory>
#include <stdexcept>

namespace jh {

namespace {

// Texts are counted in 16-bit lengths: a longer one cannot be laid out.
constexpr qsizetype kMaxTextLength = 32767;

QString crLines(const QString& text) {
    QString t = text;
    t.replace(QStringLiteral("\r\n"), QStringLiteral("\r"));
    return t;
}

QString withCrLines(const QString& text) {
    QString t = crLines(text);
    if (t.size() > kMaxTextLength) throw std::length_error("text longer than 32767 characters");
    return t;
}

// Which UTF-16 code units GBK writes in two bytes, decided once for all of
// them with iconv. The line estimate of a box counts a character as full width
// exactly when the Chinese code page stores it in two bytes; this keeps the
// estimate the one bills were laid out with.
const std::bitset<0x10000>& doubleByteTable() {
    static const std::bitset<0x10000> table = [] {
        std::bitset<0x10000> bits;
        iconv_t cd = iconv_open("GBK", "UTF-16LE");
        if (cd == iconv_t(-1)) return bits;
        for (unsigned u = 0x80; u < 0x10000; ++u) {
            if (u >= 0xD800 && u <= 0xDFFF) continue; // a surrogate half alone has no GBK form
            char in[2] = {char(u & 0xFF), char(u >> 8)};
            char out[8];
            char* inp = in;
            char* outp = out;
            size_t inLeft = sizeof in;
            size_t outLeft = sizeof out;
            iconv(cd, nullptr, nullptr, nullptr, nullptr);
            if (iconv(cd, &inp, &inLeft, &outp, &outLeft) != size_t(-1) && sizeof out - outLeft == 2)
                bits.set(u);
        }
        iconv_close(cd);
        return bits;
    }();
    return table;
}

void printAligned(DrawTarget& target, QString line, double x, double x1, int16_t alignment) {
    if (line.endsWith(u'\r')) line.chop(1);
    const double boxWidth = x1 - x;
    const double w = target.TextWidth(line);
    if (alignment == 0) {
        target.setCurrentX(x + kLineInset);
    } else if (alignment == 1) {
        target.setCurrentX(x1 - w > 0 ? x1 - w - kLineInset : x + kLineInset);
    } else if (alignment == 2 || alignment < 0) {
        // A centred line has no inset.
        const double left = x + (boxWidth - w) / 2;
        target.setCurrentX(left > 0 ? left : x + kLineInset);
    } else {
        const qsizetype n = line.size();
        if (n >= 2) {
            // First character at the left inset, last one ending at the right
            // inset, the free space (negative when the line is wider) shared
            // equally among the gaps.
            const double spare = (boxWidth - 2 * kLineInset) - w;
            for (qsizetype j = 0; j < n; ++j) {
                target.setCurrentX(x + kLineInset + target.TextWidth(line.left(j)) +
                                   spare * double(j) / double(n - 1));
                target.Print(line.mid(j, 1), false);
            }
            target.Print(QString(), true);
            return;
        }
        target.setCurrentX(x + kLineInset);
    }
    target.Print(line, true);
}

} // namespace

bool Is_Double_Byte(char16_t c) {
    return doubleByteTable().test(c);
}

QStringList Cut_Wrapped_Lines(const DrawTarget& target, const QString& value, double width) {
    const QString text = crLines(value);
    const qsizetype len = text.size();
    QStringList lines;
    qsizetype start = 0;
    qsizetype tried = -1; // the last line start whose whole line was measured
    for (qsizetype i = 0; i < len; ++i) {
        // A line grows no narrower as characters are added: when the rest of
        // the line up to its line end is narrower than the box, no part of it
        // reaches the box's width and the line ends where its text does.
        // Measured at once, not a shaping for every character.
        if (tried != start) {
            tried = start;
            const qsizetype cr = text.indexOf(u'\r', start);
            const qsizetype end = cr < 0 ? len - 1 : cr;
            const QString line = text.mid(start, end - start + 1);
            if (target.TextWidth(line) < width) {
                lines << line;
                start = end + 1;
                i = end;
                continue;
            }
        }
        const QString segment = text.mid(start, i - start + 1);
        const double w = target.TextWidth(segment);
        const bool last = i == len - 1;
        if (last || text[i] == u'\r' || w >= width) {
            if (i - start >= 2 && w > width) {
                // The character that overflowed starts the next line.
                lines << text.mid(start, i - start);
                start = i;
            } else {
                lines << segment;
                start = i + 1;
            }
        }
        if (last && start == i) lines << text.mid(i, 1);
    }
    return lines;
}

void Draw_Wrapped_Text(DrawTarget& target, const QString& value, double x, double x1, int16_t alignment) {
    for (const QString& line : Cut_Wrapped_Lines(target, withCrLines(value), x1 - x))
        printAligned(target, line, x, x1, alignment);
}

int16_t Count_Wrapped_Lines(const QString& value, int32_t n) {
    const QString text = withCrLines(value);
    if (n == 0) return 1;
    if (text.isEmpty()) return 0;
    double width = 0;
    int16_t lines = 0;
    const qsizetype len = text.size();
    for (qsizetype i = 0; i < len; ++i) {
        const QChar c = text[i];
        if (c == u'\r') {
        } else if (Is_Double_Byte(c.unicode())) {
            width += 1;
        } else {
            width += 0.5;
        }
        if (i == len - 1 || c == u'\r' || width >= n) {
            ++lines;
            width = 0;
        }
    }
    return lines;
}

} // namespace jh
