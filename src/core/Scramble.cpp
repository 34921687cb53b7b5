#include "core/Scramble.h"

#include "core/Helpers.h"

#include <QByteArray>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iconv.h>
#include <optional>

namespace jh {

namespace {

// Counters of the stored form are 16-bit: longer texts have no scramble.
constexpr int kMaxCharacters = 32767;
// More letters than this cannot come from a 16-bit code times a 16-bit
// position, and would overflow the letter reading.
constexpr int kMaxLetters = 13;

// One conversion direction of the Chinese ANSI code page (936), whose values
// the stored form was written with.
class CodePage {
public:
    CodePage(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
    ~CodePage() {
        if (ok()) iconv_close(cd_);
    }
    CodePage(const CodePage&) = delete;
    CodePage& operator=(const CodePage&) = delete;

    bool ok() const { return cd_ != iconv_t(-1); }

    // Converts the whole input; nothing when any part of it has no form.
    std::optional<QByteArray> convert(const QByteArray& input) {
        if (!ok()) return std::nullopt;
        iconv(cd_, nullptr, nullptr, nullptr, nullptr);
        QByteArray out(16 + input.size() * 4, Qt::Uninitialized);
        char* in = const_cast<char*>(input.constData());
        size_t inLeft = size_t(input.size());
        char* outp = out.data();
        size_t outLeft = size_t(out.size());
        if (iconv(cd_, &in, &inLeft, &outp, &outLeft) == size_t(-1) || inLeft != 0) return std::nullopt;
        if (iconv(cd_, nullptr, nullptr, &outp, &outLeft) == size_t(-1)) return std::nullopt;
        out.truncate(out.size() - qsizetype(outLeft));
        return out;
    }

private:
    iconv_t cd_;
};

// The signed 16-bit code page value of one character: the byte for a
// single-byte character, lead * 256 + trail - 65536 for a double-byte one.
std::optional<int> codeOf(QChar c, CodePage& encoder) {
    if (c.unicode() < 0x80) return int(c.unicode());
    if (c.isSurrogate()) return std::nullopt; // the code page has no such characters
    const char16_t unit = c.unicode();
    const QByteArray utf16(reinterpret_cast<const char*>(&unit), sizeof unit);
    const auto bytes = encoder.convert(utf16);
    if (!bytes) return std::nullopt;
    if (bytes->size() == 1) return int(uchar(bytes->at(0)));
    if (bytes->size() == 2) return int(uchar(bytes->at(0))) * 256 + int(uchar(bytes->at(1))) - 65536;
    return std::nullopt;
}

// The character of an unsigned 16-bit code page value (a byte, or lead and
// trail byte); nothing when those bytes are not exactly one character.
std::optional<QChar> characterOf(int value, CodePage& decoder) {
    if (value < 0 || value > 0xFFFF) return std::nullopt;
    if (value < 0x80) return QChar(char16_t(value));
    QByteArray bytes;
    if (value > 0xFF) bytes.append(char(value >> 8));
    bytes.append(char(value & 0xFF));
    const auto utf16 = decoder.convert(bytes);
    if (!utf16 || utf16->size() != 2) return std::nullopt;
    char16_t unit = 0;
    memcpy(&unit, utf16->constData(), sizeof unit);
    return QChar(unit);
}

QString scramble(const QString& text) {
    if (text.size() > kMaxCharacters) return QString();
    CodePage encoder("CP936", "UTF-16LE");
    QString result;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const auto code = codeOf(text[i], encoder);
        if (!code) return QString();
        result += *code < 0 ? u'-' : u'+';
        result += Number_To_Letters(qint64(i + 1) * std::abs(*code));
    }
    return result;
}

// One token: its sign and letters; gives the character it stands for at
// position n.
std::optional<QChar> readToken(QStringView token, int n, CodePage& decoder) {
    const QString letters = token.mid(1).toString();
    if (letters.size() > kMaxLetters) return std::nullopt;
    const qint64 v = Letters_To_Number(letters);
    if (v < 0) return std::nullopt;
    // Halves go to the even neighbour (the default rounding mode).
    const double code = std::nearbyint(double(v) / n);
    if (code > 65535) return std::nullopt;
    if (token.front() == u'-') {
        // A double-byte character: its value, read unsigned, is 65536 - code.
        if (code < 1) return std::nullopt;
        return characterOf(65536 - int(code), decoder);
    }
    return characterOf(int(code), decoder);
}

QString unscramble(const QString& text) {
    CodePage decoder("UTF-16LE", "CP936");
    QString result;
    // Tokens run from one sign to the next; what stands before the first
    // sign is not part of any token.
    int start = Get_Next_Sign_Pos(text, 1, QStringLiteral("-"), QStringLiteral("+"));
    int n = 1;
    while (start > 0) {
        if (n > kMaxCharacters) return QString();
        const int next = Get_Next_Sign_Pos(text, start + 1, QStringLiteral("-"), QStringLiteral("+"));
        const QStringView token =
            next > 0 ? QStringView(text).mid(start - 1, next - start) : QStringView(text).mid(start - 1);
        const auto c = readToken(token, n, decoder);
        if (!c) return QString();
        result += *c;
        start = next;
        ++n;
    }
    return result;
}

} // namespace

QString Scramble_Text(const QString& text, int mode) {
    return mode == 1 ? scramble(text) : unscramble(text);
}

int Get_Next_Sign_Pos(const QString& text, int start, const QString& sign1, const QString& sign2) {
    if (start < 1) start = 1;
    if (start > text.size()) return 0;
    const qsizetype a = sign1.isEmpty() ? -1 : text.indexOf(sign1, start - 1);
    const qsizetype b = sign2.isEmpty() ? -1 : text.indexOf(sign2, start - 1);
    if (a < 0 && b < 0) return 0;
    if (a < 0) return int(b + 1);
    if (b < 0) return int(a + 1);
    return int(std::min(a, b) + 1);
}

int Get_Nth_Sign_Pos(const QString& text, int n) {
    int pos = 0;
    for (int i = 0; i < n; ++i) {
        pos = Get_Next_Sign_Pos(text, pos + 1, QStringLiteral("-"), QStringLiteral("+"));
        if (pos == 0) return 0;
    }
    return pos;
}

QString Get_Nth_Token(const QString& text, int n) {
    const int a = Get_Nth_Sign_Pos(text, n);
    if (a == 0) return QString();
    const int b = Get_Nth_Sign_Pos(text, n + 1);
    return b > a ? text.mid(a - 1, b - a) : text.mid(a - 1);
}

} // namespace jh
