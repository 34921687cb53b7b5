#pragma once

// Outside texts that do not say their encoding: what their bytes would be as
// UTF-8 and as GBK, and which of the two they are. Bytes of one encoding
// often also form the other (UTF-8 Chinese reads as GBK "寮犱笁" for 张三,
// GBK 郑伟 as UTF-8 "֣ΰ"), so validity alone does not tell them apart; the
// characters each reading gives do. A Chinese bill holds ASCII, Chinese
// characters (GB2312's above all), Chinese punctuation and a few symbols;
// a reading that gives Hebrew accents, Greek or Cyrillic letters, rare or
// private-use characters is the wrong one.

#include <QByteArrayView>
#include <QString>
#include <QStringDecoder>

#include <optional>

namespace jh::external {

// Whether bytes are valid UTF-8 (no overlong forms, surrogates or code
// points beyond U+10FFFF), fed piece by piece (a character may be split
// between two pieces), and how many of their characters no Chinese bill
// would hold.
class Utf8Check {
public:
    bool failed() const { return failed_; }
    // At the end of the text: a character cut short is not UTF-8.
    bool valid() const { return !failed_ && more_ == 0; }
    // The characters of two bytes or more read so far.
    qint64 characters() const { return characters_; }
    qint64 unlikely() const { return unlikely_; }
    void feed(QByteArrayView bytes);

private:
    bool failed_ = false;
    qint64 characters_ = 0;
    qint64 unlikely_ = 0;
    int more_ = 0;
    char32_t code_ = 0;
    uchar low_ = 0x80;
    uchar high_ = 0xBF;
};

// Whether bytes are GBK as code page 936 writes it (ASCII; 0x80, the euro
// sign; two bytes 81-FE then 40-7E or 80-FE) or GB18030's four-byte forms
// (81-FE, 30-39, 81-FE, 30-39), fed piece by piece, and how many of their
// characters lie outside GB2312's Chinese characters, symbols, punctuation
// and box drawing: rare characters, user-defined ones, kana, Greek and
// Cyrillic letters.
class GbkCheck {
public:
    bool failed() const { return failed_; }
    bool valid() const { return !failed_ && at_ == 0; }
    qint64 characters() const { return characters_; }
    qint64 unlikely() const { return unlikely_; }
    void feed(QByteArrayView bytes);

private:
    bool failed_ = false;
    int at_ = 0; // bytes of the current character seen
    uchar lead_ = 0;
    qint64 characters_ = 0;
    qint64 unlikely_ = 0;
};

// Which encoding a text without a byte-order mark is in, judged by its
// characters: Ascii (either), Utf8 or Gbk when only that reading is valid
// or plausible, Either when both are valid and neither reads worse than the
// other, Neither when no reading is valid.
enum class TextReading { Ascii, Utf8, Gbk, Either, Neither };

// The two readings of one text (a line, a field), fed piece by piece.
class TextReadings {
public:
    void feed(QByteArrayView bytes);
    TextReading judge() const;
    bool ascii() const { return ascii_; }
    // Whether each reading is valid at all, whatever its characters.
    bool utf8Valid() const { return utf8_.valid(); }
    bool gbkValid() const { return gbk_.valid(); }
    const Utf8Check& utf8() const { return utf8_; }
    const GbkCheck& gbk() const { return gbk_; }

private:
    bool ascii_ = true;
    Utf8Check utf8_;
    GbkCheck gbk_;
};

// Texts in GBK as code page 936 writes them (0x80 the euro sign, the
// four-byte forms of GB18030 too), with a decoder kept for many texts; none
// when the bytes are not GBK or a form names no character.
std::optional<QString> Decode_Cp936(QByteArrayView bytes, QStringDecoder& decoder);

// How many characters of a text no bill holds (see Utf8Check).
qint64 Unlikely_Characters(QStringView text);

// The texts of a table whose file names the Windows code page they are
// in (dBASE and FoxPro by a language driver or a .cpg file, Paradox in its
// header), all read the same way. The Chinese code pages are GBK and 65001
// UTF-8. Any other page is no sure guide: Chinese tables were long written
// under code pages 437 or 1252, so their texts are read as UTF-8 or GBK as
// their characters say (UTF-8 when both read as text). Only a text that is
// neither, or whose characters in both are all such as no bill holds while
// in a single-byte page the file names they are not, is read in that page.
class CodePageTexts {
public:
    // 0 for a table that names no code page.
    explicit CodePageTexts(int codePage);
    // The text of bytes; none for bytes that are text in no reading open to
    // the table.
    std::optional<QString> decode(QByteArrayView bytes);

private:
    enum class Kind { Gbk, Utf8, Judged };
    Kind kind_ = Kind::Judged;
    QStringDecoder gbk_;
    QStringDecoder single_; // the page named, when it is one of single bytes
};

// A text of no reading open to its table (see CodePageTexts), refused as
// damage to the table's file, `where` naming the text (a field's name, a
// row's field).
[[noreturn]] void Throw_Unreadable_Text(const QString& file, const QString& where);

// The text of bytes of the table in `file`; refused as above, `where()`
// called only then.
template <typename Where>
QString Read_Table_Text(CodePageTexts& texts, QByteArrayView bytes, const QString& file, const Where& where) {
    std::optional<QString> text = texts.decode(bytes);
    if (!text) Throw_Unreadable_Text(file, where());
    return *std::move(text);
}

} // namespace jh::external
