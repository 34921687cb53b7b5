#include "platform/external/XlsWorkbook.h"
#include "platform/external/ExternalReaders.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QStringDecoder>
#include <QtEndian>

#include <algorithm>
#include <bit>
#include <cmath>
#include <functional>
#include <limits>
#include <optional>
#include <unordered_map>

namespace jh::external {
namespace {

constexpr quint32 kEndOfChain = 0xFFFFFFFE;

// The workbook stream of a compound file, its container checked on the way
// (see Read_Xls_Workbook); `compound` false, and nothing, for a file that is
// none.
QByteArray Workbook_Stream(const QString& path, bool* compound) {
    *compound = false;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    const qint64 size = f.size();
    const QByteArray head = f.read(512);
    const auto* h = reinterpret_cast<const uchar*>(head.constData());
    if (head.size() < 8 || head.left(8) != QByteArray("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8)) return {};
    *compound = true;
    auto damaged = [&](const QString& why) { Throw_Damaged_File(path, why); };
    if (head.size() < 512) damaged(QStringLiteral("文件头不完整"));
    const int shift = qFromLittleEndian<quint16>(h + 0x1E);
    if (qFromLittleEndian<quint16>(h + 0x1C) != 0xFFFE || (shift != 9 && shift != 12) ||
        qFromLittleEndian<quint16>(h + 0x20) != 6)
        damaged(QStringLiteral("复合文件头不符"));
    const qint64 sector = qint64(1) << shift;
    constexpr qint64 kMiniSector = 64;
    // Sector n begins at (n + 1) * sector; the last may be cut short.
    const qint64 sectors = size <= sector ? 0 : (size - sector + sector - 1) / sector;
    const quint32 fatSectors = qFromLittleEndian<quint32>(h + 0x2C);
    const quint32 directory = qFromLittleEndian<quint32>(h + 0x30);
    const quint32 difatSectors = qFromLittleEndian<quint32>(h + 0x48);
    if (fatSectors < 1 || fatSectors > sectors || directory >= sectors || difatSectors > sectors)
        damaged(QStringLiteral("分配表或目录的位置超出文件"));
    auto readSector = [&](quint32 n) {
        f.seek((qint64(n) + 1) * sector);
        QByteArray bytes = f.read(sector);
        bytes.resize(sector, '\0');
        return bytes;
    };
    // The allocation table's own sectors: 109 in the header, the rest in a
    // chain of further sectors.
    QList<quint32> fatAt;
    for (quint32 i = 0; i < std::min<quint32>(fatSectors, 109); ++i)
        fatAt << qFromLittleEndian<quint32>(h + 0x4C + 4 * i);
    quint32 next = qFromLittleEndian<quint32>(h + 0x44);
    for (quint32 k = 0; fatAt.size() < qsizetype(fatSectors); ++k) {
        if (k >= difatSectors || next >= sectors) damaged(QStringLiteral("分配表的扩展链断裂"));
        const QByteArray d = readSector(next);
        const auto* p = reinterpret_cast<const uchar*>(d.constData());
        for (qint64 i = 0; i + 4 < sector && fatAt.size() < qsizetype(fatSectors); i += 4)
            fatAt << qFromLittleEndian<quint32>(p + i);
        next = qFromLittleEndian<quint32>(p + sector - 4);
    }
    QByteArray fat;
    for (const quint32 at : fatAt) {
        if (at >= sectors) damaged(QStringLiteral("分配表的扇区超出文件"));
        fat += readSector(at);
    }
    auto nextIn = [](const QByteArray& table, quint32 n) {
        return n < table.size() / 4 ? qFromLittleEndian<quint32>(
                                          reinterpret_cast<const uchar*>(table.constData()) + 4 * qint64(n))
                                    : kEndOfChain;
    };
    // A chain's sectors; a loop or a sector outside the file is damage.
    auto chain = [&](quint32 start) {
        QList<quint32> out;
        for (quint32 n = start; n != kEndOfChain; n = nextIn(fat, n)) {
            if (n >= sectors || out.size() >= sectors) damaged(QStringLiteral("扇区链断裂或成环"));
            out << n;
        }
        return out;
    };
    // A stream of `length` bytes on the chain from `start`.
    auto streamOf = [&](quint32 start, qint64 length) {
        QByteArray bytes;
        for (const quint32 n : chain(start)) {
            if (bytes.size() >= length) break;
            bytes += readSector(n);
        }
        if (bytes.size() < length) damaged(QStringLiteral("工作簿流的扇区链短于其长度"));
        bytes.truncate(length);
        return bytes;
    };
    // The directory: 128-byte entries with a UTF-16 name of at most 32
    // characters and its byte length, the type, the first sector and size.
    // The first is the root, whose stream holds the small streams in
    // sectors of 64 bytes.
    qint64 bookSize = -1;
    quint32 bookStart = 0;
    qint64 rootSize = 0;
    quint32 rootStart = kEndOfChain;
    const quint32 cutoff = qFromLittleEndian<quint32>(h + 0x38);
    for (const quint32 n : chain(directory)) {
        const QByteArray d = readSector(n);
        for (qint64 e = 0; e + 128 <= sector; e += 128) {
            const auto* p = reinterpret_cast<const uchar*>(d.constData()) + e;
            const int type = p[0x42];
            if (type == 0) continue;
            const int nameBytes = qFromLittleEndian<quint16>(p + 0x40);
            if (type != 1 && type != 2 && type != 5) damaged(QStringLiteral("目录项的类型不符"));
            if (nameBytes < 2 || nameBytes > 64 || nameBytes % 2)
                damaged(QStringLiteral("目录项的名称长度不符"));
            const QString name = QString::fromUtf16(reinterpret_cast<const char16_t*>(p), nameBytes / 2 - 1);
            const quint32 start = qFromLittleEndian<quint32>(p + 0x74);
            const qint64 streamSize = qFromLittleEndian<quint32>(p + 0x78);
            if (type == 5 && rootStart == kEndOfChain) {
                if (streamSize > size) damaged(QStringLiteral("小流容器的长度超出文件"));
                rootStart = start;
                rootSize = streamSize;
            }
            if (type != 2 || (name != QStringLiteral("Workbook") && name != QStringLiteral("Book"))) continue;
            if (streamSize > size) damaged(QStringLiteral("工作簿流的长度超出文件"));
            if (bookSize < 0) {
                bookStart = start;
                bookSize = streamSize;
            }
        }
    }
    if (bookSize < 0) damaged(QStringLiteral("没有工作簿流"));
    if (bookSize >= cutoff) return streamOf(bookStart, bookSize);
    // A small workbook lives in the root's stream, its 64-byte sectors
    // chained by the small allocation table.
    const QByteArray container = streamOf(rootStart, rootSize);
    const quint32 miniFatStart = qFromLittleEndian<quint32>(h + 0x3C);
    const QList<quint32> miniFatSectors =
        miniFatStart == kEndOfChain ? QList<quint32>() : chain(miniFatStart);
    QByteArray miniFat;
    for (const quint32 n : miniFatSectors)
        miniFat += readSector(n);
    QByteArray book;
    qint64 steps = 0;
    for (quint32 n = bookStart; book.size() < bookSize; n = nextIn(miniFat, n)) {
        if (n == kEndOfChain || (n + 1) * kMiniSector > container.size() ||
            ++steps > container.size() / kMiniSector)
            damaged(QStringLiteral("工作簿流的小扇区链断裂或成环"));
        book += container.mid(n * kMiniSector, kMiniSector);
    }
    book.truncate(bookSize);
    return book;
}

// The record types read here.
enum : quint16 {
    kFormula = 0x0006,
    kEof = 0x000A,
    kDateMode = 0x0022,
    kFilePass = 0x002F,
    kContinue = 0x003C,
    kCodePage = 0x0042,
    kBoundSheet = 0x0085,
    kMulRk = 0x00BD,
    kMulBlank = 0x00BE,
    kRichString = 0x00D6,
    kDbCell = 0x00D7,
    kXf = 0x00E0,
    kSst = 0x00FC,
    kLabelSst = 0x00FD,
    kDimension = 0x0200,
    kBlank = 0x0201,
    kNumber = 0x0203,
    kLabel = 0x0204,
    kBoolErr = 0x0205,
    kString = 0x0207,
    kRow = 0x0208,
    kArray = 0x0221,
    kTable = 0x0236,
    kRk = 0x027E,
    kFormat = 0x041E,
    kWindow2 = 0x023E,
    kSharedFormula = 0x04BC,
    kBof = 0x0809,
};

// The way a number of a format reads, as FreeXL tells it: a format whose
// text has y and m, or m and d, is a date; with h too, a date and time;
// h and m, or m and s, a time.
enum class DateKind { None, Date, DateTime, Time };

// Letters of a format's words are no codes of it: a quoted text, a
// character after a backslash, or after _ or * (a space as wide as it, a
// fill), and a bracket's colour, condition or locale ([Red], [<100],
// [$-804]); a bracket of elapsed hours, minutes or seconds ([h], [mm]) is.
DateKind dateKindOf(QStringView format) {
    int y = 0, m = 0, d = 0, hh = 0, s = 0;
    for (qsizetype i = 0; i < format.size(); ++i) {
        const QChar c = format[i];
        if (c == u'"') {
            const qsizetype end = format.indexOf(u'"', i + 1);
            i = end < 0 ? format.size() : end;
            continue;
        }
        if (c == u'\\' || c == u'_' || c == u'*') {
            ++i;
            continue;
        }
        if (c == u'[') {
            const qsizetype end = format.indexOf(u']', i + 1);
            const QStringView inside = format.sliced(i + 1, (end < 0 ? format.size() : end) - i - 1);
            const bool elapsed = !inside.isEmpty() && std::all_of(inside.begin(), inside.end(), [](QChar k) {
                const char16_t l = k.toLower().unicode();
                return l == u'h' || l == u'm' || l == u's';
            });
            if (!elapsed) {
                i = end < 0 ? format.size() : end;
                continue;
            }
        }
        switch (c.toLower().unicode()) {
        case 'y':
            ++y;
            break;
        case 'm':
            ++m;
            break;
        case 'd':
            ++d;
            break;
        case 'h':
            ++hh;
            break;
        case 's':
            ++s;
            break;
        default:
            break;
        }
    }
    if (y && m && d && hh) return DateKind::DateTime;
    if ((y && m) || (m && d)) return DateKind::Date;
    if ((hh && m) || (m && s)) return DateKind::Time;
    return DateKind::None;
}

// The data of a record and of the CONTINUE records after it, read as one
// run of bytes. A text of Excel 97 and later whose characters go on in the
// next record starts that record with a byte of flags of its own (one or two
// bytes a character), so a text may change its width where a record ends.
class Pieces {
public:
    void add(QByteArrayView part) { parts_.push_back(part); }
    // Characters going on in the next record with no byte of flags before
    // them, as Gnumeric writes the text of a cell's own record.
    void setRaw() { raw_ = true; }
    bool atEnd() {
        skipEmpty();
        return part_ >= parts_.size();
    }
    // `n` bytes, across records as they come; false when the data ends.
    bool bytes(qsizetype n, QByteArray* out = nullptr) {
        while (n > 0) {
            skipEmpty();
            if (part_ >= parts_.size()) return false;
            const qsizetype take = std::min(n, parts_[part_].size() - at_);
            if (out) out->append(parts_[part_].sliced(at_, take));
            at_ += take;
            n -= take;
        }
        return true;
    }
    template <typename T>
    bool number(T* value) {
        QByteArray b;
        if (!bytes(sizeof(T), &b)) return false;
        *value = qFromLittleEndian<T>(reinterpret_cast<const uchar*>(b.constData()));
        return true;
    }
    // `count` characters of a text whose flags say `wide`, each record after
    // the first beginning with its own flags; false when the data ends
    // first, or a character of two bytes is split by a record's end.
    bool characters(qsizetype count, bool wide, QString* out) {
        out->reserve(out->size() + count);
        if (raw_) {
            QByteArray b;
            if (!bytes(count * (wide ? 2 : 1), &b)) return false;
            if (!wide) {
                out->append(QString::fromLatin1(b));
                return true;
            }
            for (qsizetype i = 0; i < count; ++i)
                out->append(QChar(qFromLittleEndian<quint16>(reinterpret_cast<const uchar*>(b.constData()) + 2 * i)));
            return true;
        }
        while (count > 0) {
            if (part_ < parts_.size() && at_ == parts_[part_].size()) {
                // The characters go on in the next record, after its flags.
                ++part_;
                at_ = 0;
                if (part_ >= parts_.size() || parts_[part_].isEmpty()) return false;
                wide = parts_[part_][0] & 0x01;
                at_ = 1;
                continue;
            }
            if (part_ >= parts_.size()) return false;
            const QByteArrayView here = parts_[part_].sliced(at_);
            const qsizetype n = std::min(count, here.size() / (wide ? 2 : 1));
            if (n == 0) return false; // one byte of a two-byte character
            if (wide) {
                const qsizetype from = out->size();
                out->resize(from + n);
                QChar* to = out->data() + from;
                for (qsizetype i = 0; i < n; ++i)
                    to[i] = QChar(qFromLittleEndian<quint16>(reinterpret_cast<const uchar*>(here.data()) + 2 * i));
            } else {
                out->append(QString::fromLatin1(here.first(n)));
            }
            at_ += n * (wide ? 2 : 1);
            count -= n;
        }
        return true;
    }

private:
    void skipEmpty() {
        while (part_ < parts_.size() && at_ == parts_[part_].size()) {
            ++part_;
            at_ = 0;
        }
    }
    std::vector<QByteArrayView> parts_;
    size_t part_ = 0;
    qsizetype at_ = 0;
    bool raw_ = false;
};

// A text of Excel 97 and later as a shared-string table or a LABEL holds
// it: its count of characters, flags (two bytes a character; rich-text
// runs, whose count follows; phonetic data, whose length follows), the
// characters, then the runs and the phonetic data, skipped. None when the
// data ends first.
std::optional<QString> Read_Excel_Text(Pieces& in) {
    quint16 count = 0;
    quint8 flags = 0;
    if (!in.number(&count) || !in.number(&flags)) return std::nullopt;
    quint16 runs = 0;
    quint32 phonetic = 0;
    if ((flags & 0x08) && !in.number(&runs)) return std::nullopt;
    if ((flags & 0x04) && !in.number(&phonetic)) return std::nullopt;
    QString text;
    if (!in.characters(count, flags & 0x01, &text)) return std::nullopt;
    if (!in.bytes(4 * qsizetype(runs)) || !in.bytes(phonetic)) return std::nullopt;
    return text;
}

// A sheet named as the workbook lists it, with its place.
struct SheetEntry {
    QString name;
    qint64 offset = 0;
};

class Walk {
public:
    Walk(QString path, QByteArray stream) : path_(std::move(path)), stream_(std::move(stream)) {}

    // The sheet `wanted`, or with `byName` the last of that name (in any
    // case), none when no sheet has it.
    XlsSheetCells read(int wanted, const QString* byName = nullptr) {
        readGlobals();
        if (sheets_.isEmpty()) damaged(QStringLiteral("工作簿中没有工作表"));
        if (byName) {
            wanted = -1;
            for (int i = 0; i < sheets_.size(); ++i)
                if (sheets_[i].name.compare(*byName, Qt::CaseInsensitive) == 0) wanted = i;
        }
        if (wanted >= sheets_.size()) damaged(QStringLiteral("工作簿中没有第 %1 个工作表").arg(wanted + 1));
        // Every sheet is checked: a workbook is read whole or refused.
        XlsSheetCells out;
        for (int i = 0; i < sheets_.size(); ++i) {
            XlsSheetCells cells;
            cells.walked = true;
            readSheet(i, cells);
            if (i == wanted) out = std::move(cells);
        }
        out.walked = true;
        out.sheet = wanted;
        for (const SheetEntry& sheet : sheets_)
            out.sheets.append(sheet.name);
        return out;
    }

private:
    struct Record {
        quint16 type = 0;
        QByteArrayView data;
    };

    [[noreturn]] void damaged(const QString& why) { Throw_Damaged_File(path_, why); }
    [[noreturn]] void damaged(int sheet, const QString& why) {
        Throw_Damaged_File(path_, QStringLiteral("工作表“%1”的%2").arg(sheets_[sheet].name, why));
    }

    static QString cellName(quint32 row, quint16 column) { return Xls_Cell_Name(row, column); }

    // The record at `at_`, moving past it; false at the stream's end.
    // `where` names the part of the workbook being read for a message.
    bool next(Record& r, const std::function<QString()>& where) {
        if (at_ >= stream_.size()) return false;
        if (at_ + 4 > stream_.size()) damaged(QStringLiteral("%1的记录在工作簿流末尾不完整").arg(where()));
        const auto* p = reinterpret_cast<const uchar*>(stream_.constData()) + at_;
        r.type = qFromLittleEndian<quint16>(p);
        const int size = qFromLittleEndian<quint16>(p + 2);
        // Excel writes records of at most 8224 bytes (2080 before Excel 97),
        // longer data going on in CONTINUE records; FreeXL takes a longer
        // one, or one of type and size 0, for the end of the workbook.
        if (size > mostRecord_ || (r.type == 0 && size == 0))
            damaged(QStringLiteral("%1在工作簿流第 %2 字节处的记录（类型 0x%3，长 %4 字节）不是 Excel 的记录")
                        .arg(where())
                        .arg(at_)
                        .arg(r.type, 4, 16, QLatin1Char('0'))
                        .arg(size));
        if (at_ + 4 + size > stream_.size())
            damaged(QStringLiteral("%1在工作簿流第 %2 字节处的记录超出了工作簿流").arg(where()).arg(at_));
        // A record of a kind whose size is fixed, shorter, has been cut
        // short. Longer, its fields are read (LibreOffice writes a byte
        // more of a TRUE or FALSE); it has swallowed what follows it only
        // where a record begins after its fields.
        const int fixed = fixedSize(r.type);
        if (fixed >= 0 &&
            (size < fixed || (size > fixed && holdsRecord(QByteArrayView(p + 4 + fixed, size - fixed)))))
            damaged(QStringLiteral("%1在工作簿流第 %2 字节处类型 0x%3 的记录长 %4 字节，这类记录长 %5 字节")
                        .arg(where())
                        .arg(at_)
                        .arg(r.type, 4, 16, QLatin1Char('0'))
                        .arg(size)
                        .arg(fixed));
        r.data = QByteArrayView(stream_.constData() + at_ + 4, size);
        at_ += 4 + size;
        return true;
    }

    // Whether `bytes` begin with the head of a record of a kind a
    // workbook holds, of a size within them or going on past them.
    bool holdsRecord(QByteArrayView bytes) const {
        return bytes.size() >= 4 && knownRecord(u16(bytes, 0)) && u16(bytes, 2) <= mostRecord_;
    }

    // The kinds of records a workbook's sheets and globals hold, of every
    // version from Excel 5 (those from 0x0800 on, of Excel 97 and later,
    // as a whole).
    bool knownRecord(quint16 type) const {
        if (ofCellTable(type) || fixedSize(type) >= 0 || (type >= 0x0800 && type <= 0x08FF)) return true;
        switch (type) {
        case kBof:
        case kFilePass:
        case kBoundSheet:
        case kSst:
        case kFormat:
        case kDimension:
        case kWindow2:
        case 0x0014: // header, footer
        case 0x0015:
        case 0x0017: // references to sheets
        case 0x0018: // a name
        case 0x001A: // page breaks
        case 0x001B:
        case 0x001C: // a note
        case 0x001D: // the selection
        case 0x0031: // a font
        case 0x0041: // panes
        case 0x004D: // the printer's settings
        case 0x005B: // the file's sharing
        case 0x005C: // the writer's name
        case 0x005D: // a drawn object
        case 0x007D: // columns
        case 0x0092: // the palette
        case 0x0099: // the columns' standard width
        case 0x009B: // filters
        case 0x009D:
        case 0x009E:
        case 0x00A0: // zoom
        case 0x00E5: // merged cells
        case 0x00EB: // drawings
        case 0x00EC:
        case 0x00ED:
        case 0x00EF: // phonetic settings
        case 0x00FF: // the index of the shared texts
        case 0x0160: // the workbook's flags of Excel 97
        case 0x01AE: // references to workbooks
        case 0x01B0: // conditional formats
        case 0x01B1:
        case 0x01B2: // validations
        case 0x01B6: // a drawn text
        case 0x01B8: // a link
        case 0x01BA: // the code's name
        case 0x01BE: // a validation
        case 0x01C1:
        case 0x020B: // the index of the rows
        case 0x0293: // a style
            return true;
        default:
            return false;
        }
    }

    // The size of a record of a kind whose size the format fixes; -1 for
    // the others.
    int fixedSize(quint16 type) const {
        switch (type) {
        case kEof:
        case 0x00E2: // the end of the interface's records
            return 0;
        case 0x000C: // calculation: count, mode, precision, references, iterations
        case 0x000D:
        case 0x000E:
        case 0x000F:
        case 0x0011:
        case 0x0012: // protection and its password
        case 0x0013:
        case 0x0019:
        case kDateMode:
        case 0x002A: // printing of headers and grid lines
        case 0x002B:
        case kCodePage:
        case 0x0040: // backup
        case 0x0055: // default column width
        case 0x005F: // recalculation on saving
        case 0x0063: // protection of objects, of scenarios
        case 0x00DD:
        case 0x0081: // the sheet's flags
        case 0x0082:
        case 0x0083: // centring on the page
        case 0x0084:
        case 0x008D: // hiding of objects
        case 0x009C:
        case 0x00C1:
        case 0x00DA:
        case 0x0160:
        case 0x0161:
        case 0x01AF: // protection of revisions
        case 0x01BC:
        case 0x01B7:
            return 2;
        case 0x0225: // default row height
            return 4;
        case 0x0010: // calculation's delta
        case 0x0026: // margins
        case 0x0027:
        case 0x0028:
        case 0x0029:
        case 0x0080: // outline gutters
        case kBoolErr:
            return 8;
        case kRk:
        case kLabelSst:
            return 10;
        case kNumber:
            return 14;
        case kRow:
        case kTable:
            return 16;
        case 0x003D: // the workbook's window
            return 18;
        case 0x00A1: // page setup
            return 34;
        case kBlank:
            return 6;
        case kXf:
            return biff8_ ? 20 : 16;
        case kDimension:
            return biff8_ ? 14 : 10;
        default:
            return -1;
        }
    }

    static quint16 u16(QByteArrayView d, qsizetype at) {
        return qFromLittleEndian<quint16>(reinterpret_cast<const uchar*>(d.data()) + at);
    }
    static quint32 u32(QByteArrayView d, qsizetype at) {
        return qFromLittleEndian<quint32>(reinterpret_cast<const uchar*>(d.data()) + at);
    }
    static quint64 u64(QByteArrayView d, qsizetype at) {
        return qFromLittleEndian<quint64>(reinterpret_cast<const uchar*>(d.data()) + at);
    }

    // A text of bytes in the workbook's code page (Excel 5 and 95).
    QString codePageText(QByteArrayView bytes) {
        if (codePage_ == 1200 || codePage_ == 0x04B0) return QString::fromLatin1(bytes);
        const QByteArray name = codePage_ == 0x8000   ? QByteArray("macintosh")
                                : codePage_ == 0x8001 ? QByteArray("CP1252")
                                : codePage_ == 367    ? QByteArray("US-ASCII")
                                                      : "CP" + QByteArray::number(codePage_);
        QStringDecoder decoder(name.constData());
        if (!decoder.isValid()) return QString::fromLatin1(bytes);
        return decoder.decode(bytes);
    }

    // A text of Excel 97 and later (a count of characters, a byte of flags
    // whose lowest says 16 bits a character, then the characters) from
    // `at` of a record's data; `rest` gives the characters that go on in
    // CONTINUE records. None when the data ends before its characters.
    std::optional<QString> unicodeText(QByteArrayView d, qsizetype at, int countBytes) {
        if (at + countBytes + 1 > d.size()) return std::nullopt;
        const int count = countBytes == 1 ? uchar(d[at]) : u16(d, at);
        const bool wide = d[at + countBytes] & 0x01;
        const qsizetype from = at + countBytes + 1;
        const qsizetype bytes = qsizetype(count) * (wide ? 2 : 1);
        if (from + bytes > d.size()) return std::nullopt;
        if (!wide) return QString::fromLatin1(d.sliced(from, bytes));
        QString text(count, Qt::Uninitialized);
        for (int i = 0; i < count; ++i)
            text[i] = QChar(u16(d, from + 2 * i));
        return text;
    }

    // The records of kind CONTINUE that follow, each added to `into`.
    void takeContinues(Pieces& into, const std::function<QString()>& where) {
        for (;;) {
            const qint64 at = at_;
            Record more;
            if (!next(more, where)) return;
            if (more.type != kContinue) {
                at_ = at;
                return;
            }
            into.add(more.data);
        }
    }

    // The shared-string table: the count of texts the workbook's cells use,
    // the count of different texts, then these texts, going on in the
    // CONTINUE records that follow. Every text is read, whole; a table
    // whose data ends before its count of texts is damaged. The count of
    // different texts is returned.
    qint64 readSst(QByteArrayView d) {
        const auto where = [] { return QStringLiteral("共享字符串表"); };
        if (d.size() < 8) damaged(QStringLiteral("共享字符串表的记录不完整"));
        const quint32 count = u32(d, 4);
        Pieces in;
        in.add(d.sliced(8));
        takeContinues(in, where);
        // Each text takes three bytes at least: the count bounds nothing.
        sst_.reserve(std::min<qint64>(count, stream_.size() / 3));
        for (quint32 i = 0; i < count; ++i) {
            std::optional<QString> text = Read_Excel_Text(in);
            if (!text)
                damaged(QStringLiteral("共享字符串表应有 %1 个字符串，第 %2 个却不完整").arg(count).arg(i + 1));
            sst_.append(text->isEmpty() ? Variant() : Variant(*text));
        }
        return count;
    }

    // The text of a LABEL or rich-text record from its count of characters
    // on, and a rich text's runs of fonts after it (a count, then two bytes
    // each before Excel 97, four after); none when the data ends first.
    std::optional<QString> cellText(Pieces& in, bool rich) {
        std::optional<QString> text;
        if (biff8_) {
            text = Read_Excel_Text(in);
        } else {
            quint16 count = 0;
            QByteArray bytes;
            if (in.number(&count) && in.bytes(count, &bytes)) text = codePageText(bytes);
        }
        if (!text || !rich) return text;
        quint16 runs = 0;
        quint8 fewRuns = 0;
        if (biff8_ ? !in.number(&runs) : !in.number(&fewRuns)) return std::nullopt;
        if (!in.bytes(biff8_ ? 4 * qsizetype(runs) : 2 * qsizetype(fewRuns))) return std::nullopt;
        return text;
    }

    void readGlobals() {
        at_ = 0;
        const auto where = [] { return QStringLiteral("工作簿开头"); };
        Record r;
        if (!next(r, where) || r.type != kBof || r.data.size() < 4)
            damaged(QStringLiteral("工作簿流不以 Excel 的开头记录开始"));
        const quint16 version = u16(r.data, 0);
        if ((version != 0x0600 && version != 0x0500) || u16(r.data, 2) != 0x0005)
            damaged(
                QStringLiteral("工作簿流的开头记录不符（版本 0x%1）").arg(version, 4, 16, QLatin1Char('0')));
        biff8_ = version == 0x0600;
        mostRecord_ = biff8_ ? 8224 : 2080;
        qint64 sst = -1;
        for (;;) {
            if (!next(r, where)) damaged(QStringLiteral("工作簿的全局记录没有结尾"));
            const QByteArrayView d = r.data;
            switch (r.type) {
            case kEof:
                sstCount_ = std::max<qint64>(sst, 0);
                return;
            case kFilePass:
                throw DbError(3031,
                              QStringLiteral("工作簿“%1”设了密码，读不出其中的值：请先在 Excel 中去掉密码。")
                                  .arg(QFileInfo(path_).fileName()));
            case kCodePage:
                if (d.size() >= 2) codePage_ = u16(d, 0);
                break;
            case kDateMode:
                if (u16(d, 0) > 1) damaged(QStringLiteral("日期的起算年份记录不符"));
                date1904_ = u16(d, 0) == 1;
                break;
            case kSst:
                if (sst < 0) sst = readSst(d);
                break;
            case kXf:
                xfFormats_.append(d.size() >= 4 ? u16(d, 2) : 0);
                break;
            case kFormat: {
                // A format's text says whether its cells are dates: one
                // that runs past its record says nothing, and one of no
                // characters in a record that goes on (a lost count of
                // them) would make dates numbers.
                if (d.size() < 3) damaged(QStringLiteral("工作簿开头的数字格式记录不完整"));
                const quint16 index = u16(d, 0);
                std::optional<QString> text;
                if (biff8_)
                    text = unicodeText(d, 2, 2);
                else if (3 + qsizetype(uchar(d[2])) <= d.size())
                    text = codePageText(d.sliced(3, uchar(d[2])));
                if (!text) damaged(QStringLiteral("工作簿的数字格式 %1 的文字超出了它的记录").arg(index));
                if (const qsizetype end = biff8_ ? 5 : 3; text->isEmpty() && d.size() > end)
                    damaged(QStringLiteral("工作簿的数字格式 %1 没有字符，它的记录却还有 %2 字节")
                                .arg(index)
                                .arg(d.size() - end));
                const DateKind kind = dateKindOf(*text);
                if (!formats_.contains(index)) formats_.insert(index, kind);
                break;
            }
            case kBoundSheet: {
                if (d.size() < 8) damaged(QStringLiteral("工作表的目录记录不完整"));
                SheetEntry sheet;
                sheet.offset = u32(d, 0);
                std::optional<QString> name;
                if (biff8_)
                    name = unicodeText(d, 6, 1);
                else if (7 + qsizetype(uchar(d[6])) <= d.size())
                    name = codePageText(d.sliced(7, uchar(d[6])));
                if (!name) damaged(QStringLiteral("工作表的名称超出了其目录记录"));
                sheet.name = *name;
                sheets_.append(sheet);
                break;
            }
            default:
                break;
            }
        }
    }

    // Whether a record belongs to a sheet's table of cells: rows, cells,
    // the records a formula brings along, and the index of each block of
    // rows.
    static bool ofCellTable(quint16 type) {
        switch (type) {
        case kRow:
        case kBlank:
        case kMulBlank:
        case kNumber:
        case kRk:
        case kMulRk:
        case kLabel:
        case kLabelSst:
        case kRichString:
        case kBoolErr:
        case kFormula:
        case kString:
        case kSharedFormula:
        case kArray:
        case kTable:
        case kDbCell:
        case kContinue:
            return true;
        default:
            return false;
        }
    }

    // A sheet's records from its first to its last, its cells into
    // `cells`. A sheet may hold the substreams of
    // charts drawn on it, each from its own first record to its last.
    //
    // The table of cells is read as Excel writes it: one run of rows and
    // cells (a record of another kind amid it is one whose type was
    // damaged, and the cell it was would be lost); each record of its
    // size; each cell once, within the sheet's dimensions, of one of the
    // workbook's formats and, for a shared text, one of its texts.
    void readSheet(int index, XlsSheetCells& cells) {
        const SheetEntry& sheet = sheets_[index];
        const auto where = [&] { return QStringLiteral("工作表“%1”").arg(sheet.name); };
        cells.values = sst_;
        if (sheet.offset >= stream_.size()) damaged(index, QStringLiteral("开头超出了工作簿流"));
        at_ = sheet.offset;
        Record r;
        if (!next(r, where) || r.type != kBof || r.data.size() < 4)
            damaged(index, QStringLiteral("开头不在工作簿所记的位置（第 %1 字节）").arg(sheet.offset));
        int depth = 1;
        bool dimension = false;
        quint32 rows = 0;
        quint16 columns = 0;
        enum class Table { Before, In, After } table = Table::Before;
        quint16 after = 0;       // the first record after the table of cells
        QByteArrayView afterData; // and its data
        qint32 pendingText = -1; // a formula whose text result the next STRING holds
        // The columns of each row's cells (the first, the one after the
        // last), as its row's record gives them and as its cells take them.
        QHash<quint32, std::pair<quint16, quint16>> rowSpans;
        // (A map whose entries stay in place: the cells of a row mostly
        // come together, and their row's entry is kept at hand.)
        std::unordered_map<quint32, std::pair<quint16, quint16>> taken;
        quint32 takenRow = std::numeric_limits<quint32>::max();
        std::pair<quint16, quint16>* takenSpan = nullptr;
        while (depth > 0) {
            if (!next(r, where)) damaged(index, QStringLiteral("记录没有结尾"));
            if (r.type == kBof) {
                ++depth;
                continue;
            }
            if (r.type == kEof) {
                --depth;
                continue;
            }
            if (depth != 1) continue;
            const QByteArrayView d = r.data;
            if (ofCellTable(r.type)) {
                if (table == Table::After)
                    damaged(index, QStringLiteral("单元格之间夹着一个类型 0x%1 的记录，它不是单元格的记录")
                                       .arg(after, 4, 16, QLatin1Char('0')));
                table = Table::In;
            } else if (table == Table::In) {
                table = Table::After;
                after = r.type;
                afterData = d;
            }
            if (pendingText >= 0) {
                if (r.type == kString) {
                    cells.formulas[pendingText] = formulaText(index, d);
                    pendingText = -1;
                    continue;
                }
                if (r.type != kSharedFormula && r.type != kArray && r.type != kTable)
                    damaged(index, QStringLiteral("公式的文字结果缺失"));
            }
            if (r.type == kDimension) {
                if (dimension) damaged(index, QStringLiteral("尺寸记录不止一个"));
                if (d.size() < (biff8_ ? 12 : 8)) damaged(index, QStringLiteral("尺寸记录不完整"));
                dimension = true;
                rows = biff8_ ? u32(d, 4) : u16(d, 2);
                columns = biff8_ ? u16(d, 10) : u16(d, 6);
                // Room for the cells at once, as many as the dimensions
                // hold and the records left could (six bytes a cell at the
                // least): moving them as they grow costs more than reading.
                const qint64 room = std::min<qint64>(qint64(rows) * columns, (stream_.size() - at_) / 6);
                cells.cells.reserve(size_t(room));
                continue;
            }
            // The record's size for its kind (0: none of its own), and how
            // many cells it holds.
            qsizetype size = 0;
            int count = 1;
            XlsCell cell;
            switch (r.type) {
            case kRow:
                size = 16;
                break;
            case kBlank:
                size = 6;
                break;
            case kNumber:
                size = 14;
                break;
            case kRk:
            case kLabelSst:
                size = 10;
                cell.kind = r.type == kRk ? XlsCell::Kind::Number : XlsCell::Kind::Text;
                break;
            case kBoolErr: // its fields, and what a writer puts after them (see next())
                if (d.size() >= 8) size = d.size();
                break;
            case kMulRk:
            case kMulBlank: {
                // The row, the first column, (format, number) or format for
                // each cell, the last column.
                const int each = r.type == kMulRk ? 6 : 2;
                count = d.size() >= 6 + each ? int((d.size() - 6) / each) : 0;
                size = count ? 6 + qsizetype(count) * each : 0;
                break;
            }
            case kLabel:
            case kRichString: {
                // Row, column, format, then the text, which may go on in
                // CONTINUE records; a rich text's runs of fonts after it
                // (a count, then two bytes each before Excel 97, four
                // after). The record ends there.
                if (d.size() < 8) break;
                Pieces pieces;
                pieces.add(d.sliced(6));
                takeContinues(pieces, where);
                // Excel starts each CONTINUE record of a text's characters
                // with their flags; Gnumeric goes on with the bytes alone,
                // even amid a character. The reading that ends where the
                // records end is the text.
                std::optional<QString> text;
                for (const bool raw : {false, true}) {
                    Pieces in = pieces;
                    if (raw) in.setRaw();
                    text = cellText(in, r.type == kRichString);
                    if (text && in.atEnd()) break;
                    text.reset();
                }
                if (!text) break;
                size = d.size();
                cell.kind = XlsCell::Kind::Text;
                cell.value = qint32(cells.values.size());
                cells.values.append(text->isEmpty() ? Variant() : Variant(*text));
                break;
            }
            case kFormula:
                // Row, column, format, result, flags, a cache, then the
                // formula.
                size = formulaSize(d, 20);
                cell.kind = XlsCell::Kind::Formula;
                break;
            case kSharedFormula: // the cells it covers, two bytes, then the formula
                size = formulaSize(d, 8);
                break;
            case kArray: // the cells it covers, flags, a cache, then the formula
                size = formulaSize(d, 12);
                break;
            case kTable:
                size = 16;
                break;
            case kDbCell:
                // Where the block's rows begin, and where each of its rows'
                // cells begin (at most 32).
                if (d.size() >= 4 && d.size() <= 4 + 2 * 32 && d.size() % 2 == 0) size = d.size();
                break;
            default:
                continue;
            }
            if (size == 0 || d.size() != size)
                damaged(index, QStringLiteral("类型 0x%1 的记录长 %2 字节，不符合它的结构")
                                   .arg(r.type, 4, 16, QLatin1Char('0'))
                                   .arg(d.size()));
            if (r.type == kRow && u16(d, 4) > u16(d, 2)) rowSpans.insert(u16(d, 0), {u16(d, 2), u16(d, 4)});
            if (r.type == kRow || r.type == kDbCell || r.type == kSharedFormula || r.type == kArray ||
                r.type == kTable)
                continue;
            cell.row = u16(d, 0);
            cell.column = u16(d, 2);
            if ((r.type == kMulRk || r.type == kMulBlank) && u16(d, d.size() - 2) != cell.column + count - 1)
                damaged(index, QStringLiteral("单元格 %1 起的一组单元格的末列不符")
                                   .arg(cellName(cell.row, cell.column)));
            for (int k = 0; k < count; ++k, ++cell.column) {
                const quint16 xf = r.type == kMulRk      ? u16(d, 4 + 6 * k)
                                   : r.type == kMulBlank ? u16(d, 4 + 2 * k)
                                                         : u16(d, 4);
                // Named only for a message: a sheet has many cells.
                const auto name = [&cell] { return cellName(cell.row, cell.column); };
                if (dimension && (cell.row >= rows || cell.column >= columns))
                    damaged(index, QStringLiteral("单元格 %1 在工作表的尺寸（%2 行 %3 列）之外")
                                       .arg(name())
                                       .arg(rows)
                                       .arg(columns));
                if (xf >= xfFormats_.size())
                    damaged(index, QStringLiteral("单元格 %1 的格式号 %2 超出了工作簿的 %3 个格式")
                                       .arg(name())
                                       .arg(xf)
                                       .arg(xfFormats_.size()));
                cells.rows = std::max(cells.rows, cell.row + 1);
                cells.columns = std::max<quint16>(cells.columns, cell.column + 1);
                if (cell.row != takenRow) {
                    takenRow = cell.row;
                    takenSpan =
                        &taken.try_emplace(cell.row, cell.column, quint16(cell.column + 1)).first->second;
                }
                takenSpan->first = std::min(takenSpan->first, cell.column);
                takenSpan->second = std::max<quint16>(takenSpan->second, cell.column + 1);
                const bool number =
                    r.type == kNumber || r.type == kRk || r.type == kMulRk || r.type == kFormula;
                if (number && xfFormats_[xf] >= 164 && !formats_.contains(xfFormats_[xf]))
                    damaged(index, QStringLiteral("单元格 %1 的数字格式 %2 在工作簿中没有定义")
                                       .arg(name())
                                       .arg(xfFormats_[xf]));
                if (r.type == kBlank || r.type == kMulBlank) continue;
                if (r.type == kLabelSst && u32(d, 6) >= sstCount_)
                    damaged(index, QStringLiteral("单元格 %1 的字符串号 %2 超出了工作簿的 %3 个字符串")
                                       .arg(name())
                                       .arg(u32(d, 6))
                                       .arg(sstCount_));
                if (r.type == kNumber)
                    takeNumber(index, cell, xf, std::bit_cast<double>(u64(d, 6)), false);
                else if (r.type == kRk || r.type == kMulRk)
                    takeRk(index, cell, xf, u32(d, r.type == kRk ? 6 : 6 + 6 * k));
                if (r.type == kLabelSst) cell.value = qint32(u32(d, 6));
                if (r.type == kBoolErr) {
                    // TRUE or FALSE as the whole number 1 or 0.
                    cell.kind = d[7] ? XlsCell::Kind::Error : XlsCell::Kind::Boolean;
                    cell.number = d[7] ? 0 : double(d[6] != 0);
                    cell.integer = true;
                }
                if (r.type == kFormula) {
                    cell.formula = qint32(cells.formulas.size());
                    cells.formulas.append(formulaResult(index, cell.row, cell.column, d, xf));
                    // A text result follows in a STRING record.
                    if (u16(d, 12) == 0xFFFF && uchar(d[6]) == 0) pendingText = cell.formula;
                }
                cells.cells.push_back(cell);
            }
        }
        if (pendingText >= 0) damaged(index, QStringLiteral("公式的文字结果缺失"));
        // Each cell once: a second record of a cell is a record whose row or
        // column is not its own.
        const auto before = [](const XlsCell& a, const XlsCell& b) {
            return a.row != b.row ? a.row < b.row : a.column < b.column;
        };
        if (!std::is_sorted(cells.cells.begin(), cells.cells.end(), before))
            std::stable_sort(cells.cells.begin(), cells.cells.end(), before);
        for (size_t k = 1; k < cells.cells.size(); ++k)
            if (cells.cells[k].row == cells.cells[k - 1].row &&
                cells.cells[k].column == cells.cells[k - 1].column)
                damaged(index, QStringLiteral("单元格 %1 有两个记录")
                                   .arg(cellName(cells.cells[k].row, cells.cells[k].column)));
        // A row's record gives the columns of its cells as a hint: Excel
        // writes the first and the one after the last, Gnumeric the whole
        // sheet's for every row, PHP's writers none (0 to 0: not kept). A
        // cell outside a span that a row does give is one whose column was
        // changed; a cell a row's span covers and no record holds is
        // empty, no more.
        //
        // A cell whose record's type was changed ends the table of cells
        // if it was the last (one amid the cells is refused above): the
        // record that ends the table is then of no kind a sheet holds, and
        // its bytes, those of the cell it was, name a row and a column its
        // row's record covers and no cell takes. The bytes of a record of a
        // kind a sheet holds (the window's, after the cells) are no cell's.
        for (auto span = rowSpans.cbegin(); span != rowSpans.cend(); ++span) {
            const auto found = taken.find(span.key());
            if (found == taken.end() ||
                (found->second.first >= span->first && found->second.second <= span->second))
                continue;
            damaged(index, QStringLiteral("第 %1 行的记录说它的单元格在第 %2 到 %3 列，文件中的却在第 %4 到 %5 列")
                               .arg(qint64(span.key()) + 1)
                               .arg(span->first + 1)
                               .arg(span->second)
                               .arg(found->second.first + 1)
                               .arg(found->second.second));
        }
        if (afterData.size() >= 6 && !knownRecord(after)) {
            const quint16 row = u16(afterData, 0), column = u16(afterData, 2);
            const auto span = rowSpans.constFind(row);
            const auto found = taken.find(row);
            if (span != rowSpans.cend() && column >= span->first && column < span->second &&
                (found == taken.end() || column < found->second.first || column >= found->second.second))
                damaged(index, QStringLiteral("单元格 %1 的记录类型不符（0x%2），它的值读不出")
                                   .arg(cellName(row, column))
                                   .arg(after, 4, 16, QLatin1Char('0')));
        }
    }

    // The size of a record whose formula (the length of its tokens, the
    // tokens, the data some of them keep after all tokens) begins at `at`;
    // 0 when its tokens run past the record. Excel 97 and later: a formula
    // whose tokens keep no data after them ends with its tokens, so a
    // record longer than that has swallowed the records after it; when
    // the tokens do keep data, or are of kinds not known here (or of
    // Excel 5), the record's own size is taken.
    qsizetype formulaSize(QByteArrayView d, qsizetype at) const {
        if (at + 2 > d.size()) return 0;
        const qsizetype from = at + 2;
        const qsizetype end = from + u16(d, at);
        if (end > d.size()) return 0;
        if (!biff8_) return d.size();
        for (qsizetype i = from; i < end;) {
            const uchar token = uchar(d[i]);
            qsizetype length = 0;
            switch (token < 0x20 ? token : (token & 0x1F) | 0x20) {
            case 0x01: // a shared or array formula's cell
            case 0x02: // a table's cell
            case 0x23: // a name
            case 0x24: // a cell
            case 0x2A:
            case 0x2C:
                length = 5;
                break;
            case 0x17: // a text: its length, flags, characters
                if (i + 3 > end) return d.size();
                length = 3 + qsizetype(uchar(d[i + 1])) * ((d[i + 2] & 0x01) ? 2 : 1);
                break;
            case 0x19: // an attribute; a choice keeps a table of jumps
                if (i + 4 > end) return d.size();
                length = 4 + ((d[i + 1] & 0x04) ? 2 * (qsizetype(u16(d, i + 2)) + 1) : 0);
                break;
            case 0x1C: // an error, a truth value
            case 0x1D:
                length = 2;
                break;
            case 0x1E: // an integer
            case 0x21: // a function
            case 0x29:
                length = 3;
                break;
            case 0x1F: // a number
            case 0x25: // an area
            case 0x2B:
            case 0x2D:
                length = 9;
                break;
            case 0x22: // a function of several arguments
                length = 4;
                break;
            case 0x27: // an area of a subexpression
            case 0x28:
            case 0x39: // a name of another book
            case 0x3A: // a cell of another sheet
            case 0x3C:
                length = 7;
                break;
            case 0x3B: // an area of another sheet
            case 0x3D:
                length = 11;
                break;
            default:
                if (token >= 0x03 && token <= 0x16) { // operators
                    length = 1;
                    break;
                }
                // An array or a kept area (data after the tokens), or a
                // kind not known here.
                return d.size();
            }
            i += length;
        }
        return end;
    }

    // The last result of a formula of the format `xf`, as a cell holding
    // it reads: a number, or a date or time by the cell's format;
    // 1 or 0 for TRUE or FALSE; Null for an error or an empty text. A text
    // result is read from the STRING record that follows.
    Variant formulaResult(int sheet, quint32 row, quint16 column, QByteArrayView d, quint16 xf) {
        if (u16(d, 12) == 0xFFFF) {
            switch (uchar(d[6])) {
            case 1:
                return Variant(qint64(d[8] != 0));
            default: // a text (read from the STRING that follows), an error, an empty text
                return {};
            }
        }
        const double value = std::bit_cast<double>(u64(d, 6));
        const DateKind kind = xfDateKind(xf);
        if (kind == DateKind::None) return Variant(value);
        return Variant::fromDateSerial(daySerial(sheet, row, column, value, kind, true));
    }

    // The day serial of the program's calendar (days from 1899-12-30) of a
    // number of the workbook's date system read by a format of the kind
    // `kind`: a date, a date and time, or a time of day alone. A date no
    // calendar holds is refused naming the cell and its value (a
    // `formula`'s last result): it would turn its whole column into texts.
    double daySerial(int sheet, quint32 row, quint16 column, double value, DateKind kind, bool formula) {
        const auto noDate = [&] {
            damaged(sheet, QStringLiteral("单元格 %1 的%2 %3 有日期的格式，却不是 1900 年到 9999 年间的日期")
                               .arg(cellName(row, column),
                                    formula ? QStringLiteral("公式结果") : QStringLiteral("值"),
                                    Number_To_Text(value)));
        };
        if (!std::isfinite(value) || value < 0 || value >= 2958466) noDate();
        // Whole seconds of the day, as Excel shows them.
        const double day = std::floor(value);
        const double seconds = std::round((value - day) * 86400.0);
        if (kind == DateKind::Time) return seconds / 86400.0;
        // Excel counts days from 1900-01-01 as day 1, with a 29 February
        // 1900 that never was (day 60), or from 1904-01-01 as day 0. A day
        // 0 of 1900 (a time of day alone, shown as 1900-01-00) is read as
        // the first day.
        double serial = 0;
        if (date1904_) {
            serial = 1462 + day;
        } else {
            if (day == 60) noDate(); // Excel's 29 February 1900
            serial = day < 60 ? std::max(day, 1.0) + 1 : day;
        }
        if (serial > 2958465) noDate();
        return kind == DateKind::DateTime ? serial + seconds / 86400.0 : serial;
    }

    // A number cell's value `value` of the format `xf`: a Date when the
    // workbook's format for it reads as one.
    void takeNumber(int sheet, XlsCell& cell, quint16 xf, double value, bool integer) {
        const DateKind kind = xfDateKind(xf);
        if (kind == DateKind::None) {
            cell.kind = XlsCell::Kind::Number;
            cell.number = value;
            cell.integer = integer;
            return;
        }
        cell.kind = XlsCell::Kind::Date;
        cell.number = daySerial(sheet, cell.row, cell.column, value, kind, false);
    }

    // A number kept in the 30 bits of an RK: a whole number or the high
    // bits of a double, either one hundred times the value when its lowest
    // bit says so.
    void takeRk(int sheet, XlsCell& cell, quint16 xf, quint32 rk) {
        const bool whole = rk & 0x02;
        double value =
            whole ? double(qint32(rk) >> 2) : std::bit_cast<double>(quint64(rk & 0xFFFFFFFC) << 32);
        if (rk & 0x01) value /= 100;
        takeNumber(sheet, cell, xf, value, whole && !(rk & 0x01));
    }

    // The text result of a formula, from its STRING record and, for a long
    // one, the CONTINUE records after it (each beginning with its own byte
    // of flags).
    Variant formulaText(int sheet, QByteArrayView d) {
        if (!biff8_) {
            if (d.size() < 2 || 2 + qsizetype(u16(d, 0)) > d.size())
                damaged(sheet, QStringLiteral("公式的文字结果不完整"));
            const QString text = codePageText(d.sliced(2, u16(d, 0)));
            return text.isEmpty() ? Variant() : Variant(text);
        }
        if (d.size() < 3) damaged(sheet, QStringLiteral("公式的文字结果不完整"));
        const int count = u16(d, 0);
        if (d.size() > 3 + qsizetype(count) * ((d[2] & 0x01) ? 2 : 1))
            damaged(sheet, QStringLiteral("公式的文字结果的记录长于其文字"));
        QString text;
        QByteArrayView part = d.sliced(2);
        for (;;) {
            const bool wide = part[0] & 0x01;
            const qsizetype chars =
                std::min<qsizetype>(count - text.size(), (part.size() - 1) / (wide ? 2 : 1));
            for (qsizetype i = 0; i < chars; ++i)
                text += wide ? QChar(u16(part, 1 + 2 * i)) : QChar(uchar(part[1 + i]));
            if (text.size() >= count) break;
            Record more;
            const auto where = [&] { return QStringLiteral("工作表“%1”").arg(sheets_[sheet].name); };
            if (!next(more, where) || more.type != kContinue || more.data.isEmpty())
                damaged(sheet, QStringLiteral("公式的文字结果不完整"));
            part = more.data;
        }
        return text.isEmpty() ? Variant() : Variant(text);
    }

    // How a number of the format `xf` reads (see DateKind): by the text
    // the workbook gives its format, whatever its number; Excel's own
    // formats 14 to 22 and 45 to 47, which Excel 97 writes no text of, by
    // their number.
    DateKind xfDateKind(quint16 xf) const {
        if (xf >= xfFormats_.size()) return DateKind::None;
        const quint16 format = xfFormats_[xf];
        // The workbook's own text of a number first, whatever the number:
        // writers of Excel 5 number their formats as they like.
        if (const auto own = formats_.constFind(format); own != formats_.cend()) return *own;
        if (format >= 14 && format <= 17) return DateKind::Date;
        if ((format >= 18 && format <= 21) || (format >= 45 && format <= 47)) return DateKind::Time;
        if (format == 22) return DateKind::DateTime;
        return DateKind::None;
    }

    QString path_;
    QByteArray stream_;
    qint64 at_ = 0;
    bool biff8_ = true;
    int mostRecord_ = 8224;
    int codePage_ = 1252;
    bool date1904_ = false;
    qint64 sstCount_ = 0;
    QList<Variant> sst_; // the shared texts, Null for an empty one
    QList<quint16> xfFormats_; // the number format of each XF
    QHash<quint16, DateKind> formats_;
    QList<SheetEntry> sheets_;
};

} // namespace

QString Xls_Cell_Name(quint32 row, quint16 column) {
    QString letters;
    for (int c = column + 1; c > 0; c = (c - 1) / 26)
        letters.prepend(QChar(u'A' + (c - 1) % 26));
    return letters + QString::number(qint64(row) + 1);
}

XlsSheetCells Read_Xls_Workbook(const QString& path, int sheet) {
    bool compound = false;
    QByteArray stream = Workbook_Stream(path, &compound);
    if (!compound) return {};
    return Walk(path, std::move(stream)).read(sheet);
}

XlsSheetCells Read_Xls_Workbook(const QString& path, const QString& sheet) {
    bool compound = false;
    QByteArray stream = Workbook_Stream(path, &compound);
    if (!compound) return {};
    return Walk(path, std::move(stream)).read(-1, &sheet);
}

} // namespace jh::external
