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
    if (size == 0 || col->cur_value_len < size || start < 0 || start + size > std::min(page, MDB_PGSIZE))
        return std::nullopt;
    return Jet_Fixed_Bytes(col->col_type, mdb->pg_buf + start);
}

QString Jet_Text(MdbHandle* mdb, const char* bytes, qsizetype size) {
    if (size <= 0) return QString();
    // No character takes more than three bytes of UTF-8 for each byte stored.
    QByteArray out(size * 3 + 8, Qt::Uninitialized);
    const int n = mdb_unicode2ascii(mdb, bytes, size_t(size), out.data(), size_t(out.size()));
    return QString::fromUtf8(out.constData(), qBound(0, n, int(out.size())));
}

namespace {

// The bytes of a row a long value names (the page number above the row's),
// read into libmdb's second page buffer, which the row just fetched does not
// use. False when the row is not there: the page is beyond the file or no
// page of long values (a data page whose owner is "LVAL" rather than a
// table's definition page; a zeroed page is none), the page has no such
// row, or the row's offsets lie outside the page or within the page's list
// of them.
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
    // The top bits of an offset are flags; each row ends where the one
    // before it begins, the first at the end of the page.
    constexpr int kOffset = 0x1FFF;
    const int start = qFromLittleEndian<quint16>(p + counted + 2 + 2 * number) & kOffset;
    const int end = number == 0 ? size : qFromLittleEndian<quint16>(p + counted + 2 * number) & kOffset;
    if (start < offsetsEnd || start > end || end > size) return false;
    *row = QByteArrayView(p + start, end - start);
    return true;
}

} // namespace

JetLongValue Jet_Long_Value(MdbHandle* mdb, MdbColumn* col, qint64 fileSize, qint64 most) {
    JetLongValue out;
    if (col->cur_value_len == 0) return out;
    const int page = mdb->fmt ? int(mdb->fmt->pg_size) : MDB_PGSIZE;
    const quint32 rowPage = col->table ? col->table->cur_phys_pg : 0;
    const auto broken = [&](quint32 at) {
        out.result = JetLongValue::Broken;
        out.page = at;
        out.found = out.bytes.size();
        out.bytes.clear();
        return out;
    };
    if (col->cur_value_start < 0 ||
        col->cur_value_start + std::min(col->cur_value_len, MDB_MEMO_OVERHEAD) > std::min(page, MDB_PGSIZE)) {
        out.result = JetLongValue::Damaged;
        return out;
    }
    // A value holds at least its header: one cut short is no value (its
    // bytes taken as a length and a place would be read from elsewhere).
    if (col->cur_value_len < MDB_MEMO_OVERHEAD) {
        out.length = MDB_MEMO_OVERHEAD;
        out.bytes =
            QByteArray(reinterpret_cast<const char*>(mdb->pg_buf) + col->cur_value_start, col->cur_value_len);
        return broken(rowPage);
    }
    // The header in the row: the length (the two top bits say where the
    // bytes are: in the row, on one page, or on a chain of pages), then the
    // page and row of the bytes or of their first chunk.
    const uchar* header = mdb->pg_buf + col->cur_value_start;
    const quint32 declared = qFromLittleEndian<quint32>(header);
    out.length = qint64(declared & 0x3fffffff);
    if (out.length > most) out.result = JetLongValue::TooLarge;
    if (out.length > fileSize) out.result = JetLongValue::Damaged;
    if (out.result != JetLongValue::Read || out.length == 0) return out;
    out.bytes.reserve(out.length); // within the file and within `most`
    // Of the bytes found, as many as declared; a row may hold more.
    const auto take = [&](QByteArrayView bytes) {
        out.bytes.append(bytes.first(std::min(bytes.size(), qsizetype(out.length - out.bytes.size()))));
    };
    if (declared & 0x80000000u) {
        // In the row, after the header.
        if (col->cur_value_start + col->cur_value_len > std::min(page, MDB_PGSIZE)) {
            out.result = JetLongValue::Damaged;
            return out;
        }
        take(QByteArrayView(header + MDB_MEMO_OVERHEAD, col->cur_value_len - MDB_MEMO_OVERHEAD));
        return out.bytes.size() < out.length ? broken(rowPage) : out;
    }
    quint32 at = qFromLittleEndian<quint32>(header + 4);
    QByteArrayView row;
    if (declared & 0x40000000u) {
        // The whole of one row of another page.
        if (!Long_Value_Row(mdb, at, &row)) return broken(at >> 8);
        take(row);
        return out.bytes.size() < out.length ? broken(at >> 8) : out;
    }
    // A chain: each row the page and row of the next (0 at the end), then a
    // piece of the bytes. The pages it has read, for the loop.
    QSet<quint32> visited{at >> 8};
    for (;;) {
        if (!Long_Value_Row(mdb, at, &row) || row.size() < 4) return broken(at >> 8);
        take(row.sliced(4));
        if (out.bytes.size() >= out.length) return out;
        const quint32 next = qFromLittleEndian<quint32>(row.data());
        if (next == 0) return broken(at >> 8); // the chain's end, too soon
        if (visited.contains(next >> 8)) {
            out.result = JetLongValue::Loops;
            out.page = next >> 8;
            out.bytes.clear();
            return out;
        }
        visited.insert(next >> 8);
        at = next;
    }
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
