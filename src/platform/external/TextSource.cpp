#include "platform/external/ExternalReaders.h"
#include "platform/external/TextReadings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

#include <algorithm>
#include <cstring>
#include <functional>
#include <limits>
#include <optional>

namespace jh::external {
namespace {

// A text table is read in pieces of this size, never whole.
constexpr qint64 kPiece = qint64(1) << 20;

// The most columns a text table may have: more than any other source the
// program reads can have (Access and Paradox tables keep 255, a worksheet
// 256), and far more than a bill has items. A first line of a million
// separators is refused rather than read as a million columns.
constexpr qsizetype kMostColumns = 4096;

// The longest record (a line, or lines joined inside quotes) a text table
// may have, in the bytes of its text: no table of bills has a line of
// millions of characters, and a record must reach the program whole in one
// message of the reader (64 MiB, a GBK text growing by half in UTF-8) while
// the reader holds it several times over. A longer one is refused as soon
// as it passes this, rather than read to its end.
constexpr qsizetype kLongestRecord = qsizetype(16) << 20;

// The separator of a text table: a tab for .tab files; otherwise the first of
// tab, semicolon and comma found outside quotes on the first line, a comma
// when none is. Fed the text piece by piece.
class SeparatorFinder {
public:
    explicit SeparatorFinder(const QString& fileName) {
        if (fileName.endsWith(QStringLiteral(".tab"), Qt::CaseInsensitive)) found_ = '\t';
        done_ = found_ != 0;
    }
    bool done() const { return done_; }
    char separator() const { return found_ ? found_ : ','; }
    void feed(QByteArrayView text) {
        for (const char c : text) {
            if (done_) return;
            if (c == '"') quoted_ = !quoted_;
            if (quoted_) continue;
            if (c == '\n' || c == '\r') done_ = true;
            if (c == '\t' || c == ';' || c == ',') {
                found_ = c;
                done_ = true;
            }
        }
    }

private:
    char found_ = 0;
    bool quoted_ = false;
    bool done_ = false;
};

// The encoding of each line of a text without a byte-order mark, judged by
// the words each reading gives (see TextReadings.h), fed piece by
// piece: a line feed is never part of a UTF-8 or GBK character, so each
// line is judged on its own. A line of ASCII alone is either.
class LineEncodings {
public:
    void feed(QByteArrayView piece) {
        // A piece of ASCII alone, after a line of ASCII so far, is lines
        // either encoding reads alike: they are only counted.
        if (line_.ascii() && isAscii(piece)) {
            const qsizetype last = piece.lastIndexOf('\n');
            if (last >= 0) {
                lineNo_ += std::count(piece.cbegin(), piece.cend(), '\n');
                bytes_.resize(0);
                line_ = TextReadings(TextReadings::ForJudging{});
            }
            // The line the piece ends in goes on in the next: a word its
            // letters begin is judged whole.
            line_.feed(piece.sliced(last + 1));
            keep(piece.sliced(last + 1));
            return;
        }
        while (!piece.isEmpty()) {
            const qsizetype end = piece.indexOf('\n');
            const QByteArrayView part = end < 0 ? piece : piece.first(end);
            line_.feed(part);
            keep(part);
            if (end < 0) return;
            endLine();
            piece = piece.sliced(end + 1);
        }
    }
    void finish() { endLine(); }

    // Lines counted from 1; 0 for none.
    qint64 firstNotUtf8() const { return notUtf8_; }
    qint64 firstNeither() const { return neither_; }
    // The first line that is UTF-8: preferably one that cannot be GBK at
    // all, else one whose GBK reading gives characters no bill holds.
    qint64 firstUtf8() const { return utf8Only_ ? utf8Only_ : utf8_; }
    // The first line that is GBK, in the same way.
    qint64 firstGbk() const { return gbkOnly_ ? gbkOnly_ : gbk_; }
    // Lines that read as plausible text either way, differently.
    const QList<qint64>& eitherLines() const { return either_; }
    qint64 eitherCount() const { return eitherCount_; }
    // The first such line's bytes (its start).
    const QByteArray& firstEither() const { return firstEither_; }

private:
    static constexpr qsizetype kShown = 120;
    static constexpr qsizetype kLinesNamed = 5;

