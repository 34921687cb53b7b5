#include "platform/jet/JetValues.h"
#include "platform/reader/ReaderProcess.h"

#include <QDate>
#include <QSet>
#include <QtEndian>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>

namespace jh {

namespace {

// The most columns and indexes a table of the engine can have.
constexpr unsigned kMostColumns = 255;
constexpr unsigned kMostIndexes = 255;

} // namespace

std::optional<Variant> Jet_Date(double stored) {
    // Far outside the calendar the conversion below would overflow.
    if (!std::isfinite(stored) || std::fabs(stored) > 1e7) return std::nullopt;
    const QDate day = Serial_To_DateTime(stored).date();
    if (day.isValid() && day.year() >= 100 && day.year() <= 9999) return Variant::fromDateSerial(stored);
    // The last half second of 9999-12-31 rounds to the next midnight, a
    // day no date holds: it stays within its own day, at its last second.
    static const double lastDay = Date_To_Serial(QDate(9999, 12, 31));
    if (std::trunc(stored) == lastDay) return Variant::fromDateSerial(lastDay + 86399.0 / 86400.0);
    return std::nullopt;
}

int Jet_Fixed_Size(int colType) {
    switch (colType) {
    case MDB_BYTE:
        return 1;
    case MDB_INT:
        return 2;
    case MDB_LONGINT:
    case MDB_FLOAT:
        return 4;
    case MDB_MONEY:
    case MDB_DOUBLE:
    case MDB_DATETIME:
        return 8;
    default:
        return 0;
    }
}

bool Jet_Is_Fixed(int colType) {
    return Jet_Fixed_Size(colType) > 0;
}

int Jet_Type_Size(int colType) {
    switch (colType) {
    case MDB_BOOL:
        return 0;
    case MDB_REPID:
        return 16;
    case MDB_NUMERIC:
        return 17;
    case MDB_COMPLEX:
        return 4;
    default:
        return Jet_Is_Fixed(colType) ? Jet_Fixed_Size(colType) : -1;
    }
}

std::optional<Variant> Jet_Fixed_Bytes(int colType, const uchar* p) {
    switch (colType) {
    case MDB_BYTE:
        return Variant(int(p[0]));
    case MDB_INT:
        return Variant(int(qFromLittleEndian<qint16>(p)));
    case MDB_LONGINT:
        return Variant(qint64(qFromLittleEndian<qint32>(p)));
    case MDB_MONEY:
        // Ten-thousandths of the unit, as a 64-bit integer.
        return Variant(double(qFromLittleEndian<qint64>(p)) / 10000.0);
    case MDB_FLOAT: {
        const quint32 bits = qFromLittleEndian<quint32>(p);
        float v = 0;
        std::memcpy(&v, &bits, sizeof v);
        return Variant(Single_To_Double(v));
    }
    case MDB_DOUBLE:
    case MDB_DATETIME: {
        const quint64 bits = qFromLittleEndian<quint64>(p);
        double v = 0;
        std::memcpy(&v, &bits, sizeof v);
        if (colType == MDB_DOUBLE) return Variant(v);
        return Jet_Date(v);
    }
    default:
        return std::nullopt;
    }
}

std::optional<Variant> Jet_Fixed_Value(const MdbHandle* mdb, const MdbColumn* col) {
    if (col->cur_value_len == 0) return Variant();
    const int size = Jet_Fixed_Size(col->col_type);
    const int start = col->cur_value_start;
    const int page = mdb->fmt ? int(mdb->fmt->pg_size) : MDB_PGSIZE;
    if (size == 0 || col->cur_value_len != size || start < 0 || start + size > std::min(page, MDB_PGSIZE))
        return std::nullopt;
    return Jet_Fixed_Bytes(col->col_type, mdb->pg_buf + start);
}

std::optional<QString> Jet4_Text(QByteArrayView stored, QString* why) {
    const auto* p = reinterpret_cast<const uchar*>(stored.data());
    const qsizetype size = stored.size();
    QString out;
    out.reserve(size);
    // A high surrogate waiting for its low half, and where it began.
    char16_t high = 0;
    qsizetype highAt = 0;
    const auto lone = [&](char16_t unit, qsizetype at) {
        *why = QStringLiteral("第 %1 字节处的 UTF-16 代理项 %2 不成对")
                   .arg(at + 1)
                   .arg(QString::number(unit, 16).toUpper());
        return std::nullopt;
    };
    const bool compressed = size >= 2 && p[0] == 0xFF && p[1] == 0xFE;
    bool oneByte = compressed;
    for (qsizetype at = compressed ? 2 : 0; at < size;) {
        if (compressed && p[at] == 0) {
            // A zero where a character begins switches the kind of run.
            oneByte = !oneByte;
            ++at;
            continue;
        }
        if (!oneByte && at + 1 >= size) {
            *why = QStringLiteral("末尾第 %1 字节是半个 UTF-16 字符").arg(at + 1);
            return std::nullopt;
        }
        const char16_t unit = oneByte ? char16_t(p[at]) : char16_t(p[at] | (p[at + 1] << 8));
        if (high) {
            if (!QChar::isLowSurrogate(unit)) return lone(high, highAt);
            out.append(QChar(high));
            out.append(QChar(unit));
            high = 0;
        } else if (QChar::isHighSurrogate(unit)) {
            high = unit;
            highAt = at;
        } else if (QChar::isLowSurrogate(unit)) {
            return lone(unit, at);
        } else {
            out.append(QChar(unit));
        }
        at += oneByte ? 1 : 2;
    }
    if (high) return lone(high, highAt);
    return out;
}

std::optional<QString> Jet_Text(MdbHandle* mdb, QByteArrayView stored, QString* why) {
    if (stored.isEmpty()) return QString();
    if (mdb->f->jet_version != MDB_VER_JET3) return Jet4_Text(stored, why);
    // A code page of one or two bytes a character: no character takes more
    // than three bytes of UTF-8 for each byte stored.
    QByteArray out(stored.size() * 3 + 8, Qt::Uninitialized);
    const int n =
        mdb_unicode2ascii(mdb, stored.data(), size_t(stored.size()), out.data(), size_t(out.size()));
    return QString::fromUtf8(out.constData(), qBound(0, n, int(out.size())));
}

bool JetLongValueRows::claim(quint32 pageRow) {
    std::array<quint64, 4>& rows = pages_[pageRow >> 8];
    const unsigned row = pageRow & 0xFF;
    const quint64 bit = quint64(1) << (row % 64);
    if (rows[row / 64] & bit) return false;
    rows[row / 64] |= bit;
    return true;
}

namespace {

// The bytes of a row a long value names (the page number above the row's),
// read into libmdb's second page buffer, which the row just fetched does not
// use. False when the row is not there: the page is beyond the file or no
// page of long values (a data page whose owner is "LVAL" rather than a
// table's definition page; a zeroed page is none), the page has no such
// row or has it deleted, or the row's offsets lie outside the page or
// within the page's list of them.
bool Long_Value_Row(MdbHandle* mdb, quint32 pageRow, QByteArrayView* row) {
    const quint32 pageNumber = pageRow >> 8;
    const int number = int(pageRow & 0xFF);
    const MdbFormatConstants* fmt = mdb->fmt;
    // Page 0 is the file's header, never a data page.
    if (!fmt || pageNumber == 0 || fmt->pg_size <= 0 || fmt->pg_size > MDB_PGSIZE) return false;
    const int size = int(fmt->pg_size);
    if (mdb_read_alt_pg(mdb, pageNumber) != fmt->pg_size) return false;
    const uchar* p = mdb->alt_pg_buf;
    const int counted = fmt->row_count_offset;
    if (p[0] != MDB_PAGE_DATA || std::memcmp(p + 4, "LVAL", 4) != 0 || counted + 2 > size) return false;
    const int rows = qFromLittleEndian<quint16>(p + counted);
    const int offsetsEnd = counted + 2 + 2 * rows;
    if (number >= rows || offsetsEnd > size) return false;
    // The top bits of an offset are flags (both set: a deleted row); each
    // row ends where the one before it begins, the first at the end of the
    // page.
    constexpr int kOffset = 0x1FFF;
    constexpr int kDeleted = 0xC000;
    const int flagged = qFromLittleEndian<quint16>(p + counted + 2 + 2 * number);
    if ((flagged & kDeleted) == kDeleted) return false;
    const int start = flagged & kOffset;
    const int end = number == 0 ? size : qFromLittleEndian<quint16>(p + counted + 2 * number) & kOffset;
    if (start < offsetsEnd || start > end || end > size) return false;
    *row = QByteArrayView(p + start, end - start);
    return true;
}

} // namespace

JetLongValue Jet_Long_Value(MdbHandle* mdb, MdbColumn* col, qint64 fileSize, qint64 most,
                            JetLongValueRows* rows) {
    JetLongValue out;
    if (col->cur_value_len == 0) return out;
    const int page = std::min(mdb->fmt ? int(mdb->fmt->pg_size) : MDB_PGSIZE, MDB_PGSIZE);
    const quint32 rowPage = col->table ? col->table->cur_phys_pg : 0;
    const auto ends = [&](JetLongValue::Result result, quint32 at) {
        out.result = result;
        out.page = at;
        out.found = out.bytes.size();
        out.bytes.clear();
        return out;
    };
    // Where libmdb says the value lies in the row, bounded before any byte
    // of it is read: a length it gives as negative, or a start past the
    // page, would have the read begin outside the page's buffer.
    const int start = col->cur_value_start;
    const int held = col->cur_value_len;
    if (start < 0 || held < 0 || start > page || held > page - start) {
        out.result = JetLongValue::Outside;
        out.page = rowPage;
        out.found = held;
        return out;
    }
    const uchar* header = mdb->pg_buf + start;
    // A value holds at least its header: one cut short is no value (its
    // bytes taken as a length and a place would be read from elsewhere).
    if (held < MDB_MEMO_OVERHEAD) {
        out.length = MDB_MEMO_OVERHEAD;
        out.bytes = QByteArray(reinterpret_cast<const char*>(header), held);
        return ends(JetLongValue::Broken, rowPage);
    }
    // The header in the row: the length (the two top bits say where the
    // bytes are: in the row, on one page, or on a chain of pages), then the
    // page and row of the bytes or of their first chunk.
    const quint32 declared = qFromLittleEndian<quint32>(header);
    out.length = qint64(declared & 0x3fffffff);
    if (out.length > most) out.result = JetLongValue::TooLarge;
    if (out.length > fileSize) out.result = JetLongValue::Damaged;
    if (out.result != JetLongValue::Read) return out;
    // What holds the value holds as many bytes as declared, no fewer and no
    // more: more would be another value's bytes, or the value's own place
    // moved.
    const auto exactly = [&](QByteArrayView bytes, quint32 at) {
        if (bytes.size() > out.length) return ends(JetLongValue::Longer, at);
        out.bytes = bytes.toByteArray();
        return bytes.size() < out.length ? ends(JetLongValue::Broken, at) : out;
    };
    if (declared & 0x80000000u) // in the row, after the header
        return exactly(QByteArrayView(header + MDB_MEMO_OVERHEAD, held - MDB_MEMO_OVERHEAD), rowPage);
    // Elsewhere: the row holds the header alone.
    if (held != MDB_MEMO_OVERHEAD) {
        out.result = JetLongValue::Outside;
        out.page = rowPage;
        out.found = held;
        return out;
    }
    quint32 at = qFromLittleEndian<quint32>(header + 4);
    const auto claimed = [&] { return !rows || rows->claim(at); };
    QByteArrayView row;
    if (declared & 0x40000000u) {
        // The whole of one row of another page.
        if (!Long_Value_Row(mdb, at, &row)) return ends(JetLongValue::Broken, at >> 8);
        if (!claimed()) return ends(JetLongValue::Shared, at >> 8);
        return exactly(row, at >> 8);
    }
    // A chain: each row the page and row of the next (0 at the end), then a
    // piece of the bytes. The pages it has read, for the loop.
    out.bytes.reserve(out.length); // within the file and within `most`
    QSet<quint32> visited{at >> 8};
    for (;;) {
        if (!Long_Value_Row(mdb, at, &row) || row.size() < 4) return ends(JetLongValue::Broken, at >> 8);
        if (!claimed()) return ends(JetLongValue::Shared, at >> 8);
        if (row.size() - 4 > out.length - out.bytes.size()) return ends(JetLongValue::Longer, at >> 8);
        out.bytes.append(row.sliced(4));
        const quint32 next = qFromLittleEndian<quint32>(row.data());
        if (out.bytes.size() == out.length) return next == 0 ? out : ends(JetLongValue::Longer, at >> 8);
        if (next == 0) return ends(JetLongValue::Broken, at >> 8); // the chain's end, too soon
        if (visited.contains(next >> 8)) return ends(JetLongValue::Loops, next >> 8);
        visited.insert(next >> 8);
        at = next;
    }
}

QString Jet_Long_Value_Damage(const MdbColumn* col, qint64 row, const JetLongValue& v) {
    const QString where = QStringLiteral("表“%1”第 %2 行的字段“%3”的值")
                              .arg(QString::fromUtf8(col->table->name))
                              .arg(row)
                              .arg(QString::fromUtf8(col->name));
    switch (v.result) {
    case JetLongValue::Read:
    case JetLongValue::TooLarge:
        break;
    case JetLongValue::Outside:
        return where + QStringLiteral("在第 %1 页的行中的位置不符（%2 字节）").arg(v.page).arg(v.found);
    case JetLongValue::Damaged:
        return where + QStringLiteral("长度 %1 超出文件").arg(v.length);
    case JetLongValue::Loops:
        return where + QStringLiteral("的页链回到了已读过的第 %1 页").arg(v.page);
    case JetLongValue::Broken:
        return where + QStringLiteral("在第 %1 页中断：应有 %2 字节，只读到 %3 字节")
                           .arg(v.page)
                           .arg(v.length)
                           .arg(v.found);
    case JetLongValue::Longer:
        return where + QStringLiteral("在第 %1 页超出它记的长度 %2 字节").arg(v.page).arg(v.length);
    case JetLongValue::Shared:
        return where + QStringLiteral("用到的第 %1 页的行已属于另一个值").arg(v.page);
    }
    return where;
}

qint64 Jet_Row_Share() {
    constexpr qint64 kMostRowBytes = qint64(48) << 20;
    const qint64 memory = Reader_Memory_Limit();
    return memory > 0 ? std::min(kMostRowBytes, memory / 8) : kMostRowBytes;
}

qint64 Jet_File_Size(MdbHandle* mdb) {
    struct stat st {};
    if (!mdb || !mdb->f || !mdb->f->stream || ::fstat(::fileno(mdb->f->stream), &st) != 0) return 0;
    return qint64(st.st_size);
}

bool Jet_Check_Usage_Map(const MdbTableDef* table, QString* why) {
    const QString name = QString::fromUtf8(table->name);
    const unsigned char* map = table->usage_map;
    const qint64 size = qint64(table->map_sz);
    // Type 0 keeps a first page (four bytes) and a bitmap of the pages from
    // it; type 1 the numbers of the pages that hold such bitmaps (a map too
    // short for one would make the table look empty).
    if (!map || size < 1) {
        *why = QStringLiteral("表“%1”的页使用表缺失").arg(name);
        return false;
    }
    // A map of another kind has libmdb look at every page of the file for
    // the table's, which finds its rows too.
    if (map[0] > 1) return true;
    if (size < 5) {
        *why = QStringLiteral("表“%1”的页使用表只有 %2 字节").arg(name).arg(size);
        return false;
    }
    if (map[0] == 1) {
        MdbHandle* mdb = table->entry->mdb;
        const qint64 pageSize = mdb->fmt ? qint64(mdb->fmt->pg_size) : MDB_PGSIZE;
        const qint64 pages = Jet_File_Size(mdb) / pageSize;
        for (qint64 at = 1; pages > 0 && at + 4 <= size; at += 4) {
            const quint32 mapPage = qFromLittleEndian<quint32>(map + at);
            if (mapPage != 0 && qint64(mapPage) >= pages) {
                *why = QStringLiteral("表“%1”的页使用表指向文件之外的第 %2 页").arg(name).arg(mapPage);
                return false;
            }
        }
    }
    return true;
}

bool Jet_Check_Row_Count(const MdbTableDef* table, qint64 found, QString* why) {
    if (found == qint64(table->num_rows)) return true;
    *why = QStringLiteral("表“%1”的定义记有 %2 行，读到的却是 %3 行")
               .arg(QString::fromUtf8(table->name))
               .arg(qint64(table->num_rows))
               .arg(found);
    return false;
}

bool Jet_Rows_Beyond_Count(MdbTableDef* table, qint64 fetched, QString* why) {
    if (fetched <= qint64(table->num_rows)) return false;
    // Each page of the map is read once, so this ends within the file.
    while (mdb_fetch_row(table))
        ++fetched;
    return !Jet_Check_Row_Count(table, fetched, why);
}

bool Jet_Read_Columns(MdbTableDef* table, QString* why) {
    const QString name = QString::fromUtf8(table->name);
    if (table->num_cols > kMostColumns || table->num_idxs > kMostIndexes ||
        table->num_real_idxs > table->num_idxs) {
        *why = QStringLiteral("表“%1”的定义不符：%2 个字段，%3 个索引，其中 %4 个实有")
                   .arg(name)
                   .arg(table->num_cols)
                   .arg(table->num_idxs)
                   .arg(table->num_real_idxs);
        return false;
    }
    const GPtrArray* columns = mdb_read_columns(table);
    if (!columns || columns->len != table->num_cols) {
        *why = QStringLiteral("表“%1”的字段表无法读取").arg(name);
        return false;
    }
    return true;
}

} // namespace jh
