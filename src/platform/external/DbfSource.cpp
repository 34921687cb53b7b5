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
#include <charconv>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <optional>
#include <unistd.h>

namespace jh::external {
namespace {

// The field types of dBASE III to 7, FoxPro and Visual FoxPro: any other
// type byte is damage, never a column to read as text.
bool Known_Dbf_Type(char type) {
    return type != 0 && std::strchr("CNFLDMGPBYTIVQW0+@O", type) != nullptr;
}

// The types of dBASE 7 (their fields are kept big-endian with the sign bit
// turned over), which this reader does not read: a column of one is refused
// rather than shown as bytes taken for text.
bool Unread_Dbf_Type(char type) {
    return type == '+' || type == '@' || type == 'O';
}

// Visual FoxPro's tables (30h; 31h with autoincrementing fields; 32h with
// varchar and blob fields) keep flags in their field descriptors.
bool Visual_FoxPro(quint8 version) {
    return version == 0x30 || version == 0x31 || version == 0x32;
}

// One field as the table's header describes it.
struct DbfField {
    QByteArray name; // the name's bytes, up to the first zero
    char type = 'C';
    int width = 0;
    int offset = 0;       // where it begins in a record (the deletion mark is byte 0)
    bool hidden = false;  // Visual FoxPro's _NullFlags, a field no user made
    bool binary = false;  // Visual FoxPro's character and memo fields of bytes
    int nullBit = -1;     // its bit in _NullFlags, set when the field is Null
    int lengthBit = -1;   // a varchar's bit there, set when it holds fewer bytes than its
                          // width: their count is then its last byte
};

struct DbfLayout {
    quint8 version = 0;
    QList<DbfField> fields;       // every field, _NullFlags too, in the header's order
    int nullFlags = -1;           // where _NullFlags begins in a record; -1 when the table has none
    int nullFlagsWidth = 0;
};

// The header of a dBASE/FoxPro table checked against the file before shapelib
// reads it: shapelib believes the record count and the field widths, so a
// header claiming 2^31 records or fields wider than the record would have it
// read far past the file or its record buffer; and a count that leaves whole
// records behind it would have it stop short of them. Gives the fields as
// the header describes them.
DbfLayout Check_Dbf_Header(const QString& path) {
    DbfLayout layout;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return layout; // shapelib reports it as a missing table
    const qint64 size = f.size();
    const QByteArray head = f.read(65536);
    const auto* b = reinterpret_cast<const uchar*>(head.constData());
    if (head.size() < 32) Throw_Damaged_File(path, QStringLiteral("文件头不完整"));
    layout.version = b[0];
    const bool vfp = Visual_FoxPro(layout.version);
    const qint64 records = qFromLittleEndian<quint32>(b + 4);
    const int headerLength = qFromLittleEndian<quint16>(b + 8);
    const int recordLength = qFromLittleEndian<quint16>(b + 10);
    if (headerLength < 33 || headerLength > size)
        Throw_Damaged_File(path, QStringLiteral("文件头长度 %1 不符").arg(headerLength));
    if (recordLength < 1) Throw_Damaged_File(path, QStringLiteral("记录长度为 0"));
    // Field descriptors of 32 bytes up to the 0x0D mark (Visual FoxPro puts
    // 263 bytes of the database's path after it, within the header).
    qint64 used = 1; // the deletion mark
    int fields = 0;
    int bits = 0; // of _NullFlags, given out in the order of the fields
    qsizetype at = 32;
    for (;; at += 32, ++fields) {
        if (at >= headerLength) Throw_Damaged_File(path, QStringLiteral("字段说明没有结束标记"));
        if (b[at] == 0x0D) break;
        if (at + 32 > headerLength) Throw_Damaged_File(path, QStringLiteral("字段说明超出文件头"));
        const char type = char(b[at + 11]);
        const QByteArray name = QByteArray(reinterpret_cast<const char*>(b + at), 11).split('\0').first();
        if (!Known_Dbf_Type(type)) {
            const QString shown =
                type > 0x20 && type < 0x7F ? QStringLiteral("（“%1”）").arg(QLatin1Char(type)) : QString();
            Throw_Damaged_File(path, QStringLiteral("第 %1 个字段“%2”的类型字节 0x%3%4 不是 dBASE 或 FoxPro "
                                                    "的字段类型")
                                         .arg(fields + 1)
                                         .arg(Decode_Gbk(name).trimmed())
                                         .arg(uchar(type), 2, 16, QLatin1Char('0'))
                                         .arg(shown));
        }
        if (Unread_Dbf_Type(type))
            throw DbError(3170, QStringLiteral("不能读取表“%1”：第 %2 个字段“%3”是 dBASE 7 的字段类型“%4”，"
                                               "本程序不读这种字段。")
                                    .arg(QDir::toNativeSeparators(path))
                                    .arg(fields + 1)
                                    .arg(Decode_Gbk(name).trimmed())
                                    .arg(QLatin1Char(type)));
        // Character fields keep the high byte of a width above 255 where
        // other fields keep their decimals.
        const int width = type == 'C' ? b[at + 16] + 256 * b[at + 17] : b[at + 16];
        bool fits = width >= 1;
        switch (type) {
        case 'D':
        case 'T':
        case 'Y':
            fits = width == 8;
            break;
        case 'L':
            fits = width == 1;
            break;
        case 'I':
            fits = width == 4;
            break;
        case 'M':
        case 'G':
        case 'P':
        case 'W':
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
        DbfField field;
        field.name = name;
        field.type = type;
        field.width = width;
        field.offset = int(used);
        if (vfp) {
            const uchar flags = b[at + 18];
            field.hidden = type == '0';
            field.binary = (flags & 0x04) != 0;
            if (field.hidden) {
                if (layout.nullFlags >= 0) Throw_Damaged_File(path, QStringLiteral("有两个 _NullFlags 字段"));
                layout.nullFlags = field.offset;
                layout.nullFlagsWidth = width;
            } else {
                if (type == 'V' || type == 'Q') field.lengthBit = bits++;
                if (flags & 0x02) field.nullBit = bits++;
            }
        } else if (type == '0' || type == 'V' || type == 'Q' || type == 'W') {
            // Types of Visual FoxPro's own, in a table that has not its flags.
            Throw_Damaged_File(path, QStringLiteral("第 %1 个字段“%2”的类型“%3”只用于 Visual FoxPro 的表")
                                         .arg(fields + 1)
                                         .arg(Decode_Gbk(name).trimmed())
                                         .arg(QLatin1Char(type)));
        }
        layout.fields.append(field);
        used += width;
    }
    if (fields == 0) Throw_Damaged_File(path, QStringLiteral("没有字段"));
    if (used > recordLength)
        Throw_Damaged_File(path,
                           QStringLiteral("字段宽度之和 %1 超过记录长度 %2").arg(used).arg(recordLength));
    // Fields that may be Null and varchars keep a bit each in _NullFlags.
    if (bits > 0 && layout.nullFlagsWidth * 8 < bits)
        Throw_Damaged_File(path, layout.nullFlags < 0
                                     ? QStringLiteral("有可为 Null 的字段或变长字段，却没有 _NullFlags 字段")
                                     : QStringLiteral("_NullFlags 字段只有 %1 字节，容不下 %2 个标记位")
                                           .arg(layout.nullFlagsWidth)
                                           .arg(bits));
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
    return layout;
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
    // or block 0. A memo longer than `most` bytes is not read: `tooLong` is
    // called with its length, to throw. FoxPro's pictures and objects are
    // nothing to a memo field (`objects` false), their bytes to a general,
    // picture or blob field.
    std::optional<QByteArray> read(const char* field, int width, qint64 most,
                                   const std::function<void(qint64)>& tooLong, bool objects = false) {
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
            const bool wanted = objects || qFromBigEndian<quint32>(h) == 1;
            if (wanted && length > most) tooLong(length);
            spend(length);
            text = file_->read(length);
            if (!wanted) return std::nullopt; // a picture or an object, not text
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

// The code page a language driver byte names, as dBASE, FoxPro and Visual
// FoxPro set it (the DOS drivers of each country, the Windows and
// Macintosh ones); 0 for one not known.
int ldidCodePage(int ldid) {
    switch (ldid) {
    case 0x01: case 0x09: case 0x0B: case 0x0D: case 0x0F: case 0x11: case 0x15: case 0x18: case 0x19:
    case 0x1B:
        return 437;
    case 0x02: case 0x0A: case 0x0E: case 0x10: case 0x12: case 0x14: case 0x16: case 0x1A: case 0x1D:
    case 0x25: case 0x37:
        return 850;
    case 0x03: case 0x57: case 0x58: case 0x59:
        return 1252;
    case 0x04:
        return 10000; // Macintosh
    case 0x08: case 0x17: case 0x66:
        return 865;
    case 0x13: case 0x7B:
        return 932;
    case 0x1C: case 0x6C:
        return 863;
    case 0x1F: case 0x22: case 0x23: case 0x40: case 0x64: case 0x87:
        return 852;
    case 0x24:
        return 860;
    case 0x26: case 0x65:
        return 866;
    case 0x4D: case 0x7A:
        return 936;
    case 0x4E: case 0x79:
        return 949;
    case 0x4F: case 0x78:
        return 950;
    case 0x50: case 0x7C:
        return 874;
    case 0x67:
        return 861;
    case 0x68:
        return 895; // Kamenický
    case 0x69:
        return 620; // Mazovia
    case 0x6A: case 0x86:
        return 737;
    case 0x6B: case 0x88:
        return 857;
    case 0x7D:
        return 1255;
    case 0x7E:
        return 1256;
    case 0x96:
        return 10007; // Macintosh Cyrillic
    case 0x97:
        return 10029; // Macintosh Central European
    case 0x98:
        return 10006; // Macintosh Greek
    case 0xC8:
        return 1250;
    case 0xC9:
        return 1251;
    case 0xCA:
        return 1254;
    case 0xCB:
        return 1253;
    case 0xCC:
        return 1257;
    case 0xF0:
        return 65001;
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
    if (p.contains(QStringLiteral("BIG5")) || p.contains(QStringLiteral("BIG-5"))) return 950;
    if (p.contains(QStringLiteral("SHIFT_JIS")) || p.contains(QStringLiteral("SHIFT-JIS")) ||
        p.contains(QStringLiteral("SJIS")))
        return 932;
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

    bool judged() const { return texts_.judged(); }
    const QString& path() const { return path_; }
    // What the texts of each field say of their writer, learnt before the
    // rows are read; the field whose texts are read next.
    void learn(QList<ColumnWriter> columns) { columns_ = std::move(columns); }
    void at(int field) { field_ = field; }

    template <typename Where> QString decode(QByteArrayView raw, const Where& where) {
        const ColumnWriter column =
            field_ >= 0 && field_ < columns_.size() ? columns_[field_] : ColumnWriter::Unknown;
        return Read_Table_Text(texts_, raw, path_, where, column);
    }

    template <typename Where> void put(QByteArrayView raw, RowRecord& row, const Where& where) {
        if (std::all_of(raw.cbegin(), raw.cend(), [](char c) { return uchar(c) < 0x80; }))
            return row.utf8(raw);
        row.text(decode(raw, where));
    }

private:
    CodePageTexts texts_;
    QString path_;
    QList<ColumnWriter> columns_;
    int field_ = -1;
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
std::optional<QDate> dbfDate(QByteArrayView text) {
    if (text.size() != 8) return std::nullopt;
    int parts[3] = {};
    const int widths[3] = {4, 2, 2};
    const char* p = text.data();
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
        DbfLayout layout;
        DbfPtr dbf = open(table, "rb", &path, &layout);
        Texts texts(codePageOf(dbf.get()), path);
        // shapelib reads the older types by the field's place: its fields are
        // the header's, and it stops at the same end mark.
        if (DBFGetFieldCount(dbf.get()) < layout.fields.size())
            Throw_Damaged_File(path, QStringLiteral("字段说明不符"));
        QList<ExternalField> fields;
        QList<int> shown; // the place in the layout of each field given
        for (int i = 0; i < layout.fields.size(); ++i) {
            const DbfField& f = layout.fields[i];
            if (f.hidden) continue;
            FieldType type = FieldType::Text;
            switch (f.type) {
            case 'M':
                type = f.binary ? FieldType::Text : FieldType::Memo;
                break;
            case 'D':
            case 'T':
                type = FieldType::Date;
                break;
            case 'L':
                type = FieldType::Boolean;
                break;
            case 'I':
                type = FieldType::Long;
                break;
            case 'Y':
                type = FieldType::Double;
                break;
            case 'B':
                type = f.width == 8 ? FieldType::Double : FieldType::Text;
                break;
            case 'N':
            case 'F': {
                char name[XBASE_FLDNAME_LEN_READ + 1] = {};
                int width = 0;
                int decimals = 0;
                const DBFFieldType t = DBFGetFieldInfo(dbf.get(), i, name, &width, &decimals);
                type = t == FTInteger ? FieldType::Long : t == FTDouble ? FieldType::Double : FieldType::Text;
                break;
            }
            default:
                break;
            }
            fields.append({texts.decode(QByteArrayView(f.name),
                                        [&] { return QStringLiteral("第 %1 个字段的名称").arg(i + 1); })
                               .trimmed(),
                           type});
            shown.append(i);
        }
        numberNullFlags(dbf.get(), layout);
        // Memo, general, picture and blob fields read from the memo file
        // beside the table; a table that has them cannot be read without it.
        std::optional<MemoFile> memos;
        if (std::any_of(layout.fields.cbegin(), layout.fields.cend(), [](const DbfField& f) { return inMemoFile(f); })) {
            memos = MemoFile::open(path, layout.version);
            if (!memos) {
                const QString base = QFileInfo(path).completeBaseName();
                throw DbError(3024, QStringLiteral("找不到备注文件“%1.dbt”或“%1.fpt”。").arg(base));
            }
        }
        if (texts.judged()) learnColumns(dbf.get(), layout, texts, sink);
        if (!sink.begin(table, fields)) return;
        const int nRecords = DBFGetRecordCount(dbf.get());
        RowRecord row;
        for (int r = 0; r < nRecords; ++r) {
            const char* record = DBFReadTuple(dbf.get(), r);
            if (!record) Throw_Damaged_File(path, QStringLiteral("第 %1 条记录读不出").arg(r + 1));
            // The deletion mark: a blank for a record in use, "*" for a
            // deleted one; no writer puts anything else there.
            if (record[0] == '*') {
                sink.alive();
                continue;
            }
            if (record[0] != ' ')
                Throw_Damaged_File(path, QStringLiteral("第 %1 条记录的删除标记是 0x%2，既不是空格也不是“*”")
                                             .arg(r + 1)
                                             .arg(uchar(record[0]), 2, 16, QLatin1Char('0')));
            row.start(r);
            qint64 memoBytes = 0; // the row's memos so far
            for (int k = 0; k < shown.size(); ++k) {
                const int i = shown[k];
                const DbfField& f = layout.fields[i];
                const ExternalField& field = fields[k];
                const char* data = record + f.offset;
                texts.at(i);
                if (f.nullBit >= 0 && flagSet(layout, record, f.nullBit)) {
                    row.null();
                    continue;
                }
                if (inMemoFile(f)) {
                    const auto tooLong = [&](qint64 length) {
                        throw DbError(
                            3183, QStringLiteral("表太大：“%1”中表“%2”第 %3 行的备注超过了 %4 MB（字段“%5”"
                                                 "的备注有 %6 字节，备注文件“%7”）。")
                                      .arg(QDir::toNativeSeparators(path), table)
                                      .arg(r + 1)
                                      .arg(kMostMemoBytes >> 20)
                                      .arg(field.name)
                                      .arg(length)
                                      .arg(QFileInfo(memos->path()).fileName()));
                    };
                    const bool bytes = f.type != 'M' || f.binary;
                    const std::optional<QByteArray> text =
                        memos->read(data, f.width, kMostMemoBytes - memoBytes, tooLong, bytes);
                    if (!text)
                        row.null();
                    else if (bytes)
                        row.text(QString::fromLatin1(*text));
                    else
                        row.text(texts.decode(QByteArrayView(*text), [&] { return where(r, field.name); }));
                    if (text) memoBytes += text->size();
                    continue;
                }
                switch (f.type) {
                case 'I':
                    row.integer(qFromLittleEndian<qint32>(data));
                    break;
                case 'Y':
                    // Currency: a whole number of ten-thousandths.
                    row.number(double(qFromLittleEndian<qint64>(data)) / 10000.0);
                    break;
                case 'B': {
                    const double v = qFromLittleEndian<double>(data);
                    if (!std::isfinite(v))
                        Throw_Damaged_File(path, where(r, field.name) + QStringLiteral("不是数"));
                    row.number(v);
                    break;
                }
                case 'T':
                    dateTime(path, r, field, data, row);
                    break;
                case 'V':
                case 'Q': {
                    // A varchar filled to its width, or the count of its bytes
                    // in its last byte.
                    int length = f.width;
                    if (flagSet(layout, record, f.lengthBit)) {
                        length = uchar(data[f.width - 1]);
                        if (length >= f.width)
                            Throw_Damaged_File(path, where(r, field.name) +
                                                         QStringLiteral("记有 %1 字节，字段却只有 %2 字节")
                                                             .arg(length)
                                                             .arg(f.width - 1));
                    }
                    const QByteArrayView bytes(data, length);
                    if (bytes.isEmpty())
                        row.null();
                    else if (f.type == 'Q' || f.binary)
                        row.text(QString::fromLatin1(bytes));
                    else
                        texts.put(bytes, row, [&] { return where(r, field.name); });
                    break;
                }
                case 'C':
                    if (f.binary) {
                        // Bytes, not text: each byte one character.
                        QByteArrayView bytes(data, f.width);
                        while (bytes.endsWith(' '))
                            bytes.chop(1);
                        if (bytes.isEmpty())
                            row.null();
                        else
                            row.text(QString::fromLatin1(bytes));
                        break;
                    }
                    cell(data, f.width, field, r, texts, row);
                    break;
                default:
                    cell(data, f.width, field, r, texts, row);
                    break;
                }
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
    DbfPtr open(const QString& table, const char* mode, QString* path = nullptr, DbfLayout* layout = nullptr) {
        QString file;
        for (const QString& f : Folder_Tables(folder_, {QStringLiteral("dbf")}))
            if (QFileInfo(f).completeBaseName().compare(table, Qt::CaseInsensitive) == 0) file = f;
        if (file.isEmpty()) Throw_No_Table(table);
        const QString full = QDir(folder_).filePath(file);
        DbfLayout checked = Check_Dbf_Header(full);
        if (layout) *layout = std::move(checked);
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

    // Fields whose value lies in the memo file: the field holds the number
    // of its first block (dBASE's binary fields of ten digits too).
    static bool inMemoFile(const DbfField& f) {
        return f.type == 'M' || f.type == 'G' || f.type == 'P' || f.type == 'W' || (f.type == 'B' && f.width == 10);
    }

    // Visual FoxPro gives the bits of _NullFlags to the fields that use one,
    // in their order; python3-dbf numbers them by the fields' places among
    // all fields. Where the two differ (fields that may be Null after fields
    // that may not, and no varchars, which python3-dbf does not write), the
    // flags the records hold say which: a bit set that no field has in the
    // first numbering but a field that may be Null has in the second.
    static void numberNullFlags(DBFHandle dbf, DbfLayout& layout) {
        if (layout.nullFlags < 0) return;
        bool differ = false;
        int bits = 0;
        for (int i = 0; i < layout.fields.size(); ++i) {
            const DbfField& f = layout.fields[i];
            if (f.lengthBit >= 0) return;
            if (f.nullBit >= 0) {
                differ = differ || f.nullBit != i;
                bits = f.nullBit + 1;
                if (i >= layout.nullFlagsWidth * 8) return; // no place of its own
            }
        }
        if (!differ) return;
        QByteArray set(layout.nullFlagsWidth, '\0');
        const int records = DBFGetRecordCount(dbf);
        for (int r = 0; r < records; ++r) {
            const char* record = DBFReadTuple(dbf, r);
            if (!record) return;
            for (int k = 0; k < set.size(); ++k)
                set[k] = char(set[k] | record[layout.nullFlags + k]);
        }
        bool beyond = false; // a bit set that no field has in Visual FoxPro's numbering
        for (int bit = 0; bit < set.size() * 8; ++bit) {
            if (!((uchar(set[bit / 8]) >> (bit % 8)) & 1)) continue;
            if (bit >= bits) beyond = true;
            // A bit of a field that may not be Null: not the second numbering.
            if (bit >= layout.fields.size() || layout.fields[bit].nullBit < 0) return;
        }
        if (!beyond) return;
        for (int i = 0; i < layout.fields.size(); ++i)
            if (layout.fields[i].nullBit >= 0) layout.fields[i].nullBit = i;
    }

    // A bit of Visual FoxPro's _NullFlags in a record; false for none.
    static bool flagSet(const DbfLayout& layout, const char* record, int bit) {
        if (bit < 0 || layout.nullFlags < 0) return false;
        return (uchar(record[layout.nullFlags + bit / 8]) >> (bit % 8)) & 1;
    }

    // A Visual FoxPro date and time: the day (a Julian day number) and the
    // milliseconds since its midnight, four bytes each. Zeros or blanks are
    // an empty field.
    static void dateTime(const QString& path, int r, const ExternalField& field, const char* data, RowRecord& row) {
        if (std::all_of(data, data + 8, [](char c) { return c == 0; }) ||
            std::all_of(data, data + 8, [](char c) { return c == ' '; }))
            return row.null();
        const qint32 day = qFromLittleEndian<qint32>(data);
        const qint32 ms = qFromLittleEndian<qint32>(data + 4);
        // The years 1 to 9999, as the date fields of every writer.
        constexpr qint32 kFirstDay = 1721426; // 0001-01-01
        constexpr qint32 kLastDay = 5373484;  // 9999-12-31
        if (day < kFirstDay || day > kLastDay || ms < 0 || ms >= 86400000)
            Throw_Damaged_File(path, where(r, field.name) +
                                         QStringLiteral("不是日期时间（第 %1 天，%2 毫秒）").arg(day).arg(ms));
        // Before the serials' first day the time counts away from it.
        const double serial = Date_To_Serial(QDate::fromJulianDay(day));
        const double time = ms / 86400000.0;
        row.date(serial < 0 ? serial - time : serial + time);
    }

    // A field of dBASE's own types from the record's bytes (shapelib takes
    // a character field's width from one byte, and would read a field wider
    // than 255 and every field after it from the wrong bytes). The bytes end
    // at a zero, if any. Characters are padded with blanks (a blank is never
    // part of a GBK or UTF-8 character), and blanks alone are an empty field;
    // numbers are their digits, empty when blank or starred; dates are eight
    // digits, yyyyMMdd; logicals are a letter, "?" or a blank when empty.
    static QByteArrayView trimmed(QByteArrayView text) {
        while (text.startsWith(' '))
            text = text.sliced(1);
        while (text.endsWith(' '))
            text.chop(1);
        return text;
    }

    // The texts of the character fields, read once before the rows: one
    // text may not tell its encoding where the others of its field can.
    static void learnColumns(DBFHandle dbf, const DbfLayout& layout, Texts& texts, RowSink& sink) {
        QList<CodePageTexts::Column> columns(layout.fields.size());
        bool any = false;
        for (const DbfField& f : layout.fields)
            any = any || (f.type == 'C' && !f.binary && !f.hidden);
        if (!any) return;
        const int records = DBFGetRecordCount(dbf);
        for (int r = 0; r < records; ++r) {
            const char* record = DBFReadTuple(dbf, r);
            if (!record) return; // refused as the rows are read
            if (record[0] != ' ') continue;
            for (int i = 0; i < layout.fields.size(); ++i) {
                const DbfField& f = layout.fields[i];
                if (f.type != 'C' || f.binary || f.hidden) continue;
                if (f.nullBit >= 0 && flagSet(layout, record, f.nullBit)) continue;
                const char* data = record + f.offset;
                columns[i].add(trimmed(QByteArrayView(data, qsizetype(qstrnlen(data, size_t(f.width))))));
            }
            if (r % 4096 == 0) sink.alive();
        }
        QList<ColumnWriter> writers;
        for (const CodePageTexts::Column& c : columns)
            writers.append(c.writer());
        texts.learn(std::move(writers));
    }

    static void cell(const char* data, int width, const ExternalField& field, int r, Texts& texts, RowRecord& row) {
        const QByteArrayView raw(data, qsizetype(qstrnlen(data, size_t(width))));
        const QByteArrayView text = trimmed(raw);
        switch (field.type) {
        case FieldType::Long:
        case FieldType::Double: {
            if (text.isEmpty() || text.startsWith('*')) return row.null();
            // The number at the start of the digits, as C's atof reads it.
            const char* from = text.begin();
            if (*from == '+') ++from;
            double v = 0;
            const std::from_chars_result got = std::from_chars(from, text.end(), v);
            // A number past a double's range, or none at all ("inf", "nan"),
            // would come out another number.
            if (got.ec == std::errc::result_out_of_range || !std::isfinite(v))
                Throw_Damaged_File(texts.path(), where(r, field.name) +
                                                     QStringLiteral("的“%1”不是本程序能读出的数")
                                                         .arg(QString::fromLatin1(text)));
            if (field.type == FieldType::Double) return row.number(v);
            // A whole number, as a field without decimals holds it; one a
            // 64-bit integer cannot hold ("1e300" in a field of nine digits)
            // or one with a fraction would come out another number.
            if (!(v >= -9223372036854775808.0 && v < 9223372036854775808.0) || v != std::trunc(v))
                Throw_Damaged_File(texts.path(), where(r, field.name) +
                                                     QStringLiteral("的数“%1”不是没有小数位的字段能存的整数")
                                                         .arg(QString::fromLatin1(text)));
            return row.integer(qint64(v));
        }
        case FieldType::Boolean: {
            const char c = raw.isEmpty() ? '?' : raw.front();
            if (c == 'T' || c == 't' || c == 'Y' || c == 'y') return row.boolean(true);
            if (c == 'F' || c == 'f' || c == 'N' || c == 'n') return row.boolean(false);
            return row.null();
        }
        case FieldType::Date: {
            const std::optional<QDate> d = dbfDate(text);
            return d ? row.date(Date_To_Serial(*d)) : row.null();
        }
        default:
            if (text.isEmpty()) return row.null();
            return texts.put(text, row, [&] { return where(r, field.name); });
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