    static bool isAscii(QByteArrayView bytes) {
        const char* p = bytes.data();
        const qsizetype n = bytes.size();
        qsizetype i = 0;
        for (; i + 8 <= n; i += 8) {
            quint64 eight = 0;
            std::memcpy(&eight, p + i, 8);
            if (eight & 0x8080808080808080ull) return false;
        }
        for (; i < n; ++i)
            if (uchar(p[i]) >= 0x80) return false;
        return true;
    }

    // The start of the line being read, kept for a message until a line
    // reads either way.
    void keep(QByteArrayView part) {
        if (!eitherCount_ && bytes_.size() < kShown)
            bytes_.append(part.first(std::min(part.size(), kShown - bytes_.size())));
    }

    void endLine() {
        ++lineNo_;
        if (!line_.ascii()) {
            if (!line_.utf8Valid() && !notUtf8_) notUtf8_ = lineNo_;
            switch (line_.judge()) {
            case TextReading::Neither:
                if (!neither_) neither_ = lineNo_;
                break;
            case TextReading::Utf8:
                if (!utf8_) utf8_ = lineNo_;
                if (!line_.gbkValid() && !utf8Only_) utf8Only_ = lineNo_;
                break;
            case TextReading::Gbk:
                if (!gbk_) gbk_ = lineNo_;
                if (!line_.utf8Valid() && !gbkOnly_) gbkOnly_ = lineNo_;
                break;
            case TextReading::Either:
                if (either_.size() < kLinesNamed) either_.append(lineNo_);
                if (!eitherCount_++) firstEither_ = bytes_;
                break;
            case TextReading::Ascii:
                break;
            }
        }
        line_ = TextReadings(TextReadings::ForJudging{});
        bytes_.resize(0);
    }

    qint64 lineNo_ = 0;
    TextReadings line_{TextReadings::ForJudging{}};
    QByteArray bytes_; // the start of the line being read
    qint64 notUtf8_ = 0;
    qint64 neither_ = 0;
    qint64 utf8_ = 0;
    qint64 utf8Only_ = 0;
    qint64 gbk_ = 0;
    qint64 gbkOnly_ = 0;
    QList<qint64> either_;
    qint64 eitherCount_ = 0;
    QByteArray firstEither_;
};

// UTF-16 text, fed piece by piece, as UTF-8: a unit or a surrogate pair may
// be split between two pieces. False for what is not UTF-16 (a surrogate
// alone), or, at the end, a unit cut short.
class Utf16ToUtf8 {
public:
    explicit Utf16ToUtf8(bool bigEndian) : bigEndian_(bigEndian) {}

    bool feed(QByteArrayView bytes, QByteArray& out) {
        out.resize(0);
        qsizetype i = 0;
        if (odd_ >= 0 && !bytes.isEmpty()) {
            if (!unit(bigEndian_ ? char16_t(odd_ << 8 | uchar(bytes[0]))
                                 : char16_t(uchar(bytes[0]) << 8 | odd_),
                      out))
                return false;
            odd_ = -1;
            i = 1;
        }
        for (; i + 1 < bytes.size(); i += 2) {
            const uchar a = uchar(bytes[i]);
            const uchar b = uchar(bytes[i + 1]);
            if (!unit(bigEndian_ ? char16_t(a << 8 | b) : char16_t(b << 8 | a), out)) return false;
        }
        if (i < bytes.size()) odd_ = uchar(bytes[i]);
        return true;
    }
    bool finished() const { return odd_ < 0 && high_ == 0; }

private:
    bool unit(char16_t u, QByteArray& out) {
        char32_t code = u;
        if (high_) {
            if (u < 0xDC00 || u > 0xDFFF) return false;
            code = 0x10000 + ((char32_t(high_) - 0xD800) << 10) + (u - 0xDC00);
            high_ = 0;
        } else if (u >= 0xD800 && u <= 0xDBFF) {
            high_ = u;
            return true;
        } else if (u >= 0xDC00 && u <= 0xDFFF) {
            return false;
        }
        if (code < 0x80) {
            out += char(code);
        } else if (code < 0x800) {
            out += char(0xC0 | (code >> 6));
            out += char(0x80 | (code & 0x3F));
        } else if (code < 0x10000) {
            out += char(0xE0 | (code >> 12));
            out += char(0x80 | ((code >> 6) & 0x3F));
            out += char(0x80 | (code & 0x3F));
        } else {
            out += char(0xF0 | (code >> 18));
            out += char(0x80 | ((code >> 12) & 0x3F));
            out += char(0x80 | ((code >> 6) & 0x3F));
            out += char(0x80 | (code & 0x3F));
        }
        return true;
    }

