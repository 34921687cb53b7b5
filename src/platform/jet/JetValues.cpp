#include "platform/jet/JetValues.h"
#include "platform/reader/ReaderProcess.h"

#include <QDate>
#include <QScopeGuard>
#include <QSet>
#include <QtEndian>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>

namespace jh {

namespace {

// The most columns and indexes a table of the engine can have.
constexpr unsigned kMostColumns = 255;
constexpr unsigned kMostIndexes = 255;

// Twice the 13-bit reach of a row offset within a page.
constexpr size_t kChunkBytes = 16384;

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

JetLongValue Jet_Long_Value(MdbHandle* mdb, MdbColumn* col, qint64 fileSize, qint64 most) {
    JetLongValue out;
    if (col->cur_value_len == 0) return out;
    const int page = mdb->fmt ? int(mdb->fmt->pg_size) : MDB_PGSIZE;
    if (col->cur_value_len < MDB_MEMO_OVERHEAD) return out;
    if (col->cur_value_start < 0 || col->cur_value_start + MDB_MEMO_OVERHEAD > std::min(page, MDB_PGSIZE)) {
        out.result = JetLongValue::Damaged;
        return out;
    }
    // The header in the row: the length (the two top bits say where the
    // bytes are: in the row, on one page, or on a chain of pages), then the
    // page and row of the first chunk.
    char header[MDB_MEMO_OVERHEAD];
    std::memcpy(header, mdb->pg_buf + col->cur_value_start, sizeof header);
    const quint32 declared = qFromLittleEndian<quint32>(header);
    out.length = qint64(declared & 0x3fffffff);
    if (out.length > most) out.result = JetLongValue::TooLarge;
    if (out.length > fileSize) out.result = JetLongValue::Damaged;
    if (out.result != JetLongValue::Read || out.length == 0) return out;
    const bool chained = (declared & 0xc0000000u) == 0;
    // libmdb copies each chunk to the column's bound pointer: for the read it
    // points at a buffer of our own, larger than any row a page can hold
    // (row offsets have 13 bits), so that a memo column is not bound and
    // libmdb does not convert the whole memo a second time at every fetch.
    std::array<char, kChunkBytes> chunk;
    void* const bound = col->bind_ptr;
    col->bind_ptr = chunk.data();
    const auto unbind = qScopeGuard([&] { col->bind_ptr = bound; });
    out.bytes.reserve(out.length); // within the file and within `most`
    // The pages the chain has read (a value on one page or in its row has
    // no chain).
    QSet<quint32> visited;
    if (chained) visited.insert(qFromLittleEndian<quint32>(header + 4) >> 8);
    size_t n = mdb_ole_read(mdb, col, header, chunk.size());
    if (n == 0) return out; // no first chunk: nothing to follow
    out.bytes.append(chunk.data(), qsizetype(std::min(n, chunk.size())));
    while (chained && out.bytes.size() < out.length) {
        const quint32 next = col->cur_blob_pg_row;
        if (next == 0) break; // the chain's end
        if (visited.contains(next >> 8)) {
            out.result = JetLongValue::Loops;
            out.page = next >> 8;
            out.bytes.clear();
            return out;
        }
        visited.insert(next >> 8);
        if ((n = mdb_ole_read_next(mdb, col, header)) == 0) break;
        out.bytes.append(chunk.data(), qsizetype(std::min(n, chunk.size())));
    }
    if (out.bytes.size() > out.length) out.bytes.truncate(out.length);
    return out;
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
