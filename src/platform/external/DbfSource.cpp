#include "platform/external/ExternalReaders.h"
#include "platform/external/TextReadings.h"

#include <QDate>
#include <QDir>
#include <QFileInfo>
#include <QStringDecoder>
#include <QtEndian>

#include <shapefil.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <optional>
#include <unistd.h>

namespace jh::external {
namespace {

// The field types of dBASE III to 7 and of FoxPro and Visual FoxPro: any
// other type byte is damage, never a column to read as text.
bool Known_Dbf_Type(char type) {
    return type != 0 && std::strchr("CNFLDMGPBYTI+@OVQW0", type) != nullptr;
}

// The header of a dBASE/FoxPro table checked against the file before shapelib
// reads it: shapelib believes the record count and the field widths, so a
// header claiming 2^31 records or fields wider than the record would have it
// read far past the file or its record buffer; and a count that leaves whole
// records behind it would have it stop short of them.
void Check_Dbf_Header(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return; // shapelib reports it as a missing table
    const qint64 size = f.size();
    const QByteArray head = f.read(65536);
    const auto* b = reinterpret_cast<const uchar*>(head.constData());
    if (head.size() < 32) Throw_Damaged_File(path, QStringLiteral("文件头不完整"));
    const qint64 records = qFromLittleEndian<quint32>(b + 4);
    const int headerLength = qFromLittleEndian<quint16>(b + 8);
    const int recordLength = qFromLittleEndian<quint16>(b + 10);
    if (headerLength < 33 || headerLength > size)
        Throw_Damaged_File(path, QStringLiteral("文件头长度 %1 不符").arg(headerLength));
    if (recordLength < 1) Throw_Damaged_File(path, QStringLiteral("记录长度为 0"));
    // Field descriptors of 32 bytes up to the 0x0D mark.
    qint64 used = 1; // the deletion mark
    int fields = 0;
    qsizetype at = 32;
    for (;; at += 32, ++fields) {
        if (at >= headerLength) Throw_Damaged_File(path, QStringLiteral("字段说明没有结束标记"));
        if (b[at] == 0x0D) break;
        if (at + 32 > headerLength) Throw_Damaged_File(path, QStringLiteral("字段说明超出文件头"));
        const char type = char(b[at + 11]);
        if (!Known_Dbf_Type(type)) {
            const QByteArray name = QByteArray(reinterpret_cast<const char*>(b + at), 11).split('\0').first();
            const QString shown =
                type > 0x20 && type < 0x7F ? QStringLiteral("（“%1”）").arg(QLatin1Char(type)) : QString();
            Throw_Damaged_File(path, QStringLiteral("第 %1 个字段“%2”的类型字节 0x%3%4 不是 dBASE 或 FoxPro "
                                                    "的字段类型")
                                         .arg(fields + 1)
                                         .arg(Decode_Gbk(name).trimmed())
                                         .arg(uchar(type), 2, 16, QLatin1Char('0'))
                                         .arg(shown));
        }
        // Character fields keep the high byte of a width above 255 where
        // other fields keep their decimals.
        const int width = type == 'C' ? b[at + 16] + 256 * b[at + 17] : b[at + 16];
        bool fits = width >= 1;
        switch (type) {
        case 'D':
        case 'T':
        case 'Y':
        case '@':
        case 'O':
            fits = width == 8;
            break;
        case 'L':
            fits = width == 1;
            break;
        case 'I':
        case '+':
            fits = width == 4;
            break;
        case 'M':
        case 'G':
        case 'P':
            fits = width == 10 || width == 4;
            break;
        case 'B':
            fits = width == 10 || width == 8;
            break;
        default:
            break;
        }
        if (!fits)
            Throw_Damaged_File(path, QStringLiteral("第 %1 个字段（类型 %2）的宽度 %3 不符")
                                         .arg(fields + 1)
                                         .arg(QLatin1Char(type))
                                         .arg(width));
        used += width;
    }
    if (fields == 0) Throw_Damaged_File(path, QStringLiteral("没有字段"));
    if (used > recordLength)
        Throw_Damaged_File(path,
                           QStringLiteral("字段宽度之和 %1 超过记录长度 %2").arg(used).arg(recordLength));
    // The records follow the header, the last one followed by the end mark
    // 0x1A or by nothing. What lies past the counted records is at most that
    // mark or a padding of end marks and zeros; whole records there mean the
    // count is wrong, and shapelib would stop short of them.
    const qint64 held = (size - headerLength) / recordLength;
    const qint64 end = headerLength + records * recordLength;
    const auto wrongCount = [&] {
        Throw_Damaged_File(path,
                           QStringLiteral("文件头记有 %1 条记录，文件中却有 %2 条").arg(records).arg(held));
    };
    if (end > size) wrongCount();
    if (size - end >= recordLength) {
        f.seek(end);
        const QByteArray tail = f.read(std::min<qint64>(size - end, 65536));
        if (!std::all_of(tail.cbegin(), tail.cend(), [](char c) { return c == '\x1A' || c == '\0'; }))
            wrongCount();
    }
}

// The most the memos of one row may hold together, in the file's bytes: far
// beyond any real memo (dBASE's own editors kept 64 KB), and within what a
// row can carry from the reader to the program (one message of 64 MiB, a
// GBK text growing by half in UTF-8) while the reader holds it several
// times over. A longer one is refused with its size as soon as that is
// known, rather than read.
constexpr qint64 kMostMemoBytes = qint64(16) << 20;

// The memo file beside a table: FoxPro's .fpt (blocks of a size its header
// gives, each with its type and length) or dBASE's .dbt (512-byte blocks;
// dBASE III text runs to a 0x1A mark, dBASE IV blocks begin with FF FF 08 00
// and their length). A memo field of the table holds the first block's
// number, as ten digits or, in Visual FoxPro, as four binary bytes.
class MemoFile {
public:
    static std::optional<MemoFile> open(const QString& table, quint8 dbfVersion) {
        const QFileInfo info(table);
        QString found;
        bool fox = false;
        for (const QString& f :
             Folder_Tables(info.absolutePath(), {QStringLiteral("fpt"), QStringLiteral("dbt")})) {
            if (QFileInfo(f).completeBaseName().compare(info.completeBaseName(), Qt::CaseInsensitive) != 0)
                continue;
            const bool isFox = f.endsWith(QStringLiteral(".fpt"), Qt::CaseInsensitive);
            if (found.isEmpty() || isFox) {
                found = QDir(info.absolutePath()).filePath(f);
                fox = isFox;
            }
        }
        if (found.isEmpty()) return std::nullopt;
        MemoFile m(found, table, fox);
        if (!m.file_->open(QIODevice::ReadOnly))
            throw DbError(3024, QStringLiteral("找不到文件“%1”。").arg(QFileInfo(found).fileName()));
        m.size_ = m.file_->size();
        const QByteArray head = m.file_->read(512);
        if (head.size() < 8) Throw_Damaged_File(found, QStringLiteral("备注文件头不完整"));
        const auto* h = reinterpret_cast<const uchar*>(head.constData());
        if (fox) {
            m.blockSize_ = std::max(1, h[6] << 8 | h[7]);
        } else if ((dbfVersion & 0x0F) == 0x0B && head.size() >= 22) { // dBASE IV
            const int stored = qFromLittleEndian<quint16>(h + 20);
            if (stored > 0) m.blockSize_ = stored;
        }
        // Everything a table reads from its memos together stays within a
        // few times the memo file: damaged numbers pointing many rows at one
        // huge unterminated block would otherwise multiply it.
        m.budget_ = 4 * m.size_ + (1 << 20);
        return m;
    }