    bool bigEndian_;
    int odd_ = -1;      // a byte of a unit whose other byte is in the next piece
    char16_t high_ = 0; // the first unit of a surrogate pair
};

// Splits delimited text, fed piece by piece, into records and hands each to
// `record` as its fields' bytes and the count of its fields: a field in
// double quotes may hold the separator, line breaks and doubled quotes; lines
// end in LF or CR LF; blank lines are skipped. The fields of a record are
// views into one buffer that every record reuses. Only the first
// mostFields() fields of a record are kept: the others are counted and
// skipped, so a line of a million separators costs no more than its bytes.
class RecordSplitter {
public:
    explicit RecordSplitter(char separator) : separator_(separator) {}

    void setMostFields(qsizetype most) { most_ = std::max<qsizetype>(most, 1); }

    // The line the record being read began on, counted from 1.
    qint64 recordLine() const { return recordLine_; }

    // Whether a field of the record past the first mostFields() holds a
    // value (the others are empty).
    bool valuesPast() const { return valuesPast_; }

    // Called, to throw, when a record passes kLongestRecord bytes, with the
    // line it began on (counted from 1) and whether it is inside quotes.
    void setTooLong(std::function<void(qint64, bool)> tooLong) { tooLong_ = std::move(tooLong); }

    template <typename Record> void feed(QByteArrayView text, Record& record) {
        const char* p = text.data();
        const qsizetype n = text.size();
        qsizetype i = 0;
        while (i < n) {
            const char c = p[i];
            // What a quote or a CR at the end of the last piece meant waits
            // for the first character of this one.
            if (quoteSeen_) {
                quoteSeen_ = false;
                if (c == '"') {
                    keep("\"", 1);
                    ++i;
                    continue;
                }
                quoted_ = false;
            }
            if (crSeen_) {
                crSeen_ = false;
                if (c == '\n') {
                    ++i;
                    continue;
                }
            }
            if (quoted_) {
                const auto* quote = static_cast<const char*>(std::memchr(p + i, '"', size_t(n - i)));
                const qsizetype end = quote ? quote - p : n;
                keep(p + i, end - i);
                line_ += std::count(p + i, p + end, '\n');
                spend(end - i + (quote ? 1 : 0));
                i = end;
                if (quote) {
                    quoteSeen_ = true;
                    ++i;
                }
                continue;
            }
            qsizetype end = i;
            while (end < n && p[end] != '"' && p[end] != separator_ && p[end] != '\r' && p[end] != '\n')
                ++end;
            if (end > i) {
                keep(p + i, end - i);
                any_ = true;
                spend(end - i);
                i = end;
                continue;
            }
            if (c == '"') {
                quoted_ = true;
                quoteLine_ = line_;
                any_ = true;
                spend(1);
            } else if (c == separator_) {
                if (kept()) ends_.append(bytes_.size());
                ++separators_;
                any_ = true;
                spend(1);
            } else {
                crSeen_ = c == '\r';
                ++line_;
                if (any_)
                    finishRecord(record);
                else
                    bytes_.resize(0);
                recordBytes_ = 0;
                recordLine_ = line_;
            }
            ++i;
        }
    }

    // At the end of the text, the line of a quote that never closed (the
    // rest of the text would be one field); 0 for none.
    qint64 unclosedQuote() const { return quoted_ && !quoteSeen_ ? quoteLine_ : 0; }

    template <typename Record> void finish(Record& record) {
        if (quoteSeen_) quoted_ = false;
        quoteSeen_ = false;
        if (any_) finishRecord(record);
    }

private:
    // Whether the field being read is one of those kept.
    bool kept() const { return separators_ < most_; }

    // Bytes of the field being read: kept, or past the kept fields noted.
    void keep(const char* p, qsizetype n) {
        if (kept())
            bytes_.append(p, n);
        else if (n > 0)
            valuesPast_ = true;
    }

    void spend(qsizetype bytes) {
        recordBytes_ += bytes;
        if (recordBytes_ > kLongestRecord && tooLong_) tooLong_(recordLine_, quoted_);
    }

    template <typename Record> void finishRecord(Record& record) {
        if (kept()) ends_.append(bytes_.size());
        fields_.clear();
        qsizetype from = 0;
        for (const qsizetype end : ends_) {
            fields_.append(QByteArrayView(bytes_.constData() + from, end - from));
            from = end;
        }
        record(fields_, separators_ + 1);
        valuesPast_ = false;
        ends_.clear();
        bytes_.resize(0);
        separators_ = 0;
        any_ = false;
    }

