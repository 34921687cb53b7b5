/*
 * Decodes SQLite's on-page record format with no state of its own: Varint_At is the base reader,
 * Serial_Size and Type_Of_Serial map each serial type to its width and datatype code, and
 * Record_Length walks a record header to total its bytes. Cell_Payload combines Local_Size and
 * Record_Length to decide how much of a table leaf cell is record and how much of it lies on the
 * page. Decode_Record then turns a whole payload into Values.
 */
#include "platform/db/pages/Records.h"

#include <cstring>

namespace jh::pages {

quint32 Big_Endian(const uchar* b, int bytes) {
    quint32 v = 0;
    for (int i = 0; i < bytes; ++i)
        v = (v << 8) | b[i];
    return v;
}

// Up to eight bytes each give their low 7 bits while the high bit says another follows; a ninth
// byte gives all 8 bits, so nine bytes carry 64. Bytes 0x81 0x00 read as (1<<7)|0 = 128, length 2.
// When a needed byte lies at or past end, the result is 0 and out is left unchanged.
int Varint_At(const uchar* b, int at, int end, qint64& out) {
    quint64 v = 0;
    for (int i = 0; i < 9; ++i) {
        if (at + i >= end) return 0;
        const uchar c = b[at + i];
        if (i == 8) {
            out = qint64((v << 8) | c);
            return 9;
        }
        v = (v << 7) | (c & 0x7f);
        if (!(c & 0x80)) {
            out = qint64(v);
            return i + 1;
        }
    }
    return 0;
}

// From 12 up, text (odd) and blob (even) share the width (type-12)/2: type 19 is 3 bytes of text,
// type 13 an empty text.
qint64 Serial_Size(qint64 type) {
    static const int widths[] = {0, 1, 2, 3, 4, 6, 8, 8, 0, 0, 0, 0};
    if (type < 0) return -1;
    if (type < 12) return widths[type];
    return (type - 12) / 2;
}

quint8 Type_Of_Serial(qint64 type) {
    if (type == 0 || type == 10 || type == 11) return 5; // SQLITE_NULL
    if (type <= 6 || type == 8 || type == 9) return 1;   // SQLITE_INTEGER
    if (type == 7) return 2;                             // SQLITE_FLOAT
    return type % 2 ? 3 : 4;                             // SQLITE_TEXT : SQLITE_BLOB
}

// The header size must cover at least its own varint and lie before end, and each serial type is
// read only inside the header. For header bytes 03 01 0F, the header is 3 bytes and the types take
// 1 and (15-12)/2 = 1, so the total is 5. The walk stops with -1 as soon as the total passes most.
qint64 Record_Length(const uchar* b, int p, int end, qint64 most) {
    qint64 headerSize = 0;
    const int n = Varint_At(b, p, end, headerSize);
    if (n == 0 || headerSize < n || headerSize > end - p || headerSize > most) return -1;
    qint64 total = headerSize;
    for (int at = p + n; at < p + headerSize;) {
        qint64 type = 0;
        const int m = Varint_At(b, at, int(p + headerSize), type);
        const qint64 bytes = m == 0 ? -1 : Serial_Size(type);
        if (bytes < 0) return -1;
        total += bytes;
        if (total > most) return -1;
        at += m;
    }
    return total;
}

// With usable 4096 for a table: maxLocal 4061, minLocal 4084*32/255-23 = 489. A 5000-byte payload
// keeps 489 + (4511 % 4092) = 908 bytes on the page.
qint64 Local_Size(qint64 size, int usable, bool table) {
    const qint64 maxLocal = table ? usable - 35 : qint64(usable - 12) * 64 / 255 - 23;
    const qint64 minLocal = qint64(usable - 12) * 32 / 255 - 23;
    if (size <= maxLocal) return size;
    const qint64 local = minLocal + (size - minLocal) % (usable - 4);
    return local <= maxLocal ? local : minLocal;
}

std::optional<CellPayload> Cell_Payload(const uchar* b, int p, qint64 declared, int usable, int end,
                                        bool loose) {
    if (declared < 1) return std::nullopt;
    const qint64 local = Local_Size(declared, usable, true);
    // The page must hold the local part, plus the 4-byte overflow page number when the payload
    // spills. Record_Length is bounded by the local part, so a spilled record's header must lie on
    // the page.
    if (p + local + (local < declared ? 4 : 0) <= end) {
        const qint64 total = Record_Length(b, p, int(p + local), declared);
        if (total == declared) return CellPayload{declared, local};
        // More than the page holds and less than declared: the chain is read
        // as far as the record needs.
        if (local < declared && total > local) return CellPayload{total, local};
    }
    if (!loose) return std::nullopt;
    // The record lies whole on the page, shorter than declared: the bytes
    // the cell declares past it are none of its values.
    const qint64 total = Record_Length(b, p, end, declared);
    // A record this short would never have spilled, so it must fit usable-35 and end within the
    // page's bytes.
    if (total < 1 || total >= declared || p + total > end || total > usable - 35) return std::nullopt;
    return CellPayload{total, total};
}

// Values are appended after any already in the list. Success needs the body to end exactly at the
// payload's end, so a payload with bytes left over or missing fails.
bool Decode_Record(const QByteArray& payload, QList<Value>& values) {
    const auto* b = reinterpret_cast<const uchar*>(payload.constData());
    const int size = int(payload.size());
    qint64 headerSize = 0;
    int h = Varint_At(b, 0, size, headerSize);
    if (h == 0 || headerSize > size || headerSize < 1) return false;
    qsizetype body = headerSize;
    values.reserve(values.size() + headerSize - h); // a value takes a byte of the header at least
    while (h < headerSize) {
        qint64 type = 0;
        const int n = Varint_At(b, h, int(headerSize), type);
        if (n == 0 || type < 0) return false;
        h += n;
        Value v;
        const qint64 width = Serial_Size(type);
        if (width > size - body) return false;
        v.type = Type_Of_Serial(type);
        if (type >= 1 && type <= 6) {
            quint64 x = 0;
            for (int i = 0; i < width; ++i)
                x = (x << 8) | b[body + i];
            // Sign extension from the value's width: a 3-byte 0x800000 becomes -8388608, and a
            // 1-byte 0xFF becomes -1.
            if (width < 8 && (x >> (8 * width - 1)) & 1) x |= ~quint64(0) << (8 * width); // sign
            v.integer = qint64(x);
        } else if (type == 7) {
            quint64 x = 0;
            for (int i = 0; i < 8; ++i)
                x = (x << 8) | b[body + i];
            std::memcpy(&v.real, &x, sizeof x);
        } else if (type == 8 || type == 9) {
            v.integer = type - 8;
        } else if (type >= 12) {
            v.bytes = payload.mid(body, width);
        }
        body += width;
        values << v;
    }
    return body == payload.size();
}

} // namespace jh::pages
