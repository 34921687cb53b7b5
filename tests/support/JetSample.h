#pragma once

// The sample Access file of the shared test data (Jet 4: one table DateTest
// with IDCol, DateTimeCol, DateCol, TimeCol, LongTextCol, ShortTextCol), and
// a copy of it whose two text columns are turned into the kinds a file with
// pictures has: LongTextCol an OLE object, ShortTextCol binary data. Nothing
// can write Jet files here, so the copy's table definition is patched in
// place: the stored values stay, and are then read as bytes.

#include "platform/db/Database.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QList>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <random>
#include <utility>

namespace jh::test {

// Runs `read` and expects the reader's own refusal of a damaged file:
// DbError 3049 (never the reader's death, 3343), whose description holds
// each of `words`.
inline void Expect_Reader_Refusal(const std::function<void()>& read, const QStringList& words) {
    try {
        read();
        ADD_FAILURE() << "read without complaint";
    } catch (const DbError& e) {
        EXPECT_EQ(e.number(), 3049) << e.description().toStdString();
        for (const QString& w : words)
            EXPECT_TRUE(e.description().contains(w))
                << w.toStdString() << " in " << e.description().toStdString();
    }
}

// Empty when the shared test data is not beside the source tree.
inline QString Jet_Sample_File() {
    for (const char* up : {"/../shared/data/", "/../../shared/data/"}) {
        const QString path = QDir::cleanPath(QStringLiteral(JH_SOURCE_DIR) + QLatin1String(up) +
                                             QStringLiteral("DateTestDatabase.mdb"));
        if (QFile::exists(path)) return path;
    }
    return QString();
}

// The sample's bytes; empty when it is missing.
inline QByteArray Jet_Sample_Bytes() {
    QFile in(Jet_Sample_File());
    return in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray();
}

// Where the definition page of DateTest begins in the sample's bytes, and
// where its first column's entry is; -1 when the layout is not the one
// expected. Jet 4: 4096-byte pages; a table definition page starts with 0x02
// and keeps its column count at 45, its count of indexes at 47 and of real
// indexes at 51, and 25 bytes per column (the type first) after 12 bytes per
// real index from 63.
struct JetSampleTable {
    qsizetype page = -1;
    qsizetype firstColumn = -1;
};

inline JetSampleTable Jet_Sample_Table(const QByteArray& bytes) {
    constexpr int kPage = 4096;
    // Long, 3 dates, memo, text; or, retyped, an OLE object and binary data.
    const unsigned char want[] = {0x04, 0x08, 0x08, 0x08, 0x0c, 0x0a};
    const unsigned char retyped[] = {0x04, 0x08, 0x08, 0x08, 0x0b, 0x09};
    for (qsizetype page = 0; page + kPage <= bytes.size(); page += kPage) {
        const auto* p = reinterpret_cast<const unsigned char*>(bytes.constData()) + page;
        if (p[0] != 0x02) continue;
        const int columns = p[45] | (p[46] << 8);
        std::uint32_t realIndexes = 0;
        std::memcpy(&realIndexes, p + 51, 4);
        if (columns != 6 || realIndexes > 100) continue;
        const qsizetype first = 63 + qsizetype(realIndexes) * 12;
        bool same = true;
        for (int i = 0; i < 6; ++i)
            same = same && (p[first + i * 25] == want[i] || p[first + i * 25] == retyped[i]);
        if (same) return {page, page + first};
    }
    return {};
}

// Gives the columns given (by their place in DateTest) of the sample's bytes
// the Jet kinds given; false when the layout is not the one expected.
inline bool Retype_Jet_Sample(QByteArray& bytes, const QList<std::pair<int, unsigned char>>& kinds) {
    const JetSampleTable table = Jet_Sample_Table(bytes);
    if (table.page < 0) return false;
    for (const auto& [column, kind] : kinds)
        bytes[table.firstColumn + column * 25] = char(kind);
    return true;
}

// Copies the sample to path with the columns given of the Jet kinds given;
// false when the sample is missing or its layout is not the one expected.
inline bool Copy_Jet_Sample_Retyped(const QString& path, const QList<std::pair<int, unsigned char>>& kinds) {
    QByteArray bytes = Jet_Sample_Bytes();
    if (!Retype_Jet_Sample(bytes, kinds)) return false;
    QFile out(path);
    return out.open(QIODevice::WriteOnly) && out.write(bytes) == bytes.size();
}

// The kinds of pictures: LongTextCol an OLE object, ShortTextCol binary data.
inline const QList<std::pair<int, unsigned char>> kJetSamplePictures = {{4, 0x0b}, {5, 0x09}};

// The rows of DateTest in the sample's bytes, in the order of its one data
// page (a data page whose owner is the definition page): where each begins
// and ends, and where the page's list of their offsets (at 14, two bytes
// a row) is. Empty when the layout is not the one expected. A row holds
// its count of columns (2 bytes, 6), the fixed columns (28 bytes: IDCol,
// DateTimeCol, DateCol, TimeCol), the variable ones (LongTextCol, then
// ShortTextCol), then from its end: the null mask (1 byte), the count of
// variable columns (2, at end - 3), where each begins (at end - 5 and end
// - 7) and where the last ends (at end - 9), all from the row's start.
struct JetSampleRow {
    qsizetype start = -1, end = -1;
    qsizetype offsetAt = -1; // where the page keeps the row's start
};

inline QList<JetSampleRow> Jet_Sample_Rows(const QByteArray& bytes) {
    constexpr int kPage = 4096;
    const JetSampleTable table = Jet_Sample_Table(bytes);
    if (table.page < 0) return {};
    const auto* b = reinterpret_cast<const unsigned char*>(bytes.constData());
    const auto at16 = [&](qsizetype at) { return int(b[at] | (b[at + 1] << 8)); };
    for (qsizetype page = 0; page + kPage <= bytes.size(); page += kPage) {
        std::uint32_t owner = 0;
        std::memcpy(&owner, b + page + 4, 4);
        if (b[page] != 0x01 || owner != table.page / kPage) continue;
        QList<JetSampleRow> rows;
        for (int r = 0; r < at16(page + 12); ++r) {
            const qsizetype start = page + (at16(page + 14 + 2 * r) & 0x1FFF);
            const qsizetype end = r == 0 ? page + kPage : page + (at16(page + 12 + 2 * r) & 0x1FFF);
            if (end - start < 40 || at16(start) != 6) return {};
            rows.append({start, end, page + 14 + 2 * r});
        }
        return rows;
    }
    return {};
}

// Gives row `r` of DateTest the variable columns given, as Jet stores them:
// LongTextCol's bytes (a memo's header and what follows it) and
// ShortTextCol's, with their offsets; the row keeps its place and length,
// padded before its list of offsets. False when they do not fit or the
// layout is not the one expected.
inline bool Set_Jet_Sample_Row(QByteArray& bytes, int r, const QByteArray& memo, const QByteArray& text) {
    const QList<JetSampleRow> rows = Jet_Sample_Rows(bytes);
    if (r >= rows.size()) return false;
    const qsizetype start = rows[r].start;
    const qsizetype length = rows[r].end - start;
    const qsizetype list = length - 9; // where the row's end of data is kept
    if (30 + memo.size() + text.size() > list) return false;
    const auto le16 = [](qsizetype v) {
        const quint16 u = quint16(v);
        return QByteArray(reinterpret_cast<const char*>(&u), 2);
    };
    bytes.replace(start + 30, list - 30,
                  memo + text + QByteArray(list - 30 - memo.size() - text.size(), '\0'));
    bytes.replace(start + list, 6, le16(30 + memo.size() + text.size()) + le16(30 + memo.size()) + le16(30));
    return true;
}

// A memo as a row keeps it when it is short: its length flagged as kept
// there, eight bytes of no page and row, then its bytes.
inline QByteArray Jet_Inline_Memo(const QByteArray& stored) {
    const quint32 flagged = quint32(stored.size()) | 0x80000000u;
    return QByteArray(reinterpret_cast<const char*>(&flagged), 4) + QByteArray(8, '\0') + stored;
}

// Where the properties of DateTest lie in the sample's bytes: the header of
// the long value in its catalog row (12 bytes: the length with two flag bits
// on top, then the page and row of the bytes) and the property bytes
// themselves ("MR2\0", then the blocks), a row of a data page; -1 when the
// layout is not the one expected. The first column's block (DateTimeCol)
// begins at `firstBlock`: its chunk's length (4 bytes) and kind (2), the
// block's length (4) and its name's (2), the name, then its first
// property: a length (2), a flag, a type, the place of its name (2) and
// the size of its value (2).
struct JetSampleProperties {
    qsizetype header = -1;
    qsizetype bytes = -1;
    qsizetype length = 0;
    quint32 pageRow = 0;
    qsizetype firstBlock = -1;
    qsizetype firstProperty = -1;
};

inline JetSampleProperties Jet_Sample_Properties(const QByteArray& bytes) {
    constexpr int kPage = 4096;
    const auto* b = reinterpret_cast<const unsigned char*>(bytes.constData());
    const auto at16 = [&](qsizetype at) { return int(b[at] | (b[at + 1] << 8)); };
    const auto at32 = [&](qsizetype at) { return quint32(at16(at)) | quint32(at16(at + 2)) << 16; };
    const QByteArray firstColumn = QByteArray("D\0a\0t\0e\0T\0i\0m\0e\0C\0o\0l\0", 22);
    for (qsizetype at = bytes.indexOf(QByteArray("MR2\0", 4)); at >= 0;
         at = bytes.indexOf(QByteArray("MR2\0", 4), at + 1)) {
        // The row of its page that begins there, and the row's length.
        const qsizetype page = at / kPage * kPage;
        if (b[page] != 0x01) continue;
        const int rows = at16(page + 12);
        for (int row = 0; row < rows && row < 256; ++row) {
            const int start = at16(page + 14 + 2 * row) & 0x1FFF;
            if (page + start != at) continue;
            const int end = row == 0 ? kPage : at16(page + 14 + 2 * (row - 1)) & 0x1FFF;
            const qsizetype length = end - start;
            // Its first block of a column's properties (kind 1).
            qsizetype block = at + 4;
            while (block + 6 <= at + length && at16(block + 4) != 1 && at32(block) >= 6)
                block += at32(block);
            if (length <= 0 || block + 12 + firstColumn.size() > at + length ||
                bytes.mid(block + 12, firstColumn.size()) != firstColumn)
                break;
            // The catalog row's header: the length flagged as on one page,
            // then this page and row.
            const quint32 pageRow = quint32(page / kPage) << 8 | quint32(row);
            QByteArray header(8, '\0');
            const quint32 flagged = quint32(length) | 0x40000000u;
            std::memcpy(header.data(), &flagged, 4);
            std::memcpy(header.data() + 4, &pageRow, 4);
            const qsizetype found = bytes.indexOf(header);
            if (found < 0 || bytes.indexOf(header, found + 1) >= 0) return {};
            return {found, at, length, pageRow, block, block + 12 + firstColumn.size()};
        }
    }
    return {};
}

// Damage to the properties of DateTest in the sample: each a name and the
// bytes to write where; empty when the layout is not the one expected.
// libmdb's own reading of the catalog loops on each of these, or grows
// without end.
struct JetSampleDamage {
    const char* why;
    QList<std::pair<qsizetype, QByteArray>> pieces;
};

inline QList<JetSampleDamage> Jet_Sample_Property_Damages(const QByteArray& bytes) {
    const JetSampleProperties p = Jet_Sample_Properties(bytes);
    if (p.bytes < 0) return {};
    const auto le = [](quint32 v, int size) { return QByteArray(reinterpret_cast<const char*>(&v), size); };
    return {
        {"a property of no length", {{p.firstProperty, le(0, 2)}}},
        {"a block of no length", {{p.firstBlock, le(0, 4)}}},
        {"a block running past the properties", {{p.firstBlock, le(0x7FFFFFFF, 4)}}},
        {"a value running past its property", {{p.firstProperty + 6, le(0xFFFF, 2)}}},
        {"a property named beyond the list of names", {{p.firstProperty + 4, le(0x7FFF, 2)}}},
        {"a double of four bytes", {{p.firstProperty + 3, le(7, 1)}}},
        {"a name running past the list of names", {{p.bytes + 10, le(0xFFFF, 2)}}},
        {"no property blocks at all", {{p.bytes, QByteArray("XR2", 3)}}},
        // On pages of their own, and the first page's next is itself.
        {"a chain of pages that loops back on itself",
         {{p.header, le(128 * 1024, 4)}, {p.bytes, le(p.pageRow, 4)}}},
        {"a length beyond the file", {{p.header, le(0x3FFFFFFF, 4)}}},
    };
}

// Writes the bytes to path with the damage's pieces written over them.
inline bool Write_Jet_Sample_Damaged(const QString& path, QByteArray bytes, const JetSampleDamage& damage) {
    for (const auto& [at, piece] : damage.pieces)
        bytes.replace(at, piece.size(), piece);
    QFile out(path);
    return out.open(QIODevice::WriteOnly | QIODevice::Truncate) && out.write(bytes) == bytes.size();
}

// Where the usage map of a table of the sample lies (the map of the pages
// that hold its rows, which the definition points at as a page and row: at
// 55 of a Jet 4 definition page): DateTest's, or the catalog's (page 2) when
// `catalog`. All -1 when the layout is not the one expected.
struct JetSampleUsageMap {
    qsizetype definition = -1; // the definition page
    quint32 pointer = 0;       // its page and row
    qsizetype page = -1;       // the page the map is a row of
    int row = -1;
    qsizetype start = -1, end = -1; // the map's bytes
};

inline JetSampleUsageMap Jet_Sample_Usage_Map(const QByteArray& bytes, bool catalog = false) {
    constexpr int kPage = 4096;
    JetSampleUsageMap m;
    const qsizetype definition = catalog ? 2 * kPage : Jet_Sample_Table(bytes).page;
    if (definition < 0 || bytes.size() < definition + kPage) return {};
    const auto* b = reinterpret_cast<const unsigned char*>(bytes.constData());
    const auto at16 = [&](qsizetype at) { return int(b[at] | (b[at + 1] << 8)); };
    m.definition = definition;
    m.pointer = quint32(at16(definition + 55)) | quint32(at16(definition + 57)) << 16;
    m.page = qsizetype(m.pointer >> 8) * kPage;
    m.row = int(m.pointer & 0xFF);
    if (m.page + kPage > bytes.size() || m.row >= at16(m.page + 12)) return {};
    // The map's row: from its start to the start of the row before it.
    m.start = m.page + (at16(m.page + 14 + 2 * m.row) & 0x1FFF);
    m.end = m.row == 0 ? m.page + kPage : m.page + (at16(m.page + 14 + 2 * (m.row - 1)) & 0x1FFF);
    if (m.end - m.start < 5) return {};
    return m;
}

// Damage to the usage map of a table of the sample (see
// Jet_Sample_Usage_Map); empty when the layout is not the one expected.
// libmdb keeps no map when the pointer finds no row and then reads through a
// null pointer at the first row; it reads past a map shorter than its head,
// and misses the rows or ends the process at map pages beyond the file.
inline QList<JetSampleDamage> Jet_Sample_Usage_Map_Damages(const QByteArray& bytes, bool catalog = false) {
    const JetSampleUsageMap m = Jet_Sample_Usage_Map(bytes, catalog);
    if (m.start < 0) return {};
    const auto le = [](quint32 v, int size) { return QByteArray(reinterpret_cast<const char*>(&v), size); };
    return {
        {"a pointer to the usage map that finds no row",
         {{m.definition + 55, le((m.pointer & ~0xFFu) | 0xFF, 4)}}},
        {"a usage map of two bytes",
         {{m.page + 14 + 2 * m.row, le(quint32(m.end - m.page - 2), 2)}, {m.end - 2, QByteArray(1, '\0')}}},
        {"a usage map of map pages beyond the file",
         {{m.start, QByteArray(1, '\1')}, {m.start + 1, le(0x00FFFFFF, 4)}}},
    };
}

// A day serial as the eight bytes Jet stores (a little-endian double).
inline QByteArray Jet_Stored_Date(double serial) {
    QByteArray bytes(sizeof serial, '\0');
    std::memcpy(bytes.data(), &serial, sizeof serial);
    return bytes;
}

// Copies the sample to path with stored date/time values replaced: each pair
// is a value the sample stores exactly once (a day serial, as a double) and
// the bytes to store in its place. False when the sample is missing or a
// value is not there exactly once.
inline bool Copy_Jet_Sample_With_Dates(const QString& path,
                                       const QList<std::pair<double, QByteArray>>& dates) {
    QByteArray bytes = Jet_Sample_Bytes();
    if (bytes.isEmpty()) return false;
    for (const auto& [stored, replacement] : dates) {
        const QByteArray old = Jet_Stored_Date(stored);
        const qsizetype at = bytes.indexOf(old);
        if (at < 0 || bytes.indexOf(old, at + 1) >= 0 || replacement.size() != old.size()) return false;
        bytes.replace(at, old.size(), replacement);
    }
    QFile out(path);
    return out.open(QIODevice::WriteOnly) && out.write(bytes) == bytes.size();
}

// The day serials of the sample's dates outside the years 1900 to 9998 (in
// its second, third and fourth rows), which MDBTools' ODBC driver cannot
// give.
inline const QList<double> kJetSampleDatesMdbtoolsLacks = {2958101.0, -728.0,    -363.0,
                                                           -463126.0, -462760.0, -462395.0};

// Copies the sample to path with those dates made 2021-12-02 (the day its
// other rows hold); false when the sample is missing or its layout is not
// the one expected.
inline bool Copy_Jet_Sample_Within_Mdbtools_Dates(const QString& path) {
    QByteArray bytes = Jet_Sample_Bytes();
    // Year 9999 is stored in all three date columns of its row.
    for (const double serial : kJetSampleDatesMdbtoolsLacks) {
        const QByteArray old = Jet_Stored_Date(serial);
        if (!bytes.contains(old)) return false;
        bytes.replace(old, Jet_Stored_Date(44532.0));
    }
    QFile out(path);
    return out.open(QIODevice::WriteOnly) && out.write(bytes) == bytes.size();
}

// How Copy_Jet_Sample_With_Long_Memo puts its value in.
struct JetSampleLongValue {
    // The length the value's header declares; its own when negative.
    qint64 declared = -1;
    // LongTextCol (and ShortTextCol) of the kinds of pictures: the value an
    // OLE object.
    bool picture = false;
    // The value on one row of a page of its own: its header flagged so and
    // naming the first chunk, whose row holds its bytes alone (no next).
    bool onePage = false;
};

// One chunk of a long value kept on pages of its own (data pages marked
// "LVAL") added at the end of the sample: the page it lies on (counted from
// the first page added) and its row there, its bytes, and the page and row
// of the next chunk (none for the last). The rows of a page are numbered
// from 0 without gaps.
struct JetSampleChunk {
    int page = 0;
    int row = 0;
    QByteArray bytes;
    int nextPage = -1;
    int nextRow = 0;
};

// The memo of the sample's first row (LongTextCol, "Hello", kept in its
// row): its length flagged as kept there, no page and row, then its bytes.
inline const QByteArray kJetSampleHello("\x07\0\0\x80\0\0\0\0\0\0\0\0\xFF\xFEHello", 19);

// The number of the first page Jet_Sample_With_Long_Value_Chain adds.
inline int Jet_Sample_Added_Page() {
    return int(Jet_Sample_Bytes().size() / 4096);
}

// The sample's bytes with the memo of the first row (LongTextCol, "Hello",
// kept in its row) replaced by a value on a chain of pages: its header
// declares `as.declared` (the chunks' bytes when negative) and points at the
// first chunk. Empty when the sample is missing or its layout is not the one
// expected.
inline QByteArray Jet_Sample_With_Long_Value_Chain(const QList<JetSampleChunk>& chunks,
                                                   const JetSampleLongValue& as = {}) {
    constexpr int kPage = 4096;
    QByteArray bytes = Jet_Sample_Bytes();
    if (chunks.isEmpty() || (as.picture && !Retype_Jet_Sample(bytes, kJetSamplePictures))) return {};
    // The memo in its row: its length flagged as kept there, no page and
    // row, then its bytes.
    const QByteArray& hello = kJetSampleHello;
    const qsizetype at = bytes.indexOf(hello);
    if (bytes.isEmpty() || bytes.size() % kPage != 0 || at < 0 || bytes.indexOf(hello, at + 1) >= 0)
        return {};
    const auto le32 = [](quint32 v) { return QByteArray(reinterpret_cast<const char*>(&v), 4); };
    const quint32 first = quint32(bytes.size() / kPage);
    const auto pageRow = [&](int page, int row) { return (first + quint32(page)) << 8 | quint32(row); };
    // Its header: the length (no flags: on a chain of pages), the first
    // chunk's page and row.
    qint64 total = 0;
    int pages = 0;
    for (const JetSampleChunk& c : chunks) {
        total += c.bytes.size();
        pages = std::max(pages, c.page + 1);
    }
    const qint64 declared = as.declared >= 0 ? as.declared : total;
    const quint32 flags = as.onePage ? 0x40000000u : 0;
    // The row keeps the header alone for the memo.
    if (!Set_Jet_Sample_Row(bytes, 0,
                            le32(quint32(declared) | flags) + le32(pageRow(chunks[0].page, chunks[0].row)) +
                                le32(0),
                            QByteArray("\xFF\xFEHello", 7)))
        return {};
    for (int page = 0; page < pages; ++page) {
        QByteArray p(kPage, '\0');
        p[0] = 0x01;
        p[1] = 0x01;
        p.replace(4, 4, "LVAL");
        // Rows from the end of the page backwards, each its next chunk's
        // page and row, then its bytes; their starts from 14 on.
        int end = kPage;
        int rows = 0;
        for (int row = 0;; ++row) {
            const auto c = std::find_if(chunks.begin(), chunks.end(), [&](const JetSampleChunk& k) {
                return k.page == page && k.row == row;
            });
            if (c == chunks.end()) break;
            const QByteArray data =
                as.onePage ? c->bytes
                           : le32(c->nextPage < 0 ? 0 : pageRow(c->nextPage, c->nextRow)) + c->bytes;
            end -= int(data.size());
            if (end < 14 + 2 * (row + 1)) return {};
            p.replace(end, data.size(), data);
            p[14 + 2 * row] = char(end & 0xFF);
            p[15 + 2 * row] = char(end >> 8);
            rows = row + 1;
        }
        p[12] = char(rows);
        bytes += p;
    }
    return bytes;
}

// Copies Jet_Sample_With_Long_Value_Chain to path; false when the sample is
// missing or its layout is not the one expected.
inline bool Copy_Jet_Sample_With_Long_Value_Chain(const QString& path, const QList<JetSampleChunk>& chunks,
                                                  const JetSampleLongValue& as = {}) {
    const QByteArray bytes = Jet_Sample_With_Long_Value_Chain(chunks, as);
    QFile out(path);
    return !bytes.isEmpty() && out.open(QIODevice::WriteOnly) && out.write(bytes) == bytes.size();
}

// Copies the sample to path with the memo of the first row (LongTextCol,
// "Hello", kept in its row) replaced by `stored`, the bytes of a memo as Jet
// 4 stores them (UTF-16, or FF FE and then a byte a character), kept on
// pages of their own added at the end of the file: each a data page whose
// one row holds the page and row of the next (0 for none) and a piece of the
// bytes. False when the sample is missing or its layout is not the one
// expected.
inline QList<JetSampleChunk> Jet_Sample_Memo_Chunks(const QByteArray& stored) {
    constexpr qsizetype kPiece = 4096 - 16 - 4; // the page's head, the row's next
    QList<JetSampleChunk> chunks;
    for (qsizetype done = 0; done < stored.size() || chunks.isEmpty(); done += kPiece) {
        const int page = int(chunks.size());
        const bool last = done + kPiece >= stored.size();
        chunks.append({page, 0, stored.mid(done, kPiece), last ? -1 : page + 1, 0});
    }
    return chunks;
}

inline bool Copy_Jet_Sample_With_Long_Memo(const QString& path, const QByteArray& stored,
                                           const JetSampleLongValue& as = {}) {
    return Copy_Jet_Sample_With_Long_Value_Chain(path, Jet_Sample_Memo_Chunks(stored), as);
}

// Text as Jet 4 stores it uncompressed: UTF-16, little-endian.
inline QByteArray Jet_Utf16(const QString& text) {
    return QByteArray(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
}

// The sample with characters beyond U+FFFF, as Jet 4 keeps them (a pair of
// UTF-16 surrogates each), and what each reads as: the fifth row's
// ShortTextCol in UTF-16; its LongTextCol kept in its row in runs of one
// byte a character and of two, switched by a zero byte; the first row's
// LongTextCol on two pages of its own, a pair split between them; and
// ShortTextCol named `column` in the table's definition. Empty bytes when
// the sample is missing or its layout is not the one expected.
struct JetSampleRareCharacters {
    QByteArray bytes;
    QString text, memo, longMemo, column;
};

inline JetSampleRareCharacters Jet_Sample_Rare_Characters() {
    JetSampleRareCharacters out;
    out.text = QStringLiteral("𪚥𠮷龘");
    out.memo = QStringLiteral("No. 𪚥𠮷龘 ok");
    // The pages keep 4,076 bytes each: 𠮷 begins two bytes before the end
    // of the first.
    out.longMemo = QStringLiteral("𠀀𠀁") + QString(2033, QChar(u'张')) + QStringLiteral("𠮷尾");
    const QByteArray memo =
        QByteArray("\xFF\xFENo. \0", 7) + Jet_Utf16(QStringLiteral("𪚥𠮷龘")) + QByteArray("\0 ok", 4);
    out.bytes = Jet_Sample_With_Long_Value_Chain(Jet_Sample_Memo_Chunks(Jet_Utf16(out.longMemo)));
    if (out.bytes.isEmpty() || !Set_Jet_Sample_Row(out.bytes, 4, Jet_Inline_Memo(memo), Jet_Utf16(out.text)))
        return {};
    // The column's name in the definition (after the entries of the
    // columns), as long as the one it replaces.
    out.column = QStringLiteral("𠮷客户名称Column");
    const QByteArray old = Jet_Utf16(QStringLiteral("ShortTextCol"));
    const qsizetype definition = Jet_Sample_Table(out.bytes).page;
    const qsizetype at = out.bytes.indexOf(old, definition);
    if (definition < 0 || at < 0 || at >= definition + 4096 || Jet_Utf16(out.column).size() != old.size())
        return {};
    out.bytes.replace(at, old.size(), Jet_Utf16(out.column));
    return out;
}

// Chains of pages that come back to a page they have read, each a name and
// its chunks; the value's header declares 3 MB, so a reader that followed
// the chain until the length is reached would go round for a long time (the
// file must be made as long). The chunks are of 39 bytes, a row of 43.
struct JetSampleLoop {
    const char* why;
    QList<JetSampleChunk> chunks;
};
constexpr qint64 kJetSampleLoopDeclared = qint64(3) << 20;

inline QList<JetSampleLoop> Jet_Sample_Looping_Chains() {
    const QByteArray piece(39, 'x');
    return {
        {"a chain back to its own row", {{0, 0, piece, 0, 0}}},
        {"a chain back to its first page", {{0, 0, piece, 1, 0}, {1, 0, piece, 2, 0}, {2, 0, piece, 0, 0}}},
        {"a chain on to another row of a page it has read",
         {{0, 0, piece, 1, 0}, {1, 0, piece, 0, 1}, {0, 1, piece, -1, 0}}},
    };
}

// Long values of LongTextCol (a memo, or an OLE object when `picture`) that
// stop short of the length they declare: each a name, the file's bytes and
// the page where the value stops. Empty when the sample is missing or its
// layout is not the one expected.
struct JetSampleBroken {
    const char* why;
    QByteArray bytes;
    int page = 0;
};

inline QList<JetSampleBroken> Jet_Sample_Broken_Long_Values(bool picture) {
    constexpr int kPage = 4096;
    const int first = Jet_Sample_Added_Page();
    const QByteArray piece(1000, 'x');
    const QList<JetSampleChunk> chain = {{0, 0, piece, 1, 0}, {1, 0, piece, 2, 0}, {2, 0, piece, -1, 0}};
    const auto le32 = [](quint32 v) { return QByteArray(reinterpret_cast<const char*>(&v), 4); };
    const auto zeroPage = [&](QByteArray bytes, int page) {
        return bytes.isEmpty() ? bytes
                               : bytes.replace(qsizetype(page) * kPage, kPage, QByteArray(kPage, '\0'));
    };
    // A chain that ends at its third page, declaring three million bytes:
    // the file as long as that, so that the length is not beyond it.
    QByteArray ends = Jet_Sample_With_Long_Value_Chain(chain, {.declared = 3000000, .picture = picture});
    if (!ends.isEmpty()) ends += QByteArray(3000000, '\0');
    // The memo kept in its row, declaring nine bytes where it holds seven.
    QByteArray inRow = Jet_Sample_Bytes();
    if (picture && !Retype_Jet_Sample(inRow, kJetSamplePictures)) inRow.clear();
    const qsizetype hello = inRow.indexOf(kJetSampleHello);
    if (hello >= 0) inRow[hello] = 9;
    // A chain whose first page names a row of the page of the table's rows.
    const int rowsPage = int(hello / kPage);
    QByteArray ontoRows =
        Jet_Sample_With_Long_Value_Chain({{0, 0, piece, -1, 0}}, {.declared = 2000, .picture = picture});
    if (!ontoRows.isEmpty())
        ontoRows.replace(qsizetype(first + 1) * kPage - 1004, 4, le32(quint32(rowsPage) << 8));
    QList<JetSampleBroken> out = {
        {"a chain that ends before its length", ends, first + 2},
        {"a page of the chain zeroed",
         zeroPage(Jet_Sample_With_Long_Value_Chain(chain, {.picture = picture}), first + 1), first + 1},
        {"a chain on to a row its page does not have",
         Jet_Sample_With_Long_Value_Chain({{0, 0, piece, 1, 5}, {1, 0, piece, -1, 0}}, {.picture = picture}),
         first + 1},
        {"a chain on to the page of the table's rows", ontoRows, rowsPage},
        {"its one page zeroed",
         zeroPage(
             Jet_Sample_With_Long_Value_Chain({{0, 0, piece, -1, 0}}, {.picture = picture, .onePage = true}),
             first),
         first},
        {"its one row shorter than its length",
         Jet_Sample_With_Long_Value_Chain({{0, 0, piece, -1, 0}},
                                          {.declared = 1500, .picture = picture, .onePage = true}),
         first},
        {"kept in its row, declaring more than the row holds", hello >= 0 ? inRow : QByteArray(), rowsPage},
    };
    for (const JetSampleBroken& b : out)
        if (b.bytes.isEmpty()) return {};
    return out;
}

// Damage that has the rows read from DateTest (or from the catalog,
// MSysObjects, when `table` says so) differ from the count its definition
// keeps (at 16 of a Jet 4 definition page): each the damage, the table, the
// count and the rows there are to read. Empty when the layout is not the
// one expected.
struct JetSampleCountDamage {
    JetSampleDamage damage;
    const char* table;
    int counted;
    int found;
};

inline QList<JetSampleCountDamage> Jet_Sample_Row_Count_Damages(const QByteArray& bytes) {
    const JetSampleUsageMap m = Jet_Sample_Usage_Map(bytes);
    const JetSampleUsageMap catalog = Jet_Sample_Usage_Map(bytes, true);
    if (m.start < 0 || catalog.start < 0) return {};
    const auto le = [](quint32 v, int size) { return QByteArray(reinterpret_cast<const char*>(&v), size); };
    return {
        // The map's first page one page on: its bits name pages that are
        // not the table's.
        {{"one byte of the usage map's first page changed",
          {{m.start + 1, QByteArray(1, char(bytes[m.start + 1] ^ 1))}}},
         "DateTest",
         6,
         0},
        {{"the pointer to the usage map naming the catalog's", {{m.definition + 55, le(catalog.pointer, 4)}}},
         "DateTest",
         6,
         0},
        {{"a definition that counts fewer rows", {{m.definition + 16, le(3, 4)}}}, "DateTest", 3, 6},
        {{"a definition that counts more rows", {{m.definition + 16, le(12, 4)}}}, "DateTest", 12, 6},
        {{"the catalog's definition counting one row less", {{catalog.definition + 16, le(24, 4)}}},
         "MSysObjects",
         24,
         25},
    };
}

// Where the catalog (MSysObjects, whose rows are on the sample's page 17)
// keeps the Id of the object named `name`: the first of its fixed columns,
// whose low three bytes are the page of the object's definition; -1 when
// the layout is not the one expected.
inline qsizetype Jet_Sample_Catalog_Id(const QByteArray& bytes, const QString& name) {
    constexpr int kPage = 4096;
    constexpr qsizetype kCatalogRows = 17 * kPage;
    const auto* b = reinterpret_cast<const unsigned char*>(bytes.constData());
    const auto at16 = [&](qsizetype at) { return int(b[at] | (b[at + 1] << 8)); };
    if (bytes.size() < kCatalogRows + kPage || b[kCatalogRows] != 0x01) return -1;
    const QByteArray stored(reinterpret_cast<const char*>(name.utf16()), name.size() * 2);
    const qsizetype found = bytes.indexOf(stored, kCatalogRows);
    if (found < 0 || found >= kCatalogRows + kPage) return -1;
    for (int r = 0; r < at16(kCatalogRows + 12); ++r) {
        const qsizetype start = kCatalogRows + (at16(kCatalogRows + 14 + 2 * r) & 0x1FFF);
        const qsizetype end =
            r == 0 ? kCatalogRows + kPage : kCatalogRows + (at16(kCatalogRows + 12 + 2 * r) & 0x1FFF);
        if (start <= found && found < end) return start + 2;
    }
    return -1;
}

// Damage by which DateTest's definition or rows contradict themselves, or
// its memos what holds them: each a name, the file's bytes, and the words
// the refusal names (the table, the row, the column, the page where they
// help). Empty when the sample is missing or its layout is not the one
// expected. Read as they are, each gives values the file does not hold:
// a column read as Null in every row, fixed columns read as Null, another
// table's columns and rows under DateTest's name, a date read from a text's
// bytes, a memo read short or as another's bytes, or a length below zero
// read from outside the page.
struct JetSampleContradiction {
    const char* why;
    QByteArray bytes;
    QStringList words;
    QString table = QStringLiteral("DateTest"); // the table read
};

inline QList<JetSampleContradiction> Jet_Sample_Contradictions() {
    constexpr int kPage = 4096;
    const QByteArray good = Jet_Sample_Bytes();
    const JetSampleTable table = Jet_Sample_Table(good);
    const QList<JetSampleRow> rows = Jet_Sample_Rows(good);
    const qsizetype dateTestId = Jet_Sample_Catalog_Id(good, QStringLiteral("DateTest"));
    const qsizetype queriesId = Jet_Sample_Catalog_Id(good, QStringLiteral("MSysQueries"));
    if (table.page < 0 || rows.size() != 6 || dateTestId < 0 || queriesId < 0) return {};
    const auto le = [](quint32 v, int size) { return QByteArray(reinterpret_cast<const char*>(&v), size); };
    const auto changed = [&](QByteArray bytes, const QList<std::pair<qsizetype, QByteArray>>& pieces) {
        for (const auto& [at, piece] : pieces)
            bytes.replace(at, piece.size(), piece);
        return bytes;
    };
    const auto column = [&](int c) { return table.firstColumn + 25 * c; }; // its entry in the definition
    const QString rowsPage = QStringLiteral("第 %1 页").arg(rows[0].start / kPage);
    QByteArray pictures = good;
    if (!Retype_Jet_Sample(pictures, kJetSamplePictures)) return {};
    // The page of MSysQueries' definition: the low three bytes of its Id.
    const qsizetype queriesPage = qsizetype(uchar(good[queriesId])) |
                                  qsizetype(uchar(good[queriesId + 1])) << 8 |
                                  qsizetype(uchar(good[queriesId + 2])) << 16;
    if ((queriesPage + 1) * kPage > good.size()) return {};
    // MSysAccessStorage keeps its first column, DateCreate, a Date/Time, in
    // the variable part of its rows, as Access writes it.
    const qsizetype storageId = Jet_Sample_Catalog_Id(good, QStringLiteral("MSysAccessStorage"));
    if (storageId < 0) return {};
    const qsizetype storagePage = qsizetype(uchar(good[storageId])) * kPage +
                                  qsizetype(uchar(good[storageId + 1])) * 256 * kPage +
                                  qsizetype(uchar(good[storageId + 2])) * 65536 * kPage;
    if (storagePage + kPage > good.size()) return {};
    std::uint32_t storageIndexes = 0;
    std::memcpy(&storageIndexes, good.constData() + storagePage + 51, 4);
    const qsizetype dateCreate = storagePage + 63 + qsizetype(storageIndexes) * 12;
    if (storageIndexes > 100 || good[dateCreate] != 0x08 || (good[dateCreate + 15] & 1) != 0) return {};
    // A memo of 800 characters on a row of a page of its own, and a chain
    // of two pages that the first row's memo is kept on.
    const int added = Jet_Sample_Added_Page();
    const QString characters(800, QChar(u'字'));
    const QByteArray eightHundred(reinterpret_cast<const char*>(characters.utf16()), characters.size() * 2);
    QByteArray onePage = Jet_Sample_With_Long_Value_Chain({{0, 0, eightHundred, -1, 0}}, {.onePage = true});
    const QByteArray piece(1000, 'x');
    QByteArray chain =
        Jet_Sample_With_Long_Value_Chain({{0, 0, "\xFF\xFE" + piece, 1, 0}, {1, 0, piece, -1, 0}});
    if (onePage.isEmpty() || chain.isEmpty()) return {};
    // The second row's memo ("Year 9999", kept in its row, 11 bytes) made a
    // header naming the first row's chain, of the same length.
    QByteArray twice = chain;
    const quint32 firstChunk = quint32(added) << 8;
    if (!Set_Jet_Sample_Row(twice, 1, le(2002, 4) + le(firstChunk, 4) + le(0, 4),
                            QByteArray("\xFF\xFEYear 1999", 11)))
        return {};
    // Texts of the fifth row that are no UTF-16: half a pair of surrogates
    // (before a plain character, at the end of a run of two-byte
    // characters) and a character cut short.
    const auto texts = [&](const QByteArray& memo, const QByteArray& text) {
        QByteArray bytes = good;
        return Set_Jet_Sample_Row(bytes, 4, Jet_Inline_Memo(memo), text) ? bytes : QByteArray();
    };
    const QByteArray memo("\xFF\xFEmemo", 6);
    const QByteArray highAlone = texts(memo, Jet_Utf16(QStringLiteral("A")) + QByteArray("\x69\xD8", 2) +
                                                 Jet_Utf16(QStringLiteral("B")));
    const QByteArray lowAlone = texts(QByteArray("\xFF\xFE"
                                                 "a\0\xA5\xDE\0b",
                                                 8),
                                      QByteArray("\xFF\xFEtext", 6));
    const QByteArray cutShort = texts(memo, QByteArray("\xFF\xFE"
                                                       "a\0\x2D\x4E\x61",
                                                       7));
    if (highAlone.isEmpty() || lowAlone.isEmpty() || cutShort.isEmpty()) return {};
    QList<JetSampleContradiction> out = {
        {"a text with a high surrogate before a plain character",
         highAlone,
         {"DateTest", "第 5 行", "ShortTextCol", "D869"}},
        {"a memo with a low surrogate alone in a run of two-byte characters",
         lowAlone,
         {"DateTest", "第 5 行", "LongTextCol", "DEA5"}},
        {"a text whose last two-byte character is cut short",
         cutShort,
         {"DateTest", "第 5 行", "ShortTextCol", "半个"}},
        {"a memo column numbered 65280 among the table's 2 variable-length ones",
         changed(good, {{column(4) + 7, le(65280, 2)}}),
         {"DateTest", "LongTextCol", "65280"}},
        {"a row counting 6 variable-length columns where its table has 2",
         changed(good, {{rows[0].end - 3, le(6, 2)}}),
         {"DateTest", "第 1 行", rowsPage, "6 个变长字段"}},
        {"a row counting 5 columns, too few for the table's 4 fixed ones",
         changed(good, {{rows[2].start, le(5, 2)}}),
         {"DateTest", "第 3 行", rowsPage, "4 个定长字段"}},
        {"the catalog naming MSysQueries' definition page as DateTest's",
         changed(good, {{dateTestId, good.mid(queriesId, 1)}}),
         {"DateTest", "MSysQueries", QStringLiteral("第 %1 页").arg(uchar(good[queriesId]))}},
        {"MSysQueries' definition page written over DateTest's",
         changed(good, {{table.page, good.mid(queriesPage * kPage, kPage)}}),
         {"DateTest", "MSysQueries", QStringLiteral("第 %1 页").arg(table.page / kPage),
          QStringLiteral("第 %1 页").arg(queriesPage), "字节完全相同"}},
        {"a memo the null mask holds left no bytes by the next column's place",
         changed(good, {{rows[0].end - 7, good.mid(rows[0].end - 5, 2)}}),
         {"DateTest", "第 1 行", rowsPage, "LongTextCol", "没有字节"}},
        {"ShortTextCol declared to hold one character",
         changed(good, {{column(5) + 23, le(2, 2)}}),
         {"DateTest", "ShortTextCol", "长于字段声明的 1 个"}},
        {"LongTextCol, an OLE object, retyped as a text of no length",
         changed(pictures, {{column(4), le(0x0a, 1)}, {column(4) + 23, le(0, 2)}}),
         {"DateTest", "LongTextCol", "长度却是 0"}},
        // A type of one size declared at another: its bytes would be read
        // short, from the next column's place, or past the fixed part.
        {"DateTimeCol declared 4 bytes long",
         changed(good, {{column(1) + 23, le(4, 2)}}),
         {"DateTest", "DateTimeCol", "长度 4 不符", "长 8 字节"}},
        {"TimeCol declared 6 bytes long",
         changed(good, {{column(3) + 23, le(6, 2)}}),
         {"DateTest", "TimeCol", "长度 6 不符"}},
        // Kept in the variable part of rows, as Access keeps some of its
        // own tables' numbers: still 8 bytes a value.
        {"MSysAccessStorage's DateCreate, kept in the variable part, declared 4 bytes long",
         changed(good, {{dateCreate + 23, le(4, 2)}}),
         {"MSysAccessStorage", "DateCreate", "长度 4 不符", "长 8 字节"},
         QStringLiteral("MSysAccessStorage")},
        {"IDCol, of 4 bytes, retyped as a GUID",
         changed(good, {{column(0), le(0x0f, 1)}}),
         {"DateTest", "IDCol", "长度 4 不符", "长 16 字节"}},
        {"TimeCol, of 8 bytes, retyped as a decimal",
         changed(good, {{column(3), le(0x10, 1)}}),
         {"DateTest", "TimeCol", "长度 8 不符", "长 17 字节"}},
        {"IDCol, of 4 bytes, retyped as Date/Time",
         changed(good, {{column(0), le(0x08, 1)}}),
         {"DateTest", "IDCol", "长度 4 不符", "长 8 字节"}},
        {"TimeCol placed past the rows' fixed part",
         changed(good, {{column(3) + 21, le(52, 2)}}),
         {"DateTest", "第 1 行", rowsPage, "TimeCol", "定长"}},
        {"TimeCol placed over DateCol",
         changed(good, {{column(3) + 21, le(16, 2)}}),
         {"DateTest", "TimeCol", "DateCol"}},
        {"a memo declaring 9 bytes where its row holds 11",
         changed(good, {{rows[1].start + 30, le(9, 1)}}),
         {"DateTest", "第 2 行", "LongTextCol", rowsPage, "超出它记的长度 9 字节"}},
        {"the row of a memo on a page of its own begun two bytes early",
         changed(onePage, {{qsizetype(added) * kPage + 14, le(kPage - 1602, 2)}}),
         {"DateTest", "第 1 行", "LongTextCol", QStringLiteral("第 %1 页").arg(added),
          "超出它记的长度 1600 字节"}},
        {"the last row of a chain begun two bytes early",
         changed(chain, {{qsizetype(added + 1) * kPage + 14, le(kPage - 1006, 2)}}),
         {"DateTest", "第 1 行", "LongTextCol", QStringLiteral("第 %1 页").arg(added + 1), "超出它记的长度"}},
        {"a memo whose header names another memo's chain",
         twice,
         {"DateTest", "第 2 行", "LongTextCol", QStringLiteral("第 %1 页").arg(added), "另一个值"}},
        {"a memo whose length comes out below zero, starting past the page",
         changed(good, {{rows[0].end - 5, le(0xFFFF, 2)}}),
         {"DateTest", "第 1 行", rowsPage, "LongTextCol"}},
        {"a memo kept elsewhere whose row holds more than its header",
         changed(chain, {{rows[0].end - 7, le(30 + 19, 2)}}),
         {"DateTest", "第 1 行", "LongTextCol", "位置不符"}},
    };
    return out;
}

// The file a mutation campaign starts from: the sample with the first row's
// LongTextCol (a memo, or an OLE object when `picture`) on a chain of three
// pages of long values, 3,000 bytes of varied text; empty when the sample
// is missing or its layout is not the one expected.
inline QByteArray Jet_Sample_Mutation_Base(bool picture) {
    QList<JetSampleChunk> chunks;
    for (int page = 0; page < 3; ++page) {
        QByteArray piece(1000, '\0');
        for (int i = 0; i < piece.size(); ++i)
            piece[i] = char('a' + (page * 7 + i) % 26);
        if (page == 0) piece.replace(0, 2, "\xFF\xFE"); // a byte a character
        chunks.append({page, 0, piece, page < 2 ? page + 1 : -1, 0});
    }
    return Jet_Sample_With_Long_Value_Chain(chunks, {.picture = picture});
}

// One byte of the campaign's base changed: the bytes, where, and the values
// (row and column) the byte is part of, which may read otherwise and still
// be values the file holds: the pieces of the first row's LongTextCol, and
// where a row's variable part ends (ShortTextCol, the last, may end
// earlier and still be a text). A byte of anything else must leave every
// value as it is or be refused: the header of that value in its row, the
// head, owner, row and next of each of its pages, the table's usage map,
// its row count, its pointer to the map and its counts of columns; the
// entries of its columns in its definition (numbers, flags, places and
// sizes, not their types); in each of its rows, the count of columns, of
// variable ones and where each begins; where the page puts each row; the
// page of the definition the catalog names.
struct JetSampleMutant {
    QByteArray bytes;
    qsizetype at = -1;
    QList<std::pair<int, int>> mayDiffer;
};

inline QList<JetSampleMutant> Jet_Sample_Mutants(const QByteArray& base, int count, unsigned seed) {
    constexpr int kPage = 4096;
    // Where the sample keeps it (the base's columns may be retyped).
    const QByteArray sample = Jet_Sample_Bytes();
    const JetSampleUsageMap map = Jet_Sample_Usage_Map(sample);
    const JetSampleTable table = Jet_Sample_Table(sample);
    const QList<JetSampleRow> rows = Jet_Sample_Rows(sample);
    const qsizetype id = Jet_Sample_Catalog_Id(sample, QStringLiteral("DateTest"));
    const qsizetype first = qsizetype(Jet_Sample_Added_Page()) * kPage;
    if (base.isEmpty() || map.start < 0 || table.page < 0 || rows.size() != 6 || id < 0 ||
        base.size() != first + 3 * kPage)
        return {};
    // The header of the value in its row: its length, its first piece's
    // page and row, nothing.
    const quint32 head[3] = {3000, quint32(first / kPage) << 8, 0};
    const QByteArray headBytes(reinterpret_cast<const char*>(head), sizeof head);
    const qsizetype header = base.indexOf(headBytes);
    if (header < 0 || base.indexOf(headBytes, header + 1) >= 0) return {};
    // Each page's one row: its next (4 bytes), then its piece, to the end.
    const qsizetype rowStart = kPage - 1004;
    std::mt19937 random(seed);
    const auto pick = [&](int n) { return int(random() % unsigned(n)); };
    QList<JetSampleMutant> out;
    while (out.size() < count) {
        JetSampleMutant m;
        const qsizetype page = first + qsizetype(pick(3)) * kPage;
        switch (pick(10)) {
        case 0: // the header: length and flags, page and row, the rest
            m.at = header + pick(12);
            break;
        case 1: // a page's head: kind, owner, stamp, row count, row offset
            m.at = page + pick(16);
            break;
        case 2: // a page's next
            m.at = page + rowStart + pick(4);
            break;
        case 3: // a piece of the text
            m.at = page + rowStart + 4 + pick(1000);
            m.mayDiffer = {{0, 4}};
            break;
        case 4: // the usage map
            m.at = map.start + pick(int(map.end - map.start));
            break;
        case 5: { // the row count, the counts of columns, the pointer to the map
            const int fields[][2] = {{16, 4}, {41, 2}, {43, 2}, {55, 4}};
            const auto& [at, size] = fields[pick(4)];
            m.at = map.definition + at + pick(size);
            break;
        }
        case 6: { // a column's entry: numbers, flags, fixed place, size
            const int fields[][2] = {{5, 2}, {7, 2}, {9, 2}, {15, 1}, {21, 2}, {23, 2}};
            const auto& [at, size] = fields[pick(6)];
            m.at = table.firstColumn + 25 * pick(6) + at + pick(size);
            break;
        }
        case 7: { // a row's counts and offsets, from its end: where its
                  // variable part ends, where each begins, their count;
                  // from its start, its count of columns
            const int r = pick(6);
            const int fields[] = {-9, -7, -5, -3, 0};
            const int field = fields[pick(5)];
            m.at = (field < 0 ? rows[r].end : rows[r].start) + field + pick(2);
            if (field == -9) m.mayDiffer = {{r, 5}};
            break;
        }
        case 8: // where the page puts a row
            m.at = rows[pick(6)].offsetAt + pick(2);
            break;
        default: // the page of the definition, in the catalog
            m.at = id + pick(4);
            break;
        }
        m.bytes = base;
        m.bytes[m.at] = char(uchar(m.bytes[m.at]) ^ uchar(1 + pick(255)));
        out.append(m);
    }
    return out;
}

// LongTextCol an OLE object, ShortTextCol binary data.
inline bool Copy_Jet_Sample_With_Pictures(const QString& path) {
    return Copy_Jet_Sample_Retyped(path, kJetSamplePictures);
}

} // namespace jh::test
