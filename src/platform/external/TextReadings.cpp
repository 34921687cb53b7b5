#include "platform/external/TextReadings.h"
#include "platform/external/ExternalReaders.h"

#include <cstring>
#include <limits>

namespace jh::external {
namespace {

// Scripts as words use them: Chinese characters, kana, bopomofo and Hangul
// are written together, and beside Latin letters ("A座", "T恤"); every other
// script keeps to its own words. Characters common to all scripts belong
// to none.
constexpr int kNoScript = 0;
constexpr int kEastAsian = 1;
constexpr int kLatin = 2;

int familyOf(char32_t c) {
    switch (QChar::script(c)) {
    case QChar::Script_Common:
    case QChar::Script_Inherited:
    case QChar::Script_Unknown:
        return kNoScript;
    case QChar::Script_Han:
    case QChar::Script_Hiragana:
    case QChar::Script_Katakana:
    case QChar::Script_Bopomofo:
    case QChar::Script_Hangul:
        return kEastAsian;
    case QChar::Script_Latin:
        return kLatin;
    default:
        return 100 + int(QChar::script(c));
    }
}

bool together(int a, int b) {
    return a == kNoScript || b == kNoScript || a == b || (a <= kLatin && b <= kLatin);
}

bool asciiLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// Marks that sit on symbols as much as on letters (variation selectors,
// the keycap and other marks for symbols), and the joiners inside words of
// some scripts: neither end a word nor need a letter.
bool transparent(char32_t c) {
    return (c >= 0xFE00 && c <= 0xFE0F) || (c >= 0xE0100 && c <= 0xE01EF) || (c >= 0x20D0 && c <= 0x20FF) ||
           c == 0x200C || c == 0x200D;
}

// Whether a GBK character of two bytes is one of GB2312's Chinese
// characters, punctuation, numbers, fullwidth forms, letters, pinyin or box
// drawing.
bool likelyGbk(uchar lead, uchar trail) {
    if (trail < 0xA1 || trail == 0xFF) return false; // GBK's rare characters and user-defined ones
    if (lead <= 0xA9) return lead >= 0xA1;
    if (lead <= 0xAF) return false; // user-defined
    if (lead <= 0xF7) return !(lead == 0xD7 && trail >= 0xFA);
    return false; // user-defined
}

// A character standing for a likely GBK character in its words: a Chinese
// character, a letter of its script, or a symbol; 0 for a rare one.
char32_t gbkStandIn(uchar lead, uchar trail) {
    if (!likelyGbk(lead, trail)) return 0;
    constexpr char32_t symbol = 0x3000;
    switch (lead) {
    case 0xA1:
    case 0xA2:
    case 0xA9:
        return symbol;
    case 0xA3: // fullwidth ASCII
        return (trail >= 0xC1 && trail <= 0xDA) || (trail >= 0xE1 && trail <= 0xFA) ? 0xFF21 : symbol;
    case 0xA4:
        return trail <= 0xF3 ? 0x3042 : 0; // hiragana
    case 0xA5:
        return trail <= 0xF6 ? 0x30A2 : 0; // katakana
    case 0xA6:
        return trail <= 0xB8 || (trail >= 0xC1 && trail <= 0xD8) ? 0x03B1 : symbol; // Greek
    case 0xA7:
        return trail <= 0xC1 || (trail >= 0xD1 && trail <= 0xF1) ? 0x0430 : 0; // Cyrillic
    case 0xA8:
        if (trail <= 0xC0) return 0x00E0; // pinyin
        return trail >= 0xC5 && trail <= 0xE9 ? 0x3105 : 0; // bopomofo
    default:
        return 0x4E00;
    }
}

} // namespace

namespace {

// What a character is to words: a letter, a mark, rare, transparent (see
// above) or anything else (which ends a word), and its script.
enum class Role : quint8 { Other, Letter, Mark, Rare, Transparent };

struct CharacterRole {
    Role role = Role::Other;
    int family = kNoScript;
};

CharacterRole roleOf(char32_t c) {
    if (transparent(c)) return {Role::Transparent, kNoScript};
    switch (QChar::category(c)) {
    case QChar::Letter_Uppercase:
    case QChar::Letter_Lowercase:
    case QChar::Letter_Titlecase:
    case QChar::Letter_Modifier:
    case QChar::Letter_Other:
        return {Role::Letter, familyOf(c)};
    case QChar::Mark_NonSpacing:
    case QChar::Mark_SpacingCombining:
    case QChar::Mark_Enclosing:
        return {Role::Mark, familyOf(c)};
    case QChar::Other_Control:
    case QChar::Other_PrivateUse:
    case QChar::Other_NotAssigned:
    case QChar::Other_Surrogate:
        return {Role::Rare, kNoScript};
    default:
        return {Role::Other, kNoScript};
    }
}

// The roles of the characters of two bytes in UTF-8 (the alphabets), looked
// up once.
struct SmallRoles {
    CharacterRole roles[0x800];
    SmallRoles() {
        for (char32_t c = 0; c < 0x800; ++c)
            roles[c] = roleOf(c);
    }
};

CharacterRole lookUp(char32_t c) {
    if (c < 0x800) {
        static const SmallRoles small;
        return small.roles[c];
    }
    if (c >= 0x4E00 && c <= 0x9FFF) return {Role::Letter, kEastAsian}; // Chinese characters
    return roleOf(c);
}

} // namespace

void Words::add(char32_t c) {
    if (c < 0x80) {
        if (!asciiLetter(char(c))) {
            if (family_ != kNoScript || letters_ > 0 || broken_ || afterLetter_) endWord();
            return;
        }
        if (!together(family_, kLatin)) broken_ = true;
        if (family_ == kNoScript) family_ = kLatin;
        ++asciiLetters_;
        afterLetter_ = true;
        return;
    }
    const CharacterRole r = lookUp(c);
    switch (r.role) {
    case Role::Letter:
        if (!together(family_, r.family)) broken_ = true;
        if (family_ == kNoScript || r.family == kEastAsian) family_ = r.family;
        ++letters_;
        afterLetter_ = true;
        return;
    case Role::Mark:
        // A mark sits on the letter before it, of its own script.
        if (!afterLetter_ || (r.family != kNoScript && family_ != kNoScript && r.family != family_)) broken_ = true;
        return;
    case Role::Rare:
        endWord();
        ++tally_.rare;
        return;
    case Role::Transparent:
        return;
    case Role::Other:
        return endWord();
    }
}

void Words::addAscii(const char* p, qsizetype n) {
    // Letters that go on with the word being read.
    qsizetype i = 0;
    while (i < n && asciiLetter(p[i]))
        ++i;
    if (i > 0) {
        if (!together(family_, kLatin)) broken_ = true;
        if (family_ == kNoScript) family_ = kLatin;
        asciiLetters_ += i;
        afterLetter_ = true;
    }
    if (i == n) return;
    endWord();
    // Words of ASCII letters alone count for nothing: only the one the
    // text ends in may go on.
    qsizetype trailing = 0;
    while (trailing < n - i && asciiLetter(p[n - 1 - trailing]))
        ++trailing;
    if (trailing > 0) {
        family_ = kLatin;
        asciiLetters_ = trailing;
        afterLetter_ = true;
    }
}

qint64* Words::verdict(Tally& t) const {
    if (broken_) return &t.broken;
    if (letters_ == 0) return nullptr; // ASCII alone, or nothing
    if (family_ == kEastAsian) return &t.sound;
    // Accented letters come inside words of plain ones.
    if (family_ == kLatin) return asciiLetters_ > 0 ? &t.sound : &t.lone;
    if (family_ == kNoScript) return &t.lone;
    return letters_ > 1 ? &t.sound : &t.lone;
}

void Words::breakWord() {
    broken_ = true;
}

void Words::endWord() {
    if (qint64* count = verdict(tally_)) ++*count;
    family_ = kNoScript;
    letters_ = 0;
    asciiLetters_ = 0;
    broken_ = false;
    afterLetter_ = false;
}

Words::Tally Words::tally() const {
    Tally t = tally_;
    if (qint64* count = verdict(t)) ++*count;
    return t;
}

void Utf8Check::feed(QByteArrayView bytes) {
    const auto* p = reinterpret_cast<const uchar*>(bytes.data());
    const qsizetype n = bytes.size();
    for (qsizetype i = 0; i < n && !failed_;) {
        if (more_ == 0) {
            if (p[i] < 0x80) {
                // A run of ASCII, eight bytes at a time.
                qsizetype end = i + 1;
                for (quint64 eight = 0; end + 8 <= n; end += 8) {
                    std::memcpy(&eight, p + end, 8);
                    if (eight & 0x8080808080808080ull) break;
                }
                while (end < n && p[end] < 0x80)
                    ++end;
                words_.addAscii(reinterpret_cast<const char*>(p + i), end - i);
                i = end;
                continue;
            }
            const uchar c = p[i++];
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
            words_.add(code_);
        }
    }
}

void GbkCheck::character(uchar lead, uchar trail) {
    ++characters_;
    if (const char32_t standIn = gbkStandIn(lead, trail))
        words_.add(standIn);
    else
        words_.add(0xE000); // rare: counted as a private-use character
}

void GbkCheck::feed(QByteArrayView bytes) {
    if (wordsKept_)
        walk<true>(bytes);
    else
        walk<false>(bytes);
}

template <bool kWords> void GbkCheck::walk(QByteArrayView bytes) {
    for (const char ch : bytes) {
        if (failed_) return;
        const uchar c = uchar(ch);
        switch (at_) {
        case 0:
            if (c >= 0x81 && c <= 0xFE) {
                at_ = 1;
                lead_ = c;
            } else if (c == 0x80) {
                ++characters_;
                if constexpr (kWords) words_.add(0x20AC); // the euro sign
            } else if (c > 0x80) {
                failed_ = true;
            } else if constexpr (kWords) {
                words_.add(c);
                // A euro sign glued to the letters of a word is what a
                // single-byte page's letter at 0x80 reads as in GBK ("Ça"
                // of code page 437 as "€a"), not a price.
                if (afterEuro_ && asciiLetter(char(c))) words_.breakWord();
            }
            afterEuro_ = c == 0x80;
            break;
        case 1:
            if ((c >= 0x40 && c <= 0x7E) || (c >= 0x80 && c <= 0xFE)) {
                at_ = 0;
                if constexpr (kWords)
                    character(lead_, c);
                else
                    ++characters_;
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
                // GB18030's own: rare characters and other scripts.
                if constexpr (kWords)
                    character(0, 0);
                else
                    ++characters_;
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
        if (i == n) {
            // A letter the piece ends in may begin the word of the text's
            // first byte beyond ASCII.
            if (n > 0) letterBefore_ = asciiLetter(p[n - 1]);
            return;
        }
        ascii_ = false;
        // The ASCII before it reads alike either way and is skipped, but not
        // the word it is in: "José" is a word of Latin letters, not a lone
        // "é". A word's verdict asks only whether it has ASCII letters, so
        // one of them stands for all.
        if (i > 0 ? asciiLetter(p[i - 1]) : letterBefore_) {
            utf8_.feed("a");
            gbk_.feed("a");
        }
        bytes = bytes.sliced(i);
    }
    utf8_.feed(bytes);
    // Not UTF-8: the rest of the GBK reading only needs to be valid.
    if (forJudging_ && utf8_.failed()) gbk_.stopWords();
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
    GbkCheck form(false);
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

// The decoder of a Windows or DOS code page by the name this machine's
// converters (ICU's) know it under; empty for one that is not read.
// ICU's "CP874", "CP932", "CP949" and "CP950" are IBM's pages of those
// numbers, not Windows': the Windows ones are named.
QByteArray decoderName(int page) {
    switch (page) {
    case 437: case 737: case 775: case 850: case 852: case 855: case 857: case 860: case 861:
    case 862: case 863: case 864: case 865: case 866: case 869:
        return "CP" + QByteArray::number(page);
    case 874: case 932: case 949: case 950:
    case 1250: case 1251: case 1252: case 1253: case 1254: case 1255: case 1256: case 1257: case 1258:
        return "windows-" + QByteArray::number(page);
    case 10000:
        return "macintosh";
    case 10006:
        return "x-mac-greek";
    case 10007:
        return "x-mac-cyrillic";
    case 10029:
        return "x-mac-centraleurroman";
    default:
        return {};
    }
}

// Kamenický (895), the Czech and Slovak DOS page: code page 437 with the
// letters of those languages in place of its accented letters from 0x80 to
// 0xAF; none where this machine has no 437.
QString kamenicky() {
    QStringDecoder cp437("CP437");
    if (!cp437.isValid()) return {};
    QByteArray all(256, '\0');
    for (int b = 0; b < 256; ++b)
        all[b] = char(b);
    QString table = cp437.decode(all);
    if (cp437.hasError() || table.size() != 256) return {};
    const char16_t letters[] = u"ČüéďäĎŤčěĚĹÍľĺÄÁ" u"ÉžŽôöÓůÚýÖÜŠĽÝŘť" u"áíóúňŇŮÔšřŕŔ¼§«»";
    for (int i = 0; i < 0x30; ++i)
        table[0x80 + i] = QChar(letters[i]);
    return table;
}

} // namespace

CodePageTexts::CodePageTexts(int codePage) : page_(codePage), gbk_("GB18030") {
    if (codePage == 936 || codePage == 20936 || codePage == 54936)
        kind_ = Kind::Gbk;
    else if (codePage == 65001)
        kind_ = Kind::Utf8;
    else if (codePage == 895)
        table_ = kamenicky();
    else if (const QByteArray name = decoderName(codePage); !name.isEmpty())
        // Stateless: a character cut short at a text's end is an error,
        // not kept for a next text.
        own_ = QStringDecoder(name.constData(), QStringConverter::Flag::Stateless);
    chineseDefault_ = codePage == 0 || codePage == 437 || codePage == 850 || codePage == 1252;
    // A page of another script, or one this machine cannot read, is no
    // page of the Chinese defaults: its texts are the page's or UTF-8.
    if (!chineseDefault_ && kind_ == Kind::Judged) kind_ = Kind::Page;
}

std::optional<QString> CodePageTexts::decode(QByteArrayView bytes, ColumnWriter column) {
    auto utf8Text = [&]() -> std::optional<QString> {
        QStringDecoder utf8(QStringDecoder::Utf8, QStringConverter::Flag::Stateless);
        QString text = utf8.decode(bytes);
        if (utf8.hasError()) return std::nullopt;
        return text;
    };
    auto gbkText = [&]() -> std::optional<QString> {
        if (!gbk_.isValid()) return QString::fromLocal8Bit(bytes);
        return Decode_Cp936(bytes, gbk_);
    };
    // A byte a page of single bytes leaves unassigned reads as a control
    // character of C1 or a private-use one: no text of the page holds it.
    // The private-use characters of Big5, Shift-JIS and Korean are their
    // user-defined ones (a rare name's character made for it), read as
    // Windows reads them.
    const bool userDefined = page_ == 932 || page_ == 949 || page_ == 950;
    auto pageText = [&]() -> std::optional<QString> {
        if (!table_.isEmpty()) {
            QString text(bytes.size(), Qt::Uninitialized);
            for (qsizetype i = 0; i < bytes.size(); ++i)
                text[i] = table_[uchar(bytes[i])];
            return text;
        }
        if (!own_.isValid()) return std::nullopt;
        own_.resetState();
        QString text = own_.decode(bytes);
        if (own_.hasError()) return std::nullopt;
        for (const QChar c : std::as_const(text))
            if ((c.unicode() >= 0x80 && c.unicode() <= 0x9F) ||
                (c.category() == QChar::Other_PrivateUse && !userDefined) ||
                c.category() == QChar::Other_NotAssigned)
                return std::nullopt;
        return text;
    };
    if (kind_ == Kind::Utf8) return utf8Text();
    if (kind_ == Kind::Gbk) return gbkText();

    TextReadings readings;
    readings.feed(bytes);
    if (readings.ascii()) return QString::fromLatin1(bytes);
    const bool utf8Valid = readings.utf8Valid();
    const bool gbkValid = readings.gbkValid();
    const Words::Tally utf8 = readings.utf8().words();
    const Words::Tally gbk = readings.gbk().words();
    // Valid UTF-8 whose words are all sound: no other encoding forms
    // such words by chance.
    if (utf8Valid && utf8.bad() == 0 && utf8.lone == 0) return utf8Text();
    // A text whose UTF-8 reading is only lone letters ("ðþ") cannot tell
    // by itself; the other texts its writer put in the column can.
    if (column == ColumnWriter::Utf8 && utf8Valid && utf8.bad() == 0) return utf8Text();
    // A page named on purpose: its texts are in it.
    if (kind_ == Kind::Page) return pageText();

    std::optional<QString> page = pageText();
    const Words::Tally pageWords = page ? Words_Of(*page) : Words::Tally();
    const bool gbkFair = gbkValid && gbk.bad() == 0;
    if (gbkFair) return gbkText();
    if (page && pageWords.bad() == 0) return page;
    if (utf8Valid && utf8.bad() == 0) return utf8Text();
    // Every reading has broken words or rare characters: the one with
    // fewest, in the order above.
    qint64 best = std::numeric_limits<qint64>::max();
    int which = -1; // 0 GBK, 1 the page, 2 UTF-8
    auto consider = [&](bool valid, qint64 bad, int reading) {
        if (valid && bad < best) {
            best = bad;
            which = reading;
        }
    };
    consider(gbkValid, gbk.bad(), 0);
    consider(page.has_value(), pageWords.bad(), 1);
    consider(utf8Valid, utf8.bad(), 2);
    switch (which) {
    case 0:
        return gbkText();
    case 1:
        return page;
    case 2:
        return utf8Text();
    default:
        return std::nullopt;
    }
}

ColumnWriter CodePageTexts::Column::writer() const {
    return utf8Sound_ > 0 && !other_ ? ColumnWriter::Utf8 : ColumnWriter::Unknown;
}

void CodePageTexts::Column::add(QByteArrayView bytes) {
    if (other_) return;
    TextReadings readings;
    readings.feed(bytes);
    if (readings.ascii()) return;
    const Words::Tally utf8 = readings.utf8().words();
    if (!readings.utf8Valid() || utf8.bad() > 0)
        other_ = true;
    else if (utf8.lone == 0)
        ++utf8Sound_;
}

void Throw_Unreadable_Text(const QString& file, const QString& where, int codePage) {
    if (codePage == 65001)
        Throw_Damaged_File(file, QStringLiteral("%1不是 UTF-8 文字（表的代码页是 65001）").arg(where));
    if (codePage == 936 || codePage == 20936 || codePage == 54936)
        Throw_Damaged_File(file, QStringLiteral("%1不是 GBK 文字（表的代码页是 %2）").arg(where).arg(codePage));
    if (codePage != 0 && codePage != 437 && codePage != 850 && codePage != 1252) {
        if (decoderName(codePage).isEmpty() && codePage != 895)
            Throw_Damaged_File(file, QStringLiteral("%1既不是 UTF-8 文字，本程序也读不了表的代码页 %2")
                                         .arg(where)
                                         .arg(codePage));
        Throw_Damaged_File(file, QStringLiteral("%1既不是 UTF-8 文字，也不是表的代码页 %2 中的文字")
                                     .arg(where)
                                     .arg(codePage));
    }
    Throw_Damaged_File(file, QStringLiteral("%1既不是 UTF-8 或 GBK 文字，也不是表的代码页中的文字").arg(where));
}

Words::Tally Words_Of(QStringView text) {
    Words words;
    for (qsizetype i = 0; i < text.size(); ++i) {
        char32_t c = text[i].unicode();
        if (QChar::isHighSurrogate(c) && i + 1 < text.size() && text[i + 1].isLowSurrogate())
            c = QChar::surrogateToUcs4(char16_t(c), text[++i].unicode());
        words.add(c);
    }
    return words.tally();
}

} // namespace jh::external
