#include "platform/external/ExternalReaders.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QStringDecoder>

namespace jh::external {
namespace {

// The separator of a text table: a tab for .tab files; otherwise the first of
// tab, semicolon and comma found outside quotes on the first line, a comma
// when none is.
char separatorOf(const QString& fileName, QByteArrayView text) {
    if (fileName.endsWith(QStringLiteral(".tab"), Qt::CaseInsensitive)) return '\t';
    bool quoted = false;
    for (const char c : text) {
        if (c == '"') quoted = !quoted;
        if (quoted) continue;
        if (c == '\n' || c == '\r') break;
        if (c == '\t' || c == ';' || c == ',') return c;
    }
    return ',';
}

// Whether the bytes are valid UTF-8 (no overlong forms, surrogates or code
// points beyond U+10FFFF), checked without decoding the whole text.
bool isUtf8(QByteArrayView bytes) {
    const auto* p = reinterpret_cast<const uchar*>(bytes.data());
    const qsizetype n = bytes.size();
    for (qsizetype i = 0; i < n;) {
        const uchar c = p[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        int more = 0;
        uchar low = 0x80, high = 0xBF; // the second byte's range
        if (c >= 0xC2 && c <= 0xDF) {
            more = 1;
        } else if (c >= 0xE0 && c <= 0xEF) {
            more = 2;
            if (c == 0xE0) low = 0xA0;
            if (c == 0xED) high = 0x9F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            more = 3;
            if (c == 0xF0) low = 0x90;
            if (c == 0xF4) high = 0x8F;
        } else {
            return false;
        }
        if (i + more >= n) return false; // cut short at the end
        if (p[i + 1] < low || p[i + 1] > high) return false;
        for (int k = 2; k <= more; ++k)
            if ((p[i + k] & 0xC0) != 0x80) return false;
        i += more + 1;
    }
    return true;
}

// The values of a text table, kept small: the file is split on its bytes
// (the separators, quotes and line ends are ASCII, which neither UTF-8 nor
// GBK uses inside a character), each field is decoded on its own, short
// values that repeat share one text, and a row keeps only the fields it has.
class FieldReader {
public:
    explicit FieldReader(bool utf8) : decoder_(utf8 ? "UTF-8" : "GB18030") {}

    Variant value(QByteArrayView raw) {
        if (raw.isEmpty()) return {};
        constexpr qsizetype ShortValue = 16;
        constexpr qsizetype Remembered = 16384;
        if (raw.size() <= ShortValue) {
            const QByteArray key = QByteArray::fromRawData(raw.data(), raw.size());
            if (const auto known = shared_.constFind(key); known != shared_.cend()) return Variant(*known);
        }
        const QString text = decode(raw);
        if (raw.size() <= ShortValue && shared_.size() < Remembered) shared_.insert(raw.toByteArray(), text);
        return Variant(text);
    }

    QString decode(QByteArrayView raw) {
        if (!decoder_.isValid()) return QString::fromLocal8Bit(raw.toByteArray());
        decoder_.resetState();
        return decoder_.decode(raw);
    }

private:
    QStringDecoder decoder_;
    QHash<QByteArray, QString> shared_;
};

// Splits delimited text into records and hands each to `record` as its
// fields' bytes: a field in double quotes may hold the separator, line breaks
// and doubled quotes; lines end in LF or CR LF; blank lines are skipped. The
// fields of a record are views into one buffer that every record reuses.
template <typename Record> void splitRecords(QByteArrayView text, char separator, Record record) {
    QByteArray bytes;             // the current record's field bytes, one after another
    QList<qsizetype> ends;        // where each of its fields ends in `bytes`
    QList<QByteArrayView> fields; // handed to `record`
    bool quoted = false;
    bool any = false;
    auto finish = [&] {
        ends.append(bytes.size());
        fields.clear();
        qsizetype from = 0;
        for (const qsizetype end : ends) {
            fields.append(QByteArrayView(bytes.constData() + from, end - from));
            from = end;
        }
        record(fields);
        ends.clear();
        bytes.resize(0);
        any = false;
    };
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char c = text[i];
        if (quoted) {
            if (c == '"') {
                if (i + 1 < n && text[i + 1] == '"') {
                    bytes += c;
                    ++i;
                } else {
                    quoted = false;
                }
            } else {
                bytes += c;
            }
            continue;
        }
        if (c == '"') {
            quoted = true;
            any = true;
        } else if (c == separator) {
            ends.append(bytes.size());
            any = true;
        } else if (c == '\r' || c == '\n') {
            if (c == '\r' && i + 1 < n && text[i + 1] == '\n') ++i;
            if (any)
                finish();
            else
                bytes.resize(0);
        } else {
            bytes += c;
            any = true;
        }
    }
    if (any) finish();
}

class TextSource : public ExternalSource {
public:
    explicit TextSource(QString folder) : folder_(std::move(folder)) {}

    ExternalKind kind() const override { return ExternalKind::Text; }

    QStringList tableNames() override {
        return Folder_Tables(folder_, {QStringLiteral("txt"), QStringLiteral("csv"), QStringLiteral("tab"),
                                       QStringLiteral("asc")});
    }

    ExternalTable readTable(const QString& table) override {
        QString file;
        for (const QString& name : tableNames())
            if (name.compare(table, Qt::CaseInsensitive) == 0) file = name;
        if (file.isEmpty()) Throw_No_Table(table);
        QFile f(QDir(folder_).filePath(file));
        if (!f.open(QIODevice::ReadOnly)) Throw_No_Table(table);
        const QByteArray bytes = f.readAll();
        f.close();
        QByteArrayView text(bytes);
        if (text.startsWith("\xEF\xBB\xBF")) text = text.sliced(3);
        FieldReader reader(isUtf8(text));

        ExternalTable out;
        out.name = file;
        bool header = true;
        QList<Variant> row;
        splitRecords(text, separatorOf(file, text), [&](const QList<QByteArrayView>& fields) {
            if (header) {
                for (const QByteArrayView name : fields)
                    out.fields.append({reader.decode(name).trimmed(), FieldType::Text});
                header = false;
                return;
            }
            // A row that ends early keeps only what it has: its missing
            // fields read as Null, and a short line under a wide header
            // costs no more than its own bytes.
            row.clear();
            const qsizetype count = std::min(fields.size(), out.fields.size());
            qsizetype last = 0;
            for (qsizetype c = 0; c < count; ++c) {
                row.append(reader.value(fields[c]));
                if (!row.last().isNull()) last = c + 1;
            }
            out.rows.append(QList<Variant>(row.cbegin(), row.cbegin() + last));
            out.rowIds.append(out.rowIds.size());
        });
        return out;
    }

private:
    QString folder_;
};

} // namespace

std::unique_ptr<ExternalSource> Open_Text_Folder(const QString& folder) {
    Require_Folder(folder);
    return std::make_unique<TextSource>(folder);
}

} // namespace jh::external
