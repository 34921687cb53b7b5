#include "platform/jet/JetValues.h"

#include <QDate>
#include <QtEndian>

#include <cmath>
#include <cstring>

namespace jh {

namespace {

// The bytes a fixed-size value of the type takes in the row.
int fixedSize(int colType) {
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

bool Jet_Is_Fixed(int colType) {
    return fixedSize(colType) > 0;
}

std::optional<Variant> Jet_Fixed_Value(const MdbHandle* mdb, const MdbColumn* col) {
    if (col->cur_value_len == 0) return Variant();
    const int size = fixedSize(col->col_type);
    const int start = col->cur_value_start;
    const int page = mdb->fmt ? int(mdb->fmt->pg_size) : MDB_PGSIZE;
    if (size == 0 || col->cur_value_len < size || start < 0 || start + size > std::min(page, MDB_PGSIZE))
        return std::nullopt;
    const uchar* p = mdb->pg_buf + start;
    switch (col->col_type) {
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
    default: {
        const quint64 bits = qFromLittleEndian<quint64>(p);
        double v = 0;
        std::memcpy(&v, &bits, sizeof v);
        if (col->col_type == MDB_DOUBLE) return Variant(v);
        return Jet_Date(v);
    }
    }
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
