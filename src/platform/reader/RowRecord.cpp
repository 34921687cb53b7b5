/*
 * Encodes one row as a compact byte record and reads it back. The record is a zigzag varint id,
 * then one tag byte per value: integers follow as a zigzag varint, numbers and date serials as
 * eight little-endian bytes, text as a varint length and its UTF-8 bytes. RowRecord appends values
 * to bytes_, and the free functions parse records through walk. walk checks every length against
 * what is left, so a record that is cut short or holds an unknown tag ends the walk instead of
 * being read past its end.
 */
#include "platform/reader/RowRecord.h"

#include <QtEndian>

#include <cstring>

namespace jh {

namespace {

enum Tag : quint8 { TagNull, TagFalse, TagTrue, TagLong, TagDouble, TagText, TagDate };

// Maps signed to unsigned so that small magnitudes give short varints: 0→0, −1→1, 1→2, −2→3.
quint64 zigzag(qint64 n) {
    return (quint64(n) << 1) ^ quint64(n >> 63);
}

// Inverse of zigzag: 3 gives 1 ^ −1, that is −2.
qint64 unzigzag(quint64 n) {
    return qint64(n >> 1) ^ -qint64(n & 1);
}

// memcpy copies the bits exactly, and fixing the byte order to little-endian makes the record the
// same on any host.
void putDouble(QByteArray& out, double d) {
    quint64 bits = 0;
    std::memcpy(&bits, &d, sizeof bits);
    bits = qToLittleEndian(bits);
    out.append(reinterpret_cast<const char*>(&bits), sizeof bits);
}

double takeDouble(const char* at) {
    quint64 bits = qFromLittleEndian<quint64>(at);
    double d = 0;
    std::memcpy(&d, &bits, sizeof d);
    return d;
}

// Walks the values of a record: calls `each(tag, at, size)` for every value
// (its bytes after the tag, or after the length of a text); false when the
// record is cut short or holds a tag of no type.
template <typename Each> bool walk(QByteArrayView record, Each each) {
    qsizetype at = 0;
    quint64 id = 0;
    // Every record begins with its id; without one there is nothing to walk.
    if (!Take_Varint(record, at, id)) return false;
    const qsizetype n = record.size();
    while (at < n) {
        const quint8 tag = quint8(record[at++]);
        qsizetype size = 0;
        switch (tag) {
        case TagNull:
        case TagFalse:
        case TagTrue:
            break;
        // Only the varint's length is measured here; at is moved back so that decode reads the
        // value again from its first byte.
        case TagLong: {
            const qsizetype from = at;
            quint64 v = 0;
            if (!Take_Varint(record, at, v)) return false;
            size = at - from;
            at = from;
            break;
        }
        case TagDouble:
        case TagDate:
            size = 8;
            break;
        case TagText: {
            quint64 length = 0;
            // The length is compared with the bytes left while it is still 64-bit, so a huge
            // declared length cannot wrap when narrowed.
            if (!Take_Varint(record, at, length) || length > quint64(n - at)) return false;
            size = qsizetype(length);
            break;
        }
        default:
            return false;
        }
        // Catches the fixed eight-byte values of a record that is cut short.
        if (size > n - at) return false;
        // A callback that stops early still counts as a whole walk: stopping is not corruption.
        if (!each(tag, at, size)) return true;
        at += size;
    }
    return true;
}

Variant decode(QByteArrayView record, quint8 tag, qsizetype at, qsizetype size) {
    switch (tag) {
    case TagFalse:
        return Variant(false);
    case TagTrue:
        return Variant(true);
    case TagLong: {
        quint64 v = 0;
        // walk has already checked this varint, so its result is not checked again.
        Take_Varint(record, at, v);
        return Variant(unzigzag(v));
    }
    case TagDouble:
        return Variant(takeDouble(record.data() + at));
    case TagDate:
        return Variant::fromDateSerial(takeDouble(record.data() + at));
    case TagText:
        return Variant(QString::fromUtf8(record.data() + at, size));
    default:
        return {};
    }
}

} // namespace

void Put_Varint(QByteArray& out, quint64 n) {
    char bytes[10];
    int used = 0;
    do {
        quint8 b = quint8(n & 0x7F);
        n >>= 7;
        // Seven bits per byte, low bits first, with the high bit meaning more follows: 300 becomes
        // 0xAC 0x02.
        if (n) b |= 0x80;
        bytes[used++] = char(b);
    } while (n);
    out.append(bytes, used);
}

bool Take_Varint(QByteArrayView bytes, qsizetype& at, quint64& n) {
    n = 0;
    // At most ten bytes are accepted, enough for 64 bits; a tenth byte that still says more fails.
    for (int shift = 0; shift < 70; shift += 7) {
        if (at >= bytes.size()) return false;
        const quint8 b = quint8(bytes[at++]);
        n |= quint64(b & 0x7F) << shift;
        if (!(b & 0x80)) return true;
    }
    return false;
}

void RowRecord::start(qint64 id) {
    bytes_.resize(0);
    Put_Varint(bytes_, zigzag(id));
    count_ = 0;
    counted_ = 0;
    countedEnd_ = bytes_.size();
}

// null does not call valueAdded, so counted_ and countedEnd_ stay at the last non-null value,
// where trimNulls cuts back to.
void RowRecord::null() {
    bytes_.append(char(TagNull));
    ++count_;
}

void RowRecord::boolean(bool b) {
    bytes_.append(char(b ? TagTrue : TagFalse));
    valueAdded();
}

void RowRecord::integer(qint64 n) {
    bytes_.append(char(TagLong));
    Put_Varint(bytes_, zigzag(n));
    valueAdded();
}

void RowRecord::number(double d) {
    bytes_.append(char(TagDouble));
    putDouble(bytes_, d);
    valueAdded();
}

void RowRecord::date(double serial) {
    bytes_.append(char(TagDate));
    putDouble(bytes_, serial);
    valueAdded();
}

void RowRecord::text(QStringView s) {
    utf8(s.toUtf8());
}

void RowRecord::utf8(QByteArrayView bytes) {
    bytes_.append(char(TagText));
    Put_Varint(bytes_, quint64(bytes.size()));
    bytes_.append(bytes);
    valueAdded();
}

void RowRecord::value(const Variant& v) {
    switch (v.type()) {
    case VarType::Null:
        null();
        break;
    case VarType::Boolean:
        boolean(v.toBool());
        break;
    case VarType::Long:
        integer(v.toLong());
        break;
    case VarType::Double:
        number(v.toDouble());
        break;
    case VarType::Text:
        text(v.toText());
        break;
    case VarType::Date:
        date(v.dateSerial());
        break;
    }
}

void RowRecord::trimNulls() {
    bytes_.resize(countedEnd_);
    count_ = counted_;
}

bool Row_Record_Fits(QByteArrayView record, qsizetype fields) {
    qsizetype count = 0;
    // Stops the walk at the first value past `fields`, so count only exceeds fields when there are
    // too many; a corrupt record makes whole false.
    const bool whole = walk(record, [&](quint8, qsizetype, qsizetype) { return ++count <= fields; });
    return whole && count <= fields;
}

qint64 Row_Record_Id(QByteArrayView record) {
    qsizetype at = 0;
    quint64 id = 0;
    Take_Varint(record, at, id);
    return unzigzag(id);
}

QList<Variant> Row_Record_Values(QByteArrayView record) {
    QList<Variant> values;
    walk(record, [&](quint8 tag, qsizetype at, qsizetype size) {
        values.append(decode(record, tag, at, size));
        return true;
    });
    return values;
}

// A column past the last value, or a corrupt record, gives a default-constructed Variant.
Variant Row_Record_Value(QByteArrayView record, qsizetype column) {
    Variant value;
    qsizetype i = 0;
    walk(record, [&](quint8 tag, qsizetype at, qsizetype size) {
        if (i++ < column) return true;
        value = decode(record, tag, at, size);
        return false;
    });
    return value;
}

} // namespace jh
