#include "platform/external/ExternalReaders.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

#include <algorithm>
#include <cstring>
#include <limits>

namespace jh::external {
namespace {

// A text table is read in pieces of this size, never whole.
constexpr qint64 kPiece = qint64(1) << 20;

// The most columns a text table may have: more than any other source the
// program reads can have (Access and Paradox tables keep 255, a worksheet
// 256), and far more than a bill has items. A first line of a million
// separators is refused rather than read as a million columns.
constexpr qsizetype kMostColumns = 4096;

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

// Whether bytes are valid UTF-8 (no overlong forms, surrogates or code
// points beyond U+10FFFF), fed piece by piece: a character may be split
// between two pieces.
class Utf8Check {
public:
    bool failed() const { return failed_; }
    // At the end of the text: a character cut short is not UTF-8.
    bool valid() const { return !failed_ && more_ == 0; }
    void feed(QByteArrayView bytes) {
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
                } else if (c >= 0xE0 && c <= 0xEF) {
                    more_ = 2;
                    if (c == 0xE0) low_ = 0xA0;
                    if (c == 0xED) high_ = 0x9F;
                } else if (c >= 0xF0 && c <= 0xF4) {
                    more_ = 3;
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
            --more_;
            low_ = 0x80;
            high_ = 0xBF;
        }
    }

private:
    bool failed_ = false;
    int more_ = 0;
    uchar low_ = 0x80;
    uchar high_ = 0xBF;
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
                    if (kept()) bytes_ += '"';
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
                if (kept()) bytes_.append(p + i, end - i);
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
                if (kept()) bytes_.append(p + i, end - i);
                any_ = true;
                i = end;
                continue;
            }
            if (c == '"') {
                quoted_ = true;
                any_ = true;
            } else if (c == separator_) {
                if (kept()) ends_.append(bytes_.size());
                ++separators_;
                any_ = true;
            } else {
                crSeen_ = c == '\r';
                if (any_)
                    finishRecord(record);
                else
                    bytes_.resize(0);
            }
            ++i;
        }
    }

    template <typename Record> void finish(Record& record) {
        if (quoteSeen_) quoted_ = false;
        quoteSeen_ = false;
        if (any_) finishRecord(record);
    }

private:
    // Whether the field being read is one of those kept.
    bool kept() const { return separators_ < most_; }

    template <typename Record> void finishRecord(Record& record) {
        if (kept()) ends_.append(bytes_.size());
        fields_.clear();
        qsizetype from = 0;
        for (const qsizetype end : ends_) {
            fields_.append(QByteArrayView(bytes_.constData() + from, end - from));
            from = end;
        }
        record(fields_, separators_ + 1);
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
    qsizetype most_ = std::numeric_limits<qsizetype>::max();
    qsizetype separators_ = 0; // of the current record
};

// Reads a file piece by piece, without the UTF-8 byte-order mark at its
// start; false at its end.
class Pieces {
public:
    explicit Pieces(QFile& file) : file_(file) {}
    bool next(QByteArrayView& piece) {
        buffer_.resize(kPiece);
        const qint64 got = file_.read(buffer_.data(), kPiece);
        if (got <= 0) return false;
        piece = QByteArrayView(buffer_.constData(), got);
        if (first_ && piece.startsWith("\xEF\xBB\xBF")) piece = piece.sliced(3);
        first_ = false;
        return true;
    }

private:
    QFile& file_;
    QByteArray buffer_;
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

    // Two passes over the file, neither holding more than a piece of it:
    // the first learns the encoding (UTF-8 when the whole file is valid
    // UTF-8, GBK otherwise) and the separator, the second splits the
    // records. Each field is decoded on its own (the separators, quotes and
    // line ends are ASCII, which neither UTF-8 nor GBK uses inside a
    // character); UTF-8 fields pass as they are.
    void scanTable(const QString& table, RowSink& sink) override {
        QString file;
        for (const QString& name : tableNames())
            if (name.compare(table, Qt::CaseInsensitive) == 0) file = name;
        if (file.isEmpty()) Throw_No_Table(table);
        QFile f(QDir(folder_).filePath(file));
        if (!f.open(QIODevice::ReadOnly)) Throw_No_Table(table);

        Utf8Check utf8;
        SeparatorFinder separator(file);
        {
            Pieces pieces(f);
            QByteArrayView piece;
            while (!(utf8.failed() && separator.done()) && pieces.next(piece)) {
                if (!utf8.failed()) utf8.feed(piece);
                separator.feed(piece);
                sink.alive();
            }
        }
        const bool isUtf8 = utf8.valid();
        QStringDecoder gbk("GB18030");
        auto decode = [&](QByteArrayView raw) -> QString {
            if (isUtf8) return QString::fromUtf8(withoutMark(raw));
            if (!gbk.isValid()) return QString::fromLocal8Bit(raw.toByteArray());
            gbk.resetState();
            return gbk.decode(raw);
        };

        f.seek(0);
        QList<ExternalField> fields;
        bool header = true;
        bool wanted = true;
        qint64 id = 0;
        RowRecord row;
        RecordSplitter splitter(separator.separator());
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
        Pieces pieces(f);
        QByteArrayView piece;
        while (wanted && pieces.next(piece)) {
            splitter.feed(piece, record);
            sink.alive(); // a piece of blank lines gives no rows
        }
        splitter.finish(record);
        if (header) sink.begin(file, fields); // an empty file: a table of nothing
    }

private:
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