    char separator_;
    QByteArray bytes_;             // the current record's field bytes, one after another
    QList<qsizetype> ends_;        // where each of its fields ends in `bytes_`
    QList<QByteArrayView> fields_; // handed to `record`
    bool quoted_ = false;
    bool quoteSeen_ = false; // a quote inside quotes, the next character not seen yet
    bool crSeen_ = false;    // a CR ending a line, the next character not seen yet
    bool any_ = false;
    bool valuesPast_ = false;
    qsizetype most_ = std::numeric_limits<qsizetype>::max();
    qsizetype separators_ = 0; // of the current record
    qint64 line_ = 1;          // the line being read
    qint64 recordLine_ = 1;    // the line the current record began on
    qint64 quoteLine_ = 0;     // the line the open quote is on
    qsizetype recordBytes_ = 0;
    std::function<void(qint64, bool)> tooLong_;
};

// What a text table's first bytes say of its encoding: a byte-order mark of
// UTF-8, UTF-16 little-endian (what a spreadsheet saves as "Unicode text")
// or big-endian, or none.
enum class Mark { None, Utf8, Utf16LE, Utf16BE };

Mark markOf(QFile& file) {
    char head[3] = {};
    const qint64 got = file.read(head, 3);
    file.seek(0);
    const QByteArrayView bytes(head, std::max<qint64>(got, 0));
    if (bytes.startsWith("\xEF\xBB\xBF")) return Mark::Utf8;
    if (bytes.startsWith("\xFF\xFE")) return Mark::Utf16LE;
    if (bytes.startsWith("\xFE\xFF")) return Mark::Utf16BE;
    return Mark::None;
}

// Reads a file piece by piece as bytes in which separators, quotes and line
// ends are the ASCII ones: as they are without a UTF-8 byte-order mark, or,
// for UTF-16, turned into UTF-8. False at the end. A UTF-16 text that is
// not one is refused as damaged.
class Pieces {
public:
    Pieces(QFile& file, Mark mark, QString path) : file_(file), mark_(mark), path_(std::move(path)) {
        if (mark == Mark::Utf16LE || mark == Mark::Utf16BE) utf16_.emplace(mark == Mark::Utf16BE);
    }
    bool next(QByteArrayView& piece) {
        for (;;) {
            buffer_.resize(kPiece);
            const qint64 got = file_.read(buffer_.data(), kPiece);
            if (got <= 0) {
                if (utf16_ && !utf16_->finished())
                    Throw_Damaged_File(path_, QStringLiteral("以 UTF-16 标记开头，但文件末尾的字符不完整"));
                return false;
            }
            QByteArrayView raw(buffer_.constData(), got);
            if (first_) {
                if (mark_ == Mark::Utf8 && raw.startsWith("\xEF\xBB\xBF")) raw = raw.sliced(3);
                if (utf16_ && raw.size() >= 2) raw = raw.sliced(2);
            }
            first_ = false;
            if (!utf16_) {
                piece = raw;
                return true;
            }
            if (!utf16_->feed(raw, converted_))
                Throw_Damaged_File(
                    path_, QStringLiteral("以 UTF-16 标记开头，但含有不成对的代理项，不是 UTF-16 文字"));
            if (converted_.isEmpty()) continue; // a single byte of a unit
            piece = converted_;
            return true;
        }
    }

private:
    QFile& file_;
    Mark mark_;
    QString path_;
    std::optional<Utf16ToUtf8> utf16_;
    QByteArray buffer_;
    QByteArray converted_;
    bool first_ = true;
};

class TextSource : public ExternalSource {
public:
    explicit TextSource(QString folder) : folder_(std::move(folder)) {}

    ExternalKind kind() const override { return ExternalKind::Text; }

    QStringList tableNames() override {
        return Folder_Tables(folder_, {QStringLiteral("txt"), QStringLiteral("csv"), QStringLiteral("tab"),
                                       QStringLiteral("asc")});
    }