    QString path() const { return file_->fileName(); }

    // The memo whose first block a field holds; nothing for an empty field
    // or block 0. A text memo longer than `most` bytes is not read:
    // `tooLong` is called with its length, to throw.
    std::optional<QByteArray> read(const char* field, int width, qint64 most,
                                   const std::function<void(qint64)>& tooLong) {
        qint64 block = 0;
        if (width == 4) {
            block = qFromLittleEndian<quint32>(field);
        } else {
            const QByteArray digits = QByteArray(field, width).trimmed();
            if (digits.isEmpty()) return std::nullopt;
            bool ok = false;
            block = digits.toLongLong(&ok);
            if (!ok || block < 0) Throw_Damaged_File(table(), QStringLiteral("备注字段不是块号"));
        }
        if (block == 0) return std::nullopt;
        const qint64 start = block * blockSize_;
        if (start >= size_) Throw_Damaged_File(path(), QStringLiteral("块号 %1 超出备注文件").arg(block));
        file_->seek(start);
        QByteArray text;
        if (fox_) {
            const QByteArray head = file_->read(8);
            if (head.size() < 8) Throw_Damaged_File(path(), QStringLiteral("块 %1 不完整").arg(block));
            const auto* h = reinterpret_cast<const uchar*>(head.constData());
            const qint64 length = qFromBigEndian<quint32>(h + 4);
            if (length > size_ - start - 8)
                Throw_Damaged_File(path(), QStringLiteral("块 %1 的长度超出文件").arg(block));
            if (qFromBigEndian<quint32>(h) == 1 && length > most) tooLong(length);
            spend(length);
            text = file_->read(length);
            if (qFromBigEndian<quint32>(h) != 1) return std::nullopt; // a picture or an object, not text
        } else {
            const QByteArray mark = file_->read(8);
            const auto* h = reinterpret_cast<const uchar*>(mark.constData());
            if (mark.size() == 8 && h[0] == 0xFF && h[1] == 0xFF && h[2] == 0x08 && h[3] == 0x00) {
                const qint64 length = qint64(qFromLittleEndian<quint32>(h + 4)) - 8;
                if (length < 0 || length > size_ - start - 8)
                    Throw_Damaged_File(path(), QStringLiteral("块 %1 的长度超出文件").arg(block));
                if (length > most) tooLong(length);
                spend(length);
                text = file_->read(length);
            } else {
                file_->seek(start);
                char chunk[4096];
                for (;;) {
                    const qint64 got = file_->read(chunk, sizeof chunk);
                    if (got <= 0) break;
                    const qsizetype end = QByteArrayView(chunk, got).indexOf('\x1A');
                    if (text.size() + (end < 0 ? got : end) > most) {
                        // Its length, from where its end mark is, if it has one.
                        const qint64 mark = endMark(file_->pos() - got + (end < 0 ? got : end));
                        if (mark < 0)
                            Throw_Damaged_File(path(),
                                               QStringLiteral("第 %1 块起的备注超过了 %2 MB 仍没有结束标记")
                                                   .arg(block)
                                                   .arg(most >> 20));
                        tooLong(mark - start);
                    }
                    spend(end < 0 ? got : end);
                    text.append(chunk, end < 0 ? got : end);
                    if (end >= 0) break;
                }
            }
        }
        if (text.isEmpty()) return std::nullopt;
        return text;
    }

