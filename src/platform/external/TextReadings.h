#pragma once

// Outside texts that do not say their encoding: what their bytes would be as
// UTF-8 and as GBK, and which of the two they are. Bytes of one encoding
// often also form the other (UTF-8 Chinese reads as GBK "寮犱笁" for 张三,
// GBK 郑伟 as UTF-8 "֣ΰ"), so validity alone does not tell them apart; the
// words each reading gives do. Text in any script is written in words of
// that script: Chinese characters, Russian or Greek names, accented letters
// inside Latin words. Bytes read in the wrong encoding give letters of
// mixed scripts side by side, combining marks with no letter to sit on,
// lone letters in place of words, rare, private-use and unassigned
// characters.

#include <QByteArrayView>
#include <QString>
#include <QStringDecoder>

#include <optional>

namespace jh::external {

// The words of a text, fed character by character, and what they say of
// the encoding it was read in: words of one script (sound), words of a
// single letter outside Chinese and of accented Latin letters alone (lone:
// "ë" is UTF-8's reading of GBK's 毛, but also a word of its own), words of
// letters of scripts that are never written together or of marks with no
// letter under them (broken), and rare characters (controls, private-use
// and unassigned code points).
class Words {
public:
    struct Tally {
        qint64 sound = 0;
        qint64 lone = 0;
        qint64 broken = 0;
        qint64 rare = 0;
        // What no text in the right encoding would hold.
        qint64 bad() const { return broken + rare; }
    };

    void add(char32_t c);
    // ASCII alone, several characters at a time.
    void addAscii(const char* p, qsizetype n);
    // The word being read is broken whatever its letters.
    void breakWord();
    // The counts with the word being read ended (the text may go on).
    Tally tally() const;

private:
    void endWord();
    // The count of `t` the word being read adds to; none for a word of
    // ASCII alone.
    qint64* verdict(Tally& t) const;

    Tally tally_;
    int family_ = 0;          // the script of the word's letters (0: none yet)
    qint64 letters_ = 0;      // its letters beyond ASCII
    qint64 asciiLetters_ = 0; // its ASCII letters
    bool broken_ = false;
    bool afterLetter_ = false; // a mark may follow
};

// Whether bytes are valid UTF-8 (no overlong forms, surrogates or code
// points beyond U+10FFFF), fed piece by piece (a character may be split
// between two pieces), and what the words of the text are.
class Utf8Check {
public:
    bool failed() const { return failed_; }
    // At the end of the text: a character cut short is not UTF-8.
    bool valid() const { return !failed_ && more_ == 0; }
    // The characters of two bytes or more read so far.
    qint64 characters() const { return characters_; }
    Words::Tally words() const { return words_.tally(); }
    // Broken words and rare characters: what UTF-8 text would not hold.
    qint64 unlikely() const { return words_.tally().bad(); }
    void feed(QByteArrayView bytes);

private:
    bool failed_ = false;
    qint64 characters_ = 0;
    int more_ = 0;
    char32_t code_ = 0;
    uchar low_ = 0x80;
    uchar high_ = 0xBF;
    Words words_;
};

// Whether bytes are GBK as code page 936 writes it (ASCII; 0x80, the euro
// sign; two bytes 81-FE then 40-7E or 80-FE) or GB18030's four-byte forms
// (81-FE, 30-39, 81-FE, 30-39), fed piece by piece, and what the words of
// the text are: GB2312's Chinese characters, symbols and punctuation, its
// kana, Greek and Cyrillic letters as words of their scripts; its rare
// characters outside GB2312, user-defined ones and the four-byte forms
// are rare.
class GbkCheck {
public:
    // Without `words`, only whether the bytes are GBK (words() says
    // nothing).
    explicit GbkCheck(bool words = true) : wordsKept_(words) {}
    // From here on only whether the bytes are GBK.
    void stopWords() { wordsKept_ = false; }
    bool failed() const { return failed_; }
    bool valid() const { return !failed_ && at_ == 0; }
    qint64 characters() const { return characters_; }
    Words::Tally words() const { return words_.tally(); }
    qint64 unlikely() const { return words_.tally().bad(); }
    void feed(QByteArrayView bytes);

private:
    void character(uchar lead, uchar trail);
    template <bool kWords> void walk(QByteArrayView bytes);

