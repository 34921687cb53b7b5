#include "platform/external/TextReadings.h"
#include "platform/external/ExternalReaders.h"

#include <array>
#include <cstring>

namespace jh::external {
namespace {

struct Range {
    char32_t from;
    char32_t to;
};

// The characters above ASCII that a Chinese bill may hold, for the UTF-8
// reading: Chinese characters, Chinese and general punctuation, symbols,
// numbers in circles and the like, fullwidth forms, and the Latin letters
// of pinyin and foreign names. What GBK bytes read as UTF-8 give instead
// lies outside: Hebrew, Greek, Cyrillic, Arabic and other scripts,
// combining marks, Hangul and Yi, rare characters (CJK extensions and
// compatibility forms) and the private-use area.
constexpr Range kLikely[] = {
    {0x00A0, 0x017F}, // Latin-1 and Latin Extended-A
    {0x01CD, 0x01DC}, // pinyin with tone marks
    {0x01F8, 0x01F9}, {0x0251, 0x0251}, {0x0261, 0x0261},
    {0x02B0, 0x02FF}, // modifier letters: the tone marks
    {0x1E00, 0x1EFF}, // Latin Extended Additional
    {0x2000, 0x206F}, // general punctuation
    {0x20A0, 0x20CF}, // currency signs
    {0x2100, 0x23FF}, // letterlike symbols, number forms, arrows, mathematical and technical signs
    {0x2460, 0x27BF}, // enclosed numbers, box drawing, shapes, symbols, dingbats
    {0x3000, 0x303F}, // Chinese punctuation
    {0x3100, 0x312F}, // bopomofo
    {0x31A0, 0x31BF},
    {0x3200, 0x33FF}, // enclosed Chinese, units
    {0x4E00, 0x9FFF}, // Chinese characters
    {0xFE00, 0xFE1F}, // variation selectors, vertical forms
    {0xFE30, 0xFE6F}, // compatibility and small forms
    {0xFF00, 0xFFEF}, // fullwidth and halfwidth forms
};

// One bit for each character of the Basic Multilingual Plane that no bill
// holds.
constexpr std::array<quint64, 1024> unlikelyTable() {
    std::array<quint64, 1024> bits{};
    for (quint64& word : bits)
        word = ~quint64(0);
    bits[0] = 0;
    bits[1] = 0; // ASCII, never counted
    for (const Range& r : kLikely)
        for (char32_t c = r.from; c <= r.to; ++c)
            bits[c >> 6] &= ~(quint64(1) << (c & 63));
    return bits;
}

constexpr std::array<quint64, 1024> kUnlikely = unlikelyTable();

bool unlikelyCharacter(char32_t c) {
    if (c < 0x10000) return (kUnlikely[c >> 6] >> (c & 63)) & 1;
    // Beyond it emoji may be written; everything else there is rare.
    return c < 0x1F000 || c > 0x1FAFF;
}

// Whether a GBK character of two bytes is one of GB2312's Chinese
// characters, punctuation, numbers, fullwidth forms, pinyin or box drawing.
bool likelyGbk(uchar lead, uchar trail) {
    if (trail < 0xA1 || trail == 0xFF) return false; // GBK's rare characters and user-defined ones
    if (lead <= 0xA3) return lead >= 0xA1;
    if (lead <= 0xA7) return false; // kana, Greek, Cyrillic
    if (lead <= 0xA9) return true;  // pinyin, bopomofo, box drawing
    if (lead <= 0xAF) return false; // user-defined
    if (lead <= 0xF7) return !(lead == 0xD7 && trail >= 0xFA);
    return false; // user-defined
}

} // namespace

void Utf8Check::feed(QByteArrayView bytes) {
    const auto* p = reinterpret_cast<const uchar*>(bytes.data());
    const qsizetype n = bytes.size();
    for (qsizetype i = 0; i < n && !failed_;) {
        if (more_ == 0) {
            // Plain ASCII eight bytes at a time.
            if (i + 8 <= n) {
                quint64 eight = 0;
                std::memcpy(&eight, p + i, 8);
                if (!(eight & 0x8080808080808080ull)) {
                    i += 8;
                    continue;
                }
            }
            const uchar c = p[i++];
            if (c < 0x80) continue;
            low_ = 0x80;
            high_ = 0xBF;
            if (c >= 0xC2 && c <= 0xDF) {
                more_ = 1;
                code_ = c & 0x1F;
            } else if (c >= 0xE0 && c <= 0xEF) {
                more_ = 2;
                code_ = c & 0x0F;
                if (c == 0xE0) low_ = 0xA0;
                if (c == 0xED) high_ = 0x9F;
            } else if (c >= 0xF0 && c <= 0xF4) {
                more_ = 3;
                code_ = c & 0x07;
                if (c == 0xF0) low_ = 0x90;
                if (c == 0xF4) high_ = 0x8F;
            } else {
                failed_ = true;
            }
            continue;
        }
        const uchar c = p[i++];
        if (c < low_ || c > high_) {
            failed_ = true;
            continue;
        }
        code_ = code_ << 6 | (c & 0x3F);
        low_ = 0x80;
        high_ = 0xBF;
        if (--more_ == 0) {
            ++characters_;
            if (unlikelyCharacter(code_)) ++unlikely_;
        }
    }
}

void GbkCheck::feed(QByteArrayView bytes) {
    for (const char ch : bytes) {
        if (failed_) return;
        const uchar c = uchar(ch);
        switch (at_) {
        case 0:
            if (c >= 0x81 && c <= 0xFE) {
                at_ = 1;
                lead_ = c;
            } else if (c == 0x80) {
                ++characters_; // the euro sign
            } else if (c > 0x80) {
                failed_ = true;
            }
            break;
        case 1:
            if ((c >= 0x40 && c <= 0x7E) || (c >= 0x80 && c <= 0xFE)) {
                at_ = 0;
                ++characters_;
                if (!likelyGbk(lead_, c)) ++unlikely_;
            } else if (c >= 0x30 && c <= 0x39) {
                at_ = 2;
            } else {
                failed_ = true;
            }
            break;
        case 2:
            if (c >= 0x81 && c <= 0xFE)
                at_ = 3;
            else
                failed_ = true;
            break;
        default:
            if (c >= 0x30 && c <= 0x39) {
                at_ = 0;
                ++characters_;
                ++unlikely_; // GB18030's own: rare characters and other scripts
            } else {
                failed_ = true;
            }
            break;
        }
    }
}

void TextReadings::feed(QByteArrayView bytes) {
    if (ascii_) {
        // Most lines of most tables are ASCII alone: eight bytes at a time.
        const char* p = bytes.data();
        const qsizetype n = bytes.size();
        qsizetype i = 0;
        for (quint64 eight = 0; i + 8 <= n; i += 8) {
            std::memcpy(&eight, p + i, 8);
            if (eight & 0x8080808080808080ull) break;
        }
        while (i < n && uchar(p[i]) < 0x80)
            ++i;
        if (i == n) return;
        ascii_ = false;
        bytes = bytes.sliced(i);
    }
    utf8_.feed(bytes);
    gbk_.feed(bytes);
}

TextReading TextReadings::judge() const {
    if (ascii_) return TextReading::Ascii;
    const bool utf8 = utf8_.valid();
    const bool gbk = gbk_.valid();
    if (!utf8 && !gbk) return TextReading::Neither;
    if (!gbk) return TextReading::Utf8;
    if (!utf8) return TextReading::Gbk;
    // Both readings are valid: the one that gives clearly fewer characters
    // no bill holds is the text's.
    const qint64 u = utf8_.unlikely();
    const qint64 g = gbk_.unlikely();
    if (u < g && 2 * u <= g) return TextReading::Utf8;
    if (g < u && 2 * g <= u) return TextReading::Gbk;
    return TextReading::Either;
}

std::optional<QString> Decode_Cp936(QByteArrayView bytes, QStringDecoder& decoder) {
    GbkCheck form;
    form.feed(bytes);
    if (!form.valid()) return std::nullopt;
    // GB18030 has no single byte 0x80; code page 936 writes the euro sign
    // so, which GB18030 writes A2 E3. A byte 0x80 may also end a character
    // of two bytes, so the characters are walked to find the euro signs.
    QByteArray euros;
    if (bytes.contains('\x80')) {
        const auto* p = reinterpret_cast<const uchar*>(bytes.data());
        for (qsizetype i = 0; i < bytes.size();) {
            const uchar c = p[i];
            qsizetype length = 1;
            if (c >= 0x81 && c <= 0xFE)
                length = i + 1 < bytes.size() && p[i + 1] >= 0x30 && p[i + 1] <= 0x39 ? 4 : 2;
            if (c == 0x80)
                euros += "\xA2\xE3";
            else
                euros.append(bytes.sliced(i, std::min(length, bytes.size() - i)));
            i += length;
        }
        bytes = euros;
    }
    decoder.resetState();
    const QString text = decoder.decode(bytes);
    // A form that names no character reads as U+FFFD (whose own form is
    // 84 31 A4 37).
    if (decoder.hasError() ||
        (text.contains(QChar::ReplacementCharacter) && !bytes.contains("\x84\x31\xA4\x37")))
        return std::nullopt;
    return text;
}

namespace {

// Whether a Windows code page is one of single bytes a decoder may read.
bool singleBytePage(int page) {
    return page == 437 || page == 737 || page == 775 || (page >= 850 && page <= 869) || page == 874 ||
           (page >= 1250 && page <= 1258);
}

} // namespace

CodePageTexts::CodePageTexts(int codePage) : gbk_("GB18030") {
    if (codePage == 936 || codePage == 20936 || codePage == 54936)
        kind_ = Kind::Gbk;
    else if (codePage == 65001)
        kind_ = Kind::Utf8;
    else if (singleBytePage(codePage))
        single_ = QStringDecoder(QByteArray("CP" + QByteArray::number(codePage)).constData());
}

std::optional<QString> CodePageTexts::decode(QByteArrayView bytes) {
    TextReading reading = TextReading::Gbk;
    bool implausible = false; // every character of the reading one no bill holds
    if (kind_ == Kind::Utf8) {
        reading = TextReading::Utf8;
    } else if (kind_ == Kind::Judged) {
        TextReadings readings;
        readings.feed(bytes);
        reading = readings.judge();
        const Utf8Check& utf8 = readings.utf8();
        const GbkCheck& gbk = readings.gbk();
        implausible = reading == TextReading::Neither ||
                      (reading == TextReading::Gbk ? gbk.unlikely() == gbk.characters()
                                                   : utf8.unlikely() == utf8.characters());
    }
    if (implausible && reading != TextReading::Ascii && single_.isValid()) {
        single_.resetState();
        const QString text = single_.decode(bytes);
        if (!single_.hasError() && Unlikely_Characters(text) == 0) return text;
    }
    switch (reading) {
    case TextReading::Ascii:
        return QString::fromLatin1(bytes);
    case TextReading::Utf8:
    case TextReading::Either: {
        QStringDecoder utf8(QStringDecoder::Utf8);
        QString text = utf8.decode(bytes);
        if (utf8.hasError()) return std::nullopt;
        return text;
    }
    case TextReading::Gbk:
        if (!gbk_.isValid()) return QString::fromLocal8Bit(bytes);
        return Decode_Cp936(bytes, gbk_);
    case TextReading::Neither:
        break;
    }
    return std::nullopt;
}

void Throw_Unreadable_Text(const QString& file, const QString& where) {
    Throw_Damaged_File(file, QStringLiteral("%1既不是 UTF-8 或 GBK 文字，也不是表的代码页中的文字").arg(where));
}

qint64 Unlikely_Characters(QStringView text) {
    qint64 count = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        char32_t c = text[i].unicode();
        if (QChar::isHighSurrogate(c) && i + 1 < text.size() && text[i + 1].isLowSurrogate())
            c = QChar::surrogateToUcs4(char16_t(c), text[++i].unicode());
        if (c >= 0x80 && unlikelyCharacter(c)) ++count;
    }
    return count;
}

} // namespace jh::external