    QString table() const { return table_; }

private:
    // Where the first 0x1A at or after `from` is; -1 when the file has none.
    qint64 endMark(qint64 from) {
        file_->seek(from);
        char chunk[65536];
        for (qint64 at = from;;) {
            const qint64 got = file_->read(chunk, sizeof chunk);
            if (got <= 0) return -1;
            const qsizetype end = QByteArrayView(chunk, got).indexOf('\x1A');
            if (end >= 0) return at + end;
            at += got;
        }
    }

    MemoFile(const QString& path, const QString& table, bool fox)
        : file_(std::make_unique<QFile>(path)), fox_(fox), table_(table) {}

    void spend(qint64 bytes) {
        budget_ -= bytes;
        if (budget_ < 0) Throw_Damaged_File(path(), QStringLiteral("备注块号重复指向大块"));
    }

    std::unique_ptr<QFile> file_;
    bool fox_ = false;
    QString table_;
    qint64 size_ = 0;
    int blockSize_ = 512;
    qint64 budget_ = 0;
};

// The code page a language driver byte names; 0 for one not known.
int ldidCodePage(int ldid) {
    switch (ldid) {
    case 0x01:
        return 437;
    case 0x02:
        return 850;
    case 0x03:
    case 0x57:
    case 0x58:
    case 0x59:
        return 1252;
    case 0x64:
        return 852;
    case 0x26: // dBASE's Russian driver
    case 0x65:
        return 866;
    case 0x66:
        return 865;
    case 0x67:
        return 861;
    case 0x6A:
    case 0x86:
        return 737;
    case 0x6B:
        return 857;
    case 0x4D:
    case 0x7A:
        return 936;
    case 0x7C:
        return 874;
    case 0x7D:
        return 1255;
    case 0x7E:
        return 1256;
    case 0xC8:
        return 1250;
    case 0xC9:
        return 1251;
    case 0xCA:
        return 1254;
    case 0xCB:
        return 1253;
    default:
        return 0;
    }
}

// The code page a table names by its language driver byte or its .cpg file
// ("936", "GBK", "UTF-8", "CP1252", ...); 0 for none or one not known.
int codePageOf(DBFHandle dbf) {
    const char* page = DBFGetCodePage(dbf);
    if (!page) return 0;
    QString p = QString::fromLatin1(page).trimmed().toUpper();
    if (p.startsWith(QStringLiteral("LDID/"))) return ldidCodePage(p.mid(5).toInt());
    if (p.contains(QStringLiteral("UTF-8")) || p.contains(QStringLiteral("UTF8"))) return 65001;
    if (p.contains(QStringLiteral("GBK")) || p.contains(QStringLiteral("GB2312")) ||
        p.contains(QStringLiteral("GB18030")))
        return 936;
    for (const QString& prefix : {QStringLiteral("WINDOWS-"), QStringLiteral("CP"), QStringLiteral("ANSI "),
                                 QStringLiteral("OEM ")})
        if (p.startsWith(prefix)) p = p.mid(prefix.size()).trimmed();
    bool ok = false;
    const int number = p.toInt(&ok);
    return ok ? number : 0;
}

// The texts of one table in its code page (see CodePageTexts), with one
// decoder for all of them. A text of ASCII alone is the same in every code
// page and goes into a row as it is. A text that is text in no reading the
// table allows is refused, named by `where` (called only then).
class Texts {
public:
    Texts(int codePage, QString path) : texts_(codePage), path_(std::move(path)) {}

