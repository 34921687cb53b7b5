/*
 * Finds an SQLite file's page size and per-page reserved bytes from the b-tree pages it holds, not
 * from its header alone. Find_Geometry reads the file in 65536-byte blocks and tests each
 * candidate size with Btree_At. For each page that passes, cellsEnd gives where its cells stop.
 * The size at which most pages parse wins, and the most common gap between cell end and page end
 * gives the reserved bytes.
 */
#include "platform/db/pages/Geometry.h"

#include "platform/db/pages/Records.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace jh::pages {

// Header fields sit at fixed offsets from h: the first free block at h+1, the cell count at h+3,
// the content start at h+5 and the fragment byte count at h+7.
bool Btree_At(const uchar* p, int size, int h) {
    const uchar type = p[h];
    if (type != 0x02 && type != 0x05 && type != 0x0a && type != 0x0d) return false;
    const int count = int(Big_Endian(p + h + 3, 2));
    const int pointers = h + (type == 0x02 || type == 0x05 ? 12 : 8); // inner pages' headers are longer
    const int pointersEnd = pointers + 2 * count;
    if (pointersEnd > size) return false;
    const int stored = int(Big_Endian(p + h + 5, 2));
    const int content = stored == 0 ? 65536 : stored;
    // A fragment count above 60 fails the page, as does a content area that starts before the
    // pointer array ends.
    if (content > size || content < pointersEnd || p[h + 7] > 60) return false;
    const int freeblock = int(Big_Endian(p + h + 1, 2));
    if (freeblock != 0 && (freeblock < content || freeblock + 4 > size)) return false;
    // An empty page's content area begins where its usable part ends.
    if (count == 0) return content >= size - 255;
    for (int i = 0; i < count; ++i) {
        const int at = int(Big_Endian(p + pointers + 2 * i, 2));
        if (at < content || at >= size) return false;
    }
    return true;
}

// The count and pointers are taken as stored, so the caller must pass a page that holds them.
QList<int> Cell_Offsets(const QByteArray& page, qint64 n) {
    const int h = Page_Header_At(n);
    const int count = int(Big_Endian(page, h + 3, 2));
    const quint8 type = quint8(page[h]);
    const int pointers = h + (type == 0x02 || type == 0x05 ? 12 : 8);
    QList<int> cells;
    cells.reserve(count);
    for (int i = 0; i < count; ++i)
        cells << int(Big_Endian(page, pointers + 2 * i, 2));
    return cells;
}

namespace {

// Where the cells and free blocks of a table page end, from those whose
// length does not depend on the usable size (a payload every usable size
// keeps on the page); 0 when none tells.
int cellsEnd(const uchar* p, int size, int h) {
    const uchar type = p[h];
    if (type != 0x05 && type != 0x0d) return 0;
    const int count = int(Big_Endian(p + h + 3, 2));
    const int pointers = h + (type == 0x05 ? 12 : 8);
    int end = 0;
    for (int i = 0; i < count; ++i) {
        const int at = int(Big_Endian(p + pointers + 2 * i, 2));
        qint64 payload = 0, key = 0;
        // An interior table cell is a 4-byte child page number and then the rowid varint, so where
        // it ends never depends on the usable size.
        if (type == 0x05) {
            const int n = Varint_At(p, at + 4, size, key);
            if (n > 0) end = std::max(end, at + 4 + n);
            continue;
        }
        const int n1 = Varint_At(p, at, size, payload);
        const int n2 = n1 > 0 ? Varint_At(p, at + n1, size, key) : 0;
        // A leaf payload above size-35-255 might spill to overflow pages at some usable size, so
        // it is skipped; at size 4096 only payloads up to 3806 count.
        if (n2 == 0 || payload < 0 || payload > size - 35 - 255) continue;
        end = std::max<qint64>(end, at + n1 + n2 + payload);
    }
    int freeblock = int(Big_Endian(p + h + 1, 2));
    // The walk stops after size/4 hops, or when a link does not move forward, so a looping list
    // still ends.
    for (int hops = 0; freeblock != 0 && freeblock + 4 <= size && hops < size / 4; ++hops) {
        end = std::max(end, freeblock + int(Big_Endian(p + freeblock + 2, 2)));
        const int next = int(Big_Endian(p + freeblock, 2));
        if (next <= freeblock) break;
        freeblock = next;
    }
    // An end past the page comes from damaged bytes, so 0 is returned as no evidence.
    return end <= size ? end : 0;
}

} // namespace

Geometry Find_Geometry(QFile& file) {
    Geometry g;
    const qint64 length = file.size();
    if (!file.seek(0)) return g;
    const QByteArray head = file.read(100);
    if (head.size() == 100 && std::memcmp(head.constData(), "SQLite format 3\0", 16) == 0) {
        g.headerIntact = true;
        const int stored = int(Big_Endian(head, 16, 2));
        const int size = stored == 1 ? 65536 : stored;
        const int reserved = quint8(head[20]);
        // A header page size counts only if it is a power of two from 512 to 65536 and leaves at
        // least 480 usable bytes.
        if (size >= 512 && size <= 65536 && (size & (size - 1)) == 0 && size - reserved >= 480) {
            g.headerPageSize = size;
            g.headerReserved = reserved;
        }
    }
    // Every size from 512 to 65536 divides a block of 65536 bytes: one pass
    // counts the pages that parse at each size, and where their cells end.
    constexpr int kSizes = 8; // 512 … 65536
    qint64 parsed[kSizes] = {};
    // ends[k*256 + r] counts the pages of size 512<<k whose cells end exactly r bytes before the
    // page's end.
    std::vector<qint64> ends(size_t(kSizes) * 256, 0); // by size, then by reserved bytes
    QByteArray block;
    for (qint64 at = 0; at < length; at += 65536) {
        if (!file.seek(at)) return g;
        block = file.read(65536);
        if (block.isEmpty()) break;
        const auto* b = reinterpret_cast<const uchar*>(block.constData());
        for (int k = 0; k < kSizes; ++k) {
            const int size = 512 << k;
            for (int off = 0; off + size <= block.size(); off += size) {
                // Only the file's first page has its b-tree header after the 100-byte file header.
                const int h = at + off == 0 ? 100 : 0;
                if (!Btree_At(b + off, size, h)) continue;
                ++parsed[k];
                // Only an end within 255 bytes of the page's end can match a reserved count.
                if (const int end = cellsEnd(b + off, size, h); end > 0 && end >= size - 255)
                    ++ends[size_t(k) * 256 + size_t(size - end)];
            }
        }
    }
    // The size with the most parsed pages wins, and a tie goes to the size the header gives.
    int best = -1;
    for (int k = 0; k < kSizes; ++k)
        if (parsed[k] > 0 && (best < 0 || parsed[k] > parsed[best] ||
                              (parsed[k] == parsed[best] && (512 << k) == g.headerPageSize)))
            best = k;
    if (best < 0) return g;
    g.pageSize = 512 << best;

    // The reserved bytes: where the pages' cells end, in most of them.
    const qint64* at = &ends[size_t(best) * 256];
    // The header's value is kept unless another count is strictly more frequent; with at[0]=3 and
    // at[12]=5, reserved becomes 12.
    int reserved = g.headerPageSize == g.pageSize ? g.headerReserved : 0;
    for (int r = 0; r < 256; ++r)
        if (g.pageSize - r >= 480 && at[r] > at[reserved]) reserved = r;
    g.reserved = reserved;
    return g;
}

} // namespace jh::pages
