#pragma once

// Records as SQLite stores them on the pages of a file: varints, the serial
// types of values, a record's header and its values, and how much of a
// cell's payload stays on its page. Nothing here reads past the bytes it is
// given.

#include <QByteArray>
#include <QList>

#include <optional>

namespace jh::pages {

// A value of a record as SQLite stores it; `type` is SQLite's datatype code
// (SQLITE_INTEGER … SQLITE_NULL).
struct Value {
    int type = 5; // SQLITE_NULL
    qint64 integer = 0;
    double real = 0;
    QByteArray bytes; // text (UTF-8) or blob
};

// A big-endian number of `bytes` bytes.
quint32 Big_Endian(const uchar* b, int bytes);
inline quint32 Big_Endian(const QByteArray& b, qsizetype at, int bytes) {
    return Big_Endian(reinterpret_cast<const uchar*>(b.constData()) + at, bytes);
}

// A varint in [at, end); its length, 0 when it runs past end.
int Varint_At(const uchar* b, int at, int end, qint64& out);

// The bytes a value of the serial type takes in a record; -1 for no type.
// The reserved types 10 and 11 take none and read as Null, as SQLite reads
// them.
qint64 Serial_Size(qint64 type);

// SQLite's datatype code of a value of the serial type.
quint8 Type_Of_Serial(qint64 type);

// The bytes of the record whose header begins at p, as its header gives
// them, where its header lies in [p, end) and they are no more than `most`;
// -1 otherwise.
qint64 Record_Length(const uchar* b, int p, int end, qint64 most);

// How much of a payload of `size` bytes stays on its b-tree page, as SQLite
// decides it.
qint64 Local_Size(qint64 size, int usable, bool table);

// The payload of a table leaf's cell as the salvage reads it: the bytes that
// belong to its record, and how many of them lie on the page (the others run
// on overflow pages, whose first one the 4 bytes after those name).
struct CellPayload {
    qint64 size = 0;
    qint64 local = 0;
    // The bytes of the cell on its page from its record's header on: the
    // local part, and the overflow pointer where there is one.
    qint64 onPage() const { return local + (local < size ? 4 : 0); }
};
// The payload of the cell whose record's header begins at p and whose
// payload the cell declares `declared` bytes, the page's bytes ending at
// `end`; nothing where the record does not hold together. It holds together
// where its values' sizes add up to the declared size; it is whole by its
// own header (the declared size damaged) where it runs on overflow pages and
// needs fewer bytes than declared but more than the page holds, or, with
// `loose`, where it lies on the page whole and is shorter than declared.
std::optional<CellPayload> Cell_Payload(const uchar* b, int p, qint64 declared, int usable, int end,
                                        bool loose);

// The values of a record: its header of serial types, then the values.
bool Decode_Record(const QByteArray& payload, QList<Value>& values);

} // namespace jh::pages