    template <typename Where> QString decode(QByteArrayView raw, const Where& where) {
        return Read_Table_Text(texts_, raw, path_, where);
    }

    template <typename Where> void put(QByteArrayView raw, RowRecord& row, const Where& where) {
        if (std::all_of(raw.cbegin(), raw.cend(), [](char c) { return uchar(c) < 0x80; }))
            return row.utf8(raw);
        row.text(decode(raw, where));
    }

private:
    CodePageTexts texts_;
    QString path_;
};

// Files read for shapelib through a large buffer: a seek only moves the
// position, a read comes from the buffer, and the buffer is filled a
// megabyte at a time. Read-only.
struct BufferedFile {
    int fd = -1;
    qint64 size = 0;
    qint64 pos = 0;
    qint64 bufferAt = 0; // where the buffer's bytes begin in the file
    QByteArray buffer;
};

SAFile bufferedOpen(const char* name, const char* access) {
    if (std::strchr(access, 'w') || std::strchr(access, 'a') || std::strchr(access, '+')) return nullptr;
    const int fd = ::open(name, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return nullptr;
    auto* f = new BufferedFile;
    f->fd = fd;
    f->size = ::lseek(fd, 0, SEEK_END);
    return reinterpret_cast<SAFile>(f);
}

SAOffset bufferedRead(void* p, SAOffset size, SAOffset count, SAFile file) {
    auto* f = reinterpret_cast<BufferedFile*>(file);
    if (size == 0 || count == 0) return 0;
    const qint64 wanted = qint64(std::min<SAOffset>(size * count, SAOffset(1) << 40));
    char* out = static_cast<char*>(p);
    qint64 done = 0;
    while (done < wanted && f->pos < f->size) {
        if (f->pos < f->bufferAt || f->pos >= f->bufferAt + f->buffer.size()) {
            constexpr qint64 kBuffer = qint64(1) << 20;
            f->buffer.resize(kBuffer);
            qint64 got = 0;
            for (;;) {
                got = ::pread(f->fd, f->buffer.data(), size_t(kBuffer), f->pos);
                if (got >= 0 || errno != EINTR) break;
            }
            if (got <= 0) break;
            f->buffer.resize(got);
            f->bufferAt = f->pos;
        }
        const qint64 from = f->pos - f->bufferAt;
        const qint64 n = std::min(wanted - done, qint64(f->buffer.size()) - from);
        std::memcpy(out + done, f->buffer.constData() + from, size_t(n));
        done += n;
        f->pos += n;
    }
    return SAOffset(done) / size;
}

SAOffset bufferedWrite(void*, SAOffset, SAOffset, SAFile) {
    return 0;
}

SAOffset bufferedSeek(SAFile file, SAOffset offset, int whence) {
    auto* f = reinterpret_cast<BufferedFile*>(file);
    const qint64 base = whence == SEEK_CUR ? f->pos : whence == SEEK_END ? f->size : 0;
    const qint64 to = base + qint64(offset);
    if (to < 0) return SAOffset(-1);
    f->pos = to;
    return 0;
}

SAOffset bufferedTell(SAFile file) {
    return SAOffset(reinterpret_cast<BufferedFile*>(file)->pos);
}

int bufferedFlush(SAFile) {
    return 0;
}

int bufferedClose(SAFile file) {
    auto* f = reinterpret_cast<BufferedFile*>(file);
    ::close(f->fd);
    delete f;
    return 0;
}

SAHooks& bufferedHooks() {
    static SAHooks hooks = [] {
        SAHooks h;
        SASetupDefaultHooks(&h);
        h.FOpen = bufferedOpen;
        h.FRead = bufferedRead;
        h.FWrite = bufferedWrite;
        h.FSeek = bufferedSeek;
        h.FTell = bufferedTell;
        h.FFlush = bufferedFlush;
        h.FClose = bufferedClose;
        return h;
    }();
    return hooks;
}

// A date field's eight digits, yyyyMMdd; none for anything else.
std::optional<QDate> dbfDate(const char* text) {
    if (!text || std::strlen(text) != 8) return std::nullopt;
    int parts[3] = {};
    const int widths[3] = {4, 2, 2};
    const char* p = text;
    for (int k = 0; k < 3; ++k)
        for (int i = 0; i < widths[k]; ++i, ++p) {
            if (*p < '0' || *p > '9') return std::nullopt;
            parts[k] = parts[k] * 10 + (*p - '0');
        }
    const QDate d(parts[0], parts[1], parts[2]);
    if (!d.isValid()) return std::nullopt;
    return d;
}

struct DbfCloser {
    void operator()(DBFHandle h) const {
        if (h) DBFClose(h);
    }
};
using DbfPtr = std::unique_ptr<std::remove_pointer_t<DBFHandle>, DbfCloser>;

class DbfSource : public ExternalSource {
public:
    DbfSource(QString folder, ExternalKind kind) : folder_(std::move(folder)), kind_(kind) {}

    ExternalKind kind() const override { return kind_; }
    bool writable() const override { return true; }

    QStringList tableNames() override {
        QStringList out;
        for (const QString& f : Folder_Tables(folder_, {QStringLiteral("dbf")}))
            out.append(QFileInfo(f).completeBaseName());
        return out;
    }

    void scanTable(const QString& table, RowSink& sink) override {
        QString path;
        DbfPtr dbf = open(table, "rb", &path);
        Texts texts(codePageOf(dbf.get()), path);
        QList<ExternalField> fields;
        const int nFields = DBFGetFieldCount(dbf.get());
        QList<int> offsets, widths;
        int offset = 1; // after the deletion mark
        for (int i = 0; i < nFields; ++i) {
            char name[XBASE_FLDNAME_LEN_READ + 1] = {};
            int width = 0;
            int decimals = 0;
            const DBFFieldType t = DBFGetFieldInfo(dbf.get(), i, name, &width, &decimals);
            const char native = DBFGetNativeFieldType(dbf.get(), i);
            offsets.append(offset);
            widths.append(width);
            offset += width;
            FieldType type = FieldType::Text;
            if (native == 'M')
                type = FieldType::Memo;
            else if (t == FTDate)
                type = FieldType::Date;
            else if (t == FTLogical)
                type = FieldType::Boolean;
            else if (t == FTInteger)
                type = FieldType::Long;
            else if (t == FTDouble)
                type = FieldType::Double;
            fields.append(
                {texts.decode(QByteArrayView(name), [&] { return QStringLiteral("第 %1 个字段的名称").arg(i + 1); })
                     .trimmed(),
                 type});
        }
        // Memo fields read their text from the memo file beside the table;
        // a table that has them cannot be read without it.
        std::optional<MemoFile> memos;
        if (std::any_of(fields.cbegin(), fields.cend(),
                        [](const ExternalField& f) { return f.type == FieldType::Memo; })) {
            QFile head(path);
            char version = 0;
            if (head.open(QIODevice::ReadOnly)) head.getChar(&version);
            memos = MemoFile::open(path, quint8(version));
            if (!memos) {
                const QString base = QFileInfo(path).completeBaseName();
                throw DbError(3024, QStringLiteral("找不到备注文件“%1.dbt”或“%1.fpt”。").arg(base));
            }
        }
        if (!sink.begin(table, fields)) return;
        const int nRecords = DBFGetRecordCount(dbf.get());
        RowRecord row;
        for (int r = 0; r < nRecords; ++r) {
            if (DBFIsRecordDeleted(dbf.get(), r)) {
                sink.alive();
                continue;
            }
            row.start(r);
            qint64 memoBytes = 0; // the row's memos so far
            for (int i = 0; i < nFields; ++i) {
                if (fields[i].type == FieldType::Memo) {
                    const char* record = DBFReadTuple(dbf.get(), r);
                    const auto tooLong = [&](qint64 length) {
                        throw DbError(
                            3183, QStringLiteral("表太大：“%1”中表“%2”第 %3 行的备注超过了 %4 MB（字段“%5”"
                                                 "的备注有 %6 字节，备注文件“%7”）。")
                                      .arg(QDir::toNativeSeparators(path), table)
                                      .arg(r + 1)
                                      .arg(kMostMemoBytes >> 20)
                                      .arg(fields[i].name)
                                      .arg(length)
                                      .arg(QFileInfo(memos->path()).fileName()));
                    };
                    const std::optional<QByteArray> text =
                        record
                            ? memos->read(record + offsets[i], widths[i], kMostMemoBytes - memoBytes, tooLong)
                            : std::nullopt;
                    if (text) memoBytes += text->size();
                    if (text)
                        row.text(texts.decode(QByteArrayView(*text), [&] { return where(r, fields[i].name); }));
                    else
                        row.null();
                    continue;
                }
                cell(dbf.get(), r, i, fields[i], texts, row);
            }
            sink.row(row.bytes());
        }
    }

    void raisePrintCount(const QString& table, const ExternalTable& rows, int row) override {
        const int column = rows.fieldIndex(QStringLiteral("PrintCount"));
        if (column < 0 || row < 0 || row >= rows.rows.size())
            throw DbError(3265, QStringLiteral("在此集合中找不到项目“PrintCount”。"));
        DbfPtr dbf = open(table, "rb+");
        const int field = DBFGetFieldIndex(dbf.get(), "PrintCount");
        const int record = int(rows.rowId(row));
        if (field < 0) throw DbError(3265, QStringLiteral("在此集合中找不到项目“PrintCount”。"));
        if (DBFIsAttributeNULL(dbf.get(), record, field)) return;
        const double count = DBFReadDoubleAttribute(dbf.get(), record, field) + 1;
        if (!DBFWriteDoubleAttribute(dbf.get(), record, field, count))
            throw DbError(3027, QStringLiteral("不能更新表“%1”。").arg(table));
    }

private:
    DbfPtr open(const QString& table, const char* mode, QString* path = nullptr) {
        QString file;
        for (const QString& f : Folder_Tables(folder_, {QStringLiteral("dbf")}))
            if (QFileInfo(f).completeBaseName().compare(table, Qt::CaseInsensitive) == 0) file = f;
        if (file.isEmpty()) Throw_No_Table(table);
        const QString full = QDir(folder_).filePath(file);
        Check_Dbf_Header(full);
        const QByteArray name = QFile::encodeName(full);
        // Read-only tables are read through a buffer of our own: shapelib
        // seeks and reads for every record, a system call or two each.
        DbfPtr dbf(std::strcmp(mode, "rb") == 0 ? DBFOpenLL(name.constData(), mode, &bufferedHooks())
                                                : DBFOpen(name.constData(), mode));
        if (!dbf) Throw_No_Table(table);
        if (path) *path = full;
        return dbf;
    }

    // A text of the table named in a message: its row (counted from 1) and
    // field.
    static QString where(int r, const QString& field) {
        return QStringLiteral("第 %1 行的字段“%2”").arg(r + 1).arg(field);
    }

    static void cell(DBFHandle dbf, int r, int i, const ExternalField& field, Texts& texts, RowRecord& row) {
        const FieldType type = field.type;
        if (DBFIsAttributeNULL(dbf, r, i)) return row.null();
        switch (type) {
        case FieldType::Long:
            return row.integer(qint64(DBFReadDoubleAttribute(dbf, r, i)));
        case FieldType::Double:
            return row.number(DBFReadDoubleAttribute(dbf, r, i));
        case FieldType::Boolean: {
            const char* v = DBFReadLogicalAttribute(dbf, r, i);
            const char c = v ? v[0] : '?';
            if (c == 'T' || c == 't' || c == 'Y' || c == 'y') return row.boolean(true);
            if (c == 'F' || c == 'f' || c == 'N' || c == 'n') return row.boolean(false);
            return row.null();
        }
        case FieldType::Date: {
            const std::optional<QDate> d = dbfDate(DBFReadStringAttribute(dbf, r, i));
            return d ? row.date(Date_To_Serial(*d)) : row.null();
        }
        default: {
            // Character fields are padded with blanks to their width (a blank
            // is never part of a GBK or UTF-8 character).
            const char* bytes = DBFReadStringAttribute(dbf, r, i);
            QByteArrayView text(bytes ? bytes : "");
            while (text.endsWith(' '))
                text.chop(1);
            return texts.put(text, row, [&] { return where(r, field.name); });
        }
        }
    }

    QString folder_;
    ExternalKind kind_;
};

} // namespace

std::unique_ptr<ExternalSource> Open_Dbf_Folder(const QString& folder, ExternalKind kind) {
    Require_Folder(folder);
    return std::make_unique<DbfSource>(folder, kind);
}

} // namespace jh::external