    bool wordsKept_ = true;
    bool failed_ = false;
    int at_ = 0; // bytes of the current character seen
    uchar lead_ = 0;
    bool afterEuro_ = false; // the character before is the euro sign
    qint64 characters_ = 0;
    Words words_;
};

// Which encoding a text without a byte-order mark is in, judged by its
// characters: Ascii (either), Utf8 or Gbk when only that reading is valid
// or plausible, Either when both are valid and neither reads worse than the
// other, Neither when no reading is valid.
enum class TextReading { Ascii, Utf8, Gbk, Either, Neither };

// The two readings of one text (a line, a field), fed piece by piece.
class TextReadings {
public:
    TextReadings() = default;
    // For judge() alone: the words of the GBK reading matter only while
    // the UTF-8 one is valid, and are not tallied once it is not.
    struct ForJudging {};
    explicit TextReadings(ForJudging) : forJudging_(true) {}
    void feed(QByteArrayView bytes);
    TextReading judge() const;
    bool ascii() const { return ascii_; }
    // Whether each reading is valid at all, whatever its characters.
    bool utf8Valid() const { return utf8_.valid(); }
    bool gbkValid() const { return gbk_.valid(); }
    const Utf8Check& utf8() const { return utf8_; }
    const GbkCheck& gbk() const { return gbk_; }

private:
    bool forJudging_ = false;
    bool ascii_ = true;
    bool letterBefore_ = false; // the ASCII so far ends in a letter
    Utf8Check utf8_;
    GbkCheck gbk_;
};

// Texts in GBK as code page 936 writes them (0x80 the euro sign, the
// four-byte forms of GB18030 too), with a decoder kept for many texts; none
// when the bytes are not GBK or a form names no character.
std::optional<QString> Decode_Cp936(QByteArrayView bytes, QStringDecoder& decoder);

// The words of a decoded text (see Words).
Words::Tally Words_Of(QStringView text);

// What the other texts of a column say of the encoding their writer used:
// Utf8 when they are all valid UTF-8 without broken words or rare
// characters and some of them are sound UTF-8 words; else nothing.
enum class ColumnWriter { Unknown, Utf8 };

// The texts of a table whose file names the code page they are in (dBASE
// and FoxPro by a language driver or a .cpg file, Paradox in its header),
// all read the same way. The Chinese code pages are GBK and 65001 UTF-8. A
// text that is valid UTF-8 whose words are all sound is UTF-8 in any table
// (no other encoding forms such words by chance); one whose UTF-8 reading
// is only lone letters ("ðþ") is UTF-8 when the other texts of its column
// are. Chinese tables were long written under code pages 437, 850 or 1252,
// and with no page named at all, so in those a text whose GBK reading is
// sound is GBK (GBK's Cyrillic too), and the page's own reading comes
// next; a text in no reading without broken words or rare characters takes
// the valid one with fewest. Any other page (the DOS and Windows pages of
// other scripts, Big5, Shift-JIS, Korean, Thai, the Macintosh pages) is
// named on purpose: its texts are in it, and one not valid in it is
// refused.
class CodePageTexts {
public:
    // 0 for a table that names no code page.
    explicit CodePageTexts(int codePage);
    int codePage() const { return page_; }
    // Whether the texts of a column need their column to be read (see
    // Column): only where one may be UTF-8 or something else.
    bool judged() const { return kind_ != Kind::Gbk && kind_ != Kind::Utf8; }
    // The text of bytes; none for bytes that are text in no reading open to
    // the table.
    std::optional<QString> decode(QByteArrayView bytes, ColumnWriter column = ColumnWriter::Unknown);

    // The texts of one column, fed one by one before they are read.
    class Column {
    public:
        void add(QByteArrayView bytes);
        ColumnWriter writer() const;

    private:
        qint64 utf8Sound_ = 0;
        bool other_ = false; // a text that is not clean UTF-8
    };

private:
    enum class Kind { Gbk, Utf8, Judged, Page };
    int page_ = 0;
    Kind kind_ = Kind::Judged;
    // Whether the page is one Chinese tables were written under.
    bool chineseDefault_ = true;
    QStringDecoder gbk_;
    QStringDecoder own_; // the page named, when this machine reads it
    QString table_;      // or the characters of its 256 bytes
};

// A text of no reading open to its table (see CodePageTexts), refused as
// damage to the table's file, `where` naming the text (a field's name, a
// row's field).
[[noreturn]] void Throw_Unreadable_Text(const QString& file, const QString& where, int codePage);

// The text of bytes of the table in `file`; refused as above, `where()`
// called only then.
template <typename Where>
QString Read_Table_Text(CodePageTexts& texts, QByteArrayView bytes, const QString& file, const Where& where,
                        ColumnWriter column = ColumnWriter::Unknown) {
    std::optional<QString> text = texts.decode(bytes, column);
    if (!text) Throw_Unreadable_Text(file, where(), texts.codePage());
    return *std::move(text);
}

} // namespace jh::external