    // Two or three passes over the file, none holding more than a piece of
    // it: the first learns the separator and whether the file is plainly
    // UTF-8, a second (when it is not) judges the encoding line by line,
    // the last splits the records. A file with a byte-order mark is in its
    // encoding (UTF-16 read as UTF-8). One without is UTF-8 or GBK as its
    // words say (see TextReadings.h), and refused when its lines are
    // not all in one of them (decoded whole in one, the lines in the other
    // would read as other characters) or when nothing tells which. Each
    // field is decoded on its own (the separators, quotes and line ends are
    // ASCII, which neither UTF-8 nor GBK uses inside a character); UTF-8
    // fields pass as they are.
    void scanTable(const QString& table, RowSink& sink) override {
        QString file;
        for (const QString& name : tableNames())
            if (name.compare(table, Qt::CaseInsensitive) == 0) file = name;
        if (file.isEmpty()) Throw_No_Table(table);
        const QString path = QDir(folder_).filePath(file);
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly)) Throw_No_Table(table);

        const Mark mark = markOf(f);
        const bool utf16 = mark == Mark::Utf16LE || mark == Mark::Utf16BE;
        Utf8Check utf8;
        SeparatorFinder separator(file);
        {
            // UTF-16 is read whole: no row leaves before all of it is known
            // to be text. Otherwise the reading ends once the bytes are not
            // UTF-8 and the separator is known.
            Pieces pieces(f, mark, path);
            QByteArrayView piece;
            while ((utf16 || !(utf8.failed() && separator.done())) && pieces.next(piece)) {
                if (!utf16 && !utf8.failed()) utf8.feed(piece);
                separator.feed(piece);
                sink.alive();
            }
        }
        bool isUtf8 = true;
        // A file that is UTF-8 throughout is UTF-8 when its words say so:
        // none broken, and lone letters, if any, outnumbered by sound
        // words. GBK bytes that happen to be valid UTF-8 read as lone
        // letters, letters of mixed scripts and stray marks instead; a
        // single such line among UTF-8 ones is a line of the other
        // encoding. Those files, and any not UTF-8 throughout, are judged
        // line by line.
        const Words::Tally words = utf8.words();
        const bool plainUtf8 = utf8.valid() && (mark == Mark::Utf8 || utf8.characters() == 0 ||
                                                (words.bad() == 0 && (words.lone == 0 || words.sound > words.lone)));
        if (!utf16 && !plainUtf8) {
            // Which lines are in which encoding, read once more.
            f.seek(0);
            LineEncodings lines;
            Pieces pieces(f, mark, path);
            QByteArrayView piece;
            while (pieces.next(piece)) {
                lines.feed(piece);
                sink.alive();
            }
            lines.finish();
            if (mark == Mark::Utf8)
                Throw_Damaged_File(
                    path,
                    QStringLiteral("以 UTF-8 标记开头，但第 %1 行不是 UTF-8 文字").arg(lines.firstNotUtf8()));
            if (lines.firstNeither())
                Throw_Damaged_File(
                    path, QStringLiteral("第 %1 行既不是 UTF-8 也不是 GBK 文字").arg(lines.firstNeither()));
            // Read whole in one encoding, the lines in the other would
            // read as other characters.
            if (lines.firstUtf8() && lines.firstGbk())
                Throw_Damaged_File(
                    path, QStringLiteral("第 %1 行是 UTF-8 文字，第 %2 行却不是（像是 GBK）："
                                         "一个文件的各行须是同一种编码，请把它整个另存为 UTF-8 或 GBK")
                              .arg(lines.firstUtf8())
                              .arg(lines.firstGbk()));
            if (!lines.firstUtf8() && !lines.firstGbk() && lines.eitherCount()) throwEither(path, lines);
            isUtf8 = !lines.firstGbk();
        }
        RecordSplitter splitter(separator.separator());
        QStringDecoder gbk("GB18030");
        auto decode = [&](QByteArrayView raw) -> QString {
            if (isUtf8) return QString::fromUtf8(withoutMark(raw));
            if (!gbk.isValid()) return QString::fromLocal8Bit(raw.toByteArray());
            const std::optional<QString> text = Decode_Cp936(raw, gbk);
            if (!text)
                Throw_Damaged_File(path,
                                   QStringLiteral("第 %1 行有 GBK 中没有的字符").arg(splitter.recordLine()));
            return *text;
        };
        splitter.setTooLong([&](qint64 line, bool quoted) {
            if (quoted)
                Throw_Damaged_File(path,
                                   QStringLiteral("第 %1 行起引号中的文字超过了 %2 MB，引号可能没有配对")
                                       .arg(line)
                                       .arg(kLongestRecord >> 20));
            throw DbError(3183, QStringLiteral("表太大：文本文件“%1”第 %2 行长于 %3 MB，一行最多可读 %3 MB。")
                                    .arg(file)
                                    .arg(line)
                                    .arg(kLongestRecord >> 20));
        });

