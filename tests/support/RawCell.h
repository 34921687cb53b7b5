#pragma once

// A table row's cell as it lies on a leaf page of a SQLite file: what the
// tests that damage a file byte by byte need to know of it.

#include <QByteArray>
#include <QList>

namespace jh::test {

// A varint at `at` of the bytes; its length.
inline int Varint_At(const QByteArray& b, qsizetype at, qint64& out) {
    quint64 v = 0;
    for (int i = 0; i < 9; ++i) {
        const quint8 c = quint8(b[at + i]);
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

// The bytes of a varint, as short as it can be.
inline QByteArray Varint_Bytes(quint64 v) {
    QByteArray out(1, char(v & 0x7f));
    for (v >>= 7; v; v >>= 7)
        out.prepend(char(0x80 | (v & 0x7f)));
    return out;
}

// Where a cell begins on its page, and the places of its payload's size,
// its row id, its record's header and each value's serial type (in the
// order of the table's columns).
struct RawCell {
    qint64 page = 0; // counted from 1, as SQLite counts
    int pageSize = 0;
    int at = 0;
    qint64 size = 0;
    int sizeBytes = 0;
    int rowidAt = 0, rowidBytes = 0;
    qint64 rowid = 0;
    int headerAt = 0;
    QList<int> typeAt;
    QList<qint64> types;
    // Where a place on the cell's page lies in the file.
    qint64 fileOffset(int onPage) const { return (page - 1) * pageSize + onPage; }
};

// The cell that begins at `at` of the bytes of leaf page `page`.
inline RawCell Raw_Cell(const QByteArray& bytes, qint64 page, int at) {
    RawCell c;
    c.page = page;
    c.pageSize = int(bytes.size());
    c.at = at;
    c.sizeBytes = Varint_At(bytes, c.at, c.size);
    c.rowidAt = c.at + c.sizeBytes;
    c.rowidBytes = Varint_At(bytes, c.rowidAt, c.rowid);
    c.headerAt = c.rowidAt + c.rowidBytes;
    qint64 headerSize = 0;
    for (int place = c.headerAt + Varint_At(bytes, c.headerAt, headerSize);
         place < c.headerAt + headerSize;) {
        qint64 type = 0;
        c.typeAt << place;
        place += Varint_At(bytes, place, type);
        c.types << type;
    }
    return c;
}

} // namespace jh::test