        f.seek(0);
        QList<ExternalField> fields;
        bool header = true;
        bool wanted = true;
        qint64 id = 0;
        RowRecord row;
        // The header's columns are counted whole, the rows' only as far as
        // the header goes.
        splitter.setMostFields(kMostColumns);
        auto record = [&](const QList<QByteArrayView>& values, qsizetype count) {
            if (!wanted) return;
            if (header) {
                if (count > kMostColumns)
                    throw DbError(
                        3190, QStringLiteral("定义了过多字段：文本文件“%1”的第一行有 %2 列，最多可读 %3 列。")
                                  .arg(file)
                                  .arg(count)
                                  .arg(kMostColumns));
                for (const QByteArrayView name : values)
                    fields.append({decode(name).trimmed(), FieldType::Text});
                header = false;
                splitter.setMostFields(fields.size());
                wanted = sink.begin(file, fields);
                return;
            }
            // A row with a value past the header's columns is damage: a
            // separator lost from the header would put each value under
            // the name of another. Empty fields past them are the trailing
            // separator some writers put at the end of every row.
            if (count > fields.size() && splitter.valuesPast())
                Throw_Damaged_File(path, QStringLiteral("第 %1 行有 %2 个字段，第一行却只有 %3 个列名")
                                             .arg(splitter.recordLine())
                                             .arg(count)
                                             .arg(fields.size()));
            // A row that ends early keeps only what it has: its missing
            // fields read as Null, and a short line under a wide header
            // costs no more than its own bytes.
            row.start(id++);
            const qsizetype kept = std::min(values.size(), fields.size());
            for (qsizetype c = 0; c < kept; ++c) {
                const QByteArrayView raw = values[c];
                if (raw.isEmpty())
                    row.null();
                else if (isUtf8)
                    row.utf8(withoutMark(raw));
                else
                    row.text(decode(raw));
            }
            row.trimNulls();
            sink.row(row.bytes());
        };
        Pieces pieces(f, mark, path);
        QByteArrayView piece;
        while (wanted && pieces.next(piece)) {
            splitter.feed(piece, record);
            sink.alive(); // a piece of blank lines gives no rows
        }
        if (const qint64 line = splitter.unclosedQuote(); wanted && line)
            Throw_Damaged_File(path, QStringLiteral("第 %1 行的引号直到文件末尾都没有配对").arg(line));
        splitter.finish(record);
        if (header) sink.begin(file, fields); // an empty file: a table of nothing
    }

private:
    // A file each of whose lines reads as plausible text in UTF-8 and in
    // GBK, differently: which it is cannot be told from its characters.
    [[noreturn]] static void throwEither(const QString& path, const LineEncodings& lines) {
        QStringList named;
        for (const qint64 line : lines.eitherLines())
            named << QString::number(line);
        QString which = named.join(QStringLiteral("、"));
        if (lines.eitherCount() > named.size())
            which += QStringLiteral(" 等 %1 行").arg(lines.eitherCount());
        else
            which += QStringLiteral(" 行");
        QStringDecoder asGbk("GB18030");
        auto shown = [](QString text) { return text.size() > 30 ? text.left(30) + QStringLiteral("…") : text; };
        Throw_Damaged_File(path, QStringLiteral("第 %1读作 UTF-8 是“%2”，读作 GBK 是“%3”，两样都像是文字，"
                                                "无法断定文件的编码：请把它另存为带 BOM 的 UTF-8 或 Unicode 文本")
                                     .arg(which, shown(QString::fromUtf8(lines.firstEither())),
                                          shown(asGbk.decode(lines.firstEither()))));
    }

    // A field's text as the UTF-8 decoder gives it: without a byte-order
    // mark at its start.
    static QByteArrayView withoutMark(QByteArrayView raw) {
        return raw.startsWith("\xEF\xBB\xBF") ? raw.sliced(3) : raw;
    }

    QString folder_;
};

} // namespace

std::unique_ptr<ExternalSource> Open_Text_Folder(const QString& folder) {
    Require_Folder(folder);
    return std::make_unique<TextSource>(folder);
}

} // namespace jh::external
